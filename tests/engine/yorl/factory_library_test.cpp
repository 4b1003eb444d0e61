// The built-in Yorl preset library: names and blocks in text order, the presets built on a base and those
// carrying tables, the reference bodies, every written value inside its row's range, the traits each
// kind of preset owes its name and the sweeps a few presets are named for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/util/text.h"
#include "engine/yorl/factory_presets.h"
#include "engine/yorl/mod_rows.h"
#include "engine/yorl/param_names.h"
#include "engine/yorl/preset_lookup.h"
#include "engine/yorl/user_tables.h"
#include "engine/yorl/value_texts.h"
#include "engine/yorl/yorl_params.h"
#include "tests/engine/yorl/preset_fixture.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

// A run of neighbouring presets with one category, in the order the library text gives them. A
// category may own more than one run: "dubstep" appears twice in kBlocks, so the blocks are
// matched by position and must not be merged or keyed by category.
struct Block {
  const char* category;
  std::vector<const char*> names;
};

// clang-format off
const Block kBlocks[] = {
      {"bass", {"Sub Sine", "808 Long", "808 Punchy", "Reese", "Reese Wide", "Growl", "Wobble", "Acid Line", "Pluck Bass", "Ladder Bass", "FM Bass", "Square Sub", "Rubber Bass", "Neuro Bass", "Deep House Bass", "Distorted Bass", "Fretless", "Donk", "Sync Bass", "Tube Sub"}},
      {"lead", {"Classic Saw Lead", "Square Lead", "Sync Lead", "Soft Sine Lead", "Pluck Lead", "Trance Lead", "Portamento Lead", "Vowel Lead", "FM Lead", "Distorted Lead", "Chiptune Lead", "Laser Lead", "Detuned Fifths", "Whistle"}},
      {"supersaw", {"Wide Supersaw", "Supersaw Lead", "Supersaw Pluck", "Supersaw Pad", "Hoover", "Dark Supersaw", "Supersaw Stab", "Future Chords"}},
      {"pluck", {"Clean Pluck", "Moving Pluck", "Glass Pluck", "Marimba", "Kalimba", "Pizzicato", "Synth Guitar", "Koto", "Dream Pluck", "Hard Pluck", "Bell Pluck", "Steel Drum"}},
      {"keys", {"Electric Piano", "Reed Piano", "Ballad FM Piano", "Synth Piano", "House Organ", "Rock Organ", "Pipe Organ", "Clav", "Toy Piano", "Lofi Keys"}},
      {"pad", {"Warm Pad", "Evolving Pad", "Choir Pad", "Glass Pad", "Dark Pad", "PWM Pad", "Sweep Pad", "Airy Pad", "Analog Brass Pad", "Ambient Drone Pad", "Vowel Pad", "Tape Pad", "Shimmer Pad", "String Machine"}},
      {"strings", {"Lush Strings", "Staccato Strings", "Solo Cello", "Tremolo Strings", "Synth Strings", "Low Strings"}},
      {"brass", {"Synth Brass", "Brass Section", "Soft Horns", "Trumpet Lead", "Rave Stab", "Fat Poly Brass"}},
      {"bell", {"FM Bell", "Tubular Bell", "Music Box", "Glockenspiel", "Vibraphone", "Crystal Bells", "Gamelan", "Soft Bell"}},
      {"arp", {"Arp Pluck", "Trance Gate", "Sequence Bass", "Pulse Arp", "Berlin Sequence", "Random Arp", "Stutter Chords", "Acid Sequence"}},
      {"vocal", {"Vox Ahh", "Talkbox", "Vocal Wexl", "Robot Voice"}},
      {"fx", {"Noise Riser", "Pitch Riser", "Downlifter", "Impact", "Sub Drop", "Laser Zap", "Ostrel", "Wind", "Reverse Swell", "Glitch Burst", "Vinyl Crackle", "Tension Drone"}},
      {"texture", {"Granular Cloud", "Metallic Drone", "Ocean", "Bowed Glass", "Radio Static", "Deep Space"}},
      {"drums", {"Kick Punch", "Kick Deep", "Kick Hard", "Kick 808", "Snare Tight", "Snare Fat", "Snare 909", "Rimshot", "Clap", "Snap", "Hat Closed", "Hat Open", "Hat Pedal", "Shaker", "Ride", "Crash", "Tom", "Conga", "Cowbell", "Clave", "Zap Perc", "Tambourine"}},
      {"huge", {"Cathedral Saws", "Horizon Pad", "Braam", "Low Braam", "Titan Impact", "Rise And Shine", "Frozen Choir", "Abyss Drone", "Glass Cathedral", "War Drums Hit", "Hyper Stack", "Tape Stop Pad"}},
      {"funk", {"Squelch Bass", "Slap Squelch", "Worm Lead", "Whistle Glide", "Triangle Whine", "Talkbox Lead", "Wow Box", "Wah Clav", "Dry Clav", "Phase Clav", "Stab Organ", "Gospel Swell", "Horn Stab", "Horn Swell", "Tremolo Keys", "Wexl Pad", "Slide Sub", "Boom Sub", "Pocket Snare", "Party Clap", "Side Stick", "Block Bell", "Sand Shaker", "Mouth Perc"}},
      {"house", {"Donk Organ Bass", "Classic Organ Bass", "Sub And Top", "Chord Stab", "Filter Loop Chords", "Bright House Piano", "Digital House Keys", "Deep Chord Pad", "Dub Chord", "Garage Pluck", "Round Deep Bass", "Tech Stab", "Piano Sub Layer", "Vocal House Stab", "Pumping Pad"}},
      {"electro", {"Big Room Lead", "Pump Chords", "Sync Ripper", "PWM Lead", "Dirty Mid Bass", "Electro Saw Bass", "Kick Drop Tone", "White Sweep", "Dutch Lead", "Complextro Bass", "Festival Pluck", "Square Stack Lead", "Screech Lead", "Drop Stab", "Snare Build Tone"}},
      {"dubstep", {"Yoy Bass", "Rate Wobble", "Growl Machine", "Snarl", "Metal Screech", "Sub Dive", "Neuro Comb", "Vowel Bass", "Riddim Stab", "Laser Bass", "Wub Sub", "Shred Lead", "Tear Out", "Chest Sub", "Alarm Lead"}},
      {"dnb", {"Classic Reese", "Stereo Reese", "Dark Reese", "Neuro Stepper", "Foghorn", "Jungle Hoover", "Rolling Sub", "Liquid Pad", "Night Atmosphere", "Tech Step Bass", "Wide Stab Reese", "Amen Pad", "Growl Roller", "Sub Stab", "Minimal Blip Bass"}},
      {"drone", {"Dark Drone", "Bright Drone", "Chaos Field", "Wind Tunnel", "Tuned Strings Drone", "Monolith", "Metal Sky", "Warm Bed", "Frozen Moment", "Spectral Rain", "Undertow", "Radio Ghosts", "Organ Drone", "Sub Pressure", "Dawn Chorus"}},
      {"edm", {"Club Kick Short", "Club Kick Long", "Crunch Kick", "Big Snare", "Trap Snare", "Stack Clap", "Tick Hat", "Sizzle Hat", "Wash Ride", "Uplift Riser", "Fall Away", "Slam", "Sub Boom", "Noise Sweep Down", "Gated Riser", "Mainstage Lead", "Hands Up Lead", "Sugar Rush Chords", "Anthem Stab", "Progressive Pluck", "Afro House Pluck", "Tropical Pluck", "Bounce Lead", "Hypertechno Lead", "Rawstyle Lead", "Slap House Bass", "Speed Garage Bass", "Future House Bass", "OTT Mid Bass", "Trance Gate Pad", "Breakdown Pad", "Phonk Bell"}},
      {"synthwave", {"Outrun Bass", "Pulse Bass", "Midnight Sub", "Darksynth Bass", "Night Drive Lead", "Sync Sweep Lead", "Arcade Lead", "Drift Lead", "Low Chorus Poly", "Vapor Keys", "Crystal EP", "Chrome Bells", "Neon Pad", "Tape Memory Pad", "Hall Choir", "Horizon Saws", "Strings 84", "Sunset Brass", "Rooftop Stab", "Analog Pluck", "Laser Harp", "Retro Arp", "Cruise Sequence", "Hex Tom"}},
      {"dubstep", {"Gnash", "Rivet Gun", "Furnace", "Scrap Metal", "Piston", "Anvil", "Molar", "Chatterbox", "Hydraulic", "Coil", "Laser Grid", "Bonesaw", "Grinder", "Clatter", "Maw"}},
};
// clang-format on

