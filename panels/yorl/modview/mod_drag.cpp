// The drag of the MOD page's handles, steps and depth bars over the toolkit's drag cycle.
#include <algorithm>

#include "engine/catalog.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/widgets/knob.h"
#include "panels/yorl/modview/mod_page.h"
#include "panels/yorl/yorl_widgets.h"

namespace vq {

// Reads the parameter's value and range, then lets the drag cycle turn pointer travel into a new
// value through the caller's `map`. Travel is measured from where the button went down, not from
// the last frame, and shrinks to a fifth in fine mode: 50 pixels count as 10. The gesture opens
// before the cycle runs.
double yorl_drag_param(PanelContext& ctx, const Response& r, std::string_view name, bool menu,
                       FunctionRef<double(double start, ImVec2 travel)> map) {
  if (menu) {
    param_menu(ctx, r, name);
  } else if (const auto learn = learn_info(ctx.store, name); learn && learn->is_learning) {
    paint_learn_highlight(r.min, r.max);
  }
  const double v = param_value(ctx.store, name);
  const ParamSpec* spec = catalog_param(ctx.store, name);
  const std::string_view unit = spec ? spec->unit : std::string_view();
  const double lo = spec ? spec->min : std::numeric_limits<double>::lowest();
  const double hi = spec ? spec->max : std::numeric_limits<double>::max();
  if (r.drag_started) begin_gesture(ctx, name);
  return knob_drag_cycle(ctx, name, r, v, [&](double start, float, bool fine) {
    const ImGuiIO& io = ImGui::GetIO();
    const float g = fine ? 0.2f : 1.0f;
    const ImVec2 t((io.MousePos.x - io.MouseClickedPos[0].x) * g,
                   (io.MousePos.y - io.MouseClickedPos[0].y) * g);
    // The clamp follows the snap, so rounding to a unit step can't leave the range.
    return std::clamp(yorl_snap(unit, map(start, t)), lo, hi);
  });
}

}  // namespace vq
