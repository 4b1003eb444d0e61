// The pad control table (one control per line), its everyday words, the drum roles and the compiler
// from pad settings to the values the voices read.
#include "engine/kottel/pad_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/catalog_rows.h"
#include "engine/dsp/common/levels.h"
#include "engine/util/text.h"

namespace vq {

namespace {

using catalog_detail::row;

// clang-format off
constexpr ParamSpec kPadTable[kPadControls] = {
    row("level_db", "dB", -48, 12, 0, "pad level"),
    row("pan", "", -1, 1, 0, "-1 left ... 1 right"),
    row("tune_st", "st", -24, 24, 0, "pitch in semitones (resampled: lower is longer and darker, higher is shorter and brighter)"),
    row("cents", "ct", -100, 100, 0, "fine pitch"),
    row("start_ms", "ms", 0, 500, 0, "skip into the sample: cuts the attack, softens the hit"),
    row("attack_ms", "ms", 0, 200, 0, "fade-in; 0 keeps the full transient"),
    row("hold_ms", "ms", 0, 2000, 0, "time at full level before the decay starts"),
    row("decay_ms", "ms", 10, 10000, 10000, "time to fall 60 dB after the hold. 10000 = off (the sample's own tail). Shorter = tighter"),
    row("release_ms", "ms", 5, 4000, 150, "gated mode: fade after the note ends"),
    row("gated", "bool", 0, 1, 0, "0 one-shot (plays out whatever the note length), 1 gated (stops with the note, with release)"),
    row("lowpass_hz", "Hz", 200, 20000, 20000, "low-pass filter; 20000 = off. Lower = darker"),
    row("highpass_hz", "Hz", 20, 5000, 20, "high-pass filter; 20 = off. Higher = thinner, less boom"),
    row("resonance", "", 0, 1, 0, "filter resonance (both filters)"),
    row("drive", "", 0, 1, 0, "saturation amount (2x oversampled, last in the pad chain; sat_type sets its character): more = louder-sounding, grittier, rounder peaks"),
    row("vel_sens", "", 0, 1, 0.75, "how much velocity changes the level inside a velocity layer (layers already differ)"),
    row("reverse", "bool", 0, 1, 0, "play the sample backwards"),
    row("choke", "group", -1, 16, -1, "-1 as the kit says, 0 none, 1-16: a hit cuts every other pad in the same group (open hat in the closed hat's group)"),
    row("mute", "bool", 0, 1, 0, "mute the pad"),
    row("solo", "bool", 0, 1, 0, "solo the pad (every other pad is silent while any pad is soloed)"),
    row("room", "", 0, 1, 1, "how much of this pad goes to the room (the kit's room knob sets the overall amount)"),
    row("eq_low_hz", "Hz", 30, 500, 100, "pad EQ low shelf frequency"),
    row("eq_low_db", "dB", -18, 18, 0, "pad EQ low shelf gain: body and boom"),
    row("eq_mid1_hz", "Hz", 40, 4000, 400, "pad EQ first bell frequency (boxiness lives at 300-600 Hz)"),
    row("eq_mid1_db", "dB", -18, 18, 0, "pad EQ first bell gain"),
    row("eq_mid1_q", "Q", 0.3, 8, 1, "pad EQ first bell width"),
    row("eq_mid2_hz", "Hz", 400, 16000, 3000, "pad EQ second bell frequency (attack, crack, click: 2-5 kHz)"),
    row("eq_mid2_db", "dB", -18, 18, 0, "pad EQ second bell gain"),
    row("eq_mid2_q", "Q", 0.3, 8, 1, "pad EQ second bell width"),
    row("eq_high_hz", "Hz", 1500, 18000, 8000, "pad EQ high shelf frequency"),
    row("eq_high_db", "dB", -18, 18, 0, "pad EQ high shelf gain: air and sizzle"),
    row("comp_threshold_db", "dB", -48, 0, -12, "pad compressor threshold"),
    row("comp_ratio", ":1", 1, 20, 1, "pad compressor ratio; 1 = off"),
    row("comp_attack_ms", "ms", 0.1, 100, 10, "pad compressor attack: longer lets the hit through (punch), shorter flattens it"),
    row("comp_release_ms", "ms", 10, 1000, 120, "pad compressor release"),
    row("comp_makeup_db", "dB", 0, 24, 0, "pad compressor make-up gain"),
    row("trans_attack_db", "dB", -12, 12, 0, "transient shaper: more or less of the hit's front"),
    row("trans_sustain_db", "dB", -12, 12, 0, "transient shaper: longer or shorter ring after the hit"),
    row("sat_type", "enum", 0, 3, 0, "saturation character: 0 soft, 1 tape (warm, even harmonics), 2 tube (rounder, more even), 3 hard (clipped, aggressive)"),
    row("hit", "enum", 0, 8, 0, "which hit the pad plays: 0 cycles through its round robins (natural, like a drummer playing), 1-8 always plays that one hit (programmed beats: EDM, trap, hip-hop use the same sample every time)"),
};

// The names repeat pad rows but with limits of their own: a mic level goes down to -60 dB where a
// pad stops at -48, so a value checked against one table may be out of range in the other.
constexpr ParamSpec kMicTable[3] = {
    row("level_db", "dB", -60, 12, 0, "mic level"),
    row("pan", "", -1, 1, 0, "mic balance -1 left ... 1 right"),
    row("mute", "bool", 0, 1, 0, "mute the mic"),
};

// One alias and what it stands for. The role aliases further down reuse this type, and there
// `control` holds a drum role id instead of a control name.
struct Word {
  std::string_view word;
  std::string_view control;
};

// Aliases are resolved in one step, so the right side must be a row name of kPadTable; pointing a
// word at another alias would make it unknown. Words are compared after lower-casing, so they must
// be written in lower case here. The first match wins, and an alias is tried before the row names,
// so a word equal to a row name would hide that row.
constexpr Word kControlWords[] = {
    {"gain", "level_db"}, {"level", "level_db"}, {"volume", "level_db"}, {"gain_db", "level_db"}, {"volume_db", "level_db"},
    {"st", "tune_st"}, {"tune", "tune_st"}, {"pitch", "tune_st"}, {"semitones", "tune_st"},
    {"fine", "cents"},
    {"start", "start_ms"}, {"offset", "start_ms"}, {"start_offset", "start_ms"},
    {"attack", "attack_ms"},
    {"hold", "hold_ms"},
    {"decay", "decay_ms"}, {"length", "decay_ms"},
    {"release", "release_ms"},
    {"mode", "gated"}, {"gate", "gated"},
    {"lp", "lowpass_hz"}, {"lpf", "lowpass_hz"}, {"cutoff", "lowpass_hz"}, {"lowpass", "lowpass_hz"}, {"low_pass", "lowpass_hz"},
    {"hp", "highpass_hz"}, {"hpf", "highpass_hz"}, {"low_cut", "highpass_hz"}, {"highpass", "highpass_hz"}, {"high_pass", "highpass_hz"},
    {"q", "resonance"}, {"res", "resonance"},
    {"sat", "drive"}, {"dirt", "drive"}, {"saturation", "drive"},
    {"vel", "vel_sens"}, {"velocity", "vel_sens"}, {"velocity_sensitivity", "vel_sens"},
    {"choke_group", "choke"},
    {"send", "room"}, {"reverb", "room"}, {"room_send", "room"},
    {"bass", "eq_low_db"}, {"low_shelf", "eq_low_db"},
    {"air", "eq_high_db"}, {"treble", "eq_high_db"}, {"high_shelf", "eq_high_db"},
    {"threshold", "comp_threshold_db"}, {"comp_threshold", "comp_threshold_db"},
    {"comp", "comp_ratio"}, {"ratio", "comp_ratio"},
    {"comp_attack", "comp_attack_ms"},
    {"comp_release", "comp_release_ms"},
    {"makeup", "comp_makeup_db"}, {"comp_makeup", "comp_makeup_db"},
    {"punch", "trans_attack_db"}, {"transient", "trans_attack_db"}, {"transient_attack", "trans_attack_db"},
    {"ring", "trans_sustain_db"}, {"transient_sustain", "trans_sustain_db"},
    {"character", "sat_type"}, {"saturation_type", "sat_type"},
    {"rr", "hit"}, {"one_hit", "hit"}, {"round_robin", "hit"}, {"sample_pick", "hit"},
};

// Id, display name and the note where the role's pad is looked for. pad_lookup accepts either the
// id or the display name with underscores, so both must stay distinct between roles.
constexpr DrumRole kRoles[12] = {
    {"kick", "Kick", 36},      {"snare", "Snare", 38},       {"clap", "Clap", 39},
    {"rim", "Rim", 37},        {"hat", "Closed Hat", 42},    {"open_hat", "Open Hat", 46},
    {"tom_low", "Low Tom", 41}, {"tom_mid", "Mid Tom", 45},  {"tom_high", "High Tom", 48},
    {"crash", "Crash", 49},    {"ride", "Ride", 51},         {"perc", "Perc", 56},
};

// The left side must be lower case with underscores, because pad_lookup brings the reference to
// that form first: "Hi-Hat" becomes "hi_hat", then "hat", then note 42. The right side must be an
// id from kRoles.
constexpr Word kRoleWords[] = {
    {"bd", "kick"}, {"bass_drum", "kick"}, {"kick_drum", "kick"},
    {"sd", "snare"}, {"sn", "snare"},
    {"cp", "clap"}, {"claps", "clap"},
    {"rs", "rim"}, {"rimshot", "rim"}, {"sidestick", "rim"}, {"side_stick", "rim"},
    {"ch", "hat"}, {"hh", "hat"}, {"hats", "hat"}, {"hihat", "hat"}, {"hi_hat", "hat"}, {"closed_hat", "hat"}, {"closed_hihat", "hat"}, {"closed_hi_hat", "hat"},
    {"oh", "open_hat"}, {"open", "open_hat"}, {"open_hihat", "open_hat"}, {"open_hi_hat", "open_hat"},
    {"lt", "tom_low"}, {"tom", "tom_low"}, {"low_tom", "tom_low"}, {"floor_tom", "tom_low"},
    {"mt", "tom_mid"}, {"mid_tom", "tom_mid"},
    {"ht", "tom_high"}, {"hi_tom", "tom_high"}, {"high_tom", "tom_high"},
    {"cr", "crash"}, {"cymbal", "crash"},
    {"rd", "ride"},
    {"conga", "perc"}, {"cowbell", "perc"}, {"percussion", "perc"},
};
// clang-format on

constexpr std::pair<uint8_t, uint8_t> kFallback[] = {{35, 36}, {40, 38}, {43, 41}, {44, 42}, {47, 45},
                                                     {50, 48}, {53, 51}, {57, 49}, {59, 51}};

// Lower case with "-" and "_" as spaces: how pad names are compared.
std::string name_form(std::string_view text) {
  // "Open-Hat", "open_hat" and "OPEN HAT" all end as "open hat".
  std::string s = lower_case(text);
  for (char& c : s) {
    if (c == '-' || c == '_') c = ' ';
  }
  return s;
}

// A decimal 0..255 with digits only and an optional leading "+"; leading zeros allowed.
std::optional<uint8_t> note_number(std::string_view q) {
  // One sign is dropped, so "+36" reads as 36, while "+" alone is left empty and "++36" fails on
  // its second sign.
  if (!q.empty() && q.front() == '+') q.remove_prefix(1);
  if (q.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : q) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    // Testing inside the loop keeps v at 255 or less before the next multiplication, so a long run
    // of digits cannot wrap around into a valid note.
    if (v > 255) return std::nullopt;
  }
  return static_cast<uint8_t>(v);
}

// The result points into the caller's span and lasts as long as its pads do. If two pads share a
// note, the earlier one is returned; null means the note has no pad.
const PadRef* pad_on_note(std::span<const PadRef> pads, uint8_t note) {
  for (const PadRef& p : pads) {
    if (p.note == note) return &p;
  }
  return nullptr;
}

// The row's value, or its default when the value is not a number; then limited to the row.
double limited(const PadSettings& s, size_t row) {
  const ParamSpec& spec = kPadTable[row];
  const double v = s[row];
  // NaN has to be caught before the clamp: its comparisons are all false, so std::clamp would hand
  // it back and it would reach the rounding and the voices. Infinities need no such test, as the
  // clamp brings them to the row's limit.
  if (std::isnan(v)) return spec.def;
  return std::clamp(v, spec.min, spec.max);
}

}  // namespace

