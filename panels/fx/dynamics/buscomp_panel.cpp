// The bus compressor panel: the mix-bus glue compressor in the classic frame, with a dashed threshold
// line to drag on its level strip, the key row and the stepped switches of the console classics.
#include "panels/fx/dynamics/buscomp_panel.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "engine/dsp/dynamics/classic_common.h"
#include "engine/dsp/dynamics/classic_snap.h"
#include "panels/draw/fonts.h"
#include "panels/fx/dynamics/classic_frame.h"
#include "panels/fx/dynamics/dynamics_style.h"
#include "panels/fx/dynamics/history.h"
#include "panels/fx/dynamics/key_section.h"
#include "panels/fx/dynamics/panel_paint.h"
#include "panels/fx/single_effect.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/graph_handle.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace dynamics_style::buscomp;  // the panel's colours and figures

}  // namespace

// Takes the strip from classic_layout, then shortens the upper area so that the key row fits
// between the two. It draws nothing, and buscomp_panel places its controls from the result.
BuscompLayout buscomp_layout(ImVec2 min, ImVec2 max) {
  BuscompLayout l;
  l.wide = max.x - min.x >= kWideFrom;
  l.margin = l.wide ? kWideMargin : kNarrowMargin;
  l.base = l.wide ? kWideKnob : kNarrowKnob;
  l.segment = l.wide ? kWideSegment : kNarrowSegment;
  l.gap = l.wide ? kWideGap : kNarrowGap;
  l.cut = l.wide ? kWideKeyCut : kNarrowKeyCut;
  // This makes its own wide or narrow choice from the same width. The strip's height comes from
  // that choice, while the knob size used for yc below comes from this one.
  const ClassicLayout frame = classic_layout(min, max);
  const float x0 = frame.strip_min.x, x1 = frame.strip_max.x;
  l.strip_min = frame.strip_min;
  l.strip_max = frame.strip_max;
  l.upper_min = frame.upper_min;
  l.upper_max = ImVec2(frame.upper_max.x, l.strip_min.y - kUpperAboveStrip);
  l.key_min = ImVec2(x0, l.strip_min.y - kKeyRowTop);
  l.key_max = ImVec2(x1, l.strip_min.y - kKeyRowBottom);
  // buscomp_panel repeats this sum for the captions and the MIX knob, so the two must change
  // together.
  const float yc = l.strip_min.y + kStripTop + l.base / 2.0f;
  // The factors are the label counts of kRatios, kAttacks and kReleases. At 34 px a segment the
  // first two selectors are 102 and 204 px wide.
  const float widths[3] = {3.0f * l.segment, 6.0f * l.segment, 5.0f * l.segment + kReleaseExtra};
  float x = x0 + kStripInset;
  for (size_t i = 0; i < 3; ++i) {
    l.selector_min[i] = ImVec2(x, yc - kSegmentAbove);
    l.selector_max[i] = ImVec2(x + widths[i], yc + kSegmentBelow);
    x += widths[i] + l.gap;
  }
  return l;
}

// The index serves twice: it marks the lit label and, when picked, reads the value to write from
// the same table. Labels and table must therefore keep the same order.
size_t buscomp_ratio_choice(double ratio) { return classic::snap_index(classic::kBusRatios, ratio); }

size_t buscomp_attack_choice(double attack_ms) {
  return classic::snap_index(classic::kBusAttacksMs, attack_ms);
}

size_t buscomp_release_choice(double release_s, double auto_release) {
  // Auto wins over any stored time; 4 is the place after the four timed steps in kReleases.
  if (auto_release > 0.5) return 4;
  return classic::snap_index(classic::kBusReleasesS, release_s);
}

// The 54 dB span covers the plot below the header. With 270 px of plot a decibel is 5 px, so -12
// dB lies 36 * 5 = 180 px above the bottom. Values out of range are not clamped and land outside
// the plot.
float buscomp_threshold_y(float threshold_db, ImVec2 g0, ImVec2 g1) {
  const float h = (g1.y - g0.y) - kStripHeader;
  return g1.y - (threshold_db + 48.0f) / 54.0f * h;
}

