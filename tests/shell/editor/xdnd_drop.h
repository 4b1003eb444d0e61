// A file drop from another X client: an XDND source window drags the paths onto a point of the editor and
// drops them there, with the editor ticking between the round trips.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"
// Xlib's macros last, after every header they could clash with.
#include "platform/xdnd.h"

namespace vq::test {

struct XdndDropOutcome {
  bool released = false;  // the source let go over a target that accepted
  bool accepted = false;  // the target answered the drop as accepted
};

// Drags `paths` from a window of a second display connection to (x, y) of the editor (points) and drops
// them; answers once the drop is done or after about three seconds.
inline XdndDropOutcome xdnd_drop(HostedEditor& h, const std::vector<std::string>& paths, float x, float y) {
  XdndDropOutcome out;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return out;
  const Window root = DefaultRootWindow(d);
  const Window src = XCreateSimpleWindow(d, root, 1200, 950, 40, 40, 0, 0, 0);
  XMapWindow(d, src);
  XSync(d, False);
  {
    XdndSource source(d, src);
    if (source.begin(paths, CurrentTime)) {
      const auto [rx, ry] = root_of(h, x, y);
      XWarpPointer(d, None, root, 0, 0, 0, 0, rx, ry);
      XSync(d, False);
      source.motion(rx, ry, CurrentTime);
      // Each step is a round trip between two clients: allow a busy machine a few seconds in all. A panel
      // may take the drop in the frame it lands, so its arrival is seen by its time stamp.
      const double before = h.state().services.drop_time;
      for (int i = 0; i < 1000 && (source.active() || h.state().services.drop_time == before); ++i) {
        usleep(3000);
        while (XPending(d) > 0) {
          XEvent ev;
          XNextEvent(d, &ev);
          (void)source.handle(ev);
        }
        if (!out.released && source.target_accepts()) {
          source.release(CurrentTime);
          out.released = true;
        }
        h.frames(1);
      }
      out.accepted = source.dropped_and_accepted();
    }
  }
  XDestroyWindow(d, src);
  XCloseDisplay(d);
  return out;
}

}  // namespace vq::test
