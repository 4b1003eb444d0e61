// The vocoder and the voice shifter stay finite for hostile input and extreme settings, and never
// allocate while processing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "engine/catalog.h"
#include "engine/dsp/vocal/vocoder.h"
#include "engine/dsp/vocal/voice.h"
#include "tests/engine/dsp/vocal/vocoder_util.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

using test::Stereo;

// Runs the vocoder and the voice shifter through difficult signals, extreme parameters, oversized
// blocks and an allocation count. A Kind pairs a device id, used to look up parameters, with the
// factory that builds it, so two of the tests share one loop over both devices. Signals are
// processed in place block by block with MIDI notes and a sidechain in the context, and the result
// is checked once the signal has been processed.
struct Kind {
  const char* id;
  std::function<std::unique_ptr<Device>()> make;
};

const Kind kKinds[] = {{"vocoder", make_vocoder_device}, {"voice", make_voice_device}};

std::vector<std::pair<std::string, Stereo>> signals() {
  std::vector<std::pair<std::string, Stereo>> out;
  out.emplace_back("silence", Stereo(9000));
  out.emplace_back("dc", Stereo(9000, 1.0f));
  out.emplace_back("noise", test::noise(9000, 77, 1.0f));
  Stereo nan = test::tone(9000, 180.0, 48000.0, 0.5f);
  // The two bad values sit in different channels and, with blocks of 333, in different blocks, so
  // the device meets them separately.
  nan.l[1234] = std::numeric_limits<float>::quiet_NaN();
  nan.r[4321] = -std::numeric_limits<float>::infinity();
  out.emplace_back("nan", std::move(nan));
  return out;
}

TEST(VocalRobustness, OutputStaysFiniteForEverySignalAndExtreme) {
  // The notes cover both ends of the MIDI range and velocities from 1 to 127. They are sent again
  // with each block; the last block has only 9 samples, so the offsets must stay below that.
  const BlockEvent notes[] = {{0, 0x90, 60, 127, 3}, {3, 0x90, 127, 1, 3}, {5, 0x90, 0, 90, 3}};
  const Stereo side = test::noise(9000, 3, 1.0f);
  for (const Kind& k : kKinds) {
    for (float rate : {44100.0f, 96000.0f}) {
      for (const ParamMap& p : test::extremes(k.id)) {
        // The signal is taken by value because processing overwrites it, and a new device per
        // signal keeps a bad state from leaking into the next run.
        for (auto [name, s] : signals()) {
          auto d = k.make();
          d->set_sample_rate(rate, 1024);
          d->set_params(p);
          for (size_t i = 0; i < s.size(); i += 333) {
            const size_t n = std::min<size_t>(333, s.size() - i);
            ProcessContext ctx;
            ctx.events = notes;
            ctx.sidechain_left = std::span<const float>(side.l.data() + i, n);
            ctx.sidechain_right = std::span<const float>(side.r.data() + i, n);
            d->process(std::span<float>(s.l.data() + i, n), std::span<float>(s.r.data() + i, n), ctx);
          }
          ASSERT_TRUE(test::all_finite(s)) << k.id << " " << name << " at " << rate;
          // The published values are checked too, since a NaN could reach the display while the
          // audio stays finite.
          for (int slot = 0; slot < 10; ++slot)
            ASSERT_TRUE(std::isfinite(d->tap()->slot(slot))) << k.id << slot;
        }
      }
    }
  }
}

TEST(VocalRobustness, OversizedBlocksStayAlignedInTheVoiceShifter) {
  // A host block longer than the prepared maximum must not overrun the dry ring.
  auto d = make_voice_device();
  d->set_sample_rate(48000.0f, 64);
  // With mix 0 only the delayed dry signal comes out, so the impulse shows directly where the ring
  // was read.
  d->set_params(test::params("voice", {{"mode", 1}, {"mix", 0}}));
  const uint32_t lat = d->latency();
  // Without latency there would be no delay for the test to check.
  ASSERT_GT(lat, 0u);
  Stereo s(20000);
  s.l[9000] = 1.0f;
  test::run(*d, s, 20000);
  EXPECT_EQ(test::peak_index(s.l), 9000u + lat);
}

TEST(VocalRobustness, ProcessDoesNotAllocate) {
  // Without the counter linked in, the zero counts below would prove nothing.
  if (!alloc_counting_available()) GTEST_SKIP() << "allocation counter not linked";
  const BlockEvent notes[] = {{0, 0x90, 60, 100, 3}, {7, 0x90, 64, 100, 3}, {100, 0x80, 60, 0, 3}};
  const Stereo side = test::noise(600, 3, 0.5f);
  for (const Kind& k : kKinds) {
    auto d = k.make();
    d->set_sample_rate(48000.0f, 1024);
    const ParamMap first =
        test::params(k.id, {{"notes", 2}, {"carrier", 1}, {"mode", 1}, {"drive_db", 12}, {"mix", 0.5}});
    const ParamMap second = test::params(k.id, {{"bands", 12}, {"formant", 12}, {"robot", 1}, {"notes", 3}});
    d->set_params(first);
    Stereo s = test::tone(48000, 200.0, 48000.0, 0.4f);
    // Counting starts here, after the device, both parameter maps and the signal have been built,
    // since those may allocate.
    AllocationProbe probe;
    for (size_t i = 0; i < s.size(); i += 517) {
      const size_t n = std::min<size_t>(517, s.size() - i);
      ProcessContext ctx;
      ctx.events = notes;
      // The start index is even in every second block, so the sidechain comes and goes while the
      // device runs.
      if (i % 2 == 0) {
        ctx.sidechain_left = std::span<const float>(side.l.data(), n);
        ctx.sidechain_right = std::span<const float>(side.r.data(), n);
      }
      d->process(std::span<float>(s.l.data() + i, n), std::span<float>(s.r.data() + i, n), ctx);
      // The index moves in steps of 517 and hits this value exactly once, so the parameter change
      // falls under the probe in mid-stream.
      if (i == 517 * 40) d->set_params(second);
    }
    d->reset();
    EXPECT_EQ(probe.allocations(), 0u) << k.id;
    EXPECT_EQ(probe.frees(), 0u) << k.id;
  }
}

}  // namespace
}  // namespace vq
