// Programs started for the plug-in: what they inherit from the host process.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

namespace vq {
namespace {

// A descriptor the host left without close-on-exec (a device, a socket, a lock file) is not open in a
// program the plug-in starts, whichever way it starts it; its standard output is.
TEST(ChildProcess, AStartedProgramHoldsNoOtherDescriptorOfTheHost) {
  const int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 3);
  const std::string held = "/proc/self/fd/" + std::to_string(fd);
  EXPECT_EQ(run_and_wait("test", {"-e", "/proc/self/fd/1"}, 10.0), 0);
  EXPECT_EQ(run_and_wait("test", {"-e", held}, 10.0), 1);

  auto captured = ChildProcess::spawn("sh", {"-c", "test -e " + held + " && echo open || echo closed"}, true);
  ASSERT_TRUE(captured.has_value());
  for (int i = 0; i < 5000 && !captured->poll(); ++i) usleep(2000);
  ASSERT_TRUE(captured->finished());
  EXPECT_EQ(captured->output(), "closed\n");
  ::close(fd);
}

// A program that ignores SIGTERM (a dialog's wrapper script) is still ended: closing an editor must not
// wait for it for as long as it chooses to live.
TEST(ChildProcess, TerminateEndsAProgramThatIgnoresTheRequest) {
  auto stubborn = ChildProcess::spawn("sh", {"-c", "trap '' TERM; echo ready; exec sleep 60"}, true);
  ASSERT_TRUE(stubborn.has_value());
  for (int i = 0; i < 5000 && stubborn->output().empty(); ++i) {
    (void)stubborn->poll();
    usleep(2000);
  }
  ASSERT_EQ(stubborn->output(), "ready\n");
  const pid_t pid = stubborn->pid();
  const auto start = std::chrono::steady_clock::now();
  stubborn->terminate();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(stubborn->finished());
  EXPECT_NE(::kill(pid, 0), 0) << "the program is gone and reaped";
}

}  // namespace
}  // namespace vq
