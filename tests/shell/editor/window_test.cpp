// The editor window under a real X server: opening, frames, pixels, sizes, scale, visibility, re-opening,
// the timer and fd ticks, and the palettes of a few rows.
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "clap-plugins/gui/sizes.h"
#include "panels/root/root.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/host_audio.h"
#include "tests/support/desktop_resources.h"

// Last: its macros would reach into the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace vq::test {
namespace {

class EditorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set: run under xvfb-run";
    ::testing::internal::CaptureStderr();
    capturing_ = true;
  }
  void TearDown() override {
    if (!capturing_) return;
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (expect_quiet_) {
      EXPECT_EQ(err, std::string()) << "X or GL errors were printed";
    }
    stderr_text_ = err;
  }
  bool capturing_ = false;
  bool expect_quiet_ = true;
  std::string stderr_text_;
};

// The brightest pixel of a rectangle, as the sum of its channels.
int brightest(const FrameProbe& p, int x0, int y0, int x1, int y1) {
  int best = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Rgb c = pixel_at(p, x, y);
      best = std::max(best, c.r + c.g + c.b);
    }
  return best;
}

TEST_F(EditorWindow, OpensDrawsTheFooterAndCloses) {
  HostedEditor h("vocoder");  // the Ostrel panel, at 1040 x 640
  ASSERT_TRUE(h.open());
  ASSERT_EQ(h.host.timers().size(), 1u);
  EXPECT_EQ(h.host.timers()[0].period_ms, 16u);
  EXPECT_EQ(h.host.window()->children().size(), 1u);
  h.frames(10);
  const FrameProbe& p = h.capture();
  maybe_save_shot(p, "vocoder");
  ASSERT_EQ(p.pixels_width, 1040);
  ASSERT_EQ(p.pixels_height, 640);
  EXPECT_EQ(p.frames, 11u);
  EXPECT_TRUE(near_colour(pixel_at(p, 5, 635), 0x070a12));         // footer fill (the vocoder's palette)
  EXPECT_TRUE(near_colour(pixel_at(p, 520, 640 - 22), 0x1a2233));  // separator
  EXPECT_TRUE(near_colour(pixel_at(p, 10, 640 - 22), 0x070a12));   // the line stops 16 short of the edges
  // The link's text sits right-aligned in the footer, in the muted colour on the background.
  const int bg = 0x07 + 0x0a + 0x12;
  EXPECT_GT(brightest(p, 1040 - 200, 640 - 18, 1040 - 16, 640 - 4), bg + 90);
  EXPECT_LT(brightest(p, 1040 - 200, 640 - 18, 1040 - 16, 640 - 4), 0xe6 + 0xea + 0xf2);
  EXPECT_EQ(brightest(p, 1040 - 15, 640 - 18, 1040, 640 - 4), bg);
  ASSERT_FALSE(p.footer_texts.empty());
  EXPECT_EQ(p.footer_texts.back(), "made by Velquor, the free DAW");
  // The vocoder's own panel drew, in place of the plain parameter panel.
  ASSERT_NE(h.state().panel.ostrel, nullptr);
  EXPECT_EQ(h.state().panel.ostrel->owner, "plugin");
  EXPECT_TRUE(p.sliders.empty());
  h.gui->destroy(h.plugin);
  EXPECT_TRUE(h.host.timers().empty());
  h.host.window()->pump();
  EXPECT_TRUE(h.host.window()->children().empty());
}

