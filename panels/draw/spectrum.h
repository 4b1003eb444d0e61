// The live-spectrum state an effect panel keeps per audio ring: an 8192-point FFT with a periodic Hann
// window, its working buffers, 4096 dB bins and the display curve.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace vq {

inline constexpr uint32_t kSpectrumSize = 8192;

struct FftPlan;  // the process-wide forward plan of size 8192

struct SpectrumState {
  std::vector<float> window;                  // 8192, periodic Hann
  std::vector<float> samples;                 // 8192, newest samples, oldest first
  std::vector<std::complex<float>> spectrum;  // 8192: windowed samples, their transform, then (tap_spectrum)
                                              // the power of bins 0..4095 in the real parts
  std::vector<float> bins;                    // 4096, dB of bins 0..4095
  std::shared_ptr<const FftPlan> plan;
  uint64_t size = kSpectrumSize;
  std::vector<float> curve;  // dB per display point; sized by its reader
  uint64_t last_write_count = 0;
  float idle_time = 0.0f;  // seconds without new samples
};

// A new analyser: window, zeroed buffers, bins at -140 dB, empty curve. Main thread; allocates (the plan
// is made once per process).
SpectrumState spectrum_state_new();

// Windows `samples` into the spectrum buffer, transforms it in place and writes the bins as
// 20·log10(max(|X[k]|·4/8192, 1e-7)). Main thread; no allocation.
void spectrum_state_transform(SpectrumState& a);

}  // namespace vq
