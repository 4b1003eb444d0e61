// What the colour panels share: faded colours, the per-thread curve scratch, the titled segmented
// selector and the parameter toggle pill.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "panels/fx/colour/colour_panels.h"
#include "panels/fx/colour/colour_style.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace colour_style::common;  // the shared pieces' figures

}  // namespace

// Scaling colour and alpha alike keeps a premultiplied colour premultiplied. Adding 127 before the
// division rounds to nearest: 216 at k = 20 is 4320 / 255, giving 17. k must not exceed 255, or a
// channel wraps in its byte.
uint32_t fade_color(uint32_t c, uint32_t k) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t v = ((c >> shift) & 0xFF) * k;
    out |= (((v + 127) / 255) & 0xFF) << shift;
  }
  return out;
}

void stroke_polyline(Painter& p, std::span<const ImVec2> points, uint32_t colour, float width) {
  if (points.size() < 2) return;
  // ImGui blends straight alpha, whereas fade_color scales the channels along with the alpha,
  // hence the conversion.
  p.list()->AddPolyline(points.data(), static_cast<int>(points.size()), straight_alpha(colour),
                        ImDrawFlags_None, width);
}

float section_power(const BiquadCoeffs& k, float w) {
  // Evaluates numerator and denominator on the unit circle. The sine sums have the opposite sign
  // of the true imaginary parts, which squaring removes. The coefficients must already be divided
  // by a0.
  const float c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2.0f * w), s2 = std::sin(2.0f * w);
  const float nr = k.b0 + k.b1 * c1 + k.b2 * c2, ni = k.b1 * s1 + k.b2 * s2;
  const float dr = 1.0f + k.a1 * c1 + k.a2 * c2, di = k.a1 * s1 + k.a2 * s2;
  // The inner floor prevents a division by zero, the outer one keeps a caller's log10 finite, at
  // -200 dB.
  return std::max((nr * nr + ni * ni) / std::max(dr * dr + di * di, 1e-20f), 1e-20f);
}

double snap_to_unit(std::string_view u, double v) {
  // The match is exact, so a unit spelled differently takes the plain step.
  const UnitKind kind = u == "dB"   ? UnitKind::Db
                        : u == "Hz" ? UnitKind::Hz
                        : u == "ms" ? UnitKind::Ms
                        : u == ":1" ? UnitKind::Ratio
                                    : UnitKind::Plain;
  return snap_to_step(kind, v);
}

std::vector<ImVec2>& color_scratch(size_t slot) {
  thread_local std::array<std::vector<ImVec2>, kColorScratchSlots> scratch;
  // A slot past the end shares the last list. Callers that need two lists at once must use
  // different slots, as the bass enhancer does with 0 and 1.
  return scratch[std::min(slot, kColorScratchSlots - 1)];
}

void param_segments(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view name, std::string_view title,
                    std::span<const std::string> options, uint32_t accent) {
  Painter p(ImGui::GetWindowDrawList());
  paint_caption(p, ctx.fonts, ImVec2(min.x + kSegmentsTitleInset, min.y - kSegmentsTitleRise), 0, title,
                theme::kCaption);
  const double v = std::round(param_value(ctx.store, name));
  // Negative values and NaN fail the comparison and select the first option; there is no upper
  // limit here.
  const size_t selected = v > 0.0 ? static_cast<size_t>(v) : 0;
  char key[48];
  // A string_view need not end in a zero, so the name is copied for the id; names alike in their
  // first 47 characters would share one.
  std::snprintf(key, sizeof key, "%.*s", static_cast<int>(name.size()), name.data());
  const ImGuiID id = widget_id("seg", "plugin", key);
  if (const std::optional<size_t> pick = segmented(ctx, min, max, id, options, selected, accent)) {
    set_param_value(ctx, name, static_cast<double>(*pick));
  }
}

PillColours toggle_pill_colours(bool on, bool hovered, uint32_t accent) {
  // An active pill looks the same hovered or not.
  if (on) return {selected_fill(accent), selected_outline(accent), selected_text(accent)};
  return {hovered ? theme::kHovered : theme::kNeutral, theme::kOutline,
          hovered ? theme::kText : theme::kMuted};
}

Response toggle_pill(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                     std::string_view name, std::string_view label, bool on, uint32_t accent,
                     const char* tooltip) {
  char key[48];
  std::snprintf(key, sizeof key, "%.*s", static_cast<int>(name.size()), name.data());
  // The track is part of the id, which keeps the same parameter's pills on two tracks apart.
  const Response r = sense_click(widget_id("csw", snapshot.track.c_str(), key), min, max, true);
  const PillColours c = toggle_pill_colours(on, r.hovered, accent);
  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(min, max, c.fill, kPillRounding);
  stroke_rect_inside(p, min, max, c.border, kPillRounding);
  // A pill 18 high gets text of about 10; one 14 high would get 7.8 and is raised to 9.
  const float size = std::clamp(kPillTextShare * (max.y - min.y), kPillTextLeast, kPillTextMost);

  ImFont* font = ctx.fonts.body ? ctx.fonts.body : ImGui::GetFont();
  p.text(font, size, (min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, Align::Center, c.text, label);
  if (r.clicked) {
    // The colours were chosen before this write, so the pill shows its new state once the caller
    // passes the changed `on`.
    set_param_value(ctx, name, on ? 0.0 : 1.0);
  }
  // The "%s" makes a percent sign in the tooltip print as it is.
  if (r.hovered && tooltip) ImGui::SetTooltip("%s", tooltip);
  return r;
}

}  // namespace vq
