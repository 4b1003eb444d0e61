// Every starting rig's render of a rising, swelling sine sweep against the render stored in
// tests/fixtures/gravik/starting_rigs.f32, made with the engine's exact scalar arithmetic (libm
// exponentials, no fused multiply-add). The engine may since round differently (vector exponentials,
// fused products, another summation order) but must still play the same sound. A 44.1 kHz capture's
// render in a 48 kHz host is stored beside it, in capture_44k.f32.
//
// Rewrite the fixture only when a rig's sound is meant to change: run this test with
// VELQUOR_WRITE_GRAVIK_RENDERS=1 and commit the files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "engine/gravik/nam.h"
#include "engine/gravik/rig_doc.h"
#include "tests/support/signals.h"

namespace vq::gravik {
namespace {

constexpr size_t kFrames = 49152;  // about a second at 48 kHz
constexpr size_t kStride = 24;     // kept samples: left at 24 k, right at 24 k + 12
constexpr size_t kKept = 2 * (kFrames / kStride);

struct RigCase {
  uint8_t instrument;
  const char* voicing;
};
constexpr RigCase kRigs[] = {{0, "clean"}, {0, "edge"}, {0, "crunch"}, {0, "high_gain"}, {0, "fuzz"},
                             {1, "clean"}, {1, "grit"}, {1, "driven"}, {0, "linear"}};

std::filesystem::path fixture_path(const char* name = "starting_rigs.f32") {
  return std::filesystem::path(VELQUOR_SOURCE_DIR) / "tests/fixtures/gravik" / name;
}

// 40 Hz to 6 kHz exponentially while the level swells from 0.02 to 0.6, so every stage, the sag and
// the cabinet see quiet and loud, low and high; the right channel is a little quieter and later, so
// both channel chains run side by side.
test::Stereo sweep() {
  test::Stereo s(kFrames);
  const double f0 = 40.0, f1 = 6000.0, seconds = static_cast<double>(kFrames) / 48000.0;
  const double k = std::log(f1 / f0) / seconds;
  for (size_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    const double phase = 2.0 * std::numbers::pi * f0 * (std::exp(k * t) - 1.0) / k;
    const double level = 0.02 * std::pow(30.0, t / seconds);
    s.l[i] = static_cast<float>(level * std::sin(phase));
    s.r[i] = static_cast<float>(0.8 * level * std::sin(phase - 0.3));
  }
  return s;
}

std::vector<float> render(const Rig& rig, size_t block = 512) {
  std::unique_ptr<Device> d = make_device("gravik");
  d->load_state(rig_write(rig));
  d->set_sample_rate(48000.0f, 512);
  d->set_params(builtin_default_params("gravik"));
  test::Stereo s = sweep();
  test::run(*d, s, {.block = block});
  std::vector<float> kept;
  for (size_t i = 0; i < kFrames; i += kStride) {
    kept.push_back(s.l[i]);
    kept.push_back(s.r[i + kStride / 2]);
  }
  return kept;
}

// The stored renders were made with the exact arithmetic; the engine's own rounding (a few ulp per
// exponential and product) grows through up to three gain stages, the sag loop and 1024-2048 cabinet
// taps, yet stays near 1e-6. An error of 1e-4 of full scale (-80 dB) is far below anything audible and
// far above that rounding, while a changed coefficient, a lost stage or a swapped channel is well over it.
TEST(GravikRender, EveryStartingRigPlaysItsStoredRender) {
  const bool write = std::getenv("VELQUOR_WRITE_GRAVIK_RENDERS") != nullptr;
  std::vector<float> stored(std::size(kRigs) * kKept);
  if (!write) {
    std::ifstream in(fixture_path(), std::ios::binary);
    ASSERT_TRUE(in) << fixture_path();
    in.read(reinterpret_cast<char*>(stored.data()), static_cast<std::streamsize>(stored.size() * 4));
    ASSERT_EQ(static_cast<size_t>(in.gcount()), stored.size() * 4);
  }
  for (size_t r = 0; r < std::size(kRigs); ++r) {
    const RigCase& c = kRigs[r];
    SCOPED_TRACE(std::string(c.instrument == 1 ? "bass " : "guitar ") + c.voicing);
    const std::vector<float> got = render(starting_rig(c.instrument, c.voicing));
    ASSERT_EQ(got.size(), kKept);
    float* want = stored.data() + r * kKept;
    if (write) {
      std::copy(got.begin(), got.end(), want);
      continue;
    }
    double worst = 0.0, peak = 0.0;
    for (size_t i = 0; i < kKept; ++i) {
      worst = std::max(worst, std::fabs(double(got[i]) - double(want[i])));
      peak = std::max(peak, std::fabs(double(want[i])));
    }
    EXPECT_GT(peak, 0.01);  // the render is no silence
    EXPECT_LT(worst, 1e-4) << "peak " << peak;
  }
  if (write) {
    std::ofstream out(fixture_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size() * 4));
    ASSERT_TRUE(out.good());
    GTEST_SKIP() << "wrote " << fixture_path();
  }
}

// A capture made at 44.1 kHz in a 48 kHz host: converted down, run at its own rate, converted back up.
// Stored before the converted path ran the chain in blocks; blocks of 512 and of 37 host frames (the
// model's blocks then start at every phase of the converter) must both still give that render, within
// the same 1e-4 of full scale: the converters' sample sequence is unchanged, so only the chain's
// rounding (the cabinet's other summation order) can move a sample.
TEST(GravikRender, ACaptureAtAnotherRatePlaysItsStoredRender) {
  const bool write = std::getenv("VELQUOR_WRITE_GRAVIK_RENDERS") != nullptr;
  const Result<Capture> cap = nam_file_read(fixture_path("wavenet_44k.nam"), "wavenet_44k.nam");
  ASSERT_TRUE(cap) << cap.error();
  ASSERT_EQ(cap->sample_rate, 44100.0);
  Rig rig = starting_rig(0, "crunch");
  rig.nam = *cap;
  std::vector<float> stored(kKept);
  if (write) {
    stored = render(rig);
    std::ofstream out(fixture_path("capture_44k.f32"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size() * 4));
    ASSERT_TRUE(out.good());
    GTEST_SKIP() << "wrote " << fixture_path("capture_44k.f32");
  }
  std::ifstream in(fixture_path("capture_44k.f32"), std::ios::binary);
  ASSERT_TRUE(in) << fixture_path("capture_44k.f32");
  in.read(reinterpret_cast<char*>(stored.data()), static_cast<std::streamsize>(stored.size() * 4));
  ASSERT_EQ(static_cast<size_t>(in.gcount()), stored.size() * 4);
  for (const size_t block : {size_t{512}, size_t{37}}) {
    SCOPED_TRACE(block);
    const std::vector<float> got = render(rig, block);
    ASSERT_EQ(got.size(), kKept);
    double worst = 0.0, peak = 0.0;
    for (size_t i = 0; i < kKept; ++i) {
      worst = std::max(worst, std::fabs(double(got[i]) - double(stored[i])));
      peak = std::max(peak, std::fabs(double(stored[i])));
    }
    EXPECT_GT(peak, 0.01);  // the render is no silence
    EXPECT_LT(worst, 1e-4) << "peak " << peak;
  }
}

}  // namespace
}  // namespace vq::gravik
