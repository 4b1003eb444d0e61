// The EQ's renders of three busy settings, with edits while playing, against the renders stored in
// tests/fixtures/eq/renders.f32, made when every band ran its own matrix step per 16-frame sub-block.
// Bands at rest now run together in an equivalent direct form and may round differently, but must still
// play the same sound.
//
// Rewrite the fixture only when the EQ's sound is meant to change: run this test with
// VELQUOR_WRITE_EQ_RENDERS=1 and commit the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/eq/eq_device.h"
#include "tests/engine/dsp/eq/band_setting.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

using test::set_band;

constexpr size_t kFrames = 24576;
constexpr size_t kStride = 8;  // kept samples: left at 8 k, right at 8 k + 4
constexpr size_t kKept = 2 * (kFrames / kStride);

std::filesystem::path fixture_path() {
  return std::filesystem::path(VELQUOR_SOURCE_DIR) / "tests/fixtures/eq/renders.f32";
}

// Every band a stereo bell.
ParamMap bells() {
  ParamMap m = builtin_default_params("eq");
  for (int n = 1; n <= 24; ++n)
    set_band(m, n, kEqBell, 30.0 * std::pow(1.33, n), n % 2 == 0 ? 4.0 : -5.0, 0.8 + 0.1 * n);
  return m;
}

// Bells with shelves, tilt, notch and band-pass between them, all stereo and one section each.
ParamMap one_section_mix() {
  ParamMap m = builtin_default_params("eq");
  const double types[] = {kEqBell,      kEqLowShelf, kEqBell, kEqNotch,
                          kEqHighShelf, kEqBell,     kEqTilt, kEqBandPass};
  for (int n = 1; n <= 16; ++n)
    set_band(m, n, types[n % 8], 40.0 * std::pow(1.4, n), (n % 5) * 2.0 - 4.0, 1.2);
  return m;
}

// Every type, slope and placement, a few bands dynamic, the auto gain on.
ParamMap everything() {
  ParamMap m = builtin_default_params("eq");
  m["auto_gain"] = 1.0;
  for (int n = 1; n <= 24; ++n) {
    set_band(m, n, n % 8, 40.0 * std::pow(1.3, n), (n % 5) * 3.0 - 6.0, 1.0, 6.0 * (1 + n % 16), n % 5);
    m["b" + std::to_string(n) + "_dyn_range"] = n % 3 == 0 ? -6.0 : 0.0;
  }
  return m;
}

struct Edit {
  size_t at;  // frame
  std::function<void(ParamMap&)> change;
};

struct Case {
  const char* name;
  ParamMap (*params)();
  std::vector<Edit> edits;
  std::vector<size_t> blocks;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"bells",
       bells,
       {{4096,
         [](ParamMap& m) {
           m["b3_freq"] = 2500.0;
           m["b8_gain"] = 9.0;
         }},
        {8192,
         [](ParamMap& m) {
           m["b5_type"] = kEqHighShelf;
           m["b12_on"] = 0.0;
         }},
        {12288,
         [](ParamMap& m) {
           m["scale"] = 0.5;
           m["output_db"] = -3.0;
         }},
        {16384,
         [](ParamMap& m) {
           m["b12_on"] = 1.0;
           m["b20_place"] = kEqMid;
         }}},
       {512}},
      {"one-section mix",
       one_section_mix,
       {{6000,
         [](ParamMap& m) {
           m["b2_gain"] = -9.0;
           m["b7_q"] = 4.0;
         }},
        {14000, [](ParamMap& m) { m["solo_band"] = 4.0; }},
        {18000, [](ParamMap& m) { m["solo_band"] = 0.0; }}},
       {32, 37, 512, 100}},
      {"everything",
       everything,
       {{8000,
         [](ParamMap& m) {
           m["b4_freq"] = 900.0;
           m["b9_dyn_range"] = 6.0;
         }},
        {16000,
         [](ParamMap& m) {
           m["b1_on"] = 0.0;
           m["b2_slope"] = 48.0;
         }}},
       {256}},
  };
  return all;
}

