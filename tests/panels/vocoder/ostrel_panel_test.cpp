// The vocoder's panel, window-less over a fake port: the Tap window, the level update, the layout,
// the header sentence and what its switches write.
#include "panels/vocoder/ostrel_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "panels/vocoder/vocoder_style.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/widgets_style.h"
#include "tests/panels/drawn_glyphs.h"
#include "tests/panels/fake_frames.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

void push(TapRing& ring, size_t count, float start = 0.0f) {
  for (size_t i = 0; i < count; ++i) tap_ring_push(ring, start + static_cast<float>(i));
}

TEST(OstrelTapWindow, LeavesOutTheUnfinishedFrameAndZeroFillsWhatTheRingLacks) {
  TapRing ring(8192);
  push(ring, 100);
  std::vector<float> buf;
  tap_window(ring, 1, buf);
  ASSERT_EQ(buf.size(), 32u);
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(buf[i], 64.0f + static_cast<float>(i)) << i;

  // Two frames from a ring of 32: the older frame is beyond the ring and reads 0.
  TapRing small(32);
  push(small, 64, 1.0f);
  tap_window(small, 2, buf);
  ASSERT_EQ(buf.size(), 64u);
  EXPECT_EQ(buf[0], 0.0f);
  EXPECT_EQ(buf[31], 0.0f);
  EXPECT_EQ(buf[32], 33.0f);
  EXPECT_EQ(buf[63], 64.0f);

  // Nothing written yet: all zero.
  TapRing fresh(64);
  tap_window(fresh, 3, buf);
  ASSERT_EQ(buf.size(), 96u);
  for (const float v : buf) EXPECT_EQ(v, 0.0f);
}

