// The editor's child window and the test host's top-level window on Xlib.
// Index of sections:
// [SECTION] keys          (which key a keysym is, what it types, modifiers)
// [SECTION] desktop       (the Xft.dpi resource, the work area on the pointer's monitor)
// [SECTION] child window  (creation, events, input method, focus, shortcut keys, drops, drags, cursors)
// [SECTION] host window   (the test host's top-level window)
#include "platform/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/glx_context.h"
#include "platform/x_errors.h"
#include "platform/xdnd.h"

namespace vq {

// [SECTION] keys

namespace {

WinKey key_of(KeySym sym) {
  switch (sym) {
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return WinKey::Tab;
    case XK_Left:
    case XK_KP_Left:
      return WinKey::Left;
    case XK_Right:
    case XK_KP_Right:
      return WinKey::Right;
    case XK_Up:
    case XK_KP_Up:
      return WinKey::Up;
    case XK_Down:
    case XK_KP_Down:
      return WinKey::Down;
    case XK_Page_Up:
    case XK_KP_Page_Up:
      return WinKey::PageUp;
    case XK_Page_Down:
    case XK_KP_Page_Down:
      return WinKey::PageDown;
    case XK_Home:
    case XK_KP_Home:
      return WinKey::Home;
    case XK_End:
    case XK_KP_End:
      return WinKey::End;
    case XK_Insert:
    case XK_KP_Insert:
      return WinKey::Insert;
    case XK_Delete:
    case XK_KP_Delete:
      return WinKey::Delete;
    case XK_BackSpace:
      return WinKey::Backspace;
    case XK_space:
      return WinKey::Space;
    case XK_Return:
      return WinKey::Enter;
    case XK_Escape:
      return WinKey::Escape;
    case XK_KP_Enter:
      return WinKey::KeypadEnter;
    case XK_a:
    case XK_A:
      return WinKey::A;
    case XK_c:
    case XK_C:
      return WinKey::C;
    case XK_v:
    case XK_V:
      return WinKey::V;
    case XK_x:
    case XK_X:
      return WinKey::X;
    case XK_y:
    case XK_Y:
      return WinKey::Y;
    case XK_z:
    case XK_Z:
      return WinKey::Z;
    default:
      return WinKey::Other;
  }
}

struct KeysymText {
  uint32_t keysym;
  uint32_t codepoint;
};
constexpr KeysymText kKeysymTexts[] = {
#include "keysym_table.inc"
};

// A Unicode scalar value that types something: no control character, no surrogate.
bool typable(uint32_t cp) {
  return cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F) && !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
}

void push_typed(uint32_t cp, const WinModifiers& mods, std::vector<WinEvent>& out) {
  WinEvent t;
  t.kind = WinEvent::Kind::Text;
  t.codepoint = cp;
  t.mods = mods;
  out.push_back(t);
}

// The Unicode scalar value a keysym types, 0 for none (controls, dead keys and function keys type
// nothing).
uint32_t codepoint_of(KeySym sym) {
  uint32_t cp = 0;
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) {
    cp = static_cast<uint32_t>(sym);
  } else if ((sym & 0xFF000000UL) == 0x01000000UL) {
    cp = static_cast<uint32_t>(sym & 0x00FFFFFFUL);
  } else if (sym >= XK_KP_0 && sym <= XK_KP_9) {
    cp = static_cast<uint32_t>('0' + (sym - XK_KP_0));
  } else {
    switch (sym) {
      case XK_KP_Space:
        return ' ';
      case XK_KP_Equal:
        return '=';
      case XK_KP_Multiply:
        return '*';
      case XK_KP_Add:
        return '+';
      case XK_KP_Separator:
        return ',';
      case XK_KP_Subtract:
        return '-';
      case XK_KP_Decimal:
        return '.';
      case XK_KP_Divide:
        return '/';
      default:
        break;
    }
    // The older keysyms of other scripts (Latin 2 to 9, Cyrillic, Greek, Hebrew, Arabic, Thai, kana ...).
    for (const KeysymText& k : kKeysymTexts) {
      if (k.keysym == sym) {
        cp = k.codepoint;
        break;
      }
    }
  }
  return typable(cp) ? cp : 0;
}

// The characters an input method typed (UTF-8), as text events; sequences that are not UTF-8 and
// control characters are dropped.
void push_text(std::string_view utf8, const WinModifiers& mods, std::vector<WinEvent>& out) {
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t len = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
    if (len == 0 || i + len > utf8.size()) {
      ++i;
      continue;
    }
    uint32_t cp = len == 1 ? lead : lead & (0x7F >> len);
    bool valid = true;
    for (size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + k]);
      valid = valid && (c & 0xC0) == 0x80;
      cp = cp << 6 | (c & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    i += valid ? len : 1;
    if (valid && cp >= least[len] && typable(cp)) push_typed(cp, mods, out);
  }
}

