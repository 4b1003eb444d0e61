// Speed of the Yorl synth: one 64-frame factory table rendered from its row and built into its 21 levels
// (target: under 30 ms of this thread's CPU time) for the costliest kinds of row; the synth at 48 kHz in
// 512-frame stereo blocks, the default patch with 8 held notes (at least 150x real time) and a heavy
// patch (at least 10x); the slowest factory presets, Glass Cathedral and Hyper Stack, with 8 notes (at least
// 15x); and one note-on (under 20 us).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/yorl/factory_presets.h"
#include "engine/yorl/wavetable.h"
#include "engine/yorl/wavetable_cache.h"
#include "engine/yorl/wavetable_recipes.h"
#include "engine/yorl/yorl_synth.h"
#include "platform/threads.h"

namespace {

constexpr double kTargetMs = 30.0;

using vq::thread_cpu_seconds;

void BM_FactoryTable64(benchmark::State& state) {
  const auto index = static_cast<size_t>(state.range(0));
  const vq::FactoryTableInfo info = vq::yorl_factory_table_info(index);
  double busy = 0.0;
  for (auto _ : state) {
    const double t0 = thread_cpu_seconds();
    const std::vector<vq::FrameSpectrum> spectra = vq::yorl_factory_spectra(index, info.frames);
    vq::Wavetable t = vq::wavetable_from_spectra(spectra, spectra.size());
    benchmark::DoNotOptimize(t.samples.data());
    busy += thread_cpu_seconds() - t0;
  }
  const double ms = 1e3 * busy / static_cast<double>(state.iterations());
  state.counters["ms_per_table"] = ms;
  state.SetLabel(std::string(info.name) + ", " + std::to_string(info.frames) + " frames");
  std::printf("yorl table %zu \"%.*s\": %.2f ms for %zu frames x 21 levels (target under %.0f ms)\n", index,
              static_cast<int>(info.name.size()), info.name.data(), ms, info.frames, kTargetMs);
  if (ms >= kTargetMs) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "a 64-frame table took %.1f ms, expected under %.0f ms", ms, kTargetMs);
    state.SkipWithError(msg);
  }
}

}  // namespace

// 7 "Saw Sync Sweep" (drawn cycle), 21 "Vowels" (harmonics), 127 "Growl A" (folded spectrum),
// 126 "FM Roar" (fm with feedback: three cycles a frame).
BENCHMARK(BM_FactoryTable64)
    ->Arg(7)
    ->Arg(21)
    ->Arg(127)
    ->Arg(126)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

