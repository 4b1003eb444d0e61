// Real-time factor of the EQ and colour devices on a 48 kHz stereo stream in 512-frame blocks, at the
// catalog defaults and at a heavy setting. Targets (recorded, not asserted): 300x default, 60x heavy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/dsp/colour/bass_enhancer.h"
#include "engine/dsp/colour/retro/retro.h"
#include "engine/dsp/colour/saturator/saturator.h"
#include "engine/dsp/colour/tube_eq.h"
#include "engine/dsp/eq/eq_device.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr size_t kBlock = 512;

using Factory = std::unique_ptr<vq::Device> (*)();

// Builds one device, feeds it the same looping signal block by block, and reports seconds of audio
// handled per second of CPU time. For example, 9375 iterations are 9375 * 512 / 48000 = 100 s of
// audio, so 0.25 s of CPU gives 400x. Setup stays outside the timed loop. The make and kind
// arguments must refer to the same device, since nothing here checks that the defaults belong to
// it.
void run_device(benchmark::State& state, Factory make, const char* kind,
                const std::function<void(vq::ParamMap&)>& heavy) {
  auto device = make();
  device->set_sample_rate(kRate, 1024);
  // Defaults go in first and heavy then overwrites single keys, so a parameter that a heavy
  // function leaves out keeps its catalog value.
  vq::ParamMap params = vq::builtin_default_params(kind);
  if (heavy) heavy(params);
  device->set_params(params);
  // The fixed seed gives each benchmark in a build the same noise, which keeps their figures
  // comparable.
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  // 64 blocks are 32768 samples, about 0.68 s, generated ahead so that no sine or random call
  // falls inside the timing.
  std::vector<float> src_l(kBlock * 64), src_r(kBlock * 64);
  for (size_t i = 0; i < src_l.size(); ++i) {
    const float tone = 0.3f * std::sin(2.0f * 3.14159265f * 110.0f * static_cast<float>(i) / kRate);
    // The channels share the tone but draw separate noise, so left and right differ; the peak
    // stays within 0.3 + 0.2 * 0.5 = 0.4.
    src_l[i] = tone + 0.2f * u(gen);
    src_r[i] = tone + 0.2f * u(gen);
  }
  std::vector<float> l(kBlock), r(kBlock);
  vq::ProcessContext ctx;
  ctx.playing = true;
  size_t at = 0;
  for (auto _ : state) {
    // Both blocks are refilled from the source before every call, so a device never gets its own
    // output back as input. The two copies count in the measured time.
    std::copy_n(src_l.begin() + static_cast<long>(at), kBlock, l.begin());
    std::copy_n(src_r.begin() + static_cast<long>(at), kBlock, r.begin());
    device->process(l, r, ctx);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    // The source length is a whole number of blocks, so the offset returns exactly to 0 after the
    // 64th block and no copy runs past the end.
    at = (at + kBlock) % src_l.size();
  }
  // Audio seconds per second of processing time: the real-time factor.
  state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                                    benchmark::Counter::kIsRate);
}

void eq_heavy(vq::ParamMap& m) {
  m["auto_gain"] = 1.0;
  for (int n = 1; n <= 24; ++n) {
    const std::string p = "b" + std::to_string(n) + "_";
    m[p + "on"] = 1.0;
    // The remainder runs through 0 to 7, giving each type value to three of the 24 bands.
    m[p + "type"] = n % 8;
    // Bands climb by a ratio of 1.3, from 52 Hz at n = 1 to about 21.7 kHz at n = 24, still below
    // the 24 kHz Nyquist limit; a 25th would pass it.
    m[p + "freq"] = 40.0 * std::pow(1.3, n);
    // Cycles through -6, -3, 0, 3 and 6, so n = 5 gives -6 and n = 7 gives 0.
    m[p + "gain"] = (n % 5) * 3.0 - 6.0;
    m[p + "slope"] = 96.0;
    m[p + "place"] = n % 5;
    // Every third band, eight in all, gets a nonzero dynamic range.
    m[p + "dyn_range"] = n % 3 == 0 ? -6.0 : 0.0;
  }
}

void saturator_heavy(vq::ParamMap& m) {
  m["oversample"] = 1.0;  // 4x
  m["mode"] = 6.0;        // tape: emphasis, bump and DC blocker in the loop
  m["tone_hz"] = 5000.0;
  m["tilt_db"] = 3.0;
  m["low_cut_hz"] = 100.0;
  m["mix"] = 0.5;
  m["punish"] = 1.0;
}

// The retro device oversamples its distortion at a fixed 2x; heavy is every module at full.
void retro_heavy(vq::ParamMap& m) {
  for (const char* k : {"noise", "wobble", "distort", "digital", "space", "magnetic"}) m[k] = 1.0;
  m["noise_type"] = 0.0;
  m["tone"] = 0.8;
  m["mix"] = 0.7;
}

void tubeeq_heavy(vq::ParamMap& m) {
  m["low_boost_db"] = 10.0;
  m["low_atten_db"] = 8.0;
  m["high_boost_db"] = 10.0;
  m["high_atten_db"] = 6.0;
  m["drive"] = 1.0;
}

void bassenh_heavy(vq::ParamMap& m) {
  m["harmonics"] = 1.0;
  m["freq"] = 250.0;
  m["bass_db"] = -12.0;
}

// A null heavy becomes an empty std::function, which run_device tests before calling, so the
// defaults stay untouched.
void BM_eq_default(benchmark::State& s) { run_device(s, vq::make_eq_device, "eq", nullptr); }
void BM_eq_heavy(benchmark::State& s) { run_device(s, vq::make_eq_device, "eq", eq_heavy); }
void BM_saturator_default(benchmark::State& s) {
  run_device(s, vq::make_saturator_device, "saturator", nullptr);
}
void BM_saturator_heavy(benchmark::State& s) {
  run_device(s, vq::make_saturator_device, "saturator", saturator_heavy);
}
void BM_retro_default(benchmark::State& s) { run_device(s, vq::make_retro_device, "retro", nullptr); }
void BM_retro_heavy(benchmark::State& s) { run_device(s, vq::make_retro_device, "retro", retro_heavy); }
void BM_tubeeq_default(benchmark::State& s) { run_device(s, vq::make_tubeeq_device, "tubeeq", nullptr); }
void BM_tubeeq_heavy(benchmark::State& s) { run_device(s, vq::make_tubeeq_device, "tubeeq", tubeeq_heavy); }
void BM_bassenh_default(benchmark::State& s) { run_device(s, vq::make_bassenh_device, "bassenh", nullptr); }
void BM_bassenh_heavy(benchmark::State& s) {
  run_device(s, vq::make_bassenh_device, "bassenh", bassenh_heavy);
}

}  // namespace

BENCHMARK(BM_eq_default);
BENCHMARK(BM_eq_heavy);
BENCHMARK(BM_saturator_default);
BENCHMARK(BM_saturator_heavy);
BENCHMARK(BM_retro_default);
BENCHMARK(BM_retro_heavy);
BENCHMARK(BM_tubeeq_default);
BENCHMARK(BM_tubeeq_heavy);
BENCHMARK(BM_bassenh_default);
BENCHMARK(BM_bassenh_heavy);
