// The chord row behind a fake port, with a live chord device registered under the Tap its panel context
// carries, and the audition messages the device's queue received.
#pragma once

#include <memory>
#include <vector>

#include "engine/fenwyr/audition.h"
#include "engine/fenwyr/fenwyr_device.h"
#include "tests/panels/fake_frames.h"

namespace vq::test {

struct FenwyrDeviceRig {
  FenwyrDeviceRig() : tap(Tap::make(0, 2)), device(std::make_shared<FenwyrShared>(tap)) {
    FenwyrRegistry::global().register_device(device);
  }
  // Every message waiting on the device's audition queue, in order.
  std::vector<AuditionMsg> messages() {
    std::vector<AuditionMsg> out;
    AuditionMsg m;
    while (device->queue->try_pop(m)) out.push_back(m);
    return out;
  }

  // Times the port asked the host to run the plug-in's process.
  size_t process_requests() const {
    size_t n = 0;
    for (const FakeStore::Call& c : h.store.calls) n += c.what == "process";
    return n;
  }

  PortFrames h{"fenwyr"};
  std::shared_ptr<Tap> tap;
  std::shared_ptr<FenwyrShared> device;
};

}  // namespace vq::test
