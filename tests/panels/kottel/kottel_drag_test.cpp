// The Kottel controls' drag engine under synthetic pointer frames: what a double click's press sends.
#include "panels/kottel/kottel_drag.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq::test {
namespace {

constexpr float kX = 100.0f, kY = 100.0f;
constexpr double kReset = 0.0;

// One control at (kX, kY) over the engine: a point of travel up is one unit, a double click resets to
// kReset as the pad knobs do (the reset arrives in the stored value at once).
struct DragControl {
  FakeStore store{"kottel", {}};
  ToolkitFrames frames;
  double stored = 7.0;
  std::vector<double> sent;
  double shown = 0.0;

  void frame(float x, float y, bool down) {
    frames.frame_over(store, x, y, down, [&](PanelContext& ctx) {
      const Response r = sense_drag(ImGui::GetID("knob"), ImVec2(kX - 20, kY - 20), ImVec2(kX + 20, kY + 20));
      const DragFrame f = kottel_drag(
          ctx, r, stored, [](double start, ImVec2 d, bool) { return start - d.y; },
          [&](double x, const std::string&) {
            sent.push_back(x);
            stored = x;
          },
          kReset);
      if (r.double_clicked) stored = kReset;
      shown = f.value;
    });
  }
};

// The rest of a double click's press does not drag from the value before the reset: a point or two of
// jitter sent that value back (the pad knob's 7 came back as 5 or 8).
TEST(KottelDrag, TheRestOfADoubleClicksPressKeepsTheReset) {
  for (const float jitter : {2.0f, -1.0f}) {
    DragControl c;
    c.frame(kX, kY, false);
    c.frame(kX, kY, true);
    c.frame(kX, kY, false);
    c.frame(kX, kY, true);  // the double click
    for (int k = 0; k < 8; ++k) c.frame(kX, kY + jitter, true);
    EXPECT_EQ(c.shown, kReset) << jitter;
    c.frame(kX, kY + jitter, false);
    for (int k = 0; k < 4; ++k) c.frame(kX, kY + jitter, false);
    EXPECT_EQ(c.stored, kReset) << jitter;
    for (const double v : c.sent) EXPECT_EQ(v, kReset) << jitter;
  }
}

// Past the drag threshold the same press drags, from the reset.
TEST(KottelDrag, ADoubleClicksPressDragsFromTheResetPastTheThreshold) {
  DragControl c;
  c.frame(kX, kY, false);
  c.frame(kX, kY, true);
  c.frame(kX, kY, false);
  c.frame(kX, kY, true);
  for (int k = 0; k < 3; ++k) c.frame(kX, kY - 30.0f, true);
  c.frame(kX, kY - 30.0f, false);
  ASSERT_FALSE(c.sent.empty());
  EXPECT_EQ(c.sent.back(), kReset + 30.0);
  EXPECT_EQ(c.stored, kReset + 30.0);
}

}  // namespace
}  // namespace vq::test
