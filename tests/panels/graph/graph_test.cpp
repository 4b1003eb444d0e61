// The frequency grid layout, graph labels, meter ticks and tap tails.
#include "panels/graph/graph.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "panels/graph/graph_label.h"
#include "panels/graph/graph_style.h"
#include "panels/theme/colour.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq {
namespace {

// Builds a graph of the given width over 20 Hz to 20 kHz and keeps the label texts in the order
// freq_grid_lines returns them, skipping lines without one. The lists compared with it are in
// rising frequency and are not sorted first, so the order counts.
std::vector<std::string> labels(float width) {
  const FreqGraph g{0, 0, width, 100, 20, 20000};
  std::vector<std::string> out;
  for (const auto& l : freq_grid_lines(g))
    if (!l.label.empty()) out.push_back(l.label);
  return out;
}

TEST(Graph, FrequencyGridLinesAndLabels) {
  const FreqGraph g{0, 0, 200, 100, 20, 20000};
  std::vector<double> hz;
  for (const auto& l : freq_grid_lines(g)) hz.push_back(l.hz);
  // Candidates are 1 to 9 times each decade. The strict bounds drop 10 and 20 at the low end and
  // 20000 upwards at the high end, which leaves 7 + 9 + 9 + 1 = 26 lines.
  std::vector<double> want;
  for (double d : {10.0, 100.0, 1000.0, 10000.0})
    for (int i = 1; i <= 9; ++i)
      if (i * d > 20 && i * d < 20000) want.push_back(i * d);
  // Sorted so that the order in which the lines are produced plays no part in this comparison.
  std::sort(hz.begin(), hz.end());
  EXPECT_EQ(hz, want);  // 30 .. 10000, nothing on the edges
  // The width decides how many labels fit: 300 adds the 1-2-5 steps and 600 adds the threes, while
  // the set of lines above is the same test of position alone.
  EXPECT_EQ(labels(200), (std::vector<std::string>{"100", "1k"}));
  EXPECT_EQ(labels(300), (std::vector<std::string>{"50", "100", "200", "500", "1k", "2k", "5k", "10k"}));
  EXPECT_EQ(labels(600), (std::vector<std::string>{"30", "50", "100", "200", "300", "500", "1k", "2k", "3k",
                                                   "5k", "10k"}));
  // This is the square root of 20 * 20000, the middle of a logarithmic axis, so it lies at half of
  // 200.
  EXPECT_NEAR(g.x_of(632.4555320336759), 100.0f, 1e-3);
}

// A label asked for at 6 pt is drawn at the least size, after the line it sits on, over a backing that
// covers its text; it is noted in the probe, and a bare frame draws the backing without the letters.
TEST(Graph, GraphLabelsAreRaisedBackedAndNoted) {
  test::ToolkitFrames t;
  test::FakeStore store("plugin", {});
  const uint32_t line = 0xffe8c78f, text = 0xffa9a09a, graph = 0xff100e0d;
  // Both passes share one probe, so finding exactly one label in the second pass also shows that
  // the list does not pile up over frames.
  for (const bool bare : {false, true}) {
    t.probe.bare_graph_labels = bare;
    size_t line_end = 0;
    t.frame_over(store, -1.0f, -1.0f, false, [&](PanelContext& ctx) {
      // graph_label is not handed the probe; this scope links the two, so it is opened before the
      // label is drawn.
      const GraphLabelScope scope(ctx.probe);
      Painter p(ImGui::GetWindowDrawList());
      p.hline(0.0f, 200.0f, 50.0f, 2.0f, line);
      // Vertices from this index on were added after the line, which lets the loop below look at
      // the label alone.
      line_end = static_cast<size_t>(p.list()->VtxBuffer.Size);
      graph_label(p, nullptr, 6.0f, ImVec2(20.0f, 50.0f), Align::Left, text, graph, "5k");
    });
    ASSERT_EQ(t.probe.graph_labels.size(), 1u) << bare;
    const FrameProbe::GraphLabel& l = t.probe.graph_labels[0];
    EXPECT_EQ(l.text, "5k");
    EXPECT_FLOAT_EQ(l.size, graph_label_least_size());
    // The literal floor catches a least size that was lowered, which the comparison with the
    // function itself would let through.
    EXPECT_GE(l.size, 8.5f);
    EXPECT_FLOAT_EQ(l.x0, 20.0f);
    EXPECT_NEAR((l.y0 + l.y1) * 0.5f, 50.0f, 0.01f);
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    const ImDrawList* list = data->CmdLists[data->CmdListsCount - 1];
    // ImGui fills solid shapes from this one white texel, while glyphs sample other parts of the
    // atlas, so the uv tells letters from backing.
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const ImU32 backing = straight_alpha(with_alpha(graph, graph_style::label::kOpacity));
    // The bounds start inside out: if no vertex has the backing colour they stay that way and the
    // checks below fail.
    float bx0 = 1e9f, by0 = 1e9f, bx1 = -1e9f, by1 = -1e9f;
    int letters = 0;
    for (int i = static_cast<int>(line_end); i < list->VtxBuffer.Size; ++i) {
      const ImDrawVert& v = list->VtxBuffer[i];
      if (v.uv.x != white.x || v.uv.y != white.y) {
        ++letters;
      } else if (v.col == backing) {
        bx0 = std::min(bx0, v.pos.x), by0 = std::min(by0, v.pos.y);
        bx1 = std::max(bx1, v.pos.x), by1 = std::max(by1, v.pos.y);
      }
    }
    // Each glyph is a quad of four vertices, so the two characters of "5k" give 8.
    EXPECT_EQ(letters, bare ? 0 : 8) << "two glyph quads, none when bare";
    EXPECT_LE(bx0, l.x0 - 1.0f);
    EXPECT_LE(by0, l.y0 - 0.5f);
    EXPECT_GE(bx1, l.x1 + 1.0f);
    EXPECT_GE(by1, l.y1 + 0.5f);
  }
}

// A label with letter spacing is as wide as its spaced letters: every glyph lies inside the noted
// rectangle, and the last one reaches its right end.
TEST(Graph, SpacedGraphLabelsCoverTheirLetters) {
  test::ToolkitFrames t;
  test::FakeStore store("plugin", {});
  size_t before = 0;
  t.frame_over(store, -1.0f, -1.0f, false, [&](PanelContext& ctx) {
    const GraphLabelScope scope(ctx.probe);
    Painter p(ImGui::GetWindowDrawList());
    before = static_cast<size_t>(p.list()->VtxBuffer.Size);
    graph_label(p, nullptr, 8.5f, ImVec2(100.0f, 40.0f), Align::Center, 0xffa9a09a, 0xff100e0d, "CUTOFF",
                1.1f);
  });
  ASSERT_EQ(t.probe.graph_labels.size(), 1u);
  const FrameProbe::GraphLabel& l = t.probe.graph_labels[0];
  const float plain = graph_label_extent(nullptr, 8.5f, "CUTOFF").x;
  // Six letters have five gaps, so the spacing adds 5.5 and nothing follows the last letter.
  EXPECT_NEAR(l.x1 - l.x0, plain + 5 * 1.1f, 0.01f);
  EXPECT_NEAR((l.x0 + l.x1) * 0.5f, 100.0f, 0.01f);
  const ImDrawList* list = ImGui::GetDrawData()->CmdLists[ImGui::GetDrawData()->CmdListsCount - 1];
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  float right = -1e9f;
  for (int i = static_cast<int>(before); i < list->VtxBuffer.Size; ++i) {
    const ImDrawVert& v = list->VtxBuffer[i];
    // The backing is skipped because it may reach further out than the half pixel allowed for
    // letters.
    if (v.uv.x == white.x && v.uv.y == white.y) continue;
    EXPECT_GE(v.pos.x, l.x0 - 0.5f);
    EXPECT_LE(v.pos.x, l.x1 + 0.5f);
    right = std::max(right, v.pos.x);
  }
  // Letters set without spacing from the left end would stop about 5.5 short and fail here.
  EXPECT_GT(right, l.x1 - 2.0f) << "the spaced letters reach the label's right end";
}

TEST(Graph, MeterTicksFollowTheFullScale) {
  // The step follows the scale, 3 for 18 and 6 for 24; neither 0 nor the full scale gets a tick.
  EXPECT_EQ(meter_ticks(18), (std::vector<float>{3, 6, 9, 12, 15}));
  EXPECT_EQ(meter_ticks(24), (std::vector<float>{6, 12, 18}));
  // A full scale that is not a number of decibels draws no ticks, and must not count forever.
  for (float bad :
       {0.0f, -6.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    EXPECT_TRUE(meter_ticks(bad).empty()) << bad;
}

TEST(Graph, TapTailPadsWithLeadingZeros) {
  TapRing ring(4);
  for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) tap_ring_push(ring, v);
  // The ring holds 4, so 1 and 2 are overwritten. Asking for 6 puts two zeros in front of the
  // rest, oldest first; asking for 2 gives the newest two.
  EXPECT_EQ(tap_tail(ring, 6), (std::vector<float>{0, 0, 3, 4, 5, 6}));
  EXPECT_EQ(tap_tail(ring, 2), (std::vector<float>{5, 6}));
}

}  // namespace
}  // namespace vq
