// audio_decode: lengths, the pass-through, and the measured response of the fixed windowed-sinc filter.
#include "engine/assets/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/assets/audio_decode.h"
#include "tests/engine/assets/fixtures.h"

namespace vq {
namespace {

using Channels = std::vector<std::vector<float>>;

// The phase is worked out afresh from n for each frame rather than summed up, so no error builds
// up over long tones.
Channels tone(size_t frames, double hz, double rate, double amp = 0.5) {
  Channels ch(1, std::vector<float>(frames));
  for (size_t n = 0; n < frames; ++n)
    ch[0][n] = static_cast<float>(amp * std::sin(2.0 * M_PI * hz * static_cast<double>(n) / rate));
  return ch;
}

struct LengthCase {
  size_t frames;
  double from, to;
  size_t expect;
};

TEST(AudioDecode, OutputLengthIsTheRoundedRatio) {
  // The expected length is frames * to / from, rounded: 1000 * 22050 / 48000 is 459.375 and gives
  // 459, and 10000 * 8000 / 96000 is 833.33 and gives 833.
  const LengthCase cases[] = {
      {44100, 44100, 48000, 48000}, {1000, 48000, 22050, 459}, {1, 44100, 48000, 1},
      {0, 44100, 48000, 0},         {1, 48000, 24000, 1},  // 0.5 rounds away from zero
      {3, 48000, 24000, 2},                                // 1.5 as well
      {5, 8000, 96000, 60},         {10000, 96000, 8000, 833}, {4097, 48000, 44100, 3764},
  };
  for (const auto& c : cases) {
    Channels in(2, std::vector<float>(c.frames, 0.25f));
    const Channels out = audio_decode(in, c.from, c.to);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].size(), c.expect) << c.frames << " frames " << c.from << " -> " << c.to;
    EXPECT_EQ(out[1].size(), c.expect);
  }
}

TEST(AudioDecode, OneFrameStillGivesItsFrame) {
  const Channels out = audio_decode(Channels{{1.0f}}, 44100, 48000);
  ASSERT_EQ(out[0].size(), 1u);
  // Read 0.08 frames before the only sample, from the zero-padded chunk: close to it, not equal.
  EXPECT_GT(out[0][0], 0.8f);
  EXPECT_LT(out[0][0], 1.0f);
}

TEST(AudioDecode, NearlyEqualRatesHandBackTheSameVectors) {
  Channels in = tone(1000, 440, 48000);
  in.push_back(in[0]);
  // Noted before the move. Finding the same addresses in the result shows that the buffers
  // themselves were handed through, not copies of them.
  const float* p0 = in[0].data();
  const float* p1 = in[1].data();
  // The input is moved away below, so the values are kept here for the comparison and for the
  // second conversion.
  const std::vector<float> copy = in[0];
  const Channels out = audio_decode(std::move(in), 48000.0, 48000.3);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].data(), p0);
  EXPECT_EQ(out[1].data(), p1);
  EXPECT_EQ(out[0], copy);
  // Half a hertz apart is a real conversion.
  const Channels moved = audio_decode(Channels{copy}, 48000.0, 48000.5);
  // The rounded length is still 1000, so it cannot show that a conversion took place; the changed
  // samples below do.
  EXPECT_EQ(moved[0].size(), 1000u);
  EXPECT_NE(moved[0], copy);
}

TEST(AudioDecode, ChannelsAreConvertedAlike) {
  // The second channel is the first one negated. A linear filter must then give exactly negated
  // output, so filter state leaking between channels or a chunk treated differently breaks the
  // equality.
  Channels in = tone(20000, 997, 44100);
  in.push_back(in[0]);
  for (float& x : in[1]) x = -x;
  const Channels out = audio_decode(in, 44100, 48000);
  ASSERT_EQ(out.size(), 2u);
  for (size_t i = 0; i < out[0].size(); ++i) ASSERT_EQ(out[1][i], -out[0][i]) << i;
}

struct RatePair {
  double from, to;
};
const RatePair kPairs[] = {{44100, 48000}, {48000, 44100}, {48000, 22050}, {22050, 48000}, {44100, 96000}};

