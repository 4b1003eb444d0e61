// Detection jobs: audio preparation, the take folder and WAV of a capture, the bar name, the refusals,
// and a rendered melody found again with its pitches and onsets.
#include "engine/nolla/detect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/assets/audio_decode.h"
#include "engine/assets/wav_writer.h"
#include "engine/nolla/note_events.h"
#include "tests/support/temp_env.h"
#include "tests/support/wav_bytes.h"

namespace vq::test {
namespace {

TEST(NollaDetect, MonoMixUsesTheShorterChannelAndResamplesTo22050) {
  const std::vector<std::vector<float>> stereo = {std::vector<float>(100, 1.0f),
                                                  std::vector<float>(80, 0.0f)};
  const std::vector<float> same = to_mono_22050(stereo, 22050.0);
  ASSERT_EQ(same.size(), 80u);
  EXPECT_EQ(same[10], 0.5f);
  EXPECT_EQ(to_mono_22050({std::vector<float>(96000, 0.1f)}, 48000.0).size(), 44100u);
  EXPECT_TRUE(to_mono_22050({}, 48000.0).empty());
}

// One NaN or infinity in a float file reaches the network as one silent sample: the resampling spread it
// over seconds of frames, and the notes there were lost while the job reported its notes as found.
TEST(NollaDetect, ANonFiniteSampleOfAFloatFileIsSilenceForTheNetwork) {
  TempDir dir;
  std::vector<float> x(96000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.3f * std::sin(0.0576f * static_cast<float>(i));
  x[48000] = std::nanf("");
  x[60000] = -INFINITY;
  const auto path = dir.path() / "float.wav";
  write_file(path, float_wav(x, 48000));
  const auto audio = load_audio_for_notes(path);
  ASSERT_TRUE(audio) << audio.error();
  size_t bad = 0;
  for (const float v : *audio) bad += std::isfinite(v) ? 0 : 1;
  EXPECT_EQ(bad, 0u);
}

// The sentence names the length as it is: a file of 30 min 30 s was called 30 minutes long.
TEST(NollaDetect, AFileOverThirtyMinutesIsRefusedWithItsLength) {
  TempDir dir;
  const auto path = dir.path() / "long.wav";
  const std::vector<std::vector<float>> ch = {std::vector<float>(1830 * 1000, 0.0f)};
  ASSERT_FALSE(wav_write(path, ch, 1000).has_value());
  const auto audio = load_audio_for_notes(path);
  ASSERT_FALSE(audio);
  EXPECT_EQ(audio.error(),
            "That audio is 30 min 30 s long; notes are found in at most 30 minutes at a time.");
}

TEST(NollaDetect, BarNamesCountFromOne) {
  struct Case {
    double start, bpm;
    uint8_t num, den;
    const char* name;
  };
  const Case cases[] = {{9.0, 120, 4, 4, "Take at bar 5"},
                        {9.0, 120, 0, 0, "Take at bar 5"},  // 0/0 counts as 1/1: 2 s bars
                        {0.0, 120, 4, 4, "Take at bar 1"},
                        {250.0, 0, 4, 4, "Take at bar 2"},  // tempo 0 counts as 1 BPM: 240 s bars
                        {std::nan(""), 120, 4, 4, "Take at bar 1"}};
  for (const Case& c : cases) EXPECT_EQ(take_bar_name(c.start, c.bpm, c.num, c.den), c.name) << c.start;
}

TEST(NollaDetect, FileJobRefusesShortAndMissingFiles) {
  TempDir dir;
  for (const size_t n : {2204u, 2205u}) {
    const auto path = dir.path() / ("short" + std::to_string(n) + ".wav");
    const std::vector<std::vector<float>> ch = {std::vector<float>(n, 0.0f)};
    ASSERT_FALSE(wav_write(path, ch, 22050).has_value());
    JobProgress progress;
    const auto r = detect_file_job(path, "short", progress, 120, 4, 4);
    if (n == 2204) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "that file is too short to hold notes");
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->take->kind, "file");
      EXPECT_EQ(*r->take->wav, path.string());
      EXPECT_DOUBLE_EQ(r->take->len_s, 2205 / 22050.0);
    }
  }
  JobProgress progress;
  const auto missing = detect_file_job(dir.path() / "none.wav", "none", progress, 120, 4, 4);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
}

// A plucked tone with a few harmonics, at 48 kHz.
void pluck(std::vector<float>& out, size_t at, size_t len, int midi) {
  const double f = 440.0 * std::exp2((midi - 69) / 12.0);
  for (size_t i = 0; i < len && at + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    const double env = std::min(1.0, t / 0.005) * std::exp(-t * 3.0);
    double s = 0.0;
    for (int h = 1; h <= 4; ++h) s += std::sin(2 * M_PI * f * h * t) / (h * h);
    out[at + i] += static_cast<float>(0.3 * env * s);
  }
}

TEST(NollaDetect, CaptureIsWrittenAsATakeWavAndItsMelodyIsFound) {
  TempDir dir;
  const ScopedEnv env("VELQUOR_NOLLA_DIR", (dir.path() / "takes").string());
  const int melody[] = {60, 64, 67, 72};
  std::vector<float> capture(48000 * 3, 0.0f);
  for (size_t k = 0; k < 4; ++k) pluck(capture, 24000 + k * 24000, 23000, melody[k]);
  JobProgress progress;
  const auto r = detect_take_job(capture, 48000.0, progress, 120.0, 9.0, 4, 4);
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(r->take);
  EXPECT_EQ(r->take->kind, "capture");
  EXPECT_EQ(r->take->name, "Take at bar 5");
  EXPECT_DOUBLE_EQ(r->take->start, 9.0);
  EXPECT_EQ(r->audio->size(), 66150u);
  EXPECT_DOUBLE_EQ(r->take->len_s, 3.0);
  // The take WAV is on disk with the captured samples.
  const auto back = audio_open(*r->take->wav);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->sample_rate, 48000.0);
  ASSERT_EQ(back->channels[0].size(), capture.size());
  EXPECT_NEAR(back->channels[0][30000], capture[30000], 1e-5);

  const auto notes = notes_from_activations(*r->activations, note_settings_from(0.5, 128, 0, 21, 108));
  ASSERT_EQ(notes.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(notes[k].pitch, melody[k]) << k;
    EXPECT_NEAR(notes[k].start, 0.5 + 0.5 * k, 0.05) << k;
  }
}

}  // namespace
}  // namespace vq::test
