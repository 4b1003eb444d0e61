// The analyser record, its window and its transform (FFTW, one plan shared by every analyser).
#include "panels/draw/spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "engine/analysis/onsets.h"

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
    // Planned on scratch arrays, then run on each analyser's buffers through the new-array interface
    // (unaligned: std::vector gives 16 bytes). Real input, out of place: FFTW's in-place plan of this
    // size takes a buffer from the heap on every run, and panels draw every frame.
    float* in = fftwf_alloc_real(kSpectrumSize);
    fftwf_complex* out = fftwf_alloc_complex(kSpectrumSize / 2 + 1);
    p->plan = fftwf_plan_dft_r2c_1d(static_cast<int>(kSpectrumSize), in, out, FFTW_ESTIMATE | FFTW_UNALIGNED);
    fftwf_free(out);
    fftwf_free(in);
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
  thread_local std::vector<float> windowed(kSpectrumSize);  // allocated once per thread
  for (uint32_t i = 0; i < kSpectrumSize; ++i) windowed[i] = a.samples[i] * a.window[i];
  fftwf_execute_dft_r2c(a.plan->plan, windowed.data(), reinterpret_cast<fftwf_complex*>(a.spectrum.data()));
  for (uint32_t k = 0; k < kSpectrumSize / 2; ++k) {
    const float mag = std::abs(a.spectrum[k]) * 4.0f / static_cast<float>(kSpectrumSize);
    a.bins[k] = 20.0f * std::log10(std::max(mag, 1e-7f));
  }
}

}  // namespace vq
