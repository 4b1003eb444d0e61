// The tune panel.
#include "panels/fx/vocal/tune_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/keys.h"
#include "panels/fx/effect_painters.h"
#include "panels/fx/vocal/pitch_view.h"
#include "panels/fx/vocal/tune_style.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

using tune_style::kAccent;
using namespace tune_style::panel;  // the panel's colours and figures

// A name's position is the number draw_controls shows as the current scale and writes to "scale",
// so names may not be reordered without changing what a pick means. The static array is built on
// first use, which keeps the returned reference valid afterwards.
const std::array<std::string, 14>& scale_options() {
  static const std::array<std::string, 14> s = {
      "Major",         "Minor",   "Chromatic",        "Dorian",           "Phrygian", "Lydian",
      "Mixolydian",    "Locrian", "Major pentatonic", "Minor pentatonic", "Blues",    "Harmonic minor",
      "Melodic minor", "Custom"};
  return s;
}
// Positions are the values of "voice", 0 to 3; the range read in draw_controls has to grow with
// this list.
const std::array<std::string, 4>& voice_options() {
  static const std::array<std::string, 4> v = {"Bass / Baritone", "Alto / Tenor", "Soprano", "Instrument"};
  return v;
}
const std::array<std::string, 2>& mode_options() {
  static const std::array<std::string, 2> m = {"Live", "Mix"};
  return m;
}

ImFont* ui_font(const EditorFonts& f) { return f.body ? f.body : ImGui::GetFont(); }

// pc counts semitones up from C, so 1, 3, 6, 8 and 10 are the black keys of a piano octave.
bool is_sharp(size_t pc) { return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10; }

// The scratch of the pitch view, kept under ("tune_scr", track).
TuneScratch& scratch_for(const DeviceSnapshot& snapshot) {
  // The track is part of the id, so two tracks never share one pitch history.
  const ImGuiID id = widget_id("tune_scr", snapshot.track.c_str(), "");
  if (TuneScratch* kept = memory_get<TuneScratch>(id)) return *kept;
  // On first use the default is stored and then looked up again, so the caller gets a reference to
  // the kept object and not to the temporary.
  memory_set(id, TuneScratch{});
  return *memory_get<TuneScratch>(id);
}

