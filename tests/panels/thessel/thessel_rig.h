// The Thessel panel over the fake port in window-less frames: the Thessel parameters at their catalog
// defaults, the panel drawn over the whole display, and pointer helpers that click and drag.
#pragma once

#include <imgui.h>

#include <span>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "panels/thessel/thessel_panel.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq::test {

inline std::vector<FakeStore::Param> thessel_params() {
  std::vector<FakeStore::Param> out;
  for (const ParamSpec& p : builtin_spec("thessel")->params)
    out.push_back({std::string(p.name), p.min, p.max, p.def});
  return out;
}

inline ImVec2 mid(ImVec2 a, ImVec2 b) { return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f); }

struct ThesselRig {
  ThesselRig() : store("thessel", thessel_params()) { size(1180, 738); }
  void size(float w, float h) {
    width = w;
    height = h;
    ImGui::SetCurrentContext(frames.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(w, h);
  }
  void frame(float x = -100, float y = -100, bool down = false) {
    frames.frame_over(store, x, y, down, [&](PanelContext& ctx) {
      thessel_panel(ctx, ImVec2(0, 0), ImVec2(width, height), store.snapshot(), state);
    });
  }
  void click(ImVec2 at) {
    frame(at.x, at.y);
    frame(at.x, at.y, true);
    frame(at.x, at.y);
  }
  // Press at `at`, move `dx` to the right with the button held, release there.
  void drag(ImVec2 at, float dx) {
    frame(at.x, at.y);
    frame(at.x, at.y, true);
    frame(at.x + dx, at.y, true);
    frame(at.x + dx, at.y);
  }
  double value(const char* name) const { return store.live_value(*store.param_index(name)); }
  void set(const char* name, double v) {
    const ParamWrite w{name, v};
    store.write_values(std::span<const ParamWrite>(&w, 1), true);
    store.calls.clear();
  }
  std::vector<FakeStore::Call> writes() const {
    std::vector<FakeStore::Call> out;
    for (const auto& c : store.calls)
      if (c.what == "write") out.push_back(c);
    return out;
  }
  FakeStore store;
  ToolkitFrames frames;
  ThesselPanelState state;
  float width = 0, height = 0;
};

}  // namespace vq::test
