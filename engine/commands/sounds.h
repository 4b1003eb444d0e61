// The sound browser's favourites, shared by every plug-in of the process and kept in "sounds.json".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/reply.h"

namespace vq {

// The file's content: favourite sound ids (normalised) and the user's sample folders.
struct SoundsFile {
  std::vector<std::string> favorites;
  std::vector<std::string> folders;
};

// Any thread; allocates. The file's lists (missing or ill-typed members read as empty); none when the
// text is not JSON. `whole`, when given, tells whether the text holds nothing but the two lists of texts,
// each once, so that writing the lists back loses nothing.
std::optional<SoundsFile> sounds_file_read(std::string_view text, bool* whole = nullptr);
// Any thread; allocates. Two-space pretty JSON with a final line break.
std::string sounds_file_write(const SoundsFile& file);

// Any thread; serialised by one process-wide mutex. The list reads the file once per process; a change
// reads it again, applies itself to what it finds and writes the result back.
CommandReply sound_list_command();
CommandReply sound_favorite_command(const Json& args);

// Forgets what was loaded so the next command reads the file again (tests only).
void sound_favorites_reset_for_tests();

}  // namespace vq