WinModifiers modifiers_of(unsigned int state, KeySym sym, bool pressed) {
  WinModifiers m;
  m.shift = (state & ShiftMask) != 0;
  m.ctrl = (state & ControlMask) != 0;
  m.alt = (state & Mod1Mask) != 0;
  // The state is the one before this key event; a modifier key itself changes it.
  if (sym == XK_Shift_L || sym == XK_Shift_R) m.shift = pressed;
  if (sym == XK_Control_L || sym == XK_Control_R) m.ctrl = pressed;
  if (sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L || sym == XK_Meta_R) m.alt = pressed;
  return m;
}

// The last editor's connection, kept for the next one instead of closed: closing the process's last GLX
// connection unloads the GL driver, and each load of it registers hundreds of exit handlers that glibc
// never frees (about 15 KB for every editor opened) and costs the next editor the load again.
struct Parked {
  std::mutex lock;
  Display* display = nullptr;
  std::string name;  // the DISPLAY it was opened for
  pid_t owner = 0;   // a child forked from the process shares the socket: it must not use it
  // The DISPLAY each connection in use was opened for: the variable may name another server by the time
  // the connection is parked.
  std::vector<std::pair<Display*, std::string>> opened;
};
Parked& parked() {
  static Parked& p = *new Parked();  // never destroyed: a host may close editors from its exit handlers
  return p;
}

// Whether the server is still at the other end: a server that went away (restarted on the same DISPLAY)
// leaves the socket at its end, and Xlib ends the process at the first request that finds it so. A TCP
// peer's close shows as the read side shut (POLLRDHUP), while events it sent before may still be unread.
bool still_connected(Display* d) {
  pollfd fd{ConnectionNumber(d), POLLIN | POLLRDHUP, 0};
  if (poll(&fd, 1, 0) < 0 || (fd.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0) return false;
  if ((fd.revents & POLLIN) == 0) return true;
  char byte = 0;
  const ssize_t n = recv(fd.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

// A busy X server may refuse or reset a new connection for a moment: a few short retries, a tenth of a
// second at most in all. A server that refused a whole round of them is asked once only for a while (it
// refuses this client: each attempt costs a round trip and a line from Xlib). The connection the last user
// left (close_display) comes first. Our connection's errors never reach the default handler.
Display* open_display() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  {
    Parked& p = parked();
    const std::lock_guard<std::mutex> hold(p.lock);
    // A forked parent's is not ours to use, and a dead one is let go without closing it (closing asks
    // the server, and Xlib would end the process): its memory and socket stay, a server restart is rare.
    Display* d = std::exchange(p.display, nullptr);
    if (d && p.owner == getpid() && still_connected(d)) {
      if (p.name == name) {
        x_errors_adopt(d);
        p.opened.emplace_back(d, name);
        return d;
      }
      XCloseDisplay(d);  // DISPLAY names another server now
    }
  }
  using Clock = std::chrono::steady_clock;
  static Clock::time_point refused_until{};
  const Clock::time_point start = Clock::now();
  const bool retry = start >= refused_until;
  while (true) {
    if (Display* d = XOpenDisplay(name)) {
      x_errors_adopt(d);
      Parked& p = parked();
      const std::lock_guard<std::mutex> hold(p.lock);
      p.opened.emplace_back(d, name);
      return d;
    }
    if (!retry || Clock::now() - start >= std::chrono::milliseconds(95)) break;
    usleep(5000);
  }
  if (retry) refused_until = Clock::now() + std::chrono::seconds(2);
  return nullptr;
}

// Done with a connection whose windows are all destroyed: parked for the next user, and the one parked
// before it closed (never a forked parent's). The newest is the editor's, set up for GL, when a desktop
// query made while the editor was open parked one of its own meanwhile.
void close_display(Display* d) {
  Display* older = nullptr;
  {
    Parked& p = parked();
    const std::lock_guard<std::mutex> hold(p.lock);
    const auto it =
        std::find_if(p.opened.begin(), p.opened.end(), [d](const auto& o) { return o.first == d; });
    if (it != p.opened.end()) {
      XSync(d, True);  // what the destroyed windows still had queued is dropped
      x_errors_release(d);
      older = std::exchange(p.display, d);
      if (older && p.owner != getpid()) older = nullptr;
      p.name = std::move(it->second);
      p.owner = getpid();
      p.opened.erase(it);
      d = nullptr;
    }
  }
  if (older && still_connected(older)) XCloseDisplay(older);
  if (!d) return;
  XCloseDisplay(d);
  x_errors_release(d);
}

}  // namespace

// [SECTION] desktop

std::optional<double> desktop_dpi_scale() {
  Display* d = open_display();
  if (!d) return std::nullopt;
  std::optional<double> scale;
  // The server's resources (the RESOURCE_MANAGER property) as they are now: Xlib's copy is the one read
  // when the connection opened, and a parked connection may be old.
  std::string resources;
  {
    const Atom property = XInternAtom(d, "RESOURCE_MANAGER", True);
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (property != None &&
        XGetWindowProperty(d, RootWindow(d, 0), property, 0, 1L << 20, False, XA_STRING, &type, &format, &n,
                           &after, &data) == Success &&
        data && type == XA_STRING && format == 8)
      resources.assign(reinterpret_cast<const char*>(data), n);
    if (data) XFree(data);
  }
  if (!resources.empty()) {
    XrmInitialize();
    if (XrmDatabase db = XrmGetStringDatabase(resources.c_str())) {
      char* type = nullptr;
      XrmValue value{};
      if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        // from_chars: the host's locale may write its decimal point as a comma.
        std::string_view text(value.addr, strnlen(value.addr, value.size));
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        double dpi = 0.0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), dpi);
        if (error == std::errc() && std::isfinite(dpi) && dpi > 0.0) scale = dpi / 96.0;
      }
      XrmDestroyDatabase(db);
    }
  }
  close_display(d);
  return scale;
}

