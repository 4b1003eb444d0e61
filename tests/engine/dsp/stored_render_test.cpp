// Renders of effect rows whose inner arithmetic was made faster against the renders stored in
// tests/fixtures/fx/<kind>.f32, each made before its row's speed work. Rows that moved: the multiband
// (its detector's logarithms and gains through the kit's lane functions instead of the library's, by
// under 1e-7 of full scale), the clipper (its soft knee's tanh in lanes, then its filters folded on
// their symmetry with the vanishing taps left out, by up to 3e-7) and the vocoder (its levelling
// powers through the kit's lane functions, by up to 6e-5: its narrow bands, each levelled far above the
// sum they add up to, magnify a few ulp of gain; then its band sections run without their b0, scaled by
// b0 cubed after the cascade, and its all-pass sections with their two coefficients, by up to 1.4e-4).
// The resonance render is held as it was, the shimmer's since its halo lost DC on each pass (it moved by
// up to 1.5e-4 of full scale); the vocoder's fused AVX2 band filters and its plain baseline ones already
// part by up to 1e-4, so it is checked in both builds with a wider bound. The
// retro render, which its code still played bit for bit before its second speed work (the distortion and
// tape curves through the kit's lane tanh, the oversampler's and its own chains fused in its AVX2 build),
// is checked in both builds within 1e-4: its 85 Hz head bump carries rounding noise of up to about 5e-5
// on the loud chord, which any change of a last place before it draws anew.
//
// Rewrite a fixture only when a row's sound is meant to change: run this test with
// VELQUOR_WRITE_FX_RENDERS set to the kinds to write (as "clipper multiband") and commit the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/dsp/common/dispatch.h"
#include "engine/factory.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

constexpr size_t kFrames = 48000;
constexpr size_t kStride = 8;  // kept samples: left at 8 k, right at 8 k + 4
constexpr size_t kKept = 2 * (kFrames / kStride);

struct Setting {
  const char* name;
  ParamMap changes;            // over the catalog defaults
  std::vector<size_t> blocks;  // block sizes in turn
  bool keyed = false;          // a sidechain key beside the input
  bool sung = false;           // a sung-like tone instead of the chord
  bool playing = false;        // the host's transport runs
};

struct Row {
  const char* kind;
  std::vector<Setting> settings;
  bool fused_where_wide = false;  // its AVX2 build fuses products, so it rounds unlike the baseline one
  double bound = 1e-5;            // largest difference from the stored render, of full scale
};

const std::vector<Row>& rows() {
  static const std::vector<Row> all = {
      {"multiband",
       {{"defaults", {}, {512}},
        {"deep, odd blocks",
         {{"low_threshold_db", -45.0},
          {"mid_threshold_db", -35.0},
          {"high_threshold_db", -50.0},
          {"low_ratio", 10.0},
          {"mid_ratio", 4.0},
          {"high_ratio", 6.0},
          {"low_gain_db", 6.0},
          {"high_gain_db", -4.0},
          {"attack_ms", 0.5},
          {"release_ms", 20.0}},
         {32, 37, 512, 100}},
        {"keyed", {{"low_threshold_db", -40.0}, {"mid_threshold_db", -40.0}}, {256}, true}}},
      {"clipper",
       {{"defaults", {}, {512}},
        {"hard, driven", {{"input_db", 18.0}, {"shape", 0.0}, {"ceiling_db", -6.0}}, {64}},
        {"soft, delta, odd blocks",
         {{"input_db", 9.0}, {"shape", 1.0}, {"ceiling_db", -3.0}, {"delta", 1.0}, {"output_db", 4.0}},
         {32, 37, 512, 100}}}},
      {"shimmer",
       {{"defaults", {}, {512}},
        {"large, long, a fifth up",
         {{"size", 1.0}, {"decay_s", 20.0}, {"mix", 1.0}, {"mod", 1.0}, {"pitch", 1.0}},
         {64, 37}}}},
      {"resonance",
       {{"defaults", {}, {512}},
        {"mid/side, narrow, deep, odd blocks",
         {{"stereo", 1.0}, {"sharpness", 1.0}, {"selectivity", 0.2}, {"depth_db", 12.0}, {"low_hz", 60.0}},
         {32, 37, 512, 100}}}},
      {"retro",
       {{"defaults", {}, {512}},
        {"every module full, hiss",
         {{"noise", 1.0},
          {"noise_type", 1.0},
          {"wobble", 1.0},
          {"distort", 1.0},
          {"digital", 1.0},
          {"space", 1.0},
          {"magnetic", 1.0},
          {"tone", 0.6},
          {"mix", 0.7}},
         {64, 37},
         false,
         false,
         true},
        {"driven, dark, odd blocks",
         {{"distort", 0.8}, {"magnetic", 0.9}, {"tone", -0.8}},
         {32, 37, 512, 100}}},
       // Its fused AVX2 build parts from its plain one by a few ulp before the head bump.
       true,
       1e-4},
      {"vocoder",
       {{"defaults, sung", {}, {512}, false, true},
        {"32 bands, a chord, odd blocks",
         {{"bands", 32.0}, {"notes", 1.0}, {"chord", 4.0}, {"wave", 0.0}},
         {32, 37, 512, 100}},
        {"keyed carrier", {{"carrier", 1.0}, {"bands", 16.0}}, {256}, true}},
       // The fused and the plain builds of its narrow band filters already part by up to 1e-4.
       true,
       4e-4},
  };
  return all;
}

std::filesystem::path fixture_path(const char* kind) {
  return std::filesystem::path(VELQUOR_SOURCE_DIR) / "tests/fixtures/fx" / (std::string(kind) + ".f32");
}

