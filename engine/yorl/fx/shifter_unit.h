// The frequency shifter (rack unit "shifter", standalone row shifter): a single-sideband shifter on two
// allpass chains and a quadrature oscillator, or a ring modulator, with feedback and a stereo spread.
#pragma once

#include <array>

#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/dc_blocker.h"
#include "engine/dsp/common/lanes.h"
#include "engine/yorl/fx/fx_unit.h"

namespace vq::yfx {

class ShifterUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 5;

  void prepare(float rate) override;
  void reset() override;
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  size_t value_count() const override { return kValues; }

 private:
  // Four lanes side by side: left chain 1, left chain 2, right chain 1, right chain 2.
  struct Stage {
    lanes::F4 x1{}, x2{}, y1{}, y2{};
  };
  std::array<Stage, 4> stages_{};
  std::array<float, 2> prev_i_{};  // chain 1's previous output per channel
  std::array<float, 2> wet_{};     // previous wet output per channel, for feedback
  bool chains_left_ = false;       // ring calls ran since the chains last ran: they hold old audio
  // The chains are in quadrature only from about 10 Hz to about 10 Hz short of half the rate (at 48 kHz,
  // in proportion to the rate); outside, the two branches add up to 1.41 and a feedback above 0.71 would
  // grow there (a tone the shift spirals up ends up under half the rate), so the shift's feedback is
  // high-passed at the low edge and low-passed short of the high one.
  std::array<DcBlocker, 2> feedback_hp_{};
  std::array<Biquad, 2> feedback_lp_{};
  double phase_ = 0.0;
  double step_inc_ = -1.0, step_cos_ = 1.0, step_sin_ = 0.0;  // the rotation per frame, and its increment
  float rate_ = 48000.0f;
};

}  // namespace vq::yfx
