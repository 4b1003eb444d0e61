// The Moravel parameter table. The oscillators, envelopes, LFOs, matrix rows and sequencer steps are
// written once as a pattern and expanded on first use into static storage.
#include "engine/moravel/moravel_params.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "engine/catalog_rows.h"

namespace vq {
namespace {

using catalog_detail::row;
using catalog_detail::table_broken;

// One row per line, however long its help text.
// clang-format off
// [SECTION] Rows

constexpr ParamSpec kGlobalRows[] = {
    row("level_db", "dB", -36, 12, -6, "output level after the effects; above -3 dBFS it eases into full scale instead of clipping"),
    row("voicing", "enum", 0, 1, 0, "mono (one note, every oscillator) or duo (two notes held: the lower on osc 1, osc 3 and the sub, the higher on osc 2, through one filter)"),
    row("priority", "enum", 0, 2, 0, "mono note priority: last, low or high"),
    row("glide_ms", "ms", 0, 5000, 0, "glide (portamento) time between notes; 0 = off"),
    row("glide_mode", "enum", 0, 1, 0, "always, or legato (only when the new note overlaps the last)"),
    row("glide_curve", "enum", 0, 1, 1, "linear (constant time, straight in pitch) or exponential (fast then settling, the classic RC slide)"),
    row("bend_range", "st", 0, 24, 2, "pitch-bend range"),
    row("modwheel", "", 0, 1, 0, "the panel's mod wheel; the played wheel (CC1) is added. Matrix rows marked wheel scale with it"),
    row("age", "", 0, 1, 0.2, "analog instability: slow pitch drift of each oscillator and the cutoff; 0 = perfectly stable"),
    row("transpose", "st", -24, 24, 0, "transpose everything"),
    row("tune", "cents", -100, 100, 0, "master tune"),
    row("env_trigger", "enum", 0, 1, 0, "retrigger (every new note restarts both envelopes from where they are) or legato (only a note after silence does)"),
};

// The footage text is shared by all three oscillators, since kOscRows is expanded once for each.
// The index counts from the lowest footage, so the octave row's default of 2 is the label "8".
constexpr std::string_view kOctaveHelp =
    "footage: 32, 16, 8, 4, 2 (8 = the played note). moravel_patch takes the footage (8 or \"8\"); fx_set "
    "takes it by name or as the index 0-4";

// Oscillator 1; osc 3 has no "variable" wave, and the waves and fine tunings default per oscillator.
constexpr ParamSpec kOscRows[] = {
    row("wave", "enum", 0, 6, 2, "triangle, sharktooth, saw, square, wide_pulse, narrow_pulse, variable (osc 1 and 2: a continuous sweep set by shape)"),
    row("shape", "", 0, 1, 0.5, "variable wave: 0 triangle, 0.33 saw, 0.66 square, 1 narrow pulse; on the pulse waves it widens or narrows the pulse"),
    row("octave", "enum", 0, 4, 2, kOctaveHelp),
    row("semi", "st", -12, 12, 0, "semitone offset (7 = a fifth up)"),
    row("fine", "cents", -100, 100, 0, "fine detune; a few cents between oscillators is the fat, beating sound"),
};
// These three arrays are indexed by the oscillator counted from 0, and build() puts them over the
// pattern's own values. A maximum of 5 for osc 3 leaves out index 6, "variable"; it must agree
// with the six labels choices_for() gives osc3_wave.
constexpr double kOscWaveMax[] = {6, 6, 5};
// Indices into kOscWave: saw, saw and triangle.
constexpr double kOscWaveDefault[] = {2, 2, 0};
// In cents. With osc 2 at +6 and osc 3 at -5, no two oscillators start at exactly the same pitch.
constexpr double kOscFineDefault[] = {0, 6, -5};

// These rows go into the table once, under the names written here. Their order is part of the
// interface: moravel_rows holds each position as a constant, so a row put in here moves every
// later section and needs those constants and kMoravelParamCount changed with it.
constexpr ParamSpec kSourceFilterRows[] = {
    row("osc2_sync", "bool", 0, 1, 0, "hard-sync osc 2 to osc 1: sweep osc 2's pitch for the tearing sync lead"),
    row("osc3_lfo", "bool", 0, 1, 0, "osc 3 low range: it runs at sub-audio rates (about 0.1-30 Hz) as a modulation source, the classic trick; its rate is set by its octave, semi and fine"),
    row("osc3_keytrack", "bool", 0, 1, 1, "osc 3 follows the keyboard; off = it stays on one pitch (drones, fixed-rate modulation)"),
    row("sub_octave", "enum", 0, 1, 0, "sub oscillator: -1 or -2 octaves below osc 1"),
    row("sub_wave", "enum", 0, 1, 0, "sub oscillator: square or sine"),
    row("noise_type", "enum", 0, 1, 0, "white or pink noise"),
    row("mix_osc1", "", 0, 1, 0.8, "osc 1 level in the mixer"),
    row("mix_osc2", "", 0, 1, 0.8, "osc 2 level"),
    row("mix_osc3", "", 0, 1, 0, "osc 3 level"),
    row("mix_sub", "", 0, 1, 0, "sub oscillator level"),
    row("mix_noise", "", 0, 1, 0, "noise level"),
    row("feedback", "", 0, 1, 0, "the overdrive loop: the filtered output fed back into the mixer. Low = thicker and warmer, high = growl and grit"),
    row("cutoff", "Hz", 20, 20000, 1200, "ladder filter cutoff"),
    row("resonance", "", 0, 1, 0.15, "emphasis; it self-oscillates from about 0.9 (a pure tone at the cutoff, which plays in tune with key tracking full)"),
    row("slope", "enum", 0, 3, 3, "6, 12, 18 or 24 dB per octave (the ladder's four taps); moravel_patch takes the dB, fx_set the name or index 0-3"),
    row("drive", "", 0, 1, 0.15, "multidrive: saturation into the filter, oversampled. 0.2 warm, 0.5 hairy, 1 fuzz"),
    row("keytrack", "enum", 0, 3, 1, "cutoff follows the keyboard: off, third, two_thirds, full (one octave per octave, from C4)"),
    row("env_amount", "", -1, 1, 0.4, "filter envelope depth, bipolar: 1 = +6 octaves at the envelope's peak"),
    row("bass_comp", "bool", 0, 1, 0, "passband compensation: keeps the low end as resonance rises (off = the classic thinning)"),
    row("filter_velocity", "", 0, 1, 0.2, "velocity opens the cutoff: 1 = an octave either side of a medium touch"),
};

// The filter envelope; the amp envelope differs in its attack help and its decay, sustain and release.
constexpr ParamSpec kEnvRows[] = {
    row("attack_ms", "ms", 0, 10000, 1, "filter envelope: attack, the time to the peak"),
    row("decay_ms", "ms", 1, 10000, 320, "decay: time to fall 40 dB of the way to the sustain level (exponential)"),
    row("sustain", "", 0, 1, 0.25, "sustain level"),
    row("release_ms", "ms", 1, 10000, 220, "release: time to fall 40 dB after the key is let go"),
    row("loop", "bool", 0, 1, 0, "loop attack and decay while the key is held (a pulsing envelope)"),
    row("velocity", "", 0, 1, 0.3, "how much velocity scales this envelope"),
};

// Expanded for lfo1_ and lfo2_. The maxima are the last indices of the label lists: 6 for the
// seven shapes and 13 for the fourteen sync choices, where 0 is "off" and leaves the rate in Hz in
// charge.
constexpr ParamSpec kLfoRows[] = {
    row("shape", "enum", 0, 6, 0, "triangle, square, saw_up, saw_down, sine, sample_hold, smooth_random"),
    row("rate", "Hz", 0.02, 50, 5.5, "rate when sync is off"),
    row("sync", "enum", 0, 13, 0, "tempo-locked cycle: off, 4/1, 2/1, 1/1, 1/2, 1/4d, 1/4, 1/4t, 1/8d, 1/8, 1/8t, 1/16, 1/16t, 1/32"),
    row("retrig", "bool", 0, 1, 0, "restart the cycle on each new note"),
};
// The second LFO starts slow: 0.4 Hz is a cycle of 2.5 seconds.
constexpr double kLfoRateDefault[] = {5.5, 0.4};

// Matrix rows 2..6; row 1 defaults to a gentle vibrato (LFO 1 to pitch at 0.02, on the wheel).
constexpr ParamSpec kModRows[] = {
    row("src", "enum", 0, 10, 0, "source: none, lfo1, lfo2, osc3, filter_env, amp_env, noise, velocity, keytrack, modwheel, aftertouch"),
    row("dst", "enum", 0, 8, 0, "destination: none, pitch, osc2_pitch, cutoff, resonance, wave, pwm, amp, drive"),
    row("amount", "", -1, 1, 0, "depth. pitch: 1 = 24 st (0.02 = a gentle vibrato); cutoff: 1 = 5 octaves; wave/pwm/resonance/drive: 1 = the whole range"),
    row("wheel", "bool", 0, 1, 0, "depth follows the mod wheel (the classic: wheel up for vibrato or filter wobble)"),
};
// One value for each field of kModRows, in the same order: source 1 is lfo1, destination 1 is
// pitch, and the last 1 turns the wheel on. At 24 semitones for a full amount, 0.02 is 0.48 of a
// semitone.
constexpr double kModFirstRowDefaults[] = {1, 1, 0.02, 1};

// Both step rates default to index 4, which is "1/16" in kStepRate. The units also decide the kind
// of a row: "oct" and "steps" make arp_octaves and seq_length stepped, while the gates and swings,
// with no unit, are continuous.
constexpr ParamSpec kPatternRows[] = {
    row("arp_on", "bool", 0, 1, 0, "arpeggiator on: held notes play one at a time, locked to the tempo"),
    row("arp_mode", "enum", 0, 4, 0, "up, down, up_down, order (as played), random"),
    row("arp_octaves", "oct", 1, 4, 1, "octave range"),
    row("arp_rate", "enum", 0, 6, 4, "step length: 1/4, 1/8d, 1/8, 1/8t, 1/16, 1/16t, 1/32"),
    row("arp_gate", "", 0.05, 1, 0.5, "note length as a fraction of a step; 1 = legato (with glide, notes slide)"),
    row("arp_swing", "", 0, 0.5, 0, "delay of every second step, as a fraction of a step (0.17 = a light shuffle, 0.33 = triplet swing)"),
    row("arp_latch", "bool", 0, 1, 0, "keep playing after the keys are let go; a new chord replaces the old one"),
    row("seq_on", "bool", 0, 1, 0, "step sequencer on: a held key plays the pattern transposed to it (overrides the arpeggiator)"),
    row("seq_rate", "enum", 0, 6, 4, "step length: 1/4, 1/8d, 1/8, 1/8t, 1/16, 1/16t, 1/32"),
    row("seq_length", "steps", 1, 16, 16, "steps in the pattern"),
    row("seq_gate", "", 0.05, 1, 0.5, "note length as a fraction of a step"),
    row("seq_swing", "", 0, 0.5, 0, "delay of every second step, as a fraction of a step"),
    row("seq_latch", "bool", 0, 1, 0, "keep running after the key is let go (the next key transposes it)"),
};

// Expanded sixteen times, to 80 rows. With the defaults a pattern is sixteen untied, unaccented
// steps, all at the pitch of the held key.
constexpr ParamSpec kStepRows[] = {
    row("note", "st", -24, 24, 0, "step pitch in semitones from the held key"),
    row("on", "bool", 0, 1, 1, "step plays (0 = rest)"),
    row("tie", "bool", 0, 1, 0, "hold into the next step without a new attack"),
    row("accent", "bool", 0, 1, 0, "accent: louder with more filter envelope"),
    row("glide", "bool", 0, 1, 0, "slide from this step into the next"),
};

// The last section, which has to end exactly at kMoravelParamCount. The delay_sync default of 9 is
// "1/8", counting "off" as 0.
constexpr ParamSpec kOutputRows[] = {
    row("out_drive", "", 0, 1, 0, "output saturation after the filter and amp (oversampled): weight and glue, then grit"),
    row("delay_on", "bool", 0, 1, 0, "tape delay on"),
    row("delay_sync", "enum", 0, 13, 9, "tempo-locked time: off, 4/1, 2/1, 1/1, 1/2, 1/4d, 1/4, 1/4t, 1/8d, 1/8, 1/8t, 1/16, 1/16t, 1/32"),
    row("delay_ms", "ms", 10, 2000, 350, "delay time when sync is off"),
    row("delay_feedback", "", 0, 0.95, 0.35, "repeats; each one a little darker and dirtier"),
    row("delay_mix", "", 0, 1, 0.22, "echo level"),
    row("delay_tone", "Hz", 500, 12000, 3500, "low-pass inside the echo loop"),
    row("spring_on", "bool", 0, 1, 0, "spring reverb on"),
    row("spring_decay", "", 0, 1, 0.5, "length of the spring's tail"),
    row("spring_mix", "", 0, 1, 0.2, "reverb level"),
    row("spring_tone", "", 0, 1, 0.5, "darker to brighter, more drip"),
};

// [SECTION] Choice labels

constexpr std::string_view kVoicing[] = {"mono", "duo"};
// In all these lists a label's position is the parameter's value, so a list must have one label
// more than its row's maximum, and a new label belongs at the end if the old values are to keep
// their meaning.
constexpr std::string_view kPriority[] = {"last", "low", "high"};
constexpr std::string_view kGlideMode[] = {"always", "legato"};
constexpr std::string_view kGlideCurve[] = {"linear", "exponential"};
constexpr std::string_view kEnvTrigger[] = {"retrigger", "legato"};
// Osc 3 uses only the first six, so "variable" has to stay last.
constexpr std::string_view kOscWave[] = {"triangle",   "sharktooth",   "saw",     "square",
                                         "wide_pulse", "narrow_pulse", "variable"};
constexpr std::string_view kOctave[] = {"32", "16", "8", "4", "2"};
constexpr std::string_view kSubOctave[] = {"-1", "-2"};
constexpr std::string_view kSubWave[] = {"square", "sine"};
constexpr std::string_view kNoiseType[] = {"white", "pink"};
// The labels are the dB figures but the value is still the index: the default of 3 reads "24".
constexpr std::string_view kSlope[] = {"6", "12", "18", "24"};
constexpr std::string_view kKeytrack[] = {"off", "third", "two_thirds", "full"};
constexpr std::string_view kLfoShape[] = {"triangle", "square",      "saw_up",       "saw_down",
                                          "sine",     "sample_hold", "smooth_random"};
// One list serves both LFOs and the delay, so a change here changes the meaning of lfo1_sync,
// lfo2_sync and delay_sync together, and each of their rows has a maximum of 13.
constexpr std::string_view kSync[] = {"off",  "4/1",  "2/1", "1/1",  "1/2",  "1/4d",  "1/4",
                                      "1/4t", "1/8d", "1/8", "1/8t", "1/16", "1/16t", "1/32"};
constexpr std::string_view kModSource[] = {"none",       "lfo1",     "lfo2",      "osc3",
                                           "filter_env", "amp_env",  "noise",     "velocity",
                                           "keytrack",   "modwheel", "aftertouch"};
constexpr std::string_view kModDestination[] = {"none", "pitch", "osc2_pitch", "cutoff", "resonance",
                                                "wave", "pwm",   "amp",        "drive"};
constexpr std::string_view kArpMode[] = {"up", "down", "up_down", "order", "random"};
// Shared by arp_rate and seq_rate, whose maxima of 6 both rest on these seven entries.
constexpr std::string_view kStepRate[] = {"1/4", "1/8d", "1/8", "1/8t", "1/16", "1/16t", "1/32"};

// The labels for a full, expanded name such as "osc2_wave", not for the pattern's short "wave".
// The spans point at the static arrays above, so they stay valid for the whole run.
std::span<const std::string_view> choices_for(std::string_view name) {
  using catalog_detail::ends_with;
  using catalog_detail::starts_with;
  if (name == "voicing") return kVoicing;
  if (name == "priority") return kPriority;
  if (name == "glide_mode") return kGlideMode;
  if (name == "glide_curve") return kGlideCurve;
  if (name == "env_trigger") return kEnvTrigger;
  if (name == "osc1_wave" || name == "osc2_wave") return kOscWave;
  // first(6) keeps indices 0 to 5, the range that kOscWaveMax leaves osc 3.
  if (name == "osc3_wave") return std::span<const std::string_view>(kOscWave).first(6);
  // The prefix matters as much as the ending: "sub_octave" ends the same way but has its own two
  // labels.
  if (starts_with(name, "osc") && ends_with(name, "_octave")) return kOctave;
  if (name == "sub_octave") return kSubOctave;
  if (name == "sub_wave") return kSubWave;
  if (name == "noise_type") return kNoiseType;
  if (name == "slope") return kSlope;
  // An exact match, so that osc3_keytrack, which is a switch, does not pick up these four labels.
  if (name == "keytrack") return kKeytrack;
  if (starts_with(name, "lfo") && ends_with(name, "_shape")) return kLfoShape;
  if (ends_with(name, "_sync")) return kSync;  // lfo1, lfo2 and the delay (osc2_sync is a switch)
  // Both ends are tested because "modwheel" also starts with "mod", and the prefix alone would
  // take it for a matrix row.
  if (starts_with(name, "mod") && ends_with(name, "_src")) return kModSource;
  if (starts_with(name, "mod") && ends_with(name, "_dst")) return kModDestination;
  if (name == "arp_mode") return kArpMode;
  if (name == "arp_rate" || name == "seq_rate") return kStepRate;
  // An empty span means the name has no labels; moravel_param_choices() turns it into nullopt.
  return {};
}

// A row's kind follows from its unit text alone, so changing a unit in the pattern can change how
// the parameter behaves. For example transpose, in "st", is stepped, but tune, in "cents", is
// continuous.
MoravelParamKind kind_of_unit(std::string_view unit) {
  // The same three units as kSteppedUnits in moravel_hooks.cpp; a new stepped unit has to go into
  // both places.
  if (unit == "st" || unit == "oct" || unit == "steps") return MoravelParamKind::Stepped;
  if (unit == "bool") return MoravelParamKind::Boolean;
  if (unit == "enum") return MoravelParamKind::Choice;
  return MoravelParamKind::Continuous;
}

// clang-format on

// [SECTION] The device's row positions, checked against the pattern

// True when `row` falls in the section of `rows` that starts at `first` and carries `name` there.
template <size_t N>
constexpr bool row_named(const ParamSpec (&rows)[N], size_t first, size_t row, std::string_view name) {
  // The test against `first` has to come first: the positions are unsigned, so row - first would
  // wrap to a huge number for a row before the section. For cutoff, row 39 in a section that
  // starts at 27 is the pattern's row 12.
  return row >= first && row - first < N && rows[row - first].name == name;
}
// True when the pattern's fields come in the order the device reads them by offset.
template <size_t N>
constexpr bool fields_are(const ParamSpec (&rows)[N], std::array<std::string_view, N> names) {
  // N comes from `rows`, so a list with too many names does not compile, and one with too few is
  // filled up with empty names, which match no field and make the result false.
  for (size_t i = 0; i < N; ++i) {
    if (rows[i].name != names[i]) return false;
  }
  return true;
}

namespace mr = moravel_rows;

// Each section starts where the sizes before it end.
static_assert(mr::kOsc1 == std::size(kGlobalRows));
// Twelve global rows put osc 1 at row 12, and three oscillators of five rows each put this section
// at 12 + 15 = 27.
static_assert(mr::kOsc2Sync == mr::kOsc1 + 3 * std::size(kOscRows));
static_assert(mr::kFenv == mr::kOsc2Sync + std::size(kSourceFilterRows));
static_assert(mr::kAenv == mr::kFenv + std::size(kEnvRows));
static_assert(mr::kLfo1 == mr::kAenv + std::size(kEnvRows));
// Two LFOs of four rows each: 59 + 8 = 67.
static_assert(mr::kMod1 == mr::kLfo1 + 2 * std::size(kLfoRows));
static_assert(mr::kArpOn == mr::kMod1 + 6 * std::size(kModRows));
static_assert(mr::kStep1 == mr::kArpOn + std::size(kPatternRows));
// Sixteen steps of five rows each: 104 + 80 = 184.
static_assert(mr::kOutDrive == mr::kStep1 + 16 * std::size(kStepRows));
// The eleven output rows close the table at 184 + 11 = 195.
static_assert(mr::kOutDrive + std::size(kOutputRows) == kMoravelParamCount);
// Repeated sections, read by offset from their first row.
static_assert(fields_are(kOscRows, {"wave", "shape", "octave", "semi", "fine"}));
// One check covers both envelopes, because fenv_ and aenv_ are expanded from the same rows.
static_assert(fields_are(kEnvRows, {"attack_ms", "decay_ms", "sustain", "release_ms", "loop", "velocity"}));
static_assert(fields_are(kLfoRows, {"shape", "rate", "sync", "retrig"}));
static_assert(fields_are(kModRows, {"src", "dst", "amount", "wheel"}));
// A step's field is found by arithmetic alone: the tie of step 3 is at kStep1 + 2 * 5 + 2, which
// is row 116. A field moved within the pattern would be read as another one without any error,
// hence this check.
static_assert(fields_are(kStepRows, {"note", "on", "tie", "accent", "glide"}));
// Every row named on its own.
static_assert(row_named(kGlobalRows, 0, mr::kLevelDb, "level_db"));
static_assert(row_named(kGlobalRows, 0, mr::kVoicing, "voicing"));
static_assert(row_named(kGlobalRows, 0, mr::kPriority, "priority"));
static_assert(row_named(kGlobalRows, 0, mr::kGlideMs, "glide_ms"));
static_assert(row_named(kGlobalRows, 0, mr::kGlideMode, "glide_mode"));
static_assert(row_named(kGlobalRows, 0, mr::kGlideCurve, "glide_curve"));
static_assert(row_named(kGlobalRows, 0, mr::kBendRange, "bend_range"));
static_assert(row_named(kGlobalRows, 0, mr::kModwheel, "modwheel"));
static_assert(row_named(kGlobalRows, 0, mr::kAge, "age"));
static_assert(row_named(kGlobalRows, 0, mr::kTranspose, "transpose"));
static_assert(row_named(kGlobalRows, 0, mr::kTune, "tune"));
static_assert(row_named(kGlobalRows, 0, mr::kEnvTrigger, "env_trigger"));
// From here on the section does not start at row 0, so each check passes its first row along for
// row_named() to subtract.
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kOsc2Sync, "osc2_sync"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kOsc3Lfo, "osc3_lfo"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kOsc3Keytrack, "osc3_keytrack"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kSubOctave, "sub_octave"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kSubWave, "sub_wave"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kNoiseType, "noise_type"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kMixOsc1, "mix_osc1"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kMixOsc2, "mix_osc2"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kMixOsc3, "mix_osc3"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kMixSub, "mix_sub"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kMixNoise, "mix_noise"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kFeedback, "feedback"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kCutoff, "cutoff"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kResonance, "resonance"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kSlope, "slope"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kDrive, "drive"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kKeytrack, "keytrack"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kEnvAmount, "env_amount"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kBassComp, "bass_comp"));
static_assert(row_named(kSourceFilterRows, mr::kOsc2Sync, mr::kFilterVelocity, "filter_velocity"));
static_assert(row_named(kPatternRows, mr::kArpOn, mr::kArpOn, "arp_on"));
static_assert(row_named(kPatternRows, mr::kArpOn, mr::kArpMode, "arp_mode"));
static_assert(row_named(kPatternRows, mr::kArpOn, mr::kArpOctaves, "arp_octaves"));
static_assert(row_named(kPatternRows, mr::kArpOn, mr::kArpRate, "arp_rate"));
static_assert(row_named(kPatternRows, mr::kArpOn, mr::kArpGate, "arp_gate"));
static_assert(row_named(kPatternRows, mr::kArpOn, mr::kArpSwing, "arp_swing"));
static_assert(row_named(kPatternRows, mr::kArpOn, mr::kArpLatch, "arp_latch"));
static_assert(row_named(kPatternRows, mr::kArpOn, mr::kSeqOn, "seq_on"));
static_assert(row_named(kPatternRows, mr::kArpOn, mr::kSeqRate, "seq_rate"));
static_assert(row_named(kPatternRows, mr::kArpOn, mr::kSeqLength, "seq_length"));
static_assert(row_named(kPatternRows, mr::kArpOn, mr::kSeqGate, "seq_gate"));
static_assert(row_named(kPatternRows, mr::kArpOn, mr::kSeqSwing, "seq_swing"));
static_assert(row_named(kPatternRows, mr::kArpOn, mr::kSeqLatch, "seq_latch"));
static_assert(row_named(kOutputRows, mr::kOutDrive, mr::kOutDrive, "out_drive"));
static_assert(row_named(kOutputRows, mr::kOutDrive, mr::kDelayOn, "delay_on"));
static_assert(row_named(kOutputRows, mr::kOutDrive, mr::kDelaySync, "delay_sync"));
static_assert(row_named(kOutputRows, mr::kOutDrive, mr::kDelayMs, "delay_ms"));
static_assert(row_named(kOutputRows, mr::kOutDrive, mr::kDelayFeedback, "delay_feedback"));
static_assert(row_named(kOutputRows, mr::kOutDrive, mr::kDelayMix, "delay_mix"));
static_assert(row_named(kOutputRows, mr::kOutDrive, mr::kDelayTone, "delay_tone"));
static_assert(row_named(kOutputRows, mr::kOutDrive, mr::kSpringOn, "spring_on"));
static_assert(row_named(kOutputRows, mr::kOutDrive, mr::kSpringDecay, "spring_decay"));
static_assert(row_named(kOutputRows, mr::kOutDrive, mr::kSpringMix, "spring_mix"));
static_assert(row_named(kOutputRows, mr::kOutDrive, mr::kSpringTone, "spring_tone"));