namespace {

struct Rect {
  long x = 0, y = 0, w = 0, h = 0;
  bool contains(long px, long py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

Rect intersection(const Rect& a, const Rect& b) {
  const long x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const long x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return x1 > x0 && y1 > y0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

// The monitor a window the user asks for now opens on: the one under the pointer (the smallest of several
// that overlap, as mirrored ones do), else the primary one, else the first; none without RandR 1.5.
std::optional<Rect> pointer_monitor(Display* d, Window root) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(d, &event_base, &error_base) || !XRRQueryVersion(d, &major, &minor) || major < 1 ||
      (major == 1 && minor < 5))
    return std::nullopt;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(d, root, True, &count);
  if (!monitors) return std::nullopt;
  Window root_back = 0, child = 0;
  int px = 0, py = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  const bool pointer = XQueryPointer(d, root, &root_back, &child, &px, &py, &wx, &wy, &mask);
  std::optional<Rect> under, primary, first;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    if (m.width <= 0 || m.height <= 0) continue;
    const Rect r{m.x, m.y, m.width, m.height};
    if (!first) first = r;
    if (m.primary && !primary) primary = r;
    if (pointer && r.contains(px, py) && (!under || r.w * r.h < under->w * under->h)) under = r;
  }
  XRRFreeMonitors(monitors);
  return under ? under : primary ? primary : first;
}

}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> desktop_work_area() {
  Display* d = open_display();
  if (!d) return std::nullopt;
  const Window root = DefaultRootWindow(d);
  const auto cardinals = [&](const char* name, long count, std::vector<unsigned long>& out) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(d, name, True);
    out.clear();
    if (property == None || XGetWindowProperty(d, root, property, 0, count, False, XA_CARDINAL, &type,
                                               &format, &n, &after, &data) != Success)
      return;
    // Xlib hands 32-bit items over as longs.
    if (data && type == XA_CARDINAL && format == 32) {
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      out.assign(items, items + n);
    }
    if (data) XFree(data);
  };
  // What the window manager leaves to windows (the screen less its panels), per desktop. Over several
  // monitors it spans them all: what counts is its part on the monitor the editor opens on.
  std::vector<unsigned long> area, current;
  cardinals("_NET_WORKAREA", 4 * 64, area);
  cardinals("_NET_CURRENT_DESKTOP", 1, current);
  const size_t desktop = !current.empty() && current[0] < area.size() / 4 ? current[0] : 0;
  std::optional<Rect> work;
  if (desktop < area.size() / 4) {
    const unsigned long* a = &area[desktop * 4];
    constexpr unsigned long kLimit = 1ul << 20;  // pixels; no screen is larger
    if (a[2] > 0 && a[3] > 0 && a[0] < kLimit && a[1] < kLimit && a[2] < kLimit && a[3] < kLimit)
      work = Rect{static_cast<long>(a[0]), static_cast<long>(a[1]), static_cast<long>(a[2]),
                  static_cast<long>(a[3])};
  }
  // The screen's size now (Xlib's figures are those of when the connection opened).
  Rect room{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
  {
    Window back = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (XGetGeometry(d, root, &back, &x, &y, &w, &h, &border, &depth) && w > 0 && h > 0)
      room = Rect{0, 0, static_cast<long>(w), static_cast<long>(h)};
  }
  if (const std::optional<Rect> monitor = pointer_monitor(d, root)) {
    const Rect on_monitor = work ? intersection(*work, *monitor) : Rect{};
    room = on_monitor.w > 0 ? on_monitor : *monitor;
  } else if (work) {
    room = *work;
  }
  close_display(d);
  return std::pair<uint32_t, uint32_t>{static_cast<uint32_t>(room.w), static_cast<uint32_t>(room.h)};
}

// [SECTION] child window

