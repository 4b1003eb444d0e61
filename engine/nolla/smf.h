// A take's notes as a Standard MIDI File (format 0, 480 ticks per quarter), placed at their song
// position so that a file dropped at bar 1 of a timeline lines up with the recording.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/nolla/take.h"

namespace vq {

// The whole file. Any thread; allocates; no I/O, no failure.
std::vector<uint8_t> smf_write(const Take& take, std::string_view track_name);

// A take the caller owns outright, for work done while the panel's take may change.
Take take_copy(const Take& take);

}  // namespace vq
