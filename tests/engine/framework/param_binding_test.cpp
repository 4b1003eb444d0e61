// Parameters by index: set_param of every row of every kind (and the whole set by index after a declined
// one) against set_params with the map changed at that row, and the reader's policies.
#include "engine/param_binding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string_view>
#include <vector>

#include "engine/catalog.h"
#include "engine/factory.h"
#include "engine/moravel/moravel_device.h"
#include "engine/standin.h"
#include "engine/yorl/yorl_synth.h"
#include "tests/engine/framework/alloc_count.h"

namespace vq {
namespace {

constexpr uint32_t kBlock = 256;

// Two devices of one kind fed the same signal and notes; one moves by set_param, the other by set_params.
struct Pair {
  std::string_view kind;
  std::unique_ptr<Device> by_index;
  std::unique_ptr<Device> by_map;
  ParamMap map;
  std::vector<float> l1, r1, l2, r2;
  uint64_t frame = 0;

  explicit Pair(std::string_view kind_id)
      : kind(kind_id),
        by_index(make_device(kind)),
        by_map(make_device(kind)),
        map(builtin_default_params(kind)) {
    for (Device* d : {by_index.get(), by_map.get()}) {
      d->set_sample_rate(48000.0f, kBlock);
      d->set_params(map);
    }
  }

  // What the shell does after a declined index: the whole set by catalog index, the map for a device
  // that reads only maps.
  void give_all() {
    const DeviceSpec* spec = builtin_spec(kind);
    std::vector<double> values;
    for (const ParamSpec& row : spec->params) values.push_back(map.find(row.name)->second);
    if (!by_index->set_values(values)) by_index->set_params(map);
  }

