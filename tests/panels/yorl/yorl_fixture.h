// A window-less Yorl editor over a fake store of the 501 Yorl parameters, with a settings folder of its
// own, so that commands, the recent file and user presets stay inside the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/yorl/yorl_params.h"
#include "panels/yorl/yorl_panel.h"
#include "panels/yorl/yorl_panel_state.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"
#include "tests/support/temp_env.h"

namespace vq::test {

inline FakeStore yorl_store() {
  std::vector<FakeStore::Param> params;
  for (const ParamSpec& r : yorl_param_table()) params.push_back({std::string(r.name), r.min, r.max, r.def});
  return FakeStore("yorl", std::move(params));
}

struct YorlEditor {
  SettingsFolder settings;
  FakeStore store = yorl_store();
  ToolkitFrames tk;
  YorlPanelState state;
  YorlPeaks peaks;
  ImVec4 rect{0, 0, 1280, 778};

  YorlEditor() {
    ImGui::SetCurrentContext(tk.imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1400, 900);
    // Named keys at indices of their own, as the editor window maps them.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = 300 + k;
  }
  // One frame of the whole editor; commands that changed the snapshot's state are kept.
  void frame(float mx = -1, float my = -1, bool down = false, bool shift = false) {
    tk.frame_over(
        store, mx, my, down,
        [&](PanelContext& ctx) {
          const DeviceSnapshot s = store.snapshot();
          yorl_panel(ctx, rect, s, peaks, state);
        },
        false, shift);
  }
  void click(ImVec2 at) {
    frame(at.x, at.y, false);
    frame(at.x, at.y, true);
    frame(at.x, at.y, false);
  }
  double get(std::string_view name) const { return store.live_value(*store.param_index(name)); }
  void set(std::string_view name, double v) {
    const ParamWrite w{std::string(name), v};
    store.write_values(std::span<const ParamWrite>(&w, 1), true);
  }
  size_t count(std::string_view what, std::string_view name = {}) const {
    size_t n = 0;
    for (const auto& c : store.calls)
      if (c.what == what && (name.empty() || c.name == name)) ++n;
    return n;
  }
};

// Where the latest frame drew the knob of a parameter.
inline std::optional<KnobPlace> knob_of(std::string_view name) {
  for (const KnobPlace& k : drawn_knobs())
    if (k.name == name) return k;
  return std::nullopt;
}

}  // namespace vq::test
