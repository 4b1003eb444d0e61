// Real-time factors of the delay, phaser, basic synth, rider, resonance suppressor and halftime devices:
// 48 kHz stereo (resonance also at 96 kHz) in 512-frame blocks, default and heavy settings. The
// "x_realtime" counter is seconds of audio per second of processing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/catalog.h"
#include "engine/dsp/instruments/basic_synth.h"
#include "engine/dsp/modulation/phaser.h"
#include "engine/dsp/rhythm/halftime.h"
#include "engine/dsp/space/echo.h"
#include "engine/dsp/vocal/resonance.h"
#include "engine/dsp/vocal/vocal_rider.h"

namespace {

using vq::Device;
using vq::ParamMap;

constexpr size_t kBlock = 512;

// Starts from the full default set and overwrites only the named values, so a heavy setting lists
// just what differs. If a name is given twice, the later value wins.
ParamMap with(std::string_view kind, std::initializer_list<std::pair<const char*, double>> changes) {
  ParamMap m = vq::builtin_default_params(kind);
  for (const auto& [k, v] : changes) m[k] = v;
  return m;
}

// A voice-like test signal: a few partials with a slow level wobble and some noise.
void fill_signal(std::vector<float>& l, std::vector<float>& r, float rate) {
  // The fixed seed gives every run the same noise, so results can be compared.
  uint32_t x = 1;
  for (size_t i = 0; i < l.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // Unsigned arithmetic wraps modulo 2^32, which this generator relies on.
    x = x * 1664525u + 1013904223u;
    // The shift keeps the upper 24 bits, which a float holds exactly. Dividing by 2^24 gives 0 up
    // to just under 1, so n stays within ±0.025.
    const float n = (static_cast<float>(x >> 8) / 16777216.0f - 0.5f) * 0.05f;
    // Swings between 0.1 and 0.9, so the level never reaches silence. With partials of at most
    // 0.45 and the noise, the peak stays below 0.43.
    const auto env = static_cast<float>(0.5 + 0.4 * std::sin(2.0 * 3.14159 * 0.7 * t));
    const auto v = static_cast<float>(0.3 * std::sin(2.0 * 3.14159 * 220.0 * t) +
                                      0.15 * std::sin(2.0 * 3.14159 * 2750.0 * t));
    l[i] = env * v + n;
    // A lower level and inverted noise make the channels differ, so a device cannot be handed
    // plain mono.
    r[i] = env * v * 0.9f - n;
  }
}

// Builds a fresh device for each run, so no state carries over from another setting, then loops
// about a second of source through it.
void run_effect(benchmark::State& state, const std::function<std::unique_ptr<Device>()>& make,
                const ParamMap& params, float rate) {
  auto d = make();
  d->set_sample_rate(rate, 1024);
  d->set_params(params);
  // Rounds down to whole blocks so that no copy runs past the end: 48000 / 512 gives 93 blocks, or
  // 47616 frames. The rate must be at least 512, or the modulo below would divide by zero.
  const size_t blocks = static_cast<size_t>(rate) / kBlock;  // about a second of source
  std::vector<float> src_l(blocks * kBlock), src_r(blocks * kBlock);
  fill_signal(src_l, src_r, rate);
  std::vector<float> l(kBlock), r(kBlock);
  vq::ProcessContext ctx;
  ctx.tempo = 120.0;
  ctx.playing = true;
  size_t b = 0;
  for (auto _ : state) {
    const size_t off = (b % blocks) * kBlock;
    // The device works in place, so the input is copied in afresh each time; otherwise it would
    // process its own output. The copy is part of the timed work.
    std::copy_n(src_l.data() + off, kBlock, l.data());
    std::copy_n(src_r.data() + off, kBlock, r.data());
    d->process(l, r, ctx);
    // The position keeps rising while the source wraps round, so the device sees an unbroken
    // timeline.
    ctx.position += kBlock;
    ++b;
    benchmark::DoNotOptimize(l.data());
    benchmark::ClobberMemory();
  }
  // kIsRate divides the seconds of audio by the measured time: 1000 blocks at 48 kHz are 10.67 s,
  // so 0.05 s of work reads as about 213.
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / rate,
                                                    benchmark::Counter::kIsRate);
}

