// The Wexl commands through the dispatcher: cutting a file's range or the kept recording, and editing,
// selecting and removing cuts.
#include "engine/wexl/wexl_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "engine/assets/audio_decode.h"
#include "engine/assets/wav_writer.h"
#include "engine/commands/dispatch.h"
#include "engine/wexl/slice_list.h"
#include "tests/support/temp_env.h"
#include "tests/support/wav_bytes.h"

namespace vq {
namespace {

// Each test sends a command name and JSON arguments through dispatch_command to a device snapshot,
// then reads the reply and the slice list the command left in the snapshot's state. Cutting fills
// that state and keeps a copy of the audio, and later commands on the same snapshot build on it,
// so their order matters. The selected cut is kept apart from the list, in the "slice" parameter,
// and has to stay valid when the list shrinks. A synthetic melody with known notes makes the
// expected cuts predictable.
constexpr double kRate = 44100.0;

// Four sung-like notes with gaps, as a stereo file.
std::filesystem::path melody_file(const test::TempDir& dir, const std::string& name) {
  std::vector<float> x(static_cast<size_t>(2.2 * kRate), 0.0f);
  const double notes[] = {57, 59, 61, 62};
  for (int k = 0; k < 4; ++k) {
    // Note 69 is 440 Hz and twelve steps make an octave, so note 57 gives 220 Hz.
    const double hz = 440.0 * std::pow(2.0, (notes[k] - 69.0) / 12.0);
    // Note k sounds from 0.1 + 0.5k to 0.5 + 0.5k seconds, which leaves 0.1 s of silence between
    // notes and 0.2 s after the last.
    const size_t a = static_cast<size_t>((0.1 + 0.5 * k) * kRate);
    const size_t b = static_cast<size_t>((0.5 + 0.5 * k) * kRate);
    for (size_t i = a; i < b; ++i) {
      // The level rises and falls over 220 samples, about 5 ms, so a note begins and ends without
      // a jump in the waveform.
      const double env = std::min({1.0, (i - a) / 220.0, (b - i) / 220.0});
      x[i] = static_cast<float>(0.4 * env * std::sin(2.0 * std::numbers::pi * hz * (i - a) / kRate));
    }
  }
  const auto path = dir.path() / name;
  const std::vector<std::vector<float>> ch = {x, x};
  EXPECT_FALSE(wav_write(path, ch, kRate).has_value());
  return path;
}

DeviceSnapshot wexl() {
  DeviceSnapshot s;
  s.kind = "wexl";
  return s;
}

// The snapshot is passed by reference because commands change its state and parameters in place.
CommandReply run(const char* name, const std::string& args, DeviceSnapshot& s) {
  return dispatch_command(name, Json::parse(args), s);
}

class WexlCommand : public testing::Test {
 protected:
  test::TempDir dir;
  // This member must stay below dir: members are built in the order of declaration, and its
  // initialiser already uses the folder's path.
  test::ScopedEnv env{"VELQUOR_WEXLS_DIR", (dir.path() / "recs").string()};
};

TEST_F(WexlCommand, CutsAFileIntoItsNotesAndKeepsACopy) {
  const auto song = melody_file(dir, "Hum (take 1).wav");
  DeviceSnapshot s = wexl();
  // Selection 9 lies far beyond the four cuts to come, so the command has to bring it down to 3,
  // the last index.
  s.params["slice"] = 9.0;
  const CommandReply r = run("wexl", R"({"source": ")" + song.string() + R"("})", s);
  ASSERT_TRUE(r.is_value()) << (r.is_error() ? r.error_text() : "");
  // The raw string needs the delimiter j, because the text itself contains a bracket followed by a
  // quote, which would end a plain one.
  EXPECT_EQ(r.json(), Json::parse(R"j({"cuts": 4, "from": "Hum (take 1)"})j"));
  const SliceList list = slice_list_read(s.state);
  ASSERT_TRUE(list.source);
  EXPECT_EQ(std::filesystem::path(*list.source).parent_path(), dir.path() / "recs");
  EXPECT_EQ(list.how, "notes");
  ASSERT_EQ(list.slices.size(), 4u);
  ASSERT_TRUE(list.slices[2].pitch);
  EXPECT_NEAR(*list.slices[2].pitch, 61.0, 0.1);
  EXPECT_EQ(s.params["slice"], 3.0);  // the selection stays inside the new list

  // Cut again on a grid: the same recording, another way.
  const CommandReply again = run("wexl", R"({"how": "grid", "grid": 1, "bpm": 120, "slices": 2})", s);
  // No source was given this time, so the command cuts the recording already named in the state;
  // source and name stay, and only the way of cutting and the slices change.
  ASSERT_TRUE(again.is_value()) << (again.is_error() ? again.error_text() : "");
  EXPECT_EQ(again.json()["cuts"], 2);
  const SliceList grid = slice_list_read(s.state);
  EXPECT_EQ(grid.source, list.source);
  EXPECT_EQ(grid.from, "Hum (take 1)");
  EXPECT_EQ(grid.how, "grid");
  EXPECT_EQ(s.params["slice"], 1.0);
}

// A float file holding one bad sample (a render that blew up there) cuts as the clean file does: an
// infinity made the file's peak infinite, and no cut was loud enough ("found nothing to cut"); a NaN lost
// the cut it fell in.
TEST_F(WexlCommand, OneNonFiniteSampleCostsOnlyThatSample) {
  const std::vector<std::vector<float>> clean = audio_open(melody_file(dir, "clean.wav"))->channels;
  const auto cut = [&](const char* name, float bad) {
    std::vector<float> mono = clean[0];
    // 1.3 s is sample 57330, and the third note lasts from 1.1 to 1.5 s.
    mono[static_cast<size_t>(1.3 * kRate)] = bad;  // inside the third note
    test::write_file(dir.path() / name, test::float_wav(mono, static_cast<uint32_t>(kRate)));
    DeviceSnapshot s = wexl();
    const CommandReply r = run("wexl", R"({"source": ")" + (dir.path() / name).string() + R"("})", s);
    // A failed command leaves no state, which reads as an empty list, so the count returned would
    // be 0 and the comparison below would fail too.
    EXPECT_TRUE(r.is_value()) << name << ": " << (r.is_error() ? r.error_text() : "");
    return slice_list_read(s.state).slices.size();
  };
  EXPECT_EQ(cut("inf.wav", std::numeric_limits<float>::infinity()), 4u);
  EXPECT_EQ(cut("nan.wav", std::numeric_limits<float>::quiet_NaN()), 4u);
  EXPECT_EQ(cut("minus.wav", -std::numeric_limits<float>::infinity()), 4u);
}

TEST_F(WexlCommand, RefusalsLeaveTheStateAlone) {
  const auto silent = dir.path() / "silent.wav";
  const std::vector<std::vector<float>> zeros = {std::vector<float>(44100, 0.0f)};
  ASSERT_FALSE(wav_write(silent, zeros, kRate).has_value());
  // The first case has neither a known way of cutting nor a recording and reports the former, so
  // "how" is checked first. A start of 0.95 in the one-second file leaves 0.05 s, which counts as
  // empty.
  const struct {
    const char* name;
    std::string args;
    const char* error;
  } cases[] = {
      {"wexl", R"({"how": "chords"})", "unknown how 'chords': notes, transients, grid"},
      {"wexl", "{}", "this Wexl has no recording yet: open or drop an audio file"},
      {"wexl", R"({"source": ")" + silent.string() + R"("})", "found nothing to cut in that audio (silent?)"},
      {"wexl", R"({"source": ")" + silent.string() + R"(", "start": 0.95})",
       "that range of the file is empty"},
      {"wexl_slice", "{}", "missing 'slice'"},
      {"wexl_slice", R"({"slice": "first"})", "slice: a number from 0, or \"all\""},
      {"wexl_slice", R"({"slice": -1})", "slice: a number from 0, or \"all\""},
      {"wexl_slice", R"({"slice": 0})", "no cut 0: this Wexl has 0 (0 to 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    DeviceSnapshot s = wexl();
    const CommandReply r = run(c.name, c.args, s);
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error_text(), c.error);
    EXPECT_FALSE(s.state.has_value());
  }
  DeviceSnapshot other;
  other.kind = "orvane";
  // A device of another kind gets "not handled", which is distinct from an error.
  EXPECT_TRUE(run("wexl", "{}", other).is_not_handled());
}

TEST_F(WexlCommand, SliceEditsClampAndKeepCutsInsideTheRecording) {
  SliceList list;
  list.from = "x";
  list.how = "notes";
  for (int i = 0; i < 3; ++i) {
    Slice c;
    c.s = 1.0 * i;
    c.e = 1.0 * i + 0.5;
    list.slices.push_back(c);
  }
  // Offsets are added to the cut's own times, then limited. Moving the start of 2.0 by 600 ms
  // would give 2.6, past the end at 2.5, so it stops at 2.48. Moving 0 and 0.5 by -9 s and -0.9 s
  // gives 0 and 0.02. A gain of 40 is held at 12 and a tune of -30 at -24. After cut 1 is removed,
  // index 1 holds the former third cut, 2.0 to 2.5, and the selection stays at 1.
  const struct {
    const char* args;
    uint64_t cuts;
    size_t index;
    double s, e;
    float gain, tune;
    double selected;
  } cases[] = {
      {R"({"slice": 1, "gain_db": 40, "tune": -30})", 3, 1, 1.0, 1.5, 12.0f, -24.0f, 0.0},
      {R"({"slice": "+2", "start_ms": 600})", 3, 2, 2.48, 2.5, 0.0f, 0.0f, 0.0},  // at least 20 ms long
      {R"({"slice": 0, "start_ms": -9000, "end_ms": -900})", 3, 0, 0.0, 0.02, 0.0f, 0.0f, 0.0},
      {R"({"slice": 2, "select": true})", 3, 2, 2.0, 2.5, 0.0f, 0.0f, 2.0},
      {R"({"slice": "ALL", "remove": true})", 0, 0, 0, 0, 0.0f, 0.0f, 0.0},
      {R"({"slice": 1, "select": true, "remove": true})", 2, 1, 2.0, 2.5, 0.0f, 0.0f, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    DeviceSnapshot s = wexl();
    s.state = write_slice_list(list);
    const CommandReply r = run("wexl_slice", c.args, s);
    ASSERT_TRUE(r.is_value()) << (r.is_error() ? r.error_text() : "");
    EXPECT_EQ(r.json(), Json({{"cuts", c.cuts}}));
    const SliceList got = slice_list_read(s.state);
    ASSERT_EQ(got.slices.size(), c.cuts);
    // An edit that does not select may leave the parameter unset, which counts here as cut 0.
    EXPECT_EQ(s.params.count("slice") ? s.params["slice"] : 0.0, c.selected);
    // With all cuts removed there is no element to index, so the checks below must be skipped.
    if (c.cuts == 0) continue;
    const Slice& cut = got.slices[c.index];
    EXPECT_NEAR(cut.s, c.s, 1e-9);
    EXPECT_NEAR(cut.e, c.e, 1e-9);
    EXPECT_EQ(cut.gain_db, c.gain);
    EXPECT_EQ(cut.tune, c.tune);
  }
}

TEST_F(WexlCommand, AnEndNeverPassesTheRecording) {
  const auto song = melody_file(dir, "m.wav");
  DeviceSnapshot s = wexl();
  ASSERT_TRUE(
      run("wexl", R"({"source": ")" + song.string() + R"(", "how": "grid", "bpm": 60})", s).is_value());
  // The subtraction is unsigned and would wrap on an empty list; the cut asserted above must have
  // succeeded first.
  const size_t last = slice_list_read(s.state).slices.size() - 1;
  ASSERT_TRUE(
      run("wexl_slice", R"({"slice": )" + std::to_string(last) + R"(, "end_ms": 5000, "name": "tail"})", s)
          .is_value());
  const Slice cut = slice_list_read(s.state).slices[last];
  // Adding 5 s would carry the end far past the 2.2 s file, so it stops at the recording's length.
  // The tolerance of 1e-4 s is a little over four samples.
  EXPECT_NEAR(cut.e, 2.2, 1e-4);
  EXPECT_EQ(cut.name, "tail");
}

}  // namespace
}  // namespace vq
