// Every factory preset played on the device: finite, audible and near the others in loudness, free of DC
// in a phrase and in a long held note, and still playing the render stored in
// tests/fixtures/moravel/preset_renders.f32.
//
// The stored renders were made before the filter's arithmetic was rearranged for speed. Two presets,
// those in kUnblocked, have no source of DC (a triangle at one pitch, see the device), so their stored
// render is also the one from before the voice gained its DC blocker; every other preset's includes the
// blocker. Those whose echo repeat moved by more than the tolerance when it gained its own offset blocker
// were written again then. Rewrite the fixture only when a preset's sound is meant to change: run this
// test with VELQUOR_WRITE_MORAVEL_RENDERS=1 and commit the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/moravel/moravel_device.h"
#include "engine/moravel/moravel_presets.h"

namespace vq {
namespace {

constexpr size_t kBlock = 512;
constexpr size_t kHeld = 180;           // blocks, 1.9 s with the keys down
constexpr size_t kLongestTail = 1875;   // blocks after the keys are let go: 20 s at most
constexpr size_t kQuietBlocks = 20;     // the tail has ended after this many blocks under 1e-6
constexpr size_t kStride = 480;         // kept samples: left at k * 480, right at k * 480 + 240
constexpr size_t kKeptFrames = 115200;  // the first 2.4 s: held and the start of the release
constexpr size_t kKept = 2 * (kKeptFrames / kStride);

// The presets the voice's DC blocker leaves alone.
const char* const kUnblocked[] = {"Bubble Pop", "Mono Theremin"};

struct Rendered {
  bool finite = true;
  // The loudest 100 ms while the keys are held.
  double loudest_db = 0.0;
  // Of both channels over the whole phrase, until the tail has died away.
  double mean = 0.0, rms = 0.0;
  std::vector<float> kept;
};

// A phrase fit for the category: a held low note for basses, a chord for the arpeggios, middle C else.
std::vector<BlockEvent> phrase_keys(const MoravelPreset& p) {
  std::vector<BlockEvent> keys;
  const bool low = p.category == "bass" || p.category == "modern";
  if (p.category == "arp" || p.params.at("arp_on") > 0.5) {
    for (uint8_t k : {60, 64, 67}) keys.push_back(BlockEvent{0, 0x90, k, 100, 3});
  } else {
    keys.push_back(BlockEvent{0, 0x90, static_cast<uint8_t>(low ? 36 : 60), 100, 3});
  }
  return keys;
}

// The keys held for `held` blocks, then let go, until the tail has died away.
Rendered render(const MoravelPreset& p, const std::vector<BlockEvent>& keys, size_t held = kHeld) {
  Moravel d;
  d.set_sample_rate(48000.0f, 1024);
  d.set_params(p.params);
  std::vector<BlockEvent> offs;
  for (const BlockEvent& k : keys) offs.push_back(BlockEvent{0, 0x80, k.data1, 0, 3});
  Rendered out;
  std::vector<float> l(kBlock), r(kBlock);
  std::vector<double> power;
  double total = 0.0, energy = 0.0;
  size_t frames = 0, quiet = 0;
  for (size_t b = 0; b < held + kLongestTail && (quiet < kQuietBlocks || frames < kKeptFrames); ++b) {
    ProcessContext ctx;
    ctx.playing = true;
    ctx.position = b * kBlock;
    if (b == 0) ctx.events = keys;
    if (b == held) ctx.events = offs;
    d.process(l, r, ctx);
    float peak = 0.0f;
    for (size_t i = 0; i < kBlock; ++i, ++frames) {
      out.finite = out.finite && std::isfinite(l[i]) && std::isfinite(r[i]) && std::fabs(l[i]) <= 1.0f;
      const double e = 0.5 * (static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i]);
      if (b < held) power.push_back(e);
      total += 0.5 * (static_cast<double>(l[i]) + r[i]);
      energy += e;
      peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
      if (frames < kKeptFrames && frames % kStride == 0) out.kept.push_back(l[i]);
      if (frames < kKeptFrames && frames % kStride == kStride / 2) out.kept.push_back(r[i]);
    }
    quiet = b >= held && peak < 1e-6f ? quiet + 1 : 0;
  }
  constexpr size_t kWindow = 4800;
  double sum = 0.0, loudest = 0.0;
  for (size_t i = 0; i < power.size(); ++i) {
    sum += power[i];
    if (i >= kWindow) sum -= power[i - kWindow];
    loudest = std::max(loudest, sum / kWindow);
  }
  out.loudest_db = 10.0 * std::log10(std::max(loudest, 1e-30));
  out.mean = total / static_cast<double>(frames);
  out.rms = std::sqrt(energy / static_cast<double>(frames));
  return out;
}

// Each preset rendered once for all the tests here.
const std::vector<Rendered>& renders() {
  static const std::vector<Rendered> all = [] {
    std::vector<Rendered> v;
    for (const MoravelPreset& p : moravel_presets_library()) v.push_back(render(p, phrase_keys(p)));
    return v;
  }();
  return all;
}

TEST(MoravelPresetRender, EveryPresetSoundsFiniteAndAtASimilarLoudness) {
  const auto& lib = moravel_presets_library();
  std::vector<double> levels;
  for (size_t i = 0; i < lib.size(); ++i) {
    const Rendered& r = renders()[i];
    EXPECT_TRUE(r.finite) << lib[i].name;
    EXPECT_GT(r.loudest_db, -45.0) << lib[i].name;
    levels.push_back(r.loudest_db);
    if (std::getenv("MORAVEL_PRINT_LEVELS") != nullptr)
      std::printf("%-24s %-9s %7.2f dB rms at %6.2f dB, mean/rms %.5f\n", lib[i].name.c_str(),
                  lib[i].category.c_str(), r.loudest_db, lib[i].params.at("level_db"),
                  r.mean / std::max(r.rms, 1e-30));
  }
  std::vector<double> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  for (size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(levels[i], median, 6.0) << lib[i].name;
}

// Without the blocker, pulses, saws, squares under their envelopes, the sub, the noise, sync and the
// feedback path leave offsets of 0.1-27 % of the RMS.
TEST(MoravelPresetRender, EveryPresetIsFreeOfDc) {
  const auto& lib = moravel_presets_library();
  for (size_t i = 0; i < lib.size(); ++i) {
    const Rendered& r = renders()[i];
    ASSERT_GT(r.rms, 0.0) << lib[i].name;
    EXPECT_LT(std::fabs(r.mean), 1e-3 * r.rms) << lib[i].name << ": mean " << r.mean << " at rms " << r.rms;
  }
}

// One note 48 held for 10 s lets an offset build up in the echo and the spring that a phrase's shorter
// keys leave out.
TEST(MoravelPresetRender, EveryPresetHoldsALongNoteFreeOfDc) {
  constexpr size_t kTenSeconds = 10 * 48000 / kBlock;
  const std::vector<BlockEvent> key = {{0, 0x90, 48, 100, 3}};
  for (const MoravelPreset& p : moravel_presets_library()) {
    const Rendered r = render(p, key, kTenSeconds);
    if (std::getenv("MORAVEL_PRINT_LEVELS") != nullptr)
      std::printf("%-24s held note mean/rms %.5f\n", p.name.c_str(), r.mean / std::max(r.rms, 1e-30));
    EXPECT_TRUE(r.finite) << p.name;
    ASSERT_GT(r.rms, 0.0) << p.name;
    EXPECT_LT(std::fabs(r.mean), 1e-3 * r.rms) << p.name << ": mean " << r.mean << " at rms " << r.rms;
  }
}

std::filesystem::path fixture_path() {
  return std::filesystem::path(VELQUOR_SOURCE_DIR) / "tests/fixtures/moravel/preset_renders.f32";
}

// 1e-4 of full scale (-80 dB) is far below anything audible and far above the rounding of another order
// of the same arithmetic, while a changed coefficient, a lost stage or a blocker switched on where it
// was not is well over it.
TEST(MoravelPresetRender, EveryPresetPlaysItsStoredRender) {
  const auto& lib = moravel_presets_library();
  const bool write = std::getenv("VELQUOR_WRITE_MORAVEL_RENDERS") != nullptr;
  std::vector<float> stored(lib.size() * kKept);
  if (write) {
    // The unblocked presets keep the render from before the blocker, when the file has one.
    std::ifstream before(fixture_path(), std::ios::binary);
    std::vector<float> old(stored.size());
    const bool have_old = before && before.read(reinterpret_cast<char*>(old.data()),
                                                static_cast<std::streamsize>(old.size() * 4));
    for (size_t i = 0; i < lib.size(); ++i) {
      ASSERT_EQ(renders()[i].kept.size(), kKept) << lib[i].name;
      const bool unblocked =
          std::find(std::begin(kUnblocked), std::end(kUnblocked), lib[i].name) != std::end(kUnblocked);
      if (unblocked && have_old) {
        std::copy(old.begin() + i * kKept, old.begin() + (i + 1) * kKept, stored.begin() + i * kKept);
        continue;
      }
      std::copy(renders()[i].kept.begin(), renders()[i].kept.end(), stored.begin() + i * kKept);
    }
    std::filesystem::create_directories(fixture_path().parent_path());
    std::ofstream out(fixture_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size() * 4));
    ASSERT_TRUE(out.good());
    GTEST_SKIP() << "wrote " << fixture_path();
  }
  std::ifstream in(fixture_path(), std::ios::binary | std::ios::ate);
  ASSERT_TRUE(in) << fixture_path();
  // Another number of presets means the library changed: the file must be written again.
  ASSERT_EQ(static_cast<size_t>(in.tellg()), stored.size() * 4)
      << "the presets changed: rewrite " << fixture_path();
  in.seekg(0);
  in.read(reinterpret_cast<char*>(stored.data()), static_cast<std::streamsize>(stored.size() * 4));
  for (size_t i = 0; i < lib.size(); ++i) {
    SCOPED_TRACE(lib[i].name);
    const std::vector<float>& got = renders()[i].kept;
    ASSERT_EQ(got.size(), kKept);
    const float* want = stored.data() + i * kKept;
    double worst = 0.0, peak = 0.0;
    for (size_t k = 0; k < kKept; ++k) {
      worst = std::max(worst, std::fabs(double(got[k]) - double(want[k])));
      peak = std::max(peak, std::fabs(double(want[k])));
    }
    EXPECT_GT(peak, 0.001);  // the render is no silence
    EXPECT_LT(worst, 1e-4) << "peak " << peak;
    if (std::getenv("MORAVEL_PRINT_LEVELS") != nullptr)
      std::printf("%-24s off its stored render by at most %.3g\n", lib[i].name.c_str(), worst);
  }
}

}  // namespace
}  // namespace vq
