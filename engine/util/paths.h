// Small path and name helpers shared by the device families: home expansion, file and folder names,
// lookup keys and whole-file writes (the text rules they are built on are in engine/util/text.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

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
// error of the open or of a write (not_supported for a pipe or a device, which is never written or waited
// on); after a failed write the file may hold part of the buffer.
std::error_code write_file_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::error_code write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

// Any thread; does I/O; allocates. The whole content of a file; none when it cannot be opened or read
// (a folder, a pipe or a device, a missing file, a read error) or holds more than kWholeFileLimit: no
// preset, list or picture comes near it, and a huge file copied into a preset folder by mistake would
// otherwise be read whole, or end the host when its size passes the memory.
inline constexpr std::uint64_t kWholeFileLimit = 256ull << 20;
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Any thread; does I/O. A file's last write time and size, which change when the file is written or
// replaced under its name; zeros while it cannot be read.
using FileStamp = std::pair<int64_t, uintmax_t>;
FileStamp file_stamp(const std::filesystem::path& path);

// Any thread; does I/O. A file's status change time in nanoseconds, which a write, a chmod or chown and a
// copy over it move, while the write time and size may stay; 0 while it cannot be had.
int64_t file_change_time(const std::filesystem::path& path);

// Any thread; does I/O; allocates. The file `path` names as the system finds it (links, "." and ".."
// resolved), so one file by any spelling is one key; `path` itself when it names nothing.
std::filesystem::path file_identity(const std::filesystem::path& path);

// Any thread; does I/O; allocates. `path` made absolute: its folder resolved as the system opens it
// (links, "." and ".."), its last name kept as given, so a link stays the link; when that folder cannot
// be resolved or is not text, `path` against the current folder as it stands; the path as given when the
// current folder cannot be had.
std::string whole_path(const std::string& path);

// Any thread; allocates. The text as a relative path of plain components ("." skipped), or none for a
// root, a drive, ".." or nothing at all, so that it stays inside the folder it is joined to: names that
// outside files give (a pack's entries, an instrument's pictures). "\" separates as "/" does.
std::optional<std::filesystem::path> inner_relative_path(std::string_view text);

// Any thread; allocates. States keep paths as UTF-8 text, and a path with bytes of another encoding
// (an old archive's Latin-1 names) stored with U+FFFD would name no file: the refusal of such a path,
// or none when it is text.
std::optional<std::string> path_not_text_refusal(std::string_view path);

// Any thread; allocates; reads the environment. The user's Music folder when the system gives one and
// its path is text; none otherwise. For the folders whose files a state names: under a folder of other
// bytes the state would name files that are not there.
std::optional<std::filesystem::path> music_dir_as_text();

}  // namespace vq
