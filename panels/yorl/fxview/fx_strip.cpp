// The FX page's signal-chain strip (cards between IN and OUT, drag to reorder, drop from the library,
// drag out to remove, the ADD EFFECT menu) and the picture in the lower part of each card.
#include <imgui_internal.h>

#include <bit>
#include <cmath>

#include "engine/yorl/yorl_params.h"
#include "panels/commands/commands.h"
#include "panels/draw/painter.h"
#include "panels/param/access.h"
#include "panels/yorl/fxview/fx_page.h"
#include "panels/yorl/fxview/fx_preview.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_press_drag.h"
#include "panels/yorl/yorl_style.h"
#include "panels/yorl/yorl_widgets.h"

namespace vq {
namespace {

using namespace yorl_style;            // the family's shared figures
using namespace yorl_style::fx_strip;  // the strip's colours and figures

// Draws the effect chain as a row of cards and turns clicks and drags on it into patch changes.
// yorl_fx_chain_strip runs the stages in a fixed order: frame, ends, slot sizes, cards, ADD EFFECT
// tile, then the dragged card, with StripLayout carrying measures between them. A drag lives in
// state.effect_drag, set here when a card reports a drag start and cleared by strip_ghost on
// release. The input chain is read, not edited: a new order or unit leaves as a synth_patch
// command, a bypass through yorl_set_param and a removal through yorl_fx_remove.
bool in_list(std::span<const uint8_t> list, size_t u) {
  return std::find(list.begin(), list.end(), u) != list.end();
}
bool inside(ImVec2 p, float x0, float y0, float x1, float y1) {
  return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
}

void power_icon(ImDrawList* list, float cx, float cy, uint32_t colour) {
  ImVec2 pts[kPowerPoints];
  for (int j = 0; j < kPowerPoints; ++j) {
    // Screen y grows downward, so -pi/2 points up. The arc starts kPowerGap past the top and
    // sweeps a full turn less kPowerGapBoth, which leaves the opening for the stem.
    const float a = -3.14159265f / 2.0f + kPowerGap +
                    static_cast<float>(j) * (2.0f * 3.14159265f - kPowerGapBoth) / kPowerSteps;
    pts[j] = ImVec2(cx + kPowerRadius * std::cos(a), cy + kPowerRadius * std::sin(a));
  }
  // Calls made directly on an ImGui draw list pass their colour through straight_alpha, while
  // Painter calls take the palette colour as it is. Keep that split when adding shapes.
  list->AddPolyline(pts, kPowerPoints, straight_alpha(colour), 0, kPowerLine);
  list->PathLineTo(ImVec2(cx, cy - kPowerStemTop));
  list->PathLineTo(ImVec2(cx, cy - kPowerStemBottom));
  list->PathStroke(straight_alpha(colour), 0, kPowerLine);
}

void dashed(ImDrawList* list, ImVec2 a, ImVec2 b, uint32_t colour) {
  const float len = std::hypot(b.x - a.x, b.y - a.y) - kDashInset;
  if (len <= 0.0f) return;
  // len was shortened by kDashInset, so adding it back gives the full distance and dir comes out
  // as a unit vector. The early return has already ruled out a zero length.
  const ImVec2 dir((b.x - a.x) / (len + kDashInset), (b.y - a.y) / (len + kDashInset));
  const ImVec2 s(a.x + dir.x * kDashStart, a.y + dir.y * kDashStart);
  for (float d = 0.0f; d < len; d += kDashPitch) {
    // The last dash is cut at len, so it cannot run past the shortened line.
    const float e = std::min(d + kDashLength, len);
    list->PathLineTo(ImVec2(s.x + dir.x * d, s.y + dir.y * d));
    list->PathLineTo(ImVec2(s.x + dir.x * e, s.y + dir.y * e));
    list->PathStroke(straight_alpha(colour), 0, kDashLine);
  }
}

}  // namespace

void yorl_fx_card_thumb(PanelContext& ctx, YorlPanelState& state, size_t u, ImVec4 card, bool on,
                        uint32_t accent) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  const ImVec4 t(card.x + kThumbSide, card.y + kThumbTop, card.z - kThumbSide, card.w - kThumbBottom);
  p.fill_rect(ImVec2(t.x, t.y), ImVec2(t.z, t.w), yorl_alpha(yc::kWell, 204), kThumbRounding);
  const uint32_t colour = on ? accent : yc::kDim;
  // Settings are addressed as offsets from on_row, the row of the unit's on switch; end is the
  // first row past the unit.
  const size_t on_row = yorl_fx_unit(u).on_row, end = yorl_fx_row_end(u);
  const auto table = yorl_param_table();
  // The hash must cover what the picture depends on, or the cached one stays on screen after a
  // change. It takes the rectangle, the unit, the on state and the rows from on_row + 2. A picture
  // that came to read P(1) would need that row added to the loop.
  YorlHasher h = hash_str_fresh("fxthumb");
  hash_rect(h, t).u64(u).u64(on ? 1 : 0);
  for (size_t r = on_row + 2; r < end; ++r) h.f32(static_cast<float>(param_value(ctx.store, table[r].name)));
  list->PushClipRect(ImVec2(t.x, t.y), ImVec2(t.z, t.w), true);
  yorl_cached_picture(
      ctx, state, list, ui_id_index("fxthumb", u), h.finish() ^ yorl_ppp_key(), t, [&](ImDrawList& scratch) {
        const auto live_at = [&](size_t k) {
          // An offset past the unit's last row reads as 0 rather than as a setting of the next
          // unit.
          return on_row + k < end ? static_cast<float>(param_value(ctx.store, table[on_row + k].name)) : 0.0f;
        };
        FxShapes shapes;
        yorl_fx_preview(shapes, u, ImVec4(t.x + kThumbInset, t.y, t.z - kThumbInset, t.w),
                        FxValueSource(live_at), colour, true);
        paint_fx_shapes(&scratch, shapes);
      });
  list->PopClipRect();
  ImFont* font = yorl_ui_font(ctx.fonts);
  if (!on)
    paint_spaced_text(p, font, (t.x + t.z) / 2.0f, (t.y + t.w) / 2.0f, 1, "BYPASSED", kBypassedSize,
                      kBypassedSpacing, yc::kMiddle);
  for (size_t r = on_row + 2; r < end; ++r) {
    const std::string_view name = table[r].name;
    // Finds the mix row by the ending of its name, since its offset differs between units. The
    // first match draws a dark track with the level over it and ends the loop; a unit without such
    // a row gets no bar.
    if (!name.ends_with("_mix")) continue;
    const float m = std::clamp(static_cast<float>(param_value(ctx.store, name)), 0.0f, 1.0f);
    const float y = card.w - kMixY;
    p.hline(card.x + kMixSide, card.z - kMixSide, y, kMixLine, yc::kWell);
    p.hline(card.x + kMixSide, card.x + kMixSide + m * (card.z - card.x - kMixTrim), y, kMixLine,
            yorl_alpha(colour, 191));
    break;
  }
}

