// The analyser record, its window and its transform (FFTW, one plan shared by every analyser).
#include "panels/draw/spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/analysis/onsets.h"
#include "engine/dsp/common/levels.h"

namespace vq {

struct FftPlan {
  fftwf_plan plan = nullptr;
  ~FftPlan() {
    if (!plan) return;
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    fftwf_destroy_plan(plan);
  }
};

namespace {

std::shared_ptr<const FftPlan> shared_plan() {
  static std::shared_ptr<const FftPlan> plan = [] {
    auto p = std::make_shared<FftPlan>();
    // FFTW's planner is not thread-safe; analysis jobs plan on their own threads.
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    // Planned on scratch arrays with the alignment std::vector<std::complex<float>> gives (16 bytes),
    // then run on each analyser's buffer through the new-array interface.
    // Without buffering, so that running the plan allocates nothing (a buffered plan takes a scratch
    // buffer from the heap on every run); should no such plan exist, a buffered one still works.
    fftwf_complex* scratch = fftwf_alloc_complex(kSpectrumSize);
    for (const unsigned flags :
         {FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_NO_BUFFERING, FFTW_ESTIMATE | FFTW_UNALIGNED}) {
      p->plan = fftwf_plan_dft_1d(static_cast<int>(kSpectrumSize), scratch, scratch, FFTW_FORWARD, flags);
      if (p->plan) break;
    }
    fftwf_free(scratch);
    return p;
  }();
  return plan;
}

}  // namespace

SpectrumState spectrum_state_new() {
  SpectrumState a;
  a.plan = shared_plan();
  a.window.resize(kSpectrumSize);
  constexpr float kTwoPi = 6.28318530717958647692f;
  for (uint32_t i = 0; i < kSpectrumSize; ++i) {
    const float arg = (kTwoPi * static_cast<float>(i)) * (1.0f / 8192.0f);
    a.window[i] = 0.5f - 0.5f * std::cos(arg);
  }
  a.samples.assign(kSpectrumSize, 0.0f);
  a.spectrum.assign(kSpectrumSize, {0.0f, 0.0f});
  a.bins.assign(kSpectrumSize / 2, -140.0f);
  return a;
}

void spectrum_state_transform(SpectrumState& a) {
  for (uint32_t i = 0; i < kSpectrumSize; ++i) a.spectrum[i] = {a.samples[i] * a.window[i], 0.0f};
  auto* buf = reinterpret_cast<fftwf_complex*>(a.spectrum.data());
  fftwf_execute_dft(a.plan->plan, buf, buf);
  for (uint32_t k = 0; k < kSpectrumSize / 2; ++k) {
    const float mag = std::abs(a.spectrum[k]) * 4.0f / static_cast<float>(kSpectrumSize);
    a.bins[k] = gain_to_db_log10(mag, 1e-7f);
  }
}

}  // namespace vq
