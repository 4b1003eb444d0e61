// The beat-step and note-value knobs.
#include "panels/widgets/step_knobs.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/util/saturate.h"
#include "panels/draw/fonts.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/widgets_style.h"

namespace vq {

namespace {

// The text for a length with no division name, with two decimals: 1.1 gives "1.10 beats".
std::string beats_fallback(double x) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f beats", x);
  return buf;
}

std::string whole(double v) { return std::to_string(round_saturate<int64_t>(v)); }

// The list mapping: whole steps from the entry nearest the start; the exact entry is written, so
// tempo-synced lengths stay on the grid.
DragMap step_map(std::span<const double> values, double min, double max, float px, float px_fine) {
  // The closure owns a copy of the list, because a span does not keep its values alive and the
  // mapping may be called after this function has returned.
  std::vector<double> list(values.begin(), values.end());
  return [list, min, max, px, px_fine](double start, float dy, bool fine) {
    // Counts from the entry at the drag's start over the whole distance, so rounding does not add
    // up between frames. With 22 points a step, start entry 2 and dy -30 the index is 2 + 1.36,
    // rounded to 3.
    const size_t i0 = nearest_entry(list, start);
    double i = std::round(static_cast<double>(i0) - static_cast<double>(dy) / (fine ? px_fine : px));
    // std::clamp lets NaN through, and casting NaN to an index is undefined, so it becomes the
    // first entry here.
    if (std::isnan(i)) i = 0.0;
    // Needs a list with at least one entry, as size() - 1 would wrap on an empty one; both knobs
    // return early on empty values.
    i = std::clamp(i, 0.0, static_cast<double>(list.size() - 1));
    // An entry outside the parameter's range gives the nearer bound instead of itself.
    return std::clamp(list[static_cast<size_t>(i)], min, max);
  };
}

// The entry nearest to v over the list's last index; a single entry sits at the dial's start.
float dial_position(std::span<const double> values, double v) {
  // Three entries sit at 0, 0.5 and 1. The divisor is at least 1, so a single entry gives 0 and
  // not 0 / 0.
  return static_cast<float>(nearest_entry(values, v)) /
         static_cast<float>(std::max<size_t>(values.size() - 1, 1));
}

// The dial both step knobs draw: the drag through the list, a whole entry per `px` points (60 with fine),
// and the arc at the entry nearest the shown value.
KnobFrame step_dial(PanelContext& ctx, ImGuiID id, float cx, float cy, float size,
                    const DeviceSnapshot& snapshot, std::string_view name, std::span<const double> values,
                    uint32_t colour, float px) {
  // The behaviour runs before the painting, since the arc needs the value and the active state it
  // reports.
  const KnobFrame k = knob_behavior(ctx, id, cx, cy, size, name, [&](const StoreRange& range) {
    return step_map(values, range.min, range.max, px, 60.0f);
  });
  Painter p(ImGui::GetWindowDrawList());
  paint_knob_arc(p, cx, cy, size, dial_position(values, k.shown), 0.0f,
                 snapshot_greyed(snapshot) ? theme::kCaption : colour, k.response.active());
  return k;
}

}  // namespace

// A plain scan, so the list need not be sorted. An empty list or a NaN v gives 0, so callers must
// check for an empty list before using the result as an index.
size_t nearest_entry(std::span<const double> values, double v) {
  size_t best = 0;
  for (size_t i = 1; i < values.size(); ++i)
    if (std::fabs(values[i] - v) < std::fabs(values[best] - v)) best = i;
  return best;
}

// Tries whole bars of four beats, then plain fractions of a bar, then dotted ones: 8 gives "2
// bars", 0.25 gives "1/16" and 5 falls through to "5.00 beats". A triplet shows as its plain
// fraction, so a third of a beat gives "1/12".
std::string beat_division_label(double x) {
  if (x >= 4.0) {
    const double n = std::round(x / 4.0);
    if (std::fabs(x / 4.0 - n) < 1e-6) return n == 1.0 ? std::string("1 bar") : whole(n) + " bars";
  }
  const double d = std::round(4.0 / x);
  if (std::fabs(4.0 / x - d) < 1e-6) return "1/" + whole(d);
  // A dotted note lasts one and a half times the plain one, so its denominator is 6 / x: 1.5 beats
  // give 6 / 1.5 = 4, "1/4.".
  const double d2 = std::round(6.0 / x);
  if (std::fabs(6.0 / x - d2) < 1e-6) return "1/" + whole(d2) + ".";
  return beats_fallback(x);
}