// [SECTION] Expansion on first use

struct MoravelTable {
  // rows and choices share one index, the row position that the moravel_rows constants name.
  std::array<ParamSpec, kMoravelParamCount> rows{};
  // Stays empty for every row that is not a choice.
  std::array<std::span<const std::string_view>, kMoravelParamCount> choices{};
  // Holds the text of the prefixed names. The rows only view their names, so this has to live as
  // long as the rows do.
  catalog_detail::TextArena<4096> names;
  // The next free row while the table is being built, and the total afterwards, which build()
  // checks.
  size_t count = 0;

  // Rows are only ever appended, so the order of the calls in build() is what gives each parameter
  // its position.
  void add(const ParamSpec& spec) {
    // Tested before the write, because a 196th row would land outside the array.
    if (count >= kMoravelParamCount) table_broken("moravel parameter table longer than 195 rows");
    rows[count++] = spec;
  }
  // The spec is taken by value, so the new name goes into a copy and the constant pattern row
  // keeps its short one.
  void add_named(std::string_view name, ParamSpec spec) {
    spec.name = name;
    add(spec);
  }
};

// The tail is printed with an explicit length, since a string_view need not end in a zero byte.
// "osc2_" and "fine" give "osc2_fine".
std::string_view join(MoravelTable& t, const char* prefix, std::string_view tail) {
  return t.names.format("%s%.*s", prefix, static_cast<int>(tail.size()), tail.data());
}

