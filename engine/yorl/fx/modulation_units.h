// The rack's modulation units: the chorus type (units "chorus", two voices, and "flanger", one voice),
// the swept all-pass phaser (unit "phaser") and the four-tap stereo thickener (unit "dimension").
#pragma once

#include <array>
#include <vector>

#include "engine/yorl/fx/fx_unit.h"

namespace vq::yfx {

class ChorusUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 5;

  explicit ChorusUnit(uint32_t voices) : voices_(voices) {}

  void prepare(float rate) override;
  void reset() override;
  void start_rise() override { rise_.start(); }
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  size_t value_count() const override { return kValues; }

 private:
  std::array<std::vector<float>, 2> lines_;
  LineRise rise_;
  size_t w_ = 0;
  uint32_t voices_ = 2;
  float rate_ = 48000.0f;
  float phase_ = 0.0f;
};

class PhaserUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 6;

  void prepare(float rate) override { rate_ = rate; }
  void reset() override;
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  size_t value_count() const override { return kValues; }

 private:
  std::array<std::array<float, 8>, 2> stages_{};
  std::array<float, 2> last_{};
  uint32_t ran_ = 0;  // the stages the last chunk ran; the ones past it hold what they had when dropped
  float rate_ = 48000.0f;
  float phase_ = 0.0f;
};

class DimensionUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 3;

  void prepare(float rate) override;
  void reset() override;
  void start_rise() override { rise_.start(); }
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  size_t value_count() const override { return kValues; }

 private:
  std::array<std::vector<float>, 2> lines_;
  LineRise rise_;
  size_t w_ = 0;
  float rate_ = 48000.0f;
  float phase_ = 0.0f;
  // Added to each tap's multiple of the phase; moved on at every wrap of the phase.
  std::array<float, 4> offsets_ = {0.0f, 0.25f, 0.5f, 0.75f};
};

}  // namespace vq::yfx
