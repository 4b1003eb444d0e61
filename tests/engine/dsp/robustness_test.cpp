// One robustness table over every kind the factory builds: hostile input and every parameter at its
// extremes at three rates and odd block sizes stay finite, processing never allocates, an empty block
// touches no audio; plus the device-specific cases (latency, feedback, oversized blocks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/factory.h"
#include "engine/tap.h"
#include "tests/support/signals.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

using test::Stereo;

std::vector<std::string> every_kind() {
  std::vector<std::string> out;
  for (const DeviceSpec& spec : builtin_specs()) out.emplace_back(spec.id);
  return out;
}

enum class Signal { Silence, Dc, Noise, NonFinite };
constexpr Signal kSignals[] = {Signal::Silence, Signal::Dc, Signal::Noise, Signal::NonFinite};
const char* signal_name(Signal s) {
  switch (s) {
    case Signal::Silence:
      return "silence";
    case Signal::Dc:
      return "dc";
    case Signal::Noise:
      return "noise";
    case Signal::NonFinite:
      return "nan and inf";
  }
  return "";
}

Stereo make_signal(Signal sig, size_t n) {
  switch (sig) {
    case Signal::Silence:
      return Stereo(n);
    case Signal::Dc:
      return Stereo(n, 1.0f);
    case Signal::Noise:
      return test::stereo_noise({.frames = n, .amp = 1.0, .seed = 77});
    case Signal::NonFinite: {
      Stereo s = test::stereo_noise({.frames = n, .amp = 0.5, .seed = 78});
      s.l[n / 3] = std::numeric_limits<float>::quiet_NaN();
      s.r[n / 3 + 1] = std::numeric_limits<float>::infinity();
      s.r[n / 2] = -std::numeric_limits<float>::infinity();
      return s;
    }
  }
  return Stereo(n);
}

// Kinds that keep their output finite even when a NaN or an infinity comes in: the effects that clear
// their state of it and the instruments that ignore their input. Every other kind gets finite input.
bool contains_non_finite_input(std::string_view kind) {
  static constexpr std::string_view kContaining[] = {"delay",    "phaser",  "flanger", "tremolo",   "reverb",
                                                     "tune",     "voice",   "vocoder", "resonance", "rider",
                                                     "halftime", "peregal", "synth",   "drums"};
  return std::find(std::begin(kContaining), std::end(kContaining), kind) != std::end(kContaining);
}

// The catalog defaults, then every extreme of test::extremes.
std::vector<ParamMap> hostile_maps(std::string_view kind) {
  std::vector<ParamMap> maps = {builtin_default_params(kind)};
  for (ParamMap& m : test::extremes(kind)) maps.push_back(std::move(m));
  return maps;
}

// Blocks of changing odd sizes with a sidechain and a transport; every block carries notes (some with
// out-of-range frames), a pitch bend and now and then an all-notes-off, which effects simply ignore.
void drive(Device& d, Stereo& s, size_t seed) {
  static constexpr size_t kBlocks[] = {1, 37, 500, 1024, 129, 333};
  const Stereo side = test::stereo_noise({.frames = s.size(), .amp = 1.0, .seed = 3});
  const double tempo = seed % 3 == 0 ? 200.0 : seed % 3 == 1 ? 30.0 : 300.0;
  uint64_t position = 12345;
  std::vector<BlockEvent> events;
  size_t b = seed;
  for (size_t i = 0; i < s.size();) {
    const size_t n = std::min(kBlocks[b++ % std::size(kBlocks)], s.size() - i);
    const auto note = static_cast<uint8_t>((i / 7) % 128);
    events = {
        {0, 0x90, note, 127, 3},
        {3, 0x90, 127, 1, 3},
        {5, 0x90, 0, 90, 3},
        {static_cast<uint32_t>(n / 2), 0xE0, static_cast<uint8_t>(i % 128), static_cast<uint8_t>(b % 128), 3},
        {static_cast<uint32_t>(n), 0x80, static_cast<uint8_t>((note + 64) % 128), 0, 3}};
    if (b % 11 == 0) events.push_back({0, 0xB0, 123, 0, 3});
    ProcessContext ctx;
    ctx.events = events;
    ctx.tempo = tempo;
    ctx.playing = seed % 4 != 3;
    ctx.position = position;
    ctx.sidechain_left = std::span<const float>(side.l.data() + i, n);
    ctx.sidechain_right = std::span<const float>(side.r.data() + i, n);
    d.process(std::span<float>(s.l.data() + i, n), std::span<float>(s.r.data() + i, n), ctx);
    if (ctx.playing) position += n;
    i += n;
  }
}

