// The process-wide X error handler of our connections and the scoped trap on top of it.
#include "platform/x_errors.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

// The handler on top, to see it without setting one, and Xlib's default one.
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

// The handler below `h` when `h` is the handler of this code's copy in another library file (each .clap
// holds one and exports kXErrorsBelowSymbol), else none.
Handler below_in_other_copy(Handler h) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(h), &info) == 0 || !info.dli_fname) return nullptr;
  void* library = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (!library) return nullptr;
  const auto below = reinterpret_cast<void* (*)(void*)>(dlsym(library, kXErrorsBelowSymbol));
  void* answer = below ? below(reinterpret_cast<void*>(h)) : nullptr;
  dlclose(library);
  return reinterpret_cast<Handler>(answer);
}

// Whether errors that reach `top` come down to ours: through copies of this code in other library files,
// each of which knows what lies below its own handler. A host's handler cannot be seen into.
bool passes_to_ours(Handler top) {
  for (int depth = 0; depth < 8 && top; ++depth) {
    if (top == &XErrorRoute::on_error) return true;
    top = below_in_other_copy(top);
  }
  return false;
}

// Ours goes on top at every adopt unless it is there, or below another library's copy that hands errors
// on down to it (two copies setting theirs over each other in turn would pass errors round in a loop and
// never reach the host's handler). Any other handler found on top is the host's: put back by its saved
// value (which took ours out), set anew, Xlib's default, or a trap around our call; it becomes the one
// ours hands on to.
void install_locked() {
  const Handler current = current_handler();
  if (current == &XErrorRoute::on_error) return;
  if (g_installed && passes_to_ours(current)) return;
  g_previous = current;
  XSetErrorHandler(&XErrorRoute::on_error);
  g_installed = true;
}

}  // namespace

void* x_errors_below(void* handler) {
  if (handler != reinterpret_cast<void*>(&XErrorRoute::on_error)) return nullptr;
  const std::lock_guard<std::mutex> hold(g_lock);
  return reinterpret_cast<void*>(g_previous);
}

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
