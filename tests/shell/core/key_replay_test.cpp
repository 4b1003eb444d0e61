// Keys and buttons through the editor's input queue into the toolkit, frame by frame: a key pressed or a
// button let go with a modifier is seen with it in that frame, whichever comes up first.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "clap-plugins/gui/input.h"

namespace vq {
namespace {

WinEvent key(WinKey k, bool pressed, bool shift) {
  WinEvent e;
  e.kind = WinEvent::Kind::Key;
  e.key = k;
  e.pressed = pressed;
  e.mods.shift = shift;
  return e;
}

// What the toolkit holds after each frame: Tab down, Shift down.
struct Seen {
  bool tab, shift;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> frames_of(const std::vector<WinEvent>& events) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  install_key_map(io);
  std::vector<EditorInput> queue;
  queue_window_events(events, 1.0, true, queue);
  InputReplay replay;
  std::vector<Seen> out;
  const int tab = io.KeyMap[ImGuiKey_Tab];
  while (!queue.empty() && out.size() < 10) {
    replay.apply(queue, io);
    out.push_back({io.KeysDown[tab], io.KeyShift});
  }
  ImGui::DestroyContext(context);
  return out;
}

TEST(KeyReplay, ShiftTabKeepsShiftForTheFrameTabGoesDown) {
  // As the X server reports them; a Shift key of its own is an editor key of no kind (Other).
  const struct {
    std::string what;
    std::vector<WinEvent> events;
    std::vector<Seen> frames;
  } cases[] = {
      {"Shift comes up before Tab (a quick Shift+Tab)",
       {key(WinKey::Other, true, true), key(WinKey::Tab, true, true), key(WinKey::Other, false, false),
        key(WinKey::Tab, false, false)},
       {{true, true}, {false, false}}},
      {"Tab comes up first",
       {key(WinKey::Other, true, true), key(WinKey::Tab, true, true), key(WinKey::Tab, false, true),
        key(WinKey::Other, false, false)},
       {{true, true}, {false, true}, {false, false}}},
      {"Tab alone",
       {key(WinKey::Tab, true, false), key(WinKey::Tab, false, false)},
       {{true, false}, {false, false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(frames_of(c.events), c.frames) << c.what;
}

WinEvent button(bool pressed, bool shift) {
  WinEvent e;
  e.kind = WinEvent::Kind::Button;
  e.x = 40;
  e.y = 40;
  e.pressed = pressed;
  e.mods.shift = shift;
  return e;
}

// A fine (Shift) drag let go with Shift: the frame of the release still holds Shift, so the drag's last
// value is worked out as fine. It was worked out coarse, up to 12 dB away on a threshold.
TEST(KeyReplay, AButtonLetGoWithShiftKeepsShiftForTheFrameItComesUp) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  install_key_map(io);
  std::vector<EditorInput> queue;
  queue_window_events({key(WinKey::Other, true, false), button(true, true), button(false, true),
                       key(WinKey::Other, false, false)},
                      1.0, false, queue);
  InputReplay replay;
  std::vector<Seen> frames;  // the button as `tab`
  while (!queue.empty() && frames.size() < 10) {
    replay.apply(queue, io);
    frames.push_back({io.MouseDown[0], io.KeyShift});
  }
  ImGui::DestroyContext(context);
  const std::vector<Seen> expected = {{true, true}, {false, true}, {false, false}};
  EXPECT_EQ(frames, expected);
}

// A panel's shortcut letter reaches it with no widget holding the keyboard once a press: the repeats of a
// held letter do not (Pellam's B switched what is heard with every one), while a field typing it still
// takes them.
TEST(KeyReplay, AHeldShortcutLetterActsOnceAndAFieldStillTypesItsRepeats) {
  const auto text = [](uint32_t cp, bool repeat) {
    WinEvent e;
    e.kind = WinEvent::Kind::Text;
    e.codepoint = cp;
    e.repeat = repeat;
    return e;
  };
  constexpr uint32_t kB = 1u << ('b' - 'a');
  const struct {
    std::string what;
    bool keyboard_wanted;
    std::vector<WinEvent> events;
    std::u32string queued;
  } cases[] = {
      {"B held over the panel", false, {text('b', false), text('b', true), text('b', true)}, U"b"},
      {"B held in a field", true, {text('b', false), text('b', true), text('b', true)}, U"bbb"},
      {"B pressed twice, Shift the second time", false, {text('b', false), text('B', false)}, U"bB"},
      {"no shortcut letter", false, {text('x', false), text('x', true)}, U""},
  };
  for (const auto& c : cases) {
    std::vector<EditorInput> queue;
    queue_window_events(c.events, 1.0, c.keyboard_wanted, queue, kB);
    std::u32string queued;
    for (const EditorInput& in : queue)
      if (in.kind == EditorInput::Kind::Text) queued += static_cast<char32_t>(in.codepoint);
    EXPECT_EQ(queued, c.queued) << c.what;
  }
}

}  // namespace
}  // namespace vq
