// Every factory preset played on the device: finite, audible, and near the others in loudness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/moravel/moravel_device.h"
#include "engine/moravel/moravel_presets.h"

namespace vq {
namespace {

// The loudest 100 ms of a phrase fit for the category: a held low note for basses, a chord for the arpeggios,
// middle C else.
double render_rms_db(const MoravelPreset& p, bool* finite) {
  Moravel d;
  d.set_sample_rate(48000.0f, 1024);
  d.set_params(p.params);
  std::vector<BlockEvent> keys;
  const bool low = p.category == "bass" || p.category == "modern";
  if (p.category == "arp" || p.params.at("arp_on") > 0.5) {
    for (uint8_t k : {60, 64, 67}) keys.push_back(BlockEvent{0, 0x90, k, 100, 3});
  } else {
    keys.push_back(BlockEvent{0, 0x90, static_cast<uint8_t>(low ? 36 : 60), 100, 3});
  }
  constexpr size_t kBlock = 512;
  constexpr size_t kBlocks = 180;  // 1.9 s
  std::vector<float> l(kBlock), r(kBlock);
  std::vector<double> power;
  power.reserve(kBlock * kBlocks);
  *finite = true;
  for (size_t b = 0; b < kBlocks; ++b) {
    ProcessContext ctx;
    ctx.playing = true;
    ctx.position = b * kBlock;
    if (b == 0) ctx.events = keys;
    d.process(l, r, ctx);
    for (size_t i = 0; i < kBlock; ++i) {
      *finite = *finite && std::isfinite(l[i]) && std::isfinite(r[i]) && std::fabs(l[i]) <= 1.0f;
      power.push_back(0.5 * (static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i]));
    }
  }
  constexpr size_t kWindow = 4800;
  double sum = 0.0;
  double loudest = 0.0;
  for (size_t i = 0; i < power.size(); ++i) {
    sum += power[i];
    if (i >= kWindow) sum -= power[i - kWindow];
    loudest = std::max(loudest, sum / kWindow);
  }
  return 10.0 * std::log10(std::max(loudest, 1e-30));
}

TEST(MoravelPresetRender, EveryPresetSoundsFiniteAndAtASimilarLoudness) {
  std::vector<double> levels;
  for (const MoravelPreset& p : moravel_presets_library()) {
    bool finite = false;
    const double db = render_rms_db(p, &finite);
    EXPECT_TRUE(finite) << p.name;
    EXPECT_GT(db, -45.0) << p.name;
    levels.push_back(db);
    if (std::getenv("MORAVEL_PRINT_LEVELS") != nullptr)
      std::printf("%-24s %-9s %7.2f dB rms at %6.2f dB\n", p.name.c_str(), p.category.c_str(), db,
                  p.params.at("level_db"));
  }
  std::vector<double> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  const auto& lib = moravel_presets_library();
  for (size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(levels[i], median, 6.0) << lib[i].name;
}

}  // namespace
}  // namespace vq
