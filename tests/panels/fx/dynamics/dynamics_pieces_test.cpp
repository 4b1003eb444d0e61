// The dynamics panels' shared pieces: the dB grid, the history traces, the graph header, the meters, the
// classic frame and level strip, the sidechain key section and the graph drag handle, in window-less
// toolkit frames over a fake port.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "panels/fx/dynamics/classic_frame.h"
#include "panels/fx/dynamics/history.h"
#include "panels/fx/dynamics/key_section.h"
#include "panels/widgets/graph_handle.h"
#include "tests/panels/fake_frames.h"

namespace vq {
namespace {

using Event = test::FakeStore::Event;

// Frames over a row's catalog parameters and the plug-in's sidechain switch.
struct PortFrames : test::PortFrames {
  explicit PortFrames(std::string_view row = "compressor")
      : test::PortFrames(row, {{"sc_external", 0.0, 1.0, 0.0}}) {}
};

// Vertices of the current window's draw list that show a colour's red, green and blue (within 2) at
// any alpha above 0.
size_t vertices_of(uint32_t colour) {
  const ImDrawList* list = ImGui::GetWindowDrawList();
  size_t n = 0;
  for (const ImDrawVert& v : list->VtxBuffer) {
    bool near = (v.col >> 24) != 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int a = static_cast<int>((v.col >> shift) & 0xFF), b = static_cast<int>((colour >> shift) & 0xFF);
      near = near && std::abs(a - b) <= 2;
    }
    n += near ? 1 : 0;
  }
  return n;
}

std::vector<std::pair<int, double>> events_of(PortFrames& h, std::string_view name) {
  std::vector<std::pair<int, double>> out;
  for (const Event& e : h.drain())
    if (e.name == name) out.emplace_back(e.type, e.value);
  return out;
}

size_t count_type(const std::vector<std::pair<int, double>>& events, int type) {
  size_t n = 0;
  for (const auto& e : events) n += e.first == type ? 1 : 0;
  return n;
}

// ---- dB grid and traces ----

TEST(DynamicsHistory, GridLinesStopAboveTheBottomAndKeepClearOfTheEdges) {
  const struct {
    float y0, y1, lo, hi, step;
    std::vector<DbGridLine> want;
  } cases[] = {
      // -48..6 over 540 px: 10 px per dB; nothing at -48, where the loop ends.
      {0, 540, -48, 6, 12, {{0, 60.5f}, {-12, 180.5f}, {-24, 300.5f}, {-36, 420.5f}}},
      // A top at 0 dB puts the 0 dB line on the edge: left out, like one 6 px above the bottom.
      {100, 160, -60, 0, 12, {{-12, 112.5f}, {-24, 124.5f}, {-36, 136.5f}, {-48, 148.5f}}},
      {0, 66, -60, 6, 12, {{0, 6.5f}, {-12, 18.5f}, {-24, 30.5f}, {-36, 42.5f}, {-48, 54.5f}}},
      {0, 100, 0, -10, 12, {}},  // an upside-down scale draws nothing
      {0, 100, -60, 6, 0, {}},   // nor does a step of 0
  };
  for (const auto& c : cases) {
    std::array<DbGridLine, 16> out;
    const size_t n = db_grid_lines(c.y0, c.y1, c.lo, c.hi, c.step, out);
    ASSERT_EQ(n, c.want.size()) << c.lo << ".." << c.hi;
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(out[i].db, c.want[i].db) << i;
      EXPECT_FLOAT_EQ(out[i].y, c.want[i].y) << i;
    }
  }
}

