// The oversampler's two 12th-order Butterworth banks: corner, passband, images, DC and delay.
#include "engine/dsp/common/oversampler.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

#include "engine/dsp/common/dispatch.h"

namespace vq {
namespace {

constexpr double kPi = std::numbers::pi;

double bank_db(const std::array<Biquad, 6>& bank, double fs, double f) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / fs);
  std::complex<double> h = 1.0;
  for (const Biquad& b : bank) {
    h *= (double(b.b0) + double(b.b1) * z1 + double(b.b2) * z1 * z1) /
         (1.0 + double(b.a1) * z1 + double(b.a2) * z1 * z1);
  }
  return 20.0 * std::log10(std::abs(h));
}

// Butterworth of order 12 through the bilinear transform, corner prewarped: attenuation in dB at f.
double butterworth_db(double fs, double fc, double f) {
  const double r = std::tan(kPi * f / fs) / std::tan(kPi * fc / fs);
  return -10.0 * std::log10(1.0 + std::pow(r, 24.0));
}

// Amplitude and phase of the component at f in y (whole periods assumed).
std::complex<double> component(const std::vector<double>& y, double fs, double f) {
  std::complex<double> acc = 0.0;
  for (size_t n = 0; n < y.size(); ++n) acc += y[n] * std::polar(1.0, -2.0 * kPi * f * n / fs);
  return acc * (2.0 / static_cast<double>(y.size()));
}

struct Rates {
  float rate;
  uint64_t wanted;
  uint64_t factor;
  double fc;
};

class OversamplerCorner : public ::testing::TestWithParam<Rates> {};

TEST_P(OversamplerCorner, FactorAndCutoff) {
  const Rates& k = GetParam();
  Oversampler os;
  oversampler_prepare(os, k.rate, k.wanted);
  EXPECT_EQ(os.factor, k.factor);
  EXPECT_EQ(os.rate, k.rate);
  const double fs = double(k.rate) * double(k.factor);
  // A Butterworth bank is 3.01 dB down at its corner and flat well below it.
  EXPECT_NEAR(bank_db(os.up, fs, k.fc), -3.0103, 0.01);
  EXPECT_NEAR(bank_db(os.down, fs, k.fc), -3.0103, 0.01);
  EXPECT_NEAR(bank_db(os.up, fs, 0.25 * k.fc), 0.0, 0.001);
  EXPECT_NEAR(bank_db(os.up, fs, 1.3 * k.fc), butterworth_db(fs, k.fc, 1.3 * k.fc), 0.05);
}

INSTANTIATE_TEST_SUITE_P(Rates, OversamplerCorner,
                         ::testing::Values(Rates{48000, 4, 4, 21600}, Rates{96000, 2, 2, 22000},
                                           Rates{44100, 2, 2, 19845}, Rates{48000, 7, 4, 21600},
                                           Rates{22050, 3, 3, 9922.5}));

TEST(Oversampler, FactorZeroAndOneArePassThrough) {
  for (uint64_t wanted : {0u, 1u}) {
    Oversampler os;
    oversampler_prepare(os, 48000, wanted);
    EXPECT_EQ(os.factor, 1u);
    for (float x : {0.0f, 1.0f, -0.3f, 1e-30f, 123.456f}) {
      EXPECT_EQ(oversampler_filter(os, x, 0), x);
      EXPECT_EQ(oversampler_down(os, x), x);
    }
  }
}

TEST(Oversampler, UnchangedPrepareKeepsStatesAndChangeClearsThem) {
  Oversampler os;
  oversampler_prepare(os, 48000, 2);
  for (int n = 0; n < 100; ++n) {
    for (uint64_t j = 0; j < 2; ++j) oversampler_down(os, oversampler_filter(os, std::sin(0.1f * n), j));
  }
  Oversampler before = os;
  ASSERT_NE(before.up[0].s1, 0.0f);
  oversampler_prepare(os, 48000, 2);
  EXPECT_EQ(std::memcmp(&before, &os, sizeof os), 0);
  oversampler_prepare(os, 44100, 2);
  for (const auto* bank : {&os.up, &os.down}) {
    for (const Biquad& b : *bank) {
      EXPECT_EQ(b.s1, 0.0f);
      EXPECT_EQ(b.s2, 0.0f);
    }
  }
}

// Runs x through the calling order devices use; y is the decimated output, up the oversampled stream.
void round_trip(Oversampler& os, const std::vector<float>& x, std::vector<double>* y,
                std::vector<double>* up) {
  for (float v : x) {
    for (uint64_t j = 0; j < os.factor; ++j) {
      const float u = oversampler_filter(os, v, j);
      if (up) up->push_back(u);
      const float d = oversampler_down(os, u);
      if (j == 0 && y) y->push_back(d);
    }
  }
}

