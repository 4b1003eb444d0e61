// The multimode filter measured: each type's response against its analog prototype, harmonics of a saw,
// drive, mix and its ramp, the comb's echoes, stability at every extreme, channel independence, no heap.
#include "engine/yorl/multimode_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/dsp/common/dispatch.h"
#include "tests/support/signals.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

using cplx = std::complex<double>;
// amplitude_at counts on this rate: its 48000 samples are exactly one second, which holds a whole
// number of cycles for any integer frequency.
constexpr float kRate = 48000.0f;
constexpr double kPi = std::numbers::pi;

// Runs a mono signal through both channels in blocks of 64, the synth's chunk.
std::vector<float> filtered(MultimodeFilter& f, const FilterSettings& s, std::vector<float> x) {
  // The right channel is copied before the left is processed in place, so both get the same input.
  // Just the left result is returned.
  std::vector<float> r = x;
  for (size_t at = 0; at < x.size(); at += 64) {
    // The last block may be shorter: 208 samples run as 64, 64, 64 and 16. Block length matters to
    // the sound, because changed settings are ramped across one call.
    const size_t n = std::min<size_t>(64, x.size() - at);
    multimode_filter_process(f, s, std::span(x).subspan(at, n), std::span(r).subspan(at, n));
  }
  return x;
}

// Amplitude of the component at `hz` over the last 48000 samples (an integer number of cycles).
double amplitude_at(const std::vector<float>& y, double hz) {
  // The signal must have at least 48000 samples, or this unsigned subtraction wraps around.
  // Anything before that last second is settling time.
  const size_t from = y.size() - 48000;
  double re = 0.0, im = 0.0;
  for (size_t i = from; i < y.size(); ++i) {
    // The tone is correlated with a cosine and a sine, and the length of the resulting vector is
    // taken, so its phase has no influence. Whole cycles keep other integer frequencies from
    // leaking in.
    const double p = 2.0 * kPi * hz * static_cast<double>(i) / kRate;
    re += y[i] * std::cos(p);
    im += y[i] * std::sin(p);
  }
  return 2.0 * std::hypot(re, im) / 48000.0;
}

double db(double v) { return 20.0 * std::log10(v); }

// The default amplitude of 0.01 keeps the ladder's saturating loop close to linear, which the
// comparison with a linear prototype needs.
double gain_db(const FilterSettings& s, double hz, double amp = 0.01) {
  MultimodeFilter f;
  multimode_filter_prepare(f, kRate);
  // 72000 frames leave half a second for the filter to settle before the measured second begins.
  const auto y = filtered(f, s, test::sine({.rate = kRate, .hz = hz, .amp = amp, .frames = 72000}));
  return db(amplitude_at(y, hz) / amp);
}

