// Drive pedal (overdrive and fuzz, 2x oversampled shaper), graphic EQ pedal and the squeeze.
#include "engine/gravik/rig_pedals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "engine/bound_device.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/oversampler.h"
#include "engine/dsp/common/smoother.h"
#include "engine/factory.h"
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

constexpr float kRamp = 0.01f;  // seconds a knob moved on a playing pedal eases over

class GraphicEqPedal final : public BoundDevice<> {
 public:
  GraphicEqPedal() { bound = ParamBinding(kGraphicEqRows); }

  void set_sample_rate(float rate, uint32_t) override {
    rate_ = rate;
    step_left_ = 0;
    design();
    reset();
  }
  void apply_params() override {
    const std::span<const float> v = bound.floats();
    targets_ = {v[0], v[1], v[2]};
    // Before it plays a value is where it starts; after, a knob glides there (a rig edit reaches a playing
    // pedal, and a gain jumped at once clicked).
    if (!playing_) settle();
  }
  void settle() override {
    if (targets_ == gains_ && step_left_ == 0) return;
    gains_ = targets_;
    step_left_ = 0;
    if (rate_ > 0.0f) design();
  }
  void process(std::span<float> left, std::span<float> right, const ProcessContext&) override {
    playing_ = true;
    if ((gains_ == targets_ && step_left_ == 0) || rate_ <= 0.0f) {
      filter(left, right);
      return;
    }
    // The glide moves in steps of kStep frames that keep their grid across calls, so it takes the same
    // time whatever the block size; within a step the coefficients move a little every frame, as a
    // redesign per step alone still clicked at the higher rates.
    const size_t n = std::min(left.size(), right.size());
    for (size_t i = 0; i < n;) {
      if (step_left_ == 0) {
        if (gains_ == targets_) {
          filter(left.subspan(i, n - i), right.subspan(i, n - i));
          return;
        }
        step_begin();
      }
      const size_t len = std::min(step_left_, n - i);
      glide(left.subspan(i, len), right.subspan(i, len));
      i += len;
    }
  }
  void reset() override {
    for (auto& ch : sections_) {
      for (Biquad& b : ch) b.reset();
    }
  }

 private:
  static constexpr size_t kStep = 16;
  static constexpr BiquadShape kShapes[3] = {BiquadShape::LowShelf, BiquadShape::Peak,
                                             BiquadShape::HighShelf};
  static constexpr float kFreqs[3] = {120.0f, 800.0f, 3200.0f};

