// The compressor, gate, limiter and de-esser panels in window-less toolkit frames over a fake
// port: their layouts, curves and readouts, what their handles write, and that a warm frame allocates
// nothing.
// Index of sections:
// [SECTION] Rig and helpers
// [SECTION] Compressor layouts and curve
// [SECTION] Compressor handles
// [SECTION] Compressor meters and traces
// [SECTION] Gate
// [SECTION] Limiter
// [SECTION] De-esser
// [SECTION] All four
#include "panels/fx/dynamics/dynamics_panels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "panels/fx/single_effect.h"
#include "panels/graph/graph_label.h"
#include "panels/graph/graph_style.h"
#include "panels/theme/colour.h"
#include "panels/widgets/graph_handle.h"
#include "tests/panels/drag_endings.h"
#include "tests/panels/fake_frames.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

using test::DragEnding;
using test::kDragEndings;
using test::play_drag_ending;

// [SECTION] Rig and helpers

// Vertices of the window's draw list showing a colour's RGB (within 2) at any alpha above 0, optionally
// only inside a rectangle.
size_t vertices_of(uint32_t colour, ImVec2 min = ImVec2(-1e9f, -1e9f), ImVec2 max = ImVec2(1e9f, 1e9f)) {
  size_t n = 0;
  for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer) {
    bool near =
        (v.col >> 24) != 0 && v.pos.x >= min.x && v.pos.x <= max.x && v.pos.y >= min.y && v.pos.y <= max.y;
    for (int shift = 0; shift < 24; shift += 8) {
      const int a = static_cast<int>((v.col >> shift) & 0xFF), b = static_cast<int>((colour >> shift) & 0xFF);
      near = near && std::abs(a - b) <= 2;
    }
    n += near ? 1 : 0;
  }
  return n;
}

// A dynamics row drawn through the dispatcher over (0, 0)..(width, height), as the editor root does.
struct DynRig {
  explicit DynRig(std::string_view row, float w = 900.0f, float h_ = 600.0f)
      : h(test::catalog_store(row)), width(w), height(h_) {
    for (SpectrumState& s : state.memory.spectra) s = spectrum_state_new();
    state.project = std::make_shared<ProjectInfo>();
    ImGui::SetCurrentContext(h.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(1100, 700);  // room for the largest panel drawn here
    frame(-10, -10, false);                          // the toolkit knows its window from the next frame on
  }
  void frame(float x, float y, bool down, bool shift = false, float dt = 1.0f / 60.0f) {
    h.frame(
        x, y, down,
        [&](PanelContext& ctx) {
          ctx.meter = tap;
          state.memory.tap = ctx.meter;
          DeviceSnapshot snapshot = h.store.snapshot();
          if (keyed) snapshot.sidechain = SidechainSource{"host", 0};
          fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(width, height), snapshot, state.memory, state, 0.0,
                            state.project);
          if (after) after(ctx);
        },
        false, shift, dt);
  }
  // Hover, press, move in steps (each frame `dt` apart), release.
  void drag(ImVec2 from, ImVec2 to, bool shift = false, int steps = 4, float dt = 0.05f) {
    frame(from.x, from.y, false, shift);
    frame(from.x, from.y, true, shift);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      frame(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, true, shift, dt);
    }
    frame(to.x, to.y, false, shift);
  }
  void set(std::string_view name, double v) { h.store.preset(name, v); }
  double live(std::string_view name) const { return h.live(name); }
  // Parameter names whose gesture began since the last call.
  std::vector<std::string> begun() {
    std::vector<std::string> out;
    for (const test::FakeStore::Event& e : h.store.events)
      if (e.type == test::FakeStore::Event::GestureBegin) out.push_back(e.name);
    h.store.events.clear();
    h.store.calls.clear();
    return out;
  }

  test::FakeFrames h;
  float width, height;
  EffectPanelState state;
  std::shared_ptr<Tap> tap;
  bool keyed = false;
  std::function<void(PanelContext&)> after;
};

// [SECTION] Compressor layouts and curve

TEST(CompressorPanel, StaticCurveAtTheDefaults) {
  TransferCurve c;  // threshold -18, ratio 3, knee 6, make-up 0
  EXPECT_FLOAT_EQ(c.out(-60), -60);
  EXPECT_NEAR(c.out(-18), -18.5f, 1e-5);
  EXPECT_NEAR(c.out(0), -12, 1e-5);
  EXPECT_NEAR(c.out(6), -10, 1e-5);
  EXPECT_FLOAT_EQ(c.out(-21), -21);  // the knee starts on the diagonal
  EXPECT_NEAR(c.out(3), -11, 1e-5);
  // A hard knee, a ratio under 1 (counted as 1) and the knee's exact edge.
  EXPECT_FLOAT_EQ(knee_reduction_db(6, 4, 0), 4.5f);
  EXPECT_FLOAT_EQ(knee_reduction_db(-1, 4, 0), 0);
  EXPECT_FLOAT_EQ(knee_reduction_db(10, 0.5f, 6), 0);
  EXPECT_FLOAT_EQ(knee_reduction_db(3, 3, 6), 2);  // (2/3) * 36 / 12
  // The drawn points hold within 20 px of the plot.
  c.min = ImVec2(0, 0);
  c.max = ImVec2(132, 132);
  c.makeup = 24;
  c.ratio = 1;
  EXPECT_FLOAT_EQ(transfer_curve_point(c, 0).x, 0);
  EXPECT_FLOAT_EQ(transfer_curve_point(c, 160).x, 132);
  EXPECT_FLOAT_EQ(transfer_curve_point(c, 160).y, -20);
  EXPECT_FLOAT_EQ(transfer_curve_point(c, 80).y, 132 - 2 * (-27 + 24 + 60));  // -27 dB in, -3 out
}

