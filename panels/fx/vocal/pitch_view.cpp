// The tune panel's pitch graph and note readout.
#include "panels/fx/vocal/pitch_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "panels/fx/effect_painters.h"
#include "panels/fx/vocal/tune_style.h"
#include "panels/graph/graph.h"
#include "panels/theme/colour.h"

namespace vq {

namespace {

using tune_style::kAccent;
using namespace tune_style::pitch_view;  // the view's colours and figures

// A missing font falls through to the next smaller kind, and ImGui's current font is the last
// resort.
ImFont* ui_font(const EditorFonts& f, float size) {
  if (size > kDisplayFrom && f.display) return f.display;
  if (size > kHeadingFrom && f.heading) return f.heading;
  return f.body ? f.body : ImGui::GetFont();
}

bool is_sharp(int pc) { return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10; }

// The remainder keeps the sign of a negative note, so 12 is added and the remainder taken again:
// -1 gives 11, and 61.4 rounds to 61 and gives 1.
int pitch_class(float note) {
  return static_cast<int>(((static_cast<int64_t>(std::lround(note)) % 12) + 12) % 12);
}

void line(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour, float width = kLineWidth) {
  p.list()->PathLineTo(a);
  p.list()->PathLineTo(b);
  p.list()->PathStroke(straight_alpha(colour), 0, width);
}

// Runs of indices whose values are all above 1 (both series when `b` is given).
void runs_above_one(std::span<const float> a, std::span<const float> b,
                    std::vector<std::pair<uint32_t, uint32_t>>& out) {
  // The pairs are first and last index, both inclusive: {0, 60, 61, 0, 62} gives (1, 2) and (4,
  // 4). `b`, when given, must be at least as long as `a`. Zero and NaN both fail the test and end
  // a run.
  out.clear();
  const size_t n = a.size();
  size_t i = 0;
  while (i < n) {
    const auto in = [&](size_t k) { return a[k] > 1.0f && (b.empty() || b[k] > 1.0f); };
    if (!in(i)) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j + 1 < n && in(j + 1)) ++j;
    out.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
    i = j + 1;
  }
}

// Maps history indices and notes to screen points. The oldest sample lies at `left` and the newest
// at `right`; taking n as at least 2 avoids a division by zero. Higher notes have smaller y: with
// b = 54 and a = 20, note 60 lies 120 above the bottom.
struct Axis {
  float left, right, top, bottom;  // plot
  float b, t, a;                   // bottom and top note, points per semitone
  size_t n;
  float x(size_t i) const {
    return left + static_cast<float>(i) / static_cast<float>(std::max<size_t>(n, 2) - 1) * (right - left);
  }
  float y(float v) const { return bottom - a * (v - b); }
};

}  // namespace

// A span of 0 or less means the view has not been set yet, so the first call sets it outright and
// later ones glide. The range gets 5 semitones of room: notes 57 to 64 give a centre of 60.5 and a
// span of 12, raised to 14 in the wide layout.
void tune_axis_step(TuneViewState& view, std::span<const float> sung, std::span<const float> tuned,
                    uint32_t key, float grid_offset, bool wide, float dt) {
  const float min_span = wide ? 14.0f : 11.0f;
  float lo = 0.0f, hi = 0.0f;
  const bool found = sung_pitch_range(sung, tuned, lo, hi);
  if (!found) {
    // With no pitch in the history the axis stays where it is; a view not yet set starts around
    // the key, so key 9 with no offset centres on 69.
    if (view.span <= 0.0f) {
      view.centre = static_cast<float>(key) + 60.0f + grid_offset;
      view.span = min_span;
    }
    return;
  }
  const float centre = (lo + hi) * 0.5f;
  const float span = std::max(hi - lo + 5.0f, min_span);
  if (view.span <= 0.0f) {
    view.centre = centre;
    view.span = span;
    return;
  }
  // Capped at 1 so that a long frame, 0.4 s or more, lands on the goal instead of passing it.
  const float k = std::min(2.5f * dt, 1.0f);
  view.centre += k * (centre - view.centre);
  view.span += k * (span - view.span);
}

