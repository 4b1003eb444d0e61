// The shell's own costs, measured through the built all-rows library: one 512-frame block around an
// effect (with and without automation), an idle instrument block, a block flooded with note offs, Yorl state
// save and load (501 parameters) and value-to-text over a whole parameter list. Targets: under 1 µs of shell
// work per block, under 1 ms per Yorl state save or load. The block benchmarks use rows whose device is still
// a placeholder that does no signal processing
// ("gravik" as the effect, "yorl" as the instrument), so what they time is the shell alone; once those
// rows get their real devices, move these to rows that are still placeholders.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/clap_library.h"
#include "tools/host/hosted_plugin.h"

namespace {

using namespace vq;

const ClapLibrary* library() {
  static std::unique_ptr<ClapLibrary> lib = [] {
    auto loaded = ClapLibrary::load(std::string(VELQUOR_CLAP_DIR) + "/velquor.clap");
    if (auto* error = std::get_if<std::string>(&loaded)) {
      std::fprintf(stderr, "%s\n", error->c_str());
      return std::unique_ptr<ClapLibrary>();
    }
    return std::move(std::get<std::unique_ptr<ClapLibrary>>(loaded));
  }();
  return lib.get();
}

std::unique_ptr<HostedPlugin> make(const std::string& id, benchmark::State& state) {
  const ClapLibrary* lib = library();
  if (lib == nullptr) {
    state.SkipWithError("velquor.clap cannot be loaded");
    return nullptr;
  }
  HostedPluginOptions options;
  options.inline_audio = true;  // a thread hand-off per block would dwarf what is measured
  options.auto_main_thread_callbacks = false;
  auto created = HostedPlugin::create(*lib, id, options);
  if (auto* error = std::get_if<std::string>(&created)) {
    state.SkipWithError(error->c_str());
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<HostedPlugin>>(created));
}

// Raw process calls on prepared buffers, the calling thread marked as the audio thread; `more` adds
// events of its own after the parameter changes.
void run_blocks(benchmark::State& state, const std::string& id, uint32_t param_changes,
                void (*more)(InputEventList&) = nullptr) {
  auto plugin = make(id, state);
  if (!plugin) return;
  constexpr uint32_t kFrames = 512;
  if (!plugin->activate(48000.0, 1, kFrames)) {
    state.SkipWithError("activate failed");
    return;
  }
  plugin->process(kFrames);  // starts processing

  std::vector<std::vector<float>> in(2, std::vector<float>(kFrames)), out(2, std::vector<float>(kFrames));
  for (uint32_t i = 0; i < kFrames; ++i)
    in[0][i] = in[1][i] = 0.25f * static_cast<float>((i % 64) / 32.0 - 1.0);
  float* in_ptrs[2] = {in[0].data(), in[1].data()};
  float* out_ptrs[2] = {out[0].data(), out[1].data()};
  clap_audio_buffer_t in_buf{in_ptrs, nullptr, 2, 0, 0};
  clap_audio_buffer_t out_buf{out_ptrs, nullptr, 2, 0, 0};

  const auto params = plugin->param_infos();
  InputEventList events;
  for (uint32_t k = 0; k < param_changes && !params.empty(); ++k) {
    const auto& p = params[k % params.size()];
    events.param_value(k * (kFrames / (param_changes + 1)), p.id, p.min + 0.5 * (p.max - p.min));
  }
  if (more != nullptr) more(events);
  OutputEventList out_events(4096);
  Transport transport;
  transport.playing = true;
  transport.beats = 0.0;
  transport.seconds = 0.0;
  clap_event_transport_t clap_transport = to_clap_transport(transport);

  clap_process_t p{};
  p.frames_count = kFrames;
  p.transport = &clap_transport;
  p.audio_inputs = plugin->input_port_count() > 0 ? &in_buf : nullptr;
  p.audio_inputs_count = plugin->input_port_count() > 0 ? 1 : 0;
  p.audio_outputs = &out_buf;
  p.audio_outputs_count = plugin->output_port_count() > 0 ? 1 : 0;
  p.in_events = events.clap();
  p.out_events = out_events.clap();

  const clap_plugin_t* clap = plugin->clap();
  const bool previous = set_audio_thread_role(true);
  for (auto _ : state) {
    out_events.clear();
    benchmark::DoNotOptimize(clap->process(clap, &p));
    benchmark::ClobberMemory();
    p.steady_time += kFrames;
  }
  set_audio_thread_role(previous);
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

void BM_EffectBlock512(benchmark::State& state) { run_blocks(state, "org.velquor.gravik", 0); }
void BM_EffectBlock512With8ParamChanges(benchmark::State& state) {
  run_blocks(state, "org.velquor.gravik", 8);
}
void BM_IdleInstrumentBlock512(benchmark::State& state) { run_blocks(state, "org.velquor.yorl", 0); }
BENCHMARK(BM_EffectBlock512);
BENCHMARK(BM_EffectBlock512With8ParamChanges);
BENCHMARK(BM_IdleInstrumentBlock512);

// A host's flood: 4,096 pitch bends and then 100,000 note offs in one block, more than its list of events
// holds. Each note off that must keep a place takes that of the latest bend without a search through the
// list. Target: under 3 ms per call (dropping them all, as before, took about 1 ms).
void BM_FloodOfNoteOffs(benchmark::State& state) {
  run_blocks(state, "org.velquor.synth", 0, [](InputEventList& events) {
    for (int i = 0; i < 4096; ++i) events.midi(0, 0xE0, 0, 64);
    for (int i = 0; i < 100000; ++i) events.midi(0, 0x80, static_cast<uint8_t>(i % 128), 0);
  });
}
BENCHMARK(BM_FloodOfNoteOffs)->Unit(benchmark::kMillisecond);

// A stream into a reused buffer, so that the host's side costs nothing but a copy.
struct SinkStream {
  std::vector<uint8_t> bytes;
  size_t used = 0;
  clap_ostream_t clap{this, [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                        auto* self = static_cast<SinkStream*>(s->ctx);
                        if (self->used + size > self->bytes.size()) self->bytes.resize(self->used + size);
                        std::memcpy(self->bytes.data() + self->used, data, size);
                        self->used += size;
                        return static_cast<int64_t>(size);
                      }};
};

void BM_YorlStateSave(benchmark::State& state) {
  auto plugin = make("org.velquor.yorl", state);
  if (!plugin) return;
  state.counters["params"] = plugin->param_count();
  SinkStream sink;
  sink.bytes.reserve(1 << 20);
  const auto* ext = plugin->state_ext();
  for (auto _ : state) {
    sink.used = 0;
    if (!ext->save(plugin->clap(), &sink.clap)) state.SkipWithError("save failed");
  }
  state.counters["bytes"] = static_cast<double>(sink.used);
}
BENCHMARK(BM_YorlStateSave)->Unit(benchmark::kMicrosecond);

void BM_YorlStateLoad(benchmark::State& state) {
  auto plugin = make("org.velquor.yorl", state);
  if (!plugin) return;
  const auto saved = plugin->save_state();
  if (!saved) {
    state.SkipWithError("save failed");
    return;
  }
  const auto* ext = plugin->state_ext();
  for (auto _ : state) {
    MemoryInStream in(*saved);
    if (!ext->load(plugin->clap(), in.clap())) state.SkipWithError("load failed");
  }
  state.counters["bytes"] = static_cast<double>(saved->size());
}
BENCHMARK(BM_YorlStateLoad)->Unit(benchmark::kMicrosecond);

void BM_YorlValueToTextAllParams(benchmark::State& state) {
  auto plugin = make("org.velquor.yorl", state);
  if (!plugin) return;
  const auto params = plugin->param_infos();
  const auto* ext = plugin->params_ext();
  char text[256];
  for (auto _ : state) {
    for (const auto& p : params) {
      ext->value_to_text(plugin->clap(), p.id, p.def, text, sizeof text);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * params.size()));
}
BENCHMARK(BM_YorlValueToTextAllParams)->Unit(benchmark::kMicrosecond);

}  // namespace
