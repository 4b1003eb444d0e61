// The X server's resource text (what xrdb loads: RESOURCE_MANAGER on the first screen's root window) set
// for a test's scope and removed afterwards, for tests that run on an X server of their own.
#pragma once

#include <string>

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

}  // namespace vq::test
