// Pcm: decoded sample data as the sample players hold it, 16-bit values in 256-frame blocks with one
// float scale per block and channel; immutable once built and shared by reference count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vq {

inline constexpr uint64_t kPcmBlockFrames = 256;

struct Pcm {
  std::vector<int16_t> samples;  // channel c, frame n at c * frames + n; each in -32767..32767
  std::vector<float> scales;     // channel c, block b at c * blocks + b
  uint64_t frames = 0;           // frames per channel (length of source channel 0)
  uint64_t channels = 0;         // stored channels: 0, 1 or 2
  uint64_t blocks = 1;           // ceil(frames / 256), at least 1
  float sample_rate = 0.0f;      // Hz
  bool stereo = false;           // the source had two or more channels (even when stored as one)
};

// What loaders publish and voices hold; the last holder frees it, so a voice must hand its
// reference back to a non-audio thread rather than drop the last one itself.
using PcmPtr = std::shared_ptr<const Pcm>;

// Builds the store from the first two channels (one stored channel when they agree within 1e-7).
// Loader threads; allocates; never fails.
Pcm pcm_from_f32(const std::vector<std::vector<float>>& channels, float sample_rate);

// Catmull-Rom read of one channel at a fractional frame; frames outside the data read 0 and a channel
// past the last stored one reads the last. Any thread, audio thread included: no allocation, no lock.
float pcm_sample_at(const Pcm& pcm, size_t channel, double position) noexcept;

// The fields a sample loop reads, copied once, so that its stores cannot make the compiler read them
// again for every sample.
struct PcmReader {
  const Pcm* pcm = nullptr;
  const int16_t* samples = nullptr;
  const float* scales = nullptr;
  uint64_t frames = 0, blocks = 1, channels = 0;
  double last = -2.0;  // frames - 2: the interior ends below it

  explicit PcmReader(const Pcm& p)
      : pcm(&p),
        samples(p.samples.data()),
        scales(p.scales.data()),
        frames(p.frames),
        blocks(p.blocks),
        channels(p.channels),
        last(static_cast<double>(p.frames) - 2.0) {}

  // Channels 0 and 1 at one fractional frame, exactly as two pcm_sample_at calls give them (a mono
  // store gives the same value twice). Any thread, audio thread included: no allocation, no lock.
  void frame_at(double position, float& left, float& right) const noexcept {
    // Away from the edges and inside one scale block all four neighbours are plain reads; there the
    // position is positive, so truncation is its floor (a library floor call costs more than the read).
    const bool inner = channels > 0 && position >= 1.0 && position < last;
    const int64_t i = inner ? static_cast<int64_t>(position) : 0;
    if (!inner ||
        static_cast<uint64_t>(i - 1) / kPcmBlockFrames != static_cast<uint64_t>(i + 2) / kPcmBlockFrames) {
      left = pcm_sample_at(*pcm, 0, position);
      right = channels > 1 ? pcm_sample_at(*pcm, 1, position) : left;
      return;
    }
    const float t = static_cast<float>(position - static_cast<double>(i));
    const uint64_t u = static_cast<uint64_t>(i);
    auto read = [&](uint64_t c) {
      const int16_t* d = samples + c * frames + u;
      const float sc = scales[c * blocks + u / kPcmBlockFrames];
      const float ym1 = static_cast<float>(d[-1]) * sc, y0 = static_cast<float>(d[0]) * sc;
      const float y1 = static_cast<float>(d[1]) * sc, y2 = static_cast<float>(d[2]) * sc;
      const float c1 = 0.5f * (y1 - ym1);
      const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
      const float c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
      return ((c3 * t + c2) * t + c1) * t + y0;
    };
    left = read(0);
    right = channels > 1 ? read(1) : left;
  }
};

// Bytes the store occupies: 2 per stored value plus 4 per block scale. Any thread.
inline uint64_t pcm_memory_bytes(const Pcm& pcm) {
  return 2 * static_cast<uint64_t>(pcm.samples.size()) + 4 * static_cast<uint64_t>(pcm.scales.size());
}

}  // namespace vq
