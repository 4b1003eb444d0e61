// A vocal effect row drawn through the single-effect dispatcher, window-less, over a fake port with the
// row's catalog parameters: frames with pointer input, a Tap the test fills, and what the panel sent.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "panels/fx/single_effect.h"
#include "tests/panels/fake_frames.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq::test {

inline constexpr int GestureBegin = FakeStore::Event::GestureBegin;
inline constexpr int SetValue = FakeStore::Event::SetValue;
inline constexpr int GestureEnd = FakeStore::Event::GestureEnd;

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
  void drain() {
    h.store.calls.clear();
    h.store.events.clear();
  }
  // The (type, value) of every event of one parameter since the last call.
  std::vector<std::pair<int, double>> events_of(std::string_view name) {
    std::vector<std::pair<int, double>> out;
    for (const FakeStore::Event& e : h.store.events)
      if (e.name == name) out.emplace_back(e.type, e.value);
    std::erase_if(h.store.events, [&](const FakeStore::Event& e) { return e.name == name; });
    return out;
  }

  FakeFrames h;
  EffectPanelState state;
  std::shared_ptr<Tap> tap;
  std::function<void(PanelContext&)> after;
  bool count_allocations = false;     // count what the dispatch (the panel alone) allocates
  uint64_t dispatch_allocations = 0;  // in the last counted frame
};

}  // namespace vq::test
