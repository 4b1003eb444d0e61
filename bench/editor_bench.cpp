// CPU time of the editor's timer tick: one frame of the stand-in panel at 1180 × 760 on whatever GL the
// display offers (llvmpipe under Xvfb), a whole frame of an effect panel at its default 1040 × 640 with
// the CPU time of every thread (the software renderer's workers included) for the amp, for Peregal, for the
// EQ with every band on, for the saturator (with the editor thread's own as well), for the space panels and
// for the tune and resonance panels over their device singing, and the tick of a hidden editor, which draws
// nothing; and the Yorl and Moravel editors' pages, still and drawn every frame, and Yorl's hidden tick;
// and every row's editor left idle for a second: its CPU per second, a drawn frame's panel code and the
// overdraw of its triangles.
// Every frame is drawn unless a case says still: a frame that shows what the window already has is not
// drawn again, and a still case times that.
//
// Index of sections:
// [SECTION] Opening an editor
// [SECTION] Effect panels
// [SECTION] Panels over a playing device
// [SECTION] Instrument and tool pages
// [SECTION] Hidden editors and the Yorl pages
// [SECTION] Every row idle
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/kit_writer.h"
#include "clap-plugins/gui/editor.h"
#include "clap-plugins/gui/sizes.h"
#include "clap-plugins/src/instance.h"
#include "clap-plugins/src/instance_api.h"
#include "clap-plugins/src/rows.h"
#include "clap-plugins/src/snapshot.h"
#include "engine/assets/wav_writer.h"
#include "engine/kottel/kit_loader.h"
#include "engine/nolla/take.h"
#include "engine/thessel/stem_set.h"
#include "tools/host/gui_host.h"

namespace vq {

// A frame case twice, in wall time: the editor thread's own CPU time, then that of every thread (the
// software renderer's workers included).
#define VQ_EDITOR_FRAME_BENCHMARK(fn)                          \
  BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime(); \
  BENCHMARK(fn)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()

namespace {

// [SECTION] Opening an editor
struct Opened {
  GuiHost host;
  const clap_plugin_t* plugin = nullptr;
  const clap_plugin_gui_t* gui = nullptr;
  std::string error;

  explicit Opened(std::string_view row) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
      error = "DISPLAY is not set: run under xvfb-run";
      return;
    }
    size_t index = 0;
    for (size_t i = 0; i < plugin_rows().size(); ++i)
      if (plugin_rows()[i].id == row) index = i;
    plugin = instance_create(host.clap(), index);
    plugin->init(plugin);
    gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    error = host.open_window(1400, 1000);
    if (!error.empty()) return;
    if (!gui->create(plugin, CLAP_WINDOW_API_X11, false)) {
      error = "create refused";
      return;
    }
    const clap_window_t w = host.clap_window();
    if (!gui->set_parent(plugin, &w)) error = "set_parent refused";
  }
  ~Opened() {
    if (plugin) plugin->destroy(plugin);
  }
  // The last frame's size as the renderer saw it, beside the times.
  void count_draw(benchmark::State& state) const {
    const FrameProbe& p = editor_of(*instance_of(plugin))->state->probe;
    state.counters["vertices"] = p.vertices;
    state.counters["triangles"] = p.triangles;
    if (p.frames > frames_mark)
      state.counters["drawn"] =
          static_cast<double>(p.presented - presented_mark) / static_cast<double>(p.frames - frames_mark);
    if (p.frames > frames_mark)
      state.counters["toolkit_ms"] =
          1e3 * (p.toolkit_cpu_seconds - toolkit_mark) / static_cast<double>(p.frames - frames_mark);
  }
  // One editor tick; with `draw_every` (the default), drawn and presented even where it shows what the
  // window already has: the cost of a frame after any change (a hover, a value, a meter). The still
  // variants turn it off and time a frame that is not drawn again.
  void tick() {
    if (draw_every) editor_of(*instance_of(plugin))->state->gpu->redraw = true;
    host.tick(plugin);
  }
  bool draw_every = true;
  // True when the window opened and took the size; else the case is skipped with the reason.
  bool sized(benchmark::State& state, uint32_t width, uint32_t height) {
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return false;
    }
    if (!gui->set_size(plugin, width, height)) {
      state.SkipWithError("set_size refused");
      return false;
    }
    return true;
  }
  // Where the measured frames begin, for the toolkit pass's share of them.
  void mark() {
    const FrameProbe& p = editor_of(*instance_of(plugin))->state->probe;
    toolkit_mark = p.toolkit_cpu_seconds;
    frames_mark = p.frames;
    presented_mark = p.presented;
  }
  double toolkit_mark = 0.0;
  uint64_t frames_mark = 0;
  uint64_t presented_mark = 0;
};

