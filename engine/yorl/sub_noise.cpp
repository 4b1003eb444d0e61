// Sub oscillator and noise of a voice.
#include "engine/yorl/sub_noise.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <numbers>

#include "engine/dsp/common/lanes.h"
#include "engine/yorl/yorl_random.h"

namespace vq {
namespace {

// One cycle is 2048 samples plus one more, so that interpolation from index 2047 can read the next
// sample without wrapping.
constexpr size_t kBlock = 2049;
constexpr float kTwoTo32 = 4294967296.0f;

// trunc(min(hz / rate, 0.49) x 2^32); a ratio that is not positive (or NaN) gives 0.
inline uint32_t phase_step(float hz, float rate) {
  // The phase is a 32-bit fraction of a cycle: 12000 Hz at 48000 gives 0.25, a step of 1073741824.
  // The negated test also catches NaN, and the 0.49 cap keeps the cast within range.
  float ratio = hz / rate;
  if (!(ratio > 0.0f)) ratio = 0.0f;
  ratio = std::min(ratio, 0.49f);
  return static_cast<uint32_t>(ratio * kTwoTo32);
}

}  // namespace

// Equal-power panning scaled by the root of 2, so the centre passes `level` unchanged on both
// sides and hard left gives about 1.414 and 0. A NaN pan lands hard left.
GainRamp pan_gain_ramp(float level, float pan, bool fresh, float (&prev)[2]) {
  const float p = pan > -1.0f ? (pan < 1.0f ? pan : 1.0f) : -1.0f;
  const float theta = (p + 1.0f) * std::numbers::pi_v<float> / 4.0f;
  GainRamp g;
  g.target[0] = std::numbers::sqrt2_v<float> * std::cos(theta) * level;
  g.target[1] = std::numbers::sqrt2_v<float> * std::sin(theta) * level;
  for (int c = 0; c < 2; ++c) {
    // A fresh voice starts at its target, as `prev` holds nothing of its own yet; otherwise the
    // ramp begins where the last block ended.
    g.start[c] = fresh ? g.target[c] : prev[c];
    prev[c] = g.target[c];
  }
  return g;
}

void add_ramped(const GainRamp& g, const float* in_l, const float* in_r, float* bus_l, float* bus_r,
                size_t n) {
  if (n == 0) return;
  // Frame j uses j + 1 steps, so the last frame arrives at the target (up to rounding) and the
  // next block continues without a jump. The return above keeps n = 0 out of this division.
  const float inv = 1.0f / static_cast<float>(n);
  const float dl = (g.target[0] - g.start[0]) * inv;
  const float dr = (g.target[1] - g.start[1]) * inv;
  size_t j = 0;
  // Four frames at a time, each lane doing the scalar steps in the scalar order.
  for (; j + 4 <= n; j += 4) {
    const auto base = static_cast<float>(j);
    const lanes::F4 k = lanes::F4{base + 1.0f, base + 2.0f, base + 3.0f, base + 4.0f};
    lanes::store(bus_l + j, lanes::load(bus_l + j) + lanes::load(in_l + j) * (g.start[0] + k * dl));
    lanes::store(bus_r + j, lanes::load(bus_r + j) + lanes::load(in_r + j) * (g.start[1] + k * dr));
  }
  for (; j < n; ++j) {
    const float k = static_cast<float>(j + 1);
    bus_l[j] += in_l[j] * (g.start[0] + k * dl);
    bus_r[j] += in_r[j] * (g.start[1] + k * dr);
  }
}

void sub_render(SubState& s, const SubTable& table, uint32_t shape, float hz, float rate, bool fresh,
                float* out, size_t n) {
  const uint32_t step = phase_step(hz, rate);
  // A fresh voice starts at its own pitch; otherwise the step glides over the block. From 100 to
  // 140 in 4 frames delta is 10, and the steps are 110, 120, 130 and 140.
  const uint32_t start = fresh ? step : s.prev_step;
  s.prev_step = step;
  // Signed and truncated towards zero, so a falling pitch glides down as a rising one glides up.
  const int64_t delta =
      n > 0 ? (static_cast<int64_t>(step) - static_cast<int64_t>(start)) / static_cast<int64_t>(n) : 0;
  uint32_t phase = s.phase;
  assert(table.samples != nullptr && table.frames > 0);
  // The output is silence, but the phase moves exactly as in the main loop.
  if (table.samples == nullptr || table.frames == 0) {
    for (size_t j = 0; j < n; ++j) {
      out[j] = 0.0f;
      phase += static_cast<uint32_t>(static_cast<int64_t>(start) + static_cast<int64_t>(j + 1) * delta);
    }
    s.phase = phase;
    return;
  }
  // Higher pitches pick higher levels, two per octave: a ratio of 1/256 gives level 6. The floor
  // keeps the logarithm finite at step 0, which then picks level 0. The 0.49 cap leads to level 20
  // at most, so the table must hold levels 0 to 20, each with all its frames.
  const float ratio = std::max(static_cast<float>(step) / kTwoTo32, 1e-9f);
  const float lv = std::ceil(2.0f * std::log2(ratio * 2046.0f));
  const size_t level = lv > 0.0f ? static_cast<size_t>(std::min(lv, 20.0f)) : 0;
  const size_t frame = std::min<size_t>(shape, table.frames - 1);
  const float* a = table.samples + (level * table.frames + frame) * kBlock;
  for (size_t j = 0; j < n; ++j) {
    // The top 11 bits pick the sample and the low 21 are the fraction: phase 3145728 is index 1
    // and fraction 0.5. Overflow of the 32-bit phase is the wrap to the next cycle.
    const uint32_t i = phase >> 21;
    const float x = static_cast<float>(phase & 0x1FFFFFu) * (1.0f / 2097152.0f);
    out[j] = a[i] + (a[i + 1] - a[i]) * x;
    phase += static_cast<uint32_t>(static_cast<int64_t>(start) + static_cast<int64_t>(j + 1) * delta);
  }
  s.phase = phase;
}

void sub_advance_silent(SubState& s, float hz, float rate, size_t n) {
  s.phase += static_cast<uint32_t>(static_cast<uint64_t>(phase_step(hz, rate)) * n);
}

void noise_start(NoiseState& s, uint32_t r) {
  // A xorshift generator stuck at zero would stay there, so both seeds are forced odd: here by the
  // OR, below by clearing the low bit and then XORing an odd constant.
  s.gen[0] = r | 1u;
  s.gen[1] = (std::rotl(r * 0x9E3779B9u, 13) & ~1u) ^ 0x5BD1E995u;
  s.counter = 0.0f;
  for (auto& pole : s.pink) pole[0] = pole[1] = 0.0f;
  s.brown[0] = s.brown[1] = 0.0f;
  s.held[0] = s.held[1] = 0.0f;
  s.colour[0] = s.colour[1] = 0.0f;
}

void noise_render(NoiseState& s, uint32_t type, float pitch, float color, float width, float rate,
                  float* out_l, float* out_r, size_t n) {
  float* const out[2] = {out_l, out_r};
  float digital_rate = 0.0f;
  if (type >= kNoiseDigital) {
    // Pitch 69 gives 7040 new values a second, about one every 6.8 frames at 48000 Hz. The cap of
    // 1 means at most one draw a frame, so a single subtraction brings the counter back below 1.
    const float hz = 16.0f * 440.0f * std::exp2((pitch - 69.0f) / 12.0f);
    digital_rate = std::min(hz / rate, 1.0f);
    if (!(digital_rate > 0.0f)) digital_rate = 0.0f;
  }
  float counter_end = s.counter;
  for (int c = 0; c < 2; ++c) {
    uint32_t g = s.gen[c];
    float* o = out[c];
    switch (type) {
      case kNoiseWhite:
        for (size_t j = 0; j < n; ++j) o[j] = 0.7f * bipolar(xorshift_draw(g));
        break;
      case kNoisePink: {
        float b0 = s.pink[0][c], b1 = s.pink[1][c], b2 = s.pink[2][c];
        for (size_t j = 0; j < n; ++j) {
          const float w = bipolar(xorshift_draw(g));
          // Three leaky filters of different speeds plus some white noise add up to a falling
          // spectrum. Their states are stored back so the next block carries on smoothly.
          b0 = 0.99765f * b0 + 0.0990460f * w;
          b1 = 0.96300f * b1 + 0.2965164f * w;
          b2 = 0.57f * b2 + 1.0526913f * w;
          o[j] = 0.22f * (b0 + b1 + b2 + 0.1848f * w);
        }
        s.pink[0][c] = b0;
        s.pink[1][c] = b1;
        s.pink[2][c] = b2;
        break;
      }
      case kNoiseBrown: {
        float b = s.brown[c];
        for (size_t j = 0; j < n; ++j) {
          // A running sum of white noise; the factor 0.997 lets it leak, so it cannot drift away
          // without bound.
          b = 0.997f * (b + 0.045f * bipolar(xorshift_draw(g)));
          o[j] = 2.6f * b;
        }
        s.brown[c] = b;
        break;
      }
      default: {
        // Both sides step from the same counter, so they change value together.
        float counter = s.counter;
        float held = s.held[c];
        for (size_t j = 0; j < n; ++j) {
          counter += digital_rate;
          if (counter >= 1.0f) {
            held = 0.7f * bipolar(xorshift_draw(g));
            counter -= 1.0f;
          }
          o[j] = held;
        }
        s.held[c] = held;
        counter_end = counter;
        break;
      }
    }
    s.gen[c] = g;
  }
  // Stored only after both sides have run, so the right side does not start from the left side's
  // advanced counter.
  s.counter = counter_end;

  if (std::fabs(color) > 0.01f) {
    const bool dark = color < 0.0f;
    // Negative colour lowers a low-pass from 18000 Hz towards 200 Hz at -1; positive colour raises
    // a high-pass from 40 Hz towards 9000 Hz at 1.
    const float fc =
        std::min(dark ? 18000.0f * std::pow(90.0f, color) : 40.0f * std::pow(225.0f, color), 0.45f * rate);
    const float k = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * fc / rate);
    for (int c = 0; c < 2; ++c) {
      float y = s.colour[c];
      float* o = out[c];
      if (dark) {
        for (size_t j = 0; j < n; ++j) {
          y += (o[j] - y) * k;
          o[j] = y;
        }
      } else {
        for (size_t j = 0; j < n; ++j) {
          y += (o[j] - y) * k;
          // Subtracting the low-passed signal leaves the highs, so one filter serves both
          // directions.
          o[j] -= y;
        }
      }
      s.colour[c] = y;
    }
  }
  // The left side stays as it is and the right moves towards it: width 0 makes both equal, 0.5
  // halves their difference.
  if (width < 0.999f)
    for (size_t j = 0; j < n; ++j) out_r[j] = out_l[j] + (out_r[j] - out_l[j]) * width;
}

}  // namespace vq
