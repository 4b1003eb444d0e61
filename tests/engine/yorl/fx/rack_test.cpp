// The rack as the synth drives it: values from the synth's parameter rows, the chain order the position
// rows give, click-free and allocation-free switching of units and of the order, and finite output for
// hostile input with every row at its extremes.
#include "engine/yorl/fx/rack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/yorl/yorl_params.h"
#include "tests/support/signals.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq::yfx {
namespace {

using test::Stereo;

constexpr float kRate = 48000.0f;

// The synth's 501 values at their defaults, set by name, and the rack driven chunk by chunk.
struct RackRig {
  std::vector<float> table;
  YorlRack rack;
  UnitContext ctx;
  bool idle = false;

  explicit RackRig(float rate = kRate) {
    for (const ParamSpec& row : yorl_param_table()) table.push_back(static_cast<float>(row.def));
    ctx.sample_rate = rate;
    ctx.note_hz = 220.0f;
    ctx.transport.playing = true;
    rack.prepare(rate, rows());
  }
  std::span<const float> rows() const { return YorlRack::rows_of(table); }
  void set(const std::string& name, float v) {
    const auto row = yorl_param_index(name);
    ASSERT_TRUE(row.has_value()) << name;
    table[*row] = v;
  }
  void apply() { rack.set_values(rows(), idle); }
  void run(Stereo& s, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, s.size());
    for (size_t i = from; i < to; i += YorlRack::kMaxChunk) {
      const size_t n = std::min(YorlRack::kMaxChunk, to - i);
      rack.process(rows(), std::span<float>(s.l.data() + i, n), std::span<float>(s.r.data() + i, n), ctx,
                   idle);
      ctx.transport.position += n;
    }
  }
};

constexpr const char* kUnitNames[] = {"dist",      "filter", "chorus", "phaser",  "flanger",   "eq",
                                      "comp",      "delay",  "reverb", "shimmer", "dimension", "shifter",
                                      "resonator", "gate",   "tape",   "wah",     "pump"};

TEST(YorlRack, AllUnitsOffPassTheChunkUnchanged) {
  RackRig rig;
  Stereo s = test::stereo_noise({.frames = 4800, .amp = 0.9, .seed = 1});
  const Stereo in = s;
  rig.run(s);
  EXPECT_EQ(s.l, in.l);
  EXPECT_EQ(s.r, in.r);
}

