// Both modulation devices stay finite for hostile input and extreme settings, and never allocate while
// processing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "engine/catalog.h"
#include "engine/dsp/modulation/flanger.h"
#include "engine/dsp/modulation/tremolo.h"
#include "tests/engine/dsp/modulation/modfx_util.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

using test::Stereo;

// Drives every device in one table through the same checks, building each instance from its
// factory and finding its parameter rows by the matching id. The first test crosses sample rates,
// extreme settings and signals on fresh devices, the second follows a single NaN through the
// flanger, and the last counts heap traffic across processing, a parameter change and a reset.
struct Kind {
  const char* id;
  std::function<std::unique_ptr<Device>()> make;
};

const Kind kKinds[] = {{"flanger", make_flanger_device}, {"tremolo", make_tremolo_device}};

std::vector<std::pair<std::string, Stereo>> signals() {
  std::vector<std::pair<std::string, Stereo>> out;
  out.emplace_back("silence", Stereo(9000));
  out.emplace_back("dc", Stereo(9000, 1.0f));
  out.emplace_back("noise", test::noise(9000, 77, 1.0f));
  Stereo nan = test::noise(9000, 78, 0.5f);
  // The bad samples sit in different channels and, at 333 frames a block, in blocks 3 and 12, so
  // the infinity arrives after the device has already had to get past the NaN.
  nan.l[1234] = std::numeric_limits<float>::quiet_NaN();
  nan.r[4321] = std::numeric_limits<float>::infinity();
  out.emplace_back("nan", std::move(nan));
  return out;
}

TEST(ModulationRobustness, OutputStaysFiniteForEverySignalAndExtreme) {
  for (const Kind& k : kKinds) {
    for (float rate : {44100.0f, 96000.0f}) {
      for (const ParamMap& p : test::extremes(k.id)) {
        // run() overwrites its buffer, so each parameter set gets newly generated signals.
        for (auto [name, s] : signals()) {
          auto d = k.make();
          d->set_sample_rate(rate, 1024);
          d->set_params(p);
          ProcessContext ctx;
          ctx.playing = true;
          ctx.tempo = 200.0;
          // 9000 frames make 27 full blocks and a last one of 9, which covers a short block too.
          test::run(*d, s, 333, ctx);
          ASSERT_TRUE(test::all_finite(s)) << k.id << " " << name << " at " << rate;
          for (int slot = 0; slot < 4; ++slot) ASSERT_TRUE(std::isfinite(d->tap()->slot(slot))) << k.id;
        }
      }
    }
  }
}

TEST(ModulationRobustness, ANanSampleDoesNotLingerInTheFeedbackLoop) {
  auto d = make_flanger_device();
  d->set_sample_rate(48000.0f, 1024);
  d->set_params(test::params("flanger", {{"feedback", 0.95}}));
  Stereo s(4000);
  s.l[10] = std::numeric_limits<float>::quiet_NaN();
  test::run(*d, s, 128);
  ASSERT_TRUE(test::all_finite(s));
  // The rest of the input is silence, so a nonzero left sample could only stem from the NaN.
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s.l[i], 0.0f) << i;
}

TEST(ModulationRobustness, ProcessDoesNotAllocate) {
  if (!alloc_counting_available()) GTEST_SKIP() << "allocation counter not linked";
  for (const Kind& k : kKinds) {
    auto d = k.make();
    d->set_sample_rate(48000.0f, 1024);
    d->set_params(test::params(k.id, {{"through_zero", 1.0}, {"sync", 0.5}}));
    Stereo s = test::noise(20000, 3);
    ProcessContext ctx;
    ctx.playing = true;
    // Built ahead of the probe because filling a map allocates.
    const ParamMap later = test::params(k.id, {{"rate_hz", 3.0}, {"mix", 0.3}});
    AllocationProbe probe;
    test::run(*d, s, 517, ctx);
    d->set_params(later);
    d->reset();
    test::run(*d, s, 64, ctx);
    // Read while the device, buffer and maps are still alive, so their own frees stay out of the
    // count.
    EXPECT_EQ(probe.allocations(), 0u) << k.id;
    EXPECT_EQ(probe.frees(), 0u) << k.id;
  }
}

}  // namespace
}  // namespace vq
