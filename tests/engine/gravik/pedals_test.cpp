// Pedal kinds, knob values, the device mapping of each kind and the chain the device plays.
#include "engine/gravik/pedals.h"

#include <gtest/gtest.h>

#include "engine/factory.h"
#include "engine/gravik/rig_doc.h"
#include "engine/gravik/rig_pedals.h"
#include "tests/support/host_locale.h"
#include "tests/support/signals.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq::gravik {
namespace {

Slot slot(uint32_t id, const char* kind, ParamMap values = {}, bool on = true) {
  Slot s;
  s.id = id;
  s.kind = kind;
  s.on = on;
  for (const auto& [k, v] : values) s.values[k] = v;
  return s;
}

TEST(GravikPedals, NamesFoldAndAliasesResolve) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Noise-Gate ", "gate"},  {"Compressor", "squeeze"},   {"od", "overdrive"}, {"EQ", "graphic_eq"},
      {"delay", "echo"},          {"trem", "tremolo"},         {"hall", "hall"},    {"wah", nullptr},
      {"OVERDRIVE", "overdrive"}, {"Graphic EQ", "graphic_eq"}};
  const auto check = [&](const char* where) {
    for (const auto& [text, want] : cases) {
      const PedalKind* k = pedal_kind(text);
      if (want == nullptr) {
        EXPECT_EQ(k, nullptr) << where << ": " << text;
      } else {
        ASSERT_NE(k, nullptr) << where << ": " << text;
        EXPECT_EQ(k->name, want) << where << ": " << text;
      }
    }
  };
  check("C locale");
  {
    // A host's Turkish locale, whose tolower leaves 'I' as it is.
    const test::HostLocale turkish("tr_TR");
    ASSERT_TRUE(turkish.ok()) << turkish.error();
    check("Turkish locale");
  }
  EXPECT_TRUE(pedal_kind("echo")->rack);
  EXPECT_FALSE(pedal_kind("chorus")->rack);
}

TEST(GravikPedals, KnobsClampAndTheMappingFollowsTheTable) {
  EXPECT_EQ(pedal_knob_value(slot(1, "gate", {{"threshold", -100}}), "threshold"), -80.0);
  EXPECT_EQ(pedal_knob_value(slot(1, "od", {{"drive", 20}}), "drive"), 10.0);  // the alias answers
  EXPECT_EQ(pedal_knob_value(slot(1, "wah", {{"x", 3}}), "x"), 3.0);
  EXPECT_EQ(pedal_knob_value(slot(1, "wah"), "x"), 0.0);

  const auto [echo, ep] = pedal_build(slot(1, "echo"));
  EXPECT_EQ(echo, "delay");
  EXPECT_EQ(ep.at("time_ms"), 380.0);
  EXPECT_DOUBLE_EQ(ep.at("feedback"), 0.3);
  EXPECT_DOUBLE_EQ(ep.at("mix"), 0.2);
  EXPECT_EQ(ep.at("style"), 1.0);
  EXPECT_EQ(ep.at("width"), 1.2);
  const auto [hall, hp] = pedal_build(slot(1, "hall", {{"size", 90}}));
  EXPECT_EQ(hall, "reverb");
  EXPECT_EQ(hp.at("algo"), 2.0);
  EXPECT_EQ(hp.at("predelay_ms"), 18.0);
  const auto [comp, cp] = pedal_build(slot(1, "squeeze", {{"sustain", 20}, {"level", 2}}));
  EXPECT_EQ(comp, "compressor");
  EXPECT_EQ(cp.at("threshold_db"), -40.0);
  EXPECT_EQ(cp.at("ratio"), 8.0);
  EXPECT_EQ(cp.at("makeup_db"), 16.0);
  EXPECT_TRUE(pedal_build(slot(1, "od")).first.empty());  // aliases are not built

  // Every catalog kind a pedal maps to takes every parameter the mapping names.
  for (const PedalKind& k : pedal_kinds()) {
    const auto [device, params] = pedal_build(slot(1, std::string(k.name).c_str()));
    const DeviceSpec* spec = builtin_spec(device);
    if (spec == nullptr) continue;  // the rig-only devices
    for (const auto& [name, value] : params) {
      const bool known = std::any_of(spec->params.begin(), spec->params.end(),
                                     [&, n = name](const ParamSpec& p) { return p.name == n; });
      EXPECT_TRUE(known) << k.name << " -> " << device << "." << name;
    }
  }
}