void BM_delay_default(benchmark::State& s) {
  run_effect(s, vq::make_delay_device, vq::builtin_default_params("delay"), 48000);
}
void BM_delay_heavy(benchmark::State& s) {
  run_effect(s, vq::make_delay_device,
             with("delay", {{"style", 3},
                            {"heads", 6},
                            {"wobble", 1},
                            {"saturation", 1},
                            {"duck", 1},
                            {"width", 1.5},
                            {"feedback", 0.9}}),
             48000);
}
void BM_phaser_default(benchmark::State& s) {
  run_effect(s, vq::make_phaser_device, vq::builtin_default_params("phaser"), 48000);
}
void BM_phaser_heavy(benchmark::State& s) {
  run_effect(s, vq::make_phaser_device,
             with("phaser", {{"stages", 12}, {"feedback", 0.9}, {"depth", 1}, {"rate_hz", 10}}), 48000);
}
void BM_rider_default(benchmark::State& s) {
  run_effect(s, vq::make_rider_device, vq::builtin_default_params("rider"), 48000);
}
void BM_rider_heavy(benchmark::State& s) {
  run_effect(s, vq::make_rider_device, with("rider", {{"speed_ms", 20}, {"range_db", 18}, {"gate_db", -80}}),
             48000);
}
void BM_resonance_default_48k(benchmark::State& s) {
  run_effect(s, vq::make_resonance_device, vq::builtin_default_params("resonance"), 48000);
}
// A block lasts half as long as at 48 kHz, so the same cost per block would halve the factor.
void BM_resonance_default_96k(benchmark::State& s) {
  run_effect(s, vq::make_resonance_device, vq::builtin_default_params("resonance"), 96000);
}
void BM_resonance_heavy_96k(benchmark::State& s) {
  run_effect(s, vq::make_resonance_device,
             with("resonance", {{"stereo", 1},
                                {"sharpness", 0},
                                {"selectivity", 0},
                                {"low_hz", 20},
                                {"high_hz", 20000},
                                {"depth_db", 24}}),
             96000);
}
void BM_halftime_default(benchmark::State& s) {
  run_effect(s, vq::make_halftime_device, vq::builtin_default_params("halftime"), 48000);
}
void BM_halftime_heavy(benchmark::State& s) {
  run_effect(s, vq::make_halftime_device,
             with("halftime", {{"mode", 2}, {"length_beats", 0.25}, {"slice_beats", 0.0625}}), 48000);
}

// Sixteen voices held (saw through the low-pass), rendered in 512-frame blocks.
void synth_held(benchmark::State& state, double wave) {
  auto d = vq::make_synth_device();
  d->set_sample_rate(48000, 1024);
  d->set_params(with("synth", {{"wave", wave}, {"sustain", 1.0}, {"release_ms", 5000}}));
  std::vector<vq::BlockEvent> on;
  // 0x90 is a MIDI note on. The notes run from 36 to 81 in steps of three, so all sixteen differ
  // and none repeats another.
  for (uint8_t k = 0; k < 16; ++k) on.push_back({k, 0x90, static_cast<uint8_t>(36 + 3 * k), 100, 3});
  std::vector<float> l(kBlock), r(kBlock);
  vq::ProcessContext first;
  first.events = on;
  d->process(l, r, first);
  // A separate context without events; reusing the first would send the sixteen note ons again
  // with every block.
  vq::ProcessContext ctx;
  for (auto _ : state) {
    d->process(l, r, ctx);
    benchmark::DoNotOptimize(l.data());
  }
  // Read after the loop, so it tells how many voices the device reports at the end of the run.
  state.counters["voices"] = d->tap()->slot(0);
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlock / 48000.0, benchmark::Counter::kIsRate);
}
void BM_synth_16_saw(benchmark::State& s) { synth_held(s, 0); }
void BM_synth_16_sine(benchmark::State& s) { synth_held(s, 2); }

}  // namespace

BENCHMARK(BM_delay_default);
BENCHMARK(BM_delay_heavy);
BENCHMARK(BM_phaser_default);
BENCHMARK(BM_phaser_heavy);
BENCHMARK(BM_rider_default);
BENCHMARK(BM_rider_heavy);
BENCHMARK(BM_resonance_default_48k);
BENCHMARK(BM_resonance_default_96k);
BENCHMARK(BM_resonance_heavy_96k);
BENCHMARK(BM_halftime_default);
BENCHMARK(BM_halftime_heavy);
BENCHMARK(BM_synth_16_saw);
BENCHMARK(BM_synth_16_sine);