// The analog prototype the zero-delay sections map onto, at the prewarped frequency ratio.
cplx analog_response(const FilterSettings& s, double hz) {
  // The reference applies the same limits as the filter is expected to: at 48 kHz the cutoff lies
  // between 16 Hz and 22080 Hz.
  const double fc = std::clamp<double>(s.cutoff, 16.0, 0.46 * kRate);
  const double g = std::tan(kPi * fc / kRate);
  const double r = std::clamp<double>(s.resonance, 0.0, 1.0);
  // The tangent maps digital frequencies onto the analog axis. At the cutoff the ratio is exactly
  // j, which makes the formulas below easy to check by hand.
  const auto ratio = [&](double gg) { return cplx(0.0, std::tan(kPi * hz / kRate) / gg); };
  const cplx sj = ratio(g);
  const auto den = [](cplx x, double k) { return x * x + k * x + 1.0; };
  // k is the damping, 1 / Q. Q rises geometrically from 0.707 at resonance 0 to 28.28 at resonance
  // 1.
  const double k = 1.0 / (0.707 * std::pow(40.0, r));
  const double r2 = std::sqrt(2.0);
  switch (s.type) {
    case kFilterLp12:
      return 1.0 / den(sj, k);
    case kFilterLp24:
      // The second section keeps a fixed damping of root 2, so resonance acts on the first one
      // alone. At resonance 0 each section gives 0.707 at the cutoff, together 0.5 or -6 dB.
      return 1.0 / (den(sj, k) * den(sj, r2));
    case kFilterHp12:
      return sj * sj / den(sj, k);
    case kFilterHp24:
      return sj * sj * sj * sj / (den(sj, k) * den(sj, r2));
    case kFilterBp:
      // The factor k holds the centre at gain 1 for any resonance: with sj = j the denominator is
      // k * j as well.
      return k * sj / den(sj, k);
    case kFilterNotch:
      // At the cutoff sj * sj is -1, so the numerator vanishes and the notch is complete.
      return (sj * sj + 1.0) / den(sj, k);
    case kFilterPeak:
      // This is the low-pass minus the high-pass. At the cutoff the numerator is 2, so the gain
      // there is 2 / k, or 1.414 at resonance 0.
      return (1.0 - sj * sj) / den(sj, k);
    case kFilterLadder: {
      // At the cutoff the four poles together give -1/4, so a feedback of 4 would make the
      // denominator zero and the loop oscillate. 3.9 leaves 1 - 0.975 = 0.025.
      const double kl = 3.9 * r;
      const cplx p = 1.0 / (1.0 + sj);
      const cplx p4 = p * p * p * p;
      // The factor 1 + kl / 2 restores part of the bass that feedback removes: at resonance 1 the
      // gain at DC is 2.95 / 4.9 = 0.60 instead of 0.20.
      return (1.0 + kl / 2.0) * p4 / (1.0 + kl * p4);
    }
    default: {  // formant, vowels a..u at morph 0..1
      const double kf = 1.0 / (16.0 * r + 4.0);
      const double vowels[5][3] = {
          {730, 1090, 2440}, {530, 1840, 2480}, {270, 2290, 3010}, {570, 840, 2410}, {300, 870, 2240}};
      const double pos = 4.0 * std::clamp<double>(s.morph, 0.0, 1.0);
      // At morph 1 the position is 4. Limiting j to 3 makes t = 1, which reads the last vowel in
      // full, while j = 4 would index past the table at j + 1.
      const int j = std::min(static_cast<int>(pos), 3);
      const double t = pos - j;
      const double weights[3] = {1.0, 0.6, 0.35};
      cplx sum = 0.0;
      for (int i = 0; i < 3; ++i) {
        // Each formant is interpolated between neighbouring vowels and then scaled by cutoff /
        // 1000. Morph 0.375 gives position 1.5, so the first formant at 1000 Hz cutoff is halfway
        // between 530 and 270, at 400 Hz.
        const double F = std::clamp((vowels[j][i] + (vowels[j + 1][i] - vowels[j][i]) * t) * fc / 1000.0,
                                    30.0, 0.45 * kRate);
        const cplx x = ratio(std::tan(kPi * F / kRate));
        sum += weights[i] * x / den(x, kf);
      }
      // A band alone peaks at 1 / kf times its weight, so 2 * kf makes the strongest one peak at 2
      // whatever the resonance.
      return 2.0 * kf * sum;
    }
  }
}

TEST(MultimodeFilter, Lp12AtAQuarterOfTheRateIsThreeDecibelsDown) {
  // At a quarter of the rate the prewarping tangent is exactly 1. With Q at 0.707 the gain is
  // 0.707, or -3.01 dB.
  EXPECT_NEAR(gain_db({.type = kFilterLp12, .cutoff = kRate / 4}, kRate / 4), -3.01, 0.02);
}

TEST(MultimodeFilter, EveryTypeFollowsItsPrototype) {
  struct Case {
    uint32_t type;
    float cutoff, resonance, morph;
  };
  const Case cases[] = {
      {kFilterLp12, 1000, 0, 0},
      {kFilterLp12, 1000, 1, 0},
      {kFilterLp24, 500, 0, 0},
      {kFilterLp24, 2000, 0.6f, 0},
      {kFilterHp12, 1000, 0, 0},
      {kFilterHp12, 300, 0.8f, 0},
      {kFilterHp24, 1000, 0, 0},
      {kFilterHp24, 4000, 0.5f, 0},
      {kFilterBp, 1000, 0, 0},
      {kFilterBp, 700, 1, 0},
      {kFilterNotch, 1000, 0.3f, 0},
      {kFilterPeak, 1500, 0.7f, 0},
      {kFilterLadder, 1000, 0, 0},
      {kFilterLadder, 800, 0.7f, 0},
      {kFilterFormant, 1000, 0, 0},
      {kFilterFormant, 1000, 1, 0.375f},
      {kFilterFormant, 2000, 0.5f, 0.9f},
  };
  const double probes[] = {100, 437, 700, 1000, 1500, 2240, 5000, 12000};
  for (const Case& c : cases) {
    const FilterSettings s{.type = c.type, .cutoff = c.cutoff, .resonance = c.resonance, .morph = c.morph};
    for (double hz : probes) {
      const double want = db(std::abs(analog_response(s, hz)));
      // This also skips the notch's own centre, where the prototype has practically no output and
      // its decibel value heads for minus infinity.
      if (want < -80.0) continue;  // below the measurement's floor
      // gain_db builds a new filter for each probe, so no state is carried from one frequency or
      // type to the next.
      EXPECT_NEAR(gain_db(s, hz), want, 0.1) << "type " << c.type << " cutoff " << c.cutoff << " res "
                                             << c.resonance << " morph " << c.morph << " at " << hz << " Hz";
    }
  }
}

