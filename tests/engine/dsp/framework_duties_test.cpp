// What the classic-style compressors and the utility devices owe the framework: finite output at the
// defaults across rates and block sizes, the Tap shape and meter rate, an honest latency, no allocation on
// the audio thread.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "engine/catalog.h"
#include "tests/support/signals.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq::test {
namespace {

// The compressors in the style of classic hardware, and the utility devices, with their Tap meters and
// latency.
struct Kind {
  // The catalog key: the tests build the device and look up its parameter table by this name.
  std::string_view name;
  uint32_t meters;   // meter rings in the Tap; kNoTap when the kind has none
  uint32_t latency;  // frames
};
// Kept apart from 0 because a Tap without rings is a different case: click has such a Tap, while
// utility returns no Tap at all.
constexpr uint32_t kNoTap = 0xffffffffu;

// Latency is in frames and the same at each tested rate: the clipper's 48 frames last 1 ms at 48
// kHz and 0.5 ms at 96 kHz.
constexpr Kind kKinds[] = {
    {"fet", 3, 0},      {"opto", 3, 0},         {"buscomp", 4, 0},
    {"clipper", 3, 48}, {"utility", kNoTap, 0}, {"click", 0, 0},
};
std::span<const Kind> classic_kinds() { return kKinds; }

// Sets only the playing flag and leaves the other fields at their defaults. The latency and mix
// tests run with a plain default context instead.
ProcessContext playing_context() {
  ProcessContext ctx;
  ctx.playing = true;
  return ctx;
}

// A tone on the left and noise on the right, switched three times a second between full level and
// a twentieth of it (-26 dB), so that level-dependent devices have to both attack and release. The
// channels differ, which would expose a swap.
Stereo program(size_t n, float rate) {
  Stereo s(sine({.rate = rate, .hz = 220.0f, .amp = 0.6f, .frames = n}), noise({.frames = n, .amp = 0.4f}));
  // Only the sign of the square wave is used, as a gate.
  const std::vector<float> bursts = square({.rate = rate, .hz = 3.0f, .amp = 1.0f, .frames = n});
  for (size_t i = 0; i < n; ++i) {
    s.l[i] *= bursts[i] > 0 ? 1.0f : 0.05f;
    s.r[i] *= bursts[i] > 0 ? 1.0f : 0.05f;
  }
  return s;
}

TEST(ClassicDevices, DefaultsGiveFiniteAudibleOutputAtEveryRateAndBlockSize) {
  for (const Kind& kind : classic_kinds()) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
      // The odd sizes do not divide the length: at 48 kHz the signal has 19200 frames, and 518
      // blocks of 37 cover only 19166.
      for (size_t block : {size_t{1}, size_t{37}, size_t{513}, size_t{1024}}) {
        SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(rate) + " Hz, block " +
                     std::to_string(block));
        auto d = prepared(kind.name, rate);
        // 0.4 s holds more than one full cycle of the 3 Hz gate, so both levels occur.
        const size_t n = static_cast<size_t>(rate * 0.4f);
        Stereo s = program(n, rate);
        run(*d, s, {.block = block, .context = playing_context()});
        EXPECT_TRUE(all_finite(s));
        // Silence is finite too, so the level is checked as well; 1e-3 is -60 dB.
        EXPECT_GT(rms(s.l), 1e-3);
      }
    }
  }
}

TEST(ClassicDevices, TapShapeAndMeterRateFollowTheSampleRate) {
  for (const Kind& kind : classic_kinds()) {
    SCOPED_TRACE(kind.name);
    auto d = make_device(kind.name);
    if (kind.meters == kNoTap) {
      EXPECT_EQ(d->tap(), nullptr);
      continue;
    }
    ASSERT_NE(d->tap(), nullptr);
    EXPECT_EQ(d->tap()->ring_count(), kind.meters);
    if (kind.meters == 0) continue;
    // The decimation is the whole number of frames per meter point nearest to 120 points a second:
    // 44100 / 120 is 367.5, which rounds to 368 and gives about 119.8.
    for (const auto& [rate, decimation] :
         {std::pair{48000.0f, 400.0f}, {44100.0f, 368.0f}, {96000.0f, 800.0f}}) {
      // The same device goes through the rates in turn, so the Tap has to follow each change and
      // not just the first setting.
      d->set_sample_rate(rate, 1024);
      EXPECT_EQ(d->tap()->sample_rate(), rate);
      EXPECT_FLOAT_EQ(d->tap()->meter_rate(), rate / decimation);
    }
    for (size_t k = 0; k < kind.meters; ++k) EXPECT_EQ(d->tap()->ring(k).len, Tap::kMeterPoints);
  }
}