TEST_F(EditorWindow, ResizesScalesHidesAndReopensAtTheStoredSize) {
  HostedEditor h("phaser");
  ASSERT_TRUE(h.open());
  h.frames(2);
  const uint32_t configured = h.state().gpu->configure_count;
  ASSERT_TRUE(h.gui->set_size(h.plugin, 100, 100));
  h.frames(1);
  EXPECT_EQ(h.state().gpu->configure_count, configured + 1);
  h.frames(3);
  EXPECT_EQ(h.state().gpu->configure_count, configured + 1);  // unchanged sizes configure nothing
  const FrameProbe& small = h.capture();
  EXPECT_EQ(small.pixels_width, 720);
  EXPECT_EQ(small.pixels_height, 480);
  EXPECT_TRUE(near_colour(pixel_at(small, 360, 480 - 22), 0x2c3035));

  ASSERT_TRUE(h.gui->set_size(h.plugin, 5000, 5000));
  const FrameProbe& big = h.capture();
  EXPECT_EQ(big.pixels_width, 2400);
  EXPECT_EQ(big.pixels_height, 1500);
  EXPECT_TRUE(near_colour(pixel_at(big, 1200, 1500 - 22), 0x2c3035));

  ASSERT_TRUE(h.gui->set_scale(h.plugin, 2.0));
  ASSERT_TRUE(h.gui->set_size(h.plugin, 1440, 960));
  const FrameProbe& hi = h.capture();
  maybe_save_shot(hi, "phaser-scale2");
  EXPECT_EQ(h.editor()->width, 720u);
  EXPECT_EQ(hi.pixels_width, 1440);
  EXPECT_EQ(hi.pixels_height, 960);
  EXPECT_EQ(h.state().fonts.scale, 2.0f);
  // The footer is 22 points: 44 pixels at scale 2.
  EXPECT_TRUE(near_colour(pixel_at(hi, 720, 960 - 44), 0x2c3035));
  EXPECT_TRUE(near_colour(pixel_at(hi, 720, 960 - 43), 0x2c3035));
  EXPECT_TRUE(near_colour(pixel_at(hi, 720, 960 - 46), 0x191b1e));

  const uint64_t before = h.state().probe.frames;
  ASSERT_TRUE(h.gui->hide(h.plugin));
  h.frames(1);
  const uint64_t serial = h.editor()->window->window->next_request();
  h.frames(3);
  EXPECT_EQ(h.state().probe.frames, before);  // a hidden editor draws nothing
  EXPECT_EQ(h.editor()->window->window->next_request(), serial) << "a hidden editor asked the X server";
  ASSERT_TRUE(h.gui->show(h.plugin));
  h.frames(2);
  EXPECT_EQ(h.state().probe.frames, before + 2);

  h.gui->destroy(h.plugin);
  ASSERT_TRUE(h.open());
  EXPECT_EQ(h.editor()->width, 720u);
  EXPECT_EQ(h.editor()->height, 480u);
  EXPECT_EQ(h.editor()->scale, 1.0);
  const FrameProbe& again = h.capture();
  EXPECT_EQ(again.pixels_width, 720);
  EXPECT_EQ(again.pixels_height, 480);
}

// An editor under another window that covers it wholly still runs its frames (replies, gestures and
// notes go on) but draws none: an animated panel kept a core busy on a software renderer while nobody
// could see it. Uncovered, it draws again.
TEST_F(EditorWindow, ACoveredEditorRunsFramesButDrawsNothing) {
  HostedEditor h("phaser");  // its LFO's trace moves while the plug-in runs
  ASSERT_TRUE(h.open(800, 600));
  const clap_plugin_t* p = h.plugin;
  const auto* ports =
      static_cast<const clap_plugin_audio_ports_t*>(p->get_extension(p, CLAP_EXT_AUDIO_PORTS));
  constexpr uint32_t kBlock = 512;
  ASSERT_TRUE(p->activate(p, 48000.0, 1, kBlock));
  ASSERT_TRUE(p->start_processing(p));
  Buffers in = make_buffers(p, ports, true, kBlock), out = make_buffers(p, ports, false, kBlock);
  Events ev;
  int64_t position = 0;
  // A block of audio before every frame, as a host runs both.
  const auto run_until = [&](auto done, double seconds) {
    return h.frames_until(
        [&] {
          process_block(p, in, out, ev, nullptr, kBlock, position);
          position += kBlock;
          return done();
        },
        seconds);
  };
  const auto never = [] { return false; };
  run_until(never, 0.2);
  uint64_t presented = h.state().probe.presented;
  run_until(never, 0.2);
  ASSERT_GT(h.state().probe.presented, presented + 5) << "the panel animates";

  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Window cover = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1280, 1024, 0, 0, 0);
  XMapRaised(other, cover);
  XSync(other, False);
  EXPECT_TRUE(run_until([&] { return h.editor()->window->window->covered(); }, 5.0));
  const uint64_t frames = h.state().probe.frames;
  presented = h.state().probe.presented;
  run_until(never, 0.2);
  EXPECT_GT(h.state().probe.frames, frames + 5);
  EXPECT_EQ(h.state().probe.presented, presented) << "nothing is drawn under the cover";

  XUnmapWindow(other, cover);
  XSync(other, False);
  EXPECT_TRUE(run_until([&] { return h.state().probe.presented > presented + 5; }, 5.0))
      << "drawn again once uncovered";
  XDestroyWindow(other, cover);
  XCloseDisplay(other);
  p->stop_processing(p);
  p->deactivate(p);
}

