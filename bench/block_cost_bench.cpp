// What a process call costs outside the per-sample loop, measured through the built all-rows library the
// way a host meets it: every row (and the EQ with sixteen bells on) streams a music-like stereo signal
// in 32-frame and in 512-frame calls, each block size through its own instance, in interleaved rounds
// timed by the thread's CPU clock around whole runs of raw process calls over prepared buffers.
// Counters per row: ns per frame at both sizes, their ratio (target at most 1.3) and the fixed cost of
// a call with no events, the intercept of the two sizes' cost per call (target at most 0.2 µs); the
// label flags a missed target. VELQUOR_BLOCK_SECONDS (audio per round and size, default 3) and
// VELQUOR_BLOCK_ROUNDS (default 5) lengthen a run; --benchmark_filter=BM_BlockCost/eq times one row;
// VELQUOR_BLOCK_CLAP names another build's velquor.clap to time instead; VELQUOR_BLOCK_HOST_FTZ=1 times
// the calls from a thread that already runs with flush-to-zero and denormals-are-zero, as many hosts'
// audio threads do, so that the plug-in's guard only reads the control word. VELQUOR_BLOCK_INSTANCES
// (default 1) calls that many instances of each size in turn, one call each, as a session of many tracks
// does, so that the caches keep less of an instance between its calls; the figures are per instance and
// the round's audio is shared out among them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/dsp/common/flush_denormals.h"
#include "platform/threads.h"
#include "tools/host/clap_library.h"
#include "tools/host/hosted_plugin.h"