TEST(YorlRack, EqualPositionsRunInUnitIndexOrder) {
  RackRig rig;
  rig.idle = true;
  rig.set("fx_pump_pos", 1);
  rig.apply();
  const std::vector<uint8_t> expect = {0, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  EXPECT_EQ(std::vector<uint8_t>(rig.rack.order().begin(), rig.rack.order().end()), expect);
  // Reversed positions reverse the chain.
  for (int u = 0; u < 17; ++u)
    rig.set(std::string("fx_") + kUnitNames[u] + "_pos", static_cast<float>(17 - u));
  rig.apply();
  for (size_t p = 0; p < 17; ++p) EXPECT_EQ(rig.rack.order()[p], 16 - p);
}

TEST(YorlRack, EachUnitRunsInItsChainPosition) {
  // A hard clip and a +18 dB low shelf: clip then boost leaves a loud tone, boost then clip a clipped one.
  auto peak_with = [](float dist_pos, float eq_pos) {
    RackRig rig;
    rig.idle = true;
    rig.set("fx_dist_on", 1);
    rig.set("fx_dist_type", 2);
    rig.set("fx_dist_drive_db", 0);
    rig.set("fx_eq_on", 1);
    rig.set("fx_eq_low_hz", 800);
    rig.set("fx_eq_low_db", 18);
    rig.set("fx_dist_pos", dist_pos);
    rig.set("fx_eq_pos", eq_pos);
    rig.apply();
    Stereo s = test::stereo_sine({.rate = kRate, .hz = 100, .amp = 0.5, .frames = 9600});
    rig.run(s);
    return test::peak(std::span<const float>(s.l).subspan(4800));
  };
  EXPECT_GT(peak_with(1, 2), 3.0f) << "clip first: the boost comes after";
  EXPECT_LT(peak_with(3, 2), 1.3f) << "boost first: the clip caps it (its DC blocker tilts the top a little)";
}

TEST(YorlRack, SwitchingAUnitOnMixesItInOver8Milliseconds) {
  RackRig rig;
  // A low-pass at 20 Hz takes a 2 kHz tone away entirely once it is in.
  rig.set("fx_filter_cutoff", 20);
  rig.set("fx_filter_type", 0);
  rig.apply();
  Stereo s = test::stereo_sine({.rate = kRate, .hz = 2000, .amp = 0.5, .frames = 4800});
  rig.run(s, 0, 960);
  rig.set("fx_filter_on", 1);
  rig.run(s, 960, 4800);
  // The envelope falls linearly over 384 frames: half way at 4 ms, gone by 8 ms.
  auto envelope_at = [&](size_t at) {
    return test::peak(std::span<const float>(s.l).subspan(at - 12, 24)) / 0.5f;
  };
  EXPECT_NEAR(envelope_at(960 + 30), 0.92f, 0.06f);
  EXPECT_NEAR(envelope_at(960 + 192), 0.5f, 0.06f);
  EXPECT_LT(envelope_at(960 + 420), 0.02f);
  EXPECT_LT(test::max_step(s.l, 900), 0.27f) << "no step beyond the tone's own slope";
  EXPECT_EQ(rig.rack.unit_fade(1), 1.0f);
  // Off again: back over 8 ms, then the unit is no longer run.
  rig.set("fx_filter_on", 0);
  Stereo t = test::stereo_sine({.rate = kRate, .hz = 2000, .amp = 0.5, .frames = 4800});
  const Stereo in = t;
  rig.run(t);
  EXPECT_EQ(rig.rack.unit_fade(1), 0.0f);
  for (size_t i = 448; i < t.size(); ++i) ASSERT_EQ(t.l[i], in.l[i]) << i;
}

TEST(YorlRack, EveryUnitSwitchesOnAndOffWithoutAClick) {
  // A linear crossfade adds at most 1/384 of the wet-dry difference per frame to the steps the dry and
  // the wet signals make themselves; a click would be a jump far beyond both.
  for (size_t u = 0; u < YorlRack::kUnits; ++u) {
    SCOPED_TRACE(kUnitNames[u]);
    const std::string on = std::string("fx_") + kUnitNames[u] + "_on";
    RackRig rig;
    Stereo s = test::stereo_sine({.rate = kRate, .hz = 330, .amp = 0.5, .frames = 48000});
    const float dry_step = test::max_step(s.l);
    rig.run(s, 0, 9600);
    rig.set(on, 1);
    rig.run(s, 9600, 28800);
    const float wet_step = test::max_step(std::span<const float>(s.l).subspan(19200, 9600));
    rig.set(on, 0);
    rig.run(s, 28800, 48000);
    ASSERT_TRUE(test::all_finite(s));
    const float bound = 1.25f * std::max(dry_step, wet_step) + 0.02f;
    EXPECT_LT(test::max_step(std::span<const float>(s.l).subspan(9500, 600)), bound) << "switching on";
    EXPECT_LT(test::max_step(std::span<const float>(s.l).subspan(28700, 600)), bound) << "switching off";
  }
}

// A unit switched on under a held tone starts with empty lines; the tone must grow into them, or each tap
// brings it in at full level when it is first reached, for most taps after the 8 ms fade is over. The
// same unit on from the start takes the tone in as it begins, so its steps are the tone's and the wet
// signal's own: switching on under the tone, at any point of its cycle, may add little to them. Each
// unit is watched until its last tap (the delay's 350 ms) has been reached.
TEST(YorlRack, AUnitWithLinesSwitchedOnUnderAHeldToneGrowsInWithoutAStep) {
  struct Case {
    const char* unit;
    size_t watch;  // frames after the switch
  };
  const Case cases[] = {{"chorus", 2880}, {"flanger", 2880}, {"dimension", 2880}, {"resonator", 2880},
                        {"reverb", 9600}, {"shimmer", 9600}, {"delay", 19200}};
  for (const float rate : {48000.0f, 96000.0f}) {
    const auto scale = [&](size_t frames) { return static_cast<size_t>(frames * (rate / kRate)); };
    const size_t period = static_cast<size_t>(rate / 131.0f), lead = scale(4800);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.unit << " at " << rate);
      const std::string on = std::string("fx_") + c.unit + "_on";
      const size_t frames = lead + period + scale(c.watch);
      const auto tone = [&] {
        return test::stereo_sine({.rate = rate, .hz = 131, .amp = 0.5, .frames = frames});
      };
      const auto steps = [](const Stereo& s, size_t from, size_t to) {
        return std::max(test::max_step(std::span<const float>(s.l).subspan(0, to), from),
                        test::max_step(std::span<const float>(s.r).subspan(0, to), from));
      };
      RackRig from_start(rate);
      from_start.set(on, 1);
      Stereo settled = tone();
      from_start.run(settled);
      const float own = steps(settled, 1, frames);
      for (const size_t phase : {size_t{0}, period / 8, period / 4, 3 * period / 8}) {
        SCOPED_TRACE(testing::Message() << "switched on " << phase << " frames into the cycle");
        RackRig rig(rate);
        Stereo s = tone();
        const size_t at = lead + phase;
        rig.run(s, 0, at);
        rig.set(on, 1);
        rig.run(s, at, frames);
        const float step = steps(s, at, std::min(frames, at + scale(c.watch)));
        EXPECT_LT(step, 1.5f * own);
      }
    }
  }
}

