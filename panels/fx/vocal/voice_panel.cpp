// The voice shifter panel: the sung and shifted pitch history, a voice-envelope picture with harmonics
// and formants, the pitch and formant hero knobs and a row of switches, the mode and small knobs.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "panels/draw/fonts.h"
#include "panels/fx/card_layout.h"
#include "panels/fx/card_style.h"
#include "panels/fx/effect_painters.h"
#include "panels/fx/key_scale.h"
#include "panels/fx/vocal/pitch_view.h"
#include "panels/fx/vocal/vocal_panels.h"
#include "panels/fx/vocal/vocal_style.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

using namespace card_style::graph;  // the family's graph frame and bottom row
using namespace card_style::bottom_row;
using namespace vocal_style::voice;  // the panel's own

// Buffers kept between frames so that redrawing need not allocate them each time. draw_pitch and
// draw_envelope share points, so each clears it before filling it; nothing in it may be relied on
// from one to the other.
struct VoiceScratch {
  std::vector<float> sung, out;
  std::vector<ImVec2> points;
};

// One scratch is kept under an id made from the track name. The first call stores an empty one and
// looks it up again, so the reference returned is to the stored object and not to a temporary.
VoiceScratch& scratch_for(const DeviceSnapshot& snapshot) {
  const ImGuiID id = widget_id("voice_scr", snapshot.track.c_str(), "");
  if (VoiceScratch* kept = memory_get<VoiceScratch>(id)) return *kept;
  memory_set(id, VoiceScratch{});
  return *memory_get<VoiceScratch>(id);
}

// The order is the mode parameter's: draw_bottom uses the value 0 or 1 as the index here and
// writes the picked index back as the value.
const std::array<std::string, 2>& mode_options() {
  static const std::array<std::string, 2> m = {"LIVE", "MIX"};
  return m;
}
// Indexed by the scale number, 0 to 12, so the order is part of the parameter's meaning.
// voice_key_caption turns the letters into capitals, so scale 1 reads MINOR.
constexpr const char* kScaleLabels[13] = {
    "Major",  "Minor",          "Chromatic",    "Dorian",           "Phrygian",
    "Lydian", "Mixolydian",     "Locrian",      "Major pentatonic", "Minor pentatonic",
    "Blues",  "Harmonic minor", "Melodic minor"};

// Goes through the draw list's current path, which PathStroke empties again. It must not be called
// while another path is being built, or the two would join.
void line(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour, float width = kLineWidth) {
  p.list()->PathLineTo(a);
  p.list()->PathLineTo(b);
  p.list()->PathStroke(straight_alpha(colour), 0, width);
}

// Reads the snapshot's parameters, with 9 where the note is absent. Callers use the result
// directly as an index into the twelve note names, so it has to stay within 0 to 11.
int robot_note_of(const DeviceSnapshot& s) {
  const auto it = s.params.find("robot_note");
  return it == s.params.end() ? 9 : param_int(it->second, 0, 11);
}

// The frame of a graph and its caption rule.
void graph_frame(Painter& p, ImVec2 a, ImVec2 b) {
  p.fill_rect(a, b, kBackground, kRounding);
  line(p, ImVec2(a.x, a.y + kRuleY), ImVec2(b.x, a.y + kRuleY), kRule);
}

// The pitches are note numbers in semitones, 69 being 440 Hz. They count only while marker is
// true; otherwise draw_pitch leaves the marker out and draw_envelope uses a fixed voice instead.
struct Live {
  bool marker = false;
  float sung = 0.0f, out = 0.0f;  // slots 0 and 7
};

