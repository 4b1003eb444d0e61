// An editor in a host that keeps an EGL context of its own current on the main thread, as GTK 4 and some
// Qt builds do on X11: the editor opens and draws, each of its calls leaves the host's binding as it
// found it, and closing it lets go of its GL context and its X connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/shell/editor/editor_support.h"

#if VELQUOR_TEST_EGL
// Last: their X11 macros would reach into the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <EGL/egl.h>
// clang-format on
#endif

namespace vq::test {
namespace {

#if VELQUOR_TEST_EGL

// The host's context: a pbuffer surface on a display connection of its own.
struct HostEgl {
  Display* x = nullptr;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  std::string error;  // why there is none

  HostEgl() {
    x = XOpenDisplay(nullptr);
    if (!x) {
      error = "no X display";
      return;
    }
    display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(x));
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
      error = "eglInitialize failed";
      return;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
      error = "no desktop OpenGL through EGL";
      return;
    }
    const EGLint want[] = {EGL_SURFACE_TYPE,
                           EGL_PBUFFER_BIT,
                           EGL_RENDERABLE_TYPE,
                           EGL_OPENGL_BIT,
                           EGL_RED_SIZE,
                           8,
                           EGL_GREEN_SIZE,
                           8,
                           EGL_BLUE_SIZE,
                           8,
                           EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, want, &config, 1, &count) || count < 1) {
      error = "no EGL pbuffer config";
      return;
    }
    const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, size);
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT) error = "no EGL surface or context";
  }
  ~HostEgl() {
    if (display != EGL_NO_DISPLAY) {
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
      if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
      eglTerminate(display);
    }
    if (x) XCloseDisplay(x);
  }
  bool make_current() { return eglMakeCurrent(display, surface, surface, context) == EGL_TRUE; }
  // The host's binding, whole.
  bool current() const {
    return eglGetCurrentContext() == context && eglGetCurrentDisplay() == display &&
           eglGetCurrentSurface(EGL_DRAW) == surface && eglGetCurrentSurface(EGL_READ) == surface;
  }
};

#define VQ_NEED_HOST_EGL(egl)                                              \
  do {                                                                     \
    VQ_NEED_DISPLAY();                                                     \
    if (!(egl).error.empty()) GTEST_SKIP() << "EGL here: " << (egl).error; \
    ASSERT_TRUE((egl).make_current());                                     \
  } while (0)

int open_sockets() {
  int n = 0;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string link = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && link.starts_with("socket:")) ++n;
  }
  return n;
}

// The vocoder's footer fill: the panel drew a frame.
bool drew_footer(HostedEditor& h) {
  const FrameProbe& p = h.capture();
  return p.pixels_width == 1040 && p.pixels_height == 640 && near_colour(pixel_at(p, 5, 635), 0x070a12);
}

TEST(EditorInAnEglHost, OpensAndDrawsWhileTheHostsContextIsCurrent) {
  HostEgl egl;
  VQ_NEED_HOST_EGL(egl);
  HostedEditor h("vocoder");
  ASSERT_TRUE(h.open());
  EXPECT_TRUE(egl.current()) << "after set_parent";
  for (int i = 0; i < 5; ++i) {
    h.frames(1);
    EXPECT_TRUE(egl.current()) << "after frame " << i;
  }
  const uint64_t before = h.state().probe.frames;
  EXPECT_TRUE(drew_footer(h));
  EXPECT_EQ(h.state().probe.frames, before + 1);
  EXPECT_TRUE(egl.current()) << "after a frame read back";
  ASSERT_TRUE(h.gui->hide(h.plugin));
  EXPECT_TRUE(egl.current()) << "after hide";
  ASSERT_TRUE(h.gui->show(h.plugin));
  EXPECT_TRUE(egl.current()) << "after show";
  h.gui->destroy(h.plugin);
  EXPECT_TRUE(egl.current()) << "after destroy";
}

// The host's context became current after the editor opened (it drew its own window in between): frames
// still draw, and each close gives back the editor's X connection.
TEST(EditorInAnEglHost, AContextMadeCurrentAfterOpeningLeavesFramesAndClosingWhole) {
  HostEgl egl;
  VQ_NEED_HOST_EGL(egl);
  HostedEditor h("vocoder");
  int sockets = -1;  // after the first close: the first opening may set up what lasts the process
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    eglMakeCurrent(egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    ASSERT_TRUE(h.open());
    h.frames(3);
    ASSERT_TRUE(egl.make_current());
    h.frames(3);
    EXPECT_TRUE(egl.current());
    EXPECT_TRUE(drew_footer(h));
    EXPECT_TRUE(egl.current());
    h.gui->destroy(h.plugin);
    EXPECT_TRUE(egl.current()) << "after destroy";
    if (round == 0) sockets = open_sockets();
    EXPECT_EQ(open_sockets(), sockets) << "the editor's X connection stayed open";
  }
}

#else

TEST(EditorInAnEglHost, NeedsEgl) { GTEST_SKIP() << "built without EGL"; }

#endif

}  // namespace
}  // namespace vq::test
