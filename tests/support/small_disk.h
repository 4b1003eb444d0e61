// A real small disk for tests that must see a write fail as it fails on a user's machine: a forked child
// in a mount namespace of its own mounts a tmpfs of a given size (or read-only) over a folder, runs the
// check and reports back through a pipe. Nothing is mounted in the test process or seen outside the child.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace vq::test {

struct SmallDiskRun {
  bool ran = false;     // false: this machine cannot make the disk (the reason says why)
  std::string reason;   // set up failure, when !ran
  std::string failure;  // what the check found wrong; empty when it passed
};

// `check` runs in the child with the disk mounted at `dir`; it returns "" when all held, else what failed.
inline SmallDiskRun run_on_small_disk(const std::filesystem::path& dir, size_t bytes, bool read_only,
                                      const std::function<std::string()>& check) {
  int fds[2];
  if (::pipe(fds) != 0) return {false, "no pipe", ""};
  const pid_t pid = ::fork();
  if (pid < 0) return {false, "no fork", ""};
  if (pid == 0) {
    ::close(fds[0]);
    auto say = [&](char tag, const std::string& text) {
      const std::string msg = tag + text;
      [[maybe_unused]] auto n = ::write(fds[1], msg.data(), msg.size());
      ::_exit(0);
    };
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0 ? ::unshare(CLONE_NEWNS) != 0 : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      say('s', std::string("no mount namespace: ") + std::strerror(errno));
    if (uid != 0) {
      auto put = [](const char* file, const std::string& text) {
        const int fd = ::open(file, O_WRONLY);
        if (fd < 0) return false;
        const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        return ok;
      };
      put("/proc/self/setgroups", "deny");
      if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
          !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
        say('s', "no user mapping");
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      say('s', std::string("cannot make mounts private: ") + std::strerror(errno));
    const std::string opts = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", read_only ? MS_RDONLY : 0, opts.c_str()) != 0)
      say('s', std::string("cannot mount a tmpfs: ") + std::strerror(errno));
    say('r', check());
  }
  ::close(fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (got.empty())
    return {true, "", "the check ended without a word (status " + std::to_string(status) + ")"};
  if (got[0] == 's') return {false, got.substr(1), ""};
  return {true, "", got.substr(1)};
}

}  // namespace vq::test
