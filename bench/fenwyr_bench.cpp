// The chord tool's speed: the device in 512-frame blocks at 48 kHz playing 64 chord notes a block, strummed
// and arpeggiated (target 1000x real time or more), one chord voiced (target under 5 us), and one 1280 x 800
// panel frame over a registered device, without the renderer (target: at most 2 ms of CPU).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/block_ratio.h"
#include "bench/panel_frame.h"
#include "engine/catalog.h"
#include "engine/fenwyr/audition.h"
#include "engine/fenwyr/fenwyr_device.h"
#include "engine/fenwyr/voicing.h"
#include "engine/tap.h"
#include "panels/draw/fonts.h"
#include "panels/fenwyr/fenwyr_panel.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace {

using namespace vq;

constexpr uint32_t kFrames = 512;
constexpr float kRate = 48000.0f;

// Nine keys a block, each a six-voice chord over its bass (about 64 notes), while the nine of the block
// before are released: every block starts and ends that many chord notes.
void run_chords(benchmark::State& state, const ParamMap& params) {
  Fenwyr dev;
  dev.set_sample_rate(kRate, 1024);
  dev.set_params(params);
  std::vector<BlockEvent> storage(4096);
  std::vector<BlockEvent> events;
  ProcessContext ctx;
  ctx.playing = true;
  uint64_t block = 0, notes = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    events.clear();
    const uint8_t from = block % 2 == 0 ? 48 : 60;
    const uint8_t prev = block % 2 == 0 ? 60 : 48;
    for (uint8_t k = 0; k < 9; ++k) {
      if (block > 0) events.push_back({k * 7u, 0x80, static_cast<uint8_t>(prev + k), 0, 3});
      events.push_back({k * 7u + 1, 0x90, static_cast<uint8_t>(from + k), 100, 3});
    }
    EventList out{storage.data(), 0, static_cast<uint32_t>(storage.size())};
    const double t0 = bench::thread_seconds();
    dev.process_events(kFrames, ctx, events, false, out);
    seconds += bench::thread_seconds() - t0;
    benchmark::DoNotOptimize(out.count);
    notes += out.count;
    ctx.position += kFrames;
    ++block;
  }
  state.counters["x_realtime"] = static_cast<double>(block) * kFrames / kRate / std::max(seconds, 1e-12);
  state.counters["out_events_per_block"] =
      static_cast<double>(notes) / static_cast<double>(std::max<uint64_t>(block, 1));
}

void BM_FenwyrStrummed64Notes(benchmark::State& s) {
  // Strummed 1 ms apart and humanised by up to 2 ms, so each chord has sounded before its release.
  run_chords(s, {{"voices", 6},
                 {"bass", 1},
                 {"strum_ms", 1},
                 {"strum_dir", 2},
                 {"humanize_ms", 2},
                 {"humanize_vel", 0.5},
                 {"accent", 0.5},
                 {"complexity", 4}});
}
void BM_FenwyrArpeggiated64Notes(benchmark::State& s) {
  run_chords(s, {{"voices", 6}, {"bass", 1}, {"arp", 5}, {"arp_rate", 0.0625}, {"complexity", 4}});
}
void BM_FenwyrRhythmPattern64Notes(benchmark::State& s) {
  run_chords(
      s,
      {{"voices", 6}, {"bass", 1}, {"arp", 6}, {"arp_pattern", 13}, {"arp_rate", 0.125}, {"complexity", 4}});
}

void BM_FenwyrVoiceChord(benchmark::State& state) {
  const ChordTones tones = chord_tones(*parse_chord_symbol("C13#11"));
  VoicingSettings s;
  s.voices = 6;
  s.voicing = kDrop2;
  Voicing prev = voice_chord(tones, s, nullptr, 0);
  for (auto _ : state) {
    const Voicing v = voice_chord(tones, s, prev.notes.data(), prev.count);
    benchmark::DoNotOptimize(v);
  }
}

// The panel's own frame: every card, the pads, keys and PROGRESSIONS list laid out and painted into the
// toolkit's draw lists, with the pointer over the pads. The GL render is the editor benchmark's.
void BM_FenwyrPanelFrame1280x800(benchmark::State& state) {
  constexpr double kFrameTarget = 2e-3;  // seconds of CPU per panel frame
  std::vector<test::FakeStore::Param> params;
  for (const ParamSpec& p : builtin_spec("fenwyr")->params)
    params.push_back({std::string(p.name), p.min, p.max, p.def});
  test::FakeStore store("fenwyr", params);
  test::ToolkitFrames frames;
  ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
  // The editor's own faces, so text costs what it costs in the window.
  frames.fonts = install_editor_fonts(load_editor_font_files(font_folders(), linux_font_candidates()), 1.0f);
  ImGui::GetIO().Fonts->Build();
  const std::shared_ptr<Tap> tap = Tap::make(0, 2);
  FenwyrRegistry::global().register_device(std::make_shared<FenwyrShared>(tap));
  FenwyrPanelState panel;
  const DeviceSnapshot snapshot = store.snapshot();
  const auto draw = [&](PanelContext& pc) {
    pc.meter = tap;
    fenwyr_panel(pc, ImVec2(0, 0), ImVec2(1280, 778), snapshot, panel);
  };
  bench::time_panel_frames(state, frames, store, ImVec2(400, 120), draw, kFrameTarget);
  state.counters["vertices"] =
      static_cast<double>(ImGui::GetDrawData() ? ImGui::GetDrawData()->TotalVtxCount : 0);
}

BENCHMARK(BM_FenwyrStrummed64Notes);
BENCHMARK(BM_FenwyrArpeggiated64Notes);
BENCHMARK(BM_FenwyrRhythmPattern64Notes);
BENCHMARK(BM_FenwyrVoiceChord);
BENCHMARK(BM_FenwyrPanelFrame1280x800)->Unit(benchmark::kMicrosecond);

}  // namespace
