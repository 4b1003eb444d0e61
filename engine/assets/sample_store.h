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

// Bytes the store occupies: 2 per stored value plus 4 per block scale. Any thread.
inline uint64_t pcm_memory_bytes(const Pcm& pcm) {
  return 2 * static_cast<uint64_t>(pcm.samples.size()) + 4 * static_cast<uint64_t>(pcm.scales.size());
}

}  // namespace vq