TEST(DynamicsHistory, ShortRingsShowSilenceAtTheLeft) {
  // Rings of 64 values under a 240-point view: 176 points of silence, then the ring oldest first.
  const auto tap = Tap::make(3, 64);
  for (int i = 0; i < 64; ++i) {
    tap_ring_push(tap->ring(0), 1.0f);                            // 0 dB
    tap_ring_push(tap->ring(2), i == 63 ? NAN : 6.0f + 100 * i);  // dB of reduction
  }
  const HistoryView view{tap.get(), ImVec2(10, 20), ImVec2(249, 152), 240, -60, 6};
  std::vector<ImVec2> level, gr;
  level_trace_points(view, 0, level);
  gr_trace_points(view, gr);
  ASSERT_EQ(level.size(), 240u);
  ASSERT_EQ(gr.size(), 240u);
  EXPECT_FLOAT_EQ(level.front().x, 10);
  EXPECT_FLOAT_EQ(level.back().x, 249);
  EXPECT_FLOAT_EQ(level[1].x, 11);
  EXPECT_FLOAT_EQ(level[175].y, 152);  // silence: the bottom edge
  EXPECT_FLOAT_EQ(gr[175].y, 20);      // no reduction: the top edge
  EXPECT_FLOAT_EQ(level[176].y, 152 - 60.0f / 66.0f * 132);
  EXPECT_FLOAT_EQ(gr[176].y, 20 + 6 * 2.0f);  // 2 px per dB
  EXPECT_FLOAT_EQ(gr[200].y, 152);            // far past the scale: the plot's height at most
  EXPECT_FLOAT_EQ(gr[239].y, 20);             // NaN counts as no reduction
  // A ring the Tap does not have reads as silence.
  level_trace_points(view, 7, level);
  EXPECT_FLOAT_EQ(level[239].y, 152);
}

TEST(DynamicsHistory, HeaderTitleFallsBackToTheShortOneThenToNone) {
  PortFrames h("compressor");
  const std::string_view title = "LEVEL \xC2\xB7 GAIN REDUCTION", short_title = "LEVEL";
  std::optional<float> need_long, need_short;  // the narrowest widths that fit each
  h.frame(-10, -10, false, [&](PanelContext& ctx) {
    float legend = 0;
    for (const LegendEntry& e : kLegendInOutGr) legend += caption_width(ctx.fonts, e.text) + 20;
    // The room is (right - 8 - legend + 9); the title needs 8 + its width + 10 from the left.
    need_long = 8 + caption_width(ctx.fonts, title) + 10 + legend - 1;
    need_short = 8 + caption_width(ctx.fonts, short_title) + 10 + legend - 1;
  });
  const struct {
    float width;
    HeaderTitle pick;
  } cases[] = {{*need_long + 0.25f, HeaderTitle::Long},
               {*need_long - 0.25f, HeaderTitle::Short},
               {*need_short + 0.25f, HeaderTitle::Short},
               {*need_short - 0.25f, HeaderTitle::None},
               {600, HeaderTitle::Long}};
  for (const auto& c : cases) {
    HeaderTitle got = HeaderTitle::None;
    h.frame(-10, -10, false, [&](PanelContext& ctx) {
      Painter p(ImGui::GetWindowDrawList());
      got = graph_header(p, ctx.fonts, ImVec2(30, 40), ImVec2(30 + c.width, 200), title, short_title,
                         kLegendInOutGr);
    });
    EXPECT_EQ(got, c.pick) << c.width;
  }
}

TEST(DynamicsHistory, MeterValueTurnsRedAboveAFiftiethOfADecibel) {
  PortFrames h("compressor");
  const struct {
    float gr;
    bool red;
  } cases[] = {{0.04f, false}, {0.05f, false}, {0.06f, true}, {3.5f, true}, {NAN, false}};
  for (const auto& c : cases) {
    size_t red = 0;
    h.frame(-10, -10, false, [&](PanelContext& ctx) {
      Painter p(ImGui::GetWindowDrawList());
      // A meter too short for its bar: only the value text can be red.
      gr_meter(p, ctx.fonts, ImVec2(10, 10), ImVec2(44, 44), c.gr, 24);
      red = vertices_of(dyn::kGr);
    });
    EXPECT_EQ(red > 0, c.red) << c.gr;
  }
}

// ---- the classic frame ----