std::vector<std::string_view> text_lines() {
  // The lines are views into the text behind yorl_factory_presets_text(), not copies, so that text
  // has to outlive the returned vector.
  std::vector<std::string_view> out;
  const std::string_view text = yorl_factory_presets_text();
  size_t start = 0;
  // Blank lines are kept, so an index in the result plus one is the line number in the text. For
  // "a\n" the first pass pushes "a" and moves start to 2, which equals the size, and the second
  // pass pushes the empty last line and breaks.
  while (start <= text.size()) {
    // The last line may have no newline; find then gives npos, and min turns that into the end of
    // the text.
    const size_t end = std::min(text.find('\n', start), text.size());
    out.push_back(trim_white_space(text.substr(start, end - start)));
    if (end == text.size()) break;
    start = end + 1;
  }
  return out;
}

// Finds a preset by exact name. A missing name is recorded as a non-fatal failure and the first
// preset is returned, so the caller still holds a valid reference and the test runs on;
// expectations that follow may then fail too, and the "no preset" message is the one to read
// first. The library must not be empty.
const FactoryPreset& preset(std::string_view name) {
  const std::span<const FactoryPreset> lib = yorl_preset_library();
  const auto it =
      std::find_if(lib.begin(), lib.end(), [&](const FactoryPreset& p) { return p.name == name; });
  if (it == lib.end()) {
    ADD_FAILURE() << "no preset " << name;
    return lib.front();
  }
  return *it;
}