struct ChildWindow::Impl {
  Display* display = nullptr;
  Window window = 0;
  Window parent = 0;
  Colormap colormap = 0;
  GlVisual visual;
  std::unique_ptr<XdndTarget> target;
  std::unique_ptr<XdndSource> source;
  std::optional<WinDrop> drop;
  std::array<Cursor, 7> cursors{};
  int shown_cursor = -1;
  bool keep_connection = false;
  bool mapped = true;            // mapped at creation
  bool covered = false;          // wholly covered by other windows, as the last visibility event said
  bool pressed = false;          // a button went down in the window since the focus was last taken
  Window focus_before = 0;       // where the focus was when the window took it; 0: its parent
  unsigned held = 0;             // the buttons (bit 0 primary, 1 middle, 2 secondary) down in the window
  long event_mask = 0;           // what the window asks of the server, key events aside
  bool keys = false;             // key events asked for too (set_keys_wanted)
  uint32_t grabbed_letters = 0;  // the letters grabbed (set_shortcut_letters)
  // The last key release the window took: a press of that key at that very time is its auto-repeat.
  unsigned released_code = 0;
  Time released_at = 0;
  // The keys down when the window began to take keys: their presses went to the host's window, and so
  // do their releases (a key bit per keycode, as XQueryKeymap gives them).
  std::array<char, 32> host_keys{};
  // Xlib's input method: dead keys and compose sequences (an input method server where the host chose
  // one); null when none opens, and keys then type what their keysyms name.
  XIM im = nullptr;
  XIC ic = nullptr;

  ~Impl() {
    source.reset();
    target.reset();
    if (!display) return;
    {
      XErrorTrap trap(display);
      if (ic) XDestroyIC(ic);
      if (im) XCloseIM(im);
      for (Cursor c : cursors)
        if (c) XFreeCursor(display, c);
      if (window) XDestroyWindow(display, window);
      if (colormap) XFreeColormap(display, colormap);
    }
    if (!keep_connection) close_display(display);
  }
};

ChildWindow::ChildWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildWindow::~ChildWindow() = default;

std::variant<std::unique_ptr<ChildWindow>, std::string> ChildWindow::create(uint64_t parent, int32_t width,
                                                                            int32_t height,
                                                                            uint32_t background) {
  auto impl = std::make_unique<Impl>();
  impl->display = open_display();
  if (!impl->display) return std::string("cannot open the X display");
  auto visual = glx_choose_visual(impl->display);
  if (auto* err = std::get_if<std::string>(&visual)) return *err;
  impl->visual = std::get<GlVisual>(visual);
  impl->parent = static_cast<Window>(parent);
  Display* d = impl->display;
  {
    XErrorTrap trap(d);
    impl->colormap =
        XCreateColormap(d, DefaultRootWindow(d), static_cast<Visual*>(impl->visual.visual), AllocNone);
    XSetWindowAttributes attrs{};
    attrs.colormap = impl->colormap;
    attrs.border_pixel = 0;
    XColor fill{};
    fill.red = static_cast<unsigned short>(((background >> 16) & 0xFF) * 257);
    fill.green = static_cast<unsigned short>(((background >> 8) & 0xFF) * 257);
    fill.blue = static_cast<unsigned short>((background & 0xFF) * 257);
    fill.flags = DoRed | DoGreen | DoBlue;
    attrs.background_pixel = XAllocColor(d, impl->colormap, &fill) ? fill.pixel : 0;
    // No key events until the editor takes keys (set_keys_wanted): a key pressed with the pointer over
    // the window then goes on to the host's window. Property changes: a long drop comes in pieces.
    attrs.event_mask = ExposureMask | StructureNotifyMask | PointerMotionMask | ButtonPressMask |
                       ButtonReleaseMask | LeaveWindowMask | FocusChangeMask | VisibilityChangeMask |
                       PropertyChangeMask;
    impl->event_mask = attrs.event_mask;
    impl->window = XCreateWindow(d, impl->parent, 0, 0, static_cast<unsigned>(width < 1 ? 1 : width),
                                 static_cast<unsigned>(height < 1 ? 1 : height), 0, impl->visual.depth,
                                 InputOutput, static_cast<Visual*>(impl->visual.visual),
                                 CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &attrs);
    if (const int err = trap.sync(); err != 0 || !impl->window) {
      char text[160];
      XGetErrorText(d, err, text, sizeof text);
      impl->window = 0;  // the failed id is not ours to destroy
      return std::string("XCreateWindow failed: ") + text;
    }
    XStoreName(d, impl->window, "velquor-panel");
    // The process's Xlib modifiers are the host's to set: an input method it did not choose is not
    // started here.
    impl->im = XOpenIM(d, nullptr, nullptr, nullptr);
    if (impl->im) {
      impl->ic = XCreateIC(impl->im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                           impl->window, XNFocusWindow, impl->window, nullptr);
      long wanted = 0;
      if (impl->ic && XGetICValues(impl->ic, XNFilterEvents, &wanted, nullptr) == nullptr && wanted != 0) {
        impl->event_mask = (attrs.event_mask | wanted) & ~(KeyPressMask | KeyReleaseMask);
        XSelectInput(d, impl->window, impl->event_mask);
      }
      if (!impl->ic) {
        XCloseIM(impl->im);
        impl->im = nullptr;
      }
    }
    impl->target = std::make_unique<XdndTarget>(d, impl->window);
    impl->source = std::make_unique<XdndSource>(d, impl->window);
    XMapWindow(d, impl->window);
  }
  return std::unique_ptr<ChildWindow>(new ChildWindow(std::move(impl)));
}