// Draws and senses each key in one pass. The mask is read only, so a click writes parameters but
// leaves the rest of this frame showing the old states.
void draw_keys(PanelContext& ctx, Painter& p, const TuneLayout& l, const DeviceSnapshot& snapshot,
               const ScaleMask& mask, uint32_t key, const TunePitchMarks& marks) {
  const float top = l.keys_min.y, bottom = l.keys_max.y, h = bottom - top;
  ImFont* font = ui_font(ctx.fonts);
  for (size_t pc = 0; pc < 12; ++pc) {
    const float x0 = l.keys_min.x + static_cast<float>(pc) * l.key_w, x1 = x0 + l.key_w - kKeyGap;
    const ImVec2 a(x0, top), b(x1, bottom);
    const Response r =
        sense_click(widget_id("tune_note", snapshot.track.c_str(), static_cast<int>(pc)), a, b);
    const uint8_t state = mask[pc];
    const bool root = pc == key;
    const uint32_t base = is_sharp(pc) ? kSharpKey : kNaturalKey;
    // The stronger tint marks the root only while it is on; an off or bypassed root looks like any
    // other key in that state. A bypassed key keeps its plain base, which the hatch below then
    // covers.
    uint32_t fill = state == kNoteOn    ? lerp_color(base, kAccent, root ? 0.42f : 0.26f)
                    : state == kNoteOff ? kOffKey
                                        : base;
    if (r.hovered) fill = lift_color(fill, 0.07f);
    p.fill_rect(a, b, fill, kKeyRounding);
    if (state == kNoteBypass) {
      p.list()->PushClipRect(a, b, true);
      // Each stripe climbs h to the right over the key's height h, so the first starts h left of
      // the key to reach its top left corner. The clip rectangle cuts off what would spill onto
      // the neighbouring keys.
      for (float x = x0 - h; x < x1; x += kHatchStep) {
        p.list()->PathLineTo(ImVec2(x, bottom));
        p.list()->PathLineTo(ImVec2(x + h, top));
        p.list()->PathStroke(straight_alpha(kHatch), 0, kHatchWidth);
      }
      p.list()->PopClipRect();
    }
    // The target outline takes the place of the state outline. Without a voice, target_class is
    // not considered.
    if (marks.voice && marks.target_class == static_cast<int>(pc))
      stroke_rect_inside(p, a, b, kWhite, kKeyRounding, kTargetOutline);
    else
      stroke_rect_inside(p, a, b, state == kNoteOn ? lerp_color(kOutline, kAccent, 0.6f) : kOutline,
                         kKeyRounding);
    const uint32_t text = state == kNoteBypass ? kBypassText
                          : state == kNoteOff  ? kOffText
                                               : lerp_color(kAccent, kWhite, 0.45f);
    const float cx = (x0 + x1) * 0.5f, cy = (top + bottom) * 0.5f;
    if (l.wide) {
      p.text(font, kWideNoteSize, cx, cy - kWideNoteRise, Align::Center, text, kNoteNames[pc]);
      const char* word = state == kNoteOn ? (root ? "ROOT" : "ON") : state == kNoteOff ? "OFF" : "BYPASS";
      paint_caption(p, ctx.fonts, ImVec2(cx, bottom - kWordRise), 1, word, dim_color(text, 191));
    } else {
      p.text(font, kNarrowNoteSize, cx, cy, Align::Center, text, kNoteNames[pc]);
      // The narrow key carries no state word, so a dot stands for ROOT.
      if (state == kNoteOn && root)
        p.list()->AddCircleFilled(ImVec2(cx, bottom - kRootDotRise), kRootDot, straight_alpha(text));
    }
    // The sung mark sits at the top edge and the MIDI mark at the bottom, so one key can show
    // both.
    if (marks.voice && marks.sung_class == static_cast<int>(pc))
      p.fill_rect(ImVec2(x0 + kMarkInset, top + kMarkNear), ImVec2(x1 - kMarkInset, top + kMarkFar),
                  kSungMark, kMarkRounding);
    // Bit pc of midi_mask belongs to key pc: 0x91 has bits 0, 4 and 7 set and marks C, E and G.
    if ((marks.midi_mask >> pc) & 1u)
      p.fill_rect(ImVec2(x0 + kMarkInset, bottom - kMarkFar), ImVec2(x1 - kMarkInset, bottom - kMarkNear),
                  kMidiMark, kMarkRounding);
    if (r.hovered) {
      const char* word = state == kNoteOff ? "off" : state == kNoteOn ? "on" : "bypass";
      ImGui::SetTooltip("%s: %s. Click to switch between on (a target), off, and bypass (left as sung).",
                        kNoteNames[pc].data(), word);
    }
    if (r.clicked) apply_json_params(ctx, tune_note_click(mask, key, pc), std::nullopt);
  }
  // The switches follow twelve full key pitches. Since tune_layout takes both switch widths and
  // both gaps off before dividing by twelve, the second switch ends at the row's right edge.
  const float sx = l.keys_min.x + 12.0f * l.key_w + kSwitchGap;
  (void)param_toggle(ctx, ImVec2(sx, top), ImVec2(sx + l.switch_w, bottom), "hard_tune",
                     l.wide ? "HARD TUNE" : "HARD", kHardTuneAccent);
  const float mx = sx + l.switch_w + kSwitchSpacing;
  (void)param_toggle(ctx, ImVec2(mx, top), ImVec2(mx + l.switch_w, bottom), "midi_target",
                     l.wide ? "MIDI TARGET" : "MIDI", kMidiAccent);
}