TEST(ClassicFrame, LayoutAndColumnsNarrowAndWide) {
  const ClassicLayout narrow = classic_layout(ImVec2(0, 0), ImVec2(779, 400));
  EXPECT_FALSE(narrow.wide);
  EXPECT_EQ(narrow.base, 30);
  EXPECT_FLOAT_EQ(narrow.strip_max.y - narrow.strip_min.y, 72);
  EXPECT_FLOAT_EQ(narrow.strip_min.x, 8);
  EXPECT_FLOAT_EQ(narrow.upper_max.y, narrow.strip_min.y - 8);
  const ClassicLayout wide = classic_layout(ImVec2(0, 0), ImVec2(780, 400));
  EXPECT_TRUE(wide.wide);
  EXPECT_EQ(wide.strip_inner, 78);
  EXPECT_FLOAT_EQ(wide.strip_max.y - wide.strip_min.y, 86);
  EXPECT_FLOAT_EQ(wide.upper_min.y, 12);

  const struct {
    bool wide;
    float height, knob, column;
  } cases[] = {{false, 60, 34, 98}, {false, 120, 50, 98}, {true, 400, 96, 156}, {true, 100, 64, 130}};
  for (const auto& c : cases) {
    ClassicLayout l;
    l.wide = c.wide;
    l.upper_min = ImVec2(20, 30);
    l.upper_max = ImVec2(700, 30 + c.height);
    const ClassicColumns cols = classic_columns(l);
    EXPECT_FLOAT_EQ(cols.knob, c.knob) << c.height;
    EXPECT_FLOAT_EQ(cols.left_max.x - cols.left_min.x, c.column) << c.height;
    EXPECT_FLOAT_EQ(cols.right_min.x, 700 - c.column);
    EXPECT_FLOAT_EQ(cols.centre_min.x, 20 + c.column + 8);
    EXPECT_FLOAT_EQ(cols.centre_max.x, 700 - c.column - 8);
  }
}

// A side column tall enough keeps its knob under the caption and the level meter of its ring below the
// knob's texts; a short one keeps the knob 14 above its middle and no meter.
TEST(ClassicFrame, ColumnKnobAndItsMeter) {
  const struct {
    float height, knob;
    bool meter;
  } cases[] = {{497, 96, true}, {354, 50, true}, {150, 50, false}, {223, 50, false}, {224, 50, true}};
  for (const auto& c : cases) {
    const ColumnPlace place = classic_column_place(ImVec2(10, 20), ImVec2(130, 20 + c.height), c.knob);
    EXPECT_EQ(place.meter, c.meter) << c.height;
    EXPECT_FLOAT_EQ(place.knob.x, 70) << c.height;
    if (!c.meter) {
      EXPECT_FLOAT_EQ(place.knob.y, 20 + c.height / 2 - 14) << c.height;
      continue;
    }
    EXPECT_FLOAT_EQ(place.knob.y, 20 + 26 + c.knob / 2) << c.height;
    EXPECT_FLOAT_EQ(place.meter_min.y, place.knob.y + c.knob / 2 + 40) << c.height;
    EXPECT_FLOAT_EQ(place.meter_max.y, 20 + c.height - 12) << c.height;
  }

  // The bar fills from its bottom up to the ring's newest peak on the strip's scale: -6 dB of -48..+6.
  const ColumnPlace place = classic_column_place(ImVec2(10, 20), ImVec2(130, 520), 96);
  const float bar_bottom = place.meter_max.y - 16, h = bar_bottom - place.meter_min.y - 2;
  auto [meters, tap] = Tap::with_meters(3, 0);
  const auto fill_top = [&](const Tap* t) {
    float top = 1e9f;
    PortFrames frames("opto");
    frames.frame(-10, -10, false, [&](PanelContext& ctx) {
      Painter p(ImGui::GetWindowDrawList());
      ImDrawList* list = p.list();
      const int first = list->VtxBuffer.Size;
      classic_column_meter(p, ctx.fonts, place, t, 0, dyn::kIn, "IN", -48);
      for (int i = first; i < list->VtxBuffer.Size; ++i)
        if (list->VtxBuffer[i].col == straight_alpha(dyn::kIn) && list->VtxBuffer[i].pos.y < bar_bottom)
          top = std::min(top, list->VtxBuffer[i].pos.y);
    });
    return top;
  };
  EXPECT_EQ(fill_top(nullptr), 1e9f);    // without a Tap the bar stays empty
  EXPECT_EQ(fill_top(tap.get()), 1e9f);  // and on silence
  tap_ring_push(tap->ring(0), 0.1f);
  tap_ring_push(tap->ring(0), 0.5f);  // the louder of the newest blocks
  tap_ring_push(tap->ring(0), 0.2f);
  // The anti-aliased fill's solid part starts half a pixel inside its edge.
  EXPECT_NEAR(fill_top(tap.get()), bar_bottom - 1 - (20 * std::log10(0.5f) + 48) / 54 * h + 0.5f, 0.01f);
}

