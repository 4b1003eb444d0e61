// The Moravel MODULATION section: two LFO rows (live indicator, shape and sync pickers, rate knob while
// free, retrigger lamp) and the six matrix rows (source, destination, amount bar, mod-wheel toggle).
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "panels/moravel/moravel_panel.h"
#include "panels/moravel/moravel_pictures.h"
#include "panels/moravel/moravel_style.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/value_text.h"

namespace vq {

using namespace moravel;                  // the page's colours and helpers
using namespace moravel_style::mod_view;  // the matrix's colours and figures

namespace {

// In these four lists the position is the parameter's value: "Sine" is stored as 4. Reordering or
// inserting a label would change what existing values mean.
const std::string kShapes[] = {"Tri", "Sq", "Up", "Down", "Sine", "S&H", "Rand"};
const std::string kSyncs[] = {"off",  "4/1",  "2/1", "1/1",  "1/2",  "1/4d",  "1/4",
                              "1/4t", "1/8d", "1/8", "1/8t", "1/16", "1/16t", "1/32"};
// Entry 0, the dash, stands for no source; the matrix rows test for it to decide whether a row is
// lit.
const std::string kSources[] = {"\xE2\x80\x94", "LFO 1", "LFO 2", "Osc 3", "F.Env", "A.Env",
                                "Noise",        "Vel",   "Key",   "Wheel", "Touch"};
const std::string kDestinations[] = {"\xE2\x80\x94", "Pitch", "Osc 2", "Cutoff", "Res",
                                     "Wave",         "PWM",   "Amp",   "Drive"};

// A picker index: halves away from zero, negatives and NaN as 0, saturating.
size_t picker_index(double v) {
  // Written as a negated comparison because NaN fails every comparison and so lands here too. 0.4
  // gives 0, 0.5 gives 1.
  if (!(v >= 0.5)) return 0;
  // The cap comes before the cast: converting infinity or a huge double to an integer is
  // undefined.
  return static_cast<size_t>(std::min(std::round(v), 1e9));
}

// The salt keeps controls of the same row apart: source, destination and wheel of row 2 share an
// index but not an id. The result also depends on the ImGui id stack at the call.
ImGuiID id_for(const char* salt, int index) {
  ImGui::PushID(salt);
  const ImGuiID id = ImGui::GetID(reinterpret_cast<void*>(static_cast<intptr_t>(index)));
  ImGui::PopID();
  return id;
}

// Shows a parameter as a dropdown and writes the chosen position back as its value. The choice is
// carried out of the picture's callback and applied after it; without a choice this frame nothing
// is written.
void picker(PanelContext& ctx, ImVec2 min, ImVec2 max, const char* salt, int index, std::string_view name,
            std::span<const std::string> labels) {
  const size_t selected = picker_index(param_value(ctx.store, name));
  const ImGuiID id = id_for(salt, index);
  std::optional<size_t> chosen;
  moravel_pictured(id, [&] { chosen = dropdown(ctx, min, max, id, labels, selected); });
  if (chosen) moravel_set_param(ctx, name, static_cast<double>(*chosen));
}

// Declared ahead because the wrapper below calls it before its definition.
void amount_bar(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max, int index, std::string_view name,
                uint32_t colour);
void amount_bar_pictured(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max, int index,
                         std::string_view name, uint32_t colour) {
  // The picture has an id of its own, apart from "mod-amount", which the drag inside uses.
  moravel_pictured(id_for("mod-amount-picture", index),
                   [&] { amount_bar(ctx, p, min, max, index, name, colour); });
}
// A bar for an amount from -1 to 1 with zero in the middle. It senses the drag, maps it and then
// paints the value that the drag cycle returns.
void amount_bar(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max, int index, std::string_view name,
                uint32_t colour) {
  const Response r = sense_drag(id_for("mod-amount", index), min, max);
  param_menu(ctx, r, name);
  const double live = param_value(ctx.store, name);
  if (r.drag_started) begin_gesture(ctx, name);
  const float w = max.x - min.x;
  const ParamSpec* own = catalog_param(ctx.store, name);
  // Like the envelope's time drag, this adds the pointer's whole travel since the press to the
  // start value.
  const DragMap map = [w, own](double start, float, bool fine) {
    const ImGuiIO& io = ImGui::GetIO();
    // A fine drag needs six times the travel.
    const double dx = io.MousePos.x - io.MouseClickedPos[0].x,
                 span = static_cast<double>(w) * (fine ? 6.0 : 1.0);
    // The factor 2 covers the range of -1 to 1 in one bar width and keeps the fill's end under the
    // pointer. With a width of 120, 30 pixels add 0.5, and the fill below grows by 120 * 0.5 / 2 =
    // 30 pixels. The lower bound on `span` prevents a division by zero on a bar without width.
    const double v = snap_to_step(own ? unit_kind_of(own->unit) : UnitKind::Plain,
                                  std::clamp(start + 2.0 * dx / std::max(span, 1e-9), -1.0, 1.0));
    return own ? std::clamp(v, own->min, own->max) : v;
  };
  const double shown = knob_drag_cycle(ctx, name, r, live, (r.dragged || r.drag_stopped) ? map : DragMap());
  // Returns to zero, the bar's centre, not to a catalogue default. `shown` was taken before, so
  // this frame still paints the old amount.
  if (r.double_clicked) moravel_set_param(ctx, name, 0.0);
  const auto s = static_cast<float>(shown);
  const float c = (min.x + max.x) * 0.5f;
  p.fill_rect(min, max, kWell, kBarRounding);
  if (s != 0.0f) {
    const float e = c + w * s / 2.0f;
    // A negative amount ends left of the centre, so the two edges are put in order first: -0.5 on
    // a width of 120 fills from c - 30 to c.
    p.fill_rect(ImVec2(std::min(c, e), min.y + kBarInset), ImVec2(std::max(c, e), max.y - kBarInset), colour,
                kFillRounding);
  }
  // Painted after the fill so that the zero mark stays visible over it.
  p.fill_rect(ImVec2(c - 0.5f, min.y), ImVec2(c + 0.5f, max.y), kCentre);
  if (r.hovered || r.dragged) {
    char t[24];
    // The sign is always printed: 0.5 reads "+50%".
    std::snprintf(t, sizeof t, "%+.0f%%", static_cast<double>(s * 100.0f));
    p.text(mono_font(ctx.fonts, kPercentSize), kPercentSize, c, (min.y + max.y) * 0.5f, Align::Center, kText,
           t);
  }
}

// Switches the wheel parameter between 0 and 1, reading anything above 0.5 as on. `on` is read
// before the click is handled, so the new state shows from the next frame.
void wheel_toggle(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max, int index, std::string_view name) {
  const Response r = sense_click(id_for("mod-wheel", index), min, max);
  const bool on = param_value(ctx.store, name) > 0.5;
  const float ym = (min.y + max.y) * 0.5f;
  p.fill_rect(min, max, r.hovered ? kWheelHover : kWell, kToggleRounding);
  p.list()->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                    straight_alpha(on ? kWheelOnEdge : kCentre), kToggleRounding, 0, kLineWidth);
  // The lamp sits clear of the "W", left of it, so the two never read as one glyph.
  ImFont* label = font_or(ctx.fonts.label);
  const float w_left = max.x - kWRight - text_width("W", label, kLabelSize);
  // The lamp takes its usual place or moves further left to clear the letter. The outer maximum
  // has the last word: in a narrow toggle, keeping the glow inside the left edge comes before the
  // gap to the "W".
  const ImVec2 lamp(
      std::max(min.x + kLampGlowRadius + 1.0f, std::min(max.x - kLampLeft, w_left - kLampGap - kLampRadius)),
      ym);
  if (on) {
    p.list()->AddCircleFilled(lamp, kLampGlowRadius, straight_alpha(kWheelGlow));
    p.list()->AddCircleFilled(lamp, kLampRadius, straight_alpha(kWheelOn));
  } else {
    p.list()->AddCircleFilled(lamp, kLampRadius, straight_alpha(kWheelOff));
  }
  if (r.hovered) ImGui::SetTooltip("Depth follows the mod wheel");
  if (r.clicked) moravel_set_param(ctx, name, on ? 0.0 : 1.0);
  p.text(label, kLabelSize, max.x - kWRight, ym, Align::Right, on ? kWheelOn : kIdle, "W");
}

}  // namespace

