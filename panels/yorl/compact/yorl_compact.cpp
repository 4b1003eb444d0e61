// The compact view of the Yorl editor.
#include "panels/yorl/compact/yorl_compact.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/yorl/value_texts.h"
#include "engine/yorl/yorl_params.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/yorl/synth/yorl_synth.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_knob.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_style.h"
#include "panels/yorl/yorl_wavetable.h"
#include "panels/yorl/yorl_widgets.h"

namespace vq {

namespace {

using namespace yorl_style;           // the family's shared figures
using namespace yorl_style::compact;  // the compact view's colours and figures

// Lays out the compact editor from the size of its rectangle and handles clicks in the same pass.
// A low body gets a single strip of knobs and returns early; otherwise oscillator cards and a
// filter card fill the upper part, and the macros, joined by amp when the width allows, the lower
// part. Controls are addressed by parameter row: an oscillator's rows repeat every 18 and a
// filter's every 8, so 19 + 18 * n is row 37 for n = 1. The chosen filter and the picker request
// are kept in the panel state between calls.
bool on_row(const PanelContext& ctx, size_t row) {
  return param_value(ctx.store, yorl_param_table()[row].name) > 0.5;
}

// Falls back to index 0 when all three oscillators are off, so callers have a valid card to draw.
size_t first_on(const PanelContext& ctx) {
  for (size_t n = 0; n < 3; ++n)
    if (on_row(ctx, 19 + 18 * n)) return n;
  return 0;
}

std::string upper(std::string s) {
  // toupper is undefined for negative char values, hence the step through unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void yorl_compact_view(PanelContext& ctx, YorlPanelState& st, const YorlLiveView& live, ImVec4 r,
                       const DeviceSnapshot& snapshot) {
  Painter p(ImGui::GetWindowDrawList());
  ImFont* font = yorl_ui_font(ctx.fonts);
  const float W = r.z - r.x, H = r.w - r.y;
  const size_t f = st.selected_filter ? 1 : 0;
  const auto knob = [&](float x, float y, float size, size_t row, std::string_view label, uint32_t colour) {
    yorl_knob(ctx, st, live, x, y, size, snapshot, row, label, colour);
  };
  if (H < kStripBelow) {
    const ImVec4 in = yorl_card(p, font, r, "", "", yc::kAccent);
    const size_t n = first_on(ctx);
    struct K {
      size_t row;
      std::string label;
      uint32_t colour;
    };
    // Ordered by importance, since a narrow strip shows only the front of the list. With the four
    // macros added below it holds eight entries, which the upper bound of m relies on.
    std::vector<K> list = {{21 + 18 * n, "POSITION", yc::kOsc[n]},
                           {30 + 18 * n, "DETUNE", yc::kOsc[n]},
                           {88 + 8 * f, "CUTOFF", yc::kAccent},
                           {89 + 8 * f, "RES", yc::kAccent}};
    for (size_t m = 0; m < 4; ++m) {
      std::string name = yorl_macro_name(snapshot.params, m);
      list.push_back(
          {11 + m, name.empty() ? "M" + std::to_string(m + 1) : upper(name).substr(0, 8), yc::kMacro});
    }
    // The height sets the knob size within its limits, then a share of the width caps it. The
    // inner max keeps that cap from falling under the least size when the strip is very narrow.
    const float k = std::min(std::clamp(H - kStripKnobTrim, kStripKnobLeast, kStripKnobMost),
                             std::max(W * kStripKnobShare - kStripKnobMargin, kStripKnobLeast));
    // Room for 2 knobs still gives 4 and room for 11 gives 8, so list[j] stays inside the eight
    // entries.
    const size_t m = std::clamp<size_t>(static_cast<size_t>(std::floor(W / (k + kStripKnobRoom))), 4, 8);
    const float y = (in.y - kStripTitleRoom + r.w) / 2.0f - kStripKnobRise;
    for (size_t j = 0; j < m; ++j) {
      // Entry 4 is the first macro, so the line falls on the boundary between sound knobs and
      // macros. With m = 4 no macro is shown and no line is drawn.
      if (j == 4) {
        const float x = r.x + 4.0f * W / static_cast<float>(m);
        p.fill_rect(ImVec2(x, r.y + kSeparatorInset), ImVec2(x + kSeparatorWidth, r.w - kSeparatorInset),
                    yc::kLine);
      }
      knob(r.x + (static_cast<float>(j) + 0.5f) * W / static_cast<float>(m), y, k, list[j].row, list[j].label,
           list[j].colour);
    }
    return;
  }
  const bool tall = H > kTallFrom;
  const float s = tall ? kTallKnob : kKnob, b = tall ? kTallMacro : kMacro,
              lower = tall ? kTallLower : kLower;
  const float split = r.w - lower;
  const bool one = W < kOneBelow;
  const size_t c = one ? 1 : 3;
  const float C =
      one ? (W - kGap) * kOneFilterShare : std::clamp(W * kFilterShare, kFilterLeast, kFilterMost);
  // Each oscillator card is followed by one gap and the filter card takes C, so c * (w + kGap) + C
  // adds up to W.
  const float w = (W - C - kGap * static_cast<float>(c)) / static_cast<float>(c);
  for (size_t k = 0; k < c; ++k) {
    // The single-card layout follows the first oscillator that is on, so switching oscillators on
    // or off can change which one the card edits.
    const size_t n = one ? first_on(ctx) : k;
    const float x = r.x + static_cast<float>(k) * (w + kGap);
    const bool on = on_row(ctx, 19 + 18 * n);
    const uint32_t col = on ? yc::kOsc[n] : yc::kDim;
    p.fill_rect(ImVec2(x, r.y), ImVec2(x + w, split - kGap), yc::kCard, card::kRounding);
    stroke_rect_inside(p, ImVec2(x, r.y), ImVec2(x + w, split - kGap), yc::kLine, card::kRounding);
    p.list()->AddLine(ImVec2(x + card::kTopLineInset, r.y + 0.5f),
                      ImVec2(x + w - card::kTopLineInset, r.y + 0.5f),
                      straight_alpha(yorl_alpha(yc::kOsc[n], 25)));
    yorl_lamp(ctx, ImVec4(x + kLampInset, r.y + kLampInset, x + kLampEnd, r.y + kLampEnd), snapshot,
              19 + 18 * n, yc::kOsc[n]);
    // The stored value is a double. Rounding and bounding it to 0..162 before the lookup keeps a
    // negative value from being cast to size_t.
    const double tv = std::round(param_value(ctx.store, yorl_param_table()[20 + 18 * n].name));
    const YorlTableText text = yorl_table_text(st, tv > 0.0 ? static_cast<size_t>(std::min(tv, 162.0)) : 0);
    const Response t = sense_click(yorl_id("yorl_ctable", n), ImVec2(x + kTitleX, r.y + kTitleTop),
                                   ImVec2(x + w - kTitleRight, r.y + kTitleBottom));
    paint_spaced_text(p, font, x + kTitleX, r.y + card::kTitleY, 0,
                      "OSC " + std::to_string(n + 1) + "  \xC2\xB7  " + upper(std::string(text.name)),
                      kCaptionSize, kCaptionSpacing, t.hovered ? yc::kBright : yc::kMiddle);
    if (t.hovered) yorl_hover_text(t, std::string(text.about) + "\nClick to choose a wavetable");
    if (t.clicked) {
      st.picker_open = true;
      st.picker_osc = static_cast<uint8_t>(n);
      st.picker_scroll = 0.0f;
    }
    // v is both the bottom of the wavetable view and the top of the knob row, so a bigger knob
    // size takes its height from the view.
    const float v = split - kGap - kViewGap - (s + kKnobRow);
    yorl_wavetable_view(ctx, st, live,
                        ImVec4(x + card::kInnerSide, r.y + card::kInnerTop, x + w - card::kInnerSide, v), n,
                        col, on);
    const float pitch = std::min((w - card::kSidesTrim) / 3.0f, s + kKnobRoom), mid = x + w / 2.0f;
    const size_t rows[3] = {21 + 18 * n, 29 + 18 * n, 30 + 18 * n};
    const char* labels[3] = {"POSITION", "UNISON", "DETUNE"};
    for (size_t j = 0; j < 3; ++j)
      knob(mid - 1.5f * pitch + (static_cast<float>(j) + 0.5f) * pitch, v + kKnobTop + s / 2.0f, s, rows[j],
           labels[j], col);
  }
  const float cl = r.z - C;
  const ImVec4 in = yorl_card(p, font, ImVec4(cl, r.y, r.z, split - kGap), "", "", yc::kAccent);
  yorl_lamp(ctx, ImVec4(cl + kLampInset, r.y + kLampInset, cl + kLampEnd, r.y + kLampEnd), snapshot,
            86 + 8 * f, yc::kAccent);
  const Response ft = sense_click(yorl_id("yorl_cfilter", 0), ImVec2(cl + kTitleX, r.y + kTitleTop),
                                  ImVec2(cl + kFilterTitleRight, r.y + kTitleBottom));
  paint_spaced_text(p, font, cl + kTitleX, r.y + card::kTitleY, 0, f == 0 ? "FILTER 1" : "FILTER 2",
                    kCaptionSize, kCaptionSpacing, ft.hovered ? yc::kBright : yc::kMiddle);
  yorl_hover_text(ft, "Click to show the other filter");
  // f was read at the top, so the rest of this call still draws the old filter with its own rows;
  // the other one appears on the next call.
  if (ft.clicked) st.selected_filter = f == 0 ? 1 : 0;
  yorl_param_dropdown(
      ctx,
      ImVec4(std::max(r.z - kTypeLeft, cl + kTypeLeast), r.y + kTypeTop, r.z - kTypeRight, r.y + kTypeBottom),
      snapshot, 87 + 8 * f);
  const ImVec4 graph(in.x, in.y, in.z, in.w - (s + kKnobRow));
  yorl_filter_graph(ctx, st, live, graph, f, 1);
  const uint32_t fc = on_row(ctx, 86 + 8 * f) ? yc::kAccent : yc::kDim;
  const float fp = std::min((in.z - in.x) / 2.0f, s + kKnobRoom), fm = (in.x + in.z) / 2.0f;
  knob(fm - fp / 2.0f, graph.w + kKnobTop + s / 2.0f, s, 88 + 8 * f, "CUTOFF", fc);
  knob(fm + fp / 2.0f, graph.w + kKnobTop + s / 2.0f, s, 89 + 8 * f, "RES", fc);

  const float A = std::min(W * kAmpShare, kAmpMost);
  // With one oscillator card there is no amp card, so the macros take the full width.
  const ImVec4 macros(r.x, split, one ? r.z : r.z - A - kGap, r.w);
  const ImVec4 mi = yorl_card(p, font, macros, "", "MACROS", yc::kMacro);
  yorl_macro_row(ctx, st.mod_drag_active ? 1 : 0, st.mod_drag_source, live,
                 ImVec4(mi.x, mi.y - kMacroRise, mi.z, mi.w), snapshot, b);
  if (!one) {
    const ImVec4 ai = yorl_card(p, font, ImVec4(r.z - A, split, r.z, r.w), "", "AMP", yc::kAmp);
    // Row 103 is left out between ATTACK and DECAY, and LEVEL comes from row 0. Rows and labels
    // are paired by position, so both arrays must change together.
    const size_t rows[5] = {102, 104, 105, 106, 0};
    const char* labels[5] = {"ATTACK", "DECAY", "SUSTAIN", "RELEASE", "LEVEL"};
    const float ap = std::min((ai.z - ai.x) / 5.0f, b + kAmpKnobRoom), am = (ai.x + ai.z) / 2.0f;
    for (size_t j = 0; j < 5; ++j)
      knob(am - 2.5f * ap + (static_cast<float>(j) + 0.5f) * ap,
           ai.y + kAmpKnobTop + (b - kAmpKnobShrink) / 2.0f, b - kAmpKnobShrink, rows[j], labels[j],
           yc::kAmp);
  }
}

}  // namespace vq
