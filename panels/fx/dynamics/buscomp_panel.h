// The bus compressor panel: the classic frame with THRESHOLD and MAKE-UP in the side columns, the
// gain-reduction bar, the level strip with its dashed threshold line to drag, a key row, and the stepped
// RATIO, ATTACK and RELEASE selectors in the bottom strip. Layout and value rules are kept apart from
// the drawing so that they can be checked without a window.
#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>

#include "engine/commands/snapshot.h"
#include "engine/tap.h"
#include "panels/port/context.h"

namespace vq {

struct FxPanelArgs;

struct BuscompLayout {
  bool wide = false;
  float margin = 8.0f;    // 12 wide
  float base = 30.0f;     // 44 wide
  float segment = 26.0f;  // width of one selector segment; 34 wide
  float gap = 10.0f;      // between selectors; 16 wide
  float cut = 196.0f;     // kept free at the key row's right end; 120 wide
  ImVec2 strip_min, strip_max;
  ImVec2 upper_min, upper_max;                       // ends 38 above the strip, for the key row
  ImVec2 key_min, key_max;                           // the whole key row
  std::array<ImVec2, 3> selector_min, selector_max;  // RATIO, ATTACK ms, RELEASE s
};
// Any thread.
BuscompLayout buscomp_layout(ImVec2 min, ImVec2 max);

// The selected segment of a stepped selector: the step nearest to the value in log ratio, ties to the
// lower. RELEASE s shows "Auto" (4) while `auto_release` is on. Any thread.
size_t buscomp_ratio_choice(double ratio);
size_t buscomp_attack_choice(double attack_ms);
size_t buscomp_release_choice(double release_s, double auto_release);

// The threshold line's y on the level strip of graph rect (g0, g1): -48 dB at the bottom, +6 dB at the
// top of the plot below its 21 px header. Any thread.
float buscomp_threshold_y(float threshold_db, ImVec2 g0, ImVec2 g1);
// Where a threshold drag of d px (downward positive) from `start` lands, before snapping; Shift moves a
// quarter as far. Any thread.
double buscomp_threshold_drag(double start, float d, bool shift, ImVec2 g0, ImVec2 g1);

// Draws the panel into (min, max) of the current toolkit window; `tap` may be null. Editor thread,
// inside a frame.
void buscomp_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap);

}  // namespace vq
