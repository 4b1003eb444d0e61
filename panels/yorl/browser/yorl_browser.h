// The Yorl preset browser (the PRESETS page): library column, search and tag chips, the preset list,
// the detail pane with Load, Audition and the save section; and the list data behind it.
#pragma once

#include <imgui.h>

#include <string_view>

#include "panels/port/context.h"
#include "panels/yorl/yorl_panel_state.h"

namespace vq {

// Rebuilds browser_presets from the factory library and the user's Yorl presets (reads the user preset
// folder), refilters and selects the loaded preset. Editor thread; does I/O.
void yorl_browser_build(YorlPanelState& state);
// Recomputes the shown list and the tag chips when the library, search or list sizes changed.
void yorl_browser_refilter(YorlPanelState& state);
// The count the library column prints beside a library row.
size_t yorl_library_count(const YorlPanelState& state, YorlLibrary library);
// Closes the page: back to the page it was opened from, list marked for rebuilding, preview stopped.
void yorl_browser_close(PanelContext& ctx, YorlPanelState& state);

// One frame of the page in the rectangle; narrow drops the library column and the detail pane.
void yorl_preset_browser(PanelContext& ctx, YorlPanelState& state, ImVec4 rect, bool narrow);

}  // namespace vq
