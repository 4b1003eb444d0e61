// The device factory's kinds and Tap shapes, and the stand-in devices it builds for now.
#include "engine/factory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <typeinfo>

#include "engine/catalog.h"
#include "engine/moravel/moravel_device.h"
#include "engine/standin.h"
#include "engine/tap.h"
#include "tests/engine/framework/alloc_count.h"

namespace vq {
namespace {

// The expected Tap of one kind. Meter rings come first and audio rings follow, an order the index
// ranges in the tests depend on.
struct Shape {
  std::string_view kind;
  int meters;    // -1: no Tap
  int audio;     // audio rings after the meters
  uint32_t len;  // samples per audio ring
};

constexpr uint32_t A = 8192;
// Distinct from 0, which still means a Tap exists, possibly with no rings at all, as for "click".
constexpr int kNoTap = -1;

// kind, meter rings of 1024, audio rings and their length. Families with their own layout use 2 x 8192
// until they land.
const Shape kShapes[] = {
    {"eq", 0, 2, A},        {"compressor", 4, 0, A}, {"gate", 3, 0, A},         {"deesser", 2, 2, A},
    {"limiter", 3, 0, A},   {"fet", 3, 0, A},        {"opto", 3, 0, A},         {"buscomp", 4, 0, A},
    {"clipper", 3, 0, A},   {"multiband", 6, 2, A},  {"transient", 3, 0, A},    {"imager", 0, 2, A},
    {"chorus", 0, 0, A},    {"amp", 0, 1, A},        {"saturator", 0, 1, A},    {"retro", 3, 1, A},
    {"tubeeq", 0, 2, A},    {"bassenh", 0, 3, A},    {"utility", kNoTap, 0, 0}, {"click", 0, 0, A},
    {"reverb", 2, 0, A},    {"delay", 2, 0, A},      {"phaser", 2, 0, A},       {"flanger", 2, 0, A},
    {"tremolo", 2, 0, A},   {"tune", 4, 0, A},       {"voice", 4, 0, A},        {"resonance", 0, 3, A},
    {"rider", 3, 0, A},     {"halftime", 2, 0, A},   {"vocoder", 0, 2, A},      {"peregal", 2, 0, A},
    {"synth", 0, 1, A},     {"drums", 0, 1, A},      {"yorl", 0, 1, A},         {"ott", 0, 2, A},
    {"pump", 0, 2, A},      {"gater", 0, 2, A},      {"shimmer", 0, 2, A},      {"shifter", 0, 2, A},
    {"autowah", 0, 2, A},   {"distortion", 0, 2, A}, {"moravel", 0, 1, A},      {"tessiv", 0, 1, A},
    {"sampled", 0, 1, 128}, {"kottel", 0, 2, 128},   {"gravik", 0, 1, A},       {"fenwyr", 0, 0, A},
    {"pellam", 0, 7, 1024}, {"wexl", 0, 0, A},       {"orvane", 0, 0, A},       {"thessel", 2, 0, A},
    {"nolla", 0, 0, A},
};

// Kinds whose Tap comes from Tap::with_meters and so carries a meter rate once the rate is set.
bool has_meter_rate(std::string_view kind) {
  // The list names the exceptions, and any other name, even an unknown one, answers true. A new
  // kind without a meter rate must therefore be added here as well as to the shape table.
  for (std::string_view k :
       {"eq", "resonance", "vocoder", "ott", "pump", "gater", "shimmer", "shifter", "autowah", "distortion",
        "click", "sampled", "kottel", "fenwyr", "pellam", "wexl", "orvane", "nolla", "utility"}) {
    if (k == kind) return false;
  }
  return true;
}

TEST(Factory, EveryKindHasTheTapOfItsShape) {
  // Pins the table's size, since a row lost by accident would otherwise just shrink the coverage
  // of the loops.
  ASSERT_EQ(std::size(kShapes), 53u);
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(std::string(s.kind));
    auto device = make_device(s.kind);
    ASSERT_NE(device, nullptr);
    auto tap = device->tap();
    if (s.meters == kNoTap) {
      EXPECT_EQ(tap, nullptr);
      // There is no Tap to inspect, and the negative meter count must not reach the ring
      // arithmetic below.
      continue;
    }
    ASSERT_NE(tap, nullptr);
    EXPECT_EQ(device->tap(), tap) << "tap() must return the same shared Tap each time";
    // For "multiband", 6 meters and 2 audio rings make 8: indices 0 to 5 must have the meter
    // length and 6 and 7 must have 8192 samples. This check is fatal because the loops index the
    // rings up to that total.
    ASSERT_EQ(tap->ring_count(), static_cast<size_t>(s.meters + s.audio));
    for (int k = 0; k < s.meters; ++k) EXPECT_EQ(tap->ring(static_cast<size_t>(k)).len, Tap::kMeterPoints);
    for (int k = s.meters; k < s.meters + s.audio; ++k)
      EXPECT_EQ(tap->ring(static_cast<size_t>(k)).len, s.len);
    // No rate has been set yet, so this is the rate a Tap starts with.
    EXPECT_FLOAT_EQ(tap->sample_rate(), 48000.0f);
  }
}

// Real devices set their own Tap rates (their own tests check them); a stand-in, which serves a kind
// whose device is not built yet, follows the meter rule in every kind's Tap shape.
TEST(Factory, SetSampleRateSetsTheTapRatesOfStandins) {
  size_t standins = 0;
  for (const Shape& s : kShapes) {
    if (s.meters == kNoTap) continue;
    SCOPED_TRACE(std::string(s.kind));
    // TapShape::meters takes no ring length, which works because the rows with a length other than
    // 8192 are all in the exception list. Those exceptions have no meter rings either, so
    // TapShape::rings loses nothing. Keep both facts true when adding a row.
    const TapShape shape =
        has_meter_rate(s.kind) ? TapShape::meters(s.meters, s.audio) : TapShape::rings(s.audio, s.len);
    // The spec is dereferenced directly, so each row that has a Tap must be resolvable through
    // builtin_spec.
    StandinDevice standin(builtin_spec(s.kind)->id, StandinDevice::Role::Effect, shape);
    Device& device = standin;
    ++standins;
    device.set_sample_rate(44100.0f, 1024);
    auto tap = device.tap();
    ASSERT_NE(tap, nullptr);
    EXPECT_FLOAT_EQ(tap->sample_rate(), 44100.0f);
    // One meter point covers 368 samples, so 44100 Hz gives about 119.8 points a second. The exact
    // 44100 / 120 would be 367.5, which is no whole number of samples. Shapes without meters keep
    // a rate of 0.
    EXPECT_FLOAT_EQ(tap->meter_rate(), has_meter_rate(s.kind) ? 44100.0f / 368.0f : 0.0f);
    EXPECT_EQ(standin.meters().size(), has_meter_rate(s.kind) ? static_cast<size_t>(s.meters) : 0u);
    // Runs zero times for shapes without meters, so the size check above is what covers them.
    for (const Meter& m : standin.meters()) EXPECT_EQ(m.decimation, 368u);
  }
  // Fails if the loop skipped every row, which would otherwise pass without testing anything.
  EXPECT_GT(standins, 0u);
}

TEST(Factory, EveryCatalogIdBuildsADevice) {
  const auto specs = builtin_specs();
  // The catalog has 52 specs against 53 table rows. The check runs from the catalog to the table,
  // so a row without a spec of its own passes here.
  EXPECT_EQ(specs.size(), 52u);
  std::set<std::string_view> table;
  for (const Shape& s : kShapes) table.insert(s.kind);
  for (const DeviceSpec& spec : specs) {
    EXPECT_NE(make_device(spec.id), nullptr) << spec.id;
    EXPECT_EQ(table.count(spec.id), 1u) << spec.id << " is missing from the shape table";
  }
}

TEST(Factory, AliasesShareTheirImplementation) {
  const std::pair<std::string_view, std::string_view> aliases[] = {{"tessiv", "moravel"}, {"orvane", "wexl"}};
  for (auto [alias, kind] : aliases) {
    auto a = make_device(alias);
    auto b = make_device(kind);
    // Both pointers must be non-null before they are dereferenced for the type comparison.
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Dereferencing yields the dynamic type. Comparing the types of the pointers themselves would
    // succeed for any two devices.
    EXPECT_EQ(typeid(*a), typeid(*b)) << alias;
  }
  auto tessiv = make_device("tessiv");
  // patch() is not part of the Device interface, so the concrete type is needed; the cast also
  // confirms which class the alias builds.
  auto* moravel = dynamic_cast<Moravel*>(tessiv.get());
  ASSERT_NE(moravel, nullptr);
  // The defaults are looked up under "moravel" while the device was built as "tessiv", so the
  // alias has to start from the same patch.
  const ParamMap defaults = builtin_default_params("moravel");
  const auto rows = moravel_param_table();
  // The patch is indexed in the order of the parameter table while the defaults are keyed by name,
  // so this also ties the two orders together. Defaults are narrowed to float before the exact
  // comparison.
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(moravel->patch()[i], static_cast<float>(defaults.at(std::string(rows[i].name))))
        << rows[i].name;
}

TEST(Factory, UnknownKindsGiveNull) {
  // Near misses of real kinds: wrong case, surrounding white space, a prefix and added characters.
  // Matching must be exact, with no trimming or case folding.
  const std::string_view unknown[] = {"",       "Compressor", "compressor ", " eq",     "EQ",   "TESSIV",
                                      "Tessiv", "tessiv\n",   "moravel2",    "unknown", "comp", "kottel_"};
  for (std::string_view kind : unknown) EXPECT_EQ(make_device(kind), nullptr) << "'" << kind << "'";
  // The explicit length keeps the trailing NUL in the view. Without it the view would end after
  // "eq", a valid kind, and the test would fail.
  EXPECT_EQ(make_device(std::string_view("eq\0", 3)), nullptr);
}

TEST(Standin, HoldLastValueMetersAndAFixedMeterRate) {
  constexpr float kNegInf = -std::numeric_limits<float>::infinity();
  // Holding meter 0 gives it a reset value of minus infinity, while the others reset to 0. The
  // meter rate stays 0 because set_sample_rate has not been called.
  StandinDevice retro("retro", StandinDevice::Role::Effect, TapShape::meters(3, 1).holding(0));
  EXPECT_EQ(retro.meters()[0].reset, kNegInf);
  EXPECT_EQ(retro.meters()[1].reset, 0.0f);
  EXPECT_FLOAT_EQ(retro.tap()->meter_rate(), 0.0f);

  // With the second argument true, the meter rate is 120 from construction, without any
  // set_sample_rate call. At 48000 Hz that is one point per 400 samples.
  StandinDevice rider("rider", StandinDevice::Role::Effect, TapShape::meters(3, 0).holding(2, true));
  EXPECT_EQ(rider.meters()[2].reset, kNegInf);
  EXPECT_EQ(rider.meters()[0].reset, 0.0f);
  EXPECT_FLOAT_EQ(rider.tap()->meter_rate(), 120.0f);
  EXPECT_FLOAT_EQ(rider.tap()->sample_rate(), 48000.0f);
  for (const Meter& m : rider.meters()) EXPECT_EQ(m.decimation, 400u);
}

// A repeatable sine whose scale sets level and sign, so the two channels can differ and a swap
// would be noticed.
std::vector<float> test_signal(size_t n, float scale) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = scale * static_cast<float>(std::sin(0.37 * static_cast<double>(i)));
  return v;
}