// A chord whose level pulses and swells, with a silent stretch, so the detectors attack, release and
// fall to silence; left and right carry different notes.
test::Stereo music() {
  test::Stereo s(kFrames);
  for (size_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    const double env = (0.1 + 0.9 * std::fabs(std::sin(2.0 * std::numbers::pi * 2.0 * t))) * (0.2 + t);
    const double level = i >= 30000 && i < 36000 ? 0.0 : env;
    const double w = 2.0 * std::numbers::pi * t;
    s.l[i] = static_cast<float>(level * 0.5 * (std::sin(w * 110.0) + 0.5 * std::sin(w * 2770.0)));
    s.r[i] = static_cast<float>(level * 0.5 * (std::sin(w * 165.0) + 0.4 * std::sin(w * 4120.0)));
  }
  return s;
}

// A kick-like key: low thumps four times a second.
test::Stereo key() {
  test::Stereo s(kFrames);
  for (size_t i = 0; i < kFrames; ++i) {
    const double since = static_cast<double>(i % 12000) / 48000.0;
    const auto v =
        static_cast<float>(0.8 * std::exp(-since * 20.0) * std::sin(2.0 * std::numbers::pi * 60.0 * since));
    s.l[i] = v;
    s.r[i] = 0.9f * v;
  }
  return s;
}

std::vector<float> render(const char* kind, const Setting& setting) {
  std::unique_ptr<Device> d = make_device(kind);
  d->set_sample_rate(48000.0f, 1024);
  ParamMap m = builtin_default_params(kind);
  for (const auto& [name, value] : setting.changes) m[name] = value;
  d->set_params(m);
  test::Stereo s = setting.sung ? test::voiced({.hz = 196.0, .amp = 0.5, .frames = kFrames}) : music();
  const test::Stereo k = key();
  ProcessContext ctx;
  ctx.playing = setting.playing;
  ctx.tempo = 120.0;
  test::run(*d, s, {.sizes = setting.blocks, .context = ctx, .sidechain = setting.keyed ? &k : nullptr});
  std::vector<float> kept;
  for (size_t i = 0; i < kFrames; i += kStride) {
    kept.push_back(s.l[i]);
    kept.push_back(s.r[i + kStride / 2]);
  }
  return kept;
}

// Whether VELQUOR_WRITE_FX_RENDERS names the kind.
bool writing(const char* kind) {
  const char* names = std::getenv("VELQUOR_WRITE_FX_RENDERS");
  if (names == nullptr) return false;
  const std::string all = std::string(" ") + names + " ";
  return all.find(std::string(" ") + kind + " ") != std::string::npos;
}

// The approximations are good to a few parts in 1e7 of each gain, and fused products round a few ulp
// apart; 1e-5 of full scale (-100 dB) by default is far above what that leaves in the output, while a wrong
// crossover, a lost band, a detector on the wrong band or a changed ballistic is well over it.
void expect_near_stored(const std::vector<float>& got, const float* want, double bound) {
  ASSERT_EQ(got.size(), kKept);
  double worst = 0.0, peak = 0.0;
  for (size_t i = 0; i < kKept; ++i) {
    worst = std::max(worst, std::fabs(static_cast<double>(got[i]) - static_cast<double>(want[i])));
    peak = std::max(peak, std::fabs(static_cast<double>(want[i])));
  }
  EXPECT_GT(peak, 0.05);  // the render is no silence
  EXPECT_LT(worst, bound) << "peak " << peak;
}

TEST(StoredRender, EachRowPlaysItsStoredRenders) {
  bool wrote = false;
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.kind);
    const bool write = writing(row.kind);
    wrote = wrote || write;
    std::vector<float> stored(row.settings.size() * kKept);
    if (!write) {
      std::ifstream in(fixture_path(row.kind), std::ios::binary);
      ASSERT_TRUE(in) << fixture_path(row.kind);
      in.read(reinterpret_cast<char*>(stored.data()), static_cast<std::streamsize>(stored.size() * 4));
      ASSERT_EQ(static_cast<size_t>(in.gcount()), stored.size() * 4);
    }
    for (size_t r = 0; r < row.settings.size(); ++r) {
      SCOPED_TRACE(row.settings[r].name);
      const std::vector<float> got = render(row.kind, row.settings[r]);
      ASSERT_EQ(got.size(), kKept);
      float* want = stored.data() + r * kKept;
      if (write) {
        std::copy(got.begin(), got.end(), want);
        continue;
      }
      expect_near_stored(got, want, row.bound);
      // A row whose builds round differently keeps the sound in the baseline build too.
      if (row.fused_where_wide) {
        SCOPED_TRACE("baseline build");
        ScopedIsaLimit baseline(Isa::baseline);
        expect_near_stored(render(row.kind, row.settings[r]), want, row.bound);
      }
    }
    if (write) {
      std::filesystem::create_directories(fixture_path(row.kind).parent_path());
      std::ofstream out(fixture_path(row.kind), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(stored.data()),
                static_cast<std::streamsize>(stored.size() * 4));
      ASSERT_TRUE(out.good());
    }
  }
  if (wrote) GTEST_SKIP() << "wrote the renders named in VELQUOR_WRITE_FX_RENDERS";
}

// Where the rows pick a wider build at run time, the baseline one gives the same samples.
TEST(StoredRender, BaselineBuildPlaysTheSameBits) {
  for (const Row& row : rows()) {
    if (row.fused_where_wide) continue;
    SCOPED_TRACE(row.kind);
    for (const Setting& setting : row.settings) {
      SCOPED_TRACE(setting.name);
      const std::vector<float> wide = render(row.kind, setting);
      ScopedIsaLimit baseline(Isa::baseline);
      EXPECT_EQ(render(row.kind, setting), wide);
    }
  }
}

}  // namespace
}  // namespace vq
