// The vocoder in a real editor window over its running device: the header says what it does, the voice
// display shows the sung bands and the shaped carrier, the NOTES IN KEY grid marks the key, and the
// notes switch changes the source in the next frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "panels/root/panel_state.h"
#include "panels/vocoder/ostrel_panel.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"
#include "tests/shell/toolkit_editor/running_device.h"

namespace vq::test {
namespace {

TEST(OstrelEditor, ShowsTheHarmonyTheVoiceDisplayAndTheNotesInKey) {
  if (!have_display()) GTEST_SKIP() << "DISPLAY is not set: run under xvfb-run";
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is missing";
  HostedEditor h("vocoder");
  ASSERT_TRUE(h.open());
  RunningDevice audio(h);
  ASSERT_TRUE(audio.ok());
  ASSERT_EQ(h.state().panel.kind, PanelKind::Ostrel);
  // A sung voice for a while: the bands fill and the synth sounds its harmony.
  ASSERT_TRUE(h.frames_until([&] {
    for (int i = 0; i < 4; ++i) audio.block(true);
    const OstrelPanelState* st = h.state().panel.ostrel.get();
    return st && *std::max_element(st->voice.begin(), st->voice.end()) > 0.5f &&
           *std::max_element(st->shaped.begin(), st->shaped.end()) > 0.2f;
  }));
  const OstrelPanelState& st = *h.state().panel.ostrel;
  EXPECT_EQ(st.sentence, "Chords from C Major that move only when the melody leaves them");
  EXPECT_GT(st.held_sung, 55.0f) << "220 Hz is about note 57";
  EXPECT_LT(st.held_sung, 59.0f);

  const FrameProbe& shot = h.capture();
  maybe_save_shot(shot, "ostrel-running");
  const double s = h.editor()->scale;
  const auto at = [&](float x, float y) {
    return pixel_at(shot, static_cast<int>(x * s), static_cast<int>(y * s));
  };
  // 1040 x 618 panel: inner 16..1024, the card from y 46 to 410 and x 16 to 860, the grid's cells 50
  // wide from x 874 and 34 apart from y 64.
  EXPECT_TRUE(near_colour(at(20, 80), 0x0c111d, 6)) << "the card";
  EXPECT_TRUE(near_colour(at(928, 79), 0x070a12, 6)) << "C# is not in C major";
  EXPECT_TRUE(near_colour(at(878, 113), 0x070a12, 6)) << "D# is not in C major";
  const Rgb d = at(978, 79);
  EXPECT_FALSE(near_colour(d, 0x070a12, 6)) << "D is in the key";

  // The notes switch: "MIDI" is the third of four segments from 16 + 24u + 6, u = 9.72.
  const float u = (1008.0f - 36.0f) / 100.0f, left = 16 + 24 * u + 6;
  const double before = h.inst->shared->live_value(*h.inst->table->index_of_name("notes"));
  EXPECT_DOUBLE_EQ(before, 3.0);
  auto [rx, ry] = h.host.window()->to_root(h.editor()->child, static_cast<int32_t>((left + 6 * u * 2.5f) * s),
                                           static_cast<int32_t>(433 * s));
  xdotool({"mousemove", std::to_string(rx), std::to_string(ry), "click", "1"});
  ASSERT_TRUE(h.frames_until([&] {
    audio.block(true);
    return h.state().panel.ostrel->sentence == "Plays the notes the host sends it";
  }));
  EXPECT_DOUBLE_EQ(h.inst->shared->live_value(*h.inst->table->index_of_name("notes")), 2.0);
}

}  // namespace
}  // namespace vq::test
