// The magnitude response of one Yorl filter setting, for the filter view and the rack panel to plot.
#pragma once

#include <cstdint>

namespace vq {

// One filter setting as the curves read it. Types 0..9: lp12, lp24, hp12, hp24, bp, notch, peak,
// ladder, comb, formant; any index above 8 draws as formant.
struct YorlFilterParams {
  int32_t type = 0;
  float cutoff_hz = 1000.0f;
  float resonance = 0.0f;  // 0..1
  float drive = 0.0f;      // not part of the curve
  float morph = 0.0f;      // 0..1, comb damping and formant vowel
  float mix = 1.0f;        // 0..1
};

// Response in dB at `frequency_hz`, evaluated at 48 kHz. Pure; any thread.
float yorl_filter_response_db(const YorlFilterParams& params, float frequency_hz);

}  // namespace vq
