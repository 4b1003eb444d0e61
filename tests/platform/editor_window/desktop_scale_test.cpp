// The desktop as the editor reads it from the X server: its scale, the Xft.dpi resource that desktops
// set with their display scaling, over 96; and the room it leaves to windows on the monitor they open on.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/x11_window.h"
#include "tests/support/desktop_resources.h"
#include "tests/support/host_locale.h"
// Xlib last: its macros clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vq {
namespace {

TEST(DesktopScale, TheXftDpiResourceOver96) {
  EXPECT_EQ(desktop_dpi_scale(), std::nullopt) << "a server without resources has no desktop scale";
  struct Case {
    const char* resources;
    std::optional<double> scale;
  };
  const Case cases[] = {
      {"Xft.dpi:\t192\n", 2.0},
      {"Xft.antialias:\t1\nXft.hinting:\t1\nXft.dpi:\t144\nXcursor.size:\t48\n", 1.5},
      {"Xft.dpi: 110.5\n", 110.5 / 96.0},
      {"*dpi:\t120\n", 1.25},  // a loose binding matches as Xlib matches it
      {"Xcursor.size:\t24\n", std::nullopt},
      {"Xft.dpi:\tlarge\n", std::nullopt},
      {"Xft.dpi:\t0\n", std::nullopt},
      {"Xft.dpi:\t-96\n", std::nullopt},
  };
  // A host that writes its decimal point as a comma must not cut 110.5 to 110.
  const test::HostLocale comma_locale("de_DE");
  ASSERT_TRUE(comma_locale.ok()) << comma_locale.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resources);
    const test::ScopedDesktopResources set(c.resources);
    ASSERT_TRUE(set.ok());
    const std::optional<double> got = desktop_dpi_scale();
    ASSERT_EQ(got.has_value(), c.scale.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.scale);
    }
  }
}

