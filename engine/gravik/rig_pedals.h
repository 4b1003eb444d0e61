// The pedals a rig builds itself because no catalog device plays them: the overdrive and fuzz drive
// pedal and the three-band graphic EQ; and the squeeze, the compressor row's device whose curve and
// make-up ease as they move.
#pragma once

#include <memory>

#include "engine/device.h"

namespace vq::gravik {

// Main thread; allocates. `fuzz` selects the fuzz voicing of the drive pedal.
std::unique_ptr<Device> drive_pedal_new(bool fuzz);
std::unique_ptr<Device> graphic_eq_pedal_new();
// Main thread; allocates. Takes the compressor row's values.
std::unique_ptr<Device> squeeze_pedal_new();

}  // namespace vq::gravik
