// Snapping of the classic dynamics devices' stepped controls and switches.
#include "engine/dsp/dynamics/classic_snap.h"

#include <cmath>
#include <span>

namespace vq {
namespace {

constexpr float kFetRatios[] = {4.0f, 8.0f, 12.0f, 20.0f};
constexpr float kBusRatios[] = {2.0f, 4.0f, 10.0f};
constexpr float kBusAttacks[] = {0.1f, 0.3f, 1.0f, 3.0f, 10.0f, 30.0f};
constexpr float kBusReleases[] = {0.1f, 0.3f, 0.6f, 1.2f};

double snap_switch(double value) { return value >= 0.5 ? 1.0 : 0.0; }  // NaN compares false: 0

// Nearest step on a log scale; ties keep the earlier (smaller) step. Single precision on purpose: the
// devices repeat this rule in float inside their own set_params and must land on the same step.
double snap_nearest(std::span<const float> steps, double value) {
  float v = static_cast<float>(value);
  if (!(v >= 1e-6f)) v = 1e-6f;
  size_t best = 0;
  float best_distance = std::fabs(std::log(v / steps[0]));
  for (size_t i = 1; i < steps.size(); ++i) {
    const float d = std::fabs(std::log(v / steps[i]));
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  // Four decimals turn the float steps (0.1f, 0.3f, ...) back into the exact decimal doubles.
  return std::round(static_cast<double>(steps[best]) * 10000.0) / 10000.0;
}

}  // namespace

double classic_param_snap(std::string_view device_id, std::string_view name, double value) {
  if (device_id == "fet") {
    if (name == "ratio") return snap_nearest(kFetRatios, value);
    if (name == "all") return snap_switch(value);
  } else if (device_id == "buscomp") {
    if (name == "ratio") return snap_nearest(kBusRatios, value);
    if (name == "attack_ms") return snap_nearest(kBusAttacks, value);
    if (name == "release_s") return snap_nearest(kBusReleases, value);
    if (name == "auto_release") return snap_switch(value);
  } else if (device_id == "clipper") {
    if (name == "delta") return snap_switch(value);
  } else if (device_id == "opto") {
    if (name == "limit") return snap_switch(value);
  }
  return value;
}

}  // namespace vq