// A 100 Hz saw (period 480 samples) and the amplitude of each of its harmonics.
std::vector<float> saw(size_t frames) {
  std::vector<float> v(frames);
  // The ramp runs from -1 to 2 * 479 / 480 - 1, about 0.996. A whole period of 480 samples puts
  // the harmonics exactly on multiples of 100 Hz.
  for (size_t i = 0; i < frames; ++i) v[i] = 2.0f * static_cast<float>(i % 480) / 480.0f - 1.0f;
  return v;
}

TEST(MultimodeFilter, Lp24At500HzRemovesTheUpperHarmonicsOfASaw) {
  MultimodeFilter f;
  multimode_filter_prepare(f, kRate);
  const std::vector<float> x = saw(72000);
  const auto y = filtered(f, {.type = kFilterLp24, .cutoff = 500}, x);
  // The output is measured against the same harmonic of the input, since a saw's harmonics get
  // weaker as they rise.
  EXPECT_NEAR(db(amplitude_at(y, 100) / amplitude_at(x, 100)), 0.0, 0.1);
  // 4000 Hz is three octaves above the cutoff. At 24 dB an octave that makes about -72 dB, so the
  // limit of -65 leaves some margin.
  for (double hz : {4000.0, 8000.0, 16000.0})
    EXPECT_LT(db(amplitude_at(y, hz) / amplitude_at(x, hz)), -65.0) << hz;
}

TEST(MultimodeFilter, LowPassesAt20kHzLeaveASawAlone) {
  // The ladder's loop saturates by design (a full-scale input loses 2 dB), so it gets a quieter saw.
  for (uint32_t type : {kFilterLp12, kFilterLp24, kFilterLadder}) {
    std::vector<float> x = saw(72000);
    if (type == kFilterLadder)
      for (float& v : x) v *= 0.1f;
    MultimodeFilter f;
    multimode_filter_prepare(f, kRate);
    const auto y = filtered(f, {.type = type, .cutoff = 20000}, x);
    for (double hz = 100; hz <= 8000; hz += 100)
      EXPECT_NEAR(db(amplitude_at(y, hz) / amplitude_at(x, hz)), 0.0, 0.5) << "type " << type << " " << hz;
  }
}

TEST(MultimodeFilter, DriveOneBringsFullScaleToOneOverRootEight) {
  MultimodeFilter f;
  multimode_filter_prepare(f, kRate);
  // A constant input passes a low-pass at gain 1, so the settled level shows the effect of the
  // drive alone: 1 / sqrt(8), about 0.3536. The 9600 samples give the filter 0.2 seconds to
  // settle.
  const auto y =
      filtered(f, {.type = kFilterLp12, .cutoff = 1000, .drive = 1}, std::vector<float>(9600, 1.0f));
  EXPECT_NEAR(y.back(), 1.0 / std::sqrt(8.0), 1e-5);
}

TEST(MultimodeFilter, MixZeroIsTheInputForEveryTypeAndDrive) {
  const auto x = test::noise({.frames = 2048});
  // The range ends at 10, one past the 0 to 9 used by the stability test, so a type number beyond
  // those has to behave here too.
  for (uint32_t type = 0; type <= 10; ++type) {
    MultimodeFilter f;
    multimode_filter_prepare(f, kRate);
    const auto y = filtered(f, {.type = type, .cutoff = 800, .resonance = 1, .drive = 1, .mix = 0}, x);
    // The comparison is exact and includes the first sample, so a freshly prepared filter must
    // start at mix 0 and not ramp to it from another value.
    EXPECT_EQ(y, x) << "type " << type;
  }
}