double buscomp_threshold_drag(double start, float d, bool shift, ImVec2 g0, ImVec2 g1) {
  const double h = static_cast<double>((g1.y - g0.y) - kStripHeader);
  // Written as a negation so that a height that is not a number also returns the start value.
  if (!(h > 0.0)) return start;  // no plot under the header: nothing to follow
  // The minus sign makes a downward drag lower the threshold. On 270 px of plot, 10 px down is -2
  // dB, or -0.5 dB with Shift.
  return start + static_cast<double>(d) * (-54.0 / h) * (shift ? 0.25 : 1.0);
}

void buscomp_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                   const Tap* tap) {
  PanelContext& ctx = args.ctx;
  Painter p(ImGui::GetWindowDrawList());
  const BuscompLayout l = buscomp_layout(min, max);
  const bool keyed = snapshot.sidechain.has_value();
  // The classic frame, its upper area ending 38 px above the strip to leave room for the key row.
  ClassicLayout frame = classic_frame(p, min, max);
  // Must come before the columns are worked out, since their height and the centre area follow
  // from upper_max; otherwise they would run into the key row.
  frame.upper_max = l.upper_max;
  const ClassicColumns c = classic_panel_columns(p, frame);
  std::optional<GrNote> keyed_note;
  if (keyed) keyed_note = GrNote{"KEYED", kKeyed};
  // The bar takes the top of the centre column and returns the rest, which becomes the level
  // strip. Without a tap it shows no reduction.
  const GrBarRest below = gr_bar(p, ctx.fonts, c.centre_min, c.centre_max, "GAIN REDUCTION",
                                 tap ? tap->slot(0) : 0.0f, 12.0f, true, keyed_note);
  const ImVec2 g0 = below.min, g1 = below.max;
  // The threshold line on the strip's own scale, drawn from the value read before the handle runs, under
  // the strip's dB figures.
  const float t = static_cast<float>(param_value(ctx.store, "threshold_db"));
  const float yt = buscomp_threshold_y(t, g0, g1);
  // Uses the same g0 and g1 as the line itself, so the line keeps pace with the pointer.
  const auto drag = [&](double start, float d, bool fine) {
    return buscomp_threshold_drag(start, d, fine, g0, g1);
  };
  // The -48 here and the strip's fixed +6 top must match the 48 and 54 in buscomp_threshold_y, or
  // the line would no longer agree with the dB grid. The callback runs inside gr_strip, after the
  // traces.
  gr_strip(p, ctx.fonts, g0, g1, tap, -48.0f, keyed, [&] {
    // The grab area reaches kThresholdGrab above and below the line, as the line alone would be
    // hard to hit.
    const Response r = graph_handle(ctx, snapshot, "threshold_db", "bus_thr",
                                    ImVec2(g0.x, yt - kThresholdGrab), ImVec2(g1.x, yt + kThresholdGrab),
                                    HandleAxis::Vertical, drag, ImGuiMouseCursor_ResizeNS);
    // Keeps a line or label near the edge inside the strip; the PopClipRect at the end of the
    // callback must stay paired with it.
    push_clip_inside(p, g0, g1);
    const ImVec2 line[2] = {ImVec2(g0.x, yt), ImVec2(g1.x, yt)};
    // A drag counts too, so the line stays highlighted when the pointer leaves the grab area.
    const bool hot = r.hovered || r.dragged;
    paint_dashed_line(p, line, hot ? kThresholdHotWidth : kThresholdWidth,
                      hot ? kAccent : colour_at_alpha(kAccent, 204), kThresholdDash, kThresholdDashGap);
    graph_label(p, mono_font(ctx.fonts, kThresholdTextSize), kThresholdTextSize,
                ImVec2(g0.x + kThresholdTextInset, yt - kThresholdTextRise), Align::Left, kAccent,
                dyn::kGraph, format_unit_value(UnitKind::Db, t));
    p.list()->PopClipRect();
  });

  classic_side_columns(ctx, p, c, tap, -48.0f, kAccent, {"threshold_db", "THRESHOLD", "HOW MUCH"},
                       {"makeup_db", "MAKE-UP", "LEVEL OUT"});

  // The key row: the KEY section, then the fields at its right end.
  key_section(ctx, args.project.get(), l.key_min, ImVec2(l.key_max.x - l.cut, l.key_max.y),
              snapshot.sidechain, false);
  const float ky = l.strip_min.y - kKeyCaptionRise, right = l.key_max.x;
  float hpf_right = right;
  float hpf_caption = right - kHpfCaptionLead;
  // A narrow panel has no MIX knob in the bottom strip, so MIX becomes a field here. The row is
  // built from the right: the MIX field, its caption, then SC HPF.
  if (!l.wide) {
    ImVec2 mix0(right - kMixFieldWidth, l.key_min.y);
    param_field(ctx, mix0, ImVec2(right, l.key_max.y), "mix", "", UnitKind::Percent);
    const ImVec4 cap =
        paint_caption(p, ctx.fonts, ImVec2(right - kMixCaptionLead, ky), 2, "MIX", theme::kCaption);
    // cap.x is the left edge of the painted caption, so the SC HPF field moves with the width of
    // that text.
    hpf_right = cap.x - kFieldGap;
    hpf_caption = cap.x - kHpfCaptionBeforeMix;
  }
  ImVec2 hpf0(hpf_right - kHpfFieldWidth, l.key_min.y);
  param_field(ctx, hpf0, ImVec2(hpf_right, l.key_max.y), "sc_hpf_hz", "", UnitKind::Hz);
  paint_caption(p, ctx.fonts, ImVec2(hpf_caption, ky), 2, "SC HPF", theme::kCaption);

  // The stepped selectors write through one JSON object each, gesture included.
  static const std::array<std::string, 3> kRatios = {"2", "4", "10"};
  static const std::array<std::string, 6> kAttacks = {".1", ".3", "1", "3", "10", "30"};
  static const std::array<std::string, 5> kReleases = {".1", ".3", ".6", "1.2", "Auto"};
  const float yc = l.strip_min.y + kStripTop + l.base / 2.0f;
  const auto caption_under = [&](size_t i, const char* text) {
    paint_caption(p, ctx.fonts,
                  ImVec2((l.selector_min[i].x + l.selector_max[i].x) / 2.0f, yc + kSegmentCaptionDrop), 1,
                  text, theme::kMuted);
  };
  const char* track = snapshot.track.c_str();
  // The lit segment is the nearest step, so a stored ratio between steps stays as it is until a
  // segment is picked; the pick then writes the exact table value.
  if (const auto pick =
          segmented(ctx, l.selector_min[0], l.selector_max[0], widget_id("seg", track, "bus_ratio"), kRatios,
                    buscomp_ratio_choice(param_value(ctx.store, "ratio")), kAccent))
    apply_json_params(ctx, Json{{"ratio", static_cast<double>(classic::kBusRatios[*pick])}}, std::nullopt);
  caption_under(0, "RATIO");
  if (const auto pick =
          segmented(ctx, l.selector_min[1], l.selector_max[1], widget_id("seg", track, "bus_att"), kAttacks,
                    buscomp_attack_choice(param_value(ctx.store, "attack_ms")), kAccent))
    apply_json_params(ctx, Json{{"attack_ms", static_cast<double>(classic::kBusAttacksMs[*pick])}},
                      std::nullopt);
  caption_under(1, "ATTACK ms");
  const size_t release =
      buscomp_release_choice(param_value(ctx.store, "release_s"), param_value(ctx.store, "auto_release"));
  if (const auto pick = segmented(ctx, l.selector_min[2], l.selector_max[2],
                                  widget_id("seg", track, "bus_rel"), kReleases, release, kAccent)) {
    // Auto leaves release_s alone, so the stored time survives. A timed step must also clear
    // auto_release, or the selector would go on showing Auto.
    if (*pick == 4)
      apply_json_params(ctx, Json{{"auto_release", 1.0}}, std::nullopt);
    else
      apply_json_params(
          ctx, Json{{"auto_release", 0.0}, {"release_s", static_cast<double>(classic::kBusReleasesS[*pick])}},
          std::nullopt);
  }
  caption_under(2, "RELEASE s");

  // Centred in the space between the RELEASE selector and the strip's right end, less a lead and a
  // tail.
  if (l.wide)
    param_knob(ctx, (l.selector_max[2].x + kMixKnobLead + l.strip_max.x - kMixKnobTail) / 2.0f,
               yc + kKnobDrop, l.base, "mix", "MIX", kAccent);
}

}  // namespace vq
