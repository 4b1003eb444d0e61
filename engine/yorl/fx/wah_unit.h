// The auto-wah (rack unit "wah", standalone row autowah): a block-rate peak follower that moves the
// synth's multimode filter, band-pass or low-pass, on an octave scale.
#pragma once

#include <limits>

#include "engine/yorl/fx/fx_unit.h"
#include "engine/yorl/multimode_filter.h"

namespace vq::yfx {

class WahUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 8;

  void prepare(float rate) override;
  void reset() override;
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  void readout(std::span<float, 8> out) const override;
  size_t value_count() const override { return kValues; }

 private:
  MultimodeFilter filter_;
  float rate_ = 48000.0f;
  float env_ = 0.0f;
  float cutoff_ = 0.0f;  // Hz, the last block's
  // The follower's coefficients and the exponents they were made from: the exponentials only when the
  // chunk length, the rate or the release moves them.
  float attack_exponent_ = std::numeric_limits<float>::quiet_NaN();
  float attack_ = 0.0f;
  float release_exponent_ = std::numeric_limits<float>::quiet_NaN();
  float release_ = 0.0f;
  // The sweep factor and the octaves it was made from.
  float sweep_octaves_ = std::numeric_limits<float>::quiet_NaN();
  float sweep_ = 1.0f;
};

}  // namespace vq::yfx
