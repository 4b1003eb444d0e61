// Reverb and drum machine cost at 48 kHz stereo in 512-frame blocks, reported as a real-time factor
// (seconds of audio per second of processing). Targets: the reverb at least 100x at every algorithm
// with maximum size, the drum machine at least 200x with all 12 voices sounding.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/catalog.h"
#include "engine/dsp/instruments/drums.h"
#include "engine/dsp/space/reverb.h"

namespace {

using namespace vq;

constexpr float kRate = 48000.0f;
constexpr size_t kBlock = 512;

std::vector<float> noise(size_t n, uint32_t seed) {
  std::vector<float> out(n);
  for (float& v : out) {
    seed = seed * 1664525u + 1013904223u;
    v = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  }
  return out;
}

void report(benchmark::State& state) {
  state.counters["rt_factor"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                                   benchmark::Counter::kIsRate);
}

// Args: algorithm, heavy (0 catalog defaults at maximum size, 1 every cost switched on).
void BM_Reverb(benchmark::State& state) {
  const int algo = static_cast<int>(state.range(0));
  const bool heavy = state.range(1) != 0;
  auto r = reverb_new();
  r->set_sample_rate(kRate, 1024);
  ParamMap p = builtin_default_params("reverb");
  p["algo"] = algo;
  p["size"] = 1.0;
  if (heavy) {
    p["decay_s"] = 100.0;
    p["mod_depth"] = 1.0;
    p["mod_rate"] = 5.0;
    p["duck"] = 1.0;
    p["high_cut"] = 8000.0;
    p["predelay_ms"] = 500.0;
    p["mix"] = 0.5;
  }
  r->set_params(p);
  const std::vector<float> src_l = noise(kBlock * 64, 1), src_r = noise(kBlock * 64, 2);
  std::vector<float> l(kBlock), r_buf(kBlock);
  ProcessContext ctx;
  size_t at = 0;
  for (auto _ : state) {
    std::copy_n(src_l.begin() + static_cast<std::ptrdiff_t>(at), kBlock, l.begin());
    std::copy_n(src_r.begin() + static_cast<std::ptrdiff_t>(at), kBlock, r_buf.begin());
    at = (at + kBlock) % src_l.size();
    r->process(l, r_buf, ctx);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r_buf.data());
  }
  report(state);
}
BENCHMARK(BM_Reverb)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->ArgNames({"algo", "heavy"});

// Size and pre-delay automated every block, so that their smoothers never settle (the costlier path).
void BM_ReverbSweep(benchmark::State& state) {
  const int algo = static_cast<int>(state.range(0));
  auto r = reverb_new();
  r->set_sample_rate(kRate, 1024);
  ParamMap p = builtin_default_params("reverb");
  p["algo"] = algo;
  r->set_params(p);
  const std::vector<float> src_l = noise(kBlock * 64, 1), src_r = noise(kBlock * 64, 2);
  std::vector<float> l(kBlock), r_buf(kBlock);
  ProcessContext ctx;
  size_t at = 0;
  uint64_t block_index = 0;
  for (auto _ : state) {
    p["size"] = static_cast<double>(block_index % 20) * 0.05;
    p["predelay_ms"] = 20.0 + static_cast<double>(block_index % 7) * 10.0;
    r->set_params(p);
    std::copy_n(src_l.begin() + static_cast<std::ptrdiff_t>(at), kBlock, l.begin());
    std::copy_n(src_r.begin() + static_cast<std::ptrdiff_t>(at), kBlock, r_buf.begin());
    at = (at + kBlock) % src_l.size();
    r->process(l, r_buf, ctx);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r_buf.data());
    ++block_index;
  }
  report(state);
}
BENCHMARK(BM_ReverbSweep)->DenseRange(0, 5)->ArgName("algo");

// Every voice retriggered in turn, so all 12 keep sounding.
void BM_Drums(benchmark::State& state) {
  const bool heavy = state.range(0) != 0;
  auto m = drums_new();
  m->set_sample_rate(kRate, 1024);
  ParamMap p = builtin_default_params("drums");
  if (heavy) {
    p["decay"] = 2.5;
    p["drive"] = 1.0;
    p["tone"] = 1.0;
    p["tune_st"] = 12.0;
  }
  m->set_params(p);
  const auto& voices = drum_voice_table();
  std::vector<float> l(kBlock), r(kBlock);
  std::vector<BlockEvent> events;
  uint64_t block_index = 0;
  uint32_t sounding_min = kDrumVoiceCount;
  for (auto _ : state) {
    events.clear();
    // One voice per block in turn: each is retriggered every 12 blocks (128 ms), within its length.
    const uint64_t phase = block_index % kDrumVoiceCount;
    events.push_back({static_cast<uint32_t>(phase * 7), 0x99, voices[phase].note, 120, 3});
    ProcessContext ctx;
    ctx.events = events;
    m->process(l, r, ctx);
    benchmark::DoNotOptimize(l.data());
    if (block_index >= kDrumVoiceCount) {
      uint32_t n = 0;
      for (const DrumVoiceState& v : m->voices) n += v.sounding ? 1 : 0;
      sounding_min = std::min(sounding_min, n);
    }
    ++block_index;
  }
  report(state);
  state.counters["voices_sounding_min"] = sounding_min;
}
BENCHMARK(BM_Drums)->Arg(0)->Arg(1)->ArgName("heavy");

}  // namespace
