// A layout panel in a real editor window: the compressor's editor is handed a panel document written
// here, so its pictures go through the window's GL textures and its knob through the instance's
// parameters, under a real X server with real pointer input.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cmath>
#include <string>
#include <vector>

#include "panels/layout/layout_panel.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"

namespace vq::test {
namespace {

// A solid PNG of w x h pixels in one straight RGBA colour.
std::vector<uint8_t> solid_png(int w, int h, std::array<uint8_t, 4> rgba) {
  std::vector<uint8_t> px;
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), rgba.begin(), rgba.end());
  std::vector<uint8_t> out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &out, w, h, 4, px.data(), w * 4);
  return out;
}

// The compressor's editor (1040 x 640, the panel above the 22-point footer) showing an 800 x 500 canvas:
// scale 618 / 500, centred.
struct LayoutEditor {
  HostedEditor h{"compressor"};
  CanvasPlace at;

  bool open() {
    if (!h.open()) return false;
    h.frames(2);
    const std::string doc = R"({"size":[800,500],"color":"#203040","background":"bg","widgets":[
        {"type":"image","src":"patch","x":600,"y":50,"w":100,"h":100},
        {"type":"knob","param":"makeup_db","x":100,"y":100,"size":80,"label":"Makeup"}]})";
    Result<layout::Spec> spec = read_panel_document(doc);
    EXPECT_TRUE(spec.ok()) << spec.error();
    if (!spec.ok()) return false;
    auto layout = std::make_unique<PanelLayout>();
    layout->spec = std::move(*spec);
    layout->image_bytes["bg"] = solid_png(8, 8, {200, 30, 40, 255});
    layout->image_bytes["patch"] = solid_png(4, 4, {20, 220, 60, 255});
    PanelState& panel = h.state().panel;
    panel = PanelState{};
    panel.kind = PanelKind::Layout;
    panel.layout_colour = layout->spec.color;
    panel.layout = std::move(layout);
    at = fit_canvas({800, 500}, ImVec2(0, 0), ImVec2(1040, 640 - 22));
    return true;
  }
  ImVec2 point(float x, float y) const { return ImVec2(at.origin.x + x * at.s, at.origin.y + y * at.s); }
};

TEST(LayoutEditor, DrawsItsCanvasPicturesAndMarginsThroughTheWindowsTextures) {
  VQ_NEED_DISPLAY();
  LayoutEditor e;
  ASSERT_TRUE(e.open());
  e.h.frames(2);
  const FrameProbe& p = e.h.capture();
  maybe_save_shot(p, "layout");
  ASSERT_EQ(p.pixels_width, 1040);
  const ImVec2 bg = e.point(400, 450), patch = e.point(650, 100);
  EXPECT_TRUE(near_colour(pixel_at(p, static_cast<int>(bg.x), static_cast<int>(bg.y)), 0xc81e28, 3));
  EXPECT_TRUE(near_colour(pixel_at(p, static_cast<int>(patch.x), static_cast<int>(patch.y)), 0x14dc3c, 3));
  // The margin left of the canvas shows the document's colour, as the root filled it.
  EXPECT_TRUE(near_colour(pixel_at(p, 3, 300), 0x203040));
  const PanelLayout& l = *e.h.state().panel.layout;
  ASSERT_EQ(l.textures.size(), 2u);
  EXPECT_TRUE(l.textures.at("bg").has_value());
  EXPECT_EQ(l.textures.at("bg")->name, "vlq-panel-bg");
}

TEST(LayoutEditor, AKnobDraggedByThePointerMovesTheInstancesParameter) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  LayoutEditor e;
  ASSERT_TRUE(e.open());
  HostedEditor& h = e.h;
  h.frames(2);
  const auto index = [&]() -> uint32_t {
    for (uint32_t i = 0; i < h.inst->table->params.size(); ++i)
      if (h.inst->table->params[i].name == "makeup_db") return i;
    ADD_FAILURE() << "no makeup_db";
    return 0;
  }();
  const auto value = [&] { return h.inst->shared->live_value(index); };
  const auto open = [&] { return static_cast<bool>(h.inst->editor_writes.open_gestures[index]); };
  ASSERT_EQ(value(), 0.0);
  // Up 95 points from the knob's centre: half of the 190 that cross the range, from 1/3 to 5/6: 18 dB.
  const ImVec2 c = e.point(140, 140);
  auto [ax, ay] = root_of(h, c.x, c.y);
  auto [bx, by] = root_of(h, c.x, c.y - 95.0f);
  xdotool({"mousemove", std::to_string(ax), std::to_string(ay), "mousedown", "1"});
  EXPECT_TRUE(h.frames_until(open));
  xdotool({"mousemove", std::to_string(ax), std::to_string((ay + by) / 2)});
  h.frames_for(0.05);
  xdotool({"mousemove", std::to_string(bx), std::to_string(by)});
  EXPECT_TRUE(h.frames_until([&] { return std::abs(value() - 18.0) < 0.25; }));
  EXPECT_TRUE(open());
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(h.frames_until([&] { return !open(); }));
  EXPECT_NEAR(value(), 18.0, 0.25);
}

}  // namespace
}  // namespace vq::test
