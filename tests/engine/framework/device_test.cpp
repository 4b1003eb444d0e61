// The Device defaults, the note pass-through and ParamMap refills.
#include "engine/device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tap.h"
#include "tests/engine/framework/alloc_count.h"

namespace vq {
namespace {

// Implements only the required operations and process.
class MinimalDevice final : public Device {
 public:
  // The block size is ignored; the rate is just stored, and process never reads it.
  void set_sample_rate(float rate, uint32_t) override { rate_ = rate; }
  // A map without "gain" sets 1.0 instead of keeping the last value, so the result depends on the
  // latest call alone.
  void set_params(const ParamMap& params) override { gain_ = params.count("gain") ? params.at("gain") : 1.0; }
  void process(std::span<float> left, std::span<float> right, const ProcessContext&) override {
    for (auto& x : left) x = static_cast<float>(x * gain_);
    for (auto& x : right) x = static_cast<float>(x * gain_);
  }
  void reset() override {}
  double gain_ = 1.0;
  float rate_ = 48000.0f;
};

// An empty message subtype that MinimalDevice has no handler for, so handle_message has to answer
// through the base class default.
struct OtherMessage final : Message {};

TEST(Device, OptionalOperationsKeepTheirDefaults) {
  MinimalDevice d;
  // A gain of 0.5 is exact in binary, which lets the audio checks at the end compare floats with
  // plain equality.
  d.set_params({{"gain", 0.5}});
  EXPECT_FALSE(d.set_param(0, 0.25));
  EXPECT_DOUBLE_EQ(d.gain_, 0.5);  // a declined change leaves the device unchanged
  EXPECT_EQ(d.latency(), 0u);
  EXPECT_EQ(d.tap(), nullptr);
  EXPECT_FALSE(d.handle_message(OtherMessage{}));
  // These calls return nothing to check. They must be accepted quietly, and the two expectations
  // after them show that neither the tap nor the gain moved.
  d.load_state(std::string("{\"x\":1}"));
  d.load_state(std::nullopt);
  d.set_offline(true);
  // The base class does not keep an offered Tap: tap() still answers null afterwards, so a device
  // that wants one must override both sides.
  d.adopt_tap(Tap::make(1, 16));
  EXPECT_EQ(d.tap(), nullptr);
  EXPECT_DOUBLE_EQ(d.gain_, 0.5);

  std::vector<float> l{1.0f, -2.0f}, r{4.0f, 0.0f};
  d.process(l, r, ProcessContext{});
  EXPECT_EQ(l, (std::vector<float>{0.5f, -1.0f}));
  EXPECT_EQ(r, (std::vector<float>{2.0f, 0.0f}));
}

TEST(Device, DefaultProcessEventsPassesContextThenExtraWhileThereIsRoom) {
  const BlockEvent a{0, 0x90, 60, 100, 3}, b{5, 0x80, 60, 0, 3}, c{7, 0xC0, 12, 0, 2};
  const std::vector<BlockEvent> ctx_events{a, b};
  const std::vector<BlockEvent> extra{c};
  struct Case {
    uint32_t capacity;
    std::vector<BlockEvent> expected;
  };
  // Capacity 1 cuts inside the context events, 2 ends exactly on their boundary, 3 just fits the
  // extra event, and 8 leaves room over, where the count must stop at 3 and not at the capacity.
  const Case cases[] = {{0, {}}, {1, {a}}, {2, {a, b}}, {3, {a, b, c}}, {8, {a, b, c}}};
  for (const Case& tc : cases) {
    MinimalDevice d;
    // One element more than the capacity is allocated as a guard. Its offset of 99 matches no
    // event in the test, so a write past the end shows up; it also keeps the storage non-empty at
    // capacity 0.
    std::vector<BlockEvent> storage(tc.capacity + 1, BlockEvent{99, 0xFF, 0xFF, 0xFF, 0});
    EventList out{storage.data(), 0, tc.capacity};
    ProcessContext ctx;
    ctx.events = ctx_events;
    d.process_events(64, ctx, extra, false, out);
    // This must be fatal, because the loop below indexes the output by the expected size.
    ASSERT_EQ(out.count, tc.expected.size()) << "capacity " << tc.capacity;
    for (size_t i = 0; i < tc.expected.size(); ++i) {
      EXPECT_EQ(out.data[i].offset, tc.expected[i].offset);
      EXPECT_EQ(out.data[i].status, tc.expected[i].status);
      EXPECT_EQ(out.data[i].data1, tc.expected[i].data1);
      EXPECT_EQ(out.data[i].length, tc.expected[i].length);
    }
    EXPECT_EQ(storage[tc.capacity].offset, 99u) << "wrote past the capacity";
  }
}

TEST(Device, DefaultProcessEventsAppendsAfterExistingEntries) {
  MinimalDevice d;
  // One of three slots is already taken, so two of the three extra events fit: data1 64 and 65 are
  // stored and 66 is dropped, while the 0xB0 entry stays first.
  BlockEvent storage[3] = {{1, 0xB0, 1, 2, 3}};
  EventList out{storage, 1, 3};
  const BlockEvent extra[] = {{2, 0x90, 64, 1, 3}, {3, 0x90, 65, 1, 3}, {4, 0x90, 66, 1, 3}};
  d.process_events(16, ProcessContext{}, extra, true, out);
  ASSERT_EQ(out.count, 3u);
  EXPECT_EQ(out.data[0].status, 0xB0);
  EXPECT_EQ(out.data[1].data1, 64);
  EXPECT_EQ(out.data[2].data1, 65);
}

using Pairs = std::vector<std::pair<std::string_view, double>>;

TEST(ParamMapAssign, RefillsOrRebuilds) {
  struct Case {
    const char* what;
    ParamMap before;
    Pairs pairs;
    ParamMap after;
    // True demands that the map's entries keep their addresses. False demands nothing about
    // addresses, just the right contents.
    bool in_place;
  };
  const Case cases[] = {
      {"same names in another order", {{"a", 0}, {"b", 0}}, {{"b", 2}, {"a", 1}}, {{"a", 1}, {"b", 2}}, true},
      {"one name differs", {{"a", 0}, {"b", 0}}, {{"a", 1}, {"c", 3}}, {{"a", 1}, {"c", 3}}, false},
      {"more pairs, later duplicate wins",
       {{"a", 0}, {"b", 0}},
       {{"a", 1}, {"a", 2}, {"b", 5}},
       {{"a", 2}, {"b", 5}},
       false},
      // Equal counts with a repeated name do not name the map's entries: b must not survive.
      {"repeated name at equal count", {{"a", 0}, {"b", 7}}, {{"a", 1}, {"a", 2}}, {{"a", 2}}, false},
      {"empty map, empty list", {}, {}, {}, false},
      {"empty map gets entries", {}, {{"x", 1}}, {{"x", 1}}, false},
      {"fewer pairs", {{"a", 0}, {"b", 0}}, {{"b", 4}}, {{"b", 4}}, false},
      {"emptied", {{"a", 0}}, {}, {}, false},
      {"prefix names", {{"ab", 0}, {"a", 0}}, {{"ab", 1}, {"a", 2}}, {{"a", 2}, {"ab", 1}}, true},
  };
  for (const Case& tc : cases) {
    // The table is const, so the refill works on a copy, and the addresses must be taken from that
    // copy.
    ParamMap map = tc.before;
    std::vector<const double*> nodes;
    // Addresses are recorded in iteration order. A refill that keeps the entries keeps that order
    // too, so the nth address can be compared with the nth entry afterwards.
    for (auto& [k, v] : map) nodes.push_back(&v);
    param_map_assign(map, tc.pairs);
    EXPECT_EQ(map, tc.after) << tc.what;
    if (tc.in_place) {
      size_t i = 0;
      for (auto& [k, v] : map) EXPECT_EQ(&v, nodes[i++]) << tc.what << ": entry " << k << " was replaced";
    }
  }
}

TEST(ParamMapAssign, InPlaceRefillDoesNotAllocate) {
  // Larger than any on-stack scratch a refill may use, to cover the fall-back as well.
  for (size_t count : {3u, 40u, 700u}) {
    ParamMap map;
    std::vector<std::string> names;
    // The pairs hold string views into these strings, so the vector must be complete before pairs
    // is filled and must outlive it.
    for (size_t i = 0; i < count; ++i) names.push_back("p" + std::to_string(i));
    for (const auto& n : names) map[n] = 0.0;
    Pairs pairs;
    // The condition tests i before lowering it, so a count of 3 visits 2, 1, 0 and stops without
    // the unsigned index wrapping into the body.
    for (size_t i = count; i-- > 0;) pairs.emplace_back(names[i], static_cast<double>(i));  // reverse order
    // Opened after the map, names and pairs are built, so that their allocations are not counted.
    // The count is read right after the refill.
    test::AllocationScope scope;
    param_map_assign(map, pairs);
    EXPECT_EQ(scope.count(), 0u) << count << " names";
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(map.at(names[i]), static_cast<double>(i));
  }
}

TEST(ParamMapAssign, RepeatedNameInALongUnsortedListRebuilds) {
  ParamMap map;
  Pairs pairs;
  std::vector<std::string> names;
  for (int i = 0; i < 700; ++i) names.push_back("n" + std::to_string(i));
  for (const auto& n : names) map[n] = -1.0;
  // Stops at 1, giving 699 pairs. The extra n5 brings the list to 700, equal to the map's size, so
  // comparing sizes cannot reveal that a name is missing.
  for (int i = 699; i >= 1; --i) pairs.emplace_back(names[static_cast<size_t>(i)], i);
  pairs.emplace_back(names[5], 55.0);  // n0 is missing, n5 is given twice
  param_map_assign(map, pairs);
  // The 700 pairs hold 699 distinct names. n0 must vanish instead of keeping its old -1, and the
  // later value 55 for n5 must beat the earlier 5.
  EXPECT_EQ(map.size(), 699u);
  EXPECT_EQ(map.count("n0"), 0u);
  EXPECT_EQ(map.at("n5"), 55.0);
}

}  // namespace
}  // namespace vq
