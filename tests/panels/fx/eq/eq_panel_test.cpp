// The EQ panel without a window, over a fake port: layout and axes, the write rules (type change,
// delete, add arguments), the graph's gestures (drag, Shift, Ctrl, Alt, dynamic handle, double click,
// scroll), the add command's reply, the Delete key, the right-click menu and a warm frame that allocates
// nothing.
// Index of sections:
// [SECTION] Rig and helpers
// [SECTION] Layout and axes
// [SECTION] Value rules and writes
// [SECTION] Curves and the dB grid
// [SECTION] Graph drags
// [SECTION] Double clicks, adds and the selection
// [SECTION] Scrolling
// [SECTION] The Delete key
// [SECTION] The right-click menu
// [SECTION] The strip's layouts
// [SECTION] Allocation
#include "panels/fx/eq/eq_panel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "panels/commands/commands.h"
#include "panels/fx/eq/eq_parts.h"
#include "panels/fx/single_effect.h"
#include "panels/root/root.h"
#include "panels/theme/colour.h"
#include "tests/panels/fake_frames.h"
#include "tests/shell/editor/glyph_check.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

// [SECTION] Rig and helpers

using Event = test::FakeStore::Event;
using Events = std::vector<std::pair<int, double>>;

constexpr double kQ = 0.7071067811865476;

std::string name(int band, const char* field) { return "b" + std::to_string(band) + "_" + field; }

