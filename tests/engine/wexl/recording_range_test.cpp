// Taking a range of a file as a Wexl recording: the range rules, the mono mix, the cleaned file name and
// the normalised, preloaded copy.
#include "engine/wexl/recording_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "engine/assets/audio_decode.h"
#include "engine/assets/wav_writer.h"
#include "engine/wexl/wexl_source.h"
#include "tests/support/temp_env.h"

namespace vq {
namespace {

// These tests follow audio from a file on disk to a stored copy: ramp_file writes known input into
// a temporary folder, load_audio_range picks frames, channels and a name from it, and
// save_wexl_recording writes a scaled copy that is decoded again for checking. The saving tests
// set VELQUOR_WEXLS_DIR before they save, because the target folder is taken from it. Failures
// come back as results carrying a text, so refusals are compared by their words.
constexpr double kRate = 8000.0;  // low, so that five-minute files stay small

// A file of `seconds` whose channel c holds the ramp (c + 1) * i / n, so a range is known by its values.
std::filesystem::path ramp_file(const test::TempDir& dir, const std::string& name, double seconds,
                                size_t channels = 2) {
  const size_t n = static_cast<size_t>(seconds * kRate);
  std::vector<std::vector<float>> ch(channels, std::vector<float>(n));
  for (size_t c = 0; c < channels; ++c) {
    // The factor 0.2 keeps the highest ramp used here, the fourth channel, below 0.8 and so inside
    // full scale.
    for (size_t i = 0; i < n; ++i) ch[c][i] = 0.2f * static_cast<float>(c + 1) * static_cast<float>(i) / n;
  }
  const auto path = dir.path() / name;
  // wav_write returns a value only on failure, so an empty one means success. An ASSERT macro
  // cannot stand here, as it returns void from a function that must return a path.
  EXPECT_FALSE(wav_write(path, ch, kRate).has_value());
  return path;
}

// Without arguments the range starts at 0 and runs to the file's end, but for 120 s at most: the
// 300 s file gives 0 to 120, while a start of 250 leaves 50 s and reaches the end. A start of
// 299.95 leaves only 0.05 s, which is refused in the same words as an end before its start.
TEST(LoadAudioRange, TheRangeFollowsStartEndAndTheLimit) {
  test::TempDir dir;
  const auto ten = ramp_file(dir, "ten.wav", 10.0).string();
  const auto long_file = ramp_file(dir, "long take.wav", 300.0, 1).string();
  const struct {
    std::string path;
    const char* args;
    double from, to;  // seconds; to < 0: the error below
    const char* error;
  } cases[] = {
      {ten, "{}", 0.0, 10.0, nullptr},
      {long_file, "{}", 0.0, 120.0, nullptr},
      {long_file, R"({"start": 250})", 250.0, 300.0, nullptr},
      {ten, R"({"start": -3, "end": 4})", 0.0, 4.0, nullptr},
      {ten, R"({"start": "2"})", 0.0, 10.0, nullptr},  // not a number: the default
      {long_file, R"({"start": 299.95})", 0, -1, "that range of the file is empty"},
      {ten, R"({"start": 5, "end": 3})", 0, -1, "that range of the file is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result<AudioRange> got = load_audio_range(c.path, Json::parse(c.args));
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->rate, kRate);
    // Each bound becomes a whole frame before the subtraction: 250 s to 300 s is 2400000 - 2000000
    // = 400000 frames.
    const size_t want = static_cast<size_t>(c.to * kRate) - static_cast<size_t>(c.from * kRate);
    for (const auto& ch : got->channels) EXPECT_EQ(ch.size(), want);
  }
  // The name loses its extension but keeps its space, since cleaning happens on saving.
  const Result<AudioRange> named = load_audio_range(long_file, Json::object());
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, "long take");
  EXPECT_EQ(named->channels.size(), 1u);
}

TEST(LoadAudioRange, FurtherChannelsAreDroppedAndNamesFallBack) {
  test::TempDir dir;
  const auto four = ramp_file(dir, "four.wav", 1.0, 4).string();
  const Result<AudioRange> got = load_audio_range(four, Json::object());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->channels.size(), 2u);
  const auto dotted = ramp_file(dir, ".wav", 1.0, 1).string();
  const Result<AudioRange> whole = load_audio_range(dotted, Json::object());
  ASSERT_TRUE(whole) << whole.error();
  // The filesystem library counts a leading dot as part of the stem, so ".wav" has no extension to
  // lose.
  EXPECT_EQ(whole->name, ".wav");
  EXPECT_FALSE(load_audio_range((dir.path() / "missing.wav").string(), Json::object()));
}

TEST(MixToMono, MeansTheFirstTwoOverTheShorter) {
  EXPECT_TRUE(mix_to_mono({}).empty());
  EXPECT_EQ(mix_to_mono({{0.5f, -1.0f}}), (std::vector<float>{0.5f, -1.0f}));
  // (1 + 0) / 2 and (0 + 1) / 2 give 0.5 twice; the longer channel's third sample has no partner
  // and is dropped.
  EXPECT_EQ(mix_to_mono({{1.0f, 0.0f, 1.0f}, {0.0f, 1.0f}}), (std::vector<float>{0.5f, 0.5f}));
}

