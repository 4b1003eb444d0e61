// What the device benchmarks share: 48 kHz stereo in 512-frame blocks, the source signals and the loops
// that stream them through a device and report the real-time factor (seconds of audio per second of
// processing).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/catalog.h"
#include "engine/device.h"
#include "engine/dsp/common/flush_denormals.h"
#include "platform/threads.h"

namespace vq::bench {

using vq::Device;
using vq::ParamMap;

constexpr float kRate = 48000.0f;
constexpr size_t kBlock = 512;
constexpr size_t kChordStream = kBlock * 94;  // about one second, looped

using Factory = std::unique_ptr<vq::Device> (*)();

inline ParamMap with(std::string_view kind, std::initializer_list<std::pair<const char*, double>> changes) {
  ParamMap m = vq::builtin_default_params(kind);
  for (const auto& [k, v] : changes) m[k] = v;
  return m;
}

// A voice-like test signal: a few partials with a slow level wobble and some noise.
inline void fill_voice_mix(std::vector<float>& l, std::vector<float>& r, float rate) {
  uint32_t x = 1;
  for (size_t i = 0; i < l.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    x = x * 1664525u + 1013904223u;
    const float n = (static_cast<float>(x >> 8) / 16777216.0f - 0.5f) * 0.05f;
    const auto env = static_cast<float>(0.5 + 0.4 * std::sin(2.0 * 3.14159 * 0.7 * t));
    const auto v = static_cast<float>(0.3 * std::sin(2.0 * 3.14159 * 220.0 * t) +
                                      0.15 * std::sin(2.0 * 3.14159 * 2750.0 * t));
    l[i] = env * v + n;
    r[i] = env * v * 0.9f - n;
  }
}

inline void run_voice_mix(benchmark::State& state, const std::function<std::unique_ptr<Device>()>& make,
                          const ParamMap& params, float rate) {
  auto d = make();
  d->set_sample_rate(rate, 1024);
  d->set_params(params);
  const size_t blocks = static_cast<size_t>(rate) / kBlock;  // about a second of source
  std::vector<float> src_l(blocks * kBlock), src_r(blocks * kBlock);
  fill_voice_mix(src_l, src_r, rate);
  std::vector<float> l(kBlock), r(kBlock);
  vq::ProcessContext ctx;
  ctx.tempo = 120.0;
  ctx.playing = true;
  size_t b = 0;
  for (auto _ : state) {
    const size_t off = (b % blocks) * kBlock;
    std::copy_n(src_l.data() + off, kBlock, l.data());
    std::copy_n(src_r.data() + off, kBlock, r.data());
    d->process(l, r, ctx);
    ctx.position += kBlock;
    ++b;
    benchmark::DoNotOptimize(l.data());
    benchmark::ClobberMemory();
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / rate,
                                                    benchmark::Counter::kIsRate);
}

// A device with its heavy setting, streamed a chord with a pulsing level.
struct ChordSetting {
  std::string_view kind;
  std::unique_ptr<vq::Device> (*make)();
  vq::ParamMap heavy;
};

// Music-like input: a chord with a pulsing level, so the dynamics devices keep working.
inline std::pair<std::vector<float>, std::vector<float>> chord_pulse_input() {
  std::vector<float> in_l(kChordStream), in_r(kChordStream);
  for (size_t i = 0; i < kChordStream; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double env = 0.3 + 0.7 * std::fabs(std::sin(2.0 * M_PI * 2.0 * t));
    in_l[i] = static_cast<float>(env * 0.5 *
                                 (std::sin(2.0 * M_PI * 110.0 * t) + 0.5 * std::sin(2.0 * M_PI * 277.0 * t)));
    in_r[i] = static_cast<float>(env * 0.5 *
                                 (std::sin(2.0 * M_PI * 165.0 * t) + 0.5 * std::sin(2.0 * M_PI * 412.0 * t)));
  }
  return {std::move(in_l), std::move(in_r)};
}

inline void run_chord_pulse(benchmark::State& state, const ChordSetting& setting, bool heavy) {
  auto device = setting.make();
  device->set_sample_rate(kRate, 1024);
  vq::ParamMap params = vq::builtin_default_params(setting.kind);
  if (heavy) {
    for (const auto& [name, value] : setting.heavy) params[name] = value;
  }
  device->set_params(params);

  const auto [in_l, in_r] = chord_pulse_input();
  std::vector<float> l(kBlock), r(kBlock);
  vq::ProcessContext ctx;
  ctx.playing = true;
  ctx.tempo = heavy ? 240.0 : 120.0;
  size_t offset = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    std::copy_n(in_l.begin() + static_cast<std::ptrdiff_t>(offset), kBlock, l.begin());
    std::copy_n(in_r.begin() + static_cast<std::ptrdiff_t>(offset), kBlock, r.begin());
    ctx.position = frames;
    device->process(l, r, ctx);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    offset = (offset + kBlock) % kChordStream;
    frames += kBlock;
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
  state.SetLabel(heavy ? "heavy (target >= 60x)" : "default (target >= 300x)");
}

// Registers "<kind>/default" and "<kind>/heavy" for every setting (which must outlive the run).
inline void register_chord_pulse(std::span<const ChordSetting> settings) {
  for (const ChordSetting& s : settings) {
    benchmark::RegisterBenchmark((std::string(s.kind) + "/default").c_str(),
                                 [&s](benchmark::State& st) { run_chord_pulse(st, s, false); });
    benchmark::RegisterBenchmark((std::string(s.kind) + "/heavy").c_str(),
                                 [&s](benchmark::State& st) { run_chord_pulse(st, s, true); });
  }
}

// A device with its heavy setting, streamed noise (with noise on the key input when heavy and asked).
struct NoiseCase {
  const char* kind;
  std::unique_ptr<vq::Device> (*make)();
  vq::ParamMap heavy;
  bool sidechain_when_heavy;
  float rate = kRate;       // Hz
  const char* suffix = "";  // tells apart a second rate of the same device
};

inline std::vector<float> noise(size_t n, uint32_t seed) {
  std::vector<float> v(n);
  uint32_t x = seed;
  for (float& s : v) {
    x = x * 1664525u + 1013904223u;
    s = 0.5f * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
  }
  return v;
}

inline void run_noise_case(benchmark::State& state, const NoiseCase& c, bool heavy) {
  std::unique_ptr<vq::Device> d = c.make();
  d->set_sample_rate(c.rate, 1024);
  vq::ParamMap p = vq::builtin_default_params(c.kind);
  if (heavy) {
    for (const auto& [k, v] : c.heavy) p[k] = v;
  }
  d->set_params(p);
  const size_t blocks = 94;  // about a second of source, cycled
  const std::vector<float> src_l = noise(kBlock * blocks, 1), src_r = noise(kBlock * blocks, 2);
  const std::vector<float> key_l = noise(kBlock * blocks, 3), key_r = noise(kBlock * blocks, 4);
  std::vector<float> l(kBlock), r(kBlock);
  size_t b = 0;
  for (auto _ : state) {
    const size_t at = b * kBlock;
    std::copy_n(src_l.begin() + static_cast<std::ptrdiff_t>(at), kBlock, l.begin());
    std::copy_n(src_r.begin() + static_cast<std::ptrdiff_t>(at), kBlock, r.begin());
    vq::ProcessContext ctx;
    if (heavy && c.sidechain_when_heavy) {
      ctx.sidechain_left = std::span(key_l).subspan(at, kBlock);
      ctx.sidechain_right = std::span(key_r).subspan(at, kBlock);
    }
    d->process(l, r, ctx);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    b = b + 1 == blocks ? 0 : b + 1;
  }
  // Seconds of audio per second of processing: the real-time factor.
  state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / c.rate,
                                                    benchmark::Counter::kIsRate);
}

