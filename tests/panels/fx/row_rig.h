// A row drawn window-less over a fake port, plain effect rows through the single-effect dispatcher and
// Peregal as the editor root draws it, with drags, the events sent and what the panel alone allocated;
// and the checks of what a control wrote.
#pragma once

#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "panels/fx/single_effect.h"
#include "panels/peregal/peregal_panel.h"
#include "panels/widgets/knob.h"
#include "tests/panels/fake_frames.h"
#include "tests/panels/fx/dispatch_rig.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq::test {

// A row drawn over (0, 0)..(width, height): plain effect rows through the dispatcher, Peregal as the
// editor root draws it.
struct RowRig {
  explicit RowRig(std::string_view row) : h(catalog_store(row)), peregal_row(row == "peregal") {
    for (SpectrumState& s : state.memory.spectra) s = spectrum_state_new();
    state.project = std::make_shared<ProjectInfo>();
    ImGui::SetCurrentContext(h.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(1400, 1000);  // room for every panel size drawn here
  }
  void frame(float x, float y, bool down, float width = 1040.0f, float height = 640.0f, bool right = false) {
    h.frame(
        x, y, down,
        [&](PanelContext& ctx) {
          ctx.meter = tap;
          state.memory.tap = ctx.meter;
          const DeviceSnapshot snapshot = h.store.snapshot();
          const AllocationProbe probe;
          if (peregal_row)
            peregal_panel(ctx, ImVec2(0, 0), ImVec2(width, height), snapshot, peregal);
          else
            fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(width, height), snapshot, state.memory, state,
                              playhead, state.project);
          allocations = probe.allocations();
        },
        right);
  }
  // Press at a, move in `steps` frames to b, release there.
  void drag(ImVec2 a, ImVec2 b, int steps = 6, float width = 1040.0f, float height = 640.0f) {
    frame(a.x, a.y, false, width, height);
    frame(a.x, a.y, true, width, height);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      frame(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, true, width, height);
    }
    frame(b.x, b.y, true, width, height);
    frame(b.x, b.y, false, width, height);
    frame(b.x, b.y, false, width, height);
  }
  void click(float x, float y, float width = 1040.0f, float height = 640.0f) {
    frame(x, y, false, width, height);
    frame(x, y, true, width, height);
    frame(x, y, false, width, height);
  }
  void set(std::string_view name, double v) { h.store.preset(name, v); }
  // The (type, value) of every event of one parameter since the last call.
  std::vector<std::pair<int, double>> events_of(std::string_view name) {
    std::vector<std::pair<int, double>> out;
    for (const FakeStore::Event& e : pending)
      if (e.name == name) out.emplace_back(e.type, e.value);
    return out;
  }
  // Takes what the port sent, so events_of can be asked about several parameters.
  void take_events() {
    pending = std::move(h.store.events);
    h.store.events.clear();
    h.store.calls.clear();
  }
  bool gesture_open(std::string_view name) { return h.store.open_gestures.contains(name); }

  FakeFrames h;
  bool peregal_row;
  EffectPanelState state;
  PeregalPanelState peregal;
  std::shared_ptr<Tap> tap;
  double playhead = 0.0;
  std::vector<FakeStore::Event> pending;
  uint64_t allocations = 0;  // what the panel alone allocated in the last frame
};

// The last value written and whether the writes sit inside one gesture.
struct Written {
  double last = NAN;
  int sets = 0;
  bool one_gesture = false;
};
inline Written written(const std::vector<std::pair<int, double>>& ev) {
  Written w;
  for (const auto& [type, value] : ev)
    if (type == FakeStore::Event::SetValue) {
      w.last = value;
      ++w.sets;
    }
  w.one_gesture = ev.size() >= 3 && ev.front().first == FakeStore::Event::GestureBegin &&
                  ev.back().first == FakeStore::Event::GestureEnd;
  for (size_t i = 1; w.one_gesture && i + 1 < ev.size(); ++i)
    if (ev[i].first != FakeStore::Event::SetValue) w.one_gesture = false;
  return w;
}

inline const KnobPlace* knob_named(std::string_view name) {
  for (const KnobPlace& k : drawn_knobs())
    if (k.name == name) return &k;
  return nullptr;
}

}  // namespace vq::test