// Off, the delay clears what it wrote a slice per chunk, oldest first, and the reset that switches it on
// clears the rest: off for one chunk past its fade, for part of the sweep and for all of it. The echoes
// are its newest writes, which the sweep reaches last.
TEST(YorlRack, ASwitchedOnUnitStartsFromAResetState) {
  for (const size_t gap : {448, 1024, 4800}) {
    RackRig rig;
    rig.set("fx_delay_on", 1);
    rig.set("fx_delay_feedback", 0.9f);
    rig.set("fx_delay_mix", 1);
    Stereo lead_in(200000);
    rig.run(lead_in);
    Stereo loud = test::stereo_noise({.frames = 24000, .amp = 0.8, .seed = 2});
    rig.run(loud);
    rig.set("fx_delay_on", 0);
    Stereo off(gap);
    rig.run(off);
    ASSERT_EQ(rig.rack.unit_fade(7), 0.0f) << gap;
    rig.set("fx_delay_on", 1);
    Stereo silence(48000);
    rig.run(silence);
    EXPECT_LT(test::peak(silence.l), 1e-15f) << "old echoes after " << gap << " frames off";
    EXPECT_LT(test::peak(silence.r), 1e-15f) << "old echoes after " << gap << " frames off";
  }
}

// Two units that leave the tone as it is (a flat EQ, a running tape), so only a crossfade shows: 200 ms
// of a tone (`in`), its first 50 ms already run through them into `s`.
struct FlatPair {
  RackRig rig;
  Stereo s = test::stereo_sine({.rate = kRate, .hz = 1000, .amp = 0.5, .frames = 9600});
  const Stereo in = s;
  FlatPair() {
    rig.set("fx_eq_on", 1);
    rig.set("fx_tape_on", 1);
    rig.apply();
    rig.run(s, 0, 2400);
  }
};

TEST(YorlRack, AnOrderChangeWhilePlayingDipsToSilenceAndBack) {
  FlatPair pair;
  auto& [rig, s, in] = pair;
  rig.set("fx_tape_pos", 1);
  rig.apply();  // not idle: crossfaded
  EXPECT_TRUE(rig.rack.order_pending());
  rig.run(s, 2400, 9600);
  EXPECT_FALSE(rig.rack.order_pending());
  EXPECT_EQ(rig.rack.order()[0], 0);
  EXPECT_EQ(rig.rack.order()[1], 14);
  // Silent at 4 ms (192 frames), back to the input by 8 ms.
  EXPECT_LT(std::fabs(s.l[2400 + 191]), 1e-6f);
  for (size_t i = 2400 + 384; i < s.size(); ++i) ASSERT_NEAR(s.l[i], in.l[i], 1e-5f) << i;
  EXPECT_LT(test::max_step(s.l, 2300), 0.2f);

  RackRig quiet;
  quiet.idle = true;
  quiet.set("fx_tape_pos", 1);
  quiet.apply();
  EXPECT_FALSE(quiet.rack.order_pending());
  EXPECT_EQ(quiet.rack.order()[1], 14) << "while idle the order changes at once";
}