TEST(CompressorPanel, Layouts) {
  const struct {
    float w, h;
    bool wide;
    ImVec2 strip0, strip1, key0, key1, tr0, tr1, lv0, lv1, m0, m1;
    float cell, left, knob_y;
  } cases[] = {
      {700,
       400,
       false,
       {8, 320},
       {692, 392},
       {8, 290},
       {692, 312},
       {8, 8},
       {282, 282},
       {290, 8},
       {650, 282},
       {658, 8},
       {692, 282},
       92,
       28,
       345},
      {1000,
       500,
       true,
       {12, 402},
       {988, 488},
       {12, 372},
       {988, 394},
       {12, 12},
       {364, 364},
       {372, 12},
       {946, 364},
       {954, 12},
       {988, 364},
       106,
       129,
       434},
  };
  for (const auto& c : cases) {
    const CompressorLayout l = compressor_layout(ImVec2(0, 0), ImVec2(c.w, c.h));
    EXPECT_EQ(l.wide, c.wide);
    const std::pair<ImVec2, ImVec2> got[] = {
        {l.strip_min, c.strip0}, {l.strip_max, c.strip1}, {l.key_min, c.key0},  {l.key_max, c.key1},
        {l.transfer_min, c.tr0}, {l.transfer_max, c.tr1}, {l.level_min, c.lv0}, {l.level_max, c.lv1},
        {l.meter_min, c.m0},     {l.meter_max, c.m1}};
    for (const auto& [a, b] : got) {
      EXPECT_FLOAT_EQ(a.x, b.x) << c.w;
      EXPECT_FLOAT_EQ(a.y, b.y) << c.w;
    }
    EXPECT_FLOAT_EQ(l.knob_cell, c.cell);
    EXPECT_FLOAT_EQ(l.knob_left, c.left);  // so the first knob sits at 74 in the narrow case
    EXPECT_FLOAT_EQ(l.knob_y, c.knob_y);
  }
  EXPECT_FALSE(compressor_layout(ImVec2(0, 0), ImVec2(779, 500)).wide);
  EXPECT_TRUE(compressor_layout(ImVec2(0, 0), ImVec2(780, 500)).wide);
  // Tall and narrow: the plot is 0.42 of the width wide and keeps the full height.
  const CompressorLayout tall = compressor_layout(ImVec2(0, 0), ImVec2(600, 700));
  EXPECT_FLOAT_EQ(tall.transfer_max.x - tall.transfer_min.x, 0.42f * 584);
  EXPECT_FLOAT_EQ(tall.transfer_max.y - tall.transfer_min.y, 574);
}

TEST(CompressorPanel, KnobsInTheirOrderAtTheLayoutsCells) {
  for (const float width : {700.0f, 1000.0f}) {
    DynRig rig("compressor", width, 500);
    rig.frame(-10, -10, false);
    const CompressorLayout l = compressor_layout(ImVec2(0, 0), ImVec2(width, 500));
    const char* names[7] = {"threshold_db", "ratio",     "attack_ms", "release_ms",
                            "knee_db",      "makeup_db", "mix"};
    const auto& knobs = drawn_knobs();
    ASSERT_EQ(knobs.size(), 7u) << width;
    for (size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(knobs[i].name, names[i]);
      EXPECT_FLOAT_EQ(knobs[i].cx, l.knob_left + (static_cast<float>(i) + 0.5f) * l.knob_cell);
      EXPECT_FLOAT_EQ(knobs[i].size, l.base);
    }
  }
}

// [SECTION] Compressor handles

// A compressor panel whose transfer plot is 396 px square, 6 px per dB both ways (the pointer moves in
// whole pixels).
constexpr float kCompW = 1000, kCompH = 544;
// Where the transfer plot puts a dB value.
struct Scale {
  CompressorLayout l = compressor_layout(ImVec2(0, 0), ImVec2(kCompW, kCompH));
  TransferCurve c{.min = l.transfer_min, .max = l.transfer_max};
  float s() const { return l.transfer_max.x - l.transfer_min.x; }
  float h() const { return l.transfer_max.y - l.transfer_min.y; }
};

TEST(CompressorPanel, ThresholdLineDragsAtFullAndQuarterSpeed) {
  const Scale sc;
  for (const bool shift : {false, true}) {
    DynRig rig("compressor", kCompW, kCompH);
    const float x = sc.c.x(-18), y = sc.l.transfer_min.y + 60;
    rig.drag(ImVec2(x, y), ImVec2(x + 10 * sc.s() / 66, y), shift);
    // 10 dB worth of pixels; a quarter with Shift (2.5 dB), snapped to 0.1 dB.
    EXPECT_NEAR(rig.live("threshold_db"), shift ? -15.5 : -8.0, 1e-9) << shift;
    EXPECT_EQ(rig.begun(), std::vector<std::string>{"threshold_db"});
  }
}

TEST(CompressorPanel, RatioPointUpLowersTheRatioDownRaisesIt) {
  const Scale sc;
  const ImVec2 p(sc.c.x(3), sc.c.y(sc.c.out(3)));
  {
    DynRig rig("compressor", kCompW, kCompH);
    rig.drag(p, ImVec2(p.x, p.y - 7 * sc.h() / 66));  // the rise grows from 7 to 14 dB over a span of 21
    EXPECT_NEAR(rig.live("ratio"), 1.5, 1e-9);
    EXPECT_EQ(rig.begun(), std::vector<std::string>{"ratio"});
  }
  {
    DynRig rig("compressor", kCompW, kCompH);
    rig.drag(p, ImVec2(p.x, p.y + 300), true);  // far down, Shift changing nothing: the rise stops at 1.05
    EXPECT_NEAR(rig.live("ratio"), 20, 1e-9);
  }
}

TEST(CompressorPanel, KneePointFollowsThePointerAndShiftDoesNotSlowIt) {
  const Scale sc;
  const ImVec2 p(sc.c.x(-21), sc.c.y(-21));
  for (const bool shift : {false, true}) {
    DynRig rig("compressor", kCompW, kCompH);
    rig.drag(p, ImVec2(p.x + sc.s() / 66, p.y), shift);  // 1 dB to the right narrows the knee by 2
    EXPECT_NEAR(rig.live("knee_db"), 4, 1e-9) << shift;
    EXPECT_EQ(rig.begun(), std::vector<std::string>{"knee_db"});
  }
}

TEST(CompressorPanel, AtKneeZeroTheKneeTakesThePressOnTheThresholdLine) {
  const Scale sc;
  DynRig rig("compressor", kCompW, kCompH);
  rig.set("knee_db", 0);
  rig.frame(-10, -10, false);
  const ImVec2 p(sc.c.x(-18), sc.c.y(-18));  // the knee point, on the threshold line
  rig.drag(p, ImVec2(p.x - sc.s() / 66, p.y));
  EXPECT_EQ(rig.begun(), std::vector<std::string>{"knee_db"});
  EXPECT_NEAR(rig.live("knee_db"), 2, 1e-9);
  EXPECT_NEAR(rig.live("threshold_db"), -18, 1e-9);
  // Off the point, the same line takes it.
  const ImVec2 q(sc.c.x(-18), sc.l.transfer_min.y + 40);
  rig.drag(q, ImVec2(q.x + sc.s() / 66, q.y));
  EXPECT_EQ(rig.begun(), std::vector<std::string>{"threshold_db"});
  EXPECT_NEAR(rig.live("threshold_db"), -17, 1e-9);
}

TEST(CompressorPanel, LevelGraphThresholdWritesOneGestureAndSnaps) {
  const Scale sc;
  DynRig rig("compressor", kCompW, kCompH);
  const float hl = sc.l.level_max.y - (sc.l.level_min.y + 21);
  const float yt = sc.l.level_max.y - (-18.0f + 60) / 66 * hl;
  const float x = (sc.l.level_min.x + sc.l.level_max.x) / 2;
  ASSERT_FLOAT_EQ(hl, 375);
  rig.drag(ImVec2(x, yt), ImVec2(x, yt - 25), false, 8, 0.02f);
  EXPECT_NEAR(rig.live("threshold_db"), -13.6, 1e-9);  // 25 px of 375 for 66 dB: 4.4 dB up
  const std::vector<std::string> begun = rig.begun();
  EXPECT_EQ(begun, std::vector<std::string>{"threshold_db"});
  EXPECT_FALSE(rig.h.store.open_gestures.contains("threshold_db"));
}