TEST(Standin, EffectsPassAudioBitExactlyAndInstrumentsAreSilent) {
  size_t effects = 0, instruments = 0;
  for (const DeviceSpec& spec : builtin_specs()) {
    SCOPED_TRACE(std::string(spec.id));
    // "fenwyr" is recognised by name before the instrument flag is looked at, because the spec
    // fields used here do not tell a note effect from an audio effect.
    const auto role = spec.id == "fenwyr" ? StandinDevice::Role::NoteEffect
                      : spec.instrument   ? StandinDevice::Role::Instrument
                                          : StandinDevice::Role::Effect;
    auto device = std::make_unique<StandinDevice>(spec.id, role, TapShape::none());
    device->set_sample_rate(48000.0f, 1024);
    device->set_params(builtin_default_params(spec.id));
    std::vector<float> left = test_signal(1024, 0.8f), right = test_signal(1024, -0.3f);
    // A denormal would be lost if the samples went through arithmetic that flushes to zero, and a
    // NaN would expose processing that replaces it.
    left[5] = std::numeric_limits<float>::denorm_min();
    right[7] = std::numeric_limits<float>::quiet_NaN();
    // Copied after the special values are planted, so the reference contains them too.
    const std::vector<float> in_left = left, in_right = right;
    ProcessContext ctx;
    // Opened after the setup calls and buffers, so just process is measured.
    test::AllocationScope scope;
    device->process(left, right, ctx);
    EXPECT_EQ(scope.count(), 0u) << "process allocated";
    // The input was not silent, so zeros here prove that an instrument overwrites its buffers and
    // does not merely leave them alone.
    if (spec.instrument) {
      ++instruments;
      for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(left[i], 0.0f) << i;
        ASSERT_EQ(right[i], 0.0f) << i;
      }
    } else {
      ++effects;
      // Bytes are compared because a NaN never equals itself, so comparing the vectors would fail
      // on the right channel even when it is untouched.
      EXPECT_EQ(std::memcmp(left.data(), in_left.data(), left.size() * sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(right.data(), in_right.data(), right.size() * sizeof(float)), 0);
    }
  }
  // Both branches must have run at least once, or half of the test would prove nothing.
  EXPECT_GT(effects, 0u);
  EXPECT_GT(instruments, 0u);
}

