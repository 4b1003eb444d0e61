// posix_spawnp with a pipe for standard output; polling with WNOHANG and non-blocking reads.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

// Starts programs with posix_spawnp and tracks their ends by pid, without a helper thread. Both
// the tracked and the detached path go through start(), which sets up descriptors and signals. A
// ChildProcess owns its pid and the read end of its pipe, and the caller has to keep polling it to
// collect output and notice the end. Detached pids go into a list shared under a mutex, which is
// swept at the next spawn of either kind, so an ended one stays a zombie until then.
extern char** environ;

namespace vq {

namespace {

// The pointers borrow from `program` and `args`, so both must outlive the vector. Two args give
// four entries: program, both args and the closing null.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

std::mutex& detached_mutex() {
  static std::mutex m;
  return m;
}
std::vector<pid_t>& detached() {
  static std::vector<pid_t> list;
  return list;
}

// Asks for each listed pid by itself, since waiting for any child would take exit statuses that
// belong to the host or to a ChildProcess. ECHILD means the pid was already reaped elsewhere, so
// it is dropped too.
void reap_detached() {
  std::lock_guard<std::mutex> lock(detached_mutex());
  auto& list = detached();
  for (size_t i = 0; i < list.size();) {
    int status = 0;
    const pid_t r = waitpid(list[i], &status, WNOHANG);
    if (r == list[i] || (r < 0 && errno == ECHILD)) {
      // The last entry fills the gap and `i` stays put so that it is checked next: with 10 ended,
      // [10, 11, 12] becomes [12, 11] and index 0 is looked at again.
      list[i] = list.back();
      list.pop_back();
    } else {
      ++i;
    }
  }
}

// pid of the started program, or -1; `out_read` receives the read end of its stdout pipe when asked.
pid_t start(const std::string& program, const std::vector<std::string>& args, int* out_read) {
  int pipe_fds[2] = {-1, -1};
  // Close-on-exec keeps both ends out of programs the host starts meanwhile; the dup2 copy on
  // descriptor 1 does not inherit the flag.
  if (out_read && pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_read) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  // Nothing else open in the host reaches the program: a browser that xdg-open starts would otherwise
  // hold the host's devices, sockets and files it left inheritable for as long as it runs.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The host may ignore or block signals; the child starts with the defaults.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  auto argv = argv_of(program, args);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, the read end would never report end of file.
  if (out_read) close(pipe_fds[1]);
  if (rc != 0) {
    if (out_read) close(pipe_fds[0]);
    return -1;
  }
  if (out_read) {
    // Only the read end becomes non-blocking; the program's own standard output still blocks when
    // the pipe is full.
    fcntl(pipe_fds[0], F_SETFL, fcntl(pipe_fds[0], F_GETFL) | O_NONBLOCK);
    *out_read = pipe_fds[0];
  }
  return pid;
}

}  // namespace

std::optional<ChildProcess> ChildProcess::spawn(const std::string& program,
                                                const std::vector<std::string>& args, bool capture_output) {
  reap_detached();
  ChildProcess p;
  p.pid_ = start(program, args, capture_output ? &p.out_fd_ : nullptr);
  if (p.pid_ < 0) return std::nullopt;
  return p;
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(o.pid_),
      out_fd_(o.out_fd_),
      finished_(o.finished_),
      exit_code_(o.exit_code_),
      output_(std::move(o.output_)) {
  // With both at -1 the source's destructor neither signals the process nor closes the pipe.
  o.pid_ = -1;
  o.out_fd_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    // The process held so far is ended first, which can block for about a second.
    terminate();
    if (out_fd_ >= 0) close(out_fd_);
    pid_ = o.pid_;
    out_fd_ = o.out_fd_;
    finished_ = o.finished_;
    exit_code_ = o.exit_code_;
    output_ = std::move(o.output_);
    o.pid_ = -1;
    o.out_fd_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  terminate();
  if (out_fd_ >= 0) close(out_fd_);
}

void ChildProcess::drain_output() {
  if (out_fd_ < 0) return;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) {  // the writer closed its end
      close(out_fd_);
      out_fd_ = -1;
    }
    // A read error, such as an empty pipe, leaves the descriptor open for the next poll.
    break;
  }
}

bool ChildProcess::poll() {
  if (finished_ || pid_ < 0) return finished_;
  drain_output();
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    // Output written between the first drain and the exit is still in the pipe, and later polls
    // return before reading.
    drain_output();
    finished_ = true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else if (r < 0 && errno == ECHILD) {
    finished_ = true;
    exit_code_ = -1;
  }
  return finished_;
}

void ChildProcess::terminate() {
  // Once reaped, the pid may be reused by an unrelated process, so it must not be signalled again.
  if (pid_ < 0 || finished_) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // A dialog that ignores the request (a wrapper script, a hung one) must not hold the host's main
  // thread: after a second it is killed.
  bool gone = false;
  // 200 tries of 5 ms make up the second.
  for (int i = 0; i < 200 && !gone; ++i) {
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    gone = r == pid_ || (r < 0 && errno != EINTR);
    if (!gone) usleep(5000);
  }
  if (!gone) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  finished_ = true;
  exit_code_ = -1;
}

bool spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  reap_detached();
  const pid_t pid = start(program, args, nullptr);
  if (pid < 0) return false;
  // Locked only now because reap_detached takes the same non-recursive mutex.
  std::lock_guard<std::mutex> lock(detached_mutex());
  detached().push_back(pid);
  return true;
}

int run_and_wait(const std::string& program, const std::vector<std::string>& args, double timeout_seconds) {
  auto p = ChildProcess::spawn(program, args, false);
  if (!p) return -1;
  timespec start_ts{};
  clock_gettime(CLOCK_MONOTONIC, &start_ts);
  for (;;) {
    if (p->poll()) return p->exit_code();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 1.9 s to 3.1 s gives 2 - 0.8 = 1.2.
    const double elapsed = static_cast<double>(now.tv_sec - start_ts.tv_sec) +
                           static_cast<double>(now.tv_nsec - start_ts.tv_nsec) / 1e9;
    if (elapsed > timeout_seconds) {
      p->terminate();
      return -1;
    }
    usleep(2000);
  }
}

}  // namespace vq
