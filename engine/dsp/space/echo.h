// The styled stereo echo of kind "delay": digital, tape, analog, space echo (up to three heads) and
// ping-pong, with filters, drive and wow inside the loop, swing, ducking and width.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/dsp/modulation/lfo.h"
#include "engine/tap.h"

namespace vq {

// One row of the space-echo head table: head positions as multiples of the delay time.
struct EchoHeadRow {
  std::string_view label;
  uint32_t count;
  std::array<uint32_t, 3> multiples;
  uint32_t largest;
};
// Rows 0 '1' .. 6 '1+2+3'. Any thread.
std::span<const EchoHeadRow> echo_heads();

// One repeat of the pattern the device produces.
struct EchoRepeat {
  double time = 0.0;  // seconds after the dry sound
  float level_db = 0.0f;
  uint32_t pass = 0;
  bool left = true;
  bool right = true;
};

// The delay the device plays for a set time of `t` seconds at `sample_rate`, in seconds: at least one
// sample, and short enough that the style's longest read (a space echo's largest head of `heads`, else
// the swing's 1.5 times the delay) stays inside the line, so a long synced time at a slow tempo is
// shortened. `style` and `heads` are read choices. Any thread.
double echo_played_time(double t, uint32_t style, uint32_t heads, double sample_rate);

// The repeat pattern within `span_s` seconds, sorted by time, without running the device; the delay is
// the one it plays at `sample_rate`. Any thread; allocates the list.
std::vector<EchoRepeat> echo_repeats(const ParamMap& params, double tempo, double sample_rate, double span_s);

// Tap: meters 0 input peak, 1 wet peak; slots 0 delay time in use (s), 1 duck reduction (dB), 2 wow phase,
// 3 smoothed swing fraction.
class Echo final : public BoundDevice<MeteredDevice> {
 public:
  // Main thread; allocates the Tap. The lines stay empty until set_sample_rate.
  Echo();

  // Main thread; allocates the four lines of 4.5 s.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  // Audio thread; no allocation. In place, equal lengths.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation.
  void reset() override;
  // Audio thread; no allocation. The glides land, the next block takes its delay at once and no
  // crossfade runs; the lines, filters, ducker and wow stay.
  void settle() override;

  enum Line { kLeftMain = 0, kLeftSecond = 1, kRightMain = 2, kRightSecond = 3 };

 private:
  // The block's delay target (samples); starts a crossfade where gliding to it would smear. Audio thread.
  double plan_delay(const ProcessContext& ctx, const EchoHeadRow& row);
  // The style's low-pass for a delay of `target` samples. Audio thread; no allocation.
  void update_style_filter(double target);
  struct Smoothers {
    OnePoleSmoother feedback, mix, feel, saturation, wobble, duck, width;
  };

  std::array<std::vector<float>, 4> lines_;
  Smoothers sm_;
  uint64_t write_ = 0;
  uint32_t style_ = 0;
  uint32_t heads_ = 6;
  std::array<Biquad, 4> loop_hp_{};
  std::array<Biquad, 4> loop_lp_{};
  std::array<Biquad, 4> style_lp_{};
  float duck_env_ = 0.0f;
  float duck_db_ = 0.0f;
  float env_rise_ = 0.0f, env_fall_ = 0.0f, red_rise_ = 0.0f, red_fall_ = 0.0f;
  float sample_rate_ = 48000.0f;
  // Delay state in double: a float of ~1e5 samples cannot take the glide's last small steps.
  double ds_ = 0.0;     // smoothed delay, samples
  double cd_ = 0.0005;  // its coefficient per sample
  double d_old_ = 0.0;  // crossfade source, samples
  float xfade_ = 1.0f;  // 1 = none running
  float xfade_step_ = 0.001f;
  double time_ms_ = 350.0;
  double sync_ = 0.0;
  float style_cut_ = 0.0f;
  double wow_phase_ = 0.0;
  double flutter_phase_ = 0.0;
  bool ping_pong_ = false;
  // A ping-pong or space block ran since the stereo path last did: lines 1 and 3 and their filters hold
  // what they held then, cleared up to `seconds_cleared_` so far.
  bool seconds_left_ = false;
  uint64_t seconds_cleared_ = 0;
  void clear_seconds(uint64_t count);
};

// The delay row's device at 48000 Hz (lines not yet allocated). Main thread; allocates.
std::unique_ptr<Device> make_delay_device();

}  // namespace vq
