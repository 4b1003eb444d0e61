// The DC blocker shared by the devices.
#pragma once

#include <cmath>
#include <numbers>

namespace vq {

// The one-pole high-pass, at 5 Hz unless told otherwise, after a saturating stage or inside a loop that DC
// would build up in; tiny outputs flush to zero. Audio thread for `step` and `clear`; `prepare` on the main
// thread.
struct DcBlocker {
  float prev_in = 0.0f;
  float prev_out = 0.0f;
  float coeff = 0.0f;

  void prepare(float rate, double hz = 5.0) {
    *this = {0.0f, 0.0f, static_cast<float>(std::exp(-2.0 * std::numbers::pi * hz / rate))};
  }
  void clear() {
    prev_in = 0.0f;
    prev_out = 0.0f;
  }
  float step(float x) {
    float h = x - prev_in + coeff * prev_out;
    if (std::fabs(h) < 1e-20f) h = 0.0f;
    prev_in = x;
    prev_out = h;
    return h;
  }
};

}  // namespace vq