// Copies the newest part of the tap's two pitch rings, moves the view towards it, then paints
// grid, traces, live marker and caption in that order, later ones on top. centre and span belong
// to the caller and carry the eased view from one frame to the next.
void draw_pitch(PanelContext& ctx, Painter& p, ImVec2 a, ImVec2 b, bool wide, const Tap* tap,
                const Live& live, double pitch, float& centre, float& span, VoiceScratch& sc,
                uint32_t accent) {
  graph_frame(p, a, b);
  // The count of history values also sets their spacing: the same graph width is divided among 600
  // or 360 of them.
  const size_t n = wide ? 600 : 360;
  // Without both rings the history is all zeros, which the trace below takes as unvoiced, so the
  // graph keeps its grid but shows no line.
  if (tap && tap->ring_count() >= 2) {
    tap_tail_into(tap->ring(0), n, sc.sung);
    tap_tail_into(tap->ring(1), n, sc.out);
  } else {
    sc.sung.assign(n, 0.0f);
    sc.out.assign(n, 0.0f);
  }
  // Has to come before lo and hi are worked out: span may still be zero on the first frame, and
  // this call makes it positive before y_of divides by it.
  voice_view_step(centre, span, sc.sung, sc.out, pitch, std::min(ImGui::GetIO().DeltaTime, 0.1f));
  const float lo = centre - span / 2.0f, hi = centre + span / 2.0f;
  const float top = a.y + kPlotTop, bottom = b.y;
  // Higher notes lie higher up: with lo at 50 and a span of 14, note 57 falls halfway between
  // bottom and top.
  const auto y_of = [&](float v) { return bottom - (v - lo) / span * (bottom - top); };
  p.list()->PushClipRect(ImVec2(a.x + kClipInset, a.y + kClipInset),
                         ImVec2(b.x - kClipInset, b.y - kClipInset), true);
  ImFont* mono = mono_font(ctx.fonts, kNoteSize);
  char text[24];
  // Turning a float that is not finite into an integer is undefined, so the grid is skipped then.
  // The loop's own bounds, from -8 to a little above kHighestPitch, keep it short however far the
  // view has moved.
  if (span > 0.0f && std::isfinite(lo) && std::isfinite(hi)) {
    const int64_t k_top = static_cast<int64_t>(std::min(std::floor(hi), kHighestPitch + 8.0f));
    for (int64_t k = static_cast<int64_t>(std::max(std::ceil(lo), -8.0f)); k <= k_top; ++k) {
      // The remainder of a negative number is negative in C++, hence the second step: k = -1 gives
      // -1, then 11, the B below note 0.
      const int pc = static_cast<int>(((k % 12) + 12) % 12);
      // Rounding and then adding a half centres each line on a pixel row, so the lines look
      // equally sharp while the view glides.
      const float y = std::round(y_of(static_cast<float>(k))) + 0.5f;
      line(p, ImVec2(a.x + kNotesWidth, y), ImVec2(b.x, y), pc == 0 ? kRule : kGridLine);
      // A name is drawn whole or not at all: the line at the graph's bottom edge has no room below it.
      const bool fits = y - 0.5f * kNoteSize > a.y + kClipInset && y + 0.5f * kNoteSize < b.y - kClipInset;
      // Every C that fits is named. D and E are added only while fewer than 20 semitones are in
      // view, as the names would crowd at a wider span.
      if (fits && (pc == 0 || ((pc == 2 || pc == 4) && span < 20.0f))) {
        const size_t len = midi_note_name_into(static_cast<int32_t>(k), text, sizeof text);
        graph_label(p, mono, kNoteSize, ImVec2(a.x + kNoteInset, y), Align::Left,
                    pc == 0 ? theme::kMuted : theme::kCaption, kBackground, std::string_view(text, len));
      }
    }
  }
  const float x0 = a.x + kNotesWidth, w = b.x - a.x - kNotesWidth;
  // Draws one history as separate runs, collecting points in the shared buffer and stroking them
  // at each gap, so that silence and note changes don't show as slanted lines.
  const auto trace = [&](const std::vector<float>& v, uint32_t colour, float width) {
    sc.points.clear();
    // A run of a single point has no length to stroke and is dropped; the buffer is emptied either
    // way.
    const auto flush = [&] {
      if (sc.points.size() >= 2)
        p.list()->AddPolyline(sc.points.data(), static_cast<int>(sc.points.size()), straight_alpha(colour),
                              ImDrawFlags_None, width);
      sc.points.clear();
    };
    for (size_t j = 0; j < v.size(); ++j) {
      const float x = v[j];
      // Values up to 1 mean no pitch. The two semitones of margin let a line run on past the view
      // to the clip edge instead of stopping short of it.
      const bool part = x > 1.0f && x > lo - 2.0f && x < hi + 2.0f;
      // A step of more than 1.5 semitones between neighbours also ends the run: 60 to 61 is
      // joined, 60 to 62 is not. The new value then starts the next run.
      if (!part || (j > 0 && !sc.points.empty() && std::fabs(x - v[j - 1]) > 1.5f)) flush();
      // Index 0 lies at the right of the note names and index n - 1 at the graph's right edge, so
      // the newest value is drawn furthest right.
      if (part)
        sc.points.emplace_back(
            x0 + w * static_cast<float>(j) / static_cast<float>(std::max<size_t>(n, 2) - 1), y_of(x));
    }
    // The loop strokes a run only when something breaks it, so one that lasts to the newest value
    // is still waiting here.
    flush();
  };
  trace(sc.sung, kSung, kSungWidth);
  trace(sc.out, accent, kOutWidth);
  if (live.marker) {
    const float x = b.x - kMarkerInset;
    line(p, ImVec2(x, y_of(live.sung)), ImVec2(x, y_of(live.out)), dim_color(accent, 178), kMarkerWidth);
    p.list()->AddCircleFilled(ImVec2(x, y_of(live.sung)), kSungDot, straight_alpha(kSung));
    p.list()->AddCircleFilled(ImVec2(x, y_of(live.out)), kOutDot, straight_alpha(accent));
  }
  const LegendEntry legend[2] = {{"SUNG", kSung}, {"OUT", accent}};
  caption_fit(p, ctx.fonts, a, b, "PITCH \xC2\xB7 SUNG \xE2\x86\x92 OUT", "PITCH", legend);
  // The clip is inset from the graph's edges, so it is removed before the frame is drawn along
  // them.
  p.list()->PopClipRect();
  scope_frame(p, a, b);
}