TEST(ClassicDevices, ReportedLatencyIsTheDelayOfAnImpulse) {
  for (const Kind& kind : classic_kinds()) {
    if (kind.name == "click") continue;  // an instrument: it adds clicks rather than passing audio
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
      SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(rate));
      auto d = prepared(kind.name, rate);
      EXPECT_EQ(d->latency(), kind.latency);
      Stereo s(512);
      // A quiet impulse, to keep clear of heavy gain reduction. It must come out above 0.03, a
      // loss of at most about 4.4 dB.
      s.l[0] = 0.05f;
      s.r[0] = 0.05f;
      // The clipper's delay of 48 frames ends inside the first block of 67, and 512 frames leave
      // room after it.
      run(*d, s, {.block = 67});
      size_t at = 0;
      for (size_t i = 1; i < s.size(); ++i) {
        // The strict comparison keeps the earliest of equal peaks. A silent output would leave the
        // index at 0 and look like zero latency, which the level check below catches.
        if (std::fabs(s.l[i]) > std::fabs(s.l[at])) at = i;
      }
      EXPECT_EQ(at, d->latency());
      EXPECT_GT(std::fabs(s.l[at]), 0.03f);
    }
  }
}

TEST(ClassicDevices, SetParamAppliesEachRowAsTheChangedMapWould) {
  for (const Kind& kind : classic_kinds()) {
    const DeviceSpec* spec = builtin_spec(kind.name);
    ASSERT_NE(spec, nullptr) << kind.name;
    ParamMap map = params_with(kind.name, {});
    // Both devices see the same changes and audio and are not reset between rows, so a difference
    // in state carries on into the rows after it.
    auto by_index = prepared(kind.name, 48000.0f);
    auto by_map = prepared(kind.name, 48000.0f);
    for (size_t i = 0; i < spec->params.size(); ++i) {
      const ParamSpec& row = spec->params[i];
      SCOPED_TRACE(std::string(kind.name) + " " + std::string(row.name));
      // 70% of the way up the row's range: a row from 0 to 1 gets 0.7.
      const double v = row.min + 0.7 * (row.max - row.min);
      // The map has to hold each row already, since the result of find is used directly.
      map.find(row.name)->second = v;
      // The bus compressor's release switch and key high-pass act on the step from the last value.
      const bool declined = kind.name == "buscomp" && (row.name == "auto_release" || row.name == "sc_hpf_hz");
      EXPECT_EQ(by_index->set_param(i, v), !declined);
      // A refused set_param leaves the change to the caller, who passes the whole map. Without
      // this the two devices would drift apart from here on.
      if (declined) by_index->set_params(map);
      by_map->set_params(map);
      // The processing works in place, so each device gets its own copy of the same signal.
      Stereo a = program(4096, 48000.0f), b = program(4096, 48000.0f);
      run(*by_index, a, {.block = 256, .context = playing_context()});
      run(*by_map, b, {.block = 256, .context = playing_context()});
      EXPECT_EQ(a.l, b.l);
      EXPECT_EQ(a.r, b.r);
    }
    // The first index past the table must be refused.
    EXPECT_FALSE(by_index->set_param(spec->params.size(), 0.5)) << "past the row";
  }
}

TEST(ClassicDevices, ProcessSetParamsAndResetDoNotAllocate) {
  if (!alloc_counting_available()) GTEST_SKIP() << "the sanitizers own the heap: no allocation count";
  for (const Kind& kind : classic_kinds()) {
    SCOPED_TRACE(kind.name);
    auto d = prepared(kind.name, 48000.0f);
    ParamMap changed = params_with(kind.name, {});
    for (auto& [name, value] : changed) value = value * 0.5 + 0.1;
    // Signals, maps and context are built before the probe, so that only the device's own work is
    // counted.
    Stereo s = program(4096, 48000.0f);
    const ProcessContext ctx = playing_context();
    AllocationProbe probe;
    run(*d, s, {.block = 256, .context = ctx});
    d->set_params(changed);
    // The block size changes between runs, so a buffer resized to fit the block would show up as
    // an allocation.
    run(*d, s, {.block = 100, .context = ctx});
    d->reset();
    run(*d, s, {.block = 333, .context = ctx});
    EXPECT_EQ(probe.allocations(), 0u);
    // Frees count as well, because giving memory back can also stall the audio thread.
    EXPECT_EQ(probe.frees(), 0u);
  }
}

TEST(ClassicDevices, MixZeroPassesTheInputBitForBit) {
  struct Case {
    std::string_view kind;
    ParamMap overrides;
  };
  // The other settings are pushed far from neutral, so even a trace of the processed signal would
  // break the exact comparison.
  const Case cases[] = {
      {"fet", {{"mix", 0.0}, {"input_db", 36.0}, {"all", 1.0}, {"output_db", 12.0}}},
      {"opto", {{"mix", 0.0}, {"peak_reduction", 1.0}, {"warmth", 1.0}, {"gain_db", 30.0}}},
      {"buscomp", {{"mix", 0.0}, {"threshold_db", -40.0}, {"makeup_db", 18.0}, {"ratio", 10.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto d = prepared(c.kind, 48000.0f, c.overrides);
    const Stereo input = program(20000, 48000.0f);
    Stereo s = input;
    run(*d, s, {.block = 129});
    EXPECT_EQ(s.l, input.l);
    EXPECT_EQ(s.r, input.r);
    // The meters keep running while the output is dry.
    EXPECT_GT(d->tap()->ring(2).pos.load(), 0u);
    // At one point per 400 frames, 20000 frames give 50 meter points, so the newest 40 were all
    // written during this run.
    EXPECT_GT(peak(ring_newest(*d->tap(), 2, 40)), 1.0f);
  }
}

}  // namespace
}  // namespace vq::test
