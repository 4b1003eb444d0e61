// The kit's lane operations that kernels use in place of the processor's own instructions: each gives
// exactly the bits its scalar counterpart or instruction gives, signed zeros, infinities and NaN included.
#include "engine/dsp/common/lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes_avx2.h"

namespace vq {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Values where a rounding or a comparison goes wrong first.
constexpr float kEdges[] = {0.0f,      -0.0f,       0.5f,  -0.5f,      1.0f,    -1.0f,      1.5f,
                            -1.5f,     2.5f,        -2.5f, 0.9999999f, -1e-30f, 8388607.5f, -8388607.5f,
                            8388609.f, -16777216.f, 3e38f, -3e38f,     kInf,    -kInf,      kNan};

#if VQ_DISPATCH_X86
VQ_TARGET_AVX2 void floor_lanes(const float* in, float* out) {
  lanes::store_as(out, lanes::floor(lanes::load_as<lanes::F8>(in)));
}
#endif

TEST(Lanes, FloorIsTheLibraryFloorBitForBit) {
#if VQ_DISPATCH_X86
  if (!use_avx2()) GTEST_SKIP() << "this processor has no AVX2";
  constexpr size_t n = std::size(kEdges);
  float in[n + 8] = {}, out[n + 8] = {};
  std::copy(std::begin(kEdges), std::end(kEdges), in);
  for (size_t i = 0; i < n; i += 8) floor_lanes(in + i, out + i);
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(in[i]);
    if (std::isnan(in[i]))
      EXPECT_TRUE(std::isnan(out[i]));
    else
      EXPECT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(std::floor(in[i])));
  }
#else
  GTEST_SKIP() << "no AVX2 build here";
#endif
}

TEST(Lanes, MaxGivesTheSecondOperandOnNanAndOnEqualZeros) {
  struct Case {
    float a, b, want;
  };
  const Case cases[] = {
      {1.0f, 2.0f, 2.0f}, {2.0f, 1.0f, 2.0f},      {-0.0f, 0.0f, 0.0f}, {0.0f, -0.0f, -0.0f},
      {kNan, 1.0f, 1.0f}, {-kInf, -1e30f, -1e30f}, {kInf, 3.0f, kInf},
  };
  for (const Case& c : cases) {
    const lanes::F4 got = lanes::max(lanes::splat(c.a), lanes::splat(c.b));
    for (int l = 0; l < 4; ++l)
      EXPECT_EQ(std::bit_cast<uint32_t>(got[l]), std::bit_cast<uint32_t>(c.want)) << c.a << " " << c.b;
  }
  EXPECT_TRUE(std::isnan(lanes::max(lanes::splat(1.0f), lanes::splat(kNan))[0]));
}

TEST(Lanes, SixteenBitSamplesWidenExactlyAndInOrder) {
  const int16_t words[8] = {-32768, 32767, -1, 0, 1, -2, 12345, -12345};
  const auto x = lanes::load_as<lanes::I16x8>(words);
  const lanes::F4 low = lanes::widen_low(x), high = lanes::widen_high(x);
  for (int l = 0; l < 4; ++l) {
    EXPECT_EQ(low[l], static_cast<float>(words[l])) << l;
    EXPECT_EQ(high[l], static_cast<float>(words[4 + l])) << l;
  }
}

TEST(Lanes, AnyLaneSeesEveryLaneOfEightAlone) {
  EXPECT_FALSE(lanes::any_lane(lanes::I8{}));
  for (int l = 0; l < 8; ++l) {
    lanes::I8 mask{};
    mask[l] = -1;
    EXPECT_TRUE(lanes::any_lane(mask)) << l;
  }
}

// Every length from 0 to 40 and every place of the largest value (lanes, the tail, a NaN before or at
// it, -0 and infinities among the rest), against the scalar running peak, bit for bit.
TEST(Lanes, AbsPeakIsTheScalarRunningPeak) {
  const auto scalar = [](const float* x, size_t n, float from) {
    float p = from;
    for (size_t i = 0; i < n; ++i) {
      if (std::fabs(x[i]) > p) p = std::fabs(x[i]);
    }
    return p;
  };
  float x[40];
  for (size_t n = 0; n <= 40; ++n) {
    for (size_t at = 0; at < std::max<size_t>(n, 1); ++at) {
      for (int kind = 0; kind < 4; ++kind) {
        for (size_t i = 0; i < 40; ++i) x[i] = (i % 3 == 0 ? -0.25f : 0.125f) * static_cast<float>(i % 5);
        if (n > 0) x[at] = kind == 0 ? -0.75f : kind == 1 ? kNan : kind == 2 ? -kInf : -0.0f;
        if (kind == 1 && at + 1 < n) x[at + 1] = -0.9f;
        for (const float from : {0.0f, 0.3f, 2.0f}) {
          SCOPED_TRACE(testing::Message()
                       << "n " << n << " at " << at << " kind " << kind << " from " << from);
          EXPECT_EQ(std::bit_cast<uint32_t>(lanes::abs_peak(x, n, from)),
                    std::bit_cast<uint32_t>(scalar(x, n, from)));
        }
      }
    }
  }
}

}  // namespace
}  // namespace vq