// Shows the two controls as separate movements: the pitch shift spreads the harmonics, the formant
// shift slides the envelope that sets their heights. Both are drawn once as sung and once shifted.
void draw_envelope(PanelContext& ctx, Painter& p, ImVec2 a, ImVec2 b, const Live& live, double pitch,
                   double formant, VoiceScratch& sc, uint32_t pitch_accent, uint32_t formant_accent) {
  graph_frame(p, a, b);
  p.list()->PushClipRect(ImVec2(a.x + kClipInset, a.y + kClipInset),
                         ImVec2(b.x - kClipInset, b.y - kClipInset), true);
  const FreqGraph g{a.x + kEnvelopeInset,
                    a.y + kPlotTop + kEnvelopeTop,
                    b.x - kEnvelopeInset,
                    b.y - kEnvelopeBottom,
                    80.0,
                    8000.0};
  draw_freq_grid(p, g);
  const float width = g.right - g.left;
  // A logarithmic scale, 100 being 8000 / 80: 800 Hz gives log 10 / log 100 = 0.5, the middle. The
  // lower limit of 1 keeps the logarithm finite.
  const auto x_of = [&](float f) {
    return g.left + width * std::log(std::max(f, 1.0f) / 80.0f) / std::log(100.0f);
  };
  // Covers 46 dB, from -24 at the bottom to +22 at the top, so -1 dB lies halfway. Levels outside
  // are held at the edge.
  const auto y_of = [&](float db) {
    const float t = std::clamp((db + 24.0f) / 46.0f, 0.0f, 1.0f);
    return g.bottom - t * (g.bottom - g.top);
  };
  // Semitones to a frequency ratio: +12 gives 2, -12 gives 0.5.
  const float F = std::exp2(static_cast<float>(formant) / 12.0f);
  // With a live voice the note becomes its frequency, 57 giving 220 Hz, and the shift is the
  // measured distance from sung to output. Without one, a 165 Hz voice is moved by the pitch
  // knob's value, so the picture still answers the knobs.
  const float f0 = live.marker ? 440.0f * std::exp2((live.sung - 69.0f) / 12.0f) : 165.0f;
  const float shift = live.marker ? live.out - live.sung : static_cast<float>(pitch);
  const float f1 = f0 * std::exp2(shift / 12.0f);
  // At most 79 harmonics, and none at 8000 Hz or above: 165 Hz gets 48. The limit on the count
  // matters for very low fundamentals, where the frequency test alone would allow a great many.
  if (f0 > 0.0f && std::isfinite(f0))
    for (int h = 1; h < 80 && static_cast<float>(h) * f0 < 8000.0f; ++h) {
      const float f = static_cast<float>(h) * f0;
      line(p, ImVec2(x_of(f), g.bottom), ImVec2(x_of(f), y_of(voice_envelope_db(f))), kHarmonic);
    }
  if (f1 > 0.0f && std::isfinite(f1))
    for (int h = 1; h < 80 && static_cast<float>(h) * f1 < 8000.0f; ++h) {
      const float f = static_cast<float>(h) * f1;
      // Reading the envelope at f / F moves its shape up by F: with F = 2 a harmonic at 1400 Hz
      // takes the height belonging to 700 Hz. The curve below does the same, so the harmonics'
      // tips meet it.
      line(p, ImVec2(x_of(f), g.bottom), ImVec2(x_of(f), y_of(voice_envelope_db(f / F))),
           dim_color(pitch_accent, 140), kShiftedHarmonicWidth);
    }
  sc.points.clear();
  // Steps evenly along the logarithmic axis: i = 60 gives 80 * 10 = 800 Hz, the middle of the
  // plot.
  for (int i = 0; i <= 120; ++i) {
    const float f = 80.0f * std::pow(100.0f, static_cast<float>(i) / 120.0f);
    sc.points.emplace_back(x_of(f), y_of(voice_envelope_db(f)));
  }
  p.list()->AddPolyline(sc.points.data(), static_cast<int>(sc.points.size()), straight_alpha(kEnvelope),
                        ImDrawFlags_None, kEnvelopeWidth);
  sc.points.clear();
  for (int i = 0; i <= 120; ++i) {
    const float f = 80.0f * std::pow(100.0f, static_cast<float>(i) / 120.0f);
    sc.points.emplace_back(x_of(f), y_of(voice_envelope_db(f / F)));
  }
  // Filled before the same points are stroked, so that the curve stays clear on top of its
  // shading.
  fill_under_curve(p, sc.points, g.bottom, dim_color(formant_accent, 45), dim_color(formant_accent, 5));
  p.list()->AddPolyline(sc.points.data(), static_cast<int>(sc.points.size()), straight_alpha(formant_accent),
                        ImDrawFlags_None, kShiftedWidth);
  draw_freq_labels(p, mono_font(ctx.fonts, kFreqScaleSize), g, kBackground);
  const LegendEntry legend[3] = {{"SUNG", kSung}, {"SHIFTED", formant_accent}, {"HARMONICS", pitch_accent}};
  caption_fit(p, ctx.fonts, a, b, "VOICE ENVELOPE \xC2\xB7 FORMANTS", "FORMANTS", legend);
  p.list()->PopClipRect();
  scope_frame(p, a, b);
}

