// The one taper between a control's 0..1 position and a parameter's value: knobs, drags and MIDI
// controllers all move along it, so a CC at half way lands where the knob's middle is.
#pragma once

#include <string_view>

#include "engine/catalog.h"

namespace vq {

// True for the ranges that run on a log scale: frequencies, Q, times and ratios with a positive minimum.
// Any thread; no allocation.
bool param_taper_logarithmic(std::string_view unit, double min);
// The value at `position` (held to 0..1; a NaN passes through). Any thread; no allocation.
double param_taper_value(std::string_view unit, double min, double max, double position);
// The position of `value` (held to the range first; a NaN passes through). The range must not be
// reversed. Any thread; no allocation.
double param_taper_position(std::string_view unit, double min, double max, double value);

inline double param_taper_value(const ParamSpec& row, double position) {
  return param_taper_value(row.unit, row.min, row.max, position);
}
inline double param_taper_position(const ParamSpec& row, double value) {
  return param_taper_position(row.unit, row.min, row.max, value);
}

}  // namespace vq
