// A vocal effect row drawn through the single-effect dispatcher, window-less, over a fake port with the
// row's catalog parameters: frames with pointer input, a Tap the test fills, and what the panel sent.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "panels/fx/single_effect.h"
#include "tests/panels/fake_frames.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq::test {

// The events a port sends the plug-in for a parameter, in order.
enum PortEvent : int { GestureBegin = 0, SetValue = 1, GestureEnd = 2 };

struct VocalRig {
  explicit VocalRig(std::string_view row) : h(catalog_store(row)) {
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
          const DeviceSnapshot snapshot = h.store.snapshot();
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
  void set(std::string_view name, double v) { h.store.preset(name, v); }
  double live(std::string_view name) const {
    const auto i = h.store.param_index(name);
    return i ? h.store.live_value(*i) : -1.0;
  }
  // Forgets what the panel sent so far.
  void drain() { h.store.calls.clear(); }
  // The (type, value) of every event of one parameter since the last call, as the port sends them: a write
  // outside a gesture opens one, and a one-shot write closes the gesture it opened.
  std::vector<std::pair<int, double>> events_of(std::string_view name) {
    std::vector<std::pair<int, double>> out;
    for (const FakeStore::Call& c : h.store.calls) {
      if (c.name != name) continue;
      if (c.what == "begin" && open.insert(c.name).second) out.emplace_back(GestureBegin, 0.0);
      if (c.what == "end" && open.erase(c.name)) out.emplace_back(GestureEnd, 0.0);
      if (c.what != "write") continue;
      const bool opened = open.insert(c.name).second;
      if (opened) out.emplace_back(GestureBegin, 0.0);
      out.emplace_back(SetValue, c.value);
      if (opened && c.one_shot) {
        open.erase(c.name);
        out.emplace_back(GestureEnd, 0.0);
      }
    }
    std::erase_if(h.store.calls, [&](const FakeStore::Call& c) { return c.name == name; });
    return out;
  }

  FakeFrames h;
  EffectPanelState state;
  std::shared_ptr<Tap> tap;
  std::function<void(PanelContext&)> after;
  bool count_allocations = false;     // count what the dispatch (the panel alone) allocates
  uint64_t dispatch_allocations = 0;  // in the last counted frame
  std::set<std::string> open;         // parameters whose gesture is open
};

}  // namespace vq::test
