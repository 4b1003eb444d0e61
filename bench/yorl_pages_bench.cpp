// CPU time of one window-less frame of the Yorl MOD and FX pages at 1280 × 800 over a store of the Yorl
// parameters: the toolkit's frame, the pages' widgets and painting and the picture cache's lookups (the
// MOD page with eight connections, the FX page with a chain of five units and the EQ open). The whole
// editor ticks of these pages are in editor_bench.
#include <benchmark/benchmark.h>

#include "engine/yorl/yorl_params.h"
#include "panels/yorl/fxview/fx_page.h"
#include "panels/yorl/modview/mod_page.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq {
namespace {

test::FakeStore yorl_store() {
  std::vector<test::FakeStore::Param> params;
  for (const ParamSpec& spec : yorl_param_table())
    params.push_back({std::string(spec.name), spec.min, spec.max, spec.def});
  test::FakeStore store("yorl", std::move(params));
  std::vector<ParamWrite> writes;
  const char* on[] = {"fx_dist_on", "fx_eq_on", "fx_chorus_on", "fx_delay_on", "fx_reverb_on"};
  for (const char* n : on) writes.emplace_back(n, 1.0);
  for (int s = 0; s < 8; ++s) {
    const std::string k = std::to_string(s + 1);
    writes.emplace_back("mod" + k + "_src", 1 + s * 2);
    writes.emplace_back("mod" + k + "_dst", 1 + s * 9);
    writes.emplace_back("mod" + k + "_amt", 0.3);
  }
  store.write_values(writes, true);
  store.calls.clear();
  return store;
}

template <typename Page>
void run(benchmark::State& state, Page page) {
  test::FakeStore store = yorl_store();
  test::ToolkitFrames frames;
  ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
  YorlPanelState panel;
  panel.fx_open_unit = 5;
  YorlLiveRecord live;
  live.live = true;
  DeviceSnapshot snapshot;
  snapshot.track = "plugin";
  live.rows = yorl_mod_rows(store.snapshot().params);
  const auto frame = [&] {
    frames.frame_over(store, 640, 400, false, [&](PanelContext& ctx) { page(ctx, panel, live, snapshot); });
  };
  for (int i = 0; i < 3; ++i) frame();  // pictures cached
  for (auto _ : state) frame();
  state.counters["cache_misses"] = static_cast<double>(panel.preview_cache_misses);
}

void BM_YorlModPageFrame1280x800(benchmark::State& state) {
  run(state, [](PanelContext& ctx, YorlPanelState& s, const YorlLiveRecord& l, const DeviceSnapshot& snap) {
    yorl_mod_page(ctx, s, l, ImVec4(0, 0, 1280, 800), snap);
  });
}
BENCHMARK(BM_YorlModPageFrame1280x800)->Unit(benchmark::kMicrosecond);

void BM_YorlFxPageFrame1280x800(benchmark::State& state) {
  run(state, [](PanelContext& ctx, YorlPanelState& s, const YorlLiveRecord& l, const DeviceSnapshot& snap) {
    yorl_fx_page(ctx, s, l, ImVec4(0, 0, 1280, 800), snap);
  });
}
BENCHMARK(BM_YorlFxPageFrame1280x800)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vq
