// The shimmer reverb (rack unit "shimmer", standalone row shimmer): pre-delay, a pitch-shifted feedback
// halo, four diffusers and an eight-line Hadamard feedback network with damping, modulation and freeze.
#pragma once

#include <array>
#include <vector>

#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/dc_blocker.h"
#include "engine/dsp/common/lanes.h"
#include "engine/yorl/fx/fx_unit.h"

namespace vq::yfx {

class ShimmerUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 10;

  void prepare(float rate) override;
  void reset() override;
  void start_rise() override { rise_.start(); }
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  void readout(std::span<float, 8> out) const override;
  size_t value_count() const override { return kValues; }

 private:
  // The eight lines interleaved, frame after frame, so one frame's eight writes are one 32-byte store.
  std::vector<float> lines_;
  size_t line_len_ = 0;
  std::array<std::vector<float>, 4> allpass_;
  std::vector<float> predelay_, pitch_;
  LineRise rise_;  // on what enters the pre-delay
  size_t counter_ = 0, ap_counter_ = 0, pitch_w_ = 0;
  lanes::F8 damp_{};
  std::array<Biquad, 2> hp_{};
  float low_cut_ = 0.0f;
  float shift_phase_ = 0.0f, shift_smooth_ = 0.0f, mod_phase_ = 0.0f;
  // The halo passes DC unshifted, and its loop gain passes 1 at high amounts: DC (the lines' denormal
  // offset included) would build up to the feed's clamp and never die away.
  DcBlocker halo_dc_;
  float freeze_ = 0.0f, meter_ = 0.0f;
  float rate_ = 48000.0f;
  // What the values imply that needs pow, cos or sin, kept while the values that set it stay.
  float decay_for_ = -1.0f, size_for_ = -1.0f, ratio_for_ = 0.0f;
  float line_gains_[8] = {}, gain_sum_ = 0.0f;
  float held_[8] = {};  // the lines' whole-sample lengths while frozen
  float sweep_c_ = 1.0f, sweep_s_ = 0.0f, mod_c_ = 1.0f, mod_s_ = 0.0f;
};

}  // namespace vq::yfx
