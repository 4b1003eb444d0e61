// Snapping of the classic dynamics devices' stepped controls and switches.
#include "engine/dsp/dynamics/classic_snap.h"

#include <cmath>

#include "engine/dsp/dynamics/classic_common.h"

namespace vq {
namespace {

double snap_switch(double value) { return value >= 0.5 ? 1.0 : 0.0; }  // NaN compares false: 0

// Nearest step on a log scale, by the devices' own rule so both land on the same step.
template <size_t N>
double snap_nearest(const float (&steps)[N], double value) {
  // Four decimals turn the float steps (0.1f, 0.3f, ...) back into the exact decimal doubles.
  return std::round(static_cast<double>(steps[classic::snap_index(steps, value)]) * 10000.0) / 10000.0;
}

}  // namespace

double classic_param_snap(std::string_view device_id, std::string_view name, double value) {
  if (device_id == "fet") {
    if (name == "ratio") return snap_nearest(classic::kFetRatios, value);
    if (name == "all") return snap_switch(value);
  } else if (device_id == "buscomp") {
    if (name == "ratio") return snap_nearest(classic::kBusRatios, value);
    if (name == "attack_ms") return snap_nearest(classic::kBusAttacksMs, value);
    if (name == "release_s") return snap_nearest(classic::kBusReleasesS, value);
    if (name == "auto_release") return snap_switch(value);
  } else if (device_id == "clipper") {
    if (name == "delta") return snap_switch(value);
  } else if (device_id == "opto") {
    if (name == "limit") return snap_switch(value);
  }
  return value;
}

}  // namespace vq
