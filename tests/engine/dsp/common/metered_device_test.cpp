// The metered-device base: the Tap it builds has the asked-for rings, tap() hands out that one Tap, and
// preparing the meters sets their decimation and the Tap's rates from the sample rate.
#include "engine/dsp/common/metered_device.h"

#include <gtest/gtest.h>

#include <memory>

namespace vq {
namespace {

// Concrete device with empty set_params and reset, so the tests see only the base's behaviour;
// set_sample_rate just forwards the rate to prepare_meters.
struct Probe final : MeteredDevice {
  Probe(uint32_t meter_rings, uint32_t audio_rings) : MeteredDevice(meter_rings, audio_rings) {}
  explicit Probe(std::shared_ptr<Tap> tap) : MeteredDevice(std::move(tap)) {}
  void set_sample_rate(float rate, uint32_t) override { prepare_meters(rate); }
  void set_params(const ParamMap&) override {}
  void reset() override {}
};

TEST(MeteredDevice, BuildsMeterRingsThenAudioRingsAndSharesOneTap) {
  struct Shape {
    uint32_t meters, audio;
  };
  // Each kind alone, both together, and neither: even {0, 0} must yield a non-null Tap, with zero
  // rings.
  for (const Shape s : {Shape{3, 0}, Shape{0, 2}, Shape{6, 2}, Shape{0, 0}}) {
    Probe d(s.meters, s.audio);
    const Device& as_device = d;
    const std::shared_ptr<Tap> tap = as_device.tap();
    ASSERT_NE(tap, nullptr);
    EXPECT_EQ(tap, d.tap());
    EXPECT_EQ(d.meters.size(), s.meters);
    ASSERT_EQ(tap->ring_count(), static_cast<size_t>(s.meters + s.audio));
    for (uint32_t k = 0; k < s.meters; ++k) EXPECT_EQ(tap->ring(k).len, Tap::kMeterPoints);
    // Audio rings follow the meter rings, so for {6, 2} indices 0 to 5 are meter-sized and 6 and 7
    // audio-sized.
    for (uint32_t k = s.meters; k < s.meters + s.audio; ++k) EXPECT_EQ(tap->ring(k).len, Tap::kAudioRing);
  }
}

TEST(MeteredDevice, PreparedMetersDecimateToAbout120PointsPerSecond) {
  struct Case {
    float rate;
    uint32_t decimation;
  };
  // 44100 / 120 is 367.5 and must give 368, so truncating fails; 100 / 120 is about 0.83 and must
  // still give 1, not 0.
  for (const Case c : {Case{48000.0f, 400}, Case{44100.0f, 368}, Case{96000.0f, 800}, Case{100.0f, 1}}) {
    Probe d(2, 1);
    d.set_sample_rate(c.rate, 1024);
    for (const Meter& m : d.meters) EXPECT_EQ(m.decimation, c.decimation) << c.rate;
    EXPECT_FLOAT_EQ(d.tap()->sample_rate(), c.rate);
  }
}

TEST(MeteredDevice, KeepsAGivenTapAndIgnoresAPreviousOne) {
  const std::shared_ptr<Tap> own = Tap::make(2, 8192);
  Probe d(own);
  EXPECT_EQ(d.tap(), own);
  EXPECT_TRUE(d.meters.empty());
  // The offered Tap has the same shape as the kept one, so a mismatch cannot be why it is ignored.
  d.adopt_tap(Tap::make(2, 8192));
  EXPECT_EQ(d.tap(), own);
}

}  // namespace
}  // namespace vq
