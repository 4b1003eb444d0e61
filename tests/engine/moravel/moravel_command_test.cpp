// The two Moravel commands through the dispatcher: loading by name, category and init, edits on top,
// their sentences, and the user-preset save.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/commands/dispatch.h"
#include "engine/moravel/moravel_describe.h"
#include "engine/moravel/moravel_presets.h"
#include "engine/moravel/moravel_values.h"
#include "engine/presets/settings.h"
#include "engine/util/paths.h"
#include "engine/util/user_file.h"
#include "tests/support/temp_env.h"

namespace vq {
namespace {

// Runs the patch and save commands as a host would, through the dispatcher, and checks both the
// reply and what happened to the snapshot passed in. Each test builds a snapshot with snap(),
// sends JSON arguments, and compares the parameters, the remembered preset name in the state and
// the answer or error text. The fixture points the settings directory at a temporary folder for
// the length of a test, so presets saved by one test are not found by another and the user's own
// are left alone.
class MoravelCommand : public ::testing::Test {
 protected:
  // The state is left unset, which stands for a patch that carries no preset name.
  DeviceSnapshot snap() {
    DeviceSnapshot s;
    s.kind = "moravel";
    s.label = "moravel";
    s.params = moravel_default_params();
    return s;
  }
  // The snapshot is changed in place, so a second call on the same one builds on the result of the
  // first.
  CommandReply patch(DeviceSnapshot& s, const Json& args) {
    return dispatch_command("moravel_patch", args, s);
  }

  // Matches the exact library spelling. An unknown name marks the test as failed but still returns
  // the first preset, because a reference has to refer to something.
  const MoravelPreset& factory(std::string_view name) {
    for (const MoravelPreset& p : moravel_presets_library()) {
      if (p.name == name) return p;
    }
    ADD_FAILURE() << name;
    return moravel_presets_library().front();
  }

