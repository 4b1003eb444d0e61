// The Nolla panel's pieces without a window: the pitch rows, note colours, the range strip's moves, the
// job bar, the slider texts, the take's notes as the device stores them, and arming the capture store.
#include "panels/nolla/nolla_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/nolla/capture_handoff.h"
#include "panels/port/services.h"

namespace vq::test {
namespace {

TEST(NollaPanel, PitchRowsSpanAtLeastTwoOctavesInsideTheMidiRange) {
  struct Case {
    std::vector<int> pitches;
    int bottom, top;
  };
  const Case cases[] = {
      {{}, 45, 75},        // nothing yet
      {{60}, 48, 72},      // 57..63 grown to 24 rows, one each way per step
      {{126}, 103, 127},   // the top stays at 127 while the bottom moves down
      {{1}, 0, 24},        // the bottom stays at 0
      {{40, 90}, 37, 93},  // already wide enough
  };
  for (const Case& c : cases) {
    std::vector<PanelNote> notes;
    for (int p : c.pitches) notes.push_back({0.0, 1.0, 0.5f, static_cast<uint8_t>(p)});
    const auto [bottom, top] = nolla_pitch_rows(notes);
    EXPECT_EQ(bottom, c.bottom) << c.pitches.size();
    EXPECT_EQ(top, c.top) << c.pitches.size();
  }
}

TEST(NollaPanel, NoteColoursRunFromBlueToPaleAcrossVelocity) {
  struct Case {
    float velocity;
    uint32_t colour;
  };
  const Case cases[] = {
      {0.0f, rgb_word(37, 64, 169)},  // clamped up to 1/127
      {0.6f, rgb_word(76, 125, 255)},
      {1.0f, rgb_word(156, 188, 255)},
  };
  for (const Case& c : cases) EXPECT_EQ(nolla_note_colour(c.velocity), c.colour) << c.velocity;
}

TEST(NollaPanel, TheRangeStripMovesTheNearerEndAndNeverCrossesThem) {
  struct Case {
    double low, high;
    int note;
    double want_low, want_high;
  };
  const Case cases[] = {
      {21, 108, 21, 21, 108},                         // far left: the low end
      {21, 108, 108, 21, 108}, {40, 80, 50, 50, 80},  // nearer the low end
      {40, 80, 75, 40, 75},                           // nearer the high end
      {60, 60, 90, 60, 60},                           // a tie moves low, which stays at high
      {60, 70, 65, 65, 70},                           // equally near: low
      {60, 70, 100, 60, 100},
  };
  for (const Case& c : cases) {
    const auto [low, high] = nolla_range_move(c.low, c.high, c.note);
    EXPECT_EQ(low, c.want_low) << c.note;
    EXPECT_EQ(high, c.want_high) << c.note;
  }
}

TEST(NollaPanel, TheJobBarShowsProgressOrCyclesUpToAFifth) {
  EXPECT_DOUBLE_EQ(nolla_progress_fraction(3, 4, 10.0, 0.0), 0.75);
  EXPECT_DOUBLE_EQ(nolla_progress_fraction(0, 4, 10.0, 0.0), 0.02);
  EXPECT_NEAR(nolla_progress_fraction(0, 0, 2.0, 0.0), 0.2 * 0.6, 1e-12);
  EXPECT_DOUBLE_EQ(nolla_progress_fraction(0, 0, 10.0 / 3.0, 0.0), 0.02);  // a new cycle begins
}

// Nothing takes the result of a job the panel has let go of, so its thread is asked to stop: when a new
// job replaces it, when the state starts afresh and when the editor's state goes. A job moved on runs.
TEST(NollaPanel, AJobThePanelLetsGoOfIsAskedToStop) {
  const auto job_with = [](const std::shared_ptr<JobProgress>& p) {
    DetectionJob j;
    j.progress = p;
    return j;
  };
  auto replaced = std::make_shared<JobProgress>(), fresh = std::make_shared<JobProgress>(),
       dropped = std::make_shared<JobProgress>(), next = std::make_shared<JobProgress>();
  {
    NollaPanelState s;
    s.job = job_with(replaced);
    s.job = job_with(next);
    EXPECT_TRUE(replaced->stop.load());
    EXPECT_FALSE(next->stop.load());
    s = NollaPanelState{};
    EXPECT_TRUE(next->stop.load());
    s.job = job_with(fresh);
    NollaPanelState moved = std::move(s);
    EXPECT_FALSE(fresh->stop.load());
    moved.job = job_with(dropped);
  }
  EXPECT_TRUE(fresh->stop.load());
  EXPECT_TRUE(dropped->stop.load());
}

TEST(NollaPanel, SliderTextsAndNoteNames) {
  EXPECT_EQ(detection_ms_text("join_ms", 0.3), "off");
  EXPECT_EQ(detection_ms_text("join_ms", 0.6), "1 ms");
  EXPECT_EQ(detection_ms_text("min_ms", 0.4), "0 ms");
  EXPECT_EQ(detection_ms_text("min_ms", 128), "128 ms");
  EXPECT_EQ(nolla_note_name(60), "C4");
  EXPECT_EQ(nolla_note_name(21), "A0");
  EXPECT_EQ(nolla_note_name(108), "C8");
  EXPECT_EQ(nolla_note_name(0), "C-1");
}

TEST(NollaPanel, DetectedNotesBecomeTakeNotesAndOnlyRealChangesCount) {
  Take take;
  const std::vector<PanelNote> notes = {{1.23456, 1.5, 0.0f, 60},
                                        {2.0, 2.5, 1.0f, 62},
                                        {3.0, 3.1, std::numeric_limits<float>::quiet_NaN(), 64}};
  take_set_notes(take, notes);
  ASSERT_EQ(take.notes.size(), 3u);
  EXPECT_DOUBLE_EQ(take.notes[0].start, 1.2346);
  EXPECT_EQ(take.notes[0].velocity, 1);
  EXPECT_EQ(take.notes[1].velocity, 127);
  EXPECT_EQ(take.notes[2].velocity, 1);
  EXPECT_EQ(take.notes[2].pitch, 64);
  EXPECT_FALSE(nolla_notes_differ(take, notes));
  std::vector<PanelNote> moved = notes;
  moved[1].start += 0.00004;  // below the stored resolution
  EXPECT_FALSE(nolla_notes_differ(take, moved));
  moved[1].start += 0.001;
  EXPECT_TRUE(nolla_notes_differ(take, moved));
  moved = notes;
  moved.pop_back();
  EXPECT_TRUE(nolla_notes_differ(take, moved));
}

TEST(NollaPanel, PeaksArePerSixtyFourSamplesFromZero) {
  std::vector<float> audio(130, 0.25f);
  audio[3] = -0.5f;
  audio[129] = 0.75f;
  const auto peaks = nolla_peaks(audio);
  ASSERT_EQ(peaks.size(), 3u);
  EXPECT_EQ(peaks[0], std::make_pair(-0.5f, 0.25f));
  EXPECT_EQ(peaks[1], std::make_pair(0.0f, 0.25f));
  EXPECT_EQ(peaks[2], std::make_pair(0.0f, 0.75f));
}

TEST(NollaPanel, ArmingWithoutAStoreOnlyPostsTheNotice) {
  EditorServices services;
  nolla_toggle_arm(services, 3.5, nullptr);
  ASSERT_TRUE(services.status);
  EXPECT_EQ(services.status->text, "Nolla is not running yet: start the audio engine");
  EXPECT_TRUE(services.status->error);
  EXPECT_EQ(services.status->time, 3.5);
}

TEST(NollaPanel, DisarmingFinishesOnlyWhenSomethingWasCaptured) {
  auto b = record_buffer_new(nullptr);
  EditorServices services;
  nolla_toggle_arm(services, 0.0, b);
  ASSERT_TRUE(b->armed.load());
  EXPECT_TRUE(recorder_capture_running(*b));
  nolla_toggle_arm(services, 0.0, b);  // before the transport ever played
  EXPECT_FALSE(b->armed.load());
  EXPECT_FALSE(b->finished.load());

  nolla_toggle_arm(services, 0.0, b);
  b->capturing.store(true);
  b->write_pos.store(4800);
  const uint64_t signal = nolla_signal().load();
  nolla_toggle_arm(services, 0.0, b);
  EXPECT_FALSE(b->armed.load());
  EXPECT_FALSE(b->capturing.load());
  EXPECT_TRUE(b->finished.load());
  EXPECT_GT(nolla_signal().load(), signal);  // the main thread is asked to make it a take
  EXPECT_FALSE(services.status.has_value());
}

}  // namespace
}  // namespace vq::test
