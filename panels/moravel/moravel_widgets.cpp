// Moravel's controls: the row mapping and value texts, the knob, segments and choice row, lamp and chip,
// and the mod wheel and mixer faders of the main view.
#include "panels/moravel/moravel_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "engine/moravel/moravel_params.h"
#include "panels/moravel/moravel_pictures.h"
#include "panels/moravel/moravel_style.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/value_text.h"
#include "platform/c_locale.h"

namespace vq {

using namespace moravel;                 // the page's colours and helpers
using namespace moravel_style::widgets;  // the controls' colours and figures

namespace {

constexpr float kPi = 3.14159265358979f;

// Maps 0..1 onto a 270 degree sweep, for ImGui's downward y axis: 0 gives 135 degrees (lower
// left), 0.5 gives 270 (straight up), 1 gives 405 (lower right). Nothing is clamped here, so
// callers clamp t first.
float dial_angle(float t) { return 3.0f * kPi / 4.0f + t * 3.0f * kPi / 2.0f; }

// The id of a widget kind, the track and a name, under the current id stack.
ImGuiID id_of(const char* salt, std::string_view track, std::string_view name) {
  // The pointer pairs are needed because a string_view need not end in a null. Both pushes must be
  // matched by pops before returning, or later ids in the window would shift.
  ImGui::PushID(salt);
  ImGui::PushID(track.data(), track.data() + track.size());
  const ImGuiID id = ImGui::GetID(name.data(), name.data() + name.size());
  ImGui::PopID();
  ImGui::PopID();
  return id;
}

// "%.*f" of v with a sign in front: "+" for zero and above once rounded, "-" below.
std::string signed_fixed(double v, int decimals, std::string_view suffix) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string_view digits(buf);
  bool negative = false;
  // The sign printf wrote is taken off and decided again from the rounded digits. With 0 decimals,
  // -0.3 prints "-0", which holds no digit but zero, so it becomes "+0"; -12 keeps its minus.
  if (!digits.empty() && digits.front() == '-') {
    digits.remove_prefix(1);
    negative = digits.find_first_not_of("0.") != std::string_view::npos;
  }
  std::string out(negative ? "-" : "+");
  out.append(digits);
  out.append(suffix);
  return out;
}

std::string fixed(double v, int decimals, std::string_view suffix) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string out(buf);
  out.append(suffix);
  return out;
}

// The clamp comes after the snap, since rounding to a step could land just outside the range.
double snapped(const StoreRange& b, double v) { return std::clamp(snap_to_step(b.kind, v), b.min, b.max); }

