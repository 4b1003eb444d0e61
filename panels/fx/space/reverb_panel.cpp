// The reverb panel: the decay of the lows and the highs as level envelopes over time (from a model of the
// device's loops), with the early reflections, the pre-delay and the dry impulse; the live wet level as a
// meter and a dot on the envelope, the tail's movement; the algorithm choice and the reverb's knobs.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dsp/common/levels.h"
#include "engine/dsp/space/reverb.h"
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

using namespace space_style::graph;   // the graph's colours and figures, shared with the delay
using namespace space_style::reverb;  // the panel's own

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// The order is a contract: reverb_frame copies these values into ReverbFrame::v by position, and
// later code reads them by bare index, such as v[6] for algo, v[8] for predelay_sync and v[10] for
// mod_depth. The tempo sits right behind them in v[14], so a new name means moving the tempo and
// enlarging v.
constexpr std::array<std::string_view, 14> kNames = {
    "size",    "damping",       "predelay_ms", "low_cut",   "width",    "mix",   "algo",
    "decay_s", "predelay_sync", "high_cut",    "mod_depth", "mod_rate", "early", "duck"};

const std::array<NoteChoice, 5> kPreChoices = {
    {{0.0, "Free"}, {0.0625, "1/64"}, {0.125, "1/32"}, {0.25, "1/16"}, {0.5, "1/8"}}};

double map_value(const ParamMap& m, std::string_view name, double fallback) {
  const auto it = m.find(name);
  return it == m.end() ? fallback : it->second;
}

// The negated comparison sends NaN to 0 along with zero and negative values, before the cast to
// int. Other values go to the nearest algorithm, so 0.4 gives 0, 2.6 gives 3 and 7 gives 5.
int algo_of(double v) {
  const float f = static_cast<float>(v);
  if (!(f > 0.0f)) return 0;
  return std::clamp(static_cast<int>(std::round(f)), 0, 5);
}

// Maps the size knob to a factor on the loop, onset and early reflection times: 0 gives 0.5, the
// default 0.6 gives 1.1 and 1 gives 1.5.
float size_scale(double size) { return static_cast<float>(std::clamp(size, 0.0, 1.0)) + 0.5f; }

// The gain of the loops' one-pole low-pass with coefficient q at f.
float lowpass_gain(float q, float f, float sr) {
  // The frequency is held between 1 Hz and just under half the sample rate, so a plot frequency
  // above the range of a low rate still gives a meaningful gain.
  const float fc = std::min(0.49f * sr, std::max(1.0f, f));
  const float w = kTwoPi * fc / sr;
  // The magnitude of (1 - q) / (1 - q z^-1). It is 1 near zero frequency whatever q is, and 1 at
  // every frequency when q is 0. q has to stay below 1, or the numerator vanishes.
  return (1.0f - q) / std::sqrt(q * q + 1.0f - 2.0f * q * std::cos(w));
}

std::string seconds_text(double v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, v < 10.0 ? "%.1f s" : "%.0f s", v);
  return buf;
}

// With fewer than two rings there is no wet level to read, and -140 dB lies far under the plot's
// -60 dB floor, so the meter stays empty and no dot is drawn.
float wet_level_db(const Tap& tap) { return tap.ring_count() < 2 ? -140.0f : ring_peak_db(tap.ring(1)); }

}  // namespace

// Only the delay networks 1 to 5 have figures; 0 is clamped to 1, so callers must handle the
// classic algorithm themselves before they ask.
ReverbFigures reverb_figures(int algo) {
  const ReverbAlgoFigures f = reverb_algo_figures(static_cast<uint32_t>(std::clamp(algo, 1, 5)));
  float sum = 0.0f;
  for (const float d : f.line_ms) sum += d;
  // The onset counts the first delay line twice and adds every diffuser's time. It is a base in
  // milliseconds that callers still multiply by size_scale.
  float onset = 2.0f * f.line_ms[0];
  for (const float d : f.diffuser_ms) onset += d;
  // The divisor is fixed, so the first figure is a mean only as long as line_ms has eight entries.
  return {sum / 8.0f + f.extra_loop_ms, onset, f.early_level, f.tap_ms, f.tap_gain};
}

