// The Thessel panel in a real editor window under the project's host: it opens at its size on its empty
// start page; a device whose state holds four stems (test-made WAVs) shows them with their waveforms and
// faders, a fader moved by real pointer input; and a song dropped on the editor is split with the trained
// model into stems that the panel shows.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/assets/wav_writer.h"
#include "engine/thessel/split_job.h"
#include "engine/thessel/stem_set.h"
#include "panels/port/services.h"
#include "panels/thessel/thessel_panel.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"
#include "tests/shell/toolkit_editor/running_device.h"
#include "tests/support/temp_env.h"

namespace vq::test {
namespace {

// Dereferences the panel pointer without a check, so the editor must be open and its Thessel state
// built first. The first test asserts the pointer before its first call.
const ThesselPanelState& panel_of(HostedEditor& h) { return *h.state().panel.thessel; }

TEST(ThesselEditor, OpensAtItsSizeOnTheEmptyStartPage) {
  VQ_NEED_DISPLAY();
  HostedEditor h("thessel");
  ASSERT_TRUE(h.open());
  uint32_t w = 0, ht = 0;
  ASSERT_TRUE(h.gui->get_size(h.plugin, &w, &ht));
  EXPECT_EQ(w, 1180u);
  EXPECT_EQ(ht, 760u);
  h.frames(3);
  ASSERT_TRUE(h.state().panel.thessel);
  const ThesselDrawn& d = panel_of(h).drawn;
  EXPECT_EQ(d.body, ThesselDrawn::Body::Start);
  EXPECT_EQ(d.result_line, "Vocals, drums, bass and everything else");
  EXPECT_EQ(d.headline, "Record, then play the song");
  EXPECT_FALSE(d.split_enabled);
  EXPECT_FALSE(d.result_controls);
  const FrameProbe& shot = h.capture();
  maybe_save_shot(shot, "thessel-start");
  // Panel points are multiplied by the editor's scale to reach captured pixels. The fixed x of 6
  // stays at the left margin at any scale.
  EXPECT_TRUE(near_colour(pixel_at(shot, 6, static_cast<int>(300 * h.editor()->scale)), 0x0d0e10));
  // The record button's disc, between its centre dot and its rim: the record red over the dark card.
  const double scale = h.editor()->scale;
  const Rgb disc =
      pixel_at(shot, static_cast<int>(((d.record_min.x + d.record_max.x) * 0.5f + 20.0f) * scale),
               static_cast<int>((d.record_min.y + d.record_max.y) * 0.5f * scale));
  EXPECT_GT(disc.r, 150) << disc.r << " " << disc.g << " " << disc.b;
  EXPECT_LT(disc.g, 100);
  EXPECT_LT(disc.b, 100);
}

TEST(ThesselEditor, StemsInTheStateShowWithWaveformsAndAFaderMovesByPointer) {
  VQ_NEED_DISPLAY();
  // Locals are destroyed in reverse order, so the folder declared here outlives the editor and the
  // device that reads the WAVs in it.
  TempDir dir;
  StemSet s;
  s.id = thessel_new_id();
  s.name = "Test Song";
  s.source = "file";
  s.sr = 48000.0;
  // Must agree with the sample count written below: 96000 frames at 48000 Hz are 2 seconds, which
  // the result line shows as 0:02.
  s.frames = 96000;
  const double hz[4] = {220.0, 110.0, 55.0, 880.0};
  for (int k = 0; k < 4; ++k) {
    std::vector<float> tone(96000);
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<float>(
          0.4 * std::sin(2.0 * 3.141592653589793 * hz[k] * static_cast<double>(i) / 48000.0));
    const auto path = dir.path() / ("stem" + std::to_string(k) + ".wav");
    const std::vector<std::vector<float>> channels = {tone, tone};
    // wav_write returns a value only on failure, so false here means the file was written.
    ASSERT_FALSE(wav_write(path, channels, 48000.0));
    s.files.push_back(path.string());
  }
  HostedEditor h("thessel");
  // The state has to be in place before the device is activated, because activation reads the stem
  // paths from it.
  h.inst->device_state = stem_set_write(s);
  ASSERT_TRUE(h.open());
  RunningDevice audio(h);  // activation loads the stem files
  ASSERT_TRUE(audio.ok());
  // Waits on the last row's waveform. The other rows are checked for loading afterwards.
  ASSERT_TRUE(h.frames_until(
      [&] {
        const ThesselDrawn& d = panel_of(h).drawn;
        return d.body == ThesselDrawn::Body::Stems && d.rows[3].waveform;
      },
      20.0));
  const ThesselDrawn& d = panel_of(h).drawn;
  EXPECT_EQ(d.result_line, "Test Song  \xC2\xB7  0:02, from the start of the song");
  EXPECT_TRUE(d.tile_live);
  for (const auto& row : d.rows) {
    EXPECT_FALSE(row.loading);
    EXPECT_GT(row.fader_max.x - row.fader_min.x, 100.0f);
  }
  maybe_save_shot(h.capture(), "thessel-stems");

  // Skips only here, so the checks on the loaded stems still run without xdotool.
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  const size_t index = *h.inst->table->index_of_name("bass_db");
  const double before = h.inst->shared->live_value(index);
  // A copy, not a reference: d follows what is drawn, while the drag and the expected value need
  // the geometry from before the fader moved.
  const ThesselDrawn::Row row = d.rows[2];
  const float y = (row.fader_min.y + row.fader_max.y) * 0.5f;
  auto [ax, ay] = root_of(h, row.thumb_x, y);
  auto [bx, by] = root_of(h, row.thumb_x + 60.0f, y);
  // Frames run between the pointer steps so that the editor sees the press, the halfway move and
  // the final move as separate events.
  xdotool({"mousemove", std::to_string(ax), std::to_string(ay), "mousedown", "1"});
  h.frames_for(0.1);
  xdotool({"mousemove", std::to_string((ax + bx) / 2), std::to_string(ay)});
  h.frames_for(0.1);
  xdotool({"mousemove", std::to_string(bx), std::to_string(by)});
  h.frames_for(0.1);
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(h.frames_until([&] { return h.inst->shared->live_value(index) > before + 1.0; }));
  EXPECT_FALSE(h.inst->editor_writes.open_gestures[index]);
  // The drag is added as a share of the track, then turned back into decibels: on a 240-point
  // track, 60 points add 0.25 to the position.
  const double expected =
      stem_fader_db(stem_fader_position(before) + 60.0 / (row.fader_max.x - row.fader_min.x));
  EXPECT_NEAR(h.inst->shared->live_value(index), expected, 0.5);
}

TEST(ThesselEditor, ADroppedSongIsSplitAndItsStemsShowWithFaders) {
  VQ_NEED_DISPLAY();
  TempDir dir;
  // Both variables are set before the editor is created and last until after it is destroyed, so
  // the split's stems go to the temporary folder.
  const ScopedEnv stems_dir("VELQUOR_THESSEL_DIR", (dir.path() / "stems").string());
  const ScopedEnv model("VELQUOR_THESSEL_MODEL", std::string(VELQUOR_SOURCE_DIR) + "/models/thessel-1.bin");
  // Three seconds of a bass note under a click every half second.
  std::vector<float> song(3 * 48000);
  for (size_t i = 0; i < song.size(); ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    // The click sounds for the first 10 ms of each half second, 18 cycles at 1800 Hz. With the 0.3
    // bass the peak cannot pass 0.8, so nothing clips.
    const double click =
        std::fmod(t, 0.5) < 0.01 ? 0.5 * std::sin(2.0 * 3.141592653589793 * 1800.0 * t) : 0.0;
    song[i] = static_cast<float>(0.3 * std::sin(2.0 * 3.141592653589793 * 55.0 * t) + click);
  }
  const auto path = dir.path() / "Little Song.wav";
  const std::vector<std::vector<float>> channels = {song, song};
  ASSERT_FALSE(wav_write(path, channels, 48000.0));

  HostedEditor h("thessel");
  ASSERT_TRUE(h.open());
  RunningDevice audio(h);
  ASSERT_TRUE(audio.ok());
  h.frames(2);
  ASSERT_EQ(panel_of(h).drawn.body, ThesselDrawn::Body::Start);
  // Hands the path straight to the panel's services, with no pointer or window-system drop, so
  // this test needs no xdotool.
  store_dropped_files(h.state().services, {path.string()}, editor_clock(h.state()));
  ASSERT_TRUE(h.frames_until(
      [&] {
        // Each poll also runs an audio block, so the device keeps processing while the split is
        // awaited. On a timeout the stage and error line are printed.
        audio.block();
        const ThesselDrawn& d = panel_of(h).drawn;
        return d.body == ThesselDrawn::Body::Stems && d.rows[0].waveform;
      },
      180.0))
      << panel_of(h).drawn.stage << " " << panel_of(h).drawn.error_line;
  const ThesselDrawn& d = panel_of(h).drawn;
  EXPECT_EQ(d.result_line, "Little Song  \xC2\xB7  0:03, from the start of the song");
  EXPECT_TRUE(d.result_controls);
  // Reads the set back from the device's own state, the same form the previous test loads from, so
  // the split's result is shown to be stored there and not just drawn.
  const StemSet s = stem_set_read(h.inst->device_state);
  ASSERT_EQ(s.files.size(), 4u);
  for (const std::string& f : s.files) EXPECT_TRUE(std::filesystem::exists(f)) << f;
  for (const auto& row : d.rows) {
    EXPECT_TRUE(row.waveform);
    EXPECT_GT(row.fader_max.x - row.fader_min.x, 100.0f);
  }
  maybe_save_shot(h.capture(), "thessel-split");
}

}  // namespace
}  // namespace vq::test
