// An idle editor resized by its host: what the screen shows afterwards is the whole editor at the new
// size, the same as a redraw that is forced on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "clap-plugins/gui/sizes.h"
#include "tests/shell/editor/editor_support.h"

// Last: Xlib's macros (None, Bool) clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vq::test {
namespace {

// The screen's pixels where the editor's window shows (clipped to the screen): read from the X server,
// so this is what a user sees, not what the renderer last drew into its buffer.
struct ScreenShot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB
};

ScreenShot shoot(HostedEditor& h) {
  ScreenShot s;
  auto* d = static_cast<Display*>(h.editor()->window->window->native_display());
  XSync(d, False);
  const auto [x0, y0] = h.host.window()->to_root(h.editor()->child, 0, 0);
  const int screen_w = DisplayWidth(d, DefaultScreen(d)), screen_h = DisplayHeight(d, DefaultScreen(d));
  const int w = std::min(static_cast<int>(to_physical(h.editor()->width, h.editor()->scale)), screen_w - x0);
  const int hgt =
      std::min(static_cast<int>(to_physical(h.editor()->height, h.editor()->scale)), screen_h - y0);
  if (w <= 0 || hgt <= 0) return s;
  XImage* img = XGetImage(d, DefaultRootWindow(d), x0, y0, static_cast<unsigned>(w),
                          static_cast<unsigned>(hgt), AllPlanes, ZPixmap);
  if (!img) return s;
  s.width = w;
  s.height = hgt;
  s.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(hgt));
  for (int y = 0; y < hgt; ++y)
    for (int x = 0; x < w; ++x)
      s.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          static_cast<uint32_t>(XGetPixel(img, x, y) & 0xFFFFFF);
  XDestroyImage(img);
  return s;
}

// Pixels that differ between two shots of one size, and where the first of them is.
struct Difference {
  size_t count = 0;
  int x = -1, y = -1;
};

Difference differ(const ScreenShot& a, const ScreenShot& b) {
  Difference d;
  if (a.width != b.width || a.height != b.height) {
    d.count = std::max(a.pixels.size(), b.pixels.size());
    return d;
  }
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    if (a.pixels[i] == b.pixels[i]) continue;
    if (d.count++ == 0) {
      d.x = static_cast<int>(i % static_cast<size_t>(a.width));
      d.y = static_cast<int>(i / static_cast<size_t>(a.width));
    }
  }
  return d;
}

class IdleResize : public ::testing::Test {
 protected:
  void SetUp() override { VQ_NEED_DISPLAY(); }
};

// Ticks, a few milliseconds apart as a host's timer would, until the editor has presented nothing for
// four frames and a tenth of a second; false for an editor that keeps animating. Panels ease their values
// by the clock, so frames run back to back can look still while the easing has a step left to show.
bool settle(HostedEditor& h) {
  using Clock = std::chrono::steady_clock;
  uint64_t last = h.state().probe.presented;
  Clock::time_point since = Clock::now();
  const Clock::time_point give_up = since + std::chrono::seconds(10);
  for (int still = 0; Clock::now() < give_up;) {
    h.frames(1);
    const uint64_t now = h.state().probe.presented;
    if (now != last) {
      last = now;
      still = 0;
      since = Clock::now();
    } else if (++still >= 4 && Clock::now() - since >= std::chrono::milliseconds(100)) {
      return true;
    }
    usleep(5000);
  }
  return false;
}

TEST_F(IdleResize, EveryRowIsFullyDrawnAfterItsFirstResizes) {
  for (const auto& row : plugin_rows()) {
    SCOPED_TRACE(row.id);
    HostedEditor h(row.id);
    ASSERT_TRUE(h.open(2400, 1500));
    const uint32_t w0 = h.editor()->width, h0 = h.editor()->height;
    if (!settle(h)) {
      ADD_FAILURE() << "the idle editor never stops drawing";
      continue;
    }
    const EditorSizeSpec spec = editor_size_spec(row.id);
    struct Size {
      const char* what;
      uint32_t w, h;
    };
    const Size sizes[] = {{"125 %", w0 * 5 / 4, h0 * 5 / 4},
                          {"the minimum", spec.min_width, spec.min_height}};
    for (const Size& s : sizes) {
      SCOPED_TRACE(s.what);
      uint32_t w = s.w, hh = s.h;
      ASSERT_TRUE(h.gui->adjust_size(h.plugin, &w, &hh));
      ASSERT_TRUE(h.gui->set_size(h.plugin, w, hh));
      ASSERT_TRUE(settle(h));
      const ScreenShot idle = shoot(h);
      ASSERT_GT(idle.width, 0);
      // The frame a host's value change or an expose would bring, drawn whatever the lists say.
      h.state().gpu->redraw = true;
      h.frames(1);
      const ScreenShot forced = shoot(h);
      const Difference d = differ(idle, forced);
      if (const char* dir = std::getenv("VELQUOR_EDITOR_SHOTS"); dir && *dir && d.count > 0) {
        for (const auto& [name, shot] : {std::pair{"idle", &idle}, std::pair{"forced", &forced}}) {
          std::vector<uint8_t> rgba;
          for (uint32_t v : shot->pixels) {
            rgba.push_back(static_cast<uint8_t>(v >> 16));
            rgba.push_back(static_cast<uint8_t>(v >> 8));
            rgba.push_back(static_cast<uint8_t>(v));
            rgba.push_back(255);
          }
          const std::string path =
              std::string(dir) + "/" + row.id + "-" + std::to_string(w) + "-" + name + ".png";
          stbi_write_png(path.c_str(), shot->width, shot->height, 4, rgba.data(), shot->width * 4);
        }
      }
      EXPECT_EQ(d.count, 0u) << "the idle frame at " << w << " x " << hh << " differs from a redrawn one in "
                             << d.count << " pixels, first at " << d.x << ", " << d.y;
      // And the renderer's own read-back of a frame agrees with what the screen shows.
      const FrameProbe& p = h.capture();
      ASSERT_EQ(p.pixels_width, static_cast<int32_t>(w));
      ASSERT_EQ(p.pixels_height, static_cast<int32_t>(hh));
      const ScreenShot captured = shoot(h);
      size_t off = 0;
      for (int y = 0; y < captured.height; ++y)
        for (int x = 0; x < captured.width; ++x) {
          const Rgb c = pixel_at(p, x, y);
          const uint32_t rgb = (static_cast<uint32_t>(c.r) << 16) | (static_cast<uint32_t>(c.g) << 8) |
                               static_cast<uint32_t>(c.b);
          off += rgb != captured.pixels[static_cast<size_t>(y) * static_cast<size_t>(captured.width) +
                                        static_cast<size_t>(x)];
        }
      EXPECT_EQ(off, 0u) << "the screen differs from the read-back frame";
    }
    // Later tests open this row at its default size again.
    ASSERT_TRUE(h.gui->set_size(h.plugin, w0, h0));
  }
}

}  // namespace
}  // namespace vq::test
