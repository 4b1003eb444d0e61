// Three-band upward and downward compression by one fixed law scaled by an amount: the standalone ott
// row's unit and the multiband mode of the rack's compressor.
#pragma once

#include <array>

#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/lanes.h"
#include "engine/yorl/fx/fx_unit.h"

namespace vq::yfx {

class MultibandSquash final : public FxUnit {
 public:
  static constexpr size_t kValues = 5;  // amount, attack_ms, release_ms, makeup_db, mix

  void prepare(float rate) override { squash_prepare(rate); }
  void reset() override;
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  void readout(std::span<float, 8> out) const override;
  size_t value_count() const override { return kValues; }

  // Stores the rate and designs the crossovers. Main thread; no allocation.
  void squash_prepare(float rate);
  // The squash itself, in place; makeup as a linear factor. Audio thread; no allocation.
  void squash_process(float amount, float attack_ms, float release_ms, float makeup, float mix,
                      std::span<float> left, std::span<float> right);

  // The law's gain change in dB at band level `level_db` for amount 1. Any thread.
  static float law_db(float level_db);

 private:
  // The 16 sections as four four-lane ones; lanes {left, right, left, right}: stages 0 and 1 hold LP120
  // and HP120 (so their outputs are the low band and the rest), stages 2 and 3 LP2500 and HP2500 on the
  // rest (the mid and the high band). Each lane is one section in transposed direct form II.
  struct Section4 {
    lanes::F4 b0{1, 1, 1, 1}, b1{}, b2{}, a1{}, a2{};
    lanes::F4 s1{}, s2{};
  };
  std::array<Section4, 4> sections_{};
  float rate_ = 48000.0f;
  std::array<float, 3> level_db_{-90.0f, -90.0f, -90.0f};
  float amount_ = 0.0f;
  // The follower factors and the times and rate they are of (NaN: none yet).
  float coeffs_attack_ms_ = __builtin_nanf(""), coeffs_release_ms_ = __builtin_nanf("");
  float coeffs_rate_ = __builtin_nanf("");
  lanes::F4 coeff_attack_{}, coeff_release_{};
};

}  // namespace vq::yfx
