// Click: grid positions and kinds from the transport and from a tempo map, accents and subdivisions,
// block boundaries, voices that ring out after the transport stops and the two-voice cut-off.
#include "engine/dsp/utility/click.h"

#include <gtest/gtest.h>

#include "engine/tempo.h"
#include "tests/support/signals.h"

namespace vq::test {
namespace {

constexpr float kRate = 48000.0f;

ProcessContext transport(double tempo, uint32_t num, uint32_t den, uint64_t position = 0,
                         bool playing = true) {
  ProcessContext ctx;
  ctx.tempo = tempo;
  ctx.numerator = num;
  ctx.denominator = den;
  ctx.position = position;
  ctx.playing = playing;
  return ctx;
}

// Onsets of clicks in a rendered buffer: the Tick sound is loud on its very first sample, and the
// Tick is 960 samples long, so any non-zero sample after a silent stretch of 1000 samples starts one.
std::vector<size_t> onsets(const std::vector<float>& v) {
  std::vector<size_t> out;
  size_t silent = 1000;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != 0.0f) {
      if (silent >= 1000) out.push_back(i);
      silent = 0;
    } else {
      ++silent;
    }
  }
  return out;
}

TEST(ClickNext, GridFromTempoAndTimeSignature) {
  struct Case {
    double tempo;
    uint32_t num, den, sub;
    uint64_t from;
    uint64_t position;
    uint8_t kind;
  };
  const Case cases[] = {
      {120, 4, 4, 1, 0, 0, 0},          {120, 4, 4, 1, 1, 24000, 1},
      {120, 4, 4, 1, 72001, 96000, 0},  {120, 4, 4, 1, 24000, 24000, 1},
      {120, 17, 8, 1, 12000, 12000, 1}, {120, 17, 8, 1, 12000 * 16 + 1, 12000 * 17, 0},
      {120, 4, 4, 3, 1, 8000, 2},       {120, 4, 4, 3, 16001, 24000, 1},
      {120, 4, 4, 2, 12000, 12000, 2},  {90, 3, 4, 1, 1, 32000, 1},
      {120, 0, 0, 1, 1, 96000, 0},      {0.2, 4, 4, 1, 1, 2880000, 1},  // tempos below 1 BPM count as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tempo << " bpm " << c.num << "/" << c.den << " sub " << c.sub
                                    << " from " << c.from);
    const auto got = click_next(transport(c.tempo, c.num, c.den), kRate, c.sub, c.from);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->position, c.position);
    EXPECT_EQ(got->kind, c.kind);
  }
}

TEST(ClickNext, TempoMapGridFollowsTempoChanges) {
  SongTiming timing;
  timing.tempo = 120.0;
  timing.tempo_events = {{0.0, 120.0, false}, {4.0, 60.0, false}};
  const TempoMap map = tempo_map_build(timing);
  ProcessContext ctx = transport(999.0, 7, 8);  // ignored while a map is present
  ctx.tempo_map = &map;
  std::vector<ClickPoint> got;
  uint64_t p = 0;
  for (int i = 0; i < 7; ++i) {
    const auto c = click_next(ctx, kRate, 1, p);
    ASSERT_TRUE(c.has_value());
    got.push_back(*c);
    p = c->position + 1;
  }
  const uint64_t expect[] = {0, 24000, 48000, 72000, 96000, 144000, 192000};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(got[i].position, expect[i]) << i;
    EXPECT_EQ(got[i].kind, i % 4 == 0 ? 0 : 1) << i;
  }
}

TEST(Click, BeatsAtOneTwentyInFourFourWithAccentedBarStarts) {
  auto d = prepared("click", kRate, {{"sound", 2.0}});
  Stereo s(static_cast<size_t>(kRate * 4.2));
  run(*d, s, {.block = 511, .context = transport(120, 4, 4)});
  const std::vector<size_t> at = onsets(s.l);
  const std::vector<size_t> expect = {0, 24000, 48000, 72000, 96000, 120000, 144000, 168000, 192000};
  EXPECT_EQ(at, expect);
  EXPECT_EQ(s.l, s.r);
}