// [SECTION] Effect panels
void BM_EditorTickStandIn1180x760(benchmark::State& state) {
  // The plain parameter panel, which a layout row falls back to when its document does not load.
  Opened o("thessel");
  if (!o.error.empty()) {
    state.SkipWithError(o.error.c_str());
    return;
  }
  editor_of(*instance_of(o.plugin))->state->panel.kind = PanelKind::Layout;
  editor_of(*instance_of(o.plugin))->state->panel.layout.reset();
  for (int i = 0; i < 5; ++i) o.host.tick(o.plugin);  // fonts baked, shaders built
  o.mark();
  for (auto _ : state) o.tick();
}
BENCHMARK(BM_EditorTickStandIn1180x760)->Unit(benchmark::kMillisecond);

// The amp panel over a running device at the effect rows' default size: the frame as a whole, GL
// submission and the renderer's own threads included (process CPU time and wall time).
void BM_EditorFrameAmp1040x640(benchmark::State& state) {
  Opened o("amp");
  if (!o.sized(state, 1040, 640)) return;
  for (int i = 0; i < 5; ++i) o.host.tick(o.plugin);  // fonts baked, shaders built
  o.mark();
  for (auto _ : state) o.tick();
  o.count_draw(state);
}
BENCHMARK(BM_EditorFrameAmp1040x640)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Peregal's panel, which the editor root draws itself and which animates every frame, at 1040 × 640.
void BM_EditorFramePeregal1040x640(benchmark::State& state) {
  Opened o("peregal");
  if (!o.sized(state, 1040, 640)) return;
  for (int i = 0; i < 5; ++i) o.host.tick(o.plugin);
  o.mark();
  for (auto _ : state) o.tick();
}
BENCHMARK(BM_EditorFramePeregal1040x640)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The EQ panel at the same size with all 24 bands on (every type and placement, some dynamic, some
// bypassed, one selected) and both analyser traces running on a tone fed into the device's Tap.
void BM_EditorFrameEq1040x640(benchmark::State& state) {
  Opened o("eq");
  if (!o.error.empty()) {
    state.SkipWithError(o.error.c_str());
    return;
  }
  if (!o.gui->set_size(o.plugin, 1040, 640) || !o.plugin->activate(o.plugin, 48000.0, 1, 512)) {
    state.SkipWithError("set_size or activate refused");
    return;
  }
  PluginInstance& inst = *instance_of(o.plugin);
  const auto set = [&](const std::string& name, double v) {
    inst.shared->set_live(*inst.table->index_of_name(name), v);
  };
  for (int n = 1; n <= 24; ++n) {
    const std::string b = "b" + std::to_string(n) + "_";
    set(b + "on", 1);
    set(b + "type", (n - 1) % 8);
    set(b + "freq", 30.0 * std::pow(1.3, n));
    set(b + "gain", (n % 5) - 2.0);
    set(b + "q", 0.7 + 0.1 * n);
    set(b + "place", n % 5);
    if (n % 3 == 0) set(b + "dyn_range", -6);
    if (n % 7 == 0) set(b + "bypass", 1);
  }
  const std::shared_ptr<Tap> tap = inst.shared->tap.load();
  if (!tap || tap->ring_count() < 2) {
    state.SkipWithError("the EQ published no Tap with two rings");
    return;
  }
  uint64_t phase = 0;
  const auto feed = [&] {  // one frame's worth of a tone at 48 kHz, in and out
    for (int i = 0; i < 800; ++i, ++phase) {
      const float v = 0.3f * std::sin(0.029f * static_cast<float>(phase));
      tap_ring_push(tap->ring(0), v);
      tap_ring_push(tap->ring(1), 0.7f * v);
    }
    for (int k = 0; k < 24; ++k) tap->set_slot(k, k % 3 == 2 ? -2.5f : 0.0f);
  };
  for (int i = 0; i < 5; ++i) {  // fonts baked, shaders built
    feed();
    o.host.tick(o.plugin);
  }
  editor_of(inst)->state->panel.effect->eq.selected_band = 2;
  o.mark();
  for (auto _ : state) {
    feed();
    o.tick();
  }
  o.count_draw(state);
  o.plugin->deactivate(o.plugin);
}
BENCHMARK(BM_EditorFrameEq1040x640)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The saturator panel at the same size over its device's Tap, read at a live peak of -6 dB: the transfer
// curve with the input's span, the DRIVE column, the sine and its harmonics, the header strips and six knobs.
void BM_EditorFrameSaturator1040x640(benchmark::State& state) {
  Opened o("saturator");
  if (!o.error.empty()) {
    state.SkipWithError(o.error.c_str());
    return;
  }
  if (!o.gui->set_size(o.plugin, 1040, 640) || !o.plugin->activate(o.plugin, 48000.0, 1, 512)) {
    state.SkipWithError("set_size or activate refused");
    return;
  }
  const std::shared_ptr<Tap> tap = instance_of(o.plugin)->shared->tap.load();
  if (!tap) {
    state.SkipWithError("the saturator published no Tap");
    return;
  }
  tap->set_slot(0, 0.5f);  // input peak
  tap->set_slot(1, 0.7f);  // output peak
  tap->set_slot(2, 1.0f);  // 0 dB into the curve
  tap->set_slot(3, -3.0f);
  for (int i = 0; i < 5; ++i) o.host.tick(o.plugin);  // fonts baked, shaders built, curves cached
  o.mark();
  for (auto _ : state) o.tick();
  o.count_draw(state);
  o.plugin->deactivate(o.plugin);
}
// The editor thread's own CPU time, then the process's (the software renderer's workers included).
BENCHMARK(BM_EditorFrameSaturator1040x640)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameSaturator1040x640)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// [SECTION] Panels over a playing device
// The instance processing blocks of a stereo tone (the right channel a quarter period behind), as a
// host's audio thread would between editor frames; sung: a voice-like note instead, around 220 Hz with a
// 5.5 Hz vibrato of 30 cents, the same on both channels.
struct Playing {
  const clap_plugin_t* plugin;
  std::vector<float> in[2], out[2];
  uint64_t n = 0;
  bool ok = false;
  bool sung = false;
  double phase = 0.0;  // cycles of the sung note
  clap_input_events_t in_events{};
  clap_output_events_t out_events{};

