// The Yorl chips, segments, tabs and dropdown.
#include "panels/yorl/yorl_controls.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_style.h"

namespace vq {

namespace {

using namespace yorl_style::controls;  // the controls' colours and figures

// Draws and senses chips, segment strips, tab strips and a dropdown in immediate mode: a call
// senses clicks in its rectangle, paints into the current window's draw list and returns what
// happened this frame. The selection stays with the caller, who passes it in again on each call.
// Boxes go through yorl_box, which defers them while a picture group is open on the same list and
// clip; text is painted at once. The dropdown hands its optional result down through the popup
// body to the choice list, which fills it.
ImVec2 lo(ImVec4 r) { return ImVec2(r.x, r.y); }
ImVec2 hi(ImVec4 r) { return ImVec2(r.z, r.w); }

// Hot: hovered, or held down since the press landed on it.
bool hot(const Response& r) { return r.hovered || ImGui::GetActiveID() == r.id; }

}  // namespace

// The index is hashed as a pointer value and never dereferenced. The word goes in as a begin and
// end pair because a string_view need not end in a null.
ImGuiID yorl_id(std::string_view word, uint64_t index) {
  ImGui::PushID(word.data(), word.data() + word.size());
  const ImGuiID id = ImGui::GetID(reinterpret_cast<void*>(static_cast<uintptr_t>(index)));
  ImGui::PopID();
  return id;
}

ImGuiID yorl_row_id(std::string_view salt, std::string_view track, uint64_t row) {
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  ImGui::PushID(track.data(), track.data() + track.size());
  const ImGuiID id = ImGui::GetID(reinterpret_cast<void*>(static_cast<uintptr_t>(row)));
  ImGui::PopID();
  ImGui::PopID();
  return id;
}

// The id text is hashed on the current id stack and the label is left out, so a chip may change
// its label without changing its identity.
Response yorl_chip_tip(PanelContext& ctx, ImVec4 rect, std::string_view id, std::string_view label,
                       bool selected) {
  return yorl_chip(ctx, rect, ImGui::GetID(id.data(), id.data() + id.size()), label, selected);
}

Response yorl_chip(PanelContext& ctx, ImVec4 rect, ImGuiID id, std::string_view label, bool selected) {
  const Response r = sense_click(id, lo(rect), hi(rect));
  Painter p(ImGui::GetWindowDrawList());
  const bool h = hot(r);
  uint32_t fill, line, text;
  if (selected) {
    // Alphas are out of 255: a selected chip's fill goes from about 10% to 18% when hot, its
    // outline from 60% to 90%.
    fill = yorl_alpha(yc::kAccent, h ? 45 : 25);
    line = yorl_alpha(yc::kAccent, h ? 229 : 153);
    text = kSelectedText;
  } else {
    fill = h ? yc::kControlHot : yc::kControl;
    line = h ? yc::kLineHot : yc::kLine;
    text = h ? yc::kBright : yc::kMiddle;
  }
  yorl_box(p, rect, fill, line, kRounding);
  p.text(yorl_ui_font(ctx.fonts), kTextSize, (rect.x + rect.z) * 0.5f, (rect.y + rect.w) * 0.5f,
         Align::Center, text, label);
  return r;
}

std::optional<size_t> yorl_segments(PanelContext& ctx, ImVec4 rect, ImGuiID id,
                                    std::span<const std::string_view> labels, size_t selected) {
  Painter p(ImGui::GetWindowDrawList());
  // The well is painted before the empty check, so a strip without labels still shows its frame;
  // the return below also keeps the width from dividing by zero.
  yorl_box(p, rect, yc::kWell, yc::kLine, kRounding);
  if (labels.empty()) return std::nullopt;
  const float w = (rect.z - rect.x) / static_cast<float>(labels.size());
  const float size = std::clamp((rect.w - rect.y) * 0.5f, kSegmentTextLeast, kSegmentTextMost);
  ImFont* font = yorl_ui_font(ctx.fonts);
  std::optional<size_t> chosen;
  // Segments are identified by index alone, so the strip's own id must be on the stack, or segment
  // 0 of two strips in one window would share an id.
  ImGui::PushID(static_cast<int>(id));
  for (size_t i = 0; i < labels.size(); ++i) {
    // A strip 200 wide with 4 labels gives cells of 50. The inset on both sides leaves a gap
    // between neighbours that senses no click.
    const ImVec4 s(rect.x + static_cast<float>(i) * w + kSegmentInset, rect.y + kSegmentInset,
                   rect.x + static_cast<float>(i + 1) * w - kSegmentInset, rect.w - kSegmentInset);
    const Response r =
        sense_click(ImGui::GetID(reinterpret_cast<void*>(static_cast<uintptr_t>(i))), lo(s), hi(s));
    uint32_t text = yc::kMiddle;
    if (i == selected) {
      yorl_box(p, s, yorl_alpha(yc::kAccent, 40), yorl_alpha(yc::kAccent, 140), kSegmentRounding);
      text = kSegmentSelectedText;
    } else if (r.hovered) {
      yorl_box(p, s, yc::kControl, 0, kSegmentRounding);
      text = yc::kBright;
    }
    p.text(font, size, (s.x + s.z) * 0.5f, (s.y + s.w) * 0.5f, Align::Center, text, labels[i]);
    if (r.clicked && i != selected) chosen = i;
  }
  ImGui::PopID();
  return chosen;
}

std::optional<size_t> yorl_tabs(PanelContext& ctx, ImVec4 rect, ImGuiID id,
                                std::span<const std::string_view> labels, size_t selected,
                                std::span<const float> activity) {
  if (labels.empty()) return std::nullopt;
  Painter p(ImGui::GetWindowDrawList());
  ImFont* font = yorl_ui_font(ctx.fonts);
  const float w = (rect.z - rect.x) / static_cast<float>(labels.size());
  const float cy = (rect.y + rect.w) * 0.5f - kTabsRise;
  std::optional<size_t> chosen;
  ImGui::PushID(static_cast<int>(id));
  for (size_t i = 0; i < labels.size(); ++i) {
    // Unlike segments, tabs have no inset, so the whole strip senses clicks.
    const ImVec4 t(rect.x + static_cast<float>(i) * w, rect.y, rect.x + static_cast<float>(i + 1) * w,
                   rect.w);
    const Response r =
        sense_click(ImGui::GetID(reinterpret_cast<void*>(static_cast<uintptr_t>(i))), lo(t), hi(t));
    const uint32_t colour = i == selected ? yc::kBright : r.hovered ? yc::kMiddle : yc::kDim;
    const ImVec4 at =
        paint_spaced_text(p, font, (t.x + t.z) * 0.5f, cy, 1, labels[i], kTabTextSize, kTabSpacing, colour);
    // The activity span may be shorter than the labels; the size test must come first, and tabs
    // past its end get no dot.
    if (i < activity.size() && activity[i] > 0.01f) {
      // Activity above 1 counts as 1, and the clamp keeps the product in 0 to 255, since casting a
      // float outside that range to uint8_t is undefined.
      const float a = std::clamp(
          (std::min(activity[i], 1.0f) * kActivityAlphaRange + kActivityAlphaLeast) * 255.0f, 0.0f, 255.0f);
      p.list()->AddCircleFilled(ImVec2(at.z + kActivityGap, cy), kActivityDot,
                                straight_alpha(yorl_alpha(yc::kPale, static_cast<uint8_t>(a))));
    }
    if (i == selected)
      p.hline(at.x - kUnderlineOverhang, at.z + kUnderlineOverhang, rect.w - kUnderlineRise, kUnderline,
              yc::kAccent);
    if (r.clicked && i != selected) chosen = i;
  }
  ImGui::PopID();
  return chosen;
}

// Result is written only on a pick, so the caller must pass it in empty. The index is pushed as an
// id so that items with equal text stay distinct.
void yorl_choice_list(std::span<const std::string_view> items, size_t selected,
                      std::optional<size_t>& result) {
  for (size_t i = 0; i < items.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    if (selectable_text(items[i], i == selected)) result = i;
    ImGui::PopID();
  }
}

void yorl_choice_popup(std::span<const std::string_view> items, size_t selected,
                       std::optional<size_t>& result) {
  const float line = ImGui::GetTextLineHeightWithSpacing();
  // With lines of 20 points, 30 items ask for 600 plus padding and are cut to the maximum; the
  // rest scrolls.
  const float h =
      std::min(kPopupMost, std::max(kPopupLeast, line * static_cast<float>(items.size()) + kPopupPad));
  // The popup sizes itself to what it holds, and a child of width 0 holds nothing of its own: the
  // scroll area takes the longest choice's width, at least the toolkit's least scrolled size.
  const ImGuiStyle& style = ImGui::GetStyle();
  float widest = 0.0f;
  for (std::string_view s : items) {
    s = single_line(s);  // measured as the row draws it
    widest = std::max(widest, ImGui::CalcTextSize(s.data(), s.data() + s.size(), false).x);
  }
  // Room for the scrollbar is reserved even when the list is short enough not to need one.
  const float w = std::max(kPopupLeast, widest + 2.0f * style.WindowPadding.x + style.ScrollbarSize);
  ImGui::BeginChild("##choices", ImVec2(w, h), false);
  yorl_choice_list(items, selected, result);
  ImGui::EndChild();
}

std::optional<size_t> yorl_dropdown(PanelContext& ctx, ImVec4 rect, ImGuiID id,
                                    std::span<const std::string_view> items, size_t selected,
                                    uint32_t colour) {
  const Response r = sense_click(id, lo(rect), hi(rect));
  Painter p(ImGui::GetWindowDrawList());
  yorl_box(p, rect, r.hovered ? yc::kControlHot : yc::kControl, r.hovered ? yc::kLineHot : yc::kLine,
           kRounding);
  // A selected index past the end is allowed and shows a placeholder, so callers can pass one for
  // no choice.
  const std::string_view label = selected < items.size() ? items[selected] : std::string_view("\xE2\x80\x94");
  paint_text_cut(p, yorl_ui_font(ctx.fonts), ImVec2(rect.x + kChoiceTextX, rect.y),
                 ImVec2(std::max(rect.x + kChoiceTextLeast, rect.z - kChoiceTextRight), rect.w), label,
                 kTextSize, yorl_toward(colour, yc::kBright, kChoiceTextTint));
  const float cy = (rect.y + rect.w) * 0.5f;
  ImDrawList* list = p.list();
  list->PathLineTo(ImVec2(rect.z - kChevronLeft, cy - kChevronHalf));
  list->PathLineTo(ImVec2(rect.z - kChevronMid, cy + kChevronHalf));
  list->PathLineTo(ImVec2(rect.z - kChevronRight, cy - kChevronHalf));
  list->PathStroke(straight_alpha(r.hovered ? yc::kBright : yc::kDim), 0, kChevronLine);

  ImGui::PushID(static_cast<int>(id));
  // Read before OpenPopup below: read afterwards, the click that opens the popup would also count
  // as a click on an open one and close it at once. The popup's name is hashed on the id stack, so
  // the query, the opening and BeginPopup must share this PushID.
  const bool was_open = ImGui::IsPopupOpen("##yorl_popup");
  if (r.clicked && !was_open) {
    ImGui::OpenPopup("##yorl_popup");
    // Applies to the next window begun, which is the popup below, and puts its top left corner at
    // the box's lower left.
    ImGui::SetNextWindowPos(ImVec2(rect.x, rect.w));
  }
  std::optional<size_t> result;
  if (ImGui::BeginPopup("##yorl_popup")) {
    yorl_choice_popup(items, selected, result);
    // Picking the item already selected closes the popup too. The close must come between
    // BeginPopup and EndPopup, as it acts on the popup being built.
    if (result || (r.clicked && was_open)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopID();
  return result;
}

void yorl_hover_text(const Response& r, std::string_view text) {
  if (!r.hovered || text.empty()) return;
  // Passed as an argument with its length, so percent signs in the text print as they are and no
  // null terminator is needed.
  ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

}  // namespace vq
