// XDND version 5 for file lists: target, source and the uri-list coding.
#include "platform/xdnd.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace vq {

// [SECTION] uri-list

namespace {

// Answers 0 to 15 for either letter case and -1 for any other character, which percent_decode
// tells apart by the sign.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_local_host(std::string_view host) {
  if (host.empty() || host == "localhost") return true;
  char name[256] = {};
  // One byte less than the array is offered, so the last zero stays and the name is terminated
  // even when it is cut.
  if (gethostname(name, sizeof name - 1) == 0) return host == name;
  return false;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // Both digits must lie inside the text: "%41" has size 3 and passes at i = 0 (2 < 3), while
      // "%4" has size 2 and fails.
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // For "%41" this is 4 * 16 + 1 = 65, "A". The decoded byte is not looked at again, so
      // "%2541" gives "%41" and not "A".
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Works line by line and drops a line it cannot use without failing the rest, so the answer may be
// shorter than the list or empty. Order and duplicates are kept.
std::vector<std::string> uri_list_to_paths(std::string_view text) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // The text moves past this line before any check can skip it; otherwise a skipped line would
    // be read forever. A last line without a line feed is taken too.
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0'))
      line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    constexpr std::string_view kScheme = "file:";
    if (line.size() < kScheme.size()) continue;
    bool scheme_ok = true;
    // Schemes ignore letter case, so "FILE:" passes. The cast to unsigned char is needed because
    // tolower is undefined for negative values other than EOF.
    for (size_t i = 0; i < kScheme.size(); ++i)
      if (static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) != kScheme[i])
        scheme_ok = false;
    if (!scheme_ok) continue;
    std::string_view rest = line.substr(kScheme.size());
    if (rest.substr(0, 2) == "//") {
      rest.remove_prefix(2);
      const size_t slash = rest.find('/');
      if (slash == std::string_view::npos) continue;
      if (!is_local_host(rest.substr(0, slash))) continue;
      rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') continue;
    // The zero byte is looked for after decoding, since "%00" only becomes one there; C calls
    // would end the path at it.
    if (auto path = percent_decode(rest); path && !path->empty() && path->find('\0') == std::string::npos)
      paths.push_back(std::move(*path));
  }
  return paths;
}

std::string paths_to_uri_list(const std::vector<std::string>& paths) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const auto& p : paths) {
    out += "file://";
    // Read as unsigned char, so bytes from 0x80 up index kHex within 0 to 15: 0xC3 becomes "%C3".
    // UTF-8 names are thus coded byte by byte.
    for (const unsigned char c : p) {
      const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
      if (keep) {
        out.push_back(static_cast<char>(c));
      } else {
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      }
    }
    out += "\r\n";
  }
  return out;
}

// [SECTION] atoms

XdndAtoms::XdndAtoms(Display* d)
    : aware(XInternAtom(d, "XdndAware", False)),
      enter(XInternAtom(d, "XdndEnter", False)),
      position(XInternAtom(d, "XdndPosition", False)),
      status(XInternAtom(d, "XdndStatus", False)),
      leave(XInternAtom(d, "XdndLeave", False)),
      drop(XInternAtom(d, "XdndDrop", False)),
      finished(XInternAtom(d, "XdndFinished", False)),
      selection(XInternAtom(d, "XdndSelection", False)),
      type_list(XInternAtom(d, "XdndTypeList", False)),
      action_copy(XInternAtom(d, "XdndActionCopy", False)),
      uri_list(XInternAtom(d, "text/uri-list", False)),
      transfer(XInternAtom(d, "VELQUOR_XDND_DATA", False)),
      incr(XInternAtom(d, "INCR", False)) {}

namespace {

// Announced by the target, and the upper bound of what the source speaks with another window.
constexpr long kXdndVersion = 5;
// The most dropped data taken, in 32-bit units as the property reads count.
constexpr long kMaxBodyLongs = 1L << 22;

// Sends one message of five longs to a window of another program. The trap syncs when it is made
// and again when it goes, so each call costs round trips, and an error from a vanished window is
// caught before this returns.
void send_client_message(Display* d, Window to, Atom type, const long (&l)[5]) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.display = d;
  ev.xclient.window = to;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  for (int i = 0; i < 5; ++i) ev.xclient.data.l[i] = l[i];
  XErrorTrap trap(d);  // the other side may have gone
  XSendEvent(d, to, False, NoEventMask, &ev);
}

