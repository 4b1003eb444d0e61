// The frequency shifter (rack unit "shifter", standalone row shifter): a single-sideband shifter on two
// allpass chains and a quadrature oscillator, or a ring modulator, with feedback and a stereo spread.
#pragma once

#include <array>

#include "engine/yorl/fx/fx_unit.h"

namespace vq::yfx {

class ShifterUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 5;

  void prepare(float rate) override { rate_ = rate; }
  void reset() override;
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  size_t value_count() const override { return kValues; }

 private:
  struct Stage {
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
  };
  struct Channel {
    std::array<Stage, 4> chain1{}, chain2{};
    float prev_i = 0.0f;  // chain 1's previous output
    float wet = 0.0f;     // previous wet output, for feedback
  };
  std::array<Channel, 2> ch_{};
  double phase_ = 0.0;
  float rate_ = 48000.0f;
};

}  // namespace vq::yfx
