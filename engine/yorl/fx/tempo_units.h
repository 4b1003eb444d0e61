// The two tempo-synced volume shapers: the gate (rack unit "gate", standalone row gater) on sixteen-step
// patterns, and the pump (rack unit "pump", standalone row pump) with seven duck shapes or a sidechain key.
#pragma once

#include <limits>

#include "engine/yorl/fx/fx_unit.h"

namespace vq::yfx {

// The phase in beats at the chunk's first frame: the song position while playing, the free-running
// phase otherwise. Audio thread; no allocation.
double unit_start_phase(const UnitContext& ctx, double stored_phase);
// The same with the chunk's beats per sample already worked out.
double unit_start_phase(const UnitContext& ctx, double stored_phase, double beats_per_sample);

class GateUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 5;

  void reset() override;
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  void readout(std::span<float, 8> out) const override { out[0] = gain_; }
  size_t value_count() const override { return kValues; }

 private:
  double phase_ = 0.0;  // beats
  // The beats per sample and the glide coefficient, with the tempo, rate, step length and smoothing they
  // were made from: the divisions and the exponential only when one of those moves (NaN: not yet).
  double made_tempo_ = std::numeric_limits<double>::quiet_NaN();
  double made_step_ = 0.0;
  float made_rate_ = 0.0f;
  float made_smooth_ = 0.0f;
  double step_ = 0.0;  // beats per sample
  float glide_ = 0.0f;
  float gain_ = 1.0f;
};

class PumpUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 6;

  void reset() override;
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  void readout(std::span<float, 8> out) const override;
  size_t value_count() const override { return kValues; }

 private:
  double phase_ = 0.0;  // beats
  float gain_ = 1.0f;
  float follower_ = 0.0f;
  bool sidechain_ = false;
};

}  // namespace vq::yfx
