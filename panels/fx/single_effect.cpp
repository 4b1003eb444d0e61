// The single-effect panel's dispatch by device kind.
#include "panels/fx/single_effect.h"

#include <string_view>

#include "clap-plugins/src/rows.h"

namespace vq {

namespace {

FxDispatchProbe& probe() {
  static FxDispatchProbe p;
  return p;
}

}  // namespace

const FxDispatchProbe& fx_dispatch_probe() { return probe(); }

void fx_panel_dispatch(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                       EffectPanelState& state, double playhead_s, std::shared_ptr<const ProjectContext> project,
                       uint32_t text_colour) {
  FxDispatchProbe& pr = probe();
  ++pr.calls;
  pr.kind = snapshot.kind;
  pr.drawn = FxPanelDrawn::None;
  if (!is_effect_row(snapshot.kind)) return;
  FxPanelArgs args{ctx.time, ctx, std::move(project), state, playhead_s, 1};
  const std::string_view kind = snapshot.kind;
  if (kind == "amp") {
    amp_panel(args, min, max, snapshot);
    pr.drawn = FxPanelDrawn::Amp;
  } else if (kind == "halftime") {
    halftime_panel(args, min, max, snapshot);
    pr.drawn = FxPanelDrawn::Halftime;
  } else {
    stand_in_panel(ctx, min, max, text_colour);
    pr.drawn = FxPanelDrawn::StandIn;
  }
}

}  // namespace vq
