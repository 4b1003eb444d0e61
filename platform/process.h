// Child processes of a fixed program with a fixed argument vector (never through a shell): started
// without waiting, their standard output collected and their end noticed by polling.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace vq {

class ChildProcess {
 public:
  // Starts `program` (looked up on PATH) with `args` (argv[1..]); standard input is /dev/null,
  // standard error is inherited, standard output is captured when `capture_output`; no other descriptor
  // of the process is passed on. None when it could not be started. Main thread; allocates.
  static std::optional<ChildProcess> spawn(const std::string& program, const std::vector<std::string>& args,
                                           bool capture_output);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A process still running is terminated and reaped.
  ~ChildProcess();

  // Reads what output is waiting and checks for the end without blocking; true once it has ended.
  // Main thread.
  bool poll();
  bool finished() const { return finished_; }
  // The exit status (0..255), or -1 when it was ended by a signal. Meaningful once finished.
  int exit_code() const { return exit_code_; }
  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }
  // Sends SIGTERM and reaps the process, killing it when it has not gone after a second. Main thread.
  void terminate();

 private:
  ChildProcess() = default;
  void drain_output();

  pid_t pid_ = -1;
  int out_fd_ = -1;
  bool finished_ = false;
  int exit_code_ = -1;
  std::string output_;
};

// Starts a program whose end nobody waits for (a link opener); it is reaped by later calls.
// Main thread; false when it could not be started.
bool spawn_detached(const std::string& program, const std::vector<std::string>& args);

// Runs a program to its end with a time limit in seconds and answers its exit code (-1 when killed or
// not started). For tools and tests; blocks the calling thread.
int run_and_wait(const std::string& program, const std::vector<std::string>& args, double timeout_seconds);

// Whether a process with this id exists now (one of another user's counts). Any thread; header-only,
// so the engine's folder tidying needs no platform library.
inline bool process_is_running(pid_t pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace vq
