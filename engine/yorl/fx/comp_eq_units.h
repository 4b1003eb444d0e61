// The rack's compressor (unit "comp": the dynamics family's compressor embedded whole, or the multiband
// squash in its mode 1) and its three-band EQ (unit "eq": low shelf, mid bell, high shelf).
#pragma once

#include <array>

#include "engine/device.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/dynamics/compressor.h"
#include "engine/yorl/fx/fx_unit.h"
#include "engine/yorl/fx/squash_unit.h"

namespace vq::yfx {

class CompUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 8;

  // Builds the compressor and its settings map. Main thread; allocates.
  CompUnit();

  void prepare(float rate) override;
  void reset() override;
  void settle() override { comp_.settle(); }
  // Reconfigures the compressor when threshold, ratio, attack, release or make-up changed; in place.
  void set_params(std::span<const float> values) override;
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  size_t value_count() const override { return kValues; }

  // Times the compressor was reconfigured, for the tests.
  uint64_t reconfigurations() const { return reconfigured_; }

 private:
  Compressor comp_;
  MultibandSquash squash_;
  ParamMap settings_;
  std::array<float, 5> cached_{};
  std::array<float, 64> scratch_l_{}, scratch_r_{};
  uint64_t reconfigured_ = 0;
  int last_mode_ = -1;  // the mode the previous call ran (-1: none since a reset)
};

class EqUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 7;

  void prepare(float rate) override;
  void reset() override;
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  size_t value_count() const override { return kValues; }

 private:
  std::array<std::array<Biquad, 3>, 2> sections_{};  // per channel: low shelf, bell, high shelf
  float rate_ = 48000.0f;
  std::array<float, 7> cached_{};
};

}  // namespace vq::yfx