TEST(MultimodeFilter, MixRampsLinearlyAcrossTheCall) {
  // Wet and dry references share the filter's path; the ramp only moves the blend between them.
  const auto x = test::noise({.frames = 128});
  const FilterSettings wet{.type = kFilterLp24, .cutoff = 900, .resonance = 0.4f};
  FilterSettings dry = wet;
  dry.mix = 0;
  MultimodeFilter a, b;
  multimode_filter_prepare(a, kRate);
  multimode_filter_prepare(b, kRate);
  std::vector<float> ya = x, ra = x, yb = x, rb = x;
  // This first call fixes each filter's starting mix, 0 for a and 1 for b. In the second call a
  // ramps to 1, while b stays fully wet and serves as the reference.
  multimode_filter_process(a, dry, std::span(ya).first(64), std::span(ra).first(64));
  multimode_filter_process(b, wet, std::span(yb).first(64), std::span(rb).first(64));
  multimode_filter_process(a, wet, std::span(ya).subspan(64), std::span(ra).subspan(64));
  multimode_filter_process(b, wet, std::span(yb).subspan(64), std::span(rb).subspan(64));
  for (size_t i = 0; i < 64; ++i) {
    // The ramp moves on the first sample, which gets 1/64 of the wet signal, and reaches the full
    // mix on the last. Matching b also requires that a kept filtering while its mix was 0.
    const float w = static_cast<float>(i + 1) / 64.0f;
    EXPECT_NEAR(ya[64 + i], x[64 + i] + w * (yb[64 + i] - x[64 + i]), 1e-6) << i;
  }
}

TEST(MultimodeFilter, CutoffChangeGlidesInsteadOfJumping) {
  // A step from 200 Hz to 8 kHz on a held 1 kHz tone: the ramped filter's first new sample stays near the
  // old output, while the settled gain is the new one's.
  const auto x = test::sine({.rate = kRate, .hz = 1000, .amp = 0.5, .frames = 9600});
  MultimodeFilter f;
  multimode_filter_prepare(f, kRate);
  std::vector<float> y = x, r = x;
  FilterSettings s{.type = kFilterLp12, .cutoff = 200};
  // 75 blocks at 200 Hz let the filter settle before the cutoff changes at sample 4800, which is a
  // block boundary.
  for (size_t at = 0; at < 4800; at += 64)
    multimode_filter_process(f, s, std::span(y).subspan(at, 64), std::span(r).subspan(at, 64));
  s.cutoff = 8000;
  for (size_t at = 4800; at < 9600; at += 64)
    multimode_filter_process(f, s, std::span(y).subspan(at, 64), std::span(r).subspan(at, 64));
  const double step = std::fabs(y[4800] - y[4799]);
  // This comes to about 0.065. An immediate jump from the strongly damped output to the new one
  // could exceed it.
  const double slope = 2.0 * kPi * 1000.0 / kRate * 0.5;  // the largest sample step of the unfiltered tone
  EXPECT_LT(step, slope);
  EXPECT_NEAR(test::peak(std::span(y).subspan(8600)), 0.5, 0.01);
}

TEST(MultimodeFilter, CombEchoesAtItsPeriodAndStopsAtTheLineLength) {
  struct Case {
    float cutoff;
    size_t delay;
  };
  // The delay is rate / cutoff, so 1000 Hz gives 48 samples. 20 Hz would need 2400, but the line
  // stops at 2046.
  for (const Case c : {Case{1000, 48}, Case{20, 2046}}) {
    MultimodeFilter f;
    multimode_filter_prepare(f, kRate);
    const float res = 0.8f;
    const float k = 0.985f * res;
    // Three periods plus a block leave room for the second echo, which is read at twice the delay.
    std::vector<float> x(3 * c.delay + 64, 0.0f);
    x[0] = 1.0f;
    const auto y = filtered(f, {.type = kFilterComb, .cutoff = c.cutoff, .resonance = res}, x);
    // At resonance 0.8, k is 0.788 and the input gain a is 0.606. The echoes are then 0.606 *
    // 0.788 = 0.478 and, one period later, 0.376.
    const float a = 1.0f - k / 2.0f;
    EXPECT_NEAR(y[0], a, 1e-6);
    EXPECT_NEAR(y[c.delay], a * k, 1e-5) << c.cutoff;
    EXPECT_NEAR(y[2 * c.delay], a * k * k, 1e-5) << c.cutoff;
    // The sample just before the echo must stay silent, which catches a delay that is one short or
    // spread over neighbouring samples.
    EXPECT_NEAR(y[c.delay - 1], 0.0, 1e-6) << c.cutoff;
  }
}