TEST(OstrelLevels, ScaleBandCountSmoothingAndTheHeldSungNote) {
  EXPECT_FLOAT_EQ(ostrel_level(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(ostrel_level(0.001f), 0.0f);  // -60 dB
  EXPECT_NEAR(ostrel_level(0.1f), 2.0f / 3.0f, 1e-6);
  EXPECT_FLOAT_EQ(ostrel_level(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(ostrel_level(-1.0f), 0.0f);

  // Band count: without a Tap the parameter clamped to 8..32; a written count wins.
  struct Case {
    bool tap;
    float written;
    double param;
    size_t bands;
  } cases[] = {{false, 0, 4, 8},   {false, 0, 40, 32}, {false, 0, 20, 20}, {true, 0, 20, 20},
               {true, 12, 20, 12}, {true, 3, 20, 20},  {true, 32, 8, 32},  {true, -5, 9, 9}};
  for (const Case& c : cases) {
    OstrelPanelState st;
    auto tap = Tap::make(2, 8192);
    tap->set_slot(0, c.written);
    EXPECT_EQ(ostrel_update(st, c.tap ? tap.get() : nullptr, c.param, 1.0f / 60).bands, c.bands)
        << c.tap << " " << c.written << " " << c.param;
  }

  // Band 0 of the voice ring at 0 dB, band 1 at -20 dB: rises at once, falls at the frame's rate.
  OstrelPanelState st;
  auto tap = Tap::make(2, 8192);
  tap->set_slot(0, 8);
  auto frame_of = [&](float b0, float b1) {
    for (int i = 0; i < 32; ++i) tap_ring_push(tap->ring(0), i == 0 ? b0 : i == 1 ? b1 : 0.0f);
  };
  frame_of(1.0f, 0.1f);
  ostrel_update(st, tap.get(), 20, 1.0f / 60);
  EXPECT_FLOAT_EQ(st.voice[0], 1.0f);
  EXPECT_NEAR(st.voice[1], 2.0f / 3.0f, 1e-6);
  frame_of(0.0f, 0.1f);
  ostrel_update(st, tap.get(), 20, 1.0f / 60);
  EXPECT_NEAR(st.voice[0], 1.0f - 14.0f / 60.0f, 1e-5) << "a = 0.233 at 60 frames per second";
  ostrel_update(st, tap.get(), 20, 0.2f);
  EXPECT_FLOAT_EQ(st.voice[0], 0.0f) << "0.2 s counts as 0.1 s: a = 1";

  // Trails: frames 4, 8, 12, 16 and 20 older than the newest of ring 1.
  for (int f = 0; f < 21; ++f)
    for (int i = 0; i < 32; ++i)
      tap_ring_push(tap->ring(1), i == 2 ? std::pow(10.0f, -0.05f * (20 - f)) : 0.0f);
  const OstrelFrame fr = ostrel_update(st, tap.get(), 20, 1.0f / 60);
  for (size_t k = 0; k < 5; ++k)
    EXPECT_NEAR(fr.trails[k][2], ostrel_level(std::pow(10.0f, -0.05f * (4.0f * (k + 1)))), 1e-5) << k;
  EXPECT_FLOAT_EQ(st.shaped[2], 1.0f);

  // The sung note stays for 0.5 s after the voice stops.
  tap->set_slot(1, 57.2f);
  EXPECT_FLOAT_EQ(ostrel_update(st, tap.get(), 20, 0.0625f).sung, 57.2f);
  tap->set_slot(1, 0.0f);
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(ostrel_update(st, tap.get(), 20, 0.0625f).sung, 57.2f) << i;
  EXPECT_FLOAT_EQ(ostrel_update(st, tap.get(), 20, 0.0625f).sung, 0.0f) << "0.5 s after the voice stopped";
  // A long frame counts as 0.1 s.
  tap->set_slot(1, 60.0f);
  ostrel_update(st, tap.get(), 20, 0.0625f);
  tap->set_slot(1, 0.0f);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(ostrel_update(st, tap.get(), 20, 1.0f).sung, 60.0f) << i;

  // Lamps: the consonant only with the gate open.
  tap->set_slot(7, 0.4f);
  tap->set_slot(4, 0.9f);
  OstrelFrame lamps = ostrel_update(st, tap.get(), 20, 0.1f);
  EXPECT_FALSE(lamps.gate_open);
  EXPECT_FALSE(lamps.consonant);
  tap->set_slot(7, 0.9f);
  lamps = ostrel_update(st, tap.get(), 20, 0.1f);
  EXPECT_TRUE(lamps.gate_open);
  EXPECT_TRUE(lamps.consonant);
}

TEST(OstrelLevels, WithoutATapNothingDecays) {
  OstrelPanelState st;
  st.voice[3] = 0.7f;
  st.shaped[3] = 0.4f;
  const OstrelFrame f = ostrel_update(st, nullptr, 20, 0.1f);
  EXPECT_FLOAT_EQ(st.voice[3], 0.7f);
  EXPECT_FLOAT_EQ(st.shaped[3], 0.4f);
  EXPECT_FALSE(f.gate_open);
  EXPECT_EQ(f.note_mask, 0u);
}

TEST(OstrelColours, PaletteStopsAndOpacity) {
  EXPECT_EQ(ostrel_palette(0.0f), 0xfff2617bu);
  EXPECT_EQ(ostrel_palette(1.0f), 0xffd86ad9u);
  EXPECT_EQ(ostrel_palette(3.0f), 0xffcce36fu);
  // Half way from stop 2 to stop 3, each channel rounded.
  EXPECT_EQ(ostrel_palette(2.5f), 0xffc0bfb0u);
  EXPECT_EQ(ostrel_opacity(0xffd8c4b9, 255), 0xffd8c4b9u);
  EXPECT_EQ(ostrel_opacity(0xffd8c4b9, 0), 0u);
  EXPECT_EQ(ostrel_opacity(0xff0000ff, 89), 0x59000059u);
}

TEST(OstrelLayout, SizeClasses) {
  struct Case {
    float w, h;
    bool wide, tall, second;
    float margin, header, bottom_gap, card_right_gap;
    int field_lines;
  } cases[] = {
      {700, 500, false, true, false, 10, 30, 30, 0, 1},
      {900, 380, true, false, false, 16, 20, 44, 164, 1},
      {900, 600, true, true, true, 16, 30, 96 + 34, 164, 2},
      {958, 640, true, true, true, 16, 30, 96, 164, 1},  // 50 points a field from here up
      {957, 640, true, true, true, 16, 30, 96 + 34, 164, 2},
      {820, 478, true, true, true, 16, 30, 96 + 34, 164, 2},  // the smallest editor, less its footer
      {779, 399, false, false, false, 10, 20, 30, 0, 1},
  };
  for (const Case& c : cases) {
    const OstrelLayout l = ostrel_layout(ImVec2(0, 0), ImVec2(c.w, c.h));
    EXPECT_EQ(l.wide, c.wide) << c.w;
    EXPECT_EQ(l.tall, c.tall) << c.h;
    EXPECT_EQ(l.second_row, c.second);
    EXPECT_FLOAT_EQ(l.x0, c.margin);
    EXPECT_FLOAT_EQ(l.header, c.header);
    EXPECT_FLOAT_EQ(l.y1 - l.b, c.bottom_gap);
    EXPECT_FLOAT_EQ(l.x1 - l.card_right, c.card_right_gap);
    EXPECT_FLOAT_EQ(l.c1 - l.c0, 22.0f);
    EXPECT_EQ(l.field_lines, c.field_lines) << c.w;
  }
}

TEST(OstrelTexts, SentenceNotesAndKnobs) {
  struct Case {
    bool sidechain;
    int notes, chord, key, scale;
    double root;
    const char* text;
  } cases[] = {
      {true, 0, 3, 0, 0, 48, "The sidechain input speaks the words"},
      {false, 0, 0, 0, 0, 48, "One note on the sung melody"},
      {false, 0, 3, 2, 3, 48, "Triads on every sung note, from D Dorian"},
      {false, 0, 5, 11, 12, 48, "Open chords on every sung note, from B Melodic minor"},
      {false, 1, 3, 0, 0, 48, "One held chord on C3"},
      {false, 1, 3, 0, 0, 69.4, "One held chord on A4"},
      {false, 2, 3, 0, 0, 48, "Plays the notes the host sends it"},
      {false, 3, 3, 4, 1, 48, "Chords from E Minor that move only when the melody leaves them"},
  };
  std::string out;
  for (const Case& c : cases) {
    ostrel_sentence(c.sidechain, c.notes, c.chord, c.key, c.scale, c.root, out);
    EXPECT_EQ(out, c.text);
  }
  EXPECT_EQ(ostrel_note_name(48), "C3");
  EXPECT_EQ(ostrel_note_name(11.6), "C0");
  EXPECT_EQ(ostrel_note_name(0), "C-1");
  EXPECT_EQ(ostrel_knob_text("formant", 0.04), "0.0 st");
  EXPECT_EQ(ostrel_knob_text("formant", 3.5), "+3.5 st");
  EXPECT_EQ(ostrel_knob_text("formant", -2.0), "-2.0 st");
  EXPECT_EQ(ostrel_knob_text("bands", 19.6), "20");
  EXPECT_EQ(ostrel_knob_text("release_ms", 60), "60.0 ms");
  EXPECT_EQ(ostrel_knob_text("release_ms", 250), "250 ms");
  EXPECT_EQ(ostrel_knob_text("clarity", 0.6), "60 %");
}

// The vocoder's parameters behind a fake port, and panel frames over a Tap the test holds.
struct OstrelRig {
  void frame(float x, float y, bool down, float w = 900, float h = 600) {
    size = ImVec2(w, h);
    h_.frame(x, y, down, [this](PanelContext& ctx) {
      ctx.meter = tap;
      ostrel_panel(ctx, ImVec2(0, 0), size, state);
    });
  }
  ImVec2 size;
  void click(float x, float y) {
    frame(x, y, false);
    frame(x, y, true);
    frame(x, y, false);
  }
  // Every value written since the last call, by parameter index.
  std::vector<std::pair<uint32_t, double>> writes() {
    std::vector<std::pair<uint32_t, double>> out;
    for (const test::FakeStore::Call& c : h_.store.calls)
      if (c.what == "write") out.emplace_back(index(c.name), c.value);
    h_.store.calls.clear();
    return out;
  }
  uint32_t index(std::string_view name) const { return h_.store.param_index(name).value_or(~0u); }
  test::FakeFrames h_{test::catalog_store("vocoder")};
  std::shared_ptr<Tap> tap = Tap::make(2, 8192);
  OstrelPanelState state;
};

TEST(OstrelPanel, AStateOfAnotherOwnerIsResetOnTheFirstFrame) {
  OstrelRig r;
  r.state.voice[0] = 0.9f;
  r.state.held_sung = 60;
  r.state.hold_left = 0.3f;
  r.frame(5, 5, false);
  EXPECT_EQ(r.state.owner, "plugin");
  EXPECT_FLOAT_EQ(r.state.voice[0], 0.0f);
  EXPECT_FLOAT_EQ(r.state.held_sung, 0.0f);
  EXPECT_FLOAT_EQ(r.state.hold_left, 0.0f);
}

TEST(OstrelPanel, SwitchesWriteTheirParameters) {
  OstrelRig r;
  r.frame(5, 5, false);
  (void)r.writes();
  // 900 x 600: x0 16, y1 584; the octave strip spans 228..378 in five segments, "+1" the fourth.
  r.click(228 + 30 * 3.5f, 573);
  auto w = r.writes();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].first, r.index("octave"));
  EXPECT_DOUBLE_EQ(w[0].second, 1.0);
  // The notes switch: u = 8.32, from 16 + 24u + 6; "MIDI" is its third segment.
  const float u = (868.0f - 36.0f) / 100.0f, left = 16 + 24 * u + 6, seg = 24 * u / 4;
  const OstrelLayout l = ostrel_layout(ImVec2(0, 0), ImVec2(900, 600));
  r.click(left + seg * 2.5f, (l.c0 + l.c1) / 2);
  w = r.writes();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].first, r.index("notes"));
  EXPECT_DOUBLE_EQ(w[0].second, 2.0);
  r.frame(5, 5, false);
  EXPECT_EQ(r.state.sentence, "Plays the notes the host sends it");
}