TEST(CleanRecordingName, KeepsLettersDigitsAndDashes) {
  // An unwanted character becomes one underscore, then underscores at both ends are removed: "My
  // Song (take 2)" becomes "My_Song__take_2_" and loses the last one, while the inner pair stays.
  // The literal holding \xff is split because the hex escape would otherwise take the b of "byte"
  // as another digit.
  const std::pair<const char*, const char*> cases[] = {
      {"My Song (take 2)", "My_Song__take_2"},
      {"!!!", ""},
      {"Café-Noir", "Café-Noir"},
      {"__a b__", "a_b"},
      {"日本 語", "日本_語"},
      {"bad\xff"
       "byte",
       "bad_byte"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(clean_recording_name(in), want) << in;
}

TEST(SaveWexlRecording, WritesANormalisedCopyUnderAFreshNameAndPreloadsIt) {
  test::TempDir dir;
  // The folder "recs" does not exist yet, so saving has to create it.
  test::ScopedEnv env("VELQUOR_WEXLS_DIR", (dir.path() / "recs").string());
  const std::vector<std::vector<float>> loud = {{0.0f, 0.25f, -0.5f, 0.1f}};
  const Result<std::string> a = save_wexl_recording(loud, 8000.0, "My Song (take 2)");
  const Result<std::string> b = save_wexl_recording(loud, 8000.0, "My Song (take 2)");
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_NE(*a, *b);  // two cuts of one file are kept side by side
  // The six-character ending leaves out i, l, o, 0 and 1, which are easily misread.
  const std::regex pattern(R"(My_Song__take_2_wexl_[a-hj-km-np-z2-9]{6}\.wav)");
  EXPECT_TRUE(std::regex_match(std::filesystem::path(*a).filename().string(), pattern)) << *a;
  EXPECT_EQ(std::filesystem::path(*a).parent_path(), dir.path() / "recs");
  EXPECT_NE(wexl_source_cached(*a), nullptr);

  const Result<DecodedAudio> back = audio_open(*a);
  ASSERT_TRUE(back);
  // The peak of 0.5 is raised to 0.89, a factor of 1.78, which takes 0.25 to 0.445.
  EXPECT_NEAR(back->channels[0][2], -0.89f, 1e-5f);
  EXPECT_NEAR(back->channels[0][1], 0.445f, 1e-5f);

  const std::vector<std::vector<float>> quiet = {{0.0f, 5e-6f, -1e-5f}, {1e-6f, 0.0f, 0.0f}};
  const Result<std::string> q = save_wexl_recording(quiet, 8000.0, "!!!");
  ASSERT_TRUE(q) << q.error();
  // "!!!" cleans to nothing, so the file name starts with its fixed part.
  EXPECT_EQ(std::filesystem::path(*q).filename().string().substr(0, 6), "_wexl_");
  const Result<DecodedAudio> kept = audio_open(*q);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->channels.size(), 2u);
  EXPECT_NEAR(kept->channels[0][2], -1e-5f, 2e-7f);  // unchanged, not raised to 0.89
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() / "recs")) {
    EXPECT_EQ(e.path().extension(), ".wav");  // nothing half-written is left
    ++files;
  }
  EXPECT_EQ(files, 3u);
}

// A long title still gives a recording: its cleaned name is cut to whole characters of 200 bytes at most
// (names of 230 bytes and more could not be written, the temporary names stacking 11 bytes on them).
TEST(SaveWexlRecording, ALongNameIsCutToWholeCharactersThatFit) {
  test::TempDir dir;
  test::ScopedEnv env("VELQUOR_WEXLS_DIR", (dir.path() / "recs").string());
  const std::string kana = "\xe3\x81\x82";  // one character, three bytes
  // The last two names test the 200-byte limit around a three-byte character: 3 + 198 is 201
  // bytes, and in 199 + 3 the limit falls inside the character.
  for (const std::string& name : {std::string(235, 'a'), std::string(300, 'b'), kana + std::string(198, 'c'),
                                  std::string(199, 'd') + kana}) {
    const Result<std::string> got = save_wexl_recording({{0.5f, -0.25f}}, 8000.0, name);
    ASSERT_TRUE(got) << name.size() << ": " << got.error();
    const std::string file = std::filesystem::path(*got).filename().string();
    // The ending has a fixed length of 16 bytes, so removing that many leaves the cleaned name.
    const std::string stem = file.substr(0, file.size() - std::string("_wexl_xxxxxx.wav").size());
    EXPECT_LE(stem.size(), 200u) << file;
    EXPECT_EQ(name.rfind(stem, 0), 0u) << "the name's start, whole characters: " << file;
  }
}

TEST(SaveWexlRecording, AFolderThatCannotBeMadeIsSaid) {
  test::TempDir dir;
  // A plain file stands where the parent folder should be, so no folder can be created below it.
  const auto blocker = dir.write("file", "x");
  test::ScopedEnv env("VELQUOR_WEXLS_DIR", (blocker / "recs").string());
  const Result<std::string> got = save_wexl_recording({{0.5f}}, 8000.0, "x");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().rfind("cannot make " + (blocker / "recs").string() + ": ", 0), 0u) << got.error();
}

}  // namespace
}  // namespace vq
