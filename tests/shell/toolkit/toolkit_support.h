// A window-less toolkit harness: one ImGui context with a built font atlas, frames fed with synthetic
// pointer input, and a panel context over a store (the shell's port over a test instance, or a fake).
#pragma once

#include <imgui.h>

#include <functional>
#include <vector>

#include "clap-plugins/gui/editor.h"
#include "clap-plugins/gui/instance_store.h"
#include "clap-plugins/src/instance.h"
#include "panels/root/root.h"
#include "panels/widgets/knob.h"
#include "tests/panels/toolkit_frames.h"
#include "tests/shell/core/test_support.h"

namespace vq::test {

// Frames whose store is the shell's port over a test instance of the row.
struct UiHarness : ToolkitFrames {
  explicit UiHarness(std::string_view row) : t(row) {}

  void frame(float x, float y, bool down, const std::function<void(PanelContext&)>& draw, bool right = false,
             bool shift = false, float dt = 1.0f / 60.0f) {
    t.inst->editor_writes.changed = false;
    frame_over(store, x, y, down, draw, right, shift, dt);
  }
  // Every event waiting on the instance's ring, in order.
  std::vector<ParamEvent> drain() {
    std::vector<ParamEvent> out;
    ParamEvent ev;
    while (t.inst->param_events_rx.try_pop(ev)) out.push_back(ev);
    return out;
  }
  double live(std::string_view name) { return t.live(t.param_index(name)); }

  TestInstance t;
  InstanceStore store{*t.inst};
};

}  // namespace vq::test
