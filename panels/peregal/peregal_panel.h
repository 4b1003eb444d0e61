// Peregal's editor: a tape machine with two reels, a speed readout and a state word, a spring-loaded
// speed strip, spring-loaded STUTTER and BUILD controls and a strip of knobs; drawn by the editor root.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>

#include "engine/commands/snapshot.h"
#include "engine/tap.h"
#include "panels/draw/painter.h"
#include "panels/port/context.h"
#include "panels/widgets/sense.h"

namespace vq {

// One spring control: while held it writes its parameter; let go, it writes 0 and closes the gesture.
struct PeregalDragSlot {
  std::string drag_id;     // "ui-<n>" of the running drag
  double last_sent = 0.0;  // NaN when a drag starts
  bool dragging = false;
};

// Kept by the editor for its life. Main thread.
struct PeregalPanelState {
  PeregalDragSlot speed, stutter, build;
  float tape_speed = 0.0f;  // smoothed
  float build_level = 0.0f;
  float stutter_level = 0.0f;
  float speed_control = 0.0f;
  double previous_time = 0.0;  // toolkit seconds of the last frame
  float flash = 0.0f;          // the DROP flash envelope
  float last_drop = 0.0f;      // the drop-hit value of the last frame
};

// What a frame moves the smoothed values toward.
struct PeregalTargets {
  bool live = false;  // the device has processed audio: the Tap drives the picture
  float tape_speed = 1.0f, build = 0.0f, stutter = 0.0f, speed_control = 0.0f, drop_hit = 0.0f;
};
// From the Tap when it shows a running tape, else from the parameters. Any thread.
PeregalTargets peregal_targets(const Tap* tap, double speed, double stutter, double build);
// Steps 1-4 of a frame: time, smoothing and the flash, at toolkit time `now`. Any thread.
void peregal_advance(PeregalPanelState& s, const PeregalTargets& t, double now);

// The accent for a smoothed tape speed: red-orange stopped, amber at speed, blue reversing.
uint32_t peregal_accent(float tape_speed);
// "BRAKING", "SPINNING BACK", "SPINNING UP" or "AT SPEED".
const char* peregal_state_word(float speed_control, float tape_speed);
// "1.00×", "-0.50×", "0.00×" near zero.
std::string peregal_speed_text(float tape_speed);
// How many STUTTER cells light, 0..5 (fractional).
float peregal_lit_cells(float stutter);

// Where the parts sit in the panel area.
struct PeregalLayout {
  float x0, y0, x1, y1;
  float top, bottom;   // T and B of the machine row
  float tape_right;    // R
  float column;        // c
  float strip_height;  // the bottom strip
  float inner_width;   // Wi
};
PeregalLayout peregal_layout(ImVec2 min, ImVec2 max);

// Six widening translucent discs. Editor thread.
void glow_disc(Painter& p, ImVec2 centre, float r, uint32_t colour, float strength);
// A tape reel turned to `phase` turns with a tape pack of `pack` (0..1). Editor thread.
void spinner_disc(Painter& p, ImVec2 centre, float r, float phase, float pack, uint32_t colour,
                  float strength);

// One frame of a spring control over `r`: `value` is what the pointer asks for while dragged (NaN while
// the pointer is lost: nothing is sent).
void peregal_spring(PanelContext& ctx, PeregalDragSlot& slot, std::string_view name, const Response& r,
                    double value);

// The editor is hidden or closed while the pointer holds a spring control: it goes back to 0 as on a
// release (no frame comes to release it). Editor thread.
void peregal_panel_let_go(PanelContext& ctx, PeregalPanelState& state);

// One frame of the panel over (min, max). Editor thread, inside a frame.
void peregal_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                   PeregalPanelState& state);

}  // namespace vq
