// The halftime panel: where in the window the effect reads from, against time through the window, with
// the live read position and a level trace, the pattern of eight windows, the mode buttons and the knobs.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/dsp/common/levels.h"
#include "nlohmann/json.hpp"
#include "panels/draw/fonts.h"
#include "panels/fx/card_layout.h"
#include "panels/fx/card_style.h"
#include "panels/fx/fx_panels.h"
#include "panels/fx/rhythm/rhythm_style.h"
#include "panels/fx/single_effect.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"
#include "panels/widgets/step_knobs.h"

namespace vq {

namespace {

// In beats. These are the values handed to the WINDOW knob, and kSliceBeats those for SLICE; a
// slice may be longer than the window, which halftime_slice_ratio deals with.
constexpr std::array<double, 9> kWindowBeats = {0.25, 0.5, 1, 1.5, 2, 3, 4, 6, 8};
constexpr std::array<double, 8> kSliceBeats = {0.0625, 0.125, 0.1875, 0.25, 0.375, 0.5, 1, 2};

using namespace card_style::graph;  // the family's graph frame, bottom row and side card
using namespace card_style::bottom_row;
using namespace card_style::side_card;
using namespace rhythm_style::halftime;  // the panel's own

// Indexed by mode, like kModeShort. The order has to match the cases of halftime_read_position, or
// a caption would describe another mode's curve.
const char* const kModeCaption[kHalftimeModes] = {
    "HALFTIME \xC2\xB7 HALF SPEED, AN OCTAVE DOWN", "STUTTER \xC2\xB7 THE FIRST SLICE REPEATS",
    "REVERSE \xC2\xB7 EACH SLICE BACKWARDS", "TAPE STOP \xC2\xB7 SLOWS TO A HALT"};
const char* const kModeShort[kHalftimeModes] = {"HALFTIME", "STUTTER", "REVERSE", "TAPE STOP"};

void line(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour, float width = kLineWidth) {
  p.list()->AddLine(a, b, straight_alpha(colour), width);
}

// Stutter and reverse are the modes that use the slice length. The divisions, the side readout and
// the SLICE knob all ask here.
bool sliced(int mode) { return mode == 1 || mode == 2; }

// The level trace's buffer, kept under ("ht_scr", track) so that it keeps its allocation between frames.
std::vector<float>& trace_buffer(const std::string& track) {
  // The pushed ID keeps this entry apart from other state stored under the same track text. After
  // the first store the vector is looked up again, so the caller gets the stored one and not the
  // temporary.
  ImGui::PushID("ht_scr");
  const ImGuiID id = ImGui::GetID(track.c_str());
  ImGui::PopID();
  if (std::vector<float>* kept = memory_get<std::vector<float>>(id)) return *kept;
  memory_set(id, std::vector<float>{});
  return *memory_get<std::vector<float>>(id);
}

// Maps time 0 to 1 across and read position from floor to 1 upwards. In reverse with a ratio of
// 0.25 the floor is -0.25, so a read position of 0 lies a fifth of the way up. The floor must stay
// below 1, which halftime_read_floor ensures.
struct Plot {
  ImVec2 min, max;
  double floor;  // read value at the bottom
  float x(double t) const { return min.x + static_cast<float>(t) * (max.x - min.x); }
  float y(double v) const {
    return max.y - static_cast<float>((v - floor) / (1.0 - floor)) * (max.y - min.y);
  }
};

// Paints the plot back to front: level trace, grid, scale, dashed dry line, read curve, then the
// live position and the captions. Time through the window runs across, and height is the place in
// the window that is being read.
void draw_wave(Painter& p, const EditorFonts& fonts, ImVec2 a0, ImVec2 a1, const DeviceSnapshot& snapshot,
               const Tap* tap, const HalftimeReadouts& live, int mode, double ratio, double length_beats,
               uint32_t accent) {
  dark_well(p, a0, a1);
  // Everything up to the matching pop is cut to just inside the well. The frame is drawn after the
  // pop so that this inset does not trim it.
  p.list()->PushClipRect(ImVec2(a0.x + kClipInset, a0.y + kClipInset),
                         ImVec2(a1.x - kClipInset, a1.y - kClipInset), true);
  const PanelArea below = header_rule(p, a0, a1);
  const Plot plot{ImVec2(below.min.x + kPlotLeft, below.min.y + kPlotTopGap),
                  ImVec2(below.max.x - kPlotRight, below.max.y - kPlotBottom),
                  halftime_read_floor(mode, ratio)};
  const float pw = plot.max.x - plot.min.x, ph = plot.max.y - plot.min.y;
  const double floor = plot.floor;

  // The level of the window so far.
  if (tap && live.has_ring) {
    const float elapsed = std::max(live.window_s, 0.05f) * live.phase;
    const size_t n = halftime_trace_count(live.ring_rate, live.window_s, live.phase);
    std::vector<float>& buffer = trace_buffer(snapshot.track);
    tap_tail_into(tap->ring(0), n, buffer);
    // Spaces the entries so that the trace ends about at the playhead. With 100 entries a second,
    // a 2 s window, phase 0.5 and a 400 px plot there are 100 entries 2 px apart, which fill the
    // left 200 px. The lower limit of 1 avoids dividing by zero at the start of a window.
    const float per_entry = live.phase * pw / std::max(live.ring_rate * elapsed, 1.0f);
    const float width =
        std::clamp(live.phase * pw / static_cast<float>(n) - kTraceGap, kTraceThinnest, kTraceWidest);
    for (size_t k = 0; k < buffer.size(); ++k) {
      const float db = gain_to_db_log10(buffer[k], 1e-7f);
      // -60 dB and below gives no height, and 0 dB gives the full share of the plot that the trace
      // may take.
      const float level = std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f);
      const float x = plot.min.x + static_cast<float>(k) * per_entry;
      line(p, ImVec2(x, plot.max.y), ImVec2(x, plot.max.y - level * kTraceShare * ph), kTrace, width);
    }
  }