// The row number is also the index into PadSettings, so row order is part of the contract: the
// kPad... constants used in pad_voice_params must follow any reordering. The table is static, so
// the span stays valid.
std::span<const ParamSpec, kPadControls> pad_control_table() {
  return std::span<const ParamSpec, kPadControls>(kPadTable);
}

std::span<const ParamSpec, 3> mic_control_table() { return std::span<const ParamSpec, 3>(kMicTable); }

PadSettings pad_settings_defaults() {
  PadSettings s{};
  for (size_t i = 0; i < kPadControls; ++i) s[i] = kPadTable[i].def;
  return s;
}

// Turns what a user typed into a row index: " Cutoff " is trimmed and lower-cased, becomes
// "lowpass_hz" through the aliases, and gives row 10. Inner spaces are kept, so "low pass" does
// not match "low_pass".
std::optional<size_t> pad_control_lookup(std::string_view name) {
  std::string t = lower_case(trim_white_space(name));
  // Views t, or after an alias match a literal in the static table, so t must stay alive and
  // unchanged through both loops.
  std::string_view key = t;
  for (const Word& w : kControlWords) {
    if (w.word == key) {
      key = w.control;
      break;
    }
  }
  for (size_t i = 0; i < kPadControls; ++i) {
    if (kPadTable[i].name == key) return i;
  }
  return std::nullopt;
}

