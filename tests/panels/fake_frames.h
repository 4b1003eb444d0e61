// Window-less toolkit frames over a fake port, for panel pieces that draw without reading a plug-in.
#pragma once

#include <functional>
#include <utility>

#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq::test {

struct FakeFrames : ToolkitFrames {
  explicit FakeFrames(FakeStore s = FakeStore("plugin", {})) : store(std::move(s)) {}

  void frame(float x, float y, bool down, const std::function<void(PanelContext&)>& draw, bool right = false,
             bool shift = false, float dt = 1.0f / 60.0f) {
    frame_over(store, x, y, down, draw, right, shift, dt);
  }

  FakeStore store;
};

}  // namespace vq::test