uint64_t ChildWindow::xid() const { return impl_->window; }
uint64_t ChildWindow::parent() const { return impl_->parent; }
void* ChildWindow::native_display() const { return impl_->display; }
const GlVisual& ChildWindow::visual() const { return impl_->visual; }

void ChildWindow::resize(int32_t width, int32_t height) {
  XErrorTrap trap(impl_->display);
  XResizeWindow(impl_->display, impl_->window, static_cast<unsigned>(width < 1 ? 1 : width),
                static_cast<unsigned>(height < 1 ? 1 : height));
}

bool ChildWindow::show() {
  XErrorTrap trap(impl_->display);
  XMapWindow(impl_->display, impl_->window);
  impl_->mapped = trap.sync() == 0;
  return impl_->mapped;
}

bool ChildWindow::hide() {
  XErrorTrap trap(impl_->display);
  XUnmapWindow(impl_->display, impl_->window);
  impl_->mapped = false;
  impl_->covered = false;  // mapped again, the server says anew
  return trap.sync() == 0;
}

bool ChildWindow::mapped() const { return impl_->mapped; }

bool ChildWindow::covered() const { return impl_->covered; }

uint64_t ChildWindow::next_request() const { return NextRequest(impl_->display); }

std::optional<std::pair<int32_t, int32_t>> ChildWindow::viewable_size() {
  XErrorTrap trap(impl_->display, /*sync_first=*/false);  // once per tick: one round trip less
  XWindowAttributes a{};
  if (!XGetWindowAttributes(impl_->display, impl_->window, &a)) return std::nullopt;
  if (a.map_state != IsViewable) return std::nullopt;
  return std::make_pair(static_cast<int32_t>(a.width), static_cast<int32_t>(a.height));
}

