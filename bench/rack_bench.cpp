// Real-time factors of the seven rack-unit rows at their defaults and at a heavy setting (targets: 300x
// and 60x), and of the Yorl rack with all 17 units on (the synth's share of it; target with the synth's
// voices: 30x), on 48 kHz stereo in 512-frame blocks.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_kit.h"
#include "engine/catalog.h"
#include "engine/yorl/fx/fx_device.h"
#include "engine/yorl/fx/rack.h"
#include "engine/yorl/yorl_params.h"

namespace {

using namespace vq;
using namespace vq::bench;

struct Row {
  const char* kind;
  Factory make;
};
constexpr Row kRows[] = {{"ott", make_ott_device},
                         {"pump", make_pump_device},
                         {"gater", make_gater_device},
                         {"shimmer", make_shimmer_device},
                         {"shifter", make_shifter_device},
                         {"autowah", make_autowah_device},
                         {"distortion", make_distortion_device}};

void BM_row_default(benchmark::State& s) {
  const Row& row = kRows[s.range(0)];
  s.SetLabel(row.kind);
  run_voice_mix(s, row.make, builtin_default_params(row.kind), kRate);
}
BENCHMARK(BM_row_default)->DenseRange(0, 6);

void BM_distortion_quality2(benchmark::State& s) {
  run_voice_mix(s, make_distortion_device, with("distortion", {{"quality", 2}}), kRate);
}
void BM_distortion_quality2_bands(benchmark::State& s) {
  run_voice_mix(s, make_distortion_device, with("distortion", {{"quality", 2}, {"bands", 1}}), kRate);
}
void BM_shimmer_max_size_freeze(benchmark::State& s) {
  run_voice_mix(s, make_shimmer_device,
                with("shimmer", {{"size", 1}, {"decay_s", 40}, {"freeze", 1}, {"mix", 1}}), kRate);
}
void BM_ott_full_depth(benchmark::State& s) {
  run_voice_mix(s, make_ott_device, with("ott", {{"amount", 1}}), kRate);
}
// The shimmer row at its defaults on the pulsing chord, in thread CPU time against its target.
void BM_shimmer_music(benchmark::State& s) {
  run_music_target(s, make_shimmer_device, builtin_default_params("shimmer"), 300.0);
}
BENCHMARK(BM_shimmer_music);
BENCHMARK(BM_distortion_quality2);
BENCHMARK(BM_distortion_quality2_bands);
BENCHMARK(BM_shimmer_max_size_freeze);
BENCHMARK(BM_ott_full_depth);

// The rack as the synth runs it, in 64-frame chunks of a 512-frame block: every unit on (unit -1), or
// one unit alone, to show where the rack's time goes.
void BM_rack(benchmark::State& state) {
  const int64_t only = state.range(0);
  std::vector<float> table;
  for (const ParamSpec& row : yorl_param_table()) table.push_back(static_cast<float>(row.def));
  for (size_t u = 0; u < yfx::YorlRack::kUnits; ++u) {
    if (only < 0 || static_cast<size_t>(only) == u)
      table[yfx::YorlRack::kFirstRow + yfx::YorlRack::kFirst[u]] = 1;
  }
  yfx::YorlRack rack;
  rack.prepare(kRate, yfx::YorlRack::rows_of(table));
  std::vector<float> src_l(kBlock * 94), src_r(kBlock * 94);
  fill_voice_mix(src_l, src_r, kRate);
  std::vector<float> l(kBlock), r(kBlock);
  yfx::UnitContext ctx;
  ctx.sample_rate = kRate;
  ctx.transport.playing = true;
  size_t b = 0;
  for (auto _ : state) {
    const size_t off = (b++ % 94) * kBlock;
    std::copy_n(src_l.data() + off, kBlock, l.data());
    std::copy_n(src_r.data() + off, kBlock, r.data());
    for (size_t c = 0; c < kBlock; c += yfx::YorlRack::kMaxChunk) {
      rack.process(yfx::YorlRack::rows_of(table), std::span<float>(l).subspan(c, yfx::YorlRack::kMaxChunk),
                   std::span<float>(r).subspan(c, yfx::YorlRack::kMaxChunk), ctx, false);
      ctx.transport.position += yfx::YorlRack::kMaxChunk;
    }
    benchmark::DoNotOptimize(l.data());
    benchmark::ClobberMemory();
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_rack)->DenseRange(-1, 16);

// The chunk in which the delay and the tape stop are switched on again at 192 kHz, each having filled its
// lines (seconds long) before it was switched off and faded out, then stayed off for `range(0)` more
// chunks. A 64-frame chunk lasts 333 us there: clearing both lines at once took longer than that.
void BM_rack_switch_on_192k(benchmark::State& state) {
  constexpr float kHigh = 192000.0f;
  constexpr size_t kChunk = yfx::YorlRack::kMaxChunk;
  std::vector<float> table;
  for (const ParamSpec& row : yorl_param_table()) table.push_back(static_cast<float>(row.def));
  const auto set_on = [&](float on) {
    for (const char* name : {"fx_delay_on", "fx_tape_on"}) table[*yorl_param_index(name)] = on;
  };
  yfx::YorlRack rack;
  rack.prepare(kHigh, yfx::YorlRack::rows_of(table));
  std::vector<float> l(kChunk), r(kChunk);
  yfx::UnitContext ctx;
  ctx.sample_rate = kHigh;
  ctx.transport.playing = true;
  const auto chunk = [&] {
    for (size_t i = 0; i < kChunk; ++i) l[i] = r[i] = 0.25f * static_cast<float>((i * 7919) % 64) / 64.0f;
    rack.process(yfx::YorlRack::rows_of(table), l, r, ctx, false);
    ctx.transport.position += kChunk;
  };
  const size_t fill = static_cast<size_t>(5.1f * kHigh) / kChunk;
  const size_t fade = static_cast<size_t>(0.008f * kHigh) / kChunk + 2;
  for (auto _ : state) {
    state.PauseTiming();
    set_on(1.0f);
    for (size_t c = 0; c < fill; ++c) chunk();
    set_on(0.0f);
    for (size_t c = 0; c < fade + static_cast<size_t>(state.range(0)); ++c) chunk();
    set_on(1.0f);
    state.ResumeTiming();
    chunk();
    benchmark::DoNotOptimize(l.data());
  }
  state.SetLabel(state.range(0) == 0 ? "just faded out" : "off long enough to clear");
}
BENCHMARK(BM_rack_switch_on_192k)->Arg(0)->Arg(600)->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace
