// The base of every device that shows its panel what it does through a Tap of its own: it owns the Tap
// with the meters' decimating states and answers tap(), so each device only feeds its rings.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/device.h"
#include "engine/tap.h"

namespace vq {

// A replacement device builds its own Tap: adopt_tap keeps the framework's do-nothing default.
struct MeteredDevice : Device {
  std::vector<Meter> meters;        // the states of the Tap's first meters.size() rings
  std::shared_ptr<Tap> tap_shared;  // never null once constructed
  ReadoutClock readouts;            // for slots that need not move at every call

  std::shared_ptr<Tap> tap() const override { return tap_shared; }

  // From set_sample_rate: every meter's decimation for `rate`, the Tap's rates and the read-outs' clock.
  // Main thread; no allocation.
  void prepare_meters(float rate) { readouts.set_every(meters_set_rate(meters, *tap_shared, rate)); }

 protected:
  // `meter_rings` meter rings of Tap::kMeterPoints followed by `audio_rings` rings of Tap::kAudioRing.
  // Main thread; allocates.
  MeteredDevice(uint32_t meter_rings, uint32_t audio_rings) {
    auto [m, t] = Tap::with_meters(meter_rings, audio_rings);
    meters = std::move(m);
    tap_shared = std::move(t);
  }
  // A Tap of the device's own shape, without meters. Main thread.
  explicit MeteredDevice(std::shared_ptr<Tap> tap) : tap_shared(std::move(tap)) {}
};

}  // namespace vq
