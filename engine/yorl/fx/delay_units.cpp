// The echo's per-frame read, filter, diffuse and write loop, and the tape stop's slowing read head.
#include "engine/yorl/fx/delay_units.h"

#include <algorithm>
#include <cmath>

namespace vq::yfx {
namespace {

// Note lengths of the delay's sync row in beats; entry 0 (sync off) is never read.
constexpr float kSyncBeats[16] = {0.0f,   16.0f, 8.0f,        4.0f,  2.0f, 4.0f / 3.0f,
                                  1.5f,   1.0f,  2.0f / 3.0f, 0.75f, 0.5f, 1.0f / 3.0f,
                                  0.375f, 0.25f, 1.0f / 6.0f, 0.125f};

}  // namespace

void DelayUnit::prepare(float rate) {
  rate_ = rate;
  lines_alloc(lines_, line_length(4.1f, rate));
  rise_.prepare(rate);
  dirty_ = 0;
  const float r = rate / 48000.0f;
  static constexpr float kDiff[4] = {347.0f, 389.0f, 113.0f, 131.0f};
  // The lengths are meant for 48 kHz and scale with the rate to keep their times: 347 cells become
  // 694 at 96 kHz.
  for (int k = 0; k < 4; ++k) diffusers_[k].assign(static_cast<size_t>(kDiff[k] * r), 0.0f);
  w_ = 0;
  delay_ = 0.0f;
  low_cut_ = high_cut_ = 0.0f;
}

void DelayUnit::reset() {
  // w_ keeps its place because dirty_ counts the written positions back from it.
  lines_sweep(lines_, w_, dirty_, SIZE_MAX);
  lines_clear(diffusers_);
  for (Biquad& b : filters_) b.reset();
  rise_.reset();
  delay_ = 0.0f;
  duck_ = 0.0f;
}

void DelayUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                        const UnitContext& ctx) {
  if (v.size() < kValues || lines_[0].empty()) return;
  const size_t n = std::min(left.size(), right.size());
  const float rate = rate_;
  const uint32_t sync = value_index(v[1], 15);
  // Synced, entry 7 (one beat) at 120 BPM gives 0.5 s, or 24000 samples at 48 kHz; unsynced, v[0]
  // is in milliseconds.
  const float T = sync >= 1
                      ? kSyncBeats[sync] * 60.0f / static_cast<float>(std::max(ctx.transport.tempo, 20.0))
                      : v[0] * 0.001f;
  if (v[4] != low_cut_ || v[5] != high_cut_) {
    low_cut_ = v[4];
    high_cut_ = v[5];
    butter_highpass(filters_[0], rate, v[4]);
    butter_lowpass(filters_[1], rate, v[5]);
    butter_highpass(filters_[2], rate, v[4]);
    butter_lowpass(filters_[3], rate, v[5]);
  }
  const size_t len = lines_[0].size(), mask = len - 1;
  // Sixteen beats at 20 BPM ask for 48 s, so the time is cut to what the line holds. The lower
  // bound of 1 keeps the read off the cell at w_, not yet written in this frame, and leaves 0 free
  // to mean "unset" in delay_.
  const float D = std::min(static_cast<float>(len) - 4.0f, std::max(1.0f, T * rate));
  if (delay_ == 0.0f) delay_ = D;
  const float k = 1.0f - std::exp(-1.0f / (0.03f * rate));
  const float ka = std::exp(-1.0f / (0.005f * rate)), kr = std::exp(-1.0f / (0.25f * rate));
  const float feedback = v[2], mix = v[6], diffusion = v[7], duck = v[8];
  const bool ping_pong = v[3] > 0.5f;
  // Diffusion coming back starts on empty diffusers, not on the echoes they held when it went to 0.
  if (diffusion > 0.0f && !diffused_) lines_clear(diffusers_);
  diffused_ = diffusion > 0.0f;
  auto& ll = lines_[0];
  auto& rl = lines_[1];
  float d = delay_, e = duck_;
  auto diffuse = [&](std::vector<float>& b, float x) {
    if (b.empty()) return x;
    // An all-pass with gain 0.6: the cell holds what was stored b.size() frames ago, so it is read
    // before it is overwritten. Diffusion blends only the output, not what is stored.
    float& cell = b[diff_counter_ % b.size()];
    const float t = cell - 0.6f * x;
    cell = x + 0.6f * t;
    return x + (t - x) * diffusion;
  };
  for (size_t i = 0; i < n; ++i) {
    const float xl = left[i], xr = right[i];
    d += (D - d) * k;
    const float yl = line_read(ll, w_, d), yr = line_read(rl, w_, d);
    const float zl = filters_[1].process(filters_[0].process(yl));
    const float zr = filters_[3].process(filters_[2].process(yr));
    // The filters sit in the loop while the output takes the unfiltered yl, so the first echo is
    // plain and later ones are filtered once more per pass. The tiny offset keeps a dying tail out
    // of the denormal range.
    float fl = feedback * zl + 1e-20f, fr = feedback * zr + 1e-20f;
    if (diffusion > 0.0f) {
      fl = diffuse(diffusers_[2], diffuse(diffusers_[0], fl));
      fr = diffuse(diffusers_[3], diffuse(diffusers_[1], fr));
      ++diff_counter_;
    }
    const float in = rise_.step();
    if (ping_pong) {
      // With feedback 0.5, filters and diffusion aside, an impulse of 1 in both channels returns
      // left at T as 1, right at 2T as 0.5 and left at 3T as 0.25.
      ll[w_] = fr + (xl + xr) * 0.5f * in;
      rl[w_] = fl;
    } else {
      ll[w_] = fl + xl * in;
      rl[w_] = fr + xr * in;
    }
    w_ = (w_ + 1) & mask;
    const float level = std::max(std::fabs(xl), std::fabs(xr));
    const float q = e < level ? ka : kr;
    e += (1.0f - q) * (level - e);
    // Ducking is complete once the envelope reaches 1/6; at e = 0.1 and duck 0.5 the echo drops to
    // 0.7 of its mix.
    const float g = (1.0f - std::min(6.0f * e, 1.0f) * duck) * mix;
    left[i] = yl * g + xl * (1.0f - mix);
    right[i] = yr * g + xr * (1.0f - mix);
  }
  delay_ = d;
  duck_ = e;
  dirty_ = std::min(len, dirty_ + n);
}

