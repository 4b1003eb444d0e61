// The static description of every built-in device: id, name, about text and ordered parameter rows.
// The single source of parameter names, units, ranges and defaults.
#pragma once

#include <span>
#include <string_view>

#include "engine/device.h"

namespace vq {

struct ParamSpec {
  std::string_view name;  // lower snake case, unique within its device
  std::string_view unit;  // possibly empty
  std::string_view help;
  double min = 0.0;
  double max = 1.0;
  double def = 0.0;  // min <= def <= max
};

struct DeviceSpec {
  std::string_view id;
  std::string_view name;
  std::string_view about;
  std::span<const ParamSpec> params;
  bool instrument = false;
};

// All 52 catalog rows, in catalog order; they live for the process. Any thread; never allocates (the
// first call expands the pattern-built tables into static storage).
std::span<const DeviceSpec> builtin_specs();
// The row for `id` ("tessiv" in any letter case maps to moravel), or null. Any thread; never allocates.
const DeviceSpec* builtin_spec(std::string_view id);
// Every parameter of the device at its default; empty for an unknown id. Any thread; allocates the map.
ParamMap builtin_default_params(std::string_view id);

}  // namespace vq
