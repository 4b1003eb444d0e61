// The framework's parameter roads of a bound device: a map, the whole set by index and a single value
// land in the binding and reach apply_params, a refused value changes nothing, and a device that waits for
// its first map declines single values until then.
#include "engine/bound_device.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalog.h"

namespace vq {
namespace {

// The limiter's row, remembering what apply_params saw of its first two rows.
struct Probe final : BoundDevice<> {
  // One entry per apply_params call, holding rows 0 and 1 as the binding stored them, so the size
  // of this vector is the number of applies so far.
  std::vector<std::pair<double, double>> applied;
  bool wait_for_map = false;
  bool map_seen = false;

  explicit Probe(bool wait) : wait_for_map(wait) {
    bound = ParamBinding("limiter", ParamPolicy::FiniteOrDefault);
  }
  void set_sample_rate(float, uint32_t) override {}
  void reset() override {}
  void apply_params() override {
    applied.emplace_back(bound[0], bound[1]);
    map_seen = true;
  }
  // Built with wait = true, the probe declines single values until apply_params has run once; with
  // false it takes them from the start.
  bool takes_single_values() const override { return !wait_for_map || map_seen; }
};

TEST(BoundDevice, BothRoadsLandInTheBindingAndApplyOnce) {
  Probe d(false);
  const DeviceSpec* spec = builtin_spec("limiter");
  ASSERT_NE(spec, nullptr);
  ParamMap map = builtin_default_params("limiter");
  // The default map has an entry for this row, so the result of find is written through without a
  // check against end().
  map.find(std::string(spec->params[0].name))->second = -7.0;
  map.erase(std::string(spec->params[1].name));
  d.set_params(map);
  ASSERT_EQ(d.applied.size(), 1u);
  EXPECT_EQ(d.applied[0].first, -7.0);
  EXPECT_EQ(d.applied[0].second, spec->params[1].def) << "a missing name takes the row's default";

  // NaN is taken, not refused: the call returns true and applies, and row 1 ends at its default
  // because the binding was made with FiniteOrDefault. A refusal would return false and leave
  // applied at 1 entry.
  EXPECT_TRUE(d.set_param(1, std::numeric_limits<double>::quiet_NaN()));
  ASSERT_EQ(d.applied.size(), 2u);
  EXPECT_EQ(d.applied[1].second, spec->params[1].def) << "the single value goes through the row's policy";

  // size() is the first index past the last row, so this pins the boundary itself.
  EXPECT_FALSE(d.set_param(spec->params.size(), 1.0));
  EXPECT_EQ(d.applied.size(), 2u) << "an index past the row applies nothing";
}

TEST(BoundDevice, ADeviceWaitingForItsFirstMapDeclinesSingleValuesUntilThen) {
  Probe d(true);
  EXPECT_FALSE(d.set_param(0, -3.0));
  EXPECT_TRUE(d.applied.empty());
  EXPECT_EQ(d.bound[0], builtin_spec("limiter")->params[0].def) << "a declined value is not stored";
  d.set_params(builtin_default_params("limiter"));
  EXPECT_TRUE(d.set_param(0, -3.0));
  // One apply comes from the map and one from the value accepted after it; the declined call at
  // the start added none.
  ASSERT_EQ(d.applied.size(), 2u);
  EXPECT_EQ(d.applied[1].first, -3.0);
}

TEST(BoundDevice, TheWholeSetByIndexLandsAsTheMapWithTheSameValuesAndAppliesOnce) {
  const DeviceSpec* spec = builtin_spec("limiter");
  ASSERT_NE(spec, nullptr);
  Probe by_index(true);
  Probe by_map(true);
  ParamMap map = builtin_default_params("limiter");
  std::vector<double> values;
  // Values given by index carry no names, so they must stand in row order. Looking each one up by
  // row name gives that order; walking the map would give the map's own.
  for (const ParamSpec& row : spec->params) values.push_back(map.find(row.name)->second);
  values[0] = -4.5;
  // A non-finite value goes down both roads, so the comparison also shows that they treat it
  // alike.
  values[1] = std::numeric_limits<double>::infinity();
  map.find(std::string(spec->params[0].name))->second = values[0];
  map.find(std::string(spec->params[1].name))->second = values[1];
  EXPECT_TRUE(by_index.set_values(values)) << "taken even before the first map: it is a whole set";
  by_map.set_params(map);
  ASSERT_EQ(by_index.applied.size(), 1u);
  EXPECT_EQ(by_index.applied, by_map.applied);
  EXPECT_EQ(by_index.applied[0].second, spec->params[1].def) << "through the row's policy";
  for (size_t i = 0; i < spec->params.size(); ++i) EXPECT_EQ(by_index.bound[i], by_map.bound[i]) << i;
  EXPECT_TRUE(by_index.set_param(0, -3.0)) << "single values follow as after a map";
}

}  // namespace
}  // namespace vq
