// eq_band_add: replies, argument forms, errors, the search for a free band and migration.
#include "engine/dsp/eq/eq_command.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/catalog.h"
#include "engine/dsp/eq/eq_params.h"

namespace vq {
namespace {

// Starts from the full default map with the track left unset, so each test changes only the
// entries it is about.
DeviceSnapshot fresh_eq() {
  DeviceSnapshot s;
  s.kind = "eq";
  s.label = "eq";
  s.params = builtin_default_params("eq");
  return s;
}

Json args(const char* text) { return Json::parse(text); }

TEST(EqBandAdd, FreqAloneTakesBandOneAsABell) {
  DeviceSnapshot s = fresh_eq();
  const CommandReply reply = eq_band_add(s, args(R"({"freq": 1000})"));
  ASSERT_TRUE(reply.is_value());
  const Json expected =
      args(R"({"band": 1, "prefix": "b1", "plugin": "plugin", "type": "bell", "freq": 1000.0,
      "gain": 0.0, "q": 1.0, "slope": 12.0, "dyn_thresh": -30.0, "dyn_range": 0.0, "place": "stereo"})");
  // The whole object is compared, so an extra or missing reply key fails as well as a wrong value.
  EXPECT_EQ(reply.json(), expected);
  // The index here counts from 0 while the reply and the key names count from 1: index 0 reads the
  // b1_ entries.
  const EqBand b = eq_band_from_params(s.params, 0);
  EXPECT_TRUE(b.on);
  EXPECT_FALSE(b.bypass);
  EXPECT_EQ(b.freq, 1000.0);
  // A write under a key the defaults do not have would push the map past 244 entries.
  EXPECT_EQ(s.params.size(), 244u);
}

// Names match whatever their case or separators, and a number selects a type or placement by
// position: 2.5 rounds up to 3 (low_cut), while 9 and 7 are held at the last entries, tilt and
// side. An unusable gain or q falls back to its default instead of failing, unlike a bad type or
// place.
TEST(EqBandAdd, ArgumentFormsAndNormalising) {
  struct Case {
    const char* args;
    const char* type;
    const char* place;
    double freq, gain, q, slope;
  };
  // When q is not given it depends on the type: 0.7071 for cuts and shelves, 4 for the notch, 0.5
  // for tilt and 1 for the bell. Numbers out of range are pulled in: freq 50000 becomes 30000 and
  // 1.5 becomes 10, gain -45 becomes -30, q 100 becomes 40. A slope of 30 lies midway between the
  // steps 24 and 36 and goes to the lower one.
  const Case cases[] = {
      {R"({"freq": 80, "type": "High-Pass"})", "low_cut", "stereo", 80, 0, 0.7071067811865476, 12},
      {R"({"freq": 80, "type": "HPF"})", "low_cut", "stereo", 80, 0, 0.7071067811865476, 12},
      {R"({"freq": 80, "type": 3})", "low_cut", "stereo", 80, 0, 0.7071067811865476, 12},
      {R"({"freq": 5000, "type": 9})", "tilt", "stereo", 5000, 0, 0.5, 12},
      {R"({"freq": 5000, "type": 2.5})", "low_cut", "stereo", 5000, 0, 0.7071067811865476, 12},
      {R"({"freq": 5000, "type": "Low Shelf", "gain": 4})", "low_shelf", "stereo", 5000, 4,
       0.7071067811865476, 12},
      {R"({"freq": 5000, "type": "notch"})", "notch", "stereo", 5000, 0, 4.0, 12},
      {R"({"freq": 5000, "type": null, "place": null})", "bell", "stereo", 5000, 0, 1.0, 12},
      {R"({"freq": 5000, "place": "Centre"})", "bell", "mid", 5000, 0, 1.0, 12},
      {R"({"freq": 5000, "place": 7})", "bell", "side", 5000, 0, 1.0, 12},
      {R"({"freq": 5000, "place": "L"})", "bell", "left", 5000, 0, 1.0, 12},
      {R"({"freq": 50000})", "bell", "stereo", 30000, 0, 1.0, 12},
      {R"({"freq": 100, "slope": 30, "type": "lp"})", "high_cut", "stereo", 100, 0, 0.7071067811865476, 24},
      {R"({"freq": 100, "gain": -45, "q": 100})", "bell", "stereo", 100, -30, 40, 12},
      {R"({"freq": 100, "gain": "loud", "q": [1]})", "bell", "stereo", 100, 0, 1.0, 12},
      {R"({"freq": 1.5})", "bell", "stereo", 10, 0, 1.0, 12},
  };
  for (const Case& c : cases) {
    // A new snapshot per row keeps band 1 free, which the b1_ lookups below depend on.
    DeviceSnapshot s = fresh_eq();
    const CommandReply reply = eq_band_add(s, args(c.args));
    // Must stop the test on failure, since json() is read next; error_text() is asked for only
    // when the reply is an error.
    ASSERT_TRUE(reply.is_value()) << c.args << ": " << (reply.is_error() ? reply.error_text() : "");
    const Json& j = reply.json();
    EXPECT_EQ(j["type"], c.type) << c.args;
    EXPECT_EQ(j["place"], c.place) << c.args;
    EXPECT_EQ(j["freq"], c.freq) << c.args;
    EXPECT_EQ(j["gain"], c.gain) << c.args;
    EXPECT_EQ(j["q"], c.q) << c.args;
    EXPECT_EQ(j["slope"], c.slope) << c.args;
    // The reply is what the map holds.
    EXPECT_EQ(s.params.at("b1_freq"), c.freq) << c.args;
    EXPECT_EQ(s.params.at("b1_slope"), c.slope) << c.args;
  }
}

TEST(EqBandAdd, DynamicSettingsAreStoredClamped) {
  DeviceSnapshot s = fresh_eq();
  const CommandReply reply = eq_band_add(s, args(R"({"freq": 300, "dyn_thresh": -120, "dyn_range": 12.5})"));
  ASSERT_TRUE(reply.is_value());
  // -120 is held at the floor of -90, while 12.5 is in range and comes back as given, so clamping
  // does not also round to whole numbers.
  EXPECT_EQ(reply.json()["dyn_thresh"], -90.0);
  EXPECT_EQ(reply.json()["dyn_range"], 12.5);
}

TEST(EqBandAdd, ErrorsLeaveTheMapUntouched) {
  const std::string types = "bell, low_shelf, high_shelf, low_cut, high_cut, notch, band_pass, tilt";
  const std::string places = "stereo, left, right, mid, side";
  // Arguments that are not an object, such as [1000], are reported as a missing freq, and the
  // string "1000" is not converted to a number. "low-cut" fails as a placement although it would
  // be a valid type, so the two name lists stay separate. The rejected name is quoted back as it
  // was written, including non-ASCII letters.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"freq": 5000, "type": "shelf"})", "unknown band type 'shelf'. Use one of: " + types},
      {R"({"freq": 5000, "type": "Über"})", "unknown band type 'Über'. Use one of: " + types},
      {R"({"freq": 5000, "type": true})", "'type' must be a name"},
      {R"({"freq": 5000, "type": {"a": 1}})", "'type' must be a name"},
      {R"({"freq": 5000, "place": "mid side"})", "unknown placement 'mid side'. Use one of: " + places},
      {R"({"freq": 5000, "place": "low-cut"})", "unknown placement 'low-cut'. Use one of: " + places},
      {R"({"freq": 5000, "place": false})", "'place' must be a name"},
      {R"({"type": "bell"})", "missing number 'freq'"},
      {R"({"freq": "1000"})", "missing number 'freq'"},
      {R"({"freq": null})", "missing number 'freq'"},
      {R"([1000])", "missing number 'freq'"},
      {R"("freq")", "missing number 'freq'"},
      // Read in the order type, place, freq: the first failure is reported.
      {R"({"type": "x", "place": "y"})", "unknown band type 'x'. Use one of: " + types},
      {R"({"place": "y"})", "unknown placement 'y'. Use one of: " + places},
  };
  for (const auto& [a, sentence] : cases) {
    DeviceSnapshot s = fresh_eq();
    s.params["hp_on"] = 1.0;  // would be migrated if the command got that far
    // Copied after hp_on is added, so the comparison at the end catches a premature migration as
    // well as a stray band write.
    const ParamMap before = s.params;
    const CommandReply reply = eq_band_add(s, args(a));
    ASSERT_TRUE(reply.is_error()) << a;
    EXPECT_EQ(reply.error_text(), sentence) << a;
    EXPECT_EQ(s.params, before) << a;
  }
}

