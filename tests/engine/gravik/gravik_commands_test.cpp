// The Gravik commands through the dispatcher: amp values, A/B, chain edits and the amp swap.
// Index of sections:
// [SECTION] Fixture
// [SECTION] Names, set and A/B
// [SECTION] Chain edits
// [SECTION] Amp swap
// [SECTION] Save
// [SECTION] Load
// [SECTION] Rig lists
// [SECTION] Capture summary, names and numbers
#include "engine/gravik/gravik_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/catalog.h"
#include "engine/commands/dispatch.h"
#include "engine/gravik/names.h"
#include "engine/gravik/rig_doc.h"
#include "engine/presets/settings.h"
#include "engine/util/base64.h"
#include "tests/support/temp_env.h"

namespace vq {
namespace {

// [SECTION] Fixture

using gravik::Rig;
using test::ScopedEnv;
using test::TempDir;

// Fixture for the command tests. A command reads and edits snapshot_ in place, so the checks look
// at the snapshot after the call as well as at the reply. GoogleTest builds a new fixture per
// test, so neither a device state nor a saved preset carries over from one test to the next.
class GravikCommands : public ::testing::Test {
 protected:
  // The state stays unset on purpose. A chain edit on it starts from the crunch guitar rig, which
  // the comparison at the end of the move and remove test relies on.
  void SetUp() override {
    snapshot_.kind = "gravik";
    snapshot_.params = builtin_default_params("gravik");
  }
  // The arguments are JSON text, so a typing mistake in a test throws in the parser here and does
  // not reach the command.
  CommandReply run(std::string_view name, const std::string& args) {
    return dispatch_command(name, Json::parse(args), snapshot_);
  }
  // Runs a chain edit that must succeed and returns its reply.
  Json rig(const std::string& args) {
    const CommandReply r = run("gravik_rig", args);
    // A reply is a value, an error or not handled, and the text is asked for only when it is an
    // error. EXPECT is used because ASSERT can't stand in a function that returns a value.
    EXPECT_TRUE(r.is_value()) << args << ": " << (r.is_error() ? r.error_text() : "not handled");
    return r.is_value() ? r.json() : Json();
  }
  // Reads the rig back from the snapshot's text, so a check through it covers what survives
  // writing and reading, not just what the reply claims.
  Rig stored() const {
    auto r = gravik::rig_read(snapshot_.state);
    EXPECT_TRUE(r.has_value());
    return r.value_or(Rig{});
  }
  TempDir dir_;
  // Members are built in the order of their declaration and destroyed in reverse, so dir_ has to
  // stand above this line: its path is needed here, and the directory must outlive the variable
  // that points to it.
  ScopedEnv settings_{"VELQUOR_SETTINGS_DIR", dir_.path().string()};
  DeviceSnapshot snapshot_;
};

// [SECTION] Names, set and A/B

TEST_F(GravikCommands, OnlyTheExactNamesAreTaken) {
  // Differs from the accepted name in one capital letter. It counts as not handled rather than as
  // an error, and the same arguments succeed below under the exact name.
  EXPECT_TRUE(run("Gravik_ab", R"({"target":false})").is_not_handled());
  EXPECT_TRUE(run("gravik_unknown", "{}").is_not_handled());
  EXPECT_TRUE(run("gravik_ab", R"({"target":false})").is_value());
}

// Checks how gravik_set reads a number: a text that starts with a sign is added to the present
// value, while an unsigned text or a JSON number replaces it.
TEST_F(GravikCommands, SetReadsTypedNumbersClampsAndRepliesWithEveryParameter) {
  struct Case {
    const char* args;
    double present_gain;
    double gain;
  };
  // From 0, "+30" gives 30 and is clamped to 24; from 3, " -1.5 dB " gives 1.5. The JSON number -4
  // is absolute in spite of its sign, so 7 becomes -4. A doubled plus counts as one (1 + 2 = 3),
  // and an exponent without digits is dropped, so "2e" reads as 2.
  const Case cases[] = {
      {R"({"gain":"+30"})", 0.0, 24.0}, {R"({"gain":"+2"})", 3.0, 5.0}, {R"({"gain":" -1.5 dB "})", 3.0, 1.5},
      {R"({"gain":"3"})", 7.0, 3.0},    {R"({"gain":-4})", 7.0, -4.0},  {R"({"gain":"++2"})", 1.0, 3.0},
      {R"({"gain":"1e1"})", 0.0, 10.0}, {R"({"gain":"2e"})", 0.0, 2.0}, {R"({"gain":-99})", 0.0, -24.0},
  };
  for (const Case& c : cases) {
    // Set anew for each case, because the case before left its own result in the snapshot and the
    // signed texts depend on the start value.
    snapshot_.params["gain"] = c.present_gain;
    snapshot_.params["bass"] = 5.0;
    const CommandReply r = run("gravik_set", c.args);
    ASSERT_TRUE(r.is_value()) << c.args << ": " << r.error_text();
    EXPECT_EQ(snapshot_.params.at("gain"), c.gain) << c.args;
    EXPECT_EQ(snapshot_.params.at("bass"), 5.0) << c.args << " touches only what it names";
    // The reply carries ten values though one was named: the nine that gravik_set can change, and
    // ab.
    EXPECT_EQ(r.json().at("edits").size(), 10u);
    EXPECT_EQ(r.json().at("edits").at("gain"), c.gain);
  }
}

// The reset comes before the relative number is applied: gain stands at 3, yet "+2" ends at 2, the
// default of 0 plus 2, and not at 5.
TEST_F(GravikCommands, SetResetReturnsTheOthersToDefaultsButLeavesAb) {
  // Moves the values off their defaults, so a parameter that the reset skipped shows wherever its
  // default isn't 0.5. ab gets 1 because it has to keep that value.
  for (auto& [name, value] : snapshot_.params) value = name == "ab" ? 1.0 : 0.5;
  snapshot_.params["gain"] = 3.0;
  const CommandReply r = run("gravik_set", R"({"gain":"+2","reset":true})");
  ASSERT_TRUE(r.is_value()) << r.error_text();
  const DeviceSpec* spec = builtin_spec("gravik");
  ASSERT_NE(spec, nullptr);
  for (const ParamSpec& p : spec->params) {
    const double want = p.name == "gain" ? 2.0 : p.name == "ab" ? 1.0 : p.def;
    EXPECT_EQ(snapshot_.params.at(std::string(p.name)), want) << p.name;
  }
}

TEST_F(GravikCommands, SetRefusalsLeaveTheValues) {
  const std::string nothing =
      "nothing to set: give gain, bass, mid, treble, presence, tight, cab_blend, level_db or input_db";
  // ab can't be changed through this command, a reset given as text doesn't count as true, and a
  // null value counts as not given, so these three have nothing to set. In the last case gain is
  // valid and treble is not: the readings must finish before the first value is stored, or gain
  // would change although the command fails.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"ab":1})", nothing},
      {R"({"reset":"true"})", nothing},
      {R"({"gain":null})", nothing},
      {R"({"gain":true})", "gain: give a number"},
      {R"({"mid":" dB"})", R"(mid: ' dB' is not a number (use 3, "+2" or "-1.5"))"},
      {R"({"gain":"2","treble":"loud"})", R"(treble: 'loud' is not a number (use 3, "+2" or "-1.5"))"},
  };
  const ParamMap before = snapshot_.params;
  for (const auto& [args, sentence] : cases) {
    const CommandReply r = run("gravik_set", args);
    ASSERT_TRUE(r.is_error()) << args;
    EXPECT_EQ(r.error_text(), sentence) << args;
    EXPECT_EQ(snapshot_.params, before) << args;
  }
}

TEST_F(GravikCommands, AbNeedsATargetSectionToTurnOn) {
  // Only a JSON boolean is taken, so 1 does not pass for true. Arguments that are an array get the
  // same sentence as a missing target.
  EXPECT_EQ(run("gravik_ab", R"({"target":1})").error_text(), "target: true or false");
  EXPECT_EQ(run("gravik_ab", "[]").error_text(), "target: true or false");
  const CommandReply refused = run("gravik_ab", R"({"target":true})");
  ASSERT_TRUE(refused.is_error());
  EXPECT_EQ(refused.error_text(),
            "this rig has no target section to play (it was loaded, not captured in this project)");
  EXPECT_EQ(snapshot_.params.at("ab"), 0.0);

  Rig captured = gravik::starting_rig(0, "edge");
  // A short text is enough here: turning A/B on needs the rig to have a target section, and no
  // audio is played in this test.
  captured.target = "AAAA";
  snapshot_.state = gravik::rig_write(captured);
  const CommandReply on = run("gravik_ab", R"({"target":true})");
  ASSERT_TRUE(on.is_value()) << on.error_text();
  EXPECT_EQ(snapshot_.params.at("ab"), 1.0);
  EXPECT_EQ(on.json().at("edits").at("ab"), 1.0);
  // With the state gone there is no target section any more, yet turning A/B off must still work,
  // and ab really moves from 1 to 0.
  snapshot_.state.reset();
  ASSERT_TRUE(run("gravik_ab", R"({"target":false})").is_value());
  EXPECT_EQ(snapshot_.params.at("ab"), 0.0);
}

// [SECTION] Chain edits

TEST_F(GravikCommands, AddPlacesSlotsByKindAndPosition) {
  // "delay" is another word for echo. The kind alone decides that the slot goes into the rack and
  // not among the pedals, and it takes id 1, so the first pedal below gets id 2: both lists draw
  // on one row of ids.
  const Json first = rig(R"({"op":"add","kind":"delay"})");
  EXPECT_EQ(first.at("added"), 1);
  EXPECT_EQ(first.at("chain").at("rack").at(0).at("kind"), "echo");
  EXPECT_EQ(first.at("chain").at("rack").at(0).at("name"), "Echo");
  EXPECT_TRUE(first.at("chain").at("pedals").empty());

  rig(R"({"op":"add","kind":"fuzz"})");                // id 2
  rig(R"({"op":"add","kind":"Noise Gate","at":-3})");  // id 3, front
  rig(R"({"op":"add","kind":"comp","at":99})");        // id 4, end
  rig(R"({"op":"add","kind":"trem","at":"2"})");       // id 5, a text is no position: end
  rig(R"({"op":"add","kind":"od","at":1.9})");         // id 6, fraction dropped
  std::vector<uint32_t> ids;
  for (const auto& s : stored().chain.pre) ids.push_back(s.id);
  // The pedal list grows as 2, then 3 2, then 3 2 4, then 3 2 4 5. Position 1.9 becomes 1, which
  // puts id 6 between 3 and 2. Positions outside the list are moved to its nearer end.
  EXPECT_EQ(ids, (std::vector<uint32_t>{3, 6, 2, 4, 5}));
  EXPECT_EQ(stored().chain.pre[1].kind, "overdrive");

  const CommandReply unknown = run("gravik_rig", R"({"op":"add","kind":"wah"})");
  EXPECT_EQ(
      unknown.error_text(),
      "no such pedal or rack effect; there are overdrive, fuzz, squeeze, gate, chorus, phaser, flanger, "
      "tremolo, echo, hall, graphic_eq");
}

TEST_F(GravikCommands, NinthPedalIsRefusedWhileTheRackStillTakesSlots) {
  for (int i = 0; i < 8; ++i) rig(R"({"op":"add","kind":"chorus"})");
  // The state is kept as text, so the comparison after the refusal shows any change at all, even
  // one that would read back as an equal rig.
  const auto before = snapshot_.state;
  EXPECT_EQ(run("gravik_rig", R"({"op":"add","kind":"phaser"})").error_text(),
            "that part of the rig is full (8 at most)");
  EXPECT_EQ(snapshot_.state, before);
  // The limit of eight holds for each list by itself, so the rack still has room. The id is 9
  // because the eight pedals hold 1 to 8 and the refused phaser used none up.
  const Json rack = rig(R"({"op":"add","kind":"reverb"})");
  EXPECT_EQ(rack.at("added"), 9);
}

TEST_F(GravikCommands, KnobValuesMatchByNameOrLabelAndClamp) {
  // The knob is found by its label "Drive" and stored under its name "drive". 12 is clamped to 10,
  // and the knobs that aren't given are filled in with their defaults, here tone 5 and level 2.
  const Json a = rig(R"({"op":"add","kind":"overdrive","values":{"Drive":12}})");
  EXPECT_EQ(stored().chain.pre.at(0).values.at("drive"), 10.0);
  EXPECT_EQ(a.at("chain").at("pedals").at(0).at("values"),
            Json::parse(R"({"drive":10.0,"tone":5.0,"level":2.0})"));
  // On a new slot a signed text counts from the knob's default: drive starts at 4, so "+2" gives
  // 6.
  rig(R"({"op":"add","kind":"overdrive","values":{"drive":"+2"}})");
  EXPECT_EQ(stored().chain.pre.at(1).values.at("drive"), 6.0);
  // On an existing slot it counts from the stored value, 5 - 1.5 = 3.5. The switch and the knob
  // change in the same edit.
  rig(R"({"op":"set","slot":2,"on":false,"values":{"TONE":"-1.5"}})");
  EXPECT_FALSE(stored().chain.pre.at(1).on);
  EXPECT_EQ(stored().chain.pre.at(1).values.at("tone"), 3.5);

  const auto before = snapshot_.state;
  struct Refusal {
    const char* args;
    const char* sentence;
  };
  // Kinds and knobs match in any of the letter cases used here, but "Add" shows that an op must be
  // written exactly. A slot id has to be a number, so the text "1" is refused even though slot 1
  // exists. The second entry has a good value before the bad one, which checks that a half-applied
  // edit isn't kept.
  const Refusal refusals[] = {
      {R"({"op":"set","slot":1,"values":{"gain":1}})",
       "Overdrive has no knob 'gain'; it has drive, tone, level"},
      {R"({"op":"set","slot":1,"values":{"drive":1,"tone":"x"}})",
       R"(tone: 'x' is not a number (use 3, "+2" or "-1.5"))"},
      {R"({"op":"add","kind":"gate","values":{"release":[]}})", "release: give a number"},
      {R"({"op":"set","slot":"1"})", "slot: the slot id"},
      {R"({"op":"set","slot":7})", "no such slot"},
      {R"({"op":"remove","slot":40})", "no such slot"},
      {R"({"op":"move","slot":1})", "to: the new position"},
      {R"({"op":"move","slot":40,"to":0})", "no such slot"},
      {R"({"op":"Add","kind":"fuzz"})", "op 'Add': add, set, remove, move, clear, cab or amp"},
      {R"({"kind":"fuzz"})", "missing 'op'"},
      {R"({"op":"add"})", "missing 'kind'"},
      {R"({"op":"amp"})", "missing 'amp'"},
  };
  for (const Refusal& r : refusals) {
    // Goes through run and not through the rig helper, because the helper records a failure for
    // any reply that isn't a value.
    const CommandReply reply = run("gravik_rig", r.args);
    ASSERT_TRUE(reply.is_error()) << r.args;
    EXPECT_EQ(reply.error_text(), r.sentence) << r.args;
    EXPECT_EQ(snapshot_.state, before) << r.args << " must leave the stored rig";
  }
  // Only the first slot's drive changed before the refusal above; it must not have been kept.
  EXPECT_EQ(stored().chain.pre.at(0).values.at("drive"), 10.0);
}

TEST_F(GravikCommands, MoveStaysInsideItsListAndRemoveFreesTheTopId) {
  rig(R"({"op":"add","kind":"fuzz"})");  // 1
  rig(R"({"op":"add","kind":"gate"})");  // 2
  rig(R"({"op":"add","kind":"echo"})");  // 3
  rig(R"({"op":"add","kind":"hall"})");  // 4
  // Brings the gate before the fuzz, so the pedals read 2, 1. The target position counts within
  // the slot's own list.
  rig(R"({"op":"move","slot":2,"to":0})");
  rig(R"({"op":"move","slot":3,"to":5})");  // rack positions only: to its end
  const Rig r = stored();
  EXPECT_EQ(r.chain.pre.at(0).id, 2u);
  EXPECT_EQ(r.chain.pre.at(1).id, 1u);
  ASSERT_EQ(r.chain.post.size(), 2u);
  EXPECT_EQ(r.chain.post.at(1).id, 3u);

  rig(R"({"op":"remove","slot":4})");
  // Ids 1, 2 and 3 are still in use, so the new slot gets 4 again. An id therefore names a slot
  // only as long as that slot exists.
  EXPECT_EQ(rig(R"({"op":"add","kind":"hall"})").at("added"), 4);
  rig(R"({"op":"clear"})");
  // clear empties the pedals and the rack, so numbering starts over at 1. Were a rack slot left,
  // the chain could not be the default one after the removal below.
  EXPECT_EQ(rig(R"({"op":"add","kind":"fuzz"})").at("added"), 1);
  rig(R"({"op":"remove","slot":1})");
  EXPECT_TRUE(gravik::chain_is_default(stored().chain));
  // The comparison is of whole texts: once the last slot is gone, the stored rig has to match the
  // crunch starting rig byte for byte, with no trace of the edits.
  EXPECT_EQ(*snapshot_.state, gravik::rig_write(gravik::starting_rig(0, "crunch")))
      << "an emptied chain is written like the default chain";
}

TEST_F(GravikCommands, CabAndMicEdits) {
  // "C412" is another word for 4x12_closed, and the microphone name is trimmed and lowercased. The
  // signed texts count from the present values: the distance falls below its range and stops at 1,
  // and the position goes from 0.3 to 0.8.
  Json c = rig(R"({"op":"cab","cab":"C412","mic":" Ribbon ","mic_dist":"-10","mic_pos":"+0.5"})");
  EXPECT_EQ(c.at("chain").at("cab"), "4x12_closed");
  EXPECT_EQ(c.at("chain").at("mic"), "ribbon");
  EXPECT_EQ(c.at("chain").at("mic_dist"), 1.0);
  EXPECT_EQ(c.at("chain").at("mic_pos"), 0.8);
  // "own" means the rig's own cabinet curve and is stored as no cabinet at all, as the empty
  // optional below shows. The position is rounded to two decimals.
  c = rig(R"({"op":"cab","cab":"  OWN  ","mic_pos":0.333333})");
  EXPECT_EQ(c.at("chain").at("cab"), "own");
  EXPECT_EQ(c.at("chain").at("mic_pos"), 0.33);
  EXPECT_FALSE(stored().chain.cab.has_value());

  const auto before = snapshot_.state;
  EXPECT_EQ(run("gravik_rig", R"({"op":"cab","cab":"7x7"})").error_text(),
            "no cabinet '7x7'; there are 1x12_open, 2x12_open, 4x12_closed, 4x10_bass, 8x10_bass, or own");
  // The cabinet is a good one and only the microphone is wrong, so the unchanged state shows that
  // neither of the two is stored unless both are accepted.
  EXPECT_EQ(run("gravik_rig", R"({"op":"cab","cab":"2x12","mic":"tube"})").error_text(),
            "mic: dynamic, ribbon or condenser");
  EXPECT_EQ(snapshot_.state, before);
}

// [SECTION] Amp swap

TEST_F(GravikCommands, AmpSwapKeepsTheChainAndFitsTheCabinet) {
  rig(R"({"op":"add","kind":"fuzz","values":{"fuzz":3}})");
  rig(R"({"op":"cab","cab":"4x12","mic":"condenser"})");
  const auto before = snapshot_.state;
  // grit is a bass voicing. Without an instrument the swap looks among the voicings of the present
  // rig, which is a guitar one, and finds nothing.
  EXPECT_EQ(run("gravik_rig", R"({"op":"amp","amp":"grit"})").error_text(),
            "no amp 'grit': a voicing (clean, edge, crunch, high_gain, fuzz) or a saved rig");
  EXPECT_EQ(snapshot_.state, before);

  const Json bass = rig(R"({"op":"amp","amp":" Grit ","instrument":"Bass Guitar"})");
  EXPECT_EQ(bass.at("amp"), "Grit bass");
  Rig r = stored();
  EXPECT_EQ(r.instrument, 1);
  EXPECT_EQ(r.voicing, "grit");
  // The guitar's 4x12 doesn't suit the bass amp and gives way to the default cabinet of the grit
  // voicing, while the microphone and the fuzz pedal's value stay.
  EXPECT_EQ(r.chain.cab, std::optional<std::string>("8x10_bass"));
  EXPECT_EQ(r.chain.mic, "condenser");
  EXPECT_EQ(r.chain.pre.at(0).values.at("fuzz"), 3.0);

  rig(R"({"op":"cab","cab":"own"})");
  rig(R"({"op":"amp","amp":"High Gain","instrument":"gtr"})");
  EXPECT_EQ(stored().voicing, "high_gain");
  EXPECT_EQ(stored().chain.cab, std::optional<std::string>("4x12_closed")) << "no cabinet takes the default";
  // The default for a clean guitar is 2x12_open, so finding 1x12_open after the swap proves that
  // the chosen cabinet was kept and not set again.
  rig(R"({"op":"cab","cab":"1x12"})");
  rig(R"({"op":"amp","amp":"clean"})");
  EXPECT_EQ(stored().chain.cab, std::optional<std::string>("1x12_open")) << "a guitar cabinet stays";
}

TEST_F(GravikCommands, AmpSwapTakesASavedRigButAVoicingWins) {
  Rig saved = gravik::starting_rig(1, "driven");
  saved.name = "Low end";
  saved.gain_db = 7.5;
  // The default cabinet of the driven voicing is 8x10_bass. With a different one here, the check
  // below can tell that the cabinet came from the saved rig.
  saved.chain.cab = "4x10_bass";
  saved.chain.pre.push_back({1, "gate", true, {}});
  UserPreset preset{"Low end", "gravik", "bass", "", {}, {}, gravik::rig_write(saved)};
  ASSERT_TRUE(user_preset_save(preset));
  // Named like a voicing but holding the bass rig, so the reply tells which of the two was taken.
  UserPreset crunchy{"Crunch", "gravik", "guitar", "", {}, {}, gravik::rig_write(saved)};
  ASSERT_TRUE(user_preset_save(crunchy));
  // Saving doesn't look into the state, so a preset with a broken rig can exist, and the swap has
  // to refuse it when it reads the rig.
  UserPreset broken{"Broken", "gravik", "guitar", "", {}, {}, std::string("{not json")};
  ASSERT_TRUE(user_preset_save(broken));

  rig(R"({"op":"add","kind":"fuzz"})");
  const Json reply = rig(R"({"op":"amp","amp":"  low END "})");
  EXPECT_EQ(reply.at("amp"), "Low end");
  const Rig r = stored();
  EXPECT_EQ(r.gain_db, 7.5);
  EXPECT_EQ(r.chain.cab, std::optional<std::string>("4x10_bass"));
  ASSERT_EQ(r.chain.pre.size(), 1u);
  EXPECT_EQ(r.chain.pre[0].kind, "fuzz") << "the pedals of the present rig stay";

  // The present rig has become a bass by now and crunch is a guitar voicing, so the instrument has
  // to be named for the voicing to be found.
  EXPECT_EQ(rig(R"({"op":"amp","amp":"Crunch","instrument":"guitar"})").at("amp"), "Crunch guitar");
  EXPECT_EQ(run("gravik_rig", R"({"op":"amp","amp":"broken"})").error_text(), "that saved rig can't be read");
}

// [SECTION] Save

TEST_F(GravikCommands, SaveWritesAPresetWithoutTargetOrAbAndLeavesTheDevice) {
  // Sets up a rig as a capture leaves it, with a target, its level and a report. A save drops the
  // first two and keeps the report.
  Rig captured = gravik::starting_rig(1, "grit");
  captured.target = "AAAA";
  captured.target_rms = 0.25;
  captured.report = gravik::Report{};
  captured.report->source = "take 3.wav";
  snapshot_.state = gravik::rig_write(captured);
  snapshot_.params["ab"] = 1.0;
  snapshot_.params["gain"] = 4.0;
  // A copy of the snapshot from before the save: the new name, the dropped target and the missing
  // ab belong to the preset alone and must not show in the device.
  const DeviceSnapshot before = snapshot_;
  const CommandReply r = run("gravik_save", R"({"name":"  My tone  "})");
  ASSERT_TRUE(r.is_value()) << r.error_text();
  EXPECT_EQ(r.json().at("saved"), "My tone");
  EXPECT_TRUE(std::filesystem::exists(r.json().at("file").get<std::string>()));
  EXPECT_EQ(snapshot_.state, before.state);
  EXPECT_EQ(snapshot_.params, before.params);

  // Found in lower case although it was saved as "My tone". The spaces around the given name were
  // cut before saving.
  const auto preset = user_preset_find("gravik", "my tone");
  ASSERT_TRUE(preset.has_value());
  EXPECT_EQ(preset->category, "bass");
  EXPECT_EQ(preset->about, "Grit voicing, captured from take 3.wav");
  EXPECT_EQ(preset->tags, (std::vector<std::string>{"bass", "grit"}));
  EXPECT_FALSE(preset->params.contains("ab"));
  EXPECT_EQ(preset->params.at("gain"), 4.0);
  const auto saved = gravik::rig_read(preset->state);
  ASSERT_TRUE(saved.has_value());
  // The rig inside the preset takes the preset's name too, in place of the starting rig's.
  EXPECT_EQ(saved->name, "My tone");
  EXPECT_FALSE(saved->target.has_value());
  EXPECT_EQ(saved->target_rms, 0.0);
  EXPECT_EQ(saved->report, captured.report);

  snapshot_.state.reset();
  Rig nam = gravik::starting_rig(0, "linear");
  // A capture without weights will do, since the description is built from the architecture and
  // the config text alone. The tag then says nam where another rig has its voicing.
  nam.nam = gravik::Capture{};
  nam.nam->architecture = "Linear";
  nam.nam->config = R"({"receptive_field":32})";
  snapshot_.state = gravik::rig_write(nam);
  ASSERT_TRUE(run("gravik_save", R"({"name":"Cap"})").is_value());
  const auto cap = user_preset_find("gravik", "Cap");
  ASSERT_TRUE(cap.has_value());
  EXPECT_EQ(cap->about, "NAM capture (Linear, 32 taps)");
  EXPECT_EQ(cap->tags, (std::vector<std::string>{"guitar", "nam"}));

  // A name that isn't text counts as missing, while one of spaces only is there but empty once
  // trimmed; each has a sentence of its own.
  EXPECT_EQ(run("gravik_save", R"({"name":7})").error_text(), "missing 'name'");
  EXPECT_EQ(run("gravik_save", R"({"name":"   "})").error_text(), "the preset needs a name");
}

// [SECTION] Load

TEST_F(GravikCommands, LoadByNameFindsUserRigsPresetsAndStartingRigsAndResetsParameters) {
  struct Case {
    const char* rig;
    const char* name;
    double gain;
  };
  // A starting rig answers to its voicing with a space or an underscore. An instrument alone gives
  // that instrument's clean rig, and an empty name the clean guitar. The last two are presets,
  // which bring parameter values of their own.
  const Case cases[] = {
      {"crunch", "Crunch guitar", 0.0},
      {"high gain", "High gain guitar", 0.0},
      {"high_gain", "High gain guitar", 0.0},
      {"bass", "Clean bass", 0.0},
      {"", "Clean guitar", 0.0},
      {" classic ROCK ", "Classic rock", 3.0},
      {"fuzz wall", "Fuzz wall", -4.0},
  };
  for (const Case& c : cases) {
    // Here ab must go back to its default as well, unlike with the reset of gravik_set, so it
    // starts from 1.
    for (auto& [name, value] : snapshot_.params) value = name == "ab" ? 1.0 : 0.5;
    const CommandReply r = run("gravik_load", Json{{"rig", c.rig}}.dump());
    ASSERT_TRUE(r.is_value()) << c.rig << ": " << r.error_text();
    EXPECT_EQ(r.json().at("rig"), c.name);
    EXPECT_EQ(stored().name, c.name);
    ParamMap want = builtin_default_params("gravik");
    want["gain"] = c.gain;
    EXPECT_EQ(snapshot_.params, want) << c.rig;
  }

  // cab stands beside a rig name here and doesn't stop the rig from loading; it is a request of
  // its own only when neither a rig nor a file is given.
  ASSERT_TRUE(run("gravik_load", R"({"rig":"Blues crunch","cab":true})").is_value());
  const Rig blues = stored();
  EXPECT_EQ(blues.voicing, "edge");
  ASSERT_EQ(blues.chain.pre.size(), 1u);
  ASSERT_EQ(blues.chain.post.size(), 2u);
  // A preset's slots are numbered when it is loaded, pedals first and then the rack: 1 for the
  // pedal, 2 and 3 for the rack.
  EXPECT_EQ(blues.chain.pre[0].id, 1u);
  EXPECT_EQ(blues.chain.pre[0].values.at("tone"), 6.0);
  EXPECT_EQ(blues.chain.post[0].kind, "echo");
  EXPECT_EQ(blues.chain.post[0].id, 2u);
  EXPECT_EQ(blues.chain.post[1].id, 3u);
  // Only the knob that the preset names is stored. The others stay out of the map instead of being
  // written as defaults.
  EXPECT_EQ(blues.chain.post[1].values, (std::map<std::string, double, std::less<>>{{"mix", 12.0}}));
  EXPECT_EQ(blues.chain.cab, std::optional<std::string>("1x12_open"));
  EXPECT_EQ(blues.chain.mic_dist, 3.0);
  EXPECT_EQ(snapshot_.params.at("mid"), 1.5);

  // Shares its name with a preset loaded above but has another voicing, so the stored voicing
  // tells which one was found.
  Rig mine = gravik::starting_rig(0, "fuzz");
  mine.name = "Classic rock";
  ASSERT_TRUE(user_preset_save(
      {"Classic rock", "gravik", "guitar", "", {}, {{"treble", -3.0}}, gravik::rig_write(mine)}));
  // The state is valid JSON but no rig. The refusal below treats the name as not found, and still
  // names Scrap among the user rigs.
  ASSERT_TRUE(user_preset_save({"Scrap", "gravik", "guitar", "", {}, {}, std::string("[]")}));
  ASSERT_TRUE(run("gravik_load", R"({"rig":"classic rock"})").is_value());
  EXPECT_EQ(stored().voicing, "fuzz") << "a user rig wins over the preset of that name";
  EXPECT_EQ(snapshot_.params.at("treble"), -3.0);
  // The preset of this name sets gain to 3, so a gain of 0 shows that nothing of it was mixed into
  // the user rig's values.
  EXPECT_EQ(snapshot_.params.at("gain"), 0.0);

  const auto before = snapshot_;
  const std::pair<const char*, std::string> refusals[] = {
      {R"({"rig":"scrap"})",
       "no rig 'scrap'. Starting rigs: Clean guitar, Edge guitar, Crunch guitar, High gain guitar, Fuzz "
       "guitar, "
       "Clean bass, Grit bass, Driven bass. User rigs: Classic rock, Scrap"},
      {"{}", "give rig (a rig name) or file (a .nam capture)"},
      {R"({"file":"   "})", "give rig (a rig name) or file (a .nam capture)"},
      {R"({"cab":"true"})", "give rig (a rig name) or file (a .nam capture)"},
      {R"({"rig":3})", "give rig (a rig name) or file (a .nam capture)"},
  };
  for (const auto& [args, sentence] : refusals) {
    EXPECT_EQ(run("gravik_load", args).error_text(), sentence) << args;
    EXPECT_EQ(snapshot_.state, before.state);
    EXPECT_EQ(snapshot_.params, before.params);
  }
}

// A user rig whose learned GRU (width 2, 2 inputs) has weights of 0.3 in a fixed pattern, its head
// (into the output) times `head`, and a one-tap cabinet.
Rig learned_rig(float head) {
  Rig rig = gravik::starting_rig(0, "crunch");
  rig.name = "Learned";
  gravik::Learned l;
  l.arch.kind = 1;
  l.arch.inputs = 2;
  l.arch.width = 2;
  l.in_gain = {1.0f, 1.0f};
  l.cab_taps = 16;
  // The network takes 2 x (6 + 6 + 5) + 1 = 35 values: 24 gate weights, 6 biases, 2 for the new
  // gate, 2 for the head and one more. The 16 cabinet taps follow, 51 floats in all, and the count
  // has to agree with the width, inputs and cab_taps set above.
  std::vector<float> f(2 * (3 * 2 + 3 * 2 + 5) + 1 + 16, 0.0f);
  // Stops before the last 16 entries, so the taps stay zero. Adding 16 on the left avoids a
  // subtraction on an unsigned size.
  for (size_t i = 0; i + 16 < f.size(); ++i) f[i] = 0.3f * std::sin(1.7f * float(i) + 0.4f);
  f[32] *= head;  // the head follows the gate weights (24), their biases (6) and the new gate's (2)
  f[33] *= head;
  // Index 35 is the first cabinet tap. With 1 there and zeros after it, the cabinet passes the
  // signal unchanged, and the loudness depends on the network alone.
  f[f.size() - 16] = 1.0f;
  std::vector<uint8_t> bytes(4 * f.size());
  // The weights are stored as the raw bytes of the floats, four for each, and then written as
  // base64 text without padding.
  std::memcpy(bytes.data(), f.data(), bytes.size());
  l.weights = base64_encode_unpadded(bytes);
  rig.learned = l;
  return rig;
}

// A shared rig whose learned model plays far past full scale is refused as a .nam file of such weights
// is, by name and as an amp swap; one of ordinary weights loads.
TEST_F(GravikCommands, ALearnedModelThatFailsTheTestToneIsRefusedByName) {
  // Saving takes the rig as it is; the test tone runs when the rig is loaded or swapped in. Hot
  // and Warm differ only in the factor on the head weights.
  ASSERT_TRUE(
      user_preset_save({"Hot", "gravik", "guitar", "", {}, {}, gravik::rig_write(learned_rig(1e5f))}));
  ASSERT_TRUE(
      user_preset_save({"Warm", "gravik", "guitar", "", {}, {}, gravik::rig_write(learned_rig(1.0f))}));
  // Gives the device a stored rig first, so the comparisons below are against a real state and not
  // an unset one.
  ASSERT_TRUE(run("gravik_load", R"({"rig":"fuzz"})").is_value());
  const DeviceSnapshot before = snapshot_;
  const std::string loud =
      "this capture's weights are damaged: a quiet test tone comes out over a thousand times full scale";
  for (const auto& [name, args] : {std::pair{"gravik_load", R"({"rig":"hot"})"},
                                   std::pair{"gravik_rig", R"({"op":"amp","amp":"Hot"})"}}) {
    const CommandReply r = run(name, args);
    // If the rig were accepted, the text "taken" would be compared instead, which fails the check
    // with a readable message.
    EXPECT_EQ(r.is_error() ? r.error_text() : "taken", loud) << args;
  }
  EXPECT_EQ(snapshot_.state, before.state);
  EXPECT_EQ(snapshot_.params, before.params);
  ASSERT_TRUE(run("gravik_load", R"({"rig":"warm"})").is_value());
  EXPECT_EQ(stored().learned, learned_rig(1.0f).learned);
  ASSERT_TRUE(run("gravik_rig", R"({"op":"amp","amp":"Warm"})").is_value());
  EXPECT_EQ(stored().learned, learned_rig(1.0f).learned);
}

// Builds the path from the source directory set at build time, so the tests find the captures from
// any working directory.
std::filesystem::path nam_fixture(const char* name) {
  return std::filesystem::path(VELQUOR_SOURCE_DIR) / "tests/fixtures/gravik" / name;
}

TEST_F(GravikCommands, LoadAFileWrapsTheCaptureIntoARigAndResetsParameters) {
  const std::filesystem::path home = dir_.path() / "home";
  std::filesystem::create_directories(home / "amps");
  std::filesystem::copy_file(nam_fixture("wavenet_48k.nam"), home / "amps/small.nam");
  // "~" in a file argument is resolved through HOME, so it points into the temporary directory for
  // the length of this test.
  const ScopedEnv home_env("HOME", home.string());
  struct Case {
    std::string args;
    uint8_t instrument;
    bool cabinet;
  };
  // A file wins over a rig name given with it. With no cab argument the capture itself decides,
  // and this one gets a cabinet. A missing or unknown instrument becomes guitar.
  const Case cases[] = {
      {Json{{"file", "  ~/amps/small.nam "}, {"instrument", "Bass"}, {"rig", "crunch"}}.dump(), 1, true},
      {Json{{"file", (home / "amps/small.nam").string()}, {"cab", false}}.dump(), 0, false},
      {Json{{"file", "~/amps/small.nam"}, {"instrument", "ukulele"}, {"cab", true}}.dump(), 0, true},
  };
  for (const Case& c : cases) {
    for (auto& [name, value] : snapshot_.params) value = name == "ab" ? 1.0 : 0.5;
    const CommandReply r = run("gravik_load", c.args);
    ASSERT_TRUE(r.is_value()) << c.args << ": " << r.error_text();
    // The name comes from the capture's own metadata; the file is called small.nam.
    EXPECT_EQ(r.json().at("rig"), "Small test amp");
    EXPECT_EQ(snapshot_.params, builtin_default_params("gravik")) << c.args;
    const Rig rig = stored();
    ASSERT_TRUE(rig.nam.has_value());
    EXPECT_EQ(rig.nam->file, "small.nam");
    EXPECT_EQ(rig.nam->gear, "Velquor Test");
    EXPECT_EQ(rig.voicing, "linear");
    EXPECT_EQ(rig.instrument, c.instrument) << c.args;
    EXPECT_EQ(rig.cab_db, c.cabinet ? gravik::starting_rig(c.instrument, "clean").cab_db
                                    : std::vector<float>(gravik::kGridPoints, 0.0f))
        << c.args;
    EXPECT_NE(rig.level_db, 0.0) << "the analysis measured the capture";
    // The measured level is clamped to 36 dB either way, so a value strictly between the ends was
    // not cut off there.
    EXPECT_GT(rig.level_db, -36.0);
    EXPECT_LT(rig.level_db, 36.0);
  }

  // The cabinet alone, again through the analysis: name and parameters stay.
  const Rig loaded = stored();
  Rig renamed = loaded;
  // Gives the rig a name and a gain that a full load would overwrite, so both show whether the
  // cabinet switch kept to the cabinet.
  renamed.name = "My amp";
  snapshot_.state = gravik::rig_write(renamed);
  snapshot_.params["gain"] = 3.0;
  const ParamMap params = snapshot_.params;
  ASSERT_TRUE(run("gravik_load", R"({"cab":false})").is_value());
  const Rig flat = stored();
  EXPECT_EQ(flat.name, "My amp");
  EXPECT_EQ(flat.cab_db, std::vector<float>(gravik::kGridPoints, 0.0f));
  // The capture stays in the rig whole, which is what lets the cabinet be switched later without
  // the file.
  EXPECT_EQ(flat.nam, loaded.nam);
  EXPECT_EQ(snapshot_.params, params);
  ASSERT_TRUE(run("gravik_load", R"({"cab":true})").is_value());
  EXPECT_EQ(stored().cab_db, gravik::starting_rig(loaded.instrument, "clean").cab_db);
  EXPECT_EQ(stored().level_db, loaded.level_db) << "the same capture and cabinet measure the same";
}

TEST_F(GravikCommands, LoadRefusalsLeaveTheDeviceAsItWas) {
  const std::filesystem::path d = dir_.path();
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(d / name) << text;
    return (d / name).string();
  };
  const std::string huge = write("huge.nam", "{}");
  // One byte over 64 MiB. Growing the file after writing it avoids producing that much text in the
  // test.
  std::filesystem::resize_file(huge, (64u << 20) + 1);
  const std::string fifo = (d / "pipe.nam").string();
  // A pipe with no writer blocks whoever opens it for reading in the ordinary way, so the command
  // has to look at the file type first, or the test would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const char* linear = R"("config":{"receptive_field":1},"sample_rate":48000)";
  // An empty sentence marks the case whose message includes the JSON parser's own words, of which
  // only the start is checked. The weight 1e39 is a valid JSON number but lies beyond the largest
  // float, about 3.4e38.
  const std::pair<std::string, std::string> cases[] = {
      {(d / "absent.nam").string(),
       "can't read " + (d / "absent.nam").string() + ": No such file or directory"},
      {fifo, "can't read " + fifo + ": not a regular file"},
      {huge, "that file is far too big for a NAM capture"},
      {write("text.nam", "[1,2"), ""},
      {write("no_arch.nam", R"({"config":{},"weights":[]})"), "not a NAM capture: no \"architecture\""},
      {write("no_weights.nam", R"({"architecture":"Linear","config":{}})"),
       "not a NAM capture: no \"weights\""},
      {write("words.nam", R"({"architecture":"Linear","config":{},"weights":["1"]})"),
       "not a NAM capture: weights are not numbers"},
      {write("inf.nam", std::string(R"({"architecture":"Linear",)") + linear + R"(,"weights":[1e39]})"),
       "the capture's weights are damaged"},
      {write(
           "newer.nam",
           R"({"architecture":"WaveNet","config":{"layers":[],"bottleneck":2},"sample_rate":48000,"weights":[]})"),
       "this capture uses a newer NAM WaveNet layout Gravik can't play yet"},
  };
  ASSERT_TRUE(run("gravik_load", R"({"rig":"fuzz"})").is_value());
  const DeviceSnapshot before = snapshot_;
  for (const auto& [file, sentence] : cases) {
    const CommandReply r = run("gravik_load", Json{{"file", file}}.dump());
    ASSERT_TRUE(r.is_error()) << file;
    if (sentence.empty()) {
      // Searching backwards from position 0 can match only at the start of the text, so a result
      // of 0 means that the message begins with this sentence.
      EXPECT_EQ(r.error_text().rfind("not a NAM capture (the file is not valid JSON: ", 0), 0u)
          << r.error_text();
      // The JSON library puts its own tag in front of its messages, and that tag must not reach
      // the user.
      EXPECT_EQ(r.error_text().find("json.exception"), std::string::npos) << r.error_text();
    } else {
      EXPECT_EQ(r.error_text(), sentence) << file;
    }
    EXPECT_EQ(snapshot_.state, before.state);
    EXPECT_EQ(snapshot_.params, before.params);
  }
  // The device still plays the fuzz rig loaded above, which has no capture for a cabinet to be
  // switched on.
  EXPECT_EQ(run("gravik_load", R"({"cab":true})").error_text(),
            "cab alone switches the cabinet after a NAM capture; this Gravik plays no NAM capture");
  EXPECT_EQ(snapshot_.state, before.state);
}

