// Drive pedal (overdrive and fuzz, 2x oversampled shaper) and graphic EQ pedal.
#include "engine/gravik/rig_pedals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "engine/bound_device.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/oversampler.h"
#include "engine/param_binding.h"

namespace vq::gravik {

namespace {

// The pedals' own rows: the names the rig's knobs map onto and what a missing name reads as. The rig
// clamps every knob, so the values are taken as given.
constexpr ParamSpec kGraphicEqRows[] = {
    {"low", "dB", "", -12, 12, 0}, {"mid", "dB", "", -12, 12, 0}, {"high", "dB", "", -12, 12, 0}};
constexpr ParamSpec kOverdriveRows[] = {
    {"drive", "", "", 0, 10, 5}, {"tone", "", "", 0, 10, 5}, {"level", "dB", "", -12, 12, 0}};
constexpr ParamSpec kFuzzRows[] = {
    {"fuzz", "", "", 0, 10, 5}, {"tone", "", "", 0, 10, 5}, {"level", "dB", "", -12, 12, 0}};
// The drive pedal's rows by position, the same in both voicings.
constexpr size_t kDrive = 0, kTone = 1, kLevel = 2;

class GraphicEqPedal final : public BoundDevice<> {
 public:
  GraphicEqPedal() { bound = ParamBinding(kGraphicEqRows); }

  void set_sample_rate(float rate, uint32_t) override {
    rate_ = rate;
    design();
    reset();
  }
  void apply_params() override {
    const std::span<const float> v = bound.floats();
    targets_ = {v[0], v[1], v[2]};
    // Before it plays a value is where it starts; after, a knob glides there block by block (a rig edit
    // reaches a playing pedal, and a gain jumped at once clicked).
    if (!playing_) settle();
  }
  void settle() override {
    if (targets_ == gains_) return;
    gains_ = targets_;
    if (rate_ > 0.0f) design();
  }
  void process(std::span<float> left, std::span<float> right, const ProcessContext&) override {
    playing_ = true;
    if (gains_ != targets_ && rate_ > 0.0f) {
      const float m = 1.0f - std::exp(-static_cast<float>(left.size()) / (0.02f * rate_));
      for (size_t i = 0; i < 3; ++i) {
        const float t = targets_[i];
        const float g = gains_[i] + (t - gains_[i]) * m;
        gains_[i] = std::fabs(g - t) < 1e-3f ? t : g;
      }
      design();
    }
    for (size_t ch = 0; ch < 2; ++ch) {
      std::array<Biquad, 3>& s = sections_[ch];
      for (float& x : ch == 0 ? left : right) x = s[2].process(s[1].process(s[0].process(x)));
    }
  }
  void reset() override {
    for (auto& ch : sections_) {
      for (Biquad& b : ch) b.reset();
    }
  }

 private:
  void design() {
    const BiquadShape shapes[3] = {BiquadShape::LowShelf, BiquadShape::Peak, BiquadShape::HighShelf};
    const float freqs[3] = {120.0f, 800.0f, 3200.0f};
    for (auto& ch : sections_) {
      for (size_t i = 0; i < 3; ++i) biquad_design(ch[i], shapes[i], rate_, freqs[i], 0.7f, gains_[i]);
    }
  }
  std::array<std::array<Biquad, 3>, 2> sections_{};
  float rate_ = 0.0f;
  std::array<float, 3> gains_{}, targets_{};
  bool playing_ = false;
};

class DrivePedal final : public BoundDevice<> {
 public:
  explicit DrivePedal(bool fuzz) : fuzz_(fuzz) {
    bound = fuzz ? ParamBinding(kFuzzRows) : ParamBinding(kOverdriveRows);
  }