namespace {

// The strip's measures, shared by its stages.
struct StripLayout {
  // The fields are filled in stages: yorl_fx_chain_strip sets compact and the gap, end and add
  // sizes, strip_frame sets I, mid and H, and the slot step sets L, R and w. Until its stage has
  // run a field holds zero, so a stage cannot move ahead of the ones it reads from.
  bool compact = false;
  float G = 0.0f, D = 0.0f, A = 0.0f;  // gap, IN/OUT size, ADD EFFECT width
  ImVec4 I;                            // inside the card
  float mid = 0.0f, H = 0.0f;          // flow line height, inner height
  float L = 0.0f, R = 0.0f, w = 0.0f;  // slot span and card width
};

// 1-3. The title, the frame, the flow line and its moving dots.
void strip_frame(PanelContext& ctx, Painter& p, ImFont* font, const YorlStripInput& in, StripLayout& lay) {
  ImDrawList* list = p.list();
  const bool compact = lay.compact;
  int count = 0;
  // Counts the units that are switched on, not the cards, so a bypassed card stays in the strip
  // but out of the title's number.
  for (const uint8_t u : in.chain) count += yorl_fx_is_on(ctx.store, u) ? 1 : 0;
  char title[160];
  std::snprintf(title, sizeof title,
                compact
                    ? "CHAIN  \xC2\xB7  %d ON"
                    : "SIGNAL CHAIN  \xC2\xB7  %d ON  \xC2\xB7  DRAG TO REORDER  \xC2\xB7  DRAG IN FROM THE "
                      "LIBRARY TO ADD",
                count);
  // yorl_card draws the frame and hands back the inner rectangle, from which the ends, slots,
  // cards and tile are all placed.
  lay.I = yorl_card(p, font, in.rect, "", title, yc::kAccent);
  const ImVec4 I = lay.I;
  lay.mid = (I.y + I.w) / 2.0f;
  lay.H = I.w - I.y;
  const float mid = lay.mid;
  p.hline(I.x + kFlowInset, I.z - kFlowInset, mid, kFlowLine, yorl_alpha(yc::kAccent, 71));
  if (in.live) {
    for (int i = 0; i < 4; ++i) {
      // Four dots a quarter of the path apart. Only the fraction of ph is used, so a dot that
      // reaches the end starts again: a ph of 2.15 stands 15 percent along.
      const float ph = in.view_time * kFlowSpeed + static_cast<float>(i) * 0.25f;
      const float x = I.x + kFlowInset + (ph - std::trunc(ph)) * (I.z - I.x - kFlowTrim);
      list->AddCircleFilled(ImVec2(x, mid), kDotHalo, straight_alpha(yorl_alpha(yc::kAccent, 25)));
      list->AddCircleFilled(ImVec2(x, mid), kDot, straight_alpha(yorl_alpha(yc::kAccent, 204)));
    }
  }
}

// 4. The IN and OUT ends; OUT opens the output card.
void strip_ends(Painter& p, ImFont* font, YorlPanelState& state, const YorlStripInput& in,
                const StripLayout& lay) {
  ImDrawList* list = p.list();
  const bool compact = lay.compact;
  const ImVec4 I = lay.I;
  const float mid = lay.mid, D = lay.D;
  // in.shown may be empty, so it is tested before it is read. In the wide layout OUT is neither
  // lit nor clickable.
  const bool out_hot = !in.wide && in.shown && *in.shown == FX_OUTPUT_CARD;
  for (int k = 0; k < 2; ++k) {
    const float cx = k == 0 ? I.x + D / 2.0f : I.z - D / 2.0f;
    const bool hot = k == 1 && out_hot;
    list->AddCircleFilled(ImVec2(cx, mid), D / 2.0f,
                          straight_alpha(hot ? yorl_alpha(yc::kPale, 40) : yc::kWell));
    list->AddCircle(ImVec2(cx, mid), D / 2.0f - 0.5f, straight_alpha(hot ? yc::kPale : yc::kLineHot), 0,
                    kEndOutline);
    paint_spaced_text(p, font, cx, mid, 1, k == 0 ? "IN" : "OUT", compact ? kCompactEndText : kEndText,
                      kEndSpacing, hot ? yc::kPale : yc::kMiddle);
    // Only OUT takes clicks; IN is just drawn. The click area is the square around the circle, not
    // the circle itself.
    if (k == 1 && !in.wide) {
      const Response r = sense_click(yorl_id("yorl_fx_out", 0), ImVec2(cx - D / 2.0f, mid - D / 2.0f),
                                     ImVec2(cx + D / 2.0f, mid + D / 2.0f));
      yorl_hover_text(r, "Output and voice: level, glide, pitch, voices");
      if (r.clicked) yorl_fx_open(state, FX_OUTPUT_CARD);
    }
  }
}

// One card of the chain at x: tag, power, name, number or cross, picture, and its clicks.
void strip_card(PanelContext& ctx, YorlPanelState& state, Painter& p, ImFont* font, const YorlStripInput& in,
                const StripLayout& lay, const PressDrag& pd, uint8_t u, float x, bool have_pointer,
                ImVec2 ptr) {
  ImDrawList* list = p.list();
  const bool compact = lay.compact;
  const ImVec4 I = lay.I;
  const float mid = lay.mid, H = lay.H, w = lay.w;
  const float name_size = compact ? kCompactNameSize : kNameSize;
  const float r = x + w, cy = I.y + kHeadY;
  const auto at = std::find(in.chain.begin(), in.chain.end(), u);
  // The number is the 1-based place in the input chain, not the slot on screen, so the other cards
  // keep their numbers while one is dragged. A unit not found there shows 1.
  const int number = at == in.chain.end() ? 1 : static_cast<int>(at - in.chain.begin()) + 1;
  const bool on = yorl_fx_is_on(ctx.store, u);
  const uint32_t accent = yorl_fx_colour(u);
  const bool open = in.shown && *in.shown == u;
  const bool hover = pd.r.hovered;
  p.fill_rect(ImVec2(x, I.y), ImVec2(r, I.w),
              open ? yorl_toward(yc::kControl, accent, kOpenTint) : (hover ? yc::kControlHot : yc::kControl),
              kCardRounding);
  if (open) {
    list->AddRect(ImVec2(x - kGlowOutset, I.y - kGlowOutset), ImVec2(r + kGlowOutset, I.w + kGlowOutset),
                  straight_alpha(yorl_alpha(accent, 30)), kGlowRounding, 0, kGlowWidth);
    list->AddRect(ImVec2(x + kHotOutlineInset, I.y + kHotOutlineInset),
                  ImVec2(r - kHotOutlineInset, I.w - kHotOutlineInset),
                  straight_alpha(yorl_alpha(accent, 229)), kCardRounding, 0, kHotOutline);
  } else {
    list->AddRect(ImVec2(x + 0.5f, I.y + 0.5f), ImVec2(r - 0.5f, I.w - 0.5f),
                  straight_alpha(hover ? yc::kLineHot : yc::kLine), kCardRounding, 0, kOutline);
  }
  p.fill_rect(ImVec2(x + kTagSide, I.y), ImVec2(r - kTagSide, I.y + kTagHeight), on ? accent : kTileText,
              kTagRounding);
  const float pcx = x + kPowerX;
  const bool power_hover =
      hover && ImGui::IsMouseHoveringRect(ImVec2(x + kPowerHoverLeft, cy - kPowerHoverHalf),
                                          ImVec2(x + kPowerHoverRight, cy + kPowerHoverHalf));
  if (on) list->AddCircleFilled(ImVec2(pcx, cy), kPowerHalo, straight_alpha(yorl_alpha(accent, 35)));
  power_icon(list, pcx, cy, on ? accent : (power_hover ? yc::kMiddle : yc::kDim));
  paint_text_cut(p, font, ImVec2(x + kNameLeft, I.y + kNameTop),
                 ImVec2(std::max(r - kNameRight, x + kNameLeast), I.y + kNameBottom), yorl_fx_display_name(u),
                 name_size, on ? yc::kBright : yc::kDim);
  // The cross and the number share the right end of the head, so only one is drawn: the cross
  // under the pointer, the number otherwise.
  if (hover) {
    const bool cross_hot = ImGui::IsMouseHoveringRect(ImVec2(r - kCrossHoverLeft, cy - kCrossHoverHalf),
                                                      ImVec2(r - kCrossHoverRight, cy + kCrossHoverHalf));
    const ImU32 cc = straight_alpha(cross_hot ? yc::kRed : yc::kMiddle);
    list->AddLine(ImVec2(r - kCrossLeft, cy - kCrossHalf), ImVec2(r - kCrossRight, cy + kCrossHalf), cc,
                  kCrossLine);
    list->AddLine(ImVec2(r - kCrossRight, cy - kCrossHalf), ImVec2(r - kCrossLeft, cy + kCrossHalf), cc,
                  kCrossLine);
  } else {
    char num[16];
    std::snprintf(num, sizeof num, "%d", number);
    p.text(ctx.fonts.mono ? ctx.fonts.mono : font, kNumberSize, r - kNumberRight, cy, Align::Right, kTileText,
           num);
  }
  // Compact cards and cards no taller than kThumbFrom go without the picture and its mix bar.
  if (!compact && H > kThumbFrom) yorl_fx_card_thumb(ctx, state, u, ImVec4(x, I.y, r, I.w), on, accent);
  bool removed = false;
  if (pd.click) {
    // Without a valid mouse position the middle of the card stands in for the click point.
    const ImVec2 P = have_pointer ? ptr : ImVec2((x + r) / 2.0f, mid);
    // The whole card is one press area, so the click is sorted here by position: power first, then
    // the cross, and anything else opens the card. The hit zones have their own figures, apart
    // from the hover zones used for the highlights above.
    if (inside(P, x + kPowerHitLeft, cy - kPowerHitHalf, x + kPowerHitRight, cy + kPowerHitHalf)) {
      if (on) {
        // The unit is noted in fx_kept_units before its switch goes to 0, and the test keeps it
        // from being listed twice.
        if (!in_list(state.fx_kept_units, u)) state.fx_kept_units.push_back(u);
        yorl_set_param(ctx, yorl_fx_unit(u).on_row, 0.0);
      } else {
        yorl_set_param(ctx, yorl_fx_unit(u).on_row, 1.0);
      }
      // Using the power button also opens the card, whichever way the switch went.
      yorl_fx_open(state, u);
    } else if (hover &&
               inside(P, r - kCrossHitLeft, cy - kCrossHitHalf, r - kCrossHitRight, cy + kCrossHitHalf)) {
      yorl_fx_remove(ctx, state, u);
      // Keeps the tooltip below from appearing for a card that has just been taken out.
      removed = true;
    } else {
      yorl_fx_open(state, u);
    }
  }
  if (!removed && hover && !pd.r.dragged) {
    // A string_view need not end in a zero byte, so the tooltip prints it with an explicit length.
    const std::string_view d = yorl_fx_unit(u).description;
    ImGui::SetTooltip(
        "%.*s\nClick to open \xC2\xB7 the power button bypasses \xC2\xB7 \xC3\x97 removes \xC2\xB7 drag to "
        "move",
        static_cast<int>(d.size()), d.data());
  }
}

// 9. The ADD EFFECT tile and its menu.
void strip_add_tile(PanelContext& ctx, YorlPanelState& state, Painter& p, ImFont* font,
                    const YorlStripInput& in, const StripLayout& lay, size_t n) {
  ImDrawList* list = p.list();
  const bool compact = lay.compact;
  const ImVec4 I = lay.I;
  const float mid = lay.mid, G = lay.G, A = lay.A, L = lay.L, R = lay.R, w = lay.w;
  // The tile follows the last of n slots, where n includes the drop gap. The upper bound R + G
  // leaves exactly one gap between the tile and OUT, because R already sets aside the tile, the
  // OUT circle and two gaps.
  const float x = std::min(std::max(L + static_cast<float>(n) * (w + G), L), R + G);
  const ImGuiID tile = yorl_id("yorl_fx_add", 0);
  const Response r = sense_click(tile, ImVec2(x, I.y), ImVec2(x + A, I.w));
  const bool hot = r.hovered;
  p.fill_rect(ImVec2(x, I.y), ImVec2(x + A, I.w),
              hot ? yorl_alpha(yc::kAccent, 20) : yorl_alpha(yc::kWell, 178), kCardRounding);
  const uint32_t border = hot ? yorl_alpha(yc::kAccent, 204) : yc::kLineHot;
  const float bx0 = x + kDashFrame, by0 = I.y + kDashFrame, bx1 = x + A - kDashFrame, by1 = I.w - kDashFrame;
  dashed(list, ImVec2(bx0, by0), ImVec2(bx1, by0), border);
  dashed(list, ImVec2(bx1, by0), ImVec2(bx1, by1), border);
  dashed(list, ImVec2(bx1, by1), ImVec2(bx0, by1), border);
  dashed(list, ImVec2(bx0, by1), ImVec2(bx0, by0), border);
  const uint32_t pc = hot ? yc::kAccent : yc::kMiddle;
  const float pcx = x + A / 2.0f, pcy = compact ? mid : mid - kPlusRise;
  list->AddLine(ImVec2(pcx - kPlusHalf, pcy), ImVec2(pcx + kPlusHalf, pcy), straight_alpha(pc), kPlusLine);
  list->AddLine(ImVec2(pcx, pcy - kPlusHalf), ImVec2(pcx, pcy + kPlusHalf), straight_alpha(pc), kPlusLine);
  if (!compact)
    paint_spaced_text(p, font, pcx, mid + kAddTextDrop, 1, "ADD EFFECT", kAddTextSize, kAddTextSpacing, pc);
  // ImGui derives a popup's id from the id stack, so the open test, OpenPopup and BeginPopup must
  // all stay between this PushID and its PopID.
  ImGui::PushID(static_cast<int>(tile));
  if (r.clicked) {
    // A click on the tile while its menu is open closes it, so the tile works as a toggle.
    if (ImGui::IsPopupOpen("##yorl-fx-add")) {
      ImGui::ClosePopupToLevel(0, true);
    } else {
      ImGui::OpenPopup("##yorl-fx-add");
    }
  }
  // The position applies only when the menu appears, so it does not follow the tile afterwards.
  ImGui::SetNextWindowPos(ImVec2(x, I.w + kMenuDrop), ImGuiCond_Appearing);
  std::optional<uint8_t> picked;
  if (ImGui::BeginPopup("##yorl-fx-add")) {
    yorl_add_effect_menu(in.chain, picked);
    if (picked || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopID();
  // Handled after the popup has ended. The new unit goes last in a copy of the chain, is also
  // named separately in the patch arguments, and then has its card opened.
  if (picked) {
    std::vector<uint8_t> next(in.chain.begin(), in.chain.end());
    next.push_back(*picked);
    panel_command(ctx, "synth_patch", yorl_fx_patch_args(next, in.order, *picked));
    yorl_fx_open(state, *picked);
  }
}

// 10, 11. The dragged card under the pointer, and what its release does.
void strip_ghost(PanelContext& ctx, YorlPanelState& state, ImFont* font, const YorlStripInput& in,
                 const StripLayout& lay, const std::vector<uint8_t>& cards, size_t k_gap, bool inside_strip,
                 ImVec2 ptr, const std::string& track) {
  const float w = lay.w, H = lay.H;
  const std::optional<uint8_t> dragged = state.effect_drag;
  // state.effect_drag must hold a unit here. The caller ensures this by entering only when a drag
  // was already under way at the start of its slot step.
  const uint8_t u = *dragged;
  // The ghost has the size of a slot. With no slots w is 0, as when the only card is dragged
  // outside the strip, and kGhostHalf gives the half width instead.
  const float hw = w > 0.0f ? w / 2.0f : kGhostHalf, hh = H / 2.0f;
  const ImVec2 a(ptr.x - hw, ptr.y - hh), b(ptr.x + hw, ptr.y + hh);
  // The slot loop leaves the dragged card out, so its press area is submitted here under the same
  // id, around the pointer. The id must match the one in the loop, or the press would belong to a
  // different item.
  yorl_press_drag(yorl_row_id("yorl_fxcard", track, u), a, b);
  // The foreground list draws above all windows, so the ghost stays visible outside the strip.
  ImDrawList* fg = ImGui::GetForegroundDrawList();
  fg->AddRectFilled(ImVec2(a.x, a.y + kShadowDrop), ImVec2(b.x, b.y + kShadowDrop), straight_alpha(kShadow),
                    kShadowRounding);
  fg->AddRectFilled(a, b, straight_alpha(yc::kControlHot), kCardRounding);
  fg->AddRect(ImVec2(a.x + kHotOutlineInset, a.y + kHotOutlineInset),
              ImVec2(b.x - kHotOutlineInset, b.y - kHotOutlineInset), straight_alpha(yorl_fx_colour(u)),
              kCardRounding, 0, kHotOutline);
  Painter fp(fg);
  fp.text(font, kGhostNameSize, a.x + kGhostNameX, a.y + kGhostNameY, Align::Left, yc::kBright,
          yorl_fx_display_name(u));
  // False for a unit dragged in from elsewhere, which has no place in the chain yet and so cannot
  // be removed from it.
  const bool chained = in_list(in.chain, u);
  if (!inside_strip && chained)
    paint_spaced_text(fp, font, ptr.x, b.y - kRemoveRise, 1, "RELEASE TO REMOVE", kRemoveSize, kRemoveSpacing,
                      yc::kRed);
  if (yorl_any_released()) {
    if (inside_strip) {
      std::vector<uint8_t> next = cards;
      // cards lacks the dragged unit, so it is inserted exactly once. k_gap may be one more than
      // the size, its value for no gap, and the min keeps the iterator in range.
      next.insert(next.begin() + static_cast<std::ptrdiff_t>(std::min(k_gap, next.size())), u);
      const bool same =
          next.size() == in.chain.size() && std::equal(next.begin(), next.end(), in.chain.begin());
      // Dropping a card back where it was sends no command. The unit is passed as new only when it
      // was not already in the chain.
      if (!same)
        panel_command(ctx, "synth_patch",
                      yorl_fx_patch_args(next, in.order, chained ? std::nullopt : std::optional<uint8_t>(u)));
      yorl_fx_open(state, u);
    } else if (chained && ptr.y > in.rect.w + kRemoveBelow) {
      // Removal needs a release more than kRemoveBelow under the strip; a release elsewhere
      // outside changes nothing in the chain.
      yorl_fx_remove(ctx, state, u);
    }
    // Any release ends the drag, whether or not it led to a change.
    state.effect_drag.reset();
  }
}

}  // namespace

void yorl_fx_chain_strip(PanelContext& ctx, YorlPanelState& state, const YorlStripInput& in,
                         const DeviceSnapshot& snapshot) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  ImFont* font = yorl_ui_font(ctx.fonts);
  StripLayout lay;
  lay.compact = in.narrow;
  const bool compact = lay.compact;
  lay.G = compact ? kCompactGap : kGap;
  lay.D = compact ? kCompactEnd : kEnd;
  lay.A = compact ? kCompactAdd : kAdd;
  const float G = lay.G, D = lay.D, A = lay.A;
  const float largest = compact ? kCompactCardMost : kCardMost;

  strip_frame(ctx, p, font, in, lay);
  strip_ends(p, font, state, in, lay);
  const ImVec4 I = lay.I;
  const float mid = lay.mid;

  // 5. Slots.
  lay.L = I.x + D + G;
  // With a gap of 10, ends of 40, a tile of 100 and an inner span of 0 to 1000, L is 50 and R is
  // 840. The tile can then start at 850 at most and end at 950, one gap before OUT.
  lay.R = I.z - D - A - 2.0f * G;
  const float L = lay.L, R = lay.R;
  const ImGuiIO& io = ImGui::GetIO();
  const bool have_pointer = ImGui::IsMousePosValid(&io.MousePos);
  const ImVec2 ptr = io.MousePos;
  // Copied before the cards run, so a drag that starts in this pass changes the slots only in the
  // next one.
  const std::optional<uint8_t> dragged = state.effect_drag;
  const bool inside_strip = have_pointer && inside(ptr, in.rect.x, in.rect.y, in.rect.z, in.rect.w);
  std::vector<uint8_t> cards;
  for (const uint8_t u : in.chain)
    if (!dragged || u != *dragged) cards.push_back(u);
  const size_t n = cards.size() + (dragged && inside_strip ? 1 : 0);
  // Shares the span among n cards and the gaps between them: 790 wide with 4 cards and gaps of 10
  // gives 190, unless the cap is lower. The test for 0 avoids a division by zero and the wrap of n
  // - 1.
  lay.w = n > 0 ? std::min((R - L - static_cast<float>(n - 1) * G) / static_cast<float>(n), largest) : 0.0f;
  const float w = lay.w;
  // One past the last value c takes in the loop below, so no gap is drawn unless a drag is over
  // the strip.
  size_t k_gap = cards.size() + 1;  // none
  if (dragged && inside_strip) {
    // Counts the cards whose middle lies left of the pointer, using slots without the gap. With L
    // = 50, w = 100 and G = 10 the middles are 100, 210 and 320, so a pointer at 250 gives 2.
    k_gap = 0;
    for (size_t i = 0; i < cards.size(); ++i)
      if (ptr.x > L + static_cast<float>(i) * (w + G) + w / 2.0f) ++k_gap;
  }
  const std::string& track = snapshot.track;
  bool moving = false;  // the editor draws every frame anyway; kept for the glide bookkeeping
  size_t slot = 0;
  // Runs one step past the last card so that the gap can also fall at the end. slot counts the gap
  // as well as the cards, which moves the cards after it one place right.
  for (size_t c = 0; c <= cards.size(); ++c) {
    if (c == k_gap) {
      const float x = L + static_cast<float>(slot) * (w + G);
      p.fill_rect(ImVec2(x, I.y), ImVec2(x + w, I.w), yorl_alpha(yc::kAccent, 17), kCardRounding);
      list->AddRect(ImVec2(x + kHotOutlineInset, I.y + kHotOutlineInset),
                    ImVec2(x + w - kHotOutlineInset, I.w - kHotOutlineInset),
                    straight_alpha(yorl_alpha(yc::kAccent, 178)), kCardRounding, 0, kHotOutline);
      p.text(font, kDropTextSize, x + w / 2.0f, mid, Align::Center, yorl_alpha(yc::kAccent, 229),
             "drop here");
      ++slot;
    }
    if (c == cards.size()) break;
    const uint8_t u = cards[c];
    const float target = L + static_cast<float>(slot) * (w + G);
    ++slot;
    // The glide is keyed by track and unit, not by slot, so a card slides from its old place to
    // the new one. Drawing and press area both use the gliding x and stay together.
    const float x = yorl_glide(yorl_row_id("yorl_fxglide", track, u), target, kGlideRate, moving);
    const PressDrag pd =
        yorl_press_drag(yorl_row_id("yorl_fxcard", track, u), ImVec2(x, I.y), ImVec2(x + w, I.w));
    if (pd.drag_start) state.effect_drag = u;
    strip_card(ctx, state, p, font, in, lay, pd, u, x, have_pointer, ptr);
  }

  strip_add_tile(ctx, state, p, font, in, lay, n);
  if (dragged && have_pointer) strip_ghost(ctx, state, font, in, lay, cards, k_gap, inside_strip, ptr, track);
}

}  // namespace vq
