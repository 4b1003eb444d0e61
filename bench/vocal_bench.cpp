// Real-time factors of the vocal devices: the rider and the resonance suppressor on a voice-like mix (the
// latter also at 96 kHz), the vocoder and the voice shifter on a sung tone at 196 Hz, the pitch corrector
// on one at 452 Hz.
#include <benchmark/benchmark.h>

#include "bench/bench_kit.h"
#include "engine/catalog.h"
#include "engine/dsp/vocal/resonance.h"
#include "engine/dsp/vocal/tune.h"
#include "engine/dsp/vocal/vocal_rider.h"
#include "engine/dsp/vocal/vocoder.h"
#include "engine/dsp/vocal/voice.h"

namespace {

using namespace vq;
using namespace vq::bench;

void BM_rider_default(benchmark::State& s) {
  run_voice_mix(s, vq::make_rider_device, vq::builtin_default_params("rider"), 48000);
}
void BM_rider_heavy(benchmark::State& s) {
  run_voice_mix(s, vq::make_rider_device,
                with("rider", {{"speed_ms", 20}, {"range_db", 18}, {"gate_db", -80}}), 48000);
}
void BM_resonance_default_48k(benchmark::State& s) {
  run_voice_mix(s, vq::make_resonance_device, vq::builtin_default_params("resonance"), 48000);
}
void BM_resonance_default_96k(benchmark::State& s) {
  run_voice_mix(s, vq::make_resonance_device, vq::builtin_default_params("resonance"), 96000);
}
void BM_resonance_heavy_96k(benchmark::State& s) {
  run_voice_mix(s, vq::make_resonance_device,
                with("resonance", {{"stereo", 1},
                                   {"sharpness", 0},
                                   {"selectivity", 0},
                                   {"low_hz", 20},
                                   {"high_hz", 20000},
                                   {"depth_db", 24}}),
                96000);
}
// The defaults on the pulsing chord, in thread CPU time against the row's target.
void BM_resonance_music(benchmark::State& s) {
  run_music_target(s, vq::make_resonance_device, vq::builtin_default_params("resonance"), 200.0);
}
// The default setting sounds: the built-in carrier synth on its harmony notes (target: at least 200x).
void BM_vocoder_default(benchmark::State& s) {
  auto d = vq::make_vocoder_device();
  run_sung(s, *d, "vocoder", {}, {}, 200.0, "vocoder default (carrier synth and notes)");
}
void BM_vocoder_32_bands(benchmark::State& s) {
  auto d = vq::make_vocoder_device();
  run_sung(s, *d, "vocoder", {{"bands", 32.0}, {"chord", 4.0}});
}
void BM_vocoder_32_bands_midi_8_voices(benchmark::State& s) {
  static const vq::BlockEvent notes[] = {{0, 0x90, 48, 100, 3}, {0, 0x90, 52, 100, 3}, {0, 0x90, 55, 100, 3},
                                         {0, 0x90, 59, 100, 3}, {0, 0x90, 60, 100, 3}, {0, 0x90, 64, 100, 3},
                                         {0, 0x90, 67, 100, 3}, {0, 0x90, 71, 100, 3}};
  auto d = vq::make_vocoder_device();
  run_sung(s, *d, "vocoder", {{"bands", 32.0}, {"notes", 2.0}}, notes);
}
void BM_voice_default(benchmark::State& s) {
  auto d = vq::make_voice_device();
  run_sung(s, *d, "voice", {});
}
void BM_voice_heavy(benchmark::State& s) {
  auto d = vq::make_voice_device();
  run_sung(s, *d, "voice",
           {{"pitch", -5.0},
            {"formant", 3.0},
            {"quantize", 1.0},
            {"mode", 1.0},
            {"drive_db", 12.0},
            {"mix", 0.5}});
}
void tune_bench(benchmark::State& state, const vq::ParamMap& overrides) {
  auto dev = vq::make_tune_device();
  dev->set_sample_rate(kRate, 1024);
  vq::ParamMap p = vq::builtin_default_params("tune");
  for (const auto& [k, v] : overrides) p[k] = v;
  dev->set_params(p);
  run_looped(state, *dev, sung_452(), {});
}
void BM_TuneLive(benchmark::State& s) { tune_bench(s, {}); }
void BM_TuneMix(benchmark::State& s) { tune_bench(s, {{"mode", 1}}); }  // target: 80x real time or more
void BM_TuneMixHeavy(benchmark::State& s) {
  tune_bench(s, {{"mode", 1}, {"voice", 3}, {"formant", 5}, {"vib_depth", 50}, {"transpose", 3}});
}

BENCHMARK(BM_rider_default);
BENCHMARK(BM_rider_heavy);
BENCHMARK(BM_resonance_default_48k);
BENCHMARK(BM_resonance_default_96k);
BENCHMARK(BM_resonance_heavy_96k);
BENCHMARK(BM_resonance_music);
BENCHMARK(BM_vocoder_default)->MinTime(1.0);
BENCHMARK(BM_vocoder_32_bands);
BENCHMARK(BM_vocoder_32_bands_midi_8_voices);
BENCHMARK(BM_voice_default);
BENCHMARK(BM_voice_heavy);
BENCHMARK(BM_TuneLive);
BENCHMARK(BM_TuneMix);
BENCHMARK(BM_TuneMixHeavy);

}  // namespace
