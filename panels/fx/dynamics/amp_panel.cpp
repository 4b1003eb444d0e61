// The amp panel: the transfer curve of each gain stage with the part the signal drives now, and the
// model choice, cabinet switch and six knobs below.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "clap-plugins/gui/fonts.h"
#include "panels/fx/single_effect.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"

namespace vq {

namespace {

// Kept between frames with memory_get and memory_set under an id built from the track, so one
// track's fall does not disturb another's.
struct AmpMemory {
  float drive = 0.0f;  // smoothed drive: rises at once, falls 8 % per frame
};

// The constants are tanh(0.15) and tanh(0.1): taking the bias back out makes each curve pass
// through 0 at x = 0. The limits stay uneven, though: stage 0 levels off near +0.85 and -1.15,
// stage 1 near +1.10 and -0.90.
float stage_curve(int stage, float x) {
  if (stage == 0) return std::tanh(x + 0.15f) - 0.14888504f;
  if (stage == 1) return std::tanh(x - 0.1f) + 0.099667996f;
  return std::tanh(x);
}

// Samples the curve at n + 1 points, both ends included, so n must be above 0. An x of 3 lands hw
// from the centre, so a partial range lies exactly on the full curve.
void stroke_stage(ImDrawList* list, float cx, float cy, float hw, float hh, int stage, float from, float to, int n,
                  uint32_t colour, float width) {
  for (int i = 0; i <= n; ++i) {
    const float x = from + (to - from) * static_cast<float>(i) / static_cast<float>(n);
    // The clamp matches the vertical axis, which amp_panel draws 1.1 * hh each way. Over the drawn
    // range it cuts only stage 0, left of about x = -2.
    list->PathLineTo(ImVec2(cx + x / 3.0f * hw, cy - std::clamp(stage_curve(stage, x), -1.1f, 1.1f) * hh));
  }
  // PathStroke also empties the path, so the next curve starts afresh; flags of 0 leave the line
  // open.
  list->PathStroke(straight_alpha(colour), 0, width);
}

void card(Painter& p, ImVec2 a, ImVec2 b) {
  p.fill_rect(a, b, theme::kCard, 4.0f);
  stroke_rect_inside(p, a, b, theme::kOutline, 4.0f);
}

}  // namespace

void amp_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot) {
  PanelContext& ctx = args.ctx;
  Painter p(ImGui::GetWindowDrawList());
  const uint32_t accent = snapshot_greyed(snapshot) ? theme::kCaption : theme::kAccent;
  const float width = max.x - min.x;
  const bool wide = width >= 780.0f;
  // The control card is sized first, from the knob diameter: row_h + 8 gives 86 px wide or 72 px
  // narrow. The graphs get whatever height is left above it.
  const float g = wide ? 12.0f : 8.0f, d = wide ? 44.0f : 30.0f, row_h = 34.0f + d;
  const ImVec2 w0(min.x + g, max.y - g - (row_h + 8.0f)), w1(max.x - g, max.y - g);
  card(p, w0, w1);
  const ImVec2 g0(min.x + g, min.y + g), g1(max.x - g, w0.y - 8.0f);

  // Readouts.
  const std::shared_ptr<Tap>& tap = ctx.meter;
  // The floor of 1e-7 is -140 dB, so silence reads the same as a missing meter and log10 never
  // gets 0.
  const float in_db = tap ? 20.0f * std::log10(std::max(tap->slot(0), 1e-7f)) : -140.0f;
  const float out_db = tap ? 20.0f * std::log10(std::max(tap->slot(2), 1e-7f)) : -140.0f;
  const float drive_now = tap ? tap->slot(1) : 0.0f;
  const ImGuiID mem_id = widget_id("amp", snapshot.track.c_str(), "drive");
  AmpMemory mem = memory_get<AmpMemory>(mem_id) ? *memory_get<AmpMemory>(mem_id) : AmpMemory{};
  // Falling from 2.0 towards 1.0, the next frame gives 2.0 - 1.0 * 0.08 = 1.92. The step is per
  // frame, so the fall slows with the frame rate.
  mem.drive = drive_now > mem.drive ? drive_now : mem.drive + (drive_now - mem.drive) * 0.08f;
  memory_set(mem_id, mem);

  // Rounded and held to 0..2 because it indexes gfac, selects the segment and sets how many stages
  // are drawn.
  const int model = static_cast<int>(std::clamp(std::round(param_value(ctx.instance, "model")), 0.0, 2.0));
  const double gain_db = param_value(ctx.instance, "gain_db");
  const bool cab = param_value(ctx.instance, "cab") > 0.5;

  // Gain stages.
  if (g1.y - g0.y > 40.0f) {
    // At most 36 % of the width, and no wider than the area is high.
    const float sw = std::min(0.36f * (g1.x - g0.x), g1.y - g0.y);
    const ImVec2 s0 = g0, s1(g0.x + (std::isnan(sw) ? g1.y - g0.y : sw), g1.y);
    p.fill_rect(s0, s1, theme::kWell, 4.0f);
    // CLEAN shows V1, CRUNCH adds V2 and HIGH GAIN adds CLIP.
    const int n = model + 1;
    // Shares the height left after header, gaps and foot. With 200 px and three stages: (200 - 26
    // - 12 - 8) / 3 = 51.3 px each. Too low a result skips the stages in the loop below.
    const float sh = (s1.y - s0.y - 26.0f - 6.0f * static_cast<float>(n - 1) - 8.0f) / static_cast<float>(n);
    static const char* kLabels[3] = {"V1", "V2", "CLIP"};
    const float gfac[3] = {1.0f, 2.5f, 6.0f};
    for (int k = 0; k < n && sh > 4.0f; ++k) {
      const float top = s0.y + 24.0f + static_cast<float>(k) * (sh + 6.0f);
      const ImVec2 b0(s0.x + 8.0f, top), b1(s1.x - 8.0f, top + sh);
      p.fill_rect(b0, b1, 0x72171513, 3.0f);
      const float cx = (b0.x + b1.x) / 2.0f, cy = (b0.y + b1.y) / 2.0f;
      const float hw = (b1.x - b0.x) / 2.0f - 6.0f, hh = (b1.y - b0.y) / 2.0f - 5.0f;
      p.hline(cx - hw, cx + hw, cy, 1.0f, 0xff2d2825);
      p.fill_rect(ImVec2(cx - 0.5f, cy - 1.1f * hh), ImVec2(cx + 0.5f, cy + 1.1f * hh), 0xff2d2825);
      stroke_stage(p.list(), cx, cy, hw, hh, k, -3.0f, 3.0f, 120, with_alpha(accent, 0.6f), 1.5f);
      // Half the x range the signal covers, at most 3 to stay on the plot. V2 takes the drive
      // capped at 1, then multiplied: 0.4 gives 1.0 in CRUNCH and 2.4 in HIGH GAIN. CLIP's range
      // is fixed and does not follow the signal.
      const float r = k == 0 ? std::min(mem.drive, 3.0f)
                    : k == 1 ? std::min(std::min(mem.drive, 1.0f) * gfac[model], 3.0f)
                             : 2.5f;
      // Stroked after the dim full curve so that the part in use lies on top.
      if (r > 0.01f) stroke_stage(p.list(), cx, cy, hw, hh, k, -r, r, 60, lift_color(accent, 0.3f), 2.5f);
      paint_caption(p, ctx.fonts, ImVec2(s0.x + 14.0f, top + 8.0f), 0, kLabels[k], theme::kMuted);
    }
    paint_caption(p, ctx.fonts, ImVec2(s0.x + 8.0f, s0.y + 10.0f), 0, "GAIN STAGES", theme::kCaption);
    char hint[48];
    // Decibels to a plain factor, rounded to a whole number: 20 dB reads x10, 6 dB reads x2.
    std::snprintf(hint, sizeof hint, "x%.0f into V1", std::pow(10.0, gain_db / 20.0));
    p.text(ctx.fonts.mono ? ctx.fonts.mono : ImGui::GetFont(), 9.0f, s1.x - 8.0f, s0.y + 10.0f, Align::Right,
           theme::kMuted, hint);
    scope_frame(p, s0, s1);

    // The tone card: the levels in and out.
    const ImVec2 t0(s1.x + 8.0f, g0.y), t1(g1.x, g1.y);
    if (t1.x - t0.x > 40.0f) {
      p.fill_rect(t0, t1, theme::kWell, 4.0f);
      paint_caption(p, ctx.fonts, ImVec2(t0.x + 8.0f, t0.y + 10.0f), 0, "TONE", theme::kCaption);
      char levels[64];
      std::snprintf(levels, sizeof levels, "in %.0f dB   out %.0f dB", in_db, out_db);
      p.text(ctx.fonts.mono ? ctx.fonts.mono : ImGui::GetFont(), 9.0f, t1.x - 8.0f, t0.y + 10.0f, Align::Right,
             theme::kMuted, levels);
      scope_frame(p, t0, t1);
    }
  }

  // Controls: model, cabinet, six knobs.
  const float yc = w0.y + 8.0f + d / 2.0f;
  static const std::array<std::string, 3> kModels = {"CLEAN", "CRUNCH", "HIGH GAIN"};
  const float seg_w = wide ? 220.0f : 150.0f;
  // The result is empty unless a segment was picked, so the parameter is written only then. The
  // order of kModels is the parameter's value, 0 to 2.
  if (const auto pick = segmented(ctx, ImVec2(w0.x + 10.0f, yc - 12.0f), ImVec2(w0.x + 10.0f + seg_w, yc + 8.0f),
                                  widget_id("seg", "plugin", "model"), kModels, static_cast<size_t>(model), accent))
    set_param_value(ctx, "model", static_cast<double>(*pick));
  (void)param_toggle(ctx, ImVec2(w0.x + 10.0f, yc + 14.0f), ImVec2(w0.x + 10.0f + seg_w, yc + 34.0f), "cab",
                     cab ? "CABINET ON" : "CABINET OFF", accent);
  static const char* kKnobs[6][2] = {{"gain_db", "GAIN"},   {"bass", "BASS"},         {"mid", "MID"},
                                     {"treble", "TREBLE"}, {"presence", "PRESENCE"}, {"level_db", "LEVEL"}};
  // The knobs share the width right of the selector in six equal cells, each knob centred in its
  // cell.
  const float start = w0.x + 20.0f + seg_w;
  const float cell = (w1.x - start) / 6.0f;
  for (int j = 0; j < 6; ++j)
    param_knob(ctx, start + (static_cast<float>(j) + 0.5f) * cell, yc, d, kKnobs[j][0], kKnobs[j][1], accent);
}

}  // namespace vq
