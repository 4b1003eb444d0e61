// "nolla_set": a partial take merged into the device's take, member by member.
#include "engine/nolla/nolla_set.h"

#include <gtest/gtest.h>

#include "engine/commands/dispatch.h"
#include "engine/nolla/take.h"

namespace vq {
namespace {

// Sends the "nolla_set" command through dispatch_command with a snapshot whose state is a stored
// take, then reads that state back with take_read to see what changed. capture_with_notes gives
// each case a fresh take of kind "capture" with as many notes as asked, starting half a second
// apart. The command changes the snapshot it is given, so whatever a test compares against has to
// be read out or copied before the dispatch.
DeviceSnapshot capture_with_notes(size_t count) {
  Take t;
  t.kind = "capture";
  t.wav = "/takes/take_abcdef.wav";
  t.name = "Take at bar 5";
  t.start = 8.0;
  t.bpm = 96.0;
  t.num = 3;
  t.den = 4;
  t.len_s = 12.5;
  for (size_t i = 0; i < count; ++i) t.notes.push_back({0.5 * i, 0.5 * i + 0.25, 60, 100});
  DeviceSnapshot s;
  s.kind = "nolla";
  s.state = take_write(t);
  return s;
}

TEST(NollaSet, MergesOnlyTheGivenMembers) {
  const struct {
    const char* args;
    uint64_t notes;
    // Clearing kind and notes together leaves no state at all, even though the fixture's wav and
    // name are still set.
    bool empty_state;
    const char* check;  // a member whose new value is checked, or none
  } cases[] = {
      {R"({"state": {"notes": []}})", 0, false, nullptr},
      {R"({"state": {}})", 12, false, nullptr},
      {R"({"state": {"kind": "", "notes": []}})", 0, true, nullptr},
      {R"({"state": {"wav": null}})", 12, false, "wav"},
      {R"({"state": {"colour": 3}})", 12, false, nullptr},
      {R"({"state": {"bpm": 120.5, "notes": [[0, 1, 64, 90]]}})", 1, false, "bpm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    DeviceSnapshot s = capture_with_notes(12);
    const Take before = take_read(s.state);
    const CommandReply r = dispatch_command("nolla_set", Json::parse(c.args), s);
    ASSERT_TRUE(r.is_value()) << (r.is_error() ? r.error_text() : "");
    EXPECT_EQ(r.json(), Json({{"notes", c.notes}}));
    if (c.empty_state) {
      EXPECT_FALSE(s.state.has_value());
      continue;
    }
    Take after = take_read(s.state);
    EXPECT_EQ(after.notes.size(), c.notes);
    // std::string must not be built from a null pointer, so a case with no member to check becomes
    // an empty string.
    const std::string check = c.check ? c.check : "";
    EXPECT_EQ(after.kind, before.kind);
    EXPECT_EQ(after.name, before.name);
    EXPECT_EQ(after.start, before.start);
    EXPECT_EQ(after.num, before.num);
    EXPECT_EQ(after.len_s, before.len_s);
    if (check == "wav") {
      EXPECT_FALSE(after.wav.has_value());
    } else {
      EXPECT_EQ(after.wav, before.wav);
    }
    EXPECT_EQ(after.bpm, check == "bpm" ? 120.5 : before.bpm);
  }
}

// A dropped file's name in an old single-byte encoding reaches the command as raw bytes.
TEST(NollaSet, MalformedUtf8InAMemberIsReplacedNotThrown) {
  DeviceSnapshot s = capture_with_notes(2);
  Json args = Json::object();
  // Built in memory rather than parsed from text, so the lone byte E9 enters the strings as it is.
  // In UTF-8 it opens a three-byte sequence, which the space after it cannot continue.
  args["state"] = Json{{"name", "Caf\xE9 loop"}, {"wav", "/takes/Caf\xE9 loop.wav"}};
  CommandReply r = CommandReply::error("not run");
  ASSERT_NO_THROW(r = dispatch_command("nolla_set", args, s));
  ASSERT_TRUE(r.is_value()) << (r.is_error() ? r.error_text() : "");
  const Take after = take_read(s.state);
  EXPECT_TRUE(after.name.starts_with("Caf\xEF\xBF\xBD")) << after.name;
  EXPECT_TRUE(after.name.ends_with("loop")) << after.name;
  ASSERT_TRUE(after.wav.has_value());
  EXPECT_TRUE(after.wav->starts_with("/takes/Caf\xEF\xBF\xBD")) << *after.wav;
  EXPECT_EQ(after.notes.size(), 2u);
}

TEST(NollaSet, RefusalsLeaveTheTakeAsItWas) {
  const struct {
    const char* args;
    bool prefix_only;
    // The position in the bpm message counts within the state object written without spaces, not
    // within args: {"bpm": is 7 characters, hence column 7.
    const char* error;
  } cases[] = {
      {R"({"state": 5})", false, "state: an object"},
      {R"({})", false, "state: an object"},
      {R"([1])", false, "state: an object"},
      {R"({"state": {"bpm": "fast"}})", false,
       "state: the take's bpm must be a number, got a string at line 1 column 7"},
      {R"({"state": {"num": 3.5}})", true, "state: "},
      {R"({"state": {"notes": [[0, 1, 60]]}})", true, "state: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    DeviceSnapshot s = capture_with_notes(3);
    const auto before = s.state;
    const CommandReply r = dispatch_command("nolla_set", Json::parse(c.args), s);
    ASSERT_TRUE(r.is_error());
    if (c.prefix_only) {
      EXPECT_EQ(r.error_text().rfind(c.error, 0), 0u) << r.error_text();
      // The prefix "state: " is 7 characters, so a size above 8 means at least two more characters
      // follow it.
      EXPECT_GT(r.error_text().size(), 8u);
    } else {
      EXPECT_EQ(r.error_text(), c.error);
    }
    EXPECT_EQ(s.state, before);
  }
  // An empty state object is accepted for kind "nolla", as the merge cases show, so only the
  // changed kind can lead to this reply, which is distinct from an error.
  DeviceSnapshot other = capture_with_notes(1);
  other.kind = "wexl";
  EXPECT_TRUE(dispatch_command("nolla_set", Json::parse(R"({"state": {}})"), other).is_not_handled());
}

}  // namespace
}  // namespace vq
