// The limiter panel: the input-after-gain, output and reduction histories under the draggable ceiling,
// the meter, the true-peak and loudness readouts, three knobs and the look-ahead in samples.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "panels/draw/fonts.h"
#include "panels/fx/dynamics/dynamics_panels.h"
#include "panels/fx/dynamics/dynamics_style.h"
#include "panels/fx/dynamics/history.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/graph_handle.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace dynamics_style::limiter;  // the panel's colours and figures

// Parameter name and caption of each knob, in drawing order from the left.
constexpr struct {
  const char* name;
  const char* label;
} kKnobs[3] = {{"gain_db", "GAIN"}, {"ceiling_db", "CEILING"}, {"release_ms", "RELEASE"}};

// Counts characters by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. The dash
// text for dBTP is 9 bytes but 7 characters, and the readout size depends on the latter.
size_t utf8_length(const char* s) {
  size_t n = 0;
  for (; *s; ++s) n += (static_cast<unsigned char>(*s) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace

// Places the knob strip at the bottom first, then the readout column at the right, then the meter
// beside it; the graph gets the remainder. The panel's drawing and its ceiling handle both take
// their positions from this result.
LimiterLayout limiter_layout(ImVec2 min, ImVec2 max) {
  LimiterLayout l;
  l.wide = max.x - min.x >= kWideFrom;
  const float p = l.wide ? kWideMargin : kNarrowMargin;
  l.base = l.wide ? kWideKnob : kNarrowKnob;
  l.readout = l.wide ? kWideReadout : kNarrowReadout;
  const float left = min.x + p, top = min.y + p, right = max.x - p, bottom = max.y - p;
  const float iw = right - left;
  const float st = bottom - (l.base + kStripExtra);
  l.strip_min = ImVec2(left, st);
  l.strip_max = ImVec2(right, bottom);
  const float gx = right - l.readout - kGraphEndBeforeReadouts, gb = st - kStripGap;
  l.graph_min = ImVec2(left, top);
  l.graph_max = ImVec2(gx, gb);
  l.plot_min = ImVec2(left, top + kGraphHeader);
  l.plot_max = ImVec2(gx, gb);
  l.meter_min = ImVec2(right - l.readout - kMeterLeft, top);
  l.meter_max = ImVec2(right - l.readout - kMeterRight, gb);
  l.readouts_min = ImVec2(right - l.readout, top);
  l.readouts_max = ImVec2(right, gb);
  // Four boxes share the height left after the gaps, up to a largest height, so a tall panel
  // leaves space below them.
  l.box_height = std::min((gb - top - kReadoutGaps) / 4.0f, kReadoutMostHeight);
  const float xs = left + kLookAheadAt * iw;
  // Three equal cells are centred between the left edge and the look-ahead text. With left 0, xs
  // 300 and a cell of 80, knob_left is 30 and the knob centres fall at 70, 150 and 230.
  l.knob_cell = std::min((xs - left) / 3.0f, kKnobSpacing + l.base);
  l.knob_left = (left + xs) / 2.0f - 1.5f * l.knob_cell;
  l.knob_y = st + kStripTop + l.base / 2.0f;
  l.look_ahead_x = xs;
  l.look_ahead_y = (st + bottom) / 2.0f - kLookAheadRise;
  return l;
}

// Maps -36 dB to the bottom of the plot and +6 dB to the top, so 0 dB lies six sevenths of the way
// up. There is no clamp: a lower level gives a y below the plot.
float limiter_level_y(const LimiterLayout& l, float db) {
  const float ph = l.plot_max.y - l.plot_min.y;
  return l.plot_max.y - ph * (db + 36.0f) / 42.0f;
}

// Five milliseconds in whole samples, rounded down: 48000 gives 240 and 44100 gives 220. The range
// test comes before the cast because converting an out-of-range double is undefined; NaN fails it
// too and gives 0.
uint32_t limiter_look_ahead(double sample_rate) {
  const double n = sample_rate * 0.005;
  return n > 0.0 && n < 4294967295.0 ? static_cast<uint32_t>(n) : 0u;
}

// A value below -90, or NaN, fails the comparison and shows a dash with the unit instead of a
// number.
void limiter_readout_text(float value, const char* unit, char* out, size_t size) {
  if (value >= -90.0f)
    std::snprintf(out, size, "%.1f %s", static_cast<double>(value), unit);
  else
    std::snprintf(out, size, "\xE2\x80\x94  %s", unit);
}

// Takes the smaller of the size the box height allows and the size at which the text fits the
// column. Counting at least 4 characters keeps short texts from growing too large and the divisor
// above zero. The least size wins over the fit in a very narrow column.
float limiter_readout_size(const char* text, float box_height, float column) {
  const float n = static_cast<float>(std::max<size_t>(utf8_length(text), 4));
  return std::clamp(std::min(box_height * kReadoutShare, (column - kReadoutPad) / (n * kGlyphShare)),
                    kReadoutLeastSize, kReadoutMostSize);
}

void limiter_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                   std::shared_ptr<Tap> tap) {
  PanelContext& ctx = args.ctx;
  const EditorFonts& fonts = ctx.fonts;
  const LimiterLayout l = limiter_layout(min, max);
  Painter p(ImGui::GetWindowDrawList());
  const float left = l.graph_min.x, top = l.graph_min.y, gx = l.graph_max.x;

  p.fill_rect(l.strip_min, l.strip_max, dyn::kStrip, kRounding);
  stroke_rect_inside(p, l.strip_min, l.strip_max, dyn::kInner, kRounding);
  p.fill_rect(l.graph_min, l.graph_max, dyn::kGraph, kRounding);
  // Keeps the traces, ceiling line and header one pixel inside the graph's edge until the matching
  // PopClipRect.
  p.list()->PushClipRect(ImVec2(l.graph_min.x + 1.0f, l.graph_min.y + 1.0f),
                         ImVec2(l.graph_max.x - 1.0f, l.graph_max.y - 1.0f), true);
  p.fill_rect(ImVec2(left, top + kHeaderRule), ImVec2(gx, top + kGraphHeader), dyn::kRule);
  // Without a Tap every readout shows its dash and the meter 0.
  float slots[5] = {0.0f, -120.0f, -120.0f, -120.0f, -120.0f};
  if (tap) {
    // The -36 to 6 dB range must stay equal to the one in limiter_level_y, or the ceiling line
    // would no longer line up with the grid and traces.
    const HistoryView view{tap.get(), l.plot_min, l.plot_max, 240, -36.0f, 6.0f};
    db_grid(p, view.min, view.max, -36.0f, 6.0f, 6.0f);
    tap_level_trace(view, p, 0, dyn::kIn, 0.3f, 0.7f);
    tap_level_trace(view, p, 1, dyn::kOut, 0.22f, 0.95f);
    tap_gr_trace(view, p);
    db_grid_labels(p, fonts, view.min, view.max, -36.0f, 6.0f, 6.0f, dyn::kGraph);
    // Copied once, so a readout's text and its colour come from the same value within the frame.
    for (int k = 0; k < 5; ++k) slots[k] = tap->slot(k);
  }

  // Read before the handle runs, so the line and its label share one value and a drag shows from
  // the next frame on.
  const float c = static_cast<float>(param_value(ctx.store, "ceiling_db"));
  const float yc = limiter_level_y(l, c);
  const float ph = l.plot_max.y - l.plot_min.y;
  // The grab area reaches kLineGrab above and below the thin line. The drag turns pixels into dB
  // on the plot's scale, counted from the start value: on a plot 210 px high, 10 px down is -2 dB,
  // or -0.5 dB when fine.
  const Response r = graph_handle(
      ctx, snapshot, "ceiling_db", "ceil", ImVec2(left, yc - kLineGrab), ImVec2(gx, yc + kLineGrab),
      HandleAxis::Vertical,
      [ph](double start, float dy, bool fine) {
        const double f = fine ? 0.25 : 1.0;
        return start + static_cast<double>(dy * (-42.0f / ph)) * f;
      },
      ImGuiMouseCursor_ResizeNS);
  const bool active = r.active();
  const float lw = active ? kLineHotWidth : kLineWidth;
  p.fill_rect(ImVec2(left, yc - lw / 2.0f), ImVec2(gx, yc + lw / 2.0f), active ? kWhite : kAccent);
  char label[40];
  std::snprintf(label, sizeof label, "CEILING %s", format_unit_value(UnitKind::Db, c).c_str());
  paint_caption(p, fonts, ImVec2(left + kCaptionInset, yc - kLineCaptionRise), 0, label, kAccent);
  graph_header(p, fonts, l.graph_min, l.graph_max, "INPUT AFTER GAIN \xC2\xB7 OUTPUT \xC2\xB7 GAIN REDUCTION",
               "LEVEL", kLegendInOutGr);
  // The frame, meter and readouts lie at or beyond the graph's edge, so the inner clip has to end
  // first.
  p.list()->PopClipRect();
  scope_frame(p, l.graph_min, l.graph_max);

  gr_meter(p, fonts, l.meter_min, l.meter_max, slots[0], 18.0f);

  // Readouts: every text first, then the boxes.
  static constexpr const char* kCaptions[4] = {"TRUE PEAK", "TRUE PEAK MAX", "MOMENTARY", "SHORT-TERM"};
  // Tap slot of each caption. The maximum true peak is in slot 4, so display order differs from
  // slot order. The first two rows are peaks in dBTP, which the unit and colour tests on i < 2
  // rely on.
  static constexpr int kSlot[4] = {1, 4, 2, 3};
  char texts[4][32];
  for (int i = 0; i < 4; ++i) limiter_readout_text(slots[kSlot[i]], i < 2 ? "dBTP" : "LUFS", texts[i], 32);
  const float bh = l.box_height, rx = l.readouts_min.x, rx1 = l.readouts_max.x;
  for (int i = 0; i < 4; ++i) {
    const float by = l.readouts_min.y + static_cast<float>(i) * (bh + kReadoutGap);
    const ImVec2 b0(rx, by), b1(rx1, by + bh);
    p.fill_rect(b0, b1, dyn::kGraph, kReadoutRounding);
    stroke_rect_inside(p, b0, b1, dyn::kInner, kReadoutRounding);
    paint_caption(p, fonts, ImVec2(rx + kCaptionInset, by + kCaptionDrop), 0, kCaptions[i], dyn::kCaption);
    const float v = slots[kSlot[i]];
    // A peak turns to the warning colour when it is more than 0.3 dB over the ceiling: with the
    // ceiling at -1 dB, -0.8 stays plain and -0.6 changes. Loudness rows keep the normal colour.
    const uint32_t colour = i < 2 && v > c + 0.3f ? kOver : kReadout;
    const float size = limiter_readout_size(texts[i], bh, l.readout);
    paint_text_aligned(p, ImVec2(rx + kCaptionInset, by + bh - size / 2.0f - kReadoutBottom), 0, texts[i],
                       mono_font(fonts, size), size, colour);
  }

  for (int i = 0; i < 3; ++i)
    param_knob(ctx, l.knob_left + (static_cast<float>(i) + 0.5f) * l.knob_cell, l.knob_y, l.base,
               kKnobs[i].name, kKnobs[i].label, kAccent);
  paint_caption(p, fonts, ImVec2(l.look_ahead_x, l.look_ahead_y), 0, "LOOK-AHEAD", dyn::kCaption);
  // Without a project the sample count is worked out at 48 kHz, which shows 240.
  const double rate = args.project ? args.project->sample_rate : 48000.0;
  char samples[48];
  std::snprintf(samples, sizeof samples, "5 ms \xC2\xB7 %u smp", limiter_look_ahead(rate));
  paint_text_aligned(p, ImVec2(l.look_ahead_x, l.look_ahead_y + kLookAheadLine), 0, samples,
                     mono_font(fonts, kLookAheadSize), kLookAheadSize, kLookAheadText);
}

}  // namespace vq
