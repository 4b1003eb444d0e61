// The delay panel: the repeat pattern the settings produce as bars on a beat grid (left repeats above the
// centre line, right below), the style and head choices, live input and wet meters and the ducking veil,
// and the tempo-sync picker with the delay's knobs.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dsp/common/levels.h"
#include "engine/dsp/space/echo.h"
#include "panels/draw/fonts.h"
#include "panels/fx/effect_painters.h"
#include "panels/fx/modulation/mod_helpers.h"
#include "panels/fx/space/space_helpers.h"
#include "panels/fx/space/space_panels.h"
#include "panels/fx/space/space_style.h"
#include "panels/graph/graph_label.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/curve_knob.h"
#include "panels/widgets/step_knobs.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace space_style::graph;  // the graph's colours and figures, shared with the reverb
using namespace space_style::delay;  // the panel's own

// Draws the delay from its parameters: it works out the time the device plays, paints the repeats
// on a beat grid, lays meters and ducking over them, then adds the knobs. DelaySettings is read
// once per frame and handed to the steps. DelayGraph fills up as they run: open_graph sets the
// frame, header_strip the strip's top, plot the plot area and time span, so their order is fixed.
// The cached picture also yields each bar's rectangle and level, which the ducking veil reuses.
// read_settings picks values by index, so a reordered name must be followed there.
constexpr std::array<std::string_view, 14> kNames = {
    "time_ms", "sync", "feedback",   "ping_pong", "low_cut", "high_cut", "mix",
    "style",   "feel", "saturation", "wobble",    "duck",    "width",    "heads"};

const std::array<NoteChoice, 6> kChoices = {
    {{0.0, "Free"}, {0.25, "1/16"}, {0.5, "1/8"}, {1.0, "1/4"}, {2.0, "1/2"}, {4.0, "Bar"}}};

std::string printed(const char* fmt, double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

int rounded_choice(double v, int hi) {
  const float f = static_cast<float>(v);
  // Written as a negated test so that NaN also gives 0, along with zero and negatives. Otherwise
  // 2.6 becomes 3, and 9 with hi 4 becomes 4.
  if (!(f > 0.0f)) return 0;
  return std::clamp(static_cast<int>(std::round(f)), 0, hi);
}

}  // namespace

std::string feedback_value_text(double v) {
  // Counts the repeats until the sound has dropped 60 dB. Feedback 0.5 loses about 6.02 dB a
  // repeat, so 60 / 6.02 rounds up to 10 and the text reads "50 %" and "10 rep.". Feedback of
  // 0.001 or less is taken as 120 dB a repeat, which gives 1 and avoids the logarithm of zero.
  const double reps = v > 0.001 ? std::ceil(60.0 / -gain_to_db_log10(v)) : std::ceil(60.0 / 120.0);
  const int n = static_cast<int>(std::clamp(std::isnan(reps) ? 99.0 : reps, 1.0, 99.0));
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.0f %% \xC2\xB7 %d rep.", v * 100.0, n);
  return buf;
}

std::string feel_value_text(double v) {
  // Smaller amounts would print as a signed zero, so they read "straight" instead.
  return std::fabs(v) < 0.5 ? std::string("straight") : printed("%+.0f %%", v);
}

std::string width_value_text(double v) {
  // The word replaces the figure within half a percent of 1; the next test does the same for
  // widths that would round to 0 %.
  if (std::fabs(v - 1.0) < 0.005) return "as is";
  if (v < 0.005) return "mono";
  return printed("%.0f %%", v * 100.0);
}