// Whatever a command makes of a rig, a reply of success leaves a device state and a saved rig that read.
TEST_F(GravikCommands, ACommandNeverStoresOrSavesARigThatWouldNotRead) {
  // Replaces the first number of the named list in the written text. It has to be done in the
  // text, because a rig holds these values as floats and 1e39 doesn't fit into one. The end is the
  // next comma or bracket, so a list of one number works too.
  const auto past_float_range = [](Rig rig, const char* list) {
    std::string text = gravik::rig_write(rig);
    const size_t at = text.find('[', text.find(list)) + 1;
    return text.replace(at, text.find_first_of(",]", at) - at, "1e39");
  };
  Rig learned = gravik::starting_rig(0, "crunch");
  learned.learned = gravik::Learned{};
  learned.learned->in_gain = {1.0f};
  // A lone E9 byte is not valid UTF-8, though a file name on Linux may hold it. The hex escape
  // ends at the dot, which is not a hex digit.
  const std::filesystem::path latin1 = dir_.path() / "caf\xE9.nam";
  std::filesystem::copy_file(nam_fixture("linear.nam"), latin1);
  const struct {
    const char* what;
    std::optional<std::string> state;
    const char* command;
    Json args;
  } cases[] = {
      {"a pedal on a cabinet value past the float range",
       past_float_range(gravik::starting_rig(0, "edge"), "\"cab_db\""), "gravik_rig",
       Json{{"op", "add"}, {"kind", "fuzz"}}},
      {"a save of an input gain past the float range", past_float_range(learned, "\"in_gain\""),
       "gravik_save", Json{{"name", "overflow test"}}},
      {"a capture whose file name is not UTF-8", std::nullopt, "gravik_load",
       Json{{"file", latin1.string()}}},
  };
  for (const auto& c : cases) {
    snapshot_.state = c.state;
    const DeviceSnapshot before = snapshot_;
    // Calls the dispatcher directly, since run takes its arguments as text and turning the file
    // name with the stray byte into JSON text would throw.
    const CommandReply r = dispatch_command(c.command, c.args, snapshot_);
    ASSERT_FALSE(r.is_not_handled()) << c.what;
    // Both outcomes are allowed. An error must leave the device as it was, and a success must
    // leave a rig that reads; which of the two happens is left open.
    if (r.is_error()) {
      EXPECT_EQ(snapshot_.state, before.state) << c.what;
      EXPECT_EQ(snapshot_.params, before.params) << c.what;
    } else if (std::string_view(c.command) == "gravik_save") {
      const auto preset = user_preset_find("gravik", c.args.at("name").get<std::string>());
      ASSERT_TRUE(preset.has_value()) << c.what;
      EXPECT_TRUE(gravik::rig_read(preset->state)) << c.what;
      EXPECT_TRUE(run("gravik_load", R"({"rig":"overflow test"})").is_value()) << c.what;
    } else {
      EXPECT_TRUE(gravik::rig_read(snapshot_.state)) << c.what;
    }
  }
}

