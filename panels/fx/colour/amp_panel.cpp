// The amp panel: the transfer curve of each gain stage with the part the signal drives now, the tone
// stack's response (and through the cabinet) over the live spectrum, and the model choice, cabinet switch
// and six knobs below.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/dsp/common/levels.h"
#include "panels/draw/fonts.h"
#include "panels/fx/colour/colour_style.h"
#include "panels/fx/effect_painters.h"
#include "panels/fx/fx_panels.h"
#include "panels/fx/single_effect.h"
#include "panels/graph/graph.h"
#include "panels/graph/graph_style.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"

namespace vq {

namespace {

using namespace colour_style::amp;  // the panel's colours and figures

// Draws the amp effect's panel and holds the curve arithmetic behind it. Each frame amp_panel lays
// out the areas with card_rows, reads the parameters and the tap's readouts, follows the drive,
// then paints the stages, the tone graph and last the controls. The pure amp_ functions supply
// curves, ranges, bands and hint texts to the two drawing helpers. PanelMemory carries the tap,
// the spectrum and the followed drive from frame to frame, so the drive has to be updated before
// draw_stages uses it.
const char* const kStageLabels[3] = {"V1", "V2", "CLIP"};

void stroke(Painter& p, std::span<const ImVec2> points, uint32_t colour, float width) {
  // A polyline needs two points; an empty or single-point curve draws nothing.
  if (points.size() < 2) return;
  p.list()->AddPolyline(points.data(), static_cast<int>(points.size()), straight_alpha(colour),
                        ImDrawFlags_None, width);
}

void line(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour, float width = kLineWidth) {
  p.list()->AddLine(a, b, straight_alpha(colour), width);
}

// Intersects with the clip already in force, so a panel that is itself clipped stays so. Each call
// needs its own PopClipRect.
void push_clip_inside(Painter& p, ImVec2 min, ImVec2 max) {
  p.list()->PushClipRect(ImVec2(min.x + 1.0f, min.y + 1.0f), ImVec2(max.x - 1.0f, max.y - 1.0f), true);
}

// The stage area: every gain stage of the model with the stretch of its curve the drive covers.
void draw_stages(Painter& p, const EditorFonts& fonts, ImVec2 s0, ImVec2 s1, int model, float drive,
                 double gain_db, uint32_t accent) {
  dark_well(p, s0, s1);
  push_clip_inside(p, s0, s1);
  // Model 0 shows one stage, model 2 all three. The model must already be within 0..2, as
  // amp_model leaves it, because k also indexes kStageLabels.
  const int n = model + 1;
  // The stages share equally what is left after the header, the foot and the n - 1 gaps between
  // them.
  const float sh = (s1.y - s0.y - kStagesHeader - kStageGap * static_cast<float>(n - 1) - kStagesFoot) /
                   static_cast<float>(n);
  const uint32_t curve = with_alpha(accent, kStageCurveAlpha), driven = lift_color(accent, kDrivenLift);
  for (int k = 0; k < n; ++k) {
    const float top = s0.y + kStagesTop + static_cast<float>(k) * (sh + kStageGap);
    const ImVec2 b0(s0.x + kStageInset, top), b1(s1.x - kStageInset, top + sh);
    p.fill_rect(b0, b1, kStageBox, kStageRounding);
    const float cx = (b0.x + b1.x) * 0.5f, cy = (b0.y + b1.y) * 0.5f;
    const float hw = (b1.x - b0.x) * 0.5f - kStageCurveInsetX, hh = (b1.y - b0.y) * 0.5f - kStageCurveInsetY;
    line(p, ImVec2(cx - hw, cy), ImVec2(cx + hw, cy), kAxis);
    line(p, ImVec2(cx, cy + kStageAxisReach * hh), ImVec2(cx, cy - kStageAxisReach * hh), kAxis);
    // Maps inputs -3..3 across the box and outputs upwards from its centre, hence the minus.
    // Outputs past the clip limit are held there, which keeps the curve in its box.
    const auto at = [&](float x) {
      return ImVec2(cx + x / 3.0f * hw,
                    cy - std::clamp(amp_stage_curve(k, x), -kStageCurveClip, kStageCurveClip) * hh);
    };
    std::array<ImVec2, 121> whole;
    // 121 points in steps of 0.05 run from -3 to exactly 3, the full width of the axis.
    for (int i = 0; i <= 120; ++i) whole[static_cast<size_t>(i)] = at(-3.0f + 0.05f * static_cast<float>(i));
    stroke(p, whole, curve, kStageCurveWidth);
    const float r = amp_stage_range(k, model, drive);
    // With next to no drive the lit stretch would shrink to a dot at the centre, so it is left
    // out.
    if (r > 0.01f) {
      std::array<ImVec2, 61> part;
      // i / 30 runs from 0 to 2, so the points go from -r through 0 at i = 30 to r.
      for (int i = 0; i <= 60; ++i)
        part[static_cast<size_t>(i)] = at(-r + (static_cast<float>(i) / 30.0f) * r);
      stroke(p, part, driven, kDrivenWidth);
    }
    paint_caption(p, fonts, ImVec2(s0.x + kStageCaptionInset, top + kStageCaptionDrop), 0, kStageLabels[k],
                  theme::kMuted);
  }
  legend_row(p, fonts, s0, s1, "GAIN STAGES", {}, amp_gain_hint(gain_db), theme::kMuted);
  // Popped before the frame is drawn, since the clip lies one point inside the border and would
  // cut it off.
  p.list()->PopClipRect();
  scope_frame(p, s0, s1);
}

struct ToneGains {
  float bass, mid, treble, presence;
};

// The tone graph: the live spectrum, the dB scale and the tone stack's response with and without the
// cabinet.
void draw_tone(Painter& p, const EditorFonts& fonts, ImVec2 t0, ImVec2 t1, PanelMemory& memory,
               const AmpReadouts& levels, const ToneGains& tone, bool cab, float sample_rate,
               uint32_t accent) {
  dark_well(p, t0, t1);
  push_clip_inside(p, t0, t1);
  const float tw = t1.x - t0.x, th = t1.y - t0.y;
  // Grid, spectrum, responses and labels all take this one graph, so a frequency falls at the same
  // x in each of them.
  const FreqGraph graph{t0.x, t0.y, t1.x, t1.y, 30.0, 16000.0};
  ImFont* mono = mono_font(fonts, kScaleSize);
  draw_freq_grid(p, graph);

  // Without a tap or a ring only the spectrum is missing; the responses need just the parameters.
  if (const Tap* tap = memory.tap.get(); tap && tap->ring_count() > 0) {
    // One spectrum point per two points of width, within limits: a graph 500 wide gets 250, one
    // 100 wide still gets 64.
    const size_t n = static_cast<size_t>(std::clamp(std::floor(tw / 2.0f), 64.0f, 480.0f));
    // Capped so that a long stall between frames doesn't reach the spectrum as one huge time step.
    const float dt = std::min(ImGui::GetIO().DeltaTime, 0.1f);
    SpectrumState& spectrum = memory.spectra[0];
    tap_spectrum(spectrum, tap->ring(0), tap->sample_rate(), graph, n, dt, 3.0f);
    // Drawn only if some value reaches -120 dB; otherwise the curve would be a flat line along the
    // bottom.
    if (std::any_of(spectrum.curve.begin(), spectrum.curve.end(), [](float v) { return v >= -120.0f; })) {
      const std::vector<ImVec2> pts = history_points(spectrum.curve, graph, -84.0f, -6.0f);
      fill_under_curve(p, pts, t1.y, kSpectrumTop, kSpectrumBottom);
      stroke(p, pts, kSpectrumLine, kSpectrumWidth);
    }
  }

  const float zero_y = t0.y + kZeroAt * th;
  line(p, ImVec2(t0.x, zero_y), ImVec2(t1.x, zero_y), kZeroLine);
  for (const float db : {-24.0f, -12.0f, 12.0f}) {
    const float y = amp_response_y(db, zero_y, th);
    line(p, ImVec2(t0.x, y), ImVec2(t1.x, y), kGridLine);
  }

  const int n = static_cast<int>(std::floor(tw / 2.0f));
  // A graph under two points wide has no curve, which also keeps n from being a zero divisor
  // below.
  if (n >= 1) {
    std::vector<float> xs(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i)
      xs[static_cast<size_t>(i)] = t0.x + (static_cast<float>(i) / static_cast<float>(n)) * tw;
    // Expects one dB value for each x in xs; the second bound keeps a shorter result from being
    // read past its end.
    const auto points_of = [&](const std::vector<float>& db) {
      std::vector<ImVec2> pts(xs.size());
      for (size_t i = 0; i < xs.size() && i < db.size(); ++i)
        pts[i] = ImVec2(xs[i], amp_response_y(db[i], zero_y, th));
      return pts;
    };
    const std::vector<ImVec2> stack = points_of(biquad_response_db(
        amp_tone_bands(tone.bass, tone.mid, tone.treble, tone.presence, false), sample_rate, graph, xs));
    // The accent marks what is heard: the response through the cabinet when it is on, with the
    // bare tone stack over it in a quieter colour, else the tone stack alone. The legend entries
    // below switch colours in the same way.
    if (cab) {
      const std::vector<ImVec2> through = points_of(biquad_response_db(
          amp_tone_bands(tone.bass, tone.mid, tone.treble, tone.presence, true), sample_rate, graph, xs));
      fill_under_curve(p, through, t1.y, with_alpha(accent, kCabFillTopAlpha),
                       with_alpha(accent, kCabFillBottomAlpha));
      stroke(p, through, accent, kResponseWidth);
      stroke(p, stack, kToneStackUnderCab, kUnderCabWidth);
    } else {
      stroke(p, stack, accent, kResponseWidth);
    }
  }

  // Labels come after the curves so that they stay readable where a curve passes behind them.
  draw_freq_labels(p, mono, graph, graph_style::well::kFill);
  for (const float db : {-24.0f, -12.0f, 12.0f}) {
    char label[8];
    // The plus flag writes the sign of positive values too: "-24", "-12", "+12", all well within
    // the 8 bytes.
    std::snprintf(label, sizeof label, "%+.0f", static_cast<double>(db));
    graph_label(p, mono, kScaleSize, ImVec2(t1.x - kScaleInset, amp_response_y(db, zero_y, th) - kScaleRise),
                Align::Right, theme::kCaption, graph_style::well::kFill, label);
  }
  const LegendEntry with_cab[2] = {{"TONE STACK", kToneStackEntry}, {"THROUGH THE CABINET", accent}};
  const LegendEntry without_cab[1] = {{"TONE STACK", accent}};
  legend_row(p, fonts, t0, t1, "TONE",
             cab ? std::span<const LegendEntry>(with_cab) : std::span<const LegendEntry>(without_cab),
             amp_level_hint(levels.in_db, levels.out_db), theme::kMuted);
  p.list()->PopClipRect();
  scope_frame(p, t0, t1);
}

}  // namespace

// The four knob bands come first, each carrying its knob's value unchanged. The cabinet's bands
// are appended to them rather than replacing them, so the curve through the cabinet includes the
// tone stack.
std::vector<CurveBand> amp_tone_bands(float bass, float mid, float treble, float presence, bool cabinet) {
  std::vector<CurveBand> bands = {
      {130.0f, 0.707f, 3, bass},
      {650.0f, 0.7f, 2, mid},
      {3200.0f, 0.707f, 4, treble},
      {4200.0f, 0.9f, 2, presence},
  };
  if (cabinet) {
    bands.insert(bands.end(), {
                                  {85.0f, 0.9f, 1, 0.0f},
                                  {115.0f, 1.2f, 2, 3.0f},
                                  {420.0f, 1.0f, 2, -3.5f},
                                  {2700.0f, 1.3f, 2, 4.0f},
                                  {5200.0f, 0.8f, 0, 0.0f},
                                  {6000.0f, 0.6f, 0, 0.0f},
                              });
  }
  return bands;
}

CardRows card_rows(Painter& p, ImVec2 min, ImVec2 max, int rows) {
  using namespace colour_style::card_rows;  // the rows' figures
  const KnobCardSize size = knob_card_size(min, max);
  CardRows c;
  c.wide = size.wide;
  c.knob = size.knob;
  // The padding is added per row and only from two rows up; a single row stays tighter.
  c.row_height = kRowExtra + c.knob + (rows >= 2 ? kRowPad : 0.0f);
  const KnobCardFrame f =
      knob_card_frame(p, min, max, size, static_cast<float>(rows) * c.row_height + kRowsPad);
  c.rows_min = f.card_min;
  c.rows_max = f.card_max;
  c.graph_min = f.area_min;
  c.graph_max = f.area_max;
  return c;
}

// Spreads the values evenly over the graph, each at the middle of its own slot: four values over a
// width of 200 land at 25, 75, 125 and 175. lo maps to the bottom and hi to the top, so the two
// must differ. No values give no points.
std::vector<ImVec2> history_points(std::span<const float> values, const FreqGraph& g, float lo, float hi) {
  std::vector<ImVec2> pts;
  pts.reserve(values.size());
  const float n = static_cast<float>(values.size());
  const float w = g.right - g.left, h = g.bottom - g.top;
  for (size_t i = 0; i < values.size(); ++i) {
    const float x = g.left + (static_cast<float>(i) + 0.5f) / n * w;
    // The lower limit is slightly below 0, so values under lo sink 2% past the bottom edge, where
    // a clipped graph hides them instead of showing a line along its floor.
    const float y = g.bottom - std::clamp((values[i] - lo) / (hi - lo), -0.02f, 1.0f) * h;
    pts.emplace_back(x, y);
  }
  return pts;
}

// Slots 0 and 2 hold linear levels and become dB; slot 1, the drive, is passed on as it is. A null
// tap gives the default readouts.
AmpReadouts amp_readouts(const Tap* tap) {
  if (!tap) return {};
  return {gain_to_db_log10(tap->slot(0), 1e-7f), tap->slot(1), gain_to_db_log10(tap->slot(2), 1e-7f)};
}

// Rises at once and falls by 8% of the distance per call: from 2.0 towards 1.0 the next value is
// 1.92. The panel calls it once per frame, so short peaks stay visible.
float amp_drive_follow(float smoothed, float drive) {
  return drive > smoothed ? drive : smoothed + (drive - smoothed) * 0.08f;
}

// Rounds before limiting, so 1.6 is model 2 and out-of-range values land on the nearest model. The
// result is used as an index without further checks.
int amp_model(double value) { return static_cast<int>(std::clamp(std::round(value), 0.0, 2.0)); }

// The constants are tanh(0.15) and tanh(0.1), which bring the shifted curves back through zero at
// x = 0. Changing a shift means changing its constant. The shift leaves the clipping uneven: stage
// 0 levels off near 0.85 above and -1.15 below.
float amp_stage_curve(int stage, float x) {
  if (stage == 0) return std::tanh(x + 0.15f) - 0.14888504f;
  if (stage == 1) return std::tanh(x - 0.1f) + 0.099667996f;
  return std::tanh(x);
}

// Half the width of the lit stretch, at most 3 because the axis ends there. Stage 1 gets the drive
// limited to 1 times the model's gain: a drive of 0.5 gives 1.25 for model 1 and 3.0 for model 2.
// Stage 2 has a fixed stretch whatever the drive.
float amp_stage_range(int stage, int model, float smoothed_drive) {
  static constexpr float kSecondStageGain[3] = {1.0f, 2.5f, 6.0f};
  if (stage == 0) return std::min(smoothed_drive, 3.0f);
  if (stage == 1)
    return std::min(std::min(smoothed_drive, 1.0f) * kSecondStageGain[std::clamp(model, 0, 2)], 3.0f);
  return 2.5f;
}

// 24 dB span kResponseScale of the height, and y falls as dB rises. The limits keep extreme
// responses at finite, moderate coordinates; the clip does the rest.
float amp_response_y(float db, float zero_y, float height) {
  return zero_y - (std::clamp(db, -60.0f, 30.0f) / 24.0f) * kResponseScale * height;
}

// Shows the gain as a linear factor, so 0 dB reads "x1 into V1".
std::string amp_gain_hint(double gain_db) {
  char text[48];
  std::snprintf(text, sizeof text, "x%.0f into V1", db_to_gain(gain_db));
  return text;
}

std::string amp_level_hint(float in_db, float out_db) {
  char text[64];
  std::snprintf(text, sizeof text, "in %.0f dB   out %.0f dB", static_cast<double>(in_db),
                static_cast<double>(out_db));
  return text;
}

void amp_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
               PanelMemory& memory) {
  PanelContext& ctx = args.ctx;
  Painter p(ImGui::GetWindowDrawList());
  const uint32_t accent = snapshot_greyed(snapshot) ? theme::kCaption : theme::kAccent;

  const CardRows layout = card_rows(p, min, max, 1);
  const ImVec2 g0 = layout.graph_min, g1 = layout.graph_max;
  const ImVec2 w0 = layout.rows_min, w1 = layout.rows_max;
  const float d = layout.knob;
  const float gw = g1.x - g0.x, gh = g1.y - g0.y;
  const float share = kStagesShare * gw;
  // The stage area is never wider than it is tall. A NaN share is caught first because std::min
  // would return it and spoil every x after it.
  const float sw = std::isnan(share) ? gh : std::min(share, gh);
  const ImVec2 s0 = g0, s1(g0.x + sw, g1.y);
  const ImVec2 t0(s1.x + kGraphGap, g0.y), t1 = g1;

  const ParamStore& store = ctx.store;
  const int model = amp_model(param_value(store, "model"));
  const double gain_db = param_value(store, "gain_db");
  const bool cab = param_value(store, "cab") > 0.5;
  const ToneGains tone{
      static_cast<float>(param_value(store, "bass")), static_cast<float>(param_value(store, "mid")),
      static_cast<float>(param_value(store, "treble")), static_cast<float>(param_value(store, "presence"))};
  const AmpReadouts levels = amp_readouts(memory.tap.get());
  // Runs once per frame and before the stages are drawn; a second call would make the drive fall
  // twice as fast.
  memory.amp_drive = amp_drive_follow(memory.amp_drive, levels.drive);

  draw_stages(p, ctx.fonts, s0, s1, model, memory.amp_drive, gain_db, accent);
  // Without a project the responses are computed for 48000. The live spectrum takes its rate from
  // the tap instead.
  const float rate = args.project ? static_cast<float>(args.project->sample_rate) : 48000.0f;
  draw_tone(p, ctx.fonts, t0, t1, memory, levels, tone, cab, rate, accent);

  // Controls.
  const float yc = w0.y + kRowTop + d / 2.0f;
  // Made once for both layouts, so the selector keeps its identity when a resize switches between
  // wide and narrow.
  const ImGuiID model_id = widget_id("seg", "plugin", "model");
  std::optional<size_t> pick;
  float knobs_from = w0.x;
  if (layout.wide) {
    static const std::array<std::string, 3> kModels = {"Clean", "Crunch", "High Gain"};
    pick = segmented(ctx, ImVec2(w0.x + kControlsInset, yc - kSegmentAbove),
                     ImVec2(w0.x + kModelRight, yc + kSegmentBelow), model_id, kModels,
                     static_cast<size_t>(model), accent);
    (void)param_toggle(ctx, ImVec2(w0.x + kControlsInset, yc + kCabTop),
                       ImVec2(w0.x + kCabRight, yc + kCabBottom), "cab", "Cabinet", accent);
    paint_caption(p, ctx.fonts, ImVec2(w0.x + kModelCaptionLeft, yc + kModelCaptionDrop), 0, "MODEL",
                  theme::kMuted);
    knobs_from = w0.x + kKnobsFrom;
  } else {
    // Narrow: the selector and the toggle on one line at the row's left, the knobs past them, so that
    // nothing sits in the tone graph over its curve and labels.
    static const std::array<std::string, 3> kModels = {"Clean", "Crunch", "High"};
    // Shifted back by the selector's own offset, so that its left edge lands exactly
    // kControlsInset inside the card.
    const float x = w0.x + kControlsInset - kNarrowModelLeft, top = yc - kNarrowRowHalf,
                bottom = yc + kNarrowRowHalf;
    pick = segmented(ctx, ImVec2(x + kNarrowModelLeft, top), ImVec2(x + kNarrowModelRight, bottom), model_id,
                     kModels, static_cast<size_t>(model), accent);
    (void)param_toggle(ctx, ImVec2(x + kNarrowCabLeft, top), ImVec2(x + kNarrowCabRight, bottom), "cab",
                       "Cab", accent);
    knobs_from = x + kNarrowCabRight + kControlsInset;
  }
  // Written only in a frame where a segment was picked. The index is stored as the parameter's
  // value, which amp_model reads back; the stages above were already drawn with the previous
  // model.
  if (pick) {
    const ParamWrite write{"model", static_cast<double>(*pick)};
    set_param_values(ctx, std::span<const ParamWrite>(&write, 1), std::nullopt);
  }

  static const char* const kKnobs[6][2] = {{"gain_db", "GAIN"},      {"bass", "BASS"},
                                           {"mid", "MID"},           {"treble", "TREBLE"},
                                           {"presence", "PRESENCE"}, {"level_db", "LEVEL"}};
  const float span = w1.x - knobs_from;
  // The knobs share the span equally until the pitch reaches the cap, then stay together around
  // the middle. With a span of 600 and a cap of 80 the pitch is 80, not 100, and the first knob
  // sits 200 left of the centre.
  const float c = std::min(span / 6.0f, kKnobSpacing + d);
  const float centre = knobs_from + span / 2.0f;
  for (int i = 0; i < 6; ++i)
    param_knob(ctx, centre - 3.0f * c + (static_cast<float>(i) + 0.5f) * c, yc + kKnobDrop, d, kKnobs[i][0],
               kKnobs[i][1], accent);
}

}  // namespace vq