  // Has to stay above settings_, whose initializer reads the path. Members are destroyed in
  // reverse, so the variable's scope ends before the directory's does.
  test::TempDir dir_;
  test::ScopedEnv settings_{"VELQUOR_SETTINGS_DIR", dir_.path().string()};
};

TEST_F(MoravelCommand, LoadsByNameCategoryAndInit) {
  // Names match without regard to case or punctuation, and a part such as "Berlin" is enough. A
  // category alone picks a preset from it, and an empty preset name counts as none, so "lead" with
  // "" gives Long Solo. When a preset and init are both given, the preset wins.
  const struct {
    Json args;
    const char* loaded;
  } cases[] = {
      {Json{{"preset", "rubber funk"}}, "Rubber Funk"},
      {Json{{"preset", "RUBBER-FUNK!"}}, "Rubber Funk"},
      {Json{{"preset", "Berlin"}}, "Berlin Night Train"},
      {Json{{"category", "Bass"}}, "Rubber Funk"},
      {Json{{"category", "pad"}, {"preset", "organ"}}, "Hearth Organ"},
      {Json{{"category", "lead"}, {"preset", ""}}, "Long Solo"},
      {Json{{"preset", "Hearth Organ"}, {"init", true}}, "Hearth Organ"},
  };
  for (const auto& c : cases) {
    // A fresh snapshot for each case, so that no match can pass on values left by the one before.
    DeviceSnapshot s = snap();
    CommandReply r = patch(s, c.args);
    ASSERT_TRUE(r.is_value()) << c.args.dump() << ": " << (r.is_error() ? r.error_text() : "");
    EXPECT_EQ(r.json()["preset"], c.loaded);
    EXPECT_EQ(s.params, factory(c.loaded).params) << c.args.dump();
    // The state keeps the library's spelling, not the one typed: "RUBBER-FUNK!" is remembered as
    // Rubber Funk.
    EXPECT_EQ(s.state, std::string(R"({"preset":")") + c.loaded + "\"}");
    EXPECT_EQ(r.json(), moravel_describe_patch(s.params, std::string(c.loaded)));
  }

  DeviceSnapshot s = snap();
  s.params["cutoff"] = 300;
  s.state = R"({"preset":"Rubber Funk"})";
  // Init is applied before the edits: the cutoff of 300 goes back to its default and the old name
  // is forgotten, then the resonance is set on the clean patch.
  CommandReply init = patch(s, Json{{"init", true}, {"params", {{"resonance", 0.7}}}});
  ASSERT_TRUE(init.is_value());
  ParamMap expected = moravel_default_params();
  expected["resonance"] = 0.7;
  EXPECT_EQ(s.params, expected);
  EXPECT_FALSE(s.state.has_value());
  EXPECT_TRUE(init.json()["preset"].is_null());
}

TEST_F(MoravelCommand, EditsApplyOnTopOfTheBaseAndKeepTheName) {
  DeviceSnapshot s = snap();
  s.params.erase("cutoff");  // a missing row comes back at its default
  s.state = R"({"preset":"Acid Wire"})";
  // Edits are given in musical terms and stored as positions in the parameter's list of choices: a
  // slope of 12 is the second of 6, 12, 18 and 24, so it is stored as 1. Words and booleans are
  // turned into numbers in the same way.
  CommandReply r =
      patch(s, Json{{"params",
                     {{"slope", 12},
                      {"osc1_wave", "pwm"},
                      {"keytrack", "on"},
                      {"bass_comp", true},
                      {"osc1_octave", 16},
                      {"sub_octave", -2},
                      {"arp_on", 1},
                      {"seq_on", 1}}},
                    {"pattern", "0 3 7 12"},
                    {"mods", Json::array({{{"from", "lfo2"}, {"to", "cutoff"}, {"amount", 0.3}}})}});
  ASSERT_TRUE(r.is_value()) << r.error_text();
  // The whole table has 195 rows, so a new parameter changes this number. The count comes before
  // the lookups below because [] adds a row that is absent, which would hide a missing cutoff.
  EXPECT_EQ(s.params.size(), 195u);
  EXPECT_EQ(s.params["cutoff"], 1200);
  EXPECT_EQ(s.params["slope"], 1);
  EXPECT_EQ(s.params["osc1_wave"], 6);
  EXPECT_EQ(s.params["keytrack"], 3);
  EXPECT_EQ(s.params["bass_comp"], 1);
  EXPECT_EQ(s.params["osc1_octave"], 1);
  EXPECT_EQ(s.params["sub_octave"], 1);
  // The length follows from the pattern: "0 3 7 12" has four steps, and the fourth holds 12.
  EXPECT_EQ(s.params["seq_length"], 4);
  EXPECT_EQ(s.params["seq_s4_note"], 12);
  EXPECT_EQ(s.params["arp_on"], 1);
  EXPECT_EQ(s.params["seq_on"], 1);
  // The default patch already uses the first row for its vibrato from LFO 1, so the new route goes
  // to the second.
  EXPECT_EQ(s.params["mod2_src"], 2);
  EXPECT_EQ(s.params["mod2_amount"], 0.3);
  EXPECT_EQ(r.json()["preset"], "Acid Wire");
  EXPECT_EQ(s.state, R"({"preset":"Acid Wire"})");

  // The same connection again changes its own row.
  ASSERT_TRUE(patch(s, Json{{"mods", Json::array({{{"from", "lfo2"}, {"to", "cutoff"}, {"amount", -0.1}}})}})
                  .is_value());
  EXPECT_EQ(s.params["mod2_amount"], -0.1);
  // A route that was added again instead of being matched by its source and target would have
  // landed here.
  EXPECT_EQ(s.params["mod3_amount"], 0);

  // No arguments, or arguments that are not an object: the values stay.
  const ParamMap before = s.params;
  ASSERT_TRUE(patch(s, Json::object()).is_value());
  ASSERT_TRUE(patch(s, Json::array({1, 2})).is_value());
  EXPECT_EQ(s.params, before);
  EXPECT_EQ(s.state, R"({"preset":"Acid Wire"})");
}

TEST_F(MoravelCommand, FailuresAnswerTheirSentences) {
  // The sentences are compared whole, so a change of wording or of the preset names they suggest
  // shows up here. The two 'cutof' cases differ only in the value's type: the number 500 brings
  // the suggestion "cutoff", the text "500" does not.
  const struct {
    Json args;
    const char* sentence;
  } cases[] = {
      {Json{{"preset", "Wobble"}},
       "no Moravel preset 'Wobble'. Close: Wobble Machine, Triplet Wobble, Wheel Wobble"},
      {Json{{"preset", "zzz"}}, "no Moravel preset 'zzz' (moravel_presets lists them)"},
      {Json{{"category", "drums"}},
       "no category 'drums'. Categories: bass, lead, brass, keys, pad, sequence, arp, sync, fx, perc, "
       "modern"},
      {Json{{"category", "lead"}, {"preset", "xyz"}}, "no lead preset like 'xyz'"},
      {Json{{"params", {{"slope", 20}}}}, "slope is one of: 6, 12, 18, 24"},
      {Json{{"params", {{"cutoff", nullptr}}}}, "'cutoff' needs a number or a name"},
      {Json{{"params", {{"cutof", 500}}}}, "Moravel has no parameter 'cutof'. Close: cutoff"},
      {Json{{"params", {{"cutof", "500"}}}}, "Moravel has no parameter 'cutof'"},
      {Json{{"params", {{"osc2_sync", "maybe"}}}}, "osc2_sync is on/off"},
      {Json{{"mods", Json::array({{{"from", "lfo1"}}})}}, "each mod needs 'to'"},
      {Json{{"pattern", "0 x"}},
       "'x' is not a step: a semitone number (0, 12, -5) or r for a rest, with ! accent, / glide, ~ tie"},
  };
  for (const auto& c : cases) {
    // Every case starts from the defaults, so the error comes from its own arguments alone.
    DeviceSnapshot s = snap();
    CommandReply r = patch(s, c.args);
    ASSERT_TRUE(r.is_error()) << c.args.dump();
    EXPECT_EQ(r.error_text(), c.sentence);
  }
  // A name no preset contains, close to some by its words.
  DeviceSnapshot s = snap();
  CommandReply close = patch(s, Json{{"preset", "warm pad thing"}});
  ASSERT_TRUE(close.is_error());
  // Searching backwards from position 0 can only match at the start, so a result of 0 means
  // "begins with". The names after it are left open, so that new presets do not break the test.
  EXPECT_EQ(close.error_text().rfind("no Moravel preset 'warm pad thing'. Close: ", 0), 0u)
      << close.error_text();
  // Retired names find their presets; unit letters are dropped, not read.
  CommandReply renamed = patch(s, Json{{"preset", " moravel organ "}, {"params", {{"cutoff", "2 kHz"}}}});
  ASSERT_TRUE(renamed.is_value()) << renamed.error_text();
  EXPECT_EQ(renamed.json()["preset"], "Hearth Organ");
  // "2 kHz" is read as 2, which is then raised to 20. It does not become 2000.
  EXPECT_EQ(s.params["cutoff"], 20);
}

TEST_F(MoravelCommand, SavesOnlyChangesAtomicallyAndUserPresetsWinTheName) {
  DeviceSnapshot s = snap();
  s.params["cutoff"] = 640;
  s.params["delay_on"] = 1;
  // Covers the clean-up of the input in one call: spaces around the name, a capital in the
  // category and a tag that is not text.
  CommandReply saved = dispatch_command("moravel_preset_save",
                                        Json{{"name", "  My Bass  "},
                                             {"category", "Bass"},
                                             {"about", "mine"},
                                             {"tags", Json::array({"a", 3, "b"})}},
                                        s);
  ASSERT_TRUE(saved.is_value()) << saved.error_text();
  EXPECT_EQ(saved.json()["saved"], "My Bass");
  EXPECT_EQ(saved.json()["type"], "moravel");
  // Saving also renames the patch in hand, so it now counts as the saved preset.
  EXPECT_EQ(s.state, R"({"preset":"My Bass"})");
  const std::filesystem::path file = saved.json()["file"].get<std::string>();
  EXPECT_EQ(file.parent_path(), user_preset_dir("moravel"));
  // The name used while writing must be gone once the save has succeeded; only the finished file
  // may remain.
  EXPECT_FALSE(std::filesystem::exists(partial_name(file)));
  // Reads the file from disk instead of relying on the reply, so the checks below see what a later
  // load would see.
  Result<UserPreset> back = user_preset_read(*read_whole_file(file));
  ASSERT_TRUE(back) << back.error();
  // Just the two values moved away from their defaults are stored, not the whole table.
  EXPECT_EQ(back->params, (ParamMap{{"cutoff", 640}, {"delay_on", 1}}));
  EXPECT_EQ(back->category, "bass");
  EXPECT_EQ(back->tags, (std::vector<std::string>{"a", "b"}));

  // Everything at its default: nothing to store.
  DeviceSnapshot plain = snap();
  CommandReply empty = dispatch_command("moravel_preset_save", Json{{"name", "Plain"}}, plain);
  ASSERT_TRUE(empty.is_value());
  // A preset without changes is still a valid file, and it is found under "plain" although it was
  // saved as "Plain".
  EXPECT_TRUE(user_preset_find("moravel", "plain")->params.empty());

  // Factory names are refused whatever their case and spaces.
  DeviceSnapshot f = snap();
  CommandReply refused = dispatch_command("moravel_preset_save", Json{{"name", " rubber FUNK "}}, f);
  ASSERT_TRUE(refused.is_error());
  // The message quotes the name as it was typed, spaces included, although the comparison ignores
  // them.
  EXPECT_EQ(refused.error_text(), "' rubber FUNK ' is a factory preset; save yours under another name");
  // So are old factory names, which still find the renamed preset.
  CommandReply renamed = dispatch_command("moravel_preset_save", Json{{"name", "moravel ORGAN"}}, f);
  ASSERT_TRUE(renamed.is_error());
  EXPECT_EQ(
      renamed.error_text(),
      "'moravel ORGAN' is the old name of the factory preset 'Hearth Organ'; save yours under another name");
  // A refused save must not leave a preset behind, or it would hide the factory one that the old
  // name leads to.
  EXPECT_FALSE(user_preset_find("moravel", "moravel organ"));
  CommandReply missing = dispatch_command("moravel_preset_save", Json::object(), f);
  ASSERT_TRUE(missing.is_error());
  EXPECT_EQ(missing.error_text(), "missing 'name'");

  DeviceSnapshot load = snap();
  CommandReply mine = patch(load, Json{{"preset", "my bass"}, {"params", {{"resonance", 0.5}}}});
  ASSERT_TRUE(mine.is_value()) << mine.error_text();
  EXPECT_EQ(mine.json()["preset"], "My Bass");
  EXPECT_EQ(load.params["cutoff"], 640);
  EXPECT_EQ(load.params["resonance"], 0.5);
  // Rows that the file doesn't list load at their defaults. The three checks show the layers: 640
  // from the file, 0.5 from the edit on top, 0.8 from the defaults.
  EXPECT_EQ(load.params["mix_osc1"], 0.8);
  // With a category only the factory is searched: "my bass" is no bass preset.
  CommandReply narrowed = patch(load, Json{{"preset", "my bass"}, {"category", "bass"}});
  ASSERT_TRUE(narrowed.is_error());
  EXPECT_EQ(narrowed.error_text(), "no bass preset like 'my bass'");
}

TEST_F(MoravelCommand, UserPresetFilesShadowFactoryNames) {
  UserPreset p;
  p.name = "Rubber Funk";
  p.type = "moravel";
  p.params = {{"cutoff", 333}};
  // Writes the preset directly, since the save command refuses a factory name. Such a file can
  // still exist, and this test settles which of the two is loaded.
  ASSERT_TRUE(user_preset_save(p));
  DeviceSnapshot s = snap();
  CommandReply r = patch(s, Json{{"preset", "Rubber Funk"}});
  ASSERT_TRUE(r.is_value());
  EXPECT_EQ(s.params["cutoff"], 333);
  EXPECT_EQ(s.params["osc2_wave"], 2);  // the defaults, not the factory preset
  DeviceSnapshot c = snap();
  ASSERT_TRUE(patch(c, Json{{"preset", "Rubber Funk"}, {"category", "bass"}}).is_value());
  // A category limits the search to the factory library, so the same name now gives the factory
  // cutoff of 800 instead of the user's 333.
  EXPECT_EQ(c.params["cutoff"], 800);
}

TEST_F(MoravelCommand, OtherKindsAreNotServed) {
  DeviceSnapshot s = snap();
  s.kind = "yorl";
  // The answer must be "not handled", which is different from an error, even though the preset
  // name itself is valid.
  EXPECT_TRUE(dispatch_command("moravel_patch", Json{{"preset", "Rubber Funk"}}, s).is_not_handled());
}

}  // namespace
}  // namespace vq
