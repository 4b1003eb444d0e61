// The Pellam panel in a real editor window under the project's host: it opens at its size with its
// cards and the genre menu, draws the mix once audio has run, and a dropped song becomes a reference chip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/pellam/genre_targets.h"
#include "panels/pellam/pellam_panel.h"
#include "panels/port/services.h"
#include "tests/engine/pellam/songs.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"
#include "tests/shell/toolkit_editor/running_device.h"

namespace vq::test {
namespace {

std::string song(const TempDir& dir, const std::string& name, double hz, size_t seconds) {
  const auto path = dir / name;
  const std::vector<float> s = sine({.rate = 48000, .hz = hz, .amp = 0.3, .frames = 48000 * seconds});
  EXPECT_TRUE(write_song(path, {s, s}, 48000));
  return path.string();
}

TEST(PellamEditor, OpensAtItsSizeWithItsCardsAndTheGenreMenu) {
  VQ_NEED_DISPLAY();
  HostedEditor h("pellam");
  ASSERT_TRUE(h.open());
  uint32_t w = 0, ht = 0;
  ASSERT_TRUE(h.gui->get_size(h.plugin, &w, &ht));
  EXPECT_EQ(w, 1180u);
  EXPECT_EQ(ht, 760u);
  const uint64_t frames = pellam_panel_probe().frames;
  h.frames(3);
  const PellamPanelProbe& probe = pellam_panel_probe();
  EXPECT_GT(probe.frames, frames);
  const std::vector<std::string_view> cards = {"TONAL BALANCE", "WHAT STANDS OUT", "LOUDNESS", "DYNAMICS",
                                               "STEREO AND LOW END"};
  EXPECT_EQ(probe.cards, cards);
  ASSERT_EQ(probe.genre_options.size(), 14u);
  const GenreTargets& g = genre_targets();
  for (size_t i = 0; i < 14; ++i) EXPECT_EQ(probe.genre_options[i].rfind(g.genres[i].name, 0), 0u) << i;
  EXPECT_EQ(probe.mix_points, 0u);  // nothing measured yet
  EXPECT_TRUE(probe.chips.empty());
  EXPECT_EQ(probe.add_label, "+ Reference song");
  const FrameProbe& shot = h.capture();
  maybe_save_shot(shot, "pellam-open");
  EXPECT_TRUE(near_colour(pixel_at(shot, 4, 300), 0x090e12));
}

TEST(PellamEditor, TheMixCurveAppearsAfterAFewSecondsOfAudio) {
  VQ_NEED_DISPLAY();
  HostedEditor h("pellam");
  ASSERT_TRUE(h.open());
  RunningDevice audio(h, true);
  ASSERT_TRUE(audio.ok());
  h.frames(2);
  for (int i = 0; i < 48000 * 3 / 512; ++i) audio.block();
  h.frames(2);
  EXPECT_EQ(pellam_panel_probe().mix_points, 0u);  // 3 s: not enough yet
  for (int i = 0; i < 48000 * 3 / 512; ++i) audio.block();
  ASSERT_TRUE(
      h.frames_until([] { return pellam_panel_probe().mix_points >= 80; }));  // one sample per 4 points
  maybe_save_shot(h.capture(), "pellam-mix");
}

TEST(PellamEditor, TheReadOutFollowsThePointerOverTheTonalView) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is missing";
  HostedEditor h("pellam");
  ASSERT_TRUE(h.open());
  RunningDevice audio(h, true);
  ASSERT_TRUE(audio.ok());
  h.frames(2);
  for (int i = 0; i < 48000 * 7 / 512; ++i) audio.block();
  ASSERT_TRUE(h.frames_until([] { return pellam_panel_probe().mix_points >= 80; }));
  EXPECT_TRUE(pellam_panel_probe().read_out.empty()) << "nothing while the pointer is elsewhere";
  // At 1180 x 760 the plot spans x 58 .. 788.8 and y 154 .. 513.8; 1 kHz sits at 0.5663 of its width.
  const auto point_at = [&](float x, float y) {
    auto [rx, ry] = root_of(h, x, y);
    xdotool({"mousemove", std::to_string(rx), std::to_string(ry)});
  };
  point_at(58.0f + 730.8f * 0.56632334f, 330.0f);
  ASSERT_TRUE(h.frames_until([] { return !pellam_panel_probe().read_out.empty(); }));
  const std::string middle = pellam_panel_probe().read_out;
  EXPECT_NE(middle.find("Hz   mix "), std::string::npos) << middle;
  EXPECT_NE(middle.find(" dB against the target"), std::string::npos) << middle;
  maybe_save_shot(h.capture(), "pellam-read-out");
  point_at(786.0f, 330.0f);  // about 19.5 kHz: past the top of the genre target
  ASSERT_TRUE(h.frames_until([] {
    return pellam_panel_probe().read_out.find("   no target this high") != std::string::npos;
  })) << pellam_panel_probe().read_out;
  point_at(700.0f, 600.0f);  // the advice card
  ASSERT_TRUE(h.frames_until([] { return pellam_panel_probe().read_out.empty(); }));
}

TEST(PellamEditor, ADroppedSongBecomesAChipAndASecondDropWaitsForTheFirst) {
  VQ_NEED_DISPLAY();
  TempDir dir;
  // The first song is long enough that its measurement is still running when the second arrives.
  const std::string first = song(dir, "First Song.wav", 440, 60), second = song(dir, "Second.wav", 660, 3);
  HostedEditor h("pellam");
  ASSERT_TRUE(h.open());
  h.frames(2);
  store_dropped_files(h.state().services, {first}, editor_clock(h.state()));
  h.frames(1);
  // A second drop while the first song is measured would start from a list without it: it is refused.
  store_dropped_files(h.state().services, {second}, editor_clock(h.state()));
  h.frames(1);
  EXPECT_EQ(pellam_panel_probe().add_label, "Measuring\u2026");
  ASSERT_TRUE(h.state().services.status.has_value());
  EXPECT_EQ(h.state().services.status->text, "Pellam is still measuring a song: try again when it is done");
  ASSERT_TRUE(h.frames_until([] { return pellam_panel_probe().chips.size() == 1; }, 20.0));
  EXPECT_EQ(pellam_panel_probe().chips[0], "First Song");
  h.frames(1);
  EXPECT_EQ(pellam_panel_probe().add_label, "+ Reference song");
  ASSERT_TRUE(h.state().services.status.has_value());
  EXPECT_EQ(h.state().services.status->text, "Added First Song");
  store_dropped_files(h.state().services, {second}, editor_clock(h.state()));
  ASSERT_TRUE(h.frames_until([] { return pellam_panel_probe().chips.size() == 2; }, 20.0))
      << (h.state().services.status ? h.state().services.status->text : "");
  EXPECT_EQ(pellam_panel_probe().chips[1], "Second");
  maybe_save_shot(h.capture(), "pellam-chips");
}

}  // namespace
}  // namespace vq::test
