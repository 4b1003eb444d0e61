// The device catalog: row order, lookup, default maps and the invariants every row must keep.
#include "engine/catalog.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

// Expected head data of one device. The position in kRows matters as much as the fields: entry i
// is compared with entry i of builtin_specs(), and the lookup test below uses fixed positions such
// as 2 for "gate" and 24 for "moravel". Inserting a device in the middle shifts those numbers too.
struct CatalogRow {
  const char* id;
  const char* name;
  bool instrument;
  // Number of parameter rows. For "eq" it is 4 rows for the whole device plus 24 bands of 10 rows:
  // 4 + 240 = 244.
  size_t params;
};

// The catalog in its fixed order.
const CatalogRow kRows[] = {
    {"eq", "EQ", false, 244},
    {"compressor", "Compressor", false, 10},
    {"gate", "Gate", false, 5},
    {"deesser", "De-esser", false, 3},
    {"saturator", "Saturator", false, 10},
    {"limiter", "Limiter", false, 3},
    {"delay", "Delay", false, 14},
    {"reverb", "Reverb", false, 14},
    {"amp", "Amp", false, 8},
    {"gravik", "Gravik", false, 10},
    {"multiband", "Multiband Compressor", false, 13},
    {"imager", "Stereo Imager", false, 3},
    {"transient", "Transient Shaper", false, 2},
    {"chorus", "Chorus", false, 5},
    {"tune", "Durid Uziz", false, 37},
    {"synth", "Basic Synth", true, 8},
    {"yorl", "Yorl", true, 501},
    {"drums", "Drum Kit", true, 12},
    {"kottel", "Kottel", true, 16},
    {"thessel", "Thessel", false, 13},
    {"wexl", "Wexl", true, 30},
    {"orvane", "Orvane", true, 30},
    {"nolla", "Nolla", false, 9},
    {"sampled", "Halvin", true, 12},
    {"moravel", "Moravel", true, 195},
    {"click", "Click", true, 5},
    {"fet", "FET Compressor", false, 7},
    {"opto", "Opto Compressor", false, 5},
    {"buscomp", "Bus Compressor", false, 8},
    {"clipper", "Clipper", false, 5},
    {"utility", "Utility", false, 4},
    {"pellam", "Pellam", false, 2},
    {"tubeeq", "Tube EQ", false, 10},
    {"retro", "Retro", false, 14},
    {"bassenh", "Bass Enhancer", false, 4},
    {"voice", "Voice Shifter", false, 13},
    {"resonance", "Resonance Suppressor", false, 11},
    {"rider", "Vocal Rider", false, 6},
    {"halftime", "Halftime / Stutter", false, 7},
    {"peregal", "Peregal", false, 9},
    {"vocoder", "Ostrel", false, 28},
    {"phaser", "Phaser", false, 8},
    {"flanger", "Flanger", false, 8},
    {"tremolo", "Tremolo / Auto-pan", false, 7},
    {"shimmer", "Shimmer Reverb", false, 10},
    {"ott", "Multiband Squash", false, 5},
    {"distortion", "Distortion", false, 12},
    {"shifter", "Frequency Shifter", false, 5},
    {"gater", "Gater", false, 5},
    {"autowah", "Auto-Wah", false, 8},
    {"pump", "Pump", false, 6},
    {"fenwyr", "Fenwyr", false, 27},
};