TEST(CompressorPanel, KneeHighlightOnlyAboveAFifthOfADecibel) {
  const uint32_t accent = 0xff45a5e3;
  size_t counts[3] = {};
  const double knees[3] = {0.0, 0.2, 0.3};
  for (int i = 0; i < 3; ++i) {
    DynRig rig("compressor", kCompW, kCompH);
    rig.set("knee_db", knees[i]);
    const Scale sc;
    rig.after = [&](PanelContext&) { counts[i] = vertices_of(accent, sc.l.transfer_min, sc.l.transfer_max); };
    rig.frame(-10, -10, false);
  }
  EXPECT_EQ(counts[0], counts[1]);       // 0 and 0.2: no highlight
  EXPECT_GE(counts[2], counts[1] + 25);  // 0.3: a stroke through 25 more points
}

// Whether a triangle overlaps the rectangle lo..hi shrunk by half a pixel (separating axes).
bool overlaps(std::array<ImVec2, 3> t, ImVec2 lo, ImVec2 hi) {
  lo = ImVec2(lo.x + 0.5f, lo.y + 0.5f);
  hi = ImVec2(hi.x - 0.5f, hi.y - 0.5f);
  const ImVec2 box[4] = {lo, ImVec2(hi.x, lo.y), hi, ImVec2(lo.x, hi.y)};
  if (std::max({t[0].x, t[1].x, t[2].x}) < lo.x || std::min({t[0].x, t[1].x, t[2].x}) > hi.x ||
      std::max({t[0].y, t[1].y, t[2].y}) < lo.y || std::min({t[0].y, t[1].y, t[2].y}) > hi.y)
    return false;
  for (int e = 0; e < 3; ++e) {
    const ImVec2 a = t[e], b = t[(e + 1) % 3], o = t[(e + 2) % 3];
    const ImVec2 n(a.y - b.y, b.x - a.x);
    const auto side = [&](ImVec2 q) { return n.x * (q.x - a.x) + n.y * (q.y - a.y); };
    const float so = side(o);
    bool all_out = true;
    for (const ImVec2 q : box) all_out = all_out && side(q) * so < 0;
    if (all_out) return false;
  }
  return true;
}

// A large make-up lifts the curve out of the top of the plot: its line ends at the plot's edge instead of
// running along it or past it, and no line of the plot runs through "THRESH" or "out / in dB" at the
// smallest, the default or a large size (a line under a label is painted over by its backing first).
TEST(CompressorPanel, CurveStaysInThePlotAndLeavesItsLabelsReadable) {
  const uint32_t accent = 0xff45a5e3, graph = 0xff100e0d, caption = 0xff7f756e;
  const uint32_t lines[] = {accent, 0xff453e3a, 0xff2d2825, 0xff201c1a};  // curve, diagonal, grid
  const ImU32 backing = straight_alpha(with_alpha(graph, graph_style::label::kOpacity));  // a graph label's
  const std::pair<float, float> sizes[] = {{700, 420}, {1000, 544}, {1090, 690}};
  for (const auto& [w, h] : sizes)
    for (const float makeup : {0.0f, 24.0f}) {
      DynRig rig("compressor", w, h);
      rig.set("makeup_db", makeup);
      const CompressorLayout l = compressor_layout(ImVec2(0, 0), ImVec2(w, h));
      const TransferCurve c{.makeup = makeup, .min = l.transfer_min, .max = l.transfer_max};
      const ImVec2 rp(c.x(3), c.y(c.out(3)));
      std::vector<ImDrawVert> v;
      std::vector<size_t> tris;  // vertex indices, three a triangle
      rig.after = [&](PanelContext&) {
        const ImDrawList& list = *ImGui::GetWindowDrawList();
        v.assign(list.VtxBuffer.begin(), list.VtxBuffer.end());
        for (const ImDrawCmd& cmd : list.CmdBuffer)
          for (unsigned k = 0; k < cmd.ElemCount; ++k)
            tris.push_back(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + k)]);
      };
      rig.frame(-10, -10, false);
      const auto inside = [&](const ImDrawVert& d, ImVec2 a, ImVec2 b) {
        return d.pos.x >= a.x && d.pos.x <= b.x && d.pos.y >= a.y && d.pos.y <= b.y;
      };
      size_t curve = 0, outside = 0;
      for (const ImDrawVert& d : v) {
        if (d.col != accent || !inside(d, ImVec2(l.transfer_min.x - 1, l.transfer_min.y - 25),
                                       ImVec2(l.transfer_max.x + 1, l.transfer_max.y + 4)))
          continue;
        if (std::hypot(d.pos.x - rp.x, d.pos.y - rp.y) < 12) continue;  // the ratio point's disc
        ++curve;
        // The 2 px line's half width and its fringe may lie past the edge.
        outside += d.pos.y < l.transfer_min.y - 2.5f || d.pos.y > l.transfer_max.y + 2.5f ? 1 : 0;
      }
      EXPECT_GT(curve, 100u) << w;
      EXPECT_EQ(outside, 0u) << w << " make-up " << makeup;
      // A label's glyphs by colour in a part of the plot; every line vertex inside them comes before a
      // backing that covers them, drawn before the label.
      const auto check_label = [&](const char* what, uint32_t colour, ImVec2 a, ImVec2 b) {
        ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
        size_t first = v.size();
        for (size_t i = 0; i < v.size(); ++i) {
          if (v[i].col != colour || !inside(v[i], a, b)) continue;
          first = std::min(first, i);
          lo = ImVec2(std::min(lo.x, v[i].pos.x), std::min(lo.y, v[i].pos.y));
          hi = ImVec2(std::max(hi.x, v[i].pos.x), std::max(hi.y, v[i].pos.y));
        }
        ASSERT_LT(first, v.size()) << what << " " << w;
        // Triangles of the plot's lines drawn before the label that overlap its glyphs.
        size_t last_line = 0, crossing = 0;
        for (size_t t = 0; t + 2 < tris.size(); t += 3) {
          const size_t i0 = tris[t], i1 = tris[t + 1], i2 = tris[t + 2];
          if (std::max({i0, i1, i2}) >= first) continue;
          bool line = false;
          for (const size_t i : {i0, i1, i2})
            for (const uint32_t c : lines) line = line || v[i].col == c;
          if (!line || !overlaps({v[i0].pos, v[i1].pos, v[i2].pos}, lo, hi)) continue;
          last_line = std::max({last_line, i0, i1, i2});
          ++crossing;
        }
        if (crossing == 0) return;
        ImVec2 blo(1e9f, 1e9f), bhi(-1e9f, -1e9f);
        for (size_t i = last_line + 1; i < first; ++i)
          if (v[i].col == backing && inside(v[i], ImVec2(lo.x - 4, lo.y - 4), ImVec2(hi.x + 4, hi.y + 4))) {
            blo = ImVec2(std::min(blo.x, v[i].pos.x), std::min(blo.y, v[i].pos.y));
            bhi = ImVec2(std::max(bhi.x, v[i].pos.x), std::max(bhi.y, v[i].pos.y));
          }
        const bool covered = blo.x <= lo.x && blo.y <= lo.y && bhi.x >= hi.x && bhi.y >= hi.y;
        EXPECT_TRUE(covered) << what << " " << w << " make-up " << makeup << ": " << crossing
                             << " line triangles under it";
      };
      const ImVec2 t0 = l.transfer_min, t1 = l.transfer_max;
      check_label("THRESH", straight_alpha(with_alpha(accent, 229.5f / 255.0f)),
                  ImVec2(c.x(c.threshold), t0.y + 20), ImVec2(t1.x, t0.y + 40));
      check_label("out / in dB", caption, ImVec2((t0.x + t1.x) / 2, t0.y), ImVec2(t1.x, t0.y + 20));
    }
}

