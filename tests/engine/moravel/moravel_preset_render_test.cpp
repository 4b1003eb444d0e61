// Every factory preset played on the device: finite, audible and near the others in loudness; the synced and
// fed-back ones free of DC.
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
struct Rendered {
  double loudest_db = 0.0;
  // Of both channels over the whole phrase, the keys' release and its tail included.
  double mean = 0.0, rms = 0.0;
};

Rendered render(const MoravelPreset& p, bool* finite) {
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
  constexpr size_t kBlocks = 180;  // 1.9 s held
  constexpr size_t kTail = 100;    // then 1.1 s after the keys are let go
  std::vector<float> l(kBlock), r(kBlock);
  std::vector<double> power;
  power.reserve(kBlock * kBlocks);
  std::vector<double> mid;
  mid.reserve(kBlock * kBlocks);
  *finite = true;
  std::vector<BlockEvent> offs;
  for (const BlockEvent& k : keys) offs.push_back(BlockEvent{0, 0x80, k.data1, 0, 3});
  for (size_t b = 0; b < kBlocks + kTail; ++b) {
    ProcessContext ctx;
    ctx.playing = true;
    ctx.position = b * kBlock;
    if (b == 0) ctx.events = keys;
    if (b == kBlocks) ctx.events = offs;
    d.process(l, r, ctx);
    for (size_t i = 0; i < kBlock; ++i) {
      *finite = *finite && std::isfinite(l[i]) && std::isfinite(r[i]) && std::fabs(l[i]) <= 1.0f;
      power.push_back(0.5 * (static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i]));
      mid.push_back(0.5 * (static_cast<double>(l[i]) + r[i]));
    }
  }
  constexpr size_t kWindow = 4800;
  double sum = 0.0;
  double loudest = 0.0;
  for (size_t i = 0; i < kBlocks * kBlock; ++i) {
    sum += power[i];
    if (i >= kWindow) sum -= power[i - kWindow];
    loudest = std::max(loudest, sum / kWindow);
  }
  Rendered out;
  out.loudest_db = 10.0 * std::log10(std::max(loudest, 1e-30));
  double total = 0.0, energy = 0.0;
  for (size_t i = 0; i < mid.size(); ++i) {
    total += mid[i];
    energy += power[i];
  }
  out.mean = total / static_cast<double>(mid.size());
  out.rms = std::sqrt(energy / static_cast<double>(mid.size()));
  return out;
}

TEST(MoravelPresetRender, EveryPresetSoundsFiniteAndAtASimilarLoudness) {
  std::vector<double> levels;
  for (const MoravelPreset& p : moravel_presets_library()) {
    bool finite = false;
    const Rendered rendered = render(p, &finite);
    const double db = rendered.loudest_db;
    EXPECT_TRUE(finite) << p.name;
    EXPECT_GT(db, -45.0) << p.name;
    levels.push_back(db);
    // Hard sync and the feedback path leave an offset of 10 % and more of the RMS unless it is blocked.
    if (p.params.at("osc2_sync") > 0.5 || p.params.at("feedback") > 0.0) {
      EXPECT_LT(std::fabs(rendered.mean), 1e-3 * rendered.rms)
          << p.name << ": mean " << rendered.mean << " at rms " << rendered.rms;
    }
    if (std::getenv("MORAVEL_PRINT_LEVELS") != nullptr)
      std::printf("%-24s %-9s %7.2f dB rms at %6.2f dB, mean/rms %.5f\n", p.name.c_str(), p.category.c_str(),
                  db, p.params.at("level_db"), rendered.mean / std::max(rendered.rms, 1e-30));
  }
  std::vector<double> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  const auto& lib = moravel_presets_library();
  for (size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(levels[i], median, 6.0) << lib[i].name;
}

}  // namespace
}  // namespace vq
