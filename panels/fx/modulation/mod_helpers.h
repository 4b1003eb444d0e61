// What the phaser, flanger and tremolo panels share (the reverb and delay panels use some of it): the
// LFO view with its cached curve picture and live phase markers, the tempo-sync and knob block, the
// drawn LFO curves and the value texts of their knobs and labels.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/commands/snapshot.h"
#include "engine/tap.h"
#include "panels/draw/painter.h"
#include "panels/fx/modulation/modulation_style.h"
#include "panels/fx/single_effect.h"
#include "panels/fx/space/space_helpers.h"
#include "panels/widgets/curve_knob.h"

namespace vq {

struct EditorFonts;

using KnobText = std::string (*)(double);
using CurveLabel = std::string (*)(float);

// One knob of a modulation panel's rows.
struct ModKnob {
  std::string_view name;
  std::string_view label;
  KnobCurve mapping = KnobCurve::Linear;
  KnobText text = nullptr;
};

// ---- the LFO curves (single precision; x in cycles, channel 0 left, 1 right) ----

struct PhaserCurveData {
  float centre_hz, depth, offset;
};
struct FlangerCurveData {
  float delay_ms, depth, offset;
  bool through_zero;
};
struct TremoloCurveData {
  uint64_t shape;
  float mix, depth, offset;
};
float phaser_sweep_curve(const PhaserCurveData& d, float x, uint64_t channel);
float flanger_delay_curve(const FlangerCurveData& d, float x, uint64_t channel);
float tremolo_gain_curve(const TremoloCurveData& d, float x, uint64_t channel);

// A curve with its data, as the LFO view samples it.
struct LfoCurve {
  float (*fn)(const void* data, float x, uint64_t channel) = nullptr;
  const void* data = nullptr;
  float operator()(float x, uint64_t channel) const { return fn(data, x, channel); }
};
template <typename Data, float (*F)(const Data&, float, uint64_t)>
LfoCurve lfo_curve(const Data& d) {
  return {[](const void* p, float x, uint64_t c) { return F(*static_cast<const Data*>(p), x, c); }, &d};
}

// ---- value texts ----

std::string mod_rate_text(double v);      // "0.40 Hz", "2.5 Hz"
std::string feedback_text(double v);      // "+35 %"
std::string delay_ms_text(double v);      // "120 ms", "12.5 ms", "2.50 ms"
std::string degrees_text(double v);       // "90°"
std::string smooth_text(double v);        // "5.0 ms"
std::string reverb_width_text(double v);  // "mono", "100 %"
std::string reverb_early_text(double v);  // "tail only", "early only", "50 %"
std::string reverb_rate_text(double v);   // "0.60 Hz"
std::string phaser_curve_label(float v);
std::string flanger_curve_label(float v);
std::string tremolo_curve_label(float v);

// ---- the LFO view ----

// The plot rectangle of a view rectangle. Any thread.
struct PlotRect {
  ImVec2 min, max;
};
PlotRect lfo_plot_rect(ImVec2 view_min, ImVec2 view_max);
// y of a value in the plot (logarithmic: ln(max(v, 1e-6) / lo) / ln(hi / lo)), clamped to the plot.
float lfo_value_y(const PlotRect& plot, float lo, float hi, bool log, float v);
// Which grid labels are drawn: a label closer than 13 points to the last drawn one is left out.
// Answers a bit per grid value. Any thread.
uint32_t lfo_label_mask(const PlotRect& plot, float lo, float hi, bool log, std::span<const float> grid);
// Where the phase markers sit for a phase slot value: the wrapped phase and the x inside the first cycle.
struct PhaseMark {
  float phase, x;
};
PhaseMark lfo_phase_mark(const PlotRect& plot, float slot);

// The view: background, cached grid and curves (two LFO cycles), value labels and, with a Tap and the
// flag, the phase markers. Answers the plot rectangle. Editor thread, inside a frame.
PlotRect lfo_shape_view(Painter& p, const EditorFonts& fonts, ImVec2 min, ImVec2 max,
                        const DeviceSnapshot& snapshot, const Tap* tap, bool show_phase, uint32_t accent,
                        uint8_t cache_tag, std::span<const double> values, float lo, float hi, bool log,
                        LfoCurve curve, CurveLabel label, std::span<const float> grid);

// The stops of a note-valued knob for a constant choice list, computed once per list. Editor thread.
std::span<const double> note_steps_of(std::span<const NoteChoice> choices, double largest);

// The tempo-sync picker, the RATE knob and the knob row, and the control row's knobs from `fraction` of
// the row on. Answers the part of the control row left of its knobs. Editor thread, inside a frame.
PlotRect sync_rate_pair(FxPanelArgs& args, const SpaceLayout& layout, Painter& p,
                        const DeviceSnapshot& snapshot, uint32_t accent, std::span<const NoteChoice> choices,
                        std::span<const ModKnob> knobs, std::span<const ModKnob> controls, float fraction);

// The song tempo of the args' project at their song position, at least `floor`. Editor thread.
double args_tempo(const FxPanelArgs& args);

// A 1-point-exact stroke from a to b (no half-pixel shift). Editor thread.
void seg_line(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour,
              float width = modulation_style::mod_helpers::kLineWidth);

}  // namespace vq
