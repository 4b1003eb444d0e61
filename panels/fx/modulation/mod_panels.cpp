// The phaser, flanger and tremolo panels: the LFO view of what the effect does over two cycles, a caption
// with the rate, and the tempo-sync block with the effect's knobs; the flanger adds its through-zero
// switch and the tremolo its shape and mode choices.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "panels/draw/fonts.h"
#include "panels/fx/modulation/mod_helpers.h"
#include "panels/fx/modulation/modulation_panels.h"
#include "panels/fx/modulation/modulation_style.h"
#include "panels/fx/space/space_helpers.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/step_knobs.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace modulation_style::mod_panels;  // the panel's colours and figures

// Draws three modulation panels, each along one path: read the parameters from the store into an
// array, pack some of them into curve data, draw the LFO view with its caption and frame, then
// hand the controls to sync_rate_pair. Values are picked out of the array by position, so a name
// list and the indices used with it must change together. The flanger and tremolo put further
// controls into the rectangle that sync_rate_pair answers, so that call has to come before them.
constexpr size_t kNone = static_cast<size_t>(-1);

// The numbers are note lengths in quarter notes: 1.0 is "1/4", and "1 bar" is 4.0, so a bar counts
// as four quarters. 0.0 stands for a free rate, which rate_text then shows in Hz.
const std::array<NoteChoice, 6> kSweepChoices = {
    {{0.0, "Free"}, {1.0, "1/4"}, {2.0, "1/2"}, {4.0, "1 bar"}, {8.0, "2 bars"}, {16.0, "4 bars"}}};
const std::array<NoteChoice, 6> kTremoloChoices = {
    {{0.0, "Free"}, {0.125, "1/32"}, {0.25, "1/16"}, {0.5, "1/8"}, {1.0, "1/4"}, {2.0, "1/2"}}};

// The negated test sends NaN to 0 along with zero and negative values. Halves round away from
// zero, so 2.5 gives 3 and 0.4 gives 0.
int rounded(double v) {
  const float f = static_cast<float>(v);
  if (!(f > 0.0f)) return 0;
  return static_cast<int>(std::round(f));
}

// Element i of the answer belongs to names[i]. N comes from the name list, so a caller's array of
// another size does not compile.
template <size_t N>
std::array<double, N> read_all(const ParamStore& store, const std::array<std::string_view, N>& names) {
  std::array<double, N> v{};
  for (size_t i = 0; i < N; ++i) v[i] = param_value(store, names[i]);
  return v;
}

// "0.40 Hz", or the template filled with the note value while synced.
void rate_text(char (&out)[48], const char* synced, double sync, double rate) {
  // `synced` is used as a printf format and must hold exactly one %s. A sync of 0.0 takes the
  // other branch, where a rate of 0.4 gives "0.40 Hz". Longer text is cut to the 48-byte buffer,
  // terminator included.
  if (sync > 0.0) {
    const std::string note = beats_label(sync);
    std::snprintf(out, sizeof out, synced, note.c_str());
  } else {
    std::snprintf(out, sizeof out, "%.2f Hz", rate);
  }
}

// The object holds a single key, so the edit names no other parameter.
void one_key_write(PanelContext& ctx, const char* name, double value) {
  Json obj = Json::object();
  obj[name] = value;
  apply_json_params(ctx, std::move(obj), std::nullopt);
}

}  // namespace

void phaser_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap) {
  // The order matters below: v[5] is the centre, v[3] the depth and v[6] the spread.
  static constexpr std::array<std::string_view, 8> kNames = {"stages",   "rate_hz",   "sync",   "depth",
                                                             "feedback", "center_hz", "spread", "mix"};
  static constexpr float kGrid[3] = {100.0f, 1000.0f, 10000.0f};
  static constexpr ModKnob kKnobs[2] = {{"depth", "DEPTH", KnobCurve::Linear, percent_text},
                                        {"mix", "MIX", KnobCurve::Linear, percent_text}};
  static constexpr ModKnob kControls[4] = {{"stages", "STAGES", KnobCurve::Linear, whole_text},
                                           {"feedback", "RESONANCE", KnobCurve::Linear, feedback_text},
                                           {"center_hz", "CENTER", KnobCurve::Logarithmic, hz_text},
                                           {"spread", "STEREO", KnobCurve::Linear, degrees_text}};
  constexpr uint32_t accent = kPhaserAccent;
  PanelContext& ctx = args.ctx;
  Painter p(ImGui::GetWindowDrawList());
  const SpaceLayout layout = space_layout(p, min, max);
  const std::array<double, 8> v = read_all(ctx.store, kNames);
  // The spread is in degrees and the curve offset in cycles, so 90 degrees becomes 0.25. lfo_curve
  // keeps only a pointer to this struct, so it must stay alive through the lfo_shape_view call.
  const PhaserCurveData data{static_cast<float>(v[5]), static_cast<float>(v[3]),
                             static_cast<float>(v[6] / 360.0)};
  // The cache tag differs per panel (2 here, 3 and 4 below). On this logarithmic scale 1000 Hz
  // sits at ln(20) / ln(320), about 0.52 of the plot height.
  lfo_shape_view(p, ctx.fonts, layout.graph_min, layout.graph_max, snapshot, tap, args.live != 0, accent, 2,
                 v, 50.0f, 16000.0f, true, lfo_curve<PhaserCurveData, phaser_sweep_curve>(data),
                 phaser_curve_label, kGrid);
  char rate[48], right[96];
  rate_text(rate, "%s per sweep", v[2], v[1]);
  // Two stages count as one notch: 6 stages read "3 notches", 2 or 3 read "1 notch", and fewer
  // still show 1. The plural starts at 4 stages, where the halved count reaches 2.
  const int stages = rounded(v[0]);
  std::snprintf(right, sizeof right, "%s \xC2\xB7 %d notch%s", rate, std::max(stages / 2, 1),
                stages >= 4 ? "es" : "");
  const CaptionItem legend[2] = {{"LEFT", accent}, {"RIGHT", kRight}};
  space_caption(p, ctx.fonts, layout.graph_min, layout.graph_max, "SWEEP", legend, right, theme::kMuted);
  scope_frame(p, layout.graph_min, layout.graph_max);
  sync_rate_pair(args, layout, p, snapshot, accent, kSweepChoices, kKnobs, kControls, kPhaserLfoShare);
}

