// The Thessel panel over real split-job records: the working card, landing a finished split once, the
// held levels, the record card's states, the bottom bar while armed, a failed stem load's sentence in
// place of "Loading…", waveforms from loaded stems, drops, and the save folder's notice.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/assets/wav_writer.h"
#include "engine/catalog.h"
#include "engine/thessel/split_job.h"
#include "engine/thessel/stem_bank.h"
#include "engine/thessel/stem_set.h"
#include "panels/commands/commands.h"
#include "panels/thessel/thessel_panel.h"
#include "tests/panels/thessel/thessel_rig.h"
#include "tests/support/temp_env.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq::test {
namespace {

namespace fs = std::filesystem;

// A fresh id for every record, so tests never share one.
std::string fresh_id() {
  // The loop draws again while the id already has a job, so a record left by an earlier test
  // cannot leak into this one.
  for (;;) {
    std::string id = thessel_new_id();
    if (!split_job_find(id)) return id;
  }
}

// A panel rig whose device state already names a split job. The rig holds a pointer to that job,
// so a test can set its fields directly and see what the next frame makes of them.
struct JobRig : ThesselRig {
  explicit JobRig(bool four_files = false) : id(fresh_id()) {
    // The job is obtained under the id before the state naming that id is written, so the first
    // frame can find it. Without four_files the state carries an id but no stems, which leads to
    // the start page.
    job = split_job_for_id(id);
    StemSet s;
    s.id = id;
    if (four_files) {
      s.name = "Song";
      s.files = {"/s/v.wav", "/s/d.wav", "/s/b.wav", "/s/o.wav"};
      s.sr = 48000;
      // 480000 frames at 48000 per second make a song of 10 seconds.
      s.frames = 480000;
    }
    store.state = stem_set_write(s);
  }
  void status(bool running, const std::string& stage, double progress,
              std::optional<std::string> error = {}) {
    // The four fields change under one lock, so a reader holding it sees a consistent set. Leaving
    // out the error argument clears any earlier error.
    std::lock_guard lock(job->status_lock);
    job->running = running;
    job->stage = stage;
    job->progress = progress;
    job->error = std::move(error);
  }
  std::string id;
  std::shared_ptr<SplitJob> job;
};

TEST(ThesselJob, TheLookupNeverMakesAJob) {
  const std::string id = fresh_id();
  ThesselJobLink link;
  ThesselJobView view;
  EXPECT_FALSE(thessel_job_read(link, id, view));
  // A second lookup after the read shows that reading left no job behind under this id.
  EXPECT_EQ(split_job_find(id), nullptr);
  EXPECT_FALSE(thessel_job_read(link, "", view));
}

TEST(ThesselJob, WorkingCardShowsTheStageAndTheClampedProgress) {
  struct Case {
    const char* stage;
    double progress;
    const char* title;
    const char* percent;
  };
  // Progress is clamped to 0..1 and then rounded to a whole percent: 0.456 gives 46%, 1.7 gives
  // 100% and -0.5 gives 0%. A stage without a title of its own is shown as it stands.
  const Case cases[] = {
      {"starting", 0.0, "Getting ready", "0%"},
      {"splitting", 0.456, "Splitting", "46%"},
      {"finishing", 1.7, "Writing the stems", "100%"},
      {"downloading the stem splitter", -0.5, "Downloading the splitter (once)", "0%"},
      {"something new", 0.5, "something new", "50%"},
  };
  for (const Case& c : cases) {
    JobRig rig(true);  // busy wins over a four-stem result
    rig.status(true, c.stage, c.progress);
    rig.frame();
    EXPECT_EQ(rig.state.drawn.body, ThesselDrawn::Body::Working);
    EXPECT_EQ(rig.state.drawn.stage, c.title);
    EXPECT_EQ(rig.state.drawn.percent, c.percent);
  }
}

TEST(ThesselJob, CancelAsksTheJobToStop) {
  JobRig rig;
  rig.status(true, "splitting", 0.2);
  rig.frame();
  // The button's box is known only after a frame has drawn it, so the frame has to come before the
  // click.
  rig.click(mid(rig.state.drawn.cancel_min, rig.state.drawn.cancel_max));
  EXPECT_TRUE(rig.job->cancel.load());
}

TEST(ThesselJob, AFinishedSplitIsLandedOnce) {
  JobRig rig;
  StemSet result;
  result.id = rig.id;
  result.name = "Landed";
  result.files = {"/x/v.wav", "/x/d.wav", "/x/b.wav", "/x/o.wav"};
  result.sr = 48000;
  result.frames = 96000;
  {
    // The lock ends with this block, before the frame runs, leaving the panel free to take it and
    // read the result.
    std::lock_guard lock(rig.job->status_lock);
    rig.job->result = result;
    rig.job->stage = "done";
    rig.job->progress = 1.0;
  }
  // While `landed` is set a waiting result is left alone.
  rig.state.landed = true;
  rig.frame();
  {
    std::lock_guard lock(rig.job->status_lock);
    EXPECT_TRUE(rig.job->result.has_value());
  }
  EXPECT_TRUE(rig.state.landed);
  rig.state.landed = false;
  // With landed cleared, this frame moves the result out of the job into the device state and sets
  // landed again. The following frame finds no result and clears the flag, ready for another
  // split.
  rig.frame();
  EXPECT_TRUE(rig.state.landed);
  {
    std::lock_guard lock(rig.job->status_lock);
    EXPECT_FALSE(rig.job->result.has_value());  // taken into the device state
  }
  EXPECT_EQ(stem_set_read(rig.store.state).files, result.files);
  rig.frame();
  EXPECT_FALSE(rig.state.landed);  // cleared on the first frame without a result
  EXPECT_EQ(rig.state.drawn.body, ThesselDrawn::Body::Stems);
  // 96000 frames at 48000 per second are 2 seconds, hence 0:02. The escaped bytes are a middle dot
  // in UTF-8.
  EXPECT_EQ(rig.state.drawn.result_line, "Landed  \xC2\xB7  0:02, from the start of the song");
}

TEST(ThesselJob, LevelsRiseToEachPeakAndFallThreePerSecond) {
  JobRig rig;
  // Peaks are handed over through atomics: the job side stores one, and the frame takes it and
  // leaves 0, so a peak counts once.
  rig.job->stem_peaks[2].store(0.5f);
  rig.job->input_peak.store(0.8f);
  rig.frame();
  EXPECT_FLOAT_EQ(rig.state.level[2], 0.5f);
  EXPECT_FLOAT_EQ(rig.state.input_level, 0.8f);
  EXPECT_EQ(rig.job->stem_peaks[2].load(), 0.0f);  // taken
  rig.frame();
  // One frame lasts 1/60 s, so the held level is multiplied by 1 - 3/60 = 0.95, and 0.5 falls to
  // 0.475. The next frame gives 0.45125, still above the new peak of 0.1.
  EXPECT_NEAR(rig.state.level[2], 0.5f * (1.0f - 3.0f / 60.0f), 1e-6f);
  rig.job->stem_peaks[2].store(0.1f);  // below the held level: the fall goes on
  rig.frame();
  EXPECT_NEAR(rig.state.level[2], 0.5f * std::pow(1.0f - 3.0f / 60.0f, 2.0f), 1e-6f);
}

TEST(ThesselJob, RecordCardFollowsTheRecording) {
  struct Case {
    bool armed, playing;
    uint64_t first, end;
    const char* headline;
    const char* detail;
    bool split;
    double rate = 0.0, made_at = 0.0;  // the device's now, the take's (0: none yet)
  };
  constexpr uint64_t none = kNothingRecorded;
  // Positions are sample counts, read at 48000 when both rates are 0: 4800000 is 100 s, or 1:40,
  // and 4848000 is 1:41. In the last row the take's own 44100 applies, so 4410000 is 1:40 as well;
  // dividing by the host's 48000 would give about 1:31.
  const Case cases[] = {
      {true, true, 480000, 960000, "Recording. Play everything you want split.", "0:10 heard, 0:10 to 0:20",
       true},
      {true, false, 480000, 960000, "Ready. Start playback in your DAW.", "0:10 heard so far", true},
      {true, false, none, 0, "Ready. Start playback in your DAW.",
       "Thessel hears this track at each point in the song", false},
      {false, false, 4800000, 4848000, "0:01 recorded", "1:40 to 1:41 of the song", true},  // exactly 1 s
      {false, false, 4800000, 4847520, "Record, then play the song",
       "The stems will play back in time with it", false},  // 0.99 s
      // A take keeps the rate it was made at when the host's rate moves on.
      {false, false, 4800000, 4848000, "0:01 recorded", "1:40 to 1:41 of the song", true, 96000.0, 48000.0},
      {true, false, 480000, 960000, "Ready. Start playback in your DAW.", "0:10 heard so far", true, 192000.0,
       48000.0},
      {false, false, 4410000, 4454100, "0:01 recorded", "1:40 to 1:41 of the song", true, 48000.0, 44100.0},
  };
  // Each case gets a new rig and job, so no flag or held text carries over from the row before.
  for (const Case& c : cases) {
    JobRig rig;
    rig.job->rate.store(c.rate);
    rig.job->rec_rate.store(c.made_at);
    rig.job->armed.store(c.armed);
    rig.job->playing.store(c.playing);
    rig.job->rec_first.store(c.first);
    rig.job->rec_end.store(c.end);
    rig.frame();
    EXPECT_EQ(rig.state.drawn.headline, c.headline);
    EXPECT_EQ(rig.state.drawn.detail, c.detail);
    EXPECT_EQ(rig.state.drawn.split_enabled, c.split) << c.headline;
  }
}

TEST(ThesselJob, ASplitErrorShowsUnderTheSplitButton) {
  JobRig rig;
  // The job has stopped and the device has no stems, so the start page is drawn and has room for
  // the error.
  rig.status(false, "stopped", 0.3, "that is too short to split (under half a second)");
  rig.frame();
  EXPECT_EQ(rig.state.drawn.body, ThesselDrawn::Body::Start);
  EXPECT_EQ(rig.state.drawn.error_line, "that is too short to split (under half a second)");
}

TEST(ThesselJob, RecordButtonArmsAndDisarms) {
  JobRig rig;
  rig.frame();
  rig.click(mid(rig.state.drawn.record_min, rig.state.drawn.record_max));
  EXPECT_TRUE(rig.job->armed.load());
  // The drawn texts belong to the last frame, so another one is needed before the headline can
  // reflect the armed flag.
  rig.frame();
  EXPECT_EQ(rig.state.drawn.headline, "Ready. Start playback in your DAW.");
  rig.click(mid(rig.state.drawn.record_min, rig.state.drawn.record_max));
  EXPECT_FALSE(rig.job->armed.load());
}

TEST(ThesselJob, BottomBarWhileArmed) {
  struct Case {
    uint64_t first, end;
    const char* heard;
    bool enabled;
    double rate = 0.0, made_at = 0.0;
  };
  // Seconds are cut, not rounded: 2856000 / 48000 = 59.5 shows as 0:59. In the last row 72000
  // samples at the take's 48000 are 1.5 s, shown as 0:01; the host's 96000 would give 0.75 s and
  // 0:00.
  const Case cases[] = {
      {kNothingRecorded, 0, "0:00 heard", false},
      {0, 2856000, "0:59 heard", true},                  // 59.5 s
      {0, 72000, "0:01 heard", true, 96000.0, 48000.0},  // 1.5 s at 48 kHz
  };
  for (const Case& c : cases) {
    // The rig starts with four stems because the bottom bar under test belongs to the result page,
    // not to the start page.
    JobRig rig(true);
    rig.job->rate.store(c.rate);
    rig.job->rec_rate.store(c.made_at);
    rig.job->armed.store(true);
    rig.job->rec_first.store(c.first);
    rig.job->rec_end.store(c.end);
    rig.frame();
    EXPECT_EQ(rig.state.drawn.again_label, "Stop recording");
    EXPECT_TRUE(rig.state.drawn.split2);
    EXPECT_EQ(rig.state.drawn.heard_text, c.heard);
    EXPECT_EQ(rig.state.drawn.split2_enabled, c.enabled);
    EXPECT_FALSE(rig.state.drawn.hint);
  }
}

TEST(ThesselJob, AFailedStemLoadSaysWhyInsteadOfLoading) {
  struct Case {
    bool idle;
    std::optional<std::string> error;
    bool loading;
  };
  // The rows stop saying they are loading only when the loader is idle and an error is set. An
  // idle loader without an error still counts as loading, and an error seen while the loader is
  // busy is held back.
  const Case cases[] = {
      {false, std::nullopt, true},
      {false, "a stem file is missing (/s/b.wav): No such file or directory", true},  // still loading
      {true, std::nullopt, true},
      {true, "a stem file is missing (/s/b.wav): No such file or directory", false},
  };
  for (const Case& c : cases) {
    JobRig rig(true);
    rig.job->loader_idle.store(c.idle);
    rig.status(false, "", 0.0, c.error);
    rig.frame();
    ASSERT_EQ(rig.state.drawn.body, ThesselDrawn::Body::Stems);
    for (const auto& row : rig.state.drawn.rows) EXPECT_EQ(row.loading, c.loading);
    EXPECT_EQ(rig.state.drawn.lane_message, c.loading ? "" : *c.error);
  }
}

TEST(ThesselJob, LoadedStemsDrawWaveformsAndWakeTheResultControls) {
  JobRig rig(true);
  // Four stems of two channels with 4800 samples each, a tenth of a second at 48000. The constant
  // 0.25 gives every peak something to draw.
  StemAudio audio(4, std::vector<std::vector<float>>(2, std::vector<float>(4800, 0.25f)));
  publish_stems(*rig.job, stem_bank_build(audio, 48000.0, 0));  // 10 peaks: fewer than the columns
  rig.frame();
  for (const auto& row : rig.state.drawn.rows) {
    EXPECT_TRUE(row.waveform);
    EXPECT_FALSE(row.loading);
  }
  EXPECT_TRUE(rig.state.drawn.tile_live);
  const ImVec2 t = mid(rig.state.drawn.tile_min, rig.state.drawn.tile_max);
  // Dragging the tile hands all four stem paths to the services as one outgoing drag, in the order
  // the stem set lists them.
  rig.drag(t, 30);
  ASSERT_TRUE(rig.frames.services.drag_out);
  EXPECT_EQ(*rig.frames.services.drag_out,
            (std::vector<std::string>{"/s/v.wav", "/s/d.wav", "/s/b.wav", "/s/o.wav"}));
  // Saving goes through the shared file dialog. The id set here is what a later result is matched
  // by, and the empty extension list goes with choosing a folder instead of a file.
  rig.click(mid(rig.state.drawn.save_min, rig.state.drawn.save_max));
  ASSERT_TRUE(rig.frames.services.file_dialog);
  EXPECT_EQ(rig.frames.services.file_dialog->id, "tsl_save");
  EXPECT_EQ(rig.frames.services.file_dialog->title, "Choose a folder for the stems");
  EXPECT_EQ(rig.frames.services.file_dialog->filter_name, "folder");
  EXPECT_TRUE(rig.frames.services.file_dialog->extensions.empty());
}

TEST(ThesselJob, DropsWhileSplittingAreDiscardedWithoutOverlay) {
  JobRig rig;
  // A running job makes the panel refuse the drop: the file list is still consumed, so it cannot
  // start a split on a later frame once the job has ended.
  rig.status(true, "splitting", 0.5);
  rig.frames.services.drop_hovering = true;
  store_dropped_files(rig.frames.services, {"/songs/a.wav"}, 0.0);
  rig.frame();
  EXPECT_FALSE(rig.state.drawn.overlay);
  EXPECT_FALSE(rig.frames.services.dropped_files);  // taken and dropped
  std::lock_guard lock(rig.job->status_lock);
  EXPECT_EQ(rig.job->stage, "splitting");  // nothing started
}

TEST(ThesselJob, OfTwoDroppedSongsOnlyTheFirstIsSplit) {
  TempDir dir;
  // Declared after the directory, so it is destroyed first and the environment variable is
  // restored before the directory object goes.
  const ScopedEnv stems_dir("VELQUOR_THESSEL_DIR", (dir.path() / "stems").string());
  ThesselRig rig;  // a fresh device: the split gives it its id and job
  const std::string first = (dir.path() / "first.wav").string(),
                    second = (dir.path() / "second.wav").string();
  // The text file comes first in the list and must be passed over, so the first song is the second
  // entry.
  store_dropped_files(rig.frames.services, {"/songs/notes.txt", first, second}, 0.0);
  rig.frame();
  EXPECT_FALSE(rig.frames.services.dropped_files);
  const StemSet s = stem_set_read(rig.store.state);
  ASSERT_FALSE(s.id.empty());
  const std::shared_ptr<SplitJob> job = split_job_find(s.id);
  ASSERT_TRUE(job);
  std::optional<std::string> error;
  // The split runs off this thread, so the test polls for up to 500 * 10 ms of sleep, about 5 s.
  // It sleeps before taking the lock, so the job can update its status meanwhile, and it reads the
  // error only once running is false.
  for (int i = 0; i < 500 && !error; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard lock(job->status_lock);
    if (!job->running) error = job->error;
  }
  ASSERT_TRUE(error);  // neither file exists: the split of the first one fails with the decoder's sentence
  EXPECT_NE(error->find("first.wav"), std::string::npos) << *error;
  EXPECT_EQ(error->find("second.wav"), std::string::npos) << *error;
}

TEST(ThesselJob, SaveReportsTheFolderOnlyWhenTheCopyWorked) {
  TempDir dir;
  std::vector<std::string> files;
  // Four bytes per file are enough, since saving copies the files and this test does not decode
  // them.
  for (const char* n : {"v.wav", "d.wav", "b.wav", "o.wav"}) {
    std::ofstream(dir.path() / n) << "RIFF";
    files.push_back((dir.path() / n).string());
  }
  JobRig rig;
  // The state is read back and changed instead of built anew, so it keeps the id that ties the
  // device to its job.
  StemSet s = stem_set_read(rig.store.state);
  s.files = files;
  s.sr = 48000;
  s.frames = 48000;
  rig.store.state = stem_set_write(s);
  const std::string out = (dir.path() / "out").string();
  // Storing a result under the save id stands in for the user choosing a folder; the next frame
  // picks it up and copies. The folder does not exist beforehand, so the copy has to create it.
  store_dialog_result(rig.frames.services, "tsl_save", out);
  rig.frame();
  ASSERT_TRUE(rig.frames.services.status);
  EXPECT_FALSE(rig.frames.services.status->error);
  EXPECT_EQ(rig.frames.services.status->text, "Saved the four stems to " + out);
  EXPECT_TRUE(fs::exists(fs::path(out) / "b.wav"));
  // A stem that has gone: the command's sentence stays.
  fs::remove(dir.path() / "o.wav");
  store_dialog_result(rig.frames.services, "tsl_save", (dir.path() / "out2").string());
  rig.frame();
  ASSERT_TRUE(rig.frames.services.status);
  EXPECT_TRUE(rig.frames.services.status->error);
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // this prefix. The rest of the sentence is left open.
  EXPECT_EQ(rig.frames.services.status->text.rfind("cannot copy ", 0), 0u)
      << rig.frames.services.status->text;
}

}  // namespace
}  // namespace vq::test

