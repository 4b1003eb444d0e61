// The rack's stereo echo (unit "delay": free or synced time, filtered feedback, ping-pong, diffusion,
// ducking) and its tape stop (unit "tape"), both on power-of-two sample lines.
#pragma once

#include <array>
#include <vector>

#include "engine/dsp/common/biquad.h"
#include "engine/yorl/fx/fx_unit.h"

namespace vq::yfx {

class DelayUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 9;

  void prepare(float rate) override;
  void reset() override;
  void start_rise() override { rise_.start(); }
  // 0: the next chunk starts the delay on its time, as after a reset.
  void settle() override { delay_ = 0.0f; }
  bool sweep(size_t samples) override { return lines_sweep(lines_, w_, dirty_, samples); }
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  size_t value_count() const override { return kValues; }

 private:
  std::array<std::vector<float>, 2> lines_;
  LineRise rise_;
  size_t dirty_ = 0;  // positions written since the lines were last all zero: the last ones before w_
  std::array<std::vector<float>, 4> diffusers_;  // 347 and 113 serve the left, 389 and 131 the right
  bool diffused_ = false;  // the last chunk ran the diffusers (they keep their contents while unused)
  size_t w_ = 0;
  std::array<Biquad, 4> filters_{};  // left HP, left LP, right HP, right LP
  uint64_t diff_counter_ = 0;
  float low_cut_ = 0.0f, high_cut_ = 0.0f;
  float rate_ = 48000.0f;
  float delay_ = 0.0f;  // smoothed, samples; 0 until the first chunk after prepare or reset
  float duck_ = 0.0f;
};

class TapeStopUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 1;

  void prepare(float rate) override;
  void reset() override;
  bool sweep(size_t samples) override { return lines_sweep(lines_, w_, dirty_, samples); }
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  size_t value_count() const override { return kValues; }

 private:
  std::array<std::vector<float>, 2> lines_;
  size_t dirty_ = 0;  // positions written since the lines were last all zero: the last ones before w_
  size_t w_ = 0;
  float rate_ = 48000.0f;
  float lag_ = 0.0f;
  float fade_ = 0.0f;
};

}  // namespace vq::yfx
