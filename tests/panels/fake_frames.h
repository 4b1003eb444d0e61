// Window-less toolkit frames over a fake port, for panel pieces that draw without reading a plug-in.
#pragma once

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq::test {

struct FakeFrames : ToolkitFrames {
  explicit FakeFrames(FakeStore s = FakeStore("plugin", {})) : store(std::move(s)) {}

  void frame(float x, float y, bool down, const std::function<void(PanelContext&)>& draw, bool right = false,
             bool shift = false, float dt = 1.0f / 60.0f) {
    frame_over(store, x, y, down, draw, right, shift, dt);
  }
  // A parameter's value as the plug-in holds it; -1 for a name the row does not have.
  double live(std::string_view name) const {
    const auto i = store.param_index(name);
    return i ? store.live_value(*i) : -1.0;
  }

  FakeStore store;
};

// Frames over a row's catalog parameters, read and set by index as a plug-in's table would be.
struct PortFrames : FakeFrames {
  explicit PortFrames(std::string_view row = "compressor", std::vector<FakeStore::Param> extra = {})
      : FakeFrames(catalog_store(row, std::move(extra))) {}
  uint32_t index(std::string_view name) const { return *store.param_index(name); }
  void set_live(uint32_t i, double v) { store.preset(store.param(i).name, v); }
  // What the port sent since the last call.
  std::vector<FakeStore::Event> drain() {
    std::vector<FakeStore::Event> out = std::move(store.events);
    store.events.clear();
    store.calls.clear();
    return out;
  }
};

}  // namespace vq::test
