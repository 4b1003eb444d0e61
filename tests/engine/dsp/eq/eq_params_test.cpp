// The EQ parameter model: reading bands from maps, writing band parameters, and migrating old maps.
#include "engine/dsp/eq/eq_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vq {
namespace {

// NaN compares unequal to everything, itself included, so the cases that use it check what it
// turns into: type 0, slope 6, a default frequency or a JSON null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(EqParams, TableHoldsTheGlobalRowsThenTenRowsPerBand) {
  const auto table = eq_param_table();
  // 24 bands of ten rows make 240, which leaves four global rows at indices 0 to 3; solo_band is
  // the last of them.
  ASSERT_EQ(table.size(), 244u);
  EXPECT_EQ(table[0].name, "output_db");
  EXPECT_EQ(table[3].name, "solo_band");
  // Band arguments count from 0 while names and help texts count from 1, so band 23 owns the b24_
  // rows.
  EXPECT_EQ(eq_band_spec(0, kEqOn).name, "b1_on");
  EXPECT_EQ(eq_band_spec(23, kEqBypass).name, "b24_bypass");
  EXPECT_EQ(eq_band_spec(11, kEqDynRange).name, "b12_dyn_range");
  EXPECT_EQ(eq_band_spec(4, kEqOn).help, "band 5 on/off");
}

TEST(EqParams, EmptyMapReadsAsTwentyFourFlatBands) {
  // Bands 4 to 7 (80, 120, 8000 and 18000 Hz) are also where migration puts the old hp, ls, hs and
  // lp filters, so a change here shows up in the migration tests too.
  constexpr double kDefaultFreq[kEqBands] = {300,  1000, 3500, 80,    120,   8000,  18000, 200,
                                             500,  2000, 5000, 12000, 60,    150,   400,   800,
                                             1500, 2500, 4500, 6500,  10000, 15000, 40,    100};
  const ParamMap empty;
  for (size_t i = 0; i < kEqBands; ++i) {
    const EqBand b = eq_band_from_params(empty, i);
    EXPECT_FALSE(b.on) << i;
    EXPECT_FALSE(b.bypass) << i;
    EXPECT_EQ(b.type, kEqBell) << i;
    EXPECT_EQ(b.place, kEqStereo) << i;
    EXPECT_EQ(b.freq, kDefaultFreq[i]) << i;
    EXPECT_EQ(b.gain, 0.0);
    EXPECT_EQ(b.q, 1.0);
    EXPECT_EQ(b.slope, 12.0);
    EXPECT_EQ(b.dyn_thresh, -30.0);
    EXPECT_EQ(b.dyn_range, 0.0);
  }
}

TEST(EqParams, TypeAndPlaceAreRoundedAndClamped) {
  struct Case {
    double stored;
    uint8_t type;
    uint8_t place;
  };
  // Halves round up here: 2.5 gives 3, where rounding to even would give 2. The limits differ, so
  // a stored 6.5 becomes type 7 but stops at place 4. Negative values and NaN end at 0.
  const Case cases[] = {{6.5, 7, 4},  {6.4, 6, 4}, {9, 7, 4},   {-2, 0, 0},
                        {kNaN, 0, 0}, {2.5, 3, 3}, {1.49, 1, 1}};
  for (const Case& c : cases) {
    // One number goes into both keys, since type and place share the rounding and differ only in
    // their upper limit.
    const ParamMap m{{"b3_type", c.stored}, {"b3_place", c.stored}};
    const EqBand b = eq_band_from_params(m, 2);
    EXPECT_EQ(b.type, c.type) << c.stored;
    EXPECT_EQ(b.place, c.place) << c.stored;
  }
}

TEST(EqParams, SlopeSnapsToTheNearestAllowedValueLowerOnTies) {
  // 30 lies midway between 24 and 36 and takes the lower, while 31 is past the middle and takes
  // 36. Values off either end go to 6 or 96, and NaN goes to 6.
  const std::pair<double, double> cases[] = {{30, 24}, {31, 36}, {200, 96}, {0, 6},   {9, 6},
                                             {84, 72}, {15, 12}, {42, 36},  {60, 48}, {kNaN, 6}};
  for (auto [in, out] : cases) {
    EXPECT_EQ(eq_snap_slope(in), out) << in;
    // A slope read from a map must snap just as the bare function does, or a band could run at a
    // slope that is not allowed.
    EXPECT_EQ(eq_band_from_params(ParamMap{{"b2_slope", in}}, 1).slope, out) << in;
  }
}

