// The tone analysis of a loaded NAM capture: a synthetic plucked-string performance played through the
// capture, and the gated loudness that sets the rig's output level from it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/gravik/rig.h"

namespace vq::gravik {

// How the analysis treats the cabinet: none, the instrument's generic one, or decided by the capture.
enum class CabChoice : uint8_t { none = 0, add = 1, automatic = 2 };

struct GatedLoudness {
  float db = -120.0f;
  size_t above = 0;  // blocks strictly above the gate
};

// Any thread; allocates. Mean square of 1024-sample blocks above -30 dB of the top 5 %, in dB.
GatedLoudness gated_loudness(std::span<const float> samples);
float gated_loudness_db(std::span<const float> samples);

// Any thread; allocates. The analysis' direct-input test performance at 48 kHz, at -24 dB gated loudness.
std::vector<float> excite_signal(uint8_t instrument);

// A command's thread; allocates and renders about 15 s of audio. The capture wrapped into a rig whose
// output level makes the test performance play at -20 dB; never fails.
Rig tone_analysis(const Capture& capture, uint8_t instrument, CabChoice cab);

}  // namespace vq::gravik
