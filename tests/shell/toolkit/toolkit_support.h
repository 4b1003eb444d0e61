// A window-less toolkit harness: one ImGui context with a built font atlas, frames fed with synthetic
// pointer input, and a panel context over a store (the shell's port over a test instance, or a fake).
#pragma once

#include <imgui.h>

#include <functional>
#include <vector>

#include "clap-plugins/gui/editor.h"
#include "clap-plugins/gui/instance_store.h"
#include "clap-plugins/src/instance.h"
#include "panels/root/root.h"
#include "panels/widgets/knob.h"
#include "tests/shell/core/test_support.h"

namespace vq::test {

// One toolkit context with a built font atlas, fed frames of synthetic pointer input over a store.
struct ToolkitFrames {
  ToolkitFrames() {
    imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.Fonts->AddFontDefault();
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    io.DisplaySize = ImVec2(900, 600);
    io.DeltaTime = 1.0f / 60.0f;
    forget_drawn_knobs();
  }
  ~ToolkitFrames() { ImGui::DestroyContext(imgui); }
  ToolkitFrames(const ToolkitFrames&) = delete;
  ToolkitFrames& operator=(const ToolkitFrames&) = delete;

  // One frame with the pointer at (x, y), the primary button as given.
  void frame_over(ParamStore& store, float x, float y, bool down,
                  const std::function<void(PanelContext&)>& draw, bool right = false, bool shift = false,
                  float dt = 1.0f / 60.0f) {
    ImGui::SetCurrentContext(imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = dt;
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = down;
    io.MouseDown[1] = right;
    io.KeyShift = shift;
    time += dt;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##panel", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground);
    PanelContext ctx{store, services, nullptr, time, fonts, probe};
    draw(ctx);
    ImGui::End();
    ImGui::Render();
  }

  ImGuiContext* imgui = nullptr;
  EditorServices services;
  EditorFonts fonts;
  FrameProbe probe;
  double time = 0.0;
};

// Frames whose store is the shell's port over a test instance of the row.
struct UiHarness : ToolkitFrames {
  explicit UiHarness(std::string_view row) : t(row) {}

  void frame(float x, float y, bool down, const std::function<void(PanelContext&)>& draw, bool right = false,
             bool shift = false, float dt = 1.0f / 60.0f) {
    t.inst->editor_writes.changed = false;
    frame_over(store, x, y, down, draw, right, shift, dt);
  }
  // Every event waiting on the instance's ring, in order.
  std::vector<ParamEvent> drain() {
    std::vector<ParamEvent> out;
    ParamEvent ev;
    while (t.inst->param_events_rx.try_pop(ev)) out.push_back(ev);
    return out;
  }
  double live(std::string_view name) { return t.live(t.param_index(name)); }

  TestInstance t;
  InstanceStore store{*t.inst};
};

}  // namespace vq::test