// Reads one setting by row name. The name has to be a real row, because the index is dereferenced
// unchecked. Reading goes through yorl_row_value instead of the map, which need not hold every
// row: the slot count in a later test relies on rows being absent.
double value(const FactoryPreset& p, std::string_view name) {
  return yorl_row_value(p.settings, *yorl_param_index(name));
}

TEST(YorlFactoryLibrary, NamesAndBlocksInTextOrder) {
  const std::span<const FactoryPreset> lib = yorl_preset_library();
  // The count is pinned, so adding or removing a preset means changing this number, the header
  // count in the next test and the matching name in kBlocks.
  ASSERT_EQ(lib.size(), 332u);
  size_t i = 0;
  for (const Block& b : kBlocks) {
    for (const char* name : b.names) {
      // Stops the test before lib[i] runs past the end when kBlocks lists more names than the
      // library has.
      ASSERT_LT(i, lib.size());
      EXPECT_EQ(lib[i].name, name) << "preset " << i + 1;
      EXPECT_EQ(lib[i].category, b.category) << name;
      EXPECT_FALSE(lib[i].description.empty()) << name;
      EXPECT_FALSE(lib[i].tags.empty()) << name;
      ++i;
    }
  }
  // Catches the opposite slip, library presets at the end that no block names.
  EXPECT_EQ(i, lib.size());
  // Every name is found by its exact name, so no preset hides another.
  for (const FactoryPreset& p : lib) {
    // The pointers are compared, not the names: if two presets shared a name, the lookup could
    // return just one address and the other preset would fail here.
    const Result<const FactoryPreset*> r = yorl_preset_find(p.name);
    ASSERT_TRUE(r.ok()) << p.name << ": " << r.error();
    EXPECT_EQ(*r, &p) << p.name;
  }
}

