// The Moravel synthesiser's 195 parameter rows, their kinds, choice labels and lookup by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.h"

namespace vq {

inline constexpr size_t kMoravelParamCount = 195;

// Row positions the device reads by; moravel_params.cpp checks each against the table at compile time.
namespace moravel_rows {
enum Row : size_t {
  kLevelDb = 0,
  kVoicing = 1,
  kPriority = 2,
  kGlideMs = 3,
  kGlideMode = 4,
  kGlideCurve = 5,
  kBendRange = 6,
  kModwheel = 7,
  kAge = 8,
  kTranspose = 9,
  kTune = 10,
  kEnvTrigger = 11,
  kOsc1 = 12,  // wave, shape, octave, semi, fine; osc 2 at 17, osc 3 at 22
  kOsc2Sync = 27,
  kOsc3Lfo = 28,
  kOsc3Keytrack = 29,
  kSubOctave = 30,
  kSubWave = 31,
  kNoiseType = 32,
  kMixOsc1 = 33,
  kMixOsc2 = 34,
  kMixOsc3 = 35,
  kMixSub = 36,
  kMixNoise = 37,
  kFeedback = 38,
  kCutoff = 39,
  kResonance = 40,
  kSlope = 41,
  kDrive = 42,
  kKeytrack = 43,
  kEnvAmount = 44,
  kBassComp = 45,
  kFilterVelocity = 46,
  kFenv = 47,  // attack, decay, sustain, release, loop, velocity; the amp envelope at 53
  kAenv = 53,
  kLfo1 = 59,  // shape, rate, sync, retrig; LFO 2 at 63
  kMod1 = 67,  // src, dst, amount, wheel per row
  kArpOn = 91,
  kArpMode = 92,
  kArpOctaves = 93,
  kArpRate = 94,
  kArpGate = 95,
  kArpSwing = 96,
  kArpLatch = 97,
  kSeqOn = 98,
  kSeqRate = 99,
  kSeqLength = 100,
  kSeqGate = 101,
  kSeqSwing = 102,
  kSeqLatch = 103,
  kStep1 = 104,  // note, on, tie, accent, glide per step
  kOutDrive = 184,
  kDelayOn = 185,
  kDelaySync = 186,
  kDelayMs = 187,
  kDelayFeedback = 188,
  kDelayMix = 189,
  kDelayTone = 190,
  kSpringOn = 191,
  kSpringDecay = 192,
  kSpringMix = 193,
  kSpringTone = 194,
};
}  // namespace moravel_rows

enum class MoravelParamKind : uint8_t { Continuous = 0, Stepped = 1, Boolean = 2, Choice = 3 };

// The 195 rows in table order (the catalog row "moravel" holds the same span). Any thread; built once on
// first use into static storage, never allocates.
std::span<const ParamSpec> moravel_param_table();

// From the unit text: "st", "oct", "steps" stepped; "bool" boolean; "enum" choice; else continuous.
// A row above 194 stops the process. Any thread, audio thread included; never allocates.
MoravelParamKind moravel_param_kind(size_t row);

// Labels of a choice row in index order; none for any other row. A row above 194 stops the process.
// Allocates the returned list: not for the audio thread.
std::optional<std::vector<std::string>> moravel_param_choices(size_t row);

// The row whose name equals `name` exactly (case-sensitive), or none. Any thread; the name map is built
// once on first use.
std::optional<size_t> moravel_param_index(std::string_view name);

}  // namespace vq
