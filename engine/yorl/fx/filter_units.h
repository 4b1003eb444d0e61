// The rack's filter (unit "filter": the synth's multimode filter on the voice sum in four modes) and its
// resonator (unit "resonator": five plucked strings tuned to the played note in one of six chords).
#pragma once

#include <array>
#include <vector>

#include "engine/yorl/fx/fx_unit.h"
#include "engine/yorl/multimode_filter.h"

namespace vq::yfx {

class FilterUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 4;

  void prepare(float rate) override { multimode_filter_prepare(filter_, rate); }
  void reset() override { multimode_filter_reset(filter_); }
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  size_t value_count() const override { return kValues; }

 private:
  MultimodeFilter filter_;
};

class ResonatorUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 5;

  void prepare(float rate) override;
  void reset() override;
  void start_rise() override { rise_.start(); }
  // 0: the next chunk starts each string on its delay, as after a reset.
  void settle() override { delay_.fill(0.0f); }
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  size_t value_count() const override { return kValues; }

  // The smoothed delay of string k in samples (0 before the first chunk), for the tests.
  float string_delay(int k) const { return delay_[k]; }

 private:
  std::array<std::vector<float>, 5> lines_;
  LineRise rise_;
  size_t w_ = 0;
  float rate_ = 48000.0f;
  std::array<float, 5> damp_{}, delay_{};
  std::array<float, 5> loop_gain_{}, gain_delay_{}, gain_scale_{};  // the cached 10^(-3 d / A) and its inputs
  float follower_ = 0.0f;
};

}  // namespace vq::yfx