TEST(ClassicFrame, BarTicksAndItsTwoHeights) {
  std::array<float, 16> ticks;
  ASSERT_EQ(gr_bar_ticks(18, ticks), 5u);
  EXPECT_EQ(std::vector<float>(ticks.begin(), ticks.begin() + 5), (std::vector<float>{3, 6, 9, 12, 15}));
  ASSERT_EQ(gr_bar_ticks(24, ticks), 3u);
  EXPECT_EQ(std::vector<float>(ticks.begin(), ticks.begin() + 3), (std::vector<float>{6, 12, 18}));
  EXPECT_EQ(gr_bar_ticks(INFINITY, ticks), 0u);

  PortFrames h("opto");
  const struct { float height, rest_top; } heights[] = {{201, 10 + 54 + 6}, {200, 10 + 46 + 6}};
  for (const auto& c : heights) {
    GrBarRest rest{};
    h.frame(-10, -10, false, [&](PanelContext& ctx) {
      Painter p(ImGui::GetWindowDrawList());
      rest = gr_bar(p, ctx.fonts, ImVec2(10, 10), ImVec2(400, 10 + c.height), "GAIN REDUCTION", 6, 18, true);
    });
    EXPECT_FLOAT_EQ(rest.min.y, c.rest_top) << c.height;
    EXPECT_FLOAT_EQ(rest.max.y, 10 + c.height);
  }
  // Inactive: an empty track and the value at rest, whatever the reduction.
  for (const bool active : {false, true}) {
    size_t red = 0;
    h.frame(-10, -10, false, [&](PanelContext& ctx) {
      Painter p(ImGui::GetWindowDrawList());
      gr_bar(p, ctx.fonts, ImVec2(10, 10), ImVec2(400, 300), "GAIN REDUCTION", 12, 18, active);
      red = vertices_of(dyn::kGr);
    });
    EXPECT_EQ(red > 0, active);
  }
}

TEST(ClassicFrame, BarNoteOnlyWhereItFitsBeforeTheValue) {
  PortFrames h("opto");
  const uint32_t note_colour = 0xff3fd0f0;
  for (const auto& [width, shown] : {std::pair{420.0f, true}, std::pair{150.0f, false}}) {
    size_t n = 0;
    h.frame(-10, -10, false, [&](PanelContext& ctx) {
      Painter p(ImGui::GetWindowDrawList());
      gr_bar(p, ctx.fonts, ImVec2(10, 10), ImVec2(10 + width, 150), "GR", 3, 18, true,
             GrNote{"LIMIT MODE", note_colour});
      n = vertices_of(note_colour);
    });
    EXPECT_EQ(n > 0, shown) << width;
  }
}

TEST(ClassicFrame, LevelStripKeyTraceNeedsAFourthRing) {
  PortFrames h("buscomp");
  const auto count_key = [&](const Tap* tap, bool show_key) {
    size_t n = 0;
    h.frame(-10, -10, false, [&](PanelContext& ctx) {
      Painter p(ImGui::GetWindowDrawList());
      gr_strip(p, ctx.fonts, ImVec2(10, 10), ImVec2(600, 300), tap, -48, show_key);
      n = vertices_of(dyn::kKey);
    });
    return n;
  };
  const auto three = Tap::make(3, 1024), four = Tap::make(4, 1024);
  const size_t swatch = count_key(three.get(), true);  // the legend names KEY, no trace is drawn
  EXPECT_GT(swatch, 0u);
  EXPECT_EQ(count_key(nullptr, true), swatch);
  EXPECT_GT(count_key(four.get(), true), swatch + 200);  // 240 points of trace
  EXPECT_EQ(count_key(four.get(), false), 0u);
}

// ---- the key section ----

struct KeyRig {
  explicit KeyRig(std::string_view row) : h(row) {}
  KeySectionPlace frame(float x, float y, bool down, ImVec2 min, ImVec2 max, bool controls) {
    KeySectionPlace place;
    h.frame(x, y, down,
            [&](PanelContext& ctx) { place = key_section(ctx, nullptr, min, max, source, controls); });
    return place;
  }
  PortFrames h;
  std::optional<SidechainSource> source;
};