// The cell layout shared by the segments and the choice row; the clicked cell other than the selected one.
struct CellLook {
  uint32_t fill, border, text;
};
// Paints the cells and senses their clicks in one pass. A `selected` equal to texts.size() matches
// no cell, which is how callers say that nothing is selected.
std::optional<size_t> cells_part(PanelContext& ctx, ImGuiID id, ImVec2 min, ImVec2 max,
                                 std::span<const std::string_view> texts, size_t selected,
                                 const CellLook& look) {
  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(min, max, kWell, kCellsRounding);
  std::optional<size_t> picked;
  // Leaves before the width below is divided by the number of texts; an empty group still shows
  // its well.
  if (texts.empty()) return picked;
  const float cw = (max.x - min.x) / static_cast<float>(texts.size());
  const float size = std::clamp(kCellTextShare * (max.y - min.y), kCellTextLeast, kCellTextMost);
  ImFont* font = font_or(ctx.fonts.button);
  // The cell ids below are bare indices, so the group's id has to be on the stack to keep cell 0
  // of one group apart from cell 0 of another.
  ImGui::PushID(static_cast<int>(id));
  for (size_t j = 0; j < texts.size(); ++j) {
    // The inset applies on both sides, so neighbouring cells have a gap of twice kCellInset
    // between them, and a click in that gap picks nothing.
    const ImVec2 c0(min.x + static_cast<float>(j) * cw + kCellInset, min.y + kCellInset),
        c1(min.x + static_cast<float>(j + 1) * cw - kCellInset, max.y - kCellInset);
    const Response r = sense_click(ImGui::GetID(reinterpret_cast<void*>(static_cast<intptr_t>(j))), c0, c1);
    uint32_t text = kDim;
    if (j == selected) {
      p.fill_rect(c0, c1, look.fill, kCellRounding);
      p.list()->AddRect(ImVec2(c0.x + 0.5f, c0.y + 0.5f), ImVec2(c1.x - 0.5f, c1.y - 0.5f),
                        straight_alpha(look.border), kCellRounding, 0, kLineWidth);
      text = look.text;
    } else if (r.hovered) {
      p.fill_rect(c0, c1, kSegHover, kCellRounding);
      text = kText;
    }
    p.text(font, size, (c0.x + c1.x) * 0.5f, (c0.y + c1.y) * 0.5f, Align::Center, text, texts[j]);
    // A click on the cell already selected is not reported, so callers do not write the same value
    // again.
    if (r.clicked && j != selected) picked = j;
  }
  ImGui::PopID();
  return picked;
}
std::optional<size_t> cells(PanelContext& ctx, ImGuiID id, ImVec2 min, ImVec2 max,
                            std::span<const std::string_view> texts, size_t selected, const CellLook& look) {
  // The callback fills this local by reference, so the pick gets out only because moravel_pictured
  // runs the callback before it returns. Clicks are sensed inside the callback as well.
  std::optional<size_t> picked;
  moravel_pictured(id, [&] { picked = cells_part(ctx, id, min, max, texts, selected, look); });
  return picked;
}

// The look the lamp and the chip share.
void paint_switch_part(PanelContext& ctx, ImVec2 min, ImVec2 max, bool hovered, bool on, uint32_t accent,
                       std::string_view text) {
  Painter p(ImGui::GetWindowDrawList());
  const float ym = (min.y + max.y) * 0.5f;
  p.fill_rect(min, max, hovered ? kSegHover : kWell, kSwitchRounding);
  p.list()->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                    straight_alpha(on ? mix_colour(kSegStroke, accent, kLitStroke) : kSegStroke),
                    kSwitchRounding, 0, kLineWidth);
  const ImVec2 c(min.x + kSwitchDotLeft, ym);
  // The wide faded disc goes down first so that the solid dot lies on top of its glow.
  if (on) {
    p.list()->AddCircleFilled(c, kSwitchGlowRadius, straight_alpha(faded(accent, kLampGlowFade)));
    p.list()->AddCircleFilled(c, kSwitchDotRadius, straight_alpha(accent));
  } else {
    p.list()->AddCircleFilled(c, kSwitchDotRadius, straight_alpha(kInactive));
  }
  p.text(font_or(ctx.fonts.small), kSwitchTextSize, min.x + kSwitchTextLeft, ym, Align::Left,
         on ? kText : kDim, text);
}
void paint_switch(PanelContext& ctx, ImGuiID slot, ImVec2 min, ImVec2 max, bool hovered, bool on,
                  uint32_t accent, std::string_view text) {
  moravel_pictured(slot, [&] { paint_switch_part(ctx, min, max, hovered, on, accent, text); });
}

// Rounded to the nearest whole number, halves away from zero, negatives as 0; none for NaN.
size_t index_of(double v) {
  // Written as a negated comparison because NaN fails `v >= 0.5` and so gives 0 here too. A caller
  // that must tell NaN from the first entry has to test for it beforehand, as moravel_segments and
  // moravel_format_value do.
  if (!(v >= 0.5)) return 0;
  const double r = std::round(v);
  // The cap is applied before the cast because converting a double too large for size_t, infinity
  // included, is undefined behaviour.
  return r >= 1e9 ? static_cast<size_t>(1e9) : static_cast<size_t>(r);
}

void tooltip(std::string_view text) {
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::EndTooltip();
}

