// The halftime panel: where in the window the effect reads from, against time through the window,
// with the live read position, the pattern of eight windows, the mode buttons and the knobs.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "clap-plugins/gui/fonts.h"
#include "nlohmann/json.hpp"
#include "panels/fx/single_effect.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/step_knobs.h"

namespace vq {

namespace {

// The values the WINDOW and SLICE knobs step through, in beats and in rising order.
constexpr std::array<double, 9> kWindowBeats = {0.25, 0.5, 1, 1.5, 2, 3, 4, 6, 8};
constexpr std::array<double, 8> kSliceBeats = {0.0625, 0.125, 0.1875, 0.25, 0.375, 0.5, 1, 2};

const char* const kModeCaption[4] = {"HALFTIME \xC2\xB7 HALF SPEED, AN OCTAVE DOWN",
                                     "STUTTER \xC2\xB7 THE FIRST SLICE REPEATS",
                                     "REVERSE \xC2\xB7 EACH SLICE BACKWARDS", "TAPE STOP \xC2\xB7 SLOWS TO A HALT"};
const char* const kModeButton[4] = {"HALFTIME", "STUTTER", "REVERSE", "TAPE STOP"};

// Gives the place being read, as a fraction of the window, at time t from 0 to 1; r is the slice's
// share of the window and must not be zero. With r = 0.25 and t = 0.6, stutter gives 0.6 - 0.5 =
// 0.1 and reverse 1.0 - 0.6 = 0.4. Reverse is negative in the first slice, before the window's
// start. Tape stop begins at full speed and comes to rest at 0.4.
double read_position(int mode, double t, double r) {
  switch (mode) {
    case 0: return t / 2.0;
    case 1: return t - std::floor(t / r) * r;
    case 2: return 2.0 * std::floor(t / r) * r - t;
    default: return (1.0 - std::pow(1.0 - t, 2.5)) / 2.5;
  }
}

void card(Painter& p, ImVec2 a, ImVec2 b) {
  p.fill_rect(a, b, theme::kCard, 4.0f);
  stroke_rect_inside(p, a, b, theme::kOutline, 4.0f);
}

// Falls back to ImGui's current font, so the text calls below have a font even when no mono one is
// loaded.
ImFont* mono(const EditorFonts& f) { return f.mono ? f.mono : ImGui::GetFont(); }

}  // namespace

// Draws the whole panel anew from the parameters and the meter's slots each time. Clicks send
// parameter changes and alter no local value, so the rest of the same pass still shows the old
// state.
void halftime_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot) {
  PanelContext& ctx = args.ctx;
  Painter p(ImGui::GetWindowDrawList());
  const uint32_t accent = snapshot_greyed(snapshot) ? theme::kCaption : theme::kAccent;
  // Rounded and held to 0 to 3 because it indexes the four captions directly.
  const int mode = static_cast<int>(std::clamp(std::round(param_value(ctx.instance, "mode")), 0.0, 3.0));
  // Eight bits, one for each window, the lowest for window 1.
  const int pattern = static_cast<int>(std::clamp(std::round(param_value(ctx.instance, "pattern")), 0.0, 255.0));
  const double length = param_value(ctx.instance, "length_beats");
  const double slice = param_value(ctx.instance, "slice_beats");
  // A half-beat slice in a two-beat window gives 0.25. A slice longer than the window counts as
  // the whole of it, and the lower limit keeps read_position from dividing by zero.
  const double r = std::clamp(slice / length, 0.005, 1.0);
  // The lowest value on the plot's scale. Reverse reads from before the window, so its scale goes
  // below zero by one slice, by half a window at most; the other modes start at 0.
  const double b = mode == 2 ? -std::min(r, 0.5) : 0.0;
  const std::shared_ptr<Tap>& tap = ctx.meter;
  // Without a meter the phase and window rest at 0 and both flags are false, so the panel still
  // draws in full.
  const double phase = tap ? std::clamp(static_cast<double>(tap->slot(0)), 0.0, 1.0) : 0.0;
  const int window = tap ? std::clamp(static_cast<int>(tap->slot(2)), 0, 7) : 0;
  const bool affecting = tap && tap->slot(3) > 0.02f;
  const bool capped = tap && tap->slot(5) > 0.5f;

  // Card layout: main area, side card, rows.
  const bool wide = max.x - min.x >= 780.0f;
  const float g = wide ? 12.0f : 8.0f, d = wide ? 40.0f : 30.0f;
  const float side_w = wide ? 170.0f : 170.0f * 0.72f;
  // Worked out from the bottom up: the row card takes a fixed height, the side card ends above it,
  // and the main area gets what is left of both.
  const ImVec2 w0(min.x + g, max.y - g - (42.0f + d)), w1(max.x - g, max.y - g);
  const ImVec2 sd0(max.x - g - side_w, min.y + g), sd1(max.x - g, w0.y - 8.0f);
  card(p, w0, w1);
  card(p, sd0, sd1);
  const ImVec2 m0(min.x + g, min.y + g), m1(sd0.x - 8.0f, w0.y - 8.0f);

  // The read plot.
  const ImVec2 a0 = m0, a1(m1.x, m1.y - 38.0f);
  // Below this size the insets for scale and captions would leave next to no plot, so it is left
  // out altogether.
  if (a1.y - a0.y > 40.0f && a1.x - a0.x > 60.0f) {
    p.fill_rect(a0, a1, theme::kWell, 4.0f);
    const ImVec2 p0(a0.x + 36.0f, a0.y + 24.0f), p1(a1.x - 10.0f, a1.y - 18.0f);
    const auto x_of = [&](double t) { return p0.x + static_cast<float>(t) * (p1.x - p0.x); };
    // Maps b to the bottom and 1 to the top: with b = -0.25, the window's start lies a fifth of
    // the way up.
    const auto y_of = [&](double v) { return p1.y - static_cast<float>((v - b) / (1.0 - b)) * (p1.y - p0.y); };
    // One division for each slice, 4 when r is 0.25 and never over 64, or plain quarters in the
    // modes that don't use slices.
    const int s = (mode == 1 || mode == 2) ? std::clamp(static_cast<int>(std::round(1.0 / r)), 1, 64) : 4;
    for (int j = 0; j <= s; ++j) {
      const float x = std::round(p0.x + static_cast<float>(j) / static_cast<float>(s) * (p1.x - p0.x)) + 0.5f;
      p.fill_rect(ImVec2(x - 0.5f, p0.y), ImVec2(x + 0.5f, p1.y), j == 0 || j == s ? 0xff2d2825 : 0xff201c1a);
    }
    p.text(mono(ctx.fonts), 8.0f, p0.x - 4.0f, y_of(0.0), Align::Right, theme::kCaption, "start");
    p.text(mono(ctx.fonts), 8.0f, p0.x - 4.0f, y_of(1.0), Align::Right, theme::kCaption, "end");
    p.text(mono(ctx.fonts), 8.0f, p1.x, p1.y + 9.0f, Align::Right, theme::kCaption, beat_division_label(length));
    ImDrawList* list = p.list();
    double prev = read_position(mode, 0.0, r);
    int points = 0;
    for (int m = 0; m <= 240; ++m) {
      const double t = m / 240.0;
      const double v = read_position(mode, t, r);
      // A jump back to a slice's start must not be drawn as a line, so the path is stroked and
      // begun again. In stutter with r = 0.25 the value falls from about 0.246 to 0, while steady
      // reading moves only 1/240 a step.
      if (std::fabs(v - prev) > 0.08 && points >= 2) {
        list->PathStroke(straight_alpha(accent), 0, 2.2f);
        points = 0;
      }
      list->PathLineTo(ImVec2(x_of(t), y_of(v)));
      ++points;
      prev = v;
    }
    // Strokes the last run. A lone point is cleared instead, since the path belongs to the draw
    // list and would join the next shape built on it.
    if (points >= 2) list->PathStroke(straight_alpha(accent), 0, 2.2f);
    else list->PathClear();
    p.fill_rect(ImVec2(x_of(phase) - 0.5f, p0.y), ImVec2(x_of(phase) + 0.5f, p1.y), 0x99999999);
    // This flag is true only with a meter, so tap can be used here without another test.
    if (affecting) {
      const float y = y_of(std::clamp(static_cast<double>(tap->slot(1)), b, 1.0));
      list->AddCircleFilled(ImVec2(x_of(phase), y), 5.0f, 0xffffffff);
      list->AddCircle(ImVec2(x_of(phase), y), 5.0f, straight_alpha(accent), 24, 2.0f);
    } else {
      // While the effect is idle, the dot sits where reading keeps pace with time, its height
      // equal to the phase.
      list->AddCircleFilled(ImVec2(x_of(phase), y_of(phase)), 3.5f, theme::kMuted);
    }
    paint_caption(p, ctx.fonts, ImVec2(a0.x + 8.0f, a0.y + 10.0f), 0, kModeCaption[mode], theme::kCaption);
    if (capped) paint_caption(p, ctx.fonts, ImVec2(a1.x - 8.0f, a1.y - 10.0f), 2, "WINDOW CAPPED AT 10 S", 0xff5e6ae0);
    scope_frame(p, a0, a1);
  }

  // The pattern strip: one switch per window of every eight.
  paint_caption(p, ctx.fonts, ImVec2(m0.x + 2.0f, m1.y - 15.0f), 0, "PATTERN", theme::kCaption);
  // The 64 on the left is for the caption: a width of 464 gives cells of 50, of which 4 is the
  // gap. Cells are never narrower than 10, even if the strip then runs wider than its area.
  const float c = std::max((m1.x - m0.x - 64.0f) / 8.0f, 10.0f);
  for (int i = 0; i < 8; ++i) {
    const ImVec2 c0(m0.x + 64.0f + static_cast<float>(i) * c, m1.y - 30.0f), c1(c0.x + c - 4.0f, m1.y);
    // Sensed before painting, so that the fill can show the hover in the same frame.
    const Response cell = sense_click(widget_id("pat", snapshot.track.c_str(), i), c0, c1, true);
    const bool set = (pattern >> i) & 1;
    const bool present = i == window;
    // A switched-on window is tinted, more strongly while it is the present one; only a
    // switched-off one shows the hover.
    const uint32_t fill = set ? lerp_color(theme::kNeutral, accent, present ? 0.75f : 0.38f)
                              : cell.hovered ? theme::kHovered : theme::kNeutral;
    p.fill_rect(c0, c1, fill, 2.0f);
    stroke_rect_inside(p, c0, c1, present ? 0xffffffff : theme::kOutline, 2.0f, present ? 1.5f : 1.0f);
    p.text(mono(ctx.fonts), 10.0f, (c0.x + c1.x) / 2.0f, (c0.y + c1.y) / 2.0f, Align::Center,
           set ? 0xffffffff : theme::kCaption, std::to_string(i + 1));
    // Flips this window's bit and sends the whole pattern: 5, windows 1 and 3, becomes 7 on a
    // click on window 2.
    if (cell.clicked) apply_json_params(ctx, Json{{"pattern", pattern ^ (1 << i)}}, std::nullopt);
    if (cell.hovered) {
      const std::string each = beat_division_label(length);
      ImGui::SetTooltip("Window %d of every 8 (%s each): click to switch the effect on or off there", i + 1,
                        each.c_str());
    }
  }

  // Side card: the modes and the readouts.
  paint_caption(p, ctx.fonts, ImVec2((sd0.x + sd1.x) / 2.0f, sd0.y + 12.0f), 1, "EFFECT", theme::kCaption);
  // Shares the card's height among four buttons with gaps of 6: a card 232 high gives 200 / 4 - 6
  // = 44, the most allowed.
  const float h = std::clamp((sd1.y - sd0.y - 16.0f - 16.0f) / 4.0f - 6.0f, 20.0f, 44.0f);
  for (int i = 0; i < 4; ++i) {
    const ImVec2 b0(sd0.x + 8.0f, sd0.y + 22.0f + static_cast<float>(i) * (h + 6.0f)), b1(sd1.x - 8.0f, b0.y + h);
    const Response r2 = pill_button(ctx, b0, b1, widget_id("htmode", snapshot.track.c_str(), i), kModeButton[i],
                                    i == mode, accent);
    // A click on the mode already chosen sends nothing.
    if (r2.clicked && i != mode) apply_json_params(ctx, Json{{"mode", i}}, std::nullopt);
  }
  const float y0 = sd0.y + 22.0f + 4.0f * (h + 6.0f) + 10.0f;
  // The buttons come first; the readouts appear only when more than 70 is left below them.
  if (sd1.y - 8.0f - y0 > 70.0f) {
    paint_caption(p, ctx.fonts, ImVec2(sd0.x + 12.0f, y0 + 14.0f), 0, "WINDOW", theme::kCaption);
    p.text(mono(ctx.fonts), 16.0f, sd0.x + 12.0f, y0 + 32.0f, Align::Left, theme::kText, beat_division_label(length));
    const bool sliced = mode == 1 || mode == 2;
    paint_caption(p, ctx.fonts, ImVec2(sd0.x + 12.0f, y0 + 54.0f), 0, sliced ? "SLICE" : "SPEED", theme::kCaption);
    p.text(mono(ctx.fonts), 16.0f, sd0.x + 12.0f, y0 + 72.0f, Align::Left, theme::kText,
           sliced ? beat_division_label(slice) : mode == 0 ? std::string("HALF") : std::string("TO A STOP"));
    paint_caption(p, ctx.fonts, ImVec2(sd0.x + 12.0f, sd1.y - 16.0f), 0, affecting ? "AFFECTING NOW" : "PASSING THROUGH",
                  affecting ? accent : theme::kCaption);
  }

  // Rows: on, window, slice, mix, smooth.
  const float yc = w0.y + 8.0f + d / 2.0f;
  const float tw = wide ? 80.0f : 64.0f;
  (void)param_toggle(ctx, ImVec2(w0.x + 10.0f, yc - 10.0f), ImVec2(w0.x + 10.0f + tw, yc + 12.0f), "active", "ON",
                     accent);
  const float ww = w1.x - w0.x;
  // The knobs start after the switch, but between 0.26 and 0.4 of the row: with a width of 1000
  // and a switch of 80, 0.098 is raised to 0.26, leaving four cells of 185.
  const float f = std::clamp((tw + 18.0f) / ww, 0.26f, 0.4f);
  const float start = w0.x + f * ww, q = (1.0f - f) * ww / 4.0f;
  const auto kx = [&](int j) { return start + (static_cast<float>(j) + 0.5f) * q; };
  beat_step_knob(ctx, kx(0), yc + 2.0f, d, snapshot, "length_beats", "WINDOW", kWindowBeats, accent);
  if (mode == 1 || mode == 2) {
    beat_step_knob(ctx, kx(1), yc + 2.0f, d, snapshot, "slice_beats", "SLICE", kSliceBeats, accent);
  } else {
    // A dim, empty arc with a dash holds the slice knob's place in the modes that don't use it. It
    // is only painted, so it can't be turned, and the other knobs don't shift when the mode
    // changes.
    paint_knob_arc(p, kx(1), yc + 2.0f, d, 0.0f, 0.0f, 0xff574f4a, false);
    paint_caption(p, ctx.fonts, ImVec2(kx(1), yc + 2.0f + d / 2.0f + 9.0f), 1, "SLICE", 0xff574f4a);
    p.text(mono(ctx.fonts), 9.5f, kx(1), yc + 2.0f + d / 2.0f + 22.0f, Align::Center, 0xff574f4a, "\xE2\x80\x94");
  }
  param_knob(ctx, kx(2), yc + 2.0f, d, "mix", "MIX", accent);
  param_knob(ctx, kx(3), yc + 2.0f, d, "smooth_ms", "SMOOTH", accent);
  paint_caption(p, ctx.fonts, ImVec2(w0.x + 10.0f, w1.y - 10.0f), 0, "ON THE BEAT \xC2\xB7 NO LATENCY", theme::kCaption);
}

}  // namespace vq