  // One block through both; true when the outputs match bit for bit.
  bool run_block() {
    for (auto* v : {&l1, &r1, &l2, &r2}) v->resize(kBlock);
    for (uint32_t i = 0; i < kBlock; ++i) {
      const uint64_t n = frame + i;
      // Loud bursts, a quiet stretch and silence every 2048 samples, so envelopes open, hold and close.
      const uint64_t k = n % 2048;
      const float level = k < 500 ? 0.9f : k < 1000 ? 0.02f : 0.0f;
      const float t = static_cast<float>(n % 48000);
      l1[i] = l2[i] = level * std::sin(0.02f * t + 0.000004f * t * t);
      r1[i] = r2[i] = level * std::sin(0.031f * t);
    }
    BlockEvent notes[2] = {{0, 0x90, static_cast<uint8_t>(36 + (frame / kBlock) % 24), 100, 3},
                           {kBlock / 2, 0x80, static_cast<uint8_t>(36 + (frame / kBlock + 23) % 24), 0, 3}};
    ProcessContext ctx;
    ctx.sample_rate = 48000.0f;
    ctx.playing = true;
    ctx.position = frame;
    if ((frame / kBlock) % 4 == 0) ctx.events = notes;
    ctx.tempo = 124.0;
    by_index->process(l1, r1, ctx);
    by_map->process(l2, r2, ctx);
    frame += kBlock;
    return std::memcmp(l1.data(), l2.data(), kBlock * sizeof(float)) == 0 &&
           std::memcmp(r1.data(), r2.data(), kBlock * sizeof(float)) == 0;
  }
};

TEST(ParamBinding, SetParamOfEveryRowMatchesSetParamsWithThatRowChanged) {
  for (const DeviceSpec& spec : builtin_specs()) {
    SCOPED_TRACE(std::string(spec.id));
    Pair pair(spec.id);
    ASSERT_TRUE(pair.by_index);
    ASSERT_TRUE(pair.run_block());
    size_t taken = 0;
    // A value inside the range, the maximum, the minimum, then back to the default, so a move away and
    // back (smoother targets, first-call paths, switches and choices) is covered.
    for (int pass = 0; pass < 4; ++pass) {
      for (size_t i = 0; i < spec.params.size(); ++i) {
        const ParamSpec& row = spec.params[i];
        const double v = pass == 0   ? row.min + 0.37 * (row.max - row.min)
                         : pass == 1 ? row.max
                         : pass == 2 ? row.min
                                     : row.def;
        pair.map.find(row.name)->second = v;
        bool taken_now;
        {
          const test::AllocationScope scope;
          // A move through another value first, as two host events within one block: only the last
          // value may count, as it does when the shell hands the whole map over once.
          const double passing = row.min + 0.81 * (row.max - row.min);
          taken_now = pair.by_index->set_param(i, passing);
          if (taken_now) taken_now = pair.by_index->set_param(i, v);
          EXPECT_EQ(scope.count(), 0u) << row.name;
        }
        if (taken_now) {
          ++taken;
        } else {
          pair.give_all();  // the shell's contract for a declined index
        }
        pair.by_map->set_params(pair.map);
        for (int b = 0; b < 8; ++b)  // one whole cycle of the test signal
          ASSERT_TRUE(pair.run_block()) << "after set_param(" << i << " " << row.name << ", " << v << ")";
      }
    }
    // Several rows moved within one block, as the shell applies a block's changes before one process.
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed] {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      return seed >> 33;
    };
    for (int round = 0; round < 48; ++round) {
      bool declined = false;
      for (int k = 0; k < 3; ++k) {
        const size_t i = next() % spec.params.size();
        const ParamSpec& row = spec.params[i];
        const double v = row.min + static_cast<double>(next() % 1001) / 1000.0 * (row.max - row.min);
        pair.map.find(row.name)->second = v;
        declined |= !pair.by_index->set_param(i, v);
      }
      if (declined) pair.give_all();
      pair.by_map->set_params(pair.map);
      for (int b = 0; b < 2; ++b) ASSERT_TRUE(pair.run_block()) << "after round " << round;
    }
    EXPECT_FALSE(pair.by_index->set_param(spec.params.size(), 0.0)) << "an index past the row is declined";
    EXPECT_TRUE(pair.run_block()) << "a declined index leaves the device unchanged";
    // A built device takes its rows by index; only a stand-in leaves them all to the map, and a kind
    // that takes complete set-ups from the main thread declines every row.
    if (dynamic_cast<const StandinDevice*>(pair.by_index.get()) == nullptr &&
        kind_hooks(spec.id).setup_message == nullptr) {
      EXPECT_GT(taken, 0u) << "no row of a built device is taken by index";
    }
  }
}

// Every device that takes the whole set by index lands where the same values through the map land,
// a quarter of the rows moved at a time; one that reads only maps says so every time.
TEST(ParamBinding, TheWholeSetByIndexMatchesTheMapWithTheSameValues) {
  std::set<std::string_view> by_index;
  for (const DeviceSpec& spec : builtin_specs()) {
    SCOPED_TRACE(std::string(spec.id));
    Pair pair(spec.id);
    ASSERT_TRUE(pair.run_block());
    uint64_t seed = 0xD1B54A32D192ED03ull;
    auto next = [&seed] {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      return seed >> 33;
    };
    bool takes = true;
    for (int round = 0; takes && round < 12; ++round) {
      std::vector<double> values;
      for (const ParamSpec& row : spec.params) {
        double v = pair.map.find(row.name)->second;
        if (next() % 4 == 0) v = row.min + static_cast<double>(next() % 1001) / 1000.0 * (row.max - row.min);
        pair.map.find(row.name)->second = v;
        values.push_back(v);
      }
      {
        const test::AllocationScope scope;
        takes = pair.by_index->set_values(values);
        EXPECT_EQ(scope.count(), 0u) << "round " << round;
      }
      if (!takes) {
        EXPECT_EQ(round, 0) << "a device takes the whole set always or never";
        pair.by_index->set_params(pair.map);
      }
      pair.by_map->set_params(pair.map);
      for (int b = 0; b < 2; ++b) ASSERT_TRUE(pair.run_block()) << "after round " << round;
    }
    if (takes) by_index.insert(spec.id);
  }
  // A bound device of the framework, Yorl, a rack-unit row, Moravel, the EQ and the families' own.
  for (const std::string_view kind :
       {"compressor", "yorl", "ott", "moravel", "eq", "nolla", "wexl", "thessel", "sampled"})
    EXPECT_TRUE(by_index.contains(kind)) << kind << " takes the whole set by index";
  // And every other built device: a declined change never falls back to a read of the map by name.
  for (const DeviceSpec& spec : builtin_specs()) {
    const std::unique_ptr<Device> device = make_device(spec.id);
    if (dynamic_cast<const StandinDevice*>(device.get()) != nullptr) continue;
    if (kind_hooks(spec.id).setup_message != nullptr) continue;  // takes complete set-ups instead
    EXPECT_TRUE(by_index.contains(spec.id)) << spec.id << " takes the whole set by index";
  }
}

// The two synthesisers that clamp what they are given: a value that is not a number lands on the row's
// minimum (Yorl) or default (Moravel), by index as through the map.
TEST(ParamBinding, NotANumberLandsAlikeOnBothRoadsOfTheClampingSynths) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const std::string_view kind : {std::string_view("yorl"), std::string_view("moravel")}) {
    SCOPED_TRACE(std::string(kind));
    const DeviceSpec* spec = builtin_spec(kind);
    ASSERT_NE(spec, nullptr);
    Pair pair(kind);
    ASSERT_TRUE(pair.run_block());
    for (size_t i = 0; i < spec->params.size(); ++i) {
      const ParamSpec& row = spec->params[i];
      pair.map.find(row.name)->second = nan;
      if (!pair.by_index->set_param(i, nan)) pair.give_all();
      pair.by_map->set_params(pair.map);
      double landed = 0.0;
      double expected = 0.0;
      if (const auto* y = dynamic_cast<const YorlSynth*>(pair.by_map.get())) {
        landed = y->value_as_set(i);
        expected = static_cast<float>(row.min);
      } else {
        const auto* m = dynamic_cast<const Moravel*>(pair.by_map.get());
        ASSERT_NE(m, nullptr);
        landed = m->patch()[i];
        expected = static_cast<float>(row.def);
      }
      EXPECT_EQ(landed, expected) << row.name;
      ASSERT_TRUE(pair.run_block()) << "after a NaN at " << row.name;
      pair.map.find(row.name)->second = row.def;
      if (!pair.by_index->set_param(i, row.def)) pair.give_all();
      pair.by_map->set_params(pair.map);
      ASSERT_TRUE(pair.run_block()) << "after " << row.name << " went back to its default";
    }
  }
}