// The drag cycle of the wheel and the faders, absolute along one axis over `span` points (4 x with
// Shift); `up` reads the axis upwards.
double axis_drag(PanelContext& ctx, const Response& r, std::string_view name, double stored, float span,
                 bool vertical, bool up) {
  // The gesture is opened before the drag cycle below can work on the first movement.
  if (r.drag_started) begin_gesture(ctx, name);
  // With no drag under way the cycle still runs, to give the value to show, but needs no map, and
  // the range lookup is skipped.
  if (!(r.dragged || r.drag_stopped)) return knob_drag_cycle(ctx, name, r, stored, nullptr);
  const StoreRange b = store_range(ctx.store, name);
  const DragMap map = [&b, span, vertical, up](double start, float dy, bool fine) {
    const ImGuiIO& io = ImGui::GetIO();
    // The cycle hands over a vertical distance only, so a horizontal control measures its own,
    // from where the left button went down to where the mouse is now.
    const float d = vertical ? dy : io.MousePos.x - io.MouseClickedPos[0].x;
    // With a span of 200 and `up` set, moving 50 points upwards (dy = -50) from 0.5 gives 0.5 +
    // 50/200 = 0.75; with Shift the span counts as 800 and the result is 0.5625. The 1e-9 floor
    // keeps a zero span from dividing by zero.
    const double s = static_cast<double>(span) * (fine ? 4.0 : 1.0);
    const double step = static_cast<double>(d) / std::max(s, 1e-9);
    return snapped(b, std::clamp(up ? start - step : start + step, 0.0, 1.0));
  };
  return knob_drag_cycle(ctx, name, r, stored, map);
}

}  // namespace

// The inverse of norm_to_value: the two must keep the same unit tests and curves, or a knob would
// jump when a drag starts. NaN passes through, so callers have to handle it before drawing.
double value_to_norm(const ParamSpec& row, double value) {
  if (std::isnan(value)) return value;
  const double v = std::clamp(value, row.min, row.max);
  // Logarithmic, so equal turns are equal ratios: in a range of 20 to 20000, 200 lies at
  // log(10)/log(1000) = 1/3. A minimum of zero or below has no such ratio and falls to the linear
  // case.
  if (row.unit == "Hz" && row.min > 0) return std::log(v / row.min) / std::log(row.max / row.min);
  // The cube root gives short times more of the travel: in a range of 0 to 1000, 125 lies at 0.5.
  // The floor on the divisor covers a range of zero width.
  if (row.unit == "ms") return std::cbrt((v - row.min) / std::max(row.max - row.min, 1e-12));
  return (v - row.min) / std::max(row.max - row.min, 1e-12);
}

// Expects t already within 0..1, as moravel_knob clamps it. At 0.5, a Hz row from 20 to 20000
// gives about 632 and an ms row from 0 to 1000 gives 125.
double norm_to_value(const ParamSpec& row, double t) {
  if (row.unit == "Hz" && row.min > 0) return row.min * std::pow(row.max / row.min, t);
  if (row.unit == "ms") return row.min + t * t * t * (row.max - row.min);
  return row.min + (row.max - row.min) * t;
}

std::string moravel_format_value(const ParamSpec& row, double v) {
  const std::string_view u = row.unit;
  // A row without a unit holds a fraction and is shown as a percentage. The row's range decides on
  // the sign, not the value: 0.25 reads "25%" where the minimum is 0 and "+25%" where it is
  // negative.
  if (u.empty()) return row.min < 0 ? signed_fixed(v * 100.0, 0, "%") : fixed(v * 100.0, 0, "%");
  // The larger unit is chosen on the value as the smaller one shows it: 999.6 Hz shows as "1.00 kHz", not
  // as "1000 Hz", whose text would read back into the other unit.
  const auto shows_below = [v](int decimals, double limit) {
    return c_strtod(fixed(v, decimals, "").c_str(), nullptr) < limit;
  };
  if (u == "Hz") return shows_below(0, 1000.0) ? fixed(v, 0, " Hz") : fixed(v / 1000.0, 2, " kHz");
  // Three steps: 4.23 shows as "4.2 ms", 42.3 as "42 ms" and 1500 as "1.50 s".
  if (u == "ms")
    return v < 10.0                 ? fixed(v, 1, " ms")
           : shows_below(0, 1000.0) ? fixed(v, 0, " ms")
                                    : fixed(v / 1000.0, 2, " s");
  if (u == "dB") return signed_fixed(v, 1, " dB");
  if (u == "st") return signed_fixed(v, 0, " st");
  if (u == "cents") return signed_fixed(v, 0, " ct");
  if (u == "enum") {
    // The value is an index into the row's labels. An unknown name, NaN, a row without labels or
    // an index past the last one gives an empty text.
    const auto row_index = moravel_param_index(row.name);
    if (!row_index || std::isnan(v)) return {};
    const auto labels = moravel_param_choices(*row_index);
    const size_t i = index_of(v);
    if (!labels || i >= labels->size()) return {};
    return (*labels)[i];
  }
  // Any other unit falls through to two plain decimals, without the unit's name.
  return fixed(v, 2, "");
}