TEST(Standin, NoteEffectPassesEvents) {
  auto fenwyr =
      std::make_unique<StandinDevice>("fenwyr", StandinDevice::Role::NoteEffect, TapShape::rings(2, 8192));
  ASSERT_NE(fenwyr, nullptr);
  const BlockEvent in[] = {{0, 0x90, 57, 100, 3}, {12, 0x80, 57, 0, 3}};
  BlockEvent storage[4] = {};
  // Room for four with two events coming in: the count must report the events written, not the
  // capacity.
  EventList out{storage, 0, 4};
  fenwyr->process_events(64, ProcessContext{}, in, false, out);
  ASSERT_EQ(out.count, 2u);
  EXPECT_EQ(out.data[0].data1, 57);
  EXPECT_EQ(out.data[1].offset, 12u);
  EXPECT_EQ(out.data[1].status, 0x80);
  // Its audio is left alone.
  std::vector<float> left = test_signal(64, 0.5f), right = test_signal(64, 0.25f);
  const auto l0 = left;
  fenwyr->process(left, right, ProcessContext{});
  EXPECT_EQ(left, l0);
}

TEST(Standin, KeepsParametersAndState) {
  auto device = std::make_unique<StandinDevice>("compressor", StandinDevice::Role::Effect, TapShape::none());
  StandinDevice* s = device.get();
  const ParamMap defaults = builtin_default_params("compressor");
  ASSERT_FALSE(defaults.empty());
  EXPECT_EQ(s->params(), defaults) << "a new device holds its initial values";

  // Taking whichever parameter comes first avoids relying on a particular name, and adding 1.0
  // guarantees a value that differs from the default.
  const std::string first = defaults.begin()->first;
  ParamMap changed{{first, defaults.begin()->second + 1.0}, {"not_a_parameter", 5.0}};
  device->set_params(changed);
  EXPECT_EQ(s->params().at(first), defaults.begin()->second + 1.0);
  // Unknown names are dropped, and names absent from the map are filled in, so the stored set
  // keeps exactly the size of the defaults.
  EXPECT_EQ(s->params().count("not_a_parameter"), 0u);
  EXPECT_EQ(s->params().size(), defaults.size());

  test::AllocationScope scope;
  device->set_params(ParamMap{});  // missing names take their defaults
  EXPECT_EQ(scope.count(), 0u) << "set_params allocated";
  // The raised value is gone: an empty map resets the parameters and does not mean "no change".
  EXPECT_EQ(s->params(), defaults);

  EXPECT_EQ(s->state(), std::nullopt);
  // The text comes back unaltered, and a later nullopt clears it instead of leaving the earlier
  // state in place.
  device->load_state(std::string(R"({"kit":"x"})"));
  EXPECT_EQ(s->state(), R"({"kit":"x"})");
  device->load_state(std::nullopt);
  EXPECT_EQ(s->state(), std::nullopt);
  EXPECT_FALSE(device->set_param(0, 1.0));
  EXPECT_EQ(device->latency(), 0u);
}

}  // namespace
}  // namespace vq
