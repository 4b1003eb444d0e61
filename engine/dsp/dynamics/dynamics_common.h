// Small pieces shared by the dynamics, imaging and amp devices: the switch read and the sidechain
// usability rule. Levels, tanh and time coefficients come from the kit (engine/dsp/common).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "engine/catalog.h"
#include "engine/device.h"
#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/smoother.h"
#include "engine/dsp/common/waveshapes.h"

namespace vq::dyn {

// One-pole coefficients come from the kit.
using vq::time_coeff;

// Any thread; no allocation. A switch is on when its single-precision value is above 0.5.
inline bool switch_on(double v) { return static_cast<float>(v) > 0.5f; }

// The sidechain counts only when both channels are there and each covers the whole block.
inline bool sidechain_usable(const ProcessContext& ctx, size_t n) {
  return !ctx.sidechain_left.empty() && !ctx.sidechain_right.empty() && ctx.sidechain_left.size() >= n &&
         ctx.sidechain_right.size() >= n;
}

}  // namespace vq::dyn