TEST(EqParams, SwitchesTurnOnAboveOneHalf) {
  // The comparison is strict: exactly 0.5 is still off.
  EXPECT_FALSE(eq_band_from_params(ParamMap{{"b1_on", 0.5}}, 0).on);
  EXPECT_TRUE(eq_band_from_params(ParamMap{{"b1_on", 0.51}}, 0).on);
  EXPECT_TRUE(eq_band_from_params(ParamMap{{"b1_bypass", 0.9}}, 0).bypass);
}

TEST(EqParams, ContinuousValuesPassThroughUnclamped) {
  // Reading leaves these as stored, out of range or not. The limits are applied on writing, where
  // eq_band_param_put turns a gain of 45 into 30 and a frequency of 5 into 10.
  const ParamMap m{{"b7_freq", 5.0}, {"b7_gain", 45.0}, {"b7_q", 100.0}};
  const EqBand b = eq_band_from_params(m, 6);
  EXPECT_EQ(b.freq, 5.0);
  EXPECT_EQ(b.gain, 45.0);
  EXPECT_EQ(b.q, 100.0);
}

TEST(EqParams, PutNormalisesAndClampsToTheRow) {
  struct Case {
    size_t field;
    double value;
    const char* name;
    double stored;
  };
  // Slope 40 is stored as 36, which is 4 away against 8 for 48. A NaN frequency cannot be clamped,
  // so band 2 gets its default of 1000.
  const Case cases[] = {
      {kEqGain, 45.0, "b2_gain", 30.0},          {kEqFreq, 5.0, "b2_freq", 10.0},
      {kEqSlope, 40.0, "b2_slope", 36.0},        {kEqType, 2.5, "b2_type", 3.0},
      {kEqType, 12.0, "b2_type", 7.0},           {kEqOn, 0.7, "b2_on", 1.0},
      {kEqBypass, 0.5, "b2_bypass", 0.0},        {kEqQ, 0.001, "b2_q", 0.05},
      {kEqDynThresh, 9.0, "b2_dyn_thresh", 0.0}, {kEqPlace, -1.0, "b2_place", 0.0},
      {kEqFreq, kNaN, "b2_freq", 1000.0},
  };
  for (const Case& c : cases) {
    ParamMap m;
    eq_band_param_put(m, 1, c.field, c.value);
    // The map started empty, so one entry shows that the put fills in no other row of the band.
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m.at(c.name), c.stored) << c.name << " " << c.value;
  }
}

