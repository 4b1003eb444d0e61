// The FET panel: a fixed-threshold compressor driven by its input, with four stepped ratios and the
// all-ratios mode, drawn in the classic frame.
#include "panels/fx/dynamics/fet_panel.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/dsp/dynamics/classic_common.h"
#include "engine/dsp/dynamics/classic_snap.h"
#include "panels/draw/fonts.h"
#include "panels/fx/dynamics/classic_frame.h"
#include "panels/fx/dynamics/dynamics_style.h"
#include "panels/fx/dynamics/history.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

using namespace dynamics_style::fet;  // the panel's colours and figures

float non_negative(float v) { return v > 0.0f ? v : 0.0f; }  // NaN gives 0

// Rounding and clamping come before the cast because converting a float outside 0 to 255 to
// uint8_t is undefined in C++.
uint8_t channel(float v) { return static_cast<uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

}  // namespace

size_t fet_ratio_choice(double ratio, double all) {
  // `all` wins whatever `ratio` holds. 4 is one past the last ratio step and is the index of "ALL"
  // in the panel's kChoices.
  if (all > 0.5) return 4;
  return classic::snap_index(classic::kFetRatios, ratio);
}

// Amounts up to 0.01 return exactly 0, which the panel takes as "draw no fill"; 0.5 passes through
// as 0.5, and 3.0 is held at 1. NaN ends up as 0 by way of non_negative.
float fet_colour_fill(float amount) {
  const float v = non_negative(amount);
  if (v > 1.0f) return 1.0f;
  if (v > 0.01f) return v;
  return 0.0f;
}

uint32_t fet_colour_fill_colour(float fill) {
  const float v = std::clamp(fill, 0.0f, 1.0f);
  // Blends each channel linearly from (227, 165, 69) at no fill to (224, 106, 74) at full. Half
  // fill gives 225.5, 135.5 and 71.5, which channel() rounds to 226, 136 and 72.
  return rgb_word(channel(227.0f - 3.0f * v), channel(165.0f - 59.0f * v), channel(69.0f + 5.0f * v));
}

// Each limit belongs to the word above it, so exactly 0.15 reads "warm" and exactly 0.75 reads
// "crushed". NaN and negative amounts read "clean".
std::string_view fet_colour_word(float amount) {
  const float v = std::min(non_negative(amount), 1.0f);
  if (v < 0.15f) return "clean";
  if (v < 0.45f) return "warm";
  if (v < 0.75f) return "gritty";
  return "crushed";
}

std::string fet_attack_text(double us) {
  char text[24];
  // The micro sign is written as its two UTF-8 bytes. The "s" can follow directly because it is
  // not a hex digit and so ends the \xB5 escape.
  std::snprintf(text, sizeof text, "%.0f \xC2\xB5s", us);
  return text;
}

