// Real-time factor of the Wexl slicer with 16 voices playing one recording at 48 kHz through the default
// output chain (the compressor on), and with the wobbling low-pass too (target: at least 150x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_kit.h"
#include "engine/assets/wav_writer.h"
#include "engine/catalog.h"
#include "engine/wexl/slice_list.h"
#include "engine/wexl/wexl_engine.h"

namespace {

using namespace vq;
using namespace vq::bench;

// Writes a stereo sine recording to a temporary file, cuts it into 16 overlapping slices and
// starts one note per slice before timing the engine block by block. The file must exist before
// the slice list that names it is loaded, and it is removed only after the loop.
void wexl_16_voices(benchmark::State& state, bool wobble) {
  const auto path = std::filesystem::temp_directory_path() / "velquor-bench-wexl.wav";
  std::vector<std::vector<float>> ch(2, std::vector<float>(48000 * 8));
  for (size_t i = 0; i < ch[0].size(); ++i) {
    ch[0][i] = 0.3f * std::sin(0.01f * static_cast<float>(i));
    ch[1][i] = 0.3f * std::sin(0.013f * static_cast<float>(i));
  }
  // A returned value means the write failed; the run then ends before the timed loop.
  if (wav_write(path, ch, 44100).has_value()) {
    state.SkipWithError("could not write the recording");
    return;
  }
  SliceList list;
  list.source = path.string();
  for (int k = 0; k < 16; ++k) list.slices.push_back(Slice{"", 60.0f + k * 0.3f, k * 0.4, k * 0.4 + 6.0});
  WexlEngine e;
  e.set_sample_rate(48000, 1024);
  e.set_offline(true);
  e.load_state(write_slice_list(list));
  // Both cases share the keymap and play settings, so the difference between their results is the
  // cost of the filter and wobble.
  if (wobble) {
    e.set_params(with("wexl", {{"keymap", 1.0}, {"play", 2.0}, {"filter", 1.0}, {"wobble", 0.4}}));
  } else {
    e.set_params(with("wexl", {{"keymap", 1.0}, {"play", 2.0}}));
  }
  std::vector<BlockEvent> on;
  // Notes 36 to 51 start one frame apart, all within the untimed first block.
  for (uint8_t k = 0; k < 16; ++k) on.push_back({k, 0x90, static_cast<uint8_t>(36 + k), 100, 3});
  std::vector<float> l(kBlock), r(kBlock);
  ProcessContext first;
  first.events = on;
  e.process(l, r, first);
  ProcessContext ctx;
  ctx.playing = true;
  for (auto _ : state) {
    e.process(l, r, ctx);
    ctx.position += kBlock;
    benchmark::DoNotOptimize(l.data());
  }
  // Read once after the loop, this shows how many voices the engine reports at the end of the run.
  state.counters["voices"] = e.tap()->slot(kWexlSlotVoices);
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlock / 48000.0, benchmark::Counter::kIsRate);
  std::filesystem::remove(path);
}
void BM_wexl_16_voices(benchmark::State& s) { wexl_16_voices(s, false); }
void BM_wexl_16_voices_wobble(benchmark::State& s) { wexl_16_voices(s, true); }
BENCHMARK(BM_wexl_16_voices);
BENCHMARK(BM_wexl_16_voices_wobble);

}  // namespace
