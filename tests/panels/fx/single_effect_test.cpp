// The single-effect dispatch: its kind table, and drawing by kind with the project reference given back.
#include "panels/fx/single_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panels/fx/fx_panels.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"
#include "tests/panels/fake_frames.h"
#include "tests/panels/fx/dispatch_rig.h"

namespace vq {
namespace {

using test::one_shot;
using test::PanelRig;

// ---- dispatch ----

TEST(FxDispatch, KindTableInTestOrder) {
  using P = FxPanelId;
  using L = FxArgList;
  // Each row pins the route for one kind string. The fallback rows reuse lengths that real kinds
  // have ("ott" is as long as "amp", "distortion" as "compressor"), so a lookup that went by
  // length alone would fail here.
  const struct {
    const char* kind;
    P panel;
    L args;
  } cases[] = {
      {"eq", P::Eq, L::B},
      {"amp", P::Amp, L::Own},
      {"fet", P::Fet, L::C},
      {"gate", P::Gate, L::A},
      {"tune", P::Tune, L::B},
      {"opto", P::Opto, L::C},
      {"delay", P::Delay, L::A},
      {"synth", P::Synth, L::A},
      {"drums", P::Drums, L::F},
      {"retro", P::Retro, L::G},
      {"voice", P::Voice, L::B},
      {"rider", P::Rider, L::C},
      {"reverb", P::Reverb, L::A},
      {"phaser", P::Phaser, L::A},
      {"imager", P::Imager, L::F},
      {"chorus", P::Chorus, L::E},
      {"tubeeq", P::Tubeeq, L::B},
      {"limiter", P::Limiter, L::A},
      {"deesser", P::Deesser, L::D},
      {"flanger", P::Flanger, L::A},
      {"tremolo", P::Tremolo, L::A},
      {"buscomp", P::Buscomp, L::A},
      {"clipper", P::Clipper, L::B},
      {"bassenh", P::Bassenh, L::B},
      {"halftime", P::Halftime, L::Own},
      {"multiband", P::Multiband, L::B},
      {"saturator", P::Saturator, L::D},
      {"transient", P::Transient, L::E},
      {"resonance", P::Resonance, L::B},
      {"compressor", P::Compressor, L::H},
      // Effect kinds without a panel of their own, a wrong case, and lengths outside 2..10.
      {"ott", P::Rack, L::A},
      {"pump", P::Rack, L::A},
      {"gater", P::Rack, L::A},
      {"shimmer", P::Rack, L::A},
      {"autowah", P::Rack, L::A},
      {"shifter", P::Rack, L::A},
      {"distortion", P::Rack, L::A},
      {"EQ", P::Rack, L::A},
      {"Amp", P::Rack, L::A},
      {"e", P::Rack, L::A},
      {"compressors", P::Rack, L::A},
      {"", P::Rack, L::A},
  };
  for (const auto& c : cases) {
    const FxPanelRoute r = fx_panel_route(c.kind);
    EXPECT_EQ(r.panel, c.panel) << c.kind;
    // Checked apart from the panel because many panels share a list: "eq" and "tune" both expect
    // B, so a wrong list can sit beside a right panel.
    EXPECT_EQ(r.args, c.args) << c.kind;
  }
}

TEST(FxDispatch, DrawsByKindAndGivesTheProjectReferenceBack) {
  // The row picks the rig's device and the kind is what gets dispatched, so the two can disagree.
  // "EQ" routes to Rack in the table above yet must draw None here, while "ott" routes to Rack and
  // draws it: the route alone does not decide what is drawn.
  const struct {
    const char* row;
    const char* kind;
    FxPanelDrawn drawn;
  } cases[] = {{"amp", "amp", FxPanelDrawn::Amp},  {"halftime", "halftime", FxPanelDrawn::Halftime},
               {"ott", "ott", FxPanelDrawn::Rack}, {"synth", "synth", FxPanelDrawn::Synth},
               {"eq", "eq", FxPanelDrawn::Eq},     {"amp", "utility", FxPanelDrawn::None},
               {"eq", "EQ", FxPanelDrawn::None}};
  for (const auto& c : cases) {
    PanelRig rig(c.row);
    rig.kind = c.kind;
    // Taken as a baseline before the frame, so the check does not depend on how many owners the
    // rig itself holds.
    const long before = rig.state.project.use_count();
    rig.frame(-10, -10, false);
    // No two cases share a kind, so a probe left over from the previous case fails here. The last
    // two both expect None, and only the kind tells them apart.
    EXPECT_EQ(fx_dispatch_probe().kind, c.kind);
    EXPECT_EQ(fx_dispatch_probe().drawn, c.drawn) << c.row;
    // A copy kept past the frame would raise the count, and a reference taken and not returned
    // would lower it.
    EXPECT_EQ(rig.state.project.use_count(), before) << c.row;
  }
}

// ---- amp ----
}  // namespace
}  // namespace vq
