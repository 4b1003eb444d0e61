// The Yorl parameter widgets.
#include "panels/yorl/yorl_widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/yorl/yorl_params.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/theme/colour.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_style.h"

namespace vq {

namespace {

using namespace yorl_style;           // the family's shared figures
using namespace yorl_style::widgets;  // the widgets' colours and figures

// Rectangles here are two corners, not a corner and a size: x and y are the top left, z and w the
// bottom right.
ImVec2 lo(ImVec4 r) { return ImVec2(r.x, r.y); }
ImVec2 hi(ImVec4 r) { return ImVec2(r.z, r.w); }

// The row is both the index into the parameter table and, through the spec's name, the key into
// the store, so it has to be a valid index of that table.
const ParamSpec& row_spec(size_t row) { return yorl_param_table()[row]; }

// The order is part of the data: yorl_param_dropdown turns a list position into the stored value,
// so moving an entry would change what an existing value means.
constexpr std::string_view kRouteLabels[] = {"Filter 1", "Filter 2", "Both filters", "Direct (no filter)",
                                             "Dry (no filter, no FX)"};

}  // namespace

void yorl_set_param(PanelContext& ctx, size_t row, double value) {
  Json obj = Json::object();
  // The spec's name is the key of a one-entry object, so the write leaves the other rows out of
  // the message.
  obj[std::string(row_spec(row).name)] = std::isfinite(value) ? Json(value) : Json(nullptr);
  apply_json_params(ctx, std::move(obj), std::nullopt);
}

// The step follows the magnitude, so a negative value snaps like its positive twin. For Hz, 50
// gives 0.1, 440 gives 1, 2500 gives 10 and 12000 gives 100.
double yorl_unit_step(std::string_view unit, double v) {
  const double a = std::fabs(v);
  if (unit == "Hz") return a >= 10000.0 ? 100.0 : a >= 1000.0 ? 10.0 : a >= 100.0 ? 1.0 : 0.1;
  if (unit == "ms") return a >= 100.0 ? 1.0 : 0.1;
  if (unit == "dB" || unit == ":1") return 0.1;
  return 0.01;
}

// The step is chosen from the value before rounding: 1234 Hz has step 10 and becomes 1230, and
// 12.34 ms has step 0.1 and becomes 12.3.
double yorl_snap(std::string_view unit, double v) {
  const double step = yorl_unit_step(unit, v);
  return step == 1.0 ? std::round(v) : std::round(v / step) * step;
}

std::string yorl_field_text(double v, bool continuous, bool signed_row) {
  // Written as a negated comparison so that NaN, which fails every ordering test, also gives "0".
  if (!(std::fabs(v) >= 0.5)) return "0";
  // In the continuous case 2.5 prints as 2, in the stepped case as 3. No decimals are printed, so
  // the locale's decimal mark cannot appear.
  char buf[32];
  // The continuous text rounds halves to even, as printf does; stepped values round halves away.
  std::snprintf(buf, sizeof buf, signed_row ? "%+.0f" : "%.0f", continuous ? v : std::round(v));
  return buf;
}

// Senses the drag, runs the value through the toolkit's knob cycle, then draws the result in the
// same frame. The text therefore shows the cycle's value during a drag and the store's value
// otherwise.
void yorl_param_field(PanelContext& ctx, ImVec4 rect, const DeviceSnapshot& snapshot, size_t row) {
  const ParamSpec& spec = row_spec(row);
  const std::string_view name = spec.name;
  const ImGuiID id = yorl_row_id("tnum", snapshot.track, row);
  const Response r = sense_drag(id, lo(rect), hi(rect));
  const uint8_t kind = yorl_param_kind(row);
  const double span = spec.max - spec.min;
  param_menu(ctx, r, name);

  const double value = param_value(ctx.store, name);
  const ParamSpec* own = catalog_param(ctx.store, name);
  // Without a catalogue entry the limits are the largest finite doubles, so the clamp in the drag
  // map leaves any finite value alone.
  const double lo_v = own ? own->min : -1.7976931348623157e308,
               hi_v = own ? own->max : 1.7976931348623157e308;
  const std::string_view unit = own ? own->unit : std::string_view("plain");
  // The gesture is opened before knob_drag_cycle runs for this frame, so that it precedes the
  // drag's handling.
  if (r.drag_started) begin_gesture(ctx, name);
  double shown = value;
  // The stored record keeps the cycle running on frames that have neither a drag nor a release,
  // for as long as the toolkit remembers this id.
  if (r.dragged || r.drag_stopped || memory_get<DragRecord>(r.id)) {
    const DragMap map = [span, kind, unit, lo_v, hi_v](double start, float dy, bool fine) {
      // Screen y grows downwards, hence the minus. A full span takes 110 units of travel, or 400
      // in fine mode: with a span of 48, moving up 55 adds 24.
      double v = start - span * static_cast<double>(dy) / (fine ? 400.0 : 110.0);
      if (kind != kYorlContinuous) v = std::round(v);
      // Clamping comes after snapping, because rounding to a step could otherwise land just
      // outside the limits.
      return std::clamp(yorl_snap(unit, v), lo_v, hi_v);
    };
    shown = knob_drag_cycle(ctx, name, r, value, map);
  }
  // The reset uses the default of the Yorl table's row, not the catalogue entry that supplies the
  // limits.
  if (r.double_clicked) yorl_set_param(ctx, row, spec.def);

  Painter p(ImGui::GetWindowDrawList());
  const bool hot = r.hovered || r.dragged;
  yorl_box(p, rect, hot ? yc::kControlHot : yc::kWell, hot ? yc::kLineHot : yc::kLine, kRounding);
  const std::string text = yorl_field_text(shown, kind == kYorlContinuous, spec.min < 0.0);
  p.text(mono_font(ctx.fonts, kFieldTextSize), kFieldTextSize, (rect.x + rect.z) * 0.5f,
         (rect.y + rect.w) * 0.5f, Align::Center, text == "0" ? yc::kDim : yc::kBright, text);
  // The help is a string_view and need not end in a null, so its length is passed to the format.
  // The tip is hidden during a drag.
  if (r.hovered && !r.dragged)
    ImGui::SetTooltip("%.*s\nDrag up/down \xC2\xB7 Shift for fine \xC2\xB7 double-click to reset",
                      static_cast<int>(spec.help.size()), spec.help.data());
}

void yorl_param_dropdown(PanelContext& ctx, ImVec4 rect, const DeviceSnapshot& snapshot, size_t row) {
  const ParamSpec& spec = row_spec(row);
  std::span<const std::string_view> labels = yorl_param_labels(row);
  if (spec.name.ends_with("_route")) labels = kRouteLabels;
  // Labels are indexed by value from 0, so a row starting at 1 drops the first one. With base 1,
  // value 3 selects entry 2, and picking entry 0 writes 1. A negative minimum counts as 0.
  const auto base = static_cast<size_t>(std::max(spec.min, 0.0));
  // Capped because subspan must not start past the end of the labels.
  const size_t skip = std::min(base, labels.size());
  const double v = std::round(param_value(ctx.store, spec.name));
  // The comparison comes first because the subtraction is unsigned and would wrap for a value
  // below the base.
  const size_t selected = v < static_cast<double>(base) ? 0 : static_cast<size_t>(v) - base;
  const auto picked = yorl_dropdown(ctx, rect, yorl_row_id("tdrop", snapshot.track, row),
                                    labels.subspan(skip), selected, yc::kBright);
  if (picked) yorl_set_param(ctx, row, static_cast<double>(base + *picked));
}

bool yorl_lamp(PanelContext& ctx, ImVec4 rect, const DeviceSnapshot& snapshot, size_t row, uint32_t colour) {
  // Read once before the click is handled: drawing, toggling and the returned answer all use this
  // state, so a click does not change the answer of its own call.
  const bool on = param_value(ctx.store, row_spec(row).name) > 0.5;
  const Response r = sense_click(yorl_row_id("tlamp", snapshot.track, row), lo(rect), hi(rect));
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 c((rect.x + rect.z) * 0.5f, (rect.y + rect.w) * 0.5f);
  if (on) {
    list->AddCircleFilled(c, kLampHalo, straight_alpha(yorl_alpha(colour, 35)));
    list->AddCircleFilled(c, kLampDot, straight_alpha(colour));
  } else {
    list->AddCircle(c, kLampDot, straight_alpha(r.hovered ? yc::kMiddle : yc::kDim), 0, kLampRing);
  }
  if (r.clicked) yorl_set_param(ctx, row, on ? 0.0 : 1.0);
  yorl_hover_text(r, on ? "On: click to switch it off" : "Off: click to switch it on");
  return on;
}

void yorl_latch(PanelContext& ctx, ImVec4 rect, const DeviceSnapshot& snapshot, size_t row,
                std::string_view label, uint32_t colour) {
  const ParamSpec& spec = row_spec(row);
  const bool on = param_value(ctx.store, spec.name) > 0.5;
  const Response r = sense_click(yorl_row_id("tlatch", snapshot.track, row), lo(rect), hi(rect));
  Painter p(ImGui::GetWindowDrawList());
  yorl_box(p, rect,
           on          ? yorl_alpha(colour, 40)
           : r.hovered ? yc::kControlHot
                       : yc::kControl,
           on ? yorl_alpha(colour, 153) : yc::kLine, kRounding);
  const uint32_t text = on ? yorl_toward(colour, yc::kPale, kOnTint) : r.hovered ? yc::kBright : yc::kMiddle;
  // A label wider than its latch (a narrow editor) is drawn smaller rather than run into the next one.
  ImFont* font = yorl_ui_font(ctx.fonts);
  float size = kCaptionSize, spacing = kLatchSpacing;
  // This is the width left between the two side insets; it can be negative in a very narrow latch,
  // which is why the test below also asks for a positive text width before dividing.
  const float room = rect.z - rect.x - 2.0f * kLatchTextInset;
  const float wide = spaced_text_width(font, label, size, spacing);
  if (wide > room && wide > 0.0f) {
    // Size and spacing shrink by the same factor: 40 of room for a width of 50 gives 0.8. The
    // factor has a floor, so a very long label can still be wider than the room.
    const float k = std::max(kLatchTextLeast, room / wide);
    size *= k;
    spacing *= k;
  }
  paint_spaced_text(p, font, (rect.x + rect.z) * 0.5f, (rect.y + rect.w) * 0.5f, 1, label, size, spacing,
                    text);
  if (r.clicked) yorl_set_param(ctx, row, on ? 0.0 : 1.0);
  yorl_hover_text(r, spec.help);
}

}  // namespace vq
