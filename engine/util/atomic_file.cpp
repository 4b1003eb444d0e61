// Whole-file rewrites through a flushed temporary and a rename.
#include "engine/util/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vq {

std::optional<std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                             std::string_view temp_suffix) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return ec.message();
  }
  std::filesystem::path temp = path;
  temp += std::string(temp_suffix);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::string(std::strerror(errno));
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string err = std::strerror(errno);
      ::close(fd);
      std::filesystem::remove(temp, ec);
      return err;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  const int sync_errno = errno;
  const bool closed = ::close(fd) == 0;
  if (!synced || !closed) {
    const std::string err = std::strerror(synced ? errno : sync_errno);
    std::filesystem::remove(temp, ec);
    return err;
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::error_code ignore;
    std::filesystem::remove(temp, ignore);
    return ec.message();
  }
  return std::nullopt;
}

}  // namespace vq