// An order that moves only units that are silent and stay off, or places a unit switched on among the
// running ones where it runs anyway, is taken without the dip: adding an effect from the editor
// renumbers every position, and the dip cut a held chord for 8 ms.
TEST(YorlRack, AnOrderChangeOfSilentUnitsIsTakenWithoutADip) {
  FlatPair pair;
  auto& [rig, s, in] = pair;
  rig.set("fx_pump_pos", 1);  // off
  rig.apply();
  EXPECT_FALSE(rig.rack.order_pending());
  EXPECT_EQ(rig.rack.order()[1], 16);  // after the distortion, which has the first place too
  rig.run(s, 2400, 4800);
  for (size_t i = 0; i < 4800; ++i) ASSERT_EQ(s.l[i], in.l[i]) << i;
  // The gate switched on and placed between the two running units keeps their order: no dip, the gate
  // comes in by its own fade.
  rig.set("fx_gate_on", 1);
  rig.set("fx_gate_depth", 0);
  rig.set("fx_eq_pos", 1);
  rig.set("fx_gate_pos", 2);
  rig.set("fx_tape_pos", 3);
  rig.set("fx_pump_pos", 4);
  rig.apply();
  EXPECT_FALSE(rig.rack.order_pending());
  rig.run(s, 4800, 9600);
  for (size_t i = 4800; i < 9600; ++i) ASSERT_NEAR(s.l[i], in.l[i], 1e-5f) << i;
}

// Settling takes a pending order at once (no dip) and a new delay time without a glide, and keeps what
// the lines hold: the delay then reads as one that always had that time.
TEST(YorlRack, SettleTakesAPendingOrderAndADelayTimeAtOnce) {
  RackRig rig;
  rig.set("fx_eq_on", 1);
  rig.set("fx_tape_on", 1);
  rig.apply();
  Stereo s = test::stereo_sine({.rate = kRate, .hz = 1000, .amp = 0.5, .frames = 4800});
  const Stereo in = s;
  rig.run(s, 0, 2400);
  rig.set("fx_tape_pos", 1);
  rig.apply();
  ASSERT_TRUE(rig.rack.order_pending());
  rig.rack.settle();
  EXPECT_FALSE(rig.rack.order_pending());
  EXPECT_EQ(rig.rack.order()[1], 14);
  rig.run(s, 2400, 4800);
  for (size_t i = 2400; i < s.size(); ++i) ASSERT_NEAR(s.l[i], in.l[i], 1e-5f) << i;

  const auto echo = [](float time_ms) {
    auto rig = std::make_unique<RackRig>();
    rig->set("fx_delay_on", 1);
    rig->set("fx_delay_feedback", 0);
    rig->set("fx_delay_time_ms", time_ms);
    rig->apply();
    return rig;
  };
  auto moved = echo(100.0f), always = echo(300.0f);
  Stereo a = test::voiced({.rate = kRate, .hz = 180.0, .amp = 0.3f, .frames = 48000}), b = a;
  moved->run(a, 0, 24000);
  always->run(b, 0, 24000);
  moved->set("fx_delay_time_ms", 300.0f);
  moved->apply();
  moved->rack.settle();
  moved->run(a, 24000, 48000);
  always->run(b, 24000, 48000);
  for (size_t i = 24000; i < a.size(); ++i) ASSERT_NEAR(a.l[i], b.l[i], 1e-4f) << i;
}

TEST(YorlRack, SetParamMarksTheOrderForTheNextChunk) {
  RackRig rig;
  rig.idle = true;
  rig.set("fx_gate_pos", 1);
  rig.rack.mark_changed();
  Stereo s(64);
  rig.run(s);
  EXPECT_EQ(rig.rack.order()[1], 13);
}