// [SECTION] Rig lists

TEST_F(GravikCommands, RigsListsByInstrument) {
  Rig captured = gravik::starting_rig(1, "driven");
  captured.report = gravik::Report{};
  captured.report->source = "bassline.wav";
  captured.report->score = 81.5;
  ASSERT_TRUE(user_preset_save({"Deep", "gravik", "bass", "", {}, {}, gravik::rig_write(captured)}));
  Rig nam = gravik::starting_rig(0, "linear");
  nam.nam = gravik::Capture{};
  nam.nam->architecture = "Linear";
  nam.nam->config = R"({"receptive_field":8})";
  ASSERT_TRUE(user_preset_save({"Amp A", "gravik", "guitar", "", {}, {}, gravik::rig_write(nam)}));
  // Its state can't be read as a rig, and the full list below leaves it out without failing.
  ASSERT_TRUE(user_preset_save({"Junk", "gravik", "guitar", "", {}, {}, std::string("{")}));

  const auto names = [](const Json& list) {
    std::vector<std::string> out;
    for (const Json& e : list) out.push_back(e.at("name").get<std::string>());
    return out;
  };
  const CommandReply bass = run("gravik_rigs", R"({"instrument":" BASS "})");
  ASSERT_TRUE(bass.is_value()) << bass.error_text();
  EXPECT_EQ(names(bass.json().at("rig_presets")), (std::vector<std::string>{"Bass grit", "Bass clean"}));
  EXPECT_EQ(names(bass.json().at("starting_rigs")),
            (std::vector<std::string>{"Clean bass", "Grit bass", "Driven bass"}));
  EXPECT_EQ(bass.json().at("starting_rigs").at(1).at("about"), "one stage breaking up; growl on the attack");
  ASSERT_EQ(bass.json().at("user_rigs").size(), 1u);
  // The name is that of the preset, not that of the rig inside it. The source and the score come
  // from the capture report.
  EXPECT_EQ(bass.json().at("user_rigs").at(0),
            Json::parse(R"({"name":"Deep","instrument":"bass","voicing":"driven","captured":true,"score":81.5,
                            "source":"bassline.wav","nam":null})"));
  EXPECT_FALSE(bass.json().at("folder").get<std::string>().empty());

  // An instrument that isn't known filters nothing: eight starting rigs are the five for guitar
  // and the three for bass.
  const CommandReply all = run("gravik_rigs", R"({"instrument":"ukulele"})");
  ASSERT_TRUE(all.is_value());
  EXPECT_EQ(all.json().at("rig_presets").size(), 8u);
  EXPECT_EQ(all.json().at("starting_rigs").size(), 8u);
  EXPECT_EQ(names(all.json().at("user_rigs")), (std::vector<std::string>{"Amp A", "Deep"}));
  const Json& amp_a = all.json().at("user_rigs").at(0);
  // The rig's own voicing is linear, but with a capture in it the list says nam. It has no report,
  // so it isn't marked as captured and its score is null.
  EXPECT_EQ(amp_a.at("voicing"), "nam");
  EXPECT_EQ(amp_a.at("nam"), "Linear, 8 taps");
  EXPECT_EQ(amp_a.at("captured"), false);
  EXPECT_TRUE(amp_a.at("score").is_null());
}

