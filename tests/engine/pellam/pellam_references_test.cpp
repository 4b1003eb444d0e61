// The dispatcher's Pellam step: adding and removing reference songs on a snapshot, with files made by sox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/commands/dispatch.h"
#include "engine/pellam/reference_list.h"
#include "tests/engine/pellam/songs.h"

namespace vq {
namespace {

// Runs the add and remove commands through the dispatcher and checks both the reply and the
// snapshot they leave behind. Each test starts with a fresh temporary folder and a snapshot with
// no stored state and reference 0, so songs are numbered in the order the test adds them. A
// command edits the shared snapshot in place, and the tests read the list back by parsing its
// state, so the order of calls within a test matters.
class PellamCommands : public ::testing::Test {
 protected:
  // Checks with EXPECT because a gtest ASSERT cannot be used in a function that returns a value; a
  // failed write is reported, but the path still goes to the caller.
  std::string song(const std::string& name, double seconds = 10.0, double amp = 0.3) {
    const auto path = dir_ / name;
    const std::vector<float> s =
        test::sine({.rate = 44100, .hz = 1000, .amp = amp, .frames = static_cast<size_t>(seconds * 44100)});
    EXPECT_TRUE(test::write_song(path, {s, s}, 44100));
    return path.string();
  }
  CommandReply run(std::string_view name, const Json& args) { return dispatch_command(name, args, snap_); }
  CommandReply add(const std::string& path) { return run("pellam_reference_add", {{"path", path}}); }