void flanger_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                   const Tap* tap) {
  static constexpr std::array<std::string_view, 8> kNames = {"delay_ms", "rate_hz",      "sync",   "depth",
                                                             "feedback", "through_zero", "spread", "mix"};
  static constexpr ModKnob kKnobs[3] = {{"depth", "DEPTH", KnobCurve::Linear, percent_text},
                                        {"feedback", "FEEDBACK", KnobCurve::Linear, feedback_text},
                                        {"mix", "MIX", KnobCurve::Linear, percent_text}};
  static constexpr ModKnob kControls[2] = {{"delay_ms", "DELAY", KnobCurve::Logarithmic, delay_ms_text},
                                           {"spread", "STEREO", KnobCurve::Linear, degrees_text}};
  constexpr uint32_t accent = kFlangerAccent;
  PanelContext& ctx = args.ctx;
  Painter p(ImGui::GetWindowDrawList());
  const SpaceLayout layout = space_layout(p, min, max);
  const std::array<double, 8> v = read_all(ctx.store, kNames);
  const bool tz = v[5] > 0.5;
  const float delay = static_cast<float>(v[0]);
  // The scale reaches at least 0.5 ms, so the value range keeps some height when the delay is
  // close to zero. A delay of 0.2 is drawn on 0 to 0.5, or on -0.5 to 0.5 with through-zero.
  const float M = std::max(delay, 0.5f);
  // The grid follows the delay itself, not M. A delay of 8 ms gives lines at -4, 0 and 4 with
  // through-zero, and at 2, 4 and 6 without.
  const float grid_tz[3] = {-0.5f * delay, 0.0f, 0.5f * delay};
  const float grid[3] = {0.25f * delay, 0.5f * delay, 0.75f * delay};
  const FlangerCurveData data{delay, static_cast<float>(v[3]), static_cast<float>(v[6] / 360.0), tz};
  const PlotRect plot =
      lfo_shape_view(p, ctx.fonts, layout.graph_min, layout.graph_max, snapshot, tap, args.live != 0, accent,
                     3, v, tz ? -M : 0.0f, M, false, lfo_curve<FlangerCurveData, flanger_delay_curve>(data),
                     flanger_curve_label, tz ? grid_tz : grid);
  if (tz) {
    // The through-zero range runs from -M to M, so zero delay is exactly halfway up the plot. This
    // line holds only while that range stays symmetric.
    const float m = plot.max.y - 0.5f * (plot.max.y - plot.min.y);
    const ImVec2 line[2] = {ImVec2(plot.min.x, m), ImVec2(plot.max.x, m)};
    paint_dashed_line(p, line, kZeroLineWidth, theme::kMuted, kZeroDash, kZeroDashGap);
  }
  char rate[48];
  rate_text(rate, "%s per sweep", v[2], v[1]);
  const CaptionItem legend[2] = {{"LEFT", accent}, {"RIGHT", kRight}};
  space_caption(p, ctx.fonts, layout.graph_min, layout.graph_max,
                tz ? "DELAY \xC2\xB7 THROUGH ZERO" : "DELAY", legend, rate, theme::kMuted);
  scope_frame(p, layout.graph_min, layout.graph_max);
  const PlotRect F =
      sync_rate_pair(args, layout, p, snapshot, accent, kSweepChoices, kKnobs, kControls, kFlangerLfoShare);
  // c is the middle of the free area and w half the switch's width: an area 200 wide gives 75
  // through the cap, one 100 wide gives 50.
  const float c = (F.min.x + F.max.x) / 2.0f, w = std::min(F.max.x - F.min.x, kModeMostWidth) / 2.0f;
  const float cy = F.min.y + layout.ch / 2.0f;
  (void)param_toggle(ctx, ImVec2(c - w, cy - kModeHalfHeight), ImVec2(c + w, cy + kModeHalfHeight),
                     "through_zero", "Through zero", accent);
  paint_caption(p, ctx.fonts, ImVec2(c, cy + kModeCaptionDrop), 1, "MODE", theme::kMuted);
}

