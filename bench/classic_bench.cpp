// Real-time factor of the classic dynamics and utility devices on a 48 kHz stereo stream in 512-frame
// blocks, at their defaults and at a heavy setting. The "x_realtime" counter is seconds of audio
// processed per second of wall time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/catalog.h"
#include "engine/device.h"
#include "engine/dsp/dynamics/buscomp.h"
#include "engine/dsp/dynamics/clipper.h"
#include "engine/dsp/dynamics/fet.h"
#include "engine/dsp/dynamics/opto.h"
#include "engine/dsp/utility/click.h"
#include "engine/dsp/utility/utility.h"

namespace {

// Each row of a settings table becomes two benchmarks, one at the built-in defaults and one with
// the row's overrides laid on top. Registration happens while the program's statics are
// initialised, and both variants end in the same run function. That function builds a new device,
// synthesises a stereo signal ahead of the timed loop, then feeds it block by block, wrapping at
// the end of the signal. The audio time processed becomes a rate counter.
constexpr float kRate = 48000.0f;
constexpr size_t kBlock = 512;
// Must stay a whole multiple of kBlock: the read offset then wraps to exactly 0 and a block copy
// never runs past the end. 94 blocks are 48128 frames, about 1.003 s.
constexpr size_t kStream = kBlock * 94;  // about one second, looped

// heavy holds just the parameters that differ from the defaults of kind; the rest keep their
// default values.
struct Setting {
  std::string_view kind;
  std::unique_ptr<vq::Device> (*make)();
  vq::ParamMap heavy;
};

// Static storage matters here, because the registered lambdas keep references to these rows until
// the benchmarks run.
const Setting kSettings[] = {
    {"fet", vq::make_fet_device, {{"input_db", 36.0}, {"ratio", 20.0}, {"all", 1.0}, {"mix", 0.5}}},
    {"opto", vq::make_opto_device, {{"peak_reduction", 1.0}, {"limit", 1.0}, {"warmth", 1.0}, {"mix", 0.5}}},
    {"buscomp",
     vq::make_buscomp_device,
     {{"threshold_db", -40.0}, {"ratio", 10.0}, {"sc_hpf_hz", 150.0}, {"mix", 0.5}}},
    {"clipper",
     vq::make_clipper_device,
     {{"input_db", 24.0}, {"shape", 1.0}, {"ceiling_db", -12.0}, {"delta", 1.0}}},
    {"utility",
     vq::make_utility_device,
     {{"delay_ms", 20.0}, {"polarity", 2.0}, {"mono", 1.0}, {"gain_db", 6.0}}},
    {"click", vq::make_click_device, {{"sound", 3.0}, {"subdivision", 4.0}}},
};

void run_device(benchmark::State& state, const Setting& setting, bool heavy) {
  auto device = setting.make();
  device->set_sample_rate(kRate, 1024);
  vq::ParamMap params = vq::builtin_default_params(setting.kind);
  if (heavy) {
    for (const auto& [name, value] : setting.heavy) params[name] = value;
  }
  device->set_params(params);

  // Music-like input: a chord with a pulsing level, so the dynamics devices keep working.
  std::vector<float> in_l(kStream), in_r(kStream);
  // env swings between 0.3 and 1.0, peaking four times a second since the 2 Hz sine is rectified.
  // The two partials sum to at most 1.5, so samples stay within 0.75 of zero.
  for (size_t i = 0; i < kStream; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double env = 0.3 + 0.7 * std::fabs(std::sin(2.0 * M_PI * 2.0 * t));
    in_l[i] = static_cast<float>(env * 0.5 *
                                 (std::sin(2.0 * M_PI * 110.0 * t) + 0.5 * std::sin(2.0 * M_PI * 277.0 * t)));
    in_r[i] = static_cast<float>(env * 0.5 *
                                 (std::sin(2.0 * M_PI * 165.0 * t) + 0.5 * std::sin(2.0 * M_PI * 412.0 * t)));
  }
  std::vector<float> l(kBlock), r(kBlock);
  vq::ProcessContext ctx;
  ctx.playing = true;
  ctx.tempo = heavy ? 240.0 : 120.0;
  size_t offset = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    // Copied afresh for each block because process works in place on l and r; without it the
    // device would be fed its own output. The copy is part of the measured time.
    std::copy_n(in_l.begin() + static_cast<std::ptrdiff_t>(offset), kBlock, l.begin());
    std::copy_n(in_r.begin() + static_cast<std::ptrdiff_t>(offset), kBlock, r.begin());
    // The position keeps counting up while offset wraps, so the device sees a continuous transport
    // even as the signal loops.
    ctx.position = frames;
    device->process(l, r, ctx);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    offset = (offset + kBlock) % kStream;
    frames += kBlock;
  }
  // kIsRate divides the audio seconds by the measured time: 480000 frames are 10 s, so 0.02 s of
  // measured time reads as 500.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
  state.SetLabel(heavy ? "heavy (target >= 60x)" : "default (target >= 300x)");
}

// The initialiser runs before main, and after kSettings because that is defined earlier in the
// same source file. s refers to the array element itself, so capturing it by reference outlives
// the loop.
const int kRegistered = [] {
  for (const Setting& s : kSettings) {
    benchmark::RegisterBenchmark((std::string(s.kind) + "/default").c_str(),
                                 [&s](benchmark::State& st) { run_device(st, s, false); });
    benchmark::RegisterBenchmark((std::string(s.kind) + "/heavy").c_str(),
                                 [&s](benchmark::State& st) { run_device(st, s, true); });
  }
  return 0;
}();

}  // namespace