class EveryKind : public ::testing::TestWithParam<std::string> {};

// One case per kind and rate, so the kinds with hundreds of rows spread over the test workers.
class EveryKindAtRate : public ::testing::TestWithParam<std::tuple<std::string, float>> {};

TEST_P(EveryKindAtRate, OutputStaysFiniteForEverySignalAndExtreme) {
  const auto& [kind, rate] = GetParam();
  const std::vector<ParamMap> maps = hostile_maps(kind);
  for (size_t m = 0; m < maps.size(); ++m) {
    for (const Signal sig : kSignals) {
      if (sig == Signal::NonFinite && !contains_non_finite_input(kind)) continue;
      auto d = make_device(kind);
      ASSERT_NE(d, nullptr);
      d->set_sample_rate(rate, 1024);
      d->set_params(maps[m]);
      Stereo s = make_signal(sig, static_cast<size_t>(rate * 0.3));
      drive(*d, s, m);
      ASSERT_TRUE(test::all_finite(s)) << kind << " at " << rate << " map " << m << " " << signal_name(sig);
      if (const auto tap = d->tap()) {
        for (int slot = 0; slot < Tap::kSlots; ++slot)
          ASSERT_TRUE(std::isfinite(tap->slot(slot))) << kind << " slot " << slot;
      }
    }
  }
}

// Parameter changes made while running, per kind; the rest move every parameter to its maximum.
struct Changes {
  ParamMap first, second;
};
Changes changes_for(std::string_view kind) {
  if (kind == "flanger" || kind == "tremolo")
    return {test::params_with(kind, {{"through_zero", 1.0}, {"sync", 0.5}}),
            test::params_with(kind, {{"rate_hz", 3.0}, {"mix", 0.3}})};
  if (kind == "vocoder" || kind == "voice")
    return {
        test::params_with(kind, {{"notes", 2}, {"carrier", 1}, {"mode", 1}, {"drive_db", 12}, {"mix", 0.5}}),
        test::params_with(kind, {{"bands", 12}, {"formant", 12}, {"robot", 1}, {"notes", 3}})};
  return {builtin_default_params(kind), test::extremes(kind)[1]};
}

TEST_P(EveryKind, ProcessingAndParameterChangesDoNotAllocate) {
  if (!alloc_counting_available()) GTEST_SKIP() << "allocation counter not linked";
  const std::string& kind = GetParam();
  const Changes changes = changes_for(kind);
  const BlockEvent notes[] = {{0, 0x90, 60, 100, 3}, {7, 0x90, 64, 100, 3}, {100, 0x80, 60, 0, 3}};
  const Stereo side = test::stereo_noise({.frames = 600, .amp = 0.5, .seed = 3});
  auto d = make_device(kind);
  d->set_sample_rate(48000.0f, 1024);
  d->set_params(changes.first);
  Stereo voiced = test::stereo_sine({.rate = 48000, .hz = 200, .amp = 0.4, .frames = 48000});
  Stereo hiss = test::stereo_noise({.frames = 20000, .seed = 3});
  ProcessContext playing;
  playing.playing = true;
  // A kind that takes complete set-ups gets them prepared off the audio thread, as the shell does.
  const KindHooks& hooks = kind_hooks(kind);
  std::unique_ptr<Message> first_setup, second_setup;
  if (hooks.setup_message != nullptr) {
    first_setup = hooks.setup_message(changes.first, std::nullopt);
    second_setup = hooks.setup_message(changes.second, std::nullopt);
  }
  const auto apply = [&](const ParamMap& map, const std::unique_ptr<Message>& setup) {
    if (setup) {
      EXPECT_TRUE(d->handle_message(*setup)) << kind;
    } else {
      d->set_params(map);
    }
  };
  AllocationProbe probe;
  size_t block = 0;
  for (size_t i = 0; i < voiced.size(); i += 517, ++block) {
    const size_t n = std::min<size_t>(517, voiced.size() - i);
    ProcessContext ctx;
    ctx.events = notes;
    if (block % 2 == 0) {
      ctx.sidechain_left = std::span<const float>(side.l.data(), n);
      ctx.sidechain_right = std::span<const float>(side.r.data(), n);
    }
    d->process(std::span<float>(voiced.l.data() + i, n), std::span<float>(voiced.r.data() + i, n), ctx);
    if (block == 40) apply(changes.second, second_setup);
  }
  d->reset();
  test::run(*d, hiss, {.block = 517, .context = playing});
  apply(changes.first, first_setup);
  d->reset();
  test::run(*d, hiss, {.block = 64, .context = playing});
  EXPECT_EQ(probe.allocations(), 0u) << kind;
  EXPECT_EQ(probe.frees(), 0u) << kind;
}

