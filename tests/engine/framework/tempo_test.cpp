// Tempo map construction, conversions and grid points.
#include "engine/tempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vq {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

SongTiming timing(double tempo, std::vector<TempoEvent> tempo_events = {},
                  std::vector<MeterEvent> meters = {}, uint32_t num = 4, uint32_t den = 4) {
  SongTiming t;
  t.tempo = tempo;
  t.numerator = num;
  t.denominator = den;
  t.tempo_events = std::move(tempo_events);
  t.meter_events = std::move(meters);
  return t;
}

TEST(TempoMap, EmptyEventsGiveOneConstantSegmentAndFourFour) {
  const TempoMap map = tempo_map_build(timing(120.0));
  ASSERT_EQ(map.tempo.size(), 1u);
  const TempoSegment& s = map.tempo[0];
  EXPECT_EQ(s.start_beat, 0.0);
  EXPECT_EQ(s.start_s, 0.0);
  EXPECT_EQ(s.start_bpm, 120.0);
  EXPECT_EQ(s.end_bpm, 120.0);
  EXPECT_EQ(s.length_beats, kInf);
  EXPECT_DOUBLE_EQ(tempo_map_beats_at(map.tempo, 1.0), 2.0);
  EXPECT_DOUBLE_EQ(tempo_map_seconds_at(map.tempo, 2.0), 1.0);
  EXPECT_DOUBLE_EQ(tempo_map_bpm_at(map.tempo, 10.0), 120.0);
  ASSERT_EQ(map.meter.size(), 1u);
  EXPECT_EQ(map.meter[0].bar, 0u);
  EXPECT_EQ(map.meter[0].start_beat, 0.0);
  EXPECT_EQ(map.meter[0].numerator, 4u);
  EXPECT_EQ(map.meter[0].denominator, 4u);
}

TEST(TempoMap, TemposAreSanitised) {
  struct Case {
    double tempo;
    double effective;
  };
  const Case cases[] = {{NAN, 120}, {kInf, 120}, {-kInf, 120}, {10, 20}, {-5, 20}, {5000, 999}, {90, 90}};
  for (const Case& tc : cases) {
    const TempoMap map = tempo_map_build(timing(tc.tempo));
    EXPECT_DOUBLE_EQ(tempo_map_bpm_at(map.tempo, 3.0), tc.effective) << tc.tempo;
    EXPECT_DOUBLE_EQ(tempo_map_beats_at(map.tempo, 60.0), tc.effective) << tc.tempo;
    EXPECT_DOUBLE_EQ(tempo_map_seconds_at(map.tempo, tc.effective), 60.0) << tc.tempo;
  }
  // Event tempos are sanitised the same way.
  const TempoMap map = tempo_map_build(timing(120.0, {{0.0, NAN, false}, {4.0, 2000.0, false}}));
  EXPECT_EQ(map.tempo[0].start_bpm, 120.0);
  EXPECT_EQ(map.tempo[1].start_bpm, 999.0);
}

TEST(TempoMap, ConstantSteps) {
  const TempoMap map = tempo_map_build(timing(100.0, {{8.0, 60.0, false}, {0.0, 120.0, false}}));
  ASSERT_EQ(map.tempo.size(), 2u);
  EXPECT_DOUBLE_EQ(map.tempo[0].length_beats, 8.0);
  EXPECT_DOUBLE_EQ(map.tempo[0].end_bpm, 120.0);
  EXPECT_DOUBLE_EQ(map.tempo[1].start_s, 4.0);
  EXPECT_EQ(map.tempo[1].length_beats, kInf);
  EXPECT_DOUBLE_EQ(tempo_map_beats_at(map.tempo, 5.0), 9.0);
  EXPECT_DOUBLE_EQ(tempo_map_seconds_at(map.tempo, 9.0), 5.0);
  EXPECT_DOUBLE_EQ(tempo_map_bpm_at(map.tempo, 3.99), 120.0);
  EXPECT_DOUBLE_EQ(tempo_map_bpm_at(map.tempo, 4.0), 60.0);
}

TEST(TempoMap, LinearRampInBeats) {
  const TempoMap map = tempo_map_build(timing(100.0, {{0.0, 120.0, true}, {8.0, 60.0, false}}));
  ASSERT_EQ(map.tempo.size(), 2u);
  EXPECT_DOUBLE_EQ(map.tempo[0].end_bpm, 60.0);
  const double duration = 8.0 * std::log(2.0);
  EXPECT_NEAR(map.tempo[1].start_s, duration, 1e-12);
  EXPECT_NEAR(duration, 5.545, 5e-4);
  const double t4 = -8.0 * std::log(0.75);
  EXPECT_NEAR(t4, 2.301, 5e-4);
  EXPECT_NEAR(tempo_map_seconds_at(map.tempo, 4.0), t4, 1e-12);
  EXPECT_NEAR(tempo_map_beats_at(map.tempo, t4), 4.0, 1e-12);
  EXPECT_NEAR(tempo_map_bpm_at(map.tempo, t4), 90.0, 1e-9);
  EXPECT_DOUBLE_EQ(tempo_map_bpm_at(map.tempo, 0.0), 120.0);
  // Past the ramp the second segment runs at 60 BPM.
  EXPECT_NEAR(tempo_map_beats_at(map.tempo, duration + 2.0), 10.0, 1e-9);
  EXPECT_NEAR(tempo_map_seconds_at(map.tempo, 10.0), duration + 2.0, 1e-9);
  // Round trip inside the ramp.
  for (double beat : {0.5, 1.0, 3.3, 7.9}) {
    EXPECT_NEAR(tempo_map_beats_at(map.tempo, tempo_map_seconds_at(map.tempo, beat)), beat, 1e-9) << beat;
  }
}

