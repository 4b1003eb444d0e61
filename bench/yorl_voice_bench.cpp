// Speed of the Yorl voice's building blocks: the multimode filter on stereo 512-frame blocks at 48 kHz,
// one or two filters in series, each type, with settings held or moved every 64-frame chunk as a
// modulated voice moves them; and a heavy patch's 16 voices x two filters, one filter at a time or in
// banks. "rt" is seconds of audio per second of processing for all the filters of the case.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/dsp/common/flush_denormals.h"
#include "engine/yorl/multimode_filter.h"

namespace {

using namespace vq;

constexpr float kRate = 48000.0f;
constexpr size_t kBlock = 512;
constexpr size_t kChunk = 64;

// Args: type, filter count (1 or 2), settings moving per chunk (0 or 1).
void BM_yorl_filter(benchmark::State& state) {
  const ScopedFlushDenormals flush;  // as the synth's blocks run
  const auto type = static_cast<uint32_t>(state.range(0));
  const auto count = static_cast<size_t>(state.range(1));
  const bool moving = state.range(2) != 0;
  MultimodeFilter f[2];
  for (auto& x : f) multimode_filter_prepare(x, kRate);
  std::vector<float> in(kBlock), l(kBlock), r(kBlock);
  uint32_t seed = 1;
  for (size_t i = 0; i < kBlock; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) * (1.0f / 8388608.0f) - 1.0f;
    in[i] = 0.5f * (2.0f * static_cast<float>(i % 218) / 218.0f - 1.0f) + 0.1f * noise;
  }
  FilterSettings s[2] = {{.type = type, .cutoff = 1200, .resonance = 0.6f, .drive = 0.3f, .morph = 0.4f},
                         {.type = type, .cutoff = 3000, .resonance = 0.3f, .drive = 0.0f, .morph = 0.7f}};
  size_t chunk = 0;
  for (auto _ : state) {
    l = in;
    r = in;
    for (size_t at = 0; at < kBlock; at += kChunk, ++chunk) {
      if (moving) {
        const float lfo = std::sin(0.05f * static_cast<float>(chunk));
        s[0].cutoff = 1200.0f * std::exp2(2.0f * lfo);
        s[1].cutoff = 3000.0f * std::exp2(-lfo);
        s[0].resonance = 0.6f + 0.3f * lfo;
      }
      for (size_t k = 0; k < count; ++k)
        multimode_filter_process(f[k], s[k], std::span(l).subspan(at, kChunk),
                                 std::span(r).subspan(at, kChunk));
    }
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
  state.counters["rt"] =
      benchmark::Counter(static_cast<double>(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void filter_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"type", "filters", "moving"});
  for (int moving : {0, 1})
    for (int count : {1, 2})
      for (int type = 0; type <= 9; ++type) b->Args({type, count, moving});
}

BENCHMARK(BM_yorl_filter)->Apply(filter_args);

// Args: type, bank (0 one filter at a time, 1 banks of four). 16 voices, two filters each, every setting
// moving per chunk.
void BM_yorl_filter_voices(benchmark::State& state) {
  const ScopedFlushDenormals flush;
  constexpr size_t kVoices = 16;
  const auto type = static_cast<uint32_t>(state.range(0));
  const bool bank = state.range(1) != 0;
  std::vector<MultimodeFilter> f(2 * kVoices);
  for (auto& x : f) multimode_filter_prepare(x, kRate);
  std::vector<std::vector<float>> l(kVoices, std::vector<float>(kBlock)), r = l;
  std::vector<FilterSettings> s1(kVoices), s2(kVoices);
  std::vector<MultimodeFilter*> f1, f2;
  for (size_t v = 0; v < kVoices; ++v) {
    f1.push_back(&f[2 * v]);
    f2.push_back(&f[2 * v + 1]);
  }
  std::vector<float*> lp(kVoices), rp(kVoices);
  size_t chunk = 0;
  for (auto _ : state) {
    for (size_t v = 0; v < kVoices; ++v)
      for (size_t i = 0; i < kBlock; ++i)
        l[v][i] = r[v][i] = 0.5f * (2.0f * static_cast<float>((i * (v + 3)) % 218) / 218.0f - 1.0f);
    for (size_t at = 0; at < kBlock; at += kChunk, ++chunk) {
      for (size_t v = 0; v < kVoices; ++v) {
        const float lfo = std::sin(0.05f * static_cast<float>(chunk) + static_cast<float>(v));
        s1[v] = {.type = type,
                 .cutoff = 1200.0f * std::exp2(2.0f * lfo),
                 .resonance = 0.6f + 0.3f * lfo,
                 .drive = 0.3f,
                 .morph = 0.4f};
        s2[v] = {.type = type, .cutoff = 3000.0f * std::exp2(-lfo), .resonance = 0.3f, .morph = 0.7f};
        lp[v] = l[v].data() + at;
        rp[v] = r[v].data() + at;
      }
      if (bank) {
        multimode_filter_process_bank(f1, s1, lp, rp, kChunk);
        multimode_filter_process_bank(f2, s2, lp, rp, kChunk);
      } else {
        for (size_t v = 0; v < kVoices; ++v) {
          multimode_filter_process(*f1[v], s1[v], {lp[v], kChunk}, {rp[v], kChunk});
          multimode_filter_process(*f2[v], s2[v], {lp[v], kChunk}, {rp[v], kChunk});
        }
      }
    }
    benchmark::ClobberMemory();
  }
  state.counters["rt"] =
      benchmark::Counter(static_cast<double>(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void voices_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"type", "bank"});
  for (int bank : {0, 1})
    for (int type = 0; type <= 9; ++type) b->Args({type, bank});
}

BENCHMARK(BM_yorl_filter_voices)->Apply(voices_args);

}  // namespace