// [SECTION] Capture summary, names and numbers

TEST(GravikCaptureSummary, DescribesTheNetwork) {
  const std::string two_arrays = R"({"layers":[{"channels":16,"dilations":[1,2,4,8,16,32,64,128,256,512]},)"
                                 R"({"channels":8,"dilations":[1,2,4,8,16,32,64,128,256,512]}]})";
  // The size word goes with the channel count, 16 for standard and 4 for nano, and 24 gets none. A
  // layer entry without dilations, or one that isn't an object, counts 0 layers. If layers can't
  // be read the count stays blank, which leaves two spaces. 24.0 and "24" are no whole numbers and
  // -1 is negative, so they show as 0.
  const std::pair<std::pair<const char*, std::string>, const char*> cases[] = {
      {{"WaveNet", two_arrays}, "WaveNet (standard), 16 channels, 10 + 10 layers"},
      {{"WaveNet", R"({"layers":[{"channels":4,"dilations":[1,2,3,4,5,6,7,8,9,10,11,12,13,14]}]})"},
       "WaveNet (nano), 4 channels, 14 layers"},
      {{"WaveNet", R"({"layers":[{"channels":24,"dilations":[1]},{"channels":8},7]})"},
       "WaveNet, 24 channels, 1 + 0 + 0 layers"},
      {{"WaveNet", R"({"layers":{}})"}, "WaveNet, 0 channels,  layers"},
      {{"WaveNet", "not json"}, "WaveNet, 0 channels,  layers"},
      {{"LSTM", R"({"num_layers":1,"hidden_size":24})"}, "LSTM, 1 x 24 hidden"},
      {{"LSTM", R"({"num_layers":1,"hidden_size":24.0})"}, "LSTM, 1 x 0 hidden"},
      {{"LSTM", R"({"num_layers":-1,"hidden_size":"24"})"}, "LSTM, 0 x 0 hidden"},
      {{"Linear", R"({"receptive_field":32})"}, "Linear, 32 taps"},
      {{"ConvNet", "{}"}, "ConvNet"},
      {{"wavenet", two_arrays}, "wavenet"},
  };
  for (const auto& [in, want] : cases) {
    gravik::Capture c;
    c.architecture = in.first;
    c.config = in.second;
    EXPECT_EQ(capture_summary(c), want) << in.first << " " << in.second;
  }
}