TEST(TempoMap, RampIntoAConstantLastSegmentStopsAtItsEndTempo) {
  // A ramp on the last event has nothing to glide to: the segment stays constant.
  const TempoMap map = tempo_map_build(timing(100.0, {{0.0, 90.0, true}}));
  ASSERT_EQ(map.tempo.size(), 1u);
  EXPECT_EQ(map.tempo[0].end_bpm, 90.0);
  EXPECT_DOUBLE_EQ(tempo_map_bpm_at(map.tempo, 100.0), 90.0);
}

TEST(TempoMap, NearlyEqualEventsKeepTheFirst) {
  {
    const TempoMap map = tempo_map_build(timing(100.0, {{5e-10, 200.0, false}, {0.0, 150.0, false}}));
    ASSERT_EQ(map.tempo.size(), 1u);
    EXPECT_EQ(map.tempo[0].start_bpm, 150.0);  // the smaller beat survives
  }
  {
    const TempoMap map =
        tempo_map_build(timing(100.0, {{4.0, 70.0, false}, {4.0, 80.0, false}, {0.0, 60.0, false}}));
    ASSERT_EQ(map.tempo.size(), 2u);
    EXPECT_EQ(map.tempo[1].start_bpm, 70.0);  // at equal beats, the earlier in the list
  }
  {
    const TempoMap map = tempo_map_build(timing(100.0, {{5e-10, 200.0, false}}));
    ASSERT_EQ(map.tempo.size(), 1u);  // taken as the start: no default event in front
    EXPECT_EQ(map.tempo[0].start_beat, 5e-10);
    EXPECT_EQ(map.tempo[0].start_bpm, 200.0);
  }
}

TEST(TempoMap, InvalidEventBeatsAreIgnoredAndSongTempoRulesTheStart) {
  const TempoMap map = tempo_map_build(
      timing(120.0, {{2.0, 60.0, false}, {-1.0, 30.0, false}, {NAN, 40.0, false}, {kInf, 50.0, false}}));
  ASSERT_EQ(map.tempo.size(), 2u);
  EXPECT_EQ(map.tempo[0].start_bpm, 120.0);
  EXPECT_EQ(map.tempo[0].length_beats, 2.0);
  EXPECT_DOUBLE_EQ(map.tempo[1].start_s, 1.0);
  EXPECT_EQ(map.tempo[1].start_bpm, 60.0);
  // A -0 beat counts as 0: no default event in front of it.
  const TempoMap zero = tempo_map_build(timing(120.0, {{-0.0, 90.0, false}}));
  ASSERT_EQ(zero.tempo.size(), 1u);
  EXPECT_EQ(zero.tempo[0].start_bpm, 90.0);
}

TEST(TempoMap, MeterSegments) {
  {
    const TempoMap map = tempo_map_build(timing(120.0, {}, {{3, 4, 5}, {3, 4, 2}}));
    ASSERT_EQ(map.meter.size(), 2u);  // 3/4 at bar 5 repeats the signature in force
    EXPECT_EQ(map.meter[1].bar, 2u);
    EXPECT_DOUBLE_EQ(map.meter[1].start_beat, 8.0);
  }
  {
    const TempoMap map = tempo_map_build(timing(120.0, {}, {{3, 4, 2}, {7, 8, 5}}));
    ASSERT_EQ(map.meter.size(), 3u);
    EXPECT_DOUBLE_EQ(map.meter[2].start_beat, 17.0);
    EXPECT_EQ(map.meter[2].numerator, 7u);
    EXPECT_EQ(map.meter[2].denominator, 8u);
  }
  {
    const TempoMap map = tempo_map_build(timing(120.0, {}, {{5, 4, 3}, {6, 8, 3}}));
    ASSERT_EQ(map.meter.size(), 2u);  // the earlier event at a bar wins
    EXPECT_EQ(map.meter[1].numerator, 5u);
    EXPECT_EQ(map.meter[1].denominator, 4u);
  }
  {
    // Bar 0 events are ignored; signature values are limited to 1..64.
    const TempoMap map = tempo_map_build(timing(120.0, {}, {{2, 2, 0}, {0, 100, 1}, {70, 0, 2}}, 0, 200));
    ASSERT_EQ(map.meter.size(), 2u);  // 0/100 at bar 1 becomes 1/64, the signature already in force
    EXPECT_EQ(map.meter[0].numerator, 1u);
    EXPECT_EQ(map.meter[0].denominator, 64u);
    EXPECT_EQ(map.meter[1].bar, 2u);
    EXPECT_DOUBLE_EQ(map.meter[1].start_beat, 2 * 4.0 / 64);
    EXPECT_EQ(map.meter[1].numerator, 64u);
    EXPECT_EQ(map.meter[1].denominator, 1u);
  }
}