namespace {

constexpr double kRate = 48000.0;
constexpr size_t kFrames = 512;

// The heavy patch: 16 voices, unison 8 on two oscillators, both filters, 8 modulation rows and two
// per-voice LFOs.
vq::ParamMap heavy_patch() {
  vq::ParamMap m = vq::builtin_default_params("yorl");
  m["voices"] = 16;
  m["osc1_unison"] = 8;
  m["osc2_on"] = 1;
  m["osc2_unison"] = 8;
  m["osc2_table"] = 12;
  m["filter1_on"] = 1;
  m["filter1_type"] = 1;
  m["filter1_cutoff"] = 1800;
  m["filter2_on"] = 1;
  m["filter2_type"] = 7;
  m["lfo1_poly"] = 1;
  m["lfo2_poly"] = 1;
  m["lfo2_shape"] = 6;
  const auto dst = vq::yorl_mod_destinations();
  auto index_of = [&](std::string_view name) {
    const size_t r = *vq::yorl_param_index(name);
    for (size_t k = 0; k < dst.size(); ++k)
      if (dst[k] == r) return static_cast<double>(k + 1);
    return 0.0;
  };
  const std::pair<double, const char*> rows[8] = {
      {5, "filter1_cutoff"}, {6, "osc1_pos"},    {2, "filter2_cutoff"}, {9, "osc2_level"},
      {5, "osc1_detune"},    {6, "filter1_res"}, {10, "osc2_pos"},      {12, "pitch"}};
  for (int i = 0; i < 8; ++i) {
    const std::string n = "mod" + std::to_string(i + 1);
    m[n + "_src"] = rows[i].first;
    m[n + "_dst"] = index_of(rows[i].second);
    m[n + "_amt"] = 0.2;
  }
  return m;
}

void run_synth(benchmark::State& state, const vq::ParamMap& params, int notes, double target,
               const char* what) {
  (void)vq::yorl_factory_table(12);
  auto keep = vq::yorl_factory_table(12);
  vq::YorlSynth synth;
  synth.set_sample_rate(static_cast<float>(kRate), 1024);
  synth.set_params(params);
  std::vector<float> l(kFrames), r(kFrames);
  std::vector<vq::BlockEvent> on;
  for (int n = 0; n < notes; ++n) on.push_back({0, 0x90, static_cast<uint8_t>(48 + 3 * n), 100, 3});
  vq::ProcessContext ctx;
  ctx.events = on;
  synth.process(l, r, ctx);
  ctx.events = {};
  for (int i = 0; i < 20; ++i) synth.process(l, r, ctx);  // past the attacks
  double busy = 0.0;
  for (auto _ : state) {
    const double t0 = thread_cpu_seconds();
    synth.process(l, r, ctx);
    busy += thread_cpu_seconds() - t0;
    benchmark::DoNotOptimize(l.data());
  }
  const double rt = (static_cast<double>(kFrames) / kRate) * static_cast<double>(state.iterations()) / busy;
  state.counters["x_real_time"] = rt;
  // Only the final run counts: the runner's short trial runs are cold and noisy.
  if (busy < 0.2) return;
  std::printf("yorl %s: %.1fx real time (target at least %.0fx)\n", what, rt, target);
  if (rt < target) state.SkipWithError("slower than its target");
}

void BM_YorlDefaultEightNotes(benchmark::State& state) {
  run_synth(state, vq::builtin_default_params("yorl"), 8, 150.0, "default patch, 8 notes");
}
void BM_YorlHeavyPatch(benchmark::State& state) {
  run_synth(state, heavy_patch(), 16, 10.0, "heavy patch, 16 notes");
}

// A factory preset by name: the defaults with the preset's settings over them.
vq::ParamMap factory_patch(std::string_view name) {
  vq::ParamMap m = vq::builtin_default_params("yorl");
  for (const vq::FactoryPreset& p : vq::yorl_preset_library())
    if (p.name == name)
      for (const auto& [key, value] : p.settings) m[key] = value;
  return m;
}

// The slowest factory presets, 8 notes each.
void BM_YorlGlassCathedral(benchmark::State& state) {
  run_synth(state, factory_patch("Glass Cathedral"), 8, 15.0, "Glass Cathedral, 8 notes");
}
void BM_YorlHyperStack(benchmark::State& state) {
  run_synth(state, factory_patch("Hyper Stack"), 8, 15.0, "Hyper Stack, 8 notes");
}

void BM_YorlNoteOn(benchmark::State& state) {
  vq::YorlSynth synth;
  synth.set_sample_rate(static_cast<float>(kRate), 1024);
  synth.set_params(heavy_patch());
  // Zero-frame blocks: the note handling alone, voices taken, stolen and restarted in turn.
  std::vector<float> l, r;
  vq::BlockEvent e[2] = {{0, 0x90, 60, 100, 3}, {0, 0x80, 60, 0, 3}};
  vq::ProcessContext ctx;
  double busy = 0.0;
  uint8_t note = 30;
  for (auto _ : state) {
    e[0].data1 = note;
    e[1].data1 = note;
    note = static_cast<uint8_t>(note == 90 ? 30 : note + 1);
    ctx.events = std::span(e, 1);
    const double t0 = thread_cpu_seconds();
    synth.process(l, r, ctx);
    busy += thread_cpu_seconds() - t0;
    ctx.events = std::span(e + 1, 1);
    synth.process(l, r, ctx);
  }
  const double us = 1e6 * busy / static_cast<double>(state.iterations());
  state.counters["us_per_note_on"] = us;
  if (state.iterations() < 1000) return;
  std::printf("yorl note-on: %.2f us (target under 20 us)\n", us);
  if (us >= 20.0) state.SkipWithError("a note-on took 20 us or more");
}

}  // namespace

BENCHMARK(BM_YorlDefaultEightNotes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_YorlHeavyPatch)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_YorlGlassCathedral)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_YorlHyperStack)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_YorlNoteOn)->Unit(benchmark::kMicrosecond);
