// One EQ band switched on with the given settings, as the EQ tests write them into a parameter map.
#pragma once

#include <string>

#include "engine/device.h"
#include "engine/dsp/eq/eq_params.h"

namespace vq::test {

inline void set_band(ParamMap& m, int n, double type, double freq, double gain = 0.0, double q = 1.0,
                     double slope = 12.0, double place = kEqStereo) {
  const std::string p = "b" + std::to_string(n) + "_";
  m[p + "on"] = 1.0;
  m[p + "type"] = type;
  m[p + "freq"] = freq;
  m[p + "gain"] = gain;
  m[p + "q"] = q;
  m[p + "slope"] = slope;
  m[p + "place"] = place;
}

}  // namespace vq::test