// Null for a name that is not in the table, so callers check before using it. The pointer refers
// to the table's own entry.
const ParamSpec* moravel_row(std::string_view name) {
  const auto i = moravel_param_index(name);
  return i ? &moravel_param_table()[*i] : nullptr;
}

void moravel_set_param(PanelContext& ctx, std::string_view name, double value) {
  // NaN and infinities are dropped here, so the widgets in this file can pass on what they
  // computed without testing it.
  if (!std::isfinite(value)) return;
  set_param_value(ctx, name, value, std::nullopt);
}

// One popup for a widget that drives two parameters; an empty `second` leaves the one section. The
// highlight appears if either of them is learning.
void moravel_param_menus(PanelContext& ctx, const Response& r, std::string_view first,
                         std::string_view second) {
  const auto learn_a = learn_info(ctx.store, first);
  const auto learn_b = second.empty() ? std::nullopt : learn_info(ctx.store, second);
  if ((learn_a && learn_a->is_learning) || (learn_b && learn_b->is_learning))
    paint_learn_highlight(r.min, r.max);
  // The popup's name is the same for each widget, so the widget's id must be on the stack for both
  // OpenPopup and BeginPopup; otherwise they would not refer to the same popup.
  ImGui::PushID(static_cast<int>(r.id));
  if (r.secondary_clicked) ImGui::OpenPopup("##pair-menu");
  if (ImGui::BeginPopup("##pair-menu")) {
    ImGui::TextDisabled("%.*s", static_cast<int>(first.size()), first.data());
    // The choices are kept and carried out after EndPopup, so the actions run once the popup's own
    // drawing is closed.
    const ParamAction a = midi_learn_menu(learn_a, true);
    ParamAction b = ParamAction::None;
    if (!second.empty()) {
      ImGui::Separator();
      ImGui::TextDisabled("%.*s", static_cast<int>(second.size()), second.data());
      b = midi_learn_menu(learn_b, true);
    }
    ImGui::EndPopup();
    if (a != ParamAction::None) param_action(ctx, first, a);
    if (b != ParamAction::None) param_action(ctx, second, b);
  }
  ImGui::PopID();
}

