// The single-effect panel: the panel of a plain effect row chosen by its device kind. The amp and
// halftime panels are drawn here; kinds whose panels are not built yet get the stand-in panel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "clap-plugins/gui/editor.h"
#include "clap-plugins/gui/root.h"
#include "engine/commands/snapshot.h"

namespace vq {

// What effect panels receive besides their rectangle.
struct FxPanelArgs {
  double frame_time = 0.0;
  PanelContext& ctx;
  std::shared_ptr<const ProjectContext> project;
  EffectPanelState& state;
  double playhead_s = 0.0;
  uint8_t live = 1;
};

// Which panel the last dispatch drew, for tests and tools.
enum class FxPanelDrawn : uint8_t { None = 0, Amp, Halftime, StandIn };
struct FxDispatchProbe {
  std::string kind;
  FxPanelDrawn drawn = FxPanelDrawn::None;
  uint64_t calls = 0;
};
const FxDispatchProbe& fx_dispatch_probe();

// Draws the panel of the snapshot's kind into (min, max); nothing for a kind that is not an effect
// row. Editor thread, inside the toolkit window; the project reference is released before returning.
void fx_panel_dispatch(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                       EffectPanelState& state, double playhead_s, std::shared_ptr<const ProjectContext> project,
                       uint32_t text_colour);

void amp_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot);
void halftime_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot);

}  // namespace vq
