// What the editor window types for the keys of a user's layout: most scripts' layouts send their letters as
// the older keysyms (Cyrillic, Greek, Latin 2 ...), which type their characters as the Unicode ones do, and
// a dead key composes with the letter after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/process.h"
#include "platform/x11_window.h"

// Last: its macros would reach into the headers above.
// clang-format off
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on

namespace vq {
namespace {

struct TypedKey {
  KeySym sym;
  uint32_t text;       // with the input method; 0: the key types nothing
  uint32_t text_bare;  // without one
};

constexpr TypedKey kKeys[] = {
    {XK_Cyrillic_ef, 0x0444, 0x0444},
    {XK_Greek_alpha, 0x03B1, 0x03B1},
    {XK_lstroke, 0x0142, 0x0142},
    {XK_idotless, 0x0131, 0x0131},
    {XK_hebrew_aleph, 0x05D0, 0x05D0},
    {XK_EuroSign, 0x20AC, 0x20AC},
    {XK_odiaeresis, 0x00F6, 0x00F6},
    {0x1000259, 0x0259, 0x0259},
    {XK_KP_Decimal, '.', '.'},
    {XK_KP_Subtract, '-', '-'},
    {XK_F1, 0, 0},
    // A dead key and its letter: composed by the input method, the letter alone without one.
    {XK_dead_acute, 0, 0},
    {XK_e, 0x00E9, 'e'},
};
constexpr size_t kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);

// `count` keycodes that the server's map leaves empty, from the top; fewer when there are not so many.
std::vector<int> spare_keycodes(Display* layout, size_t count) {
  int lo = 0, hi = 0;
  XDisplayKeycodes(layout, &lo, &hi);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(layout, static_cast<KeyCode>(lo), hi - lo + 1, &per);
  std::vector<int> codes;
  if (map == nullptr) return codes;
  for (int k = hi; k >= lo && codes.size() < count; --k) {
    bool spare = true;
    for (int j = 0; j < per; ++j) spare = spare && map[(k - lo) * per + j] == NoSymbol;
    if (spare) codes.push_back(k);
  }
  XFree(map);
  return codes;
}

// Gives spare keycodes the keys, on a connection the caller keeps open (the server keeps the map while
// a client is connected); the keycodes in the order of kKeys.
std::vector<int> map_layout(Display* layout) {
  std::vector<int> codes = spare_keycodes(layout, kKeyCount);
  if (codes.size() != kKeyCount) return {};
  for (size_t i = 0; i < kKeyCount; ++i) {
    KeySym sym = kKeys[i].sym;
    XChangeKeyboardMapping(layout, codes[i], 1, &sym, 1);
  }
  XSync(layout, False);
  return codes;
}

// Presses and releases every key, with the modifier `state`, in a fresh editor window; what the window
// made of them.
std::vector<WinEvent> press_keys(Display* layout, const std::vector<int>& codes, unsigned state = 0) {
  std::vector<WinEvent> events;
  auto host = HostWindow::create(320, 200);
  if (!std::holds_alternative<std::unique_ptr<HostWindow>>(host)) {
    ADD_FAILURE() << std::get<std::string>(host);
    return events;
  }
  HostWindow& parent = *std::get<std::unique_ptr<HostWindow>>(host);
  parent.show();
  auto made = ChildWindow::create(parent.xid(), 320, 200);
  if (!std::holds_alternative<std::unique_ptr<ChildWindow>>(made)) {
    ADD_FAILURE() << std::get<std::string>(made);
    return events;
  }
  ChildWindow& child = *std::get<std::unique_ptr<ChildWindow>>(made);
  child.set_keys_wanted(true);  // as for an editor whose field takes the keys
  for (const int code : codes) {
    for (const bool press : {true, false}) {
      XEvent e{};
      e.xkey.type = press ? KeyPress : KeyRelease;
      e.xkey.display = layout;
      e.xkey.window = static_cast<Window>(child.xid());
      e.xkey.root = DefaultRootWindow(layout);
      e.xkey.keycode = static_cast<unsigned>(code);
      e.xkey.state = state;
      e.xkey.same_screen = True;
      XSendEvent(layout, e.xkey.window, True, press ? KeyPressMask : KeyReleaseMask, &e);
    }
  }
  XSync(layout, False);
  size_t releases = 0;
  for (int round = 0; round < 500 && releases < codes.size(); ++round) {
    const size_t seen = events.size();
    child.drain(events, round * 0.01);
    for (size_t j = seen; j < events.size(); ++j)
      releases += events[j].kind == WinEvent::Kind::Key && !events[j].pressed;
    parent.pump();
    usleep(10000);
  }
  EXPECT_EQ(releases, codes.size()) << "not every key arrived";
  return events;
}

std::vector<uint32_t> type_keys(Display* layout, const std::vector<int>& codes) {
  std::vector<uint32_t> typed;
  for (const WinEvent& e : press_keys(layout, codes))
    if (e.kind == WinEvent::Kind::Text) typed.push_back(e.codepoint);
  return typed;
}

TEST(EditorWindowKeys, TheLettersOfEveryLayoutTypeAndDeadKeysCompose) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set: run under xvfb-run";
  Display* layout = XOpenDisplay(nullptr);
  ASSERT_NE(layout, nullptr);
  const std::vector<int> codes = map_layout(layout);
  ASSERT_EQ(codes.size(), kKeyCount) << "the server has too few spare keycodes";

