// The MOD page: the sources strip, the source editor card, the source detail, every connection and the
// destination picker laid over them.
#include "panels/yorl/modview/mod_page.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "engine/yorl/value_texts.h"
#include "engine/yorl/yorl_params.h"
#include "panels/draw/painter.h"
#include "panels/param/access.h"
#include "panels/yorl/names/yorl_names.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_knob.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_press_drag.h"
#include "panels/yorl/yorl_style.h"
#include "panels/yorl/yorl_widgets.h"

namespace vq {
namespace {

using namespace yorl_style;            // the family's shared figures
using namespace yorl_style::mod_page;  // the page's colours and figures

// Lays out and draws the MOD page from one selected source number kept in state.mod_source. The
// page settles that number first, sizes its columns, then draws the strip, the editor, the detail
// and the connections, with the picker last. Clicks in the strip, on a connection or on an editor
// tab write a new number into the state. The editor returns the source it really showed, so the
// detail and the picker below it follow a tab change at once. Sources 1 to 4 are envelopes, 5 to 8
// LFOs and 15 to 18 macros; others get an explanatory card.
bool pointer_in(ImVec4 r) {
  return ImGui::IsMouseHoveringRect(ImVec2(r.x, r.y), ImVec2(r.z, r.w)) &&
         ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
}

// Updates a scroll offset in place and must run before rows are positioned from it. The overflow
// must not be negative, as the clamp needs its upper bound at or above zero; both callers ensure
// this with a max. When the content fits, overflow is 0 and an old offset falls back to 0.
void scroll(float& offset, float overflow, ImVec4 area) {
  if (overflow > 0.0f && pointer_in(area)) offset -= ImGui::GetIO().MouseWheel * kWheelStep;
  // std::clamp lets NaN through, because its comparisons are false, so the offset is reset first.
  if (std::isnan(offset)) offset = 0.0f;
  offset = std::clamp(offset, 0.0f, overflow);
}

// Picks the first source, in the strip's order and not in connection order, that drives something.
// A source used merely as a `via` doesn't count. With no connections the result is 1, the first
// envelope.
uint64_t default_source(const YorlLiveRecord& live) {
  for (const YorlSourceGroup& g : yorl_source_groups())
    for (const uint64_t s : g.sources)
      for (const ModRow& m : live.rows)
        if (m.src == s) return s;
  return 1;
}

void sources_strip(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                   bool compact, uint64_t selected) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  ImFont* font = yorl_ui_font(ctx.fonts);
  const ImVec4 in =
      yorl_card(p, font, rect, "", compact ? "SOURCES" : "SOURCES  \xC2\xB7  DRAG ONTO A KNOB", yc::kLfo);
  const float G = compact ? 0.0f : kGroupHeading;
  // The height left after the four headings is shared among 22 rows. In compact mode there are no
  // headings, so 440 pixels give 20 a row before the limits apply. The 22 and the 4 must match the
  // groups drawn below, or the overflow comes out wrong.
  float P = std::clamp((in.w - in.y - 4.0f * G) / 22.0f, kRowLeast, kRowMost);
  if (std::isnan(P)) P = kRowLeast;
  // This is above zero when the rows can't shrink further and kRowLeast makes them taller than the
  // card.
  const float overflow = std::max(22.0f * P + 4.0f * G - (in.w - in.y), 0.0f);
  scroll(state.strip_scroll, overflow, in);
  list->PushClipRect(ImVec2(in.x - kClipOutsetX, in.y - kClipOutsetY),
                     ImVec2(in.z + kClipOutsetX, in.w + kClipOutsetY), true);
  float y = in.y - state.strip_scroll;
  const auto dragged = state.dragged_source();
  for (const YorlSourceGroup& g : yorl_source_groups()) {
    if (G > 0.0f) {
      paint_spaced_text(p, font, in.x + kGroupTextX, y + kGroupTextY, 0, g.name, kGroupTextSize,
                        kGroupTextSpacing, yc::kDim);
      y += G;
    }
    for (const uint64_t s : g.sources) {
      // `y` moves on before the visibility test, so a row that is skipped still takes up its place
      // and those after it don't shift.
      const float top = y;
      y += P;
      const float bottom = top + P - kRowGap;
      // Skipped rows don't reach yorl_press_drag either, so a row outside the card takes no
      // presses.
      if (top > in.w || bottom < in.y) continue;
      const float cy = (top + bottom) / 2.0f;
      const uint32_t c = yorl_source_color(s);
      int uses = 0;
      // A connection counts once even if the source is both its `src` and its `via`.
      for (const ModRow& m : live.rows) uses += (m.src == s || m.via == s) ? 1 : 0;
      const bool sel = s == selected;
      // The press area is cut to the card, so the hidden part of a half-scrolled row can't take a
      // click meant for whatever lies above or below the strip.
      const PressDrag pd = yorl_press_drag(yorl_id("yorl_modsrc", s), ImVec2(in.x, std::max(top, in.y)),
                                           ImVec2(in.z, std::min(bottom, in.w)));
      const bool being_dragged = dragged && dragged->source == s;
      p.fill_rect(ImVec2(in.x, top), ImVec2(in.z, bottom),
                  sel ? yorl_toward(yc::kControl, c, kSelectedTint)
                      : ((pd.r.hovered || being_dragged) ? yc::kControlHot : yc::kControl),
                  kRowRounding);
      if (sel)
        list->AddRect(ImVec2(in.x + kOutlineInset, top + kOutlineInset),
                      ImVec2(in.z - kOutlineInset, bottom - kOutlineInset),
                      straight_alpha(yorl_alpha(c, 204)), kRowRounding, 0, kSelectedOutline);
      p.fill_rect(ImVec2(in.x, top + kTagInset), ImVec2(in.x + kTagWidth, bottom - kTagInset),
                  uses > 0 ? c : yorl_alpha(c, 63), kTagRounding);
      p.text(font, compact ? kCompactNameSize : kNameSize, in.x + kNameX, cy, Align::Left,
             sel ? yc::kBright : (uses > 0 ? yorl_toward(c, yc::kBright, kUsedNameTint) : yc::kMiddle),
             yorl_mod_source_name(s));
      // Macros show their level without live data, while the other sources need it.
      if (live.live || (s >= 15 && s <= 18)) {
        const float bx0 = compact ? in.z - kCompactBarRight : in.z - kBarRight,
                    bw = compact ? kCompactBarWidth : kBarWidth;
        p.fill_rect(ImVec2(bx0, cy - kBarHalf), ImVec2(bx0 + bw, cy + kBarHalf), yc::kWell, kBarRounding);
        const float v = live.values[s];
        if (yorl_source_bipolar(s)) {
          // A bipolar source's bar grows from the middle towards its sign. With bw at 40, a value
          // of -0.5 fills the 10 pixels left of the centre; at 0 there is nothing to fill and the
          // bar is left out.
          const float m = bx0 + bw / 2.0f, e = m + std::clamp(v, -1.0f, 1.0f) * bw / 2.0f;
          if (e != m)
            p.fill_rect(ImVec2(std::min(m, e), cy - kBarHalf), ImVec2(std::max(m, e), cy + kBarHalf), c,
                        kBarRounding);
        } else if (v > 0.0f) {
          p.fill_rect(ImVec2(bx0, cy - kBarHalf), ImVec2(bx0 + std::clamp(v, 0.0f, 1.0f) * bw, cy + kBarHalf),
                      c, kBarRounding);
        }
      }
      if (uses > 0) {
        list->AddCircleFilled(ImVec2(in.z - kUsesX, cy), kUsesRadius, straight_alpha(yorl_alpha(c, 45)));
        char num[16];
        std::snprintf(num, sizeof num, "%d", uses);
        p.text(ctx.fonts.mono ? ctx.fonts.mono : font, kUsesSize, in.z - kUsesX, cy, Align::Center,
               yorl_toward(c, yc::kPale, kUsesTint), num);
      }
      // Selecting a source also closes the picker, which was opened for the previous one. The
      // caller has already copied the selection, so the page turns to the new source in the next
      // frame.
      if (pd.click) {
        state.mod_source = static_cast<uint8_t>(s);
        state.dest_picker_open = false;
      }
      // The source is stored in the state together with the centre of its row. Later frames read
      // it back through dragged_source(), which keeps this row lit while the drag lasts.
      if (pd.drag_start) state.set_dragged_source(YorlDraggedSource{s, (in.x + in.z) / 2.0f, cy});
      if (pd.r.hovered && !pd.r.dragged) {
        const std::string name = yorl_mod_source_name(s);
        if (uses > 0) {
          ImGui::SetTooltip(
              "%s \xC2\xB7 goes to %d\nClick to see where it goes \xC2\xB7 drag it onto any knob to "
              "modulate that knob",
              name.c_str(), uses);
        } else {
          ImGui::SetTooltip(
              "%s\nClick to see where it goes \xC2\xB7 drag it onto any knob to modulate that knob",
              name.c_str());
        }
      }
    }
  }
  list->PopClipRect();
}

void connections(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                 uint64_t selected) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  ImFont* font = yorl_ui_font(ctx.fonts);
  char label[64];
  std::snprintf(label, sizeof label, "ALL CONNECTIONS  \xC2\xB7  %zu OF 32", live.rows.size());
  const ImVec4 in = yorl_card(p, font, rect, "", label, yc::kMiddle);
  const size_t n = live.rows.size();
  // The empty case returns before the clip rects are pushed, so it has none to pop.
  if (n == 0) {
    ImGui::PushStyleColor(ImGuiCol_Text, straight_alpha(yc::kDim));
    ImGui::SetCursorScreenPos(ImVec2(in.x + kEmptyInset, in.y + kEmptyTop));
    ImGui::PushTextWrapPos(in.x + kEmptyInset + (in.z - in.x - kEmptyTrim));
    ImGui::TextUnformatted(
        "Nothing is modulated yet. Pick a source on the left and add a destination, or drag a source onto "
        "any knob.");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    return;
  }
  // Rows have a fixed pitch here, so the overflow is their total height less the card's, held at
  // zero when they fit.
  scroll(state.connections_scroll, std::max(static_cast<float>(n) * kConnectionPitch - (in.w - in.y), 0.0f),
         in);
  list->PushClipRect(ImVec2(in.x, in.y), ImVec2(in.z, in.w), true);
  // The draw list's own clip affects painting alone. ImGui's clip also limits hit testing, so rows
  // scrolled out of the card don't react to the pointer. They are popped in reverse order below.
  ImGui::PushClipRect(ImVec2(in.x, in.y), ImVec2(in.z, in.w), true);
  for (size_t i = 0; i < n; ++i) {
    const ModRow& m = live.rows[i];
    const float top = in.y + kConnectionPitch * static_cast<float>(i) - state.connections_scroll;
    if (top > in.w || top + kConnectionPitch < in.y) continue;
    const uint32_t c = yorl_source_color(m.src);
    // The id comes from the connection's slot, not its position in the list, so it doesn't depend
    // on how many rows stand before it.
    const Response r =
        sense_click(yorl_id("mx_row", m.slot), ImVec2(in.x, top), ImVec2(in.z, top + kConnectionHeight));
    p.fill_rect(ImVec2(in.x, top), ImVec2(in.z, top + kConnectionHeight),
                m.src == selected ? yorl_toward(yc::kControl, c, kSelectedConnectionTint)
                                  : (r.hovered ? yc::kControlHot : yorl_alpha(yc::kControl, 153)),
                kRowRounding);
    list->AddCircleFilled(ImVec2(in.x + kDotX, top + kLineY), kDotRadius, straight_alpha(c));
    std::string from = yorl_mod_source_name(m.src);
    if (m.via != 0) from += " \xC3\x97 " + yorl_mod_source_name(m.via);
    // Painting returns the text's box, and its right edge `z` places the arrow, whose box in turn
    // places the destination. The destination gets whatever width is left and is cut to it.
    const ImVec4 st = p.text(font, kConnectionTextSize, in.x + kFromX, top + kLineY, Align::Left,
                             yorl_toward(c, yc::kBright, kFromTint), from);
    const ImVec4 ar = p.text(font, kConnectionTextSize, st.z + kArrowGap, top + kLineY, Align::Left, yc::kDim,
                             "\xE2\x86\x92");
    const std::string dest = yorl_param_display_name(m.dst);
    if (!dest.empty())
      paint_text_cut(p, font, ImVec2(ar.z + kArrowGap, top + kDestTop),
                     ImVec2(in.z - kConnectionRight, top + kDestBottom), dest, kConnectionTextSize,
                     yc::kBright);
    // The marker shows what the connection contributes now: amount times source, times `via` if
    // there is one. An amount of 0.5 with a source at 0.8 and a via at 0.5 gives 0.2.
    float live_pos = static_cast<float>(m.amt) * live.values[m.src];
    if (m.via != 0) live_pos *= live.values[m.via];
    paint_amount_bar(p, ImVec4(in.x + kFromX, top + kAmountTop, in.z - kAmountRight, top + kAmountBottom),
                     static_cast<float>(m.amt), c, true, live.live, live_pos);
    p.text(ctx.fonts.mono ? ctx.fonts.mono : font, kAmountTextSize, in.z - kConnectionRight,
           top + kAmountTextY, Align::Right, yc::kMiddle, yorl_mod_amount_text(m.dst, m.amt));
    yorl_hover_text(r, "Click to open its source");
    if (r.clicked) {
      // The row opens its main source; a `via` has to be chosen in the strip.
      state.mod_source = static_cast<uint8_t>(m.src);
      state.dest_picker_open = false;
    }
  }
  ImGui::PopClipRect();
  list->PopClipRect();
}

}  // namespace

