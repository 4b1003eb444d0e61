// A host that destroys the window an editor sits in, before it is done with the editor: the plug-in
// loaded from the built .clap into a host on plain Xlib with a connection of its own. Xlib's default
// error handler ends the whole process, so each case runs in a child process and must reach its end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "tests/shell/editor/host_audio.h"
#include "tools/host/clap_library.h"
#include "tools/host/gui_host.h"
// Xlib's macros last, after every header they could clash with.
#include <X11/Xlib.h>

namespace vq::test {
namespace {

constexpr uint32_t kBlock = 512;

// In the child a failed check ends it with status 2 (Xlib's default handler exits with 1).
#define CHILD_CHECK(cond)                                                            \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      std::fprintf(stderr, "child: check failed at line %d: %s\n", __LINE__, #cond); \
      std::fflush(stderr);                                                           \
      _exit(2);                                                                      \
    }                                                                                \
  } while (0)

// The exit status of `body` run in a child process; -1 when a signal ended it.
int exit_status_of(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Window new_host_window(Display* x) {
  const Window w = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1000, 800, 0, 0, 0);
  XMapWindow(x, w);
  XSync(x, False);
  return w;
}

// The compressor's editor in a window of the host's connection, with audio between its frames: its meters
// move, so every frame is drawn and presented.
struct EmbeddedEditor {
  std::unique_ptr<ClapLibrary> library;
  GuiHost host;
  const clap_plugin_t* plugin = nullptr;
  const clap_plugin_gui_t* gui = nullptr;
  Display* x = nullptr;
  Window parent = 0;
  Buffers inputs, outputs;
  Events none;
  int64_t steady = 0;