TEST(EqBandAdd, TakesTheFirstBandThatIsOff) {
  DeviceSnapshot s = fresh_eq();
  s.params["b1_on"] = 1.0;
  s.params["b2_on"] = 1.0;
  s.params["b2_bypass"] = 1.0;  // bypassed still counts as taken
  const CommandReply reply = eq_band_add(s, args(R"({"freq": 440, "type": "bp"})"));
  ASSERT_TRUE(reply.is_value());
  EXPECT_EQ(reply.json()["band"], 3);
  EXPECT_EQ(reply.json()["prefix"], "b3");
  // The map stores the type as its number, while the reply gives its name.
  EXPECT_EQ(s.params.at("b3_type"), kEqBandPass);
  EXPECT_EQ(s.params.at("b3_on"), 1.0);
  // Only the chosen band may be switched on; the next free one stays off.
  EXPECT_EQ(s.params.at("b4_on"), 0.0);

  // A band above the first 0.5 is on; exactly 0.5 is on too (the free test is "below 0.5").
  s.params["b3_on"] = 0.5;
  const CommandReply next = eq_band_add(s, args(R"({"freq": 440})"));
  // Band 3 at 0.5 is skipped, so the search moves on to band 4.
  EXPECT_EQ(next.json()["band"], 4);
}

