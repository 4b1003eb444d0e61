// The Kottel controls' drag engine under synthetic pointer frames: what a double click's press sends, and
// what a drag leaves the device at when it ends.
#include "panels/kottel/kottel_drag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/panels/drag_endings.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq::test {
namespace {

constexpr float kX = 100.0f, kY = 100.0f;
constexpr double kReset = 0.0;

// One control at (kX, kY) over the engine: a point of travel up is one unit (a quarter with Shift), a double
// click resets to kReset as the pad knobs do (the reset arrives in the stored value at once).
// With `snap`, the law rounds to whole units as the pad's tune and choke knobs do.
struct DragControl {
  FakeStore store{"kottel", {}};
  ToolkitFrames frames;
  double stored = 7.0;
  bool snap = false;
  std::vector<double> sent;
  double shown = 0.0;

  void frame(float x, float y, bool down, float dt = 1.0f / 60.0f, bool shift = false) {
    frames.frame_over(
        store, x, y, down,
        [&](PanelContext& ctx) {
          const Response r =
              sense_drag(ImGui::GetID("knob"), ImVec2(kX - 20, kY - 20), ImVec2(kX + 20, kY + 20));
          const DragFrame f = kottel_drag(
              ctx, r, stored,
              [this](double start, ImVec2 d, bool fine) {
                const double x = start - d.y * (fine ? 0.25 : 1.0);
                return snap ? std::round(x) : x;
              },
              [&](double x, const std::string&) {
                sent.push_back(x);
                stored = x;
              },
              kReset);
          if (r.double_clicked) stored = kReset;
          shown = f.value;
        },
        false, shift, dt);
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

// A drag leaves the device at the value the pointer ends at, wherever it ends: from 7.25, up `out` frames
// of 10 points, then to `end_up` points above the press held for `held` frames before the release (0: the
// last move arrives with the release). Back at the start for a single frame, or arriving there with the
// release, the device kept the last value sent on the way. With a law that snaps to whole units, a click
// that never moves sends nothing (the snapped 7 rewrote the value).
TEST(KottelDrag, ADragEndsWithTheDeviceAtTheValueUnderThePointer) {
  struct Case {
    float fps;
    int out;
    float end_up;
    int held;
    bool snap;
    double expect;
  };
  const Case cases[] = {
      {60, 6, 0, 1, false, 7.25},   {144, 6, 0, 1, false, 7.25}, {60, 6, 0, 0, false, 7.25},
      {30, 6, 0, 0, false, 7.25},   {60, 6, 0, 2, false, 7.25},  {60, 6, 40, 0, false, 47.25},
      {60, 6, 40, 1, false, 47.25}, {60, 6, 0, 0, true, 7.25},   {60, 0, 0, 6, true, 7.25},
  };
  for (const Case& k : cases) {
    const float dt = 1.0f / k.fps;
    DragControl c;
    c.stored = 7.25;
    c.snap = k.snap;
    c.frame(kX, kY, false, dt);
    c.frame(kX, kY, true, dt);  // the press
    for (int i = 1; i <= k.out; ++i) c.frame(kX, kY - 10.0f * static_cast<float>(i), true, dt);
    for (int i = 0; i < k.held; ++i) c.frame(kX, kY - k.end_up, true, dt);
    c.frame(kX, kY - k.end_up, false, dt);  // the release
    for (int i = 0; i < 40; ++i) c.frame(kX, kY - k.end_up, false, dt);
    const std::string at = "fps " + std::to_string(k.fps) + ", out " + std::to_string(k.out) + ", end " +
                           std::to_string(k.end_up) + ", held " + std::to_string(k.held) +
                           (k.snap ? ", snapping" : "");
    EXPECT_EQ(c.stored, k.expect) << at;
    EXPECT_EQ(c.shown, k.expect) << at;
    if (k.out == 0) {
      EXPECT_TRUE(c.sent.empty()) << at;
    }
  }
}

// A host's state load while a control is held ends the drag: from 7.25 up 30 points (sent), the load
// puts 3, then the rest of the press and its release send nothing (they sent 37.25 and more over it).
TEST(KottelDrag, ADragHeldThroughAStateLoadReleasesWithoutASend) {
  DragControl c;
  c.stored = 7.25;
  c.frame(kX, kY, false);
  c.frame(kX, kY, true);
  for (int i = 1; i <= 3; ++i) c.frame(kX, kY - 10.0f * static_cast<float>(i), true, 0.05f);
  ASSERT_EQ(c.stored, 37.25);
  const size_t sends = c.sent.size();
  ++c.store.loads;
  c.stored = 3.0;
  c.frame(kX, kY - 40.0f, true, 0.05f);
  c.frame(kX, kY - 40.0f, false, 0.05f);
  for (int i = 0; i < 3; ++i) c.frame(kX, kY - 40.0f, false);
  EXPECT_EQ(c.sent.size(), sends);
  EXPECT_EQ(c.stored, 3.0);
  EXPECT_EQ(c.shown, 3.0);
}

// The drag endings from 7.25 over 40 points: 17.25 fine, 47.25 coarse. A fine drag up 40 let go with
// Shift read 47.25.
TEST(KottelDrag, ADragEndsAtTheScaleItLastWorkedAt) {
  for (const DragEnding& e : kDragEndings) {
    DragControl c;
    c.stored = 7.25;
    play_drag_ending(e, 40, [&](float share, bool down, bool shift, float dt) {
      c.frame(kX, kY - 40.0f * share, down, dt, shift);
    });
    const double expect = e.end == DragEnding::End::Fine     ? 17.25
                          : e.end == DragEnding::End::Coarse ? 47.25
                                                             : 7.25;
    EXPECT_EQ(c.stored, expect) << e.what;
    EXPECT_EQ(c.shown, expect) << e.what;
  }
}

}  // namespace
}  // namespace vq::test
