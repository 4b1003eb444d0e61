// The basic synth's panel: the selected waveform (or a live scope of the output), the amplitude envelope
// with a live level bar, the low-pass response with a handle that drags cutoff and resonance, and knobs.
#include "panels/fx/instruments/synth_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/dsp/common/levels.h"
#include "panels/draw/curve_cache.h"
#include "panels/draw/fonts.h"
#include "panels/fx/instruments/instruments_style.h"
#include "panels/fx/response_curve.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

using namespace instruments_style::synth;  // the panel's colours and figures

constexpr float kPi = 3.14159265358979f;

// The frequency grid, the response curve and the handle's mapping share these limits; using others
// in one place would move the handle off its curve.
constexpr double kAxisLow = 30.0, kAxisHigh = 20000.0;

// Point lists that keep their memory between frames, so a warm panel allocates nothing.
std::vector<ImVec2>& scratch(int k) {
  // One set per thread, so no lock is needed. Callers clear or refill a list before use, and two
  // lists in use at once need different indices: the oscillator shape takes 0 and the filter curve
  // 1.
  thread_local std::vector<ImVec2> lists[3];
  return lists[k];
}

// Fewer than two points make no line, which happens when a card is too narrow for its waveform.
void stroke(Painter& p, std::span<const ImVec2> pts, uint32_t colour, float width) {
  if (pts.size() < 2) return;
  p.list()->AddPolyline(pts.data(), static_cast<int>(pts.size()), straight_alpha(colour), ImDrawFlags_None,
                        width);
}

// A filled rectangle one pixel wide, centred on x.
void vline(Painter& p, float x, float y0, float y1, uint32_t colour) {
  p.fill_rect(ImVec2(x - 0.5f, y0), ImVec2(x + 0.5f, y1), colour);
}

// The card's fill, then its contents clipped inside it, then the two outlines.
template <typename Draw>
void card(Painter& p, ImVec2 a, ImVec2 b, Draw&& draw) {
  p.fill_rect(a, b, theme::kWell, kRounding);
  // The clip is one pixel inside the card, so contents cannot paint over its edge, and it is
  // intersected with the clip already in force. The pop after draw must match it, or later drawing
  // would be cut to this card.
  p.list()->PushClipRect(ImVec2(a.x + 1.0f, a.y + 1.0f), ImVec2(b.x - 1.0f, b.y - 1.0f), true);
  draw();
  p.list()->PopClipRect();
  scope_frame(p, a, b);
}