TEST(EqBandAdd, AllBandsInUse) {
  DeviceSnapshot s = fresh_eq();
  // Key names come from the band specs, so the loop follows kEqBands; the 24 in the expected
  // message is fixed text and has to be changed by hand if the count changes.
  for (size_t i = 0; i < kEqBands; ++i) s.params[std::string(eq_band_spec(i, kEqOn).name)] = 1.0;
  const ParamMap before = s.params;
  const CommandReply reply = eq_band_add(s, args(R"({"freq": 440})"));
  ASSERT_TRUE(reply.is_error());
  // The three escaped bytes are a UTF-8 dash. The space after \x94 matters: a hex digit there
  // would be read as part of the escape.
  EXPECT_EQ(reply.error_text(), "all 24 EQ bands are in use \xE2\x80\x94 turn one off first (bN_on = 0)");
  EXPECT_EQ(s.params, before);
}

TEST(EqBandAdd, MigratesOldMapsFirst) {
  DeviceSnapshot s;
  s.kind = "eq";
  // Built by hand instead of with fresh_eq(), so the map holds old keys only and the b1_ to b24_
  // entries have to come from the command.
  s.params = {{"hp_on", 1.0}, {"hp_freq", 60.0}};
  const CommandReply reply = eq_band_add(s, args(R"({"freq": 2000, "type": "hs", "gain": 3})"));
  ASSERT_TRUE(reply.is_value());
  // The old high-pass lands in band 4 (index 3 below), which leaves band 1 free for the new band.
  // Searching before migrating could pick a band without knowing what the old settings will
  // occupy.
  EXPECT_EQ(reply.json()["band"], 1);
  EXPECT_FALSE(s.params.contains("hp_on"));
  const EqBand hp = eq_band_from_params(s.params, 3);
  EXPECT_TRUE(hp.on);
  EXPECT_EQ(hp.type, kEqLowCut);
  EXPECT_EQ(hp.freq, 60.0);
  // Bands 2 and 3 are neither migrated into nor added, so they must show their defaults: off,
  // bell, at 1000 and 3500 Hz.
  for (size_t i : {1u, 2u}) {
    const EqBand b = eq_band_from_params(s.params, i);
    EXPECT_FALSE(b.on);
    EXPECT_EQ(b.type, kEqBell);
  }
  EXPECT_EQ(eq_band_from_params(s.params, 1).freq, 1000.0);
  EXPECT_EQ(eq_band_from_params(s.params, 2).freq, 3500.0);
  const EqBand added = eq_band_from_params(s.params, 0);
  EXPECT_TRUE(added.on);
  EXPECT_EQ(added.type, kEqHighShelf);
  EXPECT_EQ(added.gain, 3.0);
}

TEST(EqBandAdd, ReplyCarriesTheSnapshotTrack) {
  DeviceSnapshot s = fresh_eq();
  s.track = "drums bus";
  const CommandReply reply = eq_band_add(s, args(R"({"freq": 100})"));
  // With no track set, the same key holds the word "plugin", as the first test shows.
  EXPECT_EQ(reply.json()["plugin"], "drums bus");
}

}  // namespace
}  // namespace vq