  void set_sample_rate(float rate, uint32_t) override {
    rate_ = rate;
    for (Channel& c : ch_) oversampler_prepare(c.os, rate, 2);
    design();
    reset();
  }
  void apply_params() override {
    const float x = std::clamp(static_cast<float>(bound[kDrive] / 10.0), 0.0f, 1.0f);
    target_ = fuzz_ ? 8.0f * std::pow(60.0f, x) : 1.5f * std::pow(40.0f, x);
    const float t = std::clamp(static_cast<float>(bound[kTone] / 10.0), 0.0f, 1.0f);
    level_target_ = db_to_gain_pow(bound.floats()[kLevel]);
    // Before it plays the level is where it starts; after, it ramps over the next block as the drive does.
    if (!playing_) level_ = level_target_;
    if (std::fabs(t - tone_) > 1e-4f) {
      tone_ = t;
      design();
    }
  }
  void settle() override { level_ = level_target_; }
  void process(std::span<float> left, std::span<float> right, const ProcessContext&) override {
    const size_t n = std::min(left.size(), right.size());
    playing_ = true;
    const float g0 = gain_, g1 = target_;
    gain_ = g1;
    const float step = (g1 - g0) / static_cast<float>(std::max<size_t>(n, 1));
    const float l0 = level_, l_step = (level_target_ - l0) / static_cast<float>(std::max<size_t>(n, 1));
    level_ = level_target_;
    for (size_t c = 0; c < 2; ++c) {
      Channel& s = ch_[c];
      float* buf = c == 0 ? left.data() : right.data();
      for (size_t k = 1; k <= n; ++k) {
        const float x = buf[k - 1];
        const float h = g0 + static_cast<float>(k) * step;
        const float level = l0 + static_cast<float>(k) * l_step;
        const float u = s.input.process(x);
        const float v = fuzz_ ? u : s.hump.process(u);
        float y = 0.0f;
        for (uint64_t sub = 0; sub < 2; ++sub) {
          const float a = oversampler_filter(s.os, sub == 0 ? v : 0.0f, sub) * h;
          const float z = fuzz_ ? std::tanh(1.2f * (std::clamp(a + 0.18f, -0.55f, 0.85f) - 0.18f))
                                : std::tanh(0.1f * std::tanh(a) +
                                            0.9f * a / std::max(1.0f, std::sqrt(std::fabs(a) + 1.0f)));
          const float d = oversampler_down(s.os, z);
          if (sub == 0) y = d;
        }
        const float dc = 0.995f * s.dc_state + y - s.dc_in;
        s.dc_in = y;
        s.dc_state = dc + 1e-20f;
        if (fuzz_) {
          const float o = 1.6f * (tone_ * s.tone_b.process(dc) + (1.0f - tone_) * s.tone_a.process(dc));
          buf[k - 1] = 0.32f * level * s.output.process(o);
        } else {
          const float o = dc + 0.35f * (x - u);
          buf[k - 1] = 0.55f * level * s.output.process(o);
        }
      }
    }
  }
  void reset() override {
    for (Channel& c : ch_) {
      for (Biquad* b : {&c.input, &c.hump, &c.output, &c.tone_a, &c.tone_b}) b->reset();
      for (Biquad& b : c.os.up) b.reset();
      for (Biquad& b : c.os.down) b.reset();
      c.dc_in = c.dc_state = 0.0f;
    }
  }

 private:
  struct Channel {
    Oversampler os;
    Biquad input, hump, output, tone_a, tone_b;
    float dc_in = 0.0f, dc_state = 0.0f;
  };

  void design() {
    for (Channel& c : ch_) {
      if (fuzz_) {
        biquad_design(c.input, BiquadShape::HighPass, rate_, 60.0f, 0.7f, 0.0f);
        biquad_design(c.output, BiquadShape::LowPass, rate_, 9000.0f, 0.7f, 0.0f);
        biquad_design(c.tone_a, BiquadShape::LowPass, rate_, 900.0f, 0.6f, 0.0f);
        biquad_design(c.tone_b, BiquadShape::HighPass, rate_, 1100.0f, 0.6f, 0.0f);
      } else {
        biquad_design(c.input, BiquadShape::HighPass, rate_, 720.0f, 0.5f, 0.0f);
        biquad_design(c.hump, BiquadShape::Peak, rate_, 750.0f, 0.8f, 4.0f);
        biquad_design(c.output, BiquadShape::LowPass, rate_,
                      std::max(10.0f, 900.0f + 6100.0f * tone_ * tone_), 0.7f, 0.0f);
      }
    }
  }

  std::array<Channel, 2> ch_{};
  float rate_ = 48000.0f;
  float target_ = 4.0f;
  float tone_ = 0.5f;
  float level_ = 1.0f, level_target_ = 1.0f;
  float gain_ = 4.0f;
  bool fuzz_ = false;
  bool playing_ = false;
};

}  // namespace

std::unique_ptr<Device> drive_pedal_new(bool fuzz) { return std::make_unique<DrivePedal>(fuzz); }
std::unique_ptr<Device> graphic_eq_pedal_new() { return std::make_unique<GraphicEqPedal>(); }

}  // namespace vq::gravik