TEST(MultimodeFilter, LineLengthFollowsTheRate) {
  // 44.1 and 48 kHz share a length. Beyond that it doubles with the rate, so the longest delay
  // lasts about as long in time.
  for (const auto& [rate, length] :
       {std::pair{44100.0f, 4096u}, {48000.0f, 4096u}, {96000.0f, 8192u}, {192000.0f, 16384u}}) {
    MultimodeFilter f;
    multimode_filter_prepare(f, rate);
    EXPECT_EQ(f.line.size(), length) << rate;
  }
}

TEST(MultimodeFilterDeathTest, PrepareRefusesARateThatIsNotFinite) {
  MultimodeFilter f;
  // The statement runs in a child process that has to abort with this message, so the refusal does
  // not end the test program.
  EXPECT_DEATH(multimode_filter_prepare(f, std::numeric_limits<float>::infinity()),
               "sample rate must be finite");
  EXPECT_DEATH(multimode_filter_prepare(f, std::nanf("")), "sample rate must be finite");
}

TEST(MultimodeFilter, StaysFiniteAndBoundedAtEveryExtreme) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float cutoffs[] = {-5, 16, 20000, 0.46f * kRate, 1e9f, nan, inf};
  const float units[] = {0, 1, -3, 7, nan};
  const auto loud = test::noise({.frames = 4096, .amp = 1.0});
  // Ten types with each combination of the lists below, including values outside the valid range
  // and NaN, make 3150 filters in all.
  for (uint32_t type = 0; type <= 9; ++type)
    for (float cutoff : cutoffs)
      for (float res : units)
        for (float drive : {0.0f, 1.0f, nan})
          for (float morph : {0.0f, 1.0f, nan}) {
            MultimodeFilter f;
            multimode_filter_prepare(f, kRate);
            FilterSettings s{
                .type = type, .cutoff = cutoff, .resonance = res, .drive = drive, .morph = morph};
            // Then swing every setting to the opposite end, so the ramps cross the whole range.
            auto y = filtered(f, s, loud);
            // The same filter goes on with its state intact, so the ramps start from wherever the
            // extreme settings left it.
            s.cutoff = 16;
            s.resonance = 1;
            y = filtered(f, s, loud);
            ASSERT_TRUE(test::all_finite(y)) << type << " " << cutoff << " " << res << " " << drive;
            // Resonance 1 means a Q of about 28, so a resonant peak may rise well above the
            // input's. The bound of 200 allows for that and still catches a filter that runs away.
            ASSERT_LT(test::peak(y), 200.0f) << type << " " << cutoff << " " << res << " " << drive;
          }
}

TEST(MultimodeFilter, ResonanceOneRingsButDecays) {
  // The comb fits the same limits: its feedback is 0.985 every 48 samples, so ten echoes pass
  // within 10 ms, and after 90000 samples nothing measurable is left.
  for (uint32_t type : {kFilterLp12, kFilterLp24, kFilterBp, kFilterLadder, kFilterComb}) {
    MultimodeFilter f;
    multimode_filter_prepare(f, kRate);
    std::vector<float> x(96000, 0.0f);
    x[0] = 1.0f;
    const auto y = filtered(f, {.type = type, .cutoff = 1000, .resonance = 1, .morph = 0}, x);
    EXPECT_GT(test::peak(std::span(y).subspan(480, 480)), 1e-3) << type;  // still ringing after 10 ms
    EXPECT_LT(test::peak(std::span(y).subspan(90000)), 1e-3) << type;     // gone after two seconds
  }
}

