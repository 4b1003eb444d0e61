// The Pellam panel. Index of sections:
// [SECTION] Reading the meter   (the Tap snapshot, smoothing, history)
// [SECTION] Advice              (the WHAT STANDS OUT lines)
// [SECTION] Drawing helpers     (cards, bars, log axis)
// [SECTION] Header and compare row (A/B, Start over, genre menu, reference chips, adding a song)
// [SECTION] Cards               (tonal balance, advice, loudness, dynamics, stereo)
#include "panels/pellam/pellam_panel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "engine/pellam/genre_targets.h"
#include "engine/pellam/pellam_meter.h"
#include "engine/pellam/reference_list.h"
#include "engine/util/text.h"
#include "panels/commands/commands.h"
#include "panels/draw/painter.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/pellam/pellam_replies.h"
#include "panels/pellam/pellam_style.h"
#include "panels/port/services.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/links.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

namespace cell = pellam_cell;
namespace ring = pellam_ring;

using namespace pellam_style::panel;  // the panel's colours and figures

// The maker's page on matching a mix to its target, in the DAW.
constexpr std::string_view kMatchPage = "https://velquor.org/plugins/pellam/#match";

constexpr const char* kPleasePlay =
    "Play the mix for a while, ideally its loudest part: the comparison builds up as it plays.";