// Registers "<kind><suffix>/default" and ".../heavy" for every case (which must outlive the run).
inline void register_noise_cases(std::span<const NoiseCase> cases) {
  for (const NoiseCase& c : cases) {
    benchmark::RegisterBenchmark((std::string(c.kind) + c.suffix + "/default").c_str(),
                                 [&c](benchmark::State& s) { run_noise_case(s, c, false); });
    benchmark::RegisterBenchmark((std::string(c.kind) + c.suffix + "/heavy").c_str(),
                                 [&c](benchmark::State& s) { run_noise_case(s, c, true); });
  }
}

// 64 blocks of a low tone with noise, left and right.
inline std::pair<std::vector<float>, std::vector<float>> tone_noise_input() {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> src_l(kBlock * 64), src_r(kBlock * 64);
  for (size_t i = 0; i < src_l.size(); ++i) {
    const float tone = 0.3f * std::sin(2.0f * 3.14159265f * 110.0f * static_cast<float>(i) / kRate);
    src_l[i] = tone + 0.2f * u(gen);
    src_r[i] = tone + 0.2f * u(gen);
  }
  return {std::move(src_l), std::move(src_r)};
}

// A device streamed a low tone with noise; `heavy`, when given, edits the defaults.
inline void run_tone_noise(benchmark::State& state, Factory make, const char* kind,
                           const std::function<void(vq::ParamMap&)>& heavy) {
  auto device = make();
  device->set_sample_rate(kRate, 1024);
  vq::ParamMap params = vq::builtin_default_params(kind);
  if (heavy) heavy(params);
  device->set_params(params);
  const auto [src_l, src_r] = tone_noise_input();
  std::vector<float> l(kBlock), r(kBlock);
  vq::ProcessContext ctx;
  ctx.playing = true;
  size_t at = 0;
  for (auto _ : state) {
    std::copy_n(src_l.begin() + static_cast<long>(at), kBlock, l.begin());
    std::copy_n(src_r.begin() + static_cast<long>(at), kBlock, r.begin());
    device->process(l, r, ctx);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    at = (at + kBlock) % src_l.size();
  }
  // Audio seconds per second of processing time: the real-time factor.
  state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                                    benchmark::Counter::kIsRate);
}

