// The magnitude response of a Yorl filter setting, evaluated on the unit circle.
#include "panels/fx/yorl_filter_response.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "engine/dsp/common/levels.h"

namespace vq {

namespace {

// Works out the gain in dB that a filter setting has at one frequency, from formulas alone,
// without running audio. yorl_filter_response_db clamps its inputs, relates frequency to cutoff,
// and lets the type choose a formula for the power gain; comb_power and formant_power supply the
// last two. The mix is then applied to the amplitude and the result turned into dB. Nothing is
// kept between calls.
constexpr double kRate = 48000.0;
constexpr double kPi = std::numbers::pi;

// Vowel formants a, e, i, o, u (Hz).
constexpr double kVowels[5][3] = {
    {730, 1090, 2440}, {530, 1840, 2480}, {270, 2290, 3010}, {570, 840, 2410}, {300, 870, 2240}};

double comb_power(double f, double fc, double r, double morph) {
  using C = std::complex<double>;
  // The loop gain is at most 0.985 and neither the delay nor the lowpass amplifies, so the
  // denominator below never reaches zero.
  const double g = 0.985 * r;
  const double d = 0.9 * std::clamp(morph, 0.0, 1.0);
  const double w = 2.0 * kPi * f / kRate;
  const C lowpass = (1.0 - d) / (1.0 - d * std::polar(1.0, -w));
  const double t = std::max(kRate / fc, 2.0);
  // The delay of t samples is split over two whole taps: 7000 Hz gives t = 6.857, so 0.857 of the
  // 7-sample tap and 0.143 of the 6-sample one.
  const double c = std::ceil(t);
  const double frac = c - t;
  const C z = (1.0 - frac) * std::polar(1.0, -c * w) + frac * std::polar(1.0, -(c - 1.0) * w);
  const double num = 1.0 - g / 2.0;
  return num * num / std::norm(1.0 - g * z * lowpass);
}

double formant_power(double f, double fc, double r, double morph) {
  using C = std::complex<double>;
  const double s = fc / 1000.0;
  const double v = std::clamp(morph, 0.0, 1.0) * 4.0;
  // Capped at 3 so that row j + 1 exists: morph 1 gives v = 4, j = 3, u = 1, exactly the last
  // vowel.
  const int j = std::min(static_cast<int>(std::floor(v)), 3);
  const double u = v - j;
  const double c = 1.0 / (16.0 * r + 4.0);
  const double tf = std::tan(kPi * f / kRate);
  constexpr double kWeights[3] = {2.0, 1.2, 0.7};
  C h = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double fk =
        std::clamp((kVowels[j][k] + (kVowels[j + 1][k] - kVowels[j][k]) * u) * s, 30.0, 21600.0);
    const double om = tf / std::tan(kPi * fk / kRate);
    const C band = C(0.0, c * om) / C(1.0 - om * om, c * om);
    // Summed as complex values, so the phases of overlapping bands count.
    h += kWeights[k] * band;
  }
  return std::norm(h);
}

}  // namespace

float yorl_filter_response_db(const YorlFilterParams& params, float frequency_hz) {
  const double f = std::clamp(static_cast<double>(frequency_hz), 1.0, 23952.0);
  const double fc = std::clamp(static_cast<double>(params.cutoff_hz), 16.0, 22080.0);
  const double r = std::clamp(static_cast<double>(params.resonance), 0.0, 1.0);
  // Equals 1 at the cutoff. The clamps keep both tangents below their pole at 24000 Hz.
  const double om = std::tan(kPi * f / kRate) / std::tan(kPi * fc / kRate);
  const double q = std::pow(40.0, r) * 0.707;
  const double om2 = om * om;
  const double a = (1.0 - om2) * (1.0 - om2);
  const double b = (om / q) * (om / q);
  const double d2 = a + b;
  double p = 0.0;
  switch (std::max(params.type, 0) > 8 ? 9 : std::max(params.type, 0)) {
    case 0:
      p = 1.0 / d2;
      break;
    case 1:
      // The second section has a fixed 1/Q² of 2, so resonance shapes only the first.
      p = 1.0 / d2 / (a + 2.0 * om2);
      break;
    case 2:
      p = om2 * om2 / d2;
      break;
    case 3:
      p = om2 * om2 / d2 * (om2 * om2) / (a + 2.0 * om2);
      break;
    case 4:
      p = b / d2;
      break;
    case 5:
      p = a / d2;
      break;
    case 6:
      p = (1.0 + om2) * (1.0 + om2) / d2;
      break;
    case 7: {
      const double k = 3.9 * r;
      const double e = 1.0 / ((1.0 + om2) * (1.0 + om2));
      // Four equal one-pole stages: at om = 1 the phase is -180 degrees and the magnitude 1/4, so
      // k = 3.9 still leaves 1 - 0.975 in the feedback term.
      const std::complex<double> pole = std::polar(e, -4.0 * std::atan(om));
      p = std::norm(pole) * (1.0 + k / 2.0) * (1.0 + k / 2.0) / std::norm(1.0 + k * pole);
      break;
    }
    case 8:
      p = comb_power(f, fc, r, params.morph);
      break;
    default:
      p = formant_power(f, fc, r, params.morph);
      break;
  }
  const double m = std::clamp(static_cast<double>(params.mix), 0.0, 1.0);
  // Blends magnitudes and ignores phase: a fully blocked frequency at mix 0.5 reads about -6 dB.
  const double amp = m * std::sqrt(std::max(p, 1e-18)) + (1.0 - m);
  return static_cast<float>(gain_to_db_log10(amp, 1e-9));
}

}  // namespace vq
