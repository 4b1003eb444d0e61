// What the EQ panel keeps per editor between frames: the selection, the menu's target, the running band
// drag with its coalesced writes, the scroll gesture and the display choices. Bands themselves are never
// copied here; they are read from the parameters every frame.
#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/dsp/eq/eq_params.h"

namespace vq {

enum class EqDragMode : uint8_t { Move = 0, Dynamic = 1 };

// Writes a drag collected and not yet sent: one slot per field of the dragged band, and solo_band. A later
// value for the same name replaces the earlier one. No allocation.
struct EqPendingWrites {
  std::array<double, kEqBandFields> field{};
  uint16_t field_mask = 0;  // bit f: field f holds a value
  double solo = 0.0;
  bool has_solo = false;

  bool empty() const { return field_mask == 0 && !has_solo; }
  void put(size_t f, double v) {
    field[f] = v;
    field_mask = static_cast<uint16_t>(field_mask | (1u << f));
  }
  void put_solo(double v) {
    solo = v;
    has_solo = true;
  }
  void clear() {
    field_mask = 0;
    has_solo = false;
  }
};

// One running band drag.
struct EqBandDrag {
  size_t band = 0;
  uint64_t gesture = 0;    // drag number; its writes carry "ui-<gesture>"
  double last_send = 0.0;  // frame time of the last send, s; 0 at the start
  ImVec2 press;            // pointer where the drag began
  ImVec2 handle_start;     // the grabbed handle at the start
  EqPendingWrites pending_writes;
  EqBand band_start;  // the band as it was when the drag began
  EqDragMode mode = EqDragMode::Move;
  bool listening = false;    // this drag set solo_band to its band (Alt held)
  bool level_moved = false;  // the pointer has left the press's height: the drag writes the level
};

struct EqPanelState {
  std::optional<size_t> selected_band;  // 0..23
  std::optional<size_t> menu_band;      // the band the right-click menu works on
  std::string device_key;               // the snapshot's track text of the previous frame
  std::optional<EqBandDrag> drag;
  double menu_freq = 0.0;          // Hz under the pointer at the last right-click, unrounded
  double menu_gain = 0.0;          // dB under the pointer at the last right-click, divided by scale
  double last_graph_time = -1.0;   // s: last frame the graph was hovered or a drag ran
  uint64_t scroll_gesture = 0;     // drag number of the running Q-by-scroll burst
  double last_scroll_time = -1.0;  // s
  float range_db = 12.0f;          // half range of the dB axis: 3, 6, 12 or 30
  bool show_pre = true;            // analyser trace of the signal going in
  bool show_post = true;           // analyser trace of the signal coming out
};

}  // namespace vq
