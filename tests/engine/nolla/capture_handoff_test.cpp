// A finished capture made into a take on the main thread: too short to keep, landed in the device's
// take with its notes, and kept in memory when its WAV cannot be written.
#include "engine/nolla/capture_handoff.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "tests/support/temp_env.h"

namespace vq::test {
namespace {

// A store holding `seconds` of a plucked C4, E4, G4, C5 at 48 kHz, finished as the device leaves it.
std::shared_ptr<RecordBuffer> finished_capture(double seconds) {
  // Builds the store by hand, with no device or capture thread. The first half second (k = 0) is
  // silent. Each note then fills 23,000 of its 24,000 samples, so about 21 ms of silence parts it
  // from the next. In 3 s the notes start at 0.5, 1.0, 1.5 and 2.0 s; a 1 s capture holds just the
  // first.
  auto b = record_buffer_new(nullptr);
  const auto n = static_cast<uint64_t>(seconds * 48000.0);
  // Must come before the loop: a slot that was never reserved loads as null, and the loop writes
  // through the pointer without a check.
  recorder_reserve(*b, 0);
  const int melody[] = {60, 64, 67, 72};
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t at = i % 24000, k = i / 24000;
    float v = 0.0f;
    if (k >= 1 && k <= 4 && at < 23000) {
      const double f = 440.0 * std::exp2((melody[k - 1] - 69) / 12.0), t = at / 48000.0;
      const double env = std::min(1.0, t / 0.005) * std::exp(-t * 3.0);
      for (int h = 1; h <= 4; ++h)
        v += static_cast<float>(0.3 * env * std::sin(2 * M_PI * f * h * t) / (h * h));
    }
    b->chunks[i / kRecordChunk].load()[i % kRecordChunk] = v;
  }
  b->write_pos.store(n);
  b->sample_rate.store(48000);
  b->start_pos.store(96000);  // song second 2: bar 2
  // Stored last, so a thread that sees the flag also sees the samples and positions written before
  // it.
  b->finished.store(true);
  return b;
}

// The hand-off returns before the notes are found, so the tests poll for the answer: 6,000 tries
// of 5 ms, about 30 s at most. The inner scope drops the job's lock before each sleep, so that
// whoever fills in the answer can take it.
bool wait_for_answer(RecordBuffer& b) {
  for (int i = 0; i < 6000; ++i) {
    {
      std::lock_guard<std::mutex> guard(b.job.lock);
      if (b.job.answer) return true;
    }
    usleep(5000);
  }
  return false;
}

DeviceSnapshot nolla_snapshot() {
  DeviceSnapshot s;
  s.kind = "nolla";
  return s;
}

TEST(NollaHandoff, ACaptureShorterThanAFifthOfASecondIsLetGo) {
  auto b = finished_capture(0.19);  // 9,120 samples, below 9,600
  ASSERT_FALSE(nolla_handoff(b, false));
  EXPECT_FALSE(b->finished.load());
  // The hand-off returns false both here and when a job starts, so the null progress is what shows
  // that no job was begun.
  EXPECT_EQ(b->job.progress, nullptr);
  EXPECT_EQ(b->write_pos.load(), 0u);
  EXPECT_EQ(b->chunks[0].load(), nullptr);
}

TEST(NollaHandoff, TheAnswerLandsInTheTakeAndTheCaptureGoesOnceItsWavIsOnDisk) {
  TempDir dir;
  // The test does not create the "takes" folder itself; the WAV found on disk below shows that it
  // gets made.
  const ScopedEnv env("VELQUOR_NOLLA_DIR", (dir.path() / "takes").string());
  auto b = finished_capture(3.0);
  ASSERT_FALSE(nolla_handoff(b, false));
  EXPECT_FALSE(b->finished.load());
  ASSERT_TRUE(wait_for_answer(*b));
  EXPECT_NE(b->chunks[0].load(), nullptr);  // kept until the answer lands

  DeviceSnapshot s = nolla_snapshot();
  // An older take of another kind with one note at pitch 40, to show that landing replaces the
  // whole take and does not add to its notes.
  s.state = R"({"kind":"file","name":"old","notes":[[0,1,40,90]]})";
  nolla_land(*b, s);
  const Take take = take_read(s.state);
  EXPECT_EQ(take.kind, "capture");
  EXPECT_EQ(take.name, "Take at bar 2");
  EXPECT_DOUBLE_EQ(take.start, 2.0);
  ASSERT_TRUE(take.wav);
  EXPECT_TRUE(std::filesystem::is_regular_file(*take.wav));
  ASSERT_EQ(take.notes.size(), 4u);
  const int melody[] = {60, 64, 67, 72};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(take.notes[k].pitch, melody[k]) << k;
    // Note times count from the start of the take, not of the song: the first is 0.5 although the
    // take starts at song second 2.
    EXPECT_NEAR(take.notes[k].start, 0.5 + 0.5 * static_cast<double>(k), 0.05) << k;
  }
  EXPECT_EQ(b->chunks[0].load(), nullptr);
  EXPECT_EQ(b->write_pos.load(), 0u);
  std::lock_guard<std::mutex> guard(b->job.lock);
  EXPECT_EQ(b->job.landed, 1u);
  EXPECT_TRUE(b->job.with_result);
  EXPECT_EQ(b->job.notice, "4 notes from Take at bar 2");
  EXPECT_FALSE(b->job.notice_error);
  EXPECT_EQ(b->job.notes.size(), 4u);
  // The snapshot carries no parameters, so the job must have used the default settings.
  EXPECT_EQ(b->job.settings, nolla_settings({}));
}