void ChildWindow::drain(std::vector<WinEvent>& out, double now) {
  Display* d = impl_->display;
  // The buttons held here that the server's `mask` shows up: their release went elsewhere (the window
  // hidden or cut off while they were down, its grab taken by another client). They come up here too, in
  // place: where the pointer went since is no drag's.
  const auto let_go_missed = [&](unsigned mask) {
    for (unsigned b = 1; b <= 3; ++b) {
      if (!(impl_->held & 1u << (b - 1)) || (mask & (Button1Mask << (b - 1)))) continue;
      impl_->held &= ~(1u << (b - 1));
      WinEvent e;
      e.kind = WinEvent::Kind::Button;
      e.button = b == 1 ? 0 : b == 3 ? 1 : 2;
      e.pressed = false;
      e.missed = true;
      out.push_back(e);
    }
  };
  impl_->source->tick(now);
  while (XPending(d) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == KeyRelease && ev.xkey.window == impl_->window && ev.xkey.keycode < 256) {
      char& bits = impl_->host_keys[ev.xkey.keycode / 8];
      const char bit = static_cast<char>(1 << (ev.xkey.keycode % 8));
      if ((bits & bit) != 0) {
        // Its press went to the host's window: the release goes there too, or the key stays down there.
        bits = static_cast<char>(bits & ~bit);
        XErrorTrap trap(d, /*sync_first=*/false);
        ev.xkey.window = impl_->parent;
        XSendEvent(d, impl_->parent, True, KeyReleaseMask, &ev);
        continue;
      }
    }
    // The input method takes the keys of a sequence it composes (a dead key, then its letter).
    if (impl_->ic && XFilterEvent(&ev, None)) continue;
    if (impl_->source->handle(ev)) continue;
    if (impl_->target->handle(ev)) {
      if (auto drop = impl_->target->take_drop())
        impl_->drop = WinDrop{std::move(drop->paths), drop->x, drop->y};
      continue;
    }
    if (ev.xany.window != impl_->window) continue;
    WinEvent e;
    switch (ev.type) {
      case MotionNotify:
        // A move with a held button up came after a release sent elsewhere.
        let_go_missed(ev.xmotion.state);
        e.kind = WinEvent::Kind::Motion;
        e.x = ev.xmotion.x;
        e.y = ev.xmotion.y;
        out.push_back(e);
        break;
      case ButtonPress:
      case ButtonRelease: {
        const bool pressed = ev.type == ButtonPress;
        const unsigned b = ev.xbutton.button;
        let_go_missed(ev.xbutton.state);  // the state before this button: a press again means one came up
        e.mods = modifiers_of(ev.xbutton.state, NoSymbol, false);
        if (b >= 4 && b <= 7) {
          if (!pressed) break;
          e.kind = WinEvent::Kind::Wheel;
          e.wheel_y = b == 4 ? 1.0f : b == 5 ? -1.0f : 0.0f;
          e.wheel_x = b == 6 ? -1.0f : b == 7 ? 1.0f : 0.0f;
          out.push_back(e);
          break;
        }
        if (b < 1 || b > 3) break;
        if (pressed) impl_->pressed = true;
        impl_->held = pressed ? impl_->held | 1u << (b - 1) : impl_->held & ~(1u << (b - 1));
        e.kind = WinEvent::Kind::Button;
        e.x = ev.xbutton.x;
        e.y = ev.xbutton.y;
        e.button = b == 1 ? 0 : b == 3 ? 1 : 2;
        e.pressed = pressed;
        out.push_back(e);
        break;
      }
      case Expose:
        e.kind = WinEvent::Kind::Exposed;
        out.push_back(e);
        break;
      case VisibilityNotify:
        impl_->covered = ev.xvisibility.state == VisibilityFullyObscured;
        break;
      case LeaveNotify:
        if (ev.xcrossing.mode != NotifyNormal) break;
        e.kind = WinEvent::Kind::Leave;
        out.push_back(e);
        break;
      case FocusIn:
      case FocusOut:
        if (impl_->ic) (ev.type == FocusIn ? XSetICFocus : XUnsetICFocus)(impl_->ic);
        if (ev.type == FocusOut && ev.xfocus.detail != NotifyInferior) {
          e.kind = WinEvent::Kind::FocusLost;
          out.push_back(e);
        }
        break;
      case KeyPress:
      case KeyRelease: {
        const bool pressed = ev.type == KeyPress;
        char buf[64];
        KeySym sym = NoSymbol;
        std::string typed;  // what the input method typed, when there is one
        if (pressed && impl_->ic) {
          Status status = 0;
          int n = Xutf8LookupString(impl_->ic, &ev.xkey, buf, sizeof buf, &sym, &status);
          if (status == XBufferOverflow && n > 0) {
            typed.resize(static_cast<size_t>(n));
            n = Xutf8LookupString(impl_->ic, &ev.xkey, typed.data(), n, &sym, &status);
          } else if (n > 0) {
            typed.assign(buf, static_cast<size_t>(n));
          }
          if (status != XLookupChars && status != XLookupBoth) typed.clear();
          if (status != XLookupKeySym && status != XLookupBoth) sym = NoSymbol;
        } else {
          XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
        }
        // X's auto-repeat sends a held key as pairs of a release and a press of one time stamp, which no
        // hand is quick enough for. (Repeats without releases would need the keys down kept here, and a
        // release that went to another window would make the key's next press read as a repeat.)
        e.repeat = pressed && ev.xkey.keycode == impl_->released_code && ev.xkey.time == impl_->released_at;
        impl_->released_code = pressed ? 0 : ev.xkey.keycode;
        impl_->released_at = ev.xkey.time;
        e.kind = WinEvent::Kind::Key;
        e.key = key_of(sym);
        e.pressed = pressed;
        e.mods = modifiers_of(ev.xkey.state, sym, pressed);
        out.push_back(e);
        const size_t text_from = out.size();
        if (pressed && impl_->ic) {
          if (!e.mods.ctrl && !e.mods.alt) push_text(typed, e.mods, out);
        } else if (pressed && !e.mods.ctrl && !e.mods.alt) {
          if (const uint32_t cp = codepoint_of(sym)) push_typed(cp, e.mods, out);
        }
        for (size_t i = text_from; i < out.size(); ++i) out[i].repeat = e.repeat;
        break;
      }
      default:
        break;
    }
  }
  // After the events: an answer already waiting counts before the drop is given up on.
  impl_->target->tick(now);
  // A button's release can go elsewhere with no move after it: the server's own state tells, and a drag
  // whose button is up is let go.
  if (impl_->held != 0 || impl_->source->dragging()) {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XErrorTrap trap(d, /*sync_first=*/false);
    // False: the pointer is on another screen; the buttons' state still holds.
    (void)XQueryPointer(d, impl_->window, &root, &child, &rx, &ry, &wx, &wy, &mask);
    if (impl_->source->dragging() && !(mask & Button1Mask)) impl_->source->release(CurrentTime);
    let_go_missed(mask);
  }
}

bool ChildWindow::drop_hovering() const { return impl_->target && impl_->target->hovering(); }

std::optional<WinDrop> ChildWindow::take_drop() {
  auto d = std::move(impl_->drop);
  impl_->drop.reset();
  return d;
}