// A swept tone with noise that stops for a while, so bands ring out to silence and start again.
test::Stereo source() {
  test::Stereo s(kFrames);
  uint32_t x = 5;
  double phase = 0.0;
  for (size_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    phase += 2.0 * std::numbers::pi * (50.0 * std::pow(300.0, t / 0.512)) / 48000.0;
    x = x * 1664525u + 1013904223u;
    const double noise = static_cast<double>(x >> 8) / 16777216.0 - 0.5;
    const double level = (i / 3000) % 4 == 3 ? 0.0 : 0.4;
    s.l[i] = static_cast<float>(level * (std::sin(phase) + 0.5 * noise));
    s.r[i] = static_cast<float>(level * (0.7 * std::sin(phase + 0.4) - 0.4 * noise));
  }
  return s;
}

std::vector<float> render(const Case& c) {
  std::unique_ptr<Device> d = make_eq_device();
  d->set_sample_rate(48000.0f, 1024);
  ParamMap m = c.params();
  d->set_params(m);
  test::Stereo s = source();
  size_t next_edit = 0, k = 0;
  for (size_t i = 0; i < kFrames;) {
    while (next_edit < c.edits.size() && c.edits[next_edit].at <= i) {
      c.edits[next_edit++].change(m);
      d->set_params(m);
    }
    const size_t n = std::min(c.blocks[k++ % c.blocks.size()], kFrames - i);
    d->process(std::span(s.l).subspan(i, n), std::span(s.r).subspan(i, n), ProcessContext{});
    i += n;
  }
  std::vector<float> kept;
  for (size_t i = 0; i < kFrames; i += kStride) {
    kept.push_back(s.l[i]);
    kept.push_back(s.r[i + kStride / 2]);
  }
  return kept;
}

// The filters run in 64-bit floats, so different rounding inside shows up in the 32-bit output only
// now and then as one step of the last bit. The bound is two such steps at the render's peak (under
// 2.5e-7 here, -132 dB), while a wrong coefficient, a lost band, a skipped glide or a swapped channel is
// well over it.
TEST(EqRender, BusySettingsPlayTheirStoredRenders) {
  const bool write = std::getenv("VELQUOR_WRITE_EQ_RENDERS") != nullptr;
  std::vector<float> stored(cases().size() * kKept);
  if (!write) {
    std::ifstream in(fixture_path(), std::ios::binary);
    ASSERT_TRUE(in) << fixture_path();
    in.read(reinterpret_cast<char*>(stored.data()), static_cast<std::streamsize>(stored.size() * 4));
    ASSERT_EQ(static_cast<size_t>(in.gcount()), stored.size() * 4);
  }
  for (size_t r = 0; r < cases().size(); ++r) {
    SCOPED_TRACE(cases()[r].name);
    const std::vector<float> got = render(cases()[r]);
    ASSERT_EQ(got.size(), kKept);
    float* want = stored.data() + r * kKept;
    if (write) {
      std::copy(got.begin(), got.end(), want);
      continue;
    }
    double worst = 0.0, peak = 0.0;
    for (size_t i = 0; i < kKept; ++i) {
      worst = std::max(worst, std::fabs(static_cast<double>(got[i]) - static_cast<double>(want[i])));
      peak = std::max(peak, std::fabs(static_cast<double>(want[i])));
    }
    EXPECT_GT(peak, 0.05);  // the render is no silence
    EXPECT_LE(worst, std::ldexp(2.0, std::ilogb(peak) - 23)) << "peak " << peak;
  }
  if (write) {
    std::filesystem::create_directories(fixture_path().parent_path());
    std::ofstream out(fixture_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size() * 4));
    ASSERT_TRUE(out.good());
    GTEST_SKIP() << "wrote " << fixture_path();
  }
}

// The bands at rest run in a VEX build where the processor has AVX2; both builds do the same operations.
TEST(EqRender, BaselineBuildPlaysTheSameBits) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<float> wide = render(c);
    ScopedIsaLimit baseline(Isa::baseline);
    EXPECT_EQ(render(c), wide);
  }
}

}  // namespace
}  // namespace vq