// Builds the ideal waveform each frame, then uses it either as a faint backdrop to the live trace
// or, with no live signal, as the filled main shape.
void oscillator_card(PanelContext& ctx, Painter& p, const SynthLayout& l, const Tap* tap) {
  const float x0 = l.card_x(0), w = l.card_width, T = l.top, G = l.cards_bottom;
  const int n = synth_wave_index(param_value(ctx.store, "wave"));
  const float yc = ((T + kWaveTop) + (G - kWaveBottomRise)) / 2.0f;
  // A is the swing to one side of the centre line, so a full wave takes 0.84 of the box's height.
  const float A = kWaveReach * ((G - kWaveBottomRise) - (T + kWaveTop));
  const float wx = w - 2.0f * kWaveInset;
  p.hline(x0, x0 + w, yc, kGuideWidth, kGuide);

  // A box narrower than its insets gives a negative width; N then becomes 0 and the loop below
  // adds a single point without dividing by zero. A width of 200 gives N = 133 and 134 points.
  const float steps = std::floor(wx / kWaveStep);
  const int N = steps > 0.0f ? static_cast<int>(steps) : 0;
  std::vector<ImVec2>& shape = scratch(0);
  shape.clear();
  for (int i = 0; i <= N; ++i) {
    const float t = N > 0 ? static_cast<float>(i) / static_cast<float>(N) : 0.0f;
    // Twice t wrapped at 1 draws two cycles. The last point wraps to phase 0, so a saw ends on its
    // drop to the bottom.
    shape.emplace_back(x0 + kWaveInset + t * wx, yc - A * synth_wave_value(n, std::fmod(2.0f * t, 1.0f)));
  }

  std::array<float, 2048> s;
  float peak = 0.0f;
  // s is left unset here and may be read only when this returns true, which also guarantees a peak
  // above zero for the division below.
  const bool live = synth_live_samples(tap, s, peak);
  if (live) {
    stroke(p, shape, fade_colour(kAccent, kShapeUnderScopeAlpha), kShapeUnderScopeWidth);
    // The start is at most 1023, so the 960 samples of the trace end at index 1982 or before,
    // inside the 2048 read.
    const size_t k = synth_scope_start(s);
    std::array<ImVec2, 960> trace;
    // Dividing by the peak scales quiet and loud output to the same height; the trace shows the
    // wave's shape, not its level.
    for (size_t j = 0; j < trace.size(); ++j)
      trace[j] = ImVec2(x0 + kWaveInset + (static_cast<float>(j) / 959.0f) * wx, yc - (s[k + j] / peak) * A);
    stroke(p, trace, lift_color(kAccent, kScopeLift), kScopeWidth);
  }
  if (!live) {
    // Filling to the centre line, not the card's foot, shades both halves of the wave; equal
    // colours at both ends make the fill flat.
    fill_under_curve(p, shape, yc, fade_colour(kAccent, kShapeFillAlpha),
                     fade_colour(kAccent, kShapeFillAlpha));
    stroke(p, shape, kAccent, kShapeWidth);
  }

  const ImVec4 cap = paint_caption(p, ctx.fonts, ImVec2(x0 + kTitleInset, T + kTitleDrop), 0,
                                   live ? "OSC \xC2\xB7 LIVE" : "OSCILLATOR", theme::kCaption);
  const float voices = tap ? tap->slot(0) : 0.0f;
  char text[32];
  // The cap comes before the conversion to int, because converting a float beyond int's range is
  // undefined. Zero, negative and NaN counts print 0.
  std::snprintf(text, sizeof text, "%d / 16 voices",
                voices > 0.0f ? static_cast<int>(std::min(voices, 1e6f)) : 0);
  ImFont* mono = mono_font(ctx.fonts, kReadoutSize);
  const float tw = mono->CalcTextSizeA(kReadoutSize, 1e9f, 0.0f, text).x;
  // The voice count is dropped when it would come within 14 pixels of the title, which itself
  // changes width between its two texts.
  if (x0 + w - kTitleInset >= cap.z + kTitleGap + tw)
    p.text(mono, kReadoutSize, x0 + w - kTitleInset, T + kTitleDrop, Align::Right,
           voices > 0.5f ? theme::kText : theme::kCaption, text);

  const double wave = param_value(ctx.store, "wave");
  const size_t selected = static_cast<size_t>(std::max(std::round(wave), 0.0));
  // The labels depend on the card's width, but the picked index means the same waveform in both
  // sets.
  if (const auto pick = segmented(
          ctx, ImVec2(x0 + kWavesInset, G - kWavesTopRise), ImVec2(x0 + w - kWavesInset, G - kWavesInset),
          widget_id("seg", "plugin", "wave"), synth_wave_labels(w), selected, kAccent))
    set_param_value(ctx, "wave", static_cast<double>(*pick));
}

// Draws the curve from synth_envelope_points, then places letters and guides on the same time
// axis, and last the level bar from the Tap.
void envelope_card(PanelContext& ctx, Painter& p, const SynthLayout& l, const Tap* tap) {
  const float x1 = l.card_x(1), w = l.card_width, T = l.top, G = l.cards_bottom;
  const ImVec2 box_min(x1 + kEnvelopeInset, T + kEnvelopeTop),
      box_max(x1 + w - kEnvelopeInset, G - kEnvelopeBottomRise);
  const ParamStore& store = ctx.store;
  const auto a = static_cast<float>(param_value(store, "attack_ms"));
  const auto d = static_cast<float>(param_value(store, "decay_ms"));
  const auto s = static_cast<float>(param_value(store, "sustain"));
  const auto r = static_cast<float>(param_value(store, "release_ms"));
  const std::array<ImVec2, 51> curve = synth_envelope_points(a, d, s, r, box_min, box_max);
  fill_under_curve(p, curve, box_max.y, fade_colour(kAccent, kEnvelopeFillTopAlpha),
                   fade_colour(kAccent, kEnvelopeFillBottomAlpha));
  stroke(p, curve, kAccent, kEnvelopeWidth);

  // The hold must come from the same function the curve uses, or the guides would miss its
  // corners. With attack 10, decay 190 and release 200 the hold is 100 and the total 500, so the S
  // stands at 250, the middle of the box.
  const float hold = synth_envelope_hold(a, d, r);
  const float total = a + d + hold + r;
  const auto X = [&](float t) { return box_min.x + (t / total) * (box_max.x - box_min.x); };
  const char* const letters[4] = {"A", "D", "S", "R"};
  const float mids[4] = {a / 2.0f, a + d / 2.0f, a + d + hold / 2.0f, a + d + hold + r / 2.0f};
  for (int i = 0; i < 4; ++i)
    paint_caption(p, ctx.fonts, ImVec2(X(mids[i]), G - kLettersRise), 1, letters[i], kLetters);
  for (const float t : {a, a + d, a + d + hold}) vline(p, X(t), box_min.y, box_max.y, kGuide);

  // The clamp keeps the lit part within its well; without a Tap only the empty well shows.
  const float level = tap ? std::clamp(tap->slot(1), 0.0f, 1.0f) : 0.0f;
  const float gh = box_max.y - box_min.y;
  p.fill_rect(ImVec2(x1 + w - kLevelBarLeft, box_min.y), ImVec2(x1 + w - kLevelBarRight, box_max.y),
              kLevelWell, kLevelBarRounding);
  if (level > 0.0f)
    p.fill_rect(ImVec2(x1 + w - kLevelBarLeft, box_max.y - gh * level),
                ImVec2(x1 + w - kLevelBarRight, box_max.y), kAccent, kLevelBarRounding);
  paint_caption(p, ctx.fonts, ImVec2(x1 + kTitleInset, T + kTitleDrop), 0, "ENVELOPE", theme::kCaption);
}

