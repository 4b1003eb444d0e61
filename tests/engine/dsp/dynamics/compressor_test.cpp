// Compressor: static curve, ballistics, mix, range, sidechain key, key filter and listen, meters.
#include "engine/dsp/dynamics/compressor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/signals.h"

namespace vq::test {
namespace {

constexpr float kRate = 48000.0f;

// The right channel carries the negated level, so both sides have the same magnitude and opposite
// signs. A gain worked out per channel or a lost sign then shows up when the two outputs are
// compared.
Stereo dc(size_t n, float level) {
  return Stereo(std::vector<float>(n, level), std::vector<float>(n, -level));
}

// One steady level fed through one curve. expected_db is the reduction as a positive number of dB,
// so the first case below reads: 12 dB over at 4:1 leaves 3 dB over, and 9 dB are taken off.
struct CurveCase {
  double ratio, knee, range, level_db, expected_db;
};

TEST(Compressor, StaticCurveOnSteadyLevels) {
  // Threshold -20 dB throughout; expected reductions worked out from the curve by hand.
  const CurveCase cases[] = {
      {4, 0, 60, -8, 9.0},        // hard knee, 12 dB over at 4:1
      {4, 6, 60, -20, 0.5625},    // at the threshold inside a 6 dB knee: 0.75 x 9 / 12
      {4, 6, 60, -23, 0.0},       // bottom edge of the knee
      {4, 6, 60, -17, 2.25},      // top edge of the knee meets the straight line
      {2, 12, 60, -22, 1.0 / 3},  // 0.5 x 4^2 / 24
      {1, 6, 60, 0, 0.0},         // 1:1 never reduces
      {20, 0, 6, 0, 6.0},         // 19 dB capped by the range
      {10, 6, 60, -40, 0.0},      // well below
  };
  for (const CurveCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "ratio " << c.ratio << " knee " << c.knee << " level " << c.level_db);
    // The short times let the envelope settle long before the reading: 24000 frames are 500 ms,
    // fifty times the 10 ms release. What is left at the end is the curve alone.
    auto d = prepared("compressor", kRate,
                      {{"threshold_db", -20},
                       {"ratio", c.ratio},
                       {"knee_db", c.knee},
                       {"range_db", c.range},
                       {"attack_ms", 0.1},
                       {"release_ms", 10},
                       {"makeup_db", 6}});
    const float level = static_cast<float>(std::pow(10.0, c.level_db / 20));
    Stereo s = dc(24000, level);
    run(*d, s, {.block = 480});
    EXPECT_NEAR(d->tap()->slot(0), c.expected_db, 0.01);
    const double out_db = db(std::fabs(s.l.back()));
    // The output is the input level less the reduction plus the 6 dB makeup. For the first case
    // that is -8 - 9 + 6 = -11 dB.
    EXPECT_NEAR(out_db, c.level_db - c.expected_db + 6.0, 0.01);
    EXPECT_NEAR(s.r.back(), -s.l.back(), 1e-7f) << "both channels share one gain";
  }
}

TEST(Compressor, AttackAndReleaseFollowTheirTimeConstants) {
  auto d =
      prepared("compressor", kRate,
               {{"threshold_db", -20}, {"ratio", 2}, {"knee_db", 0}, {"attack_ms", 10}, {"release_ms", 120}});
  // A level 20 dB over gives 10 dB of reduction at 2:1.
  Stereo on = dc(480, 1.0f);
  run(*d, on, {.block = 37});
  // After one time constant the reduction has covered 1 - 1/e of the way, about 6.32 of 10 dB. The
  // smoothing is therefore exponential in dB, not in linear gain.
  EXPECT_NEAR(d->tap()->slot(0), 10.0 * (1.0 - std::exp(-1.0)), 0.02);
  // A full second brings the reduction to its 10 dB before the release is timed; otherwise the
  // 3.68 dB expected after 120 ms of silence would start from the wrong height.
  Stereo hold = dc(48000, 1.0f);
  run(*d, hold, {.block = 512});
  EXPECT_NEAR(d->tap()->slot(0), 10.0, 1e-3);
  Stereo off = dc(5760, 0.0f);  // 120 ms of silence
  run(*d, off, {.block = 100});
  EXPECT_NEAR(d->tap()->slot(0), 10.0 * std::exp(-1.0), 0.02);
}

// Frames of silence the record did not see release it as running them would have.
TEST(Compressor, ARestReleasesAsSilenceWould) {
  // One frame, one release time constant and a full second: the rest has to agree for the smallest
  // gap as well as for one that releases almost everything.
  for (const uint64_t gap : {1u, 5760u, 48000u}) {
    Compressor rested, ran;
    for (Compressor* c : {&rested, &ran}) {
      compressor_prepare(*c, kRate);
      c->set_params({{"threshold_db", -20}, {"ratio", 4}, {"attack_ms", 1}, {"release_ms", 120}});
      Stereo on = dc(4800, 1.0f);
      compressor_process(*c, on.l, on.r, ProcessContext{});
    }
    // Without a real reduction at this point, both records would sit at zero and agree whatever
    // the rest did.
    ASSERT_GT(ran.reduction_db, 10.0f);
    compressor_rest(rested, gap);
    Stereo off = dc(gap, 0.0f);
    compressor_process(ran, off.l, off.r, ProcessContext{});
    // The tolerance has an absolute and a relative part. From about 15 dB, one second of release
    // leaves some 0.004 dB, where a relative bound alone would be too tight for float rounding.
    EXPECT_NEAR(rested.reduction_db, ran.reduction_db, 1e-4f + 1e-4f * ran.reduction_db) << gap;
  }
}

TEST(Compressor, MixZeroPassesTheInputBitExactly) {
  auto d =
      prepared("compressor", kRate, {{"threshold_db", -60}, {"ratio", 20}, {"makeup_db", 24}, {"mix", 0}});
  // Compared bit for bit, so neither the gain nor the 24 dB makeup may touch the dry path, not
  // even by rounding.
  Stereo in = Stereo(noise({.frames = 20000, .amp = 0.9f, .seed = 1}),
                     sine({.rate = kRate, .hz = 100.0f, .amp = 0.8f, .frames = 20000}));
  Stereo s = in;
  run(*d, s, {.block = 333});
  EXPECT_EQ(s.l, in.l);
  EXPECT_EQ(s.r, in.r);
  EXPECT_GT(d->tap()->slot(0), 20.0f) << "the detector still runs";
}

TEST(Compressor, RangeZeroOnlyAppliesMakeup) {
  auto d = prepared("compressor", kRate,
                    {{"threshold_db", -60}, {"ratio", 20}, {"range_db", 0}, {"makeup_db", 6}});
  Stereo in = Stereo(noise({.frames = 9600, .amp = 0.5f, .seed = 2}),
                     noise({.frames = 9600, .amp = 0.5f, .seed = 3}));
  Stereo s = in;
  run(*d, s, {.block = 256});
  const float g = std::pow(10.0f, 6.0f / 20.0f);
  // The check starts at sample 0: the makeup set before playing must apply in full at once, with
  // no ease in from another gain.
  for (size_t i = 0; i < s.size(); ++i) {
    ASSERT_NEAR(s.l[i], in.l[i] * g, 1e-6f);
    ASSERT_NEAR(s.r[i], in.r[i] * g, 1e-6f);
  }
  EXPECT_EQ(d->tap()->slot(0), 0.0f);
}

TEST(Compressor, SidechainKeyDucksBySetRange) {
  auto d =
      prepared("compressor", kRate,
               {{"threshold_db", -40}, {"ratio", 20}, {"range_db", 12}, {"attack_ms", 1}, {"knee_db", 0}});
  const size_t n = 24000;
  // The input itself peaks at -40 dB, right at the threshold, so the ducking has to come from the
  // key. At 0.9 the key is about 39 dB over, which at 20:1 asks for some 37 dB; the range stops it
  // at 12.
  Stereo s = Stereo(sine({.rate = kRate, .hz = 440.0f, .amp = 0.01f, .frames = n}),
                    sine({.rate = kRate, .hz = 440.0f, .amp = 0.01f, .frames = n}));
  const Stereo in = s;
  const Stereo key = dc(n, 0.9f);
  run(*d, s, {.block = 500, .sidechain = &key});
  const size_t tail = 4800;
  const double ratio = rms(std::span(s.l).last(tail)) / rms(std::span(in.l).last(tail));
  EXPECT_NEAR(db(ratio), -12.0, 0.05);
  EXPECT_EQ(d->tap()->slot(1), 1.0f);
  EXPECT_NEAR(ring_newest(*d->tap(), 3, 1)[0], 0.9f, 1e-6f) << "meter 3 shows the key peak";
}

TEST(Compressor, ShortSidechainIsIgnoredForTheWholeBlock) {
  auto d = prepared("compressor", kRate, {{"threshold_db", -40}, {"ratio", 20}, {"attack_ms", 0.1}});
  Stereo s = dc(800, 0.001f);  // -60 dB: no reduction from the own input
  // One frame short of the 800-frame block. At full scale this key would force a deep reduction if
  // even part of it were used.
  const std::vector<float> key(799, 1.0f);
  ProcessContext ctx;
  ctx.sidechain_left = key;
  ctx.sidechain_right = key;
  d->process(s.l, s.r, ctx);
  EXPECT_EQ(d->tap()->slot(1), 0.0f);
  EXPECT_EQ(d->tap()->slot(0), 0.0f);
  // Two values are read because the 800 frames fill two meter windows of 400, and neither may show
  // the key.
  const std::vector<float> m3 = ring_newest(*d->tap(), 3, 2);
  EXPECT_EQ(m3[0], 0.0f);
  EXPECT_EQ(m3[1], 0.0f);
}

TEST(Compressor, KeyFilterKeepsLowEndFromTriggering) {
  const auto reduction = [](double hpf) {
    auto d = prepared("compressor", kRate, {{"threshold_db", -20}, {"ratio", 4}, {"key_hpf_hz", hpf}});
    Stereo s = Stereo(sine({.rate = kRate, .hz = 50.0f, .amp = 1.0f, .frames = 24000}),
                      sine({.rate = kRate, .hz = 50.0f, .amp = 1.0f, .frames = 24000}));
    run(*d, s, {.block = 512});
    return d->tap()->slot(0);
  };
  EXPECT_GT(reduction(20), 10.0f);
  // The 50 Hz tone lies more than five octaves below the 2 kHz cutoff, so the detector must see it
  // under the -20 dB threshold although the input is at full scale.
  EXPECT_LT(reduction(2000), 0.1f);
}

TEST(Compressor, KeyFilterSwitchesOnAbove20Point5Hz) {
  const auto listened = [](double hpf, const Stereo* key) {
    auto d = prepared("compressor", kRate, {{"key_hpf_hz", hpf}, {"key_listen", 1}});
    Stereo s = Stereo(sine({.rate = kRate, .hz = 30.0f, .amp = 0.5f, .frames = 4800}),
                      noise({.frames = 4800, .amp = 0.5f, .seed = 4}));
    run(*d, s, {.block = 100, .sidechain = key});
    return s;
  };
  const Stereo in = Stereo(sine({.rate = kRate, .hz = 30.0f, .amp = 0.5f, .frames = 4800}),
                           noise({.frames = 4800, .amp = 0.5f, .seed = 4}));
  // 20.5 Hz itself still counts as off, and the filter must then be skipped altogether: even a
  // very gentle high-pass would break the exact comparison.
  const Stereo off = listened(20.5, nullptr);
  EXPECT_EQ(off.l, in.l) << "listening to an unfiltered own key gives the input back";
  EXPECT_EQ(off.r, in.r);
  const Stereo on = listened(21, nullptr);
  EXPECT_NE(on.l, in.l);
  // 30 Hz lies above the 21 Hz cutoff, so the tone is weakened but not removed; the test asks just
  // for a lower level.
  EXPECT_LT(rms(on.l), rms(in.l));

  const Stereo key = Stereo(noise({.frames = 4800, .amp = 0.3f, .seed = 5}),
                            noise({.frames = 4800, .amp = 0.3f, .seed = 6}));
  const Stereo heard = listened(20, &key);
  EXPECT_EQ(heard.l, key.l) << "with a sidechain the key is what is heard";
  EXPECT_EQ(heard.r, key.r);
}

TEST(Compressor, MetersHoldWindowPeaksAndEmptyBlockRewritesSlots) {
  auto d = prepared("compressor", kRate, {{"threshold_db", -30}, {"ratio", 4}, {"attack_ms", 50}});
  // The channels differ in loudness and the block is exactly one meter window long, so each meter
  // value must be the larger peak of the two channels over the whole block.
  Stereo s =
      Stereo(noise({.frames = 400, .amp = 0.7f, .seed = 7}), noise({.frames = 400, .amp = 0.2f, .seed = 8}));
  const Stereo in = s;
  const Stereo key = dc(400, 0.5f);
  run(*d, s, {.block = 400, .sidechain = &key});
  std::shared_ptr<Tap> tap = d->tap();
  EXPECT_EQ(ring_newest(*tap, 0, 1)[0], std::max(peak(in.l), peak(in.r)));
  EXPECT_EQ(ring_newest(*tap, 1, 1)[0], std::max(peak(s.l), peak(s.r)));
  // The reduction only grows during the attack, so the window's largest value is the last one.
  EXPECT_EQ(ring_newest(*tap, 2, 1)[0], tap->slot(0));
  EXPECT_EQ(tap->slot(1), 1.0f);
  const float g = tap->slot(0);
  // With no frames and no sidechain, slot 1 falls back to 0, while slot 0 repeats the reduction
  // held by the envelope.
  d->process({}, {}, ProcessContext{});
  EXPECT_EQ(tap->slot(1), 0.0f);
  EXPECT_EQ(tap->slot(0), g);
}

// A makeup moved on a playing compressor eases there over 10 ms, whatever the block, and from then on
// plays as a compressor set to it from the start.
// Taken at once it clicked (0 to 12 dB: a step of four times the signal's own second difference).
TEST(Compressor, AMakeupMovedWhilePlayingEasesThereAndLandsOnIt) {
  struct Case {
    double from, to;
  };
  const Case cases[] = {{0, 12}, {6, -12}, {-12, 24}, {3, 4}};
  // 12288 is a multiple of 1, 64 and 1024, so every run has a block ending exactly there. Another
  // value could make the callback miss the move for the larger blocks.
  constexpr size_t kAt = 12288, kFrames = 24000;
  for (const Case& c : cases) {
    for (const size_t block : {1u, 64u, 1024u}) {
      SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to << " dB in blocks of " << block);
      auto moved = prepared("compressor", kRate, {{"makeup_db", c.from}, {"threshold_db", -24}});
      auto built = prepared("compressor", kRate, {{"makeup_db", c.to}, {"threshold_db", -24}});
      Stereo a = stereo_sine({.rate = kRate, .hz = 100.0, .amp = 0.5, .frames = kFrames});
      Stereo b = a;
      // The move is made between blocks, once the frames before kAt have been rendered. The
      // threshold is given again because a parameter left out goes back to its default, which
      // could part the two detectors.
      run(*moved, a, {.block = block}, [&](size_t end) {
        if (end == kAt)
          moved->set_params(params_with("compressor", {{"makeup_db", c.to}, {"threshold_db", -24}}));
      });
      run(*built, b, {.block = block});
      // The second difference grows with the gain, so the yardstick is the louder of the old and
      // new steady states. Going from 0 to 12 dB, the landed sine alone bends about four times as
      // much as before.
      const float steady =
          std::max(max_second_difference(a.l, kAt - 4800, kAt), max_second_difference(b.l, kAt));
      EXPECT_LT(max_second_difference(a.l, kAt, kAt + 4800) / steady, 1.5);
      // 480 frames are the 10 ms of the glide, and one more block allows for where the glide
      // starts or ends within a block.
      const size_t landed = kAt + 480 + block;
      // Exact equality means the glide has to finish on the target value itself; an approach that
      // merely gets ever closer would fail.
      EXPECT_TRUE(std::equal(a.l.begin() + landed, a.l.end(), b.l.begin() + landed));
      EXPECT_TRUE(std::equal(a.r.begin() + landed, a.r.end(), b.r.begin() + landed));
    }
  }
}

TEST(Compressor, RecordFunctionsTakeCatalogDefaultsForMissingNames) {
  Compressor a;
  compressor_prepare(a, kRate);
  a.set_params({{"ratio", 10}, {"threshold_db", -40}});
  a.set_params({});  // every name missing: back to the catalog's defaults
  auto b = prepared("compressor", kRate);
  Stereo x = Stereo(noise({.frames = 9600, .amp = 0.8f, .seed = 9}),
                    noise({.frames = 9600, .amp = 0.8f, .seed = 10}));
  Stereo y = x;
  ProcessContext ctx;
  compressor_process(a, x.l, x.r, ctx);
  b->process(y.l, y.r, ctx);
  EXPECT_EQ(x.l, y.l);
  EXPECT_EQ(x.r, y.r);
  // Shows that the defaults do compress this noise, so the match above is not between two idle
  // devices.
  EXPECT_GT(a.reduction_db, 0.0f);
  compressor_reset(a);
  EXPECT_EQ(a.reduction_db, 0.0f);
}

}  // namespace
}  // namespace vq::test
