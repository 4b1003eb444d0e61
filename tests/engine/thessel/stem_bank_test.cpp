// The stem bank builder: 16-bit conversion, mono stems, padding, peak bins and RMS levels.
#include "engine/thessel/stem_bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vq {
namespace {

TEST(StemBank, SamplesAreClampedRoundedAwayFromZeroAndNaNIsSilence) {
  struct Case {
    float in;
    int16_t out;
  };
  // Values are held to -1..1 and scaled by 32767, so -1.5 stops at -32767 and -32768 is not
  // reached. 0.5 scales to 16383.5, a tie that goes to 16384, and its negative mirrors it; 1e-6
  // scales to about 0.03 and becomes 0.
  const Case cases[] = {{1.5f, 32767},
                        {-1.5f, -32767},
                        {0.5f, 16384},
                        {-0.5f, -16384},
                        {1.0f, 32767},
                        {0.0f, 0},
                        {std::numeric_limits<float>::quiet_NaN(), 0},
                        {1e-6f, 0},
                        {-1.0f, -32767}};
  for (const Case& c : cases) {
    const StemAudio stems = {{{c.in}}};
    EXPECT_EQ(stem_channel_i16(stems, 0, 0, 1)[0], c.out) << c.in;
  }
}

TEST(StemBank, MonoStemsFeedBothSidesAndShortStemsArePadded) {
  StemAudio stems(4);
  stems[0] = {{0.25f, -0.25f, 0.5f}};  // mono, 3 samples
  stems[1] = {{0.1f}, {0.2f}};         // stereo, 1 sample
  stems[2] = {};                       // no channels
  stems[3] = {
      {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}};  // a third channel counts for length
  // The longest channel of any stem sets the bank's length, here the five samples of stem 3's
  // third channel, and shorter channels are filled up with zeros.
  const auto bank = stem_bank_build(stems, 48000.0, 77);
  EXPECT_EQ(bank->length, 5u);
  EXPECT_EQ(bank->start, 77u);
  EXPECT_EQ(bank->rate, 48000.0);
  for (size_t s = 0; s < kStemCount; ++s) {
    ASSERT_EQ(bank->left[s].size(), 5u) << s;
    ASSERT_EQ(bank->right[s].size(), 5u) << s;
  }
  EXPECT_EQ(bank->left[0], bank->right[0]);
  EXPECT_EQ(bank->left[0][2], 16384);
  EXPECT_EQ(bank->left[0][3], 0);
  EXPECT_EQ(bank->right[1][0], static_cast<int16_t>(std::round(0.2f * 32767.0f)));
  EXPECT_EQ(bank->left[2], std::vector<int16_t>(5, 0));
  EXPECT_EQ(bank->levels[2], 0.0f);
  // RMS over both sides: mono 0.25, -0.25, 0.5 and two zeros on each side.
  const double q = 8192.0 / 32767.0, h = 16384.0 / 32767.0;
  // The padding counts in the mean: 5 samples on 2 sides give the 10. The level comes from the
  // rounded 16-bit samples; the unrounded floats would give a result about 8e-6 lower, outside the
  // tolerance.
  EXPECT_NEAR(bank->levels[0], std::sqrt((2 * (q * q + q * q + h * h)) / 10.0), 1e-6);
}

TEST(StemBank, PeakBinsFollowTheRate) {
  std::vector<float> ramp(1000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1000.0f;
  const StemAudio stems = {{ramp}, {}, {}, {}};
  const auto at48 = stem_bank_build(stems, 48000.0, 0);
  ASSERT_EQ(at48->peaks[0].size(), 3u);  // 480, 480 and the last 40
  // The ramp only rises, so each bin's peak is its last sample: index 479 here, and 999 in the
  // short last bin.
  EXPECT_NEAR(at48->peaks[0][0], 479.0f / 1000.0f, 1e-4f);
  EXPECT_NEAR(at48->peaks[0][2], 999.0f / 1000.0f, 1e-4f);
  // A stem without channels still gets as many bins as the others, all 0.
  EXPECT_EQ(at48->peaks[1], std::vector<float>(3, 0.0f));
  const auto at441 = stem_bank_build(stems, 44100.0, 0);
  ASSERT_EQ(at441->peaks[0].size(), 3u);  // 441, 441 and 118
  EXPECT_NEAR(at441->peaks[0][0], 440.0f / 1000.0f, 1e-4f);
  EXPECT_EQ(stem_bank_build(stems, -5.0, 0)->peaks[0].size(), 1000u);  // a bin of one sample

  const auto empty = stem_bank_build(StemAudio(4), 48000.0, 0);
  EXPECT_EQ(empty->length, 0u);
  for (size_t s = 0; s < kStemCount; ++s) {
    EXPECT_TRUE(empty->left[s].empty());
    EXPECT_TRUE(empty->peaks[s].empty());
    // With no samples to average, the level must be exactly 0; a NaN from 0/0 would fail this
    // comparison.
    EXPECT_EQ(empty->levels[s], 0.0f);
  }
}

}  // namespace
}  // namespace vq
