// The one-row "KEY" section under the compressor, gate and bus compressor graphs: the switch to the
// host's sidechain input and, for the compressor, the detector's range, key listen and key high-pass.
#pragma once

#include <imgui.h>

#include <optional>

#include "engine/commands/snapshot.h"
#include "panels/port/context.h"
#include "panels/root/panel_state.h"

namespace vq {

// Where key_section put its pieces in the last call (tests and tools find the controls by it).
struct KeySectionPlace {
  float key_right = 0.0f;             // right edge of the "KEY" caption
  ImVec2 external_min, external_max;  // the "External sidechain" toggle; empty when it had no room
  bool host_caption = false;          // "FROM THE HOST'S SIDECHAIN INPUT" was drawn
};

// Draws the row (min, max) from the parameter values; the toggles and fields write through ctx. The
// project is the one the caller holds for the frame (may be null) and is not otherwise used. Editor
// thread, inside a frame.
KeySectionPlace key_section(PanelContext& ctx, const ProjectInfo* project, ImVec2 min, ImVec2 max,
                            const std::optional<SidechainSource>& sidechain_source, bool with_key_controls);

}  // namespace vq