// Answers the time in seconds the tail takes to fall by 60 dB at hz. Both branches find the gain
// of one trip round the loop at that frequency and the trip's duration, and convert the pair. In
// the classic branch the size knob sets the loop gain, hence the decay; in the networks decay_s
// sets it and size only changes the loop length, which rt60_gain makes up for.
float reverb_decay_at(const ParamMap& m, float sr, float hz) {
  const int n = algo_of(map_value(m, "algo", 0.0));
  const float size = static_cast<float>(map_value(m, "size", 0.6));
  const float damping = static_cast<float>(map_value(m, "damping", 0.4));
  if (n == 0) {
    // Size 0 to 1 gives a loop gain from 0.7 to 0.98; the default 0.6 gives 0.868.
    const float g = std::clamp(size, 0.0f, 1.0f) * 0.28f + 0.7f;
    const float q = std::clamp(damping, 0.0f, 1.0f) * 0.4f;
    const float mm = std::clamp(lowpass_gain(q, hz, sr) * g, 0.001f, 0.9995f);
    // The sample rate cancels out, leaving a loop of about 31.2 ms at any rate. The rate still
    // matters to the result through lowpass_gain.
    const float lp = (1378.0f * sr / 44100.0f) / sr;
    return rt60_of_gain(lp, mm);
  }
  const float T = std::max(static_cast<float>(map_value(m, "decay_s", 1.8)), 0.05f);
  const float lp = reverb_figures(n).mean_loop_ms * size_scale(size) * 0.001f;
  const float g = rt60_gain(lp, T);
  float q = 0.0f;
  // Below this damping q stays 0, which makes the loop filter flat, and the solution further down
  // is skipped.
  if (!(damping < 0.001f)) {
    // The factor 1 - 0.85 * damping is the share of T that the decay keeps at the reference
    // frequency: damping 0.4 gives 0.66, so 1.8 s becomes about 1.19 s there. The exponent is the
    // base-10 logarithm of the extra loss per trip that the filter must add to g to shorten the
    // decay that much.
    const float e = (1.0f / (1.0f - 0.85f * std::min(damping, 1.0f)) - 1.0f) * (-3.0f * lp * sr) / (T * sr);
    // Keeping r below 1 keeps B above zero, and B is the divisor when q is worked out.
    const float r = std::clamp(std::pow(10.0f, e), 1e-4f, 0.99999f);
    // The reference frequency is 8 kHz, or 0.45 of the sample rate where that is lower.
    const float c = std::cos(std::min(0.45f * sr, 8000.0f) * kTwoPi / sr);
    const float A = 1.0f - c * r * r, B = 1.0f - r * r;
    // Setting the low-pass gain equal to r gives the quadratic B q² - 2 A q + B = 0. Its roots
    // multiply to 1, so the smaller one, taken here, is the stable coefficient. The inner max
    // keeps rounding from putting a negative number under the root.
    q = std::clamp((A - std::sqrt(std::max(A * A - B * B, 0.0f))) / B, 0.0f, 0.999f);
  }
  // The gain must lie strictly between 0 and 1: a logarithm of 0 is infinite, and a gain of 1
  // would never decay.
  const float mm = std::clamp(g * lowpass_gain(q, hz, sr), 1e-6f, 0.99999f);
  return rt60_of_gain(lp, mm);
}

// Gives 91 points in screen coordinates: index 0 on the floor at the end of the pre-delay, 1 to 10
// the build-up, 11 to 90 the decay. live_overlay relies on these indices, so a different number of
// steps here needs the same change there. Times past T collect on the right edge and levels under
// -60 dB on the floor.
std::vector<ImVec2> reverb_envelope_points(ImVec2 p0, ImVec2 p1, float T, float pd, float onset,
                                           float peak_db, float rt) {
  const auto x = [&](float t) { return p0.x + (p1.x - p0.x) * std::clamp(t / T, 0.0f, 1.0f); };
  const auto y = [&](float l) { return p0.y + (p1.y - p0.y) * std::clamp(l / -60.0f, 0.0f, 1.0f); };
  std::vector<ImVec2> pts;
  pts.reserve(91);
  pts.emplace_back(x(pd), p1.y);
  for (int i = 1; i <= 10; ++i) {
    const float d = static_cast<float>(i) / 10.0f;
    const float u = 1.0f - d;
    // The rise is steep first and flattens towards the peak. Halfway, with u = 0.5 and a peak of
    // -3 dB, the level is -60 + 57 * 0.875, about -10 dB; at i = 10 it reaches the peak exactly.
    pts.emplace_back(x(pd + d * onset), y(-60.0f + (peak_db + 60.0f) * (1.0f - u * u * u)));
  }
  const float R = std::max(rt, 0.02f);
  for (int j = 1; j <= 80; ++j) {
    const float f = static_cast<float>(j) / 80.0f;
    // A steady decay is a straight line in decibels: 60 dB down over R, so a peak of -3 dB ends at
    // -63 and is held at the floor.
    pts.emplace_back(x(pd + onset + f * R), y(peak_db - 60.0f * f));
  }
  return pts;
}