// The handle's right-click menu: one section per parameter it drags.
void handle_menu(PanelContext& ctx, const Response& r) {
  const char* const names[2] = {"cutoff", "resonance"};
  const char* const titles[2] = {"Cutoff", "Resonance"};
  std::optional<LearnInfo> learn[2] = {learn_info(ctx.store, names[0]), learn_info(ctx.store, names[1])};
  // The handle stands for two parameters, so it is highlighted while either one is learning.
  if ((learn[0] && learn[0]->is_learning) || (learn[1] && learn[1]->is_learning))
    paint_learn_highlight(r.min, r.max);
  // The popup is opened and begun under the same pushed id, as ImGui requires for the two calls to
  // meet; the id also separates the menus of different handles.
  ImGui::PushID(static_cast<int>(r.id));
  if (r.secondary_clicked) ImGui::OpenPopup("##handle-menu");
  if (ImGui::BeginPopup("##handle-menu")) {
    for (int i = 0; i < 2; ++i) {
      if (i > 0) ImGui::Separator();
      ImGui::TextDisabled("%s", titles[i]);
      // Both sections show the same menu entries, so each needs its own id scope to keep ImGui
      // from confusing them.
      ImGui::PushID(i);
      const ParamAction answer = midi_learn_menu(learn[i], true);
      ImGui::PopID();
      if (answer != ParamAction::None) param_action(ctx, names[i], answer);
    }
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

// Draws the grid, curve and scale first, then senses the handle and applies its drag. The handle
// is drawn last from the values read at the top, so curve and handle agree within a frame.
void filter_card(PanelContext& ctx, Painter& p, const SynthLayout& l, const DeviceSnapshot& snapshot,
                 float rate) {
  const float x2 = l.card_x(2), w = l.card_width, T = l.top, G = l.cards_bottom;
  const FreqGraph axis{x2, T, x2 + w, G, kAxisLow, kAxisHigh};
  draw_freq_grid(p, axis);
  const double cutoff = param_value(ctx.store, "cutoff");
  const double resonance = param_value(ctx.store, "resonance");
  const float y0 = T + kFilterZeroAt * (G - T);

  std::vector<ImVec2>& curve = scratch(1);
  // The key lists each value the builder below depends on: both parameters, the rate and the
  // card's rectangle. A new input to the curve belongs here as well, so that the hash changes with
  // it.
  const float key_values[7] = {static_cast<float>(cutoff), static_cast<float>(resonance), rate, x2, w, T, G};
  cached_curve(
      hash_label(snapshot.track, 0x53), hash_floats(key_values), curve, [&](std::vector<ImVec2>& out) {
        // One point every two pixels, with at least one step so that the division by M holds. A
        // width of 300 gives 151 points.
        const int M = std::max(static_cast<int>(std::floor(w / 2.0f)), 1);
        std::vector<float> xs(static_cast<size_t>(M) + 1);
        for (int i = 0; i <= M; ++i) xs[static_cast<size_t>(i)] = x2 + (static_cast<float>(i) / M) * w;
        const CurveBand band{static_cast<float>(cutoff), static_cast<float>(resonance), 0, 0.0f};
        const std::vector<float> db =
            biquad_response_db(std::span<const CurveBand>(&band, 1), rate, axis, xs);
        // 24 dB take 0.3 of the card's height. The upper limit of 30 dB therefore rises 0.375 from
        // a zero line at 0.4 and stays inside the card, while -60 dB falls below the foot, where
        // the card's clip cuts it.
        for (size_t i = 0; i < xs.size(); ++i)
          out.emplace_back(xs[i], y0 - (std::clamp(db[i], -60.0f, 30.0f) / 24.0f) * kFilterScale * (G - T));
      });
  p.hline(x2, x2 + w, y0, kGuideWidth, kZeroLine);
  fill_under_curve(p, curve, G, fade_colour(kFilter, kFilterFillTopAlpha),
                   fade_colour(kFilter, kFilterFillBottomAlpha));
  stroke(p, curve, kFilter, kFilterWidth);
  draw_freq_labels(p, mono_font(ctx.fonts, kFreqScaleSize), axis, theme::kWell);

  // One interaction drags both: cutoff along the log axis, resonance up and down.
  const ImVec2 h = synth_handle_centre(cutoff, resonance, x2, w, T, G);
  const std::string& track = snapshot.track;
  // One hit box feeds two parameters, and each needs an id of its own for its drag cycle; the
  // track's name keeps the ids of different tracks apart.
  const ImGuiID cut_id = widget_id("grab", track.c_str(), "cut");
  const ImGuiID res_id = widget_id("grab", track.c_str(), "res");
  const Response r = sense_drag(cut_id, ImVec2(h.x - kHandleGrab, h.y - kHandleGrab),
                                ImVec2(h.x + kHandleGrab, h.y + kHandleGrab));
  handle_menu(ctx, r);
  // Both gestures begin on the drag's first frame, ahead of the two cycles below, even if the
  // pointer then moves along one axis only.
  if (r.drag_started) {
    begin_gesture(ctx, "cutoff");
    begin_gesture(ctx, "resonance");
  }
  // Each mapping captures one reference, so the toolkit's function wrapper keeps it without allocating.
  struct Drag {
    const ImGuiIO& io;
    StoreRange cut, res;
    float width;
  } drag{ImGui::GetIO(), store_range(ctx.store, "cutoff"), store_range(ctx.store, "resonance"), w};
  (void)knob_drag_cycle(ctx, "cutoff", r, cutoff, [&drag](double start, float, bool) {
    // The callback is handed only a vertical distance, so the horizontal one is taken from the
    // press position. It is the whole distance since the press, applied to start, so frames add up
    // no rounding drift.
    const float dx = drag.io.MousePos.x - drag.io.MouseClickedPos[0].x;
    // Snapping comes before the clamp, so a step that lands outside the parameter's range is still
    // brought back to its limit.
    return std::clamp(snap_to_step(drag.cut.kind, synth_cutoff_after(start, dx, drag.width)), drag.cut.min,
                      drag.cut.max);
  });
  // The copy carries the same drag under the second id, so the resonance cycle does not run under
  // the cutoff's.
  Response rr = r;
  rr.id = res_id;
  (void)knob_drag_cycle(ctx, "resonance", rr, resonance, [&drag](double start, float dy, bool) {
    return std::clamp(snap_to_step(drag.res.kind, synth_resonance_after(start, dy)), drag.res.min,
                      drag.res.max);
  });

  const bool hot = r.hovered || r.dragged;
  const float radius = hot ? kHandleHotRadius : kHandleRadius;
  // The disc goes first to cover the curve behind the handle, and the ring is drawn over its edge.
  p.list()->AddCircleFilled(h, radius, straight_alpha(theme::kWell), kHandleSegments);
  p.list()->AddCircle(h, radius, straight_alpha(hot ? kHandleHot : kFilter), kHandleSegments, kHandleOutline);
  paint_caption(p, ctx.fonts, ImVec2(x2 + kTitleInset, T + kTitleDrop), 0, "FILTER", theme::kCaption);
}

}  // namespace

// Works from the bottom up: the knob strip takes a fixed height and the cards get the rest. A
// frame 800 wide uses the wide figures, leaving 776 between the margins, three cards of about 253
// and knob slots of 106.
SynthLayout synth_layout(ImVec2 min, ImVec2 max) {
  SynthLayout l;
  l.wide = max.x - min.x >= kWideFrom;
  l.pad = l.wide ? kWideMargin : kNarrowMargin;
  l.knob = l.wide ? kWideKnob : kNarrowKnob;
  l.left = min.x + l.pad;
  l.top = min.y + l.pad;
  l.right = max.x - l.pad;
  l.bottom = max.y - l.pad;
  l.strip_top = l.bottom - (kStripExtra + l.knob);
  l.cards_bottom = l.strip_top - kStripGap;
  l.card_width = (l.right - l.left - 2.0f * kCardGap) / 3.0f;
  // The limit keeps the knobs together on a wide panel instead of spreading them; 3.5 slots left
  // of the middle then centres the row of seven.
  l.slot_width = std::min((l.right - l.left) / 7.0f, l.knob + kKnobSpacing);
  l.slots_left = (l.left + l.right) / 2.0f - 3.5f * l.slot_width;
  l.knob_y = l.strip_top + l.knob / 2.0f + kStripTop;
  return l;
}

// NaN is caught first, since the clamp would let it through to an undefined conversion. 1.6 gives
// 2, and 7 gives 3.
int synth_wave_index(double wave) {
  const double r = std::round(wave);
  return std::isnan(r) ? 0 : static_cast<int>(std::clamp(r, 0.0, 3.0));
}

// Expects a phase from 0 up to 1 and returns -1 to 1. The default shape starts at 1, crosses 0 at
// phase 0.25 and reaches -1 at 0.5.
float synth_wave_value(int n, float phase) {
  switch (n) {
    case 0:
      return 2.0f * phase - 1.0f;
    case 1:
      return phase < 0.5f ? 1.0f : -1.0f;
    case 2:
      return std::sin(2.0f * kPi * phase);
    default:
      return 4.0f * std::fabs(phase - 0.5f) - 1.0f;
  }
}

// The arrays are static because the returned span only points at them. A card exactly 230 wide
// still gets the short names.
std::span<const std::string> synth_wave_labels(float card_width) {
  static const std::array<std::string, 4> kLong = {"Saw", "Square", "Sine", "Triangle"};
  static const std::array<std::string, 4> kShort = {"Saw", "Sq", "Sin", "Tri"};
  return card_width > kLongWavesFrom ? std::span<const std::string>(kLong)
                                     : std::span<const std::string>(kShort);
}

// The negated comparison also turns away a NaN voice count. A false result can leave samples
// untouched or filled with near silence, so callers should use them only on true.
bool synth_live_samples(const Tap* tap, std::array<float, 2048>& samples, float& peak) {
  peak = 0.0f;
  if (!tap || tap->ring_count() == 0 || !(tap->slot(0) > 0.5f)) return false;
  tap->ring(0).read_newest(samples);
  for (const float v : samples) peak = std::max(peak, std::fabs(v));
  return peak > 0.0001f;
}

// Looks for the first rise through zero, so the trace begins at a similar point of the wave from
// frame to frame. For -0.2, 0, 0.3 it returns 2, the first sample above zero. Empty input or no
// crossing gives 0.
size_t synth_scope_start(std::span<const float> s) {
  const size_t last = std::min<size_t>(1023, s.empty() ? 0 : s.size() - 1);
  for (size_t k = 1; k <= last; ++k)
    if (s[k - 1] <= 0.0f && s[k] > 0.0f) return k;
  return 0;
}

// The sustain has no length of its own, so it is drawn as a quarter of the other stages' sum,
// which counts as at least 200. The hold is thus 50 or more for non-negative times, and the total
// its callers divide by cannot be zero.
float synth_envelope_hold(float attack_ms, float decay_ms, float release_ms) {
  return std::max(attack_ms + decay_ms + release_ms, 200.0f) / 4.0f;
}

// The 51 points are the start, the attack's top, 24 for the decay, one for the hold's end and 24
// for the release; a change to either loop must change the array's size too.
std::array<ImVec2, 51> synth_envelope_points(float a, float d, float s, float r, ImVec2 box_min,
                                             ImVec2 box_max) {
  const float hold = synth_envelope_hold(a, d, r);
  const float total = a + d + hold + r;
  const float gw = box_max.x - box_min.x, gh = box_max.y - box_min.y;
  const auto at = [&](float t, float v) { return ImVec2(box_min.x + (t / total) * gw, box_max.y - v * gh); };
  std::array<ImVec2, 51> pts;
  size_t i = 0;
  pts[i++] = at(0.0f, 0.0f);
  pts[i++] = at(a, 1.0f);
  for (int k = 1; k <= 24; ++k) {
    const float f = static_cast<float>(k) / 24.0f;
    // At f = 1 the exponential still leaves about 1.8% of the fall. With a sustain of 0.5 the
    // decay ends near 0.509, and the line to the hold's end takes up the remainder.
    pts[i++] = at(a + f * d, s + (1.0f - s) * std::exp(-4.0f * f));
  }
  pts[i++] = at(a + d + hold, s);
  for (int k = 1; k <= 24; ++k) {
    const float f = static_cast<float>(k) / 24.0f;
    // exp(-6.9) is about 0.001, so the release ends visually at the floor.
    pts[i++] = at(a + d + hold + f * r, s * std::exp(-6.9f * f));
  }
  return pts;
}

// Uses the same zero line and dB scale as the curve in filter_card. A cutoff near 775, the
// geometric middle of the axis, sits halfway across; the floor of 1 keeps the logarithm finite,
// though values under 30 fall left of the card.
ImVec2 synth_handle_centre(double cutoff, double resonance, float x0, float w, float top, float bottom) {
  const double span = std::log(kAxisHigh / kAxisLow);
  const auto hx = static_cast<float>(x0 + w * std::log(std::max(cutoff, 1.0) / kAxisLow) / span);
  const float y0 = top + kFilterZeroAt * (bottom - top);
  const auto peak_db = static_cast<float>(gain_to_db_log10(resonance));
  return ImVec2(hx, y0 - kFilterScale * (bottom - top) * (peak_db / 24.0f));
}

// Turns the cutoff into a position, shifts it by dx and turns it back, so equal distances multiply
// the frequency equally. On a card 300 wide, 30 pixels to the right take 1000 to about 1916. The
// caller applies the range.
double synth_cutoff_after(double c0, float dx, float w) {
  const double span = std::log(kAxisHigh / kAxisLow);
  const double x = w * std::log(std::max(c0, 1.0) / kAxisLow) / span;
  return kAxisLow * std::pow(kAxisHigh / kAxisLow, (x + dx) / w);
}

// Exponential, so a positive resonance stays positive however far the drag goes. A dy of -58
// roughly doubles it and 58 roughly halves it.
double synth_resonance_after(double q0, float dy) { return q0 * std::exp(-0.012 * dy); }

// Scales all four channels, alpha included, by k / 255, so an opaque colour comes out
// premultiplied. Adding 128 and folding in the high byte divides by 255 with rounding: 255 at k =
// 76 gives 76. k must lie in 0 to 255.
uint32_t fade_colour(uint32_t c, uint32_t k) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t t = ((c >> shift) & 0xFFu) * k + 128u;
    out |= (((t + (t >> 8)) >> 8) & 0xFFu) << shift;
  }
  return out;
}

