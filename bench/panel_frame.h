// One window-less panel frame, timed in the editor thread's CPU: the panel laid out and painted into the
// toolkit's draw lists, without the GPU's part. Reported as cpu_ms; a frame over `target` seconds fails
// the case with its figure.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

#include "platform/threads.h"
#include "tests/panels/toolkit_frames.h"

namespace vq::bench {

inline void time_panel_frames(benchmark::State& state, test::ToolkitFrames& frames, ParamStore& store,
                              ImVec2 pointer, const std::function<void(PanelContext&)>& draw, double target) {
  for (int i = 0; i < 5; ++i) frames.frame_over(store, pointer.x, pointer.y, false, draw);
  double busy = 0.0;
  for (auto _ : state) {
    const double t0 = thread_cpu_seconds();
    frames.frame_over(store, pointer.x, pointer.y, false, draw);
    busy += thread_cpu_seconds() - t0;
  }
  const double per_frame = busy / static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = per_frame * 1e3;
  if (per_frame > target) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "a panel frame took %.2f ms, expected at most %.1f ms", per_frame * 1e3,
                  target * 1e3);
    state.SkipWithError(msg);
  }
}

}  // namespace vq::bench
