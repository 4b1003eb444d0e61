// The fixed steps and switches of the classic dynamics devices (fet, buscomp, clipper, opto): every value
// that reaches them is snapped to a value their hardware models can take.
#pragma once

#include <string_view>

namespace vq {

namespace classic {

// The steps the hardware models can take; the shell snaps incoming values to them and the devices read
// their settings from them.
inline constexpr float kFetRatios[] = {4.0f, 8.0f, 12.0f, 20.0f};
inline constexpr float kBusRatios[] = {2.0f, 4.0f, 10.0f};
inline constexpr float kBusAttacksMs[] = {0.1f, 0.3f, 1.0f, 3.0f, 10.0f, 30.0f};
inline constexpr float kBusReleasesS[] = {0.1f, 0.3f, 0.6f, 1.2f};

}  // namespace classic

// `value` snapped to the allowed steps of (device, parameter); any other pair returns `value` unchanged.
// Any thread; pure, never allocates.
double classic_param_snap(std::string_view device_id, std::string_view name, double value);

}  // namespace vq