void TapeStopUnit::prepare(float rate) {
  rate_ = rate;
  lines_alloc(lines_, line_length(5.0f, rate));
  dirty_ = 0;
  w_ = 0;
}

void TapeStopUnit::reset() {
  lines_sweep(lines_, w_, dirty_, SIZE_MAX);
  lag_ = 0.0f;
  fade_ = 0.0f;
}

void TapeStopUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                           const UnitContext& ctx) {
  (void)ctx;
  if (v.size() < kValues || lines_[0].empty()) return;
  const size_t n = std::min(left.size(), right.size());
  const float s = std::clamp(v[0], 0.0f, 1.0f);
  // At s = 0.5 the read head runs at a quarter speed, so the lag grows by 0.75 samples a frame; at
  // s = 1 it stands still.
  const float speed = (1.0f - s) * (1.0f - s), level = 1.0f - s;
  const float h = 1.0f / (0.02f * rate_);
  const size_t len = lines_[0].size(), mask = len - 1;
  const float top = static_cast<float>(len) - 8.0f;
  float* io[2] = {left.data(), right.data()};
  for (size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 2; ++c) lines_[c][w_] = io[c][i];
    float gain = 0.0f;
    if (s > 0.001f) {
      fade_ = std::clamp(fade_ + h, 0.0f, 1.0f);
      if (fade_ > 0.0f) {
        lag_ = std::min(lag_ + 1.0f - speed, top);
        gain = level * fade_;
      }
    } else {
      // On release the lag holds while the live signal fades back in, 20 ms for a full fade. It
      // returns to 0 only when the fade has ended, so the jump is not heard.
      fade_ = std::clamp(fade_ - h, 0.0f, 1.0f);
      if (fade_ > 0.0f) gain = fade_;
    }
    if (fade_ <= 0.0f) {
      lag_ = 0.0f;
    } else {
      for (int c = 0; c < 2; ++c) {
        const float r = line_read(lines_[c], w_, lag_ + 1.0f);
        io[c][i] = r * gain + io[c][i] * (1.0f - fade_);
      }
    }
    w_ = (w_ + 1) & mask;
  }
  dirty_ = std::min(len, dirty_ + n);
}

}  // namespace vq::yfx
