// Real-time factors of the colour devices at the defaults and at a heavy setting: saturator, retro, tube
// EQ and bass enhancer on a low tone with noise, the amp on noise. Targets: 300x default, 60x heavy.
#include <benchmark/benchmark.h>

#include "bench/bench_kit.h"
#include "bench/block_ratio.h"
#include "engine/dsp/colour/amp.h"
#include "engine/dsp/colour/bass_enhancer.h"
#include "engine/dsp/colour/retro/retro.h"
#include "engine/dsp/colour/saturator/saturator.h"
#include "engine/dsp/colour/tube_eq.h"

namespace {

using namespace vq;
using namespace vq::bench;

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

void BM_saturator_default(benchmark::State& s) {
  run_tone_noise(s, vq::make_saturator_device, "saturator", nullptr);
}
void BM_saturator_heavy(benchmark::State& s) {
  run_tone_noise(s, vq::make_saturator_device, "saturator", saturator_heavy);
}
void BM_retro_default(benchmark::State& s) { run_tone_noise(s, vq::make_retro_device, "retro", nullptr); }
void BM_retro_heavy(benchmark::State& s) { run_tone_noise(s, vq::make_retro_device, "retro", retro_heavy); }
void BM_retro_blocks(benchmark::State& s) { run_block_ratio(s, vq::make_retro_device, "retro"); }
// The defaults on the pulsing chord, in thread CPU time against the row's target.
void BM_retro_music(benchmark::State& s) {
  run_music_target(s, vq::make_retro_device, vq::builtin_default_params("retro"), 300.0);
}
// Every module off on the pulsing chord: what the lines, glides, meters and mix cost on their own.
void BM_retro_modules_off(benchmark::State& s) {
  vq::ParamMap p = vq::builtin_default_params("retro");
  p["magnitude"] = 0.0;
  run_music_target(s, vq::make_retro_device, p, 300.0);
}
void BM_tubeeq_default(benchmark::State& s) { run_tone_noise(s, vq::make_tubeeq_device, "tubeeq", nullptr); }
void BM_tubeeq_heavy(benchmark::State& s) {
  run_tone_noise(s, vq::make_tubeeq_device, "tubeeq", tubeeq_heavy);
}
void BM_bassenh_default(benchmark::State& s) {
  run_tone_noise(s, vq::make_bassenh_device, "bassenh", nullptr);
}
void BM_bassenh_heavy(benchmark::State& s) {
  run_tone_noise(s, vq::make_bassenh_device, "bassenh", bassenh_heavy);
}

BENCHMARK(BM_saturator_default);
BENCHMARK(BM_saturator_heavy);
BENCHMARK(BM_retro_default);
BENCHMARK(BM_retro_heavy);
BENCHMARK(BM_retro_blocks);
BENCHMARK(BM_retro_music);
BENCHMARK(BM_retro_modules_off);
BENCHMARK(BM_tubeeq_default);
BENCHMARK(BM_tubeeq_heavy);
BENCHMARK(BM_bassenh_default);
BENCHMARK(BM_bassenh_heavy);

const NoiseCase kNoiseCases[] = {
    {"amp", vq::make_amp_device, {{"model", 2}, {"gain_db", 48}}, false},
};
[[maybe_unused]] const bool kNoiseRegistered = (register_noise_cases(kNoiseCases), true);

}  // namespace
