// Wexl in a real editor window under the project's host: it opens at its size on its empty state; a
// recording dropped from another client (XDND) is cut on its onsets, its copy lands in the recordings
// folder, the notice names the cut and the pads appear over the waveform; a pad click auditions its cut
// on the running device, which flashes the pad.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "clap-plugins/src/snapshot.h"
#include "engine/assets/wav_writer.h"
#include "engine/wexl/slice_list.h"
#include "panels/wexl/wexl_panel.h"
#include "panels/widgets/knob.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"
#include "tests/shell/toolkit_editor/running_device.h"
#include "tests/support/temp_env.h"
// Xlib's macros last.
#include "tests/shell/editor/xdnd_drop.h"

namespace vq::test {
namespace {

namespace fs = std::filesystem;

// Four sung notes of 0.4 s with gaps between them, in stereo at 44.1 kHz.
fs::path melody(const TempDir& dir, const std::string& name) {
  constexpr double kRate = 44100.0;
  std::vector<float> x(static_cast<size_t>(2.2 * kRate), 0.0f);
  const double notes[] = {57, 60, 62, 65};
  for (int k = 0; k < 4; ++k) {
    const double hz = 440.0 * std::pow(2.0, (notes[k] - 69.0) / 12.0);
    const auto a = static_cast<size_t>((0.1 + 0.5 * k) * kRate),
               b = static_cast<size_t>((0.5 + 0.5 * k) * kRate);
    for (size_t i = a; i < b; ++i) {
      const double env = std::min({1.0, (i - a) / 220.0, (b - i) / 220.0});
      x[i] = static_cast<float>(0.4 * env * std::sin(2.0 * std::numbers::pi * hz * (i - a) / kRate));
    }
  }
  const fs::path path = dir.path() / name;
  const std::vector<std::vector<float>> ch = {x, x};
  EXPECT_FALSE(wav_write(path, ch, kRate).has_value());
  return path;
}

WexlPanelState* panel_of(HostedEditor& h) { return h.state().panel.wexl.get(); }

SliceList list_of(HostedEditor& h) { return slice_list_read(snapshot_build(*h.inst).state); }

std::string notice(HostedEditor& h) {
  const auto& st = h.state().services.status;
  return st ? st->text : std::string();
}

TEST(WexlEditor, OpensAtItsSizeOnItsEmptyState) {
  VQ_NEED_DISPLAY();
  HostedEditor h("wexl");
  ASSERT_TRUE(h.open());
  uint32_t w = 0, ht = 0;
  ASSERT_TRUE(h.gui->get_size(h.plugin, &w, &ht));
  EXPECT_EQ(w, 1280u);
  EXPECT_EQ(ht, 800u);
  h.frames(3);
  const WexlPanelState* st = panel_of(h);
  ASSERT_NE(st, nullptr);
  const WexlDrawn& d = st->drawn;
  EXPECT_TRUE(d.wide);
  EXPECT_EQ(d.status, "Open or drop a recording to cut it into a playable instrument");
  EXPECT_EQ(d.button, "Open audio file\xE2\x80\xA6");
  EXPECT_EQ(d.face, WexlDrawn::Face::Drop);
  EXPECT_TRUE(d.pads.empty());
  EXPECT_EQ(d.fields.size(), 10u);
  EXPECT_EQ(drawn_knobs().size(), 10u);
  const FrameProbe& shot = h.capture();
  maybe_save_shot(shot, "wexl-empty");
  // The panel's background at the left margin, the well of the overview inside it.
  EXPECT_TRUE(near_colour(pixel_at(shot, 4, 400), 0x0B0D10));
  EXPECT_TRUE(near_colour(pixel_at(shot, 40, static_cast<int>(d.overview_min.y) + 12), 0x12151A));
}

TEST(WexlEditor, ADroppedRecordingIsCutKeptAndPlayedFromItsPads) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool missing";
  TempDir dir;
  ScopedEnv wexls("VELQUOR_WEXLS_DIR", (dir.path() / "wexls").string());
  const fs::path file = melody(dir, "sung melody.wav");
  HostedEditor h("wexl");
  ASSERT_TRUE(h.open());
  RunningDevice dev(h);
  ASSERT_TRUE(dev.ok());
  h.frames(2);
  const WexlDrawn& d = panel_of(h)->drawn;
  const ImVec2 at((d.overview_min.x + d.overview_max.x) * 0.5f, (d.overview_min.y + d.overview_max.y) * 0.5f);
  const XdndDropOutcome drop = xdnd_drop(h, {dir.path() / "notes.txt", file.string()}, at.x, at.y);
  EXPECT_TRUE(drop.accepted);

  ASSERT_TRUE(h.frames_until([&] { return notice(h).rfind("Cut ", 0) == 0; }, 30.0)) << notice(h);
  const SliceList list = list_of(h);
  ASSERT_GE(list.slices.size(), 3u);
  EXPECT_EQ(list.from, "sung melody");
  EXPECT_EQ(notice(h), "Cut sung melody into " + std::to_string(list.slices.size()) + " pieces");
  EXPECT_FALSE(h.state().services.status->error);
  // The cut plays from a copy in the recordings folder, not from the dropped file.
  ASSERT_TRUE(list.source);
  const fs::path copy = *list.source;
  EXPECT_EQ(copy.parent_path(), dir.path() / "wexls");
  EXPECT_EQ(copy.filename().string().rfind("sung_melody_wexl_", 0), 0u) << copy;
  EXPECT_TRUE(fs::is_regular_file(copy));
  // The first cut starts near the first note's onset (0.1 s).
  EXPECT_NEAR(list.slices[0].s, 0.1, 0.05);

  ASSERT_TRUE(h.frames_until([&] {
    (void)dev.block();
    return panel_of(h)->drawn.face == WexlDrawn::Face::Waveform &&
           panel_of(h)->drawn.pads.size() == list.slices.size();
  }));
  EXPECT_FALSE(panel_of(h)->cutting);
  EXPECT_EQ(panel_of(h)->drawn.button, "Wexl another file\xE2\x80\xA6");
  maybe_save_shot(h.capture(), "wexl-cut");

  // A click on the third pad picks it for the keys and plays it on the device: the pad flashes.
  const auto pad = panel_of(h)->drawn.pads[2];
  auto [rx, ry] = root_of(h, (pad.first.x + pad.second.x) * 0.5f, (pad.first.y + pad.second.y) * 0.5f);
  xdotool({"mousemove", std::to_string(rx), std::to_string(ry)});
  h.frames_for(0.06);
  xdotool({"click", "1"});
  EXPECT_TRUE(h.frames_until(
      [&] {
        (void)dev.block();
        const WexlPanelState* st = panel_of(h);
        return st->levels.size() > 2 && st->levels[2] > 0.5f;
      },
      10.0))
      << "the pad's cut did not sound";
  EXPECT_EQ(snapshot_build(*h.inst).params.at("slice"), 2.0);
  EXPECT_TRUE(h.frames_until([&] {
    (void)dev.block();
    return panel_of(h)->drawn.highlighted == 2;
  }));
}

}  // namespace
}  // namespace vq::test