TEST(KeySection, HostCaptionOnlyAboveOneHalf) {
  KeyRig rig("gate");
  const uint32_t sc = rig.h.index("sc_external");
  for (const auto& [value, shown] : {std::pair{0.5, false}, std::pair{0.51, true}, std::pair{0.0, false}}) {
    rig.h.set_live(sc, value);
    const KeySectionPlace place = rig.frame(-10, -10, false, ImVec2(12, 300), ImVec2(988, 322), false);
    EXPECT_EQ(place.host_caption, shown) << value;
    // Without the controls on a wide row the toggle is 150 wide, 8 right of the caption.
    EXPECT_FLOAT_EQ(place.external_max.x - place.external_min.x, 150);
    EXPECT_FLOAT_EQ(place.external_min.x, place.key_right + 8);
  }
}

TEST(KeySection, ToggleClickIsAOneShotWriteAndControlsNarrowIt) {
  KeyRig rig("compressor");
  const ImVec2 a(8, 290), b(692, 312);  // the compressor's key strip at 700 x 400
  const KeySectionPlace place = rig.frame(-10, -10, false, a, b, true);
  const float w = place.external_max.x - place.external_min.x;
  EXPECT_GT(w, 24);
  EXPECT_LE(w, 150);
  const float x = (place.external_min.x + place.external_max.x) / 2, y = 301;
  rig.h.drain();
  rig.frame(x, y, false, a, b, true);
  rig.frame(x, y, true, a, b, true);
  rig.frame(x, y, false, a, b, true);
  EXPECT_EQ(events_of(rig.h, "sc_external"),
            (std::vector<std::pair<int, double>>{
                {Event::GestureBegin, 0.0}, {Event::SetValue, 1.0}, {Event::GestureEnd, 0.0}}));

  // The source names the host: the KEY caption takes the key colour.
  size_t key_before = 0, key_after = 0;
  rig.h.frame(-10, -10, false, [&](PanelContext& ctx) {
    key_section(ctx, nullptr, a, b, std::nullopt, false);
    key_before = vertices_of(dyn::kKey);
  });
  rig.h.frame(-10, -10, false, [&](PanelContext& ctx) {
    key_section(ctx, nullptr, a, b, SidechainSource{"host", 0}, false);
    key_after = vertices_of(dyn::kKey);
  });
  EXPECT_GT(key_after, key_before);
}

TEST(KeySection, NarrowRowLeavesTheToggleOut) {
  KeyRig rig("compressor");
  // The controls take the right 250 px or so: nothing is left for the toggle at 260 wide.
  const KeySectionPlace place = rig.frame(-10, -10, false, ImVec2(0, 0), ImVec2(260, 22), true);
  EXPECT_EQ(place.external_max.x, 0);
  EXPECT_FALSE(place.host_caption);
}

// ---- the graph drag handle ----

// A handle on the de-esser's "freq" over a 12 px strip at x 100..112: 10 Hz per px to the right.
struct HandleRig {
  HandleRig() : h("deesser") {
    h.set_live(index(), 6000);
    h.frame(-10, -10, false, [](PanelContext&) {});  // the toolkit knows its window from the next frame
  }
  uint32_t index() { return h.index("freq"); }
  Response frame(float x, float y, bool down, bool right = false, float dt = 1.0f / 60.0f) {
    Response r;
    h.frame(
        x, y, down,
        [&](PanelContext& ctx) {
          r = graph_handle(
              ctx, snapshot, "freq", "freq", ImVec2(100, 50), ImVec2(112, 350), HandleAxis::Horizontal,
              [](double v, float d, bool) { return v + 10.0 * d; }, ImGuiMouseCursor_ResizeEW);
          cursor = ImGui::GetMouseCursor();
          session =
              memory_get<DragSession>(r.id) ? std::optional(*memory_get<DragSession>(r.id)) : std::nullopt;
          if (after) after(ctx, r);
        },
        right, false, dt);
    return r;
  }
  PortFrames h;
  DeviceSnapshot snapshot;
  ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
  std::optional<DragSession> session;
  std::function<void(PanelContext&, const Response&)> after;
};

