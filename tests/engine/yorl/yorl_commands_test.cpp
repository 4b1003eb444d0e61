// synth_patch and synth_preset_save through the dispatcher, on a snapshot of a Yorl instance: presets by
// name and category, init, parameters, modulation rows and the effect order, the user presets and the
// sentences of each refusal.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/catalog.h"
#include "engine/commands/dispatch.h"
#include "engine/presets/settings.h"
#include "engine/yorl/factory_presets.h"
#include "engine/yorl/mod_rows.h"
#include "engine/yorl/patch_describe.h"
#include "engine/yorl/user_tables.h"
#include "engine/yorl/value_texts.h"
#include "engine/yorl/yorl_params.h"
#include "engine/yorl/yorl_state.h"
#include "tests/support/temp_env.h"

namespace vq {
namespace {

// Runs both commands against one in-memory snapshot and compares what they leave behind: the
// parameter map, the state text, and the reply or refusal. Most expected maps are not typed in:
// factory() finds a library preset by its exact name and completed() fills it out to a full map,
// so those comparisons follow the library. Calls within a test build on each other, since a patch
// starts from the map and state the previous one left. The fixture points the settings folder at a
// temporary one, where saving writes and later patches look for user presets.
const FactoryPreset& factory(std::string_view name) {
  for (const FactoryPreset& p : yorl_preset_library())
    if (p.name == name) return p;
  // ADD_FAILURE marks the test as failed but does not stop it, so a valid reference still has to
  // come back. The first preset serves, which needs a library that is not empty.
  ADD_FAILURE() << "no preset " << name;
  return yorl_preset_library().front();
}

// Every row of the map as a preset's sparse settings make it.
ParamMap completed(const ParamMap& sparse) {
  // The result gets an entry for each table row, also for rows the sparse map leaves out.
  // Comparing whole maps therefore also catches a command that misses a row or leaves a stray key
  // behind.
  ParamMap out;
  const std::span<const ParamSpec> rows = yorl_param_table();
  for (size_t r = 0; r < rows.size(); ++r) out[std::string(rows[r].name)] = yorl_row_value(sparse, r);
  return out;
}

class YorlCommands : public ::testing::Test {
 protected:
  YorlCommands() {
    snap.kind = "yorl";
    snap.label = "yorl";
    snap.params = builtin_default_params("yorl");
  }
  CommandReply patch(const Json& args) { return dispatch_command("synth_patch", args, snap); }
  CommandReply save(const Json& args) { return dispatch_command("synth_preset_save", args, snap); }
  // The placeholder makes a comparison with an expected sentence fail readably when a call is
  // wrongly accepted, without asking a successful reply for its error text.
  std::string error_of(const CommandReply& r) { return r.is_error() ? r.error_text() : "(no error)"; }
  std::optional<std::string> preset_name() { return yorl_state_read(snap.state).preset; }
  std::vector<ModRow> rows() { return yorl_mod_rows(snap.params); }

