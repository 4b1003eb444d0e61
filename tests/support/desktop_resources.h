// The X server's resource text (what xrdb loads: RESOURCE_MANAGER on the first screen's root window) and
// a window manager's work area (_NET_WORKAREA and _NET_CURRENT_DESKTOP) set for a test's scope and removed
// afterwards, for tests that run on an X server of their own.
#pragma once

#include <string>
#include <vector>

// Last: its macros would reach into headers that follow.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

namespace vq::test {

class ScopedDesktopResources {
 public:
  explicit ScopedDesktopResources(const std::string& text) : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XSync(display_, False);
  }
  ~ScopedDesktopResources() {
    if (!display_) return;
    XDeleteProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER);
    XCloseDisplay(display_);
  }
  ScopedDesktopResources(const ScopedDesktopResources&) = delete;
  ScopedDesktopResources& operator=(const ScopedDesktopResources&) = delete;
  bool ok() const { return display_ != nullptr; }

 private:
  Display* display_;
};

// Each desktop's work area as x, y, width, height, and the current desktop, as a window manager sets them.
class ScopedWorkArea {
 public:
  explicit ScopedWorkArea(const std::vector<long>& areas, long current = -1)
      : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    const Window root = DefaultRootWindow(display_);
    XChangeProperty(display_, root, XInternAtom(display_, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(areas.data()),
                    static_cast<int>(areas.size()));
    if (current >= 0) {
      XChangeProperty(display_, root, XInternAtom(display_, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&current), 1);
    }
    XSync(display_, False);
  }
  ~ScopedWorkArea() {
    if (!display_) return;
    const Window root = DefaultRootWindow(display_);
    XDeleteProperty(display_, root, XInternAtom(display_, "_NET_WORKAREA", False));
    XDeleteProperty(display_, root, XInternAtom(display_, "_NET_CURRENT_DESKTOP", False));
    XCloseDisplay(display_);
  }
  ScopedWorkArea(const ScopedWorkArea&) = delete;
  ScopedWorkArea& operator=(const ScopedWorkArea&) = delete;
  bool ok() const { return display_ != nullptr; }

 private:
  Display* display_;
};

}  // namespace vq::test
