// The drum-kit player device: plays a loaded kit's pads (velocity layers, round robins, mics, choke
// groups, humanize) through per-pad chains into the kit bus (EQ, parallel compression, glue, room,
// drive, level). Its parameters are the 16 kit-bus values; the kit and the user's pad and mic values
// come from the device state text.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/device.h"

namespace vq {

struct KitSlot;

// Main thread; allocates every buffer, voice and pad chain up front.
std::unique_ptr<Device> kottel_new();

// Main thread; reads files and allocates. What a device playing the state `playing` needs to play `next`
// as it goes, or none when `next` needs a device of its own (another kit, mix or sample, a mic muted).
std::unique_ptr<Message> kottel_update_message(const std::optional<std::string>& playing,
                                               const std::optional<std::string>& next);

// For tests and panels: the slot the device plays from. Any thread.
std::shared_ptr<KitSlot> kottel_kit_slot(const Device& device);

}  // namespace vq
