// The Gravik amp-and-cabinet device: plays a rig (amp voicing, tone stack, cabinet) read from its
// device state text, with the knobs acting as offsets on the rig.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/device.h"

namespace vq {

// Main thread; allocates. The device with the guitar "crunch" starting rig installed.
std::unique_ptr<Device> gravik_new();

// Main thread; allocates. What a device playing the state `playing` needs to play `next` as it goes, or
// none when `next` needs a device of its own (another amp, cabinet, capture or set of pedals).
std::unique_ptr<Message> gravik_update_message(const std::optional<std::string>& playing,
                                               const std::optional<std::string>& next);

}  // namespace vq