// A sung-like tone at 196 Hz with harmonics, a vibrato and a little breath noise.
inline std::vector<float> sung_196() {
  std::vector<float> v(static_cast<size_t>(kRate) * 4);
  double phase = 0.0;
  uint32_t s = 1;
  for (size_t i = 0; i < v.size(); ++i) {
    const double f = 196.0 * (1.0 + 0.01 * std::sin(2.0 * 3.14159265358979 * 5.0 * i / kRate));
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

// With a target, the process calls' own thread time gives the figure printed beside it, a miss flagged.
inline void run_sung(benchmark::State& state, vq::Device& dev, const char* kind, const vq::ParamMap& over,
                     std::span<const vq::BlockEvent> events = {}, double target = 0.0,
                     const char* what = nullptr) {
  // The plug-in shell runs every device with flush-to-zero and denormals-are-zero.
  const vq::ScopedFlushDenormals flush;
  dev.set_sample_rate(kRate, 1024);
  vq::ParamMap p = vq::builtin_default_params(kind);
  for (const auto& [k, v] : over) p[k] = v;
  dev.set_params(p);
  const std::vector<float> src = sung_196();
  std::vector<float> l(kBlock), r(kBlock);
  size_t pos = 0;
  uint64_t frames = 0;
  double busy = 0.0;
  bool first = true;
  for (auto _ : state) {
    if (pos + kBlock > src.size()) pos = 0;
    std::copy_n(src.data() + pos, kBlock, l.data());
    std::copy_n(src.data() + pos, kBlock, r.data());
    vq::ProcessContext ctx;
    ctx.playing = true;
    ctx.position = frames;
    if (first) ctx.events = events;
    first = false;
    const double t0 = vq::thread_cpu_seconds();
    dev.process(l, r, ctx);
    busy += vq::thread_cpu_seconds() - t0;
    benchmark::DoNotOptimize(l.data());
    pos += kBlock;
    frames += kBlock;
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
  // Only the final run counts: the runner's short trial runs are cold and noisy.
  if (target <= 0.0 || busy < 0.2) return;
  const double rt = static_cast<double>(frames) / kRate / busy;
  std::printf("%s: %.1fx real time (target at least %.0fx)\n", what != nullptr ? what : kind, rt, target);
  if (rt < target) state.SkipWithError("slower than its target");
}

// A sung-like tone: 452 Hz with harmonics and a 5 Hz vibrato, a little off the A above it.
inline std::vector<float> sung_452() {
  std::vector<float> v(static_cast<size_t>(kRate) * 4);
  double phase = 0.0;
  for (size_t i = 0; i < v.size(); ++i) {
    const double f = 452.0 * (1.0 + 0.01 * std::sin(2.0 * 3.14159265358979 * 5.0 * i / kRate));
    phase += f / kRate;
    const double p = 2.0 * 3.14159265358979 * phase;
    v[i] = static_cast<float>(0.4 * std::sin(p) + 0.15 * std::sin(2 * p) + 0.08 * std::sin(3 * p));
  }
  return v;
}

inline void run_looped(benchmark::State& state, vq::Device& dev, const std::vector<float>& src,
                       const vq::ProcessContext& ctx) {
  std::vector<float> l(kBlock), r(kBlock);
  size_t pos = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    if (pos + kBlock > src.size()) pos = 0;
    std::copy_n(src.data() + pos, kBlock, l.data());
    std::copy_n(src.data() + pos, kBlock, r.data());
    dev.process(l, r, ctx);
    benchmark::DoNotOptimize(l.data());
    pos += kBlock;
    frames += kBlock;
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

// The real-time factor from this thread's CPU time (the machine is shared), beside its target; the label
// says MISSED when it falls short.
inline void report_target(benchmark::State& state, double audio_seconds, double cpu_seconds, double target) {
  const double rt = cpu_seconds > 0.0 ? audio_seconds / cpu_seconds : 0.0;
  state.counters["rt_cpu_x"] = rt;
  state.counters["target_x"] = target;
  state.SetLabel(rt >= target ? "target met" : "MISSED target");
}

// A stereo stream through a prepared device, block by block from the start again at its end, for as
// long as the benchmark runs. Returns the frames played and the thread CPU seconds they took.
struct TimedStream {
  uint64_t frames = 0;
  double cpu_seconds = 0.0;
};

template <typename DeviceT>
TimedStream run_timed_stream(benchmark::State& state, DeviceT& device, const std::vector<float>& in_l,
                             const std::vector<float>& in_r) {
  // As the plug-in shell runs every device: flush-to-zero and denormals-are-zero.
  const vq::ScopedFlushDenormals flush;
  std::vector<float> l(kBlock), r(kBlock);
  vq::ProcessContext ctx;
  ctx.playing = true;
  size_t offset = 0;
  uint64_t frames = 0;
  // The whole loop is timed: a CPU clock read per block would cost more than the copies it leaves out.
  const double t0 = vq::thread_cpu_seconds();
  for (auto _ : state) {
    std::copy_n(in_l.begin() + static_cast<std::ptrdiff_t>(offset), kBlock, l.begin());
    std::copy_n(in_r.begin() + static_cast<std::ptrdiff_t>(offset), kBlock, r.begin());
    ctx.position = frames;
    device.process(l, r, ctx);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    offset = (offset + kBlock) % in_l.size();
    frames += kBlock;
  }
  return {frames, vq::thread_cpu_seconds() - t0};
}

// The pulsing chord of run_chord_pulse through a device at `params`, timed in thread CPU time and
// reported against `target` (real-time factor).
inline void run_music_target(benchmark::State& state, Factory make, const vq::ParamMap& params,
                             double target) {
  auto device = make();
  device->set_sample_rate(kRate, 1024);
  device->set_params(params);
  const auto [in_l, in_r] = chord_pulse_input();
  const TimedStream t = run_timed_stream(state, *device, in_l, in_r);
  report_target(state, static_cast<double>(t.frames) / kRate, t.cpu_seconds, target);
}

inline void report_rt_factor(benchmark::State& state) {
  state.counters["rt_factor"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                                   benchmark::Counter::kIsRate);
}

}  // namespace vq::bench
