// Fixed-ratio windowed-sinc sample-rate converter used for every rate change of decoded audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vq {

// The converter's fixed settings.
inline constexpr size_t kSincTaps = 128;        // input frames under the kernel
inline constexpr size_t kSincPhases = 128;      // tabulated sub-sample phases
inline constexpr size_t kResampleChunk = 4096;  // input frames per chunk
inline constexpr double kSincCutoff = 0.95;     // of the lower Nyquist frequency

// round(frames * to_rate / from_rate), halves away from zero. Any thread; no allocation.
uint64_t resampled_length(uint64_t frames, double from_rate, double to_rate);

// One fixed ratio. Output frame m is the input band-limited and read at input time
// (m + 1) * from_rate / to_rate - 1, with zeros outside the input.
class SincResampler {
 public:
  // Builds the kernel table. Any thread; allocates.
  SincResampler(double from_rate, double to_rate);

  // Resamples every channel to out_frames frames, feeding the input in fixed chunks (zeros past the
  // end of a channel). Any thread; allocates the output and one scratch buffer per channel.
  std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& in, size_t out_frames) const;

  double cutoff() const { return cutoff_; }  // fraction of the input Nyquist frequency

 private:
  double step_;  // input frames per output frame
  double cutoff_;
  std::vector<float> table_;  // (kSincPhases + 1) phases of kSincTaps taps, tap order = input order
};

// Converts channels from from_rate to to_rate, each resampled_length(n) frames long (n = length of
// channel 0); rates within 0.5 Hz (or not both positive and finite) return the input itself.
// Any thread; allocates.
std::vector<std::vector<float>> resample_channels(std::vector<std::vector<float>> channels, double from_rate,
                                                  double to_rate);

}  // namespace vq