  // Divisions and read lines.
  const int s = halftime_divisions(mode, ratio);
  for (int j = 0; j <= s; ++j) {
    // Rounding gives every line the same position within its pixel, so they look equally sharp at
    // any panel width. s is at least 1, so the division is sound.
    const float x = std::round(plot.min.x + static_cast<float>(j) / static_cast<float>(s) * pw) + 0.5f;
    line(p, ImVec2(x, plot.min.y), ImVec2(x, plot.max.y), j == 0 || j == s ? kRule : kGridLine);
  }
  for (const double v : {0.0, 0.5, 1.0}) {
    const float y = std::round(plot.y(v)) + 0.5f;
    line(p, ImVec2(plot.min.x, y), ImVec2(plot.max.x, y), kGridLine);
  }

  ImFont* mono = mono_font(fonts, kScaleSize);
  paint_text_aligned(p, ImVec2(plot.min.x - kScaleInset, plot.y(0.0)), 2, "start", mono, kScaleSize,
                     theme::kCaption);
  paint_text_aligned(p, ImVec2(plot.min.x - kScaleInset, plot.y(1.0)), 2, "end", mono, kScaleSize,
                     theme::kCaption);
  paint_text_aligned(p, ImVec2(plot.min.x, plot.max.y + kScaleDrop), 0, "0", mono, kScaleSize,
                     theme::kCaption);
  paint_text_aligned(p, ImVec2(plot.max.x, plot.max.y + kScaleDrop), 2, beat_division_label(length_beats),
                     mono, kScaleSize, theme::kCaption);

  // Dry: reads where it plays.
  const ImVec2 dry[2] = {ImVec2(plot.min.x, plot.y(0.0)), ImVec2(plot.max.x, plot.y(1.0))};
  paint_dashed_line(p, dry, kDryWidth, theme::kCaption, kDryDash, kDryDashGap);

  // Each piece is its own polyline, so the jump from one slice to the next is not joined by a
  // line.
  for (const ReadStroke& piece : halftime_read_curve(mode, ratio)) {
    std::vector<ImVec2> pts(piece.size());
    for (size_t i = 0; i < piece.size(); ++i) pts[i] = ImVec2(plot.x(piece[i].x), plot.y(piece[i].y));
    p.list()->AddPolyline(pts.data(), static_cast<int>(pts.size()), straight_alpha(accent), ImDrawFlags_None,
                          kReadWidth);
  }

  const float px = plot.x(live.phase);
  line(p, ImVec2(px, plot.min.y), ImVec2(px, plot.max.y), kPlayhead);
  if (live.affecting) {
    // While the effect acts, the dot sits at the reported read position, held within the plot's
    // scale. Otherwise the small grey dot sits on the dry line, where read position and time are
    // equal.
    const ImVec2 at(px, plot.y(std::clamp(static_cast<double>(live.read), floor, 1.0)));
    p.list()->AddCircleFilled(at, kReadDot, straight_alpha(kWhite));
    p.list()->AddCircle(at, kReadDot, straight_alpha(accent), 0, kReadDotOutline);
  } else {
    p.list()->AddCircleFilled(ImVec2(px, plot.y(live.phase)), kPhaseDot, straight_alpha(theme::kMuted));
  }

