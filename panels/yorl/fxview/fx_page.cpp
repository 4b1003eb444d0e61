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
#include "panels/yorl/yorl_widgets.h"

namespace vq {
namespace {

bool in_list(std::span<const uint8_t> list, size_t u) {
  return std::find(list.begin(), list.end(), u) != list.end();
}

void library(PanelContext& ctx, YorlPanelState& state, ImVec4 rect, std::span<const uint8_t> order,
             std::span<const uint8_t> chain) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  ImFont* font = yorl_ui_font(ctx.fonts);
  const bool removing = state.effect_drag && in_list(chain, *state.effect_drag);
  const ImVec4 in = yorl_card(p, font, rect, "", removing ? "DROP HERE TO REMOVE" : "LIBRARY",
                              removing ? yc::kRed : yc::kMiddle);
  if (removing && ImGui::IsMouseHoveringRect(ImVec2(rect.x, rect.y), ImVec2(rect.z, rect.w))) {
    list->AddRect(ImVec2(rect.x + 2.75f, rect.y + 2.75f), ImVec2(rect.z - 2.75f, rect.w - 2.75f),
                  straight_alpha(yorl_alpha(yc::kRed, 178)), 6.0f, 0, 1.5f);
  }
  const float pitch = std::clamp((in.w - in.y - 110.0f) / 17.0f, 20.0f, 34.0f);
  float y = in.y;
  for (const YorlFxGroup& g : yorl_fx_groups()) {
    if (y + 20.0f > in.w) break;
    paint_spaced_text(p, font, in.x + 2.0f, y + 9.0f, 0, g.label, 8.0f, 1.4f, yorl_alpha(g.colour, 216));
    y += 20.0f;
    for (size_t i = 0; i < g.count; ++i) {
      const uint8_t u = g.units[i];
      if (y + pitch > in.w + 2.0f) break;
      const ImVec4 row(in.x, y, in.z, y + pitch - 3.0f);
      y += pitch;
      const bool chained = in_list(chain, u);
      const PressDrag pd =
          yorl_press_drag(yorl_id("yorl_fxlib", u), ImVec2(row.x, row.y), ImVec2(row.z, row.w));
      const bool hover = pd.r.hovered;
      const KeyFocus key = key_focus(pd.r);
      p.fill_rect(ImVec2(row.x, row.y), ImVec2(row.z, row.w),
                  hover ? yc::kControlHot : (chained ? yorl_alpha(yc::kControl, 127) : yc::kControl), 5.0f);
      const float cy = (row.y + row.w) / 2.0f;
      const ImVec4 box(in.x + 6.0f, cy - 8.0f, in.x + 34.0f, cy + 8.0f);
      p.fill_rect(ImVec2(box.x, box.y), ImVec2(box.z, box.w), yc::kWell, 3.0f);
      const uint32_t colour = chained ? yc::kDim : g.colour;
      YorlHasher h = hash_str_fresh("fxlib");
      hash_rect(h, box).u64(u);
      // The colour follows the chain membership, so it takes part in the key.
      h.u32(colour);
      // Drawn unclipped: strokes at the preview's edge may reach into the box's margin.
      yorl_cached_picture(
          ctx, state, list, ui_id_index("fxlib", u), h.finish() ^ yorl_ppp_key(),
          ImVec4(box.x - 10.0f, box.y - 10.0f, box.z + 10.0f, box.w + 10.0f), [&](ImDrawList& scratch) {
            FxShapes shapes;
            const YorlPreviewDefaults defaults{u};
            yorl_fx_preview(shapes, u, ImVec4(in.x + 8.0f, cy - 6.0f, in.x + 32.0f, cy + 6.0f),
                            FxValueSource(defaults), colour, true);
            paint_fx_shapes(&scratch, shapes);
          });
      const std::string_view name = yorl_fx_display_name(u);
      p.text(font, 12.0f, in.x + 43.0f, cy, Align::Left,
             chained ? yc::kDim : (hover ? yc::kBright : yc::kMiddle), name);
      if (chained) {
        paint_spaced_text(p, font, in.z - 8.0f, cy, 2, "IN CHAIN", 7.5f, 1.0f, hex_word(0x2c454c));
      } else if (hover) {
        paint_spaced_text(p, font, in.z - 8.0f, cy, 2, "+ ADD", 7.5f, 1.0f, yc::kAccent);
      }
      if (pd.drag_start) state.effect_drag = u;
      if (key.focused)
        list->AddRect(ImVec2(row.x + 0.75f, row.y + 0.75f), ImVec2(row.z - 0.75f, row.w - 0.75f),
                      straight_alpha(g.colour), 5.0f, 0, 1.5f);
      if (pd.click || key.activated) {
        if (!chained) {
          std::vector<uint8_t> next(chain.begin(), chain.end());
          next.push_back(u);
          panel_command(ctx, "synth_patch", yorl_fx_patch_args(next, order, u));
        }
        yorl_fx_open(state, u);
      }
      if (hover && !pd.r.dragged) {
        const std::string_view d = yorl_fx_unit(u).description;
        ImGui::SetTooltip("%.*s\n%s", static_cast<int>(d.size()), d.data(),
                          chained ? "In the chain: click to open it"
                                  : "Click to add at the end, or drag it to a place in the chain");
      }
    }
    y += 2.0f;
  }
}

}  // namespace

