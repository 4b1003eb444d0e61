// The opto panel: a light-cell leveller with one compression control, drawn in the classic frame.
#include "panels/fx/dynamics/opto_panel.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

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

using namespace dynamics_style::opto;  // the panel's colours and figures

// The comparison is false for NaN as well as for negatives, so both take the 0 branch. std::max(v,
// 0.0f) would hand NaN back.
float non_negative(float v) { return v > 0.0f ? v : 0.0f; }  // NaN gives 0

}  // namespace

OptoReadouts opto_readouts(const Tap* tap) {
  // Without a Tap the struct's own defaults are the answer, so the panel draws an idle cell with
  // no special cases further down.
  if (!tap) return {};
  // The braces fill the fields in declaration order, so this slot order and the order of
  // OptoReadouts must change together.
  return {tap->slot(0), tap->slot(1), tap->slot(2), tap->slot(3)};
}

// A memory of 0.4 fills 0.4 of the bar, 0.005 fills nothing and 1.3 fills it all. NaN becomes 0 in
// non_negative first, so the result stays within 0..1.
float opto_memory_fill(float memory) {
  const float m = non_negative(memory);
  if (m > 1.0f) return 1.0f;
  if (m > 0.01f) return m;
  return 0.0f;
}

std::string opto_release_text(float memory) {
  const float fill = opto_memory_fill(memory);
  // Below the bar's 0.01 cut-off the fill is 0, so the text falls back to the raw value. Above 1
  // the capped fill wins: a memory of 0.5 reads 3.0 s, and 2.0 still reads 5.0 s.
  const float m = fill > 0.0f ? fill : non_negative(memory);
  char text[32];
  std::snprintf(text, sizeof text, "release %.1f s", static_cast<double>(1.0f + 4.0f * m));
  return text;
}

std::string_view opto_holding_note(const Tap* tap, const OptoReadouts& r, std::span<char> text) {
  // Written as a negated comparison so that a NaN reduction also gives no note. The empty check
  // must come first, as text.size() - 1 below would wrap round for an empty span.
  if (!tap || !(r.gr_db > 0.3f) || text.empty()) return {};
  const int n = std::snprintf(text.data(), text.size(), "HOLDING %.1f dB \xC2\xB7 LETS GO OVER %.1f s",
                              static_cast<double>(r.held_db), static_cast<double>(r.release_s));
  // snprintf answers the length the whole text needs, even when it was cut. A 36-byte note in a
  // 20-byte buffer therefore gives a view of 19 bytes, and a negative error code gives an empty
  // one.
  return std::string_view(text.data(), std::min(static_cast<size_t>(std::max(n, 0)), text.size() - 1));
}

void opto_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap) {
  Painter p(ImGui::GetWindowDrawList());
  const OptoReadouts r = opto_readouts(tap);
  const ClassicLayout l = classic_frame(p, min, max);
  const ClassicColumns c = classic_panel_columns(p, l);
  // The note is a view into this buffer, so the buffer has to live until gr_bar has drawn it.
  char note_text[96];
  const std::string_view note = opto_holding_note(tap, r, note_text);
  std::optional<GrNote> holding;
  if (!note.empty()) holding = GrNote{note, kAccent};
  // gr_bar answers the room left in the centre column, which the level strip then takes.
  const GrBarRest below =
      gr_bar(p, ctx.fonts, c.centre_min, c.centre_max, "GAIN REDUCTION", r.gr_db, 18.0f, true, holding);
  gr_strip(p, ctx.fonts, below.min, below.max, tap, -48.0f, false);

  classic_side_columns(ctx, p, c, tap, -48.0f, kAccent, {"peak_reduction", "PEAK REDUCTION", "HOW HARD"},
                       {"gain_db", "GAIN", "MAKE-UP"});

  const ImVec2 s0 = l.strip_min, s1 = l.strip_max;
  const float f = l.base, cy = s0.y + kStripTop + f / 2.0f;
  const ImVec2 m0(s0.x + kStripInset, cy - kSegmentAbove),
      m1(s0.x + kStripInset + (l.wide ? kModeWideWidth : kModeNarrowWidth), cy + kSegmentBelow);
  static const std::array<std::string, 2> kModes = {"Compress", "Limit"};
  // The parameter is a number, so it is split at 0.5 into an index into kModes. A pick is written
  // back as 0 or 1, which reads back as the same index.
  const size_t mode = param_value(ctx.store, "limit") > 0.5 ? 1 : 0;
  if (const std::optional<size_t> pick = segmented(
          ctx, m0, m1, widget_id("seg", snapshot.track.c_str(), "opto_mode"), kModes, mode, kAccent))
    apply_json_params(ctx, Json{{"limit", static_cast<double>(*pick)}}, std::nullopt);
  paint_caption(p, ctx.fonts, ImVec2((m0.x + m1.x) / 2.0f, cy + kSegmentCaptionDrop), 1, "MODE",
                theme::kMuted);

  const float side = l.wide ? kMeterWideWidth : kMeterNarrowWidth;
  const float a = m1.x + kKnobsGap, b = s1.x - side - kMeterGap;
  // Half the room between the mode choice and the meter caps the spacing. With 100 px free and
  // that cap in force, the knobs sit 25 px either side of the middle.
  const float s = std::min((b - a) / 2.0f, kKnobSpacing + f);
  param_knob(ctx, (a + b) / 2.0f - s / 2.0f, cy + kKnobDrop, f, "warmth", "WARMTH", kAccent);
  param_knob(ctx, (a + b) / 2.0f + s / 2.0f, cy + kKnobDrop, f, "mix", "MIX", kAccent);

  const float xm = s1.x - side - kMeterLead, xe = s1.x - kStripInset, my = (s0.y + s1.y) / 2.0f;
  paint_caption(p, ctx.fonts, ImVec2(xm, s0.y + kMeterCaptionDrop), 0, "CELL MEMORY", theme::kCaption);
  p.fill_rect(ImVec2(xm, my - kMeterHalfHeight), ImVec2(xe, my + kMeterHalfHeight), kMeterWell,
              kMeterRounding);
  const float fill = opto_memory_fill(r.memory);
  if (fill > 0.0f)
    p.fill_rect(ImVec2(xm, my - kMeterHalfHeight), ImVec2(xm + fill * (xe - xm), my + kMeterHalfHeight),
                kAccent, kMeterRounding);
  stroke_rect_inside(p, ImVec2(xm, my - kMeterHalfHeight), ImVec2(xe, my + kMeterHalfHeight), theme::kOutline,
                     kMeterRounding);
  p.text(ctx.fonts.small ? ctx.fonts.small : ImGui::GetFont(), kNoteSize, xm, s1.y - kNoteRise, Align::Left,
         theme::kMuted, opto_release_text(r.memory));
}

}  // namespace vq
