// Frame spectra into band-limited wavetables: the levelling of one frame and the build of the 21 levels.
#include "engine/yorl/wavetable.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/yorl/table_fft.h"

namespace vq {
namespace {

// Stops release builds too, unlike an assert. The flush comes first because abort need not flush
// open streams.
[[noreturn]] void misuse(const char* what, size_t got, size_t wanted) {
  std::fprintf(stderr, "velquor: wavetable: %s (got %zu, need %zu)\n", what, got, wanted);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

uint32_t wavetable_level_harmonics(size_t level) {
  // Level 1 keeps 723 harmonics and level 2 keeps 511. At level 20 the quotient is 1023 / 1024,
  // which floors to 0, so the minimum of 1 keeps the fundamental.
  const float h = std::floor(1023.0f / std::exp2(static_cast<float>(level) * 0.5f));
  return std::max(1u, static_cast<uint32_t>(h));
}

std::span<const float> Wavetable::block(size_t level, size_t frame) const {
  assert(level < kMipLevels && frame < frames);
  // A default-constructed table has no frames; counting one keeps n - 1 from wrapping. The size
  // test below then returns an empty span, which callers must expect.
  const size_t n = std::max<size_t>(frames, 1);
  level = std::min(level, kMipLevels - 1);
  frame = std::min(frame, n - 1);
  const size_t begin = (level * n + frame) * kBlockSize;
  if (begin + kBlockSize > samples.size()) return {};
  return std::span<const float>(samples).subspan(begin, kBlockSize);
}

std::vector<float> spectrum_to_cycle(const FrameSpectrum& spectrum, size_t harmonic_limit) {
  // Checked first so that harmonic_limit + 1 in the next test cannot wrap to 0.
  if (harmonic_limit > 1023) misuse("cycle asked for harmonics above 1023", harmonic_limit, 1023);
  if (spectrum.size() < harmonic_limit + 1) {
    misuse("spectrum too short for the harmonic limit", spectrum.size(), harmonic_limit + 1);
  }
  std::vector<float> cycle(kCycleSize);
  table_fft::Scratch scratch;
  scratch.cycle_2048(spectrum, harmonic_limit, cycle);
  return cycle;
}

namespace {

void normalize_with(FrameSpectrum& c, table_fft::Scratch& scratch, std::span<float> cycle) {
  c.resize(kSpectrumSize);
  c[0] = {};
  scratch.cycle_2048(c, kSpectrumSize - 1, cycle);
  float peak = 0.0f;
  float sum = 0.0f;
  for (const float x : cycle) {
    // One NaN would spoil the sum. If every sample is NaN, the peak stays 0 and the frame becomes
    // the sine below.
    if (std::isnan(x)) continue;
    peak = std::max(peak, std::fabs(x));
    sum += x * x;
  }
  if (!(peak >= 1e-9f)) {
    std::fill(c.begin(), c.end(), std::complex<float>{});
    c[1] = {0.0f, -1.0f};
    return;
  }
  const float rms = std::sqrt(sum / static_cast<float>(kCycleSize));
  // g is the peak the frame will have. A peak of 8 times the RMS gives g = 2 and RMS 0.25; a sine
  // gives 0.35, raised to 1; a ratio of 20 gives 5, cut to 3.5.
  float g = 0.25f / std::max(rms / peak, 1e-6f);
  g = std::min(std::max(g, 1.0f), 3.5f);
  const float scale = g / peak;
  // The transform is linear, so scaling the harmonics scales the cycle equally.
  for (auto& e : c) e *= scale;
}

}  // namespace

FrameSpectrum spectrum_normalize(FrameSpectrum spectrum) {
  table_fft::Scratch scratch;
  std::vector<float> cycle(kCycleSize);
  normalize_with(spectrum, scratch, cycle);
  return spectrum;
}

void spectra_normalize(std::vector<FrameSpectrum>& spectra) {
  table_fft::Scratch scratch;
  std::vector<float> cycle(kCycleSize);
  for (auto& s : spectra) normalize_with(s, scratch, cycle);
}

Wavetable wavetable_from_spectra(std::span<const FrameSpectrum> spectra, size_t count) {
  const size_t n = count == 0 ? 1 : std::min(count, kMaxTableFrames);
  Wavetable table;
  table.frames = n;
  table.samples.assign(kMipLevels * n * kBlockSize, 0.0f);
  table_fft::Scratch scratch;
  FrameSpectrum padded(kSpectrumSize);
  // Frames without a spectrum keep the zeros assigned above: a count of 4 with 2 spectra leaves
  // frames 2 and 3 silent.
  for (size_t f = 0; f < n && f < count && f < spectra.size(); ++f) {
    const FrameSpectrum& c = spectra[f];
    // Cleared for each frame so a short spectrum does not inherit the previous one's upper
    // harmonics. The full length matters because cycle_2048 aborts if the limit, 1023 at level 0,
    // is not below the size.
    std::fill(padded.begin(), padded.end(), std::complex<float>{});
    std::copy_n(c.begin(), std::min(c.size(), kSpectrumSize), padded.begin());
    for (size_t level = 0; level < kMipLevels; ++level) {
      float* block = table.samples.data() + (level * n + f) * kBlockSize;
      scratch.cycle_2048(padded, wavetable_level_harmonics(level), std::span<float>(block, kCycleSize));
      block[kCycleSize] = block[0];
    }
  }
  return table;
}

FrameSpectrum cycle_to_spectrum(std::span<const float> cycle) {
  constexpr size_t kLong = 16384;
  // Scratch::forward also takes 2048 samples, but the scale below is right only for this length.
  if (cycle.size() != kLong) misuse("cycle of the wrong length", cycle.size(), kLong);
  FrameSpectrum bins(kSpectrumSize);
  table_fft::Scratch scratch;
  scratch.forward(cycle, bins);
  const float scale = 1.0f / 8192.0f;
  for (auto& b : bins) b *= scale;
  return bins;
}

}  // namespace vq
