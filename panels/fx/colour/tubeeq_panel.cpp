// The tube EQ panel: the response of the four EQ sections over the live output spectrum with a grab
// handle per gain, and below it the three frequency switches and seven knobs.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "panels/draw/curve_cache.h"
#include "panels/draw/fonts.h"
#include "panels/fx/colour/colour_panels.h"
#include "panels/fx/colour/colour_style.h"
#include "panels/fx/single_effect.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"

namespace vq {

namespace {

using namespace colour_style::tubeeq;  // the panel's colours and figures

// The frequency steps of the low, high and cut choices.
constexpr float kLowFreqs[4] = {20, 30, 60, 100};
// The parameter stores a position in this table, not a frequency. The button labels in
// tubeeq_panel and the last index given to tubeeq_switch have to keep the same order and length.
constexpr float kHighFreqs[7] = {3000, 4000, 5000, 8000, 10000, 12000, 16000};
constexpr float kCutFreqs[3] = {5000, 10000, 20000};

}  // namespace

// Rounds a stored choice to an index from 0 to last. With last = 3, 2.4 gives 2 and 9 gives 3;
// negative values and NaN give 0, as the negated test catches both.
int tubeeq_switch(double v, int last) {
  const double r = std::round(v);
  if (!(r > 0.0)) return 0;
  return static_cast<int>(std::min(r, static_cast<double>(last)));
}

// Collects what shapes the drawn response, plus the drive for the hint text. The output level is
// not read, so turning OUTPUT does not move the curve.
TubeEqSettings tubeeq_settings(const ParamStore& store) {
  const auto f = [&](const char* name) { return static_cast<float>(param_value(store, name)); };
  TubeEqSettings s;
  // The second argument is the table's last index; it is what keeps the lookup within bounds.
  s.lf = kLowFreqs[tubeeq_switch(param_value(store, "low_freq"), 3)];
  s.low_boost = f("low_boost_db");
  s.low_atten = f("low_atten_db");
  s.hf = kHighFreqs[tubeeq_switch(param_value(store, "high_freq"), 6)];
  s.high_boost = f("high_boost_db");
  s.high_bw = f("high_bw");
  s.haf = kCutFreqs[tubeeq_switch(param_value(store, "high_atten_freq"), 2)];
  s.high_atten = f("high_atten_db");
  s.drive = f("drive");
  return s;
}

// The order is fixed: low boost, low cut, high boost, high cut. The masks in tubeeq_panel select
// sections by this position. Both cuts are stored as positive amounts and turned negative here.
TubeEqSections tubeeq_sections(const TubeEqSettings& s, float sample_rate) {
  // A larger width gives a lower Q and so a broader bell: 2.4 at width 0, about 0.99 at 0.5 and
  // about 0.41 at 1.
  const float bell_q = std::max(0.05f, 2.4f * std::pow(0.17f, s.high_bw));
  // Boost and cut act at different corners, so they do not cancel. At 60 Hz the boost shelf sits
  // at 96 Hz and the cut shelf at 240 Hz. With both at 10 dB, the shelves are +10 and -6 dB,
  // leaving a net lift in the deep lows and a dip above them.
  return {biquad_design(BiquadShape::LowShelf, sample_rate, 1.6f * s.lf, 1.1f, s.low_boost),
          biquad_design(BiquadShape::LowShelf, sample_rate, 4.0f * s.lf, 0.9f, -0.6f * s.low_atten),
          biquad_design(BiquadShape::Peak, sample_rate, s.hf, bell_q, s.high_boost),
          biquad_design(BiquadShape::HighShelf, sample_rate, s.haf, 0.55f, -s.high_atten)};
}

// Picks the graph's half height in decibels from the largest single amount, not from their sum.
// The steps leave some headroom: 4.5 still gives 6, 5 gives 12 and 11 gives 18.
float tubeeq_range(const TubeEqSettings& s) {
  const float m = std::max({0.0f, s.low_boost, s.low_atten, s.high_boost, s.high_atten});
  return m <= 4.5f ? 6.0f : m <= 10.0f ? 12.0f : 18.0f;
}

// Bit i of the mask includes section i. Sections in series multiply their power, so their decibels
// add up.
float tubeeq_response_db(const TubeEqSections& sections, unsigned mask, float f, float sample_rate) {
  // Holds the frequency just under half the sample rate. At 44.1 kHz the graph's upper end of
  // 24000 Hz is evaluated at 21609 Hz, which leaves the curve flat from there on.
  const float w = 2.0f * std::numbers::pi_v<float> * std::min(f, 0.49f * sample_rate) / sample_rate;
  float sum = 0.0f;
  for (unsigned i = 0; i < 4; ++i)
    if (mask & (1u << i)) sum += 10.0f * std::log10(section_power(sections[i], w));
  return sum;
}

// Words the legend from the two low amounts, counting each as active above 0.5. The views refer to
// string literals, so they stay valid after the return.
std::string_view tubeeq_low_text(const TubeEqSettings& s) {
  const bool boost = s.low_boost > 0.5f, cut = s.low_atten > 0.5f;
  if (boost && cut) return "LOW: BOOST + CUT = DEEP AND TIGHT";
  if (boost) return "LOW: SHELF BOOST";
  if (cut) return "LOW: SHELF CUT";
  return "";
}

void tubeeq_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  PanelMemory& memory) {
  PanelContext& ctx = args.ctx;
  Painter p(ImGui::GetWindowDrawList());
  const float L = min.x, T = min.y, R = max.x, B = max.y;
  const bool wide = R - L >= kWideFrom;
  const float P = wide ? kWideMargin : kNarrowMargin, K = wide ? kWideKnob : kNarrowKnob,
              H = kRowExtra + K + kRowPad;
  // The control card is measured up from the bottom with two rows of height H, and the graph box
  // takes whatever height is left above it.
  const float Ct = B - P - (2.0f * H + kCardGap);
  p.fill_rect(ImVec2(L + P, Ct), ImVec2(R - P, B - P), theme::kCard, kRounding);
  stroke_rect_inside(p, ImVec2(L + P, Ct), ImVec2(R - P, B - P), kCardOutline, kRounding);
  const ImVec2 box0(L + P, T + P), box1(R - P, Ct - kCardGap);
  p.fill_rect(box0, box1, kBoxFill, kRounding);

  const TubeEqSettings s = tubeeq_settings(ctx.store);
  // Without a project the response is worked out for 48 kHz.
  const float fs = args.project ? static_cast<float>(args.project->sample_rate) : 48000.0f;
  const TubeEqSections sections = tubeeq_sections(s, fs);
  const float range = tubeeq_range(s);

  p.list()->PushClipRect(ImVec2(box0.x + 1.0f, box0.y + 1.0f), ImVec2(box1.x - 1.0f, box1.y - 1.0f), true);
  p.hline(box0.x, box1.x, box0.y + kHeaderRuleAt, kLineWidth, kHeaderRule);
  const FreqGraph plot{box0.x, box0.y + kGraphHeader, box1.x, box1.y, 16.0, 24000.0};
  const float pw = plot.right - plot.left, ph = plot.bottom - plot.top;
  ImFont* mono = mono_font(ctx.fonts, kScaleSize);
  draw_freq_grid(p, plot);
  // Holds pointers to the local sections and painter, so it is usable only within this call.
  GrabGraph g;
  g.plot = plot;
  g.range = range;
  g.mid = (plot.top + plot.bottom) / 2.0f - kZeroLift;
  // Pixels per decibel. It shrinks as the range grows, so the outermost grid lines keep their
  // place while their labels change.
  g.scale = ((plot.bottom - plot.top) / 2.0f - kScalePad) / range;
  g.sections = &sections;
  g.sample_rate = fs;
  g.track = snapshot.track;
  g.kind = snapshot.kind;
  g.painter = &p;
  for (const float v : {-range, -range / 2.0f, range / 2.0f, range}) {
    const float y = std::round(g.y_of(v)) + 0.5f;
    p.hline(plot.left, plot.right, y, kLineWidth, kGridLine);
  }
  p.hline(plot.left, plot.right, g.mid, kLineWidth, kZeroLine);

  // The spectrum reads ring 1, so a tap with fewer than two rings is skipped.
  if (const Tap* tap = memory.tap.get(); tap && tap->ring_count() >= 2) {
    // One point per three pixels, kept between 48 and 400: a plot 900 pixels wide gets 300.
    const size_t n = static_cast<size_t>(std::clamp(std::floor(pw / 3.0f), 48.0f, 400.0f));
    // Limits the time step so that a long pause between frames does not reach the spectrum's
    // update as one big jump.
    const float dt = std::min(ImGui::GetIO().DeltaTime, 0.1f);
    SpectrumState& spectrum = memory.spectra[1];
    tap_spectrum(spectrum, tap->ring(1), tap->sample_rate(), plot, n, dt, 4.5f);
    const std::vector<float>& v = spectrum.curve;
    if (std::any_of(v.begin(), v.end(), [](float x) { return x >= -120.0f; })) {
      std::vector<ImVec2>& pts = color_scratch(4);
      pts.clear();
      for (size_t i = 0; i < v.size(); ++i) {
        // Maps -90 dB to the bottom of the plot and -6 dB to the top, so -48 dB lies halfway. The
        // slightly negative lower limit lets quiet parts sink just below the edge.
        const float t = std::clamp((v[i] + 90.0f) / 84.0f, -0.02f, 1.0f);
        pts.emplace_back(plot.left + (static_cast<float>(i) + 0.5f) / static_cast<float>(v.size()) * pw,
                         plot.bottom - t * ph);
      }
      fill_under_curve(p, pts, plot.bottom, kSpectrumTop, kSpectrumBottom);
    }
  }

  // With a sample rate of 0 the response would divide by zero, so for rates under about 20 Hz no
  // curves are drawn.
  if (0.49f * fs >= 10.0f) {
    // Holds every input that can move a point. The range is missing because it follows from the
    // amounts listed, and the drive because it does not bend these curves.
    const float key[13] = {s.lf,         s.low_boost, s.low_atten, s.hf,     s.high_boost, s.high_bw, s.haf,
                           s.high_atten, fs,          plot.left,   plot.top, pw,           ph};
    const uint64_t hash = hash_floats(key);
    const size_t n = static_cast<size_t>(std::max(16.0f, std::floor(pw * 0.5f)));
    // All four sections, the two low ones, and the two high ones, by their order in
    // tubeeq_sections.
    static constexpr unsigned kMasks[3] = {0xF, 0x3, 0xC};
    for (uint8_t tag = 0; tag < 4; ++tag) {
      cached_curve(hash_label(snapshot.track, tag), hash, color_scratch(tag), [&](std::vector<ImVec2>& out) {
        for (size_t i = 0; i <= n; ++i) {
          const float x =
              plot.left + (plot.right - plot.left) * static_cast<float>(i) / static_cast<float>(n);
          // Tag 3 is the flat zero line that the bands are filled against. It has no entry in
          // kMasks, so it must leave the loop body before the mask is read.
          if (tag == 3) {
            out.emplace_back(x, g.mid);
            continue;
          }
          const double u = (static_cast<double>(x) - plot.left) / static_cast<double>(pw);
          // Logarithmic spacing: halfway across is about 620 Hz. The limits repeat those of the
          // plot above; if they differed, the curve would no longer match the grid.
          const float f = static_cast<float>(16.0 * std::pow(24000.0 / 16.0, u));
          out.emplace_back(x, g.y_of(tubeeq_response_db(sections, kMasks[tag], f, fs)));
        }
      });
    }
    const std::vector<ImVec2>&total = color_scratch(0), &low = color_scratch(1), &high = color_scratch(2),
          &base = color_scratch(3);
    // The two partial bands go underneath and the total is drawn last, so the overall response
    // stays on top.
    fill_between_curves(p, low, base, fade_color(kLow, kSectionBandAlpha));
    fill_between_curves(p, high, base, fade_color(kHigh, kSectionBandAlpha));
    stroke_polyline(p, low, fade_color(kLow, kSectionLineAlpha), kLineWidth);
    stroke_polyline(p, high, fade_color(kHigh, kSectionLineAlpha), kLineWidth);
    fill_between_curves(p, total, base, kTotalBand);

    stroke_polyline(p, total, kTotal, kTotalWidth);
  }

  draw_freq_labels(p, mono, plot, kBoxFill);
  for (const float v : {-range, -range / 2.0f, range / 2.0f, range}) {
    char label[8];
    std::snprintf(label, sizeof label, "%+.0f", static_cast<double>(v));
    graph_label(p, mono, kScaleSize,
                ImVec2(plot.left + kScaleInset, std::round(g.y_of(v)) + 0.5f - kScaleRise), Align::Left,
                kGrey, kBoxFill, label);
  }
  // The handles sit away from the shelf corners and from each other: at 60 Hz the boost's is at 45
  // Hz and the cut's at 198 Hz. The signs and the 0.6 match how tubeeq_sections turns these
  // amounts into gains.
  curve_grab(g, ctx, 0.75f * s.lf, "low_boost_db", "BOOST", s.low_boost, 1.0f, kLow, 1.0f);
  curve_grab(g, ctx, 3.3f * s.lf, "low_atten_db", "CUT", s.low_atten, -1.0f, kLow, 0.6f);
  curve_grab(g, ctx, s.hf, "high_boost_db", "BOOST", s.high_boost, 1.0f, kHigh, 1.0f);
  // The limit keeps the handle off the right edge: the 20 kHz choice would put it at 16 kHz, and
  // it is held at 15 kHz.
  curve_grab(g, ctx, std::min(0.8f * s.haf, 15000.0f), "high_atten_db", "CUT", s.high_atten, -1.0f, kHigh,
             1.0f);

  const LegendEntry entry{tubeeq_low_text(s), kLow};
  char hint[24] = "TUBE OFF";
  if (s.drive > 0.01f) std::snprintf(hint, sizeof hint, "TUBE %.0f %%", static_cast<double>(s.drive) * 100.0);
  legend_row(p, ctx.fonts, box0, box1, "RESPONSE", std::span<const LegendEntry>(&entry, 1), hint,
             s.drive > 0.01f ? kTube : kGrey);
  // Ends the clip opened before the header rule, so that the frame can be drawn on the box's edge.
  p.list()->PopClipRect();
  scope_frame(p, box0, box1);

  // Controls.
  const float cl = L + P, cr = R - P;
  const float xs = cl + kLowShare * (cr - cl), wl = xs - cl;
  p.fill_rect(ImVec2(cl + kRuleInset, Ct + kRuleTop), ImVec2(xs - kRuleInset, Ct + kRuleBottom),
              fade_color(kLow, 204), kRuleRounding);
  static const std::array<std::string, 4> kLowOptions = {"20 Hz", "30", "60", "100"};
  param_segments(ctx, ImVec2(cl + kSegmentsInset, Ct + kSegmentsTop),
                 ImVec2(xs - kSegmentsInset, Ct + kSegmentsBottom), "low_freq", "LOW FREQUENCY", kLowOptions,
                 kLow);
  // The smallest of three limits: the height left below the switch, a share of the column's width,
  // and a multiple of the panel's knob size.
  const float d =
      std::min({(B - P) - (Ct + kSegmentsBottom) - kLowKnobRoom, kLowKnobShare * wl, kLowKnobMost * K});
  param_knob(ctx, cl + kLowBoostAt * wl, Ct + kLowKnobTop + d / 2.0f, d, "low_boost_db", "BOOST", kLow);
  param_knob(ctx, cl + kLowCutAt * wl, Ct + kLowKnobTop + d / 2.0f, d, "low_atten_db", "CUT", kLow);
  p.fill_rect(ImVec2(xs - 0.5f, Ct + kDividerInset), ImVec2(xs + 0.5f, (B - P) - kDividerInset), kDivider);

  const float hx = xs + kHighLead, wh = (R - P - kHighTail) - hx, dk = kHighKnobScale * K;
  static const std::array<std::string, 7> kHighOptions = {"3k", "4k", "5k", "8k", "10k", "12k", "16k"};
  param_segments(ctx, ImVec2(hx, Ct + kSegmentsTop),
                 ImVec2(hx + kHighSegmentsShare * wh - kHighSegmentsGap, Ct + kSegmentsBottom), "high_freq",
                 "HIGH BOOST", kHighOptions, kHigh);
  const float a0 = hx + kHighSegmentsShare * wh, a1 = R - P - kHighTail;
  const float sp = std::min((a1 - a0) / 2.0f, kKnobSpacing + dk);
  const char* const kRow1[2][2] = {{"high_boost_db", "BOOST"}, {"high_bw", "WIDTH"}};
  // The pair is centred in its space, each knob half a step from the middle.
  for (int i = 0; i < 2; ++i)
    param_knob(ctx, (a0 + a1) / 2.0f - sp + (static_cast<float>(i) + 0.5f) * sp,
               Ct + kRowTop + dk / 2.0f + kKnobDrop, dk, kRow1[i][0], kRow1[i][1], kHigh);

  // The second row starts one row height below the first, inside the card height reserved earlier.
  const float r1 = Ct + kRowTop + H;
  static const std::array<std::string, 3> kCutOptions = {"5k", "10k", "20k"};
  param_segments(ctx, ImVec2(hx, r1 + kCutSegmentsTop),
                 ImVec2(hx + kCutSegmentsShare * wh, r1 + kCutSegmentsBottom), "high_atten_freq", "HIGH CUT",
                 kCutOptions, kHigh);
  // The space right of the switch is divided into thirds with a knob in the middle of each: for
  // 300 pixels, the centres are at 50, 150 and 250.
  const float rem = wh - kCutSegmentsShare * wh;
  const float kx = hx + kCutSegmentsShare * wh + rem / 6.0f, ky = r1 + dk / 2.0f + kKnobDrop;
  param_knob(ctx, kx, ky, dk, "high_atten_db", "CUT", kHigh);
  param_knob(ctx, kx + rem / 3.0f, ky, dk, "drive", "TUBE", kTube, &percent_text);
  param_knob(ctx, kx + 2.0f * rem / 3.0f, ky, dk, "output_db", "OUTPUT", kOutputKnob);
}

}  // namespace vq