  std::vector<uint32_t> expected, expected_bare;
  for (const TypedKey& k : kKeys) {
    if (k.text != 0) expected.push_back(k.text);
    if (k.text_bare != 0) expected_bare.push_back(k.text_bare);
  }
  EXPECT_EQ(type_keys(layout, codes), expected);
  // A host that named an input method which is not running: Xlib opens none, and the keysyms type.
  ASSERT_NE(XSetLocaleModifiers("@im=velquor-test-none"), nullptr);
  EXPECT_EQ(type_keys(layout, codes), expected_bare);
  XSetLocaleModifiers("");
  XCloseDisplay(layout);
}

// A Cyrillic layout's C key, with the Latin layout as its other group, is the toolkit's C for Ctrl+C, as a
// Windows layout's virtual key is (Xlib looks in the other groups while Control is held); a key with no
// Latin letter in any group is no shortcut letter.
TEST(EditorWindowKeys, ShortcutsFindTheirLetterInTheLayoutsOtherGroup) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set: run under xvfb-run";
  Display* layout = XOpenDisplay(nullptr);
  ASSERT_NE(layout, nullptr);
  const std::vector<int> codes = spare_keycodes(layout, 2);
  ASSERT_EQ(codes.size(), 2u);
  KeySym es[] = {XK_Cyrillic_es, XK_Cyrillic_ES, XK_c, XK_C};  // two groups
  KeySym ef[] = {XK_Cyrillic_ef, XK_Cyrillic_EF};
  XChangeKeyboardMapping(layout, codes[0], 4, es, 1);
  XChangeKeyboardMapping(layout, codes[1], 2, ef, 1);
  XSync(layout, False);

  std::vector<WinKey> keys;
  for (const WinEvent& e : press_keys(layout, codes, ControlMask)) {
    EXPECT_NE(e.kind, WinEvent::Kind::Text) << "Ctrl types nothing";
    if (e.kind == WinEvent::Kind::Key) {
      EXPECT_TRUE(e.mods.ctrl);
      keys.push_back(e.key);
    }
  }
  EXPECT_EQ(keys, (std::vector<WinKey>{WinKey::C, WinKey::C, WinKey::Other, WinKey::Other}));
  XCloseDisplay(layout);
}

// A host's top-level window with the editor's window in it, the focus on the host's window, and a
// connection of the test's own watching the host's window for key events (`mask`).
struct HostAndChild {
  std::unique_ptr<HostWindow> parent;
  std::unique_ptr<ChildWindow> child;
  Display* watch = nullptr;
  Window top = 0;
  ~HostAndChild() {
    if (watch != nullptr) XCloseDisplay(watch);
  }
};

void open_host_and_child(HostAndChild& w, long mask) {
  auto host = HostWindow::create(320, 200);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<HostWindow>>(host)) << std::get<std::string>(host);
  w.parent = std::move(std::get<std::unique_ptr<HostWindow>>(host));
  w.parent->show();
  auto made = ChildWindow::create(w.parent->xid(), 320, 200);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ChildWindow>>(made)) << std::get<std::string>(made);
  w.child = std::move(std::get<std::unique_ptr<ChildWindow>>(made));
  w.watch = XOpenDisplay(nullptr);
  ASSERT_NE(w.watch, nullptr);
  w.top = static_cast<Window>(w.parent->xid());
  XSelectInput(w.watch, w.top, mask);
  XSetInputFocus(w.watch, w.top, RevertToParent, CurrentTime);
  XSync(w.watch, False);
}