void moravel_knob(PanelContext& ctx, float cx, float cy, float size, const DeviceSnapshot& snapshot,
                  std::string_view name, std::string_view label, uint32_t accent, bool show_marker,
                  float marker) {
  const ParamSpec* row = moravel_row(name);
  if (!row) return;
  note_drawn_knob(name, cx, cy, size);
  const ImGuiID id = id_of("mknob", snapshot.track, name);
  // The drag map below takes its own copies of the row and the range, because it is returned from
  // the outer lambda and used after that lambda's arguments are gone.
  const ParamSpec spec = *row;
  const KnobFrame k = knob_behavior(ctx, id, cx, cy, size, name, [&spec](const StoreRange& range) -> DragMap {
    return [spec, b = range](double start, float dy, bool fine) {
      // Dragging works on the normalised position, so a distance turns the dial by the same angle
      // on any scale. The full sweep takes 170 points, or 900 when fine: moving up 85 points (dy =
      // -85) adds 0.5. The result is turned back into a value before it is snapped, since steps
      // and limits are in the parameter's units.
      const double t =
          std::clamp(value_to_norm(spec, start) - static_cast<double>(dy) / (fine ? 900.0 : 170.0), 0.0, 1.0);
      return snapped(b, norm_to_value(spec, t));
    };
  });
  const Response& r = k.response;
  if (r.double_clicked) {
    // Writes the default only if the snapshot's value differs from it, so repeated double-clicks
    // on a reset knob send nothing. A name the snapshot lacks counts as being at its default.
    const auto it = snapshot.params.find(std::string(name));
    const double reference = it != snapshot.params.end() ? it->second : spec.def;
    if (std::fabs(reference - spec.def) > 1e-9) moravel_set_param(ctx, name, spec.def);
  }
  const bool hot = r.hovered || r.dragged;
  const auto shown = static_cast<double>(k.shown);
  // r1 is the middle line of the ring, half its width inside the outer radius, so a stroke of
  // width w stays within `size`. rb is the body's radius, kBodyGap inside the ring's inner edge.
  const float rad = size / 2.0f, w = std::clamp(kRingShare * size, kRingLeast, kRingMost),
              r1 = rad - w / 2.0f, rb = r1 - w / 2.0f - kBodyGap;
  moravel_pictured(id, [&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    Painter p(dl);
    for (int j = 0; j <= kRingSteps; ++j) {
      const float a = dial_angle(static_cast<float>(j) / static_cast<float>(kRingSteps));
      dl->PathLineTo(ImVec2(cx + r1 * std::cos(a), cy + r1 * std::sin(a)));
    }
    dl->PathStroke(straight_alpha(kWell), 0, w);
    const auto vn = static_cast<float>(value_to_norm(spec, shown));
    // A range that reaches below zero grows its arc from where zero lies: for -1 to 1 that is 0.5,
    // the top of the dial, and the arc runs left or right from there. Other ranges grow from the
    // start.
    const float origin = spec.min < 0 ? static_cast<float>(value_to_norm(spec, 0.0)) : 0.0f;
    // The origin stays the first argument of min and max, so a NaN position leaves both ends at
    // the origin and no arc is drawn.
    const float lo = std::clamp(std::min(origin, vn), 0.0f, 1.0f),
                hi = std::clamp(std::max(origin, vn), 0.0f, 1.0f);
    const float a0 = dial_angle(lo), a1 = dial_angle(hi);
    if (a1 - a0 > kArcLeast) {
      const int n = std::max(2, static_cast<int>(std::ceil((a1 - a0) / kArcStep)));
      // Pass 0 lays down the wide faded glow and pass 1 the narrower solid arc over it. PathStroke
      // empties the path, so the points are built again for each pass.
      for (int pass = 0; pass < 2; ++pass) {
        const float width = pass == 0 ? w + kArcGlowWiden : w - kArcNarrow;
        // Tested before any point is added, so a skipped pass leaves nothing in the path for the
        // next stroke.
        if (!(width > 0)) continue;
        for (int j = 0; j <= n; ++j) {
          const float a = a0 + (a1 - a0) * static_cast<float>(j) / static_cast<float>(n);
          dl->PathLineTo(ImVec2(cx + r1 * std::cos(a), cy + r1 * std::sin(a)));
        }
        const uint32_t c =
            pass == 0 ? faded(accent, kArcGlowFade) : (hot ? mix_colour(accent, kWhite, kHotLift) : accent);
        dl->PathStroke(straight_alpha(c), 0, width);
      }
    }
    // From here the order is the stacking: shadow, body, ticks, cap, then the pointer and its tip.
    dl->AddCircleFilled(ImVec2(cx, cy + kShadowDrop), rb + kShadowOut, straight_alpha(kKnobShadow));
    dl->AddCircleFilled(ImVec2(cx, cy), rb, straight_alpha(hot ? kKnobBodyHot : kKnobBody));
    // The number of ticks follows the body's radius, within limits, so their spacing stays similar
    // on small and large knobs.
    const int ticks = std::clamp(static_cast<int>(std::floor(kTicksPerRadius * rb)), kTicksLeast, kTicksMost);
    const uint32_t tick = straight_alpha(kKnobTick);
    for (int j = 0; j < ticks; ++j) {
      const float a = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(ticks);
      const float c = std::cos(a), s = std::sin(a);
      dl->PathLineTo(ImVec2(cx + (rb - kTickFrom) * c, cy + (rb - kTickFrom) * s));
      dl->PathLineTo(ImVec2(cx + (rb - kTickTo) * c, cy + (rb - kTickTo) * s));
      dl->PathStroke(tick, 0, kLineWidth);
    }
    dl->AddCircleFilled(ImVec2(cx, cy), rb - kCapInset, straight_alpha(hot ? kKnobCapHot : kKnobCap));
    dl->AddCircle(ImVec2(cx, cy), rb - kCapInset, straight_alpha(kKnobRim), 0, kLineWidth);
    // NaN has to be replaced before the clamp, which would let it through; the pointer then rests
    // at the start of the sweep.
    const float pa = dial_angle(std::clamp(std::isnan(vn) ? 0.0f : vn, 0.0f, 1.0f));
    const float pc = std::cos(pa), ps = std::sin(pa);
    dl->PathLineTo(ImVec2(cx + kPointerFrom * rb * pc, cy + kPointerFrom * rb * ps));
    dl->PathLineTo(ImVec2(cx + (rb - kPointerInset) * pc, cy + (rb - kPointerInset) * ps));
    dl->PathStroke(straight_alpha(hot ? kWhite : kText), 0,
                   std::clamp(kPointerShare * size, kPointerLeast, kPointerMost));
    dl->AddCircleFilled(ImVec2(cx + (rb - kPointerInset) * pc, cy + (rb - kPointerInset) * ps),
                        std::clamp(kTipShare * size, kTipLeast, kTipMost), straight_alpha(accent));
    if (hot) {
      // Short enough for the string's own buffer: no heap use while hovered.
      const std::string text = moravel_format_value(spec, shown);
      p.text(mono_font(ctx.fonts, kValueSize), kValueSize, cx, cy + rad + kCaptionDrop, Align::Center, kWhite,
             text);
    } else {
      p.text(font_or(ctx.fonts.label), kLabelSize, cx, cy + rad + kCaptionDrop, Align::Center, kDim, label);
    }
  });
  // The live marker moves with the sound: drawn over the picture, on the ring outside the body.
  if (show_marker)
    moravel_live([&] {
      // The marker is already a position in 0..1 on the dial, not a value in the row's unit, so it
      // does not go through value_to_norm.
      const float a = dial_angle(std::clamp(marker, 0.0f, 1.0f));
      ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(cx + r1 * std::cos(a), cy + r1 * std::sin(a)),
                                                  kMarkerShare * w, straight_alpha(kAmber));
    });
  if (r.hovered)
    ImGui::SetTooltip("%.*s\nDrag \xC2\xB7 Shift fine \xC2\xB7 double-click resets",
                      static_cast<int>(spec.help.size()), spec.help.data());
}

