// Yorl modulation rows: reading the active slots of a sparse map and editing them by names.
#include "engine/yorl/mod_rows.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/yorl/yorl_params.h"

namespace vq {
namespace {

// An unknown name is reported without stopping the test, and index 0 stands in for the row, so
// after such a failure a later mismatch on a row may only be a consequence of it.
size_t row_of(std::string_view name) {
  const auto r = yorl_param_index(name);
  EXPECT_TRUE(r.has_value()) << name;
  return r.value_or(0);
}

// The destination value (1-based list index) of a row.
double dst_value(std::string_view name) {
  const auto dests = yorl_mod_destinations();
  // The list holds parameter rows, so a match at position 32 gives 33, the number a modN_dst key
  // stores for filter1_cutoff. Position and row index are different numbers and must not be
  // swapped.
  for (size_t i = 0; i < dests.size(); ++i)
    if (dests[i] == row_of(name)) return static_cast<double>(i + 1);
  ADD_FAILURE() << name << " is no destination";
  return 0;
}

unsigned apply_ok(ParamMap& p, std::string_view src, std::string_view dst, double amt,
                  std::optional<std::string_view> via = std::nullopt) {
  // A successful call yields the 1-based slot it wrote or cleared, or 0 when there was nothing to
  // remove. On failure 99 is returned, which is above the 32 slots, so the caller's comparison
  // fails as well.
  const Result<unsigned> r = yorl_mod_apply(p, src, dst, amt, via);
  EXPECT_TRUE(r.ok()) << src << " > " << dst << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? *r : 99;
}

// Three of the six slots qualify, and they come out in ascending order with 0-based slot numbers:
// mod1, mod5 and mod32 become 0, 4 and 31. Keys are 1-based, rows are not.
TEST(YorlModRows, ReadsOnlyActiveSlots) {
  const ParamMap p{
      {"mod1_src", 5},    {"mod1_dst", 33},    {"mod1_amt", 0.5},   {"mod1_via", 12},  // active, with a via
      {"mod2_src", 5},    {"mod2_dst", 33},                                            // depth 0: free
      {"mod3_src", 5},    {"mod3_dst", 147},   {"mod3_amt", 0.5},                      // past the list
      {"mod4_dst", 33},   {"mod4_amt", 0.5},                                           // no source
      {"mod5_src", 22.4}, {"mod5_dst", 145.6}, {"mod5_amt", -0.25}, {"mod5_via", -2},  // rounded reads
      {"mod32_src", 1},   {"mod32_dst", 1},    {"mod32_amt", 1},
  };
  const std::vector<ModRow> rows = yorl_mod_rows(p);
  // This has to be an ASSERT, because the lines below index rows[0] to rows[2] and would read past
  // a shorter vector.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].slot, 0u);
  EXPECT_EQ(rows[0].src, 5u);
  EXPECT_EQ(rows[0].dst, row_of("filter1_cutoff"));
  EXPECT_EQ(rows[0].amt, 0.5);
  EXPECT_EQ(rows[0].via, 12u);
  EXPECT_EQ(rows[1].slot, 4u);
  EXPECT_EQ(rows[1].src, 22u);
  // 145.6 rounds to 146 and is accepted, while 147 in mod3 is refused, which puts the end of the
  // destination list at 146 entries.
  EXPECT_EQ(rows[1].dst, row_of("fx_pump_mix"));
  EXPECT_EQ(rows[1].amt, -0.25);
  // A via of -2 does not disqualify the slot; the row is kept and its via reads as 0, meaning
  // none.
  EXPECT_EQ(rows[1].via, 0u);
  EXPECT_EQ(rows[2].slot, 31u);
  EXPECT_EQ(rows[2].dst, row_of("osc1_pos"));
}

// One map is carried through the whole test, so each step depends on what the earlier ones left in
// it and the order matters.
TEST(YorlModApply, AddChangeAndRemoveInPlace) {
  ParamMap p;
  EXPECT_EQ(apply_ok(p, "lfo1", "filter1_cutoff", 0.5), 1u);
  // Comparing the whole map also shows that no mod1_via key is written when no via is given.
  EXPECT_EQ(p, (ParamMap{{"mod1_src", 5}, {"mod1_dst", dst_value("filter1_cutoff")}, {"mod1_amt", 0.5}}));

  // The same source and destination edit slot 1 instead of taking slot 2.
  EXPECT_EQ(apply_ok(p, "lfo1", "filter1_cutoff", -0.3, "modwheel"), 1u);
  EXPECT_EQ(p.at("mod1_amt"), -0.3);
  EXPECT_EQ(p.at("mod1_via"), 12);
  // Changed again without a via: the via stays.
  EXPECT_EQ(apply_ok(p, "LFO 1", "cutoff", 3.5), 1u);
  // The display names resolve to the same pair, since slot 1 is returned again, and the amount of
  // 3.5 is limited to 1. The -7 below is limited to -1 the same way.
  EXPECT_EQ(p.at("mod1_amt"), 1);
  EXPECT_EQ(p.at("mod1_via"), 12);

  EXPECT_EQ(apply_ok(p, "at", "pitch", -7), 2u);
  EXPECT_EQ(p.at("mod2_src"), 11);  // aftertouch
  EXPECT_EQ(p.at("mod2_amt"), -1);

  // Amount 0 removes the modulation: all four keys are erased, not set to zero, and the freed
  // slot's number is returned.
  EXPECT_EQ(apply_ok(p, "lfo1", "filter1_cutoff", 0), 1u);
  EXPECT_EQ(p.count("mod1_src") + p.count("mod1_dst") + p.count("mod1_amt") + p.count("mod1_via"), 0u);
  ASSERT_EQ(yorl_mod_rows(p).size(), 1u);
  // Removing slot 1 does not move the others down; the remaining row keeps 0-based slot 1, that is
  // mod2.
  EXPECT_EQ(yorl_mod_rows(p)[0].slot, 1u);

  const ParamMap before = p;
  // Removing a pair that no slot holds is a success that returns 0 and changes nothing.
  EXPECT_EQ(apply_ok(p, "env3", "osc2_pos", 0), 0u);
  EXPECT_EQ(p, before);
  // Slot 1 is free again and is the lowest.
  EXPECT_EQ(apply_ok(p, "velocity", "fx_reverb_mix", 0.2), 1u);
}

TEST(YorlModApply, ReusesALowFreeSlotThatHoldsAPairAtDepthZero) {
  // Slot 1 has a pair but no amount, so it counts as free. Its old via of 4 must go, or the new
  // modulation would be scaled by a source nobody asked for.
  ParamMap p{{"mod1_src", 3}, {"mod1_dst", 10}, {"mod1_via", 4},
             {"mod2_src", 1}, {"mod2_dst", 1},  {"mod2_amt", 1}};
  EXPECT_EQ(apply_ok(p, "lfo2", "fine", 0.1), 1u);
  EXPECT_EQ(p.at("mod1_src"), 6);
  EXPECT_EQ(p.at("mod1_dst"), dst_value("fine"));
  EXPECT_EQ(p.count("mod1_via"), 0u);  // cleared before it was written

  // The same pair held at depth 0 is found by its pair (the slot need not be active) and written there.
  ParamMap q{
      {"mod1_src", 1}, {"mod1_dst", 1}, {"mod1_amt", 1}, {"mod3_src", 6}, {"mod3_dst", dst_value("fine")}};
  // Slot 2 is empty and lower, yet slot 3 is chosen: a slot with the same pair takes precedence
  // over the lowest free one, so a pair does not end up in two slots.
  EXPECT_EQ(apply_ok(q, "lfo2", "fine", 0.2), 3u);
  EXPECT_EQ(q.at("mod3_amt"), 0.2);
}

TEST(YorlModApply, FullMatrixRefusesNewPairsButEditsOldOnes) {
  ParamMap p;
  const auto dests = yorl_mod_destinations();
  // One source with 32 different destinations makes each pair new, so the slots fill in order and
  // call i must return i + 1.
  for (size_t i = 0; i < kYorlModSlots; ++i) {
    const std::string dst(yorl_param_table()[dests[i]].name);
    ASSERT_EQ(apply_ok(p, "env2", dst, 0.5), i + 1) << dst;
  }
  const ParamMap full = p;
  const Result<unsigned> r = yorl_mod_apply(p, "lfo4", "fx_pump_mix", 0.5, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "all 32 modulation slots are in use; remove one by setting its amount to 0");
  EXPECT_EQ(p, full);
  const std::string last(yorl_param_table()[dests[31]].name);
  // With the matrix full, the pair in slot 32 can still be changed. Setting it to 0 then frees
  // that slot, and the pair refused above fits into it.
  EXPECT_EQ(apply_ok(p, "env2", last, -0.5), 32u);
  EXPECT_EQ(apply_ok(p, "env2", last, 0), 32u);
  EXPECT_EQ(apply_ok(p, "lfo4", "fx_pump_mix", 0.5), 32u);
}

TEST(YorlModApply, RefusalsLeaveTheMapAlone) {
  const struct {
    const char* src;
    const char* dst;
    double amt;
    std::optional<std::string_view> via;
    std::string sentence;
  } cases[] = {
      {"none", "pitch", 0.5, std::nullopt, "a modulation needs a source and a destination"},
      {"lfo1", "none", 0.5, std::nullopt, "a modulation needs a source and a destination"},
      {"lfo1", "pitch", std::numeric_limits<double>::infinity(), std::nullopt,
       "amount must be a number between -1 and 1"},
      {"lfo1", "pitch", std::numeric_limits<double>::quiet_NaN(), std::nullopt,
       "amount must be a number between -1 and 1"},
      {"lfo1", "wobble", 0.5, std::nullopt,
       "'wobble' is not a choice for mod1_dst. See fx_params with all=true"},
      {"sine", "pitch", 0.5, std::nullopt,
       "'sine' is not a choice for mod1_src. Use one of: none, env1, env2, env3, env4, lfo1, lfo2, lfo3, "
       "lfo4, "
       "velocity, keytrack, aftertouch, modwheel, pitchbend, random, macro1, macro2, macro3, macro4, chaos, "
       "follower, note_pressure, note_slide"},
      {"lfo1", "pitch", 0.5, "env",
       "'env' is not a choice for mod1_via. Use one of: none, env1, env2, env3, env4, lfo1, lfo2, lfo3, "
       "lfo4, "
       "velocity, keytrack, aftertouch, modwheel, pitchbend, random, macro1, macro2, macro3, macro4, chaos, "
       "follower, note_pressure, note_slide"},
  };
  for (const auto& c : cases) {
    // A lone amount in slot 9 makes any stray write or cleanup visible. It does not make the slot
    // active, and the messages name mod1 because slot 1 is the lowest free one.
    ParamMap p{{"mod9_amt", 0.5}};
    const Result<unsigned> r = yorl_mod_apply(p, c.src, c.dst, c.amt, c.via);
    ASSERT_FALSE(r.ok()) << c.src << " > " << c.dst;
    EXPECT_EQ(r.error(), c.sentence);
    EXPECT_EQ(p, (ParamMap{{"mod9_amt", 0.5}}));
  }
  // An empty via is no via.
  ParamMap p;
  EXPECT_EQ(apply_ok(p, "lfo1", "pitch", 0.5, ""), 1u);
  EXPECT_EQ(p.count("mod1_via"), 0u);
}

}  // namespace
}  // namespace vq
