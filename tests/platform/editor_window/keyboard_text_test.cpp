// What the editor window types for the keys of a user's layout: most scripts' layouts send their letters as
// the older keysyms (Cyrillic, Greek, Latin 2 ...), which must type their characters as the Unicode ones do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <variant>
#include <vector>

#include "platform/x11_window.h"

// Last: its macros would reach into the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/keysym.h>
// clang-format on

namespace vq {
namespace {

struct TypedKey {
  KeySym sym;
  uint32_t text;  // 0: the key types nothing
};

constexpr TypedKey kKeys[] = {
    {XK_Cyrillic_ef, 0x0444},  {XK_Greek_alpha, 0x03B1}, {XK_lstroke, 0x0142},    {XK_idotless, 0x0131},
    {XK_hebrew_aleph, 0x05D0}, {XK_EuroSign, 0x20AC},    {XK_odiaeresis, 0x00F6}, {0x1000259, 0x0259},
    {XK_KP_Decimal, '.'},      {XK_KP_Subtract, '-'},    {XK_dead_acute, 0},      {XK_F1, 0},
};
constexpr size_t kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);

TEST(EditorWindowKeys, TheLettersOfEveryLayoutType) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set: run under xvfb-run";
  // The layout: spare keycodes given the keys, on a connection held open for the test (the server keeps
  // the map while a client is connected).
  Display* layout = XOpenDisplay(nullptr);
  ASSERT_NE(layout, nullptr);
  int lo = 0, hi = 0;
  XDisplayKeycodes(layout, &lo, &hi);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(layout, static_cast<KeyCode>(lo), hi - lo + 1, &per);
  ASSERT_NE(map, nullptr);
  std::vector<int> codes;
  for (int k = hi; k >= lo && codes.size() < kKeyCount; --k) {
    bool spare = true;
    for (int j = 0; j < per; ++j) spare = spare && map[(k - lo) * per + j] == NoSymbol;
    if (spare) codes.push_back(k);
  }
  XFree(map);
  ASSERT_EQ(codes.size(), kKeyCount) << "the server has too few spare keycodes";
  for (size_t i = 0; i < kKeyCount; ++i) {
    KeySym sym = kKeys[i].sym;
    XChangeKeyboardMapping(layout, codes[i], 1, &sym, 1);
  }
  XSync(layout, False);

  auto host = HostWindow::create(320, 200);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<HostWindow>>(host));
  HostWindow& parent = *std::get<std::unique_ptr<HostWindow>>(host);
  parent.show();
  auto made = ChildWindow::create(parent.xid(), 320, 200);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ChildWindow>>(made));
  ChildWindow& child = *std::get<std::unique_ptr<ChildWindow>>(made);

  for (size_t i = 0; i < kKeyCount; ++i) {
    for (const bool press : {true, false}) {
      XEvent e{};
      e.xkey.type = press ? KeyPress : KeyRelease;
      e.xkey.display = layout;
      e.xkey.window = static_cast<Window>(child.xid());
      e.xkey.root = DefaultRootWindow(layout);
      e.xkey.keycode = static_cast<unsigned>(codes[i]);
      e.xkey.same_screen = True;
      XSendEvent(layout, e.xkey.window, True, press ? KeyPressMask : KeyReleaseMask, &e);
    }
  }
  XSync(layout, False);

  std::vector<WinEvent> events;
  size_t releases = 0;
  for (int round = 0; round < 500 && releases < kKeyCount; ++round) {
    const size_t seen = events.size();
    child.drain(events, round * 0.01);
    for (size_t j = seen; j < events.size(); ++j)
      releases += events[j].kind == WinEvent::Kind::Key && !events[j].pressed;
    parent.pump();
    usleep(10000);
  }
  ASSERT_EQ(releases, kKeyCount) << "not every key arrived";
  std::vector<uint32_t> typed, expected;
  for (const WinEvent& e : events)
    if (e.kind == WinEvent::Kind::Text) typed.push_back(e.codepoint);
  for (const TypedKey& k : kKeys)
    if (k.text != 0) expected.push_back(k.text);
  EXPECT_EQ(typed, expected);
  XCloseDisplay(layout);
}

}  // namespace
}  // namespace vq
