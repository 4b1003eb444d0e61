// The auto-wah (rack unit "wah", standalone row autowah): a peak follower stepping every 64 frames that
// moves the synth's multimode filter, band-pass or low-pass, on an octave scale.
#pragma once

#include <limits>

#include "engine/yorl/fx/fx_unit.h"
#include "engine/yorl/multimode_filter.h"

namespace vq::yfx {

class WahUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 8;
  static constexpr size_t kStep = 64;  // frames per step of the follower

  void prepare(float rate) override;
  void reset() override;
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  void readout(std::span<float, 8> out) const override;
  size_t value_count() const override { return kValues; }

 private:
  // One step of the follower over the step's peak: the level, and the sweep the next step glides to.
  void follow(std::span<const float> values);
  // The sweep factor of the level as it stands.
  float sweep_at(std::span<const float> values);
  // A cut-off as the filter's warped coefficient, limited as the filter limits it, and back.
  float warp(float hz) const;
  float unwarp(float g) const;

  MultimodeFilter filter_;
  float rate_ = 48000.0f;
  float env_ = 0.0f;
  float cutoff_ = 0.0f;                        // Hz, the last call's
  float peak_ = 0.0f;                          // of the step's frames so far
  size_t fill_ = 0;                            // frames of the step so far
  float sweep_from_ = 1.0f, sweep_to_ = 1.0f;  // the step's glide
  bool primed_ = false;                        // the glide starts where the level stands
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
