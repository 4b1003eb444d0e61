// What a device costs per frame at small blocks against large ones: the same stream at the defaults,
// cut into 32-frame and into 512-frame blocks, each through its own device, timed apart in
// CPU time.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench_kit.h"
#include "platform/threads.h"

namespace vq::bench {

// CPU time of this thread: the machine is shared, and time spent descheduled is not the device's.
inline double thread_seconds() { return vq::thread_cpu_seconds(); }

// Counters: ns per frame at 32 and at 512 frames, and their ratio (the small-block overhead). The
// defaults of `kind`, or `params` when given.
inline void run_block_ratio(benchmark::State& state, Factory make, const char* kind,
                            const vq::ParamMap* params = nullptr) {
  constexpr size_t kSmall = 32, kLarge = 512, kFrames = kLarge * 8;
  struct Lane {
    std::unique_ptr<vq::Device> device;
    size_t block;
    double seconds = 0.0;
  };
  Lane lanes[2] = {{make(), kSmall}, {make(), kLarge}};
  for (Lane& lane : lanes) {
    lane.device->set_sample_rate(kRate, 1024);
    lane.device->set_params(params != nullptr ? *params : vq::builtin_default_params(kind));
  }
  const std::vector<float> src_l = noise(kFrames * 16, 5), src_r = noise(kFrames * 16, 6);
  std::vector<float> l(kFrames), r(kFrames);
  vq::ProcessContext ctx;
  ctx.playing = true;
  size_t at = 0;
  for (auto _ : state) {
    for (Lane& lane : lanes) {
      std::copy_n(src_l.begin() + static_cast<std::ptrdiff_t>(at), kFrames, l.begin());
      std::copy_n(src_r.begin() + static_cast<std::ptrdiff_t>(at), kFrames, r.begin());
      const double t0 = thread_seconds();
      for (size_t off = 0; off < kFrames; off += lane.block) {
        lane.device->process(std::span(l).subspan(off, lane.block), std::span(r).subspan(off, lane.block),
                             ctx);
      }
      lane.seconds += thread_seconds() - t0;
      benchmark::DoNotOptimize(l.data());
      benchmark::DoNotOptimize(r.data());
    }
    at = (at + kFrames) % src_l.size();
  }
  const double frames = static_cast<double>(state.iterations()) * kFrames;
  state.counters["ns_per_frame_32"] = lanes[0].seconds * 1e9 / frames;
  state.counters["ns_per_frame_512"] = lanes[1].seconds * 1e9 / frames;
  state.counters["ratio_32_to_512"] = lanes[0].seconds / lanes[1].seconds;
}

// run_block_ratio with its target: the label says MISSED when the small blocks cost over 1.3 times as much
// per frame.
inline void run_block_ratio_target(benchmark::State& state, Factory make, const char* kind) {
  run_block_ratio(state, make, kind);
  state.counters["target_ratio"] = 1.3;
  state.SetLabel(state.counters["ratio_32_to_512"] <= 1.3 ? "target <= 1.3 met" : "MISSED target <= 1.3");
}

}  // namespace vq::bench