TEST(Click, TapSlotsNameTheKindAndAmplitudeOfTheLastClick) {
  struct Case {
    double subdivision, accent;
    std::vector<std::pair<float, float>> per_step;  // (kind, amplitude) for consecutive grid steps
  };
  const float beat = from_db(-6.0), bar = from_db(-6.0 + 6.0), sub = from_db(-6.0) * 0.39810717f;
  const Case cases[] = {
      {1, 1, {{0, bar}, {1, beat}, {1, beat}, {1, beat}, {0, bar}}},
      {1, 0, {{0, beat}, {1, beat}}},
      {3, 1, {{0, bar}, {2, sub}, {2, sub}, {1, beat}, {2, sub}, {2, sub}, {1, beat}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "subdivision " << c.subdivision << " accent " << c.accent);
    auto d = prepared("click", kRate, {{"subdivision", c.subdivision}, {"accent", c.accent}});
    const size_t step = static_cast<size_t>(24000 / c.subdivision);
    // One block per grid step, each starting exactly on its grid point.
    for (size_t k = 0; k < c.per_step.size(); ++k) {
      Stereo s(step);
      run(*d, s, {.block = step, .context = transport(120, 4, 4, k * step)});
      EXPECT_EQ(d->tap()->slot(0), c.per_step[k].first) << k;
      EXPECT_FLOAT_EQ(d->tap()->slot(1), c.per_step[k].second) << k;
    }
  }
}

TEST(Click, AccentChangesPitchAndLevelOfTheBarStart) {
  auto render = [](double accent, uint64_t position) {
    auto d = prepared("click", kRate, {{"accent", accent}});
    Stereo s(1440);
    run(*d, s, {.block = 1440, .context = transport(120, 4, 4, position)});
    return s.l;
  };
  const std::vector<float> accented = render(1, 0), plain = render(0, 0), beat = render(1, 24000);
  EXPECT_EQ(plain, beat);  // accent off: the bar start sounds like any beat
  EXPECT_NE(accented, plain);
  EXPECT_NEAR(peak(accented) / peak(plain), from_db(6.0), 0.02);
  // Beep: a sine of 1000 Hz for beats; its first sample is sin(0) = 0, its second sin(2 pi 1000 / rate).
  EXPECT_EQ(plain[0], 0.0f);
  EXPECT_NEAR(plain[1], from_db(-6.0) * std::sin(2.0 * 3.14159265358979 * 1000.0 / kRate), 1e-4);
}

TEST(Click, BlockOneSampleAfterTheGridWaitsForTheNextStep) {
  auto d = prepared("click", kRate, {{"sound", 2.0}});
  Stereo s(30000);
  run(*d, s, {.block = 30000, .context = transport(120, 4, 4, 1)});
  EXPECT_EQ(onsets(s.l), std::vector<size_t>{23999});
}

TEST(Click, StoppedTransportStartsNothingButLetsAClickRingOut) {
  auto d = prepared("click", kRate, {{"sound", 3.0}});  // Bell: 0.25 s
  Stereo first(100);
  run(*d, first, {.block = 100, .context = transport(120, 4, 4, 0, true)});
  Stereo rest(48000);
  run(*d, rest, {.block = 256, .context = transport(120, 4, 4, 100, false)});
  EXPECT_GT(peak(std::span<const float>(rest.l).subspan(10000, 1000)), 1e-4f);
  EXPECT_EQ(peak(std::span<const float>(rest.l).subspan(12000 - 100)), 0.0f);
}

TEST(Click, TwoVoicesOverlapAndAThirdClickCutsTheFirst) {
  // One bell click rendered on its own is the template every later click must match.
  auto single = prepared("click", kRate, {{"sound", 3.0}, {"accent", 0.0}});
  Stereo t(1);
  run(*single, t, {.block = 1, .context = transport(600, 4, 4, 0, true)});
  Stereo tail(12000);
  run(*single, tail, {.block = 512, .context = transport(600, 4, 4, 1, false)});
  std::vector<float> bell(12001, 0.0f);
  bell[0] = t.l[0];
  std::copy(tail.l.begin(), tail.l.end(), bell.begin() + 1);

  // 600 BPM: a click every 4800 samples, each bell 12000 long.
  auto d = prepared("click", kRate, {{"sound", 3.0}, {"accent", 0.0}});
  Stereo s(12000);
  run(*d, s, {.block = 700, .context = transport(600, 4, 4, 0, true)});
  auto at = [&](size_t i, size_t start) { return i >= start ? bell[i - start] : 0.0f; };
  float worst_two = 0.0f, worst_cut = 0.0f;
  for (size_t i = 0; i < 9600; ++i)
    worst_two = std::max(worst_two, std::fabs(s.l[i] - (at(i, 0) + at(i, 4800))));
  for (size_t i = 9600; i < 12000; ++i) {
    worst_cut = std::max(worst_cut, std::fabs(s.l[i] - (at(i, 4800) + at(i, 9600))));
  }
  EXPECT_LT(worst_two, 1e-6f);
  EXPECT_LT(worst_cut, 1e-6f);
  // The first bell would still be sounding at 9600 had it not been cut.
  EXPECT_GT(peak(std::span<const float>(bell).subspan(9600, 2400)), 1e-3f);
}

TEST(Click, AddsToTheBuffersAndResetSilencesTheVoices) {
  auto d = prepared("click", kRate, {{"sound", 1.0}});
  Stereo s(std::vector<float>(2000, 0.25f), std::vector<float>(2000, -0.25f));
  run(*d, s, {.block = 100, .context = transport(120, 4, 4, 0, true)});
  Stereo alone(2000);
  auto e = prepared("click", kRate, {{"sound", 1.0}});
  run(*e, alone, {.block = 100, .context = transport(120, 4, 4, 0, true)});
  for (size_t i = 0; i < 2000; ++i) {
    ASSERT_FLOAT_EQ(s.l[i], 0.25f + alone.l[i]) << i;
    ASSERT_FLOAT_EQ(s.r[i], -0.25f + alone.r[i]) << i;
  }
  auto f = prepared("click", kRate, {{"sound", 1.0}});
  Stereo start(10);
  run(*f, start, {.block = 10, .context = transport(120, 4, 4, 0, true)});
  f->reset();
  Stereo after(1000);
  run(*f, after, {.block = 100, .context = transport(120, 4, 4, 10, false)});
  EXPECT_EQ(peak(after.l), 0.0f);
}

}  // namespace
}  // namespace vq::test