TEST(GravikPedals, GraphicEqIsFlatAtZeroAndLiftsItsBands) {
  std::unique_ptr<Device> eq = graphic_eq_pedal_new();
  eq->set_sample_rate(48000.0f, 512);
  eq->set_params({{"low", 0.0}, {"mid", 0.0}, {"high", 0.0}});
  test::Stereo s = test::stereo_sine({.rate = 48000, .hz = 440, .amp = 0.5, .frames = 4800});
  const test::Stereo in = s;
  test::run(*eq, s, {.block = 512});
  EXPECT_EQ(s.l, in.l);
  eq->set_params({{"low", 12.0}});
  test::Stereo low = test::stereo_sine({.rate = 48000, .hz = 25, .amp = 0.1, .frames = 48000});
  test::run(*eq, low, {.block = 512});
  EXPECT_NEAR(test::db(test::rms(low.l, 24000, 48000) / (0.1 / std::sqrt(2.0))), 12.0, 0.3);
}

TEST(GravikPedals, DrivePedalsKeepSilenceAndDriveHarderWithTheKnob) {
  for (bool fuzz : {false, true}) {
    const char* knob = fuzz ? "fuzz" : "drive";
    const auto squareness = [&](double amount) {
      std::unique_ptr<Device> d = drive_pedal_new(fuzz);
      d->set_sample_rate(48000.0f, 512);
      d->set_params({{knob, amount}, {"tone", 5.0}, {"level", 0.0}});
      test::Stereo s = test::stereo_sine({.rate = 48000, .hz = 220, .amp = 0.2, .frames = 9600});
      test::run(*d, s, {.block = 512});
      // Crest factor: a sine's is 1.41, a clipped square's approaches 1.
      return test::peak(std::span<const float>(s.l).subspan(4800)) / test::rms(s.l, 4800, 9600);
    };
    EXPECT_GT(squareness(0.0), squareness(10.0)) << knob;
    std::unique_ptr<Device> d = drive_pedal_new(fuzz);
    d->set_sample_rate(48000.0f, 512);
    d->set_params({{knob, 10.0}});
    test::Stereo quiet(4800);
    test::run(*d, quiet, {.block = 512});
    EXPECT_LT(test::peak(quiet.l), 1e-6f) << knob;
  }
}

// A knob moved on a playing pedal glides the same whatever the block size: a 220 Hz tone's largest second
// difference in the 100 ms after the move stays near the larger of the steady one before and that of a
// pedal built at the new value, and by 0.4 s on the pedal plays as that one does.
TEST(GravikPedals, AKnobMovedWhilePlayingGlidesAtEveryBlockSize) {
  struct Case {
    const char* kind;
    const char* knob;
    double from, to;
  };
  const Case cases[] = {
      {"graphic_eq", "high", -12, 12}, {"graphic_eq", "high", 0, 3}, {"overdrive", "level", -12, 12},
      {"overdrive", "level", 0, 3},    {"fuzz", "level", -12, 12},   {"overdrive", "drive", 2, 8},
      {"overdrive", "tone", 0, 10},    {"overdrive", "tone", 4, 6},  {"fuzz", "tone", 0, 10}};
  constexpr size_t kFrames = 48000, kSpan = 4800;
  for (const Case& c : cases) {
    const auto values = [&](double v) {
      ParamMap m =
          c.kind == std::string_view("graphic_eq")
              ? ParamMap{{"low", 0.0}, {"mid", 0.0}, {"high", 0.0}}
              : ParamMap{{c.kind == std::string_view("fuzz") ? "fuzz" : "drive", 5.0}, {"tone", 5.0}};
      m[c.knob] = v;
      return m;
    };
    const auto pedal = [&](double v) {
      std::unique_ptr<Device> d = c.kind == std::string_view("graphic_eq")
                                      ? graphic_eq_pedal_new()
                                      : drive_pedal_new(c.kind == std::string_view("fuzz"));
      d->set_sample_rate(48000.0f, 1024);
      d->set_params(values(v));
      d->settle();
      return d;
    };
    for (size_t block : {1, 64, 1024}) {
      const size_t at = 24000 / block * block;
      std::unique_ptr<Device> moved = pedal(c.from), fresh = pedal(c.to);
      test::Stereo a = test::stereo_sine({.rate = 48000, .hz = 220, .amp = 0.1, .frames = kFrames});
      test::Stereo b = a;
      test::run(*moved, a, {.block = block}, [&](size_t end) {
        if (end == at) moved->set_params(values(c.to));
      });
      test::run(*fresh, b, {.block = block});
      const float steady = std::max(test::max_second_difference(a.l, at - kSpan, at),
                                    test::max_second_difference(b.l, at, at + kSpan));
      const double click = test::max_second_difference(a.l, at, at + kSpan) / std::max(steady, 1e-12f);
      float apart = 0.0f;
      for (size_t i = at + 24000 - kSpan; i < kFrames; ++i)
        apart = std::max(apart, std::fabs(a.l[i] - b.l[i]));
      SCOPED_TRACE(testing::Message() << c.kind << " " << c.knob << " " << c.from << " -> " << c.to
                                      << " in blocks of " << block);
      EXPECT_LT(click, 1.25);
      EXPECT_LT(apart, 1e-5f * test::peak(std::span<const float>(b.l).subspan(at)));
    }
  }
}