  explicit Playing(const clap_plugin_t* p) : plugin(p) {
    for (auto& c : in) c.assign(512, 0.0f);
    for (auto& c : out) c.assign(512, 0.0f);
    in_events.size = [](const clap_input_events_t*) -> uint32_t { return 0; };
    in_events.get = [](const clap_input_events_t*, uint32_t) -> const clap_event_header_t* {
      return nullptr;
    };
    out_events.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };
    ok = plugin->activate(plugin, 48000.0, 1, 512) && plugin->start_processing(plugin);
  }
  ~Playing() {
    if (!ok) return;
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
  }
  void block() {
    for (size_t i = 0; i < 512; ++i) {
      if (sung) {
        const double t = static_cast<double>(n++) / 48000.0;
        phase += 220.0 * std::exp2(0.3 / 12.0 * std::sin(2.0 * 3.141592653589793 * 5.5 * t)) / 48000.0;
        phase -= std::floor(phase);
        in[0][i] = in[1][i] = static_cast<float>(0.3 * std::sin(2.0 * 3.141592653589793 * phase));
        continue;
      }
      const double ph = 2.0 * 3.141592653589793 * 220.0 * static_cast<double>(n++) / 48000.0;
      in[0][i] = static_cast<float>(0.5 * std::sin(ph));
      in[1][i] = static_cast<float>(0.5 * std::cos(ph));
    }
    float* ip[2] = {in[0].data(), in[1].data()};
    float* op[2] = {out[0].data(), out[1].data()};
    clap_audio_buffer_t input{}, output{};
    input.data32 = ip;
    input.channel_count = 2;
    output.data32 = op;
    output.channel_count = 2;
    clap_process_t p{};
    p.steady_time = -1;
    p.frames_count = 512;
    p.audio_inputs = &input;
    p.audio_inputs_count = 1;
    p.audio_outputs = &output;
    p.audio_outputs_count = 1;
    p.in_events = &in_events;
    p.out_events = &out_events;
    plugin->process(plugin, &p);
  }
};

// A panel at 1040 x 640 over its running device: the frame as a whole (every thread's CPU, the software
// renderer's included); the device's blocks between frames are not counted. Sung (the vocal panels): the
// device sings a voice-like note, its pitch history full before timing starts, so every frame draws fresh
// pitch or spectrum data.
// The timed part: one editor tick per iteration, a block of audio between ticks left out of the time.
void time_ticks(benchmark::State& state, Opened& o, Playing& playing) {
  o.mark();
  for (auto _ : state) {
    state.PauseTiming();
    playing.block();
    state.ResumeTiming();
    o.tick();
  }
  o.count_draw(state);
}

void editor_frame_over_running_device(benchmark::State& state, std::string_view row, bool sung = false,
                                      uint32_t width = 1040, uint32_t height = 640,
                                      void (*prepare)(EditorState&) = nullptr, bool drawn = true) {
  Opened o(row);
  o.draw_every = drawn;
  if (!o.sized(state, width, height)) return;
  Playing playing(o.plugin);
  if (!playing.ok) {
    state.SkipWithError("activation refused");
    return;
  }
  playing.sung = sung;
  if (sung) {
    for (int i = 0; i < 900; ++i) playing.block();      // about 9.6 s: a full pitch history
    for (int i = 0; i < 5; ++i) o.host.tick(o.plugin);  // fonts baked, shaders built
  } else {
    for (int i = 0; i < 8; ++i) {  // fonts baked, shaders built, the device's rings filled
      playing.block();
      o.host.tick(o.plugin);
    }
  }
  if (prepare) {
    prepare(*editor_of(*instance_of(o.plugin))->state);
    for (int i = 0; i < 4; ++i) {
      playing.block();
      o.host.tick(o.plugin);
    }
  }
  time_ticks(state, o, playing);
}

