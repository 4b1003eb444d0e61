// Pictures drawn once into textures under a real X server and GL context: shown where they were drawn
// they match drawing the same lists straight into the frame; and an editor frame that would show what
// the window already has is not presented again until something changes or the window is exposed.
#include <GL/gl.h>
#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <variant>

#include "clap-plugins/gui/textures.h"
#include "panels/draw/picture_cache.h"
#include "platform/glx_context.h"
#include "platform/x11_window.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/toolkit_editor/host_params.h"

// Last: Xlib's macros must not meet the test framework's names.
#include <X11/Xlib.h>

namespace vq::test {
namespace {

// A window with its own GL context and toolkit context, drawing whatever a frame is given.
struct GlSurface {
  GuiHost host;
  std::unique_ptr<ChildWindow> window;
  std::unique_ptr<GlContext> gl;
  ImGuiContext* imgui = nullptr;
  std::unique_ptr<EditorTextures> textures;
  std::string error;

  GlSurface() {
    error = host.open_window(400, 300);
    if (!error.empty()) return;
    auto w = ChildWindow::create(host.window()->xid(), 400, 300);
    if (auto* e = std::get_if<std::string>(&w)) {
      error = *e;
      return;
    }
    window = std::move(std::get<std::unique_ptr<ChildWindow>>(w));
    auto g = GlContext::create(*window);
    if (auto* e = std::get_if<std::string>(&g)) {
      error = *e;
      return;
    }
    gl = std::move(std::get<std::unique_ptr<GlContext>>(g));
    imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().Fonts->AddFontDefault();
    if (!gl->begin()) {
      error = "context not current";
      return;
    }
    if (!ImGui_ImplOpenGL3_Init("#version 150")) error = "renderer refused";
    textures = std::make_unique<EditorTextures>();
    gl->end(false);
  }
  ~GlSurface() {
    if (!imgui) return;
    ImGui::SetCurrentContext(imgui);
    if (gl && gl->begin()) {
      textures->release_all();
      ImGui_ImplOpenGL3_Shutdown();
      gl->end(false);
    }
    ImGui::DestroyContext(imgui);
  }

