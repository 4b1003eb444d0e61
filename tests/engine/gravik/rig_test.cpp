// Voicing lookup, starting rigs, cabinet curves and impulses, the tone filters and the amp stages.
#include "engine/gravik/rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "engine/dsp/common/dispatch.h"
#include "engine/gravik/cab.h"

namespace vq::gravik {
namespace {

TEST(GravikRig, StartingRigsFollowTheirVoicingRow) {
  struct Case {
    uint8_t instrument;
    const char* asked;
    const char* voicing;
    const char* name;
    double gain, tight, push, sag, low_clean, level;
  };
  const Case cases[] = {
      {0, "vintage", "crunch", "Crunch guitar", 30, 95, 5, 0.3, 0, -4},
      {0, "grit", "crunch", "Crunch guitar", 30, 95, 5, 0.3, 0, -4},
      {0, "linear", "linear", "EQ only guitar", 40, 60, 2, 0.1, 0, -4},
      {0, "fuzz", "fuzz", "Fuzz guitar", 40, 60, 2, 0.1, 0, -4},
      {0, "high_gain", "high_gain", "High gain guitar", 46, 130, 7, 0.2, 0, -4},
      {1, "grit", "grit", "Grit bass", 18, 35, 2, 0.3, 0.5, 0},
      {1, "clean", "clean", "Clean bass", 8, 30, 0, 0.3, 0, 6},
      {1, "crunch", "driven", "Driven bass", 28, 40, 3, 0.25, 0.5, -4},
  };
  for (const Case& c : cases) {
    const Rig r = starting_rig(c.instrument, c.asked);
    EXPECT_EQ(r.voicing, c.voicing) << c.asked;
    EXPECT_EQ(r.name, c.name) << c.asked;
    EXPECT_EQ(r.gain_db, c.gain) << c.asked;
    EXPECT_EQ(r.tight_hz, c.tight) << c.asked;
    EXPECT_EQ(r.push_db, c.push) << c.asked;
    EXPECT_EQ(r.sag, c.sag) << c.asked;
    EXPECT_EQ(r.low_clean, c.low_clean) << c.asked;
    EXPECT_EQ(r.level_db, c.level) << c.asked;
    EXPECT_EQ(r.cab_db.size(), kGridPoints);
    EXPECT_TRUE(chain_is_default(r.chain));
  }
}

// Reference values of the cabinet curves at grid points 0, 12, 30, 42, 48 and 59, to 0.1 dB.
TEST(GravikCab, CurvesMatchTheReferenceTable) {
  const size_t points[] = {0, 12, 30, 42, 48, 59};
  struct Case {
    const char* what;
    std::vector<float> curve;
    float ref[6];
  };
  const auto kind = [](const char* id) {
    const std::span<const float> c = cab_kind_curve(*cab_kind(id));
    return std::vector<float>(c.begin(), c.end());
  };
  const Case cases[] = {
      {"1x12_open", kind("1x12_open"), {-25.7f, -3.6f, -0.7f, 2.6f, -5.0f, -50.2f}},
      {"4x12_closed", kind("4x12_closed"), {-19.2f, 5.1f, -1.3f, 1.3f, -10.2f, -57.9f}},
      {"8x10_bass", kind("8x10_bass"), {-5.1f, 1.9f, -0.3f, -4.1f, -20.7f, -60.0f}},
      {"generic guitar", starting_rig(0, "clean").cab_db, {-20.9f, 2.6f, -0.9f, 2.2f, -8.8f, -56.0f}},
      {"generic bass", starting_rig(1, "clean").cab_db, {-7.0f, 1.7f, -0.5f, -1.8f, -15.4f, -60.0f}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.curve.size(), kGridPoints);
    for (size_t k = 0; k < 6; ++k)
      EXPECT_NEAR(c.curve[points[k]], c.ref[k], 0.2f) << c.what << " point " << points[k];
  }
}

TEST(GravikCab, NamesAndMicrophoneShaping) {
  for (const char* text : {"4x12_closed", " 4X12 ", "c412", "4x12-closed", "4x12 closed"}) {
    ASSERT_NE(cab_kind(text), nullptr) << text;
    EXPECT_EQ(cab_kind(text)->id, "4x12_closed") << text;
  }
  EXPECT_EQ(cab_kind("bass_8x10")->id, "8x10_bass");
  EXPECT_EQ(cab_kind("5x12"), nullptr);

  std::vector<float> fallback(kGridPoints, 40.0f);
  fallback[3] = -90.0f;
  Chain none;
  EXPECT_EQ(cab_curve(none, fallback), fallback);  // unchanged, not clamped
  none.cab = "no such cabinet";
  EXPECT_EQ(cab_curve(none, fallback), fallback);

  Chain c;
  c.cab = "4x12_closed";
  const std::vector<float> dynamic = cab_curve(c, fallback);
  for (float v : dynamic) EXPECT_TRUE(v >= -60.0f && v <= 12.0f);
  c.mic = "Ribbon";
  EXPECT_EQ(cab_curve(c, fallback), dynamic);
  c.mic = "ribbon";
  EXPECT_NE(cab_curve(c, fallback), dynamic);

  // Position 0 and distance at the 1 cm end against position 1 and 30 cm, at 25 Hz (only the distance
  // shelf acts there: +3.5 dB against -2.5 dB) and at 22.8 kHz (the position shelf adds -9 dB).
  Chain near;
  near.cab = "4x12_closed";
  near.mic_pos = -1.0;
  near.mic_dist = 0.0;
  Chain far = near;
  far.mic_pos = 2.0;
  far.mic_dist = 99.0;
  const std::vector<float> a = cab_curve(near, {}), b = cab_curve(far, {});
  EXPECT_NEAR(a[0] - b[0], 6.0f, 0.1f);
  // Around 10 kHz the position shelf is fully down (-9 dB at the edge) and the distance shelf is flat.
  Chain edge = near;
  edge.mic_pos = 1.0;
  EXPECT_NEAR(cab_curve(near, {})[54] - cab_curve(edge, {})[54], 9.0f, 0.4f);
  // A bass cabinet moves the distance shelf down to 120 Hz: less lift at 200 Hz than a guitar cabinet.
  Chain bass = near;
  bass.cab = "4x10_bass";
  Chain bass_far = far;
  bass_far.cab = "4x10_bass";
  const float lift_guitar = a[18] - b[18] - (a[0] - b[0]);
  const float lift_bass = cab_curve(bass, {})[18] - cab_curve(bass_far, {})[18] - 6.0f;
  EXPECT_LT(lift_bass, lift_guitar);
}

TEST(GravikCab, ImpulseOfAFlatCurveIsAUnitImpulseAndTheTailIsWindowed) {
  const std::vector<float> flat(kGridPoints, 0.0f);
  const std::vector<float> h = cab_impulse(flat, 48000.0f, 64);
  ASSERT_EQ(h.size(), 64u);
  EXPECT_NEAR(h[0], 1.0f, 1e-5f);
  for (size_t j = 1; j < h.size(); ++j) EXPECT_NEAR(h[j], 0.0f, 1e-5f) << j;

  EXPECT_EQ(cab_tap_count(1, 44100.0f), 1882u);
  EXPECT_EQ(cab_tap_count(0, 1000.0f), 64u);
  EXPECT_EQ(cab_tap_count(0, 48000.0f), 1024u);
  EXPECT_EQ(cab_tap_count(1, 48000.0f), 2048u);
  EXPECT_EQ(cab_tap_count_max(48000.0f), 2048u);
}

// The impulse's magnitude response follows the curve it was made from.
TEST(GravikCab, ImpulseResponseFollowsItsCurve) {
  const std::span<const float> curve = cab_kind_curve(*cab_kind("4x12_closed"));
  const float rate = 48000.0f;
  const std::vector<float> h = cab_impulse(curve, rate, cab_tap_count(0, rate));
  for (size_t i : {12u, 30u, 42u, 48u}) {
    const double f = grid_hz(i);
    std::complex<double> z = 0.0;
    for (size_t j = 0; j < h.size(); ++j)
      z += double(h[j]) * std::polar(1.0, -2.0 * std::numbers::pi * f * j / rate);
    EXPECT_NEAR(20.0 * std::log10(std::abs(z)), curve[i], 0.5) << f << " Hz";
  }
}

AmpSettings settings(float drive, float tight = 95.0f) {
  AmpSettings s;
  s.lane = {1.0f, drive, tight, 5.0f, 0.3f, 0.0f, 0, 0, 0, 0, 1.0f, 1.0f, 1.0f};
  return s;
}

TEST(GravikTone, RecomputesOnlyWhenSomethingChanged) {
  CaptureRuntime rt = capture_runtime_new(48000.0f);
  AmpSettings s = settings(30.0f);
  const AmpVoicing& v = voicing_for("crunch", 0);
  tone_update(rt, s, v, 0);
  const Biquad push = rt.push_filter;
  EXPECT_EQ(rt.tone_kind, 0);
  EXPECT_NE(rt.stage_gains[0], 1.0f);
  EXPECT_EQ(rt.stage_gains[2], 1.0f);  // two stages: the third stays at unity
  // Same settings: nothing is recomputed, even with the coefficients disturbed by hand.
  rt.push_filter.b0 = 7.0f;
  tone_update(rt, s, v, 0);
  EXPECT_EQ(rt.push_filter.b0, 7.0f);
  s.lane[11] = 0.5f;  // the output gain enters the change test too
  tone_update(rt, s, v, 0);
  EXPECT_EQ(rt.push_filter.b0, push.b0);
  tone_update(rt, s, v, 1);  // bass: the push peak moves from 800 to 600 Hz
  EXPECT_NE(rt.push_filter.a1, push.a1);

  // Presence at 4200 Hz fits under 0.49 x 8000 Hz = 3920 Hz only once limited.
  CaptureRuntime lo = capture_runtime_new(8000.0f);
  AmpSettings t = settings(10.0f);
  t.lane[9] = 6.0f;
  tone_update(lo, t, v, 0);
  const float w = 3920.0f * 6.2831855f / 8000.0f;
  EXPECT_NEAR(lo.presence_filter.a1,
              -2.0f * std::cos(w) / (1.0f + std::sin(w) / 1.8f / std::pow(10.0f, 6.0f / 40.0f)), 1e-5f);
}

TEST(GravikAmp, SilenceStaysSilentThroughEveryVoicing) {
  for (uint8_t inst : {uint8_t{0}, uint8_t{1}}) {
    for (const AmpVoicing& v : inst == 0 ? guitar_voicings() : bass_voicings()) {
      CaptureRuntime rt = capture_runtime_new(48000.0f);
      std::vector<float> taps(1024, 0.0f);
      taps[0] = 1.0f;
      cab_fir_set(rt, taps);
      const AmpSettings s = settings(60.0f);
      tone_update(rt, s, v, inst);
      float worst = 0.0f;
      for (int i = 0; i < 4800; ++i) worst = std::max(worst, std::fabs(rig_chain(rt, 0.0f, s, v)));
      EXPECT_LT(worst, 1e-6f) << v.name;
    }
  }
}

TEST(GravikAmp, LinearRowPassesTheFilteredInputAndBlendSelectsTheCabinet) {
  CaptureRuntime a = capture_runtime_new(48000.0f), b = capture_runtime_new(48000.0f);
  const AmpVoicing& lin = linear_voicing();
  AmpSettings s = settings(50.0f, 60.0f);
  s.lane[10] = 0.0004f;  // below the blend threshold: the bare amp exactly
  std::vector<float> taps(64, 0.0f);
  taps[5] = 1.0f;  // a pure delay as the cabinet
  cab_fir_set(a, taps);
  tone_update(a, s, lin, 0);
  tone_update(b, s, lin, 0);
  for (int i = 0; i < 500; ++i) {
    const float x = std::sin(0.05f * i);
    const float want = b.push_filter.process(b.tight_filter.process(x));
    EXPECT_EQ(rig_chain(a, x, s, lin), want) << i;
  }
  // Blend 1: the cabinet alone, here the input five samples late.
  CaptureRuntime c = capture_runtime_new(48000.0f);
  cab_fir_set(c, taps);
  s.lane[10] = 1.0f;
  s.lane[2] = 10.0f;
  s.lane[3] = 0.0f;
  tone_update(c, s, lin, 0);
  std::vector<float> out;
  for (int i = 0; i < 64; ++i) out.push_back(rig_chain(c, i == 0 ? 1.0f : 0.0f, s, lin));
  EXPECT_EQ(
      std::max_element(out.begin(), out.end(), [](float x, float y) { return std::fabs(x) < std::fabs(y); }) -
          out.begin(),
      5);
}

// The cabinet over a block gives, bit for bit, what one sample at a time gives, whatever the block
// sizes and wherever the history moves back up (several times over, and for a block longer than all its
// room), and both are the convolution; on the baseline and the widest build, for cabinets whose taps
// fill whole vectors and for ones (a 44.1 kHz guitar's 941) that leave some over, and for blocks that
// are whole runs of outputs computed together and for ones that are not.
TEST(GravikCab, BlockSumsEqualOneSampleAtATime) {
  for (const Isa isa : {Isa::baseline, detected_isa()})
    for (const size_t taps : {size_t{1}, size_t{5}, size_t{37}, size_t{200}, size_t{941}, size_t{1024}}) {
      SCOPED_TRACE(testing::Message() << "taps " << taps << " isa " << int(isa));
      const ScopedIsaLimit limit(isa);
      std::vector<float> h(taps);
      for (size_t i = 0; i < taps; ++i) h[i] = std::sin(0.7f * float(i) + 0.2f) / float(i + 1);
      CaptureRuntime block = capture_runtime_new(48000.0f), single = capture_runtime_new(48000.0f);
      for (CaptureRuntime* rt : {&block, &single}) {
        cab_fir_reserve(*rt, taps);
        cab_fir_set(*rt, h);
      }
      std::vector<float> x(10700);
      for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.013f * float(i * i % 977)) * 0.5f;
      std::vector<float> w(x.size()), one(x.size()), line(x.size() + taps);
      size_t at = 0;
      const size_t sizes[] = {1, 3, 4, 7, 130, 2, 32, 16, 1100, 64, 9, 47, 2100, 32, 5};
      for (size_t round = 0; round < 3; ++round) {
        for (const size_t m : sizes) {
          cab_block(block, x.data() + at, m, w.data() + at, line.data());
          at += m;
        }
      }
      for (size_t i = 0; i < at; ++i) cab_block(single, x.data() + i, 1, one.data() + i, line.data());
      for (size_t i = 0; i < at; ++i) {
        ASSERT_EQ(w[i], one[i]) << i;
        double want = 0.0;
        for (size_t j = 0; j < taps && j <= i; ++j) want += double(h[j]) * x[i - j];
        ASSERT_NEAR(w[i], want, 1e-5) << i;
      }
      const std::span<const float> a = cab_recent(block), b = cab_recent(single);
      EXPECT_EQ(std::vector<float>(a.begin(), a.end()), std::vector<float>(b.begin(), b.end()));
      ASSERT_EQ(a.size(), taps - 1);
      for (size_t k = 0; k < a.size(); ++k) ASSERT_EQ(a[k], x[at - 1 - k]) << k;
    }
}

// Long blocks go through the taps' spectrum: the same sums up to rounding, across segment edges and
// history moves, for short and long cabinets; the history afterwards is exactly the plain path's.
TEST(GravikCab, FastBlocksEqualThePlainSums) {
  for (const size_t taps : {size_t{5}, size_t{1024}, size_t{2048}}) {
    SCOPED_TRACE(taps);
    std::vector<float> h(taps);
    for (size_t i = 0; i < taps; ++i) h[i] = std::sin(0.37f * float(i) + 0.5f) * std::exp(-0.002f * float(i));
    CaptureRuntime fast = capture_runtime_new(48000.0f), plain = capture_runtime_new(48000.0f);
    for (CaptureRuntime* rt : {&fast, &plain}) {
      cab_fir_reserve(*rt, 2048);
      cab_fir_set(*rt, h);
    }
    std::vector<float> x(9000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.021f * float(i * i % 1511)) * 0.7f;
    std::vector<float> a(x.size()), b(x.size()), line(x.size() + taps);
    size_t at = 0;
    double worst = 0.0, peak = 0.0;
    for (const size_t m : {size_t{512}, size_t{127}, size_t{128}, size_t{1}, size_t{2049}, size_t{3000},
                           size_t{700}, size_t{64}, size_t{1500}}) {
      cab_block_fast(fast, x.data() + at, m, a.data() + at, line.data());
      cab_block(plain, x.data() + at, m, b.data() + at, line.data());
      for (size_t i = at; i < at + m; ++i) {
        worst = std::max(worst, std::fabs(double(a[i]) - b[i]));
        peak = std::max(peak, std::fabs(double(b[i])));
      }
      at += m;
      const std::span<const float> f = cab_recent(fast), p = cab_recent(plain);
      ASSERT_EQ(std::vector<float>(f.begin(), f.end()), std::vector<float>(p.begin(), p.end()));
    }
    EXPECT_GT(peak, 0.1);
    EXPECT_LT(worst, 2e-5 * peak);
  }
}

TEST(GravikAmp, CopiedStateContinuesIdentically) {
  const AmpVoicing& v = voicing_for("high_gain", 0);
  const AmpSettings s = settings(46.0f, 130.0f);
  std::vector<float> taps(256);
  for (size_t j = 0; j < taps.size(); ++j) taps[j] = std::exp(-0.03f * j) * (j % 2 ? -0.1f : 0.2f);
  CaptureRuntime l = capture_runtime_new(48000.0f), r = capture_runtime_new(48000.0f);
  cab_fir_set(l, taps);
  cab_fir_set(r, taps);
  tone_update(l, s, v, 0);
  tone_update(r, s, v, 0);
  for (int i = 0; i < 1000; ++i) rig_chain(l, 0.3f * std::sin(0.07f * i), s, v);
  runtime_copy_state(r, l);
  for (int i = 0; i < 300; ++i) {
    const float x = 0.2f * std::sin(0.11f * i);
    ASSERT_EQ(rig_chain(l, x, s, v), rig_chain(r, x, s, v)) << i;
  }
  runtime_reset(l);
  CaptureRuntime fresh = capture_runtime_new(48000.0f);
  cab_fir_set(fresh, taps);
  tone_update(fresh, s, v, 0);
  for (int i = 0; i < 300; ++i) {
    const float x = 0.2f * std::sin(0.11f * i);
    ASSERT_EQ(rig_chain(l, x, s, v), rig_chain(fresh, x, s, v)) << i;
  }
}

}  // namespace
}  // namespace vq::gravik
