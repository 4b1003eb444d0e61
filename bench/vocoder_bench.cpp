// Real-time factors of the tremolo, the flanger, the vocoder and the voice shifter: 48 kHz stereo in
// 512-frame blocks, default and heavy settings. "x_realtime" is seconds of audio per second of CPU.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/catalog.h"
#include "engine/dsp/modulation/flanger.h"
#include "engine/dsp/modulation/tremolo.h"
#include "engine/dsp/vocal/vocoder.h"
#include "engine/dsp/vocal/voice.h"

namespace {

// Each benchmark makes a fresh device and passes it to one shared loop with the settings that
// differ from the catalog defaults. The loop feeds it a repeating synthetic tone and reports how
// much audio goes through per second of CPU time. Signal generation and device setup come before
// the timed loop, so they stay out of the figure.
constexpr float kRate = 48000.0f;
constexpr size_t kBlock = 512;

// A sung-like tone at 196 Hz with harmonics, a vibrato and a little breath noise.
std::vector<float> voice_signal() {
  // Four seconds are 192000 samples, exactly 375 blocks, and hold 784 cycles of the tone and 20 of
  // the vibrato, so the harmonics join up where the loop wraps.
  std::vector<float> v(static_cast<size_t>(kRate) * 4);
  double phase = 0.0;
  // Xorshift state: it must not start at zero, or it would stay there. The fixed seed gives every
  // run the same noise.
  uint32_t s = 1;
  for (size_t i = 0; i < v.size(); ++i) {
    const double f = 196.0 * (1.0 + 0.01 * std::sin(2.0 * 3.14159265358979 * 5.0 * i / kRate));
    // The phase is summed because the frequency moves between 194.04 and 197.96 Hz; taking the
    // sine of f times t would swing wider as t grows.
    phase += f / kRate;
    const double p = 2.0 * 3.14159265358979 * phase;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    const double n = s * (1.0 / 4294967296.0) - 0.5;
    v[i] = static_cast<float>(0.4 * std::sin(p) + 0.15 * std::sin(2 * p) + 0.08 * std::sin(3 * p) + 0.01 * n);
  }
  return v;
}

void run(benchmark::State& state, vq::Device& dev, const char* kind, const vq::ParamMap& over,
         std::span<const vq::BlockEvent> events = {}) {
  // The plug-in shell runs every device with flush-to-zero and denormals-are-zero.
  _mm_setcsr(_mm_getcsr() | 0x8040);
  dev.set_sample_rate(kRate, 1024);
  vq::ParamMap p = vq::builtin_default_params(kind);
  for (const auto& [k, v] : over) p[k] = v;
  dev.set_params(p);
  const std::vector<float> src = voice_signal();
  std::vector<float> l(kBlock), r(kBlock);
  size_t pos = 0;
  uint64_t frames = 0;
  bool first = true;
  for (auto _ : state) {
    if (pos + kBlock > src.size()) pos = 0;
    // Both buffers are refilled for each block because process works on them directly; the copy
    // counts in the measured time.
    std::copy_n(src.data() + pos, kBlock, l.data());
    std::copy_n(src.data() + pos, kBlock, r.data());
    vq::ProcessContext ctx;
    ctx.playing = true;
    ctx.position = frames;
    // Note-ons go out with the first block only, so later blocks measure held notes without
    // retriggering them.
    if (first) ctx.events = events;
    first = false;
    dev.process(l, r, ctx);
    benchmark::DoNotOptimize(l.data());
    pos += kBlock;
    frames += kBlock;
  }
  // Each iteration adds 512 / 48000 s, about 10.7 ms of audio, so one that takes 0.1 ms of CPU
  // reads as about 107.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

void BM_tremolo_default(benchmark::State& s) {
  auto d = vq::make_tremolo_device();
  run(s, *d, "tremolo", {});
}
void BM_tremolo_heavy(benchmark::State& s) {
  auto d = vq::make_tremolo_device();
  run(s, *d, "tremolo", {{"phase", 90.0}, {"sync", 0.25}, {"depth", 1.0}});
}
void BM_flanger_default(benchmark::State& s) {
  auto d = vq::make_flanger_device();
  run(s, *d, "flanger", {});
}
void BM_flanger_heavy(benchmark::State& s) {
  auto d = vq::make_flanger_device();
  run(s, *d, "flanger", {{"through_zero", 1.0}, {"spread", 90.0}, {"feedback", -0.9}, {"delay_ms", 10.0}});
}
void BM_vocoder_default(benchmark::State& s) {
  auto d = vq::make_vocoder_device();
  run(s, *d, "vocoder", {});
}
void BM_vocoder_32_bands(benchmark::State& s) {
  auto d = vq::make_vocoder_device();
  run(s, *d, "vocoder", {{"bands", 32.0}, {"chord", 4.0}});
}
void BM_vocoder_32_bands_midi_8_voices(benchmark::State& s) {
  // No note-off follows, so these eight keys stay down for the whole run.
  static const vq::BlockEvent notes[] = {{0, 0x90, 48, 100, 3}, {0, 0x90, 52, 100, 3}, {0, 0x90, 55, 100, 3},
                                         {0, 0x90, 59, 100, 3}, {0, 0x90, 60, 100, 3}, {0, 0x90, 64, 100, 3},
                                         {0, 0x90, 67, 100, 3}, {0, 0x90, 71, 100, 3}};
  auto d = vq::make_vocoder_device();
  run(s, *d, "vocoder", {{"bands", 32.0}, {"notes", 2.0}}, notes);
}
void BM_voice_default(benchmark::State& s) {
  auto d = vq::make_voice_device();
  run(s, *d, "voice", {});
}
void BM_voice_heavy(benchmark::State& s) {
  auto d = vq::make_voice_device();
  run(s, *d, "voice",
      {{"pitch", -5.0},
       {"formant", 3.0},
       {"quantize", 1.0},
       {"mode", 1.0},
       {"drive_db", 12.0},
       {"mix", 0.5}});
}

BENCHMARK(BM_tremolo_default);
BENCHMARK(BM_tremolo_heavy);
BENCHMARK(BM_flanger_default);
BENCHMARK(BM_flanger_heavy);
BENCHMARK(BM_vocoder_default);
BENCHMARK(BM_vocoder_32_bands);
BENCHMARK(BM_vocoder_32_bands_midi_8_voices);
BENCHMARK(BM_voice_default);
BENCHMARK(BM_voice_heavy);

}  // namespace