TEST_P(EveryKind, EmptyBlockTouchesNoAudio) {
  const std::string& kind = GetParam();
  auto d = make_device(kind);
  const auto tap = d->tap();
  if (tap) {
    EXPECT_NE(tap, make_device(kind)->tap()) << kind;  // each device its own Tap
  }
  d->set_sample_rate(44100.0f, 1024);
  d->set_params(builtin_default_params(kind));
  d->process({}, {}, ProcessContext{});
  if (!tap) return;
  for (size_t r = 0; r < tap->ring_count(); ++r)
    EXPECT_EQ(tap->ring(r).pos.load(), 0u) << kind << " ring " << r;
  // The click publishes slots only and never reads its rings at a rate.
  if (kind != "click") {
    EXPECT_EQ(tap->sample_rate(), 44100.0f) << kind;
  }
}

INSTANTIATE_TEST_SUITE_P(Factory, EveryKind, ::testing::ValuesIn(every_kind()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Factory, EveryKindAtRate,
                         ::testing::Combine(::testing::ValuesIn(every_kind()),
                                            ::testing::Values(44100.0f, 48000.0f, 96000.0f)),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, float>>& info) {
                           return std::get<0>(info.param) + "_" +
                                  std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

TEST(Robustness, ReportedLatencyIsTheMeasuredDelay) {
  // Each device set to pass its input straight through (as far as it can), then an impulse goes in.
  const std::pair<const char*, ParamMap> cases[] = {
      {"delay", test::params_with("delay", {{"mix", 0.0}})},
      {"phaser", test::params_with("phaser", {{"mix", 0.0}})},
      {"rider", test::params_with("rider", {{"range_db", 0.0}})},
      {"resonance", test::params_with("resonance", {{"mix", 0.0}})},
      {"halftime", test::params_with("halftime", {{"mix", 0.0}})},
  };
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    for (const auto& [kind, map] : cases) {
      auto d = make_device(kind);
      d->set_sample_rate(rate, 1024);
      d->set_params(map);
      ProcessContext ctx;
      ctx.tempo = 120.0;
      ctx.playing = true;
      Stereo warm(static_cast<size_t>(rate * 0.2));  // lets the halftime wet level fade out
      test::run(*d, warm, {.block = 333, .context = ctx});
      const size_t at = 1000;
      Stereo s = test::impulse(at + 5000, at);
      ctx.position = warm.size();
      test::run(*d, s, {.block = 333, .context = ctx});
      const size_t peak = test::argmax_abs(s.l, 0, s.size());
      EXPECT_EQ(peak, at + d->latency()) << kind << " at " << rate;
      EXPECT_NEAR(s.l[peak], 1.0f, 1e-4f) << kind << " at " << rate;
    }
  }
}

TEST(Robustness, ANanSampleDoesNotLingerInTheFlangerFeedbackLoop) {
  auto d = make_device("flanger");
  d->set_sample_rate(48000.0f, 1024);
  d->set_params(test::params_with("flanger", {{"feedback", 0.95}}));
  Stereo s(4000);
  s.l[10] = std::numeric_limits<float>::quiet_NaN();
  test::run(*d, s, {.block = 128});
  ASSERT_TRUE(test::all_finite(s));
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s.l[i], 0.0f) << i;
}

TEST(Robustness, OversizedBlocksStayAlignedInTheVoiceShifter) {
  // A host block longer than the prepared maximum must not overrun the dry ring.
  auto d = make_device("voice");
  d->set_sample_rate(48000.0f, 64);
  d->set_params(test::params_with("voice", {{"mode", 1}, {"mix", 0}}));
  const uint32_t lat = d->latency();
  ASSERT_GT(lat, 0u);
  Stereo s(20000);
  s.l[9000] = 1.0f;
  test::run(*d, s, {.block = 20000});
  EXPECT_EQ(test::argmax_abs(s.l), 9000u + lat);
}

}  // namespace
}  // namespace vq
