// Editor sizes by row, the clamp, the registry, scale conversions and the size entries of "clap.gui".
#include "clap-plugins/gui/sizes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panels/root/panel_sizes.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/support/desktop_resources.h"

namespace vq::test {
namespace {

TEST(EditorSizes, EachRowRuleIsTheOneItsRowGets) {
  const std::span<const PanelSizeRule> rules = panel_size_rules();
  ASSERT_FALSE(rules.empty());
  std::set<std::string_view> ids;
  for (const PanelSizeRule& rule : rules) {
    // A second rule of one row would never be reached.
    EXPECT_TRUE(ids.insert(rule.id).second) << rule.id;
    const EditorSizeSpec s = editor_size_spec(rule.id);
    EXPECT_EQ(s.default_width, rule.size.default_width) << rule.id;
    EXPECT_EQ(s.default_height, rule.size.default_height) << rule.id;
    EXPECT_EQ(s.min_width, rule.size.min_width) << rule.id;
    EXPECT_EQ(s.min_height, rule.size.min_height) << rule.id;
    EXPECT_LE(rule.size.min_width, rule.size.default_width) << rule.id;
    EXPECT_LE(rule.size.min_height, rule.size.default_height) << rule.id;
  }
}

TEST(EditorSizes, RowsTakeTheirOwnTheEffectOrTheGeneralRule) {
  struct Case {
    const char* row;
    EditorSizeSpec spec;
  };
  const Case cases[] = {
      {"nolla", {1200, 760, 980, 620}},       {"resonance", {1040, 640, 800, 480}},
      {"delay", {1040, 640, 720, 480}},       {"compressor", {1040, 640, 720, 480}},
      {"eq", {1040, 640, 720, 480}},          {"distortion", {1040, 640, 720, 480}},
      {"unknown-row", {1280, 800, 900, 560}}, {"Delay", {1280, 800, 900, 560}},
  };
  for (const auto& c : cases) {
    const EditorSizeSpec s = editor_size_spec(c.row);
    EXPECT_EQ(s.default_width, c.spec.default_width) << c.row;
    EXPECT_EQ(s.default_height, c.spec.default_height) << c.row;
    EXPECT_EQ(s.min_width, c.spec.min_width) << c.row;
    EXPECT_EQ(s.min_height, c.spec.min_height) << c.row;
  }
}

TEST(EditorSizes, LayoutSizeRule) {
  struct Case {
    float w, h;
    uint32_t dw, dh;
  };
  const Case cases[] = {
      {1600, 900, 1200, 697},  // shown width capped at 1200
      {300, 2000, 720, 1500},  // height 3862 lowered to 1500
      {1000, 200, 1000, 480},  // raised to 480
      {100, 100, 720, 480},    // w' = 200, h' = 120: 720 × 120 / 200 + 22 = 454, raised to 480
      {900, 600, 900, 622},
  };
  for (const auto& c : cases) {
    const EditorSizeSpec s = layout_size_spec(c.w, c.h);
    EXPECT_EQ(s.default_width, c.dw) << c.w << "x" << c.h;
    EXPECT_EQ(s.default_height, c.dh) << c.w << "x" << c.h;
    EXPECT_EQ(s.min_width, 720u);
    EXPECT_EQ(s.min_height, 480u);
  }
}

TEST(EditorSizes, ClampAndConversions) {
  EXPECT_EQ(editor_size_clamp("compressor", 100, 100), std::make_pair(720u, 480u));
  EXPECT_EQ(editor_size_clamp("compressor", 5000, 5000), std::make_pair(2400u, 1500u));
  EXPECT_EQ(editor_size_clamp("moravel", 1000, 2000), std::make_pair(1260u, 1500u));
  EXPECT_EQ(to_logical(1001, 2.0), 501u);  // 500.5 rounds away from zero
  EXPECT_EQ(to_physical(501, 1.5), 752u);  // 751.5
  EXPECT_EQ(to_physical(4000000000u, 2.0), std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(to_logical(10, std::nan("")), 0u);
}

TEST(EditorGui, ApiQueries) {
  HostedEditor h("gate");
  ASSERT_NE(h.gui, nullptr);
  struct Case {
    const char* api;
    bool floating;
    bool ok;
  };
  const Case cases[] = {{"x11", false, true},   {"x11", true, false},    {"X11", false, false},
                        {"x11 ", false, false}, {"win32", false, false}, {nullptr, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(h.gui->is_api_supported(h.plugin, c.api, c.floating), c.ok) << (c.api ? c.api : "null");
    EXPECT_EQ(h.gui->create(h.plugin, c.api, c.floating), c.ok) << (c.api ? c.api : "null");
    EXPECT_EQ(h.editor() != nullptr, c.ok);
    h.gui->destroy(h.plugin);
  }
  const char* api = nullptr;
  bool floating = true;
  EXPECT_FALSE(h.gui->get_preferred_api(h.plugin, nullptr, &floating));
  EXPECT_FALSE(h.gui->get_preferred_api(h.plugin, &api, nullptr));
  EXPECT_EQ(api, nullptr);
  ASSERT_TRUE(h.gui->get_preferred_api(h.plugin, &api, &floating));
  EXPECT_STREQ(api, "x11");
  EXPECT_FALSE(floating);
  clap_gui_resize_hints_t hints{};
  EXPECT_FALSE(h.gui->get_resize_hints(h.plugin, nullptr));
  ASSERT_TRUE(h.gui->get_resize_hints(h.plugin, &hints));
  EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);
  EXPECT_FALSE(hints.preserve_aspect_ratio);
  EXPECT_TRUE(h.gui->can_resize(h.plugin));
  EXPECT_FALSE(h.gui->set_transient(h.plugin, nullptr));
}

TEST(EditorGui, EntriesWithoutEditorOrWindowRefuse) {
  HostedEditor h("imager");
  uint32_t w = 7, hh = 7;
  EXPECT_FALSE(h.gui->get_size(h.plugin, &w, &hh));
  EXPECT_EQ(w, 7u);
  EXPECT_FALSE(h.gui->set_size(h.plugin, 800, 600));
  EXPECT_FALSE(h.gui->set_scale(h.plugin, 2.0));
  EXPECT_FALSE(h.gui->show(h.plugin));
  h.gui->destroy(h.plugin);  // destroy without create: nothing happens
  // adjust_size without an editor clamps the values unconverted.
  w = 100;
  hh = 9000;
  ASSERT_TRUE(h.gui->adjust_size(h.plugin, &w, &hh));
  EXPECT_EQ(w, 720u);
  EXPECT_EQ(hh, 1500u);
  ASSERT_TRUE(h.gui->create(h.plugin, "x11", false));
  EXPECT_FALSE(h.gui->show(h.plugin));  // no window before set_parent
  EXPECT_FALSE(h.gui->hide(h.plugin));
  const clap_window_t null_window{CLAP_WINDOW_API_X11, {}};
  EXPECT_FALSE(h.gui->set_parent(h.plugin, nullptr));
  EXPECT_FALSE(h.gui->set_parent(h.plugin, &null_window));
  EXPECT_EQ(h.editor()->window, nullptr);
  h.gui->destroy(h.plugin);
  h.gui->destroy(h.plugin);
  EXPECT_EQ(h.editor(), nullptr);
}

TEST(EditorGui, SetSizeClampsStoresAndReopensAtTheStoredSize) {
  HostedEditor h("compressor");
  ASSERT_TRUE(h.gui->create(h.plugin, "x11", false));
  uint32_t w = 0, hh = 0;
  ASSERT_TRUE(h.gui->get_size(h.plugin, &w, &hh));
  EXPECT_EQ(w, 1040u);
  EXPECT_EQ(hh, 640u);
  ASSERT_TRUE(h.gui->set_size(h.plugin, 100, 100));
  ASSERT_TRUE(h.gui->get_size(h.plugin, &w, &hh));
  EXPECT_EQ(w, 720u);
  EXPECT_EQ(hh, 480u);
  EXPECT_TRUE(h.gui->create(h.plugin, "x11", false));  // a second create changes nothing
  EXPECT_EQ(h.editor()->width, 720u);
  h.gui->destroy(h.plugin);

  HostedEditor again("compressor");
  ASSERT_TRUE(again.gui->create(again.plugin, "x11", false));
  EXPECT_EQ(again.editor()->width, 720u);
  EXPECT_EQ(again.editor()->height, 480u);
  ASSERT_TRUE(again.gui->set_size(again.plugin, 5000, 5000));
  EXPECT_EQ(again.editor()->width, 2400u);
  EXPECT_EQ(again.editor()->height, 1500u);

  HostedEditor other("bassenh");  // another row keeps its own default
  ASSERT_TRUE(other.gui->create(other.plugin, "x11", false));
  EXPECT_EQ(other.editor()->width, 1040u);
}

TEST(EditorGui, ScaleEntersPhysicalSizes) {
  HostedEditor h("tremolo");
  ASSERT_TRUE(h.gui->create(h.plugin, "x11", false));
  for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300, 16.0, 1e-300})
    EXPECT_FALSE(h.gui->set_scale(h.plugin, bad)) << bad;
  EXPECT_EQ(h.editor()->scale, 1.0);
  ASSERT_TRUE(h.gui->set_scale(h.plugin, 2.0));
  ASSERT_TRUE(h.gui->set_size(h.plugin, 2000, 1300));
  EXPECT_EQ(h.editor()->width, 1000u);
  EXPECT_EQ(h.editor()->height, 650u);
  uint32_t w = 0, hh = 0;
  ASSERT_TRUE(h.gui->get_size(h.plugin, &w, &hh));
  EXPECT_EQ(w, 2000u);
  EXPECT_EQ(hh, 1300u);
  ASSERT_TRUE(h.gui->set_size(h.plugin, 1001, 1001));
  EXPECT_EQ(h.editor()->width, 720u);
  EXPECT_EQ(h.editor()->height, 501u);
  struct Proposal {
    uint32_t w, h, want_w, want_h;
  };
  const Proposal proposals[] = {
      {3000, 2000, 3000, 2000},              // logical 1500 × 1000 fits
      {6000, 4000, 4800, 3000},              // logical 3000 × 2000 clamped to 2400 × 1500
      {100, 100, 1440, 960},                 // logical 50 × 50 raised to 720 × 480
      {1601, 1001, 1600, 1000},              // fits in what was given: 800.5 points are 800, not 801
      {UINT32_MAX, UINT32_MAX, 4800, 3000},  // "as large as possible": it spun for seconds before
  };
  for (const auto& p : proposals) {
    w = p.w;
    hh = p.h;
    ASSERT_TRUE(h.gui->adjust_size(h.plugin, &w, &hh));
    EXPECT_EQ(w, p.want_w) << p.w;
    EXPECT_EQ(hh, p.want_h) << p.h;
  }
  EXPECT_EQ(h.editor()->width, 720u);  // adjust_size stores nothing
  EXPECT_FALSE(h.gui->adjust_size(h.plugin, nullptr, &hh));
}

// A host's drag asks adjust_size again and again: its answer fits in what was given and is its own
// answer (at 1.25 a height of 602 went to 601, then 600).
TEST(EditorGui, AdjustSizeAnswersAFittingSizeThatItKeeps) {
  HostedEditor h("compressor");
  ASSERT_TRUE(h.gui->create(h.plugin, "x11", false));
  for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 3.0}) {
    ASSERT_TRUE(h.gui->set_scale(h.plugin, scale));
    for (uint32_t given = 1500; given < 1700; ++given) {
      uint32_t w = given, hh = given;
      ASSERT_TRUE(h.gui->adjust_size(h.plugin, &w, &hh));
      EXPECT_LE(hh, given) << scale;
      uint32_t w2 = w, h2 = hh;
      ASSERT_TRUE(h.gui->adjust_size(h.plugin, &w2, &h2));
      EXPECT_EQ(h2, hh) << scale << " " << given;
      EXPECT_EQ(w2, w) << scale << " " << given;
    }
  }
}

