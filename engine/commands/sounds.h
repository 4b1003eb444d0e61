// The sound browser's favourites, shared by every plug-in of the process and kept in "sounds.json".
#pragma once

#include <filesystem>
#include <optional>

#include "engine/commands/reply.h"

namespace vq {

// Any thread; serialised by one process-wide mutex.
CommandReply sound_list_command();
CommandReply sound_favorite_command(const Json& args);

// Forgets what was loaded so the next command reads the file again (tests only).
void sound_favorites_reset_for_tests();

}  // namespace vq