// A host that moves an open editor to a screen of another scale: the window takes the scale at its size
// in points, so it has the size get_size reports and draws at that scale (it stayed as it was, drawn at
// the old scale, while get_size told the host twice the size).
TEST_F(EditorWindow, AScaleGivenToAnOpenEditorResizesAndRedrawsIt) {
  HostedEditor h("phaser");
  ASSERT_TRUE(h.open());
  ASSERT_TRUE(h.gui->set_size(h.plugin, 720, 480));  // at twice that it still lies on the screen
  const uint32_t points_w = h.editor()->width, points_h = h.editor()->height;
  ASSERT_TRUE(h.gui->set_scale(h.plugin, 2.0));
  uint32_t w = 0, hh = 0;
  ASSERT_TRUE(h.gui->get_size(h.plugin, &w, &hh));
  EXPECT_EQ(w, 2 * points_w);
  EXPECT_EQ(hh, 2 * points_h);
  const FrameProbe& hi = h.capture();
  EXPECT_EQ(hi.pixels_width, static_cast<int>(w));
  EXPECT_EQ(hi.pixels_height, static_cast<int>(hh));
  EXPECT_EQ(h.state().fonts.scale, 2.0f);
  // The 22-point footer, 44 pixels high.
  const int bottom = static_cast<int>(hh);
  EXPECT_TRUE(near_colour(pixel_at(hi, 400, bottom - 44), 0x2c3035));
  EXPECT_TRUE(near_colour(pixel_at(hi, 400, bottom - 46), 0x191b1e));
}

// On a screen with room for it: on a smaller one the opening size is cut to the screen.
TEST_F(EditorWindow, ScaleBeforeParentOpensAtTwiceTheSize) {
  const ScopedMonitors monitor({{0, 0, 2560, 1440}});
  ASSERT_TRUE(monitor.ok());
  HostedEditor h("flanger");
  ASSERT_TRUE(h.gui->create(h.plugin, "x11", false));
  ASSERT_TRUE(h.gui->set_scale(h.plugin, 2.0));
  ASSERT_TRUE(h.open(2200, 1400));
  const FrameProbe& p = h.capture();
  EXPECT_EQ(p.pixels_width, 2080);
  EXPECT_EQ(p.pixels_height, 1280);
}