  void filter(std::span<float> left, std::span<float> right) {
    for (size_t ch = 0; ch < 2; ++ch) {
      std::array<Biquad, 3>& s = sections_[ch];
      for (float& x : ch == 0 ? left : right) x = s[2].process(s[1].process(s[0].process(x)));
    }
  }
  // The gains move by the glide's share of kStep frames (a time constant of 20 ms), and the step ramps the
  // coefficients from where they are to that design.
  void step_begin() {
    const float m = 1.0f - std::exp(-static_cast<float>(kStep) / (0.02f * rate_));
    for (size_t b = 0; b < 3; ++b) {
      const float t = targets_[b];
      const float g = gains_[b] + (t - gains_[b]) * m;
      gains_[b] = std::fabs(g - t) < 1e-3f ? t : g;
      from_[b] = sections_[0][b];
      biquad_design(to_[b], kShapes[b], rate_, kFreqs[b], 0.7f, gains_[b]);
    }
    step_left_ = kStep;
  }
  // Frames of the step under way; its last one lands on the design exactly. Every point between two
  // stable designs is stable too (the stable a1, a2 form a triangle).
  void glide(std::span<float> left, std::span<float> right) {
    const size_t done = kStep - step_left_;
    const float scale = 1.0f / static_cast<float>(kStep);
    for (size_t ch = 0; ch < 2; ++ch) {
      std::array<Biquad, 3>& s = sections_[ch];
      size_t j = done;
      for (float& x : ch == 0 ? left : right) {
        ++j;
        const float w = static_cast<float>(j) * scale;
        for (size_t b = 0; b < 3; ++b) {
          const BiquadCoeffs &f = from_[b], &t = to_[b];
          BiquadCoeffs& c = s[b];
          c = j == kStep
                  ? t
                  : BiquadCoeffs{f.b0 + (t.b0 - f.b0) * w, f.b1 + (t.b1 - f.b1) * w, f.b2 + (t.b2 - f.b2) * w,
                                 f.a1 + (t.a1 - f.a1) * w, f.a2 + (t.a2 - f.a2) * w};
        }
        x = s[2].process(s[1].process(s[0].process(x)));
      }
    }
    step_left_ -= left.size();
  }
  void design() {
    for (auto& ch : sections_) {
      for (size_t i = 0; i < 3; ++i) biquad_design(ch[i], kShapes[i], rate_, kFreqs[i], 0.7f, gains_[i]);
    }
  }
  std::array<std::array<Biquad, 3>, 2> sections_{};
  std::array<BiquadCoeffs, 3> from_{}, to_{};  // the step's coefficients at its start and at its end
  float rate_ = 0.0f;
  std::array<float, 3> gains_{}, targets_{};
  size_t step_left_ = 0;  // frames of the glide's step still to play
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
    const float drive = fuzz_ ? 8.0f * std::pow(60.0f, x) : 1.5f * std::pow(40.0f, x);
    // A drive moved on a playing pedal eases there as the level does; before, the first block ramps.
    if (playing_ && drive != target_) drive_.go(drive_.moving() ? drive_.now() : gain_, drive, ramp());
    target_ = drive;
    const float t = std::clamp(static_cast<float>(bound[kTone] / 10.0), 0.0f, 1.0f);
    const float level = db_to_gain_pow(bound.floats()[kLevel]);
    // Before it plays the level is where it starts; after, it eases there over kRamp seconds whatever the
    // block size (a ramp over one block was a step at small blocks and clicked).
    if (level != level_.target) level_.go(level_.now(), level, ramp());
    if (!playing_) settle();
    if (std::fabs(t - tone_) > 1e-4f) {
      // On a playing pedal the tone eases too: its filter redesigned at once rang (the overdrive's low
      // pass from 900 to 7000 Hz: a thousand times the steady second difference).
      if (playing_) {
        tone_ease_.go(tone_ease_.moving() ? tone_ease_.now() : tone_, t, ramp());
        tone_ = t;
      } else {
        tone_ = t;
        design();
      }
    }
  }
  void settle() override {
    level_.finish();
    drive_.finish();
    if (tone_ease_.moving()) {
      tone_ease_.finish();
      design();
    }
  }
  void process(std::span<float> left, std::span<float> right, const ProcessContext&) override {
    const size_t n = std::min(left.size(), right.size());
    playing_ = true;
    const float g0 = gain_, g1 = target_;
    gain_ = g1;
    const float step = (g1 - g0) / static_cast<float>(std::max<size_t>(n, 1));
    const bool easing = drive_.moving();
    const bool toning = tone_ease_.moving();
    const size_t done = level_.done, drive_done = drive_.done, tone_done = tone_ease_.done;
    float* bufs[2] = {left.data(), right.data()};
    for (size_t k = 1; k <= n; ++k) {
      const float h =
          easing ? drive_.at(static_cast<uint32_t>(drive_done + k)) : g0 + static_cast<float>(k) * step;
      const float level = level_.at(static_cast<uint32_t>(done + k));
      float tone = tone_;
      if (toning) {
        tone = tone_ease_.at(static_cast<uint32_t>(tone_done + k));
        if (!fuzz_) {
          BiquadCoeffs out;
          biquad_design(out, BiquadShape::LowPass, rate_, tone_cutoff(tone), 0.7f, 0.0f);
          for (Channel& c : ch_) static_cast<BiquadCoeffs&>(c.output) = out;
        }
      }
      for (size_t c = 0; c < 2; ++c) {
        Channel& s = ch_[c];
        float* buf = bufs[c];
        const float x = buf[k - 1];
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
          const float o = 1.6f * (tone * s.tone_b.process(dc) + (1.0f - tone) * s.tone_a.process(dc));
          buf[k - 1] = 0.32f * level * s.output.process(o);
        } else {
          const float o = dc + 0.35f * (x - u);
          buf[k - 1] = 0.55f * level * s.output.process(o);
        }
      }
    }
    level_.advance(static_cast<uint32_t>(n));
    drive_.advance(static_cast<uint32_t>(n));
    tone_ease_.advance(static_cast<uint32_t>(n));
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

  uint32_t ramp() const { return std::max<uint32_t>(1, static_cast<uint32_t>(kRamp * rate_)); }
  // The overdrive's output low pass for a tone 0..1.
  static float tone_cutoff(float tone) { return std::max(10.0f, 900.0f + 6100.0f * tone * tone); }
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
        biquad_design(c.output, BiquadShape::LowPass, rate_, tone_cutoff(tone_), 0.7f, 0.0f);
      }
    }
  }

  std::array<Channel, 2> ch_{};
  float rate_ = 48000.0f;
  float target_ = 4.0f;
  float tone_ = 0.5f;
  SmoothstepRamp level_, drive_, tone_ease_;
  float gain_ = 4.0f;
  bool fuzz_ = false;
  bool playing_ = false;
};