// Takes the page's rect and splits it into strip, middle column and an optional connections
// column. The order of the calls is also the painting order, and the editor must come before the
// detail because its return value feeds it.
void yorl_mod_page(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                   const DeviceSnapshot& snapshot) {
  // The default is stored, not worked out anew per frame, so the selection stays put when
  // connections are added or removed later.
  if (!state.mod_source) state.mod_source = static_cast<uint8_t>(default_source(live));
  // This copy holds for the whole frame. A click in the strip changes the state but not what the
  // remaining parts of this frame are given, apart from what the editor returns.
  const uint64_t resolved = *state.mod_source;
  const float x0 = rect.x, y0 = rect.y, x1 = rect.z, y1 = rect.w, W = x1 - x0, H = y1 - y0;
  const bool compact = H < kCompactBelowHeight || W < kCompactBelowWidth;
  const float S = compact ? kCompactStripWidth : kStripWidth;
  // On a narrow page R is 0, which drops the connections column and lets the middle column run to
  // the right edge.
  const float R =
      W >= kConnectionsFrom ? std::clamp(kConnectionsShare * W, kConnectionsLeast, kConnectionsMost) : 0.0f;
  const float mx0 = x0 + S + kCardGap, mx1 = R > 0.0f ? x1 - (R + kCardGap) : x1;
  float n = 0.0f;
  for (const ModRow& m : live.rows) n += m.src == resolved ? 1.0f : 0.0f;
  // A source without connections is treated as having one, so the detail card keeps a usable
  // height.
  if (n == 0.0f) n = 1.0f;
  // Outside compact mode the detail asks for height per connection, up to a share of the page, and
  // the editor gets the rest. The outer max then guards the editor's own least share, even if the
  // detail ends up smaller than it asked for.
  const float E =
      compact
          ? kCompactEditorShare * H
          : std::max(H - std::min(kDetailBase + kDetailPerConnection * n, kDetailShareMost * H) - kCardGap,
                     kEditorShareLeast * H);
  sources_strip(ctx, state, live, ImVec4(x0, y0, x0 + S, y1), compact, resolved);
  // `shown` differs from `resolved` in the frame in which a tab is clicked. Passing `resolved` on
  // would show one source's graph above another's connections for that frame.
  const uint64_t shown =
      yorl_source_editor(ctx, state, live, ImVec4(mx0, y0, mx1, y0 + E), snapshot, resolved);
  if (y1 - (y0 + E + kCardGap) > kDetailLeast)
    yorl_source_detail(ctx, state, live, ImVec4(mx0, y0 + E + kCardGap, mx1, y1), shown);
  if (R > 0.0f) connections(ctx, state, live, ImVec4(x1 - R, y0, x1, y1), resolved);
  // Drawn last so that it lies over the editor, the detail and the connections. It starts at the
  // middle column, which leaves the strip in view and clickable.
  if (state.dest_picker_open)
    yorl_destination_picker(ctx, state, live.rows, ImVec4(mx0, y0, x1, y1), snapshot.track, shown);
}

