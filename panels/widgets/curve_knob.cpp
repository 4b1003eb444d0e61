// The curve knob.
#include "panels/widgets/curve_knob.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "panels/draw/fonts.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"
#include "panels/widgets/widgets_style.h"

namespace vq {

namespace {

// A logarithmic response needs a range above 0; anything else falls back to linear rather than
// producing NaN positions.
KnobCurve effective_curve(KnobCurve curve, double min, double max) {
  switch (curve) {
    case KnobCurve::Logarithmic:
      // Both bounds must be positive because the logarithmic branches divide by min and take the
      // logarithm of max / min.
      return min > 0.0 && max > 0.0 ? curve : KnobCurve::Linear;
    case KnobCurve::Squared:
      return curve;
    default:
      return KnobCurve::Linear;
  }
}

// The primary button came up this frame, ending the second press of a double click on this knob that
// did not turn into a drag.
bool double_click_released(const Response& r) {
  const ImGuiIO& io = ImGui::GetIO();
  // The last click count still reads 2 at the release of the second press, so the reset waits for
  // the button to come up. A second press dragged past the threshold, or released off the knob,
  // doesn't count.
  return r.drag_stopped && io.MouseReleased[0] && io.MouseClickedLastCount[0] == 2 &&
         !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left) && ImGui::IsMouseHoveringRect(r.min, r.max);
}

}  // namespace

double knob_curve_position(KnobCurve curve, double min, double max, double value) {
  // NaN skips the clamp and comes out as a NaN position, not as one end of the dial.
  const double s = std::isnan(value) ? value : std::clamp(value, min, max);
  switch (effective_curve(curve, min, max)) {
    case KnobCurve::Logarithmic:
      // With equal bounds both logarithms are 0, and 0 / 0 would be NaN.
      if (max == min) return 0.0;
      // Over 20..20000 a value of 200 gives log(10) / log(1000), a third of the dial.
      return std::log(s / min) / std::log(max / min);
    case KnobCurve::Squared:
      // The 1e-12 floor makes an empty range answer 0 instead of dividing by zero. Over 0..100 a
      // value of 25 sits at sqrt(0.25) = 0.5.
      return std::sqrt((s - min) / std::max(max - min, 1e-12));
    default:
      return (s - min) / std::max(max - min, 1e-12);
  }
}

double knob_curve_value(KnobCurve curve, double min, double max, double t) {
  if (!std::isnan(t)) t = std::clamp(t, 0.0, 1.0);
  switch (effective_curve(curve, min, max)) {
    case KnobCurve::Logarithmic:
      // Inverse of the logarithmic position: over 20..20000, t = 0.5 gives 20 * sqrt(1000), about
      // 632.
      return min * std::pow(max / min, t);
    case KnobCurve::Squared:
      // Squaring t undoes the square root of the position, giving finer travel near min: over
      // 0..100, t = 0.5 gives 25.
      return min + (max - min) * t * t;
    default:
      return min + (max - min) * t;
  }
}

double knob_curve_origin(KnobCurve curve, double min, double max) {
  // For -12..12 the arc starts at 0.5 when linear but at sqrt(0.5), about 0.71, when squared, so
  // it has to go through the curve.
  return min < 0.0 && 0.0 < max ? knob_curve_position(curve, min, max, 0.0) : 0.0;
}

void sknob(PanelContext& ctx, float cx, float cy, float size, const DeviceSnapshot& snapshot,
           std::string_view name, std::string_view label, uint32_t colour, KnobCurve curve,
           const ValueFormatter& format, bool prominent) {
  const ParamSpec* spec = catalog_param(snapshot.kind, name);
  if (!spec) return;
  const std::string key(name);
  const ImGuiID id = widget_id("sknob", snapshot.track.c_str(), key.c_str());
  const float h = size / 2.0f;
  note_drawn_knob(name, cx, cy, size);
  // The reset compares with what the snapshot holds, not with the live value.
  const auto held = snapshot.params.find(name);
  // A parameter absent from the snapshot counts as being at its default, so a double click on it
  // writes nothing.
  const double reference = held != snapshot.params.end() ? held->second : spec->def;
  const float px = prominent ? 230.0f : 190.0f;
  const double min = spec->min, max = spec->max;
  // One reference in the closure keeps the callback in std::function's own storage.
  const struct {
    KnobCurve curve;
    double min, max;
    float px;
  } travel{curve, min, max, px};
  const KnobFrame k = knob_behavior(ctx, id, cx, cy, size, name, [&travel](const StoreRange& own) -> DragMap {
    const double lo = own.min, hi = own.max;
    const UnitKind kind = own.kind;
    // Everything is captured by value, so the returned map depends on neither travel nor own once
    // the factory returns.
    return [curve = travel.curve, min = travel.min, max = travel.max, px = travel.px, kind, lo, hi](
               double start, float dy, bool fine) {
      // Movement is added in dial space, from the position of the start value. dy grows downward,
      // hence the subtraction: on a linear 0..100 compact knob, start 50 and dy = -19 give t = 0.6
      // and the value 60; with fine, 51.9.
      const double t0 = knob_curve_position(curve, min, max, start);
      const double t = t0 - static_cast<double>(dy) / static_cast<double>(fine ? 1000.0f : px);
      // The clamp comes after the snap, since rounding to a step can leave the range. The catalog
      // range shapes the travel, while the store's range limits the result.
      return std::clamp(snap_to_step(kind, knob_curve_value(curve, min, max, t)), lo, hi);
    };
  });
  const Response& r = k.response;
  const double d = k.shown;
  if (double_click_released(r) && std::fabs(reference - spec->def) > 1e-9) {
    Json obj = Json::object();
    // JSON has no number for infinity or NaN, so such a default is sent as null.
    obj[key] = std::isfinite(spec->def) ? Json(spec->def) : Json(nullptr);
    apply_json_params(ctx, std::move(obj), std::nullopt);
  }

  Painter p(ImGui::GetWindowDrawList());
  const bool active = r.active();
  const float position = static_cast<float>(knob_curve_position(curve, min, max, d));
  const float origin = static_cast<float>(knob_curve_origin(curve, min, max));
  paint_knob_arc(p, cx, cy, size, position, origin, snapshot_greyed(snapshot) ? theme::kCaption : colour,
                 active);
  const float bottom = cy + h;
  using namespace widgets_style::knob;
  paint_caption(p, ctx.fonts, ImVec2(cx, bottom + (prominent ? kProminentCaptionDrop : kCaptionDrop)), 1,
                label, prominent || active ? theme::kText : theme::kMuted);
  // The active colour wins over the prominent one, so a drag looks the same in both sizes.
  const uint32_t value_colour = active      ? kValueActive
                                : prominent ? lift_color(colour, kProminentValueLift)
                                            : theme::kText;
  p.text(mono_font(ctx.fonts, prominent ? kProminentValueSize : kValueSize),
         prominent ? kProminentValueSize : kValueSize, cx,
         bottom + (prominent ? kProminentValueDrop : kPlainValueDrop), Align::Center, value_colour,
         format ? format(d) : knob_value_text(*spec, d));
  if (r.hovered && !r.dragged) {
    // The help text is a view with no promised terminator, so its length is passed explicitly.
    ImGui::SetTooltip("%.*s\nDrag up/down \xC2\xB7 Shift for fine \xC2\xB7 double-click to reset",
                      static_cast<int>(spec->help.size()), spec->help.data());
  }
}

}  // namespace vq
