// A vocal effect row drawn through the single-effect dispatcher, window-less, over the shell's port:
// frames with pointer input, a Tap the test fills, and the events the panel sent.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clap-plugins/src/snapshot.h"
#include "panels/fx/single_effect.h"
#include "tests/shell/toolkit/toolkit_support.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq::test {

struct VocalRig {
  explicit VocalRig(std::string_view row) : h(row) {
    for (SpectrumState& s : state.memory.spectra) s = spectrum_state_new();
    state.project = std::make_shared<ProjectInfo>();
  }
  void frame(float x, float y, bool down, float width = 900.0f, float height = 600.0f, bool shift = false,
             float dt = 1.0f / 60.0f) {
    h.frame(
        x, y, down,
        [&](PanelContext& ctx) {
          ctx.meter = tap;
          state.memory.tap = ctx.meter;
          const DeviceSnapshot snapshot = snapshot_build(*h.t.inst);
          if (count_allocations) {
            AllocationProbe probe;
            fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(width, height), snapshot, state.memory, state, 0.0,
                              state.project);
            dispatch_allocations = probe.allocations();
          } else {
            fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(width, height), snapshot, state.memory, state, 0.0,
                              state.project);
          }
          if (after) after(ctx);
        },
        false, shift, dt);
  }
  // Hover, press, release at (x, y).
  void click(float x, float y, float width = 900.0f, float height = 600.0f) {
    frame(x, y, false, width, height);
    frame(x, y, true, width, height);
    frame(x, y, false, width, height);
  }
  void set(std::string_view name, double v) { h.t.inst->shared->set_live(h.t.param_index(name), v); }
  double live(std::string_view name) { return h.live(name); }
  // The (type, value) of every event of one parameter since the last call.
  std::vector<std::pair<int, double>> events_of(std::string_view name) {
    const uint32_t index = h.t.param_index(name);
    std::vector<std::pair<int, double>> out;
    for (const ParamEvent& e : h.drain())
      if (e.index == index) out.emplace_back(e.type, e.type == ParamEvent::SetValue ? e.value : 0.0);
    return out;
  }

  UiHarness h;
  EffectPanelState state;
  std::shared_ptr<Tap> tap;
  std::function<void(PanelContext&)> after;
  bool count_allocations = false;     // count what the dispatch (the panel alone) allocates
  uint64_t dispatch_allocations = 0;  // in the last counted frame
};

}  // namespace vq::test
