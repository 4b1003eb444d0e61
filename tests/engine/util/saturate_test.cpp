// Float-to-integer conversions at and beyond the limits of each integer type.
#include "engine/util/saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vq {
namespace {

// Checks that conversion gives 0 for NaN, the nearest limit for values out of range, and otherwise
// drops the fraction toward zero. One typed body runs for each integer and float pairing and takes
// its bounds from numeric_limits, while the plain tests below use literals right at the 32-bit
// edges. The last test covers round_saturate, where rounding comes before the limit is applied.
template <typename T>
class SaturateCast : public testing::Test {};

// A typed test receives a single type parameter, so both types travel in one struct.
template <typename I, typename F>
struct Conv {
  using Int = I;
  using Float = F;
};

using Conversions = testing::Types<Conv<int32_t, float>, Conv<int32_t, double>, Conv<uint32_t, float>,
                                   Conv<uint32_t, double>, Conv<int64_t, float>, Conv<int64_t, double>,
                                   Conv<uint64_t, float>, Conv<uint64_t, double>>;
TYPED_TEST_SUITE(SaturateCast, Conversions);

TYPED_TEST(SaturateCast, NaNInfinityAndOutOfRange) {
  using Int = typename TypeParam::Int;
  using Float = typename TypeParam::Float;
  using L = std::numeric_limits<Int>;
  constexpr Float inf = std::numeric_limits<Float>::infinity();
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((saturate_cast<Int, Float>(std::numeric_limits<Float>::quiet_NaN())), Int{0});
  EXPECT_EQ((saturate_cast<Int, Float>(-std::numeric_limits<Float>::quiet_NaN())), Int{0});
  EXPECT_EQ((saturate_cast<Int, Float>(inf)), L::max());
  EXPECT_EQ((saturate_cast<Int, Float>(-inf)), L::min());
  EXPECT_EQ((saturate_cast<Int, Float>(Float(1e30))), L::max());
  EXPECT_EQ((saturate_cast<Int, Float>(Float(-1e30))), L::min());
  // Exactly 2^bits (one past max + 1 for signed 2^(bits-1)) saturates.
  const Float past_max = std::ldexp(Float(1), L::digits);
  // For int32_t this is 2^31 = 2147483648. As a float, max itself rounds up to that value, so a
  // plain "greater than max" test would let it through.
  EXPECT_EQ((saturate_cast<Int, Float>(past_max)), L::max());
  // The largest float below that bound converts exactly.
  const Float below = std::nextafter(past_max, Float(0));
  // From float to int32_t this is 2147483520; being in range, the plain cast is defined and can
  // serve as the expected value.
  EXPECT_EQ((saturate_cast<Int, Float>(below)), static_cast<Int>(below));
  EXPECT_LT(static_cast<Float>(static_cast<Int>(below)), past_max);
  EXPECT_EQ((saturate_cast<Int, Float>(Float(3.7))), Int{3});
  EXPECT_EQ((saturate_cast<Int, Float>(Float(-0.5))), Int{0});
  // Must be constexpr: Int{-3} does not compile for an unsigned type.
  if constexpr (L::is_signed) {
    EXPECT_EQ((saturate_cast<Int, Float>(Float(-3.7))), Int{-3});
    EXPECT_EQ((saturate_cast<Int, Float>(-past_max)), L::min());  // exactly min is representable
    EXPECT_EQ((saturate_cast<Int, Float>(std::nextafter(-past_max, Float(0)))),
              static_cast<Int>(std::nextafter(-past_max, Float(0))));
  } else {
    EXPECT_EQ((saturate_cast<Int, Float>(Float(-1))), Int{0});
    EXPECT_EQ((saturate_cast<Int, Float>(Float(-1e30))), Int{0});
  }
}

TEST(SaturateCast, IntegerLimitsAsDoubles) {
  EXPECT_EQ((saturate_cast<uint32_t, double>(4294967295.0)), 4294967295u);
  // Above max as a double, yet dropping the fraction lands on max.
  EXPECT_EQ((saturate_cast<uint32_t, double>(4294967295.9)), 4294967295u);
  EXPECT_EQ((saturate_cast<uint32_t, double>(44100.9)), 44100u);
  EXPECT_EQ((saturate_cast<int32_t, double>(2147483647.5)), 2147483647);
  EXPECT_EQ((saturate_cast<int32_t, double>(-2147483648.9)), std::numeric_limits<int32_t>::min());
  // Truncation stops at -2147483647; rounding down would give min.
  EXPECT_EQ((saturate_cast<int32_t, double>(-2147483647.9)), -2147483647);
}

TEST(RoundSaturate, HalvesAwayFromZeroThenSaturates) {
  // Rounding halves to even would give 2 here.
  EXPECT_EQ((round_saturate<int32_t>(2.5)), 3);
  EXPECT_EQ((round_saturate<int32_t>(-2.5)), -3);
  EXPECT_EQ((round_saturate<int32_t>(2.49)), 2);
  EXPECT_EQ((round_saturate<uint32_t>(367.5)), 368u);
  EXPECT_EQ((round_saturate<uint32_t>(-0.4)), 0u);
  // Rounds up to 2147483648, one past max, and only then saturates.
  EXPECT_EQ((round_saturate<int32_t>(2147483647.5)), std::numeric_limits<int32_t>::max());
  EXPECT_EQ((round_saturate<int64_t>(NAN)), 0);
}

}  // namespace
}  // namespace vq