void tune_target_steps(std::span<const float> target, std::vector<std::pair<uint32_t, uint32_t>>& out) {
  out.clear();
  const size_t n = target.size();
  size_t i = 0;
  while (i < n) {
    if (!(target[i] > 1.0f)) {
      ++i;
      continue;
    }
    // Each value is compared with the run's first, not its neighbour, so a slow drift still breaks
    // the run: {60, 60.005, 60.02} gives (0, 1) and (2, 2).
    size_t j = i;
    while (j + 1 < n && target[j + 1] > 1.0f && std::fabs(target[j + 1] - target[i]) <= 0.01f) ++j;
    out.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
    i = j + 1;
  }
}

// A rate of 1 or less, or NaN, counts as 120 points a second, so 600 points are then 5 s.
float tune_seconds_shown(size_t n, float meter_rate) {
  const float rate = meter_rate > 1.0f ? meter_rate : 120.0f;
  return static_cast<float>(n) / rate;
}

// Keeps the last voiced reading in `view` and goes on showing it for 0.45 s after the voice stops,
// so short gaps don't blank the readout. It must run once per frame, as dt both counts down the
// hold and sets the smoothing.
TuneReadout tune_readout_step(TuneViewState& view, bool voice, float slot0, float slot1, float slot6,
                              float grid_offset, float dt) {
  if (voice) {
    // The device publishes its target with the grid's offset in; the note named is the grid's.
    const float sung = slot0 - grid_offset;
    // A target of 1 or less means none, and the nearest grid note stands in. A sung 60.3 against a
    // target of 60, with no offset, reads +30 cents.
    const float note = slot1 > 1.0f ? slot1 - grid_offset : std::round(sung);
    float cents = (sung - note) * 100.0f;
    // Smoothed only while a reading is still held; after a longer silence the new value is taken
    // at once. Going from 30 towards 10 cents with dt = 0.02 moves 28 % of the way, to 24.4. The
    // note itself changes immediately.
    if (view.hold > 0.0f) cents = view.cents + std::min(14.0f * dt, 1.0f) * (cents - view.cents);
    view.note = note;
    view.cents = cents;
    view.moved = slot6;
    view.hold = 0.45f;
    return {true, note, cents, slot6};
  }
  view.hold = std::max(view.hold - dt, 0.0f);
  return {view.hold > 0.0f, view.note, view.cents, view.moved};
}

// Both limits are inclusive and the sign is ignored: -10 is still in tune and 25 nearly so. NaN
// fails both tests and counts as out of tune.
uint32_t tune_cents_colour(float cents) {
  const float m = std::fabs(cents);
  if (m <= 10.0f) return kInTune;
  if (m <= 25.0f) return kNearlyInTune;
  return kOutOfTune;
}

size_t tune_cents_text(float cents, char* out, size_t size) {
  const int len = std::fabs(cents) < 0.5f
                      ? std::snprintf(out, size, "in tune")
                      : std::snprintf(out, size, "%+.0f cents", static_cast<double>(cents));
  // snprintf returns the length the whole text would need, so it is cut to what fits before the
  // terminator; an error or an empty buffer gives 0.
  return len < 0 ? 0 : std::min(static_cast<size_t>(len), size > 0 ? size - 1 : 0);
}