// Values nearer to zero than 0.005 read as a plain 0 st without a sign; others have a sign and one
// decimal, so 3 becomes +3.0 st.
std::string semis_text(double v) {
  if (std::fabs(v) < 0.005) return "0 st";
  char t[24];
  std::snprintf(t, sizeof t, "%+.1f st", v);
  return t;
}

void draw_side(PanelContext& ctx, Painter& p, const CardLayout& l, const DeviceSnapshot& snapshot, bool robot,
               uint32_t pitch_accent, uint32_t formant_accent) {
  const ImVec2 s0 = l.side_min, s1 = l.side_max;
  const float mid = (s0.y + s1.y) * 0.5f;
  // Each knob has half the card, less room for its texts: a 400 high card allows 200 - 80 = 120.
  // On a very low card kHeroLeast wins, even over that room.
  const float hero = std::max(kHeroLeast, std::min(l.hero, (s1.y - s0.y) * 0.5f - kHeroRoom));
  const int note = robot_note_of(snapshot);
  const double pitch = param_value(ctx.store, "pitch");
  const double formant = param_value(ctx.store, "formant");
  // In robot mode the readout ignores the knob's value and names the held note instead; the note
  // is captured by value, so the formatter doesn't refer to this function's locals.
  const float pb =
      hero_knob(ctx, s0, ImVec2(s1.x, mid), hero, snapshot, "pitch", "PITCH", pitch_accent,
                robot ? ValueFormatter([note](double) { return voice_pitch_text(0.0, true, note); })
                      : ValueFormatter(semis_text));
  line(p, ImVec2(s0.x + kSeparatorInset, mid), ImVec2(s1.x - kSeparatorInset, mid), kSeparator);
  const float fb =
      hero_knob(ctx, ImVec2(s0.x, mid), s1, hero, snapshot, "formant", "FORMANT", formant_accent, semis_text);
  const float cx = (s0.x + s1.x) * 0.5f;
  // Within 0.05 of zero the word stays neutral, in step with a readout that rounds to one decimal.
  const char* pw = pitch > 0.05 ? "HIGHER" : pitch < -0.05 ? "LOWER" : "AS SUNG";
  const char* fw = formant > 0.05    ? "SMALLER \xC2\xB7 BRIGHTER"
                   : formant < -0.05 ? "BIGGER \xC2\xB7 DARKER"
                                     : "NATURAL";
  // The word follows the height hero_knob returns but is held above the separator, and the one
  // below it above the card's edge, when the card is low.
  paint_caption(p, ctx.fonts, ImVec2(cx, std::min(pb + kWordDrop, mid - kWordRoom)), 1, pw, theme::kMuted);
  paint_caption(p, ctx.fonts, ImVec2(cx, std::min(fb + kWordDrop, s1.y - kWordRoom)), 1, fw, theme::kMuted);
}