// Lays the note's stored values over `base`; controls without a stored value keep the base's.
// Names must be exact row names, as aliases are not resolved here, and unknown ones are skipped.
// Values are copied unclamped; the limits are applied later in pad_voice_params.
PadSettings pad_settings_for_note(const PadValues& pads, uint8_t note, const PadSettings& base) {
  PadSettings out = base;
  const auto it = pads.find(note);
  if (it == pads.end()) return out;
  for (const auto& [name, value] : it->second) {
    for (size_t i = 0; i < kPadControls; ++i) {
      if (kPadTable[i].name == name) out[i] = value;
    }
  }
  return out;
}

// Leads from a neighbouring drum note to the note of one of kRoles, such as 35 to 36 or 44 to 42.
// It is a single step and goes one way: 36 has no entry back to 35.
std::optional<uint8_t> drum_note_fallback(uint8_t note) {
  for (const auto& [from, to] : kFallback) {
    if (from == note) return to;
  }
  return std::nullopt;
}

// Tries the strictest reading first: a note number, the exact pad name, a drum role, then part of
// a name or the group. The order matters, because a loose match tried early could take a reference
// that names another pad exactly. Within a step the earlier pad in the span wins.
std::optional<uint8_t> pad_lookup(std::span<const PadRef> pads, std::string_view reference) {
  const std::string q = lower_case(trim_white_space(reference));
  // A valid number settles the search, so a pad named "36" is not found by that name. "808" is
  // over 255, hence not a note, and goes on to the name steps.
  if (const auto n = note_number(q)) {
    if (pad_on_note(pads, *n)) return *n;
    // With no pad on 44 but one on 42, "44" gives 42. The substitute must have a pad too, so a
    // returned note is one that exists in `pads`.
    if (const auto f = drum_note_fallback(*n); f && pad_on_note(pads, *f)) return *f;
    return std::nullopt;
  }
  const std::string nq = name_form(q);
  for (const PadRef& p : pads) {
    if (name_form(p.name) == nq) return p.note;
  }
  // Role words use underscores where name_form uses spaces, so the key is built again from q
  // rather than from nq.
  std::string k = q;
  for (char& c : k) {
    if (c == ' ' || c == '-') c = '_';
  }
  std::string_view role_key = k;
  for (const Word& w : kRoleWords) {
    if (w.word == role_key) {
      role_key = w.control;
      break;
    }
  }
  for (const DrumRole& role : kRoles) {
    std::string display = lower_case(role.display);
    for (char& c : display) {
      if (c == ' ') c = '_';
    }
    if (role.id != role_key && display != role_key) continue;
    if (pad_on_note(pads, role.note)) return role.note;
    // The role was recognised but its usual note has no pad. Leaving the loop instead of returning
    // lets the partial name search below still find, say, a "Kick 2" placed on another note.
    break;
  }
  for (const PadRef& p : pads) {
    if (name_form(p.name).find(nq) != std::string::npos || p.group == nq) return p.note;
  }
  return std::nullopt;
}