// The Thessel panel at its default 1180 x 760 over four loaded stems of 60 s (6000 peaks each): every
// frame builds the four waveform meshes, one quad per lane column. The editor thread's CPU time, then
// every thread's.
void BM_EditorFrameThesselStems1180x760(benchmark::State& state) {
  Opened o("thessel");
  if (!o.error.empty()) {
    state.SkipWithError(o.error.c_str());
    return;
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velquor-bench-thessel-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  StemSet stems;
  stems.id = thessel_new_id();
  stems.name = "Bench";
  stems.sr = 48000.0;
  stems.frames = 60 * 48000;
  for (int k = 0; k < 4; ++k) {
    std::vector<float> tone(stems.frames);
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<float>(
          0.5 * std::sin(0.0003 * static_cast<double>(i) * (k + 1)) *
          std::sin(2.0 * 3.141592653589793 * 110.0 * (k + 1) * static_cast<double>(i) / 48000.0));
    const auto path = dir / ("stem" + std::to_string(k) + ".wav");
    const std::vector<std::vector<float>> channels = {tone};
    if (wav_write(path, channels, 48000.0)) {
      state.SkipWithError("cannot write the stems");
      return;
    }
    stems.files.push_back(path.string());
  }
  instance_of(o.plugin)->device_state = stem_set_write(stems);
  Playing playing(o.plugin);  // activation loads the stems
  if (!playing.ok) {
    state.SkipWithError("activation refused");
    return;
  }
  const auto loaded = [&] {
    const auto& panel = editor_of(*instance_of(o.plugin))->state->panel.thessel;
    return panel && panel->drawn.rows[3].waveform;
  };
  for (int i = 0; i < 3000 && !loaded(); ++i) {
    playing.block();
    o.host.tick(o.plugin);
    usleep(2000);
  }
  if (!loaded()) {
    state.SkipWithError("the stems did not load");
    return;
  }
  time_ticks(state, o, playing);
  std::filesystem::remove_all(dir);
}
VQ_EDITOR_FRAME_BENCHMARK(BM_EditorFrameThesselStems1180x760);

void BM_EditorFrameReverb1040x640(benchmark::State& state) {
  editor_frame_over_running_device(state, "reverb");
}
BENCHMARK(BM_EditorFrameReverb1040x640)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The vectorscope draws its 1536 points of the device's output every frame.
void BM_EditorFrameImager1040x640(benchmark::State& state) {
  editor_frame_over_running_device(state, "imager");
}
BENCHMARK(BM_EditorFrameImager1040x640)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_EditorFrameTune1040x640(benchmark::State& state) {
  editor_frame_over_running_device(state, "tune", true);
}
BENCHMARK(BM_EditorFrameTune1040x640)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_EditorFrameResonance1040x640(benchmark::State& state) {
  editor_frame_over_running_device(state, "resonance", true);
}
BENCHMARK(BM_EditorFrameResonance1040x640)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The compressor panel over its running device: the transfer curve with the operating point, the
// histories and the meter. First the editor thread's CPU time (the 2 ms target), then the process's
// with the software renderer's own threads.
void BM_EditorFrameCompressor1040x640(benchmark::State& state) {
  editor_frame_over_running_device(state, "compressor");
}
VQ_EDITOR_FRAME_BENCHMARK(BM_EditorFrameCompressor1040x640);

// The multiband panel over its running device: both spectra are analysed every frame.
void BM_EditorFrameMultiband1040x640(benchmark::State& state) {
  editor_frame_over_running_device(state, "multiband");
}
// The editor thread's own CPU time, then that of every thread.
VQ_EDITOR_FRAME_BENCHMARK(BM_EditorFrameMultiband1040x640);

// [SECTION] Instrument and tool pages
// The chord tool's panel at its default 1280 x 800 over its running device: the header, the pads, the
// keyboard, NOW PLAYING, the sound cards and the PROGRESSIONS list. The editor thread's CPU time (the 2 ms
// target), then that of every thread.
void BM_EditorFrameFenwyr1280x800(benchmark::State& state) {
  editor_frame_over_running_device(state, "fenwyr", false, 1280, 800);
}
VQ_EDITOR_FRAME_BENCHMARK(BM_EditorFrameFenwyr1280x800);

// Moravel's page at its default 1280 x 800 over its running device: the main view, then the preset
// browser, still (the frame is not drawn again). Editor thread's CPU time, then every thread's.
void BM_EditorFrameMoravel1280x800(benchmark::State& state) {
  editor_frame_over_running_device(state, "moravel", false, 1280, 800, nullptr, false);
}
VQ_EDITOR_FRAME_BENCHMARK(BM_EditorFrameMoravel1280x800);

void BM_EditorFrameMoravelBrowser1280x800(benchmark::State& state) {
  editor_frame_over_running_device(
      state, "moravel", false, 1280, 800, [](EditorState& s) { s.panel.moravel->browser_open = true; },
      false);
}
// Both again with every frame drawn (the 3 ms target).
void BM_EditorFrameMoravelDrawn1280x800(benchmark::State& state) {
  editor_frame_over_running_device(state, "moravel", false, 1280, 800, nullptr, true);
}
void BM_EditorFrameMoravelBrowserDrawn1280x800(benchmark::State& state) {
  editor_frame_over_running_device(
      state, "moravel", false, 1280, 800, [](EditorState& s) { s.panel.moravel->browser_open = true; }, true);
}
// The PATTERN section on its Sequencer tab: the step grid.
void BM_EditorFrameMoravelSequencerDrawn1280x800(benchmark::State& state) {
  editor_frame_over_running_device(
      state, "moravel", false, 1280, 800, [](EditorState& s) { s.panel.moravel->show_sequencer = true; },
      true);
}
BENCHMARK(BM_EditorFrameMoravelDrawn1280x800)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorFrameMoravelSequencerDrawn1280x800)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorFrameMoravelBrowserDrawn1280x800)->Unit(benchmark::kMillisecond)->UseRealTime();

