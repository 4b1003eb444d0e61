// Block-scaled 16-bit sample store: full 16-bit resolution relative to each block's own peak.
#include "engine/assets/sample_store.h"

#include <algorithm>
#include <cmath>

#include "engine/util/saturate.h"

namespace vq {

namespace {

// Appends one channel's blocks; frames past the end of a short source channel count as silence.
void store_channel(const std::vector<float>& src, Pcm& pcm) {
  const uint64_t frames = pcm.frames;
  const uint64_t have = std::min<uint64_t>(src.size(), frames);
  auto at = [&](uint64_t n) { return n < have ? src[n] : 0.0f; };
  // An empty channel 0 still has one block here: lo and hi are both 0, so it stores a scale of 0
  // and no samples.
  for (uint64_t b = 0; b < pcm.blocks; ++b) {
    const uint64_t lo = b * kPcmBlockFrames;
    const uint64_t hi = std::min(lo + kPcmBlockFrames, frames);
    float peak = 0.0f;
    for (uint64_t n = lo; n < hi; ++n) {
      const float a = std::fabs(at(n));
      // Non-finite samples would turn the whole block's scale into inf or NaN.
      if (std::isfinite(a) && a > peak) peak = a;
    }
    // The block's loudest finite sample lands on 32767 or -32767. With a peak of 0.5, a sample of
    // -0.5 is stored as -32767 and reads back as about -0.5.
    const float scale = peak / 32767.0f;
    pcm.scales.push_back(scale);
    const float inv = scale > 0.0f ? 1.0f / scale : 0.0f;
    for (uint64_t n = lo; n < hi; ++n) {
      int32_t q = 0;
      if (scale > 0.0f) {
        const float x = at(n);
        // The product can round to just past the peak, and the clamp also keeps -32768 out, so the
        // stored range stays symmetric.
        q = std::clamp(round_saturate<int32_t>(x * inv), -32767, 32767);
      }
      pcm.samples.push_back(static_cast<int16_t>(q));
    }
  }
}

}  // namespace

Pcm pcm_from_f32(const std::vector<std::vector<float>>& channels, float sample_rate) {
  Pcm pcm;
  pcm.sample_rate = sample_rate;
  pcm.frames = channels.empty() ? 0 : channels[0].size();
  // Rounds up, so 256 frames take one block and 257 take two.
  pcm.blocks = std::max<uint64_t>(1, (pcm.frames + kPcmBlockFrames - 1) / kPcmBlockFrames);
  if (channels.empty()) return pcm;

  bool two = false;
  if (channels.size() >= 2) {
    pcm.stereo = true;
    const std::vector<float>& l = channels[0];
    const std::vector<float>& r = channels[1];
    const size_t common = std::min(l.size(), r.size());
    // The test is negated so that a NaN difference, which fails every comparison, counts as
    // different and keeps both channels.
    for (size_t i = 0; i < common && !two; ++i)
      if (!(std::fabs(static_cast<double>(l[i]) - static_cast<double>(r[i])) <= 1e-7)) two = true;
  }
  pcm.channels = two ? 2 : 1;
  pcm.samples.reserve(pcm.channels * pcm.frames);
  pcm.scales.reserve(pcm.channels * pcm.blocks);
  // Channel 0 must go in first and whole: readers find channel c at c * frames in samples and at c
  // * blocks in scales.
  store_channel(channels[0], pcm);
  if (two) store_channel(channels[1], pcm);
  return pcm;
}

float pcm_sample_at(const Pcm& pcm, size_t channel, double position) noexcept {
  // Must precede the cast to int64_t below, which is undefined for NaN and infinity.
  if (pcm.channels == 0 || !std::isfinite(position)) return 0.0f;
  const double fl = std::floor(position);
  const auto frames = static_cast<int64_t>(pcm.frames);
  // All four neighbours outside the data (this also keeps i - 1 and i + 2 from overflowing).
  if (fl < -2.0 || fl > static_cast<double>(frames)) return 0.0f;
  const auto i = static_cast<int64_t>(fl);
  const float t = static_cast<float>(position - fl);
  const uint64_t c = std::min<uint64_t>(channel, pcm.channels - 1);
  const int16_t* data = pcm.samples.data() + c * pcm.frames;
  const float* scale = pcm.scales.data() + c * pcm.blocks;
  auto s = [&](int64_t j) -> float {
    if (j < 0 || j >= frames) return 0.0f;
    const auto u = static_cast<uint64_t>(j);
    // Each neighbour takes the scale of its own block: between frames 255 and 256, y0 uses scale 0
    // and y1 uses scale 1.
    return static_cast<float>(data[u]) * scale[u / kPcmBlockFrames];
  };
  const float ym1 = s(i - 1), y0 = s(i), y1 = s(i + 1), y2 = s(i + 2);
  // The cubic passes through y0 at t = 0 and y1 at t = 1. For neighbours 0, 1, 1, 0 at t = 0.5 the
  // coefficients are 0.5, -0.5 and 0, giving 1.125. PcmReader::frame_at repeats these expressions
  // and promises equal results, so change both together.
  const float c1 = 0.5f * (y1 - ym1);
  const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
  const float c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
  return ((c3 * t + c2) * t + c1) * t + y0;
}

}  // namespace vq
