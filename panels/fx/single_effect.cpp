// The single-effect panel's dispatch by device kind.
#include "panels/fx/single_effect.h"

#include <array>
#include <string_view>
#include <utility>

#include "panels/fx/colour/colour_panels.h"
#include "panels/fx/dynamics/buscomp_panel.h"
#include "panels/fx/dynamics/clipper_panel.h"
#include "panels/fx/dynamics/dynamics_panels.h"
#include "panels/fx/dynamics/fet_panel.h"
#include "panels/fx/dynamics/multiband_panel.h"
#include "panels/fx/dynamics/opto_panel.h"
#include "panels/fx/dynamics/transient_panel.h"
#include "panels/fx/eq/eq_panel.h"
#include "panels/fx/instruments/drums_panel.h"
#include "panels/fx/instruments/synth_panel.h"
#include "panels/fx/modulation/chorus_panel.h"
#include "panels/fx/modulation/modulation_panels.h"
#include "panels/fx/rack_panel.h"
#include "panels/fx/space/space_panels.h"
#include "panels/fx/utility/imager_panel.h"
#include "panels/fx/vocal/tune_panel.h"
#include "panels/fx/vocal/vocal_panels.h"
#include "panels/root/root.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"

namespace vq {

namespace {

// Turns a device kind's text into a panel and draws it. One table maps the text to a panel id, a
// second holds a draw function per id, and fx_panel_dispatch joins the two: it resets the probe,
// turns away kinds that are not effect rows, builds the shared arguments on its stack, then calls
// the entry the id points at. A kind without a route falls back to the rack panel. The probe is
// one static record that each dispatch overwrites, so its contents describe the latest call.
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

// Built on first use and alive until the program ends, so the reference handed out by
// fx_dispatch_probe stays valid, but its fields change with the next dispatch. Nothing locks it;
// fx_panel_route leaves it alone and can therefore run on any thread.
FxDispatchProbe& probe() {
  static FxDispatchProbe p;
  return p;
}

// What one panel call gets; each table entry picks the pieces its panel takes.
struct PanelCall {
  // References to the dispatcher's locals and parameters: a panel must not keep them past its draw
  // call.
  FxPanelArgs& args;
  ImVec2 min, max;
  const DeviceSnapshot& snapshot;
  PanelMemory& memory;
};

// The draw member is a plain function pointer, so the table's lambdas must capture nothing and
// reach everything through PanelCall.
struct PanelEntry {
  FxPanelId id;
  FxPanelDrawn drawn;
  void (*draw)(const PanelCall& c);
};

// One entry per panel, in FxPanelId order.
constexpr std::array<PanelEntry, 31> kPanels = {{
    {P::Eq, FxPanelDrawn::Eq,
     [](const PanelCall& c) { eq_panel(c.args, c.min, c.max, c.snapshot, c.memory); }},
    {P::Amp, FxPanelDrawn::Amp,
     [](const PanelCall& c) { amp_panel(c.args, c.min, c.max, c.snapshot, c.memory); }},
    {P::Fet, FxPanelDrawn::Fet,
     [](const PanelCall& c) { fet_panel(c.args.ctx, c.min, c.max, c.snapshot, c.memory.tap.get()); }},
    {P::Gate, FxPanelDrawn::Gate,
     [](const PanelCall& c) { gate_panel(c.args, c.min, c.max, c.snapshot, c.memory.tap); }},
    {P::Tune, FxPanelDrawn::Tune,
     [](const PanelCall& c) { tune_panel(c.args, c.min, c.max, c.snapshot, c.memory); }},
    {P::Opto, FxPanelDrawn::Opto,
     [](const PanelCall& c) { opto_panel(c.args.ctx, c.min, c.max, c.snapshot, c.memory.tap.get()); }},
    {P::Delay, FxPanelDrawn::Delay,
     [](const PanelCall& c) { delay_panel(c.args, c.min, c.max, c.snapshot, c.memory.tap.get()); }},
    {P::Synth, FxPanelDrawn::Synth,
     [](const PanelCall& c) { synth_panel(c.args, c.min, c.max, c.snapshot, c.memory.tap.get()); }},
    {P::Drums, FxPanelDrawn::Drums,
     [](const PanelCall& c) { drums_panel(c.args.ctx, c.min, c.max, c.args.state); }},
    {P::Retro, FxPanelDrawn::Retro,
     [](const PanelCall& c) { retro_panel(c.args.ctx, c.min, c.max, c.snapshot, c.memory.tap); }},
    {P::Voice, FxPanelDrawn::Voice,
     [](const PanelCall& c) { voice_panel(c.args, c.min, c.max, c.snapshot, c.memory); }},
    {P::Rider, FxPanelDrawn::Rider,
     [](const PanelCall& c) { rider_panel(c.args.ctx, c.min, c.max, c.snapshot, c.memory.tap.get()); }},
    {P::Reverb, FxPanelDrawn::Reverb,
     [](const PanelCall& c) { reverb_panel(c.args, c.min, c.max, c.snapshot, c.memory.tap.get()); }},
    {P::Phaser, FxPanelDrawn::Phaser,
     [](const PanelCall& c) { phaser_panel(c.args, c.min, c.max, c.snapshot, c.memory.tap.get()); }},
    {P::Imager, FxPanelDrawn::Imager,
     [](const PanelCall& c) {
       // This panel takes a greyed flag worked out from the snapshot instead of the snapshot
       // itself, and the editor state in place of a Tap.
       imager_panel(c.args.ctx, c.min, c.max, snapshot_greyed(c.snapshot), c.args.state);
     }},
    {P::Chorus, FxPanelDrawn::Chorus,
     [](const PanelCall& c) {
       chorus_panel(c.args.ctx, c.min, c.max, snapshot_greyed(c.snapshot), c.memory.tap.get());
     }},
    {P::Tubeeq, FxPanelDrawn::Tubeeq,
     [](const PanelCall& c) { tubeeq_panel(c.args, c.min, c.max, c.snapshot, c.memory); }},
    {P::Limiter, FxPanelDrawn::Limiter,
     [](const PanelCall& c) { limiter_panel(c.args, c.min, c.max, c.snapshot, c.memory.tap); }},
    {P::Deesser, FxPanelDrawn::Deesser,
     [](const PanelCall& c) { deesser_panel(c.args.ctx, c.min, c.max, c.snapshot, c.memory); }},
    {P::Flanger, FxPanelDrawn::Flanger,
     [](const PanelCall& c) { flanger_panel(c.args, c.min, c.max, c.snapshot, c.memory.tap.get()); }},
    {P::Tremolo, FxPanelDrawn::Tremolo,
     [](const PanelCall& c) { tremolo_panel(c.args, c.min, c.max, c.snapshot, c.memory.tap.get()); }},
    {P::Buscomp, FxPanelDrawn::Buscomp,
     [](const PanelCall& c) { buscomp_panel(c.args, c.min, c.max, c.snapshot, c.memory.tap.get()); }},
    {P::Clipper, FxPanelDrawn::Clipper,
     [](const PanelCall& c) { clipper_panel(c.args, c.min, c.max, c.snapshot, c.memory); }},
    {P::Bassenh, FxPanelDrawn::Bassenh,
     [](const PanelCall& c) { bassenh_panel(c.args, c.min, c.max, c.snapshot, c.memory); }},
    {P::Halftime, FxPanelDrawn::Halftime,
     [](const PanelCall& c) { halftime_panel(c.args, c.min, c.max, c.snapshot, c.memory); }},
    {P::Multiband, FxPanelDrawn::Multiband,
     [](const PanelCall& c) { multiband_panel(c.args, c.min, c.max, c.snapshot, c.memory); }},
    {P::Saturator, FxPanelDrawn::Saturator,
     [](const PanelCall& c) { saturator_panel(c.args.ctx, c.min, c.max, c.snapshot, c.memory); }},
    {P::Transient, FxPanelDrawn::Transient,
     [](const PanelCall& c) {
       transient_panel(c.args.ctx, c.min, c.max, snapshot_greyed(c.snapshot), c.memory.tap.get());
     }},
    {P::Resonance, FxPanelDrawn::Resonance,
     [](const PanelCall& c) { resonance_panel(c.args, c.min, c.max, c.snapshot, c.memory); }},
    {P::Compressor, FxPanelDrawn::Compressor,
     [](const PanelCall& c) {
       // Static, so the reference stays valid after the lambda returns. It stands in when the
       // dispatch was given a null project, because the panel takes a reference and cannot be
       // passed null.
       static const ProjectInfo kNoProject;  // before the editor root has built one
       compressor_panel(c.args.ctx, c.args.project ? *c.args.project : kNoProject, c.min, c.max, c.snapshot,
                        c.memory.tap);
     }},
    {P::Rack, FxPanelDrawn::Rack,
     [](const PanelCall& c) { rack_panel(c.args, c.min, c.max, c.snapshot, c.memory.tap.get()); }},
}};

// Dispatch indexes kPanels by the id's number, so an entry out of place would draw another kind's
// panel. With Eq and Amp swapped, entry 0 would hold id 1 and the build would stop. An entry left
// empty at the end is caught too, as its id would be 0.
constexpr bool panels_in_id_order() {
  for (size_t i = 0; i < kPanels.size(); ++i)
    if (static_cast<size_t>(kPanels[i].id) != i) return false;
  // The expected count comes from Rack, id 30, giving 31 entries. Rack must therefore stay the
  // last id; put new panels before it, in both the enum and the table.
  return kPanels.size() == static_cast<size_t>(P::Rack) + 1;
}
static_assert(panels_in_id_order(), "kPanels holds one entry per FxPanelId, in its order");

}  // namespace

FxPanelRoute fx_panel_route(std::string_view kind) {
  // The bounds are the shortest and longest texts in kRoutes, "eq" and "compressor". A new kind
  // longer than ten characters needs the upper bound raised, or it gets the rack panel despite its
  // table entry.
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
  // Counts refused calls as well, since it runs before the effect row test.
  ++pr.calls;
  pr.kind = snapshot.kind;
  // Cleared before the test below, so a refused kind leaves None here. The route then holds its
  // default, which names the rack panel, so read drawn to learn whether a panel was painted.
  pr.drawn = FxPanelDrawn::None;
  pr.route = {};
  pr.min = min;
  pr.max = max;
  if (!ctx.store.is_effect_row(snapshot.kind)) {
    // Releases the reference at once rather than when the by-value parameter is destroyed, which
    // may be as late as the end of the caller's full expression.
    project.reset();
    return;
  }
  // Filled by position, in FxPanelArgs' member order. The move leaves the parameter null, so args
  // holds the dispatcher's one reference; live is 1 for each panel drawn from here.
  FxPanelArgs args{ctx.frame_time(), ctx, std::move(project), state, playhead_s, 1};
  const FxPanelRoute route = fx_panel_route(snapshot.kind);
  pr.route = route;
  // The panel id alone picks the call; the route's argument list is just recorded in the probe.
  // The index stays in range because routes come from kRoutes or the Rack default, and the
  // static_assert ties ids to positions.
  const PanelEntry& entry = kPanels[static_cast<size_t>(route.panel)];
  entry.draw(PanelCall{args, min, max, snapshot, memory});
  // Set after the panel returns, so it reports a finished draw.
  pr.drawn = entry.drawn;
  args.project.reset();
}

}  // namespace vq