// "THRESH" stays whole inside the transfer plot beside its line: right of it while it fits there, left of
// it near 0 dB, and clear of the plot's other labels (the ratio readout, the scale, the units).
TEST(CompressorPanel, ThreshCaptionStaysInThePlotBesideItsLine) {
  const std::pair<float, float> sizes[] = {{700, 420}, {720, 480}, {1000, 544}};
  const struct {
    float threshold, ratio;
    int side;  // 1 right of the line, -1 left of it, 0 either (where the face's width decides)
  } cases[] = {{-60, 3, 1},    {-40, 3, 1}, {-18, 3, 1}, {-8, 3, 0},        {-4, 3, 0},  {-2, 3, 0},
               {-0.5f, 3, -1}, {0, 3, -1},  {0, 1, -1},  {-0.5f, 1.5f, -1}, {0, 20, -1}, {-10, 1, 1}};
  for (const auto& [w, h] : sizes)
    for (const auto& c : cases) {
      DynRig rig("compressor", w, h);
      rig.set("threshold_db", c.threshold);
      rig.set("ratio", c.ratio);
      const CompressorLayout l = compressor_layout(ImVec2(0, 0), ImVec2(w, h));
      const TransferCurve curve{
          .threshold = c.threshold, .ratio = c.ratio, .min = l.transfer_min, .max = l.transfer_max};
      const float xt = curve.x(c.threshold);
      std::vector<FrameProbe::GraphLabel> labels;
      rig.after = [&](PanelContext& ctx) { labels = ctx.probe.graph_labels; };
      {
        const GraphLabelScope scope(rig.h.probe);
        rig.frame(-10, -10, false);
      }
      const auto thresh = std::find_if(labels.begin(), labels.end(),
                                       [](const FrameProbe::GraphLabel& g) { return g.text == "THRESH"; });
      const std::string at =
          std::to_string(w) + " at " + std::to_string(c.threshold) + " dB, " + std::to_string(c.ratio) + ":1";
      ASSERT_NE(thresh, labels.end()) << at;
      // The plot clips its contents 1 px inside its edge.
      EXPECT_GE(thresh->x0, l.transfer_min.x + 1) << at;
      EXPECT_LE(thresh->x1, l.transfer_max.x - 1) << at;
      if (c.side != 0) {
        EXPECT_EQ(thresh->x0 > xt, c.side > 0) << at;
      }
      EXPECT_TRUE(thresh->x0 > xt || thresh->x1 < xt) << at;
      for (const FrameProbe::GraphLabel& g : labels) {
        if (&g == &*thresh || g.x1 < l.transfer_min.x || g.x0 > l.transfer_max.x) continue;
        const bool apart =
            g.x0 >= thresh->x1 || g.x1 <= thresh->x0 || g.y0 >= thresh->y1 || g.y1 <= thresh->y0;
        EXPECT_TRUE(apart) << at << ": over \"" << g.text << "\"";
      }
    }
}

// [SECTION] Compressor meters and traces

// The white operating-point dot's centre: the mean of the white vertices in the transfer plot.
std::optional<ImVec2> dot_centre(const CompressorLayout& l) {
  ImVec2 sum(0, 0);
  int n = 0;
  for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer) {
    if (v.col != 0xffffffff || v.pos.x < l.transfer_min.x || v.pos.x > l.transfer_max.x ||
        v.pos.y < l.transfer_min.y || v.pos.y > l.transfer_max.y)
      continue;
    sum.x += v.pos.x;
    sum.y += v.pos.y;
    ++n;
  }
  if (n == 0) return std::nullopt;
  return ImVec2(sum.x / static_cast<float>(n), sum.y / static_cast<float>(n));
}

TEST(CompressorPanel, OperatingPointFollowsTheDetectorRing) {
  const Scale sc;
  for (const bool keyed : {false, true}) {
    DynRig rig("compressor", kCompW, kCompH);
    rig.keyed = keyed;
    rig.tap = Tap::make(4, 1024);
    for (int i = 0; i < 8; ++i) {
      tap_ring_push(rig.tap->ring(0), 0.1f);  // -20 dB
      tap_ring_push(rig.tap->ring(3), 0.5f);  // -6.02 dB
    }
    rig.tap->set_slot(0, 5.0f);
    std::optional<ImVec2> dot;
    rig.after = [&](PanelContext&) { dot = dot_centre(sc.l); };
    rig.frame(-10, -10, false);
    ASSERT_TRUE(dot.has_value()) << keyed;
    const float level = keyed ? 20 * std::log10(0.5f) : -20.0f;
    EXPECT_NEAR(dot->x, sc.c.x(level), 0.5) << keyed;
    EXPECT_NEAR(dot->y, sc.c.y(level - 5), 0.5) << keyed;
  }
  // Silence: no dot.
  DynRig rig("compressor", kCompW, kCompH);
  rig.tap = Tap::make(4, 1024);
  std::optional<ImVec2> dot;
  rig.after = [&](PanelContext&) { dot = dot_centre(sc.l); };
  rig.frame(-10, -10, false);
  EXPECT_FALSE(dot.has_value());
}

TEST(CompressorPanel, WithoutATapTheLevelGraphHasNoTraces) {
  const Scale sc;
  const ImVec2 plot0(sc.l.level_min.x, sc.l.level_min.y + 22), plot1 = sc.l.level_max;
  for (const bool with_tap : {false, true}) {
    DynRig rig("compressor", kCompW, kCompH);
    if (with_tap) rig.tap = Tap::make(4, 1024);
    size_t in = 0, grid = 0;
    rig.after = [&](PanelContext&) {
      in = vertices_of(0xff86786f, plot0, plot1);
      grid = vertices_of(0xff201c1a, plot0, plot1);
    };
    rig.frame(-10, -10, false);
    EXPECT_EQ(in > 0, with_tap);
    EXPECT_EQ(grid > 0, with_tap);
  }
}