TEST(MultimodeFilter, ChannelsAreIndependentAndResetForgetsTheSignal) {
  const auto a = test::noise({.frames = 512, .seed = 1});
  const auto b = test::noise({.frames = 512, .seed = 2});
  for (uint32_t type = 0; type <= 9; ++type) {
    const FilterSettings s{.type = type, .cutoff = 700, .resonance = 0.9f, .drive = 0.5f, .morph = 0.3f};
    MultimodeFilter mono_a, mono_b, both;
    for (auto* f : {&mono_a, &mono_b, &both}) multimode_filter_prepare(*f, kRate);
    const auto ya = filtered(mono_a, s, a);
    const auto yb = filtered(mono_b, s, b);
    // Both passes are compared with the same reference, so the second one matches just when the
    // reset has cleared the first pass's state completely.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<float> l = a, r = b;
      multimode_filter_process(both, s, l, r);
      // The references ran with the same signal on both sides, while here the other side differs.
      // Exact equality therefore rules out any crosstalk.
      EXPECT_EQ(l, ya) << "type " << type << " pass " << pass;
      EXPECT_EQ(r, yb) << "type " << type << " pass " << pass;
      multimode_filter_reset(both);
    }
  }
}

TEST(MultimodeFilter, BankSoundsExactlyLikeOneFilterAtATime) {
  // Up to seven voices (a full group and a partial one), settings that differ per voice and move between
  // calls, drives switching on and off, and a group of mixed types; on the baseline and the widest build.
  for (Isa isa : {Isa::baseline, detected_isa()})
    for (uint32_t type = 0; type <= 10; ++type)
      for (size_t voices : {1u, 4u, 7u}) {
        // The limit applies as long as this object lives, so it is created before the filters are
        // prepared and stays in place through the processing.
        const ScopedIsaLimit limit(isa);
        std::vector<MultimodeFilter> bank(voices), alone(voices);
        for (size_t v = 0; v < voices; ++v) {
          multimode_filter_prepare(bank[v], kRate);
          multimode_filter_prepare(alone[v], kRate);
        }
        std::vector<test::Stereo> sig_bank, sig_alone;
        for (size_t v = 0; v < voices; ++v) {
          sig_bank.push_back(test::stereo_noise({.frames = 256, .seed = static_cast<uint32_t>(10 + v)}));
          // The copy is taken before anything is processed in place, so the bank and the single
          // filter start from identical samples.
          sig_alone.push_back(sig_bank.back());
        }
        for (size_t call = 0; call < 4; ++call) {
          std::vector<FilterSettings> s(voices);
          std::vector<MultimodeFilter*> fp;
          std::vector<float*> l, r;
          for (size_t v = 0; v < voices; ++v) {
            // Each call and voice gets its own number. With seven voices it reaches 27, which asks
            // for a cutoff of 24500 Hz and a morph of 2.7, so values past the limits are covered
            // as well.
            const float t = static_cast<float>(call * voices + v);
            // Type 10 is used as a marker for mixed groups: the voices then take types 0, 1 and 2
            // in turn.
            s[v] = {.type = type == 10 ? static_cast<uint32_t>(v % 3) : type,
                    .cutoff = 200.0f + 900.0f * t,
                    .resonance = 0.15f * static_cast<float>((v + call) % 7),
                    .drive = (v + call) % 3 == 0 ? 0.0f : 0.2f * static_cast<float>(call),
                    .morph = 0.1f * t,
                    .mix = call == 2 ? 0.5f : 1.0f};
            fp.push_back(&bank[v]);
            l.push_back(sig_bank[v].l.data() + 64 * call);
            r.push_back(sig_bank[v].r.data() + 64 * call);
            multimode_filter_process(alone[v], s[v], std::span(sig_alone[v].l).subspan(64 * call, 64),
                                     std::span(sig_alone[v].r).subspan(64 * call, 64));
          }
          // The whole bank is processed in one call, after each voice's settings and pointers have
          // been collected in the same order.
          multimode_filter_process_bank(fp, s, l, r, 64);
        }
        for (size_t v = 0; v < voices; ++v) {
          // Equality is exact, so the grouped path may not even round differently from the single
          // one.
          EXPECT_EQ(sig_bank[v].l, sig_alone[v].l)
              << "isa " << int(isa) << " type " << type << " voices " << voices << " voice " << v;
          EXPECT_EQ(sig_bank[v].r, sig_alone[v].r)
              << "type " << type << " voices " << voices << " voice " << v;
        }
      }
}