DelaySpan delay_span(double feedback, int style, double feel, double t, double beat) {
  DelaySpan s;
  const double d = feedback > 0.001 ? -gain_to_db_log10(feedback) : 120.0;
  const double n = std::clamp(std::ceil(60.0 / d), 1.0, 48.0);
  // std::clamp lets NaN through, as both of its comparisons are false, so NaN is replaced before
  // the cast to int. The bar count below is treated the same way.
  s.repeats_shown = static_cast<int>(std::isnan(n) ? 48.0 : n);
  // Room for repeats that land late: style 3 reserves three delay times for each, the others grow
  // with the size of feel in either direction, so -50 and 50 both give 1.5.
  const double m = style == 3 ? 3.0 : 1.0 + std::fabs(feel) / 100.0;
  // The extra 0.6 leaves space after the last repeat. The second term keeps at least three delay
  // times in view when feedback is low: one repeat would need just 1.6.
  const double needed = std::max((s.repeats_shown + 0.6) * t * m, 3.0 * t * m);
  const double bars = std::clamp(std::ceil(needed / (4.0 * beat)), 1.0, 16.0);
  s.bars = static_cast<int>(std::isnan(bars) ? 1.0 : bars);
  s.span_s = s.bars * 4.0 * beat;
  return s;
}

uint32_t delay_repeat_colour(uint32_t accent, int style, double t, double low_cut, double high_cut,
                             uint32_t pass) {
  // Upper frequency limit by style. Style 2 darkens as the delay gets longer: 0.25 s gives 2800,
  // while 1 s would give 1400 and is held at 1500. The 0.02 floor keeps a zero time out of the
  // division.
  const double fs = style == 3   ? 4200.0
                    : style == 2 ? std::clamp(2800.0 * std::sqrt(0.25 / std::max(t, 0.02)), 1500.0, 6500.0)
                    : style == 1 ? 5200.0
                                 : 20000.0;
  const double hi = std::min(high_cut, fs), lo = std::max(low_cut, 20.0);
  // The full band's width on a log scale. The floor keeps it above zero when the cuts meet or
  // cross, because it is a divisor below.
  const double r0 = std::log(std::max(hi / lo, 1.0001));
  const double k = static_cast<double>(pass);
  // The band left after k + 1 passes: the upper edge falls by the factor for that many equal
  // first-order filters in series, and the lower edge rises with the square root. At pass 0 the
  // factor is 1, so the whole band remains.
  const double r =
      std::sqrt(std::pow(2.0, 1.0 / (k + 1.0)) - 1.0) * hi / std::max(std::sqrt(k + 1.0) * lo, 20.0);
  const double a = std::pow(std::clamp(std::log(std::max(r, 1.0)) / r0, 0.0, 1.0), 1.5);
  // Share of the way from light to dark. Pass 0 gives 0, the light colour. With style 0 and cuts
  // at 20 and 20000, pass 1 gives about 0.24.
  const double e = std::pow(1.0 - a, 0.8);
  uint32_t out = 0xff000000u;
  for (int i = 0; i < 3; ++i) {
    const double c = static_cast<double>((accent >> (8 * i)) & 0xFF);
    // The light end lies 30 % of the way to white, so a channel of 100 becomes 147; the dark end
    // lies 80 % of the way to kRepeatDark.
    const double light = std::clamp(std::round(c + (255.0 - c) * 0.3), 0.0, 255.0);
    const double dark = std::clamp(std::round(c + (kRepeatDark[i] - c) * 0.8), 0.0, 255.0);
    const double v = std::clamp(std::round(light + (dark - light) * e), 0.0, 255.0);
    out |= static_cast<uint32_t>(v) << (8 * i);
  }
  return out;
}