namespace vq::test {
namespace {

// Warm frames of the three bodies: no heap use once the texts and lists have their storage.
TEST(ThesselJob, AWarmFrameAllocatesNothing) {
  // Without the counter a count of zero would prove nothing, so the test is skipped instead of
  // passing.
  if (!alloc_counting_available()) GTEST_SKIP() << "the allocation counter is not linked in";
  struct Case {
    bool four, running, armed, playing, loaded;
  };
  const Case cases[] = {
      {false, false, true, true, false},   // start page while hearing, with an error line
      {true, false, true, false, true},    // stems with waveforms, armed with the heard time
      {true, false, false, false, false},  // stems waiting for their audio
      {false, true, false, false, false},  // working card
  };
  for (const Case& c : cases) {
    JobRig rig(c.four);
    // Every case gets the same error text, but the page decides whether it appears: a running job
    // shows the working card, whatever the error says.
    rig.status(c.running, "splitting", 0.4, "that is too short to split (under half a second)");
    rig.job->armed.store(c.armed);
    rig.job->playing.store(c.playing);
    rig.job->rec_first.store(48000);
    rig.job->rec_end.store(480000);
    if (c.loaded) {
      StemAudio audio(4, std::vector<std::vector<float>>(2, std::vector<float>(48000, 0.25f)));
      publish_stems(*rig.job, stem_bank_build(audio, 48000.0, 0));
    }
    // The snapshot is taken once, outside the draw callback, so building it does not count as the
    // panel's own heap use.
    const DeviceSnapshot snap = rig.store.snapshot();
    const auto draw = [&](PanelContext& ctx) {
      thessel_panel(ctx, ImVec2(0, 0), ImVec2(1180, 738), snap, rig.state);
    };
    // Four frames let the texts and lists grow to their size first. The probe is created only
    // after them, so it covers the fifth frame alone, drawn with the same input.
    for (int i = 0; i < 4; ++i) rig.frames.frame_over(rig.store, 5, 5, false, draw);
    AllocationProbe probe;
    rig.frames.frame_over(rig.store, 5, 5, false, draw);
    EXPECT_EQ(probe.allocations(), 0u) << c.four << c.running << c.armed << c.loaded;
  }
}

}  // namespace
}  // namespace vq::test
