// The editor's X11 child window on a connection of its own: creation inside a host window, size and
// visibility, the events it turns into plain input records, file drops (XDND target), file drag-out
// (XDND source), cursors and keyboard focus. Also the plain top-level window a test host embeds into.
// Everything here runs on the host's main thread; no Xlib type appears in this header.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vq {

enum class WinKey : uint8_t {
  Other,
  Tab,
  Left,
  Right,
  Up,
  Down,
  PageUp,
  PageDown,
  Home,
  End,
  Insert,
  Delete,
  Backspace,
  Space,
  Enter,
  Escape,
  KeypadEnter,
  A,
  C,
  V,
  X,
  Y,
  Z,
};

enum class WinCursor : uint8_t { Arrow, Text, Move, NotAllowed, ResizeEW, ResizeNS, Hand };

struct WinModifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
};

struct WinEvent {
  // Exposed: part of the window must be drawn again (it was covered, or mapped again). FocusLost: the
  // keyboard focus left the window, so the keys held down there come up elsewhere.
  enum class Kind : uint8_t { Motion, Button, Leave, Wheel, Key, Text, Exposed, FocusLost };
  Kind kind = Kind::Motion;
  int32_t x = 0;  // window pixels (motion, button)
  int32_t y = 0;
  int button = 0;  // 0 primary, 1 secondary, 2 middle
  bool pressed = false;
  bool missed = false;  // a release the window never got: it has no place, and comes up where the last was
  // A key's press and its text that the key's auto-repeat made while held, not the user's hand (X sends a
  // release before each, at the same time).
  bool repeat = false;
  float wheel_x = 0.0f;  // lines; positive right
  float wheel_y = 0.0f;  // lines; positive up
  WinKey key = WinKey::Other;
  uint32_t codepoint = 0;  // text: one Unicode scalar value
  WinModifiers mods;
};

struct WinDrop {
  std::vector<std::string> paths;
  int32_t x = 0;  // window pixels of the drop
  int32_t y = 0;
};

struct GlVisual;

class ChildWindow {
 public:
  // Opens a connection to $DISPLAY and makes a mapped child of `parent` (an X window id) at (0, 0)
  // with the GL-capable visual; sizes below 1 are made 1. The server fills the window with `background`
  // (0xRRGGBB) wherever nothing has been drawn yet, so it never shows as black before its first frame.
  // Main thread; an error text on failure.
  static std::variant<std::unique_ptr<ChildWindow>, std::string> create(uint64_t parent, int32_t width,
                                                                        int32_t height,
                                                                        uint32_t background = 0);
  ~ChildWindow();
  ChildWindow(const ChildWindow&) = delete;
  ChildWindow& operator=(const ChildWindow&) = delete;

  uint64_t xid() const;
  uint64_t parent() const;
  void* native_display() const;  // Display*
  const GlVisual& visual() const;

  void resize(int32_t width, int32_t height);
  // Map and unmap, one round trip each: false when the server refused (the window is gone, its host
  // window destroyed with it). A window that failed to show counts as unmapped.
  bool show();
  bool hide();
  // Whether the window is mapped, from this window's own show and hide calls (only they map and unmap
  // it); no request to the server. Map events are not used: the unmap event of a hide can still be
  // queued behind a later show, and a hidden window no longer reads its events.
  bool mapped() const;
  // Whether other windows cover all of it, as the server last said (read by drain). A compositing
  // desktop never says so: its windows draw off screen.
  bool covered() const;
  // The serial of the next request on this connection: it moves only when a request is sent.
  uint64_t next_request() const;
  // The client size while the window and all its ancestors are mapped; none otherwise. One round trip.
  std::optional<std::pair<int32_t, int32_t>> viewable_size();

  // Takes every waiting event: input records are appended to `out`; drops and drag-out progress are
  // kept for the calls below. `now` (seconds, any monotonic base) times out an unanswered drop.
  void drain(std::vector<WinEvent>& out, double now);
  std::optional<WinDrop> take_drop();
  // Files are being dragged over the window (a drop would be taken).
  bool drop_hovering() const;
  // Starts dragging the files out (pointer and keyboard grabbed until the button comes up); false, and
  // nothing left grabbed, when the primary button is already up (it came up before the drag could start).
  bool start_drag(const std::vector<std::string>& paths);
  bool dragging() const;
  // Where the pointer is in window pixels, or none when it is outside the window (or on another screen).
  std::optional<std::pair<int32_t, int32_t>> pointer_inside();

  void set_cursor(WinCursor cursor);
  bool has_focus();
  // Takes the keyboard focus after a click in the window, or when the focus is inside the window's own
  // top-level window or nowhere; false when another top-level window holds it and the window was not
  // clicked since the focus was last taken (the user turned to another window or application).
  bool focus_self();
  void focus_parent();
  // Whether the window takes key events: only while the editor uses keys, so that a key pressed with the
  // pointer over the window otherwise goes on to the host's window, as if the editor were not there (X
  // gives a key to the window under the pointer inside the focused one). Off at creation. The release of a
  // key that was down when they were turned on goes to the host's window, which had its press.
  void set_keys_wanted(bool wanted);
  // The letters (bit 0 'a' .. bit 25 'z') whose keys the window takes even while it takes no key events: a
  // passive grab on each, so that one pressed with the pointer over the window inside the focused one
  // comes here (plain, shifted or locked), while every other key still goes on to the host's window. Any
  // other modifier held (Control, Alt, AltGr) leaves the key to the host. Destroying the window ends the
  // grabs. One round trip when the set changes, none otherwise.
  void set_shortcut_letters(uint32_t letters);
  void flush();
  // Keeps the connection open after destruction (GL objects that could not be released use it).
  void leak_connection();

 private:
  struct Impl;
  explicit ChildWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The desktop's scale for X11 programs, physical pixels per point: $DISPLAY's Xft.dpi resource over
// 96, the setting desktops change with their display scaling; none when the server holds no such
// resource or cannot be reached. Main thread; opens a connection of its own for the call.
std::optional<double> desktop_dpi_scale();

// The room the desktop leaves to windows, in pixels: the window manager's work area for the current
// desktop (_NET_WORKAREA: the screen less its panels), else the whole screen, cut to the monitor under the
// pointer (where the window a user just asked for opens), else the primary monitor; none when the server
// cannot be reached. Main thread; opens a connection of its own for the call.
std::optional<std::pair<uint32_t, uint32_t>> desktop_work_area();

// A plain top-level window for a host to embed editors in. Main thread.
class HostWindow {
 public:
  static std::variant<std::unique_ptr<HostWindow>, std::string> create(int32_t width, int32_t height);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;
  uint64_t xid() const;
  void resize(int32_t width, int32_t height);
  void show();
  void hide();
  // Whether the window is mapped, from this window's own show and hide calls (only they map and unmap
  // it); no request to the server. Map events are not used: the unmap event of a hide can still be
  // queued behind a later show, and a hidden window no longer reads its events.
  bool mapped() const;
  // The serial of the next request on this connection: it moves only when a request is sent.
  uint64_t next_request() const;
  // Drops whatever events arrived (the host draws nothing itself).
  void pump();
  // The window's pixels as RGBA rows from the top; empty on failure.
  std::vector<uint8_t> capture(int32_t* width, int32_t* height);
  // Root coordinates of a point of window `xid` (any window on the same screen).
  std::pair<int32_t, int32_t> to_root(uint64_t xid, int32_t x, int32_t y);
  // Child windows directly inside this one.
  std::vector<uint64_t> children();
  void* native_display() const;

 private:
  struct Impl;
  explicit HostWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vq
