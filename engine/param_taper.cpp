// The shared taper of knobs and MIDI controllers.
#include "engine/param_taper.h"

#include <algorithm>
#include <cmath>

namespace vq {

// Converts between a control's 0..1 position and a parameter value, in both directions. Unit and
// minimum alone choose the log or linear scale, so the two directions agree.
bool param_taper_logarithmic(std::string_view unit, double min) {
  return min > 0.0 && (unit == "Q" || unit == "Hz" || unit == "ms" || unit == ":1");
}

double param_taper_value(std::string_view unit, double min, double max, double position) {
  if (!std::isnan(position)) position = std::clamp(position, 0.0, 1.0);
  // For 20 to 20000 Hz, position 0.5 gives 20 * sqrt(1000), about 632 Hz.
  if (param_taper_logarithmic(unit, min)) return min * std::pow(max / min, position);
  return min + position * (max - min);
}

double param_taper_position(std::string_view unit, double min, double max, double value) {
  if (!std::isnan(value)) value = std::clamp(value, min, max);
  if (param_taper_logarithmic(unit, min)) {
    // Both logarithms below would be zero, giving 0/0.
    if (max == min) return 0.0;
    return std::log(value / min) / std::log(max / min);
  }
  // The floor on the width keeps a range of zero width from dividing by zero.
  return (value - min) / std::max(max - min, 1e-12);
}

}  // namespace vq
