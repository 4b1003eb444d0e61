// The Gravik pages' flat buttons and tab strips, the letter-spaced small labels, wrapped paragraphs and
// the level track beside the confidence figure.
#include <algorithm>
#include <cmath>

#include "panels/gravik/gravik_panel.h"
#include "panels/gravik/gravik_style.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/sense.h"

namespace vq {

using namespace gravik_style::widgets;  // the controls' colours and figures

namespace {

// Paints from the Response its caller has already sensed, so the id and hit test stay with the two
// button functions. Lit and hot combine into four looks, except that a button neither lit nor hot
// gets no fill, just the outline and label.
void paint_button(PanelContext& ctx, const Response& r, std::string_view label, bool lit) {
  Painter p(ImGui::GetWindowDrawList());
  const bool hot = r.active();
  if (lit)
    p.fill_rect(r.min, r.max, hot ? kLitHotFill : kLitFill, kButtonRounding);
  else if (hot)
    p.fill_rect(r.min, r.max, kHotFill, kButtonRounding);
  const uint32_t outline = lit ? (hot ? kLitHotOutline : kLitOutline) : (hot ? kLineHot : kLine);
  // The half-pixel inset puts the outline on pixel centres inside the button's rectangle. Calls
  // made straight on the draw list pass colours through straight_alpha, while the Painter calls
  // here take them unconverted.
  p.list()->AddRect(ImVec2(r.min.x + 0.5f, r.min.y + 0.5f), ImVec2(r.max.x - 0.5f, r.max.y - 0.5f),
                    straight_alpha(outline), kButtonRounding, 0, kLineWidth);
  const float size = lit ? kLitTextSize : kTextSize;
  const uint32_t colour = lit ? gv::kAccent : hot ? kLight : gv::kMid;
  p.text(gv::ui_font(ctx), size, (r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f, Align::Center,
         colour, label);
}

}  // namespace

namespace gv {

ImFont* ui_font(const PanelContext& ctx) { return ctx.fonts.button ? ctx.fonts.button : ImGui::GetFont(); }
// Falls through medium_title, heading, the button font and finally ImGui's current font, so a
// missing face changes the look but still yields a font.
ImFont* title_font(const PanelContext& ctx) {
  if (ctx.fonts.medium_title) return ctx.fonts.medium_title;
  return ctx.fonts.heading ? ctx.fonts.heading : ui_font(ctx);
}
ImFont* small_font(const PanelContext& ctx) { return ctx.fonts.small ? ctx.fonts.small : ui_font(ctx); }

}  // namespace gv

// The key goes into the widget id, so buttons sharing one salt, such as those in repeated rows,
// need distinct keys to keep their interaction apart.
Response gravik_button_keyed(PanelContext& ctx, ImVec2 min, ImVec2 max, const char* salt, uint32_t key,
                             std::string_view label, bool lit) {
  const Response r = sense_click(widget_id(salt, "plugin", static_cast<int>(key)), min, max);
  paint_button(ctx, r, label, lit);
  return r;
}

Response gravik_button(PanelContext& ctx, ImVec2 min, ImVec2 max, const char* salt, std::string_view label,
                       bool lit) {
  const Response r = sense_click(widget_id(salt, "plugin", salt), min, max);
  paint_button(ctx, r, label, lit);
  return r;
}

// Returns an index only on the frame a different tab is clicked; the caller has to store it and
// pass it back as selected. Clicking the current tab, or a disabled strip, gives an empty result.
std::optional<size_t> gravik_tabs(PanelContext& ctx, ImVec2 min, ImVec2 max, const char* salt,
                                  std::span<const std::string_view> labels, size_t selected, bool enabled) {
  Painter p(ImGui::GetWindowDrawList());
  p.hline(min.x, max.x, std::round(max.y - kTabRuleRise) + 0.5f, kLineWidth, kLine);
  std::optional<size_t> chosen;
  // The rule is already drawn by now, so an empty strip still shows its line, and the width
  // division below never sees zero.
  if (labels.empty()) return chosen;
  const float w = (max.x - min.x) / static_cast<float>(labels.size());
  for (size_t i = 0; i < labels.size(); ++i) {
    const ImVec2 a(min.x + w * static_cast<float>(i), min.y), b(min.x + w * static_cast<float>(i + 1), max.y);
    const Response r = sense_click(widget_id(salt, "plugin", static_cast<int>(i)), a, b, enabled);
    // A disabled strip shows no selection at all, whatever index was passed.
    const bool sel = enabled && i == selected;
    const uint32_t colour = !enabled ? kTabDisabled : sel ? kLight : r.hovered ? gv::kMid : gv::kDim;
    p.text(gv::ui_font(ctx), kTabTextSize, (a.x + b.x) * 0.5f, (min.y + max.y) * 0.5f - kTabTextRise,
           Align::Center, colour, labels[i]);
    if (sel) p.hline(a.x + kTabMarkInset, b.x - kTabMarkInset, max.y - kTabRuleRise, kLineWidth, gv::kAccent);
    if (enabled && r.clicked && i != selected) chosen = i;
  }
  return chosen;
}

ImVec4 spaced_label(PanelContext& ctx, float x, float y, Align align, std::string_view text,
                    uint32_t colour) {
  Painter p(ImGui::GetWindowDrawList());
  return p.spaced_text(gv::small_font(ctx), kLabelSize, x, y, align, colour, text, kLabelSpacing);
}

// Wraps and optionally draws text, returning its height. With draw false the same loop merely
// measures, so layout and painting agree if given the same font, width and size. Empty text
// returns 0.
float paragraph(PanelContext&, ImFont* font, float x, float y, float width, float size, uint32_t colour,
                std::string_view text, bool draw) {
  width = std::max(width, kParagraphLeast);
  const float scale = size / font->FontSize;
  const float line = kLineHeight * size;
  const char* s = text.data();
  const char* const end = text.data() + text.size();
  float top = y;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 col = straight_alpha(colour);
  int lines = 0;
  while (s < end) {
    const char* cut = font->CalcWordWrapPositionA(scale, s, end, width);
    if (cut == s) ++cut;  // one glyph wider than the width still takes a line
    const char* line_end = cut;
    // ImGui's wrap position can lie beyond a newline, so the line is cut at the first one and the
    // newline itself is skipped. For "a\n\nb" with ample width this gives "a", an empty line and
    // "b": three lines.
    const char* nl = std::find(s, cut, '\n');
    if (nl != cut) line_end = nl, cut = nl + 1;
    // Half the spare line height goes above the glyphs, centring them in the line.
    if (draw) list->AddText(font, size, ImVec2(x, top + (line - size) * 0.5f), col, s, line_end);
    ++lines;
    top += line;
    s = cut;
    while (s < end && *s == ' ') ++s;
  }
  return static_cast<float>(lines) * line;
}

void value_track(ImVec2 min, ImVec2 max, double fraction, uint32_t colour) {
  Painter p(ImGui::GetWindowDrawList());
  const float y = std::round((min.y + max.y) * 0.5f) + 0.5f;
  p.list()->AddLine(ImVec2(min.x, y), ImVec2(max.x, y), straight_alpha(kTrack), kLineWidth);
  // NaN is replaced first because std::clamp would pass it through. On a track from x = 10 to 210,
  // a fraction of 0.25 ends at 60, and 1.7 is held to 210.
  const double f = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
  const float x = min.x + (max.x - min.x) * static_cast<float>(f);
  // A fill no longer than kTrackLeast is left out along with its dot, leaving the bare track.
  if (!(x > min.x + kTrackLeast)) return;
  p.list()->AddLine(ImVec2(min.x, y), ImVec2(x, y), straight_alpha(colour), kFillWidth);
  // The halo reuses the colour's low three bytes with its own alpha, and is drawn before the dot
  // so that the dot sits on top.
  p.list()->AddCircleFilled(
      ImVec2(x, y), kHaloRadius,
      straight_alpha(gv::premul(static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                                static_cast<uint8_t>(colour >> 16), kTrackHaloAlpha)));
  p.list()->AddCircleFilled(ImVec2(x, y), kDotRadius, straight_alpha(colour));
}

void elided_text(PanelContext& ctx, ImFont* font, ImVec2 min, ImVec2 max, std::string_view text, float size,
                 uint32_t colour) {
  (void)ctx;
  Painter p(ImGui::GetWindowDrawList());
  paint_text_elided(p, font, min, max, text, size, colour);
}

void rule_h(float x0, float x1, float y) {
  Painter p(ImGui::GetWindowDrawList());
  p.hline(x0, x1, std::round(y) + 0.5f, kLineWidth, gv::kRule);
}

// Filled as a rectangle exactly one pixel wide: x = 10.4 rounds to 10 and covers 10 to 11.
void rule_v(float x, float y0, float y1) {
  Painter p(ImGui::GetWindowDrawList());
  const float cx = std::round(x) + 0.5f;
  p.fill_rect(ImVec2(cx - 0.5f, y0), ImVec2(cx + 0.5f, y1), gv::kRule);
}

}  // namespace vq
