// The phaser, flanger and tremolo panels; the chorus panel has its own header (chorus_panel.h).
#pragma once

#include <imgui.h>

#include "engine/commands/snapshot.h"
#include "engine/tap.h"
#include "panels/fx/single_effect.h"

namespace vq {

// Editor thread, inside a frame; each draws into (min, max) of the current toolkit window.
void phaser_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap);
void flanger_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap);
void tremolo_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap);

}  // namespace vq