// Moravel drawn every frame while something changes, which pictures cannot hide: a note held from the
// first block (meters, envelope levels, filter glow and the oscillators' glow move), or the host moving
// the cutoff every block (the filter's knob, curve and text). `pictures`: parts shown as pictures a frame.
struct MoravelEvents {
  clap_event_midi_t note{};
  clap_event_param_value_t value{};
  const clap_event_header_t* list[2] = {};
  uint32_t count = 0;
};
void moravel_changing_frames(benchmark::State& state, bool note, bool automate) {
  Opened o("moravel");
  o.draw_every = true;
  if (!o.sized(state, 1280, 800)) return;
  Playing playing(o.plugin);
  if (!playing.ok) {
    state.SkipWithError("activation refused");
    return;
  }
  MoravelEvents events;
  events.note.header = {sizeof events.note, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
  events.note.data[0] = 0x90;
  events.note.data[1] = 48;
  events.note.data[2] = 100;
  const PluginInstance& inst = *instance_of(o.plugin);
  events.value.header = {sizeof events.value, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  events.value.param_id = inst.table->params[*inst.table->index_of_name("cutoff")].id;
  events.value.note_id = -1;
  events.value.port_index = events.value.channel = events.value.key = -1;
  playing.in_events.ctx = &events;
  playing.in_events.size = [](const clap_input_events_t* l) {
    return static_cast<const MoravelEvents*>(l->ctx)->count;
  };
  playing.in_events.get = [](const clap_input_events_t* l, uint32_t i) {
    return static_cast<const MoravelEvents*>(l->ctx)->list[i];
  };
  uint64_t frame = 0;
  const auto block = [&] {
    events.count = 0;
    if (note && frame == 0) events.list[events.count++] = &events.note.header;
    if (automate) {
      events.value.value = 400.0 * std::exp2(static_cast<double>(frame % 64) / 16.0);
      events.list[events.count++] = &events.value.header;
    }
    ++frame;
    playing.block();
  };
  for (int i = 0; i < 12; ++i) {  // fonts baked, shaders built, the note sounding
    block();
    o.host.tick(o.plugin);
  }
  MoravelPictures& pictures = editor_of(inst)->state->panel.moravel->pictures;
  pictures.shown_pictures = 0;
  o.mark();
  for (auto _ : state) {
    state.PauseTiming();
    block();
    state.ResumeTiming();
    o.tick();
  }
  o.count_draw(state);
  state.counters["pictures"] = static_cast<double>(pictures.shown_pictures) /
                               static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}
void BM_EditorFrameMoravelPlayingDrawn1280x800(benchmark::State& state) {
  moravel_changing_frames(state, true, false);
}
void BM_EditorFrameMoravelAutomatedDrawn1280x800(benchmark::State& state) {
  moravel_changing_frames(state, false, true);
}
BENCHMARK(BM_EditorFrameMoravelPlayingDrawn1280x800)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorFrameMoravelAutomatedDrawn1280x800)->Unit(benchmark::kMillisecond)->UseRealTime();
VQ_EDITOR_FRAME_BENCHMARK(BM_EditorFrameMoravelBrowser1280x800);

// Gravik's page at its default 1280 x 800 over its running device: the rig view (header, shelf, stage and
// the amp's knobs), then the capture page. Editor thread's CPU time (the 3 ms target), then every thread's.
void BM_EditorFrameGravikRig1280x800(benchmark::State& state) {
  editor_frame_over_running_device(state, "gravik", false, 1280, 800);
}
VQ_EDITOR_FRAME_BENCHMARK(BM_EditorFrameGravikRig1280x800);

void BM_EditorFrameGravikCapture1280x800(benchmark::State& state) {
  editor_frame_over_running_device(state, "gravik", false, 1280, 800,
                                   [](EditorState& s) { s.panel.gravik->page_tab = 1; });
}
VQ_EDITOR_FRAME_BENCHMARK(BM_EditorFrameGravikCapture1280x800);

// The rig view with the cabinet selected: the speaker, microphone kinds and the two knobs in the strip.
void BM_EditorFrameGravikCabinet1280x800(benchmark::State& state) {
  editor_frame_over_running_device(state, "gravik", false, 1280, 800,
                                   [](EditorState& s) { s.panel.gravik->selection = 1; });
}
VQ_EDITOR_FRAME_BENCHMARK(BM_EditorFrameGravikCabinet1280x800);

// Kottel's page at its default 1280 x 800 over its running device with a loaded 16-pad, two-mic kit: the
// header, the pad grid, the kit bus, the mic mixer and the pad editor with its waveform (drawn from the
// loaded kit's overview, never decoded in a frame) and EQ curve. Editor thread's CPU time (the 2 ms
// target), then every thread's.
void BM_EditorFrameKottel1280x800(benchmark::State& state) {
  bench::Folder kits;
  bench::write_kit(kits.path / "bench", 16, 3, 2, 0.5);
  setenv("VELQUOR_KITS_DIR", kits.path.c_str(), 1);
  editor_frame_over_running_device(state, "kottel", false, 1280, 800, [](EditorState& s) {
    // The kit decodes on the loader's threads; measure the page with the kit in place.
    for (int i = 0; i < 3000 && s.panel.kottel; ++i) {
      const auto st = kit_cache_status(s.panel.kottel->kit_key).state;
      if (st == KitCacheStatus::State::Loaded || st == KitCacheStatus::State::Failed) break;
      usleep(10000);
    }
  });
  unsetenv("VELQUOR_KITS_DIR");
}
VQ_EDITOR_FRAME_BENCHMARK(BM_EditorFrameKottel1280x800);

// Pellam's meter panel at its default 1180 x 760 over its running device with a sung voice: the header,
// the loudness, dynamics and stereo cards and the tonal view filling as the meter runs (the 2 ms target).
void BM_EditorFramePellam1180x760(benchmark::State& state) {
  editor_frame_over_running_device(state, "pellam", true, 1180, 760);
}
VQ_EDITOR_FRAME_BENCHMARK(BM_EditorFramePellam1180x760);

// Nolla's panel at its default 1200 x 760 over its running device with a take of 400 notes in its state:
// the header with the status line, the notes view over the song's grid, and the footer.
void BM_EditorFrameNolla1200x760(benchmark::State& state) {
  editor_frame_over_running_device(state, "nolla", false, 1200, 760, [](EditorState& s) {
    Take take;
    take.kind = "file";
    take.name = "Bench take";
    take.len_s = 60.0;
    for (int i = 0; i < 400; ++i)
      take.notes.push_back({i * 0.15, i * 0.15 + 0.12, static_cast<uint8_t>(48 + i % 25), 90});
    const DeviceSnapshot before = snapshot_build(*s.instance);
    DeviceSnapshot after = before;
    after.state = take_write(take);
    apply_device_snapshot(*s.instance, before, std::move(after));
  });
}
BENCHMARK(BM_EditorFrameNolla1200x760)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorFrameNolla1200x760)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The vocoder's panel at its default 1040 x 640 over its running device with a sung voice: the band
// display with its trails, the NOTES IN KEY grid, the controls, the knobs and the synth row.
void BM_EditorFrameOstrel1040x640(benchmark::State& state) {
  editor_frame_over_running_device(state, "vocoder", true);
}
VQ_EDITOR_FRAME_BENCHMARK(BM_EditorFrameOstrel1040x640);

