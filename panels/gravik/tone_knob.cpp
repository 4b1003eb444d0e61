// The tone knobs of the capture page: a thin dial with a glowing arc from the zero point, its value and
// letter-spaced caption underneath, bound to one Gravik parameter; and the wide and compact strips.
#include <algorithm>
#include <cmath>

#include "panels/draw/fonts.h"
#include "panels/gravik/gravik_panel.h"
#include "panels/gravik/gravik_style.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/widgets/knob.h"

namespace vq {

using namespace gravik_style::tone_knob;  // the knobs' colours and figures

namespace {

// Draws the round parameter knobs and lays them out in two strips. A strip only works out cell
// centres and calls tone_knob once per row of its table. Each knob looks up its parameter, lets
// knob_behavior handle the input, then paints ring, arc, dot, pointer and text from the one value
// that call returned, so they agree within a frame.
constexpr float kPi = 3.14159265358979f;
// Angles run clockwise because y grows downwards: the dial starts at 135 degrees, lower left, and
// sweeps 270 degrees over the top to lower right, leaving the gap at the bottom.
constexpr float kStart = 3.0f * kPi / 4.0f, kSweep = 3.0f * kPi / 2.0f;

struct ToneRow {
  const char* name;
  std::string_view caption;
  int group;
};
// Rows of one group must stay adjacent and the first group must be 1, since tone_strip_wide opens
// a gap wherever the number changes. It also assumes nine rows and two such changes.
constexpr ToneRow kWide[] = {
    {"input_db", "INPUT TRIM", 1}, {"gain", "GAIN", 1},         {"tight", "TIGHTNESS", 1},
    {"bass", "BASS", 2},           {"mid", "MID", 2},           {"treble", "TREBLE", 2},
    {"presence", "PRESENCE", 2},   {"cab_blend", "CABINET", 3}, {"level_db", "OUTPUT", 3}};
constexpr ToneRow kNine[] = {{"input_db", "INPUT", 0}, {"gain", "GAIN", 0},     {"tight", "TIGHT", 0},
                             {"bass", "BASS", 0},      {"mid", "MID", 0},       {"treble", "TREBLE", 0},
                             {"presence", "PRES", 0},  {"cab_blend", "CAB", 0}, {"level_db", "OUTPUT", 0}};
constexpr ToneRow kSix[] = {{"gain", "GAIN", 0},     {"bass", "BASS", 0},     {"mid", "MID", 0},
                            {"treble", "TREBLE", 0}, {"presence", "PRES", 0}, {"level_db", "OUTPUT", 0}};

void stroke(ImDrawList* l, const ImVec2* pts, int n, uint32_t colour, float width) {
  for (int i = 0; i < n; ++i) l->PathLineTo(pts[i]);
  l->PathStroke(straight_alpha(colour), 0, width);
}

}  // namespace

void tone_knob(PanelContext& ctx, float x, float y, float diameter, const char* name,
               std::string_view caption) {
  const ParamSpec* spec = catalog_param(ctx.store, name);
  // An unknown name draws nothing, but the strips still advance, so its cell stays empty.
  if (!spec) return;
  const ImGuiID id = widget_id("gv_tone", "plugin", name);
  note_drawn_knob(name, x, y, diameter);
  // Read before knob_behavior runs, so the reset test compares against the value from before this
  // frame's input.
  const double v_first = param_value(ctx.store, name);
  // The drag covers only the overlap of the store's range and the parameter's own.
  const KnobFrame k = knob_behavior(ctx, id, x, y, diameter, name, [&](const StoreRange& range) {
    return knob_drag_map(*spec, unit_kind_of(spec->unit), std::max(range.min, spec->min),
                         std::min(range.max, spec->max), 190.0f, 1000.0f);
  });
  const Response& r = k.response;
  // A double click on a knob already at its default sends no change, and a default that is not
  // finite is never sent.
  if (r.double_clicked && std::fabs(v_first - spec->def) > 1e-9 && std::isfinite(spec->def)) {
    Json obj = Json::object();
    obj[std::string(name)] = spec->def;
    apply_json_params(ctx, std::move(obj), std::nullopt);
  }
  const double shown = k.shown;
  const bool hot = r.hovered || r.dragged;
  ImDrawList* l = ImGui::GetWindowDrawList();
  const float rad = diameter / 2.0f, R = rad - kRingInset;
  // One spare point, because the value arc uses m + 1 points and m may reach kRingPoints.
  ImVec2 pts[kRingPoints + 1];
  for (int i = 0; i < kRingPoints; ++i) {
    const float a = kStart + static_cast<float>(i) * kSweep / static_cast<float>(kRingPoints - 1);
    pts[i] = ImVec2(x + R * std::cos(a), y + R * std::sin(a));
  }
  stroke(l, pts, kRingPoints, hot ? kRingHot : kRing, kRingWidth);
  const float nv = static_cast<float>(param_normalize(*spec, shown));
  // A range that strictly straddles zero grows its arc from zero; one such as 0 to 10 grows it
  // from the start of the dial.
  const float z = spec->min < 0.0 && 0.0 < spec->max ? static_cast<float>(param_normalize(*spec, 0.0)) : 0.0f;
  // Taking min and max keeps a0 <= a1 on either side of zero: with z = 0.5 and nv = 0.25 the arc
  // runs from 202.5 to 270 degrees.
  const float a0 = kStart + kSweep * std::clamp(std::min(z, nv), 0.0f, 1.0f);
  const float a1 = kStart + kSweep * std::clamp(std::max(z, nv), 0.0f, 1.0f);
  if (a1 - a0 > kArcLeast) {
    const int m = std::min(std::max(static_cast<int>(std::ceil((a1 - a0) / kArcStep)), 2), kRingPoints);
    for (int i = 0; i <= m; ++i) {
      // The last point takes a1 itself, so rounding cannot leave the arc short of the dot.
      const float a = i == m ? a1 : a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(m);
      pts[i] = ImVec2(x + R * std::cos(a), y + R * std::sin(a));
    }
    // The wide glow goes down first so the accent line lies on top of it.
    stroke(l, pts, m + 1, kArcGlow, kArcGlowWidth);
    stroke(l, pts, m + 1, gv::kAccent, kArcWidth);
  }
  const float a = kStart + kSweep * std::clamp(nv, 0.0f, 1.0f);
  const ImVec2 d(std::cos(a), std::sin(a));
  l->AddCircleFilled(ImVec2(x + R * d.x, y + R * d.y), hot ? kDotHot : kDot,
                     straight_alpha(hot ? kHot : gv::kAccent));
  l->AddLine(ImVec2(x + kPointerFrom * R * d.x, y + kPointerFrom * R * d.y),
             ImVec2(x + kPointerTo * R * d.x, y + kPointerTo * R * d.y),
             straight_alpha(hot ? gv::kText : gv::kDim), kPointerWidth);
  Painter p(l);
  thread_local std::string text;
  text = knob_value_text(*spec, shown);
  p.text(mono_font(ctx.fonts, kValueSize), kValueSize, x, y + rad + kValueDrop, Align::Center,
         hot                                   ? kHot
         : std::fabs(shown - spec->def) > 1e-6 ? gv::kText
                                               : gv::kMid,
         text);
  spaced_label(ctx, x, y + rad + kCaptionDrop, Align::Center, caption, hot ? gv::kMid : gv::kDim);
  // The help text is a string_view with no promised terminator, hence the explicit length.
  if (r.hovered && !r.dragged)
    ImGui::SetTooltip("%.*s\nDrag up/down \xC2\xB7 Shift for fine \xC2\xB7 double-click to reset",
                      static_cast<int>(spec->help.size()), spec->help.data());
}

void tone_strip_wide(PanelContext& ctx, float L, float R, float T) {
  const float w = std::min((R - L - kGroupsRoom) / 9.0f, kCellMost);
  // Centres the block even when kCellMost caps the cells, provided kGroupsRoom equals the two gaps
  // the loop adds.
  float cursor = (L + R) / 2.0f - (9.0f * w + kGroupsRoom) / 2.0f;
  const float y = T + kWideRow;
  int group = 1;
  for (const ToneRow& row : kWide) {
    if (row.group != group) {
      group = row.group;
      rule_v(cursor + kDividerLeft, y - kDividerHalf, y + kDividerHalf);
      cursor += kGroupGap;
    }
    tone_knob(ctx, cursor + w / 2.0f, y, kWideKnob, row.name, row.caption);
    cursor += w;
  }
}

void tone_strip_compact(PanelContext& ctx, float L, float R, float T) {
  const float W = R - L;
  const std::span<const ToneRow> rows =
      W > kNineFrom ? std::span<const ToneRow>(kNine) : std::span<const ToneRow>(kSix);
  rule_h(L, R, T + kCompactRule);
  const float n = static_cast<float>(rows.size());
  // Each knob sits in the middle of an equal share: six across 600 pixels land at 50, 150 and so
  // on to 550.
  for (size_t k = 0; k < rows.size(); ++k)
    tone_knob(ctx, L + (static_cast<float>(k) + 0.5f) * W / n, T + kCompactRow, kCompactKnob, rows[k].name,
              rows[k].caption);
}

}  // namespace vq
