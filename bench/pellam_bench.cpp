// Speed of the Pellam meter: the device on 48 kHz stereo in 512-frame blocks on one core (target: 150x
// real time), the analysis of a four-minute reference song from its file (target: under 2 s) and one
// 1180 x 760 panel frame over a running meter, without the renderer (target: at most 2 ms of CPU).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <vector>

#include "bench/panel_frame.h"
#include "engine/assets/wav_writer.h"
#include "engine/device.h"
#include "engine/pellam/pellam_meter.h"
#include "engine/pellam/reference_profile.h"
#include "engine/tap.h"
#include "panels/pellam/pellam_panel.h"
#include "platform/threads.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr double kMeterTarget = 150.0;  // times real time
constexpr double kSongSeconds = 240.0;
constexpr double kAnalysisTarget = 2.0;  // seconds of CPU
constexpr double kFrameTarget = 2e-3;    // seconds of CPU per panel frame

using vq::thread_cpu_seconds;

std::vector<float> mix(size_t n, uint32_t seed) {
  std::vector<float> out(n);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / kRate;
    out[i] = 0.2f * std::sin(6.2831853f * 110.0f * t) + 0.1f * u(rng) * (0.5f + 0.5f * std::sin(t));
  }
  return out;
}

void BM_PellamMeter48k512(benchmark::State& state) {
  auto meter = vq::pellam_new();
  meter->set_sample_rate(kRate, 1024);
  meter->load_state(std::nullopt);
  meter->set_params({});
  const size_t frames = static_cast<size_t>(kRate) * 10;
  const std::vector<float> src_l = mix(frames, 1), src_r = mix(frames, 2);
  std::vector<float> l(512), r(512);
  vq::ProcessContext ctx;
  ctx.playing = true;
  double busy = 0.0;
  for (auto _ : state) {
    const double t0 = thread_cpu_seconds();
    for (size_t i = 0; i + 512 <= frames; i += 512) {
      std::copy_n(src_l.begin() + static_cast<std::ptrdiff_t>(i), 512, l.begin());
      std::copy_n(src_r.begin() + static_cast<std::ptrdiff_t>(i), 512, r.begin());
      meter->process(l, r, ctx);
      ctx.position += 512;
    }
    busy += thread_cpu_seconds() - t0;
    benchmark::DoNotOptimize(l.data());
  }
  const double factor = 10.0 * static_cast<double>(state.iterations()) / busy;
  state.counters["x_realtime_cpu"] = factor;
  if (factor < kMeterTarget) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "the meter ran at %.0fx real time, expected at least %.0fx", factor,
                  kMeterTarget);
    state.SkipWithError(msg);
  }
}
BENCHMARK(BM_PellamMeter48k512)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PellamReferenceSong4Minutes(benchmark::State& state) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "pellam-bench-song.wav";
  const size_t n = static_cast<size_t>(kSongSeconds * 44100.0);
  const std::vector<std::vector<float>> channels = {mix(n, 3), mix(n, 4)};
  if (vq::wav_write(path, channels, 44100.0)) {
    state.SkipWithError("could not write the song");
    return;
  }
  double busy = 0.0;
  for (auto _ : state) {
    const double t0 = thread_cpu_seconds();
    vq::Result<vq::RefEntry> e = vq::reference_profile(path.string());
    busy += thread_cpu_seconds() - t0;
    if (!e) state.SkipWithError(e.error().c_str());
    benchmark::DoNotOptimize(e);
  }
  std::filesystem::remove(path);
  const double per_song = busy / static_cast<double>(state.iterations());
  state.counters["cpu_seconds"] = per_song;
  if (per_song > kAnalysisTarget) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "a four-minute song took %.2f s, expected under %.1f s", per_song,
                  kAnalysisTarget);
    state.SkipWithError(msg);
  }
}
BENCHMARK(BM_PellamReferenceSong4Minutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_PellamPanelFrame1180x760(benchmark::State& state) {
  vq::test::FakeStore store("pellam", {{"genre", 0, 13, 1}, {"reference", 0, 4, 0}});
  vq::test::ToolkitFrames frames;
  ImGui::GetIO().DisplaySize = ImVec2(1180, 760);
  auto meter = vq::pellam_new();
  meter->set_sample_rate(kRate, 1024);
  meter->set_params({});
  const size_t n = static_cast<size_t>(kRate) * 8;
  std::vector<float> l = mix(n, 5), r = mix(n, 6);
  vq::ProcessContext ctx;
  for (size_t i = 0; i + 512 <= n; i += 512)
    meter->process(std::span<float>(l.data() + i, 512), std::span<float>(r.data() + i, 512), ctx);
  vq::PellamPanelState panel;
  const vq::DeviceSnapshot snapshot = store.snapshot();
  const std::shared_ptr<vq::Tap> tap = meter->tap();
  const auto draw = [&](vq::PanelContext& pc) {
    pc.meter = tap;
    vq::pellam_panel(pc, ImVec2(0, 0), ImVec2(1180, 738), snapshot, panel);
  };
  vq::bench::time_panel_frames(state, frames, store, ImVec2(600, 300), draw, kFrameTarget);
  state.counters["mix_points"] = static_cast<double>(vq::pellam_panel_probe().mix_points);
}
BENCHMARK(BM_PellamPanelFrame1180x760)->Unit(benchmark::kMicrosecond);

}  // namespace