// Picks the shortest listed length that holds the low decay plus 15 percent and the pre-delay. A
// decay of 1.8 s with 0.02 s pre-delay needs 2.09 s, giving a 2.5 s axis with a line each 0.5 s. A
// need above 100 s gets 120 s, and whatever runs past that is pressed onto the right edge.
ReverbAxis reverb_axis(float rt_low, float pd) {
  // Must stay in ascending order, because the search stops at the first length that fits.
  static constexpr float kLengths[] = {0.5f, 0.75f, 1,  1.25f, 1.5f, 2,  2.5f, 3,  4,  5,  6,  8,
                                       10,   12,    15, 20,    25,   30, 40,   50, 60, 80, 100};
  const float need = 1.15f * rt_low + pd;
  float T = 120.0f;
  for (const float l : kLengths)
    if (l >= need) {
      T = l;
      break;
    }
  const float step = T <= 1    ? 0.1f
                     : T <= 2  ? 0.25f
                     : T <= 4  ? 0.5f
                     : T <= 10 ? 1.0f
                     : T <= 30 ? 5.0f
                     : T <= 60 ? 10.0f
                               : 20.0f;
  return {T, step};
}

namespace {

// What the stages of one reverb frame read: the layout, the knob values and the plot's corners.
struct ReverbFrame {
  // The references, the tempo and the sample rate are filled by position in reverb_frame, so their
  // order here must match that initialiser. The frame only borrows the referenced objects and must
  // not outlive the panel call.
  FxPanelArgs& args;
  PanelContext& ctx;
  Painter& p;
  const SpaceLayout& layout;
  const DeviceSnapshot& snapshot;
  double b;  // the tempo
  float sr;
  std::array<double, 15> v{};  // the kNames values, then the tempo (at least 20)
  int a = 0;                   // the algorithm, 0 for the classic one
  ImVec2 g0{}, g1{};           // the graph
  bool tall = false;
  ImVec2 P0{}, P1{};  // the plot inside it
};

// The numbers kept with the decay picture, and the plot's axes over them.
struct DecayReading {
  // A reference to the numbers kept with the picture, not a copy, so a reading is for use within
  // the frame that made it.
  const std::vector<float>& kept;  // (RT low, RT high), (pre-delay, 0), the low envelope's points
  float rt_low, rt_high, pd;
  // Counts pairs of floats, including the two pairs ahead of the points. A full picture has 93
  // entries for 91 points, which is why loops over the envelope test i + 2 < entries.
  size_t entries;
  ReverbAxis axis;
  ImVec2 P0, P1;