  test::TempDir dir_;
  DeviceSnapshot snap_ = [] {
    DeviceSnapshot s;
    s.kind = "pellam";
    s.label = "pellam";
    s.params = {{"genre", 1.0}, {"reference", 0.0}};
    return s;
  }();
};

TEST_F(PellamCommands, AddingMeasuresTheSongAndSelectsIt) {
  const CommandReply r = add(song("First Take.wav"));
  ASSERT_TRUE(r.is_value()) << (r.is_error() ? r.error_text() : "");
  EXPECT_EQ(r.json()["index"], 1);
  EXPECT_EQ(r.json()["name"], "First Take");
  // A 1 kHz sine of amplitude 0.3 in both channels reads 20 log10(0.3) LUFS.
  EXPECT_NEAR(r.json()["integrated_lufs"].get<double>(), 20.0 * std::log10(0.3), 0.1);
  EXPECT_EQ(snap_.params["reference"], 1.0);
  const RefList list = ref_list_parse(snap_.state);
  ASSERT_EQ(list.size(), 1u);
  ASSERT_TRUE(list[0].profile);
  // The reply and the profile stored in the state must agree, so the loudness has to survive being
  // written to the list and parsed back.
  EXPECT_DOUBLE_EQ(list[0].profile->integrated_lufs, r.json()["integrated_lufs"].get<double>());
  EXPECT_NEAR(list[0].profile->duration_s, 10.0, 0.01);
}

TEST_F(PellamCommands, RefusalsKeepTheListAsItWas) {
  const std::string first = song("a.wav");
  ASSERT_TRUE(add(first).is_value());
  // Taken with one song already in the list, so a refusal that cleared or rewrote the state would
  // show up as well as one that added to it.
  const std::optional<std::string> before = snap_.state;
  struct Case {
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {{{"path", first}}, "that song is already a reference"},
      {{{"path", song("short.wav", 0.5)}},
       "that file is shorter than a second: a reference needs to be a piece of music"},
      {{{"path", song("silent.wav", 3.0, 0.0)}}, "that file is silent"},
      {{{"file", first}}, "missing 'path'"},
      // Stored with U+FFFD, a Latin-1 name would name no file once the project is saved.
      {{{"path", song("Caf\xE9.wav", 1.5)}},
       "cannot use " + (dir_ / "Caf\xEF\xBF\xBD.wav").string() +
           ": its name is not UTF-8 text, so it could not be found again once saved; rename the file (or "
           "its folder) and try again"},
  };
  for (const Case& c : cases) {
    const CommandReply r = run("pellam_reference_add", c.args);
    // The Latin-1 path is not valid UTF-8, and a plain dump would throw on it while building the
    // failure message; the replace handler prints it with substitutes.
    ASSERT_TRUE(r.is_error()) << c.args.dump(-1, ' ', false, Json::error_handler_t::replace);
    EXPECT_EQ(r.error_text(), c.error);
    EXPECT_EQ(snap_.state, before);
  }
  // With a.wav still in the list these three make four, so the next add meets the limit although
  // its file is acceptable at 1.5 s.
  for (const char* name : {"b.wav", "c.wav", "d.wav"}) ASSERT_TRUE(add(song(name, 1.5)).is_value());
  const CommandReply fifth = add(song("e.wav", 1.5));
  ASSERT_TRUE(fifth.is_error());
  EXPECT_EQ(fifth.error_text(), "Pellam holds up to 4 references: remove one first");
  EXPECT_EQ(ref_list_parse(snap_.state).size(), 4u);
}

TEST_F(PellamCommands, RemovingKeepsTheSelectionOnTheSameSong) {
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) ASSERT_TRUE(add(song(name, 1.5)).is_value());
  struct Case {
    double selected;
    uint64_t removed;
    double after;
  };
  // Selecting 3 and removing 1 moves the chosen song down to 2; removing the selected song itself
  // gives 0, no selection; removing a later one changes nothing.
  for (const Case c : {Case{3, 1, 2}, Case{2, 2, 0}, Case{1, 3, 1}}) {
    // Restored at the end of each pass, so every case removes from the same three songs.
    DeviceSnapshot keep = snap_;
    snap_.params["reference"] = c.selected;
    const CommandReply r = run("pellam_reference_remove", {{"index", c.removed}});
    ASSERT_TRUE(r.is_value());
    EXPECT_EQ(r.json()["removed"], c.removed);
    EXPECT_EQ(snap_.params["reference"], c.after) << c.selected << " " << c.removed;
    const RefList list = ref_list_parse(snap_.state);
    ASSERT_EQ(list.size(), 2u);
    const RefList all = ref_list_parse(keep.state);
    // Indices count from 1, hence the minus one: the entry that stood there must be gone, not
    // merely some entry.
    EXPECT_EQ(std::count(list.begin(), list.end(), all[c.removed - 1]), 0);
    snap_ = keep;
  }
}

TEST_F(PellamCommands, RemoveRefusesBadIndicesAndTheLastRemovalLeavesNoState) {
  ASSERT_TRUE(add(song("a.wav", 1.5)).is_value());
  struct Case {
    Json args;
    std::string error;
  };
  // A float, a negative number or a string counts as no index at all, even 2.0; whole numbers from
  // 0 up get as far as the lookup, which fails for 0 and for 2 as the list holds one song.
  const Case cases[] = {
      {Json::object(), "missing 'index' (1-4)"},  {{{"index", 2.0}}, "missing 'index' (1-4)"},
      {{{"index", -1}}, "missing 'index' (1-4)"}, {{{"index", "1"}}, "missing 'index' (1-4)"},
      {{{"index", 0}}, "no reference 0"},         {{{"index", 2}}, "no reference 2"}};
  for (const Case& c : cases) {
    const CommandReply r = run("pellam_reference_remove", c.args);
    ASSERT_TRUE(r.is_error()) << c.args.dump(-1, ' ', false, Json::error_handler_t::replace);
    EXPECT_EQ(r.error_text(), c.error);
  }
  ASSERT_TRUE(run("pellam_reference_remove", {{"index", 1}}).is_value());
  // Removing the last song drops the state altogether instead of storing an empty list.
  EXPECT_FALSE(snap_.state.has_value());
  EXPECT_EQ(snap_.params["reference"], 0.0);
}

TEST_F(PellamCommands, OtherKindsDoNotServeTheCommands) {
  // The song would be accepted on a pellam snapshot, so only the kind can turn the command away,
  // and it must do so as not handled, not as an error.
  snap_.kind = "eq";
  EXPECT_TRUE(add(song("a.wav")).is_not_handled());
}

}  // namespace
}  // namespace vq