namespace vq {
namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kSmall = 32, kLarge = 512;
constexpr double kRatioTarget = 1.3;
constexpr double kFixedTargetUs = 0.2;

double env_number(const char* name, double fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  return end != text && v > 0.0 ? v : fallback;
}

const ClapLibrary* library() {
  static std::unique_ptr<ClapLibrary> lib = [] {
    const char* other = std::getenv("VELQUOR_BLOCK_CLAP");  // another build's library, to compare
    auto loaded = ClapLibrary::load(other != nullptr ? std::string(other)
                                                     : std::string(VELQUOR_CLAP_DIR) + "/velquor.clap");
    if (auto* error = std::get_if<std::string>(&loaded)) {
      std::fprintf(stderr, "%s\n", error->c_str());
      return std::unique_ptr<ClapLibrary>();
    }
    return std::move(std::get<std::unique_ptr<ClapLibrary>>(loaded));
  }();
  return lib.get();
}

// One bar of music, looped: a bass line and chords with plucked envelopes, a kick and a hat, slightly
// different on the two sides, peaks around -6 dBFS. Its length is a whole number of calls of either size.
constexpr uint64_t kBeat = 48 * kLarge;  // about 117 BPM
constexpr uint64_t kBar = 4 * kBeat;

struct Signal {
  std::vector<float> left, right;  // a bar and one more call's worth, so that no call wraps
};

const Signal& music() {
  static const Signal s = [] {
    Signal m;
    const size_t frames = kBar + kLarge;
    m.left.assign(frames, 0.0f);
    m.right.assign(frames, 0.0f);
    constexpr double kPi = 3.14159265358979323846;
    const double bass[4] = {55.0, 73.42, 65.41, 49.0};
    const double chord[4][3] = {
        {220.0, 277.18, 329.63}, {293.66, 369.99, 440.0}, {261.63, 329.63, 392.0}, {196.0, 246.94, 293.66}};
    uint32_t noise = 0x2545F491u;
    for (size_t i = 0; i < frames; ++i) {
      const size_t b = (i % kBar) / kBeat;
      const double t = static_cast<double>(i % kBeat) / kRate;  // since the beat
      const double time = static_cast<double>(i % kBar) / kRate;
      double l = 0.2 * std::sin(2.0 * kPi * bass[b] * time) * std::exp(-2.0 * t);
      double r = l;
      for (int k = 0; k < 3; ++k) {
        const double v = 0.08 * std::sin(2.0 * kPi * chord[b][k] * time) * std::exp(-4.0 * t);
        l += k == 2 ? 0.6 * v : v;
        r += k == 0 ? 0.6 * v : v;
      }
      const double kick =
          0.3 * std::sin(2.0 * kPi * (50.0 + 100.0 * std::exp(-30.0 * t)) * t) * std::exp(-12.0 * t);
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const double hat =
          0.05 * (static_cast<double>(noise) / 4294967296.0 - 0.5) * std::exp(-60.0 * std::fmod(t, 0.125));
      m.left[i] = static_cast<float>(l + kick + hat);
      m.right[i] = static_cast<float>(r + kick - hat);
    }
    return m;
  }();
  return s;
}

// One instance at one block size with everything a run of calls needs prepared.
struct Lane {
  std::unique_ptr<HostedPlugin> plugin;
  uint32_t block = 0;
  std::vector<std::vector<float>> outs;
  std::vector<std::vector<float*>> in_ptrs;
  std::vector<float*> out_ptrs;
  std::vector<clap_audio_buffer_t> ins;
  clap_audio_buffer_t out{};
  clap_event_transport_t transport{};
  // The events of each call of a bar: a chord on every beat for a row that takes notes, else none.
  std::vector<InputEventList> bar_events;
  std::vector<const clap_input_events_t*> events;
  uint64_t calls_done = 0;
};

struct RowSetUp {
  std::string id;
  std::vector<std::pair<std::string, double>> values;  // parameter name, value
};

bool takes_notes(HostedPlugin& plugin) { return !plugin.note_ports(true).empty(); }

// A chord on every beat, held for half of it, at the same frames whatever the block size.
void bar_notes(Lane& lane, bool notes) {
  const uint64_t calls = kBar / lane.block;
  lane.bar_events.assign(calls, InputEventList());
  if (notes) {
    const int16_t keys[3] = {57, 60, 64};
    for (uint64_t beat = 0; beat < kBar; beat += kBeat) {
      for (const auto& [frame, on] :
           {std::pair{beat + 100, true}, std::pair{beat + kBeat / 2 + 100, false}}) {
        InputEventList& list = lane.bar_events[frame / lane.block];
        const auto offset = static_cast<uint32_t>(frame % lane.block);
        for (int16_t key : keys) {
          if (on) {
            list.note_on(offset, key, 0.8);
          } else {
            list.note_off(offset, key);
          }
        }
      }
    }
  }
  lane.events.clear();
  for (const InputEventList& list : lane.bar_events) lane.events.push_back(list.clap());
}

std::unique_ptr<HostedPlugin> make_plugin(const RowSetUp& row, uint32_t block, std::string& error) {
  HostedPluginOptions options;
  options.inline_audio = true;  // a thread hand-off per call would dwarf what is measured
  auto created = HostedPlugin::create(*library(), row.id, options);
  if (auto* e = std::get_if<std::string>(&created)) {
    error = *e;
    return nullptr;
  }
  auto plugin = std::move(std::get<std::unique_ptr<HostedPlugin>>(created));
  if (!row.values.empty()) {
    const auto params = plugin->param_infos();
    InputEventList changes;
    for (const auto& [name, value] : row.values) {
      const auto it =
          std::find_if(params.begin(), params.end(), [&](const HostParamInfo& p) { return p.name == name; });
      if (it == params.end()) {
        error = "no parameter " + name;
        return nullptr;
      }
      changes.param_value(0, it->id, value);
    }
    plugin->flush(changes);
  }
  if (!plugin->activate(kRate, 1, block)) {
    error = "activate failed";
    return nullptr;
  }
  return plugin;
}

bool prepare_lane(Lane& lane, const RowSetUp& row, uint32_t block, std::string& error) {
  lane.plugin = make_plugin(row, block, error);
  if (!lane.plugin) return false;
  HostedPlugin& plugin = *lane.plugin;
  lane.block = block;
  (void)plugin.process(block);  // processing started
  plugin.run_main_thread_callbacks();
  lane.in_ptrs.resize(plugin.input_port_count());
  lane.ins.resize(plugin.input_port_count());
  for (uint32_t port = 0; port < plugin.input_port_count(); ++port) {
    lane.in_ptrs[port].assign(plugin.input_channels(port), nullptr);
    lane.ins[port] =
        clap_audio_buffer_t{lane.in_ptrs[port].data(), nullptr, plugin.input_channels(port), 0, 0};
  }
  const uint32_t out_channels = plugin.output_port_count() > 0 ? plugin.output_channels(0) : 0;
  lane.outs.assign(out_channels, std::vector<float>(block));
  for (auto& c : lane.outs) lane.out_ptrs.push_back(c.data());
  lane.out = clap_audio_buffer_t{lane.out_ptrs.data(), nullptr, out_channels, 0, 0};
  lane.transport.header.size = sizeof(lane.transport);
  lane.transport.header.type = CLAP_EVENT_TRANSPORT;
  lane.transport.flags =
      CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING;
  lane.transport.tempo = 120.0;
  lane.transport.tsig_num = 4;
  lane.transport.tsig_denom = 4;
  bar_notes(lane, takes_notes(plugin));
  return true;
}

// CPU seconds per instance of `frames` frames (whole bars or not) of the signal in each lane's calls,
// the lanes called in turn, one call each.
double run_lanes(std::vector<Lane>& lanes, const Signal& sig, uint64_t frames) {
  clap_output_events_t drop{};
  drop.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };
  std::vector<clap_process_t> calls_of(lanes.size());
  for (size_t k = 0; k < lanes.size(); ++k) {
    Lane& lane = lanes[k];
    clap_process_t& p = calls_of[k];
    p = clap_process_t{};
    p.frames_count = lane.block;
    p.transport = &lane.transport;
    p.audio_inputs = lane.ins.data();
    p.audio_inputs_count = static_cast<uint32_t>(lane.ins.size());
    p.audio_outputs = lane.outs.empty() ? nullptr : &lane.out;
    p.audio_outputs_count = lane.outs.empty() ? 0 : 1;
    p.out_events = &drop;
  }
  const uint64_t calls = frames / lanes[0].block;
  const bool was = set_audio_thread_role(true);
  std::optional<ScopedFlushDenormals> host_mode;
  if (env_number("VELQUOR_BLOCK_HOST_FTZ", 0.0) > 0.0) host_mode.emplace();
  const double cpu0 = thread_cpu_seconds();
  for (uint64_t c = 0; c < calls; ++c) {
    for (size_t k = 0; k < lanes.size(); ++k) {
      Lane& lane = lanes[k];
      const uint64_t call = lane.calls_done + c;
      const uint64_t in_bar = call % lane.events.size();
      const uint64_t at = in_bar * lane.block;
      for (auto& port : lane.in_ptrs) {
        for (size_t ch = 0; ch < port.size(); ++ch)
          port[ch] = const_cast<float*>((ch % 2 == 0 ? sig.left : sig.right).data() + at);
      }
      clap_process_t& p = calls_of[k];
      p.in_events = lane.events[in_bar];
      p.steady_time = static_cast<int64_t>(call * lane.block);
      const clap_plugin_t* clap = lane.plugin->clap();
      (void)clap->process(clap, &p);
    }
  }
  const double cpu = thread_cpu_seconds() - cpu0;
  host_mode.reset();
  set_audio_thread_role(was);
  for (Lane& lane : lanes) {
    lane.calls_done += calls;
    benchmark::DoNotOptimize(lane.outs.empty() ? 0.0f : lane.outs[0][lane.block - 1]);
  }
  return cpu / static_cast<double>(lanes.size());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void block_cost(benchmark::State& state, RowSetUp row) {
  if (library() == nullptr) {
    state.SkipWithError("velquor.clap cannot be loaded");
    return;
  }
  const double seconds = env_number("VELQUOR_BLOCK_SECONDS", 3.0);
  const int rounds = static_cast<int>(env_number("VELQUOR_BLOCK_ROUNDS", 5.0));
  const auto instances = static_cast<size_t>(env_number("VELQUOR_BLOCK_INSTANCES", 1.0));
  // The round's audio shared out over the instances, whole calls of either size for each.
  const uint64_t frames = std::max<uint64_t>(
      static_cast<uint64_t>(seconds * kRate / static_cast<double>(instances)) / kLarge * kLarge, kLarge);
  const Signal& sig = music();
  std::vector<Lane> small(instances), large(instances);
  std::string error;
  for (size_t k = 0; k < instances; ++k) {
    if (!prepare_lane(small[k], row, kSmall, error) || !prepare_lane(large[k], row, kLarge, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  std::vector<double> ratios, fixed, per32, per512;
  for (auto _ : state) {
    (void)run_lanes(small, sig, kLarge * 16);  // warm
    (void)run_lanes(large, sig, kLarge * 16);
    for (int r = 0; r < rounds; ++r) {
      // Interleaved, so that the machine's load falls on both alike.
      const double t32 = run_lanes(small, sig, frames);
      const double t512 = run_lanes(large, sig, frames);
      const double call32 = t32 / static_cast<double>(frames / kSmall);
      const double call512 = t512 / static_cast<double>(frames / kLarge);
      ratios.push_back(t32 / t512);
      per32.push_back(t32 * 1e9 / static_cast<double>(frames));
      per512.push_back(t512 * 1e9 / static_cast<double>(frames));
      // cost = fixed + frames * per_frame, from the two sizes
      fixed.push_back((call32 * kLarge - call512 * kSmall) / (kLarge - kSmall) * 1e6);
    }
  }
  const double ratio = median(ratios), fixed_us = median(fixed);
  state.counters["ns_per_frame_32"] = median(per32);
  state.counters["ns_per_frame_512"] = median(per512);
  state.counters["ratio_32_to_512"] = ratio;
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["fixed_us"] = fixed_us;
  state.counters["over_ratio"] = ratio > kRatioTarget ? 1.0 : 0.0;
  state.counters["over_fixed"] = fixed_us > kFixedTargetUs ? 1.0 : 0.0;
  std::string label;
  if (ratio > kRatioTarget) label += "RATIO OVER 1.3";
  if (fixed_us > kFixedTargetUs) label += std::string(label.empty() ? "" : ", ") + "FIXED OVER 0.2 us";
  state.SetLabel(label.empty() ? "targets met" : label);
}

std::string short_name(const std::string& id) {
  const std::string prefix = "org.velquor.";
  return id.compare(0, prefix.size(), prefix) == 0 ? id.substr(prefix.size()) : id;
}

const bool registered = [] {
  std::vector<RowSetUp> rows;
  if (const ClapLibrary* lib = library()) {
    for (const std::string& id : lib->plugin_ids()) {
      rows.push_back({id, {}});
      if (id == "org.velquor.eq") {
        RowSetUp bells{id, {}};
        for (int b = 1; b <= 16; ++b) {
          const std::string band = "B" + std::to_string(b);
          bells.values.emplace_back(band + " On", 1.0);
          bells.values.emplace_back(band + " Freq", 40.0 * std::pow(2.0, 0.6 * (b - 1)));
          bells.values.emplace_back(band + " Gain", b % 2 == 0 ? 3.0 : -3.0);
        }
        rows.push_back(bells);
      }
    }
  } else {
    rows.push_back({"org.velquor.eq", {}});  // reports the load failure
  }
  for (const RowSetUp& row : rows) {
    const std::string name = "BM_BlockCost/" + short_name(row.id) + (row.values.empty() ? "" : "/16_bells");
    benchmark::RegisterBenchmark(name.c_str(), block_cost, row)->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace vq
