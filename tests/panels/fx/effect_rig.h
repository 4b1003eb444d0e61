// A row's panel drawn through the single-effect dispatcher over (0, 0)..(width, height), window-less, as
// the editor root does: a Tap the test sets, the values each parameter was written, the knobs drawn and
// what the panel alone allocated.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "panels/fx/single_effect.h"
#include "panels/widgets/knob.h"
#include "tests/panels/fake_frames.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq::test {

struct EffectRig {
  explicit EffectRig(std::string_view row) : h(catalog_store(row)) {
    ImGui::SetCurrentContext(h.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(1100, 700);  // room for the panels' default width
    for (SpectrumState& s : state.memory.spectra) s = spectrum_state_new();
    state.project = std::make_shared<ProjectInfo>();
  }
  void frame(float x, float y, bool down, float width = 1040.0f, float height = 600.0f) {
    h.frame(x, y, down, [&](PanelContext& ctx) {
      ctx.meter = tap;
      state.memory.tap = ctx.meter;
      const DeviceSnapshot snapshot = h.store.snapshot();
      std::shared_ptr<const ProjectInfo> project = state.project;
      const AllocationProbe probe;
      fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(width, height), snapshot, state.memory, state, playhead,
                        std::move(project));
      allocations = probe.allocations();
      if (after) after(ctx);
    });
  }
  void click(float x, float y, float width = 1040.0f, float height = 600.0f) {
    frame(x, y, false, width, height);
    frame(x, y, true, width, height);
    frame(x, y, false, width, height);
  }
  void set(std::string_view name, double v) { h.store.preset(name, v); }
  double live(std::string_view name) const { return h.store.live_value(*h.store.param_index(name)); }
  // The values written for a parameter since the last call (gesture events left out).
  std::vector<double> writes_of(std::string_view name) {
    std::vector<double> out;
    for (const FakeStore::Call& c : h.store.calls)
      if (c.what == "write" && c.name == name) out.push_back(c.value);
    h.store.calls.clear();
    return out;
  }
  std::vector<std::string> knob_names() const {
    std::vector<std::string> names;
    for (const KnobPlace& k : drawn_knobs()) names.push_back(k.name);
    return names;
  }

  FakeFrames h;
  EffectPanelState state;
  std::shared_ptr<Tap> tap;
  std::function<void(PanelContext&)> after;
  double playhead = 0.0;
  uint64_t allocations = 0;  // heap allocations of the last dispatch
};

}  // namespace vq::test
