// Speed of the Pellam meter: the device on 48 kHz stereo in 512-frame blocks on one core (target: 150x
// real time), the dearest call of each transform hop in 64-frame blocks at 48, 96 and 192 kHz (target: at
// most a quarter of a whole transform frame over the median call), the analysis of a four-minute reference
// song from its file (target: under 2 s) and one 1180 x 760 panel frame over a running meter, without the
// renderer (target: at most 2 ms of CPU).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

#include "bench/panel_frame.h"
#include "engine/analysis/onsets.h"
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
constexpr double kMeterTarget = 150.0;     // times real time
constexpr double kPeakShareTarget = 0.25;  // of a whole transform frame done at once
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

// What one call cost when it did a whole transform frame at once: the windowed copy of N samples of both
// channels, the N-point transform and the two spectra split from it, timed here as the yardstick.
double whole_frame_seconds(uint32_t n) {
  fftwf_complex* in = fftwf_alloc_complex(n);
  fftwf_complex* out = fftwf_alloc_complex(n);
  fftwf_plan plan = nullptr;
  {
    std::lock_guard<std::mutex> lock(vq::fftw_planner_mutex());
    plan = fftwf_plan_dft_1d(static_cast<int>(n), in, out, FFTW_FORWARD, FFTW_ESTIMATE);
  }
  const std::vector<float> l = mix(n, 9), r = mix(n, 10);
  std::vector<float> window(n), p(n / 2 + 1);
  for (uint32_t j = 0; j < n; ++j) window[j] = 0.5f - 0.5f * std::cos(6.2831853f * static_cast<float>(j) / n);
  std::vector<double> costs;
  for (int k = 0; k < 21; ++k) {
    const double t0 = thread_cpu_seconds();
    for (uint32_t j = 0; j < n; ++j) {
      in[j][0] = l[j] * window[j];
      in[j][1] = r[j] * window[j];
    }
    fftwf_execute(plan);
    for (uint32_t j = 0; j <= n / 2; ++j) {
      const uint32_t m = (n - j) & (n - 1);
      const float xr = (out[j][0] + out[m][0]) / 2, xi = (out[j][1] - out[m][1]) / 2;
      p[j] = xr * xr + xi * xi;
    }
    costs.push_back(thread_cpu_seconds() - t0);
    benchmark::DoNotOptimize(p.data());
  }
  {
    std::lock_guard<std::mutex> lock(vq::fftw_planner_mutex());
    fftwf_destroy_plan(plan);
  }
  fftwf_free(in);
  fftwf_free(out);
  std::sort(costs.begin(), costs.end());
  return costs[costs.size() / 2];
}

// A transform frame falls due every N/4 samples; the call it falls in used to do all of it. Each call is
// timed on its own in thread CPU time, after two seconds that fill the band memory. The hop's peak is the
// median over hops of each hop's dearest call, which a stray interrupt does not move.
void BM_PellamLargestCall64(benchmark::State& state) {
  const auto rate = static_cast<float>(state.range(0));
  constexpr size_t kBlock = 64;
  uint32_t n = 16384;
  while (0.3f * rate > static_cast<float>(n)) n *= 2;
  const size_t per_hop = n / 4 / kBlock;
  auto meter = vq::pellam_new();
  meter->set_sample_rate(rate, kBlock);
  meter->load_state(std::nullopt);
  meter->set_params({});
  const size_t frames = static_cast<size_t>(rate) / (n / 4) * (n / 4);
  const std::vector<float> src_l = mix(frames, 7), src_r = mix(frames, 8);
  std::vector<float> l(kBlock), r(kBlock);
  vq::ProcessContext ctx;
  ctx.playing = true;
  const auto run = [&](std::vector<double>* costs) {
    for (size_t i = 0; i + kBlock <= frames; i += kBlock) {
      std::copy_n(src_l.begin() + static_cast<std::ptrdiff_t>(i), kBlock, l.begin());
      std::copy_n(src_r.begin() + static_cast<std::ptrdiff_t>(i), kBlock, r.begin());
      const double t0 = thread_cpu_seconds();
      meter->process(l, r, ctx);
      if (costs != nullptr) costs->push_back(thread_cpu_seconds() - t0);
      ctx.position += kBlock;
    }
    benchmark::DoNotOptimize(l.data());
  };
  run(nullptr);
  run(nullptr);
  std::vector<double> costs;
  costs.reserve(frames / kBlock * 4);
  for (auto _ : state) run(&costs);
  std::vector<double> peaks;
  for (size_t i = 0; i + per_hop <= costs.size(); i += per_hop)
    peaks.push_back(*std::max_element(costs.begin() + static_cast<std::ptrdiff_t>(i),
                                      costs.begin() + static_cast<std::ptrdiff_t>(i + per_hop)));
  std::sort(costs.begin(), costs.end());
  std::sort(peaks.begin(), peaks.end());
  const double median = costs[costs.size() / 2], peak = peaks[peaks.size() / 2];
  const double whole = whole_frame_seconds(n);
  state.counters["median_call_us"] = median * 1e6;
  state.counters["largest_call_us"] = costs.back() * 1e6;
  state.counters["hop_peak_us"] = peak * 1e6;
  state.counters["whole_frame_us"] = whole * 1e6;
  state.counters["peak_share_of_frame"] = (peak - median) / whole;
  if (peak - median > kPeakShareTarget * whole) {
    char msg[160];
    std::snprintf(msg, sizeof msg,
                  "the dearest call of a hop took %.1f us over the median, %.2f of a whole frame (%.1f us), "
                  "expected at most %.2f",
                  (peak - median) * 1e6, (peak - median) / whole, whole * 1e6, kPeakShareTarget);
    state.SkipWithError(msg);
  }
}
BENCHMARK(BM_PellamLargestCall64)
    ->Arg(48000)
    ->Arg(96000)
    ->Arg(192000)
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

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
