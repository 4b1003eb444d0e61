// One second-order filter section (transposed direct form II) and the cookbook coefficient designs
// shared by devices, panels and the loudness analysis.
#pragma once

#include <cstdint>

namespace vq {

// Five coefficients, already divided by a0.
struct BiquadCoeffs {
  float b0 = 1.0f;
  float b1 = 0.0f;
  float b2 = 0.0f;
  float a1 = 0.0f;
  float a2 = 0.0f;
};

// Coefficients followed by the two states; field order b0, b1, b2, a1, a2, s1, s2.
struct Biquad : BiquadCoeffs {
  float s1 = 0.0f;
  float s2 = 0.0f;

  // Any thread; no allocation. One sample through the section.
  float process(float x) {
    const float y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
  }
  // Any thread; no allocation.
  void reset() {
    s1 = 0.0f;
    s2 = 0.0f;
  }
};

// A section whose states are doubles, for one far below the rate (a low shelf or a DC blocker at 192
// kHz): there its poles sit close to 1, and float states' rounding came out as low-frequency noise and as
// bursts while its coefficients glide.
struct BiquadD : BiquadCoeffs {
  double s1 = 0.0;
  double s2 = 0.0;

  // Any thread; no allocation. One sample through the section.
  float process(float in) {
    const double x = in;
    const double y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return static_cast<float>(y);
  }
  // Any thread; no allocation.
  void reset() {
    s1 = 0.0;
    s2 = 0.0;
  }
};

enum class BiquadShape : uint8_t {
  LowPass = 0,
  HighPass = 1,
  Peak = 2,  // peaking bell
  LowShelf = 3,
  HighShelf = 4,
  BandPass = 5,  // constant 0 dB peak gain
};

// Any thread; no allocation. Writes the coefficients only (a Biquad keeps its states). The frequency is
// limited to 10 Hz .. 0.49 x rate and Q to at least 0.05; gain_db is used by Peak and the shelves.
// A shape value outside the table designs a low-pass. A rate whose 0.49 x rate is below 10 Hz (or that
// is not a number) is outside the design's domain and gives a pass-through.
void biquad_design(BiquadCoeffs& out, BiquadShape shape, float rate, float freq, float q, float gain_db);

// Any thread; no allocation. The same design, returned.
BiquadCoeffs biquad_design(BiquadShape shape, float rate, float freq, float q, float gain_db);

}  // namespace vq