TEST(GraphHandle, SnapsByTheUnitsStep) {
  const struct {
    const char* unit;
    double x, want;
  } cases[] = {{"Hz", 1234.5, 1230},   {"Hz", 12345, 12300}, {"Hz", 456.5, 457},  {"Hz", 99.94, 99.9},
               {"Hz", 10049.9, 10000}, {"ms", 123.5, 124},   {"ms", 12.34, 12.3}, {"dB", -18.04, -18.0},
               {"dB", -0.05, -0.1},    {":1", 2.96, 3.0},    {"", 0.125, 0.13},   {"us", 0.124, 0.12},
               {"s", -0.125, -0.13}};
  for (const auto& c : cases) EXPECT_NEAR(handle_snap(c.unit, c.x), c.want, 1e-9) << c.unit << " " << c.x;
}

TEST(GraphHandle, PressAndReleaseWithoutMovingWritesNothing) {
  HandleRig rig;
  rig.frame(106, 200, false);
  EXPECT_EQ(rig.cursor, ImGuiMouseCursor_ResizeEW);  // hovered
  rig.h.drain();
  EXPECT_TRUE(rig.frame(106, 200, true).drag_started);
  EXPECT_TRUE(rig.session.has_value());
  EXPECT_TRUE(rig.frame(106, 200, false).drag_stopped);
  EXPECT_FALSE(rig.session.has_value());
  EXPECT_EQ(events_of(rig.h, "freq"),
            (std::vector<std::pair<int, double>>{{Event::GestureBegin, 0.0}, {Event::GestureEnd, 0.0}}));
  rig.frame(300, 200, false);
  EXPECT_EQ(rig.cursor, ImGuiMouseCursor_Arrow);
}

TEST(GraphHandle, WritesAtMostEvery33MsAndTheReleasedValueAtTheEnd) {
  HandleRig rig;
  rig.frame(106, 200, false);
  rig.frame(106, 200, true);
  rig.h.drain();
  // 12 frames 1/60 s apart, 3 px further each: writes on every second frame only.
  for (int i = 1; i <= 12; ++i) rig.frame(106 + 3.0f * i, 200, true);
  const auto during = events_of(rig.h, "freq");
  EXPECT_EQ(count_type(during, Event::SetValue), 6u);
  EXPECT_EQ(count_type(during, Event::GestureBegin), 0u);
  EXPECT_DOUBLE_EQ(during.back().second, 6000 + 10 * 36);  // the frame at 12 / 60 s wrote
  // One more step, then the release in the next frame: written at the release though the last
  // throttled write was only 1/60 s before.
  rig.frame(106 + 40.0f, 200, true);
  rig.frame(106 + 40.0f, 200, false);
  const auto end = events_of(rig.h, "freq");
  ASSERT_EQ(end.size(), 2u);
  EXPECT_EQ(end[0], std::make_pair(static_cast<int>(Event::SetValue), 6400.0));
  EXPECT_EQ(end[1].first, Event::GestureEnd);
  EXPECT_DOUBLE_EQ(rig.h.live("freq"), 6400);
}

TEST(GraphHandle, ReleaseAtTheStartValueWritesNothingAtTheRelease) {
  HandleRig rig;
  rig.frame(106, 200, false);
  rig.frame(106, 200, true);
  rig.frame(108, 200, true);  // 1/60 s: too soon to write
  rig.frame(106, 200, true);  // back at the start: nothing new to write
  rig.h.drain();
  rig.frame(106, 200, false);
  EXPECT_EQ(events_of(rig.h, "freq"), (std::vector<std::pair<int, double>>{{Event::GestureEnd, 0.0}}));
  EXPECT_FALSE(rig.session.has_value());
}

TEST(GraphHandle, SettlesUntilTheValueArrivesOrHalfASecondPasses) {
  HandleRig rig;
  rig.frame(106, 200, false);
  rig.frame(106, 200, true);
  rig.frame(116, 200, true, false, 0.05f);
  rig.frame(116, 200, false);
  ASSERT_TRUE(rig.session.has_value());
  EXPECT_EQ(rig.session->phase, DragSession::Settling);
  EXPECT_DOUBLE_EQ(rig.session->shown, 6100);
  // The value arrived (the write set it): the next frame drops the record.
  rig.frame(300, 200, false);
  EXPECT_FALSE(rig.session.has_value());

  // Another drag whose value the host then moves elsewhere: the record waits 0.5 s.
  rig.frame(106, 200, false);
  rig.frame(106, 200, true);
  rig.frame(126, 200, true, false, 0.05f);
  rig.frame(126, 200, false);
  rig.h.set_live(rig.index(), 7000);
  for (int i = 0; i < 4; ++i) {
    rig.frame(300, 200, false, false, 0.1f);
    EXPECT_TRUE(rig.session.has_value()) << i;
  }
  rig.frame(300, 200, false, false, 0.11f);
  EXPECT_FALSE(rig.session.has_value());
  EXPECT_DOUBLE_EQ(rig.h.live("freq"), 7000);  // the settle never writes
}

