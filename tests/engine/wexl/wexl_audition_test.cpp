// The slice audition lookup: which note a request plays and for how long.
#include "engine/wexl/wexl_audition.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/wexl/slice_list.h"

namespace vq {
namespace {

// Slice i starts at 10·i seconds and lasts lengths[i] seconds (whole starts keep the spans exact).
DeviceSnapshot wexl_with(std::initializer_list<double> lengths, std::optional<double> selected) {
  SliceList list;
  list.source = "/rec/a.wav";
  for (double len : lengths) {
    Slice s;
    s.s = 10.0 * static_cast<double>(list.slices.size());
    s.e = s.s + len;
    list.slices.push_back(s);
  }
  DeviceSnapshot snap;
  snap.kind = "wexl";
  snap.state = write_slice_list(list);
  if (selected) snap.params["slice"] = *selected;
  return snap;
}

TEST(WexlAudition, NoteAndLengthFollowTheArgumentsAndTheSlices) {
  // Slice lengths: 0 → 0.5 s, 1 → 0.05 s, 2 → 1.25 s, 3 → 9 s.
  const auto lengths = {0.5, 0.05, 1.25, 9.0};
  const struct {
    const char* args;
    std::optional<double> selected;
    std::optional<std::pair<uint8_t, double>> want;
  } cases[] = {
      {R"({"slice": 2})", 0.0, {{38, 1.25}}},              // cut 2 on D2, its own length
      {R"({"note": 60})", 2.0, {{60, 1.25}}},              // the selected cut's length
      {R"({"note": 60, "slice": 3})", 2.0, {{60, 1.25}}},  // a note wins; "slice" is not looked at
      {R"({"note": 60})", std::nullopt, {{60, 0.5}}},      // no parameter: cut 0
      {R"({"note": 60})", 2.9, {{60, 1.25}}},              // the fraction is dropped
      {R"({"note": 60})", -4.0, {{60, 0.5}}},              // below 0 counts as 0
      {R"({"note": 60})", 30.0, {{60, 4.0}}},              // past the last cut: the last, clamped to 4 s
      {R"({"note": 300})", 0.0, {{127, 0.5}}},
      {R"({"note": 0})", 0.0, {{0, 0.5}}},
      {R"({"slice": 1})", 0.0, {{37, 0.1}}},  // 50 ms lasts 0.1 s
      {R"({"slice": 3})", 0.0, {{39, 4.0}}},
      {R"({"slice": 10})", 0.0, {{46, 4.0}}},  // the note counts on; the length is the last cut's
      {R"({"slice": 91})", 0.0, {{127, 4.0}}},
      {R"({"slice": 500})", 0.0, {{127, 4.0}}},
      {R"({"note": -3, "slice": 2})", 0.0, {{38, 1.25}}},  // a note that is no whole number falls through
      {R"({"note": 61.0, "slice": 0})", 2.0, {{36, 0.5}}},
      {R"({"slice": 2.5})", 0.0, std::nullopt},
      {R"({"slice": 2.0})", 0.0, std::nullopt},
      {R"({"slice": -1})", 0.0, std::nullopt},
      {R"({"slice": "2"})", 0.0, std::nullopt},
      {R"({"note": "60"})", 0.0, std::nullopt},
      {R"({})", 0.0, std::nullopt},
      {R"([60])", 0.0, std::nullopt},
  };
  for (const auto& c : cases) {
    const DeviceSnapshot snap = wexl_with(lengths, c.selected);
    EXPECT_EQ(wexl_audition_note(snap, Json::parse(c.args)), c.want) << c.args;
  }
}

TEST(WexlAudition, ArgumentsBuiltInCodeCountLikeParsedOnes) {
  const DeviceSnapshot snap = wexl_with({0.5, 0.75}, 0.0);
  const auto got = wexl_audition_note(snap, Json{{"slice", 1}});  // a signed integer in the JSON value
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, 37);
  EXPECT_EQ(got->second, 0.75);
}

TEST(WexlAudition, WithoutSlicesNothingPlays) {
  DeviceSnapshot snap = wexl_with({}, 0.0);
  EXPECT_EQ(wexl_audition_note(snap, Json{{"note", 60}}), std::nullopt);  // empty list
  snap.state.reset();
  EXPECT_EQ(wexl_audition_note(snap, Json{{"slice", 0}}), std::nullopt);  // no state
  snap.state = R"({"slices":[{"s":0.0}]})";                               // a slice without its end
  EXPECT_EQ(wexl_audition_note(snap, Json{{"slice", 0}}), std::nullopt);
  snap.state = "not json";
  EXPECT_EQ(wexl_audition_note(snap, Json{{"note", 60}}), std::nullopt);
}

TEST(WexlAudition, ABackwardsOrUnknownSpanPlaysTheShortestLength) {
  DeviceSnapshot snap;
  snap.state = R"({"slices":[{"s":2.0,"e":1.0},{"s":null,"e":1.0}]})";
  for (int slice : {0, 1}) {
    const auto got = wexl_audition_note(snap, Json{{"slice", slice}});
    ASSERT_TRUE(got) << slice;
    EXPECT_EQ(got->second, 0.1) << slice;
  }
}

}  // namespace
}  // namespace vq
