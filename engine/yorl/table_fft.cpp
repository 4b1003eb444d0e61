// FFTW plans of the wavetable builds. Plans are made with FFTW_ESTIMATE so that planning neither measures
// nor overwrites arrays; results agree with the formulas to rounding, and are identical within a process.
#include "engine/yorl/table_fft.h"

#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "engine/analysis/onsets.h"

namespace vq::table_fft {
namespace {

constexpr int kShort = 2048;
constexpr int kLong = 16384;

struct Plans {
  fftwf_plan inverse_short;  // c2r, 2048
  fftwf_plan forward_short;  // r2c, 2048
  fftwf_plan forward_long;   // r2c, 16384
};

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "velquor: wavetable transform: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// Made once and never destroyed.
const Plans& plans() {
  static const Plans p = [] {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    float* r = static_cast<float*>(fftwf_malloc(sizeof(float) * kLong));
    auto* c = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (kLong / 2 + 1)));
    if (r == nullptr || c == nullptr) broken("out of memory");
    Plans made{fftwf_plan_dft_c2r_1d(kShort, c, r, FFTW_ESTIMATE),
               fftwf_plan_dft_r2c_1d(kShort, r, c, FFTW_ESTIMATE),
               fftwf_plan_dft_r2c_1d(kLong, r, c, FFTW_ESTIMATE)};
    fftwf_free(r);
    fftwf_free(c);
    if (made.inverse_short == nullptr || made.forward_short == nullptr || made.forward_long == nullptr) {
      broken("FFTW could not make a plan");
    }
    return made;
  }();
  return p;
}

}  // namespace

Scratch::Scratch()
    : real_(static_cast<float*>(fftwf_malloc(sizeof(float) * kLong))),
      complex_(static_cast<std::complex<float>*>(fftwf_malloc(sizeof(fftwf_complex) * (kLong / 2 + 1)))) {
  if (real_ == nullptr || complex_ == nullptr) broken("out of memory");
  (void)plans();
}

Scratch::~Scratch() {
  fftwf_free(real_);
  fftwf_free(complex_);
}

void Scratch::cycle_2048(std::span<const std::complex<float>> c, size_t harmonic_limit,
                         std::span<float> out) {
  if (harmonic_limit > 1023 || harmonic_limit >= c.size() || out.size() < kShort) {
    broken("cycle asked for more harmonics than the spectrum holds");
  }
  // The half spectrum of a real cycle: bin k carries B_k = c_k / 2 and the real transform supplies the
  // mirrored conjugate B_{2048-k}, so this is the complex inverse of the full buffer.
  std::fill(complex_, complex_ + kShort / 2 + 1, std::complex<float>{});
  for (size_t k = 1; k <= harmonic_limit; ++k) complex_[k] = 0.5f * c[k];
  fftwf_execute_dft_c2r(plans().inverse_short, reinterpret_cast<fftwf_complex*>(complex_), real_);
  std::copy(real_, real_ + kShort, out.begin());
}

void Scratch::forward(std::span<const float> cycle, std::span<std::complex<float>> bins) {
  const size_t n = cycle.size();
  if ((n != kShort && n != kLong) || bins.size() > n / 2 + 1) broken("forward transform of a wrong length");
  std::copy(cycle.begin(), cycle.end(), real_);
  fftwf_execute_dft_r2c(n == kShort ? plans().forward_short : plans().forward_long, real_,
                        reinterpret_cast<fftwf_complex*>(complex_));
  std::copy(complex_, complex_ + bins.size(), bins.begin());
}

}  // namespace vq::table_fft