TEST(TempoMap, NextGridPoint) {
  const TempoMap map = tempo_map_build(timing(120.0));
  struct Case {
    double t;
    uint32_t n;
    uint8_t kind;
    double time;
  };
  const Case cases[] =
      {
          {0.26, 2, 1, 0.5}, {0.0, 2, 0, 0.0}, {0.24, 2, 2, 0.25}, {0.5, 2, 1, 0.5},
          {1.9, 2, 0, 2.0},  {0.1, 0, 1, 0.5}, {0.51, 1, 1, 1.0},  {2.0 + 1e-6, 4, 2, 2.125},
          {-1.0, 1, 0, 0.0},  // before the song: the grid starts at beat 0
      };
  for (const Case& tc : cases) {
    const GridPoint g = tempo_map_next_grid(map, tc.t, tc.n);
    EXPECT_EQ(g.kind, tc.kind) << "t " << tc.t << " n " << tc.n;
    EXPECT_NEAR(g.time, tc.time, 1e-12) << "t " << tc.t << " n " << tc.n;
  }
}

TEST(TempoMap, GridFollowsTheMeterAndStopsAtAChange) {
  // 4/4 for bar 0, then 3/4 from bar 1 (beat 4), then 17/8 from bar 3 (beat 10), at 120 BPM.
  const TempoMap map = tempo_map_build(timing(120.0, {}, {{3, 4, 1}, {17, 8, 3}}));
  ASSERT_EQ(map.meter.size(), 3u);
  struct Case {
    double beat;
    uint32_t n;
    uint8_t kind;
    double grid_beat;
  };
  const Case cases[] = {
      {3.9, 1, 0, 4.0},                       // the change is a bar line
      {3.9, 3, 0, 4.0},    {4.1, 1, 1, 5.0},  // beats of 3/4
      {6.5, 1, 0, 7.0},                       // bar line of 3/4 at 4 + 3
      {9.7, 1, 0, 10.0},                      // the next change
      {10.2, 1, 1, 10.5},                     // 17/8 steps an eighth note
      {10.2, 2, 2, 10.25},                    // and its subdivisions
      {18.4, 1, 0, 18.5},                     // 10 + 17 eighths
      {18.6, 1, 1, 19.0},
  };
  for (const Case& tc : cases) {
    const double t = tempo_map_seconds_at(map.tempo, tc.beat);
    const GridPoint g = tempo_map_next_grid(map, t, tc.n);
    SCOPED_TRACE(testing::Message() << "beat " << tc.beat << " n " << tc.n);
    EXPECT_EQ(g.kind, tc.kind);
    EXPECT_NEAR(g.time, tempo_map_seconds_at(map.tempo, tc.grid_beat), 1e-9);
  }
}

TEST(TempoMap, GridBarLineAtAMeterChangeThatIsOffTheOldGrid) {
  // Half a bar of 3/8 in front of a change would put the old grid past it: the change wins.
  SongTiming t = timing(120.0, {}, {{4, 4, 1}}, 3, 8);
  TempoMap map = tempo_map_build(t);
  map.meter[1].start_beat = 1.25;  // a change between two grid points of the old meter
  const GridPoint g = tempo_map_next_grid(map, tempo_map_seconds_at(map.tempo, 1.1), 1);
  EXPECT_EQ(g.kind, 0);
  EXPECT_NEAR(g.time, tempo_map_seconds_at(map.tempo, 1.25), 1e-12);
}

TEST(TempoMap, TimesBeforeZeroExtrapolateAtTheFirstTempo) {
  const TempoMap map = tempo_map_build(timing(90.0, {{4.0, 180.0, false}}));
  EXPECT_DOUBLE_EQ(tempo_map_beats_at(map.tempo, -2.0), -3.0);
  EXPECT_DOUBLE_EQ(tempo_map_seconds_at(map.tempo, -3.0), -2.0);
  EXPECT_DOUBLE_EQ(tempo_map_bpm_at(map.tempo, -2.0), 90.0);
  EXPECT_TRUE(std::isnan(tempo_map_beats_at(map.tempo, NAN)));
  EXPECT_DOUBLE_EQ(tempo_map_bpm_at(map.tempo, NAN), 90.0);
}

}  // namespace
}  // namespace vq
