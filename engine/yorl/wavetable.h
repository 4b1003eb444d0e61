// Band-limited wavetables: frame spectra, the levelling every frame passes through, and the build of the
// 21 mip levels an oscillator reads. A built table never changes and is shared by reference count.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vq {

// Harmonic k of one cycle is entry k: the cycle is the sum over k >= 1 of re_k cos(k theta) - im_k sin(k
// theta), so a sine of amplitude a is (0, -a). Entry 0 is never used. Normalised spectra hold exactly 1024
// entries.
using FrameSpectrum = std::vector<std::complex<float>>;

inline constexpr size_t kSpectrumSize = 1024;   // entries 0..1023
inline constexpr size_t kCycleSize = 2048;      // samples of one stored cycle
inline constexpr size_t kBlockSize = 2049;      // a cycle and its guard sample (equal to sample 0)
inline constexpr size_t kMipLevels = 21;        // half an octave apart
inline constexpr size_t kMaxTableFrames = 256;  // frames a table keeps at most
inline constexpr size_t kNotFactory = SIZE_MAX;

// Harmonics 1..H(L) that level L keeps: floor(1023 / 2^(L/2)), at least 1. Any thread.
uint32_t wavetable_level_harmonics(size_t level);

struct Wavetable {
  // 21 x frames x 2049 samples, level-major: level L, frame F begins at (L x frames + F) x 2049. Held in a
  // separate allocation from the reference counts, so a weak reference does not keep the samples alive.
  std::vector<float> samples;
  size_t frames = 0;            // 1..256
  size_t number = kNotFactory;  // the factory index it was rendered from, kNotFactory for a user table

  // The block of one level and frame: 2048 samples and the guard. Any thread; out-of-range arguments are
  // clamped (debug builds assert), so the audio thread may call it with values it computed.
  std::span<const float> block(size_t level, size_t frame) const;
};

// One cycle of 2048 samples from harmonics 1..H. Needs at least H + 1 entries (and H <= 1023): anything else
// stops the process with a message. Any thread but the audio thread; allocates.
std::vector<float> spectrum_to_cycle(const FrameSpectrum& spectrum, size_t harmonic_limit);

// Length fixed to 1024, DC cleared, and the frame levelled: RMS 0.25 unless that puts the peak below 1
// or above 3.5; a silent frame becomes a unit sine. Any thread but the audio thread; allocates.
FrameSpectrum spectrum_normalize(FrameSpectrum spectrum);
// spectrum_normalize on each element in place.
void spectra_normalize(std::vector<FrameSpectrum>& spectra);

// The 21 levels of min(count, 256) frames (one silent frame when count is 0). Entries missing from a short
// spectrum count as zero. Any thread but the audio thread; allocates about 172 kB a frame.
Wavetable wavetable_from_spectra(std::span<const FrameSpectrum> spectra, size_t count);

// The harmonics 0..1023 of one cycle of 16,384 samples (forward transform, scaled by 2/16384), so a cycle
// a sin(k theta) gives (0, -a) at k. Any thread but the audio thread; allocates.
FrameSpectrum cycle_to_spectrum(std::span<const float> cycle);

}  // namespace vq
