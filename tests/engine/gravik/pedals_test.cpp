// Pedal kinds, knob values, the device mapping of each kind and the chain the device plays.
#include "engine/gravik/pedals.h"

#include <gtest/gtest.h>

#include "engine/factory.h"
#include "engine/gravik/rig_doc.h"
#include "tests/support/signals.h"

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
      {"  Noise-Gate ", "gate"}, {"Compressor", "squeeze"}, {"od", "overdrive"}, {"EQ", "graphic_eq"},
      {"delay", "echo"},         {"trem", "tremolo"},       {"hall", "hall"},    {"wah", nullptr}};
  for (const auto& [text, want] : cases) {
    const PedalKind* k = pedal_kind(text);
    if (want == nullptr) {
      EXPECT_EQ(k, nullptr) << text;
    } else {
      ASSERT_NE(k, nullptr) << text;
      EXPECT_EQ(k->name, want) << text;
    }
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

TEST(GravikPedals, ChainSkipsKindsItCannotMake) {
  const std::vector<Slot> slots = {slot(1, "chorus"), slot(2, "wah"), slot(3, "gate")};
  const std::vector<PedalDevice> built = pedal_chain_build(slots, 48000.0f, 512);
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built[0].id, 1u);
  EXPECT_EQ(built[1].id, 3u);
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
