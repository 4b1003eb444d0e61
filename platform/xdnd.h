// The XDND protocol (version 5) for files: the drop target of the editor window, the drag source of a
// file drag-out, and the text/uri-list coding they exchange. Only platform code and tests include this
// header, since it brings in Xlib.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x_errors.h"

namespace vq {

// "file:///a%20b" lines into paths; other schemes, comments and empty lines are skipped, a host part
// other than empty or "localhost" too. Any thread; allocates.
std::vector<std::string> uri_list_to_paths(std::string_view text);
// "%41" as "A"; none for a "%" without two hex digits after it. Any thread; allocates.
std::optional<std::string> percent_decode(std::string_view text);
// Absolute paths into a text/uri-list body (CRLF after every line), bytes outside the unreserved set
// percent-encoded. Any thread; allocates.
std::string paths_to_uri_list(const std::vector<std::string>& paths);

struct XdndAtoms {
  explicit XdndAtoms(Display* display);
  Atom aware, enter, position, status, leave, drop, finished, selection, type_list, action_copy, uri_list,
      transfer, incr;
};

struct XdndDrop {
  std::vector<std::string> paths;
  int x = 0;  // window pixels of the last position
  int y = 0;
};

// Receives drops on one window; a drag that the window itself started is not taken. Data handed over in
// pieces (INCR, as file managers send long lists) needs the window to select PropertyChangeMask. Main
// thread (the window's connection).
class XdndTarget {
 public:
  XdndTarget(Display* display, Window window);
  // Serves ClientMessage, SelectionNotify and PropertyNotify events meant for it; true when the event
  // was its own.
  bool handle(const XEvent& event);
  // A completed drop, taken once.
  std::optional<XdndDrop> take_drop();
  // Files that the window accepts are being dragged over it.
  bool hovering() const { return source_ != 0 && accepts_; }
  // Lets a drag go whose source went away without a leave (a program that crashed or closed its window
  // mid-drag) or never sent the dropped data: it would look hovering for good. Call every frame.
  void tick(double now_seconds);

 private:
  void send_status(bool accept);
  void send_finished(bool accepted);
  // Takes the dropped data (none: refused) and answers the source.
  void complete(std::string_view body, bool ok);
  void read_chunk();

  Display* display_;
  Window window_;
  XdndAtoms atoms_;
  Window source_ = 0;
  int version_ = 0;
  bool accepts_ = false;
  int x_ = 0, y_ = 0;
  std::optional<XdndDrop> drop_;
  double now_ = 0.0;
  double checked_ = 0.0;       // when the source window was last seen to exist
  double asked_since_ = -1.0;  // the dropped data was asked for then (or its last piece came); no end yet
  bool incr_ = false;          // the data comes in pieces into incr_property_
  Atom incr_property_ = 0;
  std::string incr_body_;
};

// Drags files out of one window: the caller forwards its connection's events while the drag runs.
// Never blocks; the drag ends on button release (drop or leave), Escape or when no answer comes. Over its
// own window it has no target: let go there, it drops nothing.
class XdndSource {
 public:
  XdndSource(Display* display, Window window);
  ~XdndSource();
  // Takes the selection and grabs pointer and keyboard. False (nothing started) when no path is given.
  bool begin(const std::vector<std::string>& paths, Time time);
  // Pointer at root coordinates; finds the XDND-aware window beneath and talks to it.
  void motion(int root_x, int root_y, Time time);
  // The button came up: drop when the target accepted, else leave.
  void release(Time time);
  void cancel();
  // Serves events meant for the drag (status, finished, selection requests, pointer and Escape while
  // grabbed); true when the event was the drag's.
  bool handle(const XEvent& event);
  // Seconds since the drop with no finished message: the drag is given up.
  void tick(double now_seconds);
  bool active() const { return state_ != State::Idle; }
  // Between begin and the release: the pointer is still the drag's.
  bool dragging() const { return state_ == State::Dragging; }
  bool dropped_and_accepted() const { return accepted_drop_; }
  bool target_accepts() const { return target_accepts_; }
  Window target() const { return target_; }

 private:
  enum class State { Idle, Dragging, WaitFinished };
  Window find_target(int root_x, int root_y, int* version) const;
  void send(Window to, Atom type, long l1, long l2, long l3, long l4);
  void ungrab(Time time);
  void finish();

  Display* display_;
  Window window_;
  XdndAtoms atoms_;
  State state_ = State::Idle;
  std::string body_;
  Window target_ = 0;
  int target_version_ = 0;
  bool target_accepts_ = false;
  bool accepted_drop_ = false;
  double drop_time_ = -1.0;
  double now_ = 0.0;
  // Each grab on its own: another client may hold one of the two.
  bool pointer_grabbed_ = false;
  bool keyboard_grabbed_ = false;
};

}  // namespace vq
