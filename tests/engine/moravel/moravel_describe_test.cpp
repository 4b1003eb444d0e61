// The Moravel patch description, the changed parameters and the preset suggestions.
#include "engine/moravel/moravel_describe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/moravel/moravel_presets.h"
#include "engine/moravel/moravel_values.h"

namespace vq {
namespace {

// Checks the text side of a patch: how parameter maps turn into sentences, which values count as
// changed, and which presets are offered for a search word. The describing tests pass small maps
// holding just the rows of interest and rely on absent rows being read at their defaults, so each
// expected text shows the effect of those few rows. The suggestion tests compare the results with
// a plain search over the same library, so they keep up with presets being added.
Json describe(const ParamMap& m) { return moravel_describe_patch(m, std::nullopt); }

TEST(MoravelDescribe, TheDefaultPatchInWords) {
  const Json d = describe({});
  // The whole object is compared, so a section that is added, dropped or reworded fails here. The
  // sections for the arpeggio and the sequencer are absent because both are off.
  const Json expected = Json::parse(R"({
    "age": 0.2,
    "amp_env": "A 1 ms D 300 ms S 1.00 R 110 ms, velocity 0.30",
    "changed": {},
    "filter": "ladder 24 dB, cutoff 1.20 kHz, resonance 0.15, drive 0.15, keytrack third, envelope +0.40",
    "filter_env": "A 1 ms D 320 ms S 0.25 R 220 ms, velocity 0.30",
    "glide": "off",
    "instrument": "Moravel",
    "level_db": -6,
    "lfos": ["lfo1 triangle 5.50 Hz"],
    "mixer": [],
    "mods": ["lfo1 -> pitch +0.48 st x mod wheel"],
    "oscillators": ["osc1 saw 8', level 0.80", "osc2 saw 8' +6 ct, level 0.80", "osc3 triangle 8' -5 ct, level 0.00"],
    "output": [],
    "preset": null,
    "voicing": "mono, last note priority, envelopes retrigger"
  })");
  EXPECT_EQ(d, expected) << d.dump(2);
  // A full table of defaults must read the same as an empty map, which shows that missing rows are
  // filled in and not reported as zero.
  EXPECT_EQ(describe(moravel_default_params()), expected);
}

TEST(MoravelDescribe, EachSectionFollowsItsRows) {
  // Several rows sit on a boundary. A cutoff of 999.6 is still below 1000, so it stays in Hz and
  // rounds to "1000 Hz", where 1200 reads "1.20 kHz". Resonance is called self-oscillating at 0.89
  // but not at 0.88. A slope of 4 lies past the four choices, 0 to 3, and prints "?". An LFO is
  // listed while a route uses it, so setting mod1_amount to 0 empties both lists. An amount of
  // -0.5 on the cutoff reads -2.50 octaves, so full scale is five octaves.
  const struct {
    ParamMap params;
    const char* key;
    Json value;  // a text, or the array of texts
  } cases[] = {
      {{{"cutoff", 999.6}},
       "filter",
       "ladder 24 dB, cutoff 1000 Hz, resonance 0.15, drive 0.15, keytrack third, envelope +0.40"},
      {{{"resonance", 0.89}, {"bass_comp", 1}},
       "filter",
       "ladder 24 dB, cutoff 1.20 kHz, resonance 0.89 (self-oscillating), drive 0.15, keytrack third, "
       "envelope "
       "+0.40, bass kept"},
      {{{"resonance", 0.88}, {"slope", 4}},
       "filter",
       "ladder ? dB, cutoff 1.20 kHz, resonance 0.88, drive 0.15, keytrack third, envelope +0.40"},
      {{{"glide_ms", 1000}}, "glide", "1.00 s exponential, always"},
      {{{"glide_ms", 40}, {"glide_mode", 1}}, "glide", "40 ms exponential, legato"},
      {{{"mod1_amount", 0}}, "mods", Json::array()},
      {{{"mod1_amount", 0}}, "lfos", Json::array()},
      {{{"mod2_src", 2}, {"mod2_dst", 3}, {"mod2_amount", -0.5}},
       "mods",
       Json::array({"lfo1 -> pitch +0.48 st x mod wheel", "lfo2 -> cutoff -2.50 oct"})},
      {{{"mod2_src", 2}, {"mod2_dst", 3}, {"mod2_amount", -0.5}, {"lfo2_sync", 8}, {"lfo2_retrig", 1}},
       "lfos",
       Json::array({"lfo1 triangle 5.50 Hz", "lfo2 triangle 1/8d, restarts per note"})},
      {{{"osc3_lfo", 1}, {"osc3_keytrack", 0}},
       "oscillators",
       Json::array({"osc1 saw 8', level 0.80", "osc2 saw 8' +6 ct, level 0.80",
                    "osc3 triangle 8' -5 ct, low range (modulator), keyboard off, level 0.00"})},
      {{{"osc1_semi", 7}, {"osc1_wave", 6}, {"osc2_sync", 1}, {"osc2_semi", -0.5}},
       "oscillators",
       Json::array({"osc1 variable 8' shape 0.50 +7 st, level 0.80",
                    "osc2 saw 8' -0.5 st +6 ct, hard-synced to osc1, level 0.80",
                    "osc3 triangle 8' -5 ct, level 0.00"})},
      {{{"mix_sub", 0.5}, {"mix_noise", 0.3}, {"noise_type", 1}, {"feedback", 0.25}},
       "mixer",
       Json::array({"sub -1 oct square 0.50", "pink noise 0.30", "feedback (overdrive loop) 0.25"})},
      {{{"delay_on", 1}}, "output", Json::array({"tape delay 1/8 feedback 0.35 mix 0.22"})},
      {{{"delay_on", 1}, {"delay_sync", 0}, {"out_drive", 0.5}, {"spring_on", 1}},
       "output",
       Json::array(
           {"output drive 0.50", "tape delay 350 ms feedback 0.35 mix 0.22", "spring decay 0.50 mix 0.20"})},
      {{{"arp_on", 1}, {"arp_swing", 0.17}, {"arp_latch", 1}},
       "arp",
       "up 1 oct, 1/16 gate 0.50 swing 0.17, latched"},
      {{{"seq_on", 1},
        {"seq_length", 4},
        {"seq_s2_note", 12},
        {"seq_s2_accent", 1},
        {"seq_s3_on", 0},
        {"seq_s4_note", -5},
        {"seq_s4_glide", 1},
        {"seq_s4_tie", 1}},
       "seq",
       "4 steps of 1/16, gate 0.50: 0 12! r -5/~"},
      {{{"voicing", 1}}, "voicing", "duo (two notes: low on osc1/osc3/sub, high on osc2)"},
      {{{"aenv_loop", 1}, {"aenv_velocity", 0}, {"aenv_decay_ms", 1500}},
       "amp_env",
       "A 1 ms D 1.50 s S 1.00 R 110 ms, looping"},
  };
  for (const auto& c : cases) {
    const Json d = describe(c.params);
    EXPECT_EQ(d[c.key], c.value) << c.key << ": " << d[c.key].dump();
  }
  // When switched off, these two leave out their key altogether, unlike the mixer and the output,
  // which stay as empty lists.
  EXPECT_FALSE(describe({}).contains("arp"));
  EXPECT_FALSE(describe({}).contains("seq"));
}

TEST(MoravelDescribe, NonFiniteNumbersAreNullAndThePresetNamed) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Json d =
      moravel_describe_patch({{"age", nan}, {"level_db", INFINITY}, {"cutoff", nan}}, "Rubber Funk");
  // JSON has no way to write NaN or infinity, so such values have to be given as null.
  EXPECT_TRUE(d["age"].is_null());
  EXPECT_TRUE(d["level_db"].is_null());
  EXPECT_EQ(d["preset"], "Rubber Funk");
  // NaN is never a change; an infinity always is.
  EXPECT_FALSE(d["changed"].contains("cutoff"));
  // The infinite level is listed among the changes, but its value is again null.
  EXPECT_TRUE(d["changed"]["level_db"].is_null());
}

