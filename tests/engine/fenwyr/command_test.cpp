// Chord numerals and functions, note spelling, the fenwyr_set command and its description reply.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/catalog.h"
#include "engine/commands/dispatch.h"
#include "engine/fenwyr/chord_sets.h"
#include "engine/fenwyr/fenwyr_command.h"

namespace vq {
namespace {

// The result is unwrapped without a check, so pass only text that parses; a test of refused input
// must call the parser itself.
Key key(const char* text) { return parse_key(text).value(); }
Chord symbol(const char* text) { return parse_chord_symbol(text).value(); }
// Reduces a chord to its sorted, distinct pitch classes, so two chords compare equal whatever the
// order or doubling of their notes. The bass is lost as well: C/E and C both give 0, 4, 7.
std::vector<int> pitch_set(const Chord& c) {
  const std::vector<uint8_t> pcs = chord_pitch_classes(c);
  std::vector<int> p(pcs.begin(), pcs.end());
  std::sort(p.begin(), p.end());
  // std::unique drops only neighbouring equals, so the sort has to come first. It returns the new
  // end and leaves stale values behind it, which erase cuts off.
  p.erase(std::unique(p.begin(), p.end()), p.end());
  return p;
}

TEST(ChordFunctions, NumeralsAndRolesInAKey) {
  struct Case {
    const char* key;
    const char* chord;
    const char* numeral;
    const char* label;
  };
  // Degrees are counted against the major scale on the tonic, in minor keys too: C lies three
  // semitones above A, one short of the major third, so it is bIII in A minor and still "in key".
  // A secondary dominant is named by its target: A7 falls a fifth to D, the ii of C, while Db7
  // slides down a semitone to C and is therefore subV7/I.
  const Case cases[] = {
      {"C major", "Dm7", "ii7", "in key"},
      {"C major", "G7", "V7", "in key"},
      {"C major", "Bm7b5", "viiø7", "in key"},
      {"C major", "C/E", "I/III", "in key"},
      {"C major", "Bbmaj7", "bVIImaj7", "borrowed from Mixolydian"},
      {"C major", "Fm", "iv", "borrowed from Minor"},
      {"C major", "Ab", "bVI", "borrowed from Minor"},
      {"C major", "C/Bb", "I/bVII", "borrowed from Mixolydian"},
      {"C major", "A7", "VI7", "secondary dominant V7/ii"},
      {"C major", "D7", "II7", "secondary dominant V7/V"},
      {"C major", "E7", "III7", "secondary dominant V7/vi"},
      {"C major", "B7", "VII7", "secondary dominant V7/iii"},
      {"C major", "E", "III", "secondary dominant V/vi"},
      {"C major", "Db7", "bII7", "secondary dominant subV7/I"},
      {"C major", "F#7", "#IV7", "secondary dominant subV7/#III"},
      {"C major", "C#dim7", "#idim7", "passing diminished vii°7/ii"},
      {"C major", "F#m7b5", "#ivø7", "passing diminished vii°7/V"},
      {"A minor", "C", "bIII", "in key"},
      {"A minor", "G", "bVII", "in key"},
      {"A minor", "F", "bVI", "in key"},
      {"A minor", "E7", "V7", "borrowed from Harmonic minor"},
      {"A minor", "E", "V", "borrowed from Harmonic minor"},
      {"A minor", "D", "IV", "borrowed from Dorian"},
      {"A minor", "Bb", "bII", "borrowed from Phrygian"},
  };
  for (const Case& tc : cases) {
    const Key k = key(tc.key);
    const Chord c = symbol(tc.chord);
    // The numeral needs only the tonic, while the label on the next line needs the whole key,
    // because whether a chord is borrowed depends on the scale.
    EXPECT_EQ(chord_numeral(c, k.tonic), tc.numeral) << tc.chord << " in " << tc.key;
    EXPECT_EQ(chord_role_label(approach_chords(c, k)), tc.label) << tc.chord << " in " << tc.key;
  }
  EXPECT_EQ(chord_kind_word(approach_chords(symbol("A7"), key("C major")).kind), "secondary");
  // The braces hold a letter counted from C as 0, then an accidental: {4, 0} is G, and {3, 1} is F
  // sharp, whose fifth below is B.
  EXPECT_EQ(note_text(fifth_below({4, 0})), "C");
  EXPECT_EQ(note_text(fifth_below({3, 1})), "B");
  EXPECT_EQ(target_numeral(key("C major"), {1, 0}), "ii");
  EXPECT_EQ(target_numeral(key("C major"), {3, 0}), "IV");
}

// Every spelling of a minor quality gives the same numeral, and the numeral reads back to the typed chord.
TEST(ChordFunctions, MinorSpellingsReadBackFromTheirNumerals) {
  struct Case {
    const char* key;
    const char* chord;
    const char* numeral;
  };
  // Lower case alone carries the minor quality, so Cm7, Cmi7 and Cmin7 all become i7 with no "mi"
  // left over. The capital M in iMaj7 marks a major seventh over a minor triad, against IVmaj7
  // over a major one.
  const Case cases[] = {
      {"C major", "Dm7", "ii7"},          {"C major", "Cmi7", "i7"},        {"C major", "Cmin7", "i7"},
      {"C major", "Ami", "vi"},           {"C major", "Cmi9", "i9"},        {"C major", "CmMaj7", "iMaj7"},
      {"C major", "CmiMaj7", "iMaj7"},    {"C major", "Cmi/Eb", "i/bIII"},  {"C major", "F#mi7", "#iv7"},
      {"C major", "Fmaj7", "IVmaj7"},     {"C major", "Bdim", "viidim"},    {"C major", "Bm7b5", "viiø7"},
      {"Eb major", "Fmi7", "ii7"},        {"Eb major", "Cmi", "vi"},        {"Eb major", "Gmi7/Bb", "iii7/V"},
      {"Eb major", "AbmiMaj7", "ivMaj7"}, {"Eb major", "Ebmin7", "i7"},     {"Eb major", "Bbm7", "v7"},
      {"Eb major", "Ami7", "#iv7"},       {"Eb major", "Abmaj7", "IVmaj7"}, {"Eb major", "Ddim", "viidim"},
      {"Eb major", "Dm7b5", "viiø7"},
  };
  for (const Case& tc : cases) {
    const Key k = key(tc.key);
    const Chord c = symbol(tc.chord);
    const std::string numeral = chord_numeral(c, k.tonic);
    EXPECT_EQ(numeral, tc.numeral) << tc.chord << " in " << tc.key;
    const Result<Chord> back = parse_chord_any(numeral, k);
    // This has to be an ASSERT, since the lines below dereference the result. A failure also
    // leaves the test, so later rows are not run.
    ASSERT_TRUE(back) << numeral;
    // The root is compared as spelled text because pitch classes cannot tell F# from Gb: both are
    // 6. The pitch set then covers the quality that the root says nothing about.
    EXPECT_EQ(note_text(back->root), note_text(c.root)) << tc.chord << " in " << tc.key;
    EXPECT_EQ(pitch_set(*back), pitch_set(c)) << tc.chord << " in " << tc.key;
  }
}

TEST(ChordFunctions, NotesTheChordDoesNotSpell) {
  struct Case {
    const char* key;
    const char* name;
  };
  // MIDI 61 is not a tone of the C chord passed for each row, so only the key can decide between
  // C# and Db.
  const Case cases[] = {{"Eb major", "Db4"}, {"A minor", "C#4"}, {"D minor", "Db4"}, {"C major", "C#4"}};
  for (const Case& tc : cases) {
    EXPECT_EQ(spell_notes({61}, symbol("C"), key(tc.key)), std::vector<std::string>{tc.name}) << tc.key;
  }
  EXPECT_EQ(spell_notes({60, 64, 67}, symbol("C"), key("C major")),
            (std::vector<std::string>{"C4", "E4", "G4"}));
  // The chord's own spelling wins over the key's. The octave number goes with the letter: MIDI 60
  // is a semitone above B3 at 59, so it reads B#3 and not B#4.
  EXPECT_EQ(spell_notes({60}, symbol("G#7/B#"), key("C major")), std::vector<std::string>{"B#3"});
}

// Applies the arguments to a fresh map and state; the error, or none.
struct SetRun {
  ParamMap params;
  FenwyrState state;
  std::optional<std::string> error;
};
// Takes its inputs by value, so the caller's map and state stay as they were. The result comes
// back on failure too, which lets a test look at what a refused command had already written.
SetRun run_set(const Json& args, ParamMap params = {}, FenwyrState state = {}) {
  SetRun r{std::move(params), std::move(state), std::nullopt};
  // The command must work on the members of r, as the arguments were moved from on the line above.
  r.error = fenwyr_set_command(args, r.params, r.state);
  return r;
}

TEST(FenwyrSet, ArgumentsToParameters) {
  struct Case {
    Json args;
    const char* param;
    double value;
  };
  // Numbers out of range are clamped, not refused: register 200 becomes 84, voices 200 becomes 6,
  // and an arp_rate of 4 becomes 2. A layout text other than "pads" falls back to 0 without an
  // error, even " pads" with its leading space. For 1/8T, an eighth is half a beat and a triplet
  // takes two thirds of it, giving 1/3.
  const Case cases[] = {
      {{{"voicing", "Drop 2"}}, "voicing", 4},
      {{{"voicing", "DROP2"}}, "voicing", 4},
      {{{"top", "3rd"}}, "top", 3},
      {{{"top", "tension"}}, "top", 9},
      {{{"top", nullptr}}, "top", 0},
      {{{"register", "60"}}, "register", 60},
      {{{"register", "low"}}, "register", 55},
      {{{"register", false}}, "register", 0},
      {{{"register", 200}}, "register", 84},
      {{{"voices", 200}}, "voices", 6},
      {{{"strum", "Up"}}, "strum_dir", 0},
      {{{"strum", "alternate"}}, "strum_dir", 2},
      {{{"arp", "up-down"}}, "arp", 3},
      {{{"arp", true}}, "arp", 1},
      {{{"arp", nullptr}}, "arp", 0},
      {{{"arp_rate", "1/8T"}}, "arp_rate", 1.0 / 3.0},
      {{{"arp_rate", "0.5"}}, "arp_rate", 0.5},
      {{{"arp_rate", 4}}, "arp_rate", 2},
      {{{"arp_pattern", "Deep stab"}}, "arp_pattern", 6},
      {{{"arp_pattern", "stab"}}, "arp_pattern", 6},
      {{{"layout", "PADS"}}, "layout", 1},
      {{{"layout", " pads"}}, "layout", 0},
      {{{"layout", "pad"}}, "layout", 0},
      {{{"outside", "pass through"}}, "outside", 1},
      {{{"outside", "Scale-Lock"}}, "outside", 2},
      {{{"mode", "Scale lock"}}, "mode", 1},
      {{{"mode", "unlocked"}}, "mode", 1},
      {{{"mode", "chords"}}, "mode", 0},
      {{{"lead", false}}, "lead", 0},
      {{{"latch", true}}, "latch", 1},
  };
  for (const Case& tc : cases) {
    const SetRun r = run_set(tc.args);
    // The streamed message is evaluated only when the assertion fails, which is when an error
    // exists, so dereferencing it here is sound.
    ASSERT_FALSE(r.error) << tc.args.dump() << ": " << *r.error;
    // Checked before the lookup below, because at() throws for a parameter that was never written.
    ASSERT_TRUE(r.params.count(tc.param)) << tc.args.dump();
    EXPECT_DOUBLE_EQ(r.params.at(tc.param), tc.value) << tc.args.dump();
  }
}

TEST(FenwyrSet, RefusalSentences) {
  struct Case {
    Json args;
    const char* error;
  };
  // Spaces count in some words: " up" is refused as a strum, and "up down" is no arp although
  // "up-down" is one.
  const Case cases[] = {
      {{{"voicing", "wide"}},
       "voicing is one of producer, close, open, spread, drop2, drop3, shell, quartal"},
      {{{"top", "2"}}, "top is any, root, 3, 5, 7 or 9"},
      {{{"register", "C4"}}, "register is a MIDI note or low / mid / high"},
      // Texts the number reader takes for NaN or infinity: they replied ok and set an end of the range.
      {{{"register", "nan"}}, "register is a MIDI note or low / mid / high"},
      {{{"register", "inf"}}, "register is a MIDI note or low / mid / high"},
      {{{"arp_rate", "nan"}}, "arp_rate is beats or a note value like 1/16"},
      {{{"strum", " up"}}, "strum is up, down or alternate"},
      {{{"arp", "up down"}}, "arp is off, up, down, updown, random, chord or pattern"},
      {{{"arp_rate", "fast"}}, "arp_rate is beats or a note value like 1/16"},
      {{{"arp_rate", true}}, "arp_rate is beats or a note value like 1/16"},
      {{{"arp_pattern", "waltz"}},
       "arp_pattern is one of whole, half, quarters, eighths, pulse, offbeat, stab, garage, gospel, lazy, "
       "comp, "
       "afro, piano, funk, twofour, bossa, anthem, neo, push, church"},
      {{{"outside", "none"}}, "outside is chords_only, pass or scale_lock"},
      {{{"scale", "Wobbly"}}, "unknown scale 'Wobbly'"},
  };
  for (const Case& tc : cases) {
    const SetRun r = run_set(tc.args);
    ASSERT_TRUE(r.error) << tc.args.dump();
    EXPECT_EQ(*r.error, tc.error);
  }
  const SetRun none = run_set({{"set", "polka"}});
  ASSERT_TRUE(none.error);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // sets added later in the list do not break it.
  EXPECT_EQ(none.error->rfind("no set 'polka'. Sets: Deep House, Classic House, ", 0), 0u);
  EXPECT_TRUE(none.params.empty());
}

TEST(FenwyrSet, SetKeyAndScale) {
  // The state's braces are tonic, set name, custom chords. Choosing a set clears the custom Dm7
  // and brings the set's own key, 9 for A, and scale 4, the number "dorian" gives further down.
  const SetRun deep = run_set({{"set", "deep house"}}, {}, {std::nullopt, std::nullopt, {"Dm7"}});
  EXPECT_EQ(deep.state.set, "deep-house");
  EXPECT_TRUE(deep.state.custom.empty());
  EXPECT_EQ(deep.params.at("key"), 9);
  EXPECT_EQ(deep.params.at("scale"), 4);
  EXPECT_EQ(deep.state.tonic, "A");

  // An explicit key overrides the one the set brings. A bare tonic says nothing of the scale, so
  // the set's 4 remains.
  const SetRun eb = run_set({{"set", "deep house"}, {"key", "Eb"}});
  EXPECT_EQ(eb.params.at("key"), 3);
  EXPECT_EQ(eb.state.tonic, "Eb");
  EXPECT_EQ(eb.params.at("scale"), 4);
  // A null key differs from an absent one: it keeps the current key, so 2 and "D" survive where
  // the set alone would write 9 and "A".
  const SetRun null_key =
      run_set({{"set", "deep house"}, {"key", nullptr}}, {{"key", 2}}, {"D", std::nullopt, {}});
  EXPECT_EQ(null_key.params.at("key"), 2);
  EXPECT_EQ(null_key.state.tonic, "D");

  struct Case {
    const char* key;
    double pitch;
    std::optional<double> scale;  // none: left as it was (7)
    const char* tonic;
  };
  const Case cases[] = {
      {"A minor", 9, 1, "A"},
      {"F#", 6, std::nullopt, "F#"},
      {"F\u266F", 6, std::nullopt, "F#"},  // the sign is three bytes: still a bare tonic
      {"F\u266F minor", 6, 1, "F#"},
      {"Am", 9, 1, "A"},
  };
  for (const Case& tc : cases) {
    // The scale starts at 7, a value no row writes, so a bare tonic that leaves it alone can be
    // told from a key text that sets it to 1.
    const SetRun r = run_set({{"key", tc.key}}, {{"scale", 7}});
    ASSERT_FALSE(r.error) << tc.key;
    EXPECT_EQ(r.params.at("key"), tc.pitch) << tc.key;
    EXPECT_EQ(r.params.at("scale"), tc.scale.value_or(7)) << tc.key;
    EXPECT_EQ(r.state.tonic, tc.tonic) << tc.key;
  }
  // A blank key counts as not given: no error is expected and no parameter is written.
  EXPECT_TRUE(run_set({{"key", "  "}}).params.empty());
  // "scale" comes after "key".
  const SetRun dorian = run_set({{"key", "A minor"}, {"scale", "dorian"}});
  EXPECT_EQ(dorian.params.at("scale"), 4);
}

TEST(FenwyrSet, ChordsAreStoredAsNumerals) {
  // Entries that are empty or not text leave their slot empty but still take up a place, so G7
  // stays at index 3. Key 0 with scale 0 is C major, which makes Dm7 the ii7.
  const SetRun r = run_set({{"chords", {"Dm7", "", 5, "G7", "Ami7"}}}, {{"key", 0}, {"scale", 0}});
  ASSERT_FALSE(r.error);
  // The list is filled out to twelve slots whatever its input length. The ASSERT also guards the
  // indexing below.
  ASSERT_EQ(r.state.custom.size(), 12u);
  EXPECT_EQ(r.state.custom[0], "ii7");
  EXPECT_FALSE(r.state.custom[1]);
  EXPECT_FALSE(r.state.custom[2]);
  EXPECT_EQ(r.state.custom[3], "V7");
  EXPECT_EQ(r.state.custom[4], "vi7");
  for (size_t i = 5; i < 12; ++i) EXPECT_FALSE(r.state.custom[i]);

  // An unreadable chord fails after the earlier arguments were written; the state is not touched.
  DeviceSnapshot s;
  s.kind = "fenwyr";
  s.state = R"({"set":"pop","custom":["IV"]})";
  // The snapshot is edited in place: voicing is written before the chord H7 is refused, so the 4
  // stays although the reply is an error.
  const CommandReply reply =
      dispatch_command("fenwyr_set", Json{{"voicing", "drop2"}, {"chords", {"H7"}}}, s);
  ASSERT_TRUE(reply.is_error());
  EXPECT_EQ(s.params.at("voicing"), 4);
  EXPECT_EQ(s.state, R"({"set":"pop","custom":["IV"]})");
  // The match-song-key refusal comes before anything changes.
  DeviceSnapshot t;
  t.kind = "fenwyr";
  EXPECT_TRUE(
      dispatch_command("fenwyr_set", Json{{"match_song_key", true}, {"voicing", "drop2"}}, t).is_error());
  EXPECT_TRUE(t.params.empty());
}

TEST(FenwyrSet, GridBeats) {
  struct Case {
    const char* text;
    std::optional<double> beats;
  };
  // A quarter note is one beat, so a fraction is multiplied by four: 3/8 gives 1.5. A dot adds
  // half, and a "t" takes two thirds. A plain number is already in beats, spaces around it are
  // ignored, and a zero denominator gives no value.
  const Case cases[] = {{"1/16", 0.25}, {"1/8t", 1.0 / 3.0},   {"1/4.", 1.5},         {"3/8", 1.5},
                        {" 2 ", 2.0},   {"1/0", std::nullopt}, {"x/4", std::nullopt}, {"fast", std::nullopt}};
  for (const Case& tc : cases) {
    const auto b = parse_grid_beats(tc.text);
    // Once both sides agree on having a value, the check of b below is enough to dereference the
    // expected one too.
    ASSERT_EQ(b.has_value(), tc.beats.has_value()) << tc.text;
    if (b) {
      EXPECT_DOUBLE_EQ(*b, *tc.beats) << tc.text;
    }
  }
}

TEST(FenwyrDescription, TheReplyOfASuccessfulSet) {
  DeviceSnapshot s;
  s.kind = "fenwyr";
  const CommandReply reply = dispatch_command("fenwyr_set", Json{{"set", "classic house"}}, s);
  ASSERT_TRUE(reply.is_value()) << (reply.is_error() ? reply.error_text() : "");
  EXPECT_EQ(s.state, R"({"set":"classic-house","tonic":"C"})");
  const Json& d = reply.json();
  EXPECT_EQ(d["plugin"], "plugin");
  EXPECT_EQ(d["set"], "Classic House");
  EXPECT_EQ(d["key"], "C major");
  EXPECT_EQ(d["set_key"], "C major");
  EXPECT_EQ(d["voicing"]["style"],
            "producer (piano: two-hand piano: close chord with its root, bass an octave down)");
  EXPECT_EQ(d["playing"]["velocity"], "as played");
  EXPECT_EQ(d["mode"], "chords");
  EXPECT_EQ(d["outside"], "passed through");
  EXPECT_EQ(d["trigger_range"], Json::array({48, 71}));
  ASSERT_EQ(d["keys"].size(), 24u);
  // Keys are listed by chord slot, not by pitch: slots 0 to 13 are the white keys from 48 to 71,
  // and slots 14 to 23 the black ones from 49 to 70.
  const int keyboard[24] = {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67,
                            69, 71, 49, 51, 54, 56, 58, 61, 63, 66, 68, 70};
  for (size_t i = 0; i < 24; ++i) EXPECT_EQ(d["keys"][i]["note"], keyboard[i]) << i;
  const Json& first = d["keys"][0];
  EXPECT_EQ(first["key"], "C3");
  EXPECT_EQ(first["chord"], "Cmaj7");
  EXPECT_EQ(first["roman"], "Imaj7");
  EXPECT_EQ(first["kind"], "diatonic");
  EXPECT_EQ(first["spelled"], Json::array({"C", "E", "G", "B"}));
  EXPECT_EQ(first["plays"]["midi"].size(), first["plays"]["names"].size());
  // Colour 1 is IV/V: its bass G is no tone of F major, so it is listed first.
  const Json& slash = d["keys"][14];
  EXPECT_EQ(slash["chord"], "F/G");
  EXPECT_EQ(slash["spelled"], Json::array({"G", "F", "A", "C"}));

  DeviceSnapshot p;
  p.kind = "fenwyr";
  const CommandReply pads =
      dispatch_command("fenwyr_set", Json{{"layout", "pads"}, {"voicing", "spread"}, {"velocity", 100}}, p);
  ASSERT_TRUE(pads.is_value());
  const Json& k = pads.json()["keys"];
  // Sixteen pads, 36 to 51, cannot hold 24 slots. Slots 0 to 6 start at 36, slot 14 follows at 43,
  // and slot 7 begins the upper half at 48, which puts slot 10 on 51. Slots 12 and 23 have no pad
  // of their own and report the top note, 51.
  EXPECT_EQ(k[0]["note"], 36);
  EXPECT_EQ(k[0]["key"], "C2");
  EXPECT_EQ(k[14]["note"], 43);
  EXPECT_EQ(k[7]["note"], 48);
  EXPECT_EQ(k[10]["note"], 51);
  EXPECT_EQ(k[12]["note"], 51);
  EXPECT_EQ(k[23]["note"], 51);
  EXPECT_EQ(pads.json()["trigger_range"], Json::array({36, 51}));
  EXPECT_EQ(pads.json()["voicing"]["style"], "spread");
  EXPECT_EQ(pads.json()["playing"]["velocity"], 100);
}

}  // namespace
}  // namespace vq