void tremolo_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                   const Tap* tap) {
  // Unlike the two lists above, the rate comes first and the sync second, which is why rate_text
  // gets v[1] and then v[0].
  static constexpr std::array<std::string_view, 7> kNames = {"rate_hz", "sync",      "depth", "shape",
                                                             "phase",   "smooth_ms", "mix"};
  static constexpr float kGrid[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  static constexpr ModKnob kKnobs[2] = {{"depth", "DEPTH", KnobCurve::Linear, percent_text},
                                        {"mix", "MIX", KnobCurve::Linear, percent_text}};
  static constexpr ModKnob kControls[2] = {{"phase", "STEREO PHASE", KnobCurve::Linear, degrees_text},
                                           {"smooth_ms", "SMOOTHING", KnobCurve::Linear, smooth_text}};
  constexpr uint32_t accent = kTremoloAccent;
  PanelContext& ctx = args.ctx;
  Painter p(ImGui::GetWindowDrawList());
  const SpaceLayout layout = space_layout(p, min, max);
  const std::array<double, 7> v = read_all(ctx.store, kNames);
  // A stored value past the end falls on the last shape: 7 becomes 3, "Saw". This keeps the index
  // within the four names in kShapes.
  const int shape = std::clamp(rounded(v[3]), 0, 3);
  const double phase = v[4];
  const TremoloCurveData data{static_cast<uint64_t>(shape), static_cast<float>(v[6]),
                              static_cast<float>(v[2]), static_cast<float>(phase / 360.0)};
  // The scale ends at 1.05 so that a gain of 1.0 lies a little below the plot's top edge, at about
  // 95 % of its height.
  lfo_shape_view(p, ctx.fonts, layout.graph_min, layout.graph_max, snapshot, tap, args.live != 0, accent, 4,
                 v, 0.0f, 1.05f, false, lfo_curve<TremoloCurveData, tremolo_gain_curve>(data),
                 tremolo_curve_label, kGrid);
  char rate[48];
  rate_text(rate, "%s per cycle", v[1], v[0]);
  // The mode is derived from the stereo phase. 179.5 degrees counts as auto-pan, 0.5 as tremolo,
  // and 90 as stereo tremolo.
  const bool autopan = std::fabs(phase - 180.0) < 1.0;
  const char* mode = autopan ? "AUTO-PAN" : phase < 1.0 ? "TREMOLO" : "STEREO TREMOLO";
  const CaptionItem legend[3] = {{mode, accent}, {"LEFT", accent}, {"RIGHT", kRight}};
  space_caption(p, ctx.fonts, layout.graph_min, layout.graph_max, "LEVEL", legend, rate, theme::kMuted);
  scope_frame(p, layout.graph_min, layout.graph_max);
  const PlotRect F =
      sync_rate_pair(args, layout, p, snapshot, accent, kTremoloChoices, kKnobs, kControls, kTremoloLfoShare);

  // The order is the stored meaning: the index picked here is written as the "shape" value, and
  // tremolo_gain_curve receives the same number.
  static const std::array<std::string, 4> kShapes = {"Sine", "Triangle", "Square", "Saw"};
  static const std::array<std::string, 2> kModes = {"Tremolo (both sides)", "Auto-pan (side to side)"};
  // Both rows share one height. An area 40 high gives (40 - 6) / 2 = 17 each, and 17 + 5 + 17 = 39
  // fits; an area 50 high would give 22 and is capped at 20.
  const float h = std::min((F.max.y - F.min.y - kChoiceRowsRoom) * 0.5f, kChoiceRowMost);
  if (const std::optional<size_t> k = segmented(ctx, F.min, ImVec2(F.max.x, F.min.y + h),
                                                widget_id("trem_shape", snapshot.track.c_str(), "shape"),
                                                kShapes, static_cast<size_t>(shape), accent))
    one_key_write(ctx, "shape", static_cast<double>(*k));
  // A phase between the two modes, such as 90 degrees, belongs to neither, so the index passed is
  // kNone, which lies outside kModes.
  const size_t mode_index = phase < 1.0 ? 0 : autopan ? 1 : kNone;
  // Picking a mode writes the phase itself, 0 or 180 degrees, so the phase knob and this row edit
  // the same parameter.
  if (const std::optional<size_t> k =
          segmented(ctx, ImVec2(F.min.x, F.min.y + h + kChoiceRowGap),
                    ImVec2(F.max.x, F.min.y + 2.0f * h + kChoiceRowGap),

                    widget_id("trem_mode", snapshot.track.c_str(), "phase"), kModes, mode_index, accent))
    one_key_write(ctx, "phase", *k == 0 ? 0.0 : 180.0);
}

}  // namespace vq