// Gives null both for an unknown device and for an unknown parameter. Some tests below read
// through the result directly, which holds only for pairs that are in the catalog.
const ParamSpec* find_param(std::string_view device, std::string_view name) {
  const DeviceSpec* spec = builtin_spec(device);
  if (spec == nullptr) return nullptr;
  for (const ParamSpec& p : spec->params) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

TEST(Catalog, RowsInCatalogOrderWithNamesFlagsAndCounts) {
  const auto specs = builtin_specs();
  // Fatal, since the loop indexes both tables with the same i and would run past the end of kRows
  // if the catalog were longer.
  ASSERT_EQ(specs.size(), std::size(kRows));
  for (size_t i = 0; i < specs.size(); ++i) {
    SCOPED_TRACE(kRows[i].id);
    EXPECT_EQ(specs[i].id, kRows[i].id);
    EXPECT_EQ(specs[i].name, kRows[i].name);
    EXPECT_EQ(specs[i].instrument, kRows[i].instrument);
    EXPECT_EQ(specs[i].params.size(), kRows[i].params);
    // Compares addresses: the lookup must return the catalog's own entry, not an equal one stored
    // elsewhere.
    EXPECT_EQ(builtin_spec(kRows[i].id), &specs[i]);
  }
}

TEST(Catalog, LookupByIdIsExactExceptForTheOldMoravelId) {
  const auto specs = builtin_specs();
  EXPECT_EQ(builtin_spec("ott"), &specs[45]);
  EXPECT_EQ(builtin_spec("distortion"), &specs[46]);
  EXPECT_EQ(builtin_spec("fenwyr"), &specs[51]);
  // The old id is matched whatever its letter case and leads to the "moravel" entry.
  for (const char* old_id : {"tessiv", "TESSIV", "Tessiv", "tEsSiV"}) {
    EXPECT_EQ(builtin_spec(old_id), &specs[24]) << old_id;
  }
  // The current ids have no such leniency: "EQ" and "Moravel" fail on case. A trailing space, a
  // missing letter or an extra one fails for the old id as well.
  for (const char* unknown : {"", "Moravel", "EQ", "eq ", "tessiv ", "tessi", "tessivv", "yorl\n", "nope"}) {
    EXPECT_EQ(builtin_spec(unknown), nullptr) << '"' << unknown << '"';
  }
  // An id is matched on its bytes, not on a C string prefix.
  EXPECT_EQ(builtin_spec(std::string_view("gate\0x", 6)), nullptr);
  // The view covers just the first 4 bytes of the literal, "gate", so the lookup has to go by the
  // view's length; reading on to the terminating zero would see "gatekeeper" and find nothing.
  EXPECT_EQ(builtin_spec(std::string_view("gatekeeper", 4)), &specs[2]);
}

TEST(Catalog, LookupNeverAllocates) {
  if (!alloc_counting_available()) GTEST_SKIP() << "the sanitizers own the heap: no allocation count";
  (void)builtin_spec("eq");  // first use builds the generated tables
  size_t found = 0;
  uint64_t allocations = 0;
  {
    AllocationProbe probe;
    // The comparison adds 1 for a device that is found. Summing the results also gives the loop an
    // outcome that is checked afterwards.
    for (const CatalogRow& row : kRows) found += builtin_spec(row.id) != nullptr;
    found += builtin_spec("TESSIV") != nullptr;
    found += builtin_spec("unknown") != nullptr;
    found += builtin_specs().size();
    // Read inside the scope, before the checks below run, so that allocations made by the test
    // macros cannot enter the number.
    allocations = probe.allocations();
  }
  // With 52 rows this is 52 found by id, 1 by the old id, 0 for "unknown" and 52 from the size of
  // the table: 105.
  EXPECT_EQ(found, std::size(kRows) + 1 + std::size(kRows));
  EXPECT_EQ(allocations, 0u);
}

TEST(Catalog, EqDefaultsAreSortedByteWise) {
  const ParamMap eq = builtin_default_params("eq");
  ASSERT_EQ(eq.size(), 244u);
  EXPECT_EQ(eq.begin()->first, "auto_gain");
  const auto b10 = eq.find("b10_bypass");
  const auto b1 = eq.find("b1_bypass");
  ASSERT_NE(b10, eq.end());
  ASSERT_NE(b1, eq.end());
  // At the third character '0' (0x30) meets '_' (0x5F), so "b10_bypass" comes before "b1_bypass".
  // An order by band number would put them the other way round.
  EXPECT_LT(std::distance(eq.begin(), b10), std::distance(eq.begin(), b1));
  // Entry band - 1 belongs to that band, so the last value, 100, is the default of "b24_freq".
  const double band_freqs[] = {300, 1000, 3500, 80,  120,  8000, 18000, 200,  500,   2000,  5000, 12000,
                               60,  150,  400,  800, 1500, 2500, 4500,  6500, 10000, 15000, 40,   100};
  for (int band = 1; band <= 24; ++band) {
    const std::string name = "b" + std::to_string(band) + "_freq";
    EXPECT_EQ(eq.at(name), band_freqs[band - 1]) << name;
    EXPECT_EQ(eq.at("b" + std::to_string(band) + "_dyn_thresh"), -30);
    EXPECT_EQ(eq.at("b" + std::to_string(band) + "_slope"), 12);
  }
  EXPECT_EQ(eq.at("scale"), 1);
}

TEST(Catalog, DefaultParamsHoldEveryRowAtItsDefault) {
  for (const DeviceSpec& spec : builtin_specs()) {
    SCOPED_TRACE(std::string(spec.id));
    const ParamMap defaults = builtin_default_params(spec.id);
    // Since a map keeps one entry per name, equal sizes also mean that no two rows of the device
    // share a name.
    ASSERT_EQ(defaults.size(), spec.params.size());
    for (const ParamSpec& p : spec.params) EXPECT_EQ(defaults.at(std::string(p.name)), p.def) << p.name;
  }
  // The old id works for the default map too: 195 is the parameter count of "moravel".
  EXPECT_EQ(builtin_default_params("tessiv").size(), 195u);
  EXPECT_TRUE(builtin_default_params("").empty());
  EXPECT_TRUE(builtin_default_params("no-such-device").empty());
}

bool lower_snake_case(std::string_view name) {
  // The empty test must come first, because front() and back() need at least one character.
  if (name.empty() || name.front() == '_' || name.back() == '_') return false;
  for (char c : name) {
    // The cast matters where char is signed: a byte above 0x7F would reach islower as a negative
    // value, which is undefined. Digits may stand anywhere, so "b1_on" passes.
    if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
          c == '_'))
      return false;
  }
  // Two underscores in a row are refused even though each character on its own is allowed:
  // "b1__on" fails here.
  return name.find("__") == std::string_view::npos;
}

