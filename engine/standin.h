// A placeholder device for every kind whose real implementation has not arrived yet: it keeps its
// parameters and state, publishes the Tap of its kind's shape, passes audio (effects) or renders
// silence (instruments). The note effect keeps the default event pass-through.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/device.h"
#include "engine/tap.h"

namespace vq {

// How a kind publishes its Tap.
struct TapShape {
  enum class Kind : uint8_t { None, Meters, Rings };
  Kind kind = Kind::None;
  uint32_t a = 0;                 // Meters: meter count; Rings: ring count
  uint32_t b = 0;                 // Meters: audio ring count; Rings: samples per ring
  int hold_last_meter = -1;       // meter index that holds the last value, or -1
  bool fixed_meter_rate = false;  // meter rate set to 120 per second at construction

  static constexpr TapShape none() { return {}; }
  static constexpr TapShape meters(uint32_t m, uint32_t rings) { return {Kind::Meters, m, rings}; }
  static constexpr TapShape rings(uint32_t n, uint32_t capacity) { return {Kind::Rings, n, capacity}; }
  constexpr TapShape holding(int meter, bool fixed_rate = false) const {
    TapShape s = *this;
    s.hold_last_meter = meter;
    s.fixed_meter_rate = fixed_rate;
    return s;
  }
};

class StandinDevice final : public Device {
 public:
  enum class Role : uint8_t { Effect, Instrument, NoteEffect };

  // Main thread; allocates. Parameters start at the catalog defaults of `kind`.
  StandinDevice(std::string_view kind, Role role, const TapShape& shape);

  void set_sample_rate(float rate, uint32_t max_block) override;
  // Known names take the map's value, missing ones the default, unknown ones are ignored.
  // Allocation-free once the parameter set is built (it is built in the constructor).
  void set_params(const ParamMap& params) override;
  void load_state(const std::optional<std::string>& state) override { state_ = state; }
  // Effects leave the buffers as they are; instruments write silence. Never allocates.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override {}
  std::shared_ptr<Tap> tap() const override { return tap_; }

  std::string_view kind() const { return kind_; }
  Role role() const { return role_; }
  const ParamMap& params() const { return params_; }
  const std::optional<std::string>& state() const { return state_; }
  float sample_rate() const { return sample_rate_; }
  std::span<const Meter> meters() const { return meters_; }

 private:
  std::string kind_;
  Role role_;
  TapShape shape_;
  ParamMap defaults_;
  ParamMap params_;
  std::optional<std::string> state_;
  std::vector<Meter> meters_;
  std::shared_ptr<Tap> tap_;
  float sample_rate_ = 48000.0f;
};

}  // namespace vq