  // Must stay above env, whose initialiser reads this folder's path. Members are destroyed in
  // reverse order, so env goes before the folder does.
  test::TempDir settings;
  test::ScopedEnv env{"VELQUOR_SETTINGS_DIR", settings.path().string()};
  DeviceSnapshot snap;
};

TEST_F(YorlCommands, AFactoryPresetReplacesTheMapAndNamesTheState) {
  snap.params["voices"] = 3;  // changed before: the preset's map replaces everything
  const CommandReply r = patch({{"preset", "SUB SINE"}});
  ASSERT_TRUE(r.is_value()) << error_of(r);
  const FactoryPreset& sub = factory("Sub Sine");
  EXPECT_EQ(snap.params, completed(sub.settings));
  EXPECT_EQ(snap.state, R"({"preset":"Sub Sine","user":[]})");
  // The reply describes the completed map exactly as the sparse preset is described.
  EXPECT_EQ(r.json(), yorl_patch_describe(sub.settings, "Sub Sine"));
  EXPECT_TRUE(r.json().at("summary").get<std::string>().starts_with(
      "\"Sub Sine\": mono, glide 40 ms (legato only), level -2.2 dB\n"));

  // A later edit keeps the preset's name and changes only what it names.
  ASSERT_TRUE(patch({{"params", {{"voices", 4}}}}).is_value());
  EXPECT_EQ(preset_name(), "Sub Sine");
  EXPECT_EQ(snap.params.at("voices"), 4);
  EXPECT_EQ(snap.params.at("osc1_level"), 0.9);
}

TEST_F(YorlCommands, PresetsByNameAndCategory) {
  // The category limits the candidates: 'glass' alone fits four presets and is refused, but within
  // pad it finds Glass Pad. The text may differ in case, have spaces around it or be an old name,
  // as wurli is for Reed Piano. A preset value that is no text counts as absent, so 5 with drums
  // picks by the category alone.
  const struct {
    Json args;
    std::string chosen;  // empty: the reply is the sentence
    std::string sentence;
  } cases[] = {
      {{{"category", "pad"}}, "Warm Pad", ""},
      {{{"category", "PAD"}, {"preset", "glass"}}, "Glass Pad", ""},
      {{{"category", "bass"}, {"preset", "Ladder Bass"}}, "Ladder Bass", ""},
      {{{"preset", "  wurli "}}, "Reed Piano", ""},
      {{{"preset", 5}, {"category", "drums"}}, "Kick Punch", ""},  // a number is no preset text
      {{{"category", "LEAD"}, {"preset", "ladder bass"}},
       "",
       "no 'lead' preset matches 'ladder bass' (synth_presets category=lead lists them)"},
      {{{"category", "pads"}},
       "",
       "unknown category 'pads'. Categories: bass, lead, supersaw, pluck, keys, pad, strings, brass, bell, "
       "arp, "
       "fx, drums, vocal, texture, huge, funk, house, electro, dubstep, dnb, drone, edm, synthwave"},
      {{{"preset", "zzzz"}}, "", "no preset named 'zzzz'. synth_presets lists them by category"},
      {{{"preset", "glass"}},
       "",
       "'glass' matches several presets: Glass Pluck, Glass Pad, Bowed Glass, Glass Cathedral"},
  };
  for (const auto& c : cases) {
    // The refusal check below expects no state at all, so a name left by the previous case would
    // fail it. The map needs no reset, because an accepted preset replaces it whole.
    snap.state.reset();
    const CommandReply r = patch(c.args);
    if (c.chosen.empty()) {
      EXPECT_EQ(error_of(r), c.sentence) << c.args.dump();
      EXPECT_EQ(snap.state, std::nullopt) << c.args.dump();  // a refusal leaves the state text alone
      continue;
    }
    ASSERT_TRUE(r.is_value()) << c.args.dump() << ": " << error_of(r);
    EXPECT_EQ(preset_name(), c.chosen) << c.args.dump();
    EXPECT_EQ(snap.params, completed(factory(c.chosen).settings)) << c.args.dump();
  }
  // A misspelt name answers with the closest names, best first.
  const CommandReply close = patch({{"preset", "reese bass"}});
  EXPECT_TRUE(error_of(close).starts_with("no preset named 'reese bass'. Closest: Reese, Reese Wide, "))
      << error_of(close);
}

TEST_F(YorlCommands, InitStartsFromTheDefaultsAndKeepsTheUserTables) {
  const UserTable t{"T", "", 1, 1, "AAAAAAAA"};
  snap.state = yorl_state_write({"Old", {t}});
  snap.params["osc1_level"] = 0.2;
  ASSERT_TRUE(patch({{"init", true}, {"params", {{"osc2_on", "yes"}}}}).is_value());
  // The expected map begins at the defaults, so the 0.2 set above must be gone. The params of the
  // same call have to land after the reset, or osc2_on would be back at its default 0.
  ParamMap want = builtin_default_params("yorl");
  want["osc2_on"] = 1;
  EXPECT_EQ(snap.params, want);
  EXPECT_EQ(yorl_state_read(snap.state), (YorlState{std::nullopt, {t}}));

  // With a factory preset, init changes nothing; init as a text is not true.
  ASSERT_TRUE(patch({{"init", true}, {"preset", "Reese"}}).is_value());
  EXPECT_EQ(preset_name(), "Reese");
  ASSERT_TRUE(patch({{"init", "true"}}).is_value());
  EXPECT_EQ(snap.params, completed(factory("Reese").settings));
}

TEST_F(YorlCommands, ParamsByNumberSwitchWordAndChoiceName) {
  // A text may hold a number, a switch word or a choice name. A choice becomes its place counted
  // from 0: legato is the third of poly, mono, legato, so 2. A number past the range is held at
  // its end, as 99 voices become 32.
  const struct {
    Json params;
    const char* name;
    double value;
  } cases[] = {
      {{{"voices", "12"}}, "voices", 12}, {{{"mode", 1}}, "mode", 1},
      {{{"mode", "legato"}}, "mode", 2},  {{{"osc3_on", true}}, "osc3_on", 1},
      {{{"voices", 99}}, "voices", 32},   {{{"filter1_type", "ladder"}}, "filter1_type", 7},
  };
  for (const auto& c : cases) {
    const CommandReply r = patch({{"init", true}, {"params", c.params}});
    ASSERT_TRUE(r.is_value()) << c.params.dump() << ": " << error_of(r);
    EXPECT_EQ(snap.params.at(c.name), c.value) << c.params.dump();
  }
  // The unknown name here carries a text and the one after the loop a number, because the two
  // kinds of value reach their refusal by different routes.
  const struct {
    Json args;
    std::string sentence;
  } refused[] = {
      {{{"params", {{"mode", nullptr}}}}, "mode must be a number or a name"},
      {{{"params", {{"wobble_x", "on"}}}}, "Yorl has no parameter 'wobble_x'"},
      {{{"params", Json::array({1})}}, "'params' must be an object of parameter name to number or name"},
      {{{"params", {{"mode", "sideways"}}}},
       "'sideways' is not a choice for mode. Use one of: poly, mono, legato"},
  };
  for (const auto& c : refused) EXPECT_EQ(error_of(patch(c.args)), c.sentence) << c.args.dump();
  // A number under an unknown name gets the close names of the by-name layer.
  EXPECT_TRUE(
      error_of(patch({{"params", {{"osc1_levl", 0.5}}}})).starts_with("Yorl has no parameter 'osc1_levl'"));
}

TEST_F(YorlCommands, ModulationRowsByName) {
  ASSERT_TRUE(patch({{"preset", "Sub Sine"}}).is_value());  // slots 1..5 in use
  ASSERT_TRUE(patch({{"mods", {{{"src", "lfo1"}, {"dst", "cutoff"}, {"depth", 0.4}}}}}).is_value());
  std::vector<ModRow> r = rows();
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[5].slot, 5u);
  EXPECT_EQ(r[5].src, 5u);
  // dst holds a row of the parameter table, not a place in the list of destinations, so its name
  // is read through the table.
  EXPECT_EQ(yorl_param_table()[r[5].dst].name, "filter1_cutoff");
  EXPECT_EQ(r[5].amt, 0.4);
  // The same source and destination find the row added above, and a depth of 0 removes it, so the
  // count falls from 6 to 5.
  ASSERT_TRUE(patch({{"mods", {{{"src", "lfo1"}, {"dst", "cutoff"}, {"depth", 0}}}}}).is_value());
  EXPECT_EQ(rows().size(), 5u);

