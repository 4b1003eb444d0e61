// X errors of the plug-in's own connections. Xlib's default handler ends the process on any error, and a
// window of ours can fail at any request once the host destroys the window it sits in; so while one of
// our connections is open a process-wide handler takes their errors, and hands every other connection's
// to the handler that was in place before (the host's own, or Xlib's default). Only platform code and
// tests include this header, since it brings in Xlib.
#pragma once

#include <X11/Xlib.h>

#include "platform/x_errors_below.h"

namespace vq {

// The connections this code opens: their errors never reach another handler. adopt counts and sets the
// process-wide handler (again, should the host have set its own meanwhile; not over another library's copy
// that hands errors on to ours); release undoes one adopt, and the last one puts the previous handler back
// when ours is on top. Release after XCloseDisplay: closing still syncs. Main thread.
void x_errors_adopt(Display* display);
void x_errors_release(Display* display);

// Catches X errors of one connection while it lives; errors of that connection outside any trap are
// dropped (one line on the standard error for the first), those of other connections go to the handler
// that was installed before. Main thread; not for use across threads.
class XErrorTrap {
 public:
  // sync_first: collect earlier errors before trapping (so they are not counted as this scope's).
  explicit XErrorTrap(Display* display, bool sync_first = true);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;
  // Syncs with the server and answers the first error code seen so far (0 for none).
  int sync();

 private:
  friend struct XErrorRoute;
  Display* display_;
  XErrorTrap* outer_;
  int error_ = 0;
};

}  // namespace vq
