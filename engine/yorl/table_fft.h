// The transforms the wavetable builds share: process-wide FFTW plans made once (FFTW_ESTIMATE, under the
// process's planner lock) and executed on per-build scratch arrays, which FFTW allows from any thread.
#pragma once

#include <complex>
#include <cstddef>
#include <span>

namespace vq::table_fft {

// Scratch arrays of one build, aligned as the plans expect. Not shared between threads.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Cycle of 2048 samples from entries 1..H of `c` (entry k scaled by 1/2, mirrored as its conjugate):
  // x_t = sum_k B_k e^{+2 pi i k t / 2048}, unscaled. H must not exceed min(1023, c.size() - 1).
  void cycle_2048(std::span<const std::complex<float>> c, size_t harmonic_limit, std::span<float> out);
  // Unscaled forward transform X_0..X_{bins-1} of a real cycle of 2048 or 16,384 samples.
  void forward(std::span<const float> cycle, std::span<std::complex<float>> bins);

 private:
  float* real_;                   // 16,384 floats
  std::complex<float>* complex_;  // 8,193 bins
};

}  // namespace vq::table_fft