TEST(CompressorPanel, KeyTraceAndLegendEntryOnlyWithASidechainSource) {
  const Scale sc;
  const ImVec2 band0 = sc.l.level_min, band1(sc.l.level_max.x, sc.l.level_min.y + 20);
  const ImVec2 plot0(sc.l.level_min.x, sc.l.level_min.y + 22), plot1 = sc.l.level_max;
  for (const bool keyed : {false, true}) {
    DynRig rig("compressor", kCompW, kCompH);
    rig.keyed = keyed;
    rig.tap = Tap::make(4, 1024);
    size_t legend = 0, trace = 0;
    rig.after = [&](PanelContext&) {
      legend = vertices_of(0xffe68ba9, band0, band1);
      trace = vertices_of(0xffe68ba9, plot0, plot1);
    };
    rig.frame(-10, -10, false);
    EXPECT_EQ(legend > 0, keyed);
    EXPECT_EQ(trace > 200, keyed) << trace;
    EXPECT_EQ(trace == 0, !keyed) << trace;
  }
}

// The lowest y of the gain-reduction fill inside a meter column: how far its bar reaches down.
float meter_reach(ImVec2 m0, ImVec2 m1) {
  float reach = m0.y;
  for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer)
    if (v.col == 0xff4a6ae0 && v.pos.x >= m0.x && v.pos.x <= m1.x && v.pos.y >= m0.y && v.pos.y < m1.y - 18)
      reach = std::max(reach, v.pos.y);
  return reach;
}

// [SECTION] Gate

TEST(GatePanel, LayoutKnobCellsAndThresholdLine) {
  const struct { float width, cell; } cases[] = {{720, 92}, {400, 76.8f}, {1000, 106}};
  for (const auto& c : cases) {
    const GateLayout l = gate_layout(ImVec2(0, 0), ImVec2(c.width, 500));
    EXPECT_FLOAT_EQ(l.knob_cell, c.cell) << c.width;
    EXPECT_FLOAT_EQ(l.knob_left + 2.5f * l.knob_cell, c.width / 2) << c.width;
  }
  const GateLayout narrow = gate_layout(ImVec2(0, 0), ImVec2(779, 500));
  EXPECT_FLOAT_EQ(narrow.strip_max.y - narrow.strip_min.y, 72);
  EXPECT_FLOAT_EQ(narrow.base, 30);
  const GateLayout l = gate_layout(ImVec2(0, 0), ImVec2(780, 500));
  EXPECT_FLOAT_EQ(l.strip_max.y - l.strip_min.y, 86);
  EXPECT_FLOAT_EQ(l.key_max.y, l.strip_min.y - 8);
  EXPECT_FLOAT_EQ(l.plot_max.y, l.key_min.y - 8);
  const float gh = l.graph_max.y - l.graph_min.y;
  EXPECT_FLOAT_EQ(gate_threshold_y(l, -45), l.graph_max.y - 39.0f / 84 * gh);
  EXPECT_FLOAT_EQ(gate_threshold_y(l, 0), l.plot_min.y + 21);
  EXPECT_FLOAT_EQ(gate_threshold_y(l, -90), l.graph_max.y);
}

TEST(GatePanel, ThresholdDragsTheGraphsHeightIn84Db) {
  const GateLayout l = gate_layout(ImVec2(0, 0), ImVec2(900, 600));
  const float gh = l.graph_max.y - l.graph_min.y;
  for (const auto& [shift, want] : {std::pair{false, 0.0}, std::pair{true, -39.0}}) {
    DynRig rig("gate");
    rig.set("threshold_db", -60);
    const float y = gate_threshold_y(l, -60), x = 300;
    rig.drag(ImVec2(x, y), ImVec2(x, y - gh), shift);
    EXPECT_NEAR(rig.live("threshold_db"), want, 1e-9) << shift;
    EXPECT_EQ(rig.begun(), std::vector<std::string>{"threshold_db"});
  }
}

// The threshold's label sits on its side of the line inside the graph, clear of the graph's title: above
// the line, or below it where the line runs so close under the header that above it would reach the title.
TEST(GatePanel, ThresholdLabelLeavesTheTitleAlone) {
  const uint32_t threshold = 0xff45a5e3, caption = 0xff7f756e;
  const std::pair<float, float> sizes[] = {{720, 480}, {900, 600}, {400, 300}};
  const struct {
    float db;
    int side;  // -1 above the line, 1 below it, 0 either
  } cases[] = {{-80, -1}, {-40, -1}, {-12, -1}, {-6, 0}, {-3, 0}, {-2, 0}, {-1, 1}, {-0.04f, 1}, {0, 1}};
  for (const auto& [w, h] : sizes)
    for (const bool keyed : {false, true})
      for (const auto& c : cases) {
        DynRig rig("gate", w, h);
        rig.keyed = keyed;
        rig.set("threshold_db", c.db);
        const GateLayout l = gate_layout(ImVec2(0, 0), ImVec2(w, h));
        const float thr_y = gate_threshold_y(l, c.db);
        // The glyphs' boxes by colour in the plot; the label's without the line's own rectangle.
        ImVec4 label(1e9f, 1e9f, -1e9f, -1e9f), title = label;
        const auto grow = [](ImVec4& b, ImVec2 q) {
          b = ImVec4(std::min(b.x, q.x), std::min(b.y, q.y), std::max(b.z, q.x), std::max(b.w, q.y));
        };
        rig.after = [&](PanelContext&) {
          for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer) {
            if (v.pos.x < l.plot_min.x || v.pos.x > l.plot_max.x || v.pos.y < l.plot_min.y ||
                v.pos.y > l.plot_max.y)
              continue;
            if (v.col == straight_alpha(threshold) && std::fabs(v.pos.y - thr_y) > 1.5f) grow(label, v.pos);
            if (v.col == straight_alpha(caption)) grow(title, v.pos);
          }
        };
        rig.frame(-10, -10, false);
        const std::string at = std::to_string(w) + (keyed ? " keyed" : "") + " at " + std::to_string(c.db);
        ASSERT_LT(label.x, label.z) << at;
        ASSERT_LT(title.x, title.z) << at;
        EXPECT_TRUE(label.y >= title.w || label.w <= title.y)
            << at << ": label " << label.y << ".." << label.w << ", title " << title.y << ".." << title.w;
        EXPECT_GE(label.y, l.plot_min.y + 1) << at;
        EXPECT_TRUE(label.w < thr_y || label.y > thr_y) << at;
        if (c.side != 0) {
          EXPECT_EQ(label.y > thr_y, c.side > 0) << at;
        }
      }
}