void moravel_segments(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                      std::string_view name, std::span<const std::string_view> texts, uint32_t accent) {
  const double v = param_value(ctx.store, name);
  // The value is read from the store, while the snapshot only supplies the track for the id. NaN
  // selects no cell, where index_of alone would light the first.
  const size_t selected = std::isnan(v) ? texts.size() : index_of(v);
  const CellLook look{mix_colour(kSegHover, accent, kSelectedFill),
                      mix_colour(kSegStroke, accent, kLitStroke), mix_colour(accent, kWhite, kSelectedText)};
  // The cell's index is the stored value: picking the third cell writes 2.
  if (const auto picked = cells(ctx, id_of("mseg", snapshot.track, name), min, max, texts, selected, look))
    moravel_set_param(ctx, name, static_cast<double>(*picked));
}

// Tied to no parameter: the pick is returned and the caller acts on it. The id depends on the
// caller's id stack alone, so two rows under the same stack need different ids.
std::optional<size_t> moravel_choice_row(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view id,
                                         std::span<const std::string_view> texts,
                                         std::optional<size_t> selected) {
  static constexpr CellLook kLook{kChoiceFill, kChoiceBorder, kChoiceText};
  return cells(ctx, ImGui::GetID(id.data(), id.data() + id.size()), min, max, texts,
               selected.value_or(texts.size()), kLook);
}

