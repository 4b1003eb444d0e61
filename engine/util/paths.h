// Small path and name helpers shared by the device families: home expansion, file and folder names,
// lookup keys and whole-file writes, plus the few Unicode text rules they are built on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace vq {

// Any thread; allocates. "~/rest" becomes the user's home folder joined with rest (an absolute rest
// replaces the folder, an empty rest gives the folder with a trailing "/"); any other text, or a home
// folder that cannot be had, gives an unchanged copy.
std::string expand_home(std::string_view text);

// Any thread; allocates. A folder name of lower-case ASCII letters, digits and single inner hyphens;
// empty when the text holds no ASCII letter or digit.
std::string folder_slug(std::string_view name);

// Any thread; allocates. A lookup key: only the lower-cased ASCII letters and digits, in order.
std::string fold_name(std::string_view name);

// Any thread; allocates. A text usable as one file or folder name: trimmed; letters, numbers and
// " &'+-._" kept; every other character "_"; a blank text gives "preset", and "." or ".." give
// "_" or "__" so that a name never points at a folder itself.
std::string safe_file_name(std::string_view name);

// Any thread; does I/O. Writes the whole buffer, creating the file or truncating it; creates no folder
// and renames nothing (rewrites of files that matter go through write_file_atomic). Returns the first
// error of the open or of a write; after a failed write the file may hold part of the buffer.
std::error_code write_file_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::error_code write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

// Any thread; does I/O; allocates. The whole content of a file; none when it cannot be opened or read
// (a folder, a missing file, a read error).
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Any thread; no allocation. The text without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view text);

// Any thread; allocates. Unicode default lower-casing with the full mapping (U+0130 gives "i" and a
// combining dot; a capital sigma that ends a word becomes the final sigma). Bytes that are not UTF-8
// become U+FFFD.
std::string lower_case(std::string_view text);

// Any thread; no allocation. True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view text);

// Any thread; allocates. A path or other byte text as valid UTF-8, with U+FFFD in place of every
// invalid sequence (one per byte that starts no valid sequence).
std::string lossy_utf8(std::string_view text);

}  // namespace vq