ParamSpec test_row() { return ParamSpec{"freq", "Hz", "", 20.0, 20000.0, 1000.0}; }

TEST(ParamRead, PoliciesForMissingAndNonFiniteValues) {
  const ParamSpec row = test_row();
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    ParamPolicy policy;
    double given;
    double expected;  // NaN: expect a NaN back
  };
  const Case cases[] = {
      {ParamPolicy::AsGiven, 5.0, 5.0},
      {ParamPolicy::AsGiven, inf, inf},
      {ParamPolicy::AsGiven, nan, nan},
      {ParamPolicy::FiniteOrDefault, 5.0, 5.0},
      {ParamPolicy::FiniteOrDefault, inf, 1000},
      {ParamPolicy::FiniteOrDefault, -inf, 1000},
      {ParamPolicy::FiniteOrDefault, nan, 1000},
      {ParamPolicy::ClampedOrDefault, 5.0, 20.0},
      {ParamPolicy::ClampedOrDefault, inf, 20000},
      {ParamPolicy::ClampedOrDefault, nan, 1000},
      {ParamPolicy::ClampedOrDefault, 440.0, 440.0},
      {ParamPolicy::ClampedOrMinimum, nan, 20.0},
      {ParamPolicy::ClampedOrMinimum, -inf, 20.0},
      {ParamPolicy::ClampedOrMinimum, inf, 20000},
      {ParamPolicy::ClampedOrMinimum, 25000.0, 20000},
      {ParamPolicy::ClampedOrMinimum, 440.0, 440.0},
      {ParamPolicy::Clamped, nan, nan},
      {ParamPolicy::Clamped, -inf, 20.0},
      {ParamPolicy::Clamped, 25000.0, 20000},
      {ParamPolicy::Clamped, 440.0, 440.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.policy) << " " << c.given);
    ParamMap map;
    map.emplace("freq", c.given);
    const double got = param_read(map, row, c.policy);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_EQ(got, c.expected);
    }
    EXPECT_EQ(param_read(ParamMap{}, row, c.policy), 1000.0) << "a missing name reads as the default";
  }
}