  const LegendEntry legend[1] = {{"READS FROM", accent}};
  caption_fit(p, fonts, a0, a1, kModeCaption[mode], kModeShort[mode], legend);
  if (live.capped) {
    // In the plot's top left, which no read reaches (a window reads at most as far as it has played),
    // clear of the length figure below the plot.
    char text[48];
    std::snprintf(text, sizeof text, "WINDOW CAPPED AT %.1f S", static_cast<double>(live.held_s));
    paint_caption(p, fonts, ImVec2(plot.min.x + kWarningInset, plot.min.y + kWarningDrop), 0, text, kWarning);
  }
  p.list()->PopClipRect();
  scope_frame(p, a0, a1);
}

// Draws one cell per window of the cycle of eight. Bit i of pattern says whether the effect is on
// in window i, and the window playing now gets a white outline and a stronger fill; a window of -1
// marks none.
void draw_pattern(PanelContext& ctx, Painter& p, ImVec2 m0, ImVec2 m1, const DeviceSnapshot& snapshot,
                  int pattern, int window, double length_beats, uint32_t accent) {
  paint_caption(p, ctx.fonts, ImVec2(m0.x + kPatternCaptionInset, m1.y - kPatternCaptionRise), 0, "PATTERN",
                theme::kCaption);
  for (int i = 0; i < 8; ++i) {
    const PanelArea cell = halftime_pattern_cell(m0, m1, i);
    const Response r = sense_click(widget_id("pat", snapshot.track.c_str(), i), cell.min, cell.max);
    const bool on = (pattern >> i) & 1;
    const bool present = i == window;
    // Hovering changes the fill of a cell that is off; a cell that is on keeps its accent and
    // answers with the tooltip alone.
    const uint32_t fill = on          ? lerp_color(theme::kNeutral, accent, present ? 0.75f : 0.38f)
                          : r.hovered ? theme::kHovered
                                      : theme::kNeutral;
    p.fill_rect(cell.min, cell.max, fill, kCellRounding);
    stroke_rect_inside(p, cell.min, cell.max, present ? kWhite : theme::kOutline, kCellRounding,
                       present ? kCellPresentOutline : kCellOutline);
    const char digit[2] = {static_cast<char>('1' + i), 0};
    paint_text_aligned(p, ImVec2((cell.min.x + cell.max.x) * 0.5f, (cell.min.y + cell.max.y) * 0.5f), 1,
                       digit, mono_font(ctx.fonts, kDigitSize), kDigitSize, on ? kWhite : theme::kCaption);
    // Flips one bit and sends the whole pattern: with 255, a click on the third cell sends 251.
    // The other seven bits come from the value read at the start of the frame.
    if (r.clicked) apply_json_params(ctx, Json{{"pattern", pattern ^ (1 << i)}}, std::nullopt);
    if (r.hovered) ImGui::SetTooltip("%s", halftime_cell_hint(i, length_beats).c_str());
  }
}

void draw_side(PanelContext& ctx, Painter& p, ImVec2 sd0, ImVec2 sd1, const DeviceSnapshot& snapshot,
               int mode, bool affecting, double length_beats, double slice_beats, uint32_t accent) {
  paint_caption(p, ctx.fonts, ImVec2((sd0.x + sd1.x) * 0.5f, sd0.y + kEffectCaptionDrop), 1, "EFFECT",
                theme::kCaption);
  for (int i = 0; i < kHalftimeModes; ++i) {
    const PanelArea b = halftime_mode_button(sd0, sd1, i);
    const Response r = pill_button(ctx, b.min, b.max, widget_id("htmode", snapshot.track.c_str(), i),
                                   kModeShort[i], i == mode, accent);
    // A click on the mode already chosen sends nothing, so it makes no needless parameter change.
    if (r.clicked && i != mode) apply_json_params(ctx, Json{{"mode", i}}, std::nullopt);
  }
  const float h = halftime_button_height(sd0, sd1);
  // Starts the readouts below the four buttons, using the same height and gap as
  // halftime_mode_button. The 4 has to follow the number of buttons.
  const float y0 = sd0.y + kButtonsTop + 4.0f * (h + kButtonGap) + kReadoutGap;
  // On a short card the readouts and the state line are dropped together, so they do not run into
  // each other.
  if (sd1.y - kReadoutBottom - y0 <= kReadoutRoom) return;
  ImFont* mono = mono_font(ctx.fonts, kReadoutSize);
  const float x = sd0.x + kSideInset;
  const auto row = [&](float y, const char* label, const std::string& value) {
    paint_caption(p, ctx.fonts, ImVec2(x, y), 0, label, theme::kCaption);
    paint_text_aligned(p, ImVec2(x, y + kReadoutValueDrop), 0, value, mono, kReadoutSize, theme::kText);
  };
  row(y0 + kFirstReadout, "WINDOW", beat_division_label(length_beats));
  if (sliced(mode))
    row(y0 + kSecondReadout, "SLICE", beat_division_label(slice_beats));
  else
    row(y0 + kSecondReadout, "SPEED", mode == 0 ? "HALF" : "TO A STOP");
  paint_caption(p, ctx.fonts, ImVec2(x, sd1.y - kStateRise), 0,
                affecting ? "AFFECTING NOW" : "PASSING THROUGH", affecting ? accent : theme::kCaption);
}

// Lays out the bottom row: the toggle at the left, then four equal knob cells in what remains.
// Both rest on yc, the middle of a knob of diameter d.
void draw_rows(PanelContext& ctx, Painter& p, ImVec2 w0, ImVec2 w1, float d, bool wide,
               const DeviceSnapshot& snapshot, int mode, uint32_t accent) {
  const float yc = w0.y + kRowDrop + d / 2.0f;
  const float w = wide ? kWideToggle : kNarrowToggle;
  (void)param_toggle(ctx, ImVec2(w0.x + kInset, yc - kToggleAbove),
                     ImVec2(w0.x + kInset + w, yc + kToggleBelow), "active", "ON", accent);
  const float ww = w1.x - w0.x;
  // The share of the width kept for the toggle, held within limits so that the knobs are neither
  // squeezed nor pushed aside at extreme widths. With f = 0.2 on 1000 px each cell is 200 px wide
  // and the centres fall at 300, 500, 700 and 900.
  const float f = std::clamp((w + kToggleRoom) / ww, kKnobsFromLeast, kKnobsFromMost);
  const float start = w0.x + f * ww, q = (1.0f - f) * ww / 4.0f;
  const auto kx = [&](int j) { return start + (static_cast<float>(j) + 0.5f) * q; };
  const float y = yc + kKnobDrop;
  beat_step_knob(ctx, kx(0), y, d, snapshot, "length_beats", "WINDOW", kWindowBeats, accent);
  if (sliced(mode)) {
    beat_step_knob(ctx, kx(1), y, d, snapshot, "slice_beats", "SLICE", kSliceBeats, accent);
  } else {
    // Halftime and tape stop have no slice: a dial that cannot be moved holds its place.
    paint_knob_arc(p, kx(1), y, d, 0.0f, 0.0f, kDisabled, false);
    paint_caption(p, ctx.fonts, ImVec2(kx(1), y + d / 2.0f + kSliceCaptionDrop), 1, "SLICE", kDisabled);
    paint_text_aligned(p, ImVec2(kx(1), y + d / 2.0f + kSliceValueDrop), 1, "\xE2\x80\x94",
                       mono_font(ctx.fonts, kSliceValueSize), kSliceValueSize, kDisabled);
  }
  param_knob(ctx, kx(2), y, d, "mix", "MIX", accent);
  param_knob(ctx, kx(3), y, d, "smooth_ms", "SMOOTH", accent);
  paint_caption(p, ctx.fonts, ImVec2(w0.x + kInset, w1.y - kFooterRise), 0, "ON THE BEAT \xC2\xB7 NO LATENCY",
                theme::kCaption);
}

}  // namespace