// Lays the sections down in the order the static_asserts describe. Those assertions see only the
// pattern arrays, not these loops, so the order and the repeat counts here have to be kept in step
// with them by hand. The labels come last, when every row has its final name.
void build(MoravelTable& t) {
  for (const ParamSpec& r : kGlobalRows) t.add(r);
  for (int osc = 0; osc < 3; ++osc) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "osc%d_", osc + 1);
    for (const ParamSpec& r : kOscRows) {
      ParamSpec s = r;
      // The tests use the pattern's short name, which `r` still carries; the prefix is only added
      // by add_named() below.
      if (r.name == "wave") {
        s.max = kOscWaveMax[osc];
        s.def = kOscWaveDefault[osc];
      }
      if (r.name == "fine") s.def = kOscFineDefault[osc];
      // The name has to come from the arena, because `prefix` is gone at the end of this pass.
      t.add_named(join(t, prefix, r.name), s);
    }
  }
  for (const ParamSpec& r : kSourceFilterRows) t.add(r);
  for (const char* env : {"fenv_", "aenv_"}) {
    // The first letter is enough to tell the two prefixes apart.
    const bool amp = env[0] == 'a';
    for (const ParamSpec& r : kEnvRows) {
      ParamSpec s = r;
      // The amp envelope keeps the ranges, the 1 ms attack, the loop and the velocity of the
      // pattern. A sustain of 1 holds a note at full level for as long as the key is down.
      if (amp) {
        if (r.name == "attack_ms") s.help = "amp envelope: attack, the time to the peak";
        if (r.name == "decay_ms") s.def = 300;
        if (r.name == "sustain") s.def = 1;
        if (r.name == "release_ms") s.def = 110;
      }
      t.add_named(join(t, env, r.name), s);
    }
  }
  for (int lfo = 0; lfo < 2; ++lfo) {
    const char* prefix = lfo == 0 ? "lfo1_" : "lfo2_";
    for (const ParamSpec& r : kLfoRows) {
      ParamSpec s = r;
      if (r.name == "rate") s.def = kLfoRateDefault[lfo];
      t.add_named(join(t, prefix, r.name), s);
    }
  }
  // Counted from 1 as in the names, so m == 1 is the row with the vibrato defaults.
  for (int m = 1; m <= 6; ++m) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "mod%d_", m);
    // Goes by index instead of by element, because kModFirstRowDefaults is matched to the fields
    // by position.
    for (size_t f = 0; f < std::size(kModRows); ++f) {
      ParamSpec s = kModRows[f];
      if (m == 1) s.def = kModFirstRowDefaults[f];
      t.add_named(join(t, prefix, kModRows[f].name), s);
    }
  }
  for (const ParamSpec& r : kPatternRows) t.add(r);
  for (int step = 1; step <= 16; ++step) {
    // Longer than the other prefixes need: "seq_s16_" has eight characters and a closing zero, so
    // eight bytes would cut it short.
    char prefix[12];
    std::snprintf(prefix, sizeof prefix, "seq_s%d_", step);
    for (const ParamSpec& r : kStepRows) t.add_named(join(t, prefix, r.name), r);
  }
  for (const ParamSpec& r : kOutputRows) t.add(r);
  // add() catches a table that is too long; this catches one that is too short, whose last rows
  // would be left blank.
  if (t.count != kMoravelParamCount) table_broken("moravel parameter table does not have 195 rows");

  for (size_t i = 0; i < kMoravelParamCount; ++i) {
    // The test for a choice comes first because choices_for() goes by name only: osc2_sync ends in
    // "_sync" and would get the tempo labels although it is a switch.
    if (kind_of_unit(t.rows[i].unit) == MoravelParamKind::Choice) t.choices[i] = choices_for(t.rows[i].name);
  }
}

