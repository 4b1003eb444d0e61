// The one drag engine of the Kottel controls (knobs, the start marker, the EQ handles): a fresh gesture
// number per drag, a send at most every 0.033 s for a change above 1e-12, at release a final send of the
// value under the pointer (at the scale of the drag's last frame) unless it is both the start and the last
// one sent, then up to 0.5 s of settling while the new value travels back.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/util/function_ref.h"
#include "panels/port/context.h"
#include "panels/widgets/sense.h"

namespace vq {

// Kept under the control's widget id while a drag runs or settles.
struct KottelDrag {
  enum Mode : uint8_t { Dragging, Settling } mode = Dragging;
  double settle_since = 0.0;  // frame time of the release, s
  double start = 0.0;
  double value = 0.0;  // the dragged value, shown while the record exists
  uint64_t gesture = 0;
  double sent = 0.0;
  double sent_at = 0.0;    // frame time, s
  bool resetting = false;  // the press of a double click, still inside the drag threshold
  bool fine = false;       // Shift was held in the drag's last frame; the release reads at that scale
  uint64_t loads = 0;      // the store's state loads when the drag started
};

struct DragFrame {
  double value;  // what the control shows
  bool held;     // a record exists (dragging or settling)
};

// The value from the start value and the pointer's travel since the press (points, y down).
using DragLaw = FunctionRef<double(double start, ImVec2 travel, bool fine)>;
// Sends a value with the gesture text "ui-{}".
using DragSend = FunctionRef<void(double value, const std::string& gesture)>;

// One frame of the engine for the control sensed in `r`, whose stored value is `v`. `reset` is what the
// caller's double click sends: the rest of that press shows it and drags from it once past the drag
// threshold. A state load of the host ends the drag without a send. Editor thread.
DragFrame kottel_drag(PanelContext& ctx, const Response& r, double v, const DragLaw& law,
                      const DragSend& send, std::optional<double> reset = std::nullopt);

}  // namespace vq