// Halvin at its default 1280 x 800 with a six-string guitar loaded from a made library: header with the
// hero picture and the serif name, chips, the 24-fret board, keyboard and knob strip.
void BM_EditorFrameHalvin1280x800(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path lib = fs::temp_directory_path() / ("vq-halvin-bench-" + std::to_string(::getpid()));
  const fs::path folder = lib / "Bench Guitar";
  fs::create_directories(folder);
  const std::vector<std::vector<float>> tone(1, std::vector<float>(9600, 0.2f));
  if (wav_write(folder / "g.wav", tone, 48000.0)) {
    state.SkipWithError("could not write the sample");
    return;
  }
  std::string zones;
  for (int s = 0; s < 6; ++s)
    zones += std::string(s ? "," : "") + R"({"root":)" + std::to_string(40 + 5 * s) +
             R"(,"position":{"string":)" + std::to_string(s) +
             R"(,"fret":0},"layers":[{"vel":[1,127],"rr":[{"files":{"main":"g.wav"}}]}]})";
  std::ofstream(folder / "instrument.json")
      << R"({"id":"bg","name":"Bench Guitar","family":"acoustic guitar","profile":"fretted","range":[40,88],)"
      << R"("fretted":{"frets":24,"strings":[{"name":"E","open":40},{"name":"A","open":45},{"name":"D","open":50},)"
      << R"({"name":"G","open":55},{"name":"B","open":59},{"name":"e","open":64}]},)"
      << R"("articulations":[{"id":"pick","name":"Picked","kind":"sustain","zones":[)" << zones << "]}]}";
  setenv("VELQUOR_INSTRUMENTS_DIR", lib.c_str(), 1);
  editor_frame_over_running_device(state, "sampled", false, 1280, 800, [](EditorState& s) {
    // The instrument, its pictures and the serif face arrive from their threads.
    for (int i = 0; i < 400; ++i) {
      if (s.panel.halvin && s.panel.halvin->drawn.body == HalvinDrawn::Body::Instrument &&
          s.panel.halvin->drawn.hero_drawn && s.panel.halvin->drawn.serif)
        return;
      editor_tick(*s.instance->editor);
      usleep(5000);
    }
  });
  unsetenv("VELQUOR_INSTRUMENTS_DIR");
  std::error_code ec;
  fs::remove_all(lib, ec);
}
BENCHMARK(BM_EditorFrameHalvin1280x800)->Unit(benchmark::kMillisecond)->UseRealTime();