TEST(GravikNames, DefaultCabinetsAndInstrumentWords) {
  EXPECT_EQ(gravik::voicing_default_cab(1, "driven"), "8x10_bass");
  EXPECT_EQ(gravik::voicing_default_cab(1, "clean"), "4x10_bass");
  EXPECT_EQ(gravik::voicing_default_cab(0, "crunch"), "4x12_closed");
  EXPECT_EQ(gravik::voicing_default_cab(0, "linear"), "4x12_closed");
  EXPECT_EQ(gravik::voicing_default_cab(0, "fuzz"), "1x12_open");
  EXPECT_EQ(gravik::voicing_default_cab(0, "clean"), "2x12_open");
  // A voicing is looked up within one instrument: grit exists for bass only, so the guitar lookup
  // gives a null pointer that a caller has to check for.
  EXPECT_EQ(gravik::voicing_find(0, "grit"), nullptr);
  EXPECT_NE(gravik::voicing_find(1, "grit"), nullptr);
  EXPECT_EQ(instrument_from_text("  Bass Guitar "), std::optional<uint8_t>(1));
  EXPECT_EQ(instrument_from_text("GTR"), std::optional<uint8_t>(0));
  // The whole text has to match a known word after trimming, and containing "bass" is not enough.
  // No match is an empty result, so the caller picks the fallback.
  EXPECT_EQ(instrument_from_text("electric bass"), std::nullopt);
  EXPECT_EQ(instrument_from_text(""), std::nullopt);
}

TEST(GravikNumberArg, UnitsAndMicroSign) {
  // The second argument is the present value that a signed text is added to, 100 + 250 = 350. The
  // unit is dropped, even with a micro sign, which takes more than one byte in UTF-8.
  EXPECT_EQ(number_arg(Json("+250 µs"), 100.0, "t").value(), 350.0);
  EXPECT_EQ(number_arg(Json(" +2 dB "), 1.5, "x").value(), 3.5);
  // Null is refused here, while gravik_set treats it as a value that wasn't given, so the command
  // has to sort it out before it comes to this reader.
  EXPECT_EQ(number_arg(Json(nullptr), 0.0, "x").error(), "x: give a number");
  EXPECT_EQ(number_arg(Json(""), 0.0, "x").error(), R"(x: '' is not a number (use 3, "+2" or "-1.5"))");
  // Texts the number reader takes for NaN or infinity are no number: a knob set so replied ok.
  for (const char* text : {"nan()", "nan(1)", "-nan(x)", "infinity()"})
    EXPECT_FALSE(number_arg(Json(text), 0.0, "x")) << text;
}

}  // namespace
}  // namespace vq