  float x(float t) const { return P0.x + (P1.x - P0.x) * std::clamp(t / axis.T, 0.0f, 1.0f); }
  float y(float l) const { return P0.y + (P1.y - P0.y) * std::clamp(l / -60.0f, 0.0f, 1.0f); }
  // Does no bounds check; the caller keeps i + 2 below entries. The offset of 4 skips the two
  // leading pairs.
  ImVec2 envelope(size_t i) const { return ImVec2(kept[4 + 2 * i], kept[5 + 2 * i]); }
};

ReverbFrame reverb_frame(FxPanelArgs& args, Painter& p, const SpaceLayout& layout,
                         const DeviceSnapshot& snapshot) {
  ReverbFrame f{args,
                args.ctx,
                p,
                layout,
                snapshot,
                args_tempo(args),
                args.project ? static_cast<float>(args.project->sample_rate) : 48000.0f};
  for (size_t i = 0; i < kNames.size(); ++i) f.v[i] = param_value(f.ctx.store, kNames[i]);
  // Slow or missing tempos count as 20, the same floor decay_picture uses when it turns beats into
  // seconds, so the picture's key and its contents agree.
  f.v[14] = std::max(f.b, 20.0);
  f.a = algo_of(f.v[6]);
  f.g0 = layout.graph_min;
  f.g1 = layout.graph_max;
  // A low graph uses tighter spacing here, and in decay_labels it also drops the level labels and
  // shortens the caption.
  f.tall = f.g1.y - f.g0.y >= kTallFrom;
  const float off = f.tall ? kStripDrop : kShortStripDrop, vv = f.tall ? kPlotGap : kShortPlotGap;
  f.P0 = ImVec2(f.g0.x + kPlotLeft, f.g0.y + off + kStripHeight + vv);
  f.P1 = ImVec2(f.g1.x - kPlotRight, f.g1.y - kPlotBottom);
  return f;
}

// The algorithm strip: the five delay networks, then the classic one.
void algorithm_strip(const ReverbFrame& f) {
  PanelContext& ctx = f.ctx;
  const float gx0 = f.g0.x, gy0 = f.g0.y, gx1 = f.g1.x;
  const float off = f.tall ? kStripDrop : kShortStripDrop;
  static const std::array<std::string, 6> kAlgos = {"Plate", "Hall", "Room", "Chamber", "Space", "Classic"};
  // The strip's order differs from the parameter's: segments 0 to 4 stand for algorithms 1 to 5,
  // and the last one, 5, for algorithm 0. The shift is made here for the highlight and undone on a
  // click, so picking Hall, segment 1, writes 2 and picking Classic writes 0.
  if (const std::optional<size_t> pick =
          segmented(ctx, ImVec2(gx0 + kInset, gy0 + off), ImVec2(gx1 - kInset, gy0 + off + kStripHeight),
                    widget_id("verb_algo", f.snapshot.track.c_str(), "algo"), kAlgos,
                    f.a >= 1 ? static_cast<size_t>(f.a - 1) : 5u, kAccent)) {
    Json obj = Json::object();
    obj["algo"] = *pick < 5 ? static_cast<double>(*pick + 1) : 0.0;
    apply_json_params(ctx, std::move(obj), std::nullopt);
  }
}

// The decay picture: grid, the envelopes of the lows and the highs, the early reflections, the dry impulse
// and the pre-delay bracket. The decay depends on the sample rate too, so a new rate draws a new picture.
DecayReading decay_picture(const ReverbFrame& f) {
  PanelContext& ctx = f.ctx;
  Painter& p = f.p;
  const EditorFonts& fonts = ctx.fonts;
  const DeviceSnapshot& snapshot = f.snapshot;
  const uint32_t accent = kAccent;
  const double b = f.b;
  const float sr = f.sr;
  const int a = f.a;
  const ImVec2 P0 = f.P0, P1 = f.P1;
  const float gx0 = f.g0.x, gx1 = f.g1.x, gy1 = f.g1.y;
  // The key has to cover whatever the callback below draws from: the knob values and tempo in v,
  // the graph's corners and the sample rate, passed as its exact bits. An input left out would
  // leave an old picture on screen when it changes.
  const uint64_t key = space_picture_key(f.v, f.g0, f.g1, std::bit_cast<uint32_t>(sr));
  // The callback paints into q, not p, and puts the numbers that later stages need into out, so
  // they stay available with the kept picture.
  const std::vector<float>& kept =
      cached_picture(p, fonts, hash_label(snapshot.track, 1), key, [&](Painter& q, std::vector<float>& out) {
        const ParamMap m = param_snapshot(ctx.store, kNames);
        // 250 Hz stands for the lows and 6 kHz for the highs; the two curves differ only in these
        // decay times.
        const float rt_low = reverb_decay_at(m, sr, 250.0f), rt_high = reverb_decay_at(m, sr, 6000.0f);
        const double bb = std::max(b, 20.0);
        // A synced pre-delay takes precedence over the one in milliseconds. The value in beats
        // times 60 / tempo gives seconds: 0.25 at 120 is 0.125 s.
        const float pd = map_value(m, "predelay_sync", 0.0) > 0.0
                             ? static_cast<float>(map_value(m, "predelay_sync", 0.0) * 60.0 / bb)
                             : static_cast<float>(map_value(m, "predelay_ms", 20.0) * 0.001);
        const ReverbAxis axis = reverb_axis(rt_low, pd);
        const auto x = [&](float t) { return P0.x + (P1.x - P0.x) * std::clamp(t / axis.T, 0.0f, 1.0f); };
        const auto y = [&](float l) { return P0.y + (P1.y - P0.y) * std::clamp(l / -60.0f, 0.0f, 1.0f); };
        // The small margin keeps rounding in the repeated addition from adding a line at the very
        // end of the axis. decay_labels runs the same loop, so the labels fall on these lines.
        for (float t = 0.0f; t < axis.T - 0.001f; t += axis.step) {
          // Rounding and adding half a pixel centres the thin line on one pixel column instead of
          // smearing it over two.
          const float xt = std::round(x(t)) + 0.5f;
          seg_line(q, ImVec2(xt, P0.y - kTickAbove), ImVec2(xt, gy1 - kTickBelow), kGrid);
        }
        // The thirds of the plot's height are -20, -40 and -60 dB. Inside this loop f is the
        // fraction and hides the frame of that name.
        for (const float f : {1.0f / 3.0f, 2.0f / 3.0f, 1.0f}) {
          const float yf = std::round(P0.y + (P1.y - P0.y) * f) + 0.5f;
          seg_line(q, ImVec2(gx0 + kClipInset, yf), ImVec2(gx1 - kClipInset, yf), kGrid);
        }
        const double size = map_value(m, "size", 0.6);
        // The classic algorithm has no network figures, so its build-up is a fixed 30 ms.
        const float onset = a >= 1 ? reverb_figures(a).onset_base_ms * size_scale(size) * 0.001f : 0.03f;
        const std::vector<ImVec2> lows = reverb_envelope_points(P0, P1, axis.T, pd, onset, -3.0f, rt_low);
        const std::vector<ImVec2> highs = reverb_envelope_points(P0, P1, axis.T, pd, onset, -3.0f, rt_high);

        // The fill under the lows, stronger where the level is higher.
        ImDrawList* l = q.list();
        const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
        const uint32_t bottom = straight_alpha(premul_alpha(accent, 7));
        // ImGui needs the reserved counts to match what is written: two vertices for each point
        // and six indices for each gap, so 182 and 540 for 91 points.
        l->PrimReserve(static_cast<int>((lows.size() - 1) * 6), static_cast<int>(lows.size() * 2));
        // Read after the reservation, which may start a new vertex range and reset this index, and
        // before the writes, which advance it.
        const unsigned int base = l->_VtxCurrentIdx;
        for (const ImVec2& pt : lows) {
          const float level = std::clamp((P1.y - pt.y) / (P1.y - P0.y), 0.0f, 1.0f);
          // Opacity runs from 5 percent at the floor to 27 percent at 0 dB. At the -3 dB peak the
          // level is 0.95, which gives an alpha of 66.
          const float alpha = std::clamp((level * 0.22f + 0.05f) * 255.0f, 0.0f, 255.0f);
          l->PrimWriteVtx(pt, uv, straight_alpha(premul_alpha(accent, static_cast<uint32_t>(alpha))));
          l->PrimWriteVtx(ImVec2(pt.x, P1.y), uv, bottom);
        }
        for (unsigned int i = 1; i < lows.size(); ++i) {
          // Vertices alternate between curve and floor, so each point owns an even and an odd one.
          // Two triangles fill the strip between a point and the one before it.
          const auto pa = static_cast<ImDrawIdx>(base + 2 * (i - 1)), qa = static_cast<ImDrawIdx>(pa + 1);
          const auto aa = static_cast<ImDrawIdx>(base + 2 * i), bb2 = static_cast<ImDrawIdx>(aa + 1);
          for (const ImDrawIdx k : {pa, qa, aa, qa, bb2, aa}) l->PrimWriteIdx(k);
        }

        if (a >= 1) {
          const ReverbFigures fig = reverb_figures(a);
          // The marks reach full strength at half the knob's range: early 0.25 gives half the
          // level, and 0.5 and above give all of it.
          const float e =
              std::min(2.0f * static_cast<float>(map_value(m, "early", 0.5)), 1.0f) * fig.early_level;
          if (e > 0.0f) {
            const uint32_t mark = lift_color(accent, 0.35f);
            for (size_t i = 0; i < fig.tap_ms.size(); ++i) {
              // Taps without gain are left out, except the first, which is drawn regardless.
              if (i > 0 && !(fig.tap_gain[i] > 0.0f)) continue;
              const float te = fig.tap_ms[i] * size_scale(size) * 0.001f;
              // The small floor keeps the logarithm finite at zero gain. The mark itself starts no
              // lower than -59 dB, so a faint reflection still shows as a short stub.
              const float le = gain_to_db_log10(fig.tap_gain[i] * e, 1e-9f);
              const float xe = x(te + pd);
              seg_line(q, ImVec2(xe, y(std::max(le, -59.0f))), ImVec2(xe, P1.y), mark, kEarlyWidth);
            }
          }
        }
        // The highs go first so that the line of the lows stays on top where the two run close
        // together.
        l->AddPolyline(highs.data(), static_cast<int>(highs.size()), straight_alpha(kHigh), ImDrawFlags_None,
                       kHighWidth);
        l->AddPolyline(lows.data(), static_cast<int>(lows.size()), straight_alpha(accent), ImDrawFlags_None,
                       kLowWidth);
        seg_line(q, ImVec2(x(0.0f), P1.y), ImVec2(x(0.0f), P0.y), kDry, kDryWidth);
        if (pd > 0.002f) {
          seg_line(q, ImVec2(x(0.0f), P1.y - kBracketRise), ImVec2(x(pd), P1.y - kBracketRise), kBracket);
          seg_line(q, ImVec2(x(pd), P1.y - (kBracketRise + kBracketTick)),
                   ImVec2(x(pd), P1.y - (kBracketRise - kBracketTick)), kBracket);
        }
        out.reserve(4 + 2 * lows.size());
        // The trailing zero pads the pre-delay to a full pair, so the points begin at index 4,
        // where DecayReading::envelope looks for them.
        out.insert(out.end(), {rt_low, rt_high, pd, 0.0f});
        for (const ImVec2& pt : lows) out.insert(out.end(), {pt.x, pt.y});
      });
  const float rt_low = kept.size() >= 4 ? kept[0] : 0.0f, rt_high = kept.size() >= 4 ? kept[1] : 0.0f;
  const float pd = kept.size() >= 4 ? kept[2] : 0.0f;
  // The axis is worked out again from the kept numbers; being the same floats, they give the same
  // axis the picture was drawn with.
  return DecayReading{kept, rt_low, rt_high, pd, kept.size() / 2, reverb_axis(rt_low, pd), P0, P1};
}

// The live wet level as a meter, the tail's movement and the level's dot on the envelope; answers the
// ducking readout (0 when not live).
float live_overlay(const ReverbFrame& f, const DecayReading& reading, const Tap* tap, bool live) {
  Painter& p = f.p;
  const uint32_t accent = kAccent;
  const ImVec2 P0 = f.P0, P1 = f.P1;
  const float gx1 = f.g1.x;
  const int a = f.a;
  const size_t entries = reading.entries;
  const auto y = [&](float l) { return reading.y(l); };
  const auto envelope = [&](size_t i) { return reading.envelope(i); };
  float ducking = 0.0f;
  // The tap is read only inside this branch; the caller sets live only when the tap is not null.
  if (live) {
    ducking = tap->slot(0);
    const float L = wet_level_db(*tap);
    p.fill_rect(ImVec2(gx1 - kMeterLeft, P0.y), ImVec2(gx1 - kMeterRight, P1.y), kMeterWell, kMeterRounding);
    // The bar grows up from the floor: -60 dB or less leaves it empty, -15 fills three quarters
    // and 0 dB or more fills it.
    p.fill_rect(ImVec2(gx1 - kMeterLeft, y(std::min(std::max(L, -60.0f), 0.0f))),
                ImVec2(gx1 - kMeterRight, P1.y), accent, kMeterRounding);
    const float d = a == 0 ? 0.0f : static_cast<float>(f.v[10]);
    // Movement has no part in the classic algorithm, so d is 0 there. More than 14 entries
    // guarantees at least two decay points, enough for a line.
    if (d > 0.01f && entries > 14) {
      const float phi = kTwoPi * tap->slot(1);
      std::array<ImVec2, 80> moved;
      size_t n = 0;
      // Indices 11 to 90 are the 80 decay points, exactly the size of moved; the upper bound keeps
      // the writes inside the array.
      for (size_t i = 11; i <= 90 && i + 2 < entries; ++i, ++n) {
        const ImVec2 pt = envelope(i);
        // Slot 1 is a phase in turns, which phi converts to radians, so the ripple travels as it
        // advances. At 0.45 radians a point, one wave spans about 14 points, and its height
        // follows the movement knob.
        moved[n] = ImVec2(pt.x, pt.y + kMovementSwing * d * std::sin(phi + 0.45f * static_cast<float>(n)));
      }
      if (n >= 2)
        p.list()->AddPolyline(moved.data(), static_cast<int>(n), straight_alpha(kMovement), ImDrawFlags_None,
                              kMovementWidth);
    }
    if (L > -59.0f && entries >= 13) {
      const float yl = y(L);
      // Starting at 11 skips the build-up, which crosses the same level earlier. Screen y grows
      // downwards, so the first point with y at or past yl is where the decay has fallen to the
      // live level: with the peak at -3 dB, a level of -20 dB stops at index 33. Without the
      // break, a dot would appear at each later point too.
      for (size_t i = 11; i + 2 < entries; ++i) {
        const ImVec2 pt = envelope(i);
        if (pt.y >= yl) {
          p.list()->AddCircleFilled(ImVec2(pt.x, yl), kDotRadius, straight_alpha(kDotFill), kDotSegments);
          p.list()->AddCircle(ImVec2(pt.x, yl), kDotRadius, kDotRing, kDotSegments, kDotOutline);
          break;
        }
      }
    }
  }
  return ducking;
}

// The time and level labels and the caption with both decay times and the status.
void decay_labels(const ReverbFrame& f, const DecayReading& d, bool live, float ducking) {
  Painter& p = f.p;
  const EditorFonts& fonts = f.ctx.fonts;
  const uint32_t accent = kAccent;
  const ImVec2 g0 = f.g0, g1 = f.g1, P0 = f.P0, P1 = f.P1;
  const float gy1 = g1.y;
  const bool tall = f.tall;
  const ReverbAxis axis = d.axis;
  const float pd = d.pd, rt_low = d.rt_low, rt_high = d.rt_high;
  const auto x = [&](float t) { return d.x(t); };
  const auto y = [&](float l) { return d.y(l); };
  ImFont* mono = mono_font(fonts, kLabelSize);
  for (float t = 0.0f; t < axis.T - 0.001f; t += axis.step) {
    char label[16];
    std::snprintf(label, sizeof label, axis.step < 1.0f ? "%.1f s" : "%.0f s", static_cast<double>(t));
    graph_label(p, mono, kLabelSize, ImVec2(x(t) + kLabelInset, gy1 - kLabelRise), Align::Left, kGrey,
                kBackground, label);
  }
  if (tall) {
    for (const float level : {-20.0f, -40.0f}) {
      char label[8];
      std::snprintf(label, sizeof label, "%.0f", static_cast<double>(level));
      graph_label(p, mono, kLabelSize, ImVec2(P1.x - kLevelInset, y(level) - kLevelRise), Align::Right, kGrey,
                  kBackground, label);
    }
  }
  // Reductions up to 0.3 dB do not count as ducking, so the status then keeps showing the
  // pre-delay.
  const bool ducked = live && ducking > 0.3f;
  char status[40];
  if (ducked)
    std::snprintf(status, sizeof status, "ducking -%.0f dB", static_cast<double>(ducking));
  else
    std::snprintf(status, sizeof status, "pre-delay %.0f ms", static_cast<double>(pd) * 1000.0);
  const std::string lows_s = seconds_text(rt_low), highs_s = seconds_text(rt_high);
  char lows[24], highs[24];
  if (tall) {
    std::snprintf(lows, sizeof lows, "LOWS %s", lows_s.c_str());
    std::snprintf(highs, sizeof highs, "HIGHS %s", highs_s.c_str());
    // The items are built on the local buffers above, which must stay in scope until the caption
    // is drawn.
    const CaptionItem items[2] = {{lows, accent}, {highs, kHigh}};
    space_caption(p, fonts, g0, g1, "DECAY", items, status, ducked ? kDucking : theme::kMuted);
  } else {
    std::snprintf(lows, sizeof lows, "lows %s", lows_s.c_str());
    std::snprintf(highs, sizeof highs, "highs %s", highs_s.c_str());
    ImFont* m9 = mono_font(fonts, kStatusSize);
    // The highs are drawn first although they stand on the right, because the left edge of their
    // text decides where the lows end.
    const ImVec4 hr =
        p.text(m9, kStatusSize, P1.x - kStatusInset, P0.y + kStatusDrop, Align::Right, kHigh, highs);
    p.text(m9, kStatusSize, hr.x - kShortGap, P0.y + kStatusDrop, Align::Right, accent, lows);
  }
}

// The knob row: decay, pre-delay and mix, then the pre-delay note picker.
void main_knobs(const ReverbFrame& f, float pd) {
  PanelContext& ctx = f.ctx;
  Painter& p = f.p;
  const EditorFonts& fonts = ctx.fonts;
  const SpaceLayout& layout = f.layout;
  const DeviceSnapshot& snapshot = f.snapshot;
  const uint32_t accent = kAccent;
  const int a = f.a;
  const double predelay_sync = f.v[8];
  const float kx0 = layout.knob_min.x, ky0 = layout.knob_min.y, kx1 = layout.knob_max.x,
              ky1 = layout.knob_max.y;
  const float kh = layout.kh;
  // The note picker takes its share of the row first, up to a limit, and the three knobs divide
  // what is left.
  const float pw = std::min((kx1 - kx0) * (layout.wide ? kWidePickerShare : kNarrowPickerShare), kPickerMost);
  const float share = (kx1 - kx0 - pw - kKnobRoom) / 3.0f;
  // The cap keeps the knobs close together on a wide row instead of spreading them over it.
  const float slot = std::isnan(kKnobSpacing + kh) ? share : std::min(share, kKnobSpacing + kh);
  const float ky = ky0 + kh / 2.0f + kKnobDrop;
  const auto kx = [&](int j) { return kx0 + kKnobInset + (static_cast<float>(j) + 0.5f) * slot; };
  // The first knob edits whichever parameter sets the decay in reverb_decay_at: decay_s for the
  // networks, size for the classic algorithm. In the classic case size therefore appears here and
  // again in the control row.
  if (a >= 1)
    sknob(ctx, kx(0), ky, kh, snapshot, "decay_s", "DECAY", accent, KnobCurve::Logarithmic, seconds_text,
          true);
  else
    sknob(ctx, kx(0), ky, kh, snapshot, "size", "DECAY (SIZE)", accent, KnobCurve::Linear, percent_text,
          true);
  // With sync on, the knob steps through the note values; otherwise it sets milliseconds. Both
  // stand in the same slot, so switching does not move the row.
  if (predelay_sync > 0.0)
    nknob(ctx, kx(1), ky, kh, snapshot, "predelay_sync", "PRE-DELAY", accent,
          note_steps_of(kPreChoices, 1.0));
  else
    sknob(ctx, kx(1), ky, kh, snapshot, "predelay_ms", "PRE-DELAY", accent, KnobCurve::Squared, delay_ms_text,
          true);
  sknob(ctx, kx(2), ky, kh, snapshot, "mix", "MIX", accent, KnobCurve::Linear, percent_text, true);
  paint_caption(p, fonts, ImVec2(kx0 + 3.0f * slot + kCaptionLeft, ky0 + kCaptionDrop), 0, "PRE-DELAY SYNC",
                theme::kCaption);
  // The extra write carries the pre-delay now in effect, in milliseconds and limited to 500. An
  // eighth at 40 beats per minute is 750 ms, so it is passed as 500.
  tempo_note_picker(ctx, ImVec2(kx0 + 3.0f * slot + kPickerLeft, ky0 + kPickerTop),
                    ImVec2(kx1 - kPickerRight, ky1 - kPickerBottom), snapshot, "predelay_sync", kPreChoices,
                    1.0, accent,
                    ExtraWrite{"predelay_ms", std::clamp(static_cast<double>(pd) * 1000.0, 0.0, 500.0)});
}

// The control row: nine tone and space knobs.
void control_knobs(const ReverbFrame& f) {
  PanelContext& ctx = f.ctx;
  const SpaceLayout& layout = f.layout;
  const DeviceSnapshot& snapshot = f.snapshot;
  const uint32_t accent = kAccent;
  const int a = f.a;
  struct Small {
    const char* name;
    const char* label;
    const char* short_label;
    KnobCurve curve;
    KnobText text;
    // Only turns the knob grey under the classic algorithm; the knob is still drawn through the
    // same call and keeps its place in the row.
    bool classic_unused;
  };
  static constexpr Small kSmall[9] = {
      {"size", "SIZE", "SIZE", KnobCurve::Linear, percent_text, false},
      {"damping", "DAMPING", "DAMP", KnobCurve::Linear, percent_text, false},
      {"low_cut", "LOW CUT", "LO CUT", KnobCurve::Logarithmic, hz_text, false},
      {"high_cut", "HIGH CUT", "HI CUT", KnobCurve::Logarithmic, hz_text, false},
      {"mod_depth", "MOVEMENT", "MOVE", KnobCurve::Linear, percent_text, true},
      {"mod_rate", "SPEED", "SPEED", KnobCurve::Logarithmic, reverb_rate_text, true},
      {"early", "EARLY", "EARLY", KnobCurve::Linear, reverb_early_text, true},
      {"width", "WIDTH", "WIDTH", KnobCurve::Linear, reverb_width_text, false},
      {"duck", "DUCK", "DUCK", KnobCurve::Linear, percent_text, false},
  };
  const float cx0 = layout.control_min.x, cx1 = layout.control_max.x, ch = layout.ch;
  const float w9 = (cx1 - cx0) / 9.0f;
  const bool short_labels = w9 < kShortLabelsBelow;
  const float slot2 = std::isnan(kSmallSpacing + ch) ? w9 : std::min(w9, kSmallSpacing + ch);
  // Half of nine slots to the left of the middle, so the row stays centred when the slots are
  // narrower than the space allows. The nine is also built into w9, the table's size and the loop.
  const float start = (cx0 + cx1) / 2.0f - 4.5f * slot2;
  const float y2 = layout.control_min.y + ch / 2.0f + kKnobDrop;
  for (int j = 0; j < 9; ++j) {
    const Small& k = kSmall[j];
    sknob(ctx, start + (static_cast<float>(j) + 0.5f) * slot2, y2, ch, snapshot, k.name,
          short_labels ? k.short_label : k.label, a == 0 && k.classic_unused ? kGrey : accent, k.curve,
          k.text, false);
  }
}

}  // namespace

// Paints back to front: background, strip, kept picture, live overlay, labels, then the frame and
// the knobs. decay_picture must run before the overlay, the labels and main_knobs, since all three
// take its numbers.
void reverb_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap) {
  Painter p(ImGui::GetWindowDrawList());
  const SpaceLayout layout = space_layout(p, min, max);
  const ReverbFrame f = reverb_frame(args, p, layout, snapshot);
  p.fill_rect(f.g0, f.g1, kBackground, kRounding);
  algorithm_strip(f);
  const DecayReading d = decay_picture(f);
  // Keeps the rippling line, the dot and the labels inside the graph. The matching pop comes
  // before the frame is drawn, so the inset does not cut the frame's edge.
  p.list()->PushClipRect(ImVec2(f.g0.x + kClipInset, f.g0.y + kClipInset),
                         ImVec2(f.g1.x - kClipInset, f.g1.y - kClipInset), true);
  const bool live = tap && args.live;
  const float ducking = live_overlay(f, d, tap, live);
  decay_labels(f, d, live, ducking);
  p.list()->PopClipRect();
  scope_frame(p, f.g0, f.g1);
  main_knobs(f, d.pd);
  control_knobs(f);
}

}  // namespace vq
