// The Gravik gear pictures: the first use of every picture in a window (decode and upload to a host that
// only counts), and a warm frame's lookups (the stage asks for a dozen pictures and their proportions).
#include <benchmark/benchmark.h>

#include "panels/gravik/rigview/gear_art.h"

namespace {

struct NullHost final : vq::TextureHost {
  uint64_t upload_rgba(uint32_t, uint32_t, const uint8_t*) override { return ++made; }
  uint64_t generation() const override { return 1; }
  uint64_t made = 0;
};

void BM_GravikGearArtFirstUseAll31(benchmark::State& state) {
  for (auto _ : state) {
    vq::GearArt art;
    NullHost host;
    for (const vq::GearPicture& p : vq::gear_pictures()) benchmark::DoNotOptimize(art.texture(&host, p.id));
  }
}
BENCHMARK(BM_GravikGearArtFirstUseAll31)->Unit(benchmark::kMillisecond);

void BM_GravikGearArtWarmFrame(benchmark::State& state) {
  vq::GearArt art;
  NullHost host;
  static constexpr std::string_view kShown[] = {"stage",        "amp_crunch", "cab_c412",    "pedal_drive",
                                                "pedal_fuzz",   "pedal_comp", "pedal_gate",  "pedal_chorus",
                                                "pedal_phaser", "rack_delay", "rack_reverb", "rack_eq"};
  for (std::string_view id : kShown) art.texture(&host, id);
  for (auto _ : state) {
    for (std::string_view id : kShown) {
      benchmark::DoNotOptimize(art.texture(&host, id));
      benchmark::DoNotOptimize(art.aspect(id));
    }
  }
  if (host.made != std::size(kShown)) state.SkipWithError("a warm frame uploaded again");
}
BENCHMARK(BM_GravikGearArtWarmFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