// Lays the row out from the left: x is moved past each control as it is placed, so what robot and
// quantize show decides where the mode buttons, and perhaps the knobs, begin.
void draw_bottom(PanelContext& ctx, Painter& p, const CardLayout& l, const DeviceSnapshot& snapshot,
                 const ProjectInfo& project, bool robot, uint32_t accent) {
  const ImVec2 b0 = l.bottom_min, b1 = l.bottom_max;
  const float yc = b0.y + kRowDrop + l.extra / 2.0f;
  const float tw = l.wide ? kWideToggle : kNarrowToggle;
  const float y0 = yc - kToggleAbove, y1 = yc + kToggleBelow;
  float x = b0.x + kInset;
  (void)param_toggle(ctx, ImVec2(x, y0), ImVec2(x + tw, y1), "quantize", "QUANTIZE", accent);
  x += tw + kToggleGap;
  (void)param_toggle(ctx, ImVec2(x, y0), ImVec2(x + tw, y1), "robot", "ROBOT", accent);
  x += tw + kToggleGap;
  const char* track = snapshot.track.c_str();
  // Robot comes first: with both switches on, the note list is shown and the key caption is not,
  // as they share this place.
  if (robot) {
    const float dw = l.wide ? kWideNote : kNarrowNote;
    if (const auto picked =
            dropdown(ctx, ImVec2(x, y0), ImVec2(x + dw, y1), widget_id("voice_note", track, ""),
                     note_name_options(), static_cast<size_t>(robot_note_of(snapshot))))
      apply_json_params(ctx, Json{{"robot_note", static_cast<double>(*picked)}}, std::nullopt);
    x += dw + kControlGap;
  } else if (param_value(ctx.store, "quantize") > 0.5) {
    char text[96];
    (void)voice_key_caption(param_value(ctx.store, "follow_project") > 0.5, project.key, project.scale,
                            param_value(ctx.store, "key"), param_value(ctx.store, "scale"), text,
                            sizeof text);
    const ImVec4 r = paint_caption(p, ctx.fonts, ImVec2(x, yc + kKeyCaptionDrop), 0, text, theme::kMuted);
    // The caption's width depends on its text, so the next control starts from the right edge of
    // the painted rectangle.
    x = r.z + kControlGap;
  }
  const float mw = l.wide ? kWideMode : kNarrowMode;
  const size_t sel = static_cast<size_t>(std::max(param_int(param_value(ctx.store, "mode"), 0, 1), 0));
  if (const auto picked = segmented(ctx, ImVec2(x, y0), ImVec2(x + mw, y1), widget_id("seg", track, "mode"),
                                    mode_options(), sel, accent)) {
    const ParamWrite w[1] = {{"mode", static_cast<double>(*picked)}};
    set_param_values(ctx, w, std::nullopt);
  }
  const float W = b1.x - b0.x;
  // The knobs start where the left controls end, as a share of the row, but at 0.75 at the latest:
  // controls ending at 520 of 800 give 0.65 and cells of about 93. Longer ones still leave the
  // knobs a quarter of the width.
  const float e = std::min(kKnobsFromMost, (x + mw + kControlGap - b0.x) / W);
  const float cell = (1.0f - e) * W / 3.0f;
  const char* names[3] = {"drive_db", "mix", "output_db"};
  const char* labels[3] = {"DRIVE", "MIX", "OUTPUT"};
  for (int i = 0; i < 3; ++i)
    param_knob(ctx, b0.x + e * W + (static_cast<float>(i) + 0.5f) * cell, yc + kKnobDrop, l.extra, names[i],
               labels[i], accent);
  char text[48];
  (void)voice_lookahead_caption(snapshot.params, project.sample_rate, text, sizeof text);
  paint_caption(p, ctx.fonts, ImVec2(b0.x + kInset, b1.y - kFooterRise), 0, text, theme::kCaption);
}

