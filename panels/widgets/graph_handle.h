// A marker on a graph that the user drags to change the parameter it shows: the region, the gesture,
// the drag record (the knob's), the snapped and clamped value written at most every 0.033 s, the settle
// after the release, the resize cursor and the parameter menu with MIDI learn.
#pragma once

#include <imgui.h>

#include <string_view>
#include <type_traits>

#include "engine/commands/snapshot.h"
#include "panels/port/context.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"

namespace vq {

// The record a handle keeps under its region id while a drag runs or settles: the knob's.
using DragSession = KnobDragState;

enum class HandleAxis : uint8_t { Horizontal, Vertical };

// How far the value moves: (value at drag start, displacement along the axis in px, x rightward and y
// downward, fine) to a raw value, which the handle then snaps and clamps. `fine` is the drag's own Shift
// state, the one of its last frame at the release, so a mapping never reads the key itself. Borrows the
// callable it is made from, so it lives only for the call it is passed to.
class HandleMapping {
 public:
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, HandleMapping>>>
  HandleMapping(const F& f)  // NOLINT: made from a lambda at the call
      : object_(&f), call_([](const void* o, double start, float d, bool fine) {
          return static_cast<double>((*static_cast<const F*>(o))(start, d, fine));
        }) {}
  double operator()(double start, float d, bool fine) const { return call_(object_, start, d, fine); }

 private:
  const void* object_;
  double (*call_)(const void*, double, float, bool);
};

// The value a handle stores for a raw value x of a parameter with this unit text: the nearest multiple
// of the unit's step (Hz: 100 from 10000, 10 from 1000, 1 from 100, else 0.1; ms: 1 from 100, else 0.1;
// dB and ":1": 0.1; anything else 0.01), halves away from zero. Any thread.
double handle_snap(std::string_view unit, double x);

// The region id of a handle: the current id stack with ("grab", track text, id text). Editor thread.
ImGuiID graph_handle_id(const DeviceSnapshot& snapshot, std::string_view id_text);

// One frame of a handle over the rect (min, max), clipped to the window's clip rect. Call it after
// drawing what lies under the marker and before drawing the marker. Where hit rects overlap, the handle
// registered later in the frame takes the pointer (hit-testing runs in reverse registration order, by
// the previous frame's rects). Answers hovered, drag started, dragged and drag stopped. Editor thread,
// inside a toolkit window; no allocation unless it writes.
Response graph_handle(PanelContext& ctx, const DeviceSnapshot& snapshot, std::string_view name,
                      std::string_view id_text, ImVec2 min, ImVec2 max, HandleAxis axis,
                      HandleMapping mapping, ImGuiMouseCursor cursor);

}  // namespace vq