TEST(YorlFactoryLibrary, HeadersBasesAndTables) {
  size_t headers = 0, bases = 0;
  for (std::string_view line : text_lines()) {
    if (line.starts_with("=")) {
      ++headers;
      // Four bars make five fields, the last being the level in dB. The parser also takes a header
      // with three bars, as the small "= T | pad | d | t" text further down shows, so a library
      // header that leaves out its level is caught here and not by parsing.
      EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 4) << line;
    }
    if (line.starts_with("@")) ++bases;
  }
  EXPECT_EQ(headers, 332u);
  EXPECT_EQ(bases, 53u);

  size_t with_tables = 0;
  for (const FactoryPreset& p : yorl_preset_library()) {
    // True when an oscillator that is switched on selects a table number at or past the factory
    // tables. Oscillators that are off are ignored, whatever their table row says.
    bool plays_user_slot = false;
    for (const char* osc : {"osc1", "osc2", "osc3"}) {
      const std::string o(osc);
      plays_user_slot =
          plays_user_slot || (value(p, o + "_on") > 0.5 &&
                              value(p, o + "_table") >= static_cast<double>(kYorlFactoryTableCount));
    }
    // A user slot without a table of the preset's own would play the fallback table instead.
    EXPECT_EQ(plays_user_slot, !p.tables.empty()) << p.name;
    // The equality above works both ways, so a preset that carries tables but plays none of them
    // has already failed before this point.
    if (p.tables.empty()) continue;
    ++with_tables;
    EXPECT_EQ(p.category, "dubstep") << p.name;
    for (std::string_view key : p.tables) {
      const Result<UserTable> t = yorl_preset_table(p.name, key);
      // Fatal, because the next line dereferences the result; a key that does not resolve ends the
      // whole test.
      ASSERT_TRUE(t.ok()) << t.error();
      const std::vector<FrameSpectrum> frames = yorl_user_table_build(*t);
      EXPECT_FALSE(frames.empty()) << key;
    }
  }
  // Counts presets, not tables: one that lists several keys adds one.
  EXPECT_EQ(with_tables, 15u);
}

TEST(YorlFactoryLibrary, ReferenceBodiesLoadToTheirValues) {
  // The fixture bodies go through the same parser entry point the tests use elsewhere, and whole
  // settings maps are compared, so an extra or missing row fails just as a different value does.
  const Result<std::vector<FactoryPreset>> sub = yorl_presets_parse(test::kSubSineBody);
  const Result<std::vector<FactoryPreset>> eights = yorl_presets_parse(test::k808Bodies);
  ASSERT_TRUE(sub.ok() && eights.ok());
  EXPECT_EQ(preset("Sub Sine").settings, sub->at(0).settings);
  EXPECT_EQ(preset("Sub Sine").description, "Pure sine sub with a soft click; sits under anything");
  EXPECT_EQ(preset("808 Long").settings, eights->at(0).settings);
  EXPECT_EQ(preset("808 Punchy").settings, eights->at(1).settings);
  EXPECT_EQ(preset("808 Punchy").tags, eights->at(1).tags);

  const FactoryPreset& gate = preset("Trance Gate");
  const double steps[] = {1, -1, 1, 1, -1, 1, -1, 1, 1, -1, 1, -1, 1, 1, -1, -1};
  EXPECT_EQ(value(gate, "lfo1_sync"), 3);  // 1/1
  EXPECT_EQ(value(gate, "lfo1_retrig"), 0);
  // This is an exact comparison of doubles, so the value must survive from text to settings as a
  // double. A trip through float would turn 0.15 into a slightly different number and fail.
  EXPECT_EQ(value(gate, "lfo1_smooth"), 0.15);
  EXPECT_EQ(value(gate, "lfo1_steps"), 16);
  EXPECT_EQ(value(gate, "lfo1_shape"), 7);  // steps
  // Step rows are numbered from 1 and the array from 0: lfo1_s1 is checked against steps[0] and
  // lfo1_s16 against steps[15].
  for (int i = 0; i < 16; ++i) EXPECT_EQ(value(gate, "lfo1_s" + std::to_string(i + 1)), steps[i]) << i;

  const FactoryPreset& gnash = preset("Gnash");
  EXPECT_EQ(gnash.description,
            "Talking tearout: vowel bass resampled 3x through sinefold, formant and drive");
  EXPECT_EQ(gnash.tags,
            (std::vector<std::string_view>{"bass", "dubstep", "heavy", "resampled", "rounds", "vowel"}));
  EXPECT_EQ(value(gnash, "level_db"), -14.5);
  EXPECT_EQ(gnash.tables, (std::vector<std::string_view>{"Gnash"}));
  EXPECT_EQ(value(gnash, "osc1_table"), 160);
  const std::vector<ModRow> rows = yorl_mod_rows(gnash.settings);
  // Fatal, since rows 0 to 3 are indexed below.
  ASSERT_GE(rows.size(), 4u);
  // Slots count from 0 here while the row names count from 1, so slot 0 is the one whose rows
  // start with "mod1_".
  EXPECT_EQ(rows[0].slot, 0u);  // written by number on a set line
  const char* macro_dst[] = {"fx_eq_mid_db", "lfo1_rate", "fx_dist_drive_db"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i + 1].slot, i + 1);
    // A decoded row stores its destination as an index into the parameter table, so the name is
    // looked up there. Slots 1 to 3 must hold these three destinations in this order.
    EXPECT_EQ(yorl_param_table()[rows[i + 1].dst].name, macro_dst[i]);
  }
}