// snprintf returns the length it wanted, or a negative number on failure. This gives the
// characters really stored without the terminator: 30 wanted in a buffer of 24 gives 23.
size_t written(int len, size_t size) {
  return len < 0 || size == 0 ? 0 : std::min(static_cast<size_t>(len), size - 1);
}

}  // namespace

// Writes the key caption in capitals and returns its length without the terminator, cut to fit
// when out is too small.
size_t voice_key_caption(bool follow, std::string_view project_key, std::string_view project_scale,
                         double key, double scale, char* out, size_t size) {
  // As the device reads them: the song key only when there is one, else its own key and scale.
  const KeyScale ks = followed_key_scale(
      follow, project_key, project_scale,
      {static_cast<uint32_t>(param_int(key, 0, 11)), static_cast<uint32_t>(param_int(scale, 0, 12))});
  const std::string_view name = kNoteNames[ks.key];
  // The precision is passed with the name because a string_view need not end in a zero byte.
  const int len = std::snprintf(out, size, "KEY %.*s %s", static_cast<int>(name.size()), name.data(),
                                kScaleLabels[std::min<uint32_t>(ks.scale, 12)]);
  const size_t n = written(len, size);
  // Only the ASCII letters a to z are changed, and only within the stored length; other bytes stay
  // as they are.
  for (size_t i = 0; i < n; ++i)
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
  return n;
}

// Turns samples into whole milliseconds: 480 at 48000 Hz reads LOOK-AHEAD 10 MS. A rate below 1 is
// taken as 1 in the division, so a project without a rate can't divide by zero.
size_t voice_lookahead_caption(const ParamMap& params, double sample_rate, char* out, size_t size) {
  const uint32_t samples = tune_lookahead_samples(params, static_cast<float>(sample_rate));
  if (samples == 0) return written(std::snprintf(out, size, "NO LATENCY"), size);
  return written(std::snprintf(out, size, "LOOK-AHEAD %.0f MS",
                               static_cast<double>(samples) * 1000.0 / std::max(sample_rate, 1.0)),
                 size);
}

