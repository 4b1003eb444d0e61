// The kit's lane operations that kernels use in place of the processor's own instructions: each gives
// exactly the bits its scalar counterpart or instruction gives, signed zeros, infinities and NaN included.
#include "engine/dsp/common/lanes.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vq
