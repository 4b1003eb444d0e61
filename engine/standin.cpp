// Placeholder devices: parameters, state and Tap shape without any signal processing.
#include "engine/standin.h"

#include <algorithm>

#include "engine/catalog.h"

namespace vq {

// Sets up a device that carries parameters and a Tap while computing no sound. The constructor
// fills defaults_ and params_ with the same catalog values, then creates the Tap the shape asks
// for, if any. set_sample_rate passes later rates on to that Tap, and set_params rewrites params_
// in place, falling back on defaults_.
StandinDevice::StandinDevice(std::string_view kind, Role role, const TapShape& shape)
    : kind_(kind), role_(role), shape_(shape), defaults_(builtin_default_params(kind)), params_(defaults_) {
  switch (shape.kind) {
    case TapShape::Kind::None:
      break;
    case TapShape::Kind::Meters: {
      auto [meters, tap] = Tap::with_meters(shape.a, shape.b);
      meters_ = std::move(meters);
      tap_ = std::move(tap);
      break;
    }
    case TapShape::Kind::Rings:
      tap_ = Tap::make(shape.a, shape.b);
      break;
  }
  // An index of -1 or past the last meter changes nothing; without meters the list is empty, so no
  // index passes.
  if (shape.hold_last_meter >= 0 && static_cast<size_t>(shape.hold_last_meter) < meters_.size()) {
    meters_[static_cast<size_t>(shape.hold_last_meter)].hold_last_value();
  }
  if (shape.fixed_meter_rate && tap_) meters_set_rate(meters_, *tap_, 48000.0f);
}

void StandinDevice::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate_ = rate;
  if (!tap_) return;
  if (shape_.kind == TapShape::Kind::Meters) {
    meters_set_rate(meters_, *tap_, rate);
  } else {
    tap_->set_sample_rate(rate);  // ring-only taps carry no meter rate
  }
}

void StandinDevice::set_params(const ParamMap& params) {
  // params_ holds exactly the catalog names, so this only overwrites values.
  auto def = defaults_.begin();
  for (auto& [name, value] : params_) {
    auto it = params.find(name);
    value = it != params.end() ? it->second : def->second;
    // Both maps hold the same names in the same order, so def stays on the default of the current
    // name.
    ++def;
  }
}

void StandinDevice::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  if (role_ != Role::Instrument) return;
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
}

}  // namespace vq
