// The small Yorl controls: chips, segments, tabs with activity dots, the dropdown and its choice popup.
// Each senses and paints the rectangle it is given and answers what the user did this frame; callers
// write parameters and attach hover texts. Editor thread, inside a toolkit window.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "panels/port/context.h"
#include "panels/widgets/sense.h"

namespace vq {

// A widget id from the current id stack, a word and an index.
ImGuiID yorl_id(std::string_view word, uint64_t index);
// A widget id from a word, the snapshot's track name and a row (the parameter widgets' ids).
ImGuiID yorl_row_id(std::string_view salt, std::string_view track, uint64_t row);

Response yorl_chip_tip(PanelContext& ctx, ImVec4 rect, std::string_view id, std::string_view label,
                       bool selected);
Response yorl_chip(PanelContext& ctx, ImVec4 rect, ImGuiID id, std::string_view label, bool selected);
// The index of a newly chosen segment (not the selected one), else none.
std::optional<size_t> yorl_segments(PanelContext& ctx, ImVec4 rect, ImGuiID id,
                                    std::span<const std::string_view> labels, size_t selected);
// The index of a newly chosen tab, else none; an activity value above 0.01 puts a dot beside the label.
std::optional<size_t> yorl_tabs(PanelContext& ctx, ImVec4 rect, ImGuiID id,
                                std::span<const std::string_view> labels, size_t selected,
                                std::span<const float> activity);
// The index picked in the popup this frame (the selected one too), else none.
std::optional<size_t> yorl_dropdown(PanelContext& ctx, ImVec4 rect, ImGuiID id,
                                    std::span<const std::string_view> items, size_t selected,
                                    uint32_t colour);
// The body of an open choice popup: a scroll area at most 420 points high with one entry per item.
void yorl_choice_popup(std::span<const std::string_view> items, size_t selected,
                       std::optional<size_t>& result);
void yorl_choice_list(std::span<const std::string_view> items, size_t selected,
                      std::optional<size_t>& result);
// The hover text of an item, shown while it is hovered (the toolkit's tooltip rules).
void yorl_hover_text(const Response& r, std::string_view text);

}  // namespace vq
