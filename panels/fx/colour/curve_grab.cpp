// The curve grab handle: a point on the tube EQ's total response that sets one gain by vertical drag.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/catalog.h"
#include "panels/fx/colour/colour_panels.h"
#include "panels/fx/colour/colour_style.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace colour_style::curve_grab;  // the handle's colours and figures

}  // namespace

// Maps decibels to a screen height. Screen y grows downward, so a positive level is subtracted
// from mid and lands above it, and 0 dB lands on mid itself. Clamping first lets a steep curve run
// past the range by the overhang and no further.
float GrabGraph::y_of(float db) const {
  return mid - std::clamp(db, -range - kCurveOverhang, range + kCurveOverhang) * scale;
}

// The printed sign comes from the sign argument and not from value, whose magnitude alone is
// shown: -3.2 with sign 1 reads "+3.2". Magnitudes below 0.05 would round to 0.0, so they become a
// bare 0 without a sign. The explicit length is needed because a string_view need not end in a
// null.
std::string grab_label_text(std::string_view label, float value, float sign) {
  char text[48];
  if (std::fabs(value) < 0.05f)
    std::snprintf(text, sizeof text, "%.*s 0", static_cast<int>(label.size()), label.data());
  else
    std::snprintf(text, sizeof text, "%.*s %s%.1f", static_cast<int>(label.size()), label.data(),
                  sign > 0.0f ? "+" : "\xE2\x88\x92", static_cast<double>(std::fabs(value)));
  return text;
}

// Turns pixels of travel into a value. With factor 1, scale 4 and sign 1, dragging up 8 pixels (dy
// = -8) adds 2; with sign -1 the same drag subtracts 2.
double grab_drag_value(std::string_view kind, std::string_view name, double start, float dy, float factor,
                       float scale, float sign, bool fine) {
  double v = start - static_cast<double>(dy) / static_cast<double>(factor * scale * sign);
  // Fine mode keeps a quarter of the change from start, so the 2 above becomes 0.5.
  if (fine) v = start + (v - start) * 0.25;
  // A plot too small for a dB scale (or a pointer without a position) leaves the value where it is.
  if (!std::isfinite(v)) return start;
  // Clamping follows snapping so that a rounded step cannot leave the parameter's limits. A name
  // without a catalog entry is snapped as a plain number and has no limits.
  const ParamSpec* spec = catalog_param(kind, name);
  if (!spec) return snap_to_step(UnitKind::Plain, v);
  return std::clamp(snap_to_unit(spec->unit, v), spec->min, spec->max);
}

// Places the handle on the curve, handles its drag, then paints it. Position and label use the
// sections and value passed in, so a change made by the drag appears once the caller passes new
// ones.
void curve_grab(const GrabGraph& g, PanelContext& ctx, float freq, std::string_view name,
                std::string_view label, float value, float sign, uint32_t accent, float factor) {
  const FreqGraph& plot = g.plot;
  // Logarithmic position between 16 Hz (0) and 24000 Hz (1); about 620 Hz falls at the middle. The
  // floor of 1 Hz keeps the logarithm finite for zero or negative input.
  const double u = std::log(std::max(static_cast<double>(freq), 1.0) / 16.0) / std::log(24000.0 / 16.0);
  const float x = static_cast<float>(plot.left + u * (static_cast<double>(plot.right) - plot.left));
  const float db = g.sections ? tubeeq_response_db(*g.sections, 0xF, freq, g.sample_rate) : 0.0f;
  const float y = g.y_of(db);

  ImDrawList* list = g.painter ? g.painter->list() : ImGui::GetWindowDrawList();
  // The hit area is cut to the current clip rectangle, so a part of the handle that is scrolled
  // out of sight does not take the pointer.
  ImVec2 h0(x - kGrab, y - kGrab), h1(x + kGrab, y + kGrab);
  const ImVec2 clip0 = list->GetClipRectMin(), clip1 = list->GetClipRectMax();
  h0 = ImVec2(std::max(h0.x, clip0.x), std::max(h0.y, clip0.y));
  h1 = ImVec2(std::min(h1.x, clip1.x), std::min(h1.y, clip1.y));
  char key[48];
  std::snprintf(key, sizeof key, "%.*s", static_cast<int>(name.size()), name.data());
  char track[32];
  std::snprintf(track, sizeof track, "%.*s", static_cast<int>(g.track.size()), g.track.data());
  const Response r = sense_drag(widget_id("cgrab", track, key), h0, h1);
  param_menu(ctx, r, name);
  if (r.drag_started) begin_gesture(ctx, name);
  // One captured pointer keeps the mapping inside the function object, so a frame allocates nothing.
  const struct {
    std::string_view kind, name;
    float factor, scale, sign;
  } d{g.kind, name, factor, g.scale, sign};
  // The callback holds a pointer into this stack frame, so it may run only during this call and
  // must not be stored.
  const auto* dp = &d;
  (void)knob_drag_cycle(ctx, name, r, param_value(ctx.store, name), [dp](double start, float dy, bool fine) {
    return grab_drag_value(dp->kind, dp->name, start, dy, dp->factor, dp->scale, dp->sign, fine);
  });
  const bool active = r.active();
  if (active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);

  const float radius = active ? kHotRadius : kRadius;
  list->AddCircleFilled(ImVec2(x, y), radius, straight_alpha(kDisc), kSegments);
  list->AddCircle(ImVec2(x, y), radius, straight_alpha(active ? kHot : accent), kSegments, kOutline);
  // On a plot narrower than two insets the bounds swap: left 0, right 10 and inset 8 give 8 and 2.
  // Sorting them keeps lo <= hi, which std::clamp requires.
  const float lo = std::min(plot.left + kLabelInset, plot.right - kLabelInset);
  const float hi = std::max(plot.left + kLabelInset, plot.right - kLabelInset);
  Painter p(list);
  const std::string text = grab_label_text(label, value, sign);
  paint_caption(p, ctx.fonts,
                ImVec2(std::clamp(x, lo, hi), sign > 0.0f ? y - kLabelOffset : y + kLabelOffset), 1, text,
                active ? kHot : accent);
}

}  // namespace vq
