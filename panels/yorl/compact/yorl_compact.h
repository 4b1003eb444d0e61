// The compact view of the Yorl editor: the SYNTH page for small editors (oscillator cards, a filter card,
// macros and amp), or one row of knobs when the body is very low. Editor thread, inside a frame.
#pragma once

#include <imgui.h>

#include "engine/commands/snapshot.h"
#include "panels/port/context.h"
#include "panels/yorl/yorl_panel_state.h"

namespace vq {

void yorl_compact_view(PanelContext& ctx, YorlPanelState& state, const YorlLiveView& live, ImVec4 rect,
                       const DeviceSnapshot& snapshot);

}  // namespace vq