TEST(EditorSizes, TheOpeningScaleIsTheDesktopsInQuarterSteps) {
  struct Case {
    std::optional<double> desktop;
    double scale;
  };
  const Case cases[] = {
      {std::nullopt, 1.0},
      {2.0, 2.0},
      {1.5, 1.5},
      {1.1, 1.0},
      {1.2, 1.25},
      {90.0 / 96, 1.0},
      {0.5, 1.0},
      {101.0 / 96, 1.0},
      {10.0, kEditorMaxScale},
      {std::nan(""), 1.0},
      {std::numeric_limits<double>::infinity(), 1.0},
  };
  for (const Case& c : cases) EXPECT_EQ(editor_opening_scale(c.desktop), c.scale) << c.desktop.value_or(-1);

  // Lowered while the opening size would not fit the desktop's work area, never below 1.
  struct Fit {
    double desktop;
    uint32_t w, h;
    std::pair<uint32_t, uint32_t> area;
    double scale;
  };
  const Fit fits[] = {
      {1.5, 1280, 800, {1920, 1050}, 1.25},  // a 1080-pixel screen at 150 %
      {2.0, 1280, 800, {1920, 1050}, 1.25},
      {2.0, 1280, 800, {3840, 2110}, 2.0},  // a 4K screen at 200 %
      {1.5, 1040, 640, {1920, 1050}, 1.5},
      {1.5, 1280, 700, {1920, 1050}, 1.5},  // exactly the area
      {1.25, 1280, 800, {1600, 999}, 1.0},
      {2.0, 1300, 800, {1280, 740}, 1.0},  // too big even at 1: opens at 1
  };
  for (const Fit& f : fits) {
    EXPECT_EQ(editor_opening_scale(f.desktop, f.w, f.h, f.area), f.scale)
        << f.desktop << " " << f.w << "x" << f.h << " in " << f.area.first << "x" << f.area.second;
  }
}

