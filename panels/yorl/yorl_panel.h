// The Yorl editor's main view: the header (emblem, preset stepping, the preset name that opens the
// browser, favourite star, Init, meters, voices and CPU, voice mode, page tabs) above one body page, the
// per-frame live view, the modulation drag overlay and the bookkeeping of favourites, recent list and
// frame timing.
#pragma once

#include <imgui.h>

#include "engine/commands/snapshot.h"
#include "panels/port/context.h"
#include "panels/yorl/yorl_panel_state.h"

namespace vq {

// One frame of the editor over `rect` (the editor less its footer). Editor thread, inside a frame.
void yorl_panel(PanelContext& ctx, ImVec4 rect, const DeviceSnapshot& snapshot, YorlPeaks& peaks,
                YorlPanelState& state);

// The live view of the frame: the snapshot's modulation rows and the device's live slots (or, without
// a running device, the macro values only). Takes the two peaks since the last frame. Editor thread.
YorlLiveView yorl_live_view(PanelContext& ctx, const DeviceSnapshot& snapshot, YorlPeaks& peaks);

// Refreshes the preset name and user tables from the device state when its text or the track changed.
void yorl_refresh_preset(YorlPanelState& state, const DeviceSnapshot& snapshot);

// The factory preset Previous (step -1) or Next (+1) loads after the named one; the first for a name
// that is no factory preset; none for an empty library.
std::optional<size_t> yorl_step_preset(std::string_view loaded, int step);

// Editors narrower than 780 or lower than 430 points are compact; a header over 1180 points is wide.
bool yorl_compact(float width, float height);
bool yorl_wide(bool compact, float header_width);

// Opening and closing the browser from the header.
void yorl_browser_toggle(PanelContext& ctx, YorlPanelState& state);

// Ends the cross-page drags in a frame in which no pointer button is held.
void yorl_end_drags(YorlPanelState& state);

}  // namespace vq