TEST(NollaHandoff, ACaptureWhoseWavCannotBeWrittenIsKeptForAnotherTry) {
  TempDir dir;
  // A plain file stands where the parent folder should be, so no folder can be made beneath it and
  // the WAV write fails.
  const auto blocker = dir.write("file", "not a folder");
  const ScopedEnv env("VELQUOR_NOLLA_DIR", (blocker / "takes").string());
  auto b = finished_capture(1.0);
  ASSERT_FALSE(nolla_handoff(b, false));
  ASSERT_TRUE(wait_for_answer(*b));
  DeviceSnapshot s = nolla_snapshot();
  nolla_land(*b, s);
  // The failed landing must not touch the device's state, which was empty before it. All 48,000
  // samples stay in memory as the sole copy.
  EXPECT_FALSE(s.state.has_value());
  EXPECT_NE(b->chunks[0].load(), nullptr);
  EXPECT_EQ(b->write_pos.load(), 48000u);
  {
    std::lock_guard<std::mutex> guard(b->job.lock);
    EXPECT_TRUE(b->job.notice_error);
    EXPECT_NE(b->job.notice.find("The recording is kept"), std::string::npos) << b->job.notice;
    EXPECT_TRUE(b->job.kept);
  }
  // Only a deliberate retry (pressing record) tries again.
  ASSERT_FALSE(nolla_handoff(b, false));
  EXPECT_EQ(b->job.progress, nullptr);
  ASSERT_FALSE(nolla_handoff(b, true));
  ASSERT_TRUE(wait_for_answer(*b));
}

TEST(NollaHandoff, ALandingLeavesANewerCaptureAlone) {
  TempDir dir;
  const ScopedEnv env("VELQUOR_NOLLA_DIR", (dir.path() / "takes").string());
  auto b = finished_capture(3.0);
  ASSERT_FALSE(nolla_handoff(b, false));
  ASSERT_TRUE(wait_for_answer(*b));
  // Meanwhile the store was armed again and a second capture ended, waiting for its own hand-off.
  b->write_pos.store(48000);
  b->finished.store(true);
  DeviceSnapshot s = nolla_snapshot();
  nolla_land(*b, s);
  // The four notes come from the 3 s the job was given, although the write position now says
  // 48,000 samples.
  EXPECT_EQ(take_read(s.state).notes.size(), 4u);
  // Freeing the chunks here would lose the second capture, which still waits in them.
  EXPECT_NE(b->chunks[0].load(), nullptr);
  EXPECT_EQ(b->write_pos.load(), 48000u);
  ASSERT_FALSE(nolla_handoff(b, false));
  EXPECT_FALSE(b->finished.load());
  ASSERT_TRUE(wait_for_answer(*b));
}

TEST(NollaHandoff, SettingsFallBackToTheCatalog) {
  const NollaSettings d = nolla_settings({});
  const NollaSettings want = {0.5, 128, 0, 21, 108, 0, 100};
  EXPECT_EQ(d, want);
  // Each name lands at its own place in the array, quantize at 5 and low at 3, while places not
  // named keep the catalog's value.
  const NollaSettings set = nolla_settings({{"quantize", 2.0}, {"low", 40.0}});
  EXPECT_EQ(set[5], 2.0);
  EXPECT_EQ(set[3], 40.0);
  EXPECT_EQ(set[0], 0.5);
}

}  // namespace
}  // namespace vq::test