bool ChildWindow::start_drag(const std::vector<std::string>& paths) {
  if (!impl_->source->begin(paths, CurrentTime)) return false;
  // Asked after the grab: a release before it shows in the mask, one after it comes to the drag.
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  const bool here = XQueryPointer(impl_->display, impl_->window, &root, &child, &rx, &ry, &wx, &wy, &mask);
  if (!(mask & Button1Mask)) {
    impl_->source->cancel();
    return false;
  }
  if (here) impl_->source->motion(rx, ry, CurrentTime);
  return true;
}

bool ChildWindow::dragging() const { return impl_->source->active(); }

std::optional<std::pair<int32_t, int32_t>> ChildWindow::pointer_inside() {
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(impl_->display, impl_->window, &root, &child, &rx, &ry, &wx, &wy, &mask))
    return std::nullopt;
  const auto size = viewable_size();
  if (!size || wx < 0 || wy < 0 || wx >= size->first || wy >= size->second) return std::nullopt;
  return std::make_pair(static_cast<int32_t>(wx), static_cast<int32_t>(wy));
}

void ChildWindow::set_cursor(WinCursor cursor) {
  const int i = static_cast<int>(cursor);
  if (i == impl_->shown_cursor) return;
  static constexpr unsigned kShapes[] = {
      XC_left_ptr, XC_xterm, XC_fleur, XC_X_cursor, XC_sb_h_double_arrow, XC_sb_v_double_arrow, XC_hand2};
  if (!impl_->cursors[static_cast<size_t>(i)])
    impl_->cursors[static_cast<size_t>(i)] = XCreateFontCursor(impl_->display, kShapes[i]);
  XDefineCursor(impl_->display, impl_->window, impl_->cursors[static_cast<size_t>(i)]);
  impl_->shown_cursor = i;
}

bool ChildWindow::has_focus() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(impl_->display, &focus, &revert);
  return focus == impl_->window;
}

namespace {

// The window under the root that holds `w` (a window manager's frame where there is one); 0 when the
// tree cannot be read (a window that is gone).
Window top_level_of(Display* d, Window w) {
  while (w != 0) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
  return 0;
}

}  // namespace

bool ChildWindow::focus_self() {
  Display* d = impl_->display;
  XErrorTrap trap(d);  // refused while not viewable; a focus window that is gone
  const bool clicked = std::exchange(impl_->pressed, false);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  bool ours = focus == PointerRoot;  // the focus is where it goes back to: in the host's own windows
  if (focus != None && focus != PointerRoot && focus != impl_->window) {
    const Window mine = top_level_of(d, impl_->window);
    ours = mine != 0 && top_level_of(d, focus) == mine;
    if (!clicked && !ours) return false;
  }
  if (focus != impl_->window) impl_->focus_before = ours ? focus : 0;
  XSetInputFocus(d, impl_->window, RevertToParent, CurrentTime);
  return true;
}

void ChildWindow::set_keys_wanted(bool wanted) {
  if (wanted == impl_->keys) return;
  impl_->keys = wanted;
  impl_->host_keys = {};
  if (wanted) XQueryKeymap(impl_->display, impl_->host_keys.data());
  XSelectInput(impl_->display, impl_->window,
               impl_->event_mask | (wanted ? KeyPressMask | KeyReleaseMask : 0L));
  // A round trip, not a flush: the server takes the new mask before anything sent after this call; a flush
  // leaves it racing key events that another client sends at once.
  XSync(impl_->display, False);
}