void moravel_lamp(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  std::string_view name, std::string_view label, uint32_t accent) {
  const Response r = sense_click(id_of("mlamp", snapshot.track, name), min, max);
  // NaN compares false and shows as off. The same reading decides the click below, so a click
  // writes the opposite of what was painted.
  const bool on = param_value(ctx.store, name) > 0.5;
  paint_switch(ctx, r.id, min, max, r.hovered, on, accent, label);
  if (r.hovered)
    if (const ParamSpec* row = moravel_row(name)) tooltip(row->help);
  if (r.clicked) moravel_set_param(ctx, name, on ? 0.0 : 1.0);
}

// Keeps no state: the caller owns `on` and changes it from the returned response.
Response moravel_chip(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view id, std::string_view text,
                      bool on, uint32_t accent) {
  const Response r = sense_click(ImGui::GetID(id.data(), id.data() + id.size()), min, max);
  paint_switch(ctx, r.id, min, max, r.hovered, on, accent, text);
  return r;
}

void moravel_mod_wheel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot) {
  constexpr std::string_view kName = "modwheel";
  const Response r = sense_drag(id_of("mwheel", snapshot.track, "wheel"), min, max);
  param_menu(ctx, r, kName);
  const double stored = param_value(ctx.store, kName);
  // The wheel's own height is the span, so dragging over the full height covers 0 to 1, upwards
  // raising the value.
  const double v = axis_drag(ctx, r, kName, stored, max.y - min.y, true, true);
  if (r.double_clicked) moravel_set_param(ctx, kName, 0.0);
  // For drawing only: a missing value rests at the bottom.
  const auto vf = static_cast<float>(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0));
  moravel_pictured(r.id, [&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    Painter p(dl);
    const float h = max.y - min.y;
    p.fill_rect(min, max, kWell, kWheelRounding);
    // Only the fraction of a ridge spacing matters, since the pattern repeats after one. If
    // kWheelTurns * vf is 2.25, f is 0.25 and the ridges sit a quarter of a spacing lower, so
    // raising the value seems to roll the wheel.
    const float f = kWheelTurns * vf - std::floor(kWheelTurns * vf);
    for (int i = 0; i < kWheelRidges; ++i) {
      const float t = (static_cast<float>(i) + f) / static_cast<float>(kWheelRidges);
      // Shades the wheel as a cylinder: s is 1 at the middle (t = 0.5) and falls to 0 at both
      // ends, and the ridge colour goes from kRidgeBase by that share of kRidgeRamp.
      const float s = std::pow(1.0f - std::fabs(2.0f * t - 1.0f), kRidgeCurve);
      const uint32_t c = rgb_word(static_cast<uint8_t>(std::lround(kRidgeRamp[0] * s + kRidgeBase[0])),
                                  static_cast<uint8_t>(std::lround(kRidgeRamp[1] * s + kRidgeBase[1])),
                                  static_cast<uint8_t>(std::lround(kRidgeRamp[2] * s + kRidgeBase[2])));
      const float y = min.y + kRidgeInsetY + t * (h - 2 * kRidgeInsetY);
      dl->PathLineTo(ImVec2(min.x + kRidgeInsetX, y));
      dl->PathLineTo(ImVec2(max.x - kRidgeInsetX, y));
      dl->PathStroke(c, 0, kRidgeWidth);
    }
    // The level bar stands outside the wheel's rectangle, measured from its right edge, and grows
    // from the bottom; at 0 it has no height.
    p.fill_rect(ImVec2(max.x + kWheelBarLeft, max.y - (h - kWheelBarInset) * vf),
                ImVec2(max.x + kWheelBarRight, max.y), kWheelBar, kWheelBarRounding);
    dl->AddRect(min, max, straight_alpha(kSegStroke), kWheelRounding, 0, kLineWidth);
    p.text(font_or(ctx.fonts.label), kLabelSize, (min.x + max.x) * 0.5f, max.y + kWheelCaptionDrop,
           Align::Center, kDim, "MOD");
  });
  if (r.hovered) tooltip("Mod wheel: scales every matrix row marked W (the played wheel adds to it)");
}