TEST(Catalog, EveryRowKeepsTheTableInvariants) {
  // A closed list compared as exact text, so "oct" and "oct." are separate entries, and a new unit
  // in the catalog has to be added here. The empty string stands for a row without a unit.
  const std::set<std::string_view> units = {"",     "dB",   "Hz",     "ms",   "s",     "st",     "cents",
                                            "Q",    ":1",   "dB/oct", "oct",  "oct.",  "%",      "deg",
                                            "us",   "vel",  "beats",  "note", "steps", "stages", "voices",
                                            "slot", "band", "bands",  "bits", "int",   "enum",   "bool"};
  std::set<std::string_view> ids;
  for (const DeviceSpec& spec : builtin_specs()) {
    SCOPED_TRACE(std::string(spec.id));
    // insert reports false in second when the id is already in the set, which is how a duplicate
    // is caught.
    EXPECT_TRUE(ids.insert(spec.id).second);
    EXPECT_FALSE(spec.about.empty());
    std::set<std::string_view> names;
    for (const ParamSpec& p : spec.params) {
      SCOPED_TRACE(std::string(p.name));
      EXPECT_TRUE(names.insert(p.name).second) << "repeated name";
      EXPECT_TRUE(lower_snake_case(p.name));
      EXPECT_TRUE(units.count(p.unit)) << "unit '" << p.unit << "'";
      EXPECT_FALSE(p.help.empty());
      // Both bounds are inclusive, so a default may sit on the edge of its range. A NaN in one of
      // the three values fails as well, because comparisons with NaN are false.
      EXPECT_LE(p.min, p.def);
      EXPECT_LE(p.def, p.max);
      if (p.unit == "bool") {
        EXPECT_EQ(p.min, 0);
        EXPECT_EQ(p.max, 1);
      }
    }
  }
}