// Rounds to the nearest mode and limits it to 0 to 3, because the result indexes the caption
// tables unchecked; 1.6 becomes 2.
int halftime_mode(double value) { return static_cast<int>(std::clamp(std::round(value), 0.0, 3.0)); }

// Eight bits, one per window, hence the upper limit of 255.
int halftime_pattern(double value) { return static_cast<int>(std::clamp(std::round(value), 0.0, 255.0)); }

double halftime_slice_ratio(double slice_beats, double length_beats) {
  // The slice as a share of the window: 0.5 beats in a window of 2 is 0.25. A slice longer than
  // the window counts as the whole window, and the lower limit keeps the later divisions by the
  // ratio finite.
  return std::clamp(slice_beats / length_beats, 0.005, 1.0);
}

// Reverse reads before the start of the window during its first slice, down to one slice length
// back, so its scale goes below 0. The scale stops at -0.5 for longer slices. The other modes stay
// at 0 or above.
double halftime_read_floor(int mode, double ratio) { return mode == 2 ? -std::min(ratio, 0.5) : 0.0; }

// Gives the place in the window heard at time t, both as shares of the window; t itself would be
// the untouched sound.
double halftime_read_position(int mode, double t, double ratio) {
  switch (mode) {
    case 0:
      return t / 2.0;
    case 1:
      // The remainder of t by the slice, so the first slice comes round again: with ratio 0.25, t
      // = 0.6 reads 0.1.
      return t - std::floor(t / ratio) * ratio;
    case 2:
      // Mirrors t about the start of its slice, so each slice plays the stretch just before it
      // backwards. With ratio 0.25, t = 0.6 lies in the slice from 0.5 and reads 0.4.
      return 2.0 * std::floor(t / ratio) * ratio - t;
    default:
      // The distance covered by a speed of (1 - t)^1.5, which starts at normal speed and is 0 at
      // the end of the window. The read stops at 0.4 of the window.
      return (1.0 - std::pow(1.0 - t, 2.5)) / 2.5;
  }
}

