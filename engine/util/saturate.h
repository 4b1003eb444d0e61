// Float-to-integer conversions that never invoke undefined behaviour: NaN gives 0, out-of-range values
// saturate at the target type's limits.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace vq {

template <typename Int, typename Float>
constexpr Int saturate_cast(Float x) {
  static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
  if (x != x) return Int{0};
  constexpr Float lo = static_cast<Float>(std::numeric_limits<Int>::min());
  // The largest power of two at or above max(): comparisons against it are exact in any float type.
  constexpr Float hi = static_cast<Float>(std::numeric_limits<Int>::max() / 2 + 1) * Float(2);
  if (x <= lo) return std::numeric_limits<Int>::min();
  if (x >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(x);  // truncates towards zero
}

// Rounds halves away from zero, then saturates.
template <typename Int, typename Float>
inline Int round_saturate(Float x) {
  return saturate_cast<Int>(std::round(x));
}

}  // namespace vq