TEST(Catalog, FixedAboutTexts) {
  EXPECT_EQ(
      builtin_spec("gate")->about,
      "Noise gate / expander. Takes a sidechain key from another track or bus (fx_sidechain), so one track "
      "can open another.");
  EXPECT_EQ(
      builtin_spec("deesser")->about,
      "Split-band de-esser: compresses only the band above `freq` when sibilance crosses the threshold.");
  EXPECT_EQ(builtin_spec("synth")->about,
            "16-voice subtractive synth. wave 0 saw, 1 square, 2 sine, 3 triangle.");
  EXPECT_EQ(
      builtin_spec("gater")->about,
      "Tempo-synced gate with eight 16-step patterns: turns a held chord or pad into a rhythm. Follows the "
      "song position.");
}

TEST(Catalog, SharedAndEngineTables) {
  // wexl and orvane play from one parameter list.
  EXPECT_EQ(builtin_spec("wexl")->params.data(), builtin_spec("orvane")->params.data());
  EXPECT_NE(builtin_spec("wexl")->about, builtin_spec("orvane")->about);
  // The standalone distortion starts on tube; the autowah's range reads in octaves.
  EXPECT_EQ(find_param("distortion", "type")->def, 1);
  EXPECT_EQ(find_param("autowah", "range")->unit, "oct.");
  EXPECT_EQ(find_param("shimmer", "shimmer")->def, 0.4);
  EXPECT_EQ(find_param("shifter", "shift_hz")->min, -2000);
}

struct RowCase {
  const char* device;
  // Zero-based position in the device's list. In "eq" band n starts at 4 + 10 * (n - 1), with freq
  // two rows further on: for band 24 that is 4 + 230 + 2 = 236.
  size_t index;
  const char* name;
  const char* unit;
  double min, max, def;
};

TEST(Catalog, RowsAtTheirPositions) {
  const RowCase cases[] = {
      {"eq", 0, "output_db", "dB", -24, 24, 0},
      {"eq", 3, "solo_band", "band", 0, 24, 0},
      {"eq", 4, "b1_on", "bool", 0, 1, 0},
      {"eq", 13, "b1_bypass", "bool", 0, 1, 0},
      {"eq", 14, "b2_on", "bool", 0, 1, 0},
      {"eq", 236, "b24_freq", "Hz", 10, 30000, 100},
      {"eq", 243, "b24_bypass", "bool", 0, 1, 0},
      {"compressor", 9, "key_listen", "bool", 0, 1, 0},
      {"saturator", 1, "mode", "enum", 0, 8, 4},
      {"delay", 13, "heads", "enum", 0, 6, 6},
      {"reverb", 7, "decay_s", "s", 0.1, 100, 1.8},
      {"tune", 0, "mode", "enum", 0, 1, 0},
      {"tune", 24, "note_c", "enum", 0, 2, 1},
      {"tune", 35, "note_b", "enum", 0, 2, 1},
      {"tune", 36, "detune", "cents", -100, 100, 0},
      {"kottel", 8, "polyphony", "voices", 4, 64, 32},
      {"wexl", 29, "width", "", 0, 1, 0.3},
      {"sampled", 9, "string_lock", "enum", 0, 8, 0},
      {"buscomp", 3, "release_s", "s", 0.1, 1.2, 0.6},
      {"pellam", 1, "reference", "int", 0, 4, 0},
      {"rider", 0, "target_db", "dB", -40, -6, -18},
      {"halftime", 4, "pattern", "steps", 0, 255, 255},
      {"vocoder", 13, "bands", "bands", 8, 32, 20},
      {"vocoder", 27, "output_db", "dB", -24, 24, 0},
      {"phaser", 0, "stages", "stages", 2, 12, 6},
      {"gater", 0, "rate", "enum", 1, 15, 13},
      {"pump", 5, "trigger", "enum", 0, 1, 0},
      {"fenwyr", 4, "bass", "enum", -1, 2, -1},
      {"fenwyr", 26, "arp_pattern", "enum", 0, 19, 6},
      {"yorl", 1, "voices", "voices", 1, 32, 12},
      {"yorl", 20, "osc1_table", "enum", 0, 162, 0},
      {"yorl", 235, "mod1_dst", "enum", 0, 255, 0},
      {"yorl", 363, "fx_dist_pos", "slot", 1, 17, 1},
      {"moravel", 41, "slope", "enum", 0, 3, 3},
      {"moravel", 104, "seq_s1_note", "st", -24, 24, 0},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(std::string(c.device) + "/" + c.name);
    const DeviceSpec* spec = builtin_spec(c.device);
    ASSERT_NE(spec, nullptr);
    // Has to pass before the row is taken, as the index operator does not promise a bounds check.
    ASSERT_LT(c.index, spec->params.size());
    const ParamSpec& p = spec->params[c.index];
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.unit, c.unit);
    EXPECT_EQ(p.min, c.min);
    EXPECT_EQ(p.max, c.max);
    EXPECT_EQ(p.def, c.def);
  }
}