// 64-bit FNV-1a over the bytes of the text. read_references uses it to notice that the saved state
// changed without keeping a copy of it; an absent text hashes to the starting value.
uint64_t fnv1a(const std::optional<std::string>& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  if (text)
    for (const unsigned char c : *text) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// The format must take exactly one double. Output is cut to the buffer, at most 511 characters and
// the terminator.
std::string printed(const char* format, double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// [SECTION] Reading the meter

template <size_t N>
bool read_group(const Tap& tap, size_t r, std::array<float, N>& out) {
  // The group is whole only when the returned position is a multiple of N and at least one group
  // has been written. With N = 31 a position of 62 passes, while 70 means the newest N values
  // straddle two groups and the read is refused.
  const uint64_t pos = tap.ring(r).read_newest(out);
  return pos >= N && pos % N == 0;
}

float guarded(float o, float n, float a) {
  // Jumps straight to the new value when the old one is not finite or either is below -110, so a
  // bar does not crawl up from a silence figure. Otherwise it moves the fraction a of the way:
  // from -20 towards -10 with a = 0.5 gives -15. A NaN reading lasts only until the next finite
  // one, since the old value then fails the finite test.
  if (!std::isfinite(o) || o < -110.0f || n < -110.0f) return n;
  return o + (n - o) * a;
}

void smooth(PellamPanelState& s, double dt) {
  // Turns a time constant into the share of the gap closed in this frame, which keeps the speed
  // independent of the frame rate. With dt = 1/60 and tau = 0.18 the share is about 0.09; at the
  // caller's longest dt of 0.1 it is about 0.43.
  const auto a = [&](double tau) { return static_cast<float>(1.0 - std::exp(-dt / tau)); };
  // The first frame, and the first after Start over, copies the curves as they are instead of
  // gliding from stale or empty ones. The three loudness figures are not part of this: they go
  // through guarded in both cases.
  if (!s.seeded) {
    s.shown_tone = s.raw.tone;
    s.shown_width = s.raw.width;
    s.shown_correlation = s.raw.correlation;
    s.shown_display = s.raw.display;
    s.seeded = true;
  } else {
    for (int b = 0; b < kPellamBands; ++b) {
      s.shown_tone[b] = guarded(s.shown_tone[b], s.raw.tone[b], a(0.18));
      s.shown_width[b] = guarded(s.shown_width[b], s.raw.width[b], a(0.18));
      s.shown_correlation[b] += (s.raw.correlation[b] - s.shown_correlation[b]) * a(0.18);
    }
    // The fine curve uses half the time constant of the tone bands, so it follows the music faster
    // than the mix line does.
    for (size_t k = 0; k < s.shown_display.size(); ++k)
      s.shown_display[k] = guarded(s.shown_display[k], s.raw.display[k], a(0.09));
  }
  s.shown_integrated = guarded(s.shown_integrated, s.raw.integrated, a(0.18));
  s.shown_short_term = guarded(s.shown_short_term, s.raw.short_term, a(0.12));
  s.shown_momentary = guarded(s.shown_momentary, s.raw.momentary, a(0.06));
}

// Both conditions must hold: four seconds measured and 24 frames counted. The result decides
// whether advice, mix curves, loudness history and the stereo figures are shown, so those parts
// appear together.
bool has_mix(const MeterSnapshot& raw) { return raw.seconds >= 4.0f && raw.frames >= 24.0f; }

// [SECTION] Advice

float outside(double v, const TargetRange& r) {
  // Gives the signed distance to the nearest edge of the range, and 0 inside it or exactly on an
  // edge. For a range of -12 to -8, a value of -6 gives +2 and -13 gives -1.
  if (v > r.high) return static_cast<float>(v - r.high);
  if (v < r.low) return static_cast<float>(v - r.low);
  return 0.0f;
}

Advice line(std::string text, float weight, bool above, uint8_t kind, float low = 0, float high = 0) {
  return Advice{std::move(text), weight, low, high, above, kind};
}

// Works in three passes: the distance of each band from the target range, the mean of that over
// neighbouring bands, then runs of bands that lean the same way. tone_advice_next turns the runs
// into lines until it has none left.
void tone_lines(const AdviceInputs& in, std::vector<Advice>& out) {
  const Target& t = *in.target;
  std::array<bool, kPellamBands> usable{};
  std::array<float, kPellamBands> dev{}, smoothed{}, excess{}, levels{};
  for (int i = 0; i < kPellamBands; ++i) {
    const float f = kPellamBandHz[i], s = in.raw->tone[i];
    levels[i] = s;
    // A band counts only from 30 Hz up to the target's top and when both the mix and the target
    // are above -70 there; otherwise near-silent bands would read as huge deviations. Unusable
    // bands keep a deviation of 0 and are left out of the means below.
    usable[i] = f >= 30.0f && f <= t.top_hz && s > -70.0f && t.bands[i].mid > -70.0f;
    if (usable[i])
      dev[i] = s > t.bands[i].high ? s - t.bands[i].high : (s < t.bands[i].low ? s - t.bands[i].low : 0.0f);
  }
  for (int i = 0; i < kPellamBands; ++i) {
    if (!usable[i]) continue;
    float sum = 0.0f;
    int n = 0;
    // Averages the band with its usable neighbours, so one narrow deviation must be strong to
    // count: 3 dB between two bands that are in range gives 1.0 and just passes the limit below, 2
    // dB gives 0.67 and does not. The band itself is always usable here, so n is at least 1.
    for (int j = std::max(0, i - 1); j <= std::min(kPellamBands - 1, i + 1); ++j) {
      if (!usable[j]) continue;
      sum += dev[j];
      ++n;
    }
    smoothed[i] = sum / static_cast<float>(n);
  }
  std::vector<std::pair<int, int>> runs;
  for (int i = 0; i < kPellamBands;) {
    // A run must start at a band that is itself out of range, not one merely lifted by its
    // neighbours. The extension below asks only for a mean of 1 dB or more of the same sign, so a
    // band inside the range can be bridged in the middle of a run.
    if (!(std::fabs(smoothed[i]) >= 1.0f && dev[i] != 0.0f)) {
      ++i;
      continue;
    }
    const bool up = smoothed[i] > 0.0f;
    int last = i;
    while (last + 1 < kPellamBands && std::fabs(smoothed[last + 1]) >= 1.0f &&
           (smoothed[last + 1] > 0.0f) == up)
      ++last;
    runs.emplace_back(i, last);
    // The search goes on after the run, so no band belongs to two runs.
    i = last + 1;
  }
  // The smoothed values only choose the runs; the lines are built from the unsmoothed distances.
  excess = dev;
  // The factor 1.122462 is the sixth root of two, half a step between bands that lie three to the
  // octave. The advice about phase uses the same factor to go from a band's centre to its edges.
  ToneRuns cursor{runs, 0, excess, levels, &t, kPellamBandHz, 1.122462f};
  while (std::optional<Advice> a = tone_advice_next(cursor)) out.push_back(std::move(*a));
}

}  // namespace

std::vector<Advice> pellam_build_advice(const AdviceInputs& in) {
  std::vector<Advice> out;
  // No target or no readings gives an empty list. Past this point the list has at least one line,
  // because both the waiting case and the all-in-range case add one of their own.
  if (in.target == nullptr || in.raw == nullptr) return out;
  const Target& t = *in.target;
  const MeterSnapshot& raw = *in.raw;
  const MixStats& m = in.mix;
  if (!has_mix(raw)) {
    // Kind 7 marks the neutral lines: advice_card gives them a dim dot and softer text. Without
    // enough music this line stands alone, since the comparisons below would judge a few seconds.
    out.push_back(line(kPleasePlay, 0.0f, false, 7));
    return out;
  }
  tone_lines(in, out);
  // The line appears above -1 dBTP, and its weight starts at 3 and grows by 1 per dB: a peak of
  // -0.5 weighs 3.5. The loudness test keeps it away while there is no integrated reading.
  if (m.true_peak > -1.0 && m.lufs > -70.0)
    out.push_back(
        line(printed("True peak reaches %+.1f dBTP: with less than 1 dB of headroom it can clip once it is "
                     "encoded for streaming.",
                     m.true_peak),
             static_cast<float>(m.true_peak + 1.0 + 3.0), true, 2));
  // Integrated loudness needs longer to settle than the tone does, so these two comparisons wait
  // for ten seconds rather than the four of has_mix.
  if (raw.seconds >= 10.0f && m.lufs > -70.0) {
    const float d = outside(m.lufs, t.lufs);
    if (std::fabs(d) >= 1.0f) {
      char buf[400];
      // The edge of the range decides whether the line appears and how much it weighs, while the
      // text names the distance from the middle. With a range of -10 to -8 around -9 and a mix at
      // -6, d is 2, the weight 1.6 and the text says 3 LU. The floor of 1 keeps the text from
      // saying 0.
      const double n = std::max(1.0, std::round(std::fabs(m.lufs - t.lufs.mid)));
      std::snprintf(
          buf, sizeof buf,
          d > 0
              ? "About %.0f LU louder than %s (%.0f against about %.0f LUFS integrated): streaming services "
                "will turn it down, and the limiting it takes to get there can flatten the hits."
              : "About %.0f LU quieter than %s (%.0f against about %.0f LUFS integrated).",
          n, t.label.c_str(), m.lufs, static_cast<double>(t.lufs.mid));
      out.push_back(line(buf, 0.8f * std::fabs(d), d > 0, 1));
    }
    // A positive distance means peaks stand further above the average than in the target, so the
    // mix is more open; a negative one means it is denser. The texts again quote the middle of the
    // range, not its edge.
    const float p = outside(m.plr, t.plr);
    if (std::fabs(p) >= 1.0f) {
      char buf[400];
      std::snprintf(
          buf, sizeof buf,
          p > 0 ? "Peaks stand %.0f dB over the average loudness, against about %.0f for %s: more open and "
                  "dynamic, so it plays quieter at the same peak level."
                : "Peaks stand %.0f dB over the average loudness, against about %.0f for %s: more compressed "
                  "and limited, which can flatten the hits.",
          m.plr, static_cast<double>(t.plr.mid), t.label.c_str());
      out.push_back(line(buf, 0.7f * std::fabs(p), p > 0, 3));
    }
  }
  // A nearly mono mix against a stereo target gets this line in place of the width comparison, so
  // width is never reported twice. Its weight is fixed at 3.
  if (m.width_overall < -40.0 && t.width_overall.mid > -30.0) {
    out.push_back(
        line("The mix is almost mono, where " + t.label +
                 " are stereo: width comes from the arrangement (double-tracked parts, stereo effects, "
                 "panning).",
             3.0f, false, 4));
  } else {
    // Width needs 1.5 dB outside the range, more than the 1 dB asked of loudness and dynamics, and
    // weighs less per dB.
    const float d = outside(m.width_overall, t.width_overall);
    if (std::fabs(d) >= 1.5f)
      out.push_back(line(d > 0 ? "The stereo image is wider than " + t.label +
                                     " above 150 Hz: check how it holds up in mono."
                               : "The stereo image is narrower than " + t.label + " above 150 Hz.",
                         0.5f * std::fabs(d), d > 0, 4));
  }
  int best_first = -1, best_last = -1;
  // Starts above any correlation, so the first run found always replaces it. Afterwards only a run
  // with a strictly lower minimum does, and of equal runs the lowest in frequency stays.
  float best = 2.0f;
  for (int i = 0; i < kPellamBands;) {
    // A band counts when its sides oppose each other, it lies at 100 Hz or higher, and it is
    // louder than -45, so that quiet bands do not raise a warning.
    const auto phase_band = [&](int b) {
      return kPellamBandHz[b] >= 100.0f && raw.correlation[b] < 0.0f && raw.tone[b] > -45.0f;
    };
    if (!phase_band(i)) {
      ++i;
      continue;
    }
    // Walks to the end of the adjoining bands that qualify and keeps their lowest correlation.
    // Only one run is reported, the one that holds the worst band, however many there are.
    int last = i;
    float lowest = raw.correlation[i];
    while (last + 1 < kPellamBands && phase_band(last + 1))
      lowest = std::min(lowest, raw.correlation[++last]);
    if (lowest < best) {
      best = lowest;
      best_first = i;
      best_last = last;
    }
    i = last + 1;
  }
  if (best_first >= 0) {
    // Goes half a band out on both sides, so a run from 200 to 400 Hz is reported as about 178 to
    // 449 Hz. The same two numbers travel with the line and let advice_card highlight that stretch
    // of the tonal plot.
    const float lo = kPellamBandHz[best_first] / 1.122462f, hi = kPellamBandHz[best_last] * 1.122462f;
    out.push_back(line("Left and right work against each other at " + format_band_range(lo, hi) +
                           ": those parts get quieter or drop out on mono speakers.",
                       2.5f - 2.0f * best, false, 5, lo, hi));
  }
  // Two conditions: the low end must be audibly wide in itself, above -18 dB, and more than 3 dB
  // over the target's upper edge. With the edge at -25 and a reading of -15 the excess is 10 and
  // the weight 3.
  if (m.low_side > -18.0 && m.low_side > t.low_side.high + 3.0)
    out.push_back(line("There is stereo spread below 120 Hz, where " + t.label +
                           " keep the low end in the centre: it gets uneven on club systems and in mono.",
                       static_cast<float>(0.1 * (m.low_side - t.low_side.high) + 2.0), true, 6, 20.0f,
                       120.0f));
  // Sorting has to come before the cut to five, because the order it sets decides which lines
  // survive.
  advice_sort(out);
  if (out.size() > 5) out.resize(5);
  if (out.empty())
    out.push_back(
        line("Inside the range of " + t.label + " on tone, loudness, dynamics and width.", 0.0f, false, 7));
  return out;
}

std::optional<MeterSnapshot> pellam_read_tap(const Tap& tap) {
  // The slot and ring indices below rely on the full set of rings, so a tap with fewer is refused
  // before anything is read.
  if (tap.ring_count() < ring::kCount) return std::nullopt;
  MeterSnapshot s;
  // The counter is read before and after the whole copy. If it moved in between, the values may
  // come from two different updates and the copy is thrown away; the caller then keeps its
  // previous snapshot for another frame.
  const float before = tap.slot_acquire(cell::kCounter);
  std::array<float, kPellamBands> live_corr{};
  // Reading stops at the first ring that fails, which leaves later arrays empty. That does no
  // harm, because a copy that is not whole is never returned.
  bool whole = read_group(tap, ring::kLoudTone, s.tone) && read_group(tap, ring::kLoudWidth, s.width) &&
               read_group(tap, ring::kLiveCorrelation, live_corr) &&
               read_group(tap, ring::kDisplay, s.display);
  s.correlation = live_corr;
  s.momentary = tap.slot(cell::kMomentary);
  s.short_term = tap.slot(cell::kShortTerm);
  s.integrated = tap.slot(cell::kIntegrated);
  s.range = tap.slot(cell::kRange);
  s.true_peak = tap.slot(cell::kTruePeak);
  s.plr = tap.slot(cell::kPlr);
  s.seconds = tap.slot(cell::kSeconds);
  s.frames = tap.slot(cell::kLoudFrames);
  s.overall_correlation = tap.slot(cell::kCorrelation);
  const float after = tap.slot_acquire(cell::kCounter);
  if (!whole || static_cast<uint64_t>(before) != static_cast<uint64_t>(after)) return std::nullopt;
  return s;
}

namespace {

// [SECTION] Drawing helpers

void card(Painter& p, ImVec2 a, ImVec2 b, std::string_view name) {
  p.fill_rect(a, b, kCard, kCardRounding);
  stroke_rect_inside(p, a, b, kCardLine, kCardRounding, kOutline);
  // The names of the cards drawn are noted in the probe, which pellam_panel empties at the start
  // of each frame.
  pellam_panel_probe().cards.emplace_back(name);
}

// Pellam's own caption style: proportional 9.5 with 1.3 points of letter spacing, vertically centred.
void caption(Painter& p, const EditorFonts& f, float x, float y, std::string_view text,
             uint32_t colour = kDim, int anchor = 0) {
  const Align a = anchor == 0 ? Align::Left : anchor == 1 ? Align::Center : Align::Right;
  if (f.label != nullptr) {
    // For the label font kLabelBakedSpacing is taken off the wanted spacing; the fallback font
    // gets the wanted spacing in full.
    p.spaced_text(f.label, kCaptionSize, x, y, a, colour, text, kCaptionSpacing - kLabelBakedSpacing);
  } else {
    p.spaced_text(ImGui::GetFont(), kCaptionSize, x, y, a, colour, text, kCaptionSpacing);
  }
}

// The editor's font may be missing, so text in this panel goes through here or makes the same test
// itself and falls back to the toolkit's current font.
ImFont* ui(const EditorFonts& f) { return f.body != nullptr ? f.body : ImGui::GetFont(); }
ImFont* num(const EditorFonts& f, float size) { return mono_font(f, size); }

std::string level_text(float v) { return pellam_format_level(v); }

// x of a frequency on the 20 Hz .. 20 kHz log axis.
float x_of(float f, float x0, float x1) {
  // The divisor is the natural logarithm of 1000, the ratio of 20 kHz to 20 Hz. The middle of the
  // axis is therefore about 632 Hz. Lower frequencies pin to the left end, while those above 20
  // kHz run past the right one.
  return x0 + (x1 - x0) * std::log(std::max(f, 20.0f) / 20.0f) / 6.9077554f;
}

// A bar with a scale, the target range, a marker and a dot; values past the scale pin to its ends.
void meter_bar(Painter& p, ImVec2 a, ImVec2 b, float lo, float hi, const TargetRange* range,
               std::optional<float> marker, std::optional<float> dot) {
  // Maps a value to the bar and pins it to the ends: on a scale of -20 to -4, -12 lands in the
  // middle. The two ends of the scale must differ.
  const auto x = [&](float v) { return a.x + (b.x - a.x) * std::clamp((v - lo) / (hi - lo), 0.0f, 1.0f); };
  const float cy = (a.y + b.y) * 0.5f;
  p.fill_rect(ImVec2(a.x, cy - kTrackHalf), ImVec2(b.x, cy + kTrackHalf), kWell, kBarRounding);
  if (range != nullptr) {
    p.fill_rect(ImVec2(x(range->low), cy - kRangeHalf), ImVec2(x(range->high), cy + kRangeHalf), kRangeFill,
                kBarRounding);
    p.fill_rect(ImVec2(x(range->mid) - kRangeMidHalf, cy - kRangeHalf),
                ImVec2(x(range->mid) + kRangeMidHalf, cy + kRangeHalf), kRangeMid);
  }
  // Drawn after the range and before the marker, so where the two readings meet the marker stays
  // on top.
  if (dot) p.list()->AddCircleFilled(ImVec2(x(*dot), cy), kBarDotRadius, straight_alpha(kBarDot));
  if (marker) {
    const float m = x(*marker);
    // Screen y grows downwards, so the tip at cy + kMarkerTip is the lowest point and the marker
    // points down.
    const ImVec2 t0(m, cy + kMarkerTip), t1(m - kMarkerHalf, cy - kMarkerTop),
        t2(m + kMarkerHalf, cy - kMarkerTop);
    p.list()->AddTriangleFilled(t0, t1, t2, straight_alpha(kMixCurve));
    p.list()->AddTriangle(t0, t1, t2, straight_alpha(kBackground), kOutline);
  }
}

// The panel's emblem: a dial with eight ticks and a two-coloured needle.
void emblem(Painter& p, float cx, float cy, float r) {
  ImDrawList* dl = p.list();
  const ImVec2 c(cx, cy);
  dl->AddCircle(c, r, straight_alpha(kEmblemRing), 0, kEmblemRingWidth);
  for (int k = 0; k < 8; ++k) {
    // The step is a quarter of pi, 45 degrees, so eight ticks close the circle; even ticks start
    // at kLongTickFrom and odd ones at kShortTickFrom.
    const float a = static_cast<float>(k) * 0.7853982f;
    const float from = k % 2 == 0 ? kLongTickFrom : kShortTickFrom;
    const ImVec2 d(std::cos(a), std::sin(a));
    dl->AddLine(ImVec2(cx + d.x * from * r, cy + d.y * from * r), ImVec2(cx + d.x * r, cy + d.y * r),
                straight_alpha(kEmblemTick), kOutline);
  }
  // Two unit vectors at right angles: d runs along the needle, up and to the right at about 60
  // degrees, and e gives its width. They are written out as numbers, so turning the needle means
  // changing both.
  const ImVec2 d(0.497571f, -0.867423f), e(0.867423f, 0.497571f);
  const auto at = [&](ImVec2 v, float k) { return ImVec2(cx + v.x * k * r, cy + v.y * k * r); };
  dl->AddTriangleFilled(at(d, kNeedleLength), at(e, kNeedleHalf), at(e, -kNeedleHalf),
                        straight_alpha(kMixCurve));
  // The tail is the head turned by half a circle: the length changes sign and the base corners
  // swap, so both triangles keep the same winding.
  dl->AddTriangleFilled(at(d, -kNeedleLength), at(e, -kNeedleHalf), at(e, kNeedleHalf),
                        straight_alpha(kEmblemTail));
  // Drawn last, so the hub covers the joint where the two halves of the needle meet.
  dl->AddCircleFilled(c, kHubRadius * r, straight_alpha(kBackground));
}

// Point buffers reused from frame to frame.
std::vector<ImVec2>& scratch(int k) {
  // Clearing keeps the capacity, so a warm frame allocates nothing here. The returned reference is
  // shared by everything on the thread that asks for the same k: asking again empties it under the
  // first user. k must be 0 to 3.
  thread_local std::array<std::vector<ImVec2>, 4> buffers;
  buffers[k].clear();
  return buffers[k];
}

void polyline(Painter& p, const std::vector<ImVec2>& pts, uint32_t colour, float width) {
  // A line needs two points; an empty buffer or a single sample draws nothing.
  if (pts.size() < 2) return;
  p.list()->AddPolyline(pts.data(), static_cast<int>(pts.size()), straight_alpha(colour), 0, width);
}

void fill_between(Painter& p, const std::vector<ImVec2>& a, const std::vector<ImVec2>& b, uint32_t colour) {
  fill_between_curves(p, a, b, colour);
}

// [SECTION] Header and compare row

// The genre table's labels, in the order of the genre ids.
constexpr std::array<std::string_view, 14> kGenreLabels = {
    "All genres",  "Pop",   "Hip-hop", "R&B",   "Dance", "Electronic", "Rock",
    "Alternative", "Metal", "Country", "Latin", "K-pop", "Reggae",     "Singer-songwriter"};
// Labels and ids are matched by position alone. This catches a missing or extra entry but not a
// changed order, so both tables must be edited together.
static_assert(kGenreLabels.size() == kGenreIds.size());

// What the drawing functions share during one call of pellam_panel. It mostly refers to objects
// owned elsewhere and must not outlive the call. tap and target can be null. reference is 0 in
// genre mode and otherwise the song's place counted from 1. entries is the number of songs at the
// start of the frame.
struct Frame {
  PanelContext& ctx;
  Painter p;
  const EditorFonts& f;
  PellamPanelState& s;
  Tap* tap;
  const Target* target;
  bool genre_mode;
  int genre;
  int reference;
  size_t entries;
};

void ab_switch(Frame& fr, float right, float yc) {
  const ImVec2 a(right - kAbLeft, yc - kAbHalf), b(right - kAbRight, yc + kAbHalf);
  fr.p.fill_rect(a, b, kWell, kAbRounding);
  stroke_rect_inside(fr.p, a, b, kLine, kAbRounding, kOutline);
  // The thumb follows the weight reported in the tap, not the request, so it can stand between the
  // two sides while the weight is on its way. Without a tap it rests on the own mix.
  const float pos = fr.tap != nullptr ? std::clamp(fr.tap->slot(cell::kAbWeight), 0.0f, 1.0f) : 0.0f;
  fr.p.fill_rect(ImVec2(a.x + kAbInset + pos * kAbThumb, a.y + kAbInset),
                 ImVec2(a.x + kAbInset + pos * kAbThumb + kAbThumb, a.y + kAbThumbBottom),
                 pos > 0.5f ? kAbReference : kAbMine, kAbThumbRounding);
  // Clicks and keys are compared with the last request instead of the thumb, so a second click
  // while the weight is still moving does not ask for the same side again.
  const bool requested = fr.tap != nullptr && fr.tap->slot(cell::kAbRequest) > 0.5f;
  std::optional<bool> ask;
  const char* labels[] = {"Hear my mix", "Hear the reference"};
  for (int i = 0; i < 2; ++i) {
    const ImVec2 sa(a.x + kAbSide * i, a.y), sb(a.x + kAbSide * (i + 1), b.y);
    const Response r = sense_click(widget_id("pl_ab", "plugin", i), sa, sb);
    const uint32_t colour = (i == 1 && fr.reference == 0)             ? kDim
                            : ((pos > 0.5f) == (i == 1) || r.hovered) ? kText
                                                                      : kSoft;
    fr.p.text(fr.f.button != nullptr ? fr.f.button : ui(fr.f), kButtonSize, (sa.x + sb.x) * 0.5f, yc,
              Align::Center, colour, labels[i]);
    // With no reference chosen there is nothing to switch to: both halves still show, but clicks
    // are passed over and the second half explains itself in a tooltip.
    if (fr.reference == 0) {
      if (i == 1 && r.hovered)
        ImGui::SetTooltip("Pick a reference song to hear it against your mix, at the same loudness");
      continue;
    }
    if (r.clicked && (i == 1) != requested) ask = i == 1;
  }
  if (fr.reference != 0) take_shortcut_letter(fr.ctx.services, 'b');  // B reaches us with no widget focused
  // A letter typed into a text field must not flip the comparison. Otherwise b or B toggles the
  // request, and it wins over a click made in the same frame because it is looked at later.
  if (fr.reference != 0 && !ImGui::GetIO().WantTextInput) {
    for (const ImWchar c : ImGui::GetIO().InputQueueCharacters)
      if (c == 'b' || c == 'B') ask = !requested;
  }
  if (fr.tap == nullptr) return;
  if (ask) fr.tap->set_slot(cell::kAbRequest, *ask ? 1.0f : 0.0f);
  // Takes back a request that is still set after the reference was dropped; otherwise the next
  // song chosen would be switched to at once.
  if (fr.reference == 0 && fr.tap->slot(cell::kAbRequest) > 0.5f) fr.tap->set_slot(cell::kAbRequest, 0.0f);
}

void choose_reference(PanelContext& ctx, int genre, int reference) {
  const ParamWrite w[] = {{"genre", static_cast<double>(genre)},
                          {"reference", static_cast<double>(reference)}};
  // Choosing a genre writes both values, the genre and a reference of 0, in one call. Choosing a
  // song skips the first pair and writes only the reference, so the genre chosen earlier is still
  // there when the user goes back to it.
  set_param_values(ctx, std::span<const ParamWrite>(w + (reference == 0 ? 0 : 1), reference == 0 ? 2 : 1),
                   std::nullopt);
}

void busy_message(Frame& fr) {
  fr.ctx.services.status = StatusMessage{"Pellam is still measuring a song: try again when it is done", false,
                                         fr.ctx.frame_time()};
}

// The genre picker: the box with its caption, the chosen genre and the arrow; a click opens the popup of
// genre rows under it, and a pick compares with that genre.
void genre_box(Frame& fr, ImVec2 a, ImVec2 b, float left, float yr) {
  const ImGuiID id = widget_id("pl_genre", "plugin", 0);
  const Response r = sense_click(id, a, b);
  fr.p.fill_rect(a, b, fr.genre_mode ? kActive : (r.hovered ? kHover : kBox), kBoxRounding);
  stroke_rect_inside(fr.p, a, b, fr.genre_mode ? kActiveLine : kLine, kBoxRounding, kOutline);
  caption(fr.p, fr.f, left + kGenreCaptionLeft, yr, "GENRE", fr.genre_mode ? kGenreCaptionOn : kDim);
  // Held to the table, so the label lookup below stays inside it whatever number the frame
  // carries.
  const size_t chosen = static_cast<size_t>(std::clamp(fr.genre, 0, static_cast<int>(kGenreIds.size()) - 1));
  fr.p.text(ui(fr.f), kGenreNameSize, left + kGenreNameLeft, yr, Align::Left, fr.genre_mode ? kText : kSoft,
            kGenreLabels[chosen]);
  const float xr = b.x - kArrowRight;
  fr.p.list()->AddTriangleFilled(ImVec2(xr - kArrowHalf, yr - kArrowTop),
                                 ImVec2(xr + kArrowHalf, yr - kArrowTop), ImVec2(xr, yr + kArrowTip),
                                 straight_alpha(kSoft));
  pellam_panel_probe().genre_options = pellam_genre_rows();
  std::optional<int> picked;
  // The popup is opened and begun under the same pushed id, otherwise the toolkit would treat them
  // as two different popups.
  ImGui::PushID(static_cast<int>(id));
  if (r.clicked) {
    ImGui::OpenPopup("##genres");
    // Applies to the next window begun, which is the popup in the frame it opens: its top left
    // corner goes to the box's lower left one.
    ImGui::SetNextWindowPos(ImVec2(a.x, b.y));
  }
  if (ImGui::BeginPopup("##genres")) {
    genre_menu_items(fr.genre, fr.genre_mode, picked);
    if (picked) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopID();
  // The write waits until the popup is finished. Passing 0 as the reference leaves song mode, so
  // picking the genre already shown there switches back to it.
  if (picked) choose_reference(fr.ctx, *picked, 0);
}

void compare_row(Frame& fr, float left, float right, float y0) {
  const float y1 = y0 + kRowHeight, yr = y0 + kRowMiddle;
  caption(fr.p, fr.f, left, yr, "COMPARE WITH");
  genre_box(fr, ImVec2(left + kGenreLeft, y0), ImVec2(left + kGenreRight, y1), left, yr);

  float x = left + kChipsLeft;
  const size_t n = fr.entries;
  // The chips share the width left beside the add button, each held between kChipMin and kChipMax.
  // n is unsigned, so the empty list must be taken out first: n - 1 would wrap around and the
  // division would be by zero.
  const float w =
      n == 0 ? 0.0f
             : std::clamp((right - x - kAddWidth - kChipGap - kGapPerChip * (n - 1)) / n, kChipMin, kChipMax);
  for (size_t i = 0; i < n; ++i) {
    const ImVec2 a(x, y0), b(x + w, y1);
    // Songs are counted from 1 in the parameter, because 0 stands for the genre; the loop counts
    // from 0.
    const bool chosen = fr.reference == static_cast<int>(i) + 1;
    const ImVec2 xa(b.x - kCrossLeft, yr - kCrossHalf), xb(b.x - kCrossRight, yr + kCrossHalf);
    // The cross lies inside the chip. It is tested first below, so a click on it removes the song
    // and never also selects it.
    const Response cross = sense_click(widget_id("pl_ref_x", "plugin", static_cast<int>(i)), xa, xb);
    const Response r = sense_click(widget_id("pl_ref", "plugin", static_cast<int>(i)), a, b);
    fr.p.fill_rect(a, b, chosen ? kActive : (r.hovered ? kHover : kBox), kBoxRounding);
    stroke_rect_inside(fr.p, a, b, chosen ? kActiveLine : kLine, kBoxRounding, kOutline);
    fr.p.list()->AddCircleFilled(ImVec2(x + kChipDotLeft, yr), kChipDotRadius,
                                 straight_alpha(chosen ? kChosen : kDim));
    pellam_panel_probe().chips.emplace_back(fr.s.ref_names[i]);
    paint_text_elided(fr.p, ui(fr.f), ImVec2(x + kChipNameLeft, y0), ImVec2(b.x - kChipNameRight, y1),
                      fr.s.ref_names[i], kChipNameSize, chosen ? kText : kSoft);
    if (r.hovered || cross.hovered) {
      const float cx = b.x - kCrossMiddle, cy = yr;
      const uint32_t c = straight_alpha(cross.hovered ? kText : kDim);
      fr.p.list()->AddLine(ImVec2(cx - kCrossArm, cy - kCrossArm), ImVec2(cx + kCrossArm, cy + kCrossArm), c,
                           kCrossWidth);
      fr.p.list()->AddLine(ImVec2(cx - kCrossArm, cy + kCrossArm), ImVec2(cx + kCrossArm, cy - kCrossArm), c,
                           kCrossWidth);
    }
    if (cross.clicked) {
      if (fr.s.add_pending) {
        busy_message(fr);  // a remove now would be undone by the add's older snapshot
      } else {
        Json args = Json::object();
        // The command counts songs from 1, like the reference parameter.
        args["index"] = i + 1;
        panel_command(fr.ctx, "pellam_reference_remove", std::move(args));
      }
    } else if (r.clicked && !chosen) {
      // The genre passed along is not written for a song; choose_reference uses it only when the
      // reference is 0.
      choose_reference(fr.ctx, fr.genre, static_cast<int>(i) + 1);
    }
    x += w + kChipGap;
  }
  const bool full = n >= kPellamMaxReferences;
  pellam_panel_probe().add_label = fr.s.add_pending ? "Measuring\u2026" : "+ Reference song";
  const Response add = pellam_button(fr.ctx, fr.p, ImVec2(x, y0), ImVec2(x + kAddWidth, y1), "pl_add",
                                     fr.s.add_pending ? "Measuring\u2026" : "+ Reference song", false,
                                     !fr.s.add_pending && !full, kSoft);
  // Only opens the dialog. The path comes back in a later frame as a reply under the key pl_pick,
  // which adding collects.
  if (add.clicked && !fr.s.add_pending && !full) {
    std::vector<std::string> ext(kAudioExtensions.begin(), kAudioExtensions.end());
    request_file_dialog(fr.ctx.services, "pl_pick", "Choose a reference song", "Audio", std::move(ext));
  }
  // The button is disabled when full, so the pointer itself is asked.
  if (full && ImGui::IsMouseHoveringRect(ImVec2(x, y0), ImVec2(x + kAddWidth, y1)))
    ImGui::SetTooltip("Pellam holds four reference songs: remove one first");
}

// Run once a frame. It gathers a path from the file dialog or from dropped files, starts the
// measuring job, and picks up that job's reply. add_pending is set when the job starts and cleared
// by its reply, so at most one add runs at a time.
void adding(Frame& fr) {
  std::optional<std::string> candidate;
  if (std::optional<CommandReply> r = take_reply(fr.ctx.services, "pl_pick");
      r && r->is_value() && r->json().is_string())
    candidate = r->json().get<std::string>();
  // A drop replaces a path picked in the same frame, and of several dropped files only the first
  // is used.
  if (std::optional<std::vector<std::string>> dropped = take_dropped_audio_files(fr.ctx.services);
      dropped && !dropped->empty())
    candidate = dropped->front();
  if (candidate) {
    if (fr.s.add_pending) {
      busy_message(fr);  // a second add would start from a snapshot without the first song
    } else if (fr.entries < kPellamMaxReferences) {
      fr.s.add_pending = true;
      Json args = Json::object();
      args["path"] = *candidate;
      // The measuring runs as a job, so this call does not wait for the result; the reply arrives
      // under the key pl_add. A path that comes while the list is full starts nothing.
      spawn_command_job(fr.ctx, "pl_add", "pellam_reference_add", std::move(args));
    }
  }
  if (std::optional<CommandReply> r = take_reply(fr.ctx.services, "pl_add")) {
    // Cleared before the reply is looked at, so a failed measurement frees the button just as a
    // successful one does.
    fr.s.add_pending = false;
    if (r->is_error()) {
      fr.ctx.services.status = StatusMessage{r->error_text(), true, fr.ctx.frame_time()};
    } else if (r->is_value()) {
      const PellamAddReply added = pellam_add_reply_read(r->json());
      fr.ctx.services.status =
          StatusMessage{"Added " + added.name.value_or("the song"), false, fr.ctx.frame_time()};
    }
  }
}

// [SECTION] Cards

// The next run of nonzero values of one sign from `first` on: answers false when none is left, else moves
// `first` to its start and sets `last` to its end.
bool next_run(const std::vector<float>& d, size_t& first, size_t& last) {
  while (first < d.size() && d[first] == 0.0f) ++first;
  // No run left; first then equals the size and last is not touched.
  if (first >= d.size()) return false;
  const bool up = d[first] > 0.0f;
  // For the values 0, 2, 1, -1, 0 a search from 0 gives the run 1 to 2. The caller goes on from
  // last + 1 = 3 and gets 3 to 3, since a change of sign ends a run even without a zero between.
  last = first;
  while (last + 1 < d.size() && d[last + 1] != 0.0f && (d[last + 1] > 0.0f) == up) ++last;
  return true;
}

// Under the pointer: a line at its frequency (held to the target's sampled range) and the mix against the
// target there, in a box at the plot's top that follows the line.
void read_out(Frame& fr, float L, float R, float T0, float B, float top, std::span<const float> mids) {
  // The last argument turns clicks off; hovering is still reported, which is all the read-out
  // needs.
  const Response r = sense_click(widget_id("pl_tonal_read", "plugin", 0), ImVec2(L, T0), ImVec2(R, B), false);
  if (!r.hovered || !ImGui::IsMousePosValid()) return;
  const float t = std::clamp((ImGui::GetIO().MousePos.x - L) / (R - L), 0.0f, 1.0f);
  // The inverse of x_of: the pointer's share of the width becomes a frequency, with 0 at 20 Hz,
  // 0.5 at about 632 Hz and 1 at 20 kHz.
  const float f = 20.0f * std::pow(1000.0f, t);
  // Turns the frequency into a position in the band arrays, three steps to the octave with 1000 Hz
  // at 16, so 2000 Hz is 19. The limits are 28 Hz and 18 kHz, the same stretch that sample_band
  // draws.
  const float g = std::clamp(3.0f * std::log2(f / 1000.0f) + 16.0f, 0.52471256f, 28.509775f);
  const float lx = x_of(1000.0f * std::exp2((g - 16.0f) / 3.0f), L, R);
  fr.p.list()->AddLine(ImVec2(lx, T0), ImVec2(lx, B), straight_alpha(kGuide), kOutline);
  const std::string hz = format_hz(f);
  char text[96];
  // Above the target's top there is no band to compare with, so the text says so instead of giving
  // a difference from a value that was only carried on.
  if (g > top) {
    std::snprintf(text, sizeof text, "%s   no target this high", hz.c_str());
  } else {
    const float d = pellam_spline_at(fr.s.shown_tone, g) - pellam_spline_at(mids, g);
    // The sign is written separately and the number printed without one, so a negative difference
    // gets the typographic minus used by the other figures.
    std::snprintf(text, sizeof text, "%s   mix %s%.1f dB against the target", hz.c_str(),
                  d >= 0.0f ? "+" : "\u2212", static_cast<double>(std::fabs(d)));
  }
  ImFont* font = ui(fr.f);
  const ImVec2 size = font->CalcTextSizeA(kReadOutSize, 1e9f, 0.0f, text);
  // The box sits to the right of the line until it would cross the plot's edge, then stops there
  // and lets the line pass behind it.
  const float tx = std::min(lx + kReadOutGap, R - size.x - kReadOutGap);
  const ImVec2 ba(tx - kReadOutPad, T0 + kReadOutPad),
      bb(tx - kReadOutPad + size.x + kReadOutPadSum, T0 + kReadOutPad + size.y + kReadOutHeightPad);
  fr.p.fill_rect(ba, bb, kReadOutFill, kReadOutRounding);
  stroke_rect_inside(fr.p, ba, bb, kLine, kReadOutRounding, kOutline);
  fr.p.list()->AddText(font, kReadOutSize, ImVec2(tx, T0 + kReadOutTextDrop), straight_alpha(kText), text);
  pellam_panel_probe().read_out = text;
}

// The caption, with a legend for the mix line and, when there is a target, for its range.
void tonal_legend(Frame& fr, ImVec2 a) {
  const float x0 = a.x, y0 = a.y;
  caption(fr.p, fr.f, x0 + kCardInset, y0 + kCaptionDrop, "TONAL BALANCE");
  fr.p.list()->AddLine(ImVec2(x0 + kLegendLineFrom, y0 + kCaptionDrop),
                       ImVec2(x0 + kLegendLineTo, y0 + kCaptionDrop), straight_alpha(kMixCurve),
                       kLegendLineWidth);
  // The text call returns the box it filled; its right edge, z, places the swatch and the next
  // text, so the legend adapts to the font.
  const ImVec4 yours = fr.p.text(ui(fr.f), kLegendSize, x0 + kLegendTextLeft, y0 + kCaptionDrop, Align::Left,
                                 kSoft, "your mix");
  const Target* t = fr.target;
  if (t != nullptr) {
    fr.p.fill_rect(ImVec2(yours.z + kLegendSwatchGap, y0 + kLegendSwatchTop),
                   ImVec2(yours.z + kLegendSwatchWidth, y0 + kLegendSwatchBottom), kLegendRange,
                   kLegendSwatchRounding);
    std::string name = ascii_lower(t->name);
    // Shortens the ten characters of the name so that the sentence reads middle half of all
    // releases.
    if (const size_t at = name.find("all genres"); at != std::string::npos) name.replace(at, 10, "all");
    fr.p.text(ui(fr.f), kLegendSize, yours.z + kLegendRangeLeft, y0 + kCaptionDrop, Align::Left, kSoft,
              t->from_reference ? std::string("the reference, \u00b1 a typical spread")
                                : "middle half of " + name + " releases");
  }
}

// The Difference / Curves switch at the card's top right; a click changes the view at once.
void tonal_mode_switch(Frame& fr, float x1, float y0) {
  const ImVec2 sa(x1 - kModeLeft, y0 + kModeTop), sb(x1 - kModeRight, y0 + kModeBottom);
  fr.p.fill_rect(sa, sb, kModeWell, kModeRounding);
  const char* modes[] = {"Difference", "Curves"};
  for (int i = 0; i < 2; ++i) {
    const ImVec2 ma(sa.x + kModeWidth * i, sa.y), mb(sa.x + kModeWidth * (i + 1), sb.y);
    const Response r = sense_click(widget_id("pl_tonal_mode", "plugin", i), ma, mb);
    // The plot is laid out after this switch has run, so a click already decides the scale and the
    // curves of the same frame.
    if (r.clicked) fr.s.tonal_difference = i == 0;
    const bool selected = fr.s.tonal_difference == (i == 0);
    const ImVec2 ia(ma.x + kModeInset, ma.y + kModeInset), ib(mb.x - kModeInset, mb.y - kModeInset);
    if (selected) {
      fr.p.fill_rect(ia, ib, kModeOn, kModeOnRounding);
      stroke_rect_inside(fr.p, ia, ib, kModeOnLine, kModeOnRounding, kOutline);
    } else if (r.hovered) {
      fr.p.fill_rect(ia, ib, kModeHover, kModeOnRounding);
    }
    fr.p.text(ui(fr.f), kModeSize, (ma.x + mb.x) * 0.5f, (ma.y + mb.y) * 0.5f, Align::Center,
              selected ? kModeOnText : (r.hovered ? kModeHoverText : kModeText), modes[i]);
  }
  stroke_rect_inside(fr.p, sa, sb, kModeEdge, kModeRounding, kOutline);
}

// The plot's box and its dB scale, which depends on the view.
struct TonalPlot {
  // L, T0, R and B are the edges of the plot and W and H its size. The well is a little taller
  // than the plot, which leaves room for the region names; lo, hi and step are in dB.
  float L, T0, R, B, W, H;
  float well_top, well_bottom;
  bool diff;
  float lo, hi, step;
  // Values beyond the scale are held to its ends, so curves run along the border instead of
  // leaving the plot. In the Difference view, from -12 to 12, a value of 0 lies halfway up.
  float y_of(float v) const { return B - H * (std::clamp(v, lo, hi) - lo) / (hi - lo); }
};

// The well, the named regions, the dB grid and the frequency labels.
void tonal_grid(Frame& fr, const TonalPlot& pl) {
  const float L = pl.L, T0 = pl.T0, R = pl.R, B = pl.B;
  fr.p.fill_rect(ImVec2(L, pl.well_top), ImVec2(R, pl.well_bottom), kWell, kWellRounding);
  const float borders[] = {60, 200, 500, 2000, 5000, 10000};
  const char* regions[] = {"SUB", "BASS", "LOW MIDS", "MIDS", "UPPER MIDS", "PRESENCE", "AIR"};
  float left = L;
  // Six borders make seven regions; the last one has no border of its own and ends at the plot's
  // right edge. A region too narrow for its name keeps its line and loses the name.
  for (int k = 0; k < 7; ++k) {
    const float right = k < 6 ? x_of(borders[k], L, R) : R;
    if (k < 6)
      fr.p.list()->AddLine(ImVec2(right, pl.well_top), ImVec2(right, pl.well_bottom),
                           straight_alpha(kRegionLine), kOutline);
    if (right - left > kRegionLeast)
      caption(fr.p, fr.f, (left + right) * 0.5f, T0 - kRegionRise, regions[k], kDim, 1);
    left = right;
  }
  // Starts at the first multiple of the step inside the scale and allows a hair at the end for
  // rounding. The Difference view gets lines from -12 to 12 every 3 dB, the Curves view from -48
  // to -6 every 6 dB.
  for (float v = pl.step * std::ceil(pl.lo / pl.step); v <= pl.hi + 0.01f; v += pl.step) {
    fr.p.hline(L, R, pl.y_of(v), kOutline, pl.diff && std::fabs(v) < 0.01f ? kZeroLine : kGridLine);
    // Only even multiples of the step are labelled: -12, -6, 0, 6 and 12 in one view, -48, -36,
    // -24 and -12 in the other.
    if (static_cast<long>(std::lround(v / pl.step)) % 2 == 0)
      fr.p.text(num(fr.f, kScaleSize), kScaleSize, L - kScaleGap, pl.y_of(v), Align::Right, kDim,
                printed(pl.diff && v > 0 ? "+%.0f" : "%.0f", std::round(v)));
  }
  const float labels[] = {50, 100, 200, 500, 1000, 2000, 5000, 10000};
  for (const float hz : labels)
    fr.p.text(num(fr.f, kHzSize), kHzSize, x_of(hz, L, R), B + kHzDrop, Align::Center, kDim,
              hz >= 1000.0f ? printed("%.0fk", hz / 1000.0f) : printed("%.0f", hz));
}

// The target's band and the mix, sampled across the plot; in the Difference view both are drawn against the
// band's middle. The band stops at the target's top; `deviation` holds how far the mix leaves it.
struct TonalSamples {
  // The four lists are filled together. curve and deviation have one entry per sample; upper and
  // lower stop at the target's top, so they can be shorter, but the same index always means the
  // same frequency.
  std::vector<ImVec2>& upper;
  std::vector<ImVec2>& lower;
  std::vector<ImVec2>& curve;
  std::vector<float>& deviation;
};

void sample_band(Frame& fr, const TonalPlot& pl, const std::array<float, kPellamBands>& lows,
                 const std::array<float, kPellamBands>& mids, const std::array<float, kPellamBands>& highs,
                 float top, TonalSamples& out) {
  // One sample per kSamplePitch of width, within fixed limits. The lower limit must stay above 1,
  // because the positions are divided by n - 1.
  const int n = std::clamp(static_cast<int>(std::floor(pl.W / kSamplePitch)), kLeastSamples, kMostSamples);
  for (int m = 0; m < n; ++m) {
    const float g = 0.52471256f + static_cast<float>(m) * 27.985062f / static_cast<float>(n - 1);
    const float x = x_of(1000.0f * std::exp2((g - 16.0f) / 3.0f), pl.L, pl.R);
    const float l = pellam_spline_at(lows, g), h = pellam_spline_at(highs, g);
    const float v = pellam_spline_at(fr.s.shown_tone, g);
    // Past the target's top the middle is held at its last value, so the mix can still be drawn in
    // the Difference view where the target has ended.
    const float offset = pl.diff ? pellam_spline_at(mids, std::min(g, top)) : 0.0f;
    if (g <= top) {
      out.upper.emplace_back(x, pl.y_of(h - offset));
      out.lower.emplace_back(x, pl.y_of(l - offset));
    }
    out.curve.emplace_back(x, pl.y_of(v - offset));
    // Kept in dB and independent of the view: with the upper edge at -20 and the mix at -17 it is
    // +3 in both. It is 0 inside the band and above the target's top, which is what ends a run for
    // shading and recolouring.
    out.deviation.push_back(g <= top && v > h ? v - h : (g <= top && v < l ? v - l : 0.0f));
  }
}

// The band's middle, dashed 4 on, 4 off along its length (the phase carries over the joints).
void band_middle(Frame& fr, const std::vector<ImVec2>& upper, const std::vector<ImVec2>& lower) {
  float phase = 0.0f;
  for (size_t i = 0; i + 1 < upper.size(); ++i) {
    const ImVec2 a(upper[i].x, (upper[i].y + lower[i].y) * 0.5f);
    const ImVec2 b(upper[i + 1].x, (upper[i + 1].y + lower[i + 1].y) * 0.5f);
    const float len = std::hypot(b.x - a.x, b.y - a.y);
    float at = 0.0f;
    while (at < len) {
      const float in_period = std::fmod(phase + at, kDashPeriod);
      // The step goes to the end of the current dash or gap, or to the end of the segment if that
      // is nearer.
      const float run = std::min((in_period < kDashOn ? kDashOn : kDashPeriod) - in_period, len - at);
      if (in_period < kDashOn && len > 0.0f) {
        const float t0 = at / len, t1 = (at + run) / len;
        fr.p.list()->AddLine(ImVec2(a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0),
                             ImVec2(a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1),
                             straight_alpha(kBandMiddle), kOutline);
      }
      at += run;
    }
    // With a period of 8 and 4 on, a segment 6 long draws 4 and skips 2, leaving a phase of 6; the
    // next one skips 2 more before it draws. Starting afresh at every joint would turn the short
    // segments into a solid line.
    phase = std::fmod(phase + len, kDashPeriod);
  }
}

// The sixth-octave bands from 28 Hz to 18 kHz, refined four times between neighbours along a spline
// of their heights.
void fine_curve(Frame& fr, const TonalPlot& pl, const std::array<float, kPellamBands>& mids) {
  thread_local std::vector<float> xs, ys;
  xs.clear();
  ys.clear();
  for (int k = 3; k <= 58; ++k) {
    // The half puts the point at the middle of its band: k = 3 gives about 30 Hz and k = 58 about
    // 17.2 kHz. The loop needs at least 59 values in shown_display.
    const float f = 20.0f * std::exp2((static_cast<float>(k) + 0.5f) / 6.0f);
    const float offset = pl.diff ? pellam_spline_at(mids, 3.0f * std::log2(f / 1000.0f) + 16.0f) : 0.0f;
    xs.push_back(x_of(f, pl.L, pl.R));
    // 3.01 dB is a doubling of power. Two of these sixth-octave bands fill one of the third-octave
    // bands behind the main curve, so the shift puts both lines on one level.
    ys.push_back(pl.y_of(fr.s.shown_display[k] + 3.01f - offset));
  }
  // Buffers 0 to 2 still hold the band and the mix curve that tonal_view draws afterwards, so this
  // one must be the fourth.
  std::vector<ImVec2>& fine = scratch(3);
  pellam_refine_curve(xs, ys, fine);
  polyline(fr.p, fine, kFineCurve, kOutline);
}

// Out-of-range runs: shaded between the edge and the curve.
void shade_outside(Frame& fr, const TonalSamples& s) {
  const size_t edge = s.upper.size();
  for (size_t v = 0, last = 0; next_run(s.deviation, v, last); v = last + 1) {
    const bool up = s.deviation[v] > 0.0f;
    // Goes one sample past the run, so the shading closes where the curve comes back to the edge,
    // but not past the last sample or the end of the band. A run exists only where the band does,
    // so edge is at least 1 here.
    const size_t e = std::min(std::min(last + 1, s.deviation.size() - 1), edge - 1);
    const std::vector<ImVec2>& side = up ? s.upper : s.lower;
    thread_local std::vector<ImVec2> edge_pts, mix_pts;
    edge_pts.clear();
    mix_pts.clear();
    for (size_t i = v; i <= e; ++i) {
      edge_pts.push_back(side[i]);
      // Holds the mix point to the outer side of the edge. At the extra sample the curve is
      // usually back inside, and without this the shading would spill into the band. Above means a
      // smaller y on the screen, hence the minimum.
      mix_pts.emplace_back(s.curve[i].x,
                           up ? std::min(s.curve[i].y, side[i].y) : std::max(s.curve[i].y, side[i].y));
    }
    fill_between(fr.p, edge_pts, mix_pts, up ? kOverFill : kUnderFill);
  }
}

// The mix's line, recoloured where it stays outside the band for two samples or longer.
void mix_curve(Frame& fr, const TonalSamples& s) {
  pellam_panel_probe().mix_points = s.curve.size();
  polyline(fr.p, s.curve, kCurveShadow, kShadowWidth);
  polyline(fr.p, s.curve, kMixCurve, kCurveWidth);
  // Uses the same runs as the shading. A run from 10 to 12 is drawn as three points straight out
  // of the curve's list, which works because deviation and curve share their index.
  for (size_t v = 0, last = 0; next_run(s.deviation, v, last); v = last + 1) {
    const bool up = s.deviation[v] > 0.0f;
    if (last > v)
      fr.p.list()->AddPolyline(&s.curve[v], static_cast<int>(last - v + 1),
                               straight_alpha(up ? kAbove : kBelow), 0, kOutsideWidth);
  }
}

void tonal_view(Frame& fr, ImVec2 a, ImVec2 b, bool mix) {
  card(fr.p, a, b, "TONAL BALANCE");
  tonal_legend(fr, a);
  tonal_mode_switch(fr, b.x, a.y);

  const float x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
  const float L = x0 + kPlotLeft, T0 = y0 + kPlotTop, R = x1 - kPlotRight, B = y1 - kPlotBottom, W = R - L,
              H = B - T0;
  // A window too small for a useful plot still gets the card, its legend and the switch.
  if (W < kPlotLeast || H < kPlotLeastHeight) return;
  const bool diff = fr.s.tonal_difference;
  // The Difference view runs from -12 to 12 dB with a line every 3, the Curves view from -48 to -2
  // with a line every 6.
  const TonalPlot pl{L,
                     T0,
                     R,
                     B,
                     W,
                     H,
                     y0 + kWellTop,
                     y1 - kWellBottom,
                     diff,
                     diff ? -12.0f : -48.0f,
                     diff ? 12.0f : -2.0f,
                     diff ? 3.0f : 6.0f};
  tonal_grid(fr, pl);
  const Target* t = fr.target;
  if (t == nullptr) {
    fr.p.text(ui(fr.f), kNoTargetSize, (L + R) * 0.5f, (T0 + B) * 0.5f, Align::Center, kSoft, "No target");
    return;
  }
  std::array<float, kPellamBands> lows{}, mids{}, highs{};
  for (int i = 0; i < kPellamBands; ++i) {
    lows[i] = t->bands[i].low;
    mids[i] = t->bands[i].mid;
    highs[i] = t->bands[i].high;
  }
  // The target reaches about half a band beyond its top frequency, at most to 18 kHz. A top of 16
  // kHz becomes 17.92 kHz, position 28.49, just below the limit.
  const float top = std::min(3.0f * std::log2(t->top_hz * 1.12f / 1000.0f) + 16.0f, 28.509775f);
  thread_local std::vector<float> deviation;
  deviation.clear();
  // These buffers stay in use until the end of the function, so nothing called from here may ask
  // for 0 to 2 again.
  TonalSamples s{scratch(0), scratch(1), scratch(2), deviation};
  sample_band(fr, pl, lows, mids, highs, top, s);
  fill_between(fr.p, s.upper, s.lower, kBandFill);
  polyline(fr.p, s.upper, kBandEdge, kOutline);
  polyline(fr.p, s.lower, kBandEdge, kOutline);
  // In the Difference view the middle is the zero line, which the grid already draws.
  if (!diff) band_middle(fr, s.upper, s.lower);
  // advice_card sets these two and is drawn after this card, so the highlight answers to the
  // pointer of the previous frame. Equal values mean no line is hovered.
  if (fr.s.highlight_high > fr.s.highlight_low) {
    const ImVec2 ha(x_of(fr.s.highlight_low, L, R), T0 - kHighlightOver),
        hb(x_of(fr.s.highlight_high, L, R), B + kHighlightOver);
    fr.p.fill_rect(ha, hb, kHighlightFill, kHighlightRounding);
    stroke_rect_inside(fr.p, ha, hb, kGuide, kHighlightRounding, kOutline);
  }
  // The target is drawn before this exit, so the user sees what to aim for while the mix is still
  // being measured.
  if (!mix) {
    fr.p.text(ui(fr.f), kPlayTitleSize, (L + R) * 0.5f, (T0 + B) * 0.5f - kPlayTitleRise, Align::Center,
              kText, "Play your mix");
    fr.p.text(ui(fr.f), kPlayNoteSize, (L + R) * 0.5f, (T0 + B) * 0.5f + kPlayNoteDrop, Align::Center, kSoft,
              "The curve builds up as it plays. The loudest part of the song tells the most.");
    return;
  }
  fine_curve(fr, pl, mids);
  shade_outside(fr, s);
  mix_curve(fr, s);
  read_out(fr, L, R, T0, B, top, mids);
}

void advice_card(Frame& fr, ImVec2 a, ImVec2 b) {
  card(fr.p, a, b, "WHAT STANDS OUT");
  caption(fr.p, fr.f, a.x + kCardInset, a.y + kCaptionDrop, "WHAT STANDS OUT");
  if (fr.target != nullptr)
    fr.p.text(ui(fr.f), kAgainstSize, a.x + kAgainstLeft, a.y + kCaptionDrop, Align::Left, kDim,
              "against " + fr.target->label + ". A guide: your ears and the song come first.");
  const ImVec2 ba(b.x - kMatchWidth, b.y - kMatchHeight), bb(b.x - kMatchInset, b.y - kMatchInset);
  if (pellam_button(fr.ctx, fr.p, ba, bb, "pl_match", "Match it in Velquor  \u2197", true,
                    fr.target != nullptr, kText)
          .clicked)
    open_url(kMatchPage);
  if (fr.target != nullptr && ImGui::IsMouseHoveringRect(ba, bb)) ImGui::SetTooltip("Opens velquor.org");
  {
    constexpr std::string_view note =
        "Velquor, the free DAW, turns these into an EQ, a width setting and a loudness target you can edit.";
    // The note gets the width to the left of the button and wraps there; when too little is left
    // it is dropped and the button stays.
    const float wrap = (ba.x - kNoteGap) - (a.x + kCardInset);
    if (wrap > kNoteLeast) {
      const ImVec2 size =
          ui(fr.f)->CalcTextSizeA(kNoteSize, 1e9f, wrap, note.data(), note.data() + note.size());
      fr.p.list()->AddText(ui(fr.f), kNoteSize, ImVec2(a.x + kCardInset, (ba.y + bb.y - size.y) * 0.5f),
                           straight_alpha(kDim), note.data(), note.data() + note.size(), wrap);
    }
  }
  // Cleared each frame before the lines are tested, so the highlight goes away once the pointer
  // leaves its line.
  fr.s.highlight_low = fr.s.highlight_high = 0;
  float y = a.y + kLinesTop;
  const float wrap = b.x - a.x - kLinesWrapRoom;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  for (const Advice& line : fr.s.advice) {
    const std::string& t = line.text;
    const ImVec2 size = ui(fr.f)->CalcTextSizeA(kLineSize, 1e9f, wrap, t.data(), t.data() + t.size());
    // Stops at the first line that would run into the button. Later ones are not tried even if
    // they are shorter, which keeps the order of the list.
    if (y + size.y > ba.y - kLinesAboveButton) break;
    // Only lines that carry a frequency range react to the pointer. The others have 0 for both
    // ends, and highlighting them would mark nothing on the plot.
    if (mouse.x >= a.x + kLineHoverInset && mouse.x <= b.x - kLineHoverInset &&
        mouse.y >= y - kLineHoverPad && mouse.y <= y + size.y + kLineHoverPad && line.high_hz > line.low_hz) {
      fr.s.highlight_low = line.low_hz;
      fr.s.highlight_high = line.high_hz;
      fr.p.fill_rect(ImVec2(a.x + kLineHoverInset, y - kLineHoverPad),
                     ImVec2(b.x - kLineHoverInset, y + size.y + kLineHoverPad), kLineHover,
                     kLineHoverRounding);
    }
    // True peak lines are kind 2 and get the alarm colour, neutral ones are dim, and the rest are
    // coloured by the side of the target they fall on.
    const uint32_t dot = line.kind == 2 ? kAlarm : line.kind == 7 ? kDim : line.above ? kAbove : kBelow;
    fr.p.list()->AddCircleFilled(ImVec2(a.x + kLineDotLeft, y + kLineDotDrop), kLineDotRadius,
                                 straight_alpha(dot));
    fr.p.list()->AddText(ui(fr.f), kLineSize, ImVec2(a.x + kLineTextLeft, y),
                         straight_alpha(line.kind == 7 ? kSoft : kText), t.data(), t.data() + t.size(), wrap);
    y += size.y + kLineGap;
  }
}

std::string dash_or(float v, float floor) {
  // The floor itself counts as no reading: with a floor of -70, exactly -70 prints the dash.
  return v > floor ? pellam_format_level(v) : std::string("\u2013");
}

void loudness_card(Frame& fr, float cl, float r, float t, float bottom, bool mix) {
  card(fr.p, ImVec2(cl, t), ImVec2(r, bottom), "LOUDNESS");
  caption(fr.p, fr.f, cl + kCardInset, t + kCaptionDrop, "LOUDNESS");
  const MeterSnapshot& raw = fr.s.raw;
  const std::string big = dash_or(fr.s.shown_integrated, -70.0f);
  const ImVec4 box = fr.p.text(num(fr.f, kBigSize), kBigSize, cl + kBigLeft, t + kBigDrop, Align::Left,
                               fr.s.shown_integrated > -70.0f ? kText : kDim, big);
  fr.p.text(ui(fr.f), kUnitSize, box.z + kUnitGap, t + kUnitDrop, Align::Left, kSoft, "LUFS");
  fr.p.text(ui(fr.f), kIntegratedSize, box.z + kUnitGap, t + kIntegratedDrop, Align::Left, kDim,
            "integrated");
  // The same limit at which the advice starts to mention the true peak, so figure and line turn up
  // together once there is enough music.
  const bool hot = raw.true_peak > -1.0f;
  fr.p.text(num(fr.f, kPeakSize), kPeakSize, r - kCardInset, t + kPeakDrop, Align::Right,
            hot ? kAlarm : kText, dash_or(raw.true_peak, -100.0f));
  fr.p.text(ui(fr.f), kPeakUnitSize, r - kCardInset, t + kPeakUnitDrop, Align::Right, hot ? kAlarm : kDim,
            "dBTP true peak");
  const float c = (r - cl - 2 * kCardInset) / 3;
  const char* captions[] = {"SHORT-TERM", "MOMENTARY", "RANGE"};
  const char* units[] = {"LUFS", "LUFS", "LU"};
  // The range is shown only after three seconds. Until then -200 is passed, which lies below the
  // floor of dash_or and prints as a dash.
  const float values[] = {fr.s.shown_short_term, fr.s.shown_momentary,
                          raw.seconds > 3.0f ? raw.range : -200.0f};
  for (int k = 0; k < 3; ++k) {
    const float x = cl + kCardInset + k * c;
    caption(fr.p, fr.f, x, t + kSmallCaptionDrop, captions[k]);
    const ImVec4 v = fr.p.text(num(fr.f, kSmallValueSize), kSmallValueSize, x, t + kSmallValueDrop,
                               Align::Left, kText, dash_or(values[k], -70.0f));
    fr.p.text(ui(fr.f), kSmallUnitSize, v.z + kSmallUnitGap, t + kSmallUnitDrop, Align::Left, kDim, units[k]);
  }
  // The marker is the integrated loudness and the dot the short-term one, on a scale from -20 to
  // -4 LUFS. A reading at or under -70 is left out instead of being pinned to the left end.
  meter_bar(fr.p, ImVec2(cl + kCardInset, t + kLoudBarTop), ImVec2(r - kCardInset, t + kLoudBarBottom),
            -20.0f, -4.0f, fr.target != nullptr ? &fr.target->lufs : nullptr,
            fr.s.shown_integrated > -70.0f ? std::optional<float>(fr.s.shown_integrated) : std::nullopt,
            fr.s.shown_short_term > -70.0f ? std::optional<float>(fr.s.shown_short_term) : std::nullopt);
  if (fr.target != nullptr) {
    const std::string text = fr.target->from_reference
                                 ? "Reference: " + level_text(fr.target->lufs.mid) + " LUFS"
                                 : fr.target->name + ": " + level_text(fr.target->lufs.low) + " to " +
                                       level_text(fr.target->lufs.high) + " LUFS";
    fr.p.text(ui(fr.f), kTargetTextSize, cl + kCardInset, t + kTargetTextDrop, Align::Left, kSoft, text);
  }
  const float x0 = cl + kCardInset, x1 = r - kCardInset, yt = t + kHistoryTop, yb = bottom - kHistoryBottom;
  if (!mix || yb - yt <= kHistoryLeast) return;
  const auto y_of = [&](float v) {
    // Spans -36 to -2 LUFS over the height, so -19 lies halfway. Quieter and louder values are
    // held to the ends.
    return yb - std::clamp((std::max(v, -36.0f) + 36.0f) / 34.0f, 0.0f, 1.0f) * (yb - yt);
  };
  if (fr.target != nullptr)
    fr.p.fill_rect(ImVec2(x0, y_of(fr.target->lufs.high)), ImVec2(x1, y_of(fr.target->lufs.low)),
                   kHistoryTarget);
  std::vector<ImVec2>& pts = scratch(0);
  std::vector<ImVec2>& base = scratch(1);
  for (size_t i = 0; i < fr.s.history.size(); ++i) {
    const float v = fr.s.history[i];
    // The negated test drops NaN along with silence. Skipped entries leave their place empty,
    // because x below comes from the index; the line then goes straight across the gap.
    if (!(v > -70.0f) || v == 0.0f) continue;
    // Entry 0 sits on the left edge and entry 299 on the right one, so 300 entries fill the width.
    pts.emplace_back(x0 + static_cast<float>(i) * (x1 - x0) / 299.0f, y_of(v));
    base.emplace_back(pts.back().x, yb);
  }
  fill_between(fr.p, pts, base, kHistoryFill);
  polyline(fr.p, pts, kHistoryLine, kHistoryWidth);
  caption(fr.p, fr.f, x1, yt + kHistoryCaptionDrop, "LAST 30 S", kDim, 2);
}

void dynamics_card(Frame& fr, float cl, float r, float d, float bottom, const MixStats& m, bool mix) {
  card(fr.p, ImVec2(cl, d), ImVec2(r, bottom), "DYNAMICS");
  caption(fr.p, fr.f, cl + kCardInset, d + kCaptionDrop, "DYNAMICS");
  // The figure needs both a loudness and a peak reading, because it is the distance between them;
  // otherwise a dash is shown and the bar stays without marker and dot.
  const bool shown = mix && fr.s.raw.integrated > -70.0f && fr.s.raw.true_peak > -100.0f;
  const ImVec4 v = fr.p.text(num(fr.f, kPlrSize), kPlrSize, r - kCardInset, d + kCaptionDrop, Align::Right,
                             kText, shown ? printed("%.1f dB", m.plr) : std::string("\u2013"));
  fr.p.text(ui(fr.f), kPlrUnitSize, v.x - kPlrUnitGap, d + kCaptionDrop, Align::Right, kDim,
            "peak to loudness");
  // The marker shows the same figure as the number above it, the dot the meter's own plr reading
  // when that is positive. The scale goes from 4 to 18 dB.
  meter_bar(fr.p, ImVec2(cl + kCardInset, d + kPlrBarTop), ImVec2(r - kCardInset, d + kPlrBarBottom), 4.0f,
            18.0f, fr.target != nullptr ? &fr.target->plr : nullptr,
            shown ? std::optional<float>(static_cast<float>(m.plr)) : std::nullopt,
            shown && fr.s.raw.plr > 0.0f ? std::optional<float>(fr.s.raw.plr) : std::nullopt);
  fr.p.text(ui(fr.f), kEndsSize, cl + kCardInset, d + kEndsDrop, Align::Left, kDim, "dense, limited");
  fr.p.text(ui(fr.f), kEndsSize, r - kCardInset, d + kEndsDrop, Align::Right, kDim, "open, punchy");
}

void stereo_card(Frame& fr, float cl, float r, float s, float bottom, const MixStats& m, bool mix) {
  card(fr.p, ImVec2(cl, s), ImVec2(r, bottom), "STEREO AND LOW END");
  caption(fr.p, fr.f, cl + kCardInset, s + kCaptionDrop, "STEREO AND LOW END");
  // The plot takes the height left after the figures below it, within fixed limits; the test
  // further down leaves the figures out if they then do not fit.
  const float gx0 = cl + kWidthLeft, gx1 = r - kCardInset, gy0 = s + kWidthTop,
              gy1 = gy0 + std::clamp(bottom - s - kWidthRoom, kWidthLeast, kWidthMost);
  fr.p.fill_rect(ImVec2(gx0 - kWidthWellOver, gy0 - kWidthWellOver),
                 ImVec2(gx1 + kWidthWellOver, gy1 + kWidthWellOver), kWell, kWidthWellRounding);
  const auto y_of = [&](float v) {
    return gy1 - (gy1 - gy0) * (std::clamp(v, -30.0f, 0.0f) + 30.0f) / 30.0f;
  };
  for (const float db : {-24.0f, -12.0f, 0.0f}) {
    fr.p.hline(gx0, gx1, y_of(db), kOutline, kCardLine);
    fr.p.text(num(fr.f, kWidthScaleSize), kWidthScaleSize, gx0 - kWidthScaleGap, y_of(db), Align::Right, kDim,
              printed("%.0f", db));
  }
  std::vector<ImVec2>& hi = scratch(0);
  std::vector<ImVec2>& lo = scratch(1);
  std::vector<ImVec2>& mixed = scratch(2);
  std::array<float, kPellamBands> highs{}, lows{};
  for (int i = 0; i < kPellamBands; ++i) {
    // Without a target the arrays hold the bottom of the scale, but they are not sampled then, so
    // no target band appears.
    highs[i] = fr.target != nullptr ? fr.target->width[i].high : -30.0f;
    lows[i] = fr.target != nullptr ? fr.target->width[i].low : -30.0f;
  }
  // 90 samples from 40 Hz to 16 kHz along the band positions.
  for (int i = 0; i < 90; ++i) {
    const float g = 2.0684319f + static_cast<float>(i) * (28.0f - 2.0684319f) / 89.0f;
    const float x = x_of(1000.0f * std::exp2((g - 16.0f) / 3.0f), gx0, gx1);
    if (fr.target != nullptr) {
      hi.emplace_back(x, y_of(pellam_spline_at(highs, g)));
      lo.emplace_back(x, y_of(pellam_spline_at(lows, g)));
    }
    mixed.emplace_back(x, y_of(pellam_spline_at(fr.s.shown_width, g)));
  }
  fill_between(fr.p, hi, lo, kTargetFill);
  if (mix) {
    polyline(fr.p, mixed, kMixCurve, kWidthCurveWidth);
    for (int i = 0; i < kPellamBands; ++i) {
      const float f = kPellamBandHz[i];
      if (f < 40.0f || f > 16000.0f) continue;
      const float c = fr.s.shown_correlation[i];
      // Opposed sides get the alarm colour and a correlation under 0.3 the warning one. 0 only
      // means not decided yet, and the next step replaces it.
      uint32_t colour = c < 0.0f ? kAlarm : c < 0.3f ? kMonoRisk : 0;
      if (colour == 0) {
        // The better the correlation, the more solid the mark: 0.3 gives an opacity of about 0.4
        // and 1 gives about 0.75.
        const auto q = static_cast<uint32_t>(std::clamp((0.5f * c + 0.25f) * 255.0f, 0.0f, 255.0f));
        colour = with_alpha(kChosen, static_cast<float>(q) / 255.0f);
      }
      // Each mark spans its band from edge to edge, less kStripInset on both sides, so
      // neighbouring marks stay apart.
      fr.p.fill_rect(ImVec2(x_of(f / 1.122462f, gx0, gx1) + kStripInset, gy1 + kStripTop),
                     ImVec2(x_of(f * 1.122462f, gx0, gx1) - kStripInset, gy1 + kStripBottom), colour,
                     kStripRounding);
    }
  }
  fr.p.text(ui(fr.f), kWidthNoteSize, gx0, gy1 + kWidthNoteDrop, Align::Left, kDim,
            "side against mid by frequency, dB \u00b7 strip: mono safety");
  const float y0 = gy1 + kFiguresDrop;
  if (y0 + kFiguresLeast > bottom) return;
  const float c = (r - cl - 2 * kCardInset) / 3;
  const char* captions[] = {"WIDTH", "BELOW 120 HZ", "LOW STEREO"};
  const double values[] = {m.width_overall, m.low_level, m.low_side};
  const TargetRange* ranges[] = {fr.target ? &fr.target->width_overall : nullptr,
                                 fr.target ? &fr.target->low_level : nullptr,
                                 fr.target ? &fr.target->low_side : nullptr};
  for (int k = 0; k < 3; ++k) {
    const float x = cl + kCardInset + k * c;
    caption(fr.p, fr.f, x, y0, captions[k]);
    const auto v = static_cast<float>(values[k]);
    // Values at or below -59 dB count as no reading and print as a dash.
    const bool shown = mix && v > -59.0f;
    uint32_t colour = kText;
    // Half a dB of tolerance on both sides keeps a figure at the edge from flickering: with an
    // upper edge of -10, -9.6 stays plain and -9.4 is coloured.
    if (shown && ranges[k] != nullptr)
      colour = v > ranges[k]->high + 0.5f ? kAbove : v < ranges[k]->low - 0.5f ? kBelow : kText;
    const ImVec4 box = fr.p.text(num(fr.f, kFigureSize), kFigureSize, x, y0 + kFigureDrop, Align::Left,
                                 colour, shown ? level_text(v) : std::string("\u2013"));
    fr.p.text(ui(fr.f), kFigureUnitSize, box.z + kFigureUnitGap, y0 + kFigureUnitDrop, Align::Left, kDim,
              "dB");
    if (ranges[k] != nullptr && y0 + kFigureTargetDrop < bottom)
      fr.p.text(ui(fr.f), kFigureUnitSize, x, y0 + kFigureTargetDrop, Align::Left, kDim,
                "target " + level_text(ranges[k]->low) + " to " + level_text(ranges[k]->high));
  }
}

void drop_overlay(Frame& fr, ImVec2 min, ImVec2 max) {
  const ImVec2 a(min.x + kOverlayInset, min.y + kOverlayInset),
      b(max.x - kOverlayInset, max.y - kOverlayInset);
  fr.p.fill_rect(a, b, kOverlayFill, kOverlayRounding);
  stroke_rect_inside(fr.p, a, b, kOverlayLine, kOverlayRounding, kOverlayLineWidth);
  const float cx = (a.x + b.x) * 0.5f, cy = (a.y + b.y) * 0.5f;
  emblem(fr.p, cx, cy - kOverlayEmblemRise, kOverlayEmblemRadius);
  fr.p.text(ui(fr.f), kOverlayTitleSize, cx, cy + kOverlayTitleDrop, Align::Center, kText,
            "Drop a song to compare with");
  fr.p.text(ui(fr.f), kOverlayNoteSize, cx, cy + kOverlayNoteDrop, Align::Center, kSoft,
            "It is measured once and stays with this project. Its audio never reaches your mix.");
}

void read_references(PellamPanelState& s, const std::optional<std::string>& state) {
  const uint64_t h = fnv1a(state);
  // Parsing and building targets is skipped while the state is unchanged. The flag is needed for
  // the first call, when the stored hash does not belong to any text yet.
  if (s.parsed && h == s.state_hash) return;
  s.parsed = true;
  s.state_hash = h;
  const RefList list = ref_list_parse(state);
  s.ref_names.clear();
  s.ref_targets.clear();
  for (const RefEntry& e : list) {
    s.ref_names.push_back(e.name);
    // Names and targets are pushed in pairs, so one index serves both. A song without a profile
    // gets an empty target instead of being left out; otherwise the songs after it would move up
    // by one.
    s.ref_targets.push_back(e.profile ? std::optional<Target>(targets_from_reference(e.name, *e.profile))
                                      : std::nullopt);
  }
}

}  // namespace

std::string pellam_format_level(float value) {
  // Meter values this low mean no reading, so they become a dash rather than a number.
  if (value < -99.0f) return "\u2013";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(value));  // the exact value, ties to even
  std::string out;
  for (const char* c = buf; *c != '\0'; ++c) {
    // Replaces the ASCII hyphen with the typographic minus, which takes three bytes in UTF-8; the
    // string is therefore longer than what is seen.
    if (*c == '-') {
      out += "\u2212";
    } else {
      out += *c;
    }
  }
  return out;
}

float pellam_spline_at(std::span<const float> v, float position) {
  if (v.empty()) return 0.0f;
  const size_t n = v.size();
  // Positions outside the array give the value at its nearest end, so callers need not check their
  // range.
  const float x = std::clamp(position, 0.0f, static_cast<float>(n - 1));
  // The last segment starts at n - 2, so the position n - 1 is reached with t = 1 and gives the
  // last value. A single value is handled as segment 0 with t = 0.
  const size_t i = n < 2 ? 0 : std::min(static_cast<size_t>(x), n - 2);
  const float t = x - static_cast<float>(i);
  const float p0 = v[i == 0 ? 0 : i - 1], p1 = v[i], p2 = v[std::min(i + 1, n - 1)],
              p3 = v[std::min(i + 2, n - 1)];
  // A Catmull-Rom spline: it passes through every value and takes its slopes from the neighbours,
  // with the end values repeated where one is lacking. For 0, 0, 1, 1 at position 1.5 the result
  // is 0.5. Between values it can overshoot them a little.
  return 0.5f * ((3 * p1 - p0 - 3 * p2 + p3) * t * t * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                 (p2 - p0) * t + 2 * p1);
}

PellamPanelProbe& pellam_panel_probe() {
  // One record per thread, kept from frame to frame; the drawing code fills it in as it goes.
  thread_local PellamPanelProbe probe;
  return probe;
}

// Runs one frame from top to bottom: read the references, settle on a target, copy and smooth the
// meter, renew the advice, then handle input and draw the cards. The cards use what the earlier
// steps left in s, so the readings must be settled before the drawing starts.
void pellam_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  PellamPanelState& s) {
  PellamPanelProbe& probe = pellam_panel_probe();
  ++probe.frames;
  probe.cards.clear();
  probe.chips.clear();
  probe.mix_points = 0;
  probe.read_out.clear();
  Painter p(ImGui::GetWindowDrawList());
  // No fill of the background: the editor clears to it (the palette's), and a second coat is a whole
  // window of overdraw for a software renderer.
  read_references(s, snapshot.state);

  const auto rounded = [&](std::string_view name, double hi) {
    const double v = param_value(ctx.store, name);
    // Parameters come as doubles and are used as indices, so NaN becomes 0 and the rest is rounded
    // and held to the range; 2.6 becomes 3.
    return static_cast<int>(std::isnan(v) ? 0.0 : std::clamp(std::round(v), 0.0, hi));
  };
  const int genre = rounded("genre", 13);
  int reference = rounded("reference", 4);
  // A song number beyond the list is shown as genre mode for this frame; the parameter itself is
  // not rewritten.
  if (reference > static_cast<int>(s.ref_targets.size())) reference = 0;
  const Target* target = nullptr;
  if (reference >= 1) {
    // A chosen song without a profile leaves the target null. The panel then says so and does not
    // quietly fall back to the genre.
    if (s.ref_targets[reference - 1]) target = &*s.ref_targets[reference - 1];
  } else {
    if (s.genre_target_index != genre) {  // built once per choice: the frame allocates nothing once warm
      const Genre* g = genre_for_param(genre_targets(), genre);
      s.genre_target = g != nullptr ? std::optional<Target>(targets_from_genre(*g)) : std::nullopt;
      s.genre_target_index = genre;
    }
    if (s.genre_target) target = &*s.genre_target;
  }

  Tap* tap = ctx.meter.get();
  if (tap != nullptr) {
    // A failed read changes nothing, so the panel goes on showing the last whole snapshot.
    if (std::optional<MeterSnapshot> read = pellam_read_tap(*tap)) s.raw = *read;
  }
  // The first frame has no predecessor and counts as 1/60 second. The limits keep the smoothing
  // steady: after the window was hidden for five seconds the step is still only 0.1.
  const double dt = std::clamp(s.last_time < 0.0 ? 1.0 / 60.0 : ctx.frame_time() - s.last_time, 0.001, 0.1);
  s.last_time = ctx.frame_time();
  smooth(s, dt);
  // The history ring is checked on its own, apart from the rings that pellam_read_tap needs.
  if (tap != nullptr && tap->ring_count() > ring::kHistory) tap->ring(ring::kHistory).read_newest(s.history);
  const bool mix = has_mix(s.raw);
  // Built from the raw readings, not the smoothed ones, so figures and advice do not depend on the
  // frame rate.
  const MixStats m = low_end_stats(kPellamBandHz, s.raw.tone, s.raw.width, s.raw.integrated, s.raw.true_peak,
                                   s.raw.range, s.raw.overall_correlation);
  const std::string key = target != nullptr ? target->name : std::string();
  // Advice is renewed at most every 0.4 seconds, so the lines can be read, but at once when the
  // target's name changes; otherwise old lines would speak about the wrong target.
  if (ctx.frame_time() - s.advice_time > 0.4 || key != s.advice_key) {
    s.advice_time = ctx.frame_time();
    s.advice_key = key;
    s.advice = pellam_build_advice({target, m, &s.raw});
  }

  const float margin = max.x - min.x >= kWideFrom ? kWideMargin : kNarrowMargin;
  const float L = min.x + margin, T = min.y + margin, R = max.x - margin, B = max.y - margin, W = R - L;
  Frame fr{ctx, p, ctx.fonts, s, tap, target, reference == 0, genre, reference, s.ref_names.size()};
  const float yc = T + kHeaderMiddle;
  emblem(p, L + kEmblemLeft, yc, kEmblemRadius);
  const ImVec4 title = p.text(ctx.fonts.heading != nullptr ? ctx.fonts.heading : ui(ctx.fonts), kTitleSize,
                              L + kTitleLeft, yc - kTitleRise, Align::Left, kText, "Pellam");
  p.text(ui(ctx.fonts), kTaglineSize, title.z + kTaglineGap, yc + kTaglineDrop, Align::Left, kDim,
         "your mix against the records it sits next to");
  if (pellam_button(ctx, p, ImVec2(R - kResetWidth, yc - kResetHalf), ImVec2(R, yc + kResetHalf), "pl_reset",
                    "Start over", false, true, kSoft)
          .clicked) {
    ++s.reset_count;
    if (tap != nullptr)
      tap->set_slot(cell::kResetRequest, tap->slot(cell::kResetRequest) + static_cast<float>(s.reset_count));
    // The next frame copies the curves instead of gliding down from the old ones.
    s.seeded = false;
  }
  ab_switch(fr, R, yc);
  compare_row(fr, L, R, T + kRowTop);
  adding(fr);

  const float TM = T + kRowTop + kRowHeight + kRowBelow;
  // The right column takes its share of the width within limits and the tonal and advice cards get
  // the rest. Below, the advice height is settled first and the tonal plot fills what remains
  // above it.
  const float RW = std::clamp(kRightShare * W, kRightLeast, kRightMost), XL = R - RW - kColumnGap;
  const float BH = std::clamp(kAdviceShare * (B - TM), kAdviceLeast, kAdviceMost);
  tonal_view(fr, ImVec2(L, TM), ImVec2(XL, B - BH - kCardGap), mix);
  advice_card(fr, ImVec2(L, B - BH), ImVec2(XL, B));
  const float CL = R - RW;
  const float LH = std::clamp(kLoudShare * (B - TM), kLoudLeast, kLoudMost);
  // Dynamics takes a share of what the loudness card leaves, with a least height, and the stereo
  // card runs from there to the bottom margin.
  const float DH = std::max(kDynamicsLeast, kDynamicsShare * (B - TM - LH - kDynamicsRoom));
  const float D0 = TM + LH + kCardGap, S0 = D0 + DH + kCardGap;
  loudness_card(fr, CL, R, TM, TM + LH, mix);
  dynamics_card(fr, CL, R, D0, D0 + DH, m, mix);
  stereo_card(fr, CL, R, S0, B, m, mix);
  // Drawn last so that it lies over the cards. It is left out when the list is full, since a
  // dropped song could not be added.
  if (ctx.services.drop_hovering && s.ref_names.size() < kPellamMaxReferences) drop_overlay(fr, min, max);
  probe.overlay = ctx.services.drop_hovering && s.ref_names.size() < kPellamMaxReferences;
}

