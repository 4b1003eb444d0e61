// Opening the user's files: only regular files (and folders where a folder is meant) are read or written,
// anything else (a named pipe, a device, a socket) is refused at once instead of blocking on it, and a
// failed file operation is told as a sentence that names the file and what the user can do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/util/result.h"

namespace vq {

// What was being done: reading a file the caller names as read, opening one (an audio file), or writing.
enum class FileUse { read, open, write };

// Any thread; allocates. "cannot read|open|write {path}: {what happened}; {what to do}" for a system error
// number of an open, read, write, sync or rename of `path`.
std::string file_fault(const std::filesystem::path& path, int err, FileUse use);

// Any thread; allocates. What `path` is when it is neither a regular file nor a folder ("a named pipe
// (FIFO)", "a device", "a socket"); empty for a file, a folder or anything of another kind.
std::string special_file_kind(unsigned mode);

// Any thread; does I/O; never blocks on a pipe or a device. A descriptor open for reading (close it
// yourself) when `path` names a regular file, following links; else the sentence of file_fault or of a
// refusal that says what the path is.
Result<int> open_regular_for_reading(const std::filesystem::path& path, FileUse use = FileUse::read);

// Any thread; does I/O; never blocks. A new descriptor open for writing (close it yourself) on a fresh,
// empty regular file at `temp` (an old file there is replaced, anything else refused). Errors are told
// for `shown`, the file the user asked for, not the temporary name.
Result<int> create_for_writing(const std::filesystem::path& temp, const std::filesystem::path& shown);

// Any thread; does I/O; allocates. Where a write of `path` lands: the file a symbolic link at `path` leads
// to (every link followed), so that a user's link stays a link and the file it names gets the new content;
// `path` itself otherwise, or when the link leads nowhere.
std::filesystem::path write_destination(const std::filesystem::path& path);

// Any thread; does I/O; allocates. Removes the temporaries of `path` that writers left when their process
// ended before the rename (a crash, a kill): each writer's is its own, so no later write takes them over.
// Such a leftover of another file in the folder goes too once it has lain an hour untouched.
void remove_dead_partials(const std::filesystem::path& path);

// Any thread; does I/O. Gives `to` the permission bits of the regular file `from`, when there is one: a
// file written again by renaming a temporary over it keeps who may read and write it (one kept to its
// owner became readable by every user).
void keep_permissions(const std::filesystem::path& from, const std::filesystem::path& to);

// Any thread; does I/O; allocates. Opens the writer's own temporary (partial_name) for a write of `path`
// (after remove_dead_partials) beside its write_destination, or beside `path` itself when none can be made
// there (a link into a folder the user may not write: the link is then replaced, as any file would be).
// `dest` is where the finished temporary `temp` is to be renamed; the temporary takes the permission bits
// of a file already there (keep_permissions). Errors as create_for_writing's, told for `path`.
Result<int> open_partial(const std::filesystem::path& path, std::filesystem::path& dest,
                         std::filesystem::path& temp);

// Any thread; allocates. The name beside `path` that a writer fills before renaming it into place: a
// hidden file in the same folder, so that a half-written file never shows under the real name. It is the
// calling thread's own (process and thread ids), so two writers of one file, in one process or two, never
// fill the same temporary: the later rename wins whole and neither is refused. The name is cut so that
// the temporary fits wherever the real name does.
std::filesystem::path partial_name(const std::filesystem::path& path);

// Any thread; does I/O; allocates. The whole of a regular file of at most `max_bytes` bytes, else the
// sentence of open_regular_for_reading, of a read error or of a file that is too large.
Result<std::string> read_user_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// Any thread; does I/O. None when `path` is missing or a regular file (a writer may make or replace
// it), else the sentence that refuses to write there (a folder, a pipe, a device).
std::optional<std::string> write_target_refusal(const std::filesystem::path& path);

// Any thread; does I/O. None when `path` is a folder, else the sentence that says it is missing or what
// it is instead. `what` names the folder for the user ("the kits folder").
std::optional<std::string> folder_refusal(const std::filesystem::path& path, std::string_view what);

}  // namespace vq