// Reads up to 256 atoms of a property. A missing property, another type or a vanished window all
// give an empty list, so callers need no error path of their own.
std::vector<Atom> read_atoms(Display* d, Window w, Atom property) {
  std::vector<Atom> out;
  XErrorTrap trap(d);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 256, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    if (format == 32) {
      // Xlib hands 32-bit items over as an array of longs, also where a long has 64 bits. Atom is
      // an unsigned long, so the cast fits the layout.
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      out.assign(atoms, atoms + count);
    }
    XFree(data);
  }
  return out;
}

}  // namespace

// [SECTION] target

XdndTarget::XdndTarget(Display* display, Window window)
    : display_(display), window_(window), atoms_(display) {
  // A long and not an int, because Xlib reads format 32 data from longs. The property on the
  // window is what makes sources offer it drags.
  const long version = kXdndVersion;
  XChangeProperty(display_, window_, atoms_.aware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
}

void XdndTarget::send_status(bool accept) {
  // Bit 0 of the second value says the drop is accepted, bit 1 asks for further positions: 3 is
  // both, 2 refuses but keeps them coming. The zeros are an empty rectangle, so no area is exempt
  // from position messages.
  send_client_message(display_, source_, atoms_.status,
                      {static_cast<long>(window_), accept ? 3L : 2L, 0, 0,
                       accept ? static_cast<long>(atoms_.action_copy) : 0L});
}

void XdndTarget::send_finished(bool accepted) {
  send_client_message(display_, source_, atoms_.finished,
                      {static_cast<long>(window_), accepted ? 1L : 0L,
                       accepted ? static_cast<long>(atoms_.action_copy) : 0L, 0, 0});
}

// A drag runs enter, position (each answered with a status), then leave or drop. A drop only asks
// for the data; it arrives later as SelectionNotify, whole or as the start of pieces that come
// with PropertyNotify. Messages from a window other than source_ are consumed without effect.
bool XdndTarget::handle(const XEvent& ev) {
  if (ev.type == ClientMessage && ev.xclient.window == window_) {
    const auto& m = ev.xclient;
    const auto src = static_cast<Window>(m.data.l[0]);
    if (m.message_type == atoms_.enter) {
      if (src == window_) return true;  // its own drag, let go where it began
      source_ = src;
      incr_ = false;
      // The version sits in the top byte and bit 0 tells of more than three types: 0x05000001 is
      // version 5 with the types in a property on the source window; with bit 0 clear they stand
      // in the message itself.
      version_ = static_cast<int>((static_cast<unsigned long>(m.data.l[1]) >> 24) & 0xFF);
      std::vector<Atom> types;
      if (m.data.l[1] & 1) {
        types = read_atoms(display_, source_, atoms_.type_list);
      } else {
        for (int i = 2; i < 5; ++i)
          if (m.data.l[i]) types.push_back(static_cast<Atom>(m.data.l[i]));
      }
      accepts_ = false;
      for (Atom t : types) accepts_ = accepts_ || t == atoms_.uri_list;
      return true;
    }
    if (m.message_type == atoms_.position) {
      if (src != source_) return true;
      // Root coordinates come packed in one value: 0x01F40064 is x = 500, y = 100. They are
      // translated to window coordinates, and the last ones kept become the place of the drop.
      const int rx = static_cast<int>((static_cast<unsigned long>(m.data.l[2]) >> 16) & 0xFFFF);
      const int ry = static_cast<int>(static_cast<unsigned long>(m.data.l[2]) & 0xFFFF);
      Window child = 0;
      XTranslateCoordinates(display_, DefaultRootWindow(display_), window_, rx, ry, &x_, &y_, &child);
      send_status(accepts_);
      return true;
    }
    if (m.message_type == atoms_.leave) {
      if (src == source_) source_ = 0;
      return true;
    }
    if (m.message_type == atoms_.drop) {
      if (src != source_) return true;
      if (accepts_) {
        const Time t = version_ >= 1 ? static_cast<Time>(m.data.l[2]) : CurrentTime;
        XConvertSelection(display_, atoms_.selection, atoms_.uri_list, atoms_.transfer, window_, t);
        // Starts the wait that tick ends. The time is that of the last tick, so tick must run for
        // the limit to work.
        asked_since_ = now_;
      } else {
        // Nothing will be fetched, so the source is answered at once and does not wait for a
        // finish.
        send_finished(false);
        source_ = 0;
      }
      return true;
    }
    return false;
  }
  if (ev.type == SelectionNotify && ev.xselection.requestor == window_ &&
      ev.xselection.selection == atoms_.selection) {
    // Data nobody waits for (it came after the drop was given up and its source told so) is no drop.
    if (asked_since_ < 0.0 || incr_) return true;
    // Stays empty when the source could not convert (property None) or the data is not in 8-bit
    // units; complete then finds no path and refuses the drop.
    std::string body;
    if (ev.xselection.property != None) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, window_, ev.xselection.property, 0, kMaxBodyLongs, True,
                             AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
          data) {
        if (format == 8) body.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
      }
      if (type == atoms_.incr) {
        // Reading deleted the property: the source now writes the pieces into it, one per deletion.
        incr_ = true;
        incr_property_ = ev.xselection.property;
        incr_body_.clear();
        asked_since_ = now_;
        return true;
      }
    }
    complete(body, true);
    return true;
  }
  if (ev.type == PropertyNotify && ev.xproperty.window == window_) {
    if (!incr_ || ev.xproperty.atom != incr_property_) return false;
    // Our own deletions also raise PropertyNotify, with the state PropertyDelete; those are
    // consumed but must not trigger a read.
    if (ev.xproperty.state == PropertyNewValue) read_chunk();
    return true;
  }
  return false;
}