// Each value written in the text must already lie in its row's range: the parser clamps silently, and a
// clamped value means the written sound is not the one that plays.
TEST(YorlFactoryLibrary, EveryWrittenValueIsInsideItsRange) {
  int line_no = 0;
  for (std::string_view line : text_lines()) {
    // Counted before the skips below, so comments and blank lines are included and the number in a
    // failure message is the line in the text.
    ++line_no;
    if (line.empty() || line[0] == '#' || line[0] == '@') continue;
    if (line[0] == '=') {
      // The level is the last header field, hence the search from the right. Its limits are
      // spelled out below, whereas section values are held against what the parser stores.
      std::string_view level = line.substr(line.rfind('|') + 1);
      const std::optional<double> db = yorl_read_decimal(level);
      ASSERT_TRUE(db.has_value()) << line;
      EXPECT_TRUE(*db >= -36 && *db <= 24) << line;
      continue;
    }
    const size_t colon = line.find(':');
    const std::string section(trim_white_space(line.substr(0, colon)));
    if (section == "tables") continue;
    for (std::string_view token : split_white_space(line.substr(colon + 1))) {
      // Takes what follows the equals sign. Without one, find gives npos, adding 1 wraps to 0, and
      // the whole token is used.
      const std::string_view value_text = token.substr(token.find('=') + 1);
      if (section == "mod") {
        // A modulation amount may be followed by "*" and more text, so "0.5*x" is read as 0.5.
        // With no "*", npos makes substr take the whole value. The amount may have either sign, up
        // to a size of 1.
        const std::optional<double> amount = yorl_read_decimal(value_text.substr(0, value_text.find('*')));
        ASSERT_TRUE(amount.has_value()) << token;
        EXPECT_LE(std::abs(*amount), 1.0) << "line " << line_no << ": " << token;
        continue;
      }
      // Steps lists are checked value by value, each as a plain token of the same section.
      std::vector<std::string> singles;
      // A list is spread over numbered names starting at s1, and the list's own name is dropped:
      // "steps=1,-1,0.5" becomes "s1=1", "s2=-1" and "s3=0.5".
      if (value_text.find(',') != std::string_view::npos) {
        size_t n = 1;
        size_t from = 0;
        while (true) {
          const size_t comma = value_text.find(',', from);
          singles.push_back("s" + std::to_string(n++) + "=" +
                            std::string(value_text.substr(from, comma - from)));
          // The break comes after the push so that the last item is kept; its length, npos minus
          // from, is cut to the end of the text by substr.
          if (comma == std::string_view::npos) break;
          from = comma + 1;
        }
      } else {
        singles.emplace_back(token);
      }
      for (const std::string& one : singles) {
        const std::optional<double> written = yorl_read_decimal(one.substr(one.find('=') + 1));
        if (!written) continue;  // a choice or switch name
        // Each token is parsed alone in a tiny preset under its own section, so whatever lands in
        // the settings came from that token. If a row stops at 1 and the text says 1.5, the parser
        // stores 1 and the comparison below fails.
        const Result<std::vector<FactoryPreset>> r =
            yorl_presets_parse("= T | pad | d | t\n" + section + ": " + one);
        ASSERT_TRUE(r.ok()) << "line " << line_no << ": " << r.error();
        for (const auto& [name, stored] : r->at(0).settings) {
          if (name.ends_with("_on") && stored == 1) continue;  // the section's own switch
          EXPECT_EQ(stored, *written)
              << "line " << line_no << ": " << one << " stored " << name << " = " << stored;
        }
      }
    }
  }
}