// A type that comes back after others ran in between must not replay what its states held then: played
// loud, switched away for a second of silence and back, it is as silent as the same run with a reset.
TEST(MultimodeFilter, ATypeSwitchedBackToReplaysNoOldAudio) {
  const struct Case {
    uint32_t played, between;
  } cases[] = {{kFilterComb, kFilterLp12},    {kFilterLadder, kFilterLp12}, {kFilterLp24, kFilterLp12},
               {kFilterFormant, kFilterLp24}, {kFilterLp12, kFilterComb},   {kFilterHp24, kFilterLadder}};
  // The frames after the switch back, both channels one after the other.
  const auto switched_back = [](const Case& c, bool bank, bool reset) {
    MultimodeFilter f;
    multimode_filter_prepare(f, kRate);
    // The settings stay the same from phase to phase apart from the type, so a difference can come
    // just from state held across the switches.
    const auto play = [&](uint32_t type, std::vector<float> x) {
      const FilterSettings s{.type = type, .cutoff = 220, .resonance = 0.9f, .morph = 0.2f};
      std::vector<float> r = x;
      for (size_t at = 0; at < x.size(); at += 64) {
        const size_t n = std::min<size_t>(64, x.size() - at);
        if (bank) {
          // A bank of one voice takes the other entry point with the same signal.
          MultimodeFilter* const fs[] = {&f};
          float* const ls[] = {x.data() + at};
          float* const rs[] = {r.data() + at};
          multimode_filter_process_bank(fs, std::span(&s, 1), ls, rs, n);
        } else {
          multimode_filter_process(f, s, std::span(x).subspan(at, n), std::span(r).subspan(at, n));
        }
      }
      // The right channel is appended so that one vector can be compared and an old tail in either
      // channel is noticed.
      x.insert(x.end(), r.begin(), r.end());
      return x;
    };
    play(c.played, test::sine({.rate = kRate, .hz = 220, .amp = 0.8, .frames = 24000}));
    play(c.between, std::vector<float>(48000, 0.0f));
    // The reset run is the reference: whatever the played type still held is gone, so a difference
    // from it is old audio.
    if (reset) multimode_filter_reset(f);
    // The input is silent, so what comes out here can stem from the filter's state alone.
    return play(c.played, std::vector<float>(4800, 0.0f));
  };
  for (const bool bank : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "type " << c.played << " -> " << c.between << " -> " << c.played
                                      << (bank ? " in a bank" : " alone"));
      const auto kept = switched_back(c, bank, false), fresh = switched_back(c, bank, true);
      float worst = 0.0f;
      for (size_t i = 0; i < kept.size(); ++i) worst = std::max(worst, std::fabs(kept[i] - fresh[i]));
      EXPECT_LT(worst, 1e-6f);
    }
}

TEST(MultimodeFilter, ProcessNeverTouchesTheHeap) {
  // Without the counter linked in there would be no counts to check, so the test is skipped
  // instead of passing for nothing.
  if (!alloc_counting_available()) GTEST_SKIP() << "allocation counter not linked";
  MultimodeFilter f;
  multimode_filter_prepare(f, kRate);
  std::vector<float> l = test::noise({.frames = 512}), r = l;
  // The probe comes after the signal vectors, whose allocations must not be counted. Everything
  // created below it is a plain array or struct.
  AllocationProbe probe;
  MultimodeFilter* const bank[] = {&f, &f};
  float* const ls[] = {l.data(), l.data()};
  float* const rs[] = {r.data(), r.data()};
  for (uint32_t type = 0; type <= 9; ++type) {
    const FilterSettings s{.type = type, .cutoff = 300.0f + 100.0f * type, .resonance = 0.5f};
    multimode_filter_process(f, s, l, r);
    const FilterSettings two[] = {s, s};
    multimode_filter_process_bank(bank, two, ls, rs, 512);
    // The reset is inside the counted range too, so clearing the state may not reallocate the
    // line.
    multimode_filter_reset(f);
  }
  EXPECT_EQ(probe.allocations(), 0u);
  // Frees are counted as well, since releasing memory goes through the heap just as allocating
  // does.
  EXPECT_EQ(probe.frees(), 0u);
}

}  // namespace
}  // namespace vq