// [SECTION] Hidden editors and the Yorl pages
void hidden_tick(benchmark::State& state, std::string_view row) {
  Opened o(row);
  if (!o.error.empty()) {
    state.SkipWithError(o.error.c_str());
    return;
  }
  o.host.tick(o.plugin);
  o.gui->hide(o.plugin);
  o.mark();
  for (auto _ : state) o.host.tick(o.plugin);
}
void BM_EditorTickHidden(benchmark::State& state) { hidden_tick(state, "synth"); }
BENCHMARK(BM_EditorTickHidden)->Unit(benchmark::kMicrosecond);

// The Yorl editor at 1280 × 800, one page per case (SYNTH, PRESETS with the full factory list, MOD, FX),
// still (not drawn again) with the editor thread's and the process's CPU time (the software renderer's
// workers included), then drawn every frame (the 3 ms target); and its hidden tick.
void yorl_page(benchmark::State& state, uint8_t page, bool drawn = false) {
  Opened o("yorl");
  o.draw_every = drawn;
  if (!o.sized(state, 1280, 800)) return;
  o.host.tick(o.plugin);
  YorlPanelState* yorl = editor_of(*instance_of(o.plugin))->state->panel.yorl.get();
  if (!yorl) {
    state.SkipWithError("the Yorl row has no Yorl panel");
    return;
  }
  yorl->page = page;
  for (int i = 0; i < 5; ++i) o.host.tick(o.plugin);  // fonts baked, shaders built, pictures cached
  o.mark();
  for (auto _ : state) o.tick();
  o.count_draw(state);
}
void BM_EditorFrameYorlSynth1280x800(benchmark::State& state) { yorl_page(state, kYorlPageSynth); }
void BM_EditorFrameYorlPresets1280x800(benchmark::State& state) { yorl_page(state, kYorlPagePresets); }
void BM_EditorFrameYorlMod1280x800(benchmark::State& state) { yorl_page(state, kYorlPageMod); }
void BM_EditorFrameYorlFx1280x800(benchmark::State& state) { yorl_page(state, kYorlPageFx); }
// Every frame drawn, as after any change.
void BM_EditorFrameYorlSynthDrawn1280x800(benchmark::State& state) { yorl_page(state, kYorlPageSynth, true); }
void BM_EditorFrameYorlPresetsDrawn1280x800(benchmark::State& state) {
  yorl_page(state, kYorlPagePresets, true);
}
void BM_EditorFrameYorlModDrawn1280x800(benchmark::State& state) { yorl_page(state, kYorlPageMod, true); }
void BM_EditorFrameYorlFxDrawn1280x800(benchmark::State& state) { yorl_page(state, kYorlPageFx, true); }
BENCHMARK(BM_EditorFrameYorlSynthDrawn1280x800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameYorlPresetsDrawn1280x800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameYorlModDrawn1280x800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameYorlFxDrawn1280x800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameYorlSynth1280x800)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_EditorFrameYorlPresets1280x800)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// The editor thread's own time for the same frames.
BENCHMARK(BM_EditorFrameYorlSynth1280x800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameYorlPresets1280x800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameYorlMod1280x800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameYorlFx1280x800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameYorlMod1280x800)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_EditorFrameYorlFx1280x800)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_EditorTickHiddenYorl(benchmark::State& state) { hidden_tick(state, "yorl"); }
BENCHMARK(BM_EditorTickHiddenYorl)->Unit(benchmark::kMicrosecond);

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The area the frame's triangles cover, each clipped (by its corners) to its command's clip rectangle,
// over the window's area: above 1 the renderer paints pixels over each other.
double triangle_area_ratio(const Opened& o) {
  const EditorState& st = *editor_of(*instance_of(o.plugin))->state;
  ImGui::SetCurrentContext(st.imgui);
  const ImDrawData* d = ImGui::GetDrawData();
  if (!d || d->DisplaySize.x <= 0.0f || d->DisplaySize.y <= 0.0f) return 0.0;
  double area = 0.0;
  for (int l = 0; l < d->CmdListsCount; ++l) {
    const ImDrawList& list = *d->CmdLists[l];
    for (const ImDrawCmd& c : list.CmdBuffer) {
      if (c.UserCallback) continue;
      const auto at = [&](unsigned k) {
        ImVec2 v =
            list.VtxBuffer[static_cast<int>(c.VtxOffset + list.IdxBuffer[static_cast<int>(c.IdxOffset + k)])]
                .pos;
        v.x = std::clamp(v.x, c.ClipRect.x, c.ClipRect.z);
        v.y = std::clamp(v.y, c.ClipRect.y, c.ClipRect.w);
        return v;
      };
      for (unsigned k = 0; k + 2 < c.ElemCount; k += 3) {
        const ImVec2 a = at(k), b = at(k + 1), e = at(k + 2);
        area += 0.5 * std::abs(static_cast<double>((b.x - a.x) * (e.y - a.y) - (e.x - a.x) * (b.y - a.y)));
      }
    }
  }
  return area / (static_cast<double>(d->DisplaySize.x) * static_cast<double>(d->DisplaySize.y));
}

