// The Halvin instrument picker: a button with the loaded instrument's thumbnail and name and a popup list
// of the installed instruments with an import entry; a text link while nothing is installed.
#include <imgui.h>

#include <algorithm>

#include "engine/util/text.h"
#include "panels/halvin/halvin_panel.h"
#include "panels/halvin/halvin_style.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/sense.h"

namespace vq {

using namespace halvin_style;          // the palette
using namespace halvin_style::picker;  // the picker's colours and figures

namespace {

// A null face falls back to ImGui's current font, so callers can pass a face from the context
// without checking it.
ImFont* font_or(ImFont* f) { return f ? f : ImGui::GetFont(); }

}  // namespace

// Writes one quad straight into the draw list, with a colour at each corner that the renderer
// blends between. The white-pixel coordinate keeps the font texture from tinting it.
void paint_corner_gradient(Painter& p, ImVec2 min, ImVec2 max, uint32_t tl, uint32_t tr, uint32_t br,
                           uint32_t bl) {
  ImDrawList* dl = p.list();
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  // Six indices and four vertices must match the writes below exactly.
  dl->PrimReserve(6, 4);
  // Read after the reserve, which may start a new vertex range and reset this counter, and before
  // the vertex writes, which advance it.
  const auto idx = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  dl->PrimWriteVtx(min, uv, straight_alpha(tl));
  dl->PrimWriteVtx(ImVec2(max.x, min.y), uv, straight_alpha(tr));
  dl->PrimWriteVtx(max, uv, straight_alpha(br));
  dl->PrimWriteVtx(ImVec2(min.x, max.y), uv, straight_alpha(bl));
  // Two triangles share the top-left to bottom-right diagonal: corners 0, 1, 2 and then 0, 2, 3.
  dl->PrimWriteIdx(idx);
  dl->PrimWriteIdx(static_cast<ImDrawIdx>(idx + 1));
  dl->PrimWriteIdx(static_cast<ImDrawIdx>(idx + 2));
  dl->PrimWriteIdx(idx);
  dl->PrimWriteIdx(static_cast<ImDrawIdx>(idx + 2));
  dl->PrimWriteIdx(static_cast<ImDrawIdx>(idx + 3));
}

void halvin_draw_thumb(PanelContext& ctx, HalvinPanelState& st, Painter& p, const InstrumentListEntry& e,
                       ImVec2 a, ImVec2 b) {
  auto it = st.art_cache.find(e.art_key);
  // The slot enters the cache before the load starts, so later frames find it and do not ask
  // again. Entries with the same art key share one slot, filled from whichever was drawn first.
  // The frame that starts a load still paints the placeholder.
  if (it == st.art_cache.end()) {
    auto slot = std::make_shared<ArtSlot>();
    st.art_cache.emplace(e.art_key, slot);
    ArtRequest req;
    req.key = e.art_key;
    req.source = thumb_art_source(e.thumb, e.family).second;
    req.slot = slot;
    req.max_width = kThumbMostWidth;
    (void)art_load_start(std::move(req));
  } else if (const auto tex = art_texture(*it->second, ctx.services.textures)) {
    p.list()->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(tex->texture)), a, b);
    return;
  }
  // Reached on the first request and for as long as the slot yields no texture.
  p.fill_rect(a, b, kPlaceholder, kThumbRounding);
}

