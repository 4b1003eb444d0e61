// The FX page: the chain rules of the frame, the layout, the unit library and the removal of a unit.
#include "panels/yorl/fxview/fx_page.h"

#include <bit>
#include <cmath>

#include "engine/yorl/yorl_params.h"
#include "panels/commands/commands.h"
#include "panels/draw/painter.h"
#include "panels/param/access.h"
#include "panels/widgets/key_focus.h"
#include "panels/yorl/fxview/fx_preview.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_press_drag.h"
#include "panels/yorl/yorl_style.h"
#include "panels/yorl/yorl_widgets.h"

namespace vq {
namespace {

using namespace yorl_style;           // the family's shared figures
using namespace yorl_style::fx_page;  // the page's colours and figures

// The elements are widened for the comparison, so a u above 255 finds no match instead of wrapping
// round to a small unit number.
bool in_list(std::span<const uint8_t> list, size_t u) {
  return std::find(list.begin(), list.end(), u) != list.end();
}

// Walks the groups from top to bottom with y as the running edge and handles each row's input as
// it is drawn. Nothing is stored between frames except through state; order is used only to build
// the patch arguments.
void library(PanelContext& ctx, YorlPanelState& state, ImVec4 rect, std::span<const uint8_t> order,
             std::span<const uint8_t> chain) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  ImFont* font = yorl_ui_font(ctx.fonts);
  // One field carries both kinds of drag, so chain membership tells them apart: a dragged unit
  // already in the chain is on its way out, any other is on its way in. This function only changes
  // the title and outline for the drop.
  const bool removing = state.effect_drag && in_list(chain, *state.effect_drag);
  const ImVec4 in = yorl_card(p, font, rect, "", removing ? "DROP HERE TO REMOVE" : "LIBRARY",
                              removing ? yc::kRed : yc::kMiddle);
  if (removing && ImGui::IsMouseHoveringRect(ImVec2(rect.x, rect.y), ImVec2(rect.z, rect.w))) {
    list->AddRect(ImVec2(rect.x + kRemoveInset, rect.y + kRemoveInset),
                  ImVec2(rect.z - kRemoveInset, rect.w - kRemoveInset),
                  straight_alpha(yorl_alpha(yc::kRed, 178)), kRemoveRounding, 0, kRemoveLine);
  }
  // Seventeen rows share the height left after the room set aside for the group headings and gaps:
  // 340 pixels left give 20 each, before the clamp. When the clamp raises the pitch to kRowLeast
  // the rows may no longer fit, which is why the loops below test the bottom edge.
  const float pitch = std::clamp((in.w - in.y - kGroupsRoom) / 17.0f, kRowLeast, kRowMost);
  float y = in.y;
  for (const YorlFxGroup& g : yorl_fx_groups()) {
    if (y + kGroupHeading > in.w) break;
    paint_spaced_text(p, font, in.x + kGroupTextX, y + kGroupTextY, 0, g.label, kGroupTextSize,
                      kGroupTextSpacing, yorl_alpha(g.colour, 216));
    y += kGroupHeading;
    for (size_t i = 0; i < g.count; ++i) {
      const uint8_t u = g.units[i];
      // This leaves the current group only; the next group's heading is then tested against the
      // bottom edge on its own.
      if (y + pitch > in.w + kRowsOverhang) break;
      const ImVec4 row(in.x, y, in.z, y + pitch - kRowGap);
      y += pitch;
      const bool chained = in_list(chain, u);
      // The id comes from the unit number, not the row's position, so a row keeps its identity
      // when the layout moves.
      const PressDrag pd =
          yorl_press_drag(yorl_id("yorl_fxlib", u), ImVec2(row.x, row.y), ImVec2(row.z, row.w));
      const bool hover = pd.r.hovered;
      const KeyFocus key = key_focus(pd.r);
      p.fill_rect(ImVec2(row.x, row.y), ImVec2(row.z, row.w),
                  hover ? yc::kControlHot : (chained ? yorl_alpha(yc::kControl, 127) : yc::kControl),
                  kRowRounding);
      const float cy = (row.y + row.w) / 2.0f;
      const ImVec4 box(in.x + kBoxLeft, cy - kBoxHalf, in.x + kBoxRight, cy + kBoxHalf);
      p.fill_rect(ImVec2(box.x, box.y), ImVec2(box.z, box.w), yc::kWell, kBoxRounding);
      const uint32_t colour = chained ? yc::kDim : g.colour;
      YorlHasher h = hash_str_fresh("fxlib");
      // The shapes are computed at absolute positions taken from in.x and cy, so the box belongs
      // in the key: a picture cached for one place would be wrong at another.
      hash_rect(h, box).u64(u);
      // The colour follows the chain membership, so it takes part in the key.
      h.u32(colour);
      // Drawn unclipped: strokes at the preview's edge may reach into the box's margin.
      yorl_cached_picture(ctx, state, list, ui_id_index("fxlib", u), h.finish() ^ yorl_ppp_key(),
                          ImVec4(box.x - kPictureOverhang, box.y - kPictureOverhang, box.z + kPictureOverhang,
                                 box.w + kPictureOverhang),
                          [&](ImDrawList& scratch) {
                            FxShapes shapes;
                            const YorlPreviewDefaults defaults{u};
                            // FxValueSource keeps only the address of defaults, so that object has
                            // to be a named local that outlives the call. The thumbnails read the
                            // table defaults, so a parameter edit needs no part in the key.
                            yorl_fx_preview(shapes, u,
                                            ImVec4(in.x + kPreviewLeft, cy - kPreviewHalf,
                                                   in.x + kPreviewRight, cy + kPreviewHalf),
                                            FxValueSource(defaults), colour, true);
                            paint_fx_shapes(&scratch, shapes);
                          });
      const std::string_view name = yorl_fx_display_name(u);
      p.text(font, kNameSize, in.x + kNameX, cy, Align::Left,
             chained ? yc::kDim : (hover ? yc::kBright : yc::kMiddle), name);
      if (chained) {
        paint_spaced_text(p, font, in.z - kTagRight, cy, 2, "IN CHAIN", kTagSize, kTagSpacing, kChainedTag);
      } else if (hover) {
        paint_spaced_text(p, font, in.z - kTagRight, cy, 2, "+ ADD", kTagSize, kTagSpacing, yc::kAccent);
      }
      // The removing flag was worked out before the rows, so a drag that begins here changes the
      // card's title from the next frame on.
      if (pd.drag_start) state.effect_drag = u;
      if (key.focused)
        list->AddRect(ImVec2(row.x + kFocusInset, row.y + kFocusInset),
                      ImVec2(row.z - kFocusInset, row.w - kFocusInset), straight_alpha(g.colour),
                      kRowRounding, 0, kFocusLine);
      if (pd.click || key.activated) {
        // A chained unit is only opened; adding it again would put a duplicate in the list. The
        // chain is a read-only view, so the new one is built in a copy with u at the end.
        if (!chained) {
          std::vector<uint8_t> next(chain.begin(), chain.end());
          next.push_back(u);
          panel_command(ctx, "synth_patch", yorl_fx_patch_args(next, order, u));
        }
        // The page has already chosen the card for this frame, so the opened one appears in the
        // next.
        yorl_fx_open(state, u);
      }
      if (hover && !pd.r.dragged) {
        // The description is a view with no promise of a terminating zero, so its length is passed
        // to the format as a precision.
        const std::string_view d = yorl_fx_unit(u).description;
        ImGui::SetTooltip("%.*s\n%s", static_cast<int>(d.size()), d.data(),
                          chained ? "In the chain: click to open it"
                                  : "Click to add at the end, or drag it to a place in the chain");
      }
    }
    y += kGroupGap;
  }
}

}  // namespace