void XdndTarget::read_chunk() {
  // The limit holds for all pieces together: 4194304 units of 4 bytes, 16 MiB, less what is
  // collected. A piece that does not fit leaves bytes over, which shows as after > 0 below.
  const size_t room = static_cast<size_t>(kMaxBodyLongs) * 4 - incr_body_.size();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window_, incr_property_, 0, static_cast<long>(room / 4), True,
                         AnyPropertyType, &type, &format, &count, &after, &data) != Success)
    return;
  const std::string_view chunk =
      data ? std::string_view(reinterpret_cast<const char*>(data), format == 8 ? count : 0)
           : std::string_view{};
  if (type == None) {
    // Gone already (a notice of an older value): nothing to take.
  } else if (format != 8 || after > 0) {
    // Not text, or more than is taken: the drop is refused, and what the source left goes too.
    XDeleteProperty(display_, window_, incr_property_);
    complete({}, false);
  } else if (chunk.empty()) {
    // An empty piece marks the end of the transfer. The body moves to a local, so the view passed
    // on stays valid while complete clears incr_body_.
    const std::string body = std::move(incr_body_);
    complete(body, true);
  } else {
    incr_body_.append(chunk);
    asked_since_ = now_;  // still coming: the wait starts again
  }
  // Only here, since chunk looks into this memory.
  if (data) XFree(data);
}

// The single end of a drop, good or refused. A body without one usable path counts as refused, and
// a drop not yet taken is replaced by a new good one. The answer goes out before source_ is
// cleared, because send_finished addresses it.
void XdndTarget::complete(std::string_view body, bool ok) {
  std::vector<std::string> paths;
  if (ok) paths = uri_list_to_paths(body);
  ok = !paths.empty();
  if (ok) drop_ = XdndDrop{std::move(paths), x_, y_};
  if (source_) send_finished(ok);
  source_ = 0;
  asked_since_ = -1.0;
  incr_ = false;
  incr_body_.clear();
  incr_body_.shrink_to_fit();
}

void XdndTarget::tick(double now_seconds) {
  now_ = now_seconds;
  if (source_ == 0) {
    // Kept current while no drag is on, so a new source gets half a second before its first check.
    checked_ = now_;
    asked_since_ = -1.0;
    incr_ = false;
    incr_body_.clear();
    return;
  }
  // Data (or its next piece) is a round trip away; a source that has not sent it in seconds never will.
  constexpr double kAnswerSeconds = 5.0;
  // Counted from the request or the last piece, not from the start: asked at 10.0, the drop is
  // refused at the first tick after 15.0, but a piece at 14.0 moves that to 19.0.
  if (asked_since_ >= 0.0 && now_ - asked_since_ > kAnswerSeconds) {
    XErrorTrap trap(display_, /*sync_first=*/false);
    complete({}, false);
    return;
  }
  // A pointer at rest sends no positions, so silence alone proves nothing: the window is looked for,
  // twice a second (one round trip).
  if (now_ - checked_ < 0.5) return;
  checked_ = now_;
  XErrorTrap trap(display_);
  XWindowAttributes a{};
  const bool there = XGetWindowAttributes(display_, source_, &a) != 0;
  // A destroyed window shows as a failed call or a trapped error. No finished message is sent, as
  // nobody is left to read it.
  if (trap.sync() != 0 || !there) {
    source_ = 0;
    asked_since_ = -1.0;
    incr_ = false;
    incr_body_.clear();
  }
}