double lower_nyquist(const RatePair& p) { return std::min(p.from, p.to) / 2.0; }

// A passband tone keeps its frequency, level and timing: output frame m is the input at input time
// (m + 1) * from / to - 1, across many chunk boundaries.
TEST(AudioDecode, PassbandToneKeepsFrequencyAmplitudeAndTiming) {
  for (const auto& p : kPairs) {
    for (double rel : {0.05, 0.5}) {
      const double hz = rel * lower_nyquist(p);
      const size_t n = 40000;
      const Channels out = audio_decode(tone(n, hz, p.from), p.from, p.to);
      const size_t m = out[0].size();
      double worst = 0.0;
      // Leaves out 2000 frames at both ends, where the filter reaches past the signal into
      // silence.
      for (size_t k = 2000; k < m - 2000; ++k) {
        // The timing rule in numbers: for 44100 to 48000, output frame 2000 lies at input time
        // 2001 * 0.91875 - 1 = 1837.41875.
        const double t = static_cast<double>(k + 1) * p.from / p.to - 1.0;
        worst = std::max(worst, std::fabs(out[0][k] - 0.5 * std::sin(2.0 * M_PI * hz * t / p.from)));
      }
      EXPECT_LT(worst, 5e-5) << p.from << " -> " << p.to << " at " << hz << " Hz";
      const double amp = test::tone_amplitude(out[0], {.rate = p.to, .hz = hz, .from = 2000, .to = m - 2000});
      // 0.002 dB is a level error of about 0.023 percent.
      EXPECT_NEAR(20.0 * std::log10(amp / 0.5), 0.0, 0.002)
          << p.from << " -> " << p.to << " at " << hz << " Hz";
    }
  }
}

TEST(AudioDecode, ImpulseLandsWhereTheTimingRulePutsIt) {
  for (const auto& p : kPairs) {
    Channels in(1, std::vector<float>(3000, 0.0f));
    in[0][1000] = 1.0f;
    const Channels out = audio_decode(in, p.from, p.to);
    const auto peak = static_cast<size_t>(std::max_element(out[0].begin(), out[0].end()) - out[0].begin());
    // The output frame whose input time is nearest to 1000.
    size_t best = 0;
    double best_d = 1e9;
    for (size_t k = 0; k < out[0].size(); ++k) {
      const double d = std::fabs(static_cast<double>(k + 1) * p.from / p.to - 1.0 - 1000.0);
      // For 44100 to 48000, frame 1088 falls 0.481 before input time 1000 and frame 1089 falls
      // 0.4375 after it, so 1089 is chosen. The strict comparison keeps the earlier frame on a
      // tie, just as max_element returns the first maximum.
      if (d < best_d) best_d = d, best = k;
    }
    EXPECT_EQ(peak, best) << p.from << " -> " << p.to;
  }
}

// The cut-off sits at 0.95 of the lower Nyquist frequency: flat below, half amplitude there.
TEST(AudioDecode, CutoffAtNinetyFivePercentOfTheLowerNyquist) {
  for (const auto& p : kPairs) {
    const double ny = lower_nyquist(p);
    // Divides the measured level by that of the input sine, 0.5 / sqrt(2), so 1.0 means the tone
    // passed unchanged.
    auto gain = [&](double hz) {
      const Channels out = audio_decode(tone(40000, hz, p.from), p.from, p.to);
      return test::rms(out[0], 2000, out[0].size() - 2000) / (0.5 / std::sqrt(2.0));
    };
    EXPECT_NEAR(gain(0.8 * ny), 1.0, 0.002) << p.from << " -> " << p.to;
    EXPECT_NEAR(gain(0.95 * ny), 0.5, 0.01) << p.from << " -> " << p.to;
  }
}