TEST(Catalog, ChoiceHelpTextsAreExact) {
  const struct {
    const char* device;
    const char* name;
    // The ellipsis is spelled here as its UTF-8 bytes, \xE2\x80\xA6, so the expectation does not
    // depend on how the compiler encodes literals. The space after it is needed: a hex escape
    // takes in as many hex digits as follow, and "B" is one.
    const char* help;
  } cases[] = {
      {"eq", "b7_type",
       "0 bell, 1 low shelf, 2 high shelf, 3 low cut, 4 high cut, 5 notch, 6 band-pass, 7 tilt"},
      {"eq", "b24_place", "0 stereo, 1 left, 2 right, 3 mid, 4 side"},
      {"tune", "key", "root note 0-11 (C=0 \xE2\x80\xA6 B=11), or by name: \"A\", \"Bb\", \"F#\""},
      {"voice", "key",
       "root note 0-11 (C=0 \xE2\x80\xA6 B=11) for quantize when not following the project; settable by name "
       "(\"A\", \"Bb\")"},
      {"tune", "note_fs",
       "custom scale: 0 off (never a target), 1 on (a target), 2 bypass (sung near this note it is left "
       "exactly "
       "as sung)"},
      {"orvane", "stutter",
       "retrigger the cut while held, tempo-synced: 0 off, 1 1/8, 2 1/16, 3 1/32, 4 1/8 triplet, 5 1/16 "
       "triplet"},
      {"delay", "heads",
       "space echo playback heads: 0 '1', 1 '2', 2 '3', 3 '1+2', 4 '2+3', 5 '1+3', 6 '1+2+3' (multiples of "
       "the "
       "time)"},
      {"gater", "rate",
       "cycle length: 1 = 4 bars, 2 = 2 bars, 3 = 1 bar, 4 = 1/2, 5 = 1/2t, 6 = 1/4d, 7 = 1/4, 8 = 1/4t, 9 = "
       "1/8d, 10 = 1/8, 11 = 1/8t, 12 = 1/16d, 13 = 1/16, 14 = 1/16t, 15 = 1/32"},
      {"fenwyr", "bass",
       "bass note under the chord: 0 off, 1 an octave below, 2 two octaves below, -1 the set's choice"},
      {"utility", "polarity", "polarity: 0 normal, 1 flipped, 2 left flipped, 3 right flipped"},
  };
  for (const auto& c : cases) {
    const ParamSpec* p = find_param(c.device, c.name);
    ASSERT_NE(p, nullptr) << c.device << "/" << c.name;
    EXPECT_EQ(p->help, c.help) << c.device << "/" << c.name;
  }
  // Both devices must offer the same wording for their rate, so a change to one text has to be
  // made in the other.
  EXPECT_EQ(find_param("gater", "rate")->help, find_param("pump", "rate")->help);
}