ImVec4 repeat_bar(float H, float cy, Painter& p, float x, float level_db, bool up, bool down, uint32_t colour,
                  float width) {
  // A 60 dB scale: 0 dB fills H, -30 dB half of it, and -60 dB or less still shows a stub of
  // kBarLeast.
  const float height = std::max(std::clamp(level_db / 60.0f + 1.0f, 0.0f, 1.0f) * H, kBarLeast);
  // A side that is not drawn ends on the centre line. The veil relies on this to tell from the
  // returned rectangle which sides exist.
  const float top = up ? cy - height : cy, bottom = down ? cy + height : cy;
  const uint32_t faded = premul_alpha(colour, static_cast<uint32_t>(std::round(0.35 * (colour >> 24))));
  const uint32_t tip = straight_alpha(colour), base = straight_alpha(faded);
  const float x0 = x - width / 2.0f, x1 = x + width / 2.0f;
  ImDrawList* l = p.list();
  // Corner colours run clockwise from the top left, so the strong colour sits at the bar's tip and
  // the faded one at the centre line; the downward bar swaps the pairs.
  if (up) l->AddRectFilledMultiColor(ImVec2(x0, top), ImVec2(x1, cy), tip, tip, base, base);
  if (down) l->AddRectFilledMultiColor(ImVec2(x0, cy), ImVec2(x1, bottom), base, base, tip, tip);
  if (up) seg_line(p, ImVec2(x0, top), ImVec2(x1, top), colour, kBarEdge);
  if (down) seg_line(p, ImVec2(x0, bottom), ImVec2(x1, bottom), colour, kBarEdge);
  return ImVec4(x0, top, x1, bottom);
}
namespace {

// The settings as this frame reads them, with the tempo and the delay time they give.
struct DelaySettings {
  // Also feeds the picture's cache key, which is why the tempo is stored beside the parameters: a
  // tempo change must redraw the grid.
  std::array<double, 15> v{};  // the parameters in kNames order, then the tempo
  double time_ms = 0.0, sync = 0.0, feedback = 0.0, ping_pong = 0.0, low_cut = 0.0, high_cut = 0.0,
         feel = 0.0, heads = 0.0;
  double b = 0.0;     // tempo, BPM
  double beat = 0.0;  // seconds
  double rate = 0.0;  // the instance's sample rate
  int style = 0;
  double t = 0.0;  // the delay time the device plays, seconds
};

// The graph's places: its frame, the header strip's top, the plot and the time it spans.
struct DelayGraph {
  ImVec2 g0, g1;
  float gx0 = 0.0f, gy0 = 0.0f, gx1 = 0.0f, gy1 = 0.0f;
  bool short_graph = false;
  float yh = 0.0f;
  ImVec2 q0, q1;
  float cy = 0.0f, H = 0.0f;
  DelaySpan span;