void pellam_refine_curve(std::span<const float> xs, std::span<const float> ys, std::vector<ImVec2>& out) {
  out.clear();
  const size_t n = std::min(xs.size(), ys.size());
  // Fewer than three points give an empty result, which polyline then does not draw.
  if (n < 3) return;
  for (size_t j = 0; j + 1 < n; ++j) {
    // Each gap yields its start and three points between, x in a straight line and y along the
    // spline. n points become 4 * (n - 1) + 1, so the 56 bands of fine_curve give 221.
    for (const float fraction : {0.0f, 0.25f, 0.5f, 0.75f})
      out.emplace_back(xs[j] + (xs[j + 1] - xs[j]) * fraction,
                       pellam_spline_at(ys.first(n), static_cast<float>(j) + fraction));
  }
  // The loop adds only the start of each gap, so the end of the curve is added here.
  out.emplace_back(xs[n - 1], ys[n - 1]);
}

Response pellam_button(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max, const char* id,
                       std::string_view label, bool primary, bool enabled, uint32_t text_colour) {
  Response r = sense_click(widget_id(id, "plugin", 0), min, max, enabled);
  // A disabled button can still be reported as hovered. Masking it here keeps the hover colour and
  // the hand cursor off, and callers see the masked value too.
  r.hovered = r.hovered && enabled;
  // Half the height makes the ends round; the lower limit covers a rectangle turned inside out.
  const float radius = std::clamp((max.y - min.y) * 0.5f, 0.0f, 255.0f);
  const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
  if (primary) {
    p.fill_rect(min, max, r.hovered ? kPrimaryHover : kPrimary, radius);
    ImFont* font = ctx.fonts.heading != nullptr ? ctx.fonts.heading : ui(ctx.fonts);  // the heavier face
    p.text(font, kPrimarySize, c.x, c.y, Align::Center, kPrimaryText, label);
  } else {
    p.fill_rect(min, max, r.hovered ? kButtonHover : kBox, radius);
    stroke_rect_inside(p, min, max, kLine, radius, kOutline);
    ImFont* font = ctx.fonts.button != nullptr ? ctx.fonts.button : ui(ctx.fonts);
    p.text(font, kButtonSize, c.x, c.y, Align::Center, !enabled ? kDim : (r.hovered ? kText : text_colour),
           label);
  }
  if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return r;
}

std::span<const std::string> pellam_genre_rows() {
  // Built on the first call and kept for the life of the program, so the span returned stays valid
  // and a frame does not build the strings again. A genre missing from the table is listed with 0
  // releases.
  static const std::vector<std::string> rows = [] {
    std::vector<std::string> out;
    for (size_t i = 0; i < kGenreIds.size(); ++i) {
      const Genre* g = genre_by_id(genre_targets(), kGenreIds[i]);
      out.push_back(std::string(kGenreLabels[i]) + "   \u00b7  " +
                    std::to_string(g != nullptr ? g->songs : 0) + " releases");
    }
    return out;
  }();
  return rows;
}

void genre_menu_items(int chosen, bool genre_mode, std::optional<int>& picked) {
  const std::span<const std::string> rows = pellam_genre_rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    // The row number as id keeps rows apart even if two had the same text.
    ImGui::PushID(static_cast<int>(i));
    // A row is marked only in genre mode; while a song is the reference no genre counts as chosen.
    // picked keeps its value when nothing is clicked.
    if (ImGui::Selectable(rows[i].c_str(), genre_mode && static_cast<int>(i) == chosen))
      picked = static_cast<int>(i);
    ImGui::PopID();
  }
}

}  // namespace vq