  // The first source key that holds a text wins; via only when it is a text.
  ASSERT_TRUE(patch({{"mods_replace", true},
                     {"mods",
                      {{{"from", 5}, {"source", "lfo2"}, {"to", "fine"}, {"amount", 0.1}},
                       {{"from", "lfo1"}, {"to", "pitch"}, {"amt", -0.2}, {"via", "modwheel"}}}}})
                  .is_value());
  r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].src, 6u);  // lfo2
  EXPECT_EQ(yorl_param_table()[r[0].dst].name, "fine");
  EXPECT_EQ(r[0].via, 0u);
  EXPECT_EQ(r[1].amt, -0.2);
  EXPECT_EQ(r[1].via, 12u);  // modwheel
  ASSERT_TRUE(patch({{"mods_replace", true}}).is_value());
  EXPECT_TRUE(rows().empty());

  // A text under amount is refused although amt holds a usable number. Amounts are thus not
  // searched like the source keys, where a value of the wrong type is passed over.
  const struct {
    Json mods;
    std::string sentence;
  } refused[] = {
      {Json::object(), "'mods' must be an array of { from, to, amount, via? }"},
      {Json::array({3}), "each mod needs \"from\" (a source such as lfo1, env2, velocity, macro1)"},
      {{{{"from", "lfo1"}, {"amount", 0.1}}},
       "each mod needs \"to\" (a parameter name such as filter1_cutoff)"},
      {{{{"from", "lfo1"}, {"to", "fine"}, {"amount", "x"}, {"amt", 0.1}}},
       "each mod needs a numeric \"amount\" (-1 to 1; 0 removes it)"},
      {{{{"from", "lfo1"}, {"to", "fine"}}}, "each mod needs a numeric \"amount\" (-1 to 1; 0 removes it)"},
  };
  for (const auto& c : refused) EXPECT_EQ(error_of(patch({{"mods", c.mods}})), c.sentence) << c.mods.dump();
}