TEST(Oversampler, DcSettlesAtUnity) {
  for (uint64_t factor : {2u, 3u, 4u}) {
    Oversampler os;
    oversampler_prepare(os, 48000, factor);
    std::vector<double> y;
    round_trip(os, std::vector<float>(4800, 1.0f), &y, nullptr);
    EXPECT_NEAR(y.back(), 1.0, 1e-3) << factor;
  }
}

TEST(Oversampler, PassbandIsFlat) {
  for (uint64_t factor : {2u, 4u}) {
    const double rate = 48000;
    Oversampler os;
    oversampler_prepare(os, float(rate), factor);
    const double fs = rate * factor;
    const double fc = 21600;
    for (double f : {100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0}) {
      os.factor = 0;  // force a fresh design, clearing the states
      oversampler_prepare(os, float(rate), factor);
      std::vector<float> x(9600);
      for (size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(0.5 * std::sin(2 * kPi * f * n / rate));
      std::vector<double> y;
      round_trip(os, x, &y, nullptr);
      y.erase(y.begin(), y.begin() + 4800);  // 0.1 s of transient
      const double gain_db = 20.0 * std::log10(std::abs(component(y, rate, f)) / 0.5);
      const double expected = 2.0 * butterworth_db(fs, fc, f);
      EXPECT_NEAR(gain_db, expected, 0.01) << "factor " << factor << " at " << f << " Hz";
      if (f <= 15000.0) {
        EXPECT_NEAR(gain_db, 0.0, 0.01);
      }
    }
  }
}

TEST(Oversampler, ImagesOfTheZeroStuffingAreRejected) {
  const double rate = 48000;
  const uint64_t factor = 4;
  const double fs = rate * factor;
  for (double f : {20000.0, 15000.0, 5000.0}) {
    Oversampler os;
    oversampler_prepare(os, float(rate), factor);
    std::vector<float> x(4800 + 2400);
    for (size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(0.5 * std::sin(2 * kPi * f * n / rate));
    std::vector<double> up;
    round_trip(os, x, nullptr, &up);
    up.erase(up.begin(), up.begin() + 4800 * factor);
    const double fundamental = std::abs(component(up, fs, f));
    for (double image : {rate - f, rate + f, 2 * rate - f}) {
      const double rejection = 20.0 * std::log10(fundamental / std::abs(component(up, fs, image)));
      const double expected = butterworth_db(fs, 21600, f) - butterworth_db(fs, 21600, image);
      if (expected < 70.0) {
        EXPECT_NEAR(rejection, expected, 0.5) << f << " Hz, image at " << image;
      } else {
        EXPECT_GT(rejection, 70.0) << f << " Hz, image at " << image;
      }
    }
  }
}

// The round trip delays by the two banks' group delay: at low frequencies that of the analog
// Butterworth prototype, sum(1 / Q_i) / Omega_c per bank, with 1 / sin(pi / 24) for the sum.
TEST(Oversampler, RoundTripDelayIsTheButterworthGroupDelay) {
  struct Case {
    float rate;
    uint64_t factor;
  };
  for (Case k : {Case{48000, 4}, Case{48000, 2}, Case{44100, 2}}) {
    Oversampler os;
    oversampler_prepare(os, k.rate, k.factor);
    const double fs = double(k.rate) * double(k.factor);
    const double fc = std::min(0.45 * k.rate, 22000.0);
    const double omega_c = 2.0 * fs * std::tan(kPi * fc / fs);
    const double expected = 2.0 / std::sin(kPi / 24.0) / omega_c * k.rate;  // base samples

    const double f = 100.0;
    std::vector<float> x(static_cast<size_t>(k.rate));
    for (size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(std::sin(2 * kPi * f * n / k.rate));
    std::vector<double> y;
    round_trip(os, x, &y, nullptr);
    std::vector<double> tail(y.begin() + y.size() / 2, y.end());
    const double start = static_cast<double>(y.size() / 2);
    const std::complex<double> c = component(tail, k.rate, f);
    // Phase of sin at the first kept sample is 2 pi f start / rate; the lag converts to samples.
    double lag = std::arg(c * std::polar(1.0, -2.0 * kPi * f * start / k.rate) / std::complex<double>(0, -1));
    const double delay = -lag / (2.0 * kPi * f) * k.rate;
    EXPECT_NEAR(delay, expected, 0.02) << k.rate << " x" << k.factor;
    EXPECT_GT(delay, 2.0);  // several base samples: a device using it must account for them
  }
}

// A run through the block form gives the per-sample functions' bits for both channels: runs shorter and
// longer than the chains and the pieces, the output over the input, the states carried on, both builds.
TEST(Oversampler, RunMatchesThePerSampleFunctions) {
  // A curve that also depends on the frame, so the pieces must arrive with the right frame index.
  auto curve = [](float v, size_t frame) { return std::tanh((1.0f + 0.01f * float(frame)) * v); };
  for (const Isa isa : {Isa::baseline, detected_isa()}) {
    const ScopedIsaLimit limit(isa);
    for (uint64_t factor : {2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "isa " << int(isa) << ", factor " << factor);
      Oversampler ref[2], blk[2];
      for (Oversampler* os : {&ref[0], &ref[1], &blk[0], &blk[1]}) oversampler_prepare(*os, 48000, factor);
      size_t at = 0;
      for (size_t frames : {1u, 3u, 8u, 9u, 30u, 64u, 100u, 17u, 2u}) {
        SCOPED_TRACE(frames);
        // Distinct signals per channel, with a stretch of silence where only the bias is left.
        std::vector<float> x(2 * frames);
        for (size_t i = 0; i < x.size(); ++i, ++at) {
          x[i] = at > 200 && at < 320 ? 0.0f : std::sin(0.37f * float(at)) * (i % 2 ? -0.8f : 1.9f);
        }
        std::vector<float> want;
        for (size_t i = 0; i < frames; ++i) {
          for (uint64_t j = 0; j < factor; ++j) {
            for (size_t c = 0; c < 2; ++c) {
              const float v = oversampler_down(ref[c], curve(oversampler_filter(ref[c], x[2 * i + c], j), i));
              if (j == 0) want.push_back(v);
            }
          }
        }
        struct Context {
          decltype(curve)& f;
          uint64_t factor;
          std::vector<int> shaped;
        } context{curve, factor, std::vector<int>(frames, 0)};
        const OversampledShape apply = [](void* p, size_t first, float* pairs, size_t count) {
          auto& k = *static_cast<Context*>(p);
          for (size_t i = 0; i < count; ++i) {
            ++k.shaped[first + i];
            for (size_t v = 0; v < 2 * k.factor; ++v)
              pairs[2 * k.factor * i + v] = k.f(pairs[2 * k.factor * i + v], first + i);
          }
        };
        std::vector<float> scratch(oversampler_run_scratch(frames, factor));
        oversampler_run(blk[0], blk[1], x.data(), x.data(), frames, scratch.data(), apply, &context);
        for (size_t i = 0; i < frames; ++i) EXPECT_EQ(context.shaped[i], 1) << "frame " << i;
        for (size_t i = 0; i < want.size(); ++i) {
          ASSERT_EQ(std::bit_cast<uint32_t>(x[i]), std::bit_cast<uint32_t>(want[i])) << "value " << i;
        }
      }
      // The states carry on as the per-sample run left them.
      for (int c = 0; c < 2; ++c) {
        for (size_t k = 0; k < 6; ++k) {
          EXPECT_EQ(blk[c].up[k].s1, ref[c].up[k].s1) << c << " up " << k;
          EXPECT_EQ(blk[c].up[k].s2, ref[c].up[k].s2) << c << " up " << k;
          EXPECT_EQ(blk[c].down[k].s1, ref[c].down[k].s1) << c << " down " << k;
          EXPECT_EQ(blk[c].down[k].s2, ref[c].down[k].s2) << c << " down " << k;
        }
      }
    }
  }
}

// The fused run stays within a few parts in a million of the plain run (which gives the per-sample
// functions' bits), over runs of many lengths with the states carried on, for both channels.
TEST(Oversampler, FusedRunStaysNearThePlainRun) {
  struct Context {
    uint64_t factor;
  };
  const OversampledShape curve = [](void* p, size_t, float* pairs, size_t count) {
    const uint64_t factor = static_cast<Context*>(p)->factor;
    for (size_t v = 0; v < 2 * factor * count; ++v) pairs[v] = std::tanh(1.5f * pairs[v]);
  };
  for (uint64_t factor : {2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "factor " << factor);
    Oversampler plain[2], fused[2];
    for (Oversampler* os : {&plain[0], &plain[1], &fused[0], &fused[1]})
      oversampler_prepare(*os, 48000, factor);
    Context context{factor};
    size_t at = 0;
    double worst = 0.0, peak = 0.0;
    for (size_t frames : {1u, 3u, 8u, 9u, 30u, 64u, 100u, 128u, 128u, 17u, 2u, 128u, 128u, 128u}) {
      std::vector<float> a(2 * frames);
      for (size_t i = 0; i < a.size(); ++i, ++at) {
        const float side = i % 2 ? -1.0f : 1.0f;
        a[i] = 0.8f * std::sin(0.37f * float(at)) + 0.3f * side * std::sin(0.011f * float(at));
      }
      std::vector<float> b = a;
      std::vector<float> scratch(oversampler_run_scratch(frames, factor));
      oversampler_run(plain[0], plain[1], a.data(), a.data(), frames, scratch.data(), curve, &context);
      oversampler_run_fused(fused[0], fused[1], b.data(), b.data(), frames, scratch.data(), curve, &context);
      for (size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::fabs(double(a[i]) - double(b[i])));
        peak = std::max(peak, std::fabs(double(a[i])));
      }
    }
    EXPECT_GT(peak, 0.5);  // the chains pass the signal
    EXPECT_LT(worst, 2e-6 * peak);
  }
}

}  // namespace
}  // namespace vq
