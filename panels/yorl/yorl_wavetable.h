// The wavetable pictures of the Yorl editor (the stacked-frame landscape of a table, the oscillator's
// cached view with its modulated position) and the full-page wavetable picker.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/commands/snapshot.h"
#include "engine/yorl/wavetable_cache.h"
#include "panels/port/context.h"
#include "panels/yorl/yorl_panel_state.h"

namespace vq {

// The table's name, category word and about text; slots 160..162 name the state's user tables.
// Views of the factory table, of the state's user table or of constants: valid while the state lives.
struct YorlTableText {
  std::string_view name;
  std::string_view category;
  std::string_view about;
};
YorlTableText yorl_table_text(const YorlPanelState& state, size_t table);

// The outline of a table: factory tables from the process-wide list, user slots from the state's own
// cache (an empty slot shows factory table 0). Editor thread; builds a missing preview.
std::shared_ptr<const TablePreview> yorl_table_preview_for(YorlPanelState& state, size_t table);

// What a picture drawn from yorl_table_preview_for(state, table) names the outline by: the factory
// table, or the user slot's outline as last made. Call it after yorl_table_preview_for. Editor thread.
uint64_t yorl_table_picture_key(const YorlPanelState& state, size_t table);

// Appends the picture of a preview to the list: the frames receding to a horizon, the position frame lit.
void yorl_table_picture(ImDrawList& list, ImVec4 rect, const TablePreview& preview, size_t position_frame,
                        uint32_t accent, bool active);

// The oscillator's view (0..2): the cached picture of its table at its position, and the line of the
// modulated position. Editor thread, inside a frame.
void yorl_wavetable_view(PanelContext& ctx, YorlPanelState& state, const YorlLiveView& live, ImVec4 rect,
                         size_t osc, uint32_t accent, bool active);

// The tables of [begin, end) whose category word equals the word, ascending; 160 and above are "user".
std::vector<size_t> yorl_table_category_indices(size_t begin, size_t end, std::string_view word);

// One frame of the picker for the state's oscillator over the page rectangle. Editor thread.
void yorl_wavetable_picker(PanelContext& ctx, YorlPanelState& state, ImVec4 rect);

}  // namespace vq
