// The single-effect panel: the panel of a plain effect row chosen by its device kind. The amp and
// halftime panels are drawn here, the EQ's in panels/fx/eq and the colour panels' in panels/fx/colour; kinds
// whose panels are not built yet get the stand-in panel.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/commands/snapshot.h"
#include "panels/port/context.h"
#include "panels/root/panel_state.h"

namespace vq {

// What effect panels receive besides their rectangle; built on the stack for every dispatch.
struct FxPanelArgs {
  double frame_time = 0.0;
  PanelContext& ctx;
  std::shared_ptr<const ProjectInfo> project;  // the dispatcher's reference, held for the call
  EffectPanelState& state;
  double playhead_s = 0.0;
  uint8_t live = 1;  // the device runs and its Tap readouts are current
};

// The panels a plain effect row can get, in the order the kinds are tested.
// clang-format off
enum class FxPanelId : uint8_t {
  Eq, Amp, Fet, Gate, Tune, Opto, Delay, Synth, Drums, Retro, Voice, Rider, Reverb, Phaser, Imager, Chorus,
  Tubeeq, Limiter, Deesser, Flanger, Tremolo, Buscomp, Clipper, Bassenh, Halftime, Multiband, Saturator,
  Transient, Resonance, Compressor, Rack,
};
// clang-format on

// How a panel is called; every list takes the layout region and the panel rectangle after its first item.
//   A: FxPanelArgs, snapshot, Tap          B: FxPanelArgs, snapshot, PanelMemory
//   C: PanelContext, snapshot, Tap         D: PanelContext, snapshot, PanelMemory
//   E: PanelContext, greyed flag, Tap      F: PanelContext, greyed flag, PanelMemory
//   G: PanelContext, true, snapshot, Tap   H: PanelContext, ProjectInfo (borrowed), snapshot, Tap
//   Own: drawn by the dispatcher itself (amp, halftime)
enum class FxArgList : uint8_t { A, B, C, D, E, F, G, H, Own };

struct FxPanelRoute {
  FxPanelId panel = FxPanelId::Rack;
  FxArgList args = FxArgList::A;
};

// The panel of a kind text: exact, case-sensitive; any kind without a panel of its own gets the rack
// panel with list A. Any thread.
FxPanelRoute fx_panel_route(std::string_view kind);

// Which panel the last dispatch drew, for tests and tools.
enum class FxPanelDrawn : uint8_t {
  None = 0,
  Amp,
  Halftime,
  StandIn,
  Eq,
  // the space, modulation and stereo panels
  Delay,
  Reverb,
  Phaser,
  Flanger,
  Tremolo,
  Chorus,
  Imager,
  // the vocal panels
  Tune,
  Voice,
  Rider,
  Resonance,
  // the dynamics panels
  Compressor,
  Gate,
  Limiter,
  Deesser,
  Transient,
  Multiband,
  Opto,
  Fet,
  Buscomp,
  Clipper,
  // the colour panels
  Retro,
  Tubeeq,
  Bassenh,
  Saturator,
  // the instrument and rack panels
  Synth,
  Drums,
  Rack,
};
struct FxDispatchProbe {
  std::string kind;
  FxPanelDrawn drawn = FxPanelDrawn::None;
  FxPanelRoute route;
  uint64_t calls = 0;
  ImVec2 min, max;  // the panel rectangle of the last dispatch
};
const FxDispatchProbe& fx_dispatch_probe();

// Draws the panel of the snapshot's kind into (min, max) of the current toolkit window; nothing for a
// kind that is not an effect row. `memory` is the PanelMemory of `state`. The project reference passes
// to the dispatcher, which releases it before returning. Editor thread, inside a frame.
void fx_panel_dispatch(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                       PanelMemory& memory, EffectPanelState& state, double playhead_s,
                       std::shared_ptr<const ProjectInfo> project);

// The two panels the dispatcher draws itself. Editor thread, inside a frame.
void amp_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
               PanelMemory& memory);
void halftime_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                    PanelMemory& memory);

}  // namespace vq