// Yields a value only in the frame of a click; the caller carries out the choice, as nothing is
// loaded here.
std::optional<std::string> halvin_instrument_picker(PanelContext& ctx, HalvinPanelState& st, ImVec2 min,
                                                    ImVec2 max, std::optional<size_t> loaded_index,
                                                    const std::optional<std::string_view>& shown_name) {
  // No list at all draws nothing, unlike an empty list, which draws the import link.
  if (!st.instruments) return std::nullopt;
  Painter p(ImGui::GetWindowDrawList());
  ImFont* body = font_or(ctx.fonts.body);
  const float h = max.y - min.y;
  if (st.instruments->empty()) {
    // The whole rectangle takes the click, not just the right-aligned text.
    const Response r = sense_click(widget_id("sm_pick_import", "plugin", 0), min, max);
    p.text(body, kLinkSize, max.x, (min.y + max.y) * 0.5f, Align::Right, r.hovered ? kText : kDim,
           "No instruments installed · Import SFZ…");
    return r.clicked ? std::optional<std::string>(std::string(kHalvinImportMarker)) : std::nullopt;
  }
  const ImGuiID id = widget_id("sm_pick", "plugin", 0);
  const Response r = sense_click(id, min, max);
  p.fill_rect(min, max, r.hovered ? kButtonHover : kButton, kButtonRounding);
  stroke_rect_inside(p, min, max, r.hovered ? kButtonEdgeHover : kButtonEdge, kButtonRounding);
  // A square at the left end, sized from the button's height: a height of 40 with an inset of 4
  // would give 32 by 32.
  const ImVec2 ta(min.x + kThumbInset, min.y + kThumbInset), tb(min.x + h - kThumbInset, max.y - kThumbInset);
  // An index past the end of the list gets the placeholder instead of reading out of range.
  if (loaded_index && *loaded_index < st.instruments->size())
    halvin_draw_thumb(ctx, st, p, (*st.instruments)[*loaded_index], ta, tb);
  else
    p.fill_rect(ta, tb, kPlaceholder, kThumbRounding);
  stroke_rect_inside(p, ta, tb, kFrame, kThumbRounding);
  paint_text_elided(p, font_or(ctx.fonts.button), ImVec2(min.x + h + kNameGap, min.y),
                    ImVec2(max.x - kNameRight, max.y),
                    shown_name ? *shown_name : std::string_view("Choose an instrument"), kNameSize, kText);
  const float cx = max.x - kArrowRight, cy = (min.y + max.y) * 0.5f;
  p.list()->AddTriangleFilled(ImVec2(cx - kArrowHalf, cy - kArrowRise),
                              ImVec2(cx + kArrowHalf, cy - kArrowRise), ImVec2(cx, cy + kArrowDrop),
                              straight_alpha(kDim));
  if (r.hovered) ImGui::SetTooltip("Choose the instrument Halvin plays");
  const ImGuiID popup = id + 1;
  // The open test, the open call and the begin call must share this ID scope, since ImGui hashes
  // the popup's name with it.
  ImGui::PushID(static_cast<int>(popup));
  // The press on the button closes an open list before its release reads as a click: remember that
  // the list was open, so that the click closes it rather than opening it again.
  if (r.hovered && ImGui::IsMouseClicked(0)) st.picker_was_open = ImGui::IsPopupOpen("##sm_pick_list");
  if (r.clicked) {
    if (!st.picker_was_open) ImGui::OpenPopup("##sm_pick_list");
    st.picker_was_open = false;
  }
  std::optional<std::string> result;
  ImGui::SetNextWindowPos(ImVec2(min.x, max.y + kListDrop));
  if (ImGui::BeginPopup("##sm_pick_list")) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, kRowSpacing));
    const float w = std::max(max.x - min.x, kListLeast);
    // The popup is a window of its own, so its rows need its draw list; the outer painter would
    // draw into the panel's window.
    Painter pp(ImGui::GetWindowDrawList());
    ImFont* label = font_or(ctx.fonts.label);
    const size_t count = st.instruments->size();
    for (size_t i = 0; i < count; ++i) {
      const InstrumentListEntry& e = (*st.instruments)[i];
      // Every row's button has the same name, so the index keeps their IDs apart.
      ImGui::PushID(static_cast<int>(i));
      // The button comes first because it reserves the row's space and supplies the rectangle that
      // the painting below uses.
      const bool clicked = ImGui::InvisibleButton("row", ImVec2(w, kRowHeight));
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      if (ImGui::IsItemHovered()) pp.fill_rect(a, b, kRowHover, kRowRounding);
      const ImVec2 sa(a.x + kRowThumbInset, a.y + kRowThumbInset), sb(a.x + kRowThumbEnd, a.y + kRowThumbEnd);
      halvin_draw_thumb(ctx, st, pp, e, sa, sb);
      stroke_rect_inside(pp, sa, sb, kFrame, kThumbRounding);
      if (loaded_index && *loaded_index == i)
        pp.fill_rect(ImVec2(a.x, a.y + kLoadedTop), ImVec2(a.x + kLoadedWidth, b.y - kLoadedTop),
                     kHalvinAccent, kLoadedRounding);
      pp.text(body, kRowNameSize, a.x + kRowTextLeft, a.y + kRowNameDrop, Align::Left, kRowName, e.name);
      if (!e.family.empty())
        pp.text(label, kRowFamilySize, a.x + kRowTextLeft, a.y + kRowFamilyDrop, Align::Left, kRowFamily,
                upper_case(e.family));
      if (clicked) {
        // The loop runs on after a choice, so the remaining rows are still drawn and the ID stack
        // stays balanced.
        result = e.path;
        ImGui::CloseCurrentPopup();
      }
      ImGui::PopID();
    }
    ImGui::Separator();
    const bool import = ImGui::InvisibleButton("import", ImVec2(w, kImportHeight));
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    if (ImGui::IsItemHovered()) pp.fill_rect(a, b, kRowHover, kRowRounding);
    pp.text(body, kRowNameSize, a.x + kImportLeft, (a.y + b.y) * 0.5f, Align::Left, kImportText,
            kHalvinImportMarker);
    if (import) {
      // The marker travels in the same string as a path, so the caller must compare against it
      // before treating the result as a file.
      result = std::string(kHalvinImportMarker);
      ImGui::CloseCurrentPopup();
    }
    // Popped only here because the push happens only when the popup is open.
    ImGui::PopStyleVar();
    ImGui::EndPopup();
  }
  // Outside the branch, since the matching push ran whether or not the list was open.
  ImGui::PopID();
  return result;
}

}  // namespace vq