// The same with the pointer resting over the editor's window, where a shortcut letter's key grab acts.
void open_with_pointer_over_child(HostAndChild& w) {
  open_host_and_child(w, KeyPressMask);
  if (::testing::Test::HasFatalFailure()) return;
  const auto [x, y] = w.parent->to_root(w.child->xid(), 40, 40);
  ASSERT_EQ(run_and_wait("xdotool", {"mousemove", std::to_string(x), std::to_string(y)}, 5.0), 0);
}

// A key held down while the window took no keys went to the host's window; when the window then takes
// keys (a field or a knob in use), its release goes there too, or the host holds the key down for good.
TEST(EditorWindowKeys, AKeyPressedInTheHostsWindowComesUpThere) {
  if (run_and_wait("xdotool", {"version"}, 5.0) != 0) GTEST_SKIP() << "xdotool is not installed";
  HostAndChild w;
  open_host_and_child(w, KeyPressMask | KeyReleaseMask);
  if (HasFatalFailure()) return;
  HostWindow& parent = *w.parent;
  ChildWindow& child = *w.child;
  Display* watch = w.watch;
  const auto [x, y] = parent.to_root(child.xid(), 40, 40);
  // Counts what reached the host's window, and what the editor's window made of its events, for a while.
  std::vector<WinEvent> events;
  int presses = 0, releases = 0;
  const auto settle = [&] {
    for (int round = 0; round < 20; ++round) {
      child.drain(events, round * 0.01);
      parent.pump();
      XSync(watch, False);
      while (XPending(watch) > 0) {
        XEvent ev;
        XNextEvent(watch, &ev);
        presses += ev.type == KeyPress;
        releases += ev.type == KeyRelease;
      }
      usleep(10000);
    }
  };
  ASSERT_EQ(run_and_wait("xdotool", {"mousemove", std::to_string(x), std::to_string(y), "keydown", "a"}, 5.0),
            0);
  settle();
  ASSERT_EQ(presses, 1);
  child.set_keys_wanted(true);
  ASSERT_EQ(run_and_wait("xdotool", {"keyup", "a"}, 5.0), 0);
  settle();
  EXPECT_EQ(releases, 1) << "the release went to the editor";
  for (const WinEvent& e : events) EXPECT_NE(e.kind, WinEvent::Kind::Key) << "the editor saw the key";
}

// The focus an editor took goes back to the host's window it came from, not to the window the host made
// to hold the editor, which may take no keys: every key of the host was lost after one edit.
TEST(EditorWindowKeys, TheFocusGoesBackWhereItWasTakenFrom) {
  auto host = HostWindow::create(320, 200);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<HostWindow>>(host)) << std::get<std::string>(host);
  HostWindow& top = *std::get<std::unique_ptr<HostWindow>>(host);
  top.show();
  Display* watch = XOpenDisplay(nullptr);
  ASSERT_NE(watch, nullptr);
  const auto top_window = static_cast<Window>(top.xid());
  const Window holder = XCreateSimpleWindow(watch, top_window, 0, 0, 320, 200, 0, 0, 0);
  XMapWindow(watch, holder);
  XSync(watch, False);
  auto made = ChildWindow::create(holder, 320, 200);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ChildWindow>>(made)) << std::get<std::string>(made);
  ChildWindow& child = *std::get<std::unique_ptr<ChildWindow>>(made);
  child.flush();
  XSetInputFocus(watch, top_window, RevertToParent, CurrentTime);
  XSync(watch, False);
  const auto focus_now = [&] {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(watch, &focus, &revert);
    return focus;
  };
  ASSERT_TRUE(child.focus_self());
  EXPECT_TRUE(child.has_focus());
  child.focus_parent();
  child.flush();
  XSync(watch, False);
  EXPECT_EQ(focus_now(), top_window);
  XDestroyWindow(watch, holder);
  XCloseDisplay(watch);
}