// The squeeze: the compressor, whose threshold, ratio and make-up (what the sustain and level knobs set)
// ease over kRamp on a playing pedal and reach it frame by frame while they move: taken at once they
// clicked (the sustain from 0 to 10 on a bare pedal: 139 times the steady second difference, in a rig
// 6.7). A new curve moves the reduction at the compressor's own pace, its attack or its release, so the
// make-up follows at that pace too: eased alone it came in ahead of the reduction it makes up for, and
// the swell still drove the amp to 7 times the steady second difference.
class SqueezePedal final : public BoundDevice<> {
 public:
  SqueezePedal() : comp_(make_device("compressor")) {
    bound = ParamBinding("compressor");
    rows_ = {bound.index_of("threshold_db"), bound.index_of("ratio"), bound.index_of("makeup_db")};
    attack_row_ = bound.index_of("attack_ms");
    release_row_ = bound.index_of("release_ms");
    handed_.assign(bound.size(), 0.0);
  }

  void set_sample_rate(float rate, uint32_t max_block) override {
    rate_ = rate;
    comp_->set_sample_rate(rate, max_block);
    apply_params();
  }
  void apply_params() override {
    std::array<double, 3> to{};
    for (size_t k = 0; k < 3; ++k) to[k] = bound[rows_[k]];
    attack_ = time_coeff(std::max(bound[attack_row_], 0.01) * 0.001, rate_);
    release_ = time_coeff(std::max(bound[release_row_], 0.01) * 0.001, rate_);
    // Before it plays a value is where it starts; after, it eases there from where it stands.
    if (playing_ && to != to_) {
      if (to[0] != to_[0] || to[1] != to_[1]) lagging_ = true;
      from_ = now_;
      ease_.go(0.0f, 1.0f, static_cast<uint32_t>(kRamp * rate_));
    }
    to_ = to;
    if (!playing_) settle_values();
    hand();
  }
  void settle() override {
    settle_values();
    hand();
    comp_->settle();
  }
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
    playing_ = true;
    const size_t n = std::min(left.size(), right.size());
    for (size_t i = 0; i < n; ++i) {
      const ProcessContext sub = context_from(ctx, i);
      if (!ease_.moving() && !lagging_) {
        comp_->process(left.subspan(i), right.subspan(i), sub);
        return;
      }
      step();
      comp_->process(left.subspan(i, 1), right.subspan(i, 1), sub);
    }
  }
  void reset() override { comp_->reset(); }
  uint32_t latency() const override { return comp_->latency(); }
  std::shared_ptr<Tap> tap() const override { return comp_->tap(); }

 private:
  // The values for the next frame: the ease's, the make-up behind it at the compressor's pace, and each
  // its target exactly once there.
  void step() {
    const uint32_t next = ease_.done + 1;
    const float u = ease_.at(next);
    std::array<double, 3> e = to_;
    if (u < 1.0f) {
      for (size_t k = 0; k < 3; ++k) e[k] = from_[k] + (to_[k] - from_[k]) * static_cast<double>(u);
    }
    if (lagging_) {
      const double m = now_[2];
      double v = e[2] + (m - e[2]) * (e[2] > m ? attack_ : release_);
      if (next >= ease_.ramp && std::fabs(v - to_[2]) < 1e-4) {
        v = to_[2];
        lagging_ = false;
      }
      e[2] = v;
    }
    now_ = e;
    ease_.advance(1);
    hand();
  }
  void settle_values() {
    ease_.finish();
    lagging_ = false;
    now_ = to_;
  }
  // The bound values with the three moving ones where they stand.
  void hand() {
    const std::span<const double> v = bound.values();
    std::copy(v.begin(), v.end(), handed_.begin());
    for (size_t k = 0; k < 3; ++k) handed_[rows_[k]] = now_[k];
    comp_->set_values(handed_);
    // The make-up eases here, at the compressor's pace: its own ease on top lagged it further.
    comp_->settle();
  }

  std::unique_ptr<Device> comp_;
  std::array<size_t, 3> rows_{};  // threshold_db, ratio, makeup_db
  size_t attack_row_ = 0, release_row_ = 0;
  std::array<double, 3> from_{}, to_{}, now_{};  // where the three eased from, go to and stand
  std::vector<double> handed_;                   // what the compressor takes, every row
  SmoothstepRamp ease_;                          // 0 to 1 along the way
  double attack_ = 0.0, release_ = 0.0;          // the compressor's ballistics per frame
  float rate_ = 48000.0f;
  bool lagging_ = false;  // the make-up follows a new curve at the compressor's pace
  bool playing_ = false;
};

}  // namespace

std::unique_ptr<Device> drive_pedal_new(bool fuzz) { return std::make_unique<DrivePedal>(fuzz); }
std::unique_ptr<Device> graphic_eq_pedal_new() { return std::make_unique<GraphicEqPedal>(); }
std::unique_ptr<Device> squeeze_pedal_new() { return std::make_unique<SqueezePedal>(); }

}  // namespace vq::gravik
