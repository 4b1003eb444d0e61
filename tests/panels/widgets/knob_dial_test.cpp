// The dial's tessellation: its vertices stay on the dial, and their number follows the radius.
#include <gtest/gtest.h>

#include <cmath>

#include "panels/widgets/knob.h"
#include "tests/panels/fake_frames.h"

namespace vq {
namespace {

struct Dial {
  int vertices = 0;
  float farthest = 0.0f;  // from the centre, over every vertex
};

Dial dial_at(test::FakeFrames& h, float size, float position) {
  Dial d;
  const float cx = 300.0f, cy = 300.0f;
  h.frame(-100, -100, false, [&](PanelContext&) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    Painter p(list);
    const int before = list->VtxBuffer.Size;
    paint_knob_arc(p, cx, cy, size, position, 0.0f, 0xff45a5e3, false);
    d.vertices = list->VtxBuffer.Size - before;
    for (int i = before; i < list->VtxBuffer.Size; ++i) {
      const ImVec2 v = list->VtxBuffer[i].pos;
      d.farthest = std::max(d.farthest, std::hypot(v.x - cx, v.y - cy));
    }
  });
  return d;
}

TEST(KnobDial, StaysOnItsSquareAtEverySize) {
  test::FakeFrames h;
  for (float size : {8.0f, 24.0f, 34.0f, 56.0f, 90.0f, 160.0f, 400.0f}) {
    for (float position : {0.0f, 0.37f, 1.0f}) {
      const Dial d = dial_at(h, size, position);
      EXPECT_GT(d.vertices, 0) << size;
      // The track's outer fringe reaches half a pixel past the stroke, the shadow a pixel below.
      EXPECT_LE(d.farthest, size / 2.0f + 1.5f) << size << " " << position;
    }
  }
}

// Segment counts follow the radius: a small dial is cheap, a large one is finer, none is unbounded.
TEST(KnobDial, VertexCountFollowsTheRadius) {
  test::FakeFrames h;
  const int small = dial_at(h, 34.0f, 1.0f).vertices;
  const int mid = dial_at(h, 56.0f, 1.0f).vertices;
  const int huge = dial_at(h, 400.0f, 1.0f).vertices;
  EXPECT_LT(small, mid);
  EXPECT_LT(mid, huge);
  EXPECT_LT(small, 400);  // a fixed fine tessellation drew about 800 for every knob
  EXPECT_LT(huge, 2000);
}

}  // namespace
}  // namespace vq