// A card number that is neither a unit nor FX_OUTPUT_CARD closes both. The bound is tested before
// the narrowing cast, without which 256 would open unit 0.
void yorl_fx_open(YorlPanelState& state, uint64_t card) {
  state.fx_open_output = card == FX_OUTPUT_CARD;
  if (card < kYorlFxUnits) {
    state.fx_open_unit = static_cast<uint8_t>(card);
  } else {
    state.fx_open_unit.reset();
  }
}

// The chain is built from the store and the kept list together, so the unit has to leave both. The
// on row is written only when the unit is on, which spares a needless parameter write.
void yorl_fx_remove(PanelContext& ctx, YorlPanelState& state, size_t unit) {
  std::erase(state.fx_kept_units, static_cast<uint8_t>(unit));
  if (yorl_fx_is_on(ctx.store, unit)) yorl_set_param(ctx, yorl_fx_unit(unit).on_row, 0.0);
  if (!state.fx_open_output && state.fx_open_unit && *state.fx_open_unit == unit) state.fx_open_unit.reset();
}

void yorl_fx_page(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                  const DeviceSnapshot& snapshot) {
  const std::array<uint8_t, kYorlFxUnits> order = yorl_fx_unit_order(ctx.store);
  // The kept list must be brought up to date before the chain is built from it.
  yorl_fx_kept_update(ctx.store, state.preset_name, state.fx_kept_for, state.fx_kept_units);
  const std::vector<uint8_t> chain = yorl_fx_chain(ctx.store, order, state.fx_kept_units);
  const float w = rect.z - rect.x, h = rect.w - rect.y;
  const bool narrow = w < kNarrowBelowWidth || h < kNarrowBelowHeight;
  const bool wide = !narrow && w >= kWideFrom;
  const bool library_shown = w >= kLibraryFrom && h >= kLibraryFromHeight;
  std::optional<uint64_t> open;
  if (state.fx_open_unit) open = *state.fx_open_unit;
  // Assigned last, so the output card wins when a unit is also recorded as open.
  if (state.fx_open_output) open = FX_OUTPUT_CARD;
  const std::optional<uint64_t> shown = yorl_fx_shown_card(open, chain, wide);

  const float strip_bottom = rect.y + (narrow ? kNarrowStrip : kStrip);
  YorlStripInput in;
  in.view_time = live.time;
  in.live = live.live;
  in.rect = ImVec4(rect.x, rect.y, rect.z, strip_bottom);
  // The strip input only borrows order and chain, both locals of this function, so nothing may
  // hold on to these spans after the frame.
  in.order = order;
  in.chain = chain;
  in.shown = shown;
  in.narrow = narrow;
  in.wide = wide;
  // The strip runs before the check at the end that drops effect_drag, so in the frame of a
  // release it still finds the dragged unit.
  yorl_fx_chain_strip(ctx, state, in, snapshot);

  const float top = strip_bottom + kCardGap;
  if (rect.w - top >= kCardsLeast) {
    if (library_shown) library(ctx, state, ImVec4(rect.x, top, rect.x + kLibraryWidth, rect.w), order, chain);
    const float ow = std::clamp(kOutputShare * w, kOutputLeast, kOutputMost);
    const float left = library_shown ? rect.x + kCardsLeft : rect.x;
    // Giving up ow plus the gap puts this card's right edge exactly kCardGap short of the output
    // column, which starts at rect.z - ow.
    const float right = wide ? rect.z - (ow + kCardGap) : rect.z;
    yorl_fx_card(ctx, state, live, ImVec4(left, top, right, rect.w), snapshot, shown, chain, narrow,
                 library_shown);
    if (wide) yorl_output_card(ctx, state, live, ImVec4(rect.z - ow, top, rect.z, rect.w), snapshot);
  }
  // A drag whose release the strip did not see (no pointer position in that frame, or a window
  // switch) ends once no button is held.
  if (state.effect_drag && yorl_no_button_held()) state.effect_drag.reset();
}

}  // namespace vq