// Going down, what lies above the new Nyquist frequency would fold back: it is removed.
TEST(AudioDecode, DownsamplingRemovesWhatWouldAlias) {
  // The tones lie above the new Nyquist frequency but below the old one. At 22050, a tone of
  // 12127.5 Hz would fold back to 9922.5 Hz.
  const struct {
    double from, to, hz;
  } cases[] = {{48000, 22050, 12127.5}, {48000, 44100, 23800}, {96000, 44100, 24255}};
  for (const auto& c : cases) {
    const Channels out = audio_decode(tone(40000, c.hz, c.from), c.from, c.to);
    // The RMS takes in the whole output, so an alias counts at whatever frequency it lands.
    const double g = test::rms(out[0], 2000, out[0].size() - 2000) / (0.5 / std::sqrt(2.0));
    EXPECT_LT(20.0 * std::log10(g), -50.0) << c.from << " -> " << c.to << " at " << c.hz << " Hz";
  }
}

// Going up, the images of a high tone are removed: what is left besides the tone is far down.
TEST(AudioDecode, UpsamplingRemovesImages) {
  for (const auto& p : kPairs) {
    // Pairs that go down are left out, as the test above deals with folding.
    if (p.to < p.from) continue;
    const double hz = 0.8 * p.from / 2.0;
    const Channels out = audio_decode(tone(40000, hz, p.from), p.from, p.to);
    const size_t lo = 2000, hi = out[0].size() - 2000;
    // Fits a sine and a cosine at the tone's frequency. Together they match a tone of unknown
    // phase, so the shift from the timing rule is not mistaken for residue.
    double s = 0.0, c = 0.0;
    for (size_t k = lo; k < hi; ++k) {
      const double ph = 2.0 * M_PI * hz * static_cast<double>(k) / p.to;
      s += out[0][k] * std::sin(ph);
      c += out[0][k] * std::cos(ph);
    }
    // The square of a sine averages one half, so twice the mean product gives the amplitude.
    s *= 2.0 / static_cast<double>(hi - lo);
    c *= 2.0 / static_cast<double>(hi - lo);
    double res = 0.0;
    for (size_t k = lo; k < hi; ++k) {
      const double ph = 2.0 * M_PI * hz * static_cast<double>(k) / p.to;
      // What remains after taking out the fitted tone. From 44100 to 96000, the 17640 Hz tone has
      // an image at 26460 Hz, which would show up here.
      const double d = out[0][k] - (s * std::sin(ph) + c * std::cos(ph));
      res += d * d;
    }
    const double g = std::sqrt(res / static_cast<double>(hi - lo)) / (0.5 / std::sqrt(2.0));
    EXPECT_LT(20.0 * std::log10(g), -50.0) << p.from << " -> " << p.to;
  }
}

TEST(AudioDecode, DcPassesAtUnityAndInputNyquistIsRemoved) {
  for (const auto& p : kPairs) {
    const Channels out = audio_decode(Channels{std::vector<float>(20000, 0.25f)}, p.from, p.to);
    const size_t m = out[0].size();
    // Starting values outside the expected range, so the first sample read replaces both. Checking
    // the lowest and the highest sample bounds the ripple between filter phases.
    float lo = 1.0f, hi = -1.0f;
    for (size_t k = 200; k < m - 200; ++k) lo = std::min(lo, out[0][k]), hi = std::max(hi, out[0][k]);
    EXPECT_NEAR(lo, 0.25f, 1e-5f) << p.from << " -> " << p.to;
    EXPECT_NEAR(hi, 0.25f, 1e-5f) << p.from << " -> " << p.to;
  }
  Channels alt(1, std::vector<float>(40000));
  // Alternating signs make a tone at exactly half the input rate, 22050 Hz. Its RMS is the full
  // 0.5, which is why the divisor below lacks the square root of 2.
  for (size_t i = 0; i < alt[0].size(); ++i) alt[0][i] = (i % 2 == 0) ? 0.5f : -0.5f;
  const Channels out = audio_decode(alt, 44100, 48000);
  const double g = test::rms(out[0], 2000, out[0].size() - 2000) / 0.5;
  // The cut-off is at 20947.5 Hz, so this tone sits just above it on the filter's slope. Hence the
  // milder limit, about 3.5 percent of the input level.
  EXPECT_LT(20.0 * std::log10(g), -29.0);
}

}  // namespace
}  // namespace vq