TEST(YorlFactoryLibrary, EveryPresetAppliesAndSoundsSomething) {
  for (const FactoryPreset& p : yorl_preset_library()) {
    ParamMap applied;
    EXPECT_EQ(yorl_apply_params(applied, p.settings), std::nullopt) << p.name;
    // Starting from an empty map, the result must equal the preset's settings, so applying them
    // may not clamp, drop or add a row.
    EXPECT_EQ(applied, p.settings) << p.name;
    // A slot is either wholly in use or wholly at its defaults.
    std::vector<ModRow> rows = yorl_mod_rows(p.settings);
    size_t slots_set = 0;
    // A slot counts as set when its source row is present, each hit adding 1. The total must match
    // the decoded rows, so a slot with a source that yorl_mod_rows leaves out shows up as a
    // difference.
    for (size_t s = 0; s < kYorlModSlots; ++s)
      slots_set += p.settings.count("mod" + std::to_string(s + 1) + "_src") > 0;
    EXPECT_EQ(rows.size(), slots_set) << p.name;
    // At least one source is on and audible (or brought up by a modulation row).
    bool source = false;
    for (const char* s : {"osc1", "osc2", "osc3", "sub", "noise"}) {
      const std::string level = std::string(s) + "_level";
      const size_t row = *yorl_param_index(level);
      // Any row aimed at the level counts, whatever its amount. A source with level 0 therefore
      // passes if something modulates that level, but it must be switched on in both cases.
      const bool raised =
          std::any_of(rows.begin(), rows.end(), [&](const ModRow& m) { return m.dst == row; });
      source = source || (value(p, std::string(s) + "_on") > 0.5 && (value(p, level) > 0 || raised));
    }
    EXPECT_TRUE(source) << p.name;
    // A row that drives an effect unit finds the unit switched on, or its macro would do nothing.
    for (const ModRow& m : rows) {
      const std::string_view dst = yorl_param_table()[m.dst].name;
      if (!dst.starts_with("fx_")) continue;
      // The search starts at 3 to step over the underscore in "fx_". For "fx_dist_drive_db" it
      // stops at index 7, which gives "fx_dist" and then "fx_dist_on". This relies on unit names
      // that contain no underscore themselves.
      const std::string unit_on = std::string(dst.substr(0, dst.find('_', 3))) + "_on";
      EXPECT_GT(value(p, unit_on), 0.5) << p.name << ": " << dst;
    }
    // With no sustain the decay is all that sounds after the attack, so it must last at least 20
    // ms; a sustain of 0 with a 5 ms decay would fail.
    EXPECT_TRUE(value(p, "env1_sustain") > 0 || value(p, "env1_decay_ms") >= 20) << p.name;
  }
}

// The preset with some rows changed, one key struck at the start and held: the left channel.
std::vector<float> strike(const FactoryPreset& p, const ParamMap& changes, uint8_t key, double seconds) {
  ParamMap m = p.settings;
  // Assignment through the key overrides a row the preset writes and adds one it leaves at its
  // default.
  for (const auto& [k, v] : changes) m[k] = v;
  std::unique_ptr<Device> d = test::prepared("yorl", 48000.0f, m);
  // 0x90 is a MIDI note-on, sent with velocity 100. No note-off follows, so the key stays down for
  // the whole render.
  const std::vector<BlockEvent> on = {{0, 0x90, key, 100, 3}};
  std::vector<float> out, l(256), r(256);
  // Rendering goes in whole blocks of 256 frames and so rounds up: 0.2 s is 9600 frames, which
  // takes 38 blocks and returns 9728 samples.
  for (size_t done = 0; done < static_cast<size_t>(seconds * 48000.0); done += l.size()) {
    ProcessContext ctx;
    // The context is new on each pass, so the note-on reaches the first block alone; sending it
    // again would retrigger the sound every 256 frames.
    if (done == 0) ctx.events = on;
    ctx.position = done;
    d->process(l, r, ctx);
    out.insert(out.end(), l.begin(), l.end());
  }
  return out;
}

