// The device of the seven rack-unit rows (ott, pump, gater, shimmer, shifter, autowah, distortion): one
// effect unit run in 64-frame chunks, its values bound to the row's catalog parameters, its input and
// output published as two audio rings and its readout as the Tap's first eight slots.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "engine/device.h"
#include "engine/param_binding.h"
#include "engine/tap.h"
#include "engine/yorl/fx/fx_unit.h"

namespace vq {

class YorlFxDevice final : public Device {
 public:
  static constexpr size_t kChunk = 64;
  static constexpr size_t kMaxValues = 12;

  // Binds the kind's catalog rows (which must be the unit's values in order). Main thread; allocates.
  YorlFxDevice(std::string_view kind, std::unique_ptr<yfx::FxUnit> unit);

  void set_sample_rate(float rate, uint32_t max_block) override;
  // Each row from the map (its default when missing), clamped to its range; then the unit's set_params.
  // Audio thread; no allocation.
  void set_params(const ParamMap& params) override;
  // The same by catalog index; always taken. Audio thread; no allocation.
  bool set_values(std::span<const double> values) override;
  // One row by catalog index, landing where set_params with that value would. Audio thread; no allocation.
  bool set_param(uint64_t index, double value) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override {
    unit_->reset();
    readouts_.restart();
  }
  void settle() override { unit_->settle(); }
  uint32_t latency() const override { return unit_->latency(); }
  std::shared_ptr<Tap> tap() const override { return tap_; }

  std::span<const float> values() const { return {values_.data(), count_}; }
  yfx::FxUnit& unit() { return *unit_; }

 private:
  void take_bound();  // the unit's values from the bound ones, then its set_params

  ParamBinding bound_;
  std::unique_ptr<yfx::FxUnit> unit_;
  std::array<float, kMaxValues> values_{};
  size_t count_ = 0;
  std::shared_ptr<Tap> tap_;
  ReadoutClock readouts_;  // the unit's read-out goes out at the meters' rate
  float rate_ = 48000.0f;
};

// The factory's builders of the seven rows. Main thread; allocate.
std::unique_ptr<Device> make_ott_device();
std::unique_ptr<Device> make_pump_device();
std::unique_ptr<Device> make_gater_device();
std::unique_ptr<Device> make_shimmer_device();
std::unique_ptr<Device> make_shifter_device();
std::unique_ptr<Device> make_autowah_device();
std::unique_ptr<Device> make_distortion_device();

}  // namespace vq