TEST(GraphHandle, DraggingPastTheGraphStopsAtTheRange) {
  for (const auto& [dx, want] : {std::pair{900.0f, 12000.0}, std::pair{-900.0f, 2000.0}}) {
    HandleRig rig;
    rig.frame(106, 200, false);
    rig.frame(106, 200, true);
    rig.frame(106 + dx, 200, true, false, 0.05f);
    rig.frame(106 + dx, 200, false);
    EXPECT_DOUBLE_EQ(rig.h.live("freq"), want) << dx;
  }
}

TEST(GraphHandle, RightClickOpensTheMenuAndLearningPulses) {
  HandleRig rig;
  bool open = false;
  size_t pulse = 0;
  rig.after = [&](PanelContext&, const Response& r) {
    ImGui::PushID(static_cast<int>(r.id));
    open = ImGui::IsPopupOpen("##param-menu");
    ImGui::PopID();
    for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer)
      if ((v.col & 0x00ffffffu) == (rgb_word(92, 214, 255) & 0x00ffffffu)) ++pulse;
  };
  rig.frame(106, 200, false);
  rig.frame(106, 200, false, true);
  rig.frame(106, 200, false);
  EXPECT_TRUE(open);
  EXPECT_EQ(pulse, 0u);
  rig.h.store.learning = rig.index();
  rig.frame(300, 300, false);
  EXPECT_GT(pulse, 0u);
}

TEST(GraphHandle, AParameterTheStoreLacksWritesNothing) {
  PortFrames h("deesser");
  DeviceSnapshot snapshot;
  const auto frame = [&](float x, bool down) {
    h.frame(x, 100, down, [&](PanelContext& ctx) {
      graph_handle(
          ctx, snapshot, "no_such_param", "x", ImVec2(100, 50), ImVec2(112, 150), HandleAxis::Horizontal,
          [](double v, float d, bool) { return v + d; }, ImGuiMouseCursor_ResizeEW);
    });
  };
  frame(106, false);
  frame(106, false);
  h.drain();
  frame(106, true);
  frame(150, true);
  frame(150, false);
  EXPECT_TRUE(h.drain().empty());
}

TEST(GraphHandle, TheLaterHandleTakesThePressWhereTheyOverlap) {
  PortFrames h("compressor");
  DeviceSnapshot snapshot;
  // "thr" first over x 100..112, "knee" second over 104..120: they overlap at 104..112.
  const auto frame = [&](float x, bool down) {
    h.frame(x, 100, down, [&](PanelContext& ctx) {
      graph_handle(
          ctx, snapshot, "threshold_db", "thr", ImVec2(100, 50), ImVec2(112, 150), HandleAxis::Horizontal,
          [](double v, float d, bool) { return v + d; }, ImGuiMouseCursor_ResizeEW);
      graph_handle(
          ctx, snapshot, "knee_db", "knee", ImVec2(104, 92), ImVec2(120, 108), HandleAxis::Horizontal,
          [](double v, float d, bool) { return v - d; }, ImGuiMouseCursor_ResizeEW);
    });
  };
  const auto press_at = [&](float x) {
    h.drain();
    frame(x, false);
    frame(x, false);
    frame(x, true);
    frame(x, false);
    std::vector<std::string> begun;
    for (const Event& e : h.drain())
      if (e.type == Event::GestureBegin) begun.push_back(std::string(e.name));
    return begun;
  };
  EXPECT_EQ(press_at(108), std::vector<std::string>{"knee_db"});
  EXPECT_EQ(press_at(102), std::vector<std::string>{"threshold_db"});
  EXPECT_EQ(press_at(116), std::vector<std::string>{"knee_db"});
  EXPECT_TRUE(press_at(140).empty());
}

}  // namespace
}  // namespace vq
