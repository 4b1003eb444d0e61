// The process-wide X error handler of our connections and the scoped trap on top of it.
#include "platform/x_errors.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

// The handler on top and Xlib's default one, read to leave a handler set after ours in place.
#include <X11/Xlibint.h>

namespace vq {

// The process-wide handler (friend of the trap).
struct XErrorRoute {
  static int on_error(Display* display, XErrorEvent* event);
};

namespace {

using Handler = int (*)(Display*, XErrorEvent*);

// Read by the handler on whatever thread a connection's error arrives (a host may run Xlib on threads of
// its own), so it is guarded; the traps are ours alone and live on the main thread.
std::mutex g_lock;
// Each connection with its adopt count. Never freed: a host may close its editors from its own exit
// handlers, after this file's would have run.
std::vector<std::pair<Display*, int>>& g_adopted = *new std::vector<std::pair<Display*, int>>();
Handler g_previous = nullptr;  // kept after removal: a call may still be on its way
bool g_installed = false;      // ours is on top or below a handler that was set after it
XErrorTrap* g_innermost_trap = nullptr;
std::atomic<bool> g_reported{false};

// The handler on top, read without setting one: setting and putting back would, for that moment, take a
// trap of another thread out of its place.
Handler current_handler() {
  const Handler h = __atomic_load_n(&_XErrorFunction, __ATOMIC_ACQUIRE);
  return h ? h : &_XDefaultError;
}

// Ours goes on top when it is not in the chain: at the first adopt, when the host has put back by its
// saved value the handler ours replaced (that took ours out), and over Xlib's default, which ends the
// process. Any other handler on top was set after ours: it passes errors on down to ours (another copy of
// this library in the process, a toolkit's chain) or is a trap of the host's that will put ours back. Set
// over such a one, ours would skip or loop through whatever lies below it.
void install_locked() {
  const Handler current = current_handler();
  if (current == &XErrorRoute::on_error) return;
  if (g_installed && current != g_previous && current != &_XDefaultError) return;
  if (!g_installed || current == &_XDefaultError) g_previous = current;
  XSetErrorHandler(&XErrorRoute::on_error);
  g_installed = true;
}

}  // namespace

void x_errors_adopt(Display* display) {
  if (!display) return;
  // Under the lock: an error on another thread waits here until the previous handler is known.
  const std::lock_guard<std::mutex> hold(g_lock);
  const auto it = std::find_if(g_adopted.begin(), g_adopted.end(),
                               [&](const std::pair<Display*, int>& a) { return a.first == display; });
  if (it != g_adopted.end()) {
    ++it->second;
  } else {
    g_adopted.emplace_back(display, 1);
  }
  install_locked();
}

void x_errors_release(Display* display) {
  if (!display) return;
  const std::lock_guard<std::mutex> hold(g_lock);
  const auto it = std::find_if(g_adopted.begin(), g_adopted.end(),
                               [&](const std::pair<Display*, int>& a) { return a.first == display; });
  if (it == g_adopted.end() || --it->second > 0) return;
  g_adopted.erase(it);
  if (!g_adopted.empty()) return;
  // Ours leaves only from the top. Below a handler set after it, it stays and passes every error on (the
  // library is never unloaded).
  if (current_handler() != &XErrorRoute::on_error) return;
  XSetErrorHandler(g_previous);
  g_installed = false;
}

XErrorTrap::XErrorTrap(Display* display, bool sync_first) : display_(display), outer_(g_innermost_trap) {
  x_errors_adopt(display_);
  if (sync_first) XSync(display_, False);
  g_innermost_trap = this;
}

XErrorTrap::~XErrorTrap() {
  XSync(display_, False);
  g_innermost_trap = outer_;
  x_errors_release(display_);
}

int XErrorTrap::sync() {
  XSync(display_, False);
  return error_;
}

int XErrorRoute::on_error(Display* display, XErrorEvent* event) {
  // A previous handler that passes the error back to us: it has been seen.
  thread_local bool passing_on = false;
  if (passing_on) return 0;
  bool ours = false;
  Handler previous = nullptr;
  {
    const std::lock_guard<std::mutex> hold(g_lock);
    ours = std::any_of(g_adopted.begin(), g_adopted.end(),
                       [&](const std::pair<Display*, int>& a) { return a.first == display; });
    previous = g_previous;
  }
  if (!ours) {
    if (!previous || previous == &XErrorRoute::on_error) return 0;
    passing_on = true;
    const int answer = previous(display, event);
    passing_on = false;
    return answer;
  }
  // Our connections are used on the main thread only, so this is the main thread and the traps are ours.
  for (XErrorTrap* t = g_innermost_trap; t; t = t->outer_) {
    if (t->display_ == display) {
      if (t->error_ == 0) t->error_ = event->error_code;
      return 0;
    }
  }
  if (!g_reported.exchange(true)) {
    char text[160] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr,
                 "velquor: plugin window: X error ignored (%s, request %d); later ones are not shown\n", text,
                 static_cast<int>(event->request_code));
  }
  return 0;
}

}  // namespace vq
