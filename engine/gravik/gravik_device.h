// The Gravik amp-and-cabinet device: plays a rig (amp voicing, tone stack, cabinet) read from its
// device state text, with the knobs acting as offsets on the rig.
#pragma once

#include <memory>

#include "engine/device.h"

namespace vq {

// Main thread; allocates. The device with the guitar "crunch" starting rig installed.
std::unique_ptr<Device> gravik_new();

}  // namespace vq