TEST(GatePanel, PillShowsTheGatesOwnState) {
  const GateLayout l = gate_layout(ImVec2(0, 0), ImVec2(900, 600));
  const ImVec2 p0(l.plot_max.x - 56, l.plot_min.y + 3), p1(l.plot_max.x - 6, l.plot_min.y + 18);
  // The device's open state decides, not the attenuation: a gate with a range of 0 dB still closes, and
  // one that opened a moment ago may still attenuate while it fades in.
  const struct {
    bool tap;
    float att, state;
    bool open;
  } cases[] = {{true, 0.0f, 1.0f, true},   {true, 12.0f, 1.0f, true}, {true, 0.0f, 0.0f, false},
               {true, 40.0f, 0.0f, false}, {true, 0.0f, NAN, false},  {false, 0, 0, false}};
  for (const auto& c : cases) {
    DynRig rig("gate");
    if (c.tap) {
      rig.tap = Tap::make(3, 1024);
      rig.tap->set_slot(0, c.att);
      rig.tap->set_slot(2, c.state);
    }
    size_t open = 0, closed = 0;
    rig.after = [&](PanelContext&) {
      open = vertices_of(0xff475b2f, p0, p1);
      closed = vertices_of(0xff332e2a, p0, p1);
    };
    rig.frame(-10, -10, false);
    EXPECT_EQ(open > 0, c.open) << c.att;
    EXPECT_EQ(closed > 0, !c.open) << c.att;
  }
}

TEST(GatePanel, KeyTraceFollowsTheSnapshotsSource) {
  const GateLayout l = gate_layout(ImVec2(0, 0), ImVec2(900, 600));
  for (const bool keyed : {false, true}) {
    DynRig rig("gate");
    rig.keyed = keyed;
    rig.tap = Tap::make(3, 1024);
    size_t key = 0;
    rig.after = [&](PanelContext&) { key = vertices_of(0xffe68ba9, l.graph_min, l.graph_max); };
    rig.frame(-10, -10, false);
    EXPECT_EQ(key > 200, keyed) << key;  // 240 points of trace, on the bottom edge without key audio
  }
}

TEST(GatePanel, MeterScaleFollowsTheRangeAndNeverFallsBelowSixDecibels) {
  const GateLayout l = gate_layout(ImVec2(0, 0), ImVec2(900, 600));
  const float top = l.meter_min.y + 17, room = (l.meter_max.y - 18) - (l.meter_min.y + 16) - 2;
  const struct {
    double range;
    float fraction;
  } cases[] = {{-3, 0.5f}, {-40, 3.0f / 40}, {-80, 3.0f / 80}};
  for (const auto& c : cases) {
    DynRig rig("gate");
    rig.set("range_db", c.range);
    rig.tap = Tap::make(3, 1024);
    rig.tap->set_slot(0, 3.0f);  // 3 dB of attenuation
    float reach = 0;
    rig.after = [&](PanelContext&) { reach = meter_reach(l.meter_min, l.meter_max); };
    rig.frame(-10, -10, false);
    EXPECT_NEAR(reach - top, c.fraction * room, 1.0) << c.range;
  }
}

// [SECTION] Limiter

TEST(LimiterPanel, WideAndNarrowLayouts) {
  const LimiterLayout l = limiter_layout(ImVec2(0, 0), ImVec2(1040, 640));
  EXPECT_TRUE(l.wide);
  EXPECT_FLOAT_EQ(l.strip_min.y, 542);
  EXPECT_FLOAT_EQ(l.strip_max.y, 628);
  EXPECT_FLOAT_EQ(l.graph_min.x, 12);
  EXPECT_FLOAT_EQ(l.graph_min.y, 12);
  EXPECT_FLOAT_EQ(l.graph_max.x, 828);
  EXPECT_FLOAT_EQ(l.graph_max.y, 534);
  EXPECT_FLOAT_EQ(l.meter_min.x, 836);
  EXPECT_FLOAT_EQ(l.meter_max.x, 870);
  EXPECT_FLOAT_EQ(l.readouts_min.x, 878);
  EXPECT_FLOAT_EQ(l.readouts_max.x, 1028);
  EXPECT_FLOAT_EQ(l.box_height, 64);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(l.knob_left + (i + 0.5f) * l.knob_cell, 261.6f + 106 * i, 1e-3) << i;
  EXPECT_FLOAT_EQ(l.knob_y, 574);
  EXPECT_NEAR(l.look_ahead_x, 723.2f, 1e-3);
  EXPECT_FLOAT_EQ(l.look_ahead_y, 577);

  const LimiterLayout n = limiter_layout(ImVec2(0, 0), ImVec2(779, 640));
  EXPECT_FALSE(n.wide);
  EXPECT_FLOAT_EQ(n.graph_min.x, 8);
  EXPECT_FLOAT_EQ(n.base, 30);
  EXPECT_FLOAT_EQ(n.readout, 104);
  EXPECT_FLOAT_EQ(n.strip_max.y - n.strip_min.y, 72);
  const float ph = l.plot_max.y - l.plot_min.y;
  EXPECT_FLOAT_EQ(limiter_level_y(l, -1), l.plot_max.y - 35.0f / 42 * ph);
}

TEST(LimiterPanel, ReadoutTextsSizesAndLookAhead) {
  char text[32];
  const struct {
    float v;
    const char* unit;
    const char* want;
  } cases[] = {{-1.34f, "dBTP", "-1.3 dBTP"},           {-90.0f, "dBTP", "-90.0 dBTP"},
               {-90.05f, "dBTP", "\xE2\x80\x94  dBTP"}, {-120.0f, "LUFS", "\xE2\x80\x94  LUFS"},
               {NAN, "LUFS", "\xE2\x80\x94  LUFS"},     {-14.3f, "LUFS", "-14.3 LUFS"}};
  for (const auto& c : cases) {
    limiter_readout_text(c.v, c.unit, text, sizeof text);
    EXPECT_STREQ(text, c.want);
  }
  EXPECT_FLOAT_EQ(limiter_readout_size("-14.3 LUFS", 64, 150), 19);
  EXPECT_NEAR(limiter_readout_size("-14.3 LUFS", 64, 104), 88 / 6.2f, 1e-4);
  EXPECT_FLOAT_EQ(limiter_readout_size("\xE2\x80\x94  LUFS", 10, 150), 9.5f);  // the dash counts once
  EXPECT_NEAR(limiter_readout_size("\xE2\x80\x94  LUFS", 200, 90), 74 / (7 * 0.62f), 1e-4);
  EXPECT_EQ(limiter_look_ahead(44100), 220u);
  EXPECT_EQ(limiter_look_ahead(48000), 240u);
  EXPECT_EQ(limiter_look_ahead(96000), 480u);
  EXPECT_EQ(limiter_look_ahead(-48000), 0u);
}

TEST(LimiterPanel, CeilingDragsOneDecibelPerStepOfTheScale) {
  const LimiterLayout l = limiter_layout(ImVec2(0, 0), ImVec2(900, 600));
  const float ph = l.plot_max.y - l.plot_min.y;
  const struct {
    double from;
    float db_up;
    bool shift;
    double want;
  } cases[] = {{-1, 1, false, 0.0},
               {-1, 2, true, -0.5},
               {-6, 2.04f, false, -4.0},
               {-1, 30, false, 0.0},
               {-10, -20, false, -12.0}};
  for (const auto& c : cases) {
    DynRig rig("limiter");
    rig.set("ceiling_db", c.from);
    const float y = limiter_level_y(l, static_cast<float>(c.from)), x = 300;
    rig.drag(ImVec2(x, y), ImVec2(x, y - c.db_up * ph / 42), c.shift);
    EXPECT_NEAR(rig.live("ceiling_db"), c.want, 1e-9) << c.from << " " << c.db_up << " " << c.shift;
  }
}