// The EQ row's panel through the dispatcher over (0, 0)..(width, height), with the frame loop's rules:
// job results applied before the panel, gestures closed when no button is held.
struct EqRig {
  explicit EqRig(float w = 1040.0f, float ht = 618.0f) : h(test::catalog_store("eq")), width(w), height(ht) {
    for (SpectrumState& s : state.memory.spectra) s = spectrum_state_new();
    state.project = std::make_shared<ProjectInfo>();
    ImGui::SetCurrentContext(h.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(w, ht);
    // As the editor's GL 3 renderer does: a draw list may pass 65536 vertices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  }

  void frame(float x, float y, bool down, bool right = false, float dt = 1.0f / 60.0f) {
    ImGui::SetCurrentContext(h.imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeyAlt = alt;
    io.MouseWheel = wheel;
    wheel = 0.0f;
    h.frame(
        x, y, down,
        [&](PanelContext& ctx) {
          if (h.services.jobs)
            for (JobResult& r : h.services.jobs->take_all()) receive_job_result(ctx, std::move(r));
          ctx.meter = tap;
          state.memory.tap = ctx.meter;
          const DeviceSnapshot snapshot = h.store.snapshot();
          if (before_panel) before_panel(ctx);
          fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(width, height), snapshot, state.memory, state, 0.0,
                            state.project);
          if (after) after(ctx);
        },
        right, shift, dt);
    if (!ImGui::IsAnyMouseDown()) h.store.close_open_gestures();
  }
  void idle(int n = 1, float dt = 1.0f / 60.0f) {
    for (int i = 0; i < n; ++i) frame(-100, -100, false, false, dt);
  }
  void click(float x, float y) {
    frame(x, y, false);
    frame(x, y, true);
    frame(x, y, false);
  }
  void double_click(float x, float y) {
    frame(x, y, false);
    frame(x, y, true);
    frame(x, y, false);
    frame(x, y, true);
    frame(x, y, false);
  }
  // A double click whose background job replies before the button comes up, as it does at a person's
  // pace: the release frame already sees the new band.
  void double_click_reply_first(float x, float y) {
    frame(x, y, false);
    frame(x, y, true);
    frame(x, y, false);
    frame(x, y, true);
    std::vector<JobResult> done;
    for (int i = 0; i < 20000 && done.empty() && h.services.jobs; ++i) {
      done = h.services.jobs->take_all();
      if (done.empty()) usleep(1000);
    }
    for (JobResult& r : done) h.services.jobs->send(std::move(r));
    frame(x, y, false);
  }
  void right_click(float x, float y) {
    frame(x, y, false);
    frame(x, y, false, true);
    frame(x, y, false);
  }
  // Press at a, move to b in `steps` frames, release there.
  void drag(ImVec2 a, ImVec2 b, int steps = 6) {
    frame(a.x, a.y, false);
    frame(a.x, a.y, true);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      frame(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, true);
    }
    frame(b.x, b.y, false);
  }
  void set(const std::string& n, double v) { h.store.preset(n, v); }
  double live(const std::string& n) { return h.live(n); }
  void band(int n, int type, double freq, double gain, double q = 1.0) {
    set(name(n, "on"), 1);
    set(name(n, "type"), type);
    set(name(n, "freq"), freq);
    set(name(n, "gain"), gain);
    set(name(n, "q"), q);
  }
  Events events_of(const std::string& n) {
    Events out;
    for (const Event& e : drain())
      if (e.name == n) out.emplace_back(e.type, e.value);
    return out;
  }
  // Every event since the last drain, by parameter name.
  std::vector<std::pair<std::string, std::pair<int, double>>> all_events() {
    std::vector<std::pair<std::string, std::pair<int, double>>> out;
    for (const Event& e : drain()) out.push_back({e.name, {e.type, e.value}});
    return out;
  }
  // What the port sent since the last call.
  std::vector<Event> drain() {
    std::vector<Event> out = std::move(h.store.events);
    h.store.events.clear();
    h.store.calls.clear();
    return out;
  }
  EqLayout layout() const { return eq_layout(ImVec2(0, 0), ImVec2(width, height)); }
  EqAxes axes() const {
    const EqLayout l = layout();
    return eq_axes(l.graph_min, l.graph_max, state.eq.range_db);
  }
  EqPanelState& eq() { return state.eq; }

  test::FakeFrames h;
  float width, height;
  EffectPanelState state;
  std::shared_ptr<Tap> tap;
  bool ctrl = false, alt = false, shift = false;
  float wheel = 0.0f;
  std::function<void(PanelContext&)> before_panel, after;
};

Events one_shot(double v) {
  return {{Event::GestureBegin, 0.0}, {Event::SetValue, v}, {Event::GestureEnd, 0.0}};
}

int count(const Events& e, int type) {
  int n = 0;
  for (const auto& [t, v] : e) n += t == type;
  return n;
}

// Waits for the job thread, then runs frames until the reply has been taken.
void settle_job(EqRig& rig) {
  for (int i = 0; i < 4000; ++i) {  // up to 20 s: sanitizer builds on a loaded machine are slow
    rig.idle();
    const bool waiting = rig.h.services.replies.count(std::string(kEqAddJob)) != 0;
    if (!waiting && i > 2 && (rig.eq().selected_band || rig.h.services.status)) return;
    usleep(5000);
  }
}

// [SECTION] Layout and axes

TEST(EqLayoutRules, WideFrom780PointsNarrowBelow) {
  const struct {
    float width;
    bool wide;
    float p, s;
  } cases[] = {{780, true, 12, 52}, {779, false, 8, 88}, {1040, true, 12, 52}, {720, false, 8, 88}};
  for (const auto& c : cases) {
    const EqLayout l = eq_layout(ImVec2(10, 20), ImVec2(10 + c.width, 520));
    EXPECT_EQ(l.wide, c.wide) << c.width;
    EXPECT_FLOAT_EQ(l.header_top, 20 + c.p - 1) << c.width;
    EXPECT_FLOAT_EQ(l.header_bottom, 20 + c.p + 21);
    EXPECT_FLOAT_EQ(l.header_centre, 20 + c.p + 10);
    EXPECT_FLOAT_EQ(l.graph_min.x, 10 + c.p);
    EXPECT_FLOAT_EQ(l.graph_min.y, 20 + c.p + 29);
    EXPECT_FLOAT_EQ(l.graph_max.x, 10 + c.width - c.p);
    EXPECT_FLOAT_EQ(l.graph_max.y, 520 - c.p - c.s - 8) << c.width;
    EXPECT_FLOAT_EQ(l.strip_min.y, 520 - c.p - c.s);
    EXPECT_FLOAT_EQ(l.strip_max.y, 520 - c.p);
    EXPECT_FLOAT_EQ(l.strip_min.x, l.graph_min.x);
    EXPECT_FLOAT_EQ(l.strip_max.x, l.graph_max.x);
  }
}

TEST(EqLayoutRules, AxesAndHandles) {
  const EqAxes ax = eq_axes(ImVec2(12, 41), ImVec2(1028, 497), 12.0f);
  EXPECT_FLOAT_EQ(ax.half, (497 - 41 - 34) / 2.0f);
  EXPECT_FLOAT_EQ(ax.x_of(16), 12);
  EXPECT_NEAR(ax.x_of(24000), 1028, 1e-3);
  EXPECT_NEAR(ax.hz_at(ax.x_of(1000)), 1000, 1e-6 * 1000 + 1e-3);
  EXPECT_FLOAT_EQ(ax.y_of(12), 41 + 14);    // 14 points free at the top
  EXPECT_FLOAT_EQ(ax.y_of(-12), 497 - 20);  // 20 at the bottom
  EXPECT_NEAR(ax.db_at(ax.y_of(-4.5)), -4.5, 1e-5);

  EqBand bell;
  bell.type = kEqBell;
  bell.freq = 1000;
  bell.gain = 30;
  EXPECT_FLOAT_EQ(eq_main_handle(ax, bell, 1.0).y, ax.y_of(12));  // held on the range's edge
  EXPECT_FLOAT_EQ(eq_main_handle(ax, bell, 0.2).y, ax.y_of(6));   // the scale applies first
  EqBand cut = bell;
  cut.type = kEqLowCut;
  EXPECT_FLOAT_EQ(eq_main_handle(ax, cut, 1.0).y, ax.y0);  // no gain control: on the 0 dB line
  EXPECT_FALSE(eq_dynamic_handle(ax, bell, 1.0));
  bell.gain = 3;
  bell.dyn_range = -6;
  EXPECT_FLOAT_EQ(eq_dynamic_handle(ax, bell, 1.0)->y, ax.y_of(-3));
  bell.dyn_range = 0.05;  // a static band
  EXPECT_FALSE(eq_dynamic_handle(ax, bell, 1.0));
}

TEST(EqLayoutRules, NearestBandAndDynamicHit) {
  const EqAxes ax = eq_axes(ImVec2(0, 0), ImVec2(1000, 434), 12.0f);
  std::vector<EqBand> bands(kEqBands);
  for (size_t i : {0u, 1u, 2u}) {
    bands[i].on = true;
    bands[i].freq = 1000;
  }
  bands[3].freq = 1000;  // off: never found
  const ImVec2 h = eq_main_handle(ax, bands[0], 1.0);
  EXPECT_EQ(eq_nearest_band(ax, bands, 1.0, h, std::nullopt),
            std::optional<size_t>(0));                                         // lowest index on a tie
  EXPECT_EQ(eq_nearest_band(ax, bands, 1.0, h, 2), std::optional<size_t>(2));  // the selected one
  EXPECT_EQ(eq_nearest_band(ax, bands, 1.0, ImVec2(h.x + 11.9f, h.y), std::nullopt),
            std::optional<size_t>(0));
  EXPECT_FALSE(eq_nearest_band(ax, bands, 1.0, ImVec2(h.x + 12.0f, h.y), std::nullopt));
  // The selected band reaches 2 points further.
  EXPECT_EQ(eq_nearest_band(ax, bands, 1.0, ImVec2(h.x + 13.0f, h.y), 1), std::optional<size_t>(1));

  bands[0].dyn_range = -8;
  const ImVec2 d = *eq_dynamic_handle(ax, bands[0], 1.0);
  EXPECT_TRUE(eq_band_hit(ax, bands, 1.0, 0, d));
  EXPECT_FALSE(eq_band_hit(ax, bands, 1.0, std::nullopt, d));  // only the selected band's handle
  EXPECT_FALSE(eq_band_hit(ax, bands, 1.0, 0, ImVec2(d.x + 9.0f, d.y)));
  bands[0].dyn_range = -0.5;  // the dynamic handle within 9 points of the main one
  EXPECT_FALSE(eq_band_hit(ax, bands, 1.0, 0, *eq_dynamic_handle(ax, bands[0], 1.0)));
}

// [SECTION] Value rules and writes

TEST(EqValueRules, FrequencyRoundingAndTheTypeADoubleClickAdds) {
  const struct {
    double in, out;
  } freqs[] = {{5, 10},        {47.26, 47.3}, {99.94, 99.9}, {99.96, 100},   {123.4, 123},
               {1234.5, 1230}, {1235, 1240},  {9994, 9990},  {12345, 12300}, {40000, 30000}};
  for (const auto& f : freqs) EXPECT_DOUBLE_EQ(eq_round_freq(f.in), f.out) << f.in;
  const struct {
    double hz;
    uint8_t type;
  } types[] = {{25, kEqLowCut},       {29.9, kEqLowCut},     {30, kEqLowShelf},   {60, kEqLowShelf},
               {90, kEqBell},         {1000, kEqBell},       {9000, kEqBell},     {9001, kEqHighShelf},
               {12000, kEqHighShelf}, {16000, kEqHighShelf}, {16001, kEqHighCut}, {20000, kEqHighCut}};
  for (const auto& t : types) EXPECT_EQ(eq_add_type_for(t.hz), t.type) << t.hz;
  EXPECT_NE(eq_help_text().find("scroll or Ctrl+drag for Q"), std::string::npos) << eq_help_text();
  EXPECT_EQ(eq_help_text().find("Cmd"), std::string::npos);
}

TEST(EqValueRules, AddArgumentsByType) {
  const Json cut = eq_band_add_args("plugin", "plugin", kEqLowCut, 25.04, 5);
  EXPECT_EQ(
      cut, Json::parse(R"({"target":"plugin","plugin":"plugin","freq":25.0,"type":"low_cut","slope":24.0})"));
  const Json bell = eq_band_add_args("plugin", "track", kEqBell, 1234.5, 3.46);
  EXPECT_EQ(bell,
            Json::parse(R"({"target":"plugin","plugin":"track","freq":1230.0,"type":"bell","gain":3.5})"));
  const Json tilt = eq_band_add_args("plugin", "plugin", kEqTilt, 50000, -45);
  EXPECT_EQ(tilt["freq"], 30000.0);
  EXPECT_EQ(tilt["gain"], -30.0);
  EXPECT_EQ(tilt["type"], "tilt");
  const Json odd = eq_band_add_args("plugin", "plugin", kEqBell, NAN, INFINITY);
  EXPECT_TRUE(odd["freq"].is_null());
  EXPECT_TRUE(odd["gain"].is_null());
  EXPECT_EQ(eq_band_add_args("plugin", "plugin", kEqNotch, 500, 6).count("gain"), 0u);
  EXPECT_EQ(eq_band_add_args("plugin", "plugin", kEqHighCut, 18000, 0)["slope"], 24.0);
}

TEST(EqWrites, TypeChangeResetsQAcrossClassesAndSetsSlopeForNewCuts) {
  const struct {
    uint8_t from, to;
    std::optional<double> q, slope;
  } cases[] = {
      {kEqBell, kEqNotch, std::nullopt, std::nullopt},
      {kEqBell, kEqLowShelf, kQ, std::nullopt},
      {kEqBell, kEqLowCut, kQ, 24.0},
      {kEqLowCut, kEqHighCut, std::nullopt, std::nullopt},
      {kEqHighCut, kEqTilt, 0.5, std::nullopt},
      {kEqTilt, kEqBandPass, 1.0, std::nullopt},
      {kEqNotch, kEqHighCut, kQ, 24.0},
  };
  for (const auto& c : cases) {
    EqRig rig;
    rig.band(4, c.from, 500, 2, 3.0);
    rig.set(name(4, "slope"), 48);
    rig.drain();
    rig.h.frame(0, 0, false, [&](PanelContext& ctx) { eq_band_type_change(ctx, 3, c.from, c.to); });
    EXPECT_EQ(rig.live(name(4, "type")), c.to);
    EXPECT_DOUBLE_EQ(rig.live(name(4, "q")), c.q.value_or(3.0)) << int(c.from) << "->" << int(c.to);
    EXPECT_DOUBLE_EQ(rig.live(name(4, "slope")), c.slope.value_or(48.0)) << int(c.from) << "->" << int(c.to);
    const size_t writes = 1 + (c.q ? 1 : 0) + (c.slope ? 1 : 0);
    EXPECT_EQ(rig.drain().size(), 3 * writes);  // each one-shot
  }
  EqRig same;
  same.h.frame(0, 0, false, [&](PanelContext& ctx) { eq_band_type_change(ctx, 0, kEqBell, kEqBell); });
  EXPECT_TRUE(same.drain().empty());
}

TEST(EqWrites, DeleteSwitchesTheBandOffAndKeepsItsSettings) {
  EqRig rig;
  rig.band(5, kEqHighShelf, 4000, -3, 0.9);
  rig.set(name(5, "dyn_range"), -6);
  rig.set(name(5, "bypass"), 1);
  rig.set(name(5, "dyn_thresh"), -20);
  rig.set("solo_band", 5);
  rig.eq().selected_band = 4;
  rig.drain();
  rig.h.frame(0, 0, false, [&](PanelContext& ctx) { eq_delete_band(ctx, rig.eq(), 4); });
  EXPECT_EQ(rig.live(name(5, "on")), 0.0);
  EXPECT_EQ(rig.live(name(5, "bypass")), 0.0);
  EXPECT_EQ(rig.live(name(5, "dyn_range")), 0.0);
  EXPECT_EQ(rig.live("solo_band"), 0.0);  // it was listened to
  EXPECT_EQ(rig.live(name(5, "type")), kEqHighShelf);
  EXPECT_EQ(rig.live(name(5, "freq")), 4000.0);
  EXPECT_EQ(rig.live(name(5, "gain")), -3.0);
  EXPECT_EQ(rig.live(name(5, "q")), 0.9);
  EXPECT_EQ(rig.live(name(5, "dyn_thresh")), -20.0);
  EXPECT_FALSE(rig.eq().selected_band);
  // Another band listened to keeps listening; the selection of another band stays.
  rig.set("solo_band", 2);
  rig.eq().selected_band = 1;
  rig.h.frame(0, 0, false, [&](PanelContext& ctx) { eq_delete_band(ctx, rig.eq(), 4); });
  EXPECT_EQ(rig.live("solo_band"), 2.0);
  EXPECT_EQ(rig.eq().selected_band, std::optional<size_t>(1));
}

// [SECTION] Curves and the dB grid

TEST(EqCurves, DbGridStepsAndLabelsFollowTheRange) {
  const auto labels = [](const EqAxes& ax) {
    std::vector<std::string> out;
    for (const EqDbLine& l : eq_db_grid_lines(ax)) {
      if (!l.labelled) continue;
      char text[16];
      eq_db_label(l.db, text, sizeof text);
      out.emplace_back(text);
    }
    return out;
  };
  const struct {
    float range;
    size_t lines;
    std::vector<std::string> labels;
  } cases[] = {
      {12, 9, {"-12", "-6", "0", "+6", "+12"}},  // a line every 3 dB, labels every 6
      {3, 7, {"-3", "-2", "-1", "0", "+1", "+2", "+3"}},
      {6, 7, {"-6", "-4", "-2", "0", "+2", "+4", "+6"}},
      {30, 7, {"-30", "-20", "-10", "0", "+10", "+20", "+30"}},
  };
  for (const auto& c : cases) {
    const EqAxes ax = eq_axes(ImVec2(12, 41), ImVec2(1028, 497), c.range);
    const std::vector<EqDbLine> lines = eq_db_grid_lines(ax);
    EXPECT_EQ(lines.size(), c.lines) << c.range;
    EXPECT_EQ(labels(ax), c.labels) << c.range;
    for (const EqDbLine& l : lines) {
      EXPECT_FLOAT_EQ(l.y, std::round(ax.y_of(l.db)) + 0.5f);
      EXPECT_EQ(l.line, l.db != 0.0f);  // the 0 dB line is drawn on its own
    }
    // The 14 points left free at the top would put the top label against the graph's outline: it sits
    // below its line, clear of the top edge by the outline and a gap; the one under it stays above its line.
    EXPECT_FLOAT_EQ(lines.back().label_y, lines.back().y + 7.5f) << c.range;
    EXPECT_GT(lines.back().label_y - 6.5f, ax.top + 3.0f) << c.range;
    EXPECT_FLOAT_EQ(lines[lines.size() - 2].label_y, lines[lines.size() - 2].y - 6.5f) << c.range;
  }
}

// The axis ends just past 20 kHz, too near the edge for the shared grid's rule: "20k" still shows at the
// default and the smallest size, left of its line, clear of "10k" and of the lowest dB figure (which at the
// smallest size sits above the frequency labels' row), and the top dB figure clears the graph's top edge;
// no text of the graph is cut or drawn over another.
TEST(EqCurves, TwentyKilohertzAndTheTopFigureReadAtTheDefaultAndSmallestSizes) {
  for (const auto& [w, h] : {std::pair{1040.0f, 618.0f}, std::pair{720.0f, 458.0f}}) {
    EqRig rig(w, h);
    test::DrawnTexts texts;
    rig.after = [&](PanelContext&) { texts = test::drawn_texts_of_window(); };
    rig.idle();
    const EqLayout l = rig.layout();
    const auto find = [&](const std::string& t) -> const test::DrawnText* {
      for (const test::DrawnText& r : texts.runs)
        if (r.text == t && r.x0 >= l.graph_min.x && r.x1 <= l.graph_max.x && r.y0 >= l.graph_min.y &&
            r.y1 <= l.graph_max.y)
          return &r;
      return nullptr;
    };
    const test::DrawnText* top = find("+12");
    ASSERT_NE(top, nullptr) << w;
    EXPECT_GT(top->y0, l.graph_min.y + 3.0f) << w;
    const test::DrawnText *k20 = find("20k"), *k10 = find("10k"), *low = find("-12");
    ASSERT_NE(k10, nullptr) << w;
    ASSERT_NE(low, nullptr) << w;
    ASSERT_NE(k20, nullptr) << w;
    EXPECT_GT(k20->x0, k10->x1 + 3.0f) << w;
    if (k20->y0 < low->y1 && low->y0 < k20->y1) {
      EXPECT_LT(k20->x1 + 3.0f, low->x0) << w;
    }
    for (const std::string& fault : test::unreadable_texts(texts)) ADD_FAILURE() << w << ": " << fault;
  }
}

TEST(EqCurves, LeanPolylineKeepsEveryPointWithinATenthOfAPoint) {
  // A bell's curve: flat tails, a peak, a shelf step and a clamped stretch.
  std::vector<ImVec2> curve;
  for (int i = 0; i <= 508; ++i) {
    const float x = 12.0f + 2.0f * static_cast<float>(i);
    const float u = (x - 400.0f) / 40.0f, w = (x - 800.0f) / 25.0f;
    const float y = 250.0f - 90.0f * std::exp(-u * u) + 30.0f * std::tanh(w) - (x > 950 ? 0.0f : 0.0f);
    curve.emplace_back(x, std::min(y, 270.0f));
  }
  std::vector<ImVec2> lean;
  eq_lean_polyline(curve, lean);
  ASSERT_GE(lean.size(), 2u);
  EXPECT_LT(lean.size(), curve.size() / 2);
  EXPECT_EQ(lean.front().x, curve.front().x);
  EXPECT_EQ(lean.back().x, curve.back().x);
  size_t k = 0;
  for (const ImVec2& p : curve) {
    while (k + 1 < lean.size() && lean[k + 1].x < p.x) ++k;
    const ImVec2 a = lean[k], b = lean[std::min(k + 1, lean.size() - 1)];
    const float t = b.x > a.x ? (p.x - a.x) / (b.x - a.x) : 0.0f;
    EXPECT_NEAR(a.y + t * (b.y - a.y), p.y, kEqLeanEps + 1e-3f) << p.x;
  }
  // A flat line is two points; two points or one stay as they are.
  const std::vector<ImVec2> flat = {{0, 5}, {1, 5}, {2, 5}, {3, 5}};
  eq_lean_polyline(flat, lean);
  EXPECT_EQ(lean.size(), 2u);
  eq_lean_polyline({{0, 1}, {4, 2}}, lean);
  EXPECT_EQ(lean.size(), 2u);
}

// [SECTION] Graph drags

struct DragCase {
  const char* what;
  bool shift, ctrl;
};

TEST(EqGraph, DragMovesTheBandInOneGestureWithSnappedValues) {
  for (const DragCase& c : {DragCase{"plain", false, false}, DragCase{"shift", true, false}}) {
    EqRig rig;
    rig.band(1, kEqBell, 1000, 0);
    rig.idle(2);
    rig.drain();
    const EqAxes ax = rig.axes();
    const ImVec2 h(ax.x_of(1000), ax.y0);
    rig.shift = c.shift;
    rig.drag(h, ImVec2(h.x + 40, h.y - 30));
    const float k = c.shift ? 0.25f : 1.0f;
    const auto evs = rig.all_events();
    Events freq, gain;
    for (const auto& [n, e] : evs) {
      EXPECT_TRUE(n == "b1_freq" || n == "b1_gain") << n;
      (n == "b1_freq" ? freq : gain).push_back(e);
    }
    for (const Events* e : {&freq, &gain}) {
      EXPECT_EQ(count(*e, Event::GestureBegin), 1) << c.what;
      EXPECT_EQ(count(*e, Event::GestureEnd), 1) << c.what;
      EXPECT_EQ(e->front().first, Event::GestureBegin);
      EXPECT_EQ(e->back().first, Event::GestureEnd);
    }
    EXPECT_DOUBLE_EQ(rig.live("b1_freq"), eq_round_freq(ax.hz_at(h.x + k * 40))) << c.what;
    EXPECT_DOUBLE_EQ(rig.live("b1_gain"), eq_round_tenth(ax.db_at(h.y - k * 30))) << c.what;
    EXPECT_EQ(rig.eq().selected_band, std::optional<size_t>(0));
    EXPECT_FALSE(rig.eq().drag);
  }
}

TEST(EqGraph, CtrlDragUpRaisesQOnly) {
  EqRig rig;
  rig.band(2, kEqBell, 300, 4, 1.5);
  rig.idle(2);
  rig.drain();
  const EqAxes ax = rig.axes();
  const ImVec2 h(ax.x_of(300), ax.y_of(4));
  rig.ctrl = true;
  rig.drag(h, ImVec2(h.x + 30, h.y - 100));
  EXPECT_DOUBLE_EQ(rig.live("b2_q"), eq_round_hundredth(1.5 * std::exp(1.2)));
  EXPECT_EQ(rig.live("b2_freq"), 300.0);
  EXPECT_EQ(rig.live("b2_gain"), 4.0);
}

TEST(EqGraph, AltDragListensToTheBandWithinTheSameGesture) {
  EqRig rig;
  rig.band(3, kEqBell, 2000, 0);
  rig.idle(2);
  rig.drain();
  const EqAxes ax = rig.axes();
  const ImVec2 h(ax.x_of(2000), ax.y0);
  rig.alt = true;
  rig.frame(h.x, h.y, false);
  rig.frame(h.x, h.y, true);
  rig.frame(h.x + 20, h.y, true);
  EXPECT_EQ(rig.live("solo_band"), 3.0);  // at the first moved frame
  rig.frame(h.x + 30, h.y, true);
  rig.frame(h.x + 30, h.y, false);
  EXPECT_EQ(rig.live("solo_band"), 0.0);
  const Events solo = rig.events_of("solo_band");
  EXPECT_EQ(
      solo,
      (Events{{Event::GestureBegin, 0}, {Event::SetValue, 3}, {Event::SetValue, 0}, {Event::GestureEnd, 0}}));
}

TEST(EqGraph, DynamicHandleDragsTheRange) {
  EqRig rig;
  rig.band(1, kEqBell, 1000, 3);
  rig.set("b1_dyn_range", -6);
  rig.set("scale", 0.5);
  rig.eq().selected_band = 0;
  rig.idle(2);
  rig.drain();
  const EqAxes ax = rig.axes();
  const ImVec2 d(ax.x_of(1000), ax.y_of((3 - 6) * 0.5));
  rig.drag(d, ImVec2(d.x + 25, d.y + 20));  // sideways travel changes nothing here
  EXPECT_DOUBLE_EQ(rig.live("b1_dyn_range"), eq_round_tenth(ax.db_at(d.y + 20) / 0.5 - 3));
  EXPECT_EQ(rig.live("b1_freq"), 1000.0);
  EXPECT_EQ(rig.live("b1_gain"), 3.0);
}

TEST(EqGraph, WithScaleZeroADragMovesOnlyTheFrequency) {
  EqRig rig;
  rig.band(1, kEqBell, 1000, 9);
  rig.set("scale", 0);
  rig.idle(2);
  rig.drain();
  const EqAxes ax = rig.axes();
  const ImVec2 h(ax.x_of(1000), ax.y0);  // flat on the 0 dB line
  rig.drag(h, ImVec2(h.x - 50, h.y - 60));
  EXPECT_DOUBLE_EQ(rig.live("b1_freq"), eq_round_freq(ax.hz_at(h.x - 50)));
  EXPECT_EQ(rig.live("b1_gain"), 9.0);
}

// The handle of a band beyond the shown range sits on its edge: a drag without vertical travel leaves the
// level exactly as it was, and vertical travel moves it from the band's own value.
TEST(EqGraph, OnlyVerticalTravelMovesTheLevelFromTheBandsOwnValue) {
  const struct {
    const char* what;
    float range_db;
    double gain, scale, dyn_range;
    bool dynamic;  // drags the dynamic handle, whose level is dyn_range
  } cases[] = {{"+9 at range 3", 3, 9, 1, 0, false},
               {"+20 at range 12", 12, 20, 1, 0, false},
               {"-10 at range 6", 6, -10, 1, 0, false},
               {"+10 at scale 150%", 12, 10, 1.5, 0, false},
               {"4.04 inside the range", 12, 4.04, 1, 0, false},
               {"dynamic -12 below -6", 12, -6, 1, -12, true}};
  for (const auto& c : cases)
    for (const int travel : {0, 1, 20}) {  // 1: out and back to the press's height
      EqRig rig;
      rig.band(1, kEqBell, 1000, c.gain);
      rig.set("b1_dyn_range", c.dyn_range);
      rig.set("scale", c.scale);
      rig.eq().range_db = c.range_db;
      if (c.dynamic) rig.eq().selected_band = 0;
      rig.idle(2);
      rig.drain();
      const EqAxes ax = rig.axes();
      EqBand drawn;
      drawn.on = true;
      drawn.gain = c.gain;
      drawn.dyn_range = c.dyn_range;
      const ImVec2 h =
          c.dynamic ? *eq_dynamic_handle(ax, drawn, c.scale) : eq_main_handle(ax, drawn, c.scale);
      const std::string level = c.dynamic ? "b1_dyn_range" : "b1_gain";
      const double start = c.dynamic ? c.dyn_range : c.gain;
      // Towards the range: down for a level above it, up for one below.
      const float dy = start > 0 ? 20.0f : -20.0f;
      const ImVec2 end(h.x + 80, h.y + (travel == 20 ? dy : 0.0f));
      rig.frame(h.x, h.y, false);
      rig.frame(h.x, h.y, true);
      if (travel == 1) rig.frame(h.x + 40, h.y + dy, true);
      for (int i = 1; i <= 4; ++i) rig.frame(h.x + (end.x - h.x) * i / 4, h.y + (end.y - h.y) * i / 4, true);
      rig.frame(end.x, end.y, false);
      const std::string at = std::string(c.what) + ", vertical travel " + std::to_string(travel);
      if (travel == 20) {
        EXPECT_DOUBLE_EQ(rig.live(level), eq_round_tenth(start - dy / ax.half * c.range_db / c.scale)) << at;
      } else {
        EXPECT_EQ(rig.live(level), start) << at;
      }
      if (!c.dynamic) {
        EXPECT_DOUBLE_EQ(rig.live("b1_freq"), eq_round_freq(ax.hz_at(h.x + 80))) << at;
      }
    }
}

// [SECTION] Double clicks, adds and the selection

TEST(EqGraph, DoubleClickOnEmptyGraphAddsTheTypeOfItsFrequency) {
  const struct {
    double hz, db;
    uint8_t type;
    std::optional<double> slope;
  } cases[] = {{25, 6, kEqLowCut, 24.0},
               {20000, 6, kEqHighCut, 24.0},
               {60, 6, kEqLowShelf, std::nullopt},
               {12000, 6, kEqHighShelf, std::nullopt},
               {1000, 6, kEqBell, std::nullopt},
               {1000, 0.45, kEqBell, std::nullopt}};  // within 4 % of the range: exactly 0 dB
  for (const auto& c : cases) {
    EqRig rig;
    const EqAxes ax = rig.axes();
    // The toolkit floors the pointer to whole points.
    const float x = std::floor(ax.x_of(c.hz)), y = std::floor(ax.y_of(c.db));
    rig.double_click_reply_first(x, y);
    settle_job(rig);
    EXPECT_EQ(rig.eq().selected_band, std::optional<size_t>(0)) << c.hz;
    EXPECT_EQ(rig.live("b1_on"), 1.0) << c.hz;
    EXPECT_EQ(rig.live("b1_type"), c.type) << c.hz;
    EXPECT_DOUBLE_EQ(rig.live("b1_freq"), eq_round_freq(ax.hz_at(x))) << c.hz;
    const bool gain_type = eq_gain_type(c.type);
    const double db = ax.db_at(y);
    EXPECT_DOUBLE_EQ(rig.live("b1_gain"), gain_type && std::fabs(db) >= 0.48 ? eq_round_tenth(db) : 0.0)
        << c.hz;
    EXPECT_EQ(rig.live("b1_slope"), c.slope.value_or(12.0)) << c.hz;
    EXPECT_EQ(rig.live("b2_on"), 0.0);
  }
}

TEST(EqGraph, DoubleClickOnABellFlattensItAndOnANotchDoesNothing) {
  EqRig rig;
  rig.band(1, kEqBell, 500, 4);
  rig.band(2, kEqNotch, 5000, 0);
  rig.idle(2);
  rig.drain();
  const EqAxes ax = rig.axes();
  rig.double_click(ax.x_of(500), ax.y_of(4));
  EXPECT_EQ(rig.events_of("b1_gain"), one_shot(0));
  rig.double_click(ax.x_of(5000), ax.y0);
  EXPECT_TRUE(rig.drain().empty());
  EXPECT_EQ(rig.eq().selected_band, std::optional<size_t>(1));  // the click selects it
  EXPECT_EQ(rig.live("b3_on"), 0.0);
}

TEST(EqGraph, AllBandsInUseShowTheRefusalAndKeepTheSelection) {
  EqRig rig;
  for (int n = 1; n <= 24; ++n) rig.band(n, kEqBell, 20 + n, 0);  // all crowded at the far left
  rig.eq().selected_band = 5;
  rig.idle(2);
  const EqAxes ax = rig.axes();
  rig.frame(ax.x_of(3000), ax.y_of(5), false);
  rig.frame(ax.x_of(3000), ax.y_of(5), true);
  rig.frame(ax.x_of(3000), ax.y_of(5), false);
  rig.eq().selected_band = 5;  // the first click found no band there
  rig.frame(ax.x_of(3000), ax.y_of(5), true);
  rig.drain();
  for (int i = 0; i < 400 && !rig.h.services.status; ++i) {
    rig.frame(ax.x_of(3000), ax.y_of(5), true);
    usleep(5000);
  }
  ASSERT_TRUE(rig.h.services.status);
  EXPECT_EQ(rig.h.services.status->text,
            "all 24 EQ bands are in use \xE2\x80\x94 turn one off first (bN_on = 0)");
  EXPECT_TRUE(rig.h.services.status->error);
  EXPECT_EQ(rig.eq().selected_band, std::optional<size_t>(5));
  EXPECT_TRUE(rig.drain().empty());
}

TEST(EqGraph, AddReplyDecidesTheSelection) {
  EqRig rig;
  rig.band(7, kEqBell, 1000, 0);
  rig.band(1, kEqBell, 100, 0);  // the first and last bands, for the ends of the range
  rig.band(24, kEqBell, 10000, 0);
  const std::string job(kEqAddJob);
  rig.h.services.replies.insert_or_assign(job, CommandReply::value(Json::parse(R"({"band":7})")));
  rig.idle();
  EXPECT_EQ(rig.eq().selected_band, std::optional<size_t>(6));
  rig.h.services.replies.insert_or_assign(job, CommandReply::error("no room"));
  rig.idle();
  EXPECT_EQ(rig.eq().selected_band, std::optional<size_t>(6));  // an error keeps it
  ASSERT_TRUE(rig.h.services.status);
  EXPECT_EQ(rig.h.services.status->text, "no room");
  for (const auto& [reply, band] :
       {std::pair{R"({"band":1})", size_t{0}}, std::pair{R"({"band":24})", size_t{23}}}) {
    rig.h.services.replies.insert_or_assign(job, CommandReply::value(Json::parse(reply)));
    rig.idle();
    EXPECT_EQ(rig.eq().selected_band, std::optional<size_t>(band)) << reply;
  }
  for (const char* reply : {R"({"band":0})", R"({"band":25})", R"({"band":"7"})", R"({"band":7.0})",
                            R"({"band":-3})", R"({"other":1})", "[7]", "7"}) {
    rig.eq().selected_band = 6;
    rig.h.services.replies.insert_or_assign(job, CommandReply::value(Json::parse(reply)));
    rig.idle();
    EXPECT_FALSE(rig.eq().selected_band) << reply;
  }
}

TEST(EqGraph, AnotherDeviceDropsTheDragAndAnOffSelection) {
  EqRig rig;
  rig.band(2, kEqBell, 1000, 0);
  rig.idle();
  rig.eq().drag = EqBandDrag{};
  rig.eq().selected_band = 1;
  rig.eq().device_key = "another";
  rig.idle();
  EXPECT_EQ(rig.eq().device_key, "plugin");
  EXPECT_FALSE(rig.eq().drag);
  EXPECT_EQ(rig.eq().selected_band, std::optional<size_t>(1));  // still on
  rig.set("b2_on", 0);
  rig.eq().device_key = "another";
  rig.idle();
  EXPECT_FALSE(rig.eq().selected_band);
}

// [SECTION] Scrolling

TEST(EqGraph, TenScrollStepsWithinHalfASecondKeepOneDragTag) {
  EqRig rig;
  rig.band(1, kEqBell, 1000, 0, 1.0);
  rig.idle(2);
  rig.drain();
  const EqAxes ax = rig.axes();
  const float x = ax.x_of(1000), y = ax.y0;
  rig.frame(x, y, false);
  const uint64_t first = drag_counter().load();
  double q = 1.0;
  for (int i = 0; i < 10; ++i) {
    rig.wheel = 1.0f;
    rig.frame(x, y, false, false, 0.1f);
    q = eq_round_hundredth(std::min(q * std::exp(0.006 * kListScrollPerNotch), 40.0));
    EXPECT_EQ(rig.eq().scroll_gesture, first) << i;
  }
  EXPECT_EQ(drag_counter().load(), first + 1);  // one "ui-N" for the whole burst
  EXPECT_DOUBLE_EQ(rig.live("b1_q"), q);
  // The frame loop closed the host gesture after every step (no button held): the tag outlives them.
  const Events e = rig.events_of("b1_q");
  EXPECT_EQ(count(e, Event::GestureBegin), 10);
  EXPECT_EQ(count(e, Event::GestureEnd), 10);
  EXPECT_EQ(count(e, Event::SetValue), 10);
  // After a pause of a second, a new burst gets a new tag; scrolling down narrows again.
  rig.frame(x, y, false, false, 1.0f);
  rig.wheel = -1.0f;
  rig.frame(x, y, false, false, 0.1f);
  EXPECT_EQ(rig.eq().scroll_gesture, first + 1);
  EXPECT_LT(rig.live("b1_q"), q);
}

TEST(EqGraph, ScrollTakesTheSelectedBandWhenNoneIsUnderThePointer) {
  EqRig rig;
  rig.band(4, kEqNotch, 800, 0, 4.0);
  rig.eq().selected_band = 3;
  rig.idle(2);
  const EqAxes ax = rig.axes();
  rig.wheel = -1.0f;
  rig.frame(ax.x_of(100), ax.y_of(6), false);
  EXPECT_DOUBLE_EQ(rig.live("b4_q"), eq_round_hundredth(4.0 * std::exp(-0.006 * kListScrollPerNotch)));
}

// [SECTION] The Delete key

TEST(EqDeleteKey, OnlyWithinAQuarterSecondOfTheGraph) {
  EqRig rig;
  rig.band(1, kEqBell, 1000, 3);
  rig.eq().selected_band = 0;
  rig.eq().last_graph_time = 10.0;
  auto meter = Tap::make(2, 64);
  const auto press = [&](double now) {
    PanelContext ctx{rig.h.store, rig.h.services, nullptr, now, rig.h.fonts, rig.h.probe};
    eq_delete_key(ctx, rig.eq(), "eq", meter);
  };
  press(10.3);
  EXPECT_EQ(rig.live("b1_on"), 1.0);
  EXPECT_EQ(meter.use_count(), 1);  // the hook's copy is gone
  press(10.25);
  EXPECT_EQ(rig.live("b1_on"), 0.0);
  EXPECT_FALSE(rig.eq().selected_band);
}

// The editor root over the EQ row, with Delete pressed in a frame.
struct RootRig {
  RootRig() : panel(make_panel_state(PanelRow{"eq", true})) {
    ImGui::SetCurrentContext(rig.h.imgui);
    ImGui::GetIO().KeyMap[ImGuiKey_Delete] = 7;
    ImGui::GetIO().KeyMap[ImGuiKey_Backspace] = 8;
  }
  void frame(float x, float y, bool down, bool del = false, bool backspace = false) {
    ImGui::SetCurrentContext(rig.h.imgui);
    ImGui::GetIO().KeysDown[7] = del;
    ImGui::GetIO().KeysDown[8] = backspace;
    rig.h.frame(x, y, down,
                [&](PanelContext& ctx) { editor_root(panel, ctx, editor_palette(panel), 1040, 640); });
  }
  EqRig rig;
  PanelState panel;
};

TEST(EqDeleteKey, TheRootDeletesUnlessATextFieldHasTheKeyboard) {
  RootRig r;
  r.rig.band(1, kEqBell, 1000, 3);
  r.panel.effect->eq.selected_band = 0;
  const EqAxes ax = r.rig.axes();
  const float x = ax.x_of(3000), y = ax.y_of(-8);  // over the graph, away from the band
  r.frame(x, y, false);
  // Double-clicking the FREQ field starts typing there: Delete edits the text, not the band.
  const EqLayout lay = r.rig.layout();
  const float fx = lay.graph_min.x + 12 + 30 + 110 + 40, fy = lay.strip_min.y + 8 + 24;
  r.frame(fx, fy, false);
  r.frame(fx, fy, true);
  r.frame(fx, fy, false);
  r.frame(fx, fy, true);
  r.frame(fx, fy, false);
  r.frame(fx, fy, false);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  r.frame(fx, fy, false, true);
  r.frame(fx, fy, false, false);
  EXPECT_EQ(r.rig.live("b1_on"), 1.0);
  // Escape the field with a click on the graph; then Delete takes the band.
  r.frame(x, y, true);
  r.frame(x, y, false);
  r.frame(x, y, false);
  ASSERT_FALSE(ImGui::GetIO().WantTextInput);
  r.panel.effect->eq.selected_band = 0;
  r.frame(x, y, false, true);
  EXPECT_EQ(r.rig.live("b1_on"), 0.0);
  EXPECT_EQ(r.rig.live("b1_freq"), 1000.0);
  // Backspace does the same.
  r.rig.set("b1_on", 1);
  r.panel.effect->eq.selected_band = 0;
  r.frame(x, y, false);
  r.frame(x, y, false, false, true);
  EXPECT_EQ(r.rig.live("b1_on"), 0.0);
}

// [SECTION] The right-click menu

const EqMenuRow* menu_row(std::string_view label) {
  for (const EqMenuRow& r : eq_menu_rows())
    if (r.label == label) return &r;
  return nullptr;
}

std::vector<std::string> menu_labels() {
  std::vector<std::string> out;
  for (const EqMenuRow& r : eq_menu_rows()) out.push_back(r.label);
  return out;
}

// Opens the menu at (x, y) and lets it settle.
void open_menu(EqRig& rig, float x, float y) {
  rig.right_click(x, y);
  for (int i = 0; i < 3; ++i) rig.frame(x, y, false);
}

// Clicks a row of the open menu (a submenu row opens it).
void menu_click(EqRig& rig, std::string_view label) {
  const EqMenuRow* row = menu_row(label);
  ASSERT_NE(row, nullptr) << label;
  const EqMenuRow r = *row;
  const float x = (r.min.x + r.max.x) / 2, y = (r.min.y + r.max.y) / 2;
  rig.frame(x, y, false);
  rig.frame(x, y, false);
  rig.frame(x, y, true);
  rig.frame(x, y, false);
  rig.frame(x, y, false);
  rig.frame(x, y, false);
}

TEST(EqMenu, EmptyGraphOffersTheTypesAtThePointer) {
  EqRig rig;
  rig.set("scale", 0.5);
  const EqAxes ax = rig.axes();
  open_menu(rig, ax.x_of(1250), ax.y_of(2));
  EXPECT_NEAR(rig.eq().menu_freq, 1250, 5);
  EXPECT_NEAR(rig.eq().menu_gain, 4, 0.05);  // the height divided by the scale
  EXPECT_FALSE(rig.eq().menu_band);
  const std::vector<std::string> want = {"Add a band at " + format_hz(rig.eq().menu_freq),
                                         "Bell",
                                         "Low Shelf",
                                         "High Shelf",
                                         "Low Cut",
                                         "High Cut",
                                         "Notch",
                                         "Band Pass",
                                         "Tilt"};
  EXPECT_EQ(menu_labels(), want);
  menu_click(rig, "Tilt");
  settle_job(rig);
  EXPECT_EQ(rig.live("b1_on"), 1.0);
  EXPECT_EQ(rig.live("b1_type"), kEqTilt);
  EXPECT_DOUBLE_EQ(rig.live("b1_freq"), eq_round_freq(rig.eq().menu_freq));
  EXPECT_DOUBLE_EQ(rig.live("b1_gain"), eq_round_tenth(rig.eq().menu_gain));
  EXPECT_EQ(rig.live("b1_q"), 0.5);
  EXPECT_EQ(rig.eq().selected_band, std::optional<size_t>(0));
}

TEST(EqMenu, BandSectionsByType) {
  const struct {
    uint8_t type;
    std::vector<std::string> items;
  } cases[] = {
      {kEqLowCut, {"Type", "Slope", "Placement", "Bypass band", "Listen to band", "Delete band"}},
      {kEqNotch, {"Type", "Placement", "Bypass band", "Listen to band", "Delete band"}},
      {kEqBandPass, {"Type", "Placement", "Bypass band", "Listen to band", "Delete band"}},
      {kEqBell, {"Type", "Placement", "Dynamic", "Bypass band", "Listen to band", "Delete band"}},
      {kEqTilt, {"Type", "Placement", "Dynamic", "Bypass band", "Listen to band", "Delete band"}},
  };
  for (const auto& c : cases) {
    EqRig rig;
    rig.band(3, c.type, 80, 0);
    rig.set("b3_slope", 24);
    rig.idle();
    const EqAxes ax = rig.axes();
    open_menu(rig, ax.x_of(80), ax.y0);
    EXPECT_EQ(rig.eq().menu_band, std::optional<size_t>(2));
    EXPECT_EQ(rig.eq().selected_band, std::optional<size_t>(2));
    std::vector<std::string> want = {"Band 3  \xC2\xB7  80.0 Hz"};
    want.insert(want.end(), c.items.begin(), c.items.end());
    EXPECT_EQ(menu_labels(), want) << int(c.type);
  }
}

TEST(EqMenu, SlopeSubmenuHighlightsTheBandsSlopeAndWritesTheChoice) {
  EqRig rig;
  rig.band(3, kEqLowCut, 80, 0);
  rig.set("b3_slope", 24);
  rig.idle();
  const EqAxes ax = rig.axes();
  open_menu(rig, ax.x_of(80), ax.y0);
  menu_click(rig, "Slope");
  ASSERT_NE(menu_row("24 dB/oct"), nullptr);
  for (const EqMenuRow& r : eq_menu_rows())
    if (r.label.find("dB/oct") != std::string::npos) {
      EXPECT_EQ(r.highlighted, r.label == "24 dB/oct") << r.label;
    }
  rig.drain();
  menu_click(rig, "48 dB/oct");
  EXPECT_EQ(rig.events_of("b3_slope"), one_shot(48));
}

TEST(EqMenu, TogglesAndTypes) {
  const auto on_band = [](auto setup, const char* submenu, const char* item, auto check) {
    EqRig rig;
    rig.band(5, kEqBell, 1000, 2);
    setup(rig);
    rig.idle();
    const EqAxes ax = rig.axes();
    const EqBand b = eq_band_from_params(rig.h.store.snapshot().params, 4);
    open_menu(rig, ax.x_of(1000), eq_main_handle(ax, b, 1.0).y);
    ASSERT_EQ(rig.eq().menu_band, std::optional<size_t>(4));
    if (submenu) menu_click(rig, submenu);
    rig.drain();
    menu_click(rig, item);
    check(rig);
  };
  // Dynamic: 0.04 dB is static (not highlighted) and becomes -6; 3 dB is dynamic and becomes static.
  on_band([](EqRig& r) { r.set("b5_dyn_range", 0.04); }, nullptr, "Dynamic",
          [](EqRig& r) { EXPECT_EQ(r.live("b5_dyn_range"), -6.0); });
  on_band([](EqRig& r) { r.set("b5_dyn_range", 3); }, nullptr, "Dynamic",
          [](EqRig& r) { EXPECT_EQ(r.live("b5_dyn_range"), 0.0); });
  // Bypass of a bypassed band: bypass 0 and on 1 in one write.
  on_band([](EqRig& r) { r.set("b5_bypass", 1); }, nullptr, "Bypass band",
          [](EqRig& r) {
            const auto evs = r.all_events();
            ASSERT_EQ(evs.size(), 6u);
            EXPECT_EQ(evs[1].first, "b5_bypass");
            EXPECT_EQ(evs[1].second.second, 0.0);
            EXPECT_EQ(r.live("b5_on"), 1.0);
          });
  // Listen while band 2 is listened to, then again once highlighted.
  on_band([](EqRig& r) { r.set("solo_band", 2); }, nullptr, "Listen to band",
          [](EqRig& r) { EXPECT_EQ(r.events_of("solo_band"), one_shot(5)); });
  on_band([](EqRig& r) { r.set("solo_band", 5); }, nullptr, "Listen to band",
          [](EqRig& r) { EXPECT_EQ(r.events_of("solo_band"), one_shot(0)); });
  // Types: the same one writes nothing; High Cut from Bell brings its Q and slope 24.
  on_band([](EqRig&) {}, "Type", "Bell", [](EqRig& r) { EXPECT_TRUE(r.drain().empty()); });
  on_band([](EqRig&) {}, "Type", "High Cut",
          [](EqRig& r) {
            EXPECT_EQ(r.live("b5_type"), kEqHighCut);
            EXPECT_EQ(r.live("b5_q"), kQ);
            EXPECT_EQ(r.live("b5_slope"), 24.0);
          });
  on_band([](EqRig& r) { r.set("b5_type", kEqHighCut); }, "Type", "Low Cut",
          [](EqRig& r) {
            EXPECT_EQ(r.events_of("b5_type"), one_shot(kEqLowCut));
            EXPECT_EQ(r.live("b5_slope"), 12.0);
          });
  on_band([](EqRig&) {}, "Placement", "Side",
          [](EqRig& r) { EXPECT_EQ(r.events_of("b5_place"), one_shot(4)); });
  // Delete while listening: off, bypass and range cleared, solo 0, selection gone.
  on_band([](EqRig& r) { r.set("solo_band", 5); }, nullptr, "Delete band",
          [](EqRig& r) {
            EXPECT_EQ(r.live("b5_on"), 0.0);
            EXPECT_EQ(r.live("solo_band"), 0.0);
            EXPECT_EQ(r.live("b5_gain"), 2.0);
            EXPECT_FALSE(r.eq().selected_band);
          });
}

TEST(EqMenu, ABandSwitchedOffWhileOpenTurnsItIntoTheAddSection) {
  EqRig rig;
  rig.band(2, kEqNotch, 600, 0);
  rig.idle();
  const EqAxes ax = rig.axes();
  open_menu(rig, ax.x_of(600), ax.y0);
  ASSERT_EQ(menu_labels().front(), "Band 2  \xC2\xB7  600 Hz");
  rig.set("b2_on", 0);
  rig.idle(2);
  EXPECT_EQ(menu_labels().front(), "Add a band at " + format_hz(rig.eq().menu_freq));
}

// [SECTION] The strip's layouts

TEST(EqStrip, PlacementSitsBesideQWhenWideAndOnASecondRowWhenNarrow) {
  // Wide: TYPE +30, FREQ +110, NOTE +90, GAIN +72 and +82, then Q; PLACEMENT 70 after Q's x. At 780 the
  // wide row would run into Bypass even without the note name and takes the narrow sizes on one row:
  // TYPE +26, FREQ +86, NOTE +72, GAIN +72 and +66, PLACEMENT 56 after Q. Narrow: PLACEMENT on a second
  // row.
  const struct {
    float width, place, row, place_w;
  } cases[] = {{1040, 30 + 110 + 90 + 72 + 82 + 70, 8, 150},
               {780, 26 + 86 + 72 + 72 + 66 + 56, 8, 136},
               {779, 0, 6 + 42, 136}};
  for (const auto& c : cases) {
    EqRig rig(c.width, 500);
    rig.band(1, kEqBell, 1000, 0);
    rig.eq().selected_band = 0;
    rig.idle(2);
    rig.drain();
    const EqLayout lay = rig.layout();
    const float xp = lay.graph_min.x + 12 + c.place;
    rig.click(xp + c.place_w * 4.5f / 5, lay.strip_min.y + c.row + 24);  // "S"
    EXPECT_EQ(rig.events_of("b1_place"), one_shot(4)) << c.width;
  }
}

TEST(EqStrip, DynamicAndBypassWrites) {
  EqRig rig;
  rig.band(1, kEqBell, 1000, 0);
  rig.eq().selected_band = 0;
  rig.idle(2);
  rig.drain();
  const EqLayout lay = rig.layout();
  const float x0 = lay.graph_min.x + 12, r1 = lay.strip_min.y + 8;
  const float xd = x0 + 30 + 110 + 90 + 72 + 82 + 70 + 164;
  rig.click(xd + 31, r1 + 24);
  EXPECT_EQ(rig.events_of("b1_dyn_range"), one_shot(-6));
  rig.idle();
  // Bypass: 54 wide, ending 4 left of Listen (50 wide), which ends 4 left of the delete button.
  const float byp1 = lay.graph_max.x - 34 - 4 - 50 - 4;
  rig.click(byp1 - 27, r1 + 24);
  const auto evs = rig.all_events();
  ASSERT_EQ(evs.size(), 6u);
  EXPECT_EQ(rig.live("b1_bypass"), 1.0);
  EXPECT_EQ(rig.live("b1_on"), 1.0);
}

struct StripBand {
  const char* what;
  uint8_t type;
  double dyn_range;
};
constexpr StripBand kStripBands[] = {{"dynamic bell", kEqBell, -6}, {"static bell", kEqBell, 0},
                                     {"low cut", kEqLowCut, 0},     {"high cut", kEqHighCut, 0},
                                     {"notch", kEqNotch, 0},        {"dynamic low shelf", kEqLowShelf, -6},
                                     {"dynamic tilt", kEqTilt, 4}};

EqBand strip_band(const StripBand& b) {
  EqBand band;
  band.on = true;
  band.type = b.type;
  band.gain = 6;
  band.dyn_range = b.dyn_range;
  return band;
}

using Spot = std::pair<const char*, EqStripSpots::Box>;
std::vector<Spot> shown_spots(const EqStripSpots& s) {
  std::vector<Spot> out;
  for (const Spot& e : {Spot{"type", s.type},
                        {"freq", s.freq},
                        {"note", s.note},
                        {"gain", s.gain},
                        {"slope", s.slope},
                        {"q", s.q},
                        {"place", s.place},
                        {"dyn", s.dyn},
                        {"thresh", s.thresh},
                        {"range", s.range},
                        {"now", s.now},
                        {"delete", s.del},
                        {"listen", s.listen},
                        {"bypass", s.bypass}})
    if (e.second.shown()) out.push_back(e);
  return out;
}

TEST(EqStrip, EveryControlOfAWideRowIsInsideTheStripAndClearOfTheOthers) {
  const float widest = 2000;
  for (const float width : {780.0f, 800.5f, 862.0f, 900.0f, 960.0f, 1000.0f, 1025.5f, 1026.0f, 1040.0f}) {
    const EqLayout lay = eq_layout(ImVec2(0, 0), ImVec2(width, 500));
    const EqLayout far = eq_layout(ImVec2(0, 0), ImVec2(widest, 500));
    for (const StripBand& b : kStripBands) {
      const std::string at = std::string(b.what) + " at " + std::to_string(width);
      const std::vector<Spot> spots = shown_spots(eq_strip_spots(lay, strip_band(b)));
      for (const auto& [what, box] : spots) {
        EXPECT_GE(box.min.x, lay.strip_min.x) << what << ", " << at;
        EXPECT_LE(box.max.x, lay.strip_max.x) << what << ", " << at;
        EXPECT_GE(box.min.y, lay.strip_min.y) << what << ", " << at;
        EXPECT_LE(box.max.y, lay.strip_max.y) << what << ", " << at;
      }
      for (size_t i = 0; i < spots.size(); ++i)
        for (size_t j = i + 1; j < spots.size(); ++j) {
          const auto& a = spots[i].second;
          const auto& c = spots[j].second;
          const bool overlap =
              a.min.x < c.max.x && c.min.x < a.max.x && a.min.y < c.max.y && c.min.y < a.max.y;
          EXPECT_FALSE(overlap) << spots[i].first << " and " << spots[j].first << ", " << at;
        }
      // Every control of the widest row is still there; only the readouts may give way.
      const EqStripSpots wide = eq_strip_spots(far, strip_band(b));
      std::vector<std::string> controls, wide_controls;
      for (const auto& [what, box] : spots)
        if (std::string(what) != "note" && std::string(what) != "now") controls.emplace_back(what);
      for (const auto& [what, box] : shown_spots(wide))
        if (std::string(what) != "note" && std::string(what) != "now") wide_controls.emplace_back(what);
      EXPECT_EQ(controls, wide_controls) << at;
      // From the width that holds the wide row nothing moves: the run keeps its place from the left, the
      // buttons theirs from the right.
      if (width >= 1026) {
        const EqStripSpots s = eq_strip_spots(lay, strip_band(b));
        EXPECT_FALSE(s.compact) << at;
        for (const auto& [what, box] : shown_spots(s)) {
          if (std::string(what) == "now") continue;
          const bool right =
              std::string(what) == "delete" || std::string(what) == "listen" || std::string(what) == "bypass";
          const float shift = right ? widest - width : 0.0f;
          EqStripSpots::Box same{};
          for (const auto& [w, bx] : shown_spots(wide))
            if (std::string(w) == what) same = bx;
          EXPECT_EQ(box.min.x + shift, same.min.x) << what << ", " << at;
          EXPECT_EQ(box.max.x + shift, same.max.x) << what << ", " << at;
        }
      }
    }
  }
}

// A click on the middle of each control of the row reaches that control and no other: nothing else is
// written, and the band is still on, not bypassed and not listened to unless that was the control.
TEST(EqStrip, AClickOnEachControlReachesThatControlAtEveryWideWidth) {
  const struct {
    const char* what;
    std::vector<std::string> writes;  // the names the click may write
  } controls[] = {{"type", {}},
                  {"freq", {"b1_freq"}},
                  {"gain", {"b1_gain"}},
                  {"slope", {}},
                  {"q", {"b1_q"}},
                  {"place", {"b1_place"}},
                  {"dyn", {"b1_dyn_range"}},
                  {"thresh", {"b1_dyn_thresh"}},
                  {"range", {"b1_dyn_range"}},
                  {"bypass", {"b1_bypass", "b1_on"}},
                  {"listen", {"solo_band"}},
                  {"delete", {"b1_on", "b1_bypass", "b1_dyn_range"}}};
  for (const float width : {780.0f, 900.0f, 1000.0f, 1040.0f})
    for (const StripBand& b : kStripBands)
      for (const auto& c : controls) {
        EqRig rig(width, 500);
        rig.band(1, b.type, 1000, 6);
        rig.set("b1_dyn_range", b.dyn_range);
        rig.eq().selected_band = 0;
        rig.idle(2);
        rig.drain();
        const EqStripSpots s = eq_strip_spots(rig.layout(), strip_band(b));
        EqStripSpots::Box box{};
        for (const auto& [what, bx] : shown_spots(s))
          if (std::string(what) == c.what) box = bx;
        if (!box.shown()) continue;
        const std::string at = std::string(c.what) + " of the " + b.what + " at " + std::to_string(width);
        // PLACEMENT: its last segment, "S", which is not the band's.
        const float x = std::string(c.what) == "place" ? box.min.x + (box.max.x - box.min.x) * 0.9f
                                                       : (box.min.x + box.max.x) * 0.5f;
        rig.click(x, box.max.y - 12);  // every control of the row takes its value line
        for (const auto& [n, e] : rig.all_events())
          EXPECT_NE(std::find(c.writes.begin(), c.writes.end(), n), c.writes.end()) << n << ": " << at;
        const std::string what = c.what;
        EXPECT_EQ(rig.live("b1_on"), what == "delete" ? 0.0 : 1.0) << at;
        EXPECT_EQ(rig.live("b1_bypass"), what == "bypass" ? 1.0 : 0.0) << at;
        EXPECT_EQ(rig.live("solo_band"), what == "listen" ? 1.0 : 0.0) << at;
        if (what == "place") {
          EXPECT_EQ(rig.live("b1_place"), 4.0) << at;
        }
        if (what == "dyn") {
          EXPECT_EQ(rig.live("b1_dyn_range"), b.dyn_range != 0 ? 0.0 : -6.0) << at;
        }
      }
}

TEST(EqStrip, TinyRectanglesDrawWithoutWritingAnything) {
  for (const ImVec2 size : {ImVec2(300, 200), ImVec2(60, 40), ImVec2(0, 0)}) {
    EqRig rig(size.x, size.y);
    rig.band(1, kEqBell, 1000, 6);
    rig.band(2, kEqLowCut, 40, 0);
    rig.eq().selected_band = 0;
    rig.tap = Tap::make(2, 8192);
    for (int i = 0; i < 8192; ++i)
      tap_ring_push(rig.tap->ring(1), 0.3f * std::sin(0.02f * static_cast<float>(i)));
    rig.drain();
    for (float x = -5; x < size.x + 5; x += 7) rig.frame(x, size.y / 2, false);
    EXPECT_TRUE(rig.drain().empty()) << size.x;
    EXPECT_EQ(fx_dispatch_probe().drawn, FxPanelDrawn::Eq);
  }
}

// The header's Auto button shows the make-up the meter reports, to a tenth of a dB with its sign; one that
// rounds to zero reads "+0.0", never "-0.0".
TEST(EqStrip, AutoButtonShowsTheMakeUpAndNeverMinusZero) {
  const struct {
    float db;
    const char* text;  // as read back, without the space the font draws no glyph for
  } cases[] = {{-0.04f, "Auto+0.0"}, {-0.0f, "Auto+0.0"}, {0.0f, "Auto+0.0"},  {0.04f, "Auto+0.0"},
               {-0.06f, "Auto-0.1"}, {2.0f, "Auto+2.0"},  {-3.44f, "Auto-3.4"}};
  for (const auto& c : cases) {
    EqRig rig;
    rig.set("auto_gain", 1);
    rig.tap = Tap::make(2, 8192);
    rig.tap->set_slot(static_cast<int>(kEqBands), c.db);
    test::DrawnTexts texts;
    rig.after = [&](PanelContext&) { texts = test::drawn_texts_of_window(); };
    rig.idle();
    const EqLayout l = rig.layout();
    // The button's texts: "Auto" and the run after it on its line, a space's width on.
    std::vector<std::string> shown;
    for (size_t i = 0; i < texts.runs.size(); ++i) {
      const test::DrawnText& r = texts.runs[i];
      if (r.text != "Auto" || r.y0 < l.header_top || r.y1 > l.header_bottom) continue;
      std::string t = r.text;
      if (i + 1 < texts.runs.size()) {
        const test::DrawnText& n = texts.runs[i + 1];
        if (n.y0 < r.y1 && n.y1 > r.y0 && n.x0 > r.x1 && n.x0 - r.x1 < 2.0f * (r.y1 - r.y0)) t += n.text;
      }
      shown.push_back(t);
    }
    EXPECT_EQ(shown, std::vector<std::string>{c.text}) << c.db;
  }
}

// [SECTION] Allocation

TEST(EqPanelFrame, AWarmFrameWithEveryBandAndTheAnalyserAllocatesNothing) {
  if (!alloc_counting_available()) GTEST_SKIP() << "the sanitizers own the heap: no allocation count";
  EqRig rig;
  for (int n = 1; n <= 24; ++n) {
    rig.band(n, (n - 1) % 8, 30.0 * std::pow(1.3, n), (n % 5) - 2.0, 0.7 + 0.1 * n);
    rig.set(name(n, "place"), n % 5);
    if (n % 3 == 0) rig.set(name(n, "dyn_range"), -6);
    if (n % 7 == 0) rig.set(name(n, "bypass"), 1);
  }
  rig.eq().selected_band = 2;
  rig.tap = Tap::make(2, 8192);
  for (int k = 0; k < 24; ++k) rig.tap->set_slot(k, k % 3 == 0 ? -2.0f : 0.0f);
  uint64_t phase = 0;
  const auto feed = [&] {
    for (int i = 0; i < 800; ++i, ++phase) {
      const float s = 0.3f * std::sin(0.031f * static_cast<float>(phase));
      tap_ring_push(rig.tap->ring(0), s);
      tap_ring_push(rig.tap->ring(1), 0.5f * s);
    }
  };
  uint64_t allocations = 0;
  rig.before_panel = [&](PanelContext&) { feed(); };
  for (int i = 0; i < 8; ++i) rig.idle();
  // Counted from the dispatch to its end: the panel's own work.
  for (int i = 0; i < 5; ++i) {
    ImGui::SetCurrentContext(rig.h.imgui);
    rig.h.frame(-100, -100, false, [&](PanelContext& ctx) {
      ctx.meter = rig.tap;
      rig.state.memory.tap = ctx.meter;
      const DeviceSnapshot snapshot = rig.h.store.snapshot();
      feed();
      AllocationProbe probe;
      fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(1040, 618), snapshot, rig.state.memory, rig.state, 0.0,
                        rig.state.project);
      allocations += probe.allocations();
    });
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(fx_dispatch_probe().drawn, FxPanelDrawn::Eq);
  for (const SpectrumState& s : rig.state.memory.spectra) {
    ASSERT_EQ(s.curve.size(), 508u);  // (1016 / 2) columns
    EXPECT_GT(*std::max_element(s.curve.begin(), s.curve.end()), -120.0f);
  }
}

}  // namespace
}  // namespace vq
