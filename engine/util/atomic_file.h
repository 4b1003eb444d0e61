// Rewriting a file so that a crash or a full disk never leaves it half written: the bytes go to a
// temporary name beside it (the writer's own, partial_name), are flushed, and the temporary is renamed over
// the old file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

// Any thread; does I/O. Returns the error text, or nullopt when the file is in place. Missing parent
// folders are created. On failure the old file (if any) is untouched and the temporary is removed.
std::optional<std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vq
