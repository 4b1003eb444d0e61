// The range table, built from the parameter table's units and ranges.
#include "engine/yorl/range_table.h"

#include <array>
#include <cmath>

#include "engine/yorl/yorl_params.h"

namespace vq {

std::span<const RangeEntry> range_table() {
  // A function-local static is the run-once cell: two devices built at once build it once.
  static const std::array<RangeEntry, kYorlParamCount> table = [] {
    std::array<RangeEntry, kYorlParamCount> t{};
    const std::span<const ParamSpec> rows = yorl_param_table();
    for (size_t i = 0; i < kYorlParamCount; ++i) {
      const ParamSpec& r = rows[i];
      RangeEntry& e = t[i];
      e.min = static_cast<float>(r.min);
      e.max = static_cast<float>(r.max);
      if ((r.unit == "s" || r.unit == "Hz") && e.min > 0.0f) {
        e.curve = kRangeExponential;
      } else if (r.unit == "ms") {
        e.curve = kRangeCubic;
      } else {
        e.curve = kRangeLinear;
      }
    }
    return t;
  }();
  return table;
}

float range_value(const RangeEntry& e, float u) {
  const float x = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;
  switch (e.curve) {
    case kRangeExponential:
      return e.min * std::pow(e.max / e.min, x);
    case kRangeCubic:
      return e.min + (e.max - e.min) * x * x * x;
    default:
      return e.min + (e.max - e.min) * x;
  }
}

}  // namespace vq