// A shortcut letter's key, pressed over the window while the host's window has the focus, comes to the
// window as its typed letter (Shift and Caps Lock too); with Control held, and once the letter is given
// up, it goes to the host's window as every other key does.
TEST(EditorWindowKeys, AShortcutLetterComesHereAndEveryOtherKeyGoesOn) {
  if (run_and_wait("xdotool", {"version"}, 5.0) != 0) GTEST_SKIP() << "xdotool is not installed";
  HostAndChild w;
  open_with_pointer_over_child(w);
  if (HasFatalFailure()) return;
  HostWindow& parent = *w.parent;
  ChildWindow& child = *w.child;
  Display* watch = w.watch;
  // The letters the window typed and the keys (modifiers aside) the host's window got, for one key.
  const auto press = [&](const char* key) {
    EXPECT_EQ(run_and_wait("xdotool", {"key", key}, 5.0), 0);
    std::string typed;
    int host_keys = 0;
    for (int round = 0; round < 15; ++round) {
      std::vector<WinEvent> events;
      child.drain(events, round * 0.01);
      for (const WinEvent& e : events)
        if (e.kind == WinEvent::Kind::Text) typed += static_cast<char>(e.codepoint);
      parent.pump();
      XSync(watch, False);
      while (XPending(watch) > 0) {
        XEvent ev;
        XNextEvent(watch, &ev);
        host_keys += ev.type == KeyPress && !IsModifierKey(XLookupKeysym(&ev.xkey, 0));
      }
      usleep(10000);
    }
    return std::make_pair(typed, host_keys);
  };
  using Seen = std::pair<std::string, int>;
  child.set_shortcut_letters(1u << ('b' - 'a') | 1u << ('k' - 'a'));
  EXPECT_EQ(press("b"), (Seen{"b", 0}));
  EXPECT_EQ(press("shift+k"), (Seen{"K", 0}));
  EXPECT_EQ(press("space"), (Seen{"", 1}));
  EXPECT_EQ(press("a"), (Seen{"", 1}));
  EXPECT_EQ(press("ctrl+b"), (Seen{"", 1}));
  ASSERT_EQ(run_and_wait("xdotool", {"key", "Caps_Lock"}, 5.0), 0);
  EXPECT_EQ(press("b"), (Seen{"B", 0}));
  ASSERT_EQ(run_and_wait("xdotool", {"key", "Caps_Lock"}, 5.0), 0);
  child.set_shortcut_letters(1u << ('k' - 'a'));
  EXPECT_EQ(press("b"), (Seen{"", 1}));
  EXPECT_EQ(press("k"), (Seen{"k", 0}));
}

// A shortcut letter held down over the window: X repeats it as releases and presses, and only the first
// press is the user's; the repeats come marked, and the letter pressed again afterwards is a press again.
// Each repeat read as a press switched Pellam between the mix and the reference 16 times a second.
TEST(EditorWindowKeys, AHeldLettersRepeatsAreToldFromItsPresses) {
  if (run_and_wait("xdotool", {"version"}, 5.0) != 0) GTEST_SKIP() << "xdotool is not installed";
  HostAndChild w;
  open_with_pointer_over_child(w);
  if (HasFatalFailure()) return;
  ChildWindow& child = *w.child;
  // A quick repeat, so that a short hold brings several; the server's own is put back after.
  unsigned delay = 0, interval = 0;
  ASSERT_TRUE(XkbGetAutoRepeatRate(w.watch, XkbUseCoreKbd, &delay, &interval));
  ASSERT_TRUE(XkbSetAutoRepeatRate(w.watch, XkbUseCoreKbd, 100, 20));
  XSync(w.watch, False);
  child.set_shortcut_letters(1u << ('b' - 'a'));
  // Whether each typed letter was a repeat, and the same for the key presses.
  std::vector<bool> typed, pressed;
  const auto take_until = [&](size_t letters, int rounds = 500) {
    for (int round = 0; round < rounds && typed.size() < letters; ++round) {
      std::vector<WinEvent> events;
      child.drain(events, round * 0.01);
      for (const WinEvent& e : events) {
        if (e.kind == WinEvent::Kind::Text) typed.push_back(e.repeat);
        if (e.kind == WinEvent::Kind::Key && e.pressed) pressed.push_back(e.repeat);
      }
      w.parent->pump();
      usleep(10000);
    }
  };
  ASSERT_EQ(run_and_wait("xdotool", {"keydown", "b"}, 5.0), 0);
  take_until(6);
  ASSERT_EQ(run_and_wait("xdotool", {"keyup", "b"}, 5.0), 0);
  take_until(SIZE_MAX, 20);  // the repeats still on their way, if any
  const size_t held = typed.size();
  ASSERT_EQ(run_and_wait("xdotool", {"key", "b"}, 5.0), 0);
  take_until(held + 1);
  XkbSetAutoRepeatRate(w.watch, XkbUseCoreKbd, delay, interval);
  XSync(w.watch, False);

  ASSERT_GE(held, 6u) << "the server did not repeat the held key";
  ASSERT_EQ(typed.size(), held + 1);
  std::vector<bool> expected(held + 1, true);
  expected.front() = false;
  expected.back() = false;
  EXPECT_EQ(typed, expected);
  EXPECT_EQ(pressed, expected);
}

}  // namespace
}  // namespace vq