  // One frame of 400 x 300 points at `scale` over a teal background; its pixels.
  template <typename Paint>
  std::vector<uint8_t> frame(float scale, Paint&& paint) {
    ImGui::SetCurrentContext(imgui);
    EXPECT_TRUE(gl->begin());
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(400.0f / scale, 300.0f / scale);
    io.DisplayFramebufferScale = ImVec2(scale, scale);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    paint(*ImGui::GetBackgroundDrawList());
    ImGui::Render();
    glViewport(0, 0, 400, 300);
    glClearColor(0.1f, 0.35f, 0.4f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    std::vector<uint8_t> pixels = gl->read_pixels(400, 300);
    gl->end(true);
    return pixels;
  }
};

// Soft edges, see-through fills over each other, a thin curve and text: what the pictures hold.
void paint_sample(ImDrawList& list, ImVec2 at) {
  list.AddRectFilled(ImVec2(at.x + 4, at.y + 4), ImVec2(at.x + 120, at.y + 70), IM_COL32(20, 30, 40, 200),
                     8.0f);
  list.AddCircleFilled(ImVec2(at.x + 50, at.y + 40), 26.0f, IM_COL32(240, 120, 30, 140));
  list.AddCircle(ImVec2(at.x + 80, at.y + 35), 20.0f, IM_COL32(200, 230, 255, 255), 0, 2.5f);
  ImVec2 pts[40];
  for (int i = 0; i < 40; ++i)
    pts[i] = ImVec2(at.x + 6 + 2.8f * static_cast<float>(i),
                    at.y + 50 + 12.0f * std::sin(0.3f * static_cast<float>(i)));
  list.AddPolyline(pts, 40, IM_COL32(255, 255, 255, 180), 0, 1.0f);
  list.AddText(ImVec2(at.x + 10, at.y + 8), IM_COL32(255, 240, 200, 230), "Saw 3");
}

TEST(PictureCache, APictureLooksAsTheListDrawnStraightAndCostsOneQuadAfterwards) {
  VQ_NEED_DISPLAY();
  GlSurface s;
  ASSERT_EQ(s.error, "");
  for (const float scale : {1.0f, 2.0f}) {
    const ImVec2 at(30.0f / scale, 40.0f / scale);
    const ImVec4 rect(at.x, at.y, at.x + 130.0f, at.y + 80.0f);
    const auto direct = s.frame(scale, [&](ImDrawList& l) { paint_sample(l, at); });
    PictureCache cache;
    int painted = 0;
    int vertices = 0;
    std::vector<uint8_t> cached;
    for (int f = 0; f < 3; ++f) {
      cached = s.frame(scale, [&](ImDrawList& l) {
        const int before = l.VtxBuffer.Size;
        cache.draw(l, s.textures.get(), 7, rect, [&](ImDrawList& into) {
          ++painted;
          paint_sample(into, at);
        });
        vertices = l.VtxBuffer.Size - before;
      });
      EXPECT_LE(largest_difference(direct, cached), 2) << "scale " << scale << " frame " << f;
    }
    EXPECT_EQ(painted, 1) << "scale " << scale;
    EXPECT_EQ(cache.misses(), 1u);
    EXPECT_EQ(vertices, 4);
    // Another key is another picture; clearing releases the textures.
    (void)s.frame(scale, [&](ImDrawList& l) {
      cache.draw(l, s.textures.get(), 8, rect, [&](ImDrawList& into) { paint_sample(into, at); });
    });
    EXPECT_EQ(cache.size(), 2u);
    const size_t held = s.textures->count();
    cache.clear(s.textures.get());
    EXPECT_EQ(s.textures->count(), held - 2);
  }
}

// An editor resized and then left at one size shows only pictures it holds: those of the old size go
// after a while all the same, and their textures with them.
TEST(PictureCache, PicturesOfASizeNoLongerShownAreReleasedWhileTheOthersAreShown) {
  VQ_NEED_DISPLAY();
  GlSurface s;
  ASSERT_EQ(s.error, "");
  PictureCache cache;
  const ImVec2 at(30.0f, 40.0f);
  const auto show = [&](float width) {
    (void)s.frame(1.0f, [&](ImDrawList& l) {
      cache.draw(l, s.textures.get(), 7, ImVec4(at.x, at.y, at.x + width, at.y + 80.0f),
                 [&](ImDrawList& into) { paint_sample(into, at); });
    });
  };
  const size_t before = s.textures->count();
  for (const float width : {100.0f, 110.0f, 120.0f, 130.0f}) show(width);
  EXPECT_EQ(cache.size(), 4u);
  EXPECT_EQ(s.textures->count(), before + 4);
  for (int f = 0; f < 800; ++f) show(130.0f);  // no miss in all these frames
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(s.textures->count(), before + 1);
  EXPECT_EQ(cache.misses(), 4u);
}

TEST(PictureCache, WithoutAHostThatDrawsPicturesTheListGoesStraightIntoTheFrame) {
  ImGuiContext* c = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().DisplaySize = ImVec2(200, 200);
  ImGui::GetIO().Fonts->Build();
  ImGui::NewFrame();
  PictureCache cache;
  ImDrawList& l = *ImGui::GetBackgroundDrawList();
  int painted = 0;
  for (int i = 0; i < 2; ++i)
    cache.draw(l, nullptr, 1, ImVec4(0, 0, 50, 50), [&](ImDrawList& into) {
      ++painted;
      EXPECT_EQ(&into, &l);
      into.AddCircleFilled(ImVec2(20, 20), 10.0f, IM_COL32_WHITE);
    });
  EXPECT_EQ(painted, 2);
  EXPECT_EQ(cache.size(), 0u);
  ImGui::EndFrame();
  ImGui::DestroyContext(c);
}

TEST(EditorFrames, AStillFrameIsNotPresentedAgainUntilSomethingChanges) {
  VQ_NEED_DISPLAY();
  HostedEditor h("amp");
  ASSERT_TRUE(h.open());
  h.frames(6);
  const FrameProbe& p = h.state().probe;
  const uint64_t presented = p.presented;
  h.frames(5);
  EXPECT_EQ(p.presented, presented) << "nothing changed";

  // A value from the host moves a control: drawn again, once.
  const uint64_t frames = p.frames;
  set_from_host(h, "gain_db", host_value(h, "gain_db") + 6.0);
  h.frames(3);
  EXPECT_EQ(p.frames, frames + 3);
  EXPECT_EQ(p.presented, presented + 1);

  // The server says the window lost its pixels: drawn again.
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XClearArea(d, static_cast<Window>(h.editor()->child), 0, 0, 0, 0, True);
  XSync(d, False);
  XCloseDisplay(d);
  ASSERT_TRUE(h.frames_until([&] { return p.presented == presented + 2; }));
  h.frames(3);
  EXPECT_EQ(p.presented, presented + 2);

  // A capture always draws, and shows the same as the frame it repeats.
  const std::vector<uint8_t> first = h.capture().pixels;
  const std::vector<uint8_t> again = h.capture().pixels;
  EXPECT_EQ(largest_difference(first, again), 0);
}

}  // namespace
}  // namespace vq::test