void draw_controls(PanelContext& ctx, const TuneLayout& l, const DeviceSnapshot& snapshot, const KeyScale& ks,
                   const ScaleMask& mask, const ProjectInfo& project) {
  const ParamStore& store = ctx.store;
  const float u = l.unit, y0 = l.control_min.y, y1 = l.control_max.y;
  float x = l.control_min.x;
  // Hands out the row's cells from left to right and moves x on, so the order of the blocks below
  // is the order on screen.
  const auto next = [&](float width) {
    const ImVec2 a(x, y0), b(x + width, y1);
    x += width + kControlGap;
    return std::pair{a, b};
  };
  const char* track = snapshot.track.c_str();
  {
    const auto [a, b] = next(kModeUnits * u);
    const size_t sel = static_cast<size_t>(std::max(param_int(param_value(store, "mode"), 0, 1), 0));
    if (const auto picked =
            segmented(ctx, a, b, widget_id("seg", track, "mode"), mode_options(), sel, kModeAccent)) {
      const ParamWrite w[1] = {{"mode", static_cast<double>(*picked)}};
      set_param_values(ctx, w, std::nullopt);
    }
  }
  {
    const auto [a, b] = next(kKeyUnits * u);
    // ks may hold the project's key and scale while following. Writing the shown scale along with
    // the picked key keeps that scale when following stops, instead of falling back to the stored
    // one.
    if (const auto k = dropdown(ctx, a, b, widget_id("tune_key", track, ""), note_name_options(), ks.key))
      apply_json_params(ctx,
                        Json{{"follow_project", 0.0},
                             {"key", static_cast<double>(*k)},
                             {"scale", static_cast<double>(ks.scale)}},
                        std::nullopt);
  }
  {
    const auto [a, b] = next((l.wide ? kWideScaleUnits : kNarrowScaleUnits) * u);
    // The mask goes along because picking Custom stores the notes now shown as its own.
    if (const auto s = dropdown(ctx, a, b, widget_id("tune_scale", track, ""), scale_options(), ks.scale))
      apply_json_params(ctx, tune_scale_pick(mask, ks.key, static_cast<uint32_t>(*s)), std::nullopt);
  }
  {
    const auto [a, b] = next(kFollowUnits * u);
    const bool follow = param_value(store, "follow_project") > 0.5;
    const Response r = pill_button(ctx, a, b, widget_id("tune_follow", track, ""),
                                   l.wide ? "Follow project" : "Project key", follow, kAccent);
    // The project's key is named only when it parses; otherwise the tip tells which key applies
    // instead.
    if (r.hovered && parse_note_name(project.key))
      ImGui::SetTooltip("Use the project's key and scale (%s %s)", project.key.c_str(),
                        project.scale.c_str());
    else if (r.hovered)
      ImGui::SetTooltip("Use the project's key and scale; without one, the key and scale set here");
    // Only the flag is written, so the stored key and scale survive and apply again once following
    // is switched off.
    if (r.clicked) apply_json_params(ctx, Json{{"follow_project", follow ? 0.0 : 1.0}}, std::nullopt);
  }
  {
    const auto [a, b] = next((l.wide ? kWideVoiceUnits : kNarrowVoiceUnits) * u);
    const size_t sel = static_cast<size_t>(param_int(param_value(store, "voice"), 0, 3));
    if (const auto v = dropdown(ctx, a, b, widget_id("tune_voice", track, ""), voice_options(), sel))
      apply_json_params(ctx, Json{{"voice", static_cast<double>(*v)}}, std::nullopt);
  }
}

