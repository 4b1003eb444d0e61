// The parameter knob, the behaviour every knob of the editor shares (sense, menu, value, range, gesture,
// drag cycle) and the dial painter. Knob variants call the behaviour and then only paint.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.h"
#include "engine/commands/snapshot.h"
#include "engine/util/function_ref.h"
#include "panels/draw/painter.h"
#include "panels/port/context.h"
#include "panels/widgets/sense.h"
#include "panels/widgets/value_text.h"

namespace vq {

// Kept under the knob's id while a drag runs or settles.
struct KnobDragState {
  enum Phase : uint8_t { Dragging = 0, Settling = 1 };
  Phase phase = Dragging;
  double settle_since = 0.0;  // toolkit time (s) of the release
  double start = 0.0;         // value when the drag started
  double shown = 0.0;         // last value the drag computed
  uint64_t gesture = 0;       // drag number
  double sent = 0.0;          // last value written
  double sent_at = 0.0;       // toolkit time (s) of that write (or of the start)
  bool resetting = false;     // the press of a double click, still inside the drag threshold
  bool fine = false;          // Shift was held in the drag's last frame; the release reads at that scale
  uint64_t loads = 0;         // the store's state loads when the drag started
};

// Maps the drag's start value and the pointer's travel along the drag's axis (points, positive downwards,
// or rightwards for a horizontal drag) to a value.
using DragMap = std::function<double(double start, float dy, bool fine)>;

// Which pointer travel a drag reads: knobs read the vertical one, faders the horizontal one.
enum class DragAxis : uint8_t { Vertical, Horizontal };

// The value under the pointer for a drag from `start`: `law` of the primary button's travel since its press
// (points, y down) at the `fine` scale, or `start` itself while the pointer is where it was pressed (a law
// that snaps would rewrite an off-grid value on a plain click); none while either place is unknown. A
// release passes the scale of the drag's last frame, not its own Shift state: a host reports a Shift let go
// over a still pointer only with the button. Editor thread.
std::optional<double> drag_value_under_pointer(double start, bool fine,
                                               FunctionRef<double(ImVec2 travel, bool fine)> law);

// One frame of the drag cycle for parameter `name`: writes at most every 0.033 s, a final write at the
// release, settling until the store agrees. A state load of the host ends the drag (and its gesture)
// without a write: the rest of the press leaves the loaded value alone. Answers the value to display.
// Editor thread.
double knob_drag_cycle(PanelContext& ctx, std::string_view name, const Response& r, double v,
                       FunctionRef<double(double start, float dy, bool fine)> map,
                       DragAxis axis = DragAxis::Vertical);

// The default mapping: up `px` points (fine: `px_fine`) for the whole range, unit-snapped and clamped.
DragMap knob_drag_map(const ParamSpec& spec, UnitKind kind, double min, double max, float px, float px_fine);

// The clamp range and unit class of the store's own parameter of that name: unbounded and plain when the
// store's row lacks it (knobs that read another device's row still write through the store).
// Any thread.
struct StoreRange {
  double min = std::numeric_limits<double>::lowest();
  double max = std::numeric_limits<double>::max();
  UnitKind kind = UnitKind::Plain;
};
StoreRange store_range(const ParamStore& store, std::string_view name);

// What one frame of a knob's behaviour found.
struct KnobFrame {
  Response response;
  double value = 0.0;  // the live value, after the menu's action
  double shown = 0.0;  // what the dial shows: the drag's value while it runs or settles, else `value`
  StoreRange range;    // the store's own range and unit class for the parameter
};
// Builds the drag mapping once the store's range is known.
using DragMapFor = std::function<DragMap(const StoreRange& range)>;

// The behaviour of a knob over the square of `size` points centred on (cx, cy), in this order: sense it
// under `id`, the right-click parameter menu, the live value, the store's range, the gesture begin when a
// drag starts, the drag cycle. Editor thread, inside a frame.
KnobFrame knob_behavior(PanelContext& ctx, ImGuiID id, float cx, float cy, float size, std::string_view name,
                        const DragMapFor& map_for);
// The same over any rectangle (sliders). Editor thread, inside a frame.
KnobFrame knob_behavior(PanelContext& ctx, ImGuiID id, ImVec2 min, ImVec2 max, std::string_view name,
                        const DragMapFor& map_for);

// The dial: track, value arc from `origin` to `position` (both 0..1), body and pointer. Editor thread.
void paint_knob_arc(Painter& p, float cx, float cy, float size, float position, float origin, uint32_t colour,
                    bool active);

// A knob bound to a catalog parameter: drag, Shift for fine, double-click reset, right-click menu.
// Does nothing for a name missing from the device's catalog row. Editor thread, inside a frame.
void param_knob(PanelContext& ctx, float cx, float cy, float size, std::string_view name,
                std::string_view label, uint32_t colour, const ValueFormatter& formatter = nullptr);

// The large knob of the vocal panels, laid out in a column; answers the bottom of the dial's square.
float hero_knob(PanelContext& ctx, ImVec2 column_min, ImVec2 column_max, float size,
                const DeviceSnapshot& snapshot, std::string_view name, std::string_view label,
                uint32_t colour, const ValueFormatter& formatter);

// The snapshot's greyed flag.
inline bool snapshot_greyed(const DeviceSnapshot& s) { return s.greyed != 0; }

// Where the knobs of the latest frame were drawn (tests and tools find controls by it). Editor thread.
struct KnobPlace {
  std::string name;
  float cx, cy, size;
};
const std::vector<KnobPlace>& drawn_knobs();
// Adds a knob of this frame to the list (every knob variant does). Editor thread, inside a frame.
void note_drawn_knob(std::string_view name, float cx, float cy, float size);
// Empties the list (a new toolkit context may reuse an old one's address and frame numbers).
void forget_drawn_knobs();

// The value text of a knob without a formatter, by the catalog unit. Any thread.
std::string knob_value_text(const ParamSpec& spec, double v);

}  // namespace vq