  void open(const char* file = "velquor.clap", const char* id = "org.velquor.compressor") {
    auto loaded = ClapLibrary::load(std::string(VELQUOR_CLAP_DIR) + "/" + file);
    CHILD_CHECK(std::holds_alternative<std::unique_ptr<ClapLibrary>>(loaded));
    library = std::move(std::get<std::unique_ptr<ClapLibrary>>(loaded));
    plugin = library->create_plugin(host.clap(), id);
    CHILD_CHECK(plugin && plugin->init(plugin));
    gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    const auto* ports =
        static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
    CHILD_CHECK(gui && ports && plugin->activate(plugin, 48000.0, 1, kBlock));
    inputs = make_buffers(plugin, ports, true, kBlock);
    outputs = make_buffers(plugin, ports, false, kBlock);
    CHILD_CHECK(plugin->start_processing(plugin));

    x = XOpenDisplay(nullptr);
    CHILD_CHECK(x);
    parent = new_host_window(x);
    CHILD_CHECK(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    CHILD_CHECK(set_parent(parent));
  }

  bool set_parent(Window w) {
    clap_window_t cw{};
    cw.api = CLAP_WINDOW_API_X11;
    cw.x11 = w;
    return gui->set_parent(plugin, &cw);
  }

  // A block of a tone whose level swings, then one round of the host's event loop.
  void frames(int n) {
    for (int f = 0; f < n; ++f) {
      for (std::vector<float>& channel : inputs.data)
        for (uint32_t i = 0; i < kBlock; ++i) {
          const double t = static_cast<double>(steady + i) / 48000.0;
          channel[i] = static_cast<float>((0.2 + 0.6 * (f % 2)) * std::sin(2.0 * M_PI * 220.0 * t));
        }
      clap_output_events_t sink{nullptr,
                                [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
      (void)process_block(plugin, inputs, outputs, none, &sink, kBlock, steady);
      steady += kBlock;
      host.tick(plugin);
      while (XPending(x) > 0) {
        XEvent ev;
        XNextEvent(x, &ev);
      }
      usleep(16000);
    }
  }

  void destroy_parent() {
    XDestroyWindow(x, parent);
    XSync(x, False);
  }

  void close() {
    gui->destroy(plugin);
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    XCloseDisplay(x);
  }
};

bool have_display() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

enum class Then { Destroy, Hide, Show, NewParent };

struct AfterParentGone {
  const char* name;
  Then then;
};

void PrintTo(const AfterParentGone& c, std::ostream* os) { *os << c.name; }

class DestroyedParent : public ::testing::TestWithParam<AfterParentGone> {};

TEST_P(DestroyedParent, TheHostLivesOnAndTheCallsThatFailAnswerFalse) {
  if (!have_display()) GTEST_SKIP() << "DISPLAY is not set";
  const Then then = GetParam().then;
  const int status = exit_status_of([then] {
    EmbeddedEditor ed;
    ed.open();
    ed.frames(8);
    ed.destroy_parent();
    if (then == Then::Hide) CHILD_CHECK(!ed.gui->hide(ed.plugin));
    if (then == Then::Show) CHILD_CHECK(!ed.gui->show(ed.plugin));
    if (then == Then::NewParent) {
      const Window next = new_host_window(ed.x);
      CHILD_CHECK(ed.set_parent(next));
      ed.frames(4);
      Window root = 0, up = 0, *kids = nullptr;
      unsigned count = 0;
      CHILD_CHECK(XQueryTree(ed.x, next, &root, &up, &kids, &count));
      if (kids) XFree(kids);
      CHILD_CHECK(count == 1);  // the editor's new window
    }
    ed.frames(2);
    ed.close();
  });
  EXPECT_EQ(status, 0) << "1: Xlib's default error handler ended the host; 2: a check above failed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DestroyedParent,
    ::testing::Values(AfterParentGone{"Destroy", Then::Destroy}, AfterParentGone{"Hide", Then::Hide},
                      AfterParentGone{"Show", Then::Show}, AfterParentGone{"NewParent", Then::NewParent}),
    [](const ::testing::TestParamInfo<AfterParentGone>& info) { return info.param.name; });

// What the host's own handler saw.
Display* g_host_display = nullptr;
int g_own_errors = 0;
int g_own_code = 0;
int g_foreign_errors = 0;

int host_handler(Display* d, XErrorEvent* e) {
  if (d == g_host_display) {
    ++g_own_errors;
    g_own_code = e->error_code;
  } else {
    ++g_foreign_errors;
  }
  return 0;
}

TEST(DestroyedParentHostHandler, GetsTheHostsOwnErrorsAndNoneOfTheEditors) {
  if (!have_display()) GTEST_SKIP() << "DISPLAY is not set";
  const int status = exit_status_of([] {
    XSetErrorHandler(&host_handler);
    EmbeddedEditor ed;
    ed.open();
    g_host_display = ed.x;
    ed.frames(8);
    ed.destroy_parent();
    ed.frames(2);
    ed.gui->destroy(ed.plugin);
    CHILD_CHECK(g_own_errors == 0);
    // The host's own mistake, after the editor has gone: a window it destroyed itself.
    XMapWindow(ed.x, ed.parent);
    XSync(ed.x, False);
    CHILD_CHECK(g_own_errors == 1 && g_own_code == BadWindow);
    CHILD_CHECK(g_foreign_errors == 0);
    CHILD_CHECK(XSetErrorHandler(&host_handler) == &host_handler);
    ed.close();
  });
  EXPECT_EQ(status, 0) << "1: Xlib's default error handler ended the host; 2: a check above failed";
}

int other_host_handler(Display*, XErrorEvent*) { return 0; }

// A host that wraps work of its own in another handler and then puts its own back by its saved value takes
// ours out of the chain: the next editor must still catch its own errors.
TEST(DestroyedParentHostHandler, ANextEditorCatchesItsErrorsAfterTheHostPutItsHandlerBack) {
  if (!have_display()) GTEST_SKIP() << "DISPLAY is not set";
  const int status = exit_status_of([] {
    XSetErrorHandler(&host_handler);
    {
      EmbeddedEditor first;
      first.open();
      first.frames(2);
      XSetErrorHandler(&other_host_handler);
      XSetErrorHandler(&host_handler);
      first.close();
    }
    EmbeddedEditor ed;
    ed.open();
    g_host_display = ed.x;
    ed.frames(4);
    ed.destroy_parent();
    CHILD_CHECK(!ed.gui->hide(ed.plugin));
    ed.gui->destroy(ed.plugin);
    CHILD_CHECK(g_foreign_errors == 0);
    CHILD_CHECK(XSetErrorHandler(&host_handler) == &host_handler);
    ed.close();
  });
  EXPECT_EQ(status, 0) << "1: Xlib's default error handler ended the host; 2: a check above failed";
}

// The host's own mistake on its own connection: a window that never was.
void host_error(Display* x) {
  XMapWindow(x, 0x1fffffff);
  XSync(x, False);
}

// Each library file holds its own copy of the handler: with editors of two files open, each copy's handler
// is set over the other's in turn, and the host's must still see each of its own errors once.
TEST(DestroyedParentHostHandler, EditorsOfTwoLibrariesLeaveTheHostItsOwnErrors) {
  if (!have_display()) GTEST_SKIP() << "DISPLAY is not set";
  for (const bool first_closes_first : {true, false}) {
    const int status = exit_status_of([first_closes_first] {
      Display* host = XOpenDisplay(nullptr);
      CHILD_CHECK(host);
      g_host_display = host;
      XSetErrorHandler(&host_handler);
      const auto expect_one = [&] {
        g_own_errors = 0;
        host_error(host);
        CHILD_CHECK(g_own_errors == 1 && g_foreign_errors == 0);
      };
      EmbeddedEditor a, b;
      a.open();
      a.frames(2);
      expect_one();
      b.open("velquor-nolla.clap", "org.velquor.nolla");
      for (int round = 0; round < 3; ++round) {
        a.frames(1);
        b.frames(1);
      }
      expect_one();
      EmbeddedEditor& first = first_closes_first ? a : b;
      EmbeddedEditor& second = first_closes_first ? b : a;
      first.close();
      second.frames(2);
      expect_one();
      second.close();
      expect_one();
      XCloseDisplay(host);
    });
    EXPECT_EQ(status, 0) << "first closes first: " << first_closes_first;
  }
}

// The host sets Xlib's default handler (which ends the process) while editors of two library files are
// open, and the later one's handler goes back on top over it first: the other's errors must still reach
// its own traps when its parent goes.
TEST(DestroyedParentHostHandler, EditorsOfTwoLibrariesOutliveTheHostSettingXlibsDefault) {
  if (!have_display()) GTEST_SKIP() << "DISPLAY is not set";
  const int status = exit_status_of([] {
    EmbeddedEditor a, b;
    a.open();
    b.open("velquor-nolla.clap", "org.velquor.nolla");
    a.frames(1);
    b.frames(1);
    XSetErrorHandler(nullptr);
    b.frames(1);
    a.frames(1);
    a.destroy_parent();
    CHILD_CHECK(!a.gui->hide(a.plugin));
    a.frames(2);
    b.frames(2);
    a.close();
    b.close();
  });
  EXPECT_EQ(status, 0) << "1: Xlib's default error handler ended the host; 2: a check above failed";
}

}  // namespace
}  // namespace vq::test