TEST(LimiterPanel, TruePeaksAboveTheCeilingTurnRed) {
  const LimiterLayout l = limiter_layout(ImVec2(0, 0), ImVec2(900, 600));
  const ImVec2 r0 = l.readouts_min, r1(l.readouts_max.x, l.readouts_min.y + 2 * l.box_height + 6);
  for (const auto& [peak, red] : {std::pair{-0.6f, true}, std::pair{-0.8f, false}}) {
    for (const int slot : {1, 4}) {
      DynRig rig("limiter");
      rig.tap = Tap::make(3, 1024);
      for (const int k : {1, 2, 3, 4}) rig.tap->set_slot(k, -120.0f);  // nothing measured yet
      rig.tap->set_slot(slot, peak);
      size_t n = 0;
      rig.after = [&](PanelContext&) { n = vertices_of(0xff4555e0, r0, r1); };
      rig.frame(-10, -10, false);
      EXPECT_EQ(n > 0, red) << peak << " slot " << slot;
    }
  }
}

// [SECTION] De-esser

TEST(DeesserPanel, LayoutAxisAndPointCount) {
  const DeesserLayout n = deesser_layout(ImVec2(0, 0), ImVec2(779, 500));
  EXPECT_FALSE(n.wide);
  EXPECT_FLOAT_EQ(n.strip_max.y - n.strip_min.y, 72);
  EXPECT_FLOAT_EQ(n.base, 30);
  const DeesserLayout l = deesser_layout(ImVec2(0, 0), ImVec2(780, 500));
  EXPECT_TRUE(l.wide);
  EXPECT_FLOAT_EQ(l.strip_max.y - l.strip_min.y, 86);
  EXPECT_FLOAT_EQ(l.graph_max.x, 780 - 12 - 42);
  EXPECT_FLOAT_EQ(l.meter_min.x, 780 - 12 - 34);
  EXPECT_FLOAT_EQ(deesser_x(l, 200), l.graph_min.x);
  EXPECT_NEAR(deesser_x(l, 22000), l.graph_max.x, 1e-3);
  EXPECT_EQ(deesser_points(100), 64u);
  EXPECT_EQ(deesser_points(300), 150u);
  EXPECT_EQ(deesser_points(1500), 560u);
}

TEST(DeesserPanel, SplitLineDragStopsAtTheRange) {
  const DeesserLayout l = deesser_layout(ImVec2(0, 0), ImVec2(900, 600));
  for (const auto& [dx, want] : {std::pair{2000.0f, 12000.0}, std::pair{-2000.0f, 2000.0}}) {
    DynRig rig("deesser");
    const float x = deesser_x(l, 6000), y = 200;
    rig.drag(ImVec2(x, y), ImVec2(x + dx, y));
    EXPECT_DOUBLE_EQ(rig.live("freq"), want) << dx;
  }
  // A step along the log axis: the frequency under the pointer, on the Hz grid.
  DynRig rig("deesser");
  const float x = deesser_x(l, 6000);
  rig.drag(ImVec2(x, 200), ImVec2(deesser_x(l, 8000), 200));
  EXPECT_NEAR(rig.live("freq"), 8000, 10.0);
  EXPECT_DOUBLE_EQ(std::fmod(rig.live("freq"), 10.0), 0.0);
}

TEST(DeesserPanel, CaptionFlipsLeftNearTheRightEdge) {
  const DeesserLayout l = deesser_layout(ImVec2(0, 0), ImVec2(900, 600));
  const uint32_t accent = 0xffc08ad9;
  for (const auto& [freq, left] : {std::pair{6000.0, false}, std::pair{12000.0, true}}) {
    DynRig rig("deesser");
    rig.set("freq", freq);
    const float xs = deesser_x(l, freq);
    size_t n = 0;
    rig.after = [&](PanelContext&) {
      n = vertices_of(accent, ImVec2(l.graph_min.x, l.graph_min.y + 3), ImVec2(xs - 2, l.graph_min.y + 17));
    };
    rig.frame(-10, -10, false);
    EXPECT_EQ(n > 0, left) << freq;
  }
}

TEST(DeesserPanel, LevelBarFullAccentOnlyAboveTheThreshold) {
  const DeesserLayout l = deesser_layout(ImVec2(0, 0), ImVec2(900, 600));
  const float xs = deesser_x(l, 6000);
  const ImVec2 b0(xs + 6, l.graph_min.y + 22), b1(xs + 12, l.graph_max.y - 16);
  for (const auto& [level, full] : {std::pair{-30.0f, false}, std::pair{-29.9f, true}}) {
    DynRig rig("deesser");
    rig.tap = Tap::make(4, 8192);
    rig.tap->set_slot(1, level);
    uint32_t seen = 0;
    rig.after = [&](PanelContext&) {
      for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer) {
        bool near = v.pos.x >= b0.x && v.pos.x <= b1.x && v.pos.y >= b0.y && v.pos.y <= b1.y;
        for (int shift = 0; shift < 24; shift += 8)
          near = near && std::abs(static_cast<int>((v.col >> shift) & 0xFF) -
                                  static_cast<int>((0xffc08ad9u >> shift) & 0xFF)) <= 2;
        if (near) seen = std::max(seen, v.col >> 24);
      }
    };
    rig.frame(-10, -10, false);
    EXPECT_EQ(seen, full ? 255u : 114u) << level;
  }
}

TEST(DeesserPanel, MeterScaleIsTheReductionAndAtLeastSixDecibels) {
  const DeesserLayout l = deesser_layout(ImVec2(0, 0), ImVec2(900, 600));
  const float top = l.meter_min.y + 17, room = (l.meter_max.y - 18) - (l.meter_min.y + 16) - 2;
  for (const auto& [amount, scale] : {std::pair{2.0, 6.0f}, std::pair{12.0, 12.0f}}) {
    DynRig rig("deesser");
    rig.set("amount_db", amount);
    rig.tap = Tap::make(4, 8192);
    rig.tap->set_slot(0, 1.5f);
    float reach = 0;
    rig.after = [&](PanelContext&) { reach = meter_reach(l.meter_min, l.meter_max); };
    rig.frame(-10, -10, false);
    EXPECT_NEAR(reach - top, 1.5f / scale * room, 1.0) << amount;
  }
}

// [SECTION] All four

