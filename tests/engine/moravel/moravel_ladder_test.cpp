// The ladder's settled chain against the ladder stepped plainly: four one-pole stages y = G u + (1 - G) s
// with each state moving to 2 y - s, the loop input u = clip((x - k S) / (1 + k G^4)) from the fourth
// stage's state part S, and the slope's stage as the tap.
#include "engine/moravel/moravel_ladder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/dsp/common/waveshapes.h"

namespace vq {
namespace {

struct Stepped {
  std::vector<float> taps;
  double states[4];
  float fourth;
};

Stepped stepped(double G, double k, int slope, const double (&start)[4], const std::vector<float>& leads,
                uint32_t n) {
  Stepped r{{}, {start[0], start[1], start[2], start[3]}, 0.0f};
  double* l = r.states;
  const double H = 1.0 - G;
  for (uint32_t s = 0; s < n; ++s) {
    // Each stage's output is G times its input plus H times its state; unrolled through the chain, the
    // state parts are these sums.
    const double part[4] = {H * l[0], G * H * l[0] + H * l[1], G * G * H * l[0] + G * H * l[1] + H * l[2],
                            G * G * G * H * l[0] + G * G * H * l[1] + G * H * l[2] + H * l[3]};
    const double g4 = G * G * G * G;
    const double u = rational_clip_wide((static_cast<double>(leads[s]) - k * part[3]) / (1.0 + k * g4));
    double y[4];
    double gain = G;
    for (int j = 0; j < 4; ++j) {
      y[j] = gain * u + part[j];
      gain *= G;
    }
    for (int j = 0; j < 4; ++j) l[j] = 2.0 * y[j] - l[j];
    r.taps.push_back(static_cast<float>(y[slope]));
    r.fourth = static_cast<float>(y[3]);
  }
  return r;
}

template <int kSlope>
void run_settled(const MoravelLadderCoeffs& co, double (&l)[4], const std::vector<float>& leads, uint32_t n,
                 std::vector<float>& taps, float& fourth) {
  moravel_settled_ladder<kSlope>(co, l, leads.data(), n, taps.data(), fourth);
}

// Every slope, low and high cutoffs, no resonance up to a ringing one, from quiet inputs to inputs that
// drive the saturator into its flat ends, from rest and from states already moving.
TEST(MoravelLadder, TheSettledChainPlaysTheLadderSteppedPlainly) {
  struct Case {
    double G, k, level;
    int slope;
    bool moving;
  };
  const Case cases[] = {{0.001, 0.0, 0.5, 3, false}, {0.02, 2.0, 0.8, 3, true},  {0.2, 3.9, 1.0, 3, true},
                        {0.45, 4.4, 0.3, 3, false},  {0.1, 3.0, 6.0, 3, true},   {0.05, 1.0, 1.0, 0, true},
                        {0.3, 2.5, 4.0, 1, true},    {0.15, 4.2, 0.7, 2, false}, {0.33, 0.5, 12.0, 2, true}};
  constexpr uint32_t kRun = 128;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "G " << c.G << " k " << c.k << " level " << c.level << " slope "
                                    << c.slope);
    // A bright saw with a step in it; the chain reads one input past the run.
    std::vector<float> leads(kRun + 1);
    for (uint32_t s = 0; s <= kRun; ++s) {
      const double saw = 2.0 * std::fmod(s * 0.037, 1.0) - 1.0;
      leads[s] = static_cast<float>(c.level * (s < 70 ? saw : 0.5 * saw + 0.5));
    }
    MoravelLadderCoeffs co = MoravelLadderCoeffs::closed();
    co.set(c.G, c.k, co);
    const double start[4] = {c.moving ? 0.3 : 0.0, c.moving ? -0.2 : 0.0, c.moving ? 0.45 : 0.0,
                             c.moving ? -0.1 : 0.0};
    // Two runs back to back, as two chunks, so that the second starts from the first's states.
    double l[4] = {start[0], start[1], start[2], start[3]};
    std::vector<float> taps(kRun, 7.0f);
    float fourth = 7.0f;
    const uint32_t half = kRun / 2;
    std::vector<float> tail(leads.begin() + half, leads.end());
    std::vector<float> head(leads.begin(), leads.begin() + half + 1);
    std::vector<float> first(half), second(half);
    switch (c.slope) {
      case 0:
        run_settled<0>(co, l, head, half, first, fourth);
        run_settled<0>(co, l, tail, half, second, fourth);
        break;
      case 1:
        run_settled<1>(co, l, head, half, first, fourth);
        run_settled<1>(co, l, tail, half, second, fourth);
        break;
      case 2:
        run_settled<2>(co, l, head, half, first, fourth);
        run_settled<2>(co, l, tail, half, second, fourth);
        break;
      default:
        run_settled<3>(co, l, head, half, first, fourth);
        run_settled<3>(co, l, tail, half, second, fourth);
        break;
    }
    std::copy(first.begin(), first.end(), taps.begin());
    std::copy(second.begin(), second.end(), taps.begin() + half);
    const Stepped want = stepped(c.G, c.k, c.slope, start, leads, kRun);
    double worst = 0.0;
    for (uint32_t s = 0; s < kRun; ++s) worst = std::max(worst, std::fabs(double(taps[s]) - want.taps[s]));
    EXPECT_LT(worst, 1e-6);
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(l[j], want.states[j], 1e-9 * (1.0 + std::fabs(want.states[j])));
    EXPECT_NEAR(fourth, want.fourth, 1e-6);
  }
}

// A chunk's sets four at a time are the sets one after another, to the bit, for any count (whole fours
// or not) and from a carried-in set of either kind.
TEST(MoravelLadderSets, FourAtATimeEqualOneAfterAnother) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> gain(0.0001, 0.6), resonance(0.0, 4.0);
  for (const uint32_t n : {1u, 3u, 4u, 7u, 13u, 128u}) {
    for (const bool closed_start : {true, false}) {
      SCOPED_TRACE(testing::Message() << n << " sets, " << (closed_start ? "closed" : "open") << " start");
      std::vector<MoravelLadderCoeffs> one(n + 1), four(n + 1);
      one[0] = MoravelLadderCoeffs::closed();
      if (!closed_start) one[0].set(gain(rng), resonance(rng), one[0]);
      std::vector<double> g(n + 4, 0.1), k(n + 4, 0.0);
      g[0] = one[0].G;
      for (uint32_t i = 1; i <= n; ++i) {
        g[i] = gain(rng);
        k[i] = i % 5 == 0 ? k[i - 1] : resonance(rng);
        one[i].set(g[i], k[i], one[i - 1]);
      }
      four[0] = one[0];
      moravel_fill_sets(four.data(), g.data(), k.data(), n);
      for (uint32_t i = 0; i <= n; ++i)
        EXPECT_EQ(std::memcmp(&one[i], &four[i], sizeof one[i]), 0) << "set " << i;
    }
  }
}

}  // namespace
}  // namespace vq