int halftime_divisions(int mode, double ratio) {
  if (!sliced(mode)) return 4;
  // One division per slice: a ratio of 0.25 gives 4. The cap of 64 limits the lines drawn for very
  // short slices, and the lower limit of 1 protects the caller's division.
  return static_cast<int>(std::clamp(std::round(1.0 / ratio), 1.0, 64.0));
}

// Samples the read position at 241 times and splits the result wherever it jumps, so each stroke
// is continuous.
std::vector<ReadStroke> halftime_read_curve(int mode, double ratio) {
  std::vector<ReadStroke> pieces;
  ReadStroke piece;
  double previous = 0.0;
  for (int m = 0; m <= 240; ++m) {
    const double t = m / 240.0;
    const double v = halftime_read_position(mode, t, ratio);
    // Within a slice the position moves at most 1/240, about 0.004, per sample, so 0.08 marks a
    // jump. A stutter jumps back by nearly its ratio: at 0.25 the curve splits, while at 0.0625
    // the teeth stay joined by steep lines.
    if (m > 0 && std::fabs(v - previous) > 0.08 && piece.size() >= 2) {
      pieces.push_back(std::move(piece));
      // A moved-from vector has unspecified contents, so it is cleared before it takes more
      // points.
      piece.clear();
    }
    piece.emplace_back(static_cast<float>(t), static_cast<float>(v));
    previous = v;
  }
  // A lone last point is dropped, as it makes no line. In a stutter at ratio 0.25, t = 1 starts a
  // new slice and leaves just such a point.
  if (piece.size() >= 2) pieces.push_back(std::move(piece));
  return pieces;
}

// Sets down in one place which tap slot holds which value; the drawing code uses the named fields.
// Without a tap the struct keeps its defaults.
HalftimeReadouts halftime_readouts(const Tap* tap) {
  HalftimeReadouts r;
  if (!tap) return r;
  r.phase = tap->slot(0);
  r.read = tap->slot(1);
  const float window = tap->slot(2);
  // Compared as a float before the conversion, so a NaN or an out-of-range value becomes -1, which
  // marks no cell, and is not used as a window number.
  r.window = window >= 0.0f && window < 8.0f ? static_cast<int>(window) : -1;
  r.affecting = tap->slot(3) > 0.02f;
  r.window_s = tap->slot(6);
  r.held_s = tap->slot(4);
  r.capped = tap->slot(5) > 0.5f;
  r.ring_rate = tap->meter_rate();
  r.has_ring = tap->ring_count() > 0;
  return r;
}

// How many ring entries cover the window so far: 100 a second, a 2 s window and phase 0.5 give
// 100. The 0.05 s minimum matches the one in draw_wave.
size_t halftime_trace_count(float ring_rate, float window_s, float phase) {
  const float entries = ring_rate * std::max(window_s, 0.05f) * phase;
  // Written as a negation so that NaN also gives 1. The result is never 0, which draw_wave relies
  // on when it divides by it.
  if (!(entries >= 1.0f)) return 1;
  return static_cast<size_t>(std::min(entries, 1023.0f));
}

