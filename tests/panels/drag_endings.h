// How Shift and the button part at the end of a drag, as the editor's frames see it: a host reports the
// modifiers with the pointer's events, so a Shift let go over a still pointer arrives with the button. A
// drag ends at the scale it last worked at (a move that comes with the release counts at that scale); a
// Shift change while the button is held rescales the whole travel. The release read the whole travel
// again at its own Shift state: a fine drag let go with Shift ended at the coarse value.
#pragma once

namespace vq::test {

struct DragEnding {
  const char* what;
  float out;                    // share of the travel reached over four frames with `drag_shift`
  bool drag_shift, held_shift;  // then one frame held still with `held_shift`
  float last;                   // share of the travel at the release
  bool release_shift, after_shift;
  enum class End { Fine, Coarse, Start } end;
};

inline constexpr DragEnding kDragEndings[] = {
    {"Shift held throughout", 1, true, true, 1, true, true, DragEnding::End::Fine},
    {"Shift let go with the button", 1, true, true, 1, false, false, DragEnding::End::Fine},
    {"Shift let go, the last move with the button", 0.5f, true, true, 1, false, false, DragEnding::End::Fine},
    {"Shift let go after the button", 1, true, true, 1, true, false, DragEnding::End::Fine},
    {"Shift let go while the button is held", 1, true, false, 1, false, false, DragEnding::End::Coarse},
    {"Shift pressed with the button", 1, false, false, 1, true, true, DragEnding::End::Coarse},
    {"plain drag", 1, false, false, 1, false, false, DragEnding::End::Coarse},
    {"fine drag back to its start, Shift let go with the button", 1, true, true, 0, false, false,
     DragEnding::End::Start},
};

// Plays one ending through frame(share of the travel, button down, Shift, seconds): a frame at rest, the
// press, four moves, one frame held still, the release and `after` frames at rest.
template <typename Frame>
void play_drag_ending(const DragEnding& e, int after, Frame&& frame) {
  constexpr float kFrame = 1.0f / 60.0f;
  frame(0.0f, false, e.drag_shift, kFrame);
  frame(0.0f, true, e.drag_shift, kFrame);
  for (int i = 1; i <= 4; ++i) frame(e.out * static_cast<float>(i) / 4.0f, true, e.drag_shift, 0.05f);
  frame(e.out, true, e.held_shift, 0.05f);
  frame(e.last, false, e.release_shift, 0.01f);
  for (int i = 0; i < after; ++i) frame(e.last, false, e.after_shift, kFrame);
}

}  // namespace vq::test
