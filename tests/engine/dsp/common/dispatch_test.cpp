// The run-time choice of kernel builds: a limit narrows it, never widens it, and the baseline and AVX2
// builds of every dispatched kernel give the same samples.
#include "engine/dsp/common/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "engine/assets/resampler.h"
#include "engine/device.h"
#include "engine/factory.h"

namespace vq {
namespace {

TEST(Dispatch, ALimitNarrowsTheActiveLevelAndItsScopeRestoresIt) {
  const Isa detected = detected_isa();
  EXPECT_EQ(active_isa(), detected);
  {
    ScopedIsaLimit limit(Isa::baseline);
    EXPECT_EQ(active_isa(), Isa::baseline);
    EXPECT_FALSE(use_avx2());
    EXPECT_FALSE(use_avx2_fma());
    {
      // Asking for more than the processor has gives what it has.
      ScopedIsaLimit wider(Isa::avx2_fma);
      EXPECT_EQ(active_isa(), detected);
    }
    EXPECT_EQ(active_isa(), Isa::baseline);
  }
  EXPECT_EQ(active_isa(), detected);
  EXPECT_EQ(use_avx2(), detected >= Isa::avx2);
}

// A deterministic noise burst with silence after it, so that tails run too.
std::vector<float> burst(size_t n, uint32_t seed) {
  std::vector<float> v(n, 0.0f);
  for (size_t i = 0; i < n / 3; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = static_cast<float>(static_cast<int32_t>(seed)) * (0.9f / 2147483648.0f);
  }
  return v;
}

struct Render {
  std::vector<float> left, right;
};

// The kind's device at 48 kHz fed a stereo burst (and a few drum notes) in blocks of 256.
Render render(std::string_view kind) {
  std::unique_ptr<Device> d = make_device(kind);
  d->set_sample_rate(48000.0f, 1024);
  d->set_params(ParamMap{});
  Render r{burst(96 * 256, 7), burst(96 * 256, 11)};
  const BlockEvent notes[] = {{0, 0x90, 36, 120, 3},
                              {40, 0x90, 38, 90, 3},
                              {100, 0x90, 42, 100, 3},
                              {180, 0x90, 46, 70, 3},
                              {200, 0x90, 49, 127, 3}};
  for (size_t at = 0; at < r.left.size(); at += 256) {
    ProcessContext ctx;
    if (at % 4096 == 0) ctx.events = notes;
    d->process(std::span(r.left).subspan(at, 256), std::span(r.right).subspan(at, 256), ctx);
  }
  return r;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(Dispatch, BaselineAndAvx2BuildsOfTheDevicesGiveTheSameSamples) {
  if (detected_isa() < Isa::avx2) GTEST_SKIP() << "this processor has no AVX2 build to compare with";
  for (std::string_view kind : {"reverb", "drums", "clipper"}) {
    const Render wide = render(kind);
    Render narrow;
    {
      ScopedIsaLimit limit(Isa::baseline);
      narrow = render(kind);
    }
    EXPECT_TRUE(same_bits(wide.left, narrow.left)) << kind;
    EXPECT_TRUE(same_bits(wide.right, narrow.right)) << kind;
    float peak = 0.0f;
    for (float v : wide.left) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 1e-3f) << kind << " rendered silence";
  }
}

TEST(Dispatch, BaselineAndAvx2ResamplersGiveTheSameSamples) {
  if (detected_isa() < Isa::avx2) GTEST_SKIP() << "this processor has no AVX2 build to compare with";
  const std::vector<std::vector<float>> in = {burst(20000, 3), burst(20000, 5)};
  const auto wide = resample_channels(in, 44100.0, 48000.0);
  std::vector<std::vector<float>> narrow;
  {
    ScopedIsaLimit limit(Isa::baseline);
    narrow = resample_channels(in, 44100.0, 48000.0);
  }
  ASSERT_EQ(wide.size(), 2u);
  ASSERT_EQ(narrow.size(), 2u);
  for (size_t c = 0; c < 2; ++c) EXPECT_TRUE(same_bits(wide[c], narrow[c])) << "channel " << c;
}

}  // namespace
}  // namespace vq