// The host's parameter list reads the labels of an "enum" row from its help text by this rule.
std::string trim(std::string_view s) {
  // a and b bound the part that is kept. Text made of spaces alone ends with a == b and gives an
  // empty string.
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// Splits the help text at ';' and ',' and takes a piece as a label only if it starts with the
// number that is due next, counting from 0. "0 stereo (linked), 1 mid/side (each on its own), 2
// mid only, 3 side only; settable by name" gives four labels, and the last piece is skipped for
// having no number. Returns nullopt unless the labels cover the whole range of the row.
std::optional<std::vector<std::string>> labels_from_help(const ParamSpec& p) {
  const double lo = std::round(p.min), hi = std::round(p.max);
  // Labels are counted from 0, so a row with another minimum has none: "rate" of "gater" starts at
  // 1 and "bass" of "fenwyr" at -1. The upper limit allows at most 65 choices.
  if (lo != 0 || hi < 1 || hi > 64) return std::nullopt;
  std::vector<std::string> labels;
  std::string_view rest = p.help;
  while (true) {
    const size_t cut = rest.find_first_of(";,");
    const std::string piece = trim(rest.substr(0, cut));
    size_t digits = 0;
    while (digits < piece.size() && std::isdigit(static_cast<unsigned char>(piece[digits]))) ++digits;
    // digits > 0 is tested first because stoul throws on an empty string. The number must equal
    // the count so far: in "space echo playback heads: 0 '1', 1 '2'" the first piece starts with a
    // word, so 0 is not found and the later numbers never match.
    if (digits > 0 && std::stoul(piece.substr(0, digits)) == labels.size()) {
      std::string label = trim(piece.substr(digits));
      size_t lead = 0;
      while (lead < label.size() && (label[lead] == ' ' || label[lead] == ':' || label[lead] == '=')) ++lead;
      label = label.substr(lead);
      // Cuts off an explanation in brackets: "square (choppy)" becomes "square". Without a bracket
      // find gives npos and the whole label stays.
      label = trim(label.substr(0, label.find('(')));
      if (label.empty()) return std::nullopt;
      labels.push_back(label);
    }
    // Left only after the piece has been handled, as the last choice has no separator behind it.
    if (cut == std::string_view::npos) break;
    rest = rest.substr(cut + 1);
  }
  // Rejects a list with gaps. The scale text of "voice" has "3 dorian" and "12 melodic_minor" in
  // one piece, so it yields 4 labels, too few for a range that goes up to 12.
  if (labels.size() != static_cast<size_t>(hi) + 1) return std::nullopt;
  return labels;
}

TEST(Catalog, EnumHelpTextsGiveTheirChoiceLabels) {
  // Rows whose help text lists numbered choices, with the labels the host will show.
  const struct {
    const char* device;
    const char* name;
    std::vector<std::string> labels;
  } labelled[] = {
      {"eq",
       "b1_type",
       {"bell", "low shelf", "high shelf", "low cut", "high cut", "notch", "band-pass", "tilt"}},
      {"eq", "b1_place", {"stereo", "left", "right", "mid", "side"}},
      {"saturator",
       "mode",
       {"soft", "warm", "hard clip", "fuzz", "tube preamp", "console", "tape", "pentode", "transistor"}},
      {"saturator", "oversample", {"2x", "4x"}},
      {"delay", "style", {"digital", "tape", "analog", "space echo", "ping-pong"}},
      {"reverb", "algo", {"classic", "plate", "hall", "room", "chamber", "space"}},
      {"amp", "model", {"clean", "crunch", "high gain"}},
      {"tune",
       "scale",
       {"major", "minor", "chromatic", "dorian", "phrygian", "lydian", "mixolydian", "locrian",
        "major_pentatonic", "minor_pentatonic", "blues", "harmonic_minor", "melodic_minor", "custom"}},
      {"synth", "wave", {"saw", "square", "sine", "triangle"}},
      {"drums", "kit", {"Studio", "Deep", "Electro", "Dusty"}},
      {"wexl", "keymap", {"split", "slices", "keys"}},
      {"wexl", "play", {"gate", "oneshot", "loop"}},
      {"wexl", "filter", {"off", "low-pass", "high-pass", "band-pass"}},
      {"click", "sound", {"Beep", "Wood", "Tick", "Bell"}},
      {"pellam",
       "genre",
       {"all genres", "pop", "hip-hop", "r&b", "dance", "electronic", "rock", "alternative", "metal",
        "country", "latin", "k-pop", "reggae", "singer-songwriter"}},
      {"retro", "noise_type", {"vinyl crackle", "tape hiss", "hum 50 Hz", "hum 60 Hz"}},
      {"resonance", "stereo", {"stereo", "mid/side", "mid only", "side only"}},
      {"halftime", "mode", {"halftime", "stutter", "reverse", "tape stop"}},
      {"tremolo", "shape", {"sine", "triangle", "square", "saw"}},
      {"shimmer", "pitch", {"octave up", "fifth up", "two octaves up", "octave down"}},
      {"distortion",
       "type",
       {"soft", "tube", "hard clip", "fuzz", "fold", "bitcrush", "diode", "sine fold", "downsample",
        "asymmetric"}},
      {"shifter", "mode", {"frequency shift", "ring modulator"}},
      {"autowah", "direction", {"up", "down"}},
      {"autowah", "type", {"band-pass", "low-pass"}},
      {"pump", "shape", {"sidechain", "hard duck", "swell", "reverse", "offbeat", "chop", "tremolo"}},
      {"pump", "trigger", {"tempo", "sidechain"}},
      {"fenwyr",
       "scale",
       {"major", "minor", "harmonic minor", "melodic minor", "dorian", "phrygian", "lydian", "mixolydian",
        "major pentatonic", "minor pentatonic", "blues", "locrian"}},
      {"fenwyr", "voicing", {"producer", "close", "open", "spread", "drop2", "drop3", "shell", "quartal"}},
      {"fenwyr",
       "complexity",
       {"triads", "sevenths", "as the set writes them", "one tension more", "two more"}},
      {"fenwyr", "layout", {"keyboard", "pads: 16 pads from note 36"}},
      {"fenwyr", "mode", {"chords", "scale lock only: no chords"}},
      {"fenwyr", "strum_dir", {"up", "down", "alternate"}},
  };
  // Collects "device/param" keys of the rows that must have labels; the second half of the test
  // takes an enum row not in it as one that must have none.
  std::set<std::string> expected;
  for (const auto& c : labelled) {
    const ParamSpec* p = find_param(c.device, c.name);
    ASSERT_NE(p, nullptr) << c.device << "/" << c.name;
    const auto labels = labels_from_help(*p);
    ASSERT_TRUE(labels.has_value()) << c.device << "/" << c.name;
    EXPECT_EQ(*labels, c.labels) << c.device << "/" << c.name;
    expected.insert(std::string(c.device) + "/" + c.name);
  }
  // Every other enum row of these devices is a choice row without labels; eq bands share one pattern.
  size_t enum_rows = 0;
  for (const DeviceSpec& spec : builtin_specs()) {
    // These two devices are left out of the check and of the row count at the end.
    if (spec.id == "yorl" || spec.id == "moravel") continue;
    for (const ParamSpec& p : spec.params) {
      if (p.unit != "enum") continue;
      ++enum_rows;
      std::string key = std::string(spec.id) + "/" + std::string(p.name);
      // Folds the bands onto the first one: "b7_type" is cut after its first '_' to "type" and
      // becomes "eq/b1_type", so two table entries stand for 24 bands.
      if (spec.id == "eq") key = "eq/b1_" + std::string(p.name.substr(p.name.find('_') + 1));
      // "orvane" uses the parameter list of "wexl", so it is looked up under that name.
      if (spec.id == "orvane") key = "wexl/" + std::string(p.name);
      // Fails both ways: when a listed row loses its labels, and when the wording of an unlisted
      // one starts to parse as a list of choices.
      EXPECT_EQ(labels_from_help(p).has_value(), expected.count(key) == 1) << spec.id << "/" << p.name;
    }
  }
  // 48 EQ band rows, then the other devices' choice rows.
  EXPECT_EQ(enum_rows, 48u + 81u);
}

}  // namespace
}  // namespace vq
