// Counts the opens in watched folders (inotify): which folders a call listed and which files it read,
// seen without timing it.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace vq::test {

class FolderOpens {
 public:
  explicit FolderOpens(const std::vector<std::filesystem::path>& folders) : fd_(inotify_init1(IN_NONBLOCK)) {
    // Closes are watched too: two opens of one file in a row would otherwise come as one event.
    for (const auto& f : folders)
      watched_ += inotify_add_watch(fd_, f.c_str(), IN_OPEN | IN_CLOSE) >= 0 ? 1 : 0;
  }
  ~FolderOpens() { close(fd_); }
  FolderOpens(const FolderOpens&) = delete;
  FolderOpens& operator=(const FolderOpens&) = delete;

  size_t watched() const { return watched_; }

  // Opens since the last call of entries named `name` in the watched folders; an empty name counts the
  // opens of the watched folders themselves (a listing of one).
  size_t take(std::string_view name = {}) {
    size_t n = 0;
    alignas(inotify_event) char buf[4096];
    for (ssize_t len; (len = read(fd_, buf, sizeof buf)) > 0;) {
      for (const char* q = buf; q < buf + len;) {
        const auto* e = reinterpret_cast<const inotify_event*>(q);
        const std::string_view entry = e->len > 0 ? std::string_view(e->name) : std::string_view();
        if ((e->mask & IN_OPEN) && entry == name) ++n;
        q += sizeof(inotify_event) + e->len;
      }
    }
    return n;
  }

 private:
  int fd_;
  size_t watched_ = 0;
};

}  // namespace vq::test