// Must be called inside a frame, with the same `view` and scratch each time: `view` carries the
// axis and the held readout on to the next frame, while the scratch vectors are refilled here. The
// returned marks hold note classes with the grid's offset taken out.
TunePitchMarks tune_pitch_view(Painter& p, const EditorFonts& fonts, ImVec2 g0, ImVec2 g1, ImVec2 r0,
                               ImVec2 r1, bool wide, uint32_t key, const ScaleMask& mask,
                               const ParamMap& params, double sample_rate, const Tap* tap, float dt,
                               TuneViewState& view, TuneScratch& sc) {
  // The same length fills the histories and scales the axis, so index n - 1 falls on the plot's
  // right edge.
  const size_t n = tune_history_length(wide);
  if (tap && tap->ring_count() >= 3) {
    tap_tail_into(tap->ring(0), n, sc.sung);
    tap_tail_into(tap->ring(1), n, sc.tuned);
    tap_tail_into(tap->ring(2), n, sc.target);
  } else {
    // Zeros read as no pitch in every test below, so nothing is plotted and the axis stays still.
    for (std::vector<float>* s : {&sc.sung, &sc.tuned, &sc.target}) s->assign(n, 0.0f);
  }
  const auto slot = [tap](int k) { return tap ? tap->slot(k) : 0.0f; };
  // The device's notes lie this far from whole A = 440 numbers: names, keys and lanes follow them.
  const float off = panel_grid_offset(params);
  TunePitchMarks marks;
  marks.voice = slot(3) > 0.5f && slot(0) > 0.0f;
  if (marks.voice) {
    marks.sung_class = pitch_class(slot(0) - off);
    if (slot(1) > 1.0f) marks.target_class = pitch_class(slot(1) - off);
  }
  const float mask_value = slot(8);
  // The range is checked before the conversion because casting NaN, a negative or a too large
  // float to an unsigned integer is undefined. 2741.0 passes and becomes 0xab5.
  marks.midi_mask =
      mask_value > 0.0f && mask_value < 4096.0f ? static_cast<uint32_t>(mask_value) & 0xfffu : 0u;

  // Has to come before the axis is built: it leaves a span above 0 even on the first frame, and
  // ax.a divides by that span.
  tune_axis_step(view, sc.sung, sc.tuned, key, off, wide, dt);
  const float ksw = wide ? kWideKeyColumn : kNarrowKeyColumn;
  Axis ax{};
  ax.left = g0.x + ksw;
  ax.right = g1.x - kClipInset;
  ax.top = g0.y + kPlotTop;
  ax.bottom = g1.y - kClipInset;
  ax.b = view.centre - view.span * 0.5f;
  ax.t = view.centre + view.span * 0.5f;
  ax.a = (ax.bottom - ax.top) / (ax.t - ax.b);
  ax.n = n;
  const float pw = ax.right - ax.left;

  // Lanes, one per note of the grid.
  ImDrawList* list = p.list();
  list->PushClipRect(ImVec2(g0.x + kClipInset, g0.y + kClipInset),
                     ImVec2(g1.x - kClipInset, g1.y - kClipInset), true);
  ImFont* mono_lane = mono_font(fonts, std::clamp(kLaneFontShare * ax.a, kLaneFontLeast, kLaneFontMost));
  const float lane_font = std::clamp(kLaneFontShare * ax.a, kLaneFontLeast, kLaneFontMost);
  const uint32_t key_lane = lerp_color(kBackground, kAccent, 0.1f);
  char label[24];
  // The bounds are cast to integers next, which needs finite values.
  if (std::isfinite(ax.b) && std::isfinite(ax.t) && ax.t > ax.b) {
    // Holding the notes between -2 and just past the highest pitch keeps the loop short wherever
    // the axis lies.
    const int64_t k_top = static_cast<int64_t>(std::min(std::ceil(ax.t - off), kHighestPitch + 2.0f));
    for (int64_t k = static_cast<int64_t>(std::max(std::floor(ax.b - off), -2.0f)); k <= k_top; ++k) {
      // With an offset of 0.2, note 60 is centred on 60.2 and its lane runs from 59.7 to 60.7.
      const float kf = static_cast<float>(k) + off;  // where grid note k lies
      const int pc = static_cast<int>(((k % 12) + 12) % 12);
      const uint8_t state = mask[static_cast<size_t>(pc)];
      const float top = ax.y(kf + 0.5f), bottom = ax.y(kf - 0.5f);
      // The note's state goes before the key: a key note that is off or bypassed doesn't get the
      // key's tint.
      const uint32_t fill = state == kNoteOff             ? kBackground
                            : state == kNoteBypass        ? kBypassLane
                            : pc == static_cast<int>(key) ? key_lane
                                                          : kLane;
      p.fill_rect(ImVec2(g0.x + kClipInset, top), ImVec2(ax.right, bottom), fill);
      if (state == kNoteBypass) {
        const float h = bottom - top;
        // Each stroke goes as far right as the lane is high, so the hatching slopes at 45 degrees
        // at any zoom.
        for (float x = ax.left + kHatchStart; x < ax.right; x += kHatchStep)
          line(p, ImVec2(x, bottom), ImVec2(x + h, top), kRule);
      }
      // The half pixel puts the line's centre on a pixel's centre, which keeps it sharp while the
      // axis glides.
      const float sep = std::round(bottom) + 0.5f;
      line(p, ImVec2(ax.left, sep), ImVec2(ax.right, sep), kGrid);
      p.fill_rect(ImVec2(g0.x + kClipInset, top + 0.5f), ImVec2(g0.x + ksw - kKeyGap, bottom - 0.5f),
                  is_sharp(pc) ? kSharpKey : kNaturalKey);
      const float mid = ax.y(kf);
      // A name is drawn whole or not at all: the lowest lane is often cut by the graph's bottom.
      if (ax.a >= kLabelLaneLeast && state != kNoteOff && mid > g0.y + kLabelTop &&
          mid + 0.5f * lane_font < g1.y - kClipInset) {
        const size_t len = midi_note_name_into(static_cast<int32_t>(k), label, sizeof label);
        p.text(mono_lane, lane_font, g0.x + ksw - kLabelInset, mid, Align::Right,
               pc == static_cast<int>(key) ? kAccent : kLaneLabel, std::string_view(label, len));
      }
    }
  }

  // Seconds grid.
  ImFont* mono8 = mono_font(fonts, kScaleSize);
  const float shown = tune_seconds_shown(n, tap ? tap->meter_rate() : 0.0f);
  for (int k = 1; k <= static_cast<int>(std::ceil(shown)) - 1; ++k) {
    const float x = std::round(ax.right - static_cast<float>(k) / shown * pw) + 0.5f;
    line(p, ImVec2(x, ax.top), ImVec2(x, ax.bottom), kGrid);
  }

  // Target boxes, the correction band and the two lines, clipped to the plot.
  list->PushClipRect(ImVec2(ax.left, ax.top), ImVec2(ax.right, ax.bottom), true);
  tune_target_steps(sc.target, sc.runs);
  for (const auto& [i, j] : sc.runs) {
    const float v = sc.target[i];
    // A run of one sample has no width of its own, so it gets a least width to be seen.
    const float x0 = ax.x(i), x1 = std::max(ax.x(j), x0 + kTargetLeast);
    p.fill_rect(ImVec2(x0, ax.y(v + 0.5f)), ImVec2(x1, ax.y(v - 0.5f) - kTargetGap), kTargetBox);
    line(p, ImVec2(x0, ax.y(v)), ImVec2(x1, ax.y(v)), kTargetLine);
  }
  // sc.runs is filled anew for the targets, this band and each line, so every list has to be drawn
  // before the next fill. The band covers only stretches where both the sung and the tuned pitch
  // are present.
  runs_above_one(sc.sung, sc.tuned, sc.runs);
  for (const auto& [i, j] : sc.runs) {
    sc.upper.clear();
    sc.lower.clear();
    for (uint32_t k = i; k <= j; ++k) {
      // Both curves get a point for every index, so they have equal length and matching x.
      sc.upper.emplace_back(ax.x(k), ax.y(sc.sung[k]));
      sc.lower.emplace_back(ax.x(k), ax.y(sc.tuned[k]));
    }
    fill_between_curves(p, sc.upper, sc.lower, kCorrection);
  }
  const auto polylines = [&](const std::vector<float>& series, uint32_t colour, float width) {
    runs_above_one(series, {}, sc.runs);
    for (const auto& [i, j] : sc.runs) {
      sc.upper.clear();
      for (uint32_t k = i; k <= j; ++k) sc.upper.emplace_back(ax.x(k), ax.y(series[k]));
      // A single voiced sample between gaps makes no line.
      if (sc.upper.size() >= 2)
        list->AddPolyline(sc.upper.data(), static_cast<int>(sc.upper.size()), straight_alpha(colour),
                          ImDrawFlags_None, width);
    }
  };
  polylines(sc.sung, kSung, kSungWidth);
  polylines(sc.tuned, kAccent, wide ? kWideTunedWidth : kNarrowTunedWidth);
  // The dot marks the newest sample and goes away as soon as that has no pitch.
  if (!sc.tuned.empty() && sc.tuned.back() > 1.0f) {
    const ImVec2 at(ax.right - kDotInset, ax.y(sc.tuned.back()));
    list->AddCircleFilled(at, kDotRadius, straight_alpha(kWhite));
    list->AddCircle(at, kRingRadius, straight_alpha(with_alpha(kAccent, 0.7f)), 0, kRingWidth);
  }
  list->PopClipRect();
  // The same positions as the grid lines above, but drawn after the plot's clip is popped, so the
  // labels lie over the curves.
  for (int k = 1; k <= static_cast<int>(std::ceil(shown)) - 1; ++k) {
    const float x = std::round(ax.right - static_cast<float>(k) / shown * pw) + 0.5f;
    const int len = std::snprintf(label, sizeof label, "-%ds", k);
    graph_label(p, mono8, kScaleSize, ImVec2(x + kScaleInset, ax.bottom - kScaleRise), Align::Left,
                theme::kCaption, kBackground, std::string_view(label, static_cast<size_t>(std::max(len, 0))));
  }

  // Header over the lanes.
  p.fill_rect(g0, ImVec2(g1.x, g0.y + kHeaderHeight), kBackground);
  line(p, ImVec2(g0.x, g0.y + kRuleY), ImVec2(g1.x, g0.y + kRuleY), kRule);
  paint_caption(p, fonts, ImVec2(g0.x + kCaptionInset, g0.y + kCaptionDrop), 0, "PITCH", theme::kCaption);
  {
    const LegendEntry legend[3] = {
        {"TARGET", with_alpha(kAccent, 0.45f)}, {"TUNED", kAccent}, {"SUNG", kSung}};
    // Laid out from the right: each caption is right-aligned at x, and its left edge places the
    // swatch and the next entry. On screen the order is SUNG, TUNED, TARGET.
    float x = g1.x - kCaptionInset;
    for (const LegendEntry& e : legend) {
      const float left = paint_caption(p, fonts, ImVec2(x, g0.y + kCaptionDrop), 2, e.text, theme::kMuted).x;
      p.fill_rect(ImVec2(left - kSwatchLeft, g0.y + kSwatchTop),
                  ImVec2(left - kSwatchRight, g0.y + kSwatchBottom), e.colour, kSwatchRounding);
      x = left - kLegendStep;
    }
  }
  list->PopClipRect();
  scope_frame(p, g0, g1);

  // Readout.
  const TuneReadout ro = tune_readout_step(view, marks.voice, slot(0), slot(1), slot(6), off, dt);
  dark_well(p, r0, r1);
  paint_caption(p, fonts, ImVec2(r0.x + kCaptionInset, g0.y + kCaptionDrop), 0, "NOTE", theme::kCaption);
  {
    const auto it = params.find("mode");
    // A missing "mode" parameter reads as LIVE.
    const bool mix = it != params.end() && static_cast<float>(it->second) > 0.5f;
    // The floor avoids dividing by zero before a rate is known; 2048 samples at 48000 Hz read as
    // 42.7 ms.
    const double rate = std::max(sample_rate, 1.0);
    const double ms =
        static_cast<double>(tune_lookahead_samples(params, static_cast<float>(sample_rate))) / rate * 1000.0;
    const int len = std::snprintf(label, sizeof label, "%s \xC2\xB7 %.1f ms", mix ? "MIX" : "LIVE", ms);
    p.text(
        mono_font(fonts, kModeSize), kModeSize, r1.x - kCaptionInset, g0.y + kCaptionDrop, Align::Right,
        mix ? theme::kMuted : kLive,
        std::string_view(label, static_cast<size_t>(std::clamp(len, 0, static_cast<int>(sizeof label) - 1))));
  }
  const float H = g1.y - g0.y;
  // Sized by the shorter of the graph's height and the readout's width, so the name fits a low
  // panel as well as a narrow one.
  const float S = std::clamp(std::min(kNoteShare * H, kNoteShare * (r1.x - r0.x)), kNoteLeast, kNoteMost);
  const float yN = g0.y + kHeaderHeight + kNoteAt * (H - kHeaderHeight);
  const float cx = (r0.x + r1.x) * 0.5f;
  if (ro.show && ro.note > 1.0f) {
    const size_t len = midi_note_name_into(static_cast<int32_t>(std::lround(ro.note)), label, sizeof label);
    p.text(ui_font(fonts, S), S, cx, yN, Align::Center, kWhite, std::string_view(label, len));
    const uint32_t colour = tune_cents_colour(ro.cents);
    const float s = std::clamp(kCentsShare * S, kCentsLeast, kCentsMost);
    const size_t clen = tune_cents_text(ro.cents, label, sizeof label);
    p.text(mono_font(fonts, s), s, cx, yN + kCentsBelow * S + kCentsHalf * s, Align::Center, colour,
           std::string_view(label, clen));
    // The ends stand for 50 cents, so 25 cents fills half of one side. Both sides get the same
    // colour because it tells how far off the note is, and the side tells the direction.
    bipolar_meter(p, ImVec2(r0.x + kMeterInset, g1.y - kMeterTop),
                  ImVec2(r1.x - kMeterInset, g1.y - kMeterBottom), ro.cents / 50.0f, colour, colour);
    p.text(mono8, kScaleSize, r0.x + kMeterInset, g1.y - kMeterLabelRise, Align::Left, theme::kCaption,
           "-50");
    p.text(mono8, kScaleSize, r1.x - kMeterInset, g1.y - kMeterLabelRise, Align::Right, theme::kCaption,
           "+50");
    int mlen = std::fabs(ro.moved) < 0.5f
                   ? std::snprintf(label, sizeof label, "as sung")
                   : std::snprintf(label, sizeof label, "moved %+.0f", static_cast<double>(ro.moved));
    // snprintf can return an error or a length past the buffer, and the text view must not reach
    // beyond what was written.
    mlen = std::clamp(mlen, 0, static_cast<int>(sizeof label) - 1);
    p.text(mono_font(fonts, kMovedSize), kMovedSize, cx, g1.y - kMeterLabelRise, Align::Center, theme::kMuted,
           std::string_view(label, static_cast<size_t>(mlen)));
  } else {
    p.text(ui_font(fonts, S), S, cx, yN, Align::Center, theme::kCaption, "\xE2\x80\x93");
    p.text(ui_font(fonts, kNoPitchSize), kNoPitchSize, cx, g1.y - kNoPitchRise, Align::Center,
           theme::kCaption, "no pitch");
  }
  scope_frame(p, r0, r1);
  return marks;
}

// Finds the lowest and highest pitch over both series together; values of 1 or less, NaN, and
// those at or above kHighestPitch are passed over. When nothing is found lo and hi keep what the
// caller put in them, so the result must be checked first.
bool sung_pitch_range(std::span<const float> a, std::span<const float> b, float& lo, float& hi) {
  bool found = false;
  for (const std::span<const float> s : {a, b})
    for (const float v : s)
      if (v > 1.0f && v < kHighestPitch) {
        lo = found ? std::min(lo, v) : v;
        hi = found ? std::max(hi, v) : v;
        found = true;
      }
  return found;
}

}  // namespace vq
