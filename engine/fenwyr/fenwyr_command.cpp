// fenwyr_set: arguments to parameters and state, and the description of the resulting set-up.
#include "engine/fenwyr/fenwyr_command.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/catalog.h"
#include "engine/fenwyr/chord_sets.h"
#include "engine/fenwyr/performance.h"
#include "engine/fenwyr/rhythms.h"
#include "engine/fenwyr/theory_detail.h"
#include "engine/util/saturate.h"
#include "engine/util/text.h"

namespace vq {

namespace {

// Turns the JSON arguments of one command into clamped parameter values and a changed state, then
// describes the resulting set-up as JSON. fenwyr_set unpacks the state from the snapshot,
// fenwyr_set_command passes the arguments through small setters in a fixed order, and the first
// error text ends the run. Parameter writes here go through set_fenwyr_param, which takes these
// row numbers. The order carries meaning: a set lays down scale and tonic, key and scale may
// override them, and custom chords come last because they are read in the key then stored. The
// state is written back before the description, which reads it from the snapshot again.
enum Row : size_t {
  kKey = fenwyr_row("key"),
  kScale = fenwyr_row("scale"),
  kVoicing = fenwyr_row("voicing"),
  kVoices = fenwyr_row("voices"),
  kBass = fenwyr_row("bass"),
  kTop = fenwyr_row("top"),
  kRegister = fenwyr_row("register"),
  kLead = fenwyr_row("lead"),
  kComplexity = fenwyr_row("complexity"),
  kBaseNote = fenwyr_row("base_note"),
  kLayout = fenwyr_row("layout"),
  kOutside = fenwyr_row("outside"),
  kMode = fenwyr_row("mode"),
  kVelocity = fenwyr_row("velocity"),
  kAccent = fenwyr_row("accent"),
  kStrumMs = fenwyr_row("strum_ms"),
  kStrumDir = fenwyr_row("strum_dir"),
  kHumanizeMs = fenwyr_row("humanize_ms"),
  kHumanizeVel = fenwyr_row("humanize_vel"),
  kLatch = fenwyr_row("latch"),
  kArp = fenwyr_row("arp"),
  kArpRate = fenwyr_row("arp_rate"),
  kArpOctaves = fenwyr_row("arp_octaves"),
  kArpGate = fenwyr_row("arp_gate"),
  kArpPattern = fenwyr_row("arp_pattern"),
};

// A name's position is the stored parameter value. Position 0 defers to the set's own style, and
// fenwyr_description clamps to 7, so a new name needs that bound raised as well.
const std::vector<std::string_view> kVoicingNames = {"producer", "close", "open",  "spread",
                                                     "drop2",    "drop3", "shell", "quartal"};
// The positions are the numbers the device's step code branches on: 1 to 4 play single notes, 6
// follows a rhythm row, and 5 strikes the whole pool at each step. Reordering the names would
// change what stored settings play.
const std::vector<std::string_view> kArpNames = {"off", "up", "down", "updown", "random", "chord", "pattern"};
// The positions match the device's strum test: 1 runs from the top note down and 2 flips direction
// with each strummed chord.
constexpr std::array<std::string_view, 3> kStrumNames = {"up", "down", "alternate"};
// Indexed by the same 0, 1, 2 that set_outside stores: the device drops a key outside the chords
// at 0 and snaps it to the scale at 2.
constexpr std::array<std::string_view, 3> kOutsideTexts = {"chords only (ignored)", "passed through",
                                                           "snapped into the key"};
// One fixed spelling per pitch class, used only to label trigger keys. The notes of the chords
// themselves are spelled separately, so these names do not follow the key.
constexpr std::array<std::string_view, 12> kTriggerNames = {"C",  "C#", "D",  "Eb", "E",  "F",
                                                            "F#", "G",  "Ab", "A",  "Bb", "B"};

// The lookup runs once, on the first call, and the pointer is then reused. It is dereferenced
// unchecked, so the built-in catalogue must hold this device.
const DeviceSpec& spec() {
  static const DeviceSpec* const s = builtin_spec("fenwyr");
  return *s;
}

std::string without(std::string_view text, std::string_view drop) {
  std::string out;
  for (char c : text) {
    if (drop.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

std::string join(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::string_view n : names) out += (out.empty() ? "" : ", ") + std::string(n);
  return out;
}

// The pointer looks into args and lives no longer than they do. A member that is present but JSON
// null still gives a pointer, so callers must test the type themselves.
const Json* member(const Json& args, const char* key) {
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// JSON has no number for NaN or infinity, so those are reported as null.
Json stored(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// Rounds and then clamps to 0..hi, so the result can index a name table whatever the map holds.
// The caller must pass the table's last index, such as 6 for the seven arp names.
int index_of(const ParamMap& params, size_t row, int hi) {
  return std::clamp(round_saturate<int>(fenwyr_param(&params, row)), 0, hi);
}

using Error = std::optional<std::string>;

// Takes the whole argument object as well as the set's name, because the set's tonic applies only
// when the same call brings no "key". The set's scale is written either way and may be overridden
// by the later steps.
Error set_chord_set(const Json& args, const std::string& text, ParamMap& params, FenwyrState& state) {
  const ChordSet* set = find_chord_set(text);
  if (set == nullptr) {
    std::vector<std::string_view> names;
    for (const ChordSet& s : chord_sets()) names.push_back(s.name);
    return "no set '" + text + "'. Sets: " + join(names);
  }
  state.set = fenwyr::fold_name(set->name);
  // Custom chords stand in for the old set's rows, so choosing a set drops them. A "chords"
  // argument in the same call runs later and can fill them again.
  state.custom.clear();
  set_fenwyr_param(params, kScale, set->key.scale);
  if (member(args, "key") == nullptr) {
    set_fenwyr_param(params, kKey, set->key.tonic.pitch_class());
    state.tonic = note_text(set->key.tonic);
  }
  return std::nullopt;
}

// The tonic is kept twice: its pitch class in the parameter and its spelling in the state, since
// one pitch class cannot tell F# from Gb.
Error set_key(const Json& args, ParamMap& params, FenwyrState& state) {
  ArgKey given = arg_key(args);
  if (given.error) return given.error;
  if (!given.key) return std::nullopt;
  const std::string tonic = note_text(given.key->tonic);
  set_fenwyr_param(params, kKey, given.key->tonic.pitch_class());
  state.tonic = tonic;
  // The tonic as the note reader consumed it ("F♯" is three bytes, "F#" two): anything after it names
  // a scale.
  const std::string_view text = trim_white_space(member(args, "key")->get_ref<const std::string&>());
  const std::optional<NotePrefix> read = parse_note_prefix(text);
  // "F# minor" is 8 bytes with a tonic of 2, so its scale is stored. A bare "F#" leaves the scale
  // alone, which lets a new tonic keep the scale the set has just written.
  if (read && text.size() > read->length) set_fenwyr_param(params, kScale, given.key->scale);
  return std::nullopt;
}

// Numbers go straight to the parameter's clamp, and only text is checked against the word list.
// Null, booleans and other types store 0, the same as "any".
Error set_top(const Json& v, ParamMap& params) {
  if (v.is_number()) {
    set_fenwyr_param(params, kTop, v.get<double>());
    return std::nullopt;
  }
  if (!v.is_string()) {
    set_fenwyr_param(params, kTop, 0);
    return std::nullopt;
  }
  const std::string t = lower_case(trim_white_space(v.get_ref<const std::string&>()));
  struct Word {
    std::string_view word;
    int value;
  };
  // The value is the chord degree wanted on top, with 0 for no preference. The text is lower-cased
  // before the comparison, so these words must stay in lower case.
  constexpr Word kWords[] = {{"", 0},      {"any", 0},   {"auto", 0},   {"root", 1},    {"1", 1},
                             {"3", 3},     {"3rd", 3},   {"third", 3},  {"5", 5},       {"5th", 5},
                             {"fifth", 5}, {"7", 7},     {"7th", 7},    {"seventh", 7}, {"9", 9},
                             {"9th", 9},   {"ninth", 9}, {"tension", 9}};
  for (const Word& w : kWords) {
    if (t == w.word) {
      set_fenwyr_param(params, kTop, w.value);
      return std::nullopt;
    }
  }
  return "top is any, root, 3, 5, 7 or 9";
}

// The words stand for MIDI notes, and text holding a number is read as the note itself, so "60"
// and 60 store the same value. Null and other types store 0, as "auto" and "set" do.
Error set_register(const Json& v, ParamMap& params) {
  if (v.is_number()) {
    set_fenwyr_param(params, kRegister, v.get<double>());
    return std::nullopt;
  }
  if (!v.is_string()) {
    set_fenwyr_param(params, kRegister, 0);
    return std::nullopt;
  }
  const std::string t = lower_case(trim_white_space(v.get_ref<const std::string&>()));
  double value = 0;
  if (t == "low") {
    value = 55;
  } else if (t == "mid" || t == "middle") {
    value = 64;
  } else if (t == "high") {
    value = 74;
  } else if (t == "auto" || t == "set") {
    value = 0;
  } else if (const auto n = theory_detail::read_decimal(t)) {
    value = *n;
  } else {
    return "register is a MIDI note or low / mid / high";
  }
  set_fenwyr_param(params, kRegister, value);
  return std::nullopt;
}

// True means 1, the plain upward arpeggio. Null, lists and objects match no branch and leave the
// value at 0, which switches the arpeggiator off.
Error set_arp(const Json& v, ParamMap& params) {
  double value = 0;
  if (v.is_boolean()) {
    value = v.get<bool>() ? 1 : 0;
  } else if (v.is_number()) {
    value = v.get<double>();
  } else if (v.is_string()) {
    const auto i = name_index(kArpNames, v.get_ref<const std::string&>());
    if (!i) return "arp is off, up, down, updown, random, chord or pattern";
    value = static_cast<double>(*i);
  }
  set_fenwyr_param(params, kArp, value);
  return std::nullopt;
}

// Text is tried as a plain count of beats first and as a note value second: "0.5" stays 0.5, while
// "1/16" becomes 0.25. Any other type leaves beats empty and is an error here, unlike in set_arp.
Error set_arp_rate(const Json& v, ParamMap& params) {
  std::optional<double> beats;
  if (v.is_number()) {
    beats = v.get<double>();
  } else if (v.is_string()) {
    const std::string t = lower_case(trim_white_space(v.get_ref<const std::string&>()));
    beats = theory_detail::read_decimal(t);
    if (!beats) beats = parse_grid_beats(t);
  }
  if (!beats) return "arp_rate is beats or a note value like 1/16";
  set_fenwyr_param(params, kArpRate, *beats);
  return std::nullopt;
}

Error set_outside(const std::string& text, ParamMap& params) {
  std::string t = lower_case(trim_white_space(text));
  // Spaces and hyphens become underscores, so "Scale Lock", "scale-lock" and "scale_lock" all
  // reach the same comparison.
  std::replace(t.begin(), t.end(), ' ', '_');
  std::replace(t.begin(), t.end(), '-', '_');
  int value = -1;
  if (t == "off" || t == "ignore" || t == "chords_only") value = 0;
  if (t == "pass" || t == "through" || t == "pass_through") value = 1;
  if (t == "snap" || t == "lock" || t == "scale_lock") value = 2;
  if (value < 0) return "outside is chords_only, pass or scale_lock";
  set_fenwyr_param(params, kOutside, value);
  return std::nullopt;
}

// Replaces the whole custom list instead of merging into it. An entry's position is its slot, so
// blank or non-text entries leave that slot empty rather than moving later ones up, and entries
// past the twelfth are ignored. The slots are built aside and moved in at the end, so a chord that
// does not parse leaves the earlier list intact.
Error set_chords(const Json& list, ParamMap& params, FenwyrState& state) {
  const Key key = key_from_params(params, state);
  std::vector<std::optional<std::string>> slots(12);
  for (size_t i = 0; i < list.size() && i < 12; ++i) {
    const Json& e = list[i];
    if (!e.is_string()) continue;
    const std::string_view text = trim_white_space(e.get_ref<const std::string&>());
    if (text.empty()) continue;
    Result<Chord> chord = parse_chord_any(text, key);
    if (!chord) return chord.error();
    // Stored as a numeral against the tonic, not as the text given, so the slot holds the chord's
    // place in the key.
    slots[i] = chord_numeral(*chord, key.tonic);
  }
  state.custom = std::move(slots);
  return std::nullopt;
}

}  // namespace

// NaN needs its own case because std::clamp compares false against both bounds and would let it
// through; infinities clamp normally. The row is not checked, so it must be a valid table index.
// Nothing is rounded here: index_of rounds when it reads.
void set_fenwyr_param(ParamMap& params, size_t row, double value) {
  const ParamSpec& p = spec().params[row];
  params[std::string(p.name)] = std::isnan(value) ? p.min : std::clamp(value, p.min, p.max);
}

std::optional<size_t> name_index(const std::vector<std::string_view>& names, std::string_view text) {
  const std::string_view t = trim_white_space(text);
  // Only the text loses its hyphens, not the names. "up-down" becomes "updown" and matches, while
  // a name that itself holds a hyphen still matches through the unstripped text.
  const std::string plain = without(t, "-");
  for (size_t i = 0; i < names.size(); ++i) {
    if (equals_ignoring_ascii_case(t, names[i]) || equals_ignoring_ascii_case(plain, names[i])) return i;
  }
  return std::nullopt;
}

// A plain positive number is already in beats. Otherwise a trailing t scales by 2/3 and a trailing
// dot or d by 1.5, and the rest must be a fraction of a whole note: "3/16d" gives 1.5 * 3 * 4 / 16
// = 1.125 beats.
std::optional<double> parse_grid_beats(std::string_view text) {
  std::string_view t = trim_white_space(text);
  if (const auto n = theory_detail::read_decimal(t); n && *n > 0) return *n;
  double factor = 1.0;
  if (!t.empty() && (t.back() == 't' || t.back() == 'T')) {
    factor = 2.0 / 3.0;
    t.remove_suffix(1);
  } else if (!t.empty() && (t.back() == '.' || t.back() == 'd' || t.back() == 'D')) {
    factor = 1.5;
    t.remove_suffix(1);
  }
  const size_t slash = t.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto n = theory_detail::read_decimal(trim_white_space(t.substr(0, slash)));
  const auto m = theory_detail::read_decimal(trim_white_space(t.substr(slash + 1)));
  // Refusing zero and negative parts keeps the division below defined and the result positive.
  if (!n || !m || *n <= 0 || *m <= 0) return std::nullopt;
  return factor * *n * 4.0 / *m;
}

// Arguments that are not an object change nothing and count as success. In the conditions below, e
// is assigned only when the argument is present, and it tests true only when it holds an error
// text.
std::optional<std::string> fenwyr_set_command(const Json& args, ParamMap& params, FenwyrState& state) {
  if (!args.is_object()) return std::nullopt;
  // A value of another type is skipped silently, so null here leaves the parameter as it was,
  // whereas null for "top", "register" or "arp" resets it.
  const auto number = [&](const char* key, size_t row) {
    if (const Json* v = member(args, key); v && v->is_number())
      set_fenwyr_param(params, row, v->get<double>());
  };
  const auto boolean = [&](const char* key, size_t row) {
    if (const Json* v = member(args, key); v && v->is_boolean())
      set_fenwyr_param(params, row, v->get<bool>() ? 1 : 0);
  };
  const auto text = [&](const char* key) -> const std::string* {
    const Json* v = member(args, key);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
  };
  Error e;
  // Must come before key and scale, which refine what the set wrote. With all three given, the
  // tonic comes from "key" and the scale from "scale".
  if (const std::string* t = text("set"); t && (e = set_chord_set(args, *t, params, state))) return e;
  if (text("key") && (e = set_key(args, params, state))) return e;
  if (const std::string* t = text("scale")) {
    const std::optional<unsigned> scale = parse_scale(*t);
    if (!scale) return "unknown scale '" + *t + "'";
    set_fenwyr_param(params, kScale, *scale);
  }
  if (const std::string* t = text("voicing")) {
    std::optional<size_t> found;
    // Dropping spaces and hyphens lets "Drop 2" and "drop-2" both reach "drop2", which is position
    // 4.
    const std::string squeezed = without(lower_case(trim_white_space(*t)), " -");
    for (size_t i = 0; i < kVoicingNames.size() && !found; ++i) {
      if (equals_ignoring_ascii_case(trim_white_space(*t), kVoicingNames[i]) || squeezed == kVoicingNames[i])
        found = i;
    }
    if (!found) return "voicing is one of " + join(kVoicingNames);
    set_fenwyr_param(params, kVoicing, static_cast<double>(*found));
  }
  number("voices", kVoices);
  number("bass", kBass);
  if (const Json* v = member(args, "top"); v && (e = set_top(*v, params))) return e;
  if (const Json* v = member(args, "register"); v && (e = set_register(*v, params))) return e;
  number("complexity", kComplexity);
  boolean("lead", kLead);
  number("strum_ms", kStrumMs);
  number("velocity", kVelocity);
  number("accent", kAccent);
  number("humanize_ms", kHumanizeMs);
  number("humanize_vel", kHumanizeVel);
  number("arp_octaves", kArpOctaves);
  number("arp_gate", kArpGate);
  number("base_note", kBaseNote);
  if (const std::string* t = text("strum")) {
    std::optional<size_t> dir;
    for (size_t i = 0; i < kStrumNames.size() && !dir; ++i) {
      if (equals_ignoring_ascii_case(*t, kStrumNames[i])) dir = i;
    }
    if (!dir) return "strum is up, down or alternate";
    set_fenwyr_param(params, kStrumDir, static_cast<double>(*dir));
  }
  boolean("latch", kLatch);
  if (const Json* v = member(args, "arp"); v && (e = set_arp(*v, params))) return e;
  if (const Json* v = member(args, "arp_rate"); v && (e = set_arp_rate(*v, params))) return e;
  if (const std::string* t = text("arp_pattern")) {
    const std::optional<size_t> row = rhythm_by_name(*t);
    if (!row) {
      std::vector<std::string_view> ids;
      for (const RhythmName& r : RHYTHM_NAMES) ids.push_back(r.id);
      return "arp_pattern is one of " + join(ids);
    }
    set_fenwyr_param(params, kArpPattern, static_cast<double>(*row));
  }
  if (const std::string* t = text("layout"))
    set_fenwyr_param(params, kLayout, equals_ignoring_ascii_case(*t, "pads") ? 1 : 0);
  if (const std::string* t = text("outside"); t && (e = set_outside(*t, params))) return e;
  if (const std::string* t = text("mode")) {
    // The text is searched rather than compared, so "scale_lock", "Scale lock" and "lock" all
    // select the scale lock. Text with neither word selects chords.
    const std::string low = lower_case(*t);
    set_fenwyr_param(params, kMode,
                     low.find("scale") != std::string::npos || low.find("lock") != std::string::npos ? 1 : 0);
  }
  // Last on purpose: the chords are read in the key this call has settled, and an earlier "set"
  // has already emptied the custom list they replace.
  if (const Json* v = member(args, "chords"); v && v->is_array() && (e = set_chords(*v, params, state)))
    return e;
  return std::nullopt;
}

// Works from the derived chord rows rather than the raw map alone, so the voicing figures are
// those in effect after set and parameters are combined. Choices are clamped to their name tables,
// and raw numbers pass through stored.
Json fenwyr_description(const DeviceSnapshot& snapshot) {
  const ParamMap& params = snapshot.params;
  const FenwyrState state = fenwyr_state_from_json(snapshot.state);
  const ChordRows rows = fenwyr_chords_from_params(&params, state);
  const int base = std::clamp(round_saturate<int>(fenwyr_param(&params, fenwyr_row("base_note"))), 0, 255);
  const bool pads = fenwyr_param(&params, fenwyr_row("layout")) > 0.5;

  Json keys = Json::array();
  // All rows are voiced in one call, and the results are picked out by row index below, not by
  // loop position.
  const std::vector<Voicing> voicings = voice_rows(rows);
  for (const ChordRow& row : rows.rows) {
    const Voicing& v = voicings[row.index];
    const int note = fenwyr_trigger_key(row.index, pads, base);

    Json spelled = Json::array();
    const std::vector<SpelledNote> spellings = chord_note_spellings(row.chord);
    // A slash bass outside the chord is listed first, so C over D reads D, C, E, G. One that is
    // already a chord note, as in C over E, is not listed twice.
    if (row.chord.bass && std::find(spellings.begin(), spellings.end(), *row.chord.bass) == spellings.end()) {
      spelled.push_back(note_text(*row.chord.bass));
    }
    for (const SpelledNote& n : spellings) spelled.push_back(note_text(n));
    std::array<uint8_t, 12> sounding{};
    // Only the first count entries of the array are notes; the rest is zero filling and must not
    // reach the reply.
    const uint8_t count = voicing_notes(v, sounding);
    const std::vector<uint8_t> midi(sounding.begin(), sounding.begin() + count);
    const ChordFunction function = approach_chords(row.chord, rows.key);
    keys.push_back({
        {"key", std::string(kTriggerNames[static_cast<size_t>(note % 12)]) + std::to_string(note / 12 - 1)},
        {"note", note},
        {"slot", row.index},
        {"role", row.label},
        {"number", row.number},
        {"chord", chord_symbol(row.chord)},
        {"spelled", spelled},
        {"roman", chord_numeral(row.chord, rows.key.tonic)},
        {"function", chord_role_label(function)},
        {"kind", std::string(chord_kind_word(function.kind))},
        {"plays", {{"midi", midi}, {"names", spell_notes(midi, row.chord, rows.key)}}},
    });
  }

  const int voicing = index_of(params, fenwyr_row("voicing"), 7);
  const VoicingStyle& style = *rows.set->style;
  const std::string style_text =
      voicing == 0 ? "producer (" + std::string(style.name) + ": " + std::string(style.description) + ")"
                   : std::string(kVoicingNames[static_cast<size_t>(voicing)]);
  // Zero means no fixed velocity: a chord then takes the velocity of the key that was struck, so
  // the reply says so instead of showing 0.
  const double velocity = fenwyr_param(&params, fenwyr_row("velocity"));
  Json out;
  out["plugin"] = snapshot.track;
  out["bypass"] = snapshot.bypass;
  out["set"] = rows.set->name;
  out["genre"] = rows.set->genre;
  out["moods"] = rows.set->moods;
  out["about"] = rows.set->about;
  out["key"] = key_name(rows.key);
  out["set_key"] = key_name(rows.set->key);
  out["voicing"] = {
      {"style", style_text},
      {"voices", rows.voicing.voices},
      {"bass", rows.voicing.bass},
      {"top", rows.voicing.top},
      {"register", rows.voicing.register_note},
      {"range", {rows.voicing.range_lo, rows.voicing.range_hi}},
      {"voice_leading", rows.voicing.lead != 0},
      {"complexity", stored(fenwyr_param(&params, fenwyr_row("complexity")))},
  };
  out["playing"] = {
      {"strum_ms", stored(fenwyr_param(&params, fenwyr_row("strum_ms")))},
      {"strum", std::string(kStrumNames[static_cast<size_t>(index_of(params, fenwyr_row("strum_dir"), 2))])},
      {"velocity", velocity > 0 ? stored(velocity) : Json("as played")},
      {"humanize_ms", stored(fenwyr_param(&params, fenwyr_row("humanize_ms")))},
      {"latch", fenwyr_param(&params, fenwyr_row("latch")) > 0.5},
      {"arp", std::string(kArpNames[static_cast<size_t>(index_of(params, fenwyr_row("arp"), 6))])},
      {"arp_rate_beats", stored(fenwyr_param(&params, fenwyr_row("arp_rate")))},
      {"arp_octaves", stored(fenwyr_param(&params, fenwyr_row("arp_octaves")))},
  };
  out["mode"] = fenwyr_param(&params, fenwyr_row("mode")) > 0.5 ? "scale_lock (melody kept in key, no chords)"
                                                                : "chords";
  out["layout"] = pads
                      ? "pads: 16 pads from C1 (36): main 1-7, colour 1-5, rich 1-4"
                      : "keys: white keys of the first octave = the 7 chords, next octave = richer versions, "
                        "black keys = colour chords";
  // These bounds mirror the device's key test: pads sit at 36 to 51 whatever the base note, while
  // the keys layout covers 24 keys from it, so a base of 48 gives 48 to 71.
  out["trigger_range"] = pads ? Json::array({36, 51}) : Json::array({base, base + 23});
  out["outside"] =
      std::string(kOutsideTexts[static_cast<size_t>(index_of(params, fenwyr_row("outside"), 2))]);
  out["keys"] = std::move(keys);
  return out;
}

// The state is edited as an unpacked copy, so an error leaves the snapshot's stored state
// untouched. A true "match_song_key" is refused before anything is changed; false or a value of
// another type is ignored.
CommandReply fenwyr_set(DeviceSnapshot& snapshot, const Json& args) {
  if (args.is_object()) {
    const auto it = args.find("match_song_key");
    if (it != args.end() && it->is_boolean() && it->get<bool>()) {
      return CommandReply::error("matching the song's key happens in Velquor, the free DAW");
    }
  }
  FenwyrState state = fenwyr_state_from_json(snapshot.state);
  if (std::optional<std::string> error = fenwyr_set_command(args, snapshot.params, state)) {
    return CommandReply::error(std::move(*error));
  }
  // Must precede the description, which unpacks the state from the snapshot and would otherwise
  // report the old set, tonic and custom chords.
  snapshot.state = fenwyr_state_to_json(state);
  return CommandReply::value(fenwyr_description(snapshot));
}

}  // namespace vq