// The squeeze's sustain moved on a playing pedal eases, measured as the knobs above are; the compressor's
// own reduction takes its release to follow, so the pedal plays as one built at the new value 3 s on.
// Its threshold, ratio and make-up taken at once clicked (0 to 10: 139 times the steady second
// difference, 1722 in blocks of 1024). Midway the curve itself plays a little louder than at either end,
// so the bound is looser than above.
TEST(GravikPedals, TheSqueezesSustainMovedWhilePlayingEasesAtEveryBlockSize) {
  const std::pair<double, double> cases[] = {{0, 10}, {10, 0}, {3, 7}};
  constexpr size_t kAt = 24000, kFrames = kAt + 3 * 48000, kSpan = 4800;
  const auto squeeze = [](double sustain) { return slot(1, "squeeze", {{"sustain", sustain}}); };
  for (const auto& [from, to] : cases) {
    for (size_t block : {1, 64, 1024}) {
      SCOPED_TRACE(testing::Message() << "sustain " << from << " -> " << to << " in blocks of " << block);
      const size_t at = kAt / block * block;
      std::vector<PedalDevice> moved = pedal_chain_build(std::vector{squeeze(from)}, 48000.0f, 1024);
      std::vector<PedalDevice> fresh = pedal_chain_build(std::vector{squeeze(to)}, 48000.0f, 1024);
      ASSERT_EQ(moved.size(), 1u);
      ASSERT_EQ(fresh.size(), 1u);
      test::Stereo a = test::stereo_sine({.rate = 48000, .hz = 220, .amp = 0.1, .frames = kFrames});
      test::Stereo b = a;
      const ParamMap next = pedal_build(squeeze(to)).second;
      {
        AllocationProbe probe;  // the ease touches no heap
        test::run(*moved[0].device, a, {.block = block}, [&](size_t end) {
          if (end == at) moved[0].device->set_params(next);
        });
        if (alloc_counting_available()) {
          EXPECT_EQ(probe.allocations(), 0u);
          EXPECT_EQ(probe.frees(), 0u);
        }
      }
      test::run(*fresh[0].device, b, {.block = block});
      const float steady = std::max(test::max_second_difference(a.l, at - kSpan, at),
                                    test::max_second_difference(b.l, at, at + kSpan));
      EXPECT_LT(test::max_second_difference(a.l, at, at + kSpan) / std::max(steady, 1e-12f), 1.5);
      float apart = 0.0f;
      for (size_t i = kFrames - kSpan; i < kFrames; ++i) apart = std::max(apart, std::fabs(a.l[i] - b.l[i]));
      EXPECT_LT(apart, 1e-5f * test::peak(std::span<const float>(b.l).subspan(at)));
    }
  }
}

TEST(GravikPedals, ChainSkipsKindsItCannotMake) {
  const std::vector<Slot> slots = {slot(1, "chorus"), slot(2, "wah"), slot(3, "gate"), slot(4, "fuzz"),
                                   slot(5, "graphic_eq")};
  const std::vector<PedalDevice> built = pedal_chain_build(slots, 48000.0f, 512);
  ASSERT_EQ(built.size(), 4u);
  EXPECT_EQ(built[0].id, 1u);
  EXPECT_EQ(built[1].id, 3u);
  EXPECT_EQ(built[2].id, 4u);
  EXPECT_EQ(built[3].id, 5u);
}

// A switched-off pedal is skipped at run time: the rig then renders exactly as without it.
TEST(GravikPedals, ASwitchedOffPedalRendersLikeNoPedal) {
  Rig bare = starting_rig(0, "edge");
  Rig off = bare, on = bare;
  off.chain.pre.push_back(slot(1, "chorus", {{"depth", 100}}, false));
  off.chain.post.push_back(slot(2, "echo", {}, false));
  on.chain.pre.push_back(slot(1, "chorus", {{"depth", 100}}, true));
  const auto render = [](const Rig& rig) {
    std::unique_ptr<Device> d = make_device("gravik");
    d->set_sample_rate(48000.0f, 512);
    d->load_state(rig_write(rig));
    d->set_params(builtin_default_params("gravik"));
    test::Stereo s = test::stereo_sine({.rate = 48000, .hz = 196, .amp = 0.3, .frames = 9600});
    for (size_t i = 0; i < s.size(); ++i) s.r[i] *= 0.8f;
    test::run(*d, s, {.block = 512});
    return s;
  };
  const test::Stereo a = render(bare), b = render(off), c = render(on);
  EXPECT_EQ(a.l, b.l);
  EXPECT_EQ(a.r, b.r);
  EXPECT_NE(a.l, c.l);
}

}  // namespace
}  // namespace vq::gravik