// Every setting is read through limited(), so stored values may be out of range or NaN and the
// voices still get values within the table's limits. Units change on the way: milliseconds to
// seconds for start and envelope, decibels to a factor for the level.
PadParams pad_voice_params(const PadSettings& s) {
  PadParams p;
  const auto v = [&](size_t row) { return limited(s, row); };
  const auto f = [&](size_t row) { return static_cast<float>(limited(s, row)); };
  // Twelve semitones double the speed: tune 12 gives 2.0, tune -12 gives 0.5, and tune 0 with 100
  // cents gives about 1.059.
  p.pitch_ratio = std::exp2((v(kPadTuneSt) + v(kPadCents) / 100.0) / 12.0);
  p.start_s = v(kPadStartMs) / 1000.0;
  p.eq_low_hz = f(kPadEqLowHz);
  p.eq_low_db = f(kPadEqLowDb);
  p.eq_mid1_hz = f(kPadEqMid1Hz);
  p.eq_mid1_db = f(kPadEqMid1Db);
  p.eq_mid1_q = f(kPadEqMid1Q);
  p.eq_mid2_hz = f(kPadEqMid2Hz);
  p.eq_mid2_db = f(kPadEqMid2Db);
  p.eq_mid2_q = f(kPadEqMid2Q);
  p.eq_high_hz = f(kPadEqHighHz);
  p.eq_high_db = f(kPadEqHighDb);
  p.trans_attack_db = f(kPadTransAttackDb);
  p.trans_sustain_db = f(kPadTransSustainDb);
  p.level_gain = static_cast<float>(db_to_gain(v(kPadLevelDb)));
  // Pan -1 to 1 becomes an angle from 0 to a quarter turn. The factor of root 2 makes the centre
  // exactly neutral, about 1.0 on both sides, while hard left gives about 1.414 and 0. The sum of
  // the squares stays at 2, so power is even across the range.
  const double a = (v(kPadPan) + 1.0) * M_PI / 4.0;
  p.pan_l = static_cast<float>(std::cos(a) * M_SQRT2);
  p.pan_r = static_cast<float>(std::sin(a) * M_SQRT2);
  p.attack_s = static_cast<float>(v(kPadAttackMs) / 1000.0);
  p.hold_s = static_cast<float>(v(kPadHoldMs) / 1000.0);
  const double decay_ms = v(kPadDecayMs);
  // The top of the range means no decay, passed on as infinity, so code reading decay_s must
  // accept it. The half millisecond of slack catches a 10000 that came back slightly low; 9999 is
  // still a real decay of 9.999 s.
  p.decay_s =
      decay_ms >= 9999.5 ? std::numeric_limits<float>::infinity() : static_cast<float>(decay_ms / 1000.0);
  p.release_s = static_cast<float>(v(kPadReleaseMs) / 1000.0);
  p.lowpass_hz = f(kPadLowpassHz);
  p.highpass_hz = f(kPadHighpassHz);
  // Resonance 0 gives 1.414, a flat response with no peak, and 1 gives 0.084, a sharp one. The
  // 0.06 floor lies below what the row's range can reach and keeps damping above zero if that
  // range or the slope is changed.
  p.damping = static_cast<float>(std::max(1.414 - 1.33 * v(kPadResonance), 0.06));
  p.drive = f(kPadDrive);
  p.vel_sens = f(kPadVelSens);
  // Rounded rather than cut off, so 2.9 means group 3. The type is signed because -1, as the kit
  // says, must stay apart from 0, none.
  p.choke = static_cast<int32_t>(std::lround(v(kPadChoke)));
  p.room = f(kPadRoom);
  p.comp_threshold_db = f(kPadCompThresholdDb);
  p.comp_ratio = f(kPadCompRatio);
  p.comp_attack_ms = f(kPadCompAttackMs);
  p.comp_release_ms = f(kPadCompReleaseMs);
  p.comp_makeup_db = f(kPadCompMakeupDb);
  // The row's limits keep this and `hit` non-negative and small, which is what makes the narrowing
  // to uint8_t lossless.
  p.sat_type = static_cast<uint8_t>(std::lround(v(kPadSatType)));
  p.hit = static_cast<uint8_t>(std::lround(v(kPadHit)));
  // Switches are stored as numbers; exactly 0.5 counts as off.
  p.gated = v(kPadGated) > 0.5;
  p.reverse = v(kPadReverse) > 0.5;
  p.mute = v(kPadMute) > 0.5;
  p.solo = v(kPadSolo) > 0.5;
  // Gains alone decide: a band at 0 dB changes nothing whatever its frequency or width. The test
  // reads the fields of p, so it has to follow their assignment above.
  p.eq_on = std::fabs(p.eq_low_db) > 0.01f || std::fabs(p.eq_mid1_db) > 0.01f ||
            std::fabs(p.eq_mid2_db) > 0.01f || std::fabs(p.eq_high_db) > 0.01f;
  // The ratio alone decides; threshold and make-up gain do not turn the compressor on. The small
  // margin keeps a ratio that is 1 but for rounding counted as off.
  p.comp_on = p.comp_ratio > 1.001f;
  return p;
}

}  // namespace vq