// Each source in turn is the selected one, its label in the selected colour: its letters lie inside its
// quarter of the strip (read from the strip's well) at every size, from the smallest editor up; narrow,
// "Hold chord" is shortened to "Hold".
TEST(OstrelPanel, EverySourceLabelFitsItsSegment) {
  struct Case {
    float w, h;
    size_t hold_letters;  // 0: whichever of the two fits this size in the test's face
  } cases[] = {{820, 478, 4}, {900, 600, 0}, {1040, 618, 0}, {1400, 878, 9}};
  const ImU32 well = straight_alpha(widgets_style::controls::kStripWell);
  const ImU32 lit = straight_alpha(selected_text(vocoder_style::palette::kAccent));
  for (const Case& c : cases) {
    OstrelRig r;
    ImGui::GetStyle().AntiAliasedLinesUseTex = false;
    ImGui::GetIO().DisplaySize = ImVec2(c.w, c.h);
    const OstrelLayout l = ostrel_layout(ImVec2(0, 0), ImVec2(c.w, c.h));
    for (int notes = 0; notes < 4; ++notes) {
      r.h_.store.preset("notes", notes);
      r.frame(-1, -1, false, c.w, c.h);
      float x0 = 1e9f, x1 = -1e9f;
      for (int i = 0; i < ImGui::GetDrawData()->CmdListsCount; ++i)
        for (const ImDrawVert& v : ImGui::GetDrawData()->CmdLists[i]->VtxBuffer)
          if (v.col == well && v.pos.y >= l.c0 - 1 && v.pos.y <= l.c1 + 1)
            x0 = std::min(x0, v.pos.x), x1 = std::max(x1, v.pos.x);
      ASSERT_GT(x1 - x0, 100.0f) << c.w;
      const float seg = (x1 - x0) / 4, a = x0 + seg * static_cast<float>(notes), b = a + seg;
      size_t letters = 0;
      for (const test::DrawnGlyph& g : test::drawn_glyphs()) {
        const float y = (g.box.y + g.box.w) * 0.5f;
        if (g.colour != lit || y < l.c0 || y > l.c1) continue;
        ++letters;
        EXPECT_GE(g.box.x, a) << c.w << " x " << c.h << ", source " << notes;
        EXPECT_LE(g.box.z, b) << c.w << " x " << c.h << ", source " << notes;
      }
      EXPECT_GE(letters, 4u) << c.w << " x " << c.h << ", source " << notes;
      if (notes == 1 && c.hold_letters) {
        EXPECT_EQ(letters, c.hold_letters) << c.w << " x " << c.h;
      }
    }
  }
}

TEST(OstrelPanel, AWarmFrameAllocatesNothing) {
  OstrelRig r;
  for (int i = 0; i < 32; ++i) tap_ring_push(r.tap->ring(0), 0.5f);
  for (int i = 0; i < 21 * 32; ++i) tap_ring_push(r.tap->ring(1), 0.25f);
  r.tap->set_slot(0, 20);
  r.tap->set_slot(1, 57);
  r.tap->set_slot(2, 48);
  r.tap->set_slot(3, 0b10010001);
  for (int i = 0; i < 3; ++i) r.frame(5, 5, false);
  AllocationProbe probe;
  r.frame(5, 5, false);
  EXPECT_EQ(probe.allocations(), 0u);
}

}  // namespace
}  // namespace vq
