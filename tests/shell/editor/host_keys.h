// Watching a host's window for the keys an editor lets through.
#pragma once

#include <X11/Xlib.h>

namespace vq::test {

// A connection of the test's own that puts the focus on the host's window `host` and watches it for key
// presses, as a host's floating window takes the keys its editor does not; none when no display opens.
// The caller closes it.
inline Display* watch_host_keys(Window host) {
  Display* watch = XOpenDisplay(nullptr);
  if (watch == nullptr) return nullptr;
  XSelectInput(watch, host, KeyPressMask);
  XSetInputFocus(watch, host, RevertToParent, CurrentTime);
  XSync(watch, False);
  return watch;
}

}  // namespace vq::test