namespace {
// One mixer row's behaviour and painting.
void mixer_fader_part(PanelContext& ctx, float left, float right, float top, float height,
                      std::string_view name, std::string_view caption, uint32_t colour) {
  const float c = top + height / 2.0f, w = right - left;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  Painter p(dl);
  p.text(font_or(ctx.fonts.label), kLabelSize, left, c - kFaderCaptionRise, Align::Left,
         name == "feedback" ? kAccent : kDim, caption);
  // The grab area is the row less an inset above and below, so faders in adjoining rows do not
  // take each other's clicks.
  const Response r = sense_drag(id_of("mfader", "mixer", name), ImVec2(left, top + kFaderGrabInset),
                                ImVec2(right, top + height - kFaderGrabInset));
  param_menu(ctx, r, name);
  const double stored = param_value(ctx.store, name);
  // The track's width is the span: on a 200 point track, moving 50 points right adds 0.25.
  const double v = axis_drag(ctx, r, name, stored, w, false, false);
  // Null if the name has no row; the fader still drags, but has no default to reset to and no help
  // to show.
  const ParamSpec* row = moravel_row(name);
  if (r.double_clicked && row) moravel_set_param(ctx, name, row->def);
  const bool hot = r.hovered || r.dragged;
  const auto vf = static_cast<float>(std::isnan(v) ? 0.0 : v);
  p.fill_rect(ImVec2(left, c + kTrackTop), ImVec2(right, c + kTrackBottom), kWell, kTrackRounding);
  const float fill = w * vf;
  // A fill under half a point is left out along with its glow, which reaches past the fill on both
  // sides and would otherwise show at zero. The thumb is drawn either way.
  if (fill > 0.5f) {
    p.fill_rect(ImVec2(left - kGlowOut, c - kGlowTop), ImVec2(left + fill + kGlowOut, c + kGlowBottom),
                faded(colour, kFaderGlowFade), kGlowRounding);
    p.fill_rect(ImVec2(left, c + kTrackTop), ImVec2(left + fill, c + kTrackBottom),
                hot ? mix_colour(colour, kWhite, kHotLift) : colour, kTrackRounding);
  }
  const ImVec2 thumb(left + fill, c + kThumbDrop);
  dl->AddCircleFilled(thumb, kThumbRadius, straight_alpha(hot ? kText : kThumb));
  dl->AddCircle(thumb, kThumbRadius, straight_alpha(kThumbEdge), 0, kLineWidth);
  char pct[24];
  // lround has no defined result for NaN or infinity, so those show as 0. A value of 0.756 shows
  // as 76.
  std::snprintf(pct, sizeof pct, "%ld", std::isfinite(v) ? std::lround(100.0 * v) : 0L);
  p.text(mono_font(ctx.fonts, kLabelSize), kLabelSize, right, c - kFaderCaptionRise, Align::Right,
         hot ? kText : kLabel, pct);
  if (r.hovered && row) tooltip(row->help);
}
}  // namespace

void moravel_mixer_fader(PanelContext& ctx, float left, float right, float top, float height,
                         std::string_view name, std::string_view caption, uint32_t colour) {
  // The picture has its own id salt, apart from the "mfader" id that the drag uses inside it, so
  // the two never share an id for the same name.
  moravel_pictured(id_of("mfader-picture", "mixer", name),
                   [&] { mixer_fader_part(ctx, left, right, top, height, name, caption, colour); });
}

}  // namespace vq