// Lays out the section from top to bottom and leaves each amount bar's rectangle in `st`. `tap`
// may be null, in which case both LFO lamps rest at the middle.
void moravel_mod_matrix_view(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max,
                             const DeviceSnapshot& snapshot, MoravelPanelState& st, const Tap* tap) {
  const ImVec4 a = moravel_section(st, p, ctx.fonts, min, max, "MODULATION", kModAccent);
  const float L = a.x, T = a.y, R = a.z, B = a.w;
  // Reused for one LFO parameter after another, so each name has to be used up before the next is
  // printed into it.
  char name[24];
  for (int n = 0; n < 2; ++n) {
    const float t = T + kLfoPitch * static_cast<float>(n), m = t + kLfoMiddle;
    p.fill_rect(ImVec2(L, t), ImVec2(R, t + kLfoHeight), kWell, kLfoRounding);
    // An LFO value that is not finite reads as at rest: NaN passed the clamp into the alpha's cast, and an
    // infinite one threw the dot off the section.
    const float shown = tap ? tap->slot(11 + n) : 0.0f;
    const float v = std::isfinite(shown) ? shown : 0.0f;
    moravel_live([&] {
      // Brings -1 to 1 onto 0 to 1 for the glow; the clamp keeps larger swings within what the
      // byte can hold.
      const auto alpha = static_cast<uint8_t>(
          255.0f * std::clamp((v * 0.5f + 0.5f) * kLfoGlowShare + kLfoGlowLeast, 0.0f, 1.0f));
      p.list()->AddCircleFilled(ImVec2(L + kLfoLampLeft, m), kLfoGlowRadius,
                                straight_alpha(faded(kModAccent, alpha)));
      // Subtracted because y grows downwards: a positive value lifts the dot.
      p.list()->AddCircleFilled(ImVec2(L + kLfoLampLeft, m - kLfoSwing * v), kLfoDot,
                                straight_alpha(kModAccent));
    });
    char title[8];
    std::snprintf(title, sizeof title, "LFO %d", n + 1);
    p.text(font_or(ctx.fonts.label), kLabelSize, L + kLfoTitleLeft, t + kLfoTitleDrop, Align::Left, kDim,
           title);
    std::snprintf(name, sizeof name, "lfo%d_shape", n + 1);
    picker(ctx, ImVec2(L + kLfoTitleLeft, t + kPickerTop), ImVec2(L + kShapeRight, t + kPickerBottom),
           "lfo-shape", n, name, kShapes);
    std::snprintf(name, sizeof name, "lfo%d_sync", n + 1);
    // Read before the picker runs, so a newly chosen sync shows or hides the rate knob one frame
    // later.
    const size_t sync = picker_index(param_value(ctx.store, name));
    picker(ctx, ImVec2(L + kSyncLeft, t + kPickerTop), ImVec2(L + kSyncRight, t + kPickerBottom), "lfo-sync",
           n, name, kSyncs);
    // Position 0 is "off": the LFO runs free and its rate applies.
    if (sync == 0) {
      std::snprintf(name, sizeof name, "lfo%d_rate", n + 1);
      moravel_knob(ctx, R - kRateLeft, m - kRateRise, kRateKnob, snapshot, name, "RATE", kModAccent);
    }
    std::snprintf(name, sizeof name, "lfo%d_retrig", n + 1);
    moravel_lamp(ctx, ImVec2(R - kRetrigLeft, m - kRetrigHalf), ImVec2(R - kRetrigRight, m + kRetrigHalf),
                 snapshot, name, "R", kModAccent);
  }
  const float y0 = T + kRowsTop;
  float pitch = (B - y0) / 6.0f;
  // `std::min` would hand a NaN in its first argument straight back, so that case is caught first.
  // Otherwise the six rows share the height left, up to a largest pitch.
  pitch = std::isnan(pitch) ? kRowMost : std::min(pitch, kRowMost);
  const float h = pitch - kRowGap, w = std::max(kPickerShare * (R - L), kPickerLeast);
  // Four buffers, since a row needs all four names at once, unlike the LFO rows above.
  char src[24], dst[24], amount[24], wheel[24];
  for (int i = 0; i < 6; ++i) {
    const float y = y0 + static_cast<float>(i) * pitch;
    std::snprintf(src, sizeof src, "mod%d_src", i + 1);
    std::snprintf(dst, sizeof dst, "mod%d_dst", i + 1);
    std::snprintf(amount, sizeof amount, "mod%d_amount", i + 1);
    std::snprintf(wheel, sizeof wheel, "mod%d_wheel", i + 1);
    const size_t s = picker_index(param_value(ctx.store, src)), d = picker_index(param_value(ctx.store, dst));
    const auto amt = static_cast<float>(param_value(ctx.store, amount));
    // A row lights up only when it has a source, a destination and an amount other than zero. The
    // arrow and the bar's fill share this colour.
    const uint32_t colour = s != 0 && d != 0 && amt != 0.0f ? kModAccent : kIdle;
    picker(ctx, ImVec2(L, y), ImVec2(L + w, y + h), "mod-src", i, src, kSources);
    p.text(font_or(ctx.fonts.button), kArrowSize, L + w + kArrowLeft, y + h / 2, Align::Left, colour,
           "\xE2\x86\x92");
    picker(ctx, ImVec2(L + w + kDestinationGap, y), ImVec2(L + 2 * w + kDestinationGap, y + h), "mod-dst", i,
           dst, kDestinations);
    // The same corners as those given to the amount bar below; the two must change together, or
    // the recorded rectangle no longer matches the bar.
    st.mod_amounts[static_cast<size_t>(i)] = {ImVec2(L + 2 * w + kAmountGap, y + kAmountTop),
                                              ImVec2(R - kAmountRight, y + pitch - kAmountBottom)};
    amount_bar_pictured(ctx, p, ImVec2(L + 2 * w + kAmountGap, y + kAmountTop),
                        ImVec2(R - kAmountRight, y + pitch - kAmountBottom), i, amount, colour);
    moravel_pictured(id_for("mod-wheel-picture", i),
                     [&] { wheel_toggle(ctx, p, ImVec2(R - kWheelWidth, y), ImVec2(R, y + h), i, wheel); });
  }
}

}  // namespace vq