TEST(ParamBinding, StartsAtTheCatalogDefaultsAndStoresThroughTheRowPolicy) {
  const DeviceSpec* spec = builtin_spec("limiter");
  ASSERT_NE(spec, nullptr);
  std::vector<std::string_view> names;
  for (const ParamSpec& p : spec->params) names.push_back(p.name);
  ParamBinding b("limiter", names, ParamPolicy::FiniteOrDefault);
  ASSERT_EQ(b.size(), spec->params.size());
  for (size_t i = 0; i < b.size(); ++i) EXPECT_EQ(b[i], spec->params[i].def);
  b.set_policy(0, ParamPolicy::AsGiven);
  EXPECT_TRUE(b.set(0, std::numeric_limits<double>::infinity()));
  EXPECT_TRUE(std::isinf(b[0]));
  EXPECT_TRUE(b.set(1, std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(b[1], spec->params[1].def);
  EXPECT_FALSE(b.set(names.size(), 1.0));
  ParamMap map = builtin_default_params("limiter");
  map.erase(std::string(names[2]));
  map.find(names[1])->second = -3.0;
  b.read(map);
  EXPECT_EQ(b[1], -3.0);
  EXPECT_EQ(b[2], spec->params[2].def) << "a missing name reads as the default";
}

TEST(ParamBinding, AReadOfTheNamedRowsKeepsTheOthers) {
  ParamBinding b("phaser", ParamPolicy::Clamped);
  const size_t mix = b.index_of("mix");
  const size_t stages = b.index_of("stages");
  ASSERT_TRUE(b.set(mix, 0.25));
  ParamMap map;
  map.emplace("stages", 1e9);
  map.emplace("no_such_row", 1.0);
  b.read_named(map);
  EXPECT_EQ(b[mix], 0.25) << "a row the map lacks keeps its value";
  EXPECT_EQ(b[stages], b.spec()->params[stages].max) << "a named row goes through its policy";
  b.read(map);
  EXPECT_EQ(b[mix], b.spec()->params[mix].def) << "a whole read takes the default instead";
}

TEST(ParamBinding, RowsByIndexReadAsAMapHoldingExactlyThoseRows) {
  ParamBinding by_rows("phaser", ParamPolicy::Clamped);
  ParamBinding by_map("phaser", ParamPolicy::Clamped);
  const size_t mix = by_rows.index_of("mix");
  const size_t stages = by_rows.index_of("stages");
  const size_t rate = by_rows.index_of("rate_hz");
  for (ParamBinding* b : {&by_rows, &by_map}) {
    b->set_fallback(rate, 0.75);
    ASSERT_TRUE(b->set(rate, 2.0));  // a row neither names is set back to its fallback
  }
  const std::pair<size_t, double> given[] = {{mix, 0.4}, {stages, 1e9}, {by_rows.size(), 1.0}};
  by_rows.read_rows(given);
  by_map.read(ParamMap{{"mix", 0.4}, {"stages", 1e9}});
  for (size_t i = 0; i < by_rows.size(); ++i) {
    EXPECT_EQ(by_rows[i], by_map[i]) << by_rows.spec()->params[i].name;
    EXPECT_EQ(by_rows.floats()[i], by_map.floats()[i]) << by_rows.spec()->params[i].name;
  }
  EXPECT_EQ(by_rows[stages], by_rows.spec()->params[stages].max) << "through the row's policy";
  EXPECT_EQ(by_rows[rate], 0.75);
}

TEST(ParamBinding, ADeclinedRowIsRefusedAndLeftAsItWas) {
  ParamBinding b("phaser");
  const size_t stages = b.index_of("stages");
  const double before = b[stages];
  b.decline(stages);
  EXPECT_FALSE(b.set(stages, before + 2.0));
  EXPECT_EQ(b[stages], before);
  EXPECT_TRUE(b.set(b.index_of("mix"), 0.25));
  ParamMap map = builtin_default_params("phaser");
  map.find("stages")->second = before + 2.0;
  b.read(map);
  EXPECT_EQ(b[stages], before + 2.0) << "a declined row still arrives through the map";
}

TEST(ParamBinding, AdmitAnswersWhatSetWouldStoreAndStoresNothing) {
  ParamBinding b("phaser", ParamPolicy::ClampedOrMinimum);
  const size_t mix = b.index_of("mix");
  const size_t stages = b.index_of("stages");
  b.decline(stages);
  const double before = b[mix];
  EXPECT_EQ(b.admit(mix, 7.0), 1.0) << "through the row's policy";
  EXPECT_EQ(b.admit(mix, std::numeric_limits<double>::quiet_NaN()), 0.0);
  EXPECT_EQ(b[mix], before);
  EXPECT_FALSE(b.admit(stages, 4.0).has_value());
  EXPECT_FALSE(b.admit(b.size(), 0.5).has_value());
  b.store(mix, 0.3);
  EXPECT_EQ(b[mix], 0.3);
  EXPECT_EQ(b.floats()[mix], 0.3f);
}

TEST(ParamBinding, AReadNamesTheRowsItMovedWithTheirValuesBefore) {
  ParamBinding b("phaser");
  ParamMap map = builtin_default_params("phaser");
  const size_t mix = b.index_of("mix");
  const size_t stages = b.index_of("stages");
  const double mix_before = b[mix];
  const double stages_before = b[stages];
  map.find("mix")->second = 0.1 + mix_before / 2.0;
  map.find("stages")->second = stages_before + 2.0;
  std::vector<std::pair<size_t, double>> moved;
  b.read(map, [&moved](size_t i, double before) { moved.emplace_back(i, before); });
  ASSERT_LT(stages, mix);
  const std::vector<std::pair<size_t, double>> expected = {{stages, stages_before}, {mix, mix_before}};
  EXPECT_EQ(moved, expected);
  ASSERT_EQ(b.floats().size(), b.size());
  for (size_t i = 0; i < b.size(); ++i) EXPECT_EQ(b.floats()[i], static_cast<float>(b[i])) << i;
  moved.clear();
  b.read(map, [&moved](size_t i, double before) { moved.emplace_back(i, before); });
  EXPECT_TRUE(moved.empty()) << "the same map again moves nothing";
}

TEST(ParamBinding, AnAssignByIndexReadsAsTheMapWithTheSameValues) {
  const DeviceSpec* spec = builtin_spec("phaser");
  ASSERT_NE(spec, nullptr);
  ParamBinding by_index("phaser", ParamPolicy::ClampedOrMinimum);
  ParamBinding by_name("phaser", ParamPolicy::ClampedOrMinimum);
  std::vector<double> values;
  ParamMap map;
  for (size_t i = 0; i < spec->params.size(); ++i) {
    // Inside the range, above it, and not a number, row by row.
    const ParamSpec& row = spec->params[i];
    const double v = i % 3 == 0   ? row.min + 0.4 * (row.max - row.min)
                     : i % 3 == 1 ? row.max + 5.0
                                  : std::numeric_limits<double>::quiet_NaN();
    values.push_back(v);
    map.emplace(std::string(row.name), v);
  }
  std::vector<size_t> moved;
  by_index.assign(values, [&moved](size_t i, double) { moved.push_back(i); });
  by_name.read(map);
  for (size_t i = 0; i < spec->params.size(); ++i) EXPECT_EQ(by_index[i], by_name[i]) << spec->params[i].name;
  EXPECT_FALSE(moved.empty());
  // A shorter set leaves the rows past it at their defaults, as a map without their names.
  by_index.assign(std::span<const double>(values).first(2));
  map.erase(std::string(spec->params.back().name));
  by_name.read(map);
  EXPECT_EQ(by_index[spec->params.size() - 1], spec->params.back().def);
  EXPECT_EQ(by_name[spec->params.size() - 1], spec->params.back().def);
  EXPECT_EQ(by_index[1], by_name[1]);
}

TEST(ParamBindingDeathTest, NamesThatDifferFromTheCatalogStop) {
  const std::string_view wrong[] = {"gain_db", "release_ms", "ceiling_db"};
  EXPECT_DEATH(ParamBinding("limiter", wrong), "differ");
  EXPECT_DEATH(ParamBinding("no-such-kind", wrong), "no catalog row");
  EXPECT_DEATH((void)ParamBinding("limiter").index_of("ratio"), "no parameter 'ratio'");
}

TEST(ParamRow, FindsANameAtCompileTime) {
  constexpr std::array<std::string_view, 3> names = {"a", "b", "c"};
  static_assert(param_row(names, "c") == 2);
  EXPECT_EQ(param_row(names, "b"), 1u);
}

}  // namespace
}  // namespace vq