void synth_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap) {
  PanelContext& ctx = args.ctx;
  Painter p(ImGui::GetWindowDrawList());
  const SynthLayout l = synth_layout(min, max);
  const ImVec2 s0(l.left, l.strip_top), s1(l.right, l.bottom);
  p.fill_rect(s0, s1, theme::kCard, kRounding);
  stroke_rect_inside(p, s0, s1, theme::kOutline, kRounding);

  const auto card_min = [&](int i) { return ImVec2(l.card_x(i), l.top); };
  const auto card_max = [&](int i) { return ImVec2(l.card_x(i) + l.card_width, l.cards_bottom); };
  card(p, card_min(0), card_max(0), [&] { oscillator_card(ctx, p, l, tap); });
  card(p, card_min(1), card_max(1), [&] { envelope_card(ctx, p, l, tap); });
  // Without a project the response is computed for 48000 Hz, so the filter card can still draw its
  // curve.
  const float rate = args.project ? static_cast<float>(args.project->sample_rate) : 48000.0f;
  card(p, card_min(2), card_max(2), [&] { filter_card(ctx, p, l, snapshot, rate); });

  static const char* const kKnobs[7][2] = {
      {"attack_ms", "ATTACK"}, {"decay_ms", "DECAY"},      {"sustain", "SUSTAIN"}, {"release_ms", "RELEASE"},
      {"cutoff", "CUTOFF"},    {"resonance", "RESONANCE"}, {"gain_db", "LEVEL"}};
  // Cutoff and resonance appear here as well as on the filter's handle; both routes use the same
  // parameter names, so they show the same stored values.
  for (int i = 0; i < 7; ++i)
    param_knob(ctx, l.knob_x(i), l.knob_y, l.knob, kKnobs[i][0], kKnobs[i][1], kAccent);
}

}  // namespace vq