TEST(DynamicsPanels, HoveredLinesTurnWhiteUnderAResizeCursor) {
  const GateLayout g = gate_layout(ImVec2(0, 0), ImVec2(900, 600));
  const LimiterLayout lim = limiter_layout(ImVec2(0, 0), ImVec2(900, 600));
  const DeesserLayout d = deesser_layout(ImVec2(0, 0), ImVec2(900, 600));
  const struct {
    const char* row;
    ImVec2 at;
    ImGuiMouseCursor cursor;
  } cases[] = {
      {"gate", ImVec2(300, gate_threshold_y(g, -45)), ImGuiMouseCursor_ResizeNS},
      {"limiter", ImVec2(300, limiter_level_y(lim, -1)), ImGuiMouseCursor_ResizeNS},
      {"deesser", ImVec2(deesser_x(d, 6000), 300), ImGuiMouseCursor_ResizeEW},
  };
  for (const auto& c : cases) {
    for (const bool over : {false, true}) {
      DynRig rig(c.row);
      const ImVec2 at = over ? c.at : ImVec2(c.at.x + 100, c.at.y + 100);
      ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
      size_t white = 0;
      rig.after = [&](PanelContext&) {
        cursor = ImGui::GetMouseCursor();
        // A band along the line: a horizontal line's corners lie at its ends.
        const bool ns = c.cursor == ImGuiMouseCursor_ResizeNS;
        white = vertices_of(0xffffffff, ns ? ImVec2(0, c.at.y - 3) : ImVec2(c.at.x - 3, 0),
                            ns ? ImVec2(900, c.at.y + 3) : ImVec2(c.at.x + 3, 600));
      };
      rig.frame(at.x, at.y, false);
      rig.frame(at.x, at.y, false);
      EXPECT_EQ(cursor, over ? c.cursor : ImGuiMouseCursor_Arrow) << c.row;
      EXPECT_EQ(white > 0, over) << c.row;
      EXPECT_TRUE(rig.begun().empty()) << c.row;  // hovering writes nothing
    }
  }
}

// The drag endings on a handle of each kind of graph. A compressor threshold pulled 10 dB of travel fine
// (+2.5 dB) ended at +10 dB when Shift was let go with the button.
TEST(DynamicsPanels, AHandleDragEndsAtTheScaleItLastWorkedAt) {
  const Scale sc;
  const GateLayout g = gate_layout(ImVec2(0, 0), ImVec2(900, 600));
  const LimiterLayout lim = limiter_layout(ImVec2(0, 0), ImVec2(900, 600));
  const float gh = g.graph_max.y - g.graph_min.y, ph = lim.plot_max.y - lim.plot_min.y;
  const struct {
    const char* row;
    float w, h;
    const char* name;
    double from;
    ImVec2 at, travel;
    double fine, coarse;
  } handles[] = {
      {"compressor", kCompW, kCompH, "threshold_db", -18, ImVec2(sc.c.x(-18), sc.l.transfer_min.y + 60),
       ImVec2(10 * sc.s() / 66, 0), -15.5, -8.0},
      {"gate", 900, 600, "threshold_db", -60, ImVec2(300, gate_threshold_y(g, -60)), ImVec2(0, -gh), -39.0,
       0.0},
      {"limiter", 900, 600, "ceiling_db", -6, ImVec2(300, limiter_level_y(lim, -6)), ImVec2(0, -4 * ph / 42),
       -5.0, -2.0},
  };
  for (const auto& hd : handles) {
    for (const DragEnding& e : kDragEndings) {
      DynRig rig(hd.row, hd.w, hd.h);
      rig.set(hd.name, hd.from);
      play_drag_ending(e, 3, [&](float share, bool down, bool shift, float dt) {
        rig.frame(hd.at.x + share * hd.travel.x, hd.at.y + share * hd.travel.y, down, shift, dt);
      });
      const double expect = e.end == DragEnding::End::Fine     ? hd.fine
                            : e.end == DragEnding::End::Coarse ? hd.coarse
                                                               : hd.from;
      EXPECT_NEAR(rig.live(hd.name), expect, 1e-9) << hd.row << ": " << e.what;
      EXPECT_EQ(rig.begun(), std::vector<std::string>{hd.name}) << hd.row << ": " << e.what;
    }
  }
}

TEST(DynamicsPanels, AWarmFrameAllocatesNothing) {
  if (!alloc_counting_available()) GTEST_SKIP() << "the allocation counter is not linked in";
  for (const char* row : {"compressor", "gate", "limiter", "deesser"}) {
    DynRig rig(row, 1040, 640);
    rig.keyed = true;
    rig.tap = Tap::make(4, 8192);
    int n = 0;
    // The device keeps writing: 800 samples a frame into every ring, as a running one would.
    const auto feed = [&] {
      for (int i = 0; i < 800; ++i, ++n) {
        const float v = std::fabs(0.4f * std::sin(0.07f * static_cast<float>(n)));
        for (size_t k = 0; k < 4; ++k) tap_ring_push(rig.tap->ring(k), v);
      }
    };
    rig.tap->set_slot(0, 4.0f);
    uint64_t allocations = 0;
    rig.after = [&](PanelContext&) { feed(); };
    for (int i = 0; i < 30; ++i) rig.frame(500, 300, false);  // the spectra rise into view, buffers grow
    // The panel alone, through the dispatcher: one more frame counted.
    rig.h.frame(500, 300, false, [&](PanelContext& ctx) {
      ctx.meter = rig.tap;
      rig.state.memory.tap = ctx.meter;
      DeviceSnapshot snapshot = rig.h.store.snapshot();
      snapshot.sidechain = SidechainSource{"host", 0};
      AllocationProbe probe;
      fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(1040, 640), snapshot, rig.state.memory, rig.state, 0.0,
                        rig.state.project);
      allocations = probe.allocations();
    });
    EXPECT_EQ(allocations, 0u) << row;
    EXPECT_EQ(fx_dispatch_probe().kind, row);
  }
}

TEST(DynamicsPanels, DispatchDrawsEachKindsPanelAtSmallSizes) {
  const struct {
    const char* row;
    FxPanelDrawn drawn;
  } cases[] = {{"compressor", FxPanelDrawn::Compressor},
               {"gate", FxPanelDrawn::Gate},
               {"limiter", FxPanelDrawn::Limiter},
               {"deesser", FxPanelDrawn::Deesser}};
  for (const auto& c : cases) {
    // Down to rectangles smaller than the margins: nothing fails, the knobs still come.
    for (const auto& [w, h] :
         {std::pair{400.0f, 300.0f}, std::pair{240.0f, 160.0f}, std::pair{40.0f, 30.0f}}) {
      DynRig rig(c.row, w, h);
      rig.tap = Tap::make(4, 8192);
      rig.keyed = true;
      rig.frame(w / 2, h / 2, false);
      rig.frame(w / 2, h / 2, true);
      rig.frame(w / 2 + 20, h / 2 - 20, true);
      rig.frame(w / 2 + 20, h / 2 - 20, false);
      EXPECT_EQ(fx_dispatch_probe().drawn, c.drawn) << c.row;
      EXPECT_FALSE(drawn_knobs().empty()) << c.row << " " << w;
    }
  }
}

}  // namespace
}  // namespace vq