TEST(DesktopWorkArea, TheWindowManagersAreaOfTheCurrentDesktopElseTheScreen) {
  const std::pair<uint32_t, uint32_t> screen{1280, 1024};  // the test server's
  EXPECT_EQ(desktop_work_area(), screen) << "without a window manager, the whole screen";
  struct Case {
    const char* what;
    std::vector<long> areas;
    long current;
    std::pair<uint32_t, uint32_t> want;
  };
  const Case cases[] = {
      {"one desktop, a panel at the top", {0, 30, 1280, 994}, -1, {1280, 994}},
      {"the second of two desktops", {0, 0, 1280, 1000, 0, 0, 1200, 900}, 1, {1200, 900}},
      {"a current desktop past the list", {0, 0, 1280, 1000}, 7, {1280, 1000}},
      {"an empty area", {0, 0, 0, 0}, 0, screen},
      {"a short list", {0, 0, 1280}, -1, screen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::ScopedWorkArea set(c.areas, c.current);
    ASSERT_TRUE(set.ok());
    EXPECT_EQ(desktop_work_area(), c.want);
  }
}

// A laptop's screen with a larger one to its right and a projector mirroring the laptop's corner, the work
// area spanning them as window managers set it: the room is that of the monitor under the pointer.
TEST(DesktopWorkArea, ThePartOnTheMonitorUnderThePointer) {
  test::ScopedMonitors monitors({{0, 0, 800, 600}, {800, 0, 1920, 1200}, {0, 0, 1024, 768}});
  ASSERT_TRUE(monitors.ok());
  struct Case {
    const char* what;
    std::vector<long> areas;  // none: no window manager
    int x, y;                 // the pointer
    std::pair<uint32_t, uint32_t> want;
  };
  const Case cases[] = {
      {"on the laptop's screen, which the mirror holds too: the smaller", {}, 100, 100, {800, 600}},
      {"on the larger screen", {}, 1100, 500, {1920, 1200}},
      {"a top panel across both, on the laptop", {0, 30, 2720, 1170}, 100, 100, {800, 570}},
      {"a top panel across both, on the larger", {0, 30, 2720, 1170}, 1100, 500, {1920, 1170}},
      {"a work area only on the other monitor", {800, 0, 1920, 1200}, 100, 100, {800, 600}},
      {"under no monitor: the primary one", {}, 100, 900, {800, 600}},
      {"on the part of the mirror past the laptop's screen", {}, 700, 700, {1024, 768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<test::ScopedWorkArea> area;
    if (!c.areas.empty()) area.emplace(c.areas);
    monitors.point_at(c.x, c.y);
    EXPECT_EQ(desktop_work_area(), c.want);
  }
}

// Closing the process's last GL connection unloads the GL driver, whose every load leaves exit handlers
// behind: a closed editor's connection serves the next one, whatever the desktop was asked meanwhile.
TEST(EditorWindow, TheNextEditorTakesTheLastOnesConnection) {
  auto host = HostWindow::create(320, 200);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<HostWindow>>(host)) << std::get<std::string>(host);
  const uint64_t parent = std::get<std::unique_ptr<HostWindow>>(host)->xid();
  // The requests a connection has sent go on counting on one that is used again; a new one starts over.
  unsigned long sent_before = 0;
  for (int round = 0; round < 3; ++round) {
    auto made = ChildWindow::create(parent, 320, 200);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ChildWindow>>(made)) << std::get<std::string>(made);
    auto* display = static_cast<Display*>(std::get<std::unique_ptr<ChildWindow>>(made)->native_display());
    const unsigned long sent = NextRequest(display);
    // Desktop queries made meanwhile open a connection of their own; the editor's is still the one kept.
    (void)desktop_dpi_scale();
    (void)desktop_work_area();
    if (round > 0) {
      EXPECT_GT(sent, sent_before) << round;
    }
    sent_before = sent;
  }
}

// A child forked from the host shares the parked connection's socket: its editor opens one of its own.
TEST(EditorWindow, AForkedChildOpensAConnectionOfItsOwn) {
  auto host = HostWindow::create(320, 200);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<HostWindow>>(host)) << std::get<std::string>(host);
  const uint64_t parent = std::get<std::unique_ptr<HostWindow>>(host)->xid();
  const auto open_one = [&]() -> void* {
    auto made = ChildWindow::create(parent, 320, 200);
    if (!std::holds_alternative<std::unique_ptr<ChildWindow>>(made)) return nullptr;
    return std::get<std::unique_ptr<ChildWindow>>(made)->native_display();
  };
  void* const parked = open_one();  // parked when it closes
  ASSERT_NE(parked, nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    auto made = ChildWindow::create(parent, 320, 200);
    if (!std::holds_alternative<std::unique_ptr<ChildWindow>>(made)) _exit(3);
    auto* d = static_cast<Display*>(std::get<std::unique_ptr<ChildWindow>>(made)->native_display());
    _exit(d != parked && XSync(d, False) ? 0 : 2);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(open_one(), parked) << "the parent's parked connection still serves it";
}

// The X server went away and another took its DISPLAY (a session restarted) while an editor's connection
// was kept: the next editor connects anew; asking the dead one would end the process. Over TCP the
// server's close leaves the events it sent before unread in front of it.
TEST(EditorWindow, AKeptConnectionWhoseServerWentAwayIsNotUsed) {
  for (const bool unread : {false, true}) {
    SCOPED_TRACE(unread ? "events left unread" : "nothing unread");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      auto host = HostWindow::create(320, 200);
      if (!std::holds_alternative<std::unique_ptr<HostWindow>>(host)) _exit(3);
      const uint64_t parent = std::get<std::unique_ptr<HostWindow>>(host)->xid();
      Display* kept = nullptr;
      {
        auto made = ChildWindow::create(parent, 320, 200);
        if (!std::holds_alternative<std::unique_ptr<ChildWindow>>(made)) _exit(3);
        kept = static_cast<Display*>(std::get<std::unique_ptr<ChildWindow>>(made)->native_display());
      }
      const int fd = ConnectionNumber(kept);
      if (unread) {
        // An event on its way to the kept connection, not yet read: caused by another client, so that
        // nothing on the kept one reads it into Xlib's queue.
        const Window root = DefaultRootWindow(kept);
        XSelectInput(kept, root, PropertyChangeMask);
        XSync(kept, False);
        Display* other = XOpenDisplay(nullptr);
        if (!other) _exit(5);
        const Atom name = XInternAtom(other, "VELQUOR_TEST_UNREAD", False);
        XChangeProperty(other, root, name, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>("x"), 1);
        XSync(other, False);
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 2000) != 1) _exit(5);
      }
      // The server's end of the kept connection goes, as when the server exits.
      shutdown(fd, unread ? SHUT_RD : SHUT_RDWR);
      auto next = ChildWindow::create(parent, 320, 200);
      if (!std::holds_alternative<std::unique_ptr<ChildWindow>>(next)) _exit(4);
      _exit(std::get<std::unique_ptr<ChildWindow>>(next)->native_display() != kept ? 0 : 2);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: Xlib ended the process on the dead connection";
  }
}

// A kept connection is filed under the DISPLAY it was opened for, not the one the variable names when the
// editor closes: a host that points DISPLAY at another server meanwhile does not get this one's there.
TEST(EditorWindow, AKeptConnectionServesTheDisplayItWasOpenedFor) {
  const char* const was = std::getenv("DISPLAY");
  ASSERT_NE(was, nullptr);
  const std::string display = was;
  auto host = HostWindow::create(320, 200);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<HostWindow>>(host)) << std::get<std::string>(host);
  const uint64_t parent = std::get<std::unique_ptr<HostWindow>>(host)->xid();
  unsigned long sent = 0;
  {
    auto made = ChildWindow::create(parent, 320, 200);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ChildWindow>>(made)) << std::get<std::string>(made);
    sent = NextRequest(static_cast<Display*>(std::get<std::unique_ptr<ChildWindow>>(made)->native_display()));
    // Another name while the editor is open (of the same server here, so both names can be served).
    setenv("DISPLAY", (display + ".0").c_str(), 1);
  }
  setenv("DISPLAY", display.c_str(), 1);
  auto next = ChildWindow::create(parent, 320, 200);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ChildWindow>>(next)) << std::get<std::string>(next);
  EXPECT_GT(
      NextRequest(static_cast<Display*>(std::get<std::unique_ptr<ChildWindow>>(next)->native_display())),
      sent)
      << "the connection opened for this DISPLAY serves it";
}

}  // namespace
}  // namespace vq