// The tolerance lets thirds stored with two decimals match: 0.33 is 0.0033 from 1/3 and reads "1/8
// T". The lengths lie much further apart than that, so the table's order does not matter.
std::string beats_label(double x) {
  static const std::pair<double, const char*> kTable[] = {
      {0.125, "1/32"}, {0.25, "1/16"},       {1.0 / 3.0, "1/8 T"}, {0.5, "1/8"},
      {0.75, "1/8 D"}, {2.0 / 3.0, "1/4 T"}, {1.0, "1/4"},         {1.5, "1/4 D"},
      {2.0, "1/2"},    {4.0, "1 bar"},       {8.0, "2 bars"},      {16.0, "4 bars"}};
  for (const auto& [len, text] : kTable)
    if (std::fabs(x - len) < 0.004) return text;
  return beats_fallback(x);
}

void beat_step_knob(PanelContext& ctx, float cx, float cy, float size, const DeviceSnapshot& snapshot,
                    std::string_view name, std::string_view label, std::span<const double> values,
                    uint32_t colour) {
  if (values.empty()) return;
  // widget_id takes C strings and a view need not end in a null, so the name is copied.
  const std::string key(name);
  const ImGuiID id = widget_id("sknob", snapshot.track.c_str(), key.c_str());
  const float h = size / 2.0f;
  const KnobFrame k = step_dial(ctx, id, cx, cy, size, snapshot, name, values, colour, 22.0f);
  const Response& r = k.response;
  const double d = k.shown;
  Painter p(ImGui::GetWindowDrawList());
  using namespace widgets_style::knob;
  paint_caption(p, ctx.fonts, ImVec2(cx, cy + h + kCaptionDrop), 1, label,
                r.active() ? theme::kText : theme::kMuted);
  p.text(mono_font(ctx.fonts, kValueSize), kValueSize, cx, cy + h + kValueDrop, Align::Center,
         r.active() ? kValueActive : theme::kText, beat_division_label(d));
  // Here the catalog row serves the tooltip alone, so a missing one costs nothing but the help
  // text.
  const ParamSpec* spec = catalog_param(snapshot.kind, name);
  if (spec && r.hovered && !r.dragged)
    ImGui::SetTooltip("%.*s\nDrag up/down to step", static_cast<int>(spec->help.size()), spec->help.data());
}

void nknob(PanelContext& ctx, float cx, float cy, float size, const DeviceSnapshot& snapshot,
           std::string_view name, std::string_view label, uint32_t colour, std::span<const double> values) {
  if (values.empty()) return;
  const ParamSpec* spec = catalog_param(snapshot.kind, name);
  // Leaves before any id, drawing or sensing; the tooltip at the end relies on spec being set.
  if (!spec) return;
  const std::string key(name);
  const ImGuiID id = widget_id("nknob", snapshot.track.c_str(), key.c_str());
  const float h = size / 2.0f;
  note_drawn_knob(name, cx, cy, size);
  const KnobFrame k = step_dial(ctx, id, cx, cy, size, snapshot, name, values, colour, 16.0f);
  const Response& r = k.response;
  const double d = k.shown;
  Painter p(ImGui::GetWindowDrawList());
  using namespace widgets_style::knob;
  paint_caption(p, ctx.fonts, ImVec2(cx, cy + h + kBeatsCaptionDrop), 1, label, theme::kText);
  p.text(mono_font(ctx.fonts, kBeatsValueSize), kBeatsValueSize, cx, cy + h + kBeatsValueDrop, Align::Center,
         r.active() ? kValueActive : lift_color(colour, kBeatsValueLift), beats_label(d));
  // The help text is a view, so its length is passed along. The tooltip stays away during a drag.
  if (r.hovered && !r.dragged)
    ImGui::SetTooltip("%.*s\nDrag up/down to step through the note values",
                      static_cast<int>(spec->help.size()), spec->help.data());
}

}  // namespace vq
