// The networks' activation as the NAM format defines it, in double precision, for the reference forward
// passes the tests compute.
#pragma once

#include <algorithm>

namespace vq::gravik::test {

inline double ref_tanh(double x) {
  x = std::clamp(x, -4.97, 4.97);
  const double s = x * x;
  return std::clamp(x * (((s + 378) * s + 17325) * s + 135135) / (((28 * s + 3150) * s + 62370) * s + 135135),
                    -1.0, 1.0);
}
inline double ref_sigmoid(double x) { return 0.5 * ref_tanh(0.5 * x) + 0.5; }

}  // namespace vq::gravik::test