// Laser Zap dives: more than an octave down from its first 10 ms to 140-160 ms in, at any key, and
// its movement macro (the pitch envelope's decay) slows the dive. The echo is off so only the shot is
// measured.
TEST(YorlFactoryLibrary, LaserZapDivesInATenthOfASecond) {
  const FactoryPreset& zap = preset("Laser Zap");
  // Measures pitch from zero crossings between two times. At 48000 Hz a millisecond is 48 samples,
  // so 140 to 160 ms is samples 6720 to 7680, inside the 0.2 s that strike renders.
  auto hz = [](const std::vector<float>& x, double from_ms, double to_ms) {
    return test::zero_cross_hz(x, static_cast<size_t>(from_ms * 48.0), static_cast<size_t>(to_ms * 48.0),
                               48000.0);
  };
  for (uint8_t key : {48, 60, 72}) {
    const std::vector<float> shot = strike(zap, {{"fx_delay_on", 0.0}}, key, 0.2);
    const double start = hz(shot, 2, 12), landed = hz(shot, 140, 160);
    // The unary plus turns the uint8_t into an int; without it key 48 would be printed as the
    // character "0".
    EXPECT_GT(start, 2.0 * landed) << "key " << +key << ": " << start << " Hz to " << landed << " Hz";
    const std::vector<float> slow = strike(zap, {{"fx_delay_on", 0.0}, {"macro2", 1.0}}, key, 0.2);
    // Both renders are measured in the same late window, so a slower dive reads as a higher pitch:
    // if the plain shot has landed at 200 Hz, the slowed one must still be above 250 Hz.
    EXPECT_GT(hz(slow, 140, 160), 1.25 * landed) << "key " << +key << ": macro2 keeps it higher for longer";
  }
}

// The traits a preset owes its block, read from its amp envelope and voice mode.
TEST(YorlFactoryLibrary, KindsOfPresetKeepTheirShape) {
  const struct {
    const char* category;
    const char* trait;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    bool (*holds)(const FactoryPreset&);
  } cases[] = {
      {"bass", "plays one note at a time",
       [](const FactoryPreset& p) { return value(p, "mode") >= 1 || value(p, "voices") == 1; }},
      {"pad", "swells in slowly (attack of 150 ms or more)",
       [](const FactoryPreset& p) { return value(p, "env1_attack_ms") >= 150; }},
      {"pluck", "decays to silence within 1.2 s",
       [](const FactoryPreset& p) {
         // Sustain must be exactly 0, because a held key would otherwise ring on at that level
         // however short the decay is.
         return value(p, "env1_sustain") == 0 && value(p, "env1_decay_ms") <= 1200;
       }},
      {"drums", "is a one-shot: no sustain, gone within 3.5 s",
       [](const FactoryPreset& p) {
         return value(p, "env1_sustain") == 0 && value(p, "env1_decay_ms") <= 3500;
       }},
      {"drone", "fades in over a second or more",
       [](const FactoryPreset& p) { return value(p, "env1_attack_ms") >= 1000; }},
  };
  for (const auto& c : cases) {
    size_t seen = 0;
    for (const FactoryPreset& p : yorl_preset_library()) {
      if (p.category != c.category) continue;
      ++seen;
      EXPECT_TRUE(c.holds(p)) << p.name << " " << c.trait;
    }
    // A category that matches no preset would run no checks and pass, so a misspelt or renamed one
    // fails here instead.
    EXPECT_GT(seen, 0u) << c.category;
  }
}

}  // namespace
}  // namespace vq
