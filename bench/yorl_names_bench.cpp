// The by-name work of the Yorl synth off the audio thread: parsing a presets text the size of the
// factory library and the built-in text itself, a loose preset lookup over it, describing a patch for a
// command reply and the whole synth_patch command loading a factory preset.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/catalog.h"
#include "engine/commands/dispatch.h"
#include "engine/yorl/factory_presets.h"
#include "engine/yorl/patch_describe.h"
#include "engine/yorl/preset_lookup.h"

namespace {

// 332 presets of a dozen settings each, every fourth built on the one before it.
const std::string& library_text() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; i < 332; ++i) {
      const std::string n = std::to_string(i);
      t += "= Preset " + n + " | pad | A warm evolving pad number " + n + " | warm,wide,p" + n + " | -4\r\n";
      if (i % 4 == 3) t += "@ Preset " + std::to_string(i - 1) + "\r\n";
      t += "osc1: table=Basic_Shapes pos=0.3 unison=5 detune=0.25 level=0.8\r\n";
      t += "osc2: table=Choir pos=0.5 semi=7\r\nfilter1: type=lp24 cutoff=1200 res=0.3 drive=0.1\r\n";
      t += "env1: a=200 d=800 s=0.7 r=1500\r\nlfo1: rate=0.3 shape=tri\r\nreverb: mix=0.3 size=0.8\r\n";
      t += "mod: lfo1>osc1_pos=0.2 macro1>filter1_cutoff=0.4 env2>filter1_cutoff=0.3*velocity\r\n";
    }
    return t;
  }();
  return text;
}

void BM_YorlPresetsParse(benchmark::State& state) {
  for (auto _ : state) {
    auto r = vq::yorl_presets_parse(library_text());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_YorlPresetsParse)->Unit(benchmark::kMillisecond);

void BM_YorlFactoryTextParse(benchmark::State& state) {
  for (auto _ : state) {
    auto r = vq::yorl_presets_parse(vq::yorl_factory_presets_text());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_YorlFactoryTextParse)->Unit(benchmark::kMillisecond);

void BM_YorlPresetFindByWords(benchmark::State& state) {
  const auto presets = vq::yorl_presets_parse(library_text());
  for (auto _ : state) {
    // Misses the exact and part passes and ends in the word search.
    auto r = vq::yorl_preset_find(*presets, "warm evolving p331");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_YorlPresetFindByWords)->Unit(benchmark::kMicrosecond);

void BM_YorlPatchDescribe(benchmark::State& state) {
  const auto presets = vq::yorl_presets_parse(library_text());
  const vq::ParamMap& settings = presets->back().settings;
  for (auto _ : state) {
    auto d = vq::yorl_patch_describe(settings, "Preset 331");
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_YorlPatchDescribe)->Unit(benchmark::kMicrosecond);

void BM_YorlPatchCommandLoadsAPreset(benchmark::State& state) {
  // With a category the command looks at no user presets, so nothing here touches the disk.
  const vq::Json args = {{"preset", "Gnash"}, {"category", "dubstep"}, {"params", {{"macro2", 0.5}}}};
  vq::DeviceSnapshot snapshot;
  snapshot.kind = "yorl";
  for (auto _ : state) {
    snapshot.params = vq::builtin_default_params("yorl");
    snapshot.state.reset();
    auto r = vq::dispatch_command("synth_patch", args, snapshot);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_YorlPatchCommandLoadsAPreset)->Unit(benchmark::kMicrosecond);

}  // namespace
