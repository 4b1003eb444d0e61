// What the editor root keeps per editor between frames: the panel kind a row gets (the one table that
// knows the branded families by row id), the single-effect panel's memory and the project it shows.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dsp/vocal/key_hooks.h"
#include "engine/tap.h"
#include "panels/draw/spectrum.h"
#include "panels/fenwyr/fenwyr_panel.h"
#include "panels/fx/eq/eq_state.h"
#include "panels/gravik/gravik_panel.h"
#include "panels/halvin/halvin_panel.h"
#include "panels/kottel/kottel_panel.h"
#include "panels/layout/panel_layout.h"
#include "panels/moravel/moravel_panel.h"
#include "panels/nolla/nolla_panel.h"
#include "panels/pellam/pellam_panel.h"
#include "panels/peregal/peregal_panel.h"
#include "panels/thessel/thessel_widgets.h"
#include "panels/vocoder/ostrel_panel.h"
#include "panels/wexl/wexl_panel.h"
#include "panels/yorl/yorl_panel_state.h"

namespace vq {

// The panel kinds in the order the editor root switches over.
enum class PanelKind : uint8_t {
  Ostrel = 0,
  Kottel,
  Gravik,
  Wexl,
  Yorl,
  Moravel,
  Fenwyr,
  Halvin,
  Thessel,
  Nolla,
  Pellam,
  Peregal,
  SingleEffect,
  Layout,
};

// The project a plain effect row's panels see in place of the project of a track: built by the editor
// root, shared by reference count, read only once built.
struct ProjectInfo {
  std::string name = "plugin";
  std::string key{kPluginSongKey};  // the song key the pitch devices get: none, so they use their own
  std::string scale{kPluginSongScale};
  std::vector<std::string> tracks;  // the plug-in sees no other tracks: empty
  double sample_rate = 48000.0;
  double tempo = 120.0;
  int32_t numerator = 4;
  int32_t denominator = 4;
};

// What effect panels keep between frames.
struct PanelMemory {
  SpectrumState spectra[2];  // live spectrum curves of the Tap's first and second ring
  std::shared_ptr<Tap> tap;  // the running device's Tap, replaced every frame; none without a device
  float amp_drive = 0.0f;    // the amp panel's smoothed drive
  // The colour panels' meters; the levels start low so a fresh panel shows no full meter.
  float bassenh_added_db = -90.0f;     // the bass enhancer's smoothed ADDED level, dB
  float saturator_peak = 0.0f;         // the saturator's smoothed input peak, linear
  float saturator_level_db = -140.0f;  // the saturator's smoothed curve-input level, dB
};

// The tune panel's smoothed pitch axis and readout; all 0 until its first frame.
struct TuneViewState {
  float centre = 0.0f;  // semitones (MIDI note)
  float span = 0.0f;    // semitones; 0 or less: not set yet
  float note = 0.0f;    // the note last shown
  float cents = 0.0f;   // smoothed deviation
  float moved = 0.0f;   // cents
  float hold = 0.0f;    // seconds the readout stays after the voice stops
};

// The single-effect panel's state, one per editor, kept for the editor's life. Main thread.
struct EffectPanelState {
  EqPanelState eq;  // the EQ panel's selection, drag, scroll gesture and display choices
  PanelMemory memory;
  TuneViewState tune_view;
  float voice_centre = 0.0f;       // the voice panel's pitch view, semitones (MIDI note)
  float voice_span = 0.0f;         // semitones; 0 or less: not set yet
  uint64_t project_tempo_key = 0;  // bit pattern of the tempo `project` was built from
  double project_rate_key = 0.0;   // sample rate `project` was built from
  std::shared_ptr<const ProjectInfo> project;
  float clipper_level = 0.0f;       // the clipper panel's smoothed input level (linear)
  float imager_scope_level = 0.0f;  // the imager panel's scope scale follower (peak, linear)

  std::array<float, 12> drum_glow{};  // the drums panel's pad glow levels, in pad order
};

struct PanelState {
  PanelKind kind = PanelKind::Ostrel;
  std::unique_ptr<EffectPanelState> effect;    // kind SingleEffect
  std::unique_ptr<PeregalPanelState> peregal;  // kind Peregal
  std::unique_ptr<FenwyrPanelState> fenwyr;    // kind Fenwyr
  std::unique_ptr<PellamPanelState> pellam;    // kind Pellam
  std::unique_ptr<MoravelPanelState> moravel;  // kind Moravel
  std::unique_ptr<OstrelPanelState> ostrel;    // kind Ostrel
  std::unique_ptr<YorlPanelState> yorl;        // kind Yorl
  YorlPeaks yorl_peaks;                        // kind Yorl: the smoothed output peaks
  std::unique_ptr<HalvinPanelState> halvin;    // kind Halvin
  std::unique_ptr<GravikPanelState> gravik;    // kind Gravik
  std::unique_ptr<KottelPanelState> kottel;    // kind Kottel
  std::unique_ptr<NollaPanelState> nolla;      // kind Nolla
  std::array<float, 2> kottel_peaks{};         // kind Kottel: the header meters' held peaks
  std::unique_ptr<ThesselPanelState> thessel;  // kind Thessel
  std::unique_ptr<WexlPanelState> wexl;        // kind Wexl
  std::optional<std::string> layout_colour;    // kind Layout: the layout's colour text
  std::unique_ptr<PanelLayout> layout;         // kind Layout: the row's layout, for the editor's life
  float held_level = 0.0f;                     // kind Moravel: the page meter's held level
};

// What the shell knows of a row that decides its panel.
struct PanelRow {
  std::string_view id;
  bool effect = false;  // a plain effect row
};

// The panel kind a row gets: a layout first, then the branded rows (the vocoder's is Ostrel's), then
// plain effects; the rest get the first kind, which draws the plain parameter panel for any row but the
// vocoder. Any thread.
PanelKind panel_kind_for(const PanelRow& row);

// A fresh panel state for the row (the single-effect kind with its spectrum analysers). Main thread;
// allocates.
PanelState make_panel_state(const PanelRow& row);

}  // namespace vq
