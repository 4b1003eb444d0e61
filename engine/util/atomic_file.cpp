// Whole-file rewrites through a flushed temporary and a rename.
#include "engine/util/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/util/user_file.h"

namespace vq {

// Writes the bytes to a temporary, flushes and closes it, then renames it over the destination, so
// the old file stays whole until the new one is complete. Each failure after the temporary is
// opened removes it and returns the error text.
std::optional<std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return file_fault(path, ec.value(), FileUse::write);
  }
  if (auto refused = write_target_refusal(path)) return refused;
  std::filesystem::path dest, temp;
  Result<int> opened = open_partial(path, dest, temp);
  if (!opened) return opened.error();
  const int fd = *opened;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // A write may take fewer bytes than asked: if 4 of 10 go out, the next pass sends the
    // remaining 6.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      std::filesystem::remove(temp, ec);
      return file_fault(path, err, FileUse::write);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  // Saved because close can change errno; when both fail, the flush's error is reported.
  const int sync_errno = errno;
  const bool closed = ::close(fd) == 0;
  if (!synced || !closed) {
    const int err = synced ? errno : sync_errno;
    std::filesystem::remove(temp, ec);
    return file_fault(path, err, FileUse::write);
  }
  std::filesystem::rename(temp, dest, ec);
  if (ec) {
    std::error_code ignore;
    std::filesystem::remove(temp, ignore);
    return file_fault(path, ec.value(), FileUse::write);
  }
  return std::nullopt;
}

}  // namespace vq
