// CPU time of one frame of the Yorl MOD and FX pages at 1280 × 800: window-less over a store of the Yorl
// parameters (the toolkit's frame, the pages' widgets and painting and the picture cache's lookups; the
// MOD page with eight connections, the FX page with a chain of five units and the EQ open), and the
// whole editor tick through the host on the display's GL (llvmpipe under Xvfb): the editor thread's CPU
// time, and the process's with the renderer's threads.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "clap-plugins/gui/editor.h"
#include "clap-plugins/src/instance.h"
#include "clap-plugins/src/instance_api.h"
#include "clap-plugins/src/rows.h"
#include "engine/yorl/yorl_params.h"
#include "panels/yorl/fxview/fx_page.h"
#include "panels/yorl/modview/mod_page.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"
#include "tools/host/gui_host.h"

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

// The Yorl editor opened in the host on one page.
void editor_page(benchmark::State& state, uint8_t page) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    state.SkipWithError("DISPLAY is not set: run under xvfb-run");
    return;
  }
  GuiHost host;
  size_t index = 0;
  for (size_t i = 0; i < plugin_rows().size(); ++i)
    if (plugin_rows()[i].id == "yorl") index = i;
  const clap_plugin_t* plugin = instance_create(host.clap(), index);
  plugin->init(plugin);
  const auto* gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
  const std::string err = host.open_window(1400, 1000);
  const clap_window_t w = host.clap_window();
  if (!err.empty() || !gui->create(plugin, CLAP_WINDOW_API_X11, false) || !gui->set_parent(plugin, &w)) {
    state.SkipWithError(err.empty() ? "the editor did not open" : err.c_str());
    plugin->destroy(plugin);
    return;
  }
  for (int i = 0; i < 3; ++i) host.tick(plugin);
  editor_of(*instance_of(plugin))->state->panel.yorl->page = page;
  for (int i = 0; i < 5; ++i) host.tick(plugin);  // fonts baked, pictures cached
  for (auto _ : state) host.tick(plugin);
  plugin->destroy(plugin);
}

void BM_EditorFrameYorlMod1280x800(benchmark::State& state) { editor_page(state, kYorlPageMod); }
BENCHMARK(BM_EditorFrameYorlMod1280x800)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorFrameYorlMod1280x800)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_EditorFrameYorlFx1280x800(benchmark::State& state) { editor_page(state, kYorlPageFx); }
BENCHMARK(BM_EditorFrameYorlFx1280x800)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorFrameYorlFx1280x800)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
}  // namespace vq