TEST(MoravelChanged, OnlyTableRowsAwayFromTheirDefaults) {
  EXPECT_TRUE(moravel_non_default_params(moravel_default_params()).empty());
  // A name outside the parameter table is ignored, not reported as a change.
  EXPECT_TRUE(moravel_non_default_params({{"threshold_db", -20}}).empty());
  // The comparison has a small tolerance: a difference of 0.0000000005 counts as equal, while the
  // 0.01 on the next line is a change.
  EXPECT_TRUE(moravel_non_default_params({{"cutoff", 1200.0000000005}}).empty());
  EXPECT_EQ(moravel_non_default_params({{"cutoff", 1200.01}}), (ParamMap{{"cutoff", 1200.01}}));
  // The zero for osc1_wave is reported, since a value counts as changed by its distance from the
  // default and not by being other than zero.
  const ParamMap m = moravel_non_default_params({{"osc1_wave", 0}, {"cutoff", 300}, {"aenv_attack_ms", 20}});
  std::vector<std::string> names;
  for (const auto& [k, v] : m) names.push_back(k);
  // The names come out in alphabetical order, whatever the order they were given in.
  EXPECT_EQ(names, (std::vector<std::string>{"aenv_attack_ms", "cutoff", "osc1_wave"}));
}

// Drains the suggestions into a list. They are handed out one at a time, and an empty optional
// marks the end.
std::vector<std::string> suggest(const std::vector<std::string>& words, size_t limit) {
  std::vector<std::string> out;
  MoravelPresetSuggestions s = moravel_preset_suggestions(moravel_presets_library(), words, limit);
  while (std::optional<std::string> n = s.next()) out.push_back(*n);
  return out;
}

TEST(MoravelSuggestions, WordsFindNamesAndTagsInLibraryOrder) {
  // The limit has to be above the number of matches, or the count below would miss some of them.
  const std::vector<std::string> pad = suggest({"pad"}, 100);
  ASSERT_FALSE(pad.empty());
  for (const MoravelPreset& p : moravel_presets_library()) {
    std::string lower = p.name;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool hit = lower.find("pad") != std::string::npos;
    // Tags are searched as they stand, without lowering, so this check expects them to be in lower
    // case already.
    for (const std::string& t : p.tags) hit = hit || t.find("pad") != std::string::npos;
    // A preset that matches by both its name and a tag, or by several tags, must still be
    // suggested just once.
    EXPECT_EQ(std::count(pad.begin(), pad.end(), p.name), hit ? 1 : 0) << p.name;
  }
  // A smaller limit cuts the same list short and does not choose other presets. This needs at
  // least two matches in the library.
  EXPECT_EQ(suggest({"pad"}, 2), (std::vector<std::string>(pad.begin(), pad.begin() + 2)));
  EXPECT_TRUE(suggest({"ab"}, 8).empty());
  EXPECT_TRUE(suggest({}, 8).empty());
  EXPECT_TRUE(suggest({"pad"}, 0).empty());
}

}  // namespace
}  // namespace vq