// The first call allocates and builds, so it does not belong on the audio thread; the prepare hook
// brings it about early through moravel_param_index(). Threads that arrive together wait, as the
// language runs a local static's initialiser once, and none sees a half-built table.
const MoravelTable& table() {
  static MoravelTable* const t = [] {
    auto* storage = new MoravelTable();  // never freed: calls made while the process exits still read it
    build(*storage);
    return storage;
  }();
  return *t;
}

// The one checked way to a row by number. An index outside the table ends the process with a
// message, and `caller` serves only to name the function in it. A negative number converted to
// size_t becomes very large and is caught too.
const ParamSpec& row_at(size_t index, const char* caller) {
  if (index >= kMoravelParamCount) {
    std::fprintf(stderr, "velquor: %s: moravel parameter row %zu is past the table (0..194)\n", caller,
                 index);
    // abort() need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
  }
  return table().rows[index];
}

}  // namespace

// The span views storage that is never freed, so callers may keep it, and the names and help texts
// in it, for the life of the process.
std::span<const ParamSpec> moravel_param_table() { return table().rows; }

MoravelParamKind moravel_param_kind(size_t row_index) {
  return kind_of_unit(row_at(row_index, "moravel_param_kind").unit);
}

// Gives nullopt both for a row that is not a choice and for a choice without labels, so a returned
// list is never empty. The labels are copied into strings the caller owns. Row 12, osc1_wave,
// gives seven of them and row 22, osc3_wave, gives six.
std::optional<std::vector<std::string>> moravel_param_choices(size_t row_index) {
  const ParamSpec& r = row_at(row_index, "moravel_param_choices");
  if (kind_of_unit(r.unit) != MoravelParamKind::Choice) return std::nullopt;
  const std::span<const std::string_view> labels = table().choices[row_index];
  if (labels.empty()) return std::nullopt;
  return std::vector<std::string>(labels.begin(), labels.end());
}

