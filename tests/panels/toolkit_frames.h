// A window-less toolkit harness over any store: one ImGui context with a built font atlas, fed frames of
// synthetic pointer input, and a panel context for each frame.
#pragma once

#include <imgui.h>

#include <functional>

#include "panels/port/context.h"
#include "panels/widgets/knob.h"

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

}  // namespace vq::test