// Values under 0.05 would round to "0.0", so they read "0 ms"; from 100 the decimal is dropped.
// 12.34 gives "12.3 ms" and 250 gives "250 ms".
std::string speed_text(double v) {
  char t[24];
  if (v < 0.05) return "0 ms";
  if (v >= 100.0)
    std::snprintf(t, sizeof t, "%.0f ms", v);
  else
    std::snprintf(t, sizeof t, "%.1f ms", v);
  return t;
}
std::string percent_of(double v) {
  char t[24];
  std::snprintf(t, sizeof t, "%.0f %%", v * 100.0);
  return t;
}
// Within half a percent of either end a word replaces the number: 0.997 reads "keep", 0.003 "flat"
// and 0.42 "42 %".
std::string vibrato_text(double v) {
  if (v > 0.995) return "keep";
  if (v < 0.005) return "flat";
  return percent_of(v);
}
// The sign is always printed, so values near zero are caught first; -0.04 would otherwise read
// "-0.0 st".
std::string formant_text(double v) {
  if (std::fabs(v) < 0.05) return "0.0 st";
  char t[24];
  std::snprintf(t, sizeof t, "%+.1f st", v);
  return t;
}

// The index into these two arrays is also the knob number that tune_knob_text and tune_knob_colour
// switch on, so all four must change together.
constexpr const char* kKnobNames[5] = {"speed_ms", "humanize", "vibrato", "formant", "amount"};
constexpr const char* kKnobLabels[5] = {"RETUNE SPEED", "HUMANIZE", "VIBRATO", "FORMANT", "AMOUNT"};

void draw_knobs(PanelContext& ctx, Painter& p, const TuneLayout& l, bool hard) {
  p.fill_rect(l.strip_min, l.strip_max, kStrip, kRounding);
  stroke_rect_inside(p, l.strip_min, l.strip_max, kOutline, kRounding);
  const float W = l.content_max.x - l.content_min.x;
  const float d = l.knob;
  // Knobs spread over fifths of the width until that exceeds the knob plus kKnobSpacing, then stay
  // grouped around the centre. With W 756 and a 46 knob, c is min(151.2, 142) = 142, so the first
  // knob lies 284 left of the centre and the third exactly on it.
  const float c = std::min(W / 5.0f, d + kKnobSpacing);
  const float centre = (l.content_min.x + l.content_max.x) * 0.5f;
  const float y = l.strip_min.y + kKnobTop + d / 2.0f;
  for (int i = 0; i < 5; ++i)
    param_knob(ctx, centre - 2.5f * c + c * (static_cast<float>(i) + 0.5f), y, d, kKnobNames[i],
               kKnobLabels[i], tune_knob_colour(i, hard),
               [i, hard](double v) { return tune_knob_text(i, v, hard); });
}

struct FieldRow {
  const char* name;
  const char* label;
  UnitKind kind;
};
// Row order is slot order on screen. The count 11 recurs in draw_fields, where slot 11, the one
// after the last field, holds the toggle.
constexpr FieldRow kFields[11] = {
    {"tolerance", "TOLERANCE", UnitKind::Cents},
    {"transpose", "TRANSPOSE", UnitKind::Semitones},
    {"fine", "FINE", UnitKind::Cents},
    {"reference_hz", "REFERENCE", UnitKind::Hz},
    {"vib_depth", "ADD VIBRATO", UnitKind::Cents},
    {"vib_rate_hz", "VIB RATE", UnitKind::Hz},
    {"vib_delay_ms", "VIB ONSET", UnitKind::Ms},
    {"range_low", "LOWEST", UnitKind::Note},
    {"range_high", "HIGHEST", UnitKind::Note},
    {"mix", "MIX", UnitKind::Percent},
    {"output_db", "OUTPUT", UnitKind::Db},
};