namespace {

// The source editor's card: where it is drawn and with what.
struct SourceCard {
  // Built on the stack by yorl_source_editor for a single call. It refers to that function's
  // painter instead of owning one, so it must not be kept beyond the call.
  ImDrawList* list;
  Painter& p;
  ImFont* font;
  float x0, y0, x1, y1;
  float h;  // inner height
};

// The routes of source d, right-aligned after the tabs when they fit.
void routed_caption(const SourceCard& sc, const YorlLiveRecord& live, uint64_t d, float tabs_right,
                    bool amp) {
  ImDrawList* list = sc.list;
  Painter& p = sc.p;
  ImFont* font = sc.font;
  const float x1 = sc.x1, y0 = sc.y0, y1 = sc.y1;
  std::string names;
  for (const ModRow& m : live.rows) {
    if (m.src != d) continue;
    const std::string dn = yorl_param_display_name(m.dst);
    // Destinations without a display name are left out, so a source whose targets all lack one
    // reads as not routed.
    if (dn.empty()) continue;
    if (!names.empty()) names += ", ";
    names += dn;
  }
  // The first envelope gets its fixed text whether or not it has connections, since `amp` is
  // tested first.
  const std::string text =
      amp ? "SHAPES EVERY NOTE'S LEVEL" : (names.empty() ? "NOT ROUTED YET" : "\xE2\x86\x92 " + names);
  const uint32_t colour = (!amp && names.empty()) ? yc::kDim : yorl_source_color(d);
  // The caption is either shown whole or left out. The spacing is counted per byte, so the
  // three-byte arrow measures a little wider than it is, which errs towards leaving the caption
  // out.
  const float room = (x1 - kCaptionRight) - (tabs_right + kCaptionGap);
  if (room <= spaced_text_width(font, text, kCaptionMeasureSize, 0.0f) +
                  kCaptionSpacing * static_cast<float>(text.size()))
    return;
  list->PushClipRect(ImVec2(tabs_right + kCaptionGap, y0 + kCaptionClipTop), ImVec2(x1, y1), true);
  paint_spaced_text(p, font, x1 - kCaptionRight, y0 + kCaptionY, 2, text, kCaptionSize, kCaptionSpacing,
                    colour);
  list->PopClipRect();
}

// The four envelopes: tabs, graph and the eight knobs; gives the source shown.
uint64_t envelope_editor(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live,
                         const SourceCard& sc, const DeviceSnapshot& snapshot, uint64_t s) {
  const float x0 = sc.x0, y0 = sc.y0, x1 = sc.x1, y1 = sc.y1, h = sc.h;
  // The tab follows the selected source: source 3 opens tab 2. This runs before the tabs are
  // drawn, so a selection made elsewhere on the page shows here too.
  state.env_tab = static_cast<uint8_t>(s - 1);
  const float tr = x0 + kTabsLeft + std::min(kEnvTabsShare * (x1 - x0), kEnvTabsMost);
  static constexpr std::string_view kTabs[4] = {"AMP ENV", "ENV 2", "ENV 3", "ENV 4"};
  std::array<float, 4> act{};
  for (size_t i = 0; i < 4; ++i) act[i] = live.live ? live.values[i + 1] : 0.0f;
  if (const auto t = yorl_tabs(ctx, ImVec4(x0 + kTabsLeft, y0 + kTabsTop, tr, y0 + kTabsBottom),
                               yorl_id("yorl_env", 0), kTabs, state.env_tab, act)) {
    // Both fields are written together. If the source stayed behind, the line above would turn the
    // tab back in the next frame.
    state.env_tab = static_cast<uint8_t>(*t);
    state.mod_source = static_cast<uint8_t>(*t + 1);
  }
  // Keeps the index within the four envelopes, and so the rows computed from it within their
  // block.
  const size_t e = std::min<size_t>(state.env_tab, 3);
  routed_caption(sc, live, e + 1, tr, e == 0);
  const float k = std::clamp(kKnobShare * h, kEnvKnobLeast, kEnvKnobMost);
  // The graph ends where the knob row begins, and the knobs are placed from its bottom edge `g.w`,
  // so a change to the knob size moves both.
  const ImVec4 g(x0 + card::kInnerSide, y0 + card::kInnerTop, x1 - card::kInnerSide,
                 (y1 - card::kInnerBottom) - kKnobRowRoom - k);
  yorl_env_graph(ctx, state, live, g, snapshot.track, e, true);
  static constexpr std::string_view kLabels[8] = {"ATTACK",  "HOLD",    "DECAY",   "SUSTAIN",
                                                  "RELEASE", "A CURVE", "D CURVE", "R CURVE"};
  const float slot = (x1 - x0 - card::kSidesTrim) / 8.0f;
  const YorlPictureGroup group(ctx);
  for (size_t i = 0; i < 8; ++i) {
    const float z = i < 5 ? k : std::round(kCurveKnobShare * k);
    // The three curve knobs are smaller, and the extra (k - z) / 2 lowers them so the bottoms line
    // up. With k = 48 and z = 32 the centre drops from 24 to 32, and both sizes end 48 below the
    // row's top.
    yorl_knob(ctx, state, live, x0 + card::kInnerSide + (static_cast<float>(i) + 0.5f) * slot,
              g.w + kKnobRowTop + k / 2.0f + (k - z) / 2.0f, z, snapshot, 102 + 8 * e + i, kLabels[i],
              i < 5 ? yc::kAmp : yc::kMiddle);
  }
  // Returns the source of the tab now open, which may no longer be the `s` passed in.
  return e + 1;
}

// The LFO's eight shape buttons.
void lfo_shapes(PanelContext& ctx, const SourceCard& sc, size_t l, size_t base) {
  ImDrawList* list = sc.list;
  Painter& p = sc.p;
  ImFont* font = sc.font;
  const float x0 = sc.x0, y0 = sc.y0, x1 = sc.x1;
  const auto table = yorl_param_table();
  p.fill_rect(ImVec2(x0 + card::kInnerSide, y0 + card::kInnerTop),
              ImVec2(x1 - card::kInnerSide, y0 + kShapesBottom), yc::kWell, kShapesRounding);
  list->AddRect(ImVec2(x0 + kShapesOutlineSide, y0 + kShapesOutlineTop),
                ImVec2(x1 - kShapesOutlineSide, y0 + kShapesOutlineBottom), straight_alpha(yc::kLine),
                kShapesRounding, 0, kShapeOutline);
  const double sv = param_value(ctx.store, table[base].name);
  // Rounds to the nearest button; zero, negative values and NaN choose the first.
  const int present = sv > 0.0 ? static_cast<int>(std::round(sv)) : 0;
  static constexpr std::string_view kShapes[8] = {"Sine",   "Tri",   "Saw up", "Saw down",
                                                  "Square", "S & H", "Smooth", "Steps"};
  const float w = (x1 - x0 - card::kSidesTrim) / 8.0f;
  // The choice is held back until the loop ends, so the eight buttons are drawn against the same
  // present shape.
  std::optional<int> write;
  for (int i = 0; i < 8; ++i) {
    const ImVec2 a(x0 + card::kInnerSide + static_cast<float>(i) * w + kShapeGap, y0 + kShapeTop);
    const ImVec2 b(x0 + card::kInnerSide + static_cast<float>(i + 1) * w - kShapeGap, y0 + kShapeBottom);
    const Response r = sense_click(yorl_id("yorl_lfo_shape", l * 8 + static_cast<size_t>(i)), a, b);
    uint32_t tc = yc::kMiddle;
    if (i == present) {
      p.fill_rect(a, b, yorl_alpha(yc::kLfo, 40), kShapeRounding);
      list->AddRect(ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f),
                    straight_alpha(yorl_alpha(yc::kLfo, 140)), kShapeRounding, 0, kShapeOutline);
      tc = kShapeChosen;
    } else if (r.hovered) {
      p.fill_rect(a, b, yc::kControl, kShapeRounding);
      tc = yc::kBright;
    }
    p.text(font, kShapeTextSize, (a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, Align::Center, tc, kShapes[i]);
    // Clicking the shape already chosen writes nothing, which avoids a needless parameter change.
    if (r.clicked && i != present) write = i;
  }
  if (write) yorl_set_param(ctx, base, static_cast<double>(*write));
}

// The four LFOs: tabs, shapes, graph, knobs, sync and the two latches; gives the source shown.
uint64_t lfo_editor(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live,
                    const SourceCard& sc, const DeviceSnapshot& snapshot, uint64_t s) {
  Painter& p = sc.p;
  ImFont* font = sc.font;
  const float x0 = sc.x0, y0 = sc.y0, x1 = sc.x1, y1 = sc.y1, h = sc.h;
  const auto table = yorl_param_table();
  // Same arrangement as the envelopes, with sources 5 to 8 standing for tabs 0 to 3.
  state.lfo_tab = static_cast<uint8_t>(s - 5);
  const float tr = x0 + kTabsLeft + std::min(kLfoTabsShare * (x1 - x0), kLfoTabsMost);
  static constexpr std::string_view kTabs[4] = {"LFO 1", "LFO 2", "LFO 3", "LFO 4"};
  std::array<float, 4> act{};
  // An LFO swings below zero, so the tab's activity takes the magnitude: -0.8 lights it as much as
  // 0.8.
  for (size_t i = 0; i < 4; ++i) act[i] = live.live ? std::abs(live.values[i + 5]) : 0.0f;
  if (const auto t = yorl_tabs(ctx, ImVec4(x0 + kTabsLeft, y0 + kTabsTop, tr, y0 + kTabsBottom),
                               yorl_id("yorl_lfo", 0), kTabs, state.lfo_tab, act)) {
    state.lfo_tab = static_cast<uint8_t>(*t);
    state.mod_source = static_cast<uint8_t>(*t + 5);
  }
  const size_t l = std::min<size_t>(state.lfo_tab, 3);
  routed_caption(sc, live, l + 5, tr, false);
  // Must agree with the row layout in yorl_lfo_graph, which computes the same base for its curve
  // and step handles.
  const size_t base = 134 + 25 * l;
  // Shape selector.
  lfo_shapes(ctx, sc, l, base);
  const float k = std::clamp(kKnobShare * h, kLfoKnobLeast, kLfoKnobMost);
  const ImVec4 g(x0 + card::kInnerSide, y0 + kLfoGraphTop, x1 - card::kInnerSide,
                 (y1 - card::kInnerBottom) - kKnobRowRoom - k);
  yorl_lfo_graph(ctx, state, live, g, snapshot.track, l);
  // The sync column takes a share of the inner width, up to kSyncMost, at the right edge. `xs` is
  // its left side, and the knobs get what remains to the left of it.
  const float t = g.w + kKnobRowTop, iw = x1 - x0 - card::kSidesTrim,
              c = std::min(kSyncShare * iw, kSyncMost), xs = x1 - card::kInnerSide - c;
  std::array<std::pair<size_t, std::string_view>, 5> kept_knobs{};
  size_t n_knobs = 0;
  // The rate knob appears while the sync parameter is below 0.5. Otherwise the row has four knobs,
  // which is why their count is kept apart from the array's size.
  if (param_value(ctx.store, table[base + 2].name) < 0.5) kept_knobs[n_knobs++] = {base + 1, "RATE"};
  kept_knobs[n_knobs++] = {base + 5, "PHASE"};
  kept_knobs[n_knobs++] = {base + 6, "FADE IN"};
  kept_knobs[n_knobs++] = {base + 7, "SMOOTH"};
  kept_knobs[n_knobs++] = {base + 8, "STEPS"};
  const std::span<const std::pair<size_t, std::string_view>> knobs(kept_knobs.data(), n_knobs);
  const float a = x0 + card::kInnerSide, b = xs - kSyncGap, nk = static_cast<float>(knobs.size());
  // The knobs share the width but don't spread beyond k + kKnobRoom, and the group stays centred.
  // Four slots of 60 around a middle of 200 put the centres at 110, 170, 230 and 290.
  const float slot = std::min((b - a) / nk, k + kKnobRoom);
  const YorlPictureGroup group(ctx);
  for (size_t i = 0; i < knobs.size(); ++i) {
    yorl_knob(ctx, state, live, (a + b) / 2.0f - nk * slot / 2.0f + (static_cast<float>(i) + 0.5f) * slot,
              t + kLfoKnobDrop + k / 2.0f, k, snapshot, knobs[i].first, knobs[i].second, yc::kLfo);
  }
  paint_spaced_text(p, font, xs, t + kSyncLabelY, 0, "SYNC", kCaptionSize, kCaptionSpacing, yc::kDim);
  yorl_param_dropdown(ctx, ImVec4(xs + kSyncPickLeft, t - kSyncPickTop, xs + c, t + kSyncPickBottom),
                      snapshot, base + 2);
  // The two latches split the sync column evenly with a gap between them, so their outer edges
  // match the column's.
  yorl_latch(ctx, ImVec4(xs, t + kLatchTop, xs + (c - kLatchGap) / 2.0f, t + kLatchBottom), snapshot,
             base + 3, "RETRIG", yc::kLfo);
  yorl_latch(ctx, ImVec4(xs + (c - kLatchGap) / 2.0f + kLatchGap, t + kLatchTop, xs + c, t + kLatchBottom),
             snapshot, base + 4, "POLY", yc::kLfo);
  return l + 5;
}

// A macro: its one knob and what it moves.
void macro_editor(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, const SourceCard& sc,
                  const DeviceSnapshot& snapshot, uint64_t s) {
  const float x0 = sc.x0, y0 = sc.y0, x1 = sc.x1, y1 = sc.y1, h = sc.h;
  // Sources 15 to 18 become 1 to 4, which gives parameter rows 11 to 14 for the knob below.
  const size_t m = s - 14;
  const float size = std::clamp(kMacroKnobShare * h, kMacroKnobLeast, kMacroKnobMost);
  yorl_knob(ctx, state, live, (x0 + x1) / 2.0f,
            (y0 + card::kInnerTop + y1 - card::kInnerBottom) / 2.0f - kMacroKnobRise, size, snapshot, 10 + m,
            "", yc::kMacro);
  // The text needs room under the knob, so a low card leaves it out.
  if (h > kMacroTextFrom) {
    int n = 0;
    // Connections that use the macro as a `via` are not in this count, as it looks at `src` alone.
    for (const ModRow& r : live.rows) n += r.src == s ? 1 : 0;
    char text[200];
    if (n == 0) {
      std::snprintf(
          text, sizeof text,
          "Turns nothing yet. Add a destination below, then this one knob moves all of them at once.");
    } else {
      std::snprintf(text, sizeof text,
                    "One knob that moves %d %s at once. Map it to a hardware knob (right-click "
                    "\xE2\x86\x92 MIDI learn) or "
                    "automate it.",
                    n, n == 1 ? "control" : "controls");
    }
    ImGui::PushStyleColor(ImGuiCol_Text, straight_alpha(yc::kMiddle));
    ImGui::SetCursorScreenPos(ImVec2(x0 + kMacroTextInset, y0 + card::kInnerTop + h / 2.0f + kMacroTextDrop));
    ImGui::PushTextWrapPos(x0 + kMacroTextInset + (x1 - x0 - kMacroTextTrim));
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
}

// Any other source: its level, what it is, and its value now.
void source_about(const SourceCard& sc, const YorlLiveRecord& live, uint64_t s) {
  Painter& p = sc.p;
  ImFont* font = sc.font;
  const float x0 = sc.x0, y0 = sc.y0, x1 = sc.x1, h = sc.h;
  // Covers the sources that have neither an editor nor a macro knob. A number missing from the
  // table simply gets no paragraph, while its level bar and readout are still drawn.
  static constexpr std::pair<uint64_t, const char*> kAbout[] = {
      {9,
       "How hard each note is struck. Soft notes send 0, the hardest send 1: route it to the cutoff or "
       "level so "
       "playing harder sounds brighter or louder."},
      {10,
       "Where the note sits on the keyboard, low to high. Route it to the cutoff so high notes stay as "
       "bright as "
       "low ones."},
      {11,
       "Pressing harder into a key you are already holding. Good for vibrato or opening a filter "
       "mid-note."},
      {12,
       "The modulation wheel on your keyboard. Classic for vibrato depth or a filter sweep you ride by "
       "hand."},
      {13, "The pitch-bend wheel, used as a source: bend can open the filter as well as move the pitch."},
      {14, "A new random value at the start of every note: no two notes quite the same."},
      {19, "A slow, never-repeating wander. Its speed is Chaos Rate on the FX page."},
      {20, "Follows the loudness of the sound itself: louder playing pushes harder."},
      {21, "Per-note pressure from an MPE controller."},
      {22, "Per-note slide (up and down the key) from an MPE controller."}};
  // The index is held to the last entry of the live values, and without live data the bar rests at
  // zero.
  const float v = live.live ? live.values[std::min<uint64_t>(s, kYorlSources - 1)] : 0.0f;
  // The bar keeps a least height on a low card. The readout is placed from this same bottom edge,
  // so the two stay level.
  const float track_bottom = y0 + kLevelTop + std::max(h - kLevelTrim, kLevelLeast);
  paint_level_bar(p, ImVec4(x0 + card::kInnerSide, y0 + kLevelTop, x0 + kLevelRight, track_bottom), v,
                  yc::kMiddle);
  for (const auto& [src, about] : kAbout) {
    if (src != s) continue;
    ImGui::PushStyleColor(ImGuiCol_Text, straight_alpha(yc::kMiddle));
    ImGui::SetCursorScreenPos(ImVec2(x0 + kAboutX, y0 + kAboutY));
    ImGui::PushTextWrapPos(x0 + kAboutX + std::min(x1 - x0 - kAboutTrim, kAboutMost));
    ImGui::TextUnformatted(about);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
  char readout[48];
  if (live.live) {
    std::snprintf(readout, sizeof readout, "NOW  %+.2f", static_cast<double>(v));
  } else {
    std::snprintf(readout, sizeof readout, "PLAY A NOTE TO SEE IT MOVE");
  }
  paint_spaced_text(p, font, x0 + kAboutX, track_bottom - kReadoutRise, 0, readout, kCaptionSize,
                    kCaptionSpacing, live.live ? yc::kMiddle : yc::kDim);
}

}  // namespace

// Paints the card's background and outline, then hands over to the editor for the kind of source.
// The result is the source on show after any tab click, and callers should use it in place of `s`
// for whatever they draw next.
uint64_t yorl_source_editor(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                            const DeviceSnapshot& snapshot, uint64_t s) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  ImFont* font = yorl_ui_font(ctx.fonts);
  const float x0 = rect.x, y0 = rect.y, x1 = rect.z, y1 = rect.w,
              h = (y1 - card::kInnerBottom) - (y0 + card::kInnerTop);
  const uint32_t sc = yorl_source_color(s);
  p.fill_rect(ImVec2(x0, y0), ImVec2(x1, y1), yc::kCard, card::kRounding);
  list->AddRect(ImVec2(x0 + 0.5f, y0 + 0.5f), ImVec2(x1 - 0.5f, y1 - 0.5f), straight_alpha(yc::kLine),
                card::kRounding, 0, card::kOutline);
  list->AddLine(ImVec2(x0 + card::kTopLineInset, y0 + 0.5f), ImVec2(x1 - card::kTopLineInset, y0 + 0.5f),
                straight_alpha(yorl_alpha(sc, 25)), card::kOutline);
  const SourceCard c{list, p, font, x0, y0, x1, y1, h};
  // The envelope and LFO editors return early because their tabs take the place of the title
  // painted below.
  if (s >= 1 && s <= 4) return envelope_editor(ctx, state, live, c, snapshot, s);
  if (s >= 5 && s <= 8) return lfo_editor(ctx, state, live, c, snapshot, s);
  p.text(ctx.fonts.heading ? ctx.fonts.heading : font, kSourceTitleSize, x0 + card::kInnerSide,
         y0 + kSourceTitleY, Align::Left, yc::kBright, yorl_mod_source_name(s));
  if (s >= 15 && s <= 18)
    macro_editor(ctx, state, live, c, snapshot, s);
  else
    source_about(c, live, s);
  // Neither of these two cards changes the selection. The page fills mod_source before calling, so
  // the 1 serves a caller that left it empty.
  return state.mod_source ? *state.mod_source : 1;
}

}  // namespace vq