// Draws the line under the caption strip and returns the area beneath, so the caller's plot starts
// clear of the caption.
PanelArea header_rule(Painter& p, ImVec2 min, ImVec2 max) {
  p.list()->AddLine(ImVec2(min.x, min.y + kRuleY), ImVec2(max.x, min.y + kRuleY), straight_alpha(kRule),
                    kLineWidth);
  return {ImVec2(min.x, min.y + kPlotTop), max};
}

PanelArea halftime_pattern_cell(ImVec2 main_min, ImVec2 main_max, int i) {
  // An eighth of the width right of the PATTERN caption, gap included. Below the minimum the cells
  // keep their size, so on a very narrow card the row may pass main_max.x.
  const float c = std::max((main_max.x - main_min.x - kPatternLeft) / 8.0f, kCellLeast);
  const float x0 = main_min.x + kPatternLeft + static_cast<float>(i) * c;
  return {ImVec2(x0, main_max.y - kCellHeight), ImVec2(x0 + c - kCellGap, main_max.y)};
}

// Shares the free height among four buttons, each with its gap, within limits. draw_side uses it
// too, to find where the buttons end.
float halftime_button_height(ImVec2 side_min, ImVec2 side_max) {
  return std::clamp((side_max.y - side_min.y - kButtonsRoomTop - kButtonsRoomBottom) / 4.0f - kButtonGap,
                    kButtonLeast, kButtonMost);
}

PanelArea halftime_mode_button(ImVec2 side_min, ImVec2 side_max, int i) {
  const float h = halftime_button_height(side_min, side_max);
  const float y0 = side_min.y + kButtonsTop + static_cast<float>(i) * (h + kButtonGap);
  return {ImVec2(side_min.x + kButtonInset, y0), ImVec2(side_max.x - kButtonInset, y0 + h)};
}

std::string halftime_cell_hint(int i, double length_beats) {
  const std::string each = beat_division_label(length_beats);
  char text[160];
  // The window number is shown from 1, as on the cell. snprintf cuts the text at the buffer's size
  // if the length label is long.
  std::snprintf(text, sizeof text,
                "Window %d of every 8 (%s each): click to switch the effect on or off there", i + 1,
                each.c_str());
  return text;
}

// Reads the parameters and the tap once and passes the same values to every part, so plot,
// pattern, buttons and knobs agree within a frame. Clicks are applied while drawing, after these
// values were read.
void halftime_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                    PanelMemory& memory) {
  PanelContext& ctx = args.ctx;
  Painter p(ImGui::GetWindowDrawList());
  // The one accent is handed to all parts, so a greyed device loses its colour everywhere at once.
  const uint32_t accent = snapshot_greyed(snapshot) ? theme::kCaption : theme::kAccent;
  const ParamStore& store = ctx.store;
  const int mode = halftime_mode(param_value(store, "mode"));
  const int pattern = halftime_pattern(param_value(store, "pattern"));
  const double length_beats = param_value(store, "length_beats");
  const double slice_beats = param_value(store, "slice_beats");
  const double ratio = halftime_slice_ratio(slice_beats, length_beats);
  // Borrowed from memory for this frame and possibly null; draw_wave and halftime_readouts both
  // test it.
  const Tap* tap = memory.tap.get();
  const HalftimeReadouts live = halftime_readouts(tap);

  const CardLayout layout = graph_card(p, min, max, kSideWidth);
  const ImVec2 m0 = layout.graph_min, m1 = layout.graph_max;
  // The plot gives up kPatternRoom at the bottom, while draw_pattern gets the full graph area and
  // places its cells against the lower edge, in the strip left free.
  draw_wave(p, ctx.fonts, m0, ImVec2(m1.x, m1.y - kPatternRoom), snapshot, tap, live, mode, ratio,
            length_beats, accent);
  draw_pattern(ctx, p, m0, m1, snapshot, pattern, live.window, length_beats, accent);
  draw_side(ctx, p, layout.side_min, layout.side_max, snapshot, mode, live.affecting, length_beats,
            slice_beats, accent);
  draw_rows(ctx, p, layout.bottom_min, layout.bottom_max, layout.extra, layout.wide, snapshot, mode, accent);
}

}  // namespace vq