TEST(YorlRack, SwitchingAndReorderingWhileRunningDoNotAllocate) {
  if (!alloc_counting_available()) GTEST_SKIP() << "allocation counter not linked";
  RackRig rig;
  Stereo s = test::stereo_noise({.frames = 48000, .amp = 0.5, .seed = 3});
  std::vector<size_t> on_rows, pos_rows;
  for (const char* name : kUnitNames) {
    on_rows.push_back(*yorl_param_index(std::string("fx_") + name + "_on"));
    pos_rows.push_back(*yorl_param_index(std::string("fx_") + name + "_pos"));
  }
  const size_t quality = *yorl_param_index("fx_dist_quality"), mode = *yorl_param_index("fx_comp_mode");
  AllocationProbe probe;
  for (size_t block = 0; block < 48000 / 960; ++block) {
    const size_t u = block % 17;
    rig.table[on_rows[u]] = block % 3 == 0 ? 0.0f : 1.0f;
    rig.table[pos_rows[(u + 5) % 17]] = static_cast<float>(1 + block % 17);
    rig.table[quality] = static_cast<float>(block % 3);
    rig.table[mode] = static_cast<float>(block % 2);
    rig.apply();
    rig.run(s, block * 960, block * 960 + 960);
    if (block == 20) rig.rack.reset();
  }
  EXPECT_EQ(probe.allocations(), 0u);
  EXPECT_EQ(probe.frees(), 0u);
}

TEST(YorlRack, EveryUnitOnStaysFiniteForHostileInputAndExtremes) {
  const auto table = yorl_param_table();
  // Every fx value row at its minimum, then at its maximum, then alternating.
  for (int setting = 0; setting < 3; ++setting) {
    for (int signal = 0; signal < 3; ++signal) {
      SCOPED_TRACE(testing::Message() << "setting " << setting << " signal " << signal);
      RackRig rig;
      for (size_t u = 0; u < YorlRack::kUnits; ++u) {
        const size_t first = YorlRack::kFirstRow + YorlRack::kFirst[u];
        rig.table[first] = 1.0f;
        for (size_t r = first + 2; r < YorlRack::kFirstRow + YorlRack::kFirst[u + 1]; ++r) {
          const bool high = setting == 1 || (setting == 2 && r % 2 == 0);
          rig.table[r] = static_cast<float>(high ? table[r].max : table[r].min);
        }
      }
      rig.apply();
      Stereo s = signal == 0   ? Stereo(48000)
                 : signal == 1 ? Stereo(48000, 1.0f)
                               : test::stereo_noise({.frames = 48000, .amp = 1.0, .seed = 5});
      rig.run(s);
      ASSERT_TRUE(test::all_finite(s));
    }
  }
}

// A host may run at any rate the format allows. Far below audio a line is shorter than a sample and a
// glide's step longer than its way; each unit alone, at its defaults and at its extremes, must still stay
// within what its gains reach.
TEST(YorlRack, EachUnitStaysBoundedAtRatesFarBelowAudio) {
  const auto table = yorl_param_table();
  for (float rate : {1.0f, 100.0f, 300.0f, 1000.0f}) {
    for (size_t u = 0; u < YorlRack::kUnits; ++u) {
      for (int setting = 0; setting < 3; ++setting) {
        SCOPED_TRACE(testing::Message() << kUnitNames[u] << " at " << rate << " Hz, setting " << setting);
        RackRig rig(rate);
        const size_t first = YorlRack::kFirstRow + YorlRack::kFirst[u];
        rig.table[first] = 1.0f;
        for (size_t r = first + 2; setting > 0 && r < YorlRack::kFirstRow + YorlRack::kFirst[u + 1]; ++r)
          rig.table[r] = static_cast<float>(setting == 1 ? table[r].min : table[r].max);
        rig.apply();
        Stereo s = test::stereo_noise({.frames = 6000, .amp = 1.0, .seed = 7});
        rig.run(s);
        ASSERT_TRUE(test::all_finite(s));
        EXPECT_LT(test::peak(s.l), 1e3f);
        EXPECT_LT(test::peak(s.r), 1e3f);
      }
    }
  }
}

}  // namespace
}  // namespace vq::yfx
