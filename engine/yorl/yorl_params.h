// The Yorl synthesiser's 501 parameter rows and the small operations everything else uses on them:
// row kind, normalised position, choice labels, modulation destinations and lookup by name.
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

inline constexpr size_t kYorlParamCount = 501;
inline constexpr size_t kYorlFactoryTableCount = 160;
inline constexpr size_t kYorlModDestinationCount = 146;

// The rows the device reads by number. Each is checked at compile time against the table it comes from
// (yorl_params.cpp), so a row moved in the table stops the build instead of changing the sound.
namespace yorl_row {
inline constexpr size_t kLevelDb = 0, kVoices = 1, kMode = 2, kGlideMs = 3, kGlideLegato = 4, kBendRange = 5;
inline constexpr size_t kPitch = 6, kFine = 7, kVelocityAmp = 8, kRouting = 9, kFilterBalance = 10;
inline constexpr size_t kMacro1 = 11, kChaosRate = 15, kMpeBendRange = 16, kMonoBelow = 17, kSoftClip = 18;
inline constexpr size_t kOsc1 = 19, kOscRows = 18;  // each oscillator's rows, in this order:
inline constexpr size_t kOscOn = 0, kOscTable = 1, kOscPos = 2, kOscOctave = 3, kOscSemi = 4, kOscFine = 5;
inline constexpr size_t kOscLevel = 6, kOscPan = 7, kOscPhase = 8, kOscPhaseRand = 9, kOscUnison = 10;
inline constexpr size_t kOscDetune = 11, kOscBlend = 12, kOscWidth = 13, kOscWarp = 14, kOscWarpAmt = 15;
inline constexpr size_t kOscWarpSrc = 16, kOscRoute = 17;
inline constexpr size_t kSubOn = 73, kSubShape = 74, kSubOctave = 75, kSubLevel = 76, kSubPan = 77;
inline constexpr size_t kSubRoute = 78, kNoiseOn = 79, kNoiseType = 80, kNoiseLevel = 81, kNoisePan = 82;
inline constexpr size_t kNoiseWidth = 83, kNoiseColor = 84, kNoiseRoute = 85;
inline constexpr size_t kFilter1 = 86, kFilterRows = 8;  // on, type, cutoff, res, drive, keytrack, morph, mix
inline constexpr size_t kEnv1 = 102, kEnvRows = 8;
inline constexpr size_t kLfo1 = 134;
inline constexpr size_t kMod1 = 234;
inline constexpr size_t kDelayOn = 423, kReverbOn = 434, kShimmerOn = 442, kShimmerFreeze = 450;
inline constexpr size_t kResonatorOn = 466;
}  // namespace yorl_row

// Row kinds, from the unit text alone.
inline constexpr uint8_t kYorlContinuous = 0;
inline constexpr uint8_t kYorlStepped = 1;
inline constexpr uint8_t kYorlBool = 2;
inline constexpr uint8_t kYorlEnum = 3;

// The 501 rows in table order (the catalog row "yorl" holds the same span). Any thread; built once on
// first use into static storage, never allocates.
std::span<const ParamSpec> yorl_param_table();

// 0 continuous, 1 stepped ("oct", "slot", "steps", "voices"), 2 bool, 3 enum. A row above 500 stops the
// process. Any thread, audio thread included; never allocates.
uint8_t yorl_param_kind(size_t row);

// The row's 0..1 position: logarithmic for "Hz"/"s" rows with a positive minimum, cubic for "ms" rows,
// linear otherwise. A row above 500 stops the process. Any thread; never allocates.
float yorl_value_to_norm(size_t row, float value);
// The inverse of yorl_value_to_norm (position clamped to 0..1). Any thread; never allocates.
float yorl_norm_to_value(size_t row, float position);

// Labels of an enum row, label i naming value i; none for any other row. A row above 500 stops the
// process. Allocates the returned list: not for the audio thread.
std::optional<std::vector<std::string>> yorl_param_choices(size_t row);

// The same labels without a copy (empty for a row that is not an enum row). Any thread; static data.
std::span<const std::string_view> yorl_param_labels(size_t row);

// The 163 labels of the oscillator table rows: the 160 factory table names, then "User 1".."User 3".
// Any thread; static data.
std::span<const std::string_view> yorl_table_names();

// The 146 rows a modulation slot can target; destination value k (1..146) names entry k - 1.
// Any thread; built once on first use, never allocates.
std::span<const uint16_t> yorl_mod_destinations();

// The row whose name equals `name` exactly, or none. Any thread; the name map is built once on first use.
std::optional<size_t> yorl_param_index(std::string_view name);

// Names of the rows of the section that `text` names (its part before the first "_"), in table order,
// leaving out the LFO step rows s1 and s10..s16. Allocates the returned list.
std::vector<std::string_view> yorl_param_section_rows(std::string_view text);

}  // namespace vq
