// The block exponential and sine give the library's bits for every value: a sweep of bit patterns over
// the lanes' ranges (both signs, with the quadrant edges of the sine and the table edges of the
// exponential), the values beyond them that fall back to the library, and blocks of every length.
#include "engine/dsp/common/libm_blocks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace vq {
namespace {

using Fn = float (*)(float);
using Block = void (*)(float*, size_t);

float library_exp(float x) { return std::exp(x); }
float library_sin(float x) { return std::sin(x); }

// Every bit pattern of magnitude up to `top` at a stride (odd, so the low bits vary), both signs, and
// the extra values; each compared bit for bit with the library (NaN with NaN).
void expect_library_bits(Block block, Fn library, float top, const std::vector<float>& extra) {
  std::vector<float> in;
  for (uint32_t u = 0; u <= std::bit_cast<uint32_t>(top); u += 4099) {
    in.push_back(std::bit_cast<float>(u));
    in.push_back(-std::bit_cast<float>(u));
  }
  in.insert(in.end(), extra.begin(), extra.end());
  std::vector<float> out = in;
  block(out.data(), out.size());
  size_t wrong = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const float want = library(in[i]);
    const bool same = std::isnan(want) ? std::isnan(out[i])
                                       : std::bit_cast<uint32_t>(want) == std::bit_cast<uint32_t>(out[i]);
    if (!same && ++wrong <= 5) ADD_FAILURE() << "at " << in[i] << ": " << out[i] << " for " << want;
  }
  EXPECT_EQ(wrong, 0u) << "of " << in.size();
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(LibmBlocks, ExpGivesTheLibraryBits) {
  std::vector<float> extra = {0.0f, -0.0f, 87.99f, 88.0f, 88.8f, -88.0f, -103.0f, -150.0f, kInf, -kInf, kNaN};
  // Where the reduction crosses from one table entry to the next.
  for (int k = -200; k <= 200; ++k) {
    const float edge = static_cast<float>(k * std::numbers::ln2 / 32.0);
    extra.insert(extra.end(), {edge, std::nextafter(edge, -kInf), std::nextafter(edge, kInf)});
  }
  expect_library_bits(exp_block, library_exp, 100.0f, extra);
}

TEST(LibmBlocks, SinGivesTheLibraryBits) {
  std::vector<float> extra = {0.0f, -0.0f, 0x1p-12f, 0x1p-13f, 119.9f, 120.0f, 1e6f, 3e38f, kInf, kNaN};
  // Either side of each multiple of pi/4, where the quadrant and the polynomial change.
  for (int k = -160; k <= 160; ++k) {
    const float edge = static_cast<float>(k * std::numbers::pi / 4.0);
    extra.insert(extra.end(), {edge, std::nextafter(edge, -kInf), std::nextafter(edge, kInf)});
  }
  expect_library_bits(sin_block, library_sin, 130.0f, extra);
}

// Lengths that leave a partial group of four, and a group with one value outside the lanes' range.
TEST(LibmBlocks, EveryLengthAndMixedGroups) {
  for (size_t n = 0; n <= 9; ++n) {
    std::vector<float> e(n), s(n);
    for (size_t i = 0; i < n; ++i) e[i] = s[i] = 0.37f * static_cast<float>(i) - 1.1f;
    exp_block(e.data(), n);
    sin_block(s.data(), n);
    for (size_t i = 0; i < n; ++i) {
      const float x = 0.37f * static_cast<float>(i) - 1.1f;
      EXPECT_EQ(e[i], std::exp(x)) << n << " " << i;
      EXPECT_EQ(s[i], std::sin(x)) << n << " " << i;
    }
  }
  // A group across quadrants, which needs both polynomials, beside groups inside one.
  const float quarter = std::numbers::pi_v<float> / 4.0f;
  float across[12] = {
      0.1f, 0.2f, 0.3f, 0.4f, std::nextafter(quarter, 0.0f), std::nextafter(quarter, 1.0f), 2.0f, -2.5f,
      1.9f, 2.0f, 2.1f, 2.2f};
  float want[12];
  for (size_t i = 0; i < 12; ++i) want[i] = std::sin(across[i]);
  sin_block(across, 12);
  for (size_t i = 0; i < 12; ++i)
    EXPECT_EQ(std::bit_cast<uint32_t>(across[i]), std::bit_cast<uint32_t>(want[i])) << i;
  float mixed[4] = {1.0f, 200.0f, kNaN, -2.0f};
  exp_block(mixed, 4);
  EXPECT_EQ(mixed[0], std::exp(1.0f));
  EXPECT_EQ(mixed[1], kInf);
  EXPECT_TRUE(std::isnan(mixed[2]));
  EXPECT_EQ(mixed[3], std::exp(-2.0f));
}

}  // namespace
}  // namespace vq