std::optional<XdndDrop> XdndTarget::take_drop() {
  auto d = std::move(drop_);
  // A moved-from optional still holds a value, so without the reset the next call would answer a
  // second, emptied drop.
  drop_.reset();
  return d;
}

// [SECTION] source

XdndSource::XdndSource(Display* display, Window window)
    : display_(display), window_(window), atoms_(display) {}

// A drag still running is left and its grabs are released, so the connection must still be open
// then.
XdndSource::~XdndSource() { cancel(); }

// An empty list is turned down before cancel, so it does not disturb a running drag. Otherwise the
// old drag ends before body_ changes. A grab that fails is only noted, for ungrab; the drag starts
// all the same.
bool XdndSource::begin(const std::vector<std::string>& paths, Time time) {
  if (paths.empty()) return false;
  cancel();
  body_ = paths_to_uri_list(paths);
  XSetSelectionOwner(display_, atoms_.selection, window_, time);
  pointer_grabbed_ = XGrabPointer(display_, window_, False, ButtonReleaseMask | PointerMotionMask,
                                  GrabModeAsync, GrabModeAsync, None, None, time) == GrabSuccess;
  keyboard_grabbed_ =
      XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync, time) == GrabSuccess;
  state_ = State::Dragging;
  target_ = 0;
  target_accepts_ = false;
  accepted_drop_ = false;
  return true;
}

// Walks from the root to the child under the pointer, level by level. The innermost aware window
// wins, since a deeper find overwrites an outer one. The trap covers windows that vanish during
// the walk. Version is written only on a find.
Window XdndSource::find_target(int rx, int ry, int* version) const {
  XErrorTrap trap(display_);
  const Window root = DefaultRootWindow(display_);
  Window w = root, found = 0;
  for (int depth = 0; depth < 64; ++depth) {
    Window child = 0;
    int x = 0, y = 0;
    if (!XTranslateCoordinates(display_, root, w, rx, ry, &x, &y, &child) || child == None) break;
    w = child;
    if (w == window_) return 0;  // over the window the drag came from: nothing to drop on
    const auto v = read_atoms(display_, w, atoms_.aware);
    // Versions below 3 are passed over, and the lower of both sides is spoken: 4 stays 4, 7
    // becomes 5.
    if (!v.empty() && v[0] >= 3) {
      found = w;
      *version = static_cast<int>(v[0] < static_cast<Atom>(kXdndVersion) ? v[0] : kXdndVersion);
    }
  }
  return found;
}

void XdndSource::send(Window to, Atom type, long l1, long l2, long l3, long l4) {
  send_client_message(display_, to, type, {static_cast<long>(window_), l1, l2, l3, l4});
}

void XdndSource::motion(int rx, int ry, Time time) {
  if (state_ != State::Dragging) return;
  int version = 0;
  const Window t = find_target(rx, ry, &version);
  // The old target gets its leave before the new one gets its enter. The acceptance is reset
  // because it was the old window's answer; until the new one sends a status, a release does not
  // drop.
  if (t != target_) {
    if (target_) send(target_, atoms_.leave, 0, 0, 0, 0);
    target_ = t;
    target_version_ = version;
    target_accepts_ = false;
    if (target_)
      send(target_, atoms_.enter, static_cast<long>(target_version_) << 24,
           static_cast<long>(atoms_.uri_list), 0, 0);
  }
  if (target_)
    send(target_, atoms_.position, 0, (static_cast<long>(rx & 0xFFFF) << 16) | (ry & 0xFFFF),
         static_cast<long>(time), static_cast<long>(atoms_.action_copy));
  XFlush(display_);
}

