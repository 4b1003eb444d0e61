// The cabinet: static response tables, the cabinet-and-microphone curve on the response grid and the
// minimum-phase impulse made from any such curve.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/dsp/common/biquad.h"
#include "engine/gravik/rig.h"

namespace vq::gravik {

struct FilterSpec {
  float freq = 1000.0f;  // Hz
  float q = 0.707f;
  BiquadShape type = BiquadShape::Peak;
  float gain_db = 0.0f;
};

// Any thread; no allocation. Summed magnitude in dB of the sections designed at 96 kHz, at `hz`.
float biquad_cascade_db(std::span<const FilterSpec> sections, float hz);

struct CabKind {
  std::string_view id;
  std::string_view label;
  std::string_view blurb;
  bool bass = false;
  std::span<const FilterSpec> sections;
};

std::span<const CabKind> cab_kinds();
// Any thread; no allocation. Trimmed, lower-cased, spaces and "-" as "_"; ids, "bass_" forms, short forms.
const CabKind* cab_kind(std::string_view text);
// The kind's 60-point curve, computed once. Any thread after the first call; no allocation then.
std::span<const float> cab_kind_curve(const CabKind& kind);

// Main thread; allocates. The named cabinet shaped by the microphone, or a copy of `fallback`.
std::vector<float> cab_curve(const Chain& chain, std::span<const float> fallback);
// Main thread; allocates and plans transforms. A minimum-phase impulse of exactly n samples.
std::vector<float> cab_impulse(std::span<const float> curve, float rate, size_t n);
// Taps of a rig's cabinet at `rate`: 1024 (guitar) or 2048 (bass) at 48 kHz, never below 64.
size_t cab_tap_count(uint8_t instrument, float rate);
// The longest cabinet at `rate`: the room a runtime reserves so an install never allocates.
size_t cab_tap_count_max(float rate);

}  // namespace vq::gravik