void draw_fields(PanelContext& ctx, const TuneLayout& l) {
  const float W = l.content_max.x - l.content_min.x;
  // Wide: one row; narrow: two rows of six slots, the toggle in the last one.
  const int per_row = l.wide ? 12 : kNarrowFieldsPerRow;
  // The wide divisor 12.4 is eleven fields of one width plus a toggle of 1.4. Narrow slots are all
  // equal, six to a row.
  const float f = (W - 2.0f * kFieldsInset) / (l.wide ? kFieldUnits : static_cast<float>(per_row));
  const int rows = l.wide ? 1 : 2;
  // Rows are placed upward from the content's bottom. When narrow, slot 7 is column 1 of the lower
  // row, while slot 2 is column 2 of the upper row, 36 higher. When wide, i / per_row stays 0 and
  // there is one row.
  const auto slot = [&](int i, float& x, float& bottom) {
    x = l.content_min.x + kFieldsInset + static_cast<float>(i % per_row) * f;
    bottom = l.content_max.y - static_cast<float>(rows - 1 - i / per_row) * kNarrowFieldPitch;
  };
  float x = 0.0f, bottom = 0.0f;
  for (int i = 0; i < 11; ++i) {
    slot(i, x, bottom);
    ImVec2 a(x, bottom - kFieldTop);
    param_field(ctx, a, ImVec2(x + f - kFieldGap, bottom - kFieldBottom), kFields[i].name, kFields[i].label,
                kFields[i].kind);
  }
  slot(11, x, bottom);
  const float toggle_w = l.wide ? kToggleUnits * f : f;
  (void)param_toggle(ctx, ImVec2(x, bottom - kToggleTop),
                     ImVec2(x + toggle_w - kFieldGap, bottom - kFieldBottom), "formant_follow",
                     "Formant follows pitch", kAccent);
}

}  // namespace

// With hard on, v is ignored except for formant (3): a vibrato of 1, normally "keep", reads "0 %".
// The parameter itself is untouched, so its own text returns when hard is off. Knobs 1 and 4 take
// the default percent case.
std::string tune_knob_text(int i, double v, bool hard) {
  if (hard && i != 3) return i == 0 ? "0 ms" : i == 4 ? "100 %" : "0 %";
  switch (i) {
    case 0:
      return speed_text(v);
    case 2:
      return vibrato_text(v);
    case 3:
      return formant_text(v);
    default:
      return percent_of(v);
  }
}

// Uses the same exception for knob 3 as tune_knob_text, so a knob is grey exactly when its text is
// imposed.
uint32_t tune_knob_colour(int i, bool hard) { return hard && i != 3 ? theme::kCaption : kAccent; }

// Stacks the rows from the bottom up: knob strip, controls, then keys; the graph and readout get
// the height left over. Wide, the rows and gaps take 132 + 6 + 22 + 6 + 44 + 6 = 216, so a frame
// 400 high with margins of 12 leaves the graph 160.
TuneLayout tune_layout(ImVec2 min, ImVec2 max) {
  TuneLayout l;
  l.wide = max.x - min.x >= kWideFrom;
  const float m = l.wide ? kWideMargin : kNarrowMargin;
  l.knob = l.wide ? kWideKnob : kNarrowKnob;
  const float extra = l.wide ? kWideStripExtra : kNarrowStripExtra;
  const float key_h = l.wide ? kWideKeys : kNarrowKeys;
  l.switch_w = l.wide ? kWideSwitch : kNarrowSwitch;
  l.content_min = ImVec2(min.x + m, min.y + m);
  l.content_max = ImVec2(max.x - m, max.y - m);
  const float W = l.content_max.x - l.content_min.x;
  // The cell widths in draw_controls add up to the divisor: 2 + 1.2 + 2.6 + 1.8 + 2.4 = 10 wide,
  // and 9.2 narrow. kUnitRoom pays for the four gaps of 5 between the five cells. Changing a
  // cell's units means changing the total too.
  l.unit = (W - kUnitRoom) / (l.wide ? kWideUnits : kNarrowUnits);
  const float left = l.content_min.x, right = l.content_max.x;
  l.strip_max = l.content_max;
  l.strip_min = ImVec2(left, l.content_max.y - (l.knob + kStripExtra + extra + kStripPad));
  l.control_max = ImVec2(right, l.strip_min.y - kGap);
  l.control_min = ImVec2(left, l.control_max.y - kControlHeight);
  l.keys_max = ImVec2(right, l.control_min.y - kGap);
  l.keys_min = ImVec2(left, l.keys_max.y - key_h);
  // A frame 780 wide has W 756, so key_w is (756 - (216 + 12)) / 12 = 44 and each key is drawn 41
  // wide.
  l.key_w = (W - (2.0f * l.switch_w + (kSwitchGap + kSwitchSpacing))) / 12.0f;
  const float region_bottom = l.keys_min.y - kGap;
  // The wide readout takes 26 % of the width within 210 to 300: W 756 gives 196.6, raised to 210,
  // and W 1000 gives 260.
  const float readout = l.wide ? std::clamp(kReadoutShare * W, kReadoutLeast, kReadoutMost) : kNarrowReadout;
  l.readout_min = ImVec2(right - readout, l.content_min.y);
  l.readout_max = ImVec2(right, region_bottom);
  l.graph_min = l.content_min;
  l.graph_max = ImVec2(l.readout_min.x - kGap, region_bottom);
  return l;
}

