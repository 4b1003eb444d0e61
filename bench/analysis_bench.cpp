// Speed of the offline analyses: loudness of a 3-minute song (target: 500x real time) and transient
// detection (reported only).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <random>
#include <vector>

#include "engine/analysis/loudness.h"
#include "engine/analysis/onsets.h"
#include "platform/threads.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr double kSongSeconds = 180.0;
constexpr double kLoudnessTarget = 500.0;  // times real time

// A song-like stereo signal: noise and tones whose level changes every few seconds, with drum-like hits.
struct Song {
  std::vector<float> left, right;
};

const Song& song() {
  static const Song s = [] {
    Song out;
    const size_t n = static_cast<size_t>(kSongSeconds * kRate);
    out.left.resize(n);
    out.right.resize(n);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const float two_pi = 2.0f * std::numbers::pi_v<float>;
    for (size_t i = 0; i < n; ++i) {
      const float t = static_cast<float>(i) / kRate;
      const float level = 0.1f + 0.08f * std::sin(two_pi * 0.05f * t);
      const float beat = std::exp(-40.0f * std::fmod(t, 0.5f));
      const float tone = 0.3f * std::sin(two_pi * 110.0f * t) + 0.1f * std::sin(two_pi * 880.0f * t);
      out.left[i] = level * (tone + 0.5f * u(rng)) + 0.6f * beat * u(rng);
      out.right[i] = level * (tone + 0.5f * u(rng)) + 0.6f * beat * u(rng);
    }
    return out;
  }();
  return s;
}

using vq::thread_cpu_seconds;

void report_realtime(benchmark::State& state, double seconds_of_audio) {
  state.counters["x_realtime"] =
      benchmark::Counter(seconds_of_audio, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoudnessSong(benchmark::State& state) {
  const Song& s = song();
  // The target is checked against this thread's CPU time, so a busy machine does not fail it.
  double busy = 0.0;
  for (auto _ : state) {
    const double t0 = thread_cpu_seconds();
    benchmark::DoNotOptimize(vq::analyze_profile(s.left, s.right, kRate));
    busy += thread_cpu_seconds() - t0;
  }
  report_realtime(state, kSongSeconds);
  state.counters["x_realtime_cpu"] = kSongSeconds * static_cast<double>(state.iterations()) / busy;
  const double factor = kSongSeconds * static_cast<double>(state.iterations()) / busy;
  if (factor < kLoudnessTarget) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "loudness ran at %.0fx real time, expected at least %.0fx", factor,
                  kLoudnessTarget);
    state.SkipWithError(msg);
  }
}
BENCHMARK(BM_LoudnessSong)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the meter's reference analysis runs: the three loudness figures and both channels' true peaks.
void BM_LoudnessAndTruePeakSong(benchmark::State& state) {
  const Song& s = song();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vq::analyze_profile(s.left, s.right, kRate));
    benchmark::DoNotOptimize(vq::true_peak(s.left));
    benchmark::DoNotOptimize(vq::true_peak(s.right));
  }
  report_realtime(state, kSongSeconds);
}
BENCHMARK(BM_LoudnessAndTruePeakSong)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OnsetsSong(benchmark::State& state) {
  const Song& s = song();
  size_t found = 0;
  for (auto _ : state) {
    const std::vector<uint64_t> onsets = vq::hann_spectrogram(s.left, kRate);
    found = onsets.size();
    benchmark::DoNotOptimize(onsets.data());
  }
  report_realtime(state, kSongSeconds);
  state.counters["onsets"] = static_cast<double>(found);
}
BENCHMARK(BM_OnsetsSong)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
