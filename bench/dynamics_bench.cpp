// Real-time factors of the dynamics devices at their defaults and at a heavy setting: compressor, gate,
// de-esser, limiter (also at 192 kHz), multiband and transient shaper on noise; the classic-style
// compressors and the clipper on a pulsing chord. Targets: 300x real time by default, 60x heavy.
#include <benchmark/benchmark.h>

#include "bench/bench_kit.h"
#include "bench/block_ratio.h"
#include "engine/dsp/dynamics/buscomp.h"
#include "engine/dsp/dynamics/clipper.h"
#include "engine/dsp/dynamics/compressor.h"
#include "engine/dsp/dynamics/deesser.h"
#include "engine/dsp/dynamics/fet.h"
#include "engine/dsp/dynamics/gate.h"
#include "engine/dsp/dynamics/limiter.h"
#include "engine/dsp/dynamics/multiband.h"
#include "engine/dsp/dynamics/opto.h"
#include "engine/dsp/dynamics/transient.h"

namespace {

using namespace vq;
using namespace vq::bench;

const NoiseCase kNoiseCases[] = {
    {"compressor",
     vq::make_compressor_device,
     {{"threshold_db", -40}, {"ratio", 20}, {"key_hpf_hz", 200}},
     true},
    {"gate", vq::make_gate_device, {{"threshold_db", -20}, {"hold_ms", 0}}, true},
    {"deesser", vq::make_deesser_device, {{"threshold_db", -50}, {"amount_db", 24}}, false},
    {"limiter", vq::make_limiter_device, {{"gain_db", 24}, {"release_ms", 10}}, false},
    {"multiband", vq::make_multiband_device, {{"low_threshold_db", -40}, {"mid_threshold_db", -40}}, true},
    {"transient", vq::make_transient_device, {{"attack_db", 12}, {"sustain_db", -12}}, false},
    // The look-ahead and the detectors cost per sample, so the high rate is the limiter's heavy case.
    {"limiter", vq::make_limiter_device, {{"gain_db", 24}, {"release_ms", 10}}, false, 192000.0f, "@192k"},
};
[[maybe_unused]] const bool kNoiseRegistered = (register_noise_cases(kNoiseCases), true);

const ChordSetting kChordSettings[] = {
    {"fet", vq::make_fet_device, {{"input_db", 36.0}, {"ratio", 20.0}, {"all", 1.0}, {"mix", 0.5}}},
    {"opto", vq::make_opto_device, {{"peak_reduction", 1.0}, {"limit", 1.0}, {"warmth", 1.0}, {"mix", 0.5}}},
    {"buscomp",
     vq::make_buscomp_device,
     {{"threshold_db", -40.0}, {"ratio", 10.0}, {"sc_hpf_hz", 150.0}, {"mix", 0.5}}},
    {"clipper",
     vq::make_clipper_device,
     {{"input_db", 24.0}, {"shape", 1.0}, {"ceiling_db", -12.0}, {"delta", 1.0}}},
};
[[maybe_unused]] const bool kChordRegistered = (register_chord_pulse(kChordSettings), true);

// The compressor on the pulsing chord at its defaults and at -30 dB, 10 ms, 300 ms: at least 1.5 times
// what it managed before it ran in stages (515x at both settings on the shared 15-core machine, timed
// interleaved with this build).
void BM_compressor_music_default(benchmark::State& s) {
  run_music_target(s, vq::make_compressor_device, vq::builtin_default_params("compressor"), 1.5 * 515.0);
}
void BM_compressor_music_30db(benchmark::State& s) {
  run_music_target(s, vq::make_compressor_device,
                   with("compressor", {{"threshold_db", -30.0}, {"attack_ms", 10.0}, {"release_ms", 300.0}}),
                   1.5 * 515.0);
}
BENCHMARK(BM_compressor_music_default);
BENCHMARK(BM_compressor_music_30db);

// The clipper and the multiband at their defaults on the pulsing chord (target: 300x).
void BM_clipper_music(benchmark::State& s) {
  run_music_target(s, vq::make_clipper_device, vq::builtin_default_params("clipper"), 300.0);
}
void BM_multiband_music(benchmark::State& s) {
  run_music_target(s, vq::make_multiband_device, vq::builtin_default_params("multiband"), 300.0);
}
BENCHMARK(BM_clipper_music);
BENCHMARK(BM_multiband_music);

// 32-frame against 512-frame blocks at the defaults.
void BM_multiband_blocks(benchmark::State& s) { run_block_ratio(s, vq::make_multiband_device, "multiband"); }
BENCHMARK(BM_multiband_blocks);

}  // namespace