// Moves the view towards the pitches in the history. A span of zero or less means not yet set: the
// first call then jumps to its target, and later ones ease towards it. The span stays positive
// afterwards, which draw_pitch needs.
void voice_view_step(float& centre, float& span, std::span<const float> sung, std::span<const float> out,
                     double pitch, float dt) {
  float lo = 0.0f, hi = 0.0f;
  const bool found = sung_pitch_range(sung, out, lo, hi);
  // With no pitch found an existing view stays put, so the graph rests in silence. A new one is
  // centred between note 57 and its shifted place: a pitch of 12 gives centre 63 and span 20.
  if (!found) {
    if (span <= 0.0f) {
      centre = 57.0f + 0.5f * static_cast<float>(pitch);
      span = std::max(std::fabs(static_cast<float>(pitch)) + 8.0f, 14.0f);
    }
    return;
  }
  // Three semitones of room on each side, and never under 14 in all: 55 to 60 would need 11 and
  // gets 14, 50 to 70 gets 26.
  const float c = (lo + hi) * 0.5f, s = std::max(hi - lo + 6.0f, 14.0f);
  if (span <= 0.0f) {
    centre = c;
    span = s;
    return;
  }
  // The share of the way covered grows with the frame time, keeping the speed much alike at
  // different frame rates: about 0.04 at 60 frames a second, at most 0.25 after a long pause.
  const float k = std::min(1.0f, 2.5f * std::min(dt, 0.1f));
  centre += k * (c - centre);
  span += k * (s - span);
}

// A stylised voice spectrum: a fall of 6 dB per octave, 0 dB at 500 Hz, with three resonances
// added. At 700 Hz that is about -2.9 + 14, or 11 dB. The limit of 0.1 stops the slope from rising
// further below 50 Hz.
float voice_envelope_db(float f) {
  // A bell shape over octaves, 1 at its centre; width is the distance in octaves at which it has
  // dropped to 1/e.
  const auto bump = [f](float at, float width) {
    const float u = std::log2(f / at) / width;
    return std::exp(-u * u);
  };
  return -6.0f * std::log2(std::max(f / 500.0f, 0.1f)) + 14.0f * bump(700.0f, 0.35f) +
         10.0f * bump(1200.0f, 0.3f) + 8.0f * bump(2700.0f, 0.3f);
}

std::string voice_pitch_text(double pitch, bool robot, int robot_note) {
  if (robot) return "ROBOT " + std::string(kNoteNames[static_cast<size_t>(std::clamp(robot_note, 0, 11))]);
  return semis_text(pitch);
}

// Reads the tap and the parameters once, then hands the same values to the four parts, so both
// graphs show the same live moment. The pitch view is kept in args.state, as nothing local
// outlasts the frame.
void voice_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                 PanelMemory& memory) {
  PanelContext& ctx = args.ctx;
  Painter p(ImGui::GetWindowDrawList());
  // Static so that the reference below has something lasting to refer to when no project is given.
  static const ProjectInfo kNoProject;
  const ProjectInfo& project = args.project ? *args.project : kNoProject;
  const bool greyed = snapshot_greyed(snapshot);
  const uint32_t pitch_accent = greyed ? theme::kCaption : kPitchAccent;
  const uint32_t formant_accent = greyed ? theme::kCaption : kFormantAccent;
  const Tap* tap = memory.tap.get();
  Live live;
  if (tap) {
    live.sung = tap->slot(0);
    live.out = tap->slot(7);
    // The marker needs a live panel, slot 3 above one half and a positive sung pitch; a tap alone
    // isn't enough, as its slots may hold no current voice.
    live.marker = args.live && tap->slot(3) > 0.5f && live.sung > 0.0f;
  }
  const double pitch = param_value(ctx.store, "pitch");
  const double formant = param_value(ctx.store, "formant");
  const bool robot = param_value(ctx.store, "robot") > 0.5;

  const CardLayout l = graph_card(p, min, max, kSideWidth);
  VoiceScratch& sc = scratch_for(snapshot);
  // Of a 300 high graph area the pitch graph gets 174, and each graph then keeps kGraphGap from
  // the split, leaving 8 between them.
  const float split = l.graph_min.y + kPitchShare * (l.graph_max.y - l.graph_min.y);
  draw_pitch(ctx, p, l.graph_min, ImVec2(l.graph_max.x, split - kGraphGap), l.wide, tap, live, pitch,
             args.state.voice_centre, args.state.voice_span, sc, pitch_accent);
  draw_envelope(ctx, p, ImVec2(l.graph_min.x, split + kGraphGap), l.graph_max, live, pitch, formant, sc,
                pitch_accent, formant_accent);
  draw_side(ctx, p, l, snapshot, robot, pitch_accent, formant_accent);
  draw_bottom(ctx, p, l, snapshot, project, robot, pitch_accent);
}

}  // namespace vq