// Matches the full name exactly, including case, and gives nullopt for an unknown one. The map is
// built on the first call, which also builds the table; later calls only read it.
std::optional<size_t> moravel_param_index(std::string_view name) {
  // Left on the heap for good, like the table, so that lookups during process exit still work. The
  // keys are views of the table's names, not copies. uint8_t is wide enough for the highest row,
  // 194, but would not be for a table of more than 256 rows.
  static const std::unordered_map<std::string_view, uint8_t>& by_name =
      *new std::unordered_map<std::string_view, uint8_t>([] {
        std::unordered_map<std::string_view, uint8_t> m;
        // Room for all the names at once, so that filling the map does not rehash it.
        m.reserve(kMoravelParamCount);
        const auto& rows = table().rows;
        for (size_t i = 0; i < rows.size(); ++i) {
          // emplace() keeps the first entry and reports false when the name is already there. This
          // catches an expanded name that collides with one written out in full, which would
          // otherwise leave the later row out of reach by name.
          if (!m.emplace(rows[i].name, static_cast<uint8_t>(i)).second)
            table_broken("moravel parameter names repeat");
        }
        return m;
      }());
  const auto it = by_name.find(name);
  if (it == by_name.end()) return std::nullopt;
  return it->second;
}

}  // namespace vq
