// The fixed steps and switches of the classic dynamics devices (fet, buscomp, clipper, opto): every value
// that reaches them is snapped to a value their hardware models can take.
#pragma once

#include <string_view>

namespace vq {

// `value` snapped to the allowed steps of (device, parameter); any other pair returns `value` unchanged.
// Any thread; pure, never allocates.
double classic_param_snap(std::string_view device_id, std::string_view name, double value);

}  // namespace vq