// The default case covers bypass and also sends any unexpected value to on, so a click gets back
// into the cycle.
uint8_t tune_next_note_state(uint8_t state) {
  switch (state) {
    case kNoteOn:
      return kNoteOff;
    case kNoteOff:
      return kNoteBypass;
    default:
      return kNoteOn;
  }
}

// All twelve notes are written because the custom scale reads its own note parameters; writing
// only p would replace the other eleven shown with whatever was stored. In C major, clicking E (p
// = 4) writes E as off and the rest as displayed.
Json tune_note_click(const ScaleMask& mask, uint32_t key, size_t p) {
  Json j = Json::object();
  j["follow_project"] = 0.0;
  j["key"] = static_cast<double>(key);
  j["scale"] = static_cast<double>(kCustomScale);
  for (size_t k = 0; k < 12; ++k)
    j[std::string(kNoteParams[k])] = static_cast<double>(k == p ? tune_next_note_state(mask[k]) : mask[k]);
  return j;
}

Json tune_scale_pick(const ScaleMask& mask, uint32_t key, uint32_t scale) {
  Json j = Json::object();
  j["follow_project"] = 0.0;
  j["key"] = static_cast<double>(key);
  j["scale"] = static_cast<double>(scale);
  // A named scale leaves the stored notes alone.
  if (scale == kCustomScale)
    for (size_t k = 0; k < 12; ++k) j[std::string(kNoteParams[k])] = static_cast<double>(mask[k]);
  return j;
}

void tune_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                PanelMemory& memory) {
  PanelContext& ctx = args.ctx;
  Painter p(ImGui::GetWindowDrawList());
  // Static, so the reference below stays valid when no project is given.
  static const ProjectInfo kNoProject;
  const ProjectInfo& project = args.project ? *args.project : kNoProject;
  const TuneLayout l = tune_layout(min, max);
  // The key and scale must be settled first, since the mask is built from them and every later
  // step uses both.
  const KeyScale ks = panel_key_scale(snapshot.params, project.key, project.scale);
  const ScaleMask mask = tune_scale_mask(snapshot.params, ks.key, ks.scale);
  const bool hard = param_value(ctx.store, "hard_tune") > 0.5;
  // Capping the step at 0.1 s keeps a long stall from reaching the pitch view as one huge step.
  const float dt = std::min(ImGui::GetIO().DeltaTime, 0.1f);
  // A null tap tells the pitch view there is no live signal to read.
  const Tap* tap = args.live ? memory.tap.get() : nullptr;
  // Runs before the keys because it returns the marks (sung, target and MIDI notes) that draw_keys
  // paints.
  const TunePitchMarks marks = tune_pitch_view(
      p, ctx.fonts, l.graph_min, l.graph_max, l.readout_min, l.readout_max, l.wide, ks.key, mask,
      snapshot.params, project.sample_rate, tap, dt, args.state.tune_view, scratch_for(snapshot));
  draw_keys(ctx, p, l, snapshot, mask, ks.key, marks);
  draw_controls(ctx, l, snapshot, ks, mask, project);
  // Fills the strip's background, so it has to come before draw_fields, whose fields lie on that
  // strip and would be painted over.
  draw_knobs(ctx, p, l, hard);
  draw_fields(ctx, l);
}

}  // namespace vq
