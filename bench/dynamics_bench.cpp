// Real-time factor of each dynamics, imaging and amp device on a 48 kHz stereo stream in 512-frame
// blocks, at its default settings and at a heavy one. Targets: 300x real time by default, 60x heavy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/dsp/colour/amp.h"
#include "engine/dsp/dynamics/compressor.h"
#include "engine/dsp/dynamics/deesser.h"
#include "engine/dsp/dynamics/gate.h"
#include "engine/dsp/dynamics/limiter.h"
#include "engine/dsp/dynamics/multiband.h"
#include "engine/dsp/dynamics/transient.h"
#include "engine/dsp/modulation/chorus.h"
#include "engine/dsp/utility/imager.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr size_t kBlock = 512;

struct Case {
  const char* kind;
  std::unique_ptr<vq::Device> (*make)();
  vq::ParamMap heavy;
  bool sidechain_when_heavy;
  float rate = kRate;       // Hz
  const char* suffix = "";  // tells apart a second rate of the same device
};

const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      {"compressor",
       vq::make_compressor_device,
       {{"threshold_db", -40}, {"ratio", 20}, {"key_hpf_hz", 200}},
       true},
      {"gate", vq::make_gate_device, {{"threshold_db", -20}, {"hold_ms", 0}}, true},
      {"deesser", vq::make_deesser_device, {{"threshold_db", -50}, {"amount_db", 24}}, false},
      {"limiter", vq::make_limiter_device, {{"gain_db", 24}, {"release_ms", 10}}, false},
      {"multiband", vq::make_multiband_device, {{"low_threshold_db", -40}, {"mid_threshold_db", -40}}, true},
      {"transient", vq::make_transient_device, {{"attack_db", 12}, {"sustain_db", -12}}, false},
      {"imager", vq::make_imager_device, {{"width", 2}, {"mono_below", 200}}, false},
      {"chorus", vq::make_chorus_device, {{"feedback", 0.9}, {"depth_ms", 10}, {"mix", 1}}, false},
      {"amp", vq::make_amp_device, {{"model", 2}, {"gain_db", 48}}, false},
      // The look-ahead and the detectors cost per sample, so the high rate is the limiter's heavy case.
      {"limiter", vq::make_limiter_device, {{"gain_db", 24}, {"release_ms", 10}}, false, 192000.0f, "@192k"},
  };
  return c;
}

std::vector<float> noise(size_t n, uint32_t seed) {
  std::vector<float> v(n);
  uint32_t x = seed;
  for (float& s : v) {
    x = x * 1664525u + 1013904223u;
    s = 0.5f * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
  }
  return v;
}

void run_device(benchmark::State& state, const Case& c, bool heavy) {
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

[[maybe_unused]] const bool kRegistered = [] {
  for (const Case& c : cases()) {
    benchmark::RegisterBenchmark((std::string(c.kind) + c.suffix + "/default").c_str(),
                                 [&c](benchmark::State& s) { run_device(s, c, false); });
    benchmark::RegisterBenchmark((std::string(c.kind) + c.suffix + "/heavy").c_str(),
                                 [&c](benchmark::State& s) { run_device(s, c, true); });
  }
  return true;
}();

}  // namespace