TEST_F(YorlCommands, EffectOrder) {
  // Gives the unit indexes from first to last in the chain. They follow the list of units in the
  // last refusal below, from dist at 0 to pump at 16.
  auto positions = [&] {
    std::vector<size_t> chain = yorl_fx_chain_order(snap.params);
    return chain;
  };
  ASSERT_TRUE(patch({{"fx_order", {"FX_Reverb", "delay", "reverb"}}}).is_value());
  // Case and the fx_ prefix do not matter, and the second reverb is ignored. Reverb (8) and delay
  // (7) come first, then the fifteen units not named, in their old order.
  EXPECT_EQ(positions(), (std::vector<size_t>{8, 7, 0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(snap.params.at("fx_reverb_pos"), 1);
  EXPECT_EQ(snap.params.at("fx_delay_pos"), 2);
  EXPECT_EQ(snap.params.at("fx_pump_pos"), 17);
  ASSERT_TRUE(patch({{"fx_order", {"distortion", "fx_fx_compressor"}}}).is_value());
  // Longer names work too: distortion is dist (0) and fx_fx_compressor is comp (6). The others
  // keep the order the previous call left, with 8 and 7 ahead of 1, and do not fall back to table
  // order.
  EXPECT_EQ(positions(), (std::vector<size_t>{0, 6, 8, 7, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 16}));
  ASSERT_TRUE(patch({{"fx_order", Json::array()}}).is_value());  // renumbers without a change
  EXPECT_EQ(positions(), (std::vector<size_t>{0, 6, 8, 7, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 16}));

  EXPECT_EQ(error_of(patch({{"fx_order", {"reverb", 3}}})), "fx_order takes unit names");
  EXPECT_EQ(error_of(patch({{"fx_order", "reverb"}})), "'fx_order' must be an array of unit names");
  EXPECT_EQ(
      error_of(patch({{"fx_order", {"FX_Wobble"}}})),
      "unknown effects unit 'wobble'. Units: dist, filter, chorus, phaser, flanger, eq, comp, delay, reverb, "
      "shimmer, dimension, shifter, resonator, gate, tape, wah, pump");
}

TEST_F(YorlCommands, APresetWithATableFillsTheUserSlots) {
  const UserTable mine{"Mine", "", 1, 1, "AAAAAAAA"};
  // Four places, one more than the result may have. The first is free for the preset's table, the
  // second must stay empty, and the third holds a table the preset does not touch.
  snap.state = yorl_state_write({std::nullopt, {std::nullopt, std::nullopt, mine, mine}});
  ASSERT_TRUE(patch({{"preset", "Gnash"}}).is_value());
  const YorlState s = yorl_state_read(snap.state);
  EXPECT_EQ(s.preset, "Gnash");
  ASSERT_EQ(s.user.size(), 3u);  // exactly three places: the fourth is dropped
  EXPECT_EQ(s.user[0], yorl_resampled_table("Gnash"));
  EXPECT_EQ(s.user[1], std::nullopt);
  EXPECT_EQ(s.user[2], mine);  // a place the preset does not fill keeps its table
  // Table choice 160 is labelled User 1, so the oscillator plays the table just put into the first
  // place.
  EXPECT_EQ(snap.params.at("osc1_table"), 160);

  // A preset without tables leaves them where they are.
  ASSERT_TRUE(patch({{"preset", "Reese"}}).is_value());
  EXPECT_EQ(yorl_state_read(snap.state).user, s.user);
}

TEST_F(YorlCommands, ArgumentsThatAreNoObjectOnlyRewriteTheState) {
  // The spaces show that the state is parsed and written anew: it comes back without them and with
  // the absent user list added.
  snap.state = "  {\"preset\":\"A\"}  ";
  snap.params = {{"voices", 3}};
  const CommandReply r = patch(Json(nullptr));
  ASSERT_TRUE(r.is_value()) << error_of(r);
  EXPECT_EQ(snap.state, R"({"preset":"A","user":[]})");
  EXPECT_EQ(snap.params.size(), yorl_param_table().size());
  EXPECT_EQ(snap.params.at("voices"), 3);
  EXPECT_EQ(r.json().at("preset"), "A");
}

TEST_F(YorlCommands, SaveRefusesFactoryNamesAndBadNames) {
  // Case and outer spaces are ignored when names are compared, but the sentence quotes the name
  // exactly as typed. A name that is no text counts as missing, while one made of blanks gets its
  // own sentence.
  const struct {
    Json args;
    std::string sentence;
  } cases[] = {
      {{{"name", "  sub SINE "}}, "'  sub SINE ' is a factory preset; save yours under another name"},
      // An old name still finds the renamed factory preset, so a preset saved under it would be lost.
      {{{"name", " wurli"}},
       "' wurli' is the old name of the factory preset 'Reed Piano'; save yours under another name"},
      {{{"name", 5}}, "missing 'name'"},
      {Json::object(), "missing 'name'"},
      {{{"name", " \t "}}, "the preset needs a name"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(save(c.args)), c.sentence) << c.args.dump();
  // Not even the folder may exist, so each refusal has to come before anything is created on disk.
  // The fixture's own settings folder keeps presets of other tests out of this check.
  EXPECT_FALSE(std::filesystem::exists(user_preset_dir("yorl")));
}

TEST_F(YorlCommands, ASavedPresetReloadsByName) {
  ASSERT_TRUE(patch({{"preset", "Gnash"}, {"params", {{"macro2", 0.7}}}}).is_value());
  const ParamMap saved_params = snap.params;
  // The checks below expect the name trimmed, the category in small letters and the tag 3 dropped,
  // as it is no text.
  const CommandReply r =
      save({{"name", " My Growl "}, {"category", "Bass"}, {"about", "mine"}, {"tags", {"a", 3, "b"}}});
  ASSERT_TRUE(r.is_value()) << error_of(r);
  EXPECT_EQ(r.json().at("saved"), "My Growl");
  const std::filesystem::path file = r.json().at("file").get<std::string>();
  EXPECT_EQ(file, user_preset_path("yorl", "My Growl"));
  EXPECT_EQ(preset_name(), "My Growl");

  // Written through a temporary name: only the preset itself is left in the folder.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(file.parent_path())) {
    ++files;
    EXPECT_EQ(e.path(), file);
  }
  EXPECT_EQ(files, 1u);
  const Result<UserPreset> back = user_preset_read(test::read_file(file));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->name, "My Growl");
  EXPECT_EQ(back->type, "yorl");
  EXPECT_EQ(back->category, "bass");
  EXPECT_EQ(back->about, "mine");
  EXPECT_EQ(back->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(back->params, saved_params);
  const YorlState stored = yorl_state_read(back->state);
  EXPECT_EQ(stored.preset, std::nullopt);  // the file's state holds the tables, not a name
  ASSERT_EQ(stored.user.size(), 3u);
  EXPECT_EQ(stored.user[0], yorl_resampled_table("Gnash"));

  // A fresh instance loads it back by name, tables included.
  snap = DeviceSnapshot{};
  snap.kind = "yorl";
  snap.params = builtin_default_params("yorl");
  const CommandReply loaded = patch({{"preset", "my growl"}});
  ASSERT_TRUE(loaded.is_value()) << error_of(loaded);
  EXPECT_EQ(snap.params, saved_params);
  EXPECT_EQ(yorl_state_read(snap.state), (YorlState{"My Growl", stored.user}));
  EXPECT_EQ(loaded.json().at("preset"), "My Growl");
}

TEST_F(YorlCommands, ASoundWithoutUserTablesIsSavedWithoutAState) {
  ASSERT_TRUE(patch({{"preset", "Reese"}}).is_value());
  const CommandReply r = save({{"name", "Plain"}, {"category", 3}, {"tags", "not a list"}});
  ASSERT_TRUE(r.is_value()) << error_of(r);
  const Result<UserPreset> back = user_preset_read(test::read_file(r.json().at("file").get<std::string>()));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->state, std::nullopt);
  EXPECT_EQ(back->category, "");
  EXPECT_TRUE(back->tags.empty());
  EXPECT_EQ(snap.state, R"({"preset":"Plain","user":[]})");
}

TEST_F(YorlCommands, AUserPresetComesFirstUnlessACategoryIsGiven) {
  UserPreset mine;
  mine.name = "Sub Sine";
  mine.type = "yorl";
  mine.params = {{"voices", 3}};
  // Saved directly, because synth_preset_save refuses a name that a factory preset has.
  ASSERT_TRUE(user_preset_save(mine).ok());
  ASSERT_TRUE(patch({{"preset", "sub sine"}, {"init", true}}).is_value());
  EXPECT_EQ(snap.params.at("voices"), 3);  // the user's, and init does not wipe it
  // The factory Sub Sine is mono, which is 1. A 0 shows that the user's preset was taken and that
  // a row it leaves out has its default.
  EXPECT_EQ(snap.params.at("mode"), 0);
  // The category key sends the search to the factory library even when its value is null.
  ASSERT_TRUE(patch({{"preset", "sub sine"}, {"category", nullptr}}).is_value());
  EXPECT_EQ(snap.params, completed(factory("Sub Sine").settings));
}

}  // namespace
}  // namespace vq
