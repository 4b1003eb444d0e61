// A plain effect row drawn through the single-effect dispatcher over (0, 0)..(width, height), window-less,
// over a fake port with the row's catalog parameters, as the editor root draws it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panels/fx/single_effect.h"
#include "tests/panels/fake_frames.h"

namespace vq::test {

struct PanelRig {
  explicit PanelRig(std::string_view row) : h(catalog_store(row)) {
    for (SpectrumState& s : state.memory.spectra) s = spectrum_state_new();
    state.project = std::make_shared<ProjectInfo>();
  }
  void frame(float x, float y, bool down, float width = 900.0f, float height = 600.0f) {
    h.frame(x, y, down, [&](PanelContext& ctx) {
      ctx.meter = tap;
      state.memory.tap = ctx.meter;
      DeviceSnapshot snapshot = h.store.snapshot();
      if (kind) snapshot.kind = *kind;
      fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(width, height), snapshot, state.memory, state, 0.0,
                        state.project);
      if (after) after(ctx);
    });
  }
  // Hover, press, release at (x, y).
  void click(float x, float y, float width = 900.0f, float height = 600.0f) {
    frame(x, y, false, width, height);
    frame(x, y, true, width, height);
    frame(x, y, false, width, height);
  }
  void set(std::string_view name, double v) { h.store.preset(name, v); }
  // The (type, value) of every event of one parameter since the last call.
  std::vector<std::pair<int, double>> events_of(std::string_view name) {
    std::vector<std::pair<int, double>> out;
    for (const FakeStore::Event& e : h.store.events)
      if (e.name == name) out.emplace_back(e.type, e.value);
    h.store.events.clear();
    h.store.calls.clear();
    return out;
  }

  FakeFrames h;
  EffectPanelState state;
  std::shared_ptr<Tap> tap;
  std::function<void(PanelContext&)> after;
  std::optional<std::string> kind;  // another kind text than the row's
};

// Gesture begin, the value, gesture end: a write that leaves no gesture open.
inline std::vector<std::pair<int, double>> one_shot(double v) {
  return {{FakeStore::Event::GestureBegin, 0.0},
          {FakeStore::Event::SetValue, v},
          {FakeStore::Event::GestureEnd, 0.0}};
}

}  // namespace vq::test