void fet_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap) {
  Painter p(ImGui::GetWindowDrawList());
  // Without a tap both readings are 0, so the bar, the colour meter and its word are still drawn,
  // at rest.
  const float gr = tap ? tap->slot(0) : 0.0f;
  const float colour = tap ? tap->slot(1) : 0.0f;
  const double all = param_value(ctx.store, "all");
  const ClassicLayout l = classic_frame(p, min, max);
  const ClassicColumns c = classic_panel_columns(p, l);
  std::optional<GrNote> all_in;
  if (all > 0.5) all_in = GrNote{"ALL RATIOS IN", kAccent};
  // gr_bar returns the rectangle it leaves free, and the level strip is drawn into that, so the
  // bar has to come first.
  const GrBarRest below =
      gr_bar(p, ctx.fonts, c.centre_min, c.centre_max, "GAIN REDUCTION", gr, 24.0f, true, all_in);
  gr_strip(p, ctx.fonts, below.min, below.max, tap, -48.0f, false);

  classic_side_columns(ctx, p, c, tap, -48.0f, kAccent, {"input_db", "INPUT", "DRIVE IN"},
                       {"output_db", "OUTPUT", "LEVEL OUT"});

  const ImVec2 s0 = l.strip_min, s1 = l.strip_max;
  const float f = l.base, cy = s0.y + kStripTop + f / 2.0f;
  const ImVec2 q0(s0.x + kStripInset, cy - kSegmentAbove),
      q1(s0.x + kStripInset + (l.wide ? kRatioWideWidth : kRatioNarrowWidth), cy + kSegmentBelow);
  // The order is shared with fet_ratio_choice and with the pick below: indices 0 to 3 address
  // classic::kFetRatios and 4 is the all-ratios mode. Reordering the labels alone would select the
  // wrong ratio.
  static const std::array<std::string, 5> kChoices = {"4", "8", "12", "20", "ALL"};
  const size_t selected = fet_ratio_choice(param_value(ctx.store, "ratio"), all);
  if (const std::optional<size_t> pick = segmented(
          ctx, q0, q1, widget_id("seg", snapshot.track.c_str(), "fet_ratio"), kChoices, selected, kAccent)) {
    // Choosing ALL leaves `ratio` untouched, so the stored step survives the mode. Choosing a
    // number has to clear `all` in the same change, because fet_ratio_choice ignores `ratio` while
    // `all` is on.
    if (*pick == 4)
      apply_json_params(ctx, Json{{"all", 1.0}}, std::nullopt);
    else
      apply_json_params(ctx, Json{{"all", 0.0}, {"ratio", static_cast<double>(classic::kFetRatios[*pick])}},
                        std::nullopt);
  }
  paint_caption(p, ctx.fonts, ImVec2((q0.x + q1.x) / 2.0f, cy + kSegmentCaptionDrop), 1, "RATIO",
                theme::kMuted);

  const float side = l.wide ? kMeterWideWidth : kMeterNarrowWidth;
  // The knobs share the room between the ratio segments and the colour meter, each centred in its
  // own third: with 300 pixels between a and b they sit at a + 50, a + 150 and a + 250.
  const float a = q1.x + kKnobsGap, b = s1.x - side - kMeterGap;
  const float y = cy + kKnobDrop;
  param_knob(ctx, a + (b - a) * 0.5f / 3.0f, y, f, "attack_us", "ATTACK", kAccent, fet_attack_text);
  param_knob(ctx, a + (b - a) * 1.5f / 3.0f, y, f, "release_ms", "RELEASE", kAccent);
  param_knob(ctx, a + (b - a) * 2.5f / 3.0f, y, f, "mix", "MIX", kAccent);

  const float xm = s1.x - side - kMeterLead, xe = s1.x - kStripInset, my = (s0.y + s1.y) / 2.0f;
  paint_caption(p, ctx.fonts, ImVec2(xm, s0.y + kMeterCaptionDrop), 0, "COLOUR", theme::kCaption);
  p.fill_rect(ImVec2(xm, my - kMeterHalfHeight), ImVec2(xe, my + kMeterHalfHeight), kMeterWell,
              kMeterRounding);
  // The bar uses the thresholded fill but the word below uses the raw amount, so 0.005 shows an
  // empty well labelled "clean". At a fill of 0.25 an 80 pixel well is painted for 20 pixels. The
  // outline follows the fill so that it stays on top.
  const float fill = fet_colour_fill(colour);
  if (fill > 0.0f)
    p.fill_rect(ImVec2(xm, my - kMeterHalfHeight), ImVec2(xm + fill * (xe - xm), my + kMeterHalfHeight),
                fet_colour_fill_colour(fill), kMeterRounding);
  stroke_rect_inside(p, ImVec2(xm, my - kMeterHalfHeight), ImVec2(xe, my + kMeterHalfHeight), theme::kOutline,
                     kMeterRounding);
  p.text(ctx.fonts.small ? ctx.fonts.small : ImGui::GetFont(), kNoteSize, xm, s1.y - kNoteRise, Align::Left,
         theme::kMuted, fet_colour_word(colour));
}

}  // namespace vq