TEST(EqParams, SetWritesANumberOrNullAndReplaces) {
  nlohmann::json obj = nlohmann::json::object();
  eq_band_param_set(4, obj, kEqGain, 3.5);
  EXPECT_EQ(obj["b5_gain"], 3.5);
  eq_band_param_set(4, obj, kEqGain, -2.0);
  EXPECT_EQ(obj["b5_gain"], -2.0);
  // JSON has no number for infinity or NaN, so a value that is not finite is written as null.
  eq_band_param_set(4, obj, kEqFreq, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(obj["b5_freq"].is_null());
  eq_band_param_set(4, obj, kEqQ, kNaN);
  EXPECT_TRUE(obj["b5_q"].is_null());
  // Unclamped: the panel collects raw values.
  eq_band_param_set(0, obj, kEqGain, 99.0);
  EXPECT_EQ(obj["b1_gain"], 99.0);
  // Four distinct keys: b5_gain, b5_freq, b5_q and b1_gain. The second write of b5_gain replaced
  // the first.
  EXPECT_EQ(obj.size(), 4u);
}

TEST(EqParams, SetupWritesTheTypeDefaultsAndLeavesOn) {
  // Gain and slope start away from their defaults, so the 0 and 12 expected below can only come
  // from the setup overwriting them.
  ParamMap m{{"b9_on", 1.0}, {"b9_gain", 7.0}, {"b9_slope", 48.0}};
  eq_band_setup(m, 8, kEqNotch, 2500.0);
  const EqBand b = eq_band_from_params(m, 8);
  EXPECT_TRUE(b.on);
  EXPECT_EQ(b.type, kEqNotch);
  EXPECT_EQ(b.freq, 2500.0);
  EXPECT_EQ(b.gain, 0.0);
  // The Q depends on the type: a notch is set up at 4, not at the 1 an untouched band reads.
  EXPECT_EQ(b.q, 4.0);
  EXPECT_EQ(b.slope, 12.0);
  EXPECT_EQ(b.dyn_thresh, -30.0);
}

TEST(EqParams, NeedsMigration) {
  // A map counts as current when it holds b1_on, even at 0, and no old filter key. An empty map
  // therefore needs migration, and so does one with lp_freq beside b1_on.
  EXPECT_TRUE(eq_needs_migration(ParamMap{}));
  EXPECT_TRUE(eq_needs_migration(ParamMap{{"b1_gain", 3.0}}));
  EXPECT_TRUE(eq_needs_migration(ParamMap{{"b1_on", 0.0}, {"lp_freq", 9000.0}}));
  EXPECT_FALSE(eq_needs_migration(ParamMap{{"b1_on", 0.0}, {"b2_gain", 3.0}}));
}

TEST(EqParams, MigratesTheThreeBandLayout) {
  // With no b1_on, this is read as the older three-band form.
  ParamMap m{{"b1_gain", 3.0}, {"b1_freq", 250.0}, {"mystery", 1.0}};
  eq_migrate_params(m);
  // Migration leaves one entry for each row of the table and drops names the table does not have.
  EXPECT_EQ(m.size(), 244u);
  EXPECT_FALSE(m.contains("mystery"));
  const EqBand b1 = eq_band_from_params(m, 0);
  // The old map had no switch to copy: the band with stored values comes out on, while bands 2 and
  // 3, which had none, stay off at their default frequencies.
  EXPECT_TRUE(b1.on);
  EXPECT_EQ(b1.type, kEqBell);
  EXPECT_EQ(b1.freq, 250.0);
  EXPECT_EQ(b1.gain, 3.0);
  EXPECT_EQ(b1.q, 1.0);
  const EqBand b2 = eq_band_from_params(m, 1);
  const EqBand b3 = eq_band_from_params(m, 2);
  EXPECT_FALSE(b2.on);
  EXPECT_FALSE(b3.on);
  EXPECT_EQ(b2.freq, 1000.0);
  EXPECT_EQ(b3.freq, 3500.0);
}

TEST(EqParams, MigratesOldFixedFiltersOntoTheirBands) {
  ParamMap m{{"hp_on", 1.0}, {"hp_freq", 60.0}, {"hs_gain", -4.0}, {"lp_freq", 9000.0}};
  eq_migrate_params(m);
  // The old filters land at fixed indices: hp at 3, ls at 4, hs at 5 and lp at 6.
  const EqBand hp = eq_band_from_params(m, 3);
  EXPECT_TRUE(hp.on);
  EXPECT_EQ(hp.type, kEqLowCut);
  EXPECT_EQ(hp.freq, 60.0);
  // 1/sqrt(2) is the Q of a second-order filter with no peak at its corner. The tolerance leaves
  // room for a few roundings in the last bit.
  EXPECT_NEAR(hp.q, 0.7071067811865476, 1e-15);
  const EqBand hs = eq_band_from_params(m, 5);
  // No hs_on was stored, yet the shelf comes out on with its gain of -4 dB.
  EXPECT_TRUE(hs.on);
  EXPECT_EQ(hs.type, kEqHighShelf);
  // Without hs_freq the filter takes the default frequency of the band it moves to.
  EXPECT_EQ(hs.freq, 8000.0);
  EXPECT_EQ(hs.gain, -4.0);
  const EqBand lp = eq_band_from_params(m, 6);
  EXPECT_FALSE(lp.on);  // lp_on absent: off, but set up at its old frequency
  EXPECT_EQ(lp.type, kEqHighCut);
  EXPECT_EQ(lp.freq, 9000.0);
  // ls was never named: band 5 keeps its defaults.
  const EqBand ls = eq_band_from_params(m, 4);
  EXPECT_FALSE(ls.on);
  EXPECT_EQ(ls.type, kEqBell);
  EXPECT_EQ(ls.freq, 120.0);
}

TEST(EqParams, MigrationKeepsTwentyFourBandMapsAndAddsTheOldFilter) {
  // b1_on marks the 24-band form, so only the leftover lp_on has to move and the stored bands must
  // survive as they are.
  ParamMap m{{"b1_on", 1.0}, {"b1_gain", 5.0}, {"b2_on", 1.0}, {"b2_type", 2.0}, {"lp_on", 1.0}};
  eq_migrate_params(m);
  EXPECT_EQ(m.at("b1_on"), 1.0);
  EXPECT_EQ(m.at("b1_gain"), 5.0);
  EXPECT_EQ(m.at("b2_type"), 2.0);
  const EqBand lp = eq_band_from_params(m, 6);
  EXPECT_TRUE(lp.on);
  EXPECT_EQ(lp.type, kEqHighCut);
  EXPECT_EQ(lp.freq, 18000.0);
  // An old filter key beside b1_on is what calls for migration, so none may be left behind.
  EXPECT_FALSE(m.contains("lp_on"));
}

}  // namespace
}  // namespace vq
