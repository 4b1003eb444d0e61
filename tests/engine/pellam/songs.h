// Reference-song files made at test time with sox, and the meter signals the Pellam tests share.
#pragma once

#include <fftw3.h>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/analysis/onsets.h"
#include "tests/engine/assets/fixtures.h"

namespace vq::test {

// Writes a 24-bit WAV of the channels (one or two) through sox; false when sox failed.
inline bool write_song(const std::filesystem::path& out, const std::vector<std::vector<float>>& channels,
                       int rate) {
  const std::filesystem::path raw = out.string() + ".f32";
  if (!write_raw_f32(raw, channels)) return false;
  const bool ok = sox_from_raw(raw, channels.size(), rate, {"-e", "signed-integer", "-b", "24"}, out);
  std::filesystem::remove(raw);
  return ok;
}

// A sine of the given level in dBFS (peak amplitude) in both channels.
inline Stereo tone_dbfs(double dbfs, double seconds, double hz = 1000.0, double rate = 48000.0) {
  return stereo_sine({.rate = rate,
                      .hz = hz,
                      .amp = std::pow(10.0, dbfs / 20.0),
                      .frames = static_cast<size_t>(seconds * rate)});
}

// Exact pink noise (equal power per octave) made in the frequency domain: random phases, magnitude
// 1 / sqrt(f) from 10 Hz up, scaled to the RMS. Independent in each channel.
inline std::vector<float> pink_noise(size_t frames_pow2, double rate, double rms, uint32_t seed) {
  const size_t n = frames_pow2;
  std::vector<float> out(n);
  fftwf_complex* spec = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = nullptr;
  {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    plan = fftwf_plan_dft_c2r_1d(static_cast<int>(n), spec, out.data(), FFTW_ESTIMATE);
  }
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> phase(0.0, 2.0 * M_PI);
  for (size_t k = 0; k <= n / 2; ++k) {
    const double f = static_cast<double>(k) * rate / static_cast<double>(n);
    const double mag = f < 10.0 ? 0.0 : 1.0 / std::sqrt(f);
    const double ph = phase(rng);
    spec[k][0] = static_cast<float>(mag * std::cos(ph));
    spec[k][1] = static_cast<float>(mag * std::sin(ph));
  }
  fftwf_execute(plan);
  {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    fftwf_destroy_plan(plan);
  }
  fftwf_free(spec);
  double sum = 0.0;
  for (float x : out) sum += double{x} * x;
  const double scale = rms / std::sqrt(sum / static_cast<double>(n));
  for (float& x : out) x = static_cast<float>(x * scale);
  return out;
}

}  // namespace vq::test
