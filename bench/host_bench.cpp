// The project host's real-time figure against a driver that does nothing but call process: the render
// loop of velquor-host (inputs filled, events and transport built, outputs copied, a cheap clock around
// each call) credits the plug-in with plugin_cpu_seconds, and the bare driver times a run of process
// calls over prepared buffers with one reading of the thread's CPU clock. ratio is the host's figure
// over the driver's (target within 10 %), for cheap rows at small and usual blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "tools/host/audio_thread.h"
#include "tools/host/clap_library.h"
#include "tools/host/hosted_plugin.h"

namespace vq {
namespace {

constexpr uint64_t kFrames = 48000 * 4;  // four seconds at 48 kHz a round

std::unique_ptr<HostedPlugin> make(const ClapLibrary& lib, const std::string& id, uint32_t block) {
  HostedPluginOptions options;
  options.inline_audio = true;
  auto made = HostedPlugin::create(lib, id, options);
  if (!std::holds_alternative<std::unique_ptr<HostedPlugin>>(made)) return nullptr;
  auto p = std::move(std::get<std::unique_ptr<HostedPlugin>>(made));
  if (!p->activate(48000.0, 1, block)) return nullptr;
  return p;
}

// The render loop's way: its figure for the plug-in's CPU seconds over kFrames.
double host_figure(HostedPlugin& plugin, uint32_t block) {
  const double cpu0 = thread_cpu_seconds(), wall0 = monotonic_seconds();
  const double calls_wall0 = plugin.process_wall_seconds();
  const uint64_t calls0 = plugin.process_calls();
  for (uint64_t at = 0; at < kFrames; at += block) {
    for (uint32_t ch = 0; ch < plugin.input_channels(0); ++ch) {
      auto buf = plugin.input(0, ch);
      for (uint32_t i = 0; i < block; ++i)
        buf[i] = 0.5f * static_cast<float>(std::sin(0.0576 * static_cast<double>(at + i)));
    }
    InputEventList events;
    Transport transport;
    transport.playing = true;
    transport.seconds = static_cast<double>(at) / 48000.0;
    (void)plugin.process(block, events, &transport);
    float sink = 0.0f;
    for (uint32_t ch = 0; ch < plugin.output_channels(0); ++ch) sink += plugin.output(0, ch)[block - 1];
    benchmark::DoNotOptimize(sink);
  }
  return plugin_cpu_seconds(thread_cpu_seconds() - cpu0, monotonic_seconds() - wall0,
                            plugin.process_wall_seconds() - calls_wall0, plugin.process_calls() - calls0);
}

// Nothing but process calls over buffers prepared once, timed by the thread's CPU clock as a whole.
double bare_figure(HostedPlugin& plugin, uint32_t block) {
  (void)plugin.process(block);  // processing started, buffers made
  std::vector<std::vector<float>> in(2, std::vector<float>(block)), out(2, std::vector<float>(block));
  for (auto& c : in)
    for (uint32_t i = 0; i < block; ++i) c[i] = 0.5f * static_cast<float>(std::sin(0.0576 * i));
  float* in_ptrs[2] = {in[0].data(), in[1].data()};
  float* out_ptrs[2] = {out[0].data(), out[1].data()};
  clap_audio_buffer_t ins{}, outs{};
  ins.data32 = in_ptrs;
  ins.channel_count = std::min<uint32_t>(2, plugin.input_channels(0));
  outs.data32 = out_ptrs;
  outs.channel_count = std::min<uint32_t>(2, plugin.output_channels(0));
  clap_input_events_t no_events{};
  no_events.size = [](const clap_input_events_t*) -> uint32_t { return 0; };
  no_events.get = [](const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; };
  clap_output_events_t drop{};
  drop.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };
  clap_process_t p{};
  p.frames_count = block;
  p.audio_inputs = &ins;
  p.audio_inputs_count = plugin.input_port_count() > 0 ? 1 : 0;
  p.audio_outputs = &outs;
  p.audio_outputs_count = 1;
  p.in_events = &no_events;
  p.out_events = &drop;
  const clap_plugin_t* clap = plugin.clap();
  const bool was = set_audio_thread_role(true);
  const double cpu0 = thread_cpu_seconds();
  for (uint64_t at = 0; at < kFrames; at += block) {
    p.steady_time = static_cast<int64_t>(at);
    (void)clap->process(clap, &p);
  }
  const double cpu = thread_cpu_seconds() - cpu0;
  set_audio_thread_role(was);
  return cpu;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void host_against_bare(benchmark::State& state, std::string id, uint32_t block) {
  auto loaded = ClapLibrary::load(std::string(VELQUOR_CLAP_DIR) + "/velquor.clap");
  if (auto* error = std::get_if<std::string>(&loaded)) {
    state.SkipWithError(error->c_str());
    return;
  }
  const auto& lib = *std::get<std::unique_ptr<ClapLibrary>>(loaded);
  auto hosted = make(lib, id, block), bare = make(lib, id, block);
  if (!hosted || !bare) {
    state.SkipWithError("the plug-in did not activate");
    return;
  }
  std::vector<double> host, plain;
  for (auto _ : state) {
    // Interleaved rounds, so that the machine's load falls on both alike.
    for (int round = 0; round < 7; ++round) {
      host.push_back(host_figure(*hosted, block));
      plain.push_back(bare_figure(*bare, block));
    }
  }
  const double h = median(host), b = median(plain);
  state.counters["host_rtf"] = 4.0 / h;
  state.counters["bare_rtf"] = 4.0 / b;
  state.counters["ratio"] = h / b;
  if (std::abs(h / b - 1.0) > 0.1) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "the host credits the plug-in with %.3f times the bare driver's time",
                  h / b);
    state.SkipWithError(msg);
  }
}

const bool registered = [] {
  for (const char* id :
       {"org.velquor.imager", "org.velquor.tremolo", "org.velquor.compressor", "org.velquor.eq"})
    for (uint32_t block : {32u, 512u})
      benchmark::RegisterBenchmark(
          ("BM_HostRealTimeFactor/" + std::string(id) + "/" + std::to_string(block)).c_str(),
          host_against_bare, std::string(id), block)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace vq
