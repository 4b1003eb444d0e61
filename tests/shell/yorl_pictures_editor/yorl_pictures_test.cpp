// The Yorl editor's pictures under Xvfb through the project's host: a value that a picture shows (a
// wavetable, a curve, a card's boxes, a row of knobs), changed while the editor is open, shows exactly as
// an editor opened on the new value does (a picture whose key misses the value would keep the old one);
// a hovered knob's body lights up and dims again.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "panels/root/panel_state.h"
#include "panels/widgets/knob.h"
#include "panels/yorl/yorl_panel_state.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"

namespace vq::test {
namespace {

void set(HostedEditor& h, std::string_view name, double v) {
  const auto index = h.inst->table->index_of_name(name);
  ASSERT_TRUE(index) << name;
  h.inst->shared->set_live(*index, v);
}

// A frame drawn at the same editor time in every editor, so the animated emblem and chain show alike.
std::vector<uint8_t> shot(HostedEditor& h) {
  h.state().started = std::chrono::steady_clock::now() - std::chrono::milliseconds(100025);
  return h.capture().pixels;
}

// Pixels where some channel differs by more than 8 levels.
int differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); i += 4)
    for (size_t c = 0; c < 3; ++c)
      if (std::abs(int(a[i + c]) - int(b[i + c])) > 8) {
        ++n;
        break;
      }
  return n;
}

struct Case {
  const char* what;
  uint8_t page;
  std::function<void(HostedEditor&)> params;  // the same in every editor, before it opens
  std::function<void(YorlPanelState&)> view;  // the same in every editor, once its panel is made
  const char* param;
  double before, after;
};

class YorlPictures : public ::testing::Test {
 protected:
  void SetUp() override { VQ_NEED_DISPLAY(); }
  // An editor at 1280 x 800 on the case's page with the parameter at `value`: set before its first frame,
  // or, with `change`, moved there from the case's first value once the page's pictures are drawn.
  std::vector<uint8_t> open_at(const Case& c, double value, HostedEditor& h, bool change) {
    c.params(h);
    set(h, c.param, change ? c.before : value);
    EXPECT_TRUE(h.open());
    EXPECT_TRUE(h.gui->set_size(h.plugin, 1280, 800));
    h.frames(1);
    YorlPanelState& y = *h.state().panel.yorl;
    y.page = c.page;
    c.view(y);
    h.frames(4);
    if (change) {
      EXPECT_GT(y.preview_cache_misses, 0u) << "pictures drawn";
      (void)shot(h);
      set(h, c.param, value);
      h.frames(3);
    }
    return shot(h);
  }
};

TEST_F(YorlPictures, AValueChangedInAnOpenEditorShowsAsInAnEditorOpenedOnIt) {
  const auto none = [](HostedEditor&) {};
  const auto same = [](YorlPanelState&) {};
  const std::vector<Case> cases = {
      {"wavetable of oscillator 1", kYorlPageSynth, none, same, "osc1_table", 0, 40},
      {"position frame of oscillator 1", kYorlPageSynth, none, same, "osc1_pos", 0, 0.7},
      {"filter curve", kYorlPageSynth, [](HostedEditor& h) { set(h, "filter1_on", 1); }, same,
       "filter1_cutoff", 20000, 700},
      {"amp envelope", kYorlPageSynth, none, same, "env1_attack_ms", 2, 900},
      // Knobs: the value arc is cut from one picture of every arc of its row, in the row's colour.
      {"value arcs of a knob row", kYorlPageSynth, none, same, "osc1_level", 0.7, 0.1},
      {"knob colours of oscillator 2", kYorlPageSynth, none, same, "osc2_on", 1, 0},
      // Cards and the boxes of their controls are one picture a card.
      {"the amp card's CLIP latch", kYorlPageSynth, none, same, "soft_clip", 1, 0},
      {"LFO graph", kYorlPageMod, none, [](YorlPanelState& y) { y.mod_source = 5; }, "lfo1_shape", 0, 3},
      {"effect card picture", kYorlPageFx, [](HostedEditor& h) { set(h, "fx_dist_on", 1); },
       [](YorlPanelState& y) { y.fx_open_unit = 0; }, "fx_dist_drive_db", 12, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> changed, fresh, old;
    {
      HostedEditor h("yorl");
      changed = open_at(c, c.after, h, true);
    }
    {
      HostedEditor h("yorl");
      fresh = open_at(c, c.after, h, false);
    }
    {
      HostedEditor h("yorl");
      old = open_at(c, c.before, h, false);
    }
    // The change shows at all, and the changed editor shows what a fresh one does.
    EXPECT_GT(differing(old, fresh), 150);
    EXPECT_LE(differing(changed, fresh), 20);
  }
}

TEST_F(YorlPictures, AHoveredKnobsBodyLightsUpAndDimsAgain) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is missing";
  HostedEditor h("yorl");
  ASSERT_TRUE(h.open());
  ASSERT_TRUE(h.gui->set_size(h.plugin, 1280, 800));
  h.frames(3);
  const auto knob = [] {
    for (const KnobPlace& k : drawn_knobs())
      if (k.name == "filter1_res") return k;
    return KnobPlace{"", 0.0f, 0.0f, 0.0f};
  };
  const KnobPlace k = knob();
  ASSERT_GT(k.size, 0.0f);
  // A point of the disc halfway up, clear of the pointer (resonance at its default points down-left).
  const float r = k.size / 2.0f, rc = k.size >= 44.0f ? r - 8.5f : r - 6.5f;
  const double s = h.editor()->scale;
  const auto disc = [&] {
    const FrameProbe& p = h.capture();
    return pixel_at(p, static_cast<int>(k.cx * s), static_cast<int>((k.cy - 0.5f * rc) * s));
  };
  const auto move = [&](float x, float y) {
    auto [rx, ry] = root_of(h, x, y);
    xdotool({"mousemove", std::to_string(rx), std::to_string(ry)});
    h.frames_for(0.15);
  };
  move(5, 790);
  EXPECT_TRUE(near_colour(disc(), 0x10252e)) << "at rest";
  move(k.cx + 0.6f * r, k.cy + 0.6f * r);
  EXPECT_TRUE(near_colour(disc(), 0x17333e)) << "hovered";
  move(5, 790);
  EXPECT_TRUE(near_colour(disc(), 0x10252e)) << "left again";
}

}  // namespace
}  // namespace vq::test