// [SECTION] Every row idle
// Every row's editor left alone at its default size, no audio, ticked as a host's 16 ms timer does for
// a second: idle_cpu_s_per_s is the process's CPU time per second of it (the software renderer's
// workers included; target below 0.1), drawn the share of frames drawn, toolkit_ms the panel code's
// time of a drawn frame (target at most 2 ms) and area_ratio the triangles' area over the window's.
void idle_editor(benchmark::State& state, std::string row) {
  Opened o(row);
  if (!o.error.empty()) {
    state.SkipWithError(o.error.c_str());
    return;
  }
  const EditorSizeSpec spec = editor_size_spec(row);
  if (!o.sized(state, spec.default_width, spec.default_height)) return;
  o.draw_every = false;
  for (int i = 0; i < 20; ++i) o.host.tick(o.plugin);  // fonts baked, shaders built, pictures made
  double idle = 0.0, toolkit_ms = 0.0, drawn = 0.0;
  for (auto _ : state) {
    o.mark();
    const double cpu0 = process_cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 62; ++i) {
      o.tick();
      std::this_thread::sleep_until(wall0 + std::chrono::milliseconds(16 * (i + 1)));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    idle = (process_cpu_seconds() - cpu0) / wall;
    const FrameProbe& p = editor_of(*instance_of(o.plugin))->state->probe;
    drawn =
        static_cast<double>(p.presented - o.presented_mark) / static_cast<double>(p.frames - o.frames_mark);
    // A drawn frame's panel code: frames drawn whatever their lists say.
    o.draw_every = true;
    o.mark();
    for (int i = 0; i < 10; ++i) o.tick();
    toolkit_ms =
        1e3 * (p.toolkit_cpu_seconds - o.toolkit_mark) / static_cast<double>(p.frames - o.frames_mark);
    o.draw_every = false;
  }
  state.counters["idle_cpu_s_per_s"] = idle;
  state.counters["drawn"] = drawn;
  state.counters["toolkit_ms"] = toolkit_ms;
  state.counters["area_ratio"] = triangle_area_ratio(o);
  if (idle >= 0.1 || toolkit_ms > 2.0) {
    char msg[128];
    std::snprintf(msg, sizeof msg,
                  "idle %.3f s/s (below 0.1), a drawn frame's panel code %.2f ms (at most 2)", idle,
                  toolkit_ms);
    state.SkipWithError(msg);
  }
}

const bool idle_registered = [] {
  for (const auto& row : plugin_rows())
    benchmark::RegisterBenchmark(("BM_EditorIdle/" + std::string(row.id)).c_str(), idle_editor,
                                 std::string(row.id))
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  return true;
}();

}  // namespace
}  // namespace vq
