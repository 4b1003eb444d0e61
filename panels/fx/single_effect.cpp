// The single-effect panel's dispatch by device kind.
#include "panels/fx/single_effect.h"

#include <array>
#include <string_view>
#include <utility>

#include "panels/fx/chorus_panel.h"
#include "panels/fx/classic/buscomp_panel.h"
#include "panels/fx/classic/clipper_panel.h"
#include "panels/fx/classic/fet_panel.h"
#include "panels/fx/classic/opto_panel.h"
#include "panels/fx/color/color_panels.h"
#include "panels/fx/drums/drums_panel.h"
#include "panels/fx/dynamics/dynamics_panels.h"
#include "panels/fx/dynamics/imager_panel.h"
#include "panels/fx/dynamics/multiband_panel.h"
#include "panels/fx/dynamics/synth_panel.h"
#include "panels/fx/dynamics/transient_panel.h"
#include "panels/fx/eq/eq_panel.h"
#include "panels/fx/rack_panel.h"
#include "panels/fx/space/space_panels.h"
#include "panels/fx/tune/tune_panel.h"
#include "panels/fx/vocal_rhythm/vocal_panels.h"
#include "panels/root/root.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"

namespace vq {

namespace {

struct KindRoute {
  std::string_view kind;
  FxPanelRoute route;
};

using P = FxPanelId;
using L = FxArgList;

// In the order kinds are tested; only texts of the same length are compared.
constexpr std::array<KindRoute, 30> kRoutes = {{
    {"eq", {P::Eq, L::B}},
    {"amp", {P::Amp, L::Own}},
    {"fet", {P::Fet, L::C}},
    {"gate", {P::Gate, L::A}},
    {"tune", {P::Tune, L::B}},
    {"opto", {P::Opto, L::C}},
    {"delay", {P::Delay, L::A}},
    {"synth", {P::Synth, L::A}},
    {"drums", {P::Drums, L::F}},
    {"retro", {P::Retro, L::G}},
    {"voice", {P::Voice, L::B}},
    {"rider", {P::Rider, L::C}},
    {"reverb", {P::Reverb, L::A}},
    {"phaser", {P::Phaser, L::A}},
    {"imager", {P::Imager, L::F}},
    {"chorus", {P::Chorus, L::E}},
    {"tubeeq", {P::Tubeeq, L::B}},
    {"limiter", {P::Limiter, L::A}},
    {"deesser", {P::Deesser, L::D}},
    {"flanger", {P::Flanger, L::A}},
    {"tremolo", {P::Tremolo, L::A}},
    {"buscomp", {P::Buscomp, L::A}},
    {"clipper", {P::Clipper, L::B}},
    {"bassenh", {P::Bassenh, L::B}},
    {"halftime", {P::Halftime, L::Own}},
    {"multiband", {P::Multiband, L::B}},
    {"saturator", {P::Saturator, L::D}},
    {"transient", {P::Transient, L::E}},
    {"resonance", {P::Resonance, L::B}},
    {"compressor", {P::Compressor, L::H}},
}};

FxDispatchProbe& probe() {
  static FxDispatchProbe p;
  return p;
}

}  // namespace

FxPanelRoute fx_panel_route(std::string_view kind) {
  if (kind.size() < 2 || kind.size() > 10) return {};
  for (const KindRoute& r : kRoutes)
    if (r.kind.size() == kind.size() && r.kind == kind) return r.route;
  return {};
}

const FxDispatchProbe& fx_dispatch_probe() { return probe(); }

void fx_panel_dispatch(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                       PanelMemory& memory, EffectPanelState& state, double playhead_s,
                       std::shared_ptr<const ProjectInfo> project) {
  FxDispatchProbe& pr = probe();
  ++pr.calls;
  pr.kind = snapshot.kind;
  pr.drawn = FxPanelDrawn::None;
  pr.route = {};
  pr.min = min;
  pr.max = max;
  if (!ctx.store.is_effect_row(snapshot.kind)) {
    project.reset();
    return;
  }
  FxPanelArgs args{ctx.frame_time(), ctx, std::move(project), state, playhead_s, 1};
  const FxPanelRoute route = fx_panel_route(snapshot.kind);
  pr.route = route;
  switch (route.panel) {
    case FxPanelId::Amp:
      amp_panel(args, min, max, snapshot, memory);
      pr.drawn = FxPanelDrawn::Amp;
      break;
    case FxPanelId::Halftime:
      halftime_panel(args, min, max, snapshot, memory);
      pr.drawn = FxPanelDrawn::Halftime;
      break;
    case FxPanelId::Transient:
      transient_panel(ctx, min, max, snapshot_greyed(snapshot), memory.tap.get());
      pr.drawn = FxPanelDrawn::Transient;
      break;
    case FxPanelId::Multiband:
      multiband_panel(args, min, max, snapshot, memory);
      pr.drawn = FxPanelDrawn::Multiband;
      break;
    case FxPanelId::Opto:
      opto_panel(ctx, min, max, snapshot, memory.tap.get());
      pr.drawn = FxPanelDrawn::Opto;
      break;
    case FxPanelId::Fet:
      fet_panel(ctx, min, max, snapshot, memory.tap.get());
      pr.drawn = FxPanelDrawn::Fet;
      break;
    case FxPanelId::Buscomp:
      buscomp_panel(args, min, max, snapshot, memory.tap.get());
      pr.drawn = FxPanelDrawn::Buscomp;
      break;
    case FxPanelId::Clipper:
      clipper_panel(args, min, max, snapshot, memory);
      pr.drawn = FxPanelDrawn::Clipper;
      break;
    case FxPanelId::Eq:
      eq_panel(args, min, max, snapshot, memory);
      pr.drawn = FxPanelDrawn::Eq;
      break;
    case FxPanelId::Delay:
      delay_panel(args, min, max, snapshot, memory.tap.get());
      pr.drawn = FxPanelDrawn::Delay;
      break;
    case FxPanelId::Reverb:
      reverb_panel(args, min, max, snapshot, memory.tap.get());
      pr.drawn = FxPanelDrawn::Reverb;
      break;
    case FxPanelId::Phaser:
      phaser_panel(args, min, max, snapshot, memory.tap.get());
      pr.drawn = FxPanelDrawn::Phaser;
      break;
    case FxPanelId::Flanger:
      flanger_panel(args, min, max, snapshot, memory.tap.get());
      pr.drawn = FxPanelDrawn::Flanger;
      break;
    case FxPanelId::Tremolo:
      tremolo_panel(args, min, max, snapshot, memory.tap.get());
      pr.drawn = FxPanelDrawn::Tremolo;
      break;
    case FxPanelId::Chorus:
      chorus_panel(ctx, min, max, snapshot_greyed(snapshot), memory.tap.get());
      pr.drawn = FxPanelDrawn::Chorus;
      break;
    case FxPanelId::Imager:
      imager_panel(ctx, min, max, snapshot_greyed(snapshot), state);
      pr.drawn = FxPanelDrawn::Imager;
      break;
    case FxPanelId::Tune:
      tune_panel(args, min, max, snapshot, memory);
      pr.drawn = FxPanelDrawn::Tune;
      break;
    case FxPanelId::Voice:
      voice_panel(args, min, max, snapshot, memory);
      pr.drawn = FxPanelDrawn::Voice;
      break;
    case FxPanelId::Rider:
      rider_panel(ctx, min, max, snapshot, memory.tap.get());
      pr.drawn = FxPanelDrawn::Rider;
      break;
    case FxPanelId::Resonance:
      resonance_panel(args, min, max, snapshot, memory);
      pr.drawn = FxPanelDrawn::Resonance;
      break;
    case FxPanelId::Compressor: {
      static const ProjectInfo kNoProject;  // before the editor root has built one
      compressor_panel(ctx, args.project ? *args.project : kNoProject, min, max, snapshot, memory.tap);
      pr.drawn = FxPanelDrawn::Compressor;
      break;
    }
    case FxPanelId::Gate:
      gate_panel(args, min, max, snapshot, memory.tap);
      pr.drawn = FxPanelDrawn::Gate;
      break;
    case FxPanelId::Limiter:
      limiter_panel(args, min, max, snapshot, memory.tap);
      pr.drawn = FxPanelDrawn::Limiter;
      break;
    case FxPanelId::Deesser:
      deesser_panel(ctx, min, max, snapshot, memory);
      pr.drawn = FxPanelDrawn::Deesser;
      break;
    case FxPanelId::Retro:
      retro_panel(ctx, min, max, snapshot, memory.tap);
      pr.drawn = FxPanelDrawn::Retro;
      break;
    case FxPanelId::Tubeeq:
      tubeeq_panel(args, min, max, snapshot, memory);
      pr.drawn = FxPanelDrawn::Tubeeq;
      break;
    case FxPanelId::Bassenh:
      bassenh_panel(args, min, max, snapshot, memory);
      pr.drawn = FxPanelDrawn::Bassenh;
      break;
    case FxPanelId::Saturator:
      saturator_panel(ctx, min, max, snapshot, memory);
      pr.drawn = FxPanelDrawn::Saturator;
      break;
    case FxPanelId::Synth:
      synth_panel(args, min, max, snapshot, memory.tap.get());
      pr.drawn = FxPanelDrawn::Synth;
      break;
    case FxPanelId::Drums:
      drums_panel(ctx, min, max, state);
      pr.drawn = FxPanelDrawn::Drums;
      break;
    case FxPanelId::Rack:
      rack_panel(args, min, max, snapshot, memory.tap.get());
      pr.drawn = FxPanelDrawn::Rack;
      break;
  }
  args.project.reset();
}

}  // namespace vq