// Each side is cut to the work area at the scale, never below the row's minimum.
TEST(EditorSizes, TheOpeningSizeFitsTheWorkAreaDownToTheRowsMinimum) {
  struct Case {
    const char* what;
    const char* row;
    uint32_t w, h;
    double scale;
    std::optional<std::pair<uint32_t, uint32_t>> area;
    std::pair<uint32_t, uint32_t> want;
  };
  const Case cases[] = {
      {"no work area", "synth", 1280, 800, 1.0, std::nullopt, {1280, 800}},
      {"room enough", "synth", 1280, 800, 1.0, {{1920, 1050}}, {1280, 800}},
      {"a 1366 x 768 laptop", "synth", 1280, 800, 1.0, {{1366, 740}}, {1280, 740}},
      {"a 1280 x 800 screen", "tremolo", 1040, 640, 1.0, {{1280, 770}}, {1040, 640}},
      {"narrow and short", "synth", 1280, 800, 1.0, {{1000, 600}}, {1000, 600}},
      {"below the minimum: the minimum", "yorl", 1280, 800, 1.0, {{1024, 700}}, {1180, 760}},
      {"at a scale, rounded down", "synth", 1280, 800, 1.25, {{1600, 999}}, {1280, 799}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(editor_opening_size(c.row, c.w, c.h, c.scale, c.area), c.want) << c.what;
  }
  // The room is the area less a title bar; a strip too thin for one is left whole.
  EXPECT_EQ(editor_room(std::nullopt), std::nullopt);
  EXPECT_EQ(editor_room(std::make_pair(1920u, 1050u)), std::make_pair(1920u, 1050u - kHostTitleBarAllowance));
  EXPECT_EQ(editor_room(std::make_pair(1920u, 60u)), std::make_pair(1920u, 60u));
}

// A desktop scaled to 200 % (Xft.dpi 192) opens the editor at twice its size in points, with its fonts
// baked for it; a scale the host sets still wins.
TEST(EditorGui, AnEditorOpensAtTheDesktopsScaleUntilTheHostSetsOne) {
  const test::ScopedDesktopResources desktop("Xft.antialias:\t1\nXft.dpi:\t192\n");
  ASSERT_TRUE(desktop.ok());
  const test::ScopedMonitors monitor({{0, 0, 3840, 2160}});
  const test::ScopedWorkArea screen({0, 0, 3840, 2110});
  ASSERT_TRUE(monitor.ok() && screen.ok());
  HostedEditor h("tremolo");
  ASSERT_TRUE(h.open());
  const uint32_t lw = h.editor()->width, lh = h.editor()->height;
  uint32_t w = 0, hh = 0;
  ASSERT_TRUE(h.gui->get_size(h.plugin, &w, &hh));
  EXPECT_EQ(w, 2 * lw);
  EXPECT_EQ(hh, 2 * lh);
  h.frames(2);
  EXPECT_EQ(h.inst->editor->state->fonts.scale, 2.0f);
  ASSERT_TRUE(h.gui->set_scale(h.plugin, 1.0));
  ASSERT_TRUE(h.gui->get_size(h.plugin, &w, &hh));
  EXPECT_EQ(w, lw);
  EXPECT_EQ(hh, lh);
}

// At 150 % on a 1080-pixel screen, 1280 x 800 points would open 1200 pixels tall: the editor opens at
// the largest quarter step that fits, with its fonts baked for that; beside a larger monitor, the laptop's
// screen under the pointer is the one that counts. At 100 % on a 1366 x 768 laptop it opens as tall as
// the room below a host window's title bar, not taller.
TEST(EditorGui, AnEditorOpensAtAScaleAndASizeItsScreenHasRoomFor) {
  struct Case {
    const char* what;
    const char* resources;
    std::vector<test::TestMonitor> monitors;
    std::vector<long> work_area;
    double scale;
    uint32_t w, h;  // pixels
  };
  const Case cases[] = {
      {"one screen with a top panel",
       "Xft.dpi:\t144\n",
       {{0, 0, 1920, 1080}},
       {0, 30, 1920, 1050},
       1.25,
       1600,
       1000},
      {"a laptop beside a larger screen, the panel across both",
       "Xft.dpi:\t144\n",
       {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}},
       {0, 30, 4480, 1410},
       1.25,
       1600,
       1000},
      {"a 1366 x 768 laptop",
       "Xft.dpi:\t96\n",
       {{0, 0, 1366, 768}},
       {0, 28, 1366, 740},
       1.0,
       1280,
       740 - kHostTitleBarAllowance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::ScopedDesktopResources desktop(c.resources);
    test::ScopedMonitors monitors(c.monitors);
    const test::ScopedWorkArea screen(c.work_area);
    ASSERT_TRUE(desktop.ok() && monitors.ok() && screen.ok());
    monitors.point_at(200, 200);
    HostedEditor h("synth");
    ASSERT_TRUE(h.open());
    uint32_t w = 0, hh = 0;
    ASSERT_TRUE(h.gui->get_size(h.plugin, &w, &hh));
    EXPECT_EQ(h.editor()->scale, c.scale);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(hh, c.h);
    h.frames(2);
    EXPECT_EQ(h.inst->editor->state->fonts.scale, static_cast<float>(c.scale));
  }
}

// An X11 host sets its scale between create and set_parent. The opening size is then cut to the room at
// that scale as it was at the desktop's, down to the row's minimum; once the host has set a size, or the
// window is open, a new scale cuts nothing.
TEST(EditorGui, TheHostsScaleBeforeTheWindowOpensCutsTheOpeningSizeToTheRoom) {
  struct Desktop {
    const char* resources;
    test::TestMonitor monitor;
    std::vector<long> work_area;
  };
  const Desktop hd{"Xft.dpi:\t144\n", {0, 0, 1920, 1080}, {0, 30, 1920, 1050}};   // room 1920 x 1002
  const Desktop qhd{"Xft.dpi:\t192\n", {0, 0, 2560, 1440}, {0, 30, 2560, 1410}};  // room 2560 x 1362
  enum class Then { Window, SizeThenScale, WindowThenScale };
  struct Case {
    const char* what;
    const char* row;
    const Desktop& desktop;
    double host_scale;
    Then then;
    std::pair<uint32_t, uint32_t> desktop_px;  // get_size before the host's scale
    std::pair<uint32_t, uint32_t> want_px;     // get_size after it, and the window's first frame
  };
  const Case cases[] = {
      {"cut to the room", "synth", hd, 1.5, Then::Window, {1600, 1000}, {1920, 1002}},
      {"cut to the room", "nolla", hd, 1.5, Then::Window, {1500, 950}, {1800, 1002}},
      {"no lower than the minimum", "yorl", hd, 1.5, Then::Window, {1600, 1000}, {1920, 1140}},
      {"room enough", "tremolo", hd, 1.5, Then::Window, {1560, 960}, {1560, 960}},
      {"a lower scale than the desktop's", "synth", hd, 1.0, Then::Window, {1600, 1000}, {1280, 800}},
      {"200 % on a 1440-pixel screen", "synth", qhd, 2.0, Then::Window, {1920, 1200}, {2560, 1362}},
      {"a size the host set wins", "synth", hd, 1.5, Then::SizeThenScale, {1600, 1000}, {1920, 1200}},
      {"once the window is open", "synth", hd, 1.5, Then::WindowThenScale, {1600, 1000}, {1920, 1200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + ": " + c.what);
    const test::ScopedDesktopResources desktop(c.desktop.resources);
    test::ScopedMonitors monitors({c.desktop.monitor});
    const test::ScopedWorkArea screen(c.desktop.work_area);
    ASSERT_TRUE(desktop.ok() && monitors.ok() && screen.ok());
    monitors.point_at(200, 200);
    HostedEditor h(c.row);
    ASSERT_EQ(h.host.open_window(1400, 1000), std::string());
    ASSERT_TRUE(h.gui->create(h.plugin, CLAP_WINDOW_API_X11, false));
    uint32_t w = 0, hh = 0;
    ASSERT_TRUE(h.gui->get_size(h.plugin, &w, &hh));
    EXPECT_EQ(std::make_pair(w, hh), c.desktop_px) << "before the host's scale";
    const clap_window_t parent = h.host.clap_window();
    if (c.then == Then::SizeThenScale) {
      ASSERT_TRUE(h.gui->set_size(h.plugin, w, hh));
    }
    if (c.then == Then::WindowThenScale) {
      ASSERT_TRUE(h.gui->set_parent(h.plugin, &parent));
    }
    ASSERT_TRUE(h.gui->set_scale(h.plugin, c.host_scale));
    if (c.then != Then::WindowThenScale) {
      ASSERT_TRUE(h.gui->set_parent(h.plugin, &parent));
    }
    ASSERT_TRUE(h.gui->get_size(h.plugin, &w, &hh));
    EXPECT_EQ(std::make_pair(w, hh), c.want_px);
    const EditorSizeSpec spec = editor_size_spec(c.row);
    EXPECT_GE(h.editor()->width, spec.min_width);
    EXPECT_GE(h.editor()->height, spec.min_height);
    if (c.then != Then::WindowThenScale) {
      const FrameProbe& p = h.capture();
      EXPECT_EQ(std::make_pair(static_cast<uint32_t>(p.pixels_width), static_cast<uint32_t>(p.pixels_height)),
                c.want_px)
          << "the window opens at the size get_size answered";
    }
  }
}

TEST(EditorGui, PanelKindByRow) {
  struct Case {
    const char* row;
    PanelKind kind;
  };
  const Case cases[] = {
      {"vocoder", PanelKind::Ostrel},  {"synth", PanelKind::SingleEffect}, {"drums", PanelKind::SingleEffect},
      {"eq", PanelKind::SingleEffect}, {"kottel", PanelKind::Kottel},      {"gravik", PanelKind::Gravik},
      {"wexl", PanelKind::Wexl},       {"yorl", PanelKind::Yorl},          {"moravel", PanelKind::Moravel},
      {"fenwyr", PanelKind::Fenwyr},   {"sampled", PanelKind::Halvin},     {"thessel", PanelKind::Thessel},
      {"nolla", PanelKind::Nolla},     {"pellam", PanelKind::Pellam},      {"peregal", PanelKind::Peregal},
  };
  for (const auto& c : cases) EXPECT_EQ(panel_kind_for(c.row), c.kind) << c.row;
  // Every row gets an editor of a kind; only the vocoder has the first kind, Ostrel's.
  int fallback = 0;
  for (const auto& row : plugin_rows()) fallback += panel_kind_for(row.id) == PanelKind::Ostrel;
  EXPECT_EQ(fallback, 1);
}

}  // namespace
}  // namespace vq::test