namespace {

// The modifier bit of Num Lock, 0 when no modifier holds it.
unsigned num_lock_mask(Display* d) {
  const KeyCode num_lock = XKeysymToKeycode(d, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(d);
  unsigned mask = 0;
  if (map == nullptr) return 0;
  for (int m = 0; m < 8 && num_lock != 0; ++m)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[m * map->max_keypermod + k] == num_lock) mask = 1u << m;
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

void ChildWindow::set_shortcut_letters(uint32_t letters) {
  letters &= (1u << 26) - 1;
  if (letters == impl_->grabbed_letters) return;
  Display* d = impl_->display;
  XErrorTrap trap(d, /*sync_first=*/false);  // another client's grab of the same key on our window
  // The states in which the key still types its letter: Shift, Caps Lock and Num Lock, in any mix.
  const unsigned locks[] = {ShiftMask, LockMask, num_lock_mask(d)};
  for (int i = 0; i < 26; ++i) {
    const uint32_t bit = 1u << i;
    if (((letters ^ impl_->grabbed_letters) & bit) == 0) continue;
    const KeyCode code = XKeysymToKeycode(d, static_cast<KeySym>(XK_a + i));
    if (code == 0) continue;  // no key types it on this layout
    for (unsigned pick = 0; pick < (locks[2] != 0 ? 8u : 4u); ++pick) {
      unsigned mods = 0;
      for (unsigned l = 0; l < 3; ++l)
        if (pick & 1u << l) mods |= locks[l];
      // The press and its release come to this window (owner events off), wherever the pointer moves.
      if (letters & bit) {
        XGrabKey(d, code, mods, impl_->window, False, GrabModeAsync, GrabModeAsync);
      } else {
        XUngrabKey(d, code, mods, impl_->window);
      }
    }
  }
  impl_->grabbed_letters = letters;
  // A round trip, as for the key mask: the grab holds before another client's next key.
  XSync(d, False);
}

// The focus goes back where it was taken from (the host's window that handles its keys); the parent, a
// host's embedding window, may take no keys at all.
void ChildWindow::focus_parent() {
  Display* d = impl_->display;
  const Window back = std::exchange(impl_->focus_before, 0);
  {
    XErrorTrap trap(d);  // a window that is gone since
    if (back == PointerRoot) {
      XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
      return;
    }
    XWindowAttributes a{};
    if (back != 0 && XGetWindowAttributes(d, back, &a) && a.map_state == IsViewable) {
      XSetInputFocus(d, back, RevertToParent, CurrentTime);
      if (trap.sync() == 0) return;
    }
  }
  XErrorTrap trap(d);
  XSetInputFocus(d, impl_->parent, RevertToParent, CurrentTime);
}

void ChildWindow::flush() { XFlush(impl_->display); }

void ChildWindow::leak_connection() { impl_->keep_connection = true; }

// [SECTION] host window

struct HostWindow::Impl {
  Display* display = nullptr;
  Window window = 0;
  ~Impl() {
    if (!display) return;
    if (window) XDestroyWindow(display, window);
    close_display(display);
  }
};

HostWindow::HostWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HostWindow::~HostWindow() = default;

std::variant<std::unique_ptr<HostWindow>, std::string> HostWindow::create(int32_t width, int32_t height) {
  auto impl = std::make_unique<Impl>();
  impl->display = open_display();
  if (!impl->display) return std::string("cannot open the X display");
  Display* d = impl->display;
  const int screen = DefaultScreen(d);
  impl->window = XCreateSimpleWindow(
      d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(width < 1 ? 1 : width),
      static_cast<unsigned>(height < 1 ? 1 : height), 0, BlackPixel(d, screen), BlackPixel(d, screen));
  XStoreName(d, impl->window, "velquor-host");
  XSelectInput(d, impl->window, StructureNotifyMask);
  XSync(d, False);
  return std::unique_ptr<HostWindow>(new HostWindow(std::move(impl)));
}

uint64_t HostWindow::xid() const { return impl_->window; }
void* HostWindow::native_display() const { return impl_->display; }

void HostWindow::resize(int32_t width, int32_t height) {
  XResizeWindow(impl_->display, impl_->window, static_cast<unsigned>(width < 1 ? 1 : width),
                static_cast<unsigned>(height < 1 ? 1 : height));
  XSync(impl_->display, False);
}

void HostWindow::show() {
  XMapWindow(impl_->display, impl_->window);
  XSync(impl_->display, False);
}

void HostWindow::hide() {
  XUnmapWindow(impl_->display, impl_->window);
  XSync(impl_->display, False);
}

void HostWindow::pump() {
  while (XPending(impl_->display) > 0) {
    XEvent ev;
    XNextEvent(impl_->display, &ev);
  }
}

std::vector<uint8_t> HostWindow::capture(int32_t* width, int32_t* height) {
  Display* d = impl_->display;
  XSync(d, False);
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, impl_->window, &a)) return {};
  XErrorTrap trap(d);
  XImage* img = XGetImage(d, impl_->window, 0, 0, static_cast<unsigned>(a.width),
                          static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!img) return {};
  std::vector<uint8_t> out(static_cast<size_t>(a.width) * static_cast<size_t>(a.height) * 4);
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      uint8_t* o = &out[(static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x)) * 4];
      o[0] = static_cast<uint8_t>((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
      o[1] = static_cast<uint8_t>((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
      o[2] = static_cast<uint8_t>((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
      o[3] = 255;
    }
  }
  XDestroyImage(img);
  *width = a.width;
  *height = a.height;
  return out;
}

std::pair<int32_t, int32_t> HostWindow::to_root(uint64_t xid, int32_t x, int32_t y) {
  Window child = 0;
  int rx = 0, ry = 0;
  XTranslateCoordinates(impl_->display, static_cast<Window>(xid), DefaultRootWindow(impl_->display), x, y,
                        &rx, &ry, &child);
  return {rx, ry};
}

std::vector<uint64_t> HostWindow::children() {
  Window root = 0, parent = 0;
  Window* kids = nullptr;
  unsigned n = 0;
  std::vector<uint64_t> out;
  if (XQueryTree(impl_->display, impl_->window, &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n; ++i) out.push_back(kids[i]);
    if (kids) XFree(kids);
  }
  return out;
}

}  // namespace vq