// The toolkit's GL renderer takes its viewport as the display size times the scale cut to whole pixels.
// At these sizes the display size in points times the scale falls a hair short of the surface, and the
// picture was drawn one row short and squeezed, its top row left clear.
TEST_F(EditorWindow, TheToolkitsViewportIsTheWholeSurface) {
  struct Case {
    double scale;
    uint32_t w, h;  // points
  };
  const Case cases[] = {{1.75, 720, 543}, {1.75, 720, 583}, {1.4, 723, 543}, {1.5, 720, 543}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " points at " + std::to_string(c.scale));
    HostedEditor h("compressor");
    ASSERT_EQ(h.host.open_window(1400, 1000), std::string());
    ASSERT_TRUE(h.gui->create(h.plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(h.gui->set_scale(h.plugin, c.scale));
    const uint32_t px_w = to_physical(c.w, c.scale), px_h = to_physical(c.h, c.scale);
    ASSERT_TRUE(h.gui->set_size(h.plugin, px_w, px_h));
    const clap_window_t parent = h.host.clap_window();
    ASSERT_TRUE(h.gui->set_parent(h.plugin, &parent));
    h.frames(2);
    ASSERT_EQ(h.state().gpu->width, px_w);
    ASSERT_EQ(h.state().gpu->height, px_h);
    ImGui::SetCurrentContext(h.state().imgui);
    const ImDrawData* draw = ImGui::GetDrawData();
    ASSERT_NE(draw, nullptr);
    // The renderer's own arithmetic: a float product, truncated.
    const float fb_w = draw->DisplaySize.x * draw->FramebufferScale.x;
    const float fb_h = draw->DisplaySize.y * draw->FramebufferScale.y;
    EXPECT_EQ(static_cast<int>(fb_w), static_cast<int>(px_w));
    EXPECT_EQ(static_cast<int>(fb_h), static_cast<int>(px_h));
    // The points the panel lays out stay those of the window.
    const float points_w = static_cast<float>(px_w / c.scale), points_h = static_cast<float>(px_h / c.scale);
    EXPECT_LE(std::abs(draw->DisplaySize.x - points_w), std::nextafter(points_w, 1e9f) - points_w);
    EXPECT_LE(std::abs(draw->DisplaySize.y - points_h), std::nextafter(points_h, 1e9f) - points_h);
  }
}

TEST_F(EditorWindow, SecondParentReplacesTheWindowAndTheTimer) {
  HostedEditor h("chorus");
  ASSERT_TRUE(h.open());
  h.frames(2);
  const clap_window_t w = h.host.clap_window();
  ASSERT_TRUE(h.gui->set_parent(h.plugin, &w));
  h.host.window()->pump();
  EXPECT_EQ(h.host.window()->children().size(), 1u);
  EXPECT_EQ(h.host.timers().size(), 1u);
  EXPECT_EQ(h.host.registrations(), 2u);
  h.frames(2);
  EXPECT_GE(h.state().probe.frames, 4u);
}

TEST_F(EditorWindow, FdTicksWhenTheHostHasNoTimers) {
  HostedEditor h("reverb", /*timers=*/false, /*fds=*/true);
  ASSERT_TRUE(h.open());
  EXPECT_TRUE(h.host.timers().empty());
  ASSERT_EQ(h.host.fds().size(), 1u);
  h.frames(3);
  EXPECT_GE(h.state().probe.frames, 2u);  // the timerfd fires every 16 ms; each readable round draws
  h.gui->destroy(h.plugin);
  EXPECT_TRUE(h.host.fds().empty());
}

// Before its first frame is presented (the host has not ticked it yet) the window already shows the
// panel's background, not black: what the server shows of the window is read back from the server.
TEST_F(EditorWindow, BeforeItsFirstFrameTheWindowShowsThePanelsBackground) {
  for (const auto& [row, rgb] : {std::pair<const char*, uint32_t>{"fet", 0}, {"vocoder", 0x070a12}}) {
    HostedEditor h(row);
    ASSERT_TRUE(h.open()) << row;
    uint32_t want = rgb;
    if (want == 0) {  // the palette's background word is 0xAABBGGRR
      const uint32_t bg = editor_palette(h.state().panel).background;
      want = ((bg & 0xFF) << 16) | (bg & 0xFF00) | ((bg >> 16) & 0xFF);
    }
    ASSERT_NE(want, 0u) << row;
    EXPECT_EQ(h.state().probe.presented, 0u) << row;
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XSync(d, False);
    XImage* img = nullptr;
    for (int i = 0; i < 100 && !img; ++i) {  // mapped by the server shortly after set_parent
      img = XGetImage(d, static_cast<Window>(h.editor()->child), 10, 10, 1, 1, AllPlanes, ZPixmap);
      if (!img) usleep(10000);
    }
    ASSERT_NE(img, nullptr) << row;
    const unsigned long px = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    XCloseDisplay(d);
    EXPECT_EQ(static_cast<uint32_t>(px & 0xFFFFFF), want) << row;
    EXPECT_EQ(h.state().probe.presented, 0u) << row << ": no frame was drawn meanwhile";
  }
}

TEST_F(EditorWindow, NoTickSourceRefusesTheParent) {
  expect_quiet_ = false;
  HostedEditor h("shimmer", false, false);
  EXPECT_FALSE(h.open());
  EXPECT_EQ(h.editor()->window, nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  capturing_ = false;
  EXPECT_EQ(err,
            "velquor: plugin window: the host offers neither clap.timer-support nor clap.posix-fd-support\n");
}

TEST_F(EditorWindow, PalettesOfSeveralKinds) {
  struct Case {
    const char* row;
    uint32_t background, line, panel;
  };
  const Case cases[] = {
      {"vocoder", 0x070a12, 0x1a2233, 0x070a12}, {"yorl", 0x061116, 0x152c35, 0x061116},
      {"kottel", 0x191b1e, 0x2c3035, 0x0a0b0d},  // the page fills the panel area with 10, 11, 13
      {"peregal", 0x0d0e11, 0x24272d, 0x0d0e11}, {"pellam", 0x090e12, 0x1b272e, 0x090e12},
  };
  for (const auto& c : cases) {
    HostedEditor h(c.row);
    ASSERT_TRUE(h.open()) << c.row;
    h.frames(2);
    const FrameProbe& p = h.capture();
    maybe_save_shot(p, c.row);
    const int W = p.pixels_width, H = p.pixels_height;
    EXPECT_TRUE(near_colour(pixel_at(p, 4, H - 4), c.background)) << c.row;
    EXPECT_TRUE(near_colour(pixel_at(p, W / 2, H - 22), c.line)) << c.row;
    EXPECT_TRUE(near_colour(pixel_at(p, 4, H - 30), c.panel)) << c.row;
  }
}

TEST_F(EditorWindow, EveryRowOpensDrawsAndCloses) {
  std::vector<const PluginRow*> rows;
  bool seen[14] = {};
  for (const auto& row : plugin_rows()) {
    rows.push_back(&row);
    seen[static_cast<size_t>(panel_kind_for(row.id))] = true;
  }
  // Every panel kind but the layout-driven one, which needs a community row.
  EXPECT_EQ(std::count(std::begin(seen), std::end(seen), true), 13);
  for (const PluginRow* r : rows) {
    const PluginRow& row = *r;
    HostedEditor h(row.id);
    ASSERT_TRUE(h.open()) << row.id;
    h.frames(1);
    const FrameProbe& p = h.capture();
    maybe_save_shot(p, row.id);
    const auto stored = editor_size_lookup(row.id);  // earlier tests may have sized some rows
    const uint32_t width = stored ? stored->first : editor_size_spec(row.id).default_width;
    EXPECT_EQ(p.pixels_width, static_cast<int32_t>(width)) << row.id;
    EXPECT_EQ(p.frames, 2u) << row.id;
    ASSERT_FALSE(p.footer_texts.empty()) << row.id;
  }
}

// At the ends of the scales set_scale takes, every row's editor opens at its size times the scale and
// draws. Past them (a scale of 16 baked fonts past the toolkit's glyph buffer, and Mesa crashed drawing
// a surface wider than 16,384 pixels) the scale is refused and the editor stays as it was.
TEST_F(EditorWindow, EveryRowDrawsAtTheLargestAndTheSmallestScale) {
  const ScopedMonitors monitor({{0, 0, 5200, 3300}});  // room for every opening size at the largest
  ASSERT_TRUE(monitor.ok());
  for (const PluginRow& row : plugin_rows()) {
    for (const double scale : {kEditorMaxScale, kEditorMinScale}) {
      HostedEditor h(row.id);
      ASSERT_TRUE(h.gui->create(h.plugin, "x11", false));
      for (const double refused : {16.0, 1e300, kEditorMaxScale * 1.01, kEditorMinScale * 0.99, 1e-300})
        EXPECT_FALSE(h.gui->set_scale(h.plugin, refused)) << row.id << " " << refused;
      ASSERT_TRUE(h.gui->set_scale(h.plugin, scale)) << row.id;
      ASSERT_TRUE(h.open(1400, 1000)) << row.id;
      h.frames(1);
      const FrameProbe& p = h.capture();
      EXPECT_EQ(p.pixels_width, static_cast<int32_t>(std::lround(h.editor()->width * scale))) << row.id;
      EXPECT_EQ(h.state().fonts.scale, static_cast<float>(scale)) << row.id;
      EXPECT_FALSE(p.footer_texts.empty()) << row.id << " at " << scale;
    }
  }
}

}  // namespace
}  // namespace vq::test