// Needs an accepting status from the current target to drop. After a drop the state waits for the
// finished message or the limit in tick; otherwise the drag ends here.
void XdndSource::release(Time time) {
  if (state_ != State::Dragging) return;
  ungrab(time);
  if (target_ && target_accepts_) {
    send(target_, atoms_.drop, 0, static_cast<long>(time), 0, 0);
    state_ = State::WaitFinished;
    drop_time_ = now_;
  } else {
    if (target_) send(target_, atoms_.leave, 0, 0, 0, 0);
    finish();
  }
  XFlush(display_);
}

void XdndSource::cancel() {
  if (state_ == State::Idle) return;
  // Once the drop is sent a leave would contradict it, so when waiting for the finish the drag
  // just ends on this side.
  if (state_ == State::Dragging && target_) send(target_, atoms_.leave, 0, 0, 0, 0);
  finish();
}

// Clearing the flags makes a repeated call harmless: release calls it, and finish does again.
void XdndSource::ungrab(Time time) {
  if (pointer_grabbed_) XUngrabPointer(display_, time);
  if (keyboard_grabbed_) XUngrabKeyboard(display_, time);
  pointer_grabbed_ = false;
  keyboard_grabbed_ = false;
}

// body_ stays, because handle still serves the data to a late request when idle; accepted_drop_
// stays for the caller to read.
void XdndSource::finish() {
  ungrab(CurrentTime);
  state_ = State::Idle;
  target_ = 0;
  XFlush(display_);
}

void XdndSource::tick(double now_seconds) {
  now_ = now_seconds;
  if (state_ == State::WaitFinished && drop_time_ >= 0.0 && now_ - drop_time_ > 5.0) finish();
}

bool XdndSource::handle(const XEvent& ev) {
  if (state_ == State::Idle) {
    // A target may still ask for the data of a drop that was given up on.
    if (ev.type != SelectionRequest || ev.xselectionrequest.owner != window_) return false;
  }
  switch (ev.type) {
    case ClientMessage:
      if (ev.xclient.window != window_) return false;
      if (ev.xclient.message_type == atoms_.status) {
        // A late status from a window the pointer has left must not change the answer of the
        // current target.
        if (static_cast<Window>(ev.xclient.data.l[0]) == target_)
          target_accepts_ = (ev.xclient.data.l[1] & 1) != 0;
        return true;
      }
      if (ev.xclient.message_type == atoms_.finished) {
        if (state_ == State::WaitFinished) {
          // The success flag exists from version 5 on; an older target's finished message counts
          // as accepted.
          accepted_drop_ = target_version_ < 5 || (ev.xclient.data.l[1] & 1) != 0;
          finish();
        }
        return true;
      }
      return false;
    case SelectionRequest: {
      const auto& r = ev.xselectionrequest;
      if (r.selection != atoms_.selection) return false;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.display = display_;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.time = r.time;
      // None tells the requestor that the conversion was refused, and stays so for any target
      // other than the uri-list.
      reply.xselection.property = None;
      XErrorTrap trap(display_);
      if (r.target == atoms_.uri_list) {
        // Old clients may name no property; by convention the target atom then serves as its name.
        const Atom prop = r.property != None ? r.property : r.target;
        // The data must be in place before the notify goes out, since the requestor reads the
        // property on receiving it.
        XChangeProperty(display_, r.requestor, prop, atoms_.uri_list, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(body_.data()), static_cast<int>(body_.size()));
        reply.xselection.property = prop;
      }
      XSendEvent(display_, r.requestor, False, NoEventMask, &reply);
      XFlush(display_);
      return true;
    }
    case MotionNotify:
      if (state_ != State::Dragging) return false;
      motion(ev.xmotion.x_root, ev.xmotion.y_root, ev.xmotion.time);
      return true;
    case ButtonRelease:
      if (state_ != State::Dragging) return false;
      // Other buttons are consumed without ending the drag.
      if (ev.xbutton.button == Button1) release(ev.xbutton.time);
      return true;
    case ButtonPress:
      return state_ == State::Dragging;
    case KeyPress: {
      if (state_ != State::Dragging) return false;
      // A copy, because XLookupKeysym takes a pointer to a non-const event.
      XKeyEvent key = ev.xkey;
      if (XLookupKeysym(&key, 0) == XK_Escape) cancel();
      return true;
    }
    case KeyRelease:
      return state_ == State::Dragging;
    default:
      return false;
  }
}

}  // namespace vq