void yorl_fx_open(YorlPanelState& state, uint64_t card) {
  state.fx_open_output = card == FX_OUTPUT_CARD;
  if (card < kYorlFxUnits) {
    state.fx_open_unit = static_cast<uint8_t>(card);
  } else {
    state.fx_open_unit.reset();
  }
}

void yorl_fx_remove(PanelContext& ctx, YorlPanelState& state, size_t unit) {
  std::erase(state.fx_kept_units, static_cast<uint8_t>(unit));
  if (yorl_fx_is_on(ctx.store, unit)) yorl_set_param(ctx, yorl_fx_unit(unit).on_row, 0.0);
  if (!state.fx_open_output && state.fx_open_unit && *state.fx_open_unit == unit) state.fx_open_unit.reset();
}

void yorl_fx_page(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                  const DeviceSnapshot& snapshot) {
  const std::array<uint8_t, kYorlFxUnits> order = yorl_fx_unit_order(ctx.store);
  yorl_fx_kept_update(ctx.store, state.preset_name, state.fx_kept_for, state.fx_kept_units);
  const std::vector<uint8_t> chain = yorl_fx_chain(ctx.store, order, state.fx_kept_units);
  const float w = rect.z - rect.x, h = rect.w - rect.y;
  const bool narrow = w < 900.0f || h < 380.0f;
  const bool wide = !narrow && w >= 1000.0f;
  const bool library_shown = w >= 1180.0f && h >= 380.0f;
  std::optional<uint64_t> open;
  if (state.fx_open_unit) open = *state.fx_open_unit;
  if (state.fx_open_output) open = FX_OUTPUT_CARD;
  const std::optional<uint64_t> shown = yorl_fx_shown_card(open, chain, wide);

  const float strip_bottom = rect.y + (narrow ? 74.0f : 132.0f);
  YorlStripInput in;
  in.view_time = live.time;
  in.live = live.live;
  in.rect = ImVec4(rect.x, rect.y, rect.z, strip_bottom);
  in.order = order;
  in.chain = chain;
  in.shown = shown;
  in.narrow = narrow;
  in.wide = wide;
  yorl_fx_chain_strip(ctx, state, in, snapshot);

  const float top = strip_bottom + 10.0f;
  if (rect.w - top >= 60.0f) {
    if (library_shown) library(ctx, state, ImVec4(rect.x, top, rect.x + 214.0f, rect.w), order, chain);
    const float ow = std::clamp(0.2f * w, 240.0f, 300.0f);
    const float left = library_shown ? rect.x + 224.0f : rect.x;
    const float right = wide ? rect.z - (ow + 10.0f) : rect.z;
    yorl_fx_card(ctx, state, live, ImVec4(left, top, right, rect.w), snapshot, shown, chain, narrow,
                 library_shown);
    if (wide) yorl_output_card(ctx, state, live, ImVec4(rect.z - ow, top, rect.z, rect.w), snapshot);
  }
  // A drag whose release the strip did not see (no pointer position in that frame, or a window
  // switch) ends once no button is held.
  if (state.effect_drag && yorl_no_button_held()) state.effect_drag.reset();
}

}  // namespace vq