  // Meaningful once plot has set q0, q1 and span. With a 4 s span over 400 pixels, 1 s lies 100
  // pixels from the left edge.
  float x_of(double time) const { return q0.x + (q1.x - q0.x) * static_cast<float>(time / span.span_s); }
};

// What the Tap says this frame.
struct DelayLive {
  float rd = 0.0f;  // the ducking depth, dB
  bool ducking = false;
};

DelaySettings read_settings(FxPanelArgs& args) {
  DelaySettings s;
  for (size_t i = 0; i < kNames.size(); ++i) s.v[i] = param_value(args.ctx.store, kNames[i]);
  s.time_ms = s.v[0];
  s.sync = s.v[1];
  s.feedback = s.v[2];
  s.ping_pong = s.v[3];
  s.low_cut = s.v[4];
  s.high_cut = s.v[5];
  s.feel = s.v[8];
  s.heads = s.v[13];
  // The floor keeps the tempo divisions away from zero and a beat no longer than 3 s.
  s.b = std::max(args_tempo(args), 20.0);
  s.v[14] = s.b;
  s.beat = 60.0 / s.b;
  s.style = rounded_choice(s.v[7], 4);
  s.rate = args.project ? args.project->sample_rate : 48000.0;
  // A long synced time at a slow tempo is shortened by the device; the panel shows what it plays.
  const double set = s.sync > 0.0 ? 60.0 * s.sync / s.b : s.time_ms * 0.001;
  // The set time is 60 * sync / tempo when synced, so 0.5 beats at 100 BPM is 0.3 s, and time_ms
  // otherwise. The labels, bars and knobs use the result, not the set time.
  s.t = echo_played_time(set, static_cast<uint32_t>(s.style),
                         static_cast<uint32_t>(rounded_choice(s.heads, 6)), s.rate);
  return s;
}

// The graph's ground, with its inner clip pushed until close_graph.
DelayGraph open_graph(Painter& p, const SpaceLayout& layout) {
  DelayGraph g;
  g.g0 = layout.graph_min;
  g.g1 = layout.graph_max;
  g.gx0 = g.g0.x;
  g.gy0 = g.g0.y;
  g.gx1 = g.g1.x;
  g.gy1 = g.g1.y;
  p.fill_rect(g.g0, g.g1, kBackground, kRounding);
  // Intersected with the clip already in force. close_graph must pop it, or the knob rows below
  // the graph would be clipped away.
  p.list()->PushClipRect(ImVec2(g.gx0 + kClipInset, g.gy0 + kClipInset),
                         ImVec2(g.gx1 - kClipInset, g.gy1 - kClipInset), true);
  return g;
}

// Header: the style strip, then heads (space echo) or the bounce switch (tape, analog).
void header_strip(PanelContext& ctx, const DeviceSnapshot& snapshot, const DelaySettings& s, DelayGraph& g) {
  const uint32_t accent = kAccent;
  const int style = s.style;
  const float gx0 = g.gx0, gy0 = g.gy0, gx1 = g.gx1, gy1 = g.gy1;
  g.short_graph = gy1 - gy0 < kTallFrom;
  g.yh = g.short_graph ? gy0 + kShortStripDrop : gy0 + kStripDrop;
  const float yh = g.yh;
  // Room on the right for a second control; with 0 the style strip takes the full width.
  const float rw = style == 1 || style == 2 ? kSideWide
                   : style == 3             ? std::min((gx1 - gx0 - 2.0f * kInset) * kHeadsShare, kHeadsMost)
                                            : 0.0f;
  const float style_right = rw > 0.0f ? gx1 - kInset - rw - kStripGap : gx1 - kInset;
  static const std::array<std::string, 5> kStyles = {"Digital", "Tape", "Analog", "Space echo", "Ping-pong"};
  static const std::array<std::string, 5> kStylesShort = {"Digital", "Tape", "Analog", "Space", "Ping-pong"};
  const bool narrow_strip = style_right - (gx0 + kInset) < kNarrowStrip;
  // Style 0 with ping_pong on is shown as the fifth entry, though the stored style is still 0.
  const size_t shown_style = s.ping_pong > 0.5 && style == 0 ? 4u : static_cast<size_t>(style);
  if (const std::optional<size_t> pick =
          segmented(ctx, ImVec2(gx0 + kInset, yh), ImVec2(style_right, yh + kStripHeight),
                    widget_id("echo_style", snapshot.track.c_str(), "style"),
                    narrow_strip ? kStylesShort : kStyles, shown_style, accent)) {
    // Both values go in one write. Without clearing ping_pong, picking Digital after a stored
    // bounce would go on showing Ping-pong.
    Json obj = Json::object();
    obj["style"] = static_cast<double>(*pick);
    obj["ping_pong"] = 0.0;
    apply_json_params(ctx, std::move(obj), std::nullopt);
  }
  const ImVec2 r0(gx1 - kInset - rw, yh), r1(gx1 - kInset, yh + kStripHeight);
  if (style == 3) {
    // The position in this list is the stored heads value, 0 to 6, so its order must not change.
    static const std::array<std::string, 7> kHeads = {"1", "2", "3", "1+2", "2+3", "1+3", "1+2+3"};
    if (const std::optional<size_t> pick =
            segmented(ctx, r0, r1, widget_id("echo_heads", snapshot.track.c_str(), "heads"), kHeads,
                      static_cast<size_t>(rounded_choice(s.heads, 6)), accent)) {
      Json obj = Json::object();
      obj["heads"] = static_cast<double>(*pick);
      apply_json_params(ctx, std::move(obj), std::nullopt);
    }
  } else if (style == 1 || style == 2) {
    (void)param_toggle(ctx, r0, r1, "ping_pong", "Bounce L/R", accent);
  }
}

// The plot and its time span: the beat grid and the repeat bars, kept as a cached picture whose numbers
// are each bar's rectangle and level.
const std::vector<float>& plot(PanelContext& ctx, Painter& p, const DeviceSnapshot& snapshot,
                               const DelaySettings& s, DelayGraph& g) {
  const uint32_t accent = kAccent;
  const float gx0 = g.gx0, gx1 = g.gx1, gy1 = g.gy1;
  g.q0 = ImVec2(gx0 + kPlotLeft, g.yh + kStripHeight + (g.short_graph ? kShortPlotGap : kPlotGap));
  g.q1 = ImVec2(gx1 - kPlotRight, gy1 - kPlotBottom);
  g.cy = (g.q0.y + g.q1.y) / 2.0f;
  g.H = (g.q1.y - g.q0.y) / 2.0f;
  g.span = delay_span(s.feedback, s.style, s.feel, s.t, s.beat);
  const ImVec2 q0 = g.q0;
  const float cy = g.cy, H = g.H;
  const DelaySpan span = g.span;
  const auto x_of = [&](double time) { return g.x_of(time); };

  // Whatever the picture depends on has to be in this key, or old bars stay on screen. The short
  // layout needs no part of its own, as it follows from the graph's rectangle.
  const uint64_t key =
      space_picture_key(s.v, g.g0, g.g1, std::bit_cast<uint64_t>(s.rate));  // the rate holds the delay
  return cached_picture(
      p, ctx.fonts, hash_label(snapshot.track, 0), key, [&](Painter& q, std::vector<float>& out) {
        const int beats = 4 * span.bars;
        for (int e = 0; e <= beats; ++e) {
          // Above 8 bars just the bar lines are drawn, so the grid does not crowd.
          if (e % 4 != 0 && beats > 32) continue;
          const float x = std::round(x_of(e * s.beat));
          seg_line(q, ImVec2(x + 0.5f, q0.y - kTickAbove), ImVec2(x + 0.5f, gy1 - kTickBelow),
                   e % 4 == 0 ? kBarLine : kBeatLine);
        }
        // Thirds of the bar height, which are the -40 and -20 dB levels on the 60 dB scale,
        // mirrored on both sides.
        for (const float f : {-2.0f / 3.0f, 2.0f / 3.0f, -1.0f / 3.0f, 1.0f / 3.0f}) {
          const float y = std::round(cy + f * H) + 0.5f;
          seg_line(q, ImVec2(gx0 + kClipInset, y), ImVec2(gx1 - kClipInset, y), kBeatLine);
        }
        seg_line(q, ImVec2(gx0 + kClipInset, cy), ImVec2(gx1 - kClipInset, cy), kBarLine);

        const std::vector<EchoRepeat> reps =
            echo_repeats(param_snapshot(ctx.store, kNames), s.b, s.rate, span.span_s);
        // Finds the closest spacing to size the bars so neighbours stay apart. It starts from the
        // delay time, which also covers a single repeat. Repeats at the same moment are skipped,
        // or the gap would be 0 and every bar would shrink to the narrowest.
        double gap = s.t;
        for (size_t i = 1; i < reps.size(); ++i) {
          const double d = reps[i].time - reps[i - 1].time;
          if (d > 1e-4) gap = std::min(gap, d);
        }
        const float w = std::clamp(kBarShare * (x_of(gap) - x_of(0.0)), kBarNarrowest, kBarWidest);
        // The dry sound at time 0, full height on both sides. It is not added to out, so the veil
        // leaves it uncovered.
        repeat_bar(H, cy, q, x_of(0.0), 0.0f, true, true, kDry, std::max(kDryShare * w, kBarNarrowest));
        const double wobble = s.v[10];
        for (const EchoRepeat& r : reps) {
          const uint32_t c = delay_repeat_colour(accent, s.style, s.t, s.low_cut, s.high_cut, r.pass);
          const float x = x_of(r.time);
          if (wobble > 0.01) {
            // Wobble shows as a faint wider bar that grows with each pass: at wobble 0.5, pass 2
            // adds 1.3 * 10 * 0.5 = 6.5 pixels. It is painted first so the real bar lies on top.
            const float halo = static_cast<float>((0.15 * r.pass + 1.0) * 10.0 * wobble) + w;
            repeat_bar(H, cy, q, x, r.level_db, r.left, r.right, premul_alpha(c, 45), halo);
          }
          const ImVec4 rect = repeat_bar(H, cy, q, x, r.level_db, r.left, r.right, c, w);
          // Five floats per bar, in the order and stride live_veil_and_meters reads; change both
          // together.
          out.insert(out.end(), {rect.x, rect.y, rect.z, rect.w, r.level_db});
        }
      });
}

// Live: the ducking veil over the tips and the two meters.
DelayLive live_veil_and_meters(const FxPanelArgs& args, Painter& p, const Tap* tap, const DelayGraph& g,
                               const std::vector<float>& bars) {
  const uint32_t accent = kAccent;
  const float cy = g.cy, H = g.H, gx1 = g.gx1;
  const ImVec2 q0 = g.q0, q1 = g.q1;
  DelayLive live;
  live.rd = tap ? tap->slot(1) : 0.0f;
  const float rd = live.rd;
  // Depths up to 0.2 dB are ignored, so a nearly idle ducker draws no veil and does not replace
  // the status text.
  live.ducking = args.live && tap && rd > 0.2f;
  if (live.ducking) {
    for (size_t i = 0; i + 4 < bars.size(); i += 5) {
      const float bx0 = bars[i], by0 = bars[i + 1], bx1 = bars[i + 2], by1 = bars[i + 3], level = bars[i + 4];
      // Must match the height formula in repeat_bar, or the veil misses the tips. With H 60, level
      // -12 and depth 6, the full bar is 48, the ducked one 42, and the veil covers the outer 6
      // pixels.
      const float full = std::max(std::clamp(level / 60.0f + 1.0f, 0.0f, 1.0f) * H, kBarLeast);
      const float ducked = std::max(std::clamp((level - rd) / 60.0f + 1.0f, 0.0f, 1.0f) * H, 0.0f);
      const float cut = std::max(full - ducked, 0.0f);
      // The half pixel margin leaves out a side that ends on the centre line, meaning it was not
      // drawn.
      if (by0 < cy - 0.5f) p.fill_rect(ImVec2(bx0, by0), ImVec2(bx1, by0 + cut), kVeil);
      if (by1 > cy + 0.5f) p.fill_rect(ImVec2(bx0, by1 - cut), ImVec2(bx1, by1), kVeil);
    }
  }
  // Both rings must exist before either meter is drawn: ring 0 fills the input meter, ring 1 the
  // wet one. A peak of -15 dB fills three quarters.
  if (args.live && tap && tap->ring_count() >= 2) {
    const float ph = q1.y - q0.y;
    for (int m = 0; m < 2; ++m) {
      const float x = m == 0 ? gx1 - kInputMeterRight : gx1 - kWetMeterRight;
      p.fill_rect(ImVec2(x, q0.y), ImVec2(x + kMeterWidth, q1.y), kMeterWell, kMeterRounding);
      const float fill =
          std::clamp(ring_peak_db(tap->ring(static_cast<size_t>(m))) / 60.0f + 1.0f, 0.0f, 1.0f);
      if (fill > 0.0f)
        p.fill_rect(ImVec2(x, q1.y - fill * ph), ImVec2(x + kMeterWidth, q1.y), m == 0 ? kInputMeter : accent,
                    kMeterRounding);
    }
  }
  return live;
}

// Time labels: every beat up to four bars, else every bar; then the side letters and the caption with the
// delay's summary and its decay or ducking.
void time_labels(Painter& p, const EditorFonts& fonts, const DelaySettings& s, const DelayGraph& g,
                 const DelayLive& live) {
  const uint32_t accent = kAccent;
  const float gx0 = g.gx0, gy1 = g.gy1, cy = g.cy, H = g.H;
  const double sync = s.sync, t = s.t, beat = s.beat, feedback = s.feedback, b = s.b;
  const float rd = live.rd;
  const bool ducking = live.ducking;
  ImFont* mono = mono_font(fonts, kLabelSize);
  for (int e = 0; e < 4 * g.span.bars; ++e) {
    if (g.span.bars > 4 && e % 4 != 0) continue;
    char label[16];
    // Beat 4 starts the second bar and reads "bar 2"; beat 6 is its third beat and reads "3".
    if (e % 4 == 0)
      std::snprintf(label, sizeof label, "bar %d", e / 4 + 1);
    else
      std::snprintf(label, sizeof label, "%d", e % 4 + 1);
    graph_label(p, mono, kLabelSize, ImVec2(g.x_of(e * beat) + kLabelInset, gy1 - kLabelRise), Align::Left,
                theme::kCaption, kBackground, label);
  }
  paint_caption(p, fonts, ImVec2(gx0 + kInset, cy - H + kSideLabelDrop), 0, "L", theme::kMuted);
  paint_caption(p, fonts, ImVec2(gx0 + kInset, cy + H - kSideLabelDrop), 0, "R", theme::kMuted);

  char summary[64], status[64];
  // Synced, the chosen note comes first and the played time after it, so the two can differ when
  // the device shortens a long note. Unsynced, the time leads and its length in beats is
  // approximate: 0.375 s at 120 BPM is 0.75 beats.
  if (sync > 0.0) {
    const std::string note = beats_label(sync);
    std::snprintf(summary, sizeof summary, "%s \xC2\xB7 %.0f ms", note.c_str(), t * 1000.0);
  } else {
    const std::string note = beats_label(t / beat);
    std::snprintf(summary, sizeof summary, "%.0f ms \xC2\xB7 \xE2\x89\x88 %s", t * 1000.0, note.c_str());
  }
  if (ducking) {
    std::snprintf(status, sizeof status, "ducking -%.0f dB", static_cast<double>(rd));
  } else {
    // Seconds until the repeats have dropped to a thousandth. Time 0.375 s with feedback 0.5 takes
    // about 9.97 repeats, shown as 3.7 s. Near zero feedback the single repeat's time is used,
    // which avoids the logarithm of zero.
    const double t60 = feedback > 0.001 ? t * std::log(0.001) / std::log(feedback) : t;
    std::snprintf(status, sizeof status, "%.0f BPM \xC2\xB7 -60 dB after %.1f s", b, t60);
  }
  // A short graph has no room for the caption, so the summary, tempo and decay are dropped and
  // just active ducking is written, inside the plot.
  if (!g.short_graph) {
    const CaptionItem item{summary, accent};
    space_caption(p, fonts, g.g0, g.g1, "REPEATS", std::span<const CaptionItem>(&item, 1), status,
                  ducking ? kDucking : theme::kMuted);
  } else if (ducking) {
    p.text(mono_font(fonts, kStatusSize), kStatusSize, g.q1.x - kStatusInset, g.q0.y + kStatusDrop,
           Align::Right, kDucking, status);
  }
}

void close_graph(Painter& p, const DelayGraph& g) {
  // Popped before the frame is drawn, because the inset clip would cut the frame's edge.
  p.list()->PopClipRect();
  scope_frame(p, g.g0, g.g1);
}

// Knob row: the tempo picker and TIME, FEEDBACK, MIX.
void knob_row(PanelContext& ctx, Painter& p, const DeviceSnapshot& snapshot, const SpaceLayout& layout,
              const DelaySettings& s) {
  const uint32_t accent = kAccent;
  const float kx0 = layout.knob_min.x, ky0 = layout.knob_min.y, kx1 = layout.knob_max.x,
              ky1 = layout.knob_max.y;
  const float kh = layout.kh;
  paint_caption(p, ctx.fonts, ImVec2(kx0 + kCaptionLeft, ky0 + kCaptionDrop), 0, "TEMPO SYNC",
                theme::kCaption);
  const float pw = std::min((kx1 - kx0) * (layout.wide ? kWidePickerShare : kNarrowPickerShare), kPickerMost);
  // The picker also receives the played time as a time_ms value in milliseconds, held between 1
  // and 2000; 0.375 s becomes 375.
  tempo_note_picker(ctx, ImVec2(kx0 + kPickerInset, ky0 + kPickerTop),
                    ImVec2(kx0 + kPickerInset + pw, ky1 - kPickerBottom), snapshot, "sync", kChoices, 4.0,
                    accent, ExtraWrite{"time_ms", std::clamp(s.t * 1000.0, 1.0, 2000.0)});
  const float start = kx0 + kPickerInset + pw + kPickerGap;
  const float q = std::min((kx1 - start) / 3.0f, kh + kKnobSpacing);
  // Centres three equal columns in the space right of the picker. With 300 pixels and columns of
  // 80, the knobs sit at 70, 150 and 230.
  const float first = start + ((kx1 - start) - 3.0f * q) / 2.0f + 0.5f * q;
  const float ky = ky0 + kKnobDrop + kh / 2.0f;
  // One knob position edits two parameters: note steps on sync while synced, a logarithmic time_ms
  // otherwise.
  if (s.sync > 0.0)
    nknob(ctx, first, ky, kh, snapshot, "sync", "TIME", accent, note_steps_of(kChoices, 4.0));
  else
    sknob(ctx, first, ky, kh, snapshot, "time_ms", "TIME", accent, KnobCurve::Logarithmic, delay_ms_text,
          true);
  sknob(ctx, first + q, ky, kh, snapshot, "feedback", "FEEDBACK", accent, KnobCurve::Linear,
        feedback_value_text, true);
  sknob(ctx, first + 2.0f * q, ky, kh, snapshot, "mix", "MIX", accent, KnobCurve::Linear, percent_text, true);
}

// Control row: seven small knobs.
void control_row(PanelContext& ctx, const DeviceSnapshot& snapshot, const SpaceLayout& layout) {
  const uint32_t accent = kAccent;
  struct Small {
    const char* name;
    const char* label;
    KnobCurve curve;
    KnobText text;
  };
  static constexpr Small kSmall[7] = {
      {"low_cut", "LOW CUT", KnobCurve::Logarithmic, hz_text},
      {"high_cut", "HIGH CUT", KnobCurve::Logarithmic, hz_text},
      {"feel", "FEEL", KnobCurve::Linear, feel_value_text},
      {"saturation", "DRIVE", KnobCurve::Linear, percent_text},
      {"wobble", "WOBBLE", KnobCurve::Linear, percent_text},
      {"duck", "DUCK", KnobCurve::Linear, percent_text},
      {"width", "WIDTH", KnobCurve::Linear, width_value_text},
  };
  const float cx0 = layout.control_min.x, cx1 = layout.control_max.x, ch = layout.ch;
  const float q2 = std::min((cx1 - cx0) / 7.0f, ch + kSmallSpacing);
  // Half a column in from the left end of a centred row of seven, so the fourth knob lands exactly
  // on the middle.
  const float first2 = (cx0 + cx1) / 2.0f - 3.5f * q2 + 0.5f * q2;
  const float cyk = layout.control_min.y + kKnobDrop + ch / 2.0f;
  for (int i = 0; i < 7; ++i)
    sknob(ctx, first2 + static_cast<float>(i) * q2, cyk, ch, snapshot, kSmall[i].name, kSmall[i].label,
          accent, kSmall[i].curve, kSmall[i].text, false);
}

}  // namespace

void delay_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap) {
  PanelContext& ctx = args.ctx;
  Painter p(ImGui::GetWindowDrawList());
  const DelaySettings s = read_settings(args);
  const SpaceLayout layout = space_layout(p, min, max);
  DelayGraph g = open_graph(p, layout);
  header_strip(ctx, snapshot, s, g);
  // Fills the plot area and span in g as well as returning the bars, so it must run before the
  // veil and the labels, and after header_strip has placed the strip.
  const std::vector<float>& bars = plot(ctx, p, snapshot, s, g);
  const DelayLive live = live_veil_and_meters(args, p, tap, g, bars);
  time_labels(p, ctx.fonts, s, g, live);
  // Ends the graph's clip before the knob rows, which lie outside it.
  close_graph(p, g);
  knob_row(ctx, p, snapshot, layout, s);
  control_row(ctx, snapshot, layout);
}

}  // namespace vq
