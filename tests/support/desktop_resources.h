// The X server's resource text (what xrdb loads: RESOURCE_MANAGER on the first screen's root window), a
// window manager's work area (_NET_WORKAREA and _NET_CURRENT_DESKTOP) and the monitors (RandR) set for a
// test's scope and removed afterwards, for tests that run on an X server of their own.
#pragma once

#include <string>
#include <vector>

// Last: its macros would reach into headers that follow.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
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

// Monitors as the server reports them, the first primary and in place of the screen's own; the pointer
// can be moved onto the screen part of any of them.
struct TestMonitor {
  int x, y, width, height;
};

class ScopedMonitors {
 public:
  explicit ScopedMonitors(const std::vector<TestMonitor>& monitors) : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    const Window root = DefaultRootWindow(display_);
    XRRScreenResources* resources = XRRGetScreenResources(display_, root);
    for (size_t i = 0; i < monitors.size(); ++i) {
      // The first takes the screen's output, which retires the monitor the server made for it.
      const bool first = i == 0 && resources && resources->noutput > 0;
      XRRMonitorInfo* m = XRRAllocateMonitor(display_, first ? 1 : 0);
      m->name = XInternAtom(display_, ("VQ-TEST-" + std::to_string(i)).c_str(), False);
      m->primary = i == 0;
      m->x = monitors[i].x;
      m->y = monitors[i].y;
      m->width = monitors[i].width;
      m->height = monitors[i].height;
      m->mwidth = monitors[i].width / 4;  // millimetres: any plausible size
      m->mheight = monitors[i].height / 4;
      if (first) m->outputs[0] = resources->outputs[0];
      XRRSetMonitor(display_, root, m);
      names_.push_back(m->name);
      XFree(m);
    }
    if (resources) XRRFreeScreenResources(resources);
    XSync(display_, False);
  }
  ~ScopedMonitors() {
    if (!display_) return;
    for (Atom name : names_) XRRDeleteMonitor(display_, DefaultRootWindow(display_), name);
    XCloseDisplay(display_);
  }
  ScopedMonitors(const ScopedMonitors&) = delete;
  ScopedMonitors& operator=(const ScopedMonitors&) = delete;
  bool ok() const { return display_ != nullptr; }
  void point_at(int x, int y) {
    XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
    XSync(display_, False);
  }

 private:
  Display* display_;
  std::vector<Atom> names_;
};

}  // namespace vq::test
