// The Kottel pad editor: header actions, the waveform view of the shown hit, the layers and hits strip
// and the control panel with the sound sections (pitch, amp, filter, send, envelope, plays, choke) and
// the processing sections (EQ graph, compressor, transient, saturation).
//
// [SECTION] Commands and helpers   [SECTION] Waveform view   [SECTION] Layers and hits
// [SECTION] Sound sections   [SECTION] Processing sections   [SECTION] Header
// [SECTION] Envelope and view   [SECTION] The editor
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

#include "engine/dsp/common/biquad.h"
#include "panels/commands/commands.h"
#include "panels/graph/graph.h"
#include "panels/kottel/kottel_drag.h"
#include "panels/kottel/kottel_style.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"
#include "panels/widgets/value_text.h"

namespace vq {

using namespace kottel;
using namespace kottel_style::pad_editor;  // the editor's colours and figures

namespace {

// [SECTION] Commands and helpers

constexpr float kPi = 3.14159265358979f;

// Sends one or more control values of a pad as a single kottel_pad_set command. The gesture key is
// added only when a caller passes one: the drags in this code pass the string they get from
// kottel_drag, while clicks on toggles, segments and dropdowns send none.
void send_set(PanelContext& ctx, uint8_t note, Json set,
              const std::optional<std::string>& gesture = std::nullopt) {
  Json args{{"track", "plugin"}, {"pad", note}, {"set", std::move(set)}};
  if (gesture) args["gesture"] = *gesture;
  panel_command(ctx, "kottel_pad_set", std::move(args));
}

// Stamps the time of the audition for this note before the command goes out. The hit counts from
// 1, so callers that hold an index pass j + 1; without a hit the key is left out altogether.
void audition(PanelContext& ctx, KottelPanelState& s, uint8_t note, int velocity,
              std::optional<int> hit = {}) {
  s.audition_time[note] = ctx.time;
  Json args{{"track", "plugin"}, {"pad", note}, {"velocity", velocity}};
  if (hit) args["hit"] = *hit;
  panel_command(ctx, "kottel_audition", std::move(args));
}

// Rounds and clamps before narrowing to a byte, since the colour ramps of the hit cells can run
// past the range. A channel of 260.4 becomes 255; narrowed without the clamp it would wrap round
// to 4.
uint32_t channel_colour(float r, float g, float b) {
  const auto c = [](float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return rgb_word(c(r), c(g), c(b));
}

// The drawn hit: a layer and a hit of it, falling back to the last layer's first hit.
std::pair<size_t, size_t> shown_hit(const KottelPanelState& s, const PadDef& pad) {
  // The selection holds plain indices and can outlast the pad it was made on, so both are tested
  // against this pad before use. A pad without layers yields {0, 0}, which points at nothing:
  // callers have to check before indexing.
  if (s.hit_selection) {
    const auto [i, j] = *s.hit_selection;
    if (i < pad.layers.size() && j < pad.layers[i].rr.size()) return {i, j};
  }
  return {pad.layers.empty() ? 0 : pad.layers.size() - 1, 0};
}

// The layout shared by the sound and processing sections, in pixels. The first four are the inner
// box of the control panel; column and row are the size of one knob cell, knob is the knob's size,
// and inset is spare height put between a caption and its knobs. kottel_pad_editor fills it.
struct Metrics {
  float left, top, right, bottom, column, row, knob, inset;
};

// [SECTION] Waveform view

void draw_peaks(Painter& p, ImVec2 min, ImVec2 max, const std::pair<float, float>* pairs, size_t count,
                float gain, const KottelEnvelope* env, uint32_t colour, std::vector<ImVec2>& top,
                std::vector<ImVec2>& bottom) {
  // One pair makes no area, so nothing is drawn and both scratch vectors keep their old contents.
  if (count < 2) return;
  const float w = max.x - min.x;
  // About one column per pixel. The lower bound of 2 also keeps the division by c - 1 below from
  // being a division by zero.
  const int c = std::clamp(static_cast<int>(w), 2, kMostColumns);
  const float mid = (min.y + max.y) * 0.5f, h = (max.y - min.y) * 0.5f * kPeakHeight;
  top.resize(static_cast<size_t>(c));
  bottom.resize(static_cast<size_t>(c));
  for (int a = 0; a < c; ++a) {
    const float u = static_cast<float>(a) / static_cast<float>(c - 1);
    // Each column covers the pairs from k up to but not including e. With 1000 pairs on 101
    // columns, column 50 has u = 0.5, so k = 500 and e = ceil(504.95) = 505, and it takes the
    // extremes of pairs 500 to 504. In the last column u is 1, so k has to be held at count - 1.
    const size_t k = std::min(static_cast<size_t>(std::floor(u * static_cast<float>(count))), count - 1);
    size_t e = static_cast<size_t>(std::ceil(static_cast<double>(a + 1) / c * static_cast<double>(count)));
    // Keeps at least one pair in each column and the end inside the array, also when there are
    // fewer pairs than columns and neighbours share a pair.
    e = std::clamp(e, k + 1, count);
    // Starting from zero makes each column reach the middle line, even where its samples lie all
    // on one side of it.
    float lo = 0.0f, hi = 0.0f;
    for (size_t i = k; i < e; ++i) {
      lo = std::min(lo, pairs[i].first);
      hi = std::max(hi, pairs[i].second);
    }
    // The envelope is sampled at the column's place in the view, not at a pair index, so it lines
    // up with the envelope curve drawn over the same box. The products are capped at 1 and -1
    // below to keep the shape within its height.
    const float f = gain * (env ? kottel_envelope_gain(*env, u) : 1.0f);
    const float x = min.x + w * u;
    top[static_cast<size_t>(a)] = ImVec2(x, mid - std::min(hi * f, 1.0f) * h);
    bottom[static_cast<size_t>(a)] = ImVec2(x, mid - std::max(lo * f, -1.0f) * h);
  }
  uint32_t fill = 0;
  // Scales all four bytes, alpha among them, by kPeakFillFade / 255, which is how a colour with
  // premultiplied alpha fades. Adding 127 before the division rounds to nearest instead of down.
  for (int sh = 0; sh < 32; sh += 8) fill |= ((((colour >> sh) & 0xFFu) * kPeakFillFade + 127u) / 255u) << sh;
  const uint32_t fill_s = straight_alpha(fill);
  // The outline as a whole isn't convex, and AddConvexPolyFilled needs convex shapes, so the area
  // is filled as one quad per pair of neighbouring columns, its corners in order around the edge.
  for (int a = 0; a + 1 < c; ++a) {
    const ImVec2 q[4] = {top[a], top[a + 1], bottom[a + 1], bottom[a]};
    p.list()->AddConvexPolyFilled(q, 4, fill_s);
  }
  if (colour) {
    p.list()->AddPolyline(top.data(), c, straight_alpha(colour), 0, kLineWidth);
    p.list()->AddPolyline(bottom.data(), c, straight_alpha(colour), 0, kLineWidth);
  }
}

void waveform_view(PanelContext& ctx, KottelPanelState& s, ImVec2 region_min, ImVec2 min, ImVec2 max,
                   const PadDef& pad, const PadSettings& eff, const LoadedKit* kit) {
  Painter p(ImGui::GetWindowDrawList());
  const EditorFonts& f = ctx.fonts;
  // Stored before the hit is looked up, so the rectangle is current even when there is no sample
  // to draw.
  s.waveform = {min, max};
  p.fill_rect(min, max, kWell, kWellRounding);
  const ImVec2 i0(min.x + kWaveInsetX, min.y + kWaveInsetY), i1(max.x - kWaveInsetX, max.y - kWaveInsetY);
  const float iw = i1.x - i0.x, mid = (i0.y + i1.y) * 0.5f;
  p.hline(i0.x, i1.x, mid, kLineWidth, kMidLine);
  const auto [li, hj] = shown_hit(s, pad);
  const LoadedRoundRobin* hit = nullptr;
  // The indices come from the pad's definition, while the samples come from the loaded kit, which
  // can lag behind it or hold less. So the note, the pad slot, the layer and the hit are each
  // checked before the kit is indexed, and a miss leaves hit null.
  if (kit && pad.note < 128 && kit->note_to_pad[pad.note] != kNoPad) {
    const LoadedPad& lp = kit->pads[kit->note_to_pad[pad.note]];
    if (li < lp.layers.size() && hj < lp.layers[li].round_robins.size())
      hit = &lp.layers[li].round_robins[hj];
  }
  if (!hit) {
    // Only a kit still on its way is loading: a loaded kit without this hit (its file gone, as on another
    // computer), one whose load failed, or one nothing loads, has no sample to show, however long the page
    // waits.
    const char* t = !kit && s.kit_loading ? "Loading samples\xE2\x80\xA6" : "No sample";
    p.text(ui(f), kNoSampleSize, (min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, Align::Center, kGrey, t);
    s.titles.emplace_back(t);
    well_border(p, min, max);
    return;
  }
  const size_t P = hit->overview.size();
  // The view picks how much of the overview is worth showing. Everything drawn below, from the
  // peaks to the ruler, is placed as a fraction of that shown stretch and not of the whole file.
  const KottelView view = kottel_waveform_view(eff, P, hit->duration_s);
  const size_t N = view.shown_pairs;
  const std::pair<float, float>* pairs = hit->overview.data();
  // A reversed pad shows the last N pairs instead of the first: with P = 1000 and N = 300 the
  // window begins at pair 700. The test on N keeps the unsigned subtraction from wrapping.
  if (eff[kPadReverse] > 0.5 && N <= P) pairs += P - N;
  // Scales the hit so that its peak fills the height. The floor means a silent hit gets a gain of
  // 10000 and not a division by zero.
  const float gain = 1.0f / std::max(hit->peak, 0.0001f);
  // The peaks are drawn twice: first faintly without the envelope, then stronger with it on top,
  // so what the envelope takes away stays visible as a ghost. s.points and s.points2 are scratch
  // space, overwritten by each call and by the curves that follow.
  draw_peaks(p, i0, i1, pairs, N, gain, nullptr, with_alpha(kAmber, kFaintPeaksAlpha / 255.0f), s.points,
             s.points2);
  draw_peaks(p, i0, i1, pairs, N, gain, &view.envelope, with_alpha(kAmber, kPeaksAlpha / 255.0f), s.points,
             s.points2);
  // Repeats the column count of draw_peaks, and its rule that fewer than two pairs draw nothing.
  // The two have to change together.
  s.waveform_columns = N >= 2 ? static_cast<size_t>(std::clamp(static_cast<int>(iw), 2, kMostColumns)) : 0;
  // 240 segments need 241 points, so that the curve reaches both edges. A gain of 1 lies on the
  // top edge of the inset box and a gain of 0 at kEnvelopeHeight of its depth.
  s.points.resize(241);
  for (int i = 0; i <= 240; ++i) {
    const float g = kottel_envelope_gain(view.envelope, static_cast<float>(i) / 240.0f);
    s.points[static_cast<size_t>(i)] = ImVec2(i0.x + iw * static_cast<float>(i) / 240.0f,
                                              i0.y + (1.0f - g) * (i1.y - i0.y) * kEnvelopeHeight);
  }
  p.list()->AddPolyline(s.points.data(), 241, straight_alpha(kAmber), 0, kCurveWidth);

  // Start marker.
  const ImGuiID id = widget_id("kt_start", "plugin", pad.note);
  // envelope.start is a fraction of the shown stretch, already clamped to 0..1, so the marker
  // stays inside the box even if the start lies beyond it.
  const float mx = i0.x + iw * view.envelope.start;
  const Response r = sense_drag(id, ImVec2(mx - kStartGrab, min.y), ImVec2(mx + kStartGrab, max.y));
  if (r.active()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  const double visible = view.envelope.visible;
  const uint8_t note = pad.note;
  // kottel_drag gets the current value, a function that turns a start value and a mouse offset
  // into a new value, and a function that sends the result.
  kottel_drag(
      ctx, r, eff[kPadStartMs],
      [visible, iw](double start, ImVec2 d, bool) {
        // visible is in seconds and the setting in milliseconds. In a view of 0.5 s that is 500
        // pixels wide, a move of 20 pixels adds 0.5 * 20 / 500 * 1000 = 20 ms. The result is held
        // to 0..500 ms.
        return std::clamp(start + visible * d.x / iw * 1000.0, 0.0, 500.0);
      },
      [&](double x, const std::string& g) {
        // JSON has no number for infinity or NaN, so a value that isn't finite goes out as null.
        send_set(ctx, note, Json{{"start_ms", std::isfinite(x) ? Json(x) : Json(nullptr)}}, g);
      });
  p.list()->AddLine(ImVec2(mx, min.y + kStartInset), ImVec2(mx, max.y - kStartInset), straight_alpha(kAmber),
                    kStartWidth);
  p.list()->AddTriangleFilled(ImVec2(mx, min.y + kStartInset), ImVec2(mx + kStartFlag, min.y + kStartInset),
                              ImVec2(mx, min.y + kStartFlagDrop), straight_alpha(kAmber));

  // Texts and the ruler.
  char buf[160];
  std::snprintf(buf, sizeof buf, "LAYER %zu OF %zu  \xC2\xB7  HIT %zu OF %zu", li + 1, pad.layers.size(),
                hj + 1, pad.layers[li].rr.size());
  p.text(label_font(f), kLabelSize, region_min.x + kHitTextLeft, min.y + kTextDrop, Align::Left, kSoft, buf);
  std::string_view file;
  // Shows just the last part of the path, cutting at either kind of slash: "kits/a/k1.wav" gives
  // "k1.wav". The view points into the pad's own string, so nothing is copied. A hit without files
  // leaves the name empty.
  if (const auto& files = pad.layers[li].rr[hj].files; !files.empty()) {
    file = files.begin()->second;
    if (const size_t slash = file.find_last_of("/\\"); slash != std::string_view::npos)
      file = file.substr(slash + 1);
  }
  const double T = view.sounding_ms;
  char when[32];
  // The precision follows the length: 1500 gives "1.50 s", 250 gives "250 ms" and 12.34 gives
  // "12.3 ms".
  if (T >= 1000)
    std::snprintf(when, sizeof when, "%.2f s", T / 1000);
  else if (T >= 100)
    std::snprintf(when, sizeof when, "%.0f ms", T);
  else
    std::snprintf(when, sizeof when, "%.1f ms", T);
  // A string_view needn't end in a zero byte, so its length is passed along with it. A very long
  // file name is cut at the size of buf.
  std::snprintf(buf, sizeof buf, "%.*s  \xC2\xB7  sounds %s", static_cast<int>(file.size()), file.data(),
                when);
  p.text(ui(f), kFileSize, i1.x, min.y + kTextDrop, Align::Right, kGrey, buf);
  const KottelRuler ruler = kottel_waveform_ruler(visible);
  const double step = ruler.step;
  // Counts from 1, so the left edge gets no tick. Each position is computed as k * step and not by
  // adding up, which keeps rounding errors from piling up along the ruler.
  for (int k = 1; k <= ruler.ticks; ++k) {
    const double t = k * step;
    const float x = i0.x + iw * static_cast<float>(t / visible);
    p.fill_rect(ImVec2(x, max.y - kTickTop), ImVec2(x + kTickWidth, max.y - kTickBottom), kGrey);
    // The steps below one second are all whole milliseconds, so no decimals are lost: step 0.025
    // with k = 3 reads "75 ms".
    if (step < 1.0)
      std::snprintf(buf, sizeof buf, "%.0f ms", t * 1000);
    else
      std::snprintf(buf, sizeof buf, "%.0f s", t);
    graph_label(p, ui(f), kTickTextSize, ImVec2(x + kTickTextGap, max.y - kTickTextRise), Align::Left, kGrey,
                kWell, buf);
  }
  well_border(p, min, max);
}

// [SECTION] Layers and hits

void hits_strip(PanelContext& ctx, KottelPanelState& s, ImVec2 min, ImVec2 max, const PadDef& pad,
                const PadSettings& eff) {
  Painter p(ImGui::GetWindowDrawList());
  const EditorFonts& f = ctx.fonts;
  p.fill_rect(min, max, kSection, kRounding);
  p.list()->AddRect(min, max, straight_alpha(kLine), kRounding);
  const size_t layers = pad.layers.size();
  // Layers can differ in their number of hits. The largest one goes into the caption and decides
  // whether the mode switch is shown at all.
  size_t max_hits = 0;
  for (const LayerDef& l : pad.layers) max_hits = std::max(max_hits, l.rr.size());
  // 0 means the hits are cycled; any other value is the number of the picked hit, counted from 1.
  const long h = std::lround(eff[kPadHit]);
  char buf[96];
  std::snprintf(buf, sizeof buf, "VELOCITY LAYERS  \xC2\xB7  %zu \xC3\x97 %zu HITS", layers, max_hits);
  caption(p, f, min.x + kStripCaptionLeft, min.y + kStripCaptionDrop, buf);
  s.titles.emplace_back(buf);
  const auto [si, sj] = shown_hit(s, pad);
  if (max_hits >= 2) {
    static const std::string kModes[] = {"Cycle hits", "One hit"};
    const ImVec2 a(max.x - kModesLeft, min.y + kModesTop), b(max.x - kModesRight, min.y + kModesBottom);
    if (const auto c = segmented(ctx, a, b, widget_id("kt_hitmode", "plugin", pad.note), kModes,
                                 h != 0 ? 1 : 0, kAmber)) {
      if (*c == 1) {
        // Switching to one hit picks the hit that is now drawn, so what is shown and what plays
        // agree, and then plays the pad. The setting is sent before the audition because the
        // audition names no hit of its own.
        send_set(ctx, pad.note, Json{{"hit", static_cast<double>(std::min(sj + 1, max_hits))}});
        audition(ctx, s, pad.note, 110);
      } else {
        send_set(ctx, pad.note, Json{{"hit", 0.0}});
      }
    }
    if (ImGui::IsMouseHoveringRect(a, b))
      ImGui::SetTooltip(
          "Cycle hits: the pad plays its round robins in turn, like a drummer. One hit: it always plays the "
          "hit "
          "you pick below (programmed beats, EDM, trap and hip-hop repeat one sample). Click a hit to hear "
          "it.");
    p.text(label_font(f), kLabelSize, a.x - kModesHintGap, (a.y + b.y) * 0.5f, Align::Right, kGrey,
           h == 0 ? "CLICK A HIT TO HEAR IT" : "CLICK A HIT TO PICK IT");
  }
  const float left = min.x + kStripInset, right = max.x - kStripInset, W = right - left,
              top = min.y + kCellsTop;
  // Maps velocities 1 to 127 onto the strip: 1 falls on the left edge, 64 in the middle and 127 on
  // the right edge.
  const auto x_of = [&](float v) { return left + (v - 1.0f) / 126.0f * W; };
  for (size_t i = 0; i < layers; ++i) {
    const LayerDef& layer = pad.layers[i];
    // Half a velocity step on either side makes neighbouring layers meet: layers 1–63 and 64–127
    // share the edge at 63.5, and kCellInset then opens the gap between them. The outer ends, 0.5
    // and 127.5, would stick out of the strip and are held to it.
    const float c0 = std::max(x_of(layer.vel_lo - 0.5f), left) + kCellInset;
    const float c1 = std::min(x_of(layer.vel_hi + 0.5f), right) - kCellInset;
    // At least 1, so that a layer without hits doesn't divide by zero. The hits share the height
    // left after the gaps: four hits have three gaps between them.
    const size_t m = std::max<size_t>(layer.rr.size(), 1);
    const float ch = (kCellsHeight - kCellGap * static_cast<float>(m - 1)) / static_cast<float>(m);
    for (size_t j = 0; j < layer.rr.size(); ++j) {
      const float y0 = top + static_cast<float>(j) * (ch + kCellGap);
      const ImVec2 a(c0, y0), b(c1, y0 + ch);
      char id[48];
      // Note, layer and hit together give each cell its own widget id, so cells of different pads
      // don't share their press state.
      std::snprintf(id, sizeof id, "%d/%zu/%zu", pad.note, i, j);
      const Response r = sense_click(widget_id("kt_hit", "plugin", id), a, b);
      const bool shown = i == si && j == sj;
      // The picked number applies to all layers, and a layer with fewer hits marks its last one:
      // with h = 4 and two hits, min(3, 1) picks j = 1.
      const bool picked = h != 0 && j == std::min(static_cast<size_t>(h - 1), m - 1);
      uint32_t fill;
      if (shown) {
        fill = kHitShown;
      } else {
        // Higher layers are brighter, and the last one gets the full span. The dimming of unpicked
        // hits applies in one-hit mode, and the hover colour leaves it out, so a dimmed cell still
        // lights up fully under the mouse.
        const float bright =
            kHitBrightSpan * static_cast<float>(i + 1) / static_cast<float>(layers) + kHitBrightLeast;
        const float dim = h != 0 && !picked ? kHitUnpicked : 1.0f;
        if (r.hovered) {
          const float x = kHitHoverLift * bright;
          fill =
              channel_colour(kHitHoverRamp[0] * x + kHitHoverBase[0], kHitHoverRamp[1] * x + kHitHoverBase[1],
                             kHitHoverRamp[2] * x + kHitHoverBase[2]);
        } else {
          const float x = kHitRestLift * bright * dim;
          fill = channel_colour(kHitRestRamp[0] * x + kHitRestBase[0], kHitRestRamp[1] * x + kHitRestBase[1],
                                kHitRestRamp[2] * x + kHitRestBase[2]);
        }
      }
      p.fill_rect(a, b, fill, kCellRounding);
      if (shown)
        p.list()->AddRect(a, b, straight_alpha(kHitShownEdge), kCellRounding);
      else if (picked)
        p.list()->AddRect(a, b, straight_alpha(kAmber), kCellRounding);
      // The velocity range is written once per layer, in its first hit, and dropped where the cell
      // is too narrow or too low to hold the text.
      if (j == 0 && c1 - c0 > kRangeTextFrom && ch >= kRangeTextHeight) {
        std::snprintf(buf, sizeof buf, "%d\xE2\x80\x93%d", layer.vel_lo, layer.vel_hi);
        p.text(ui(f), kRangeTextSize, c0 + kRangeTextLeft, (a.y + b.y) * 0.5f, Align::Left,
               shown ? kDark : kSoft, buf);
      }
      if (r.hovered)
        ImGui::SetTooltip("Layer %zu (velocity %d\xE2\x80\x93%d), hit %zu of %zu: click to %s it", i + 1,
                          layer.vel_lo, layer.vel_hi, j + 1, m, h == 0 ? "hear and show" : "pick and hear");
      // A click shows the hit in either mode, but changes the pad's setting only when one hit is
      // picked; in cycle mode it just plays. The layer's top velocity is used so that the sound
      // comes from this layer.
      if (r.clicked) {
        s.hit_selection = std::make_pair(i, j);
        if (h != 0) send_set(ctx, pad.note, Json{{"hit", static_cast<double>(j + 1)}});
        audition(ctx, s, pad.note, std::min<int>(layer.vel_hi, 127), static_cast<int>(j + 1));
      }
    }
  }
  static constexpr int kAxis[] = {1, 32, 64, 96, 127};
  // The outer two labels are aligned inwards so that they don't run over the ends of the strip.
  for (int v : kAxis) {
    std::snprintf(buf, sizeof buf, "%d", v);
    p.text(ui(f), kAxisSize, x_of(static_cast<float>(v)), max.y - kAxisRise,
           v == 1     ? Align::Left
           : v == 127 ? Align::Right
                      : Align::Center,
           kGrey, buf);
  }
}

// [SECTION] Sound sections

void pad_toggle(PanelContext& ctx, KottelPanelState& s, ImVec2 min, ImVec2 max, uint8_t note, size_t row,
                std::string_view label, uint32_t accent) {
  Painter p(ImGui::GetWindowDrawList());
  // Reads the pad's effective settings itself and not a copy handed in by the caller.
  const bool on = kottel_pad_effective(s, note)[row] > 0.5;
  char id[24];
  std::snprintf(id, sizeof id, "%d/%zu", note, row);
  const Response r = sense_click(widget_id("kt_tog", "plugin", id), min, max);
  const uint32_t off = kToggleOff;
  p.fill_rect(min, max,
              on          ? lerp_color(off, accent, kToggleOnTint)
              : r.hovered ? kToggleHover
                          : off,
              kRounding);
  p.list()->AddRect(min, max, straight_alpha(on ? lerp_color(kEdge, accent, kToggleEdgeTint) : kEdge),
                    kRounding);
  const float size = std::clamp(kToggleTextShare * (max.y - min.y), kToggleTextLeast, kToggleTextMost);
  p.text(ui(ctx.fonts), size, (min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, Align::Center,
         on          ? lerp_color(accent, kWhite, kToggleTextTint)
         : r.hovered ? kLight
                     : kSoft,
         label);
  // Sends the opposite of the state just drawn, under the name the control table gives for this
  // row. The row therefore serves as both the index into the settings and the key of the command.
  if (r.clicked) send_set(ctx, note, Json{{std::string(pad_control_table()[row].name), on ? 0.0 : 1.0}});
  if (r.hovered) ImGui::SetTooltip("%s", std::string(pad_control_table()[row].help).c_str());
}

// Tells a kit without a choke setting, which gives nullopt, from one whose choke is 0, which is
// reported as 100. The header and the dropdown can then show that 0 as a group and not as none.
std::optional<int64_t> kit_choke(const PadDef& pad) {
  if (!pad.choke) return std::nullopt;
  return *pad.choke == 0 ? 100 : *pad.choke;
}

void sound_sections(PanelContext& ctx, KottelPanelState& s, const Metrics& m, const PadDef& pad,
                    const PadSettings& eff) {
  Painter p(ImGui::GetWindowDrawList());
  const uint8_t note = pad.note;
  // The spans refer to the static arrays below and own nothing, so those arrays have to outlive
  // the groups.
  struct Group {
    const char* caption;
    std::span<const PadKnobEntry> knobs;
  };
  static constexpr PadKnobEntry kPitch[] = {{kPadTuneSt, "TUNE"}, {kPadCents, "FINE"}};
  static constexpr PadKnobEntry kAmp[] = {
      {kPadLevelDb, "LEVEL"}, {kPadPan, "PAN"}, {kPadVelSens, "VELOCITY"}};
  static constexpr PadKnobEntry kFilter[] = {
      {kPadHighpassHz, "LOW CUT"}, {kPadLowpassHz, "HIGH CUT"}, {kPadResonance, "RES"}};
  static constexpr PadKnobEntry kSend[] = {{kPadRoom, "ROOM"}};
  const Group groups[] = {{"PITCH", kPitch}, {"AMP", kAmp}, {"FILTER", kFilter}, {"SEND", kSend}};
  // x walks to the right as the groups are drawn. They hold 2 + 3 + 3 + 1 = 9 knobs, which is why
  // the editor divides the width by nine; a knob added to this row needs that figure changed too.
  float x = m.left;
  const float top = m.top;
  for (size_t g = 0; g < 4; ++g) {
    if (g > 0)
      p.fill_rect(ImVec2(x - kDividerLeft, top + kDividerInset),
                  ImVec2(x - kDividerRight, top + m.row - kDividerInset), kLine);
    caption(p, ctx.fonts, x + kCaptionLeft, top + kCaptionDrop, groups[g].caption);
    const float w = static_cast<float>(groups[g].knobs.size()) * m.column;
    kottel_pad_knob_row(ctx, s, x, top + kKnobsDrop + m.inset, x + w, m.knob, note, groups[g].knobs, kAmber);
    x += w + kGroupGap;
  }
  const float r2 = top + m.row + kRowGap;
  p.hline(m.left, m.right, top + m.row, kLineWidth, kLine);
  caption(p, ctx.fonts, m.left + kCaptionLeft, r2 + kCaptionDrop, "ENVELOPE");
  const bool gated = eff[kPadGated] > 0.5;
  static constexpr PadKnobEntry kEnv[] = {{kPadStartMs, "START"},
                                          {kPadAttackMs, "ATTACK"},
                                          {kPadHoldMs, "HOLD"},
                                          {kPadDecayMs, "DECAY"},
                                          {kPadReleaseMs, "RELEASE"}};
  const float env_w = 5 * m.column;
  // RELEASE is last in kEnv so that it can be cut off for a one-shot pad. The row's width shrinks
  // with the count, 4/5 of env_w for four knobs, so the knobs keep their column width and the
  // PLAYS block beside them doesn't move.
  const size_t count = gated ? 5 : 4;
  kottel_pad_knob_row(ctx, s, m.left, r2 + kKnobsDrop + m.inset,
                      m.left + env_w * static_cast<float>(count) / 5.0f, m.knob, note,
                      std::span<const PadKnobEntry>(kEnv, count), kAmber);
  const float b = m.left + env_w + kPlaysGap;
  p.fill_rect(ImVec2(b - kPlaysDividerLeft, r2 + kDividerInset),
              ImVec2(b - kPlaysDividerRight, r2 + m.row - kDividerInset), kLine);
  caption(p, ctx.fonts, b - kPlaysCaptionLeft, r2 + kCaptionDrop, "PLAYS");
  // Half of the remaining width, up to a limit: the mode switch takes one half and the three
  // toggles share the other.
  const float w = (std::min(m.right - b, kPlaysMost) - kPlaysGaps) * 0.5f;
  static const std::string kModes[] = {"One-shot", "Gated"};
  if (const auto c = segmented(ctx, ImVec2(b, r2 + kModeTop), ImVec2(b + w, r2 + kModeBottom),
                               widget_id("kt_mode", "plugin", note), kModes, gated ? 1 : 0, kAmber))
    send_set(ctx, note, Json{{"gated", static_cast<double>(*c)}});
  const float tw = (w - kTogglesRoom) / 3.0f;
  struct T {
    size_t row;
    const char* label;
    uint32_t accent;
  };
  static constexpr T kToggles[] = {
      {kPadReverse, "Rev", kAmber}, {kPadMute, "Mute", kMuteColour}, {kPadSolo, "Solo", kSoloColour}};
  for (int i = 0; i < 3; ++i) {
    const float tx = b + w + kTogglesGap + static_cast<float>(i) * (tw + kToggleGap);
    pad_toggle(ctx, s, ImVec2(tx, r2 + kModeTop), ImVec2(tx + tw, r2 + kModeBottom), note, kToggles[i].row,
               kToggles[i].label, kToggles[i].accent);
  }
  p.text(label_font(ctx.fonts), kLabelSize, b, r2 + kChokeCaptionY, Align::Left, kGrey, "CHOKE GROUP");
  // Static, so the strings are reused from frame to frame. It serves all pads, so the first entry,
  // which depends on the kit, has to be written again on each call.
  static std::vector<std::string> options;
  options.resize(10);
  const auto kc = kit_choke(pad);
  options[0] = kc ? "Kit (" + std::to_string(*kc) + ")" : std::string("Kit (none)");
  options[1] = "None";
  for (int g = 1; g <= 8; ++g) options[static_cast<size_t>(g + 1)] = "Group " + std::to_string(g);
  // The setting runs from -1 for the kit's own choke, through 0 for none, to 8, and the list index
  // is one higher: group 3 is entry 4. The choice is sent back with that 1 taken off. Values
  // outside the list are held to its ends.
  const long sel = std::min(std::lround(eff[kPadChoke]) + 1, 9L);
  if (const auto c = dropdown(
          ctx, ImVec2(b + kChokeLeft, r2 + kChokeTop), ImVec2(b + kChokeShare * w, r2 + kChokeBottom),
          widget_id("kt_choke", "plugin", note), options, static_cast<size_t>(std::max(sel, 0L))))
    send_set(ctx, note, Json{{"choke", static_cast<double>(*c) - 1.0}});
}

// [SECTION] Processing sections

struct Band {
  // One EQ band: the rows of its controls in the settings and the filter shape used to draw it.
  // The four bands are both summed into the curve and given a handle each.
  const char* name;
  size_t freq, gain;
  BiquadShape shape;
  size_t q;  // row of the Q, or kPadControls for 0.7
};
constexpr Band kBands[4] = {{"Low shelf", kPadEqLowHz, kPadEqLowDb, BiquadShape::LowShelf, kPadControls},
                            {"Bell 1", kPadEqMid1Hz, kPadEqMid1Db, BiquadShape::Peak, kPadEqMid1Q},
                            {"Bell 2", kPadEqMid2Hz, kPadEqMid2Db, BiquadShape::Peak, kPadEqMid2Q},
                            {"High shelf", kPadEqHighHz, kPadEqHighDb, BiquadShape::HighShelf, kPadControls}};

// Level in dB of one filter at w radians per sample, found by evaluating its transfer function on
// the unit circle. std::norm gives the squared magnitude, hence 10 and not 20 times the logarithm.
// The floors keep the division and the logarithm finite; the lowest result is -120 dB.
float band_db(const BiquadCoeffs& c, float w) {
  const std::complex<float> z1 = std::polar(1.0f, -w), z2 = z1 * z1;
  const std::complex<float> n = c.b0 + c.b1 * z1 + c.b2 * z2, d = 1.0f + c.a1 * z1 + c.a2 * z2;
  return 10.0f * std::log10(std::max(std::norm(n) / std::max(std::norm(d), 1e-30f), 1e-12f));
}

// Draws the EQ graph first, because the knob groups are laid out from its right edge. With raw on,
// the curve and knobs turn grey and a veil is painted over everything at the end; the controls
// under it are still laid out and still sense the mouse.
void processing_sections(PanelContext& ctx, KottelPanelState& s, const Metrics& m, float top,
                         const PadDef& pad, const PadSettings& eff) {
  Painter p(ImGui::GetWindowDrawList());
  const EditorFonts& f = ctx.fonts;
  const uint8_t note = pad.note;
  const bool raw = s.kit_state.raw;
  const uint32_t curve_colour = raw ? kGrey : kAmber;
  const float iw = m.right - m.left;
  caption(p, f, m.left + kCaptionLeft, top + kCaptionDrop, "EQ");
  const ImVec2 g0(m.left + kEqLeft, top + kEqTop),
      g1(m.left + std::clamp(kEqShare * iw, kEqLeast, kEqMost), m.bottom - kEqBottom);
  p.fill_rect(g0, g1, kWell, kWellRounding);
  // The range of 16 to 24000 Hz is written out again in the curve, in pos and in the drag below.
  // All of them have to agree, or the handles leave the curve.
  const FreqGraph grid{g0.x + kEqInset, g0.y, g1.x - kEqInset, g1.y, 16.0, 24000.0};
  draw_freq_grid(p, grid);
  const float gmid = (g0.y + g1.y) * 0.5f, half = (g1.y - g0.y) / 2.0f - kEqHeadroom;
  p.hline(g0.x, g1.x, gmid, kLineWidth, kGraphZero);
  BiquadCoeffs coeffs[4];
  bool flat[4];
  for (int b = 0; b < 4; ++b) {
    const double g = eff[kBands[b].gain];
    // A band within 0.005 dB of zero adds nothing visible and is skipped. Its entry in coeffs
    // isn't designed, so the sum has to test flat first.
    flat[b] = std::abs(g) <= 0.005;
    const float q = kBands[b].q < kPadControls ? static_cast<float>(eff[kBands[b].q]) : 0.7f;
    if (!flat[b])
      coeffs[b] = biquad_design(kBands[b].shape, 48000.0f, static_cast<float>(eff[kBands[b].freq]), q,
                                static_cast<float>(g));
  }
  // One segment for every two pixels, but at least 16, which also keeps n from being zero in the
  // division below.
  const int n = std::max(static_cast<int>(g1.x - g0.x) / 2, 16);
  s.points.resize(static_cast<size_t>(n + 1));
  for (int i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    // Spaces the points evenly in pitch: t = 0 gives 16 Hz, t = 0.5 about 620 Hz and t = 1 gives
    // 24000 Hz. At the rate of 48000 used for the design, that last one is w = pi, the highest
    // frequency a filter can be evaluated at.
    const float hz = 16.0f * std::pow(24000.0f / 16.0f, t), w = 2.0f * kPi * hz / 48000.0f;
    // Filters in series multiply their gains, so their levels in dB add up.
    float sum = 0.0f;
    for (int b = 0; b < 4; ++b)
      if (!flat[b]) sum += band_db(coeffs[b], w);
    s.points[static_cast<size_t>(i)] = ImVec2(g0.x + kEqInset + (g1.x - g0.x - kEqInsets) * t,
                                              gmid - half * std::clamp(sum, -18.0f, 18.0f) / 18.0f);
  }
  // Filled before the line is drawn, so that the line stays on top.
  fill_under_curve(p, s.points, gmid, with_alpha(curve_colour, kEqFillTopAlpha / 255.0f),
                   with_alpha(curve_colour, kEqFillBottomAlpha / 255.0f));
  p.list()->AddPolyline(s.points.data(), n + 1, straight_alpha(curve_colour), 0, kCurveWidth);
  draw_freq_labels(p, mono(f), grid, kWell);
  const float lx = std::log(24000.0f / 16.0f), gw = grid.right - grid.left;
  for (int b = 0; b < 4; ++b) {
    const Band& band = kBands[b];
    const ParamSpec& fr = pad_control_table()[band.freq];
    const ParamSpec& gr = pad_control_table()[band.gain];
    // Packs frequency and gain into one number, as kottel_drag handles a single value: 1000 Hz at
    // -3.5 dB becomes 1000046.5. Unpacking takes floor(v / 1000) = 1000 and then 46.5 - 50 = -3.5.
    // This needs a whole frequency and a gain from -50 to below 950.
    const double V = std::round(eff[band.freq]) * 1000.0 + eff[band.gain] + 50.0;
    const auto pos = [&](double v) {
      const double hz = std::floor(v / 1000.0), g = v - hz * 1000.0 - 50.0;
      return ImVec2(grid.left + gw * std::log(std::max(static_cast<float>(hz), 1.0f) / 16.0f) / lx,
                    gmid - half * static_cast<float>(g) / 18.0f);
    };
    const ImVec2 at = pos(V);
    // The pad's base settings serve as the last value handed to kottel_drag and as the target of a
    // double click.
    const PadSettings base = kottel_pad_base(s, note);
    char id[24];
    std::snprintf(id, sizeof id, "%d/%d", note, b);
    const Response r =
        sense_drag(widget_id("kt_eqh", "plugin", id), ImVec2(at.x - kEqHandleGrab, at.y - kEqHandleGrab),
                   ImVec2(at.x + kEqHandleGrab, at.y + kEqHandleGrab));
    const DragFrame fr_state = kottel_drag(
        ctx, r, V,
        [&](double start, ImVec2 d, bool fine) {
          const double k = fine ? 0.25 : 1.0;
          const double f0 = std::floor(start / 1000.0), g0v = start - f0 * 1000.0 - 50.0;
          // Screen y grows downwards, so moving up raises the gain. Half the graph's height stands
          // for 18 dB: with half = 90, ten pixels up add 2 dB, or 0.5 dB in fine mode.
          const double g = std::clamp(g0v - 18.0 * d.y * k / half, gr.min, gr.max);
          const double x0 = pos(start).x;
          // The move is made in pixels and then turned back into Hz, so equal distances give equal
          // ratios of frequency. Rounding to whole Hz matters for the packing: 100.4 Hz would put
          // its 0.4 into the gain as 400.
          const double hz = std::round(
              std::clamp(16.0 * std::pow(24000.0 / 16.0, (x0 + d.x * k - grid.left) / gw), fr.min, fr.max));
          return hz * 1000.0 + g + 50.0;
        },
        [&](double v, const std::string& g) {
          // Unpacks both values and sends them in one command, so a diagonal drag changes them
          // together. The gain is rounded to a tenth of a dB.
          const double hz = std::floor(v / 1000.0);
          const double gain = std::round((v - hz * 1000.0 - 50.0) * 10.0) / 10.0;
          send_set(ctx, note, Json{{std::string(fr.name), hz}, {std::string(gr.name), gain}}, g);
        },
        std::round(base[band.freq]) * 1000.0 + base[band.gain] + 50.0);
    if (r.double_clicked) {
      send_set(ctx, note,
               Json{{std::string(fr.name), base[band.freq]}, {std::string(gr.name), base[band.gain]}});
    }
    // While a drag is held, the handle and its readout follow the drag's own value instead of the
    // one in the settings.
    const ImVec2 drawn = fr_state.held ? pos(fr_state.value) : at;
    const double dv = fr_state.held ? fr_state.value : V;
    const double dhz = std::floor(dv / 1000.0), dg = dv - dhz * 1000.0 - 50.0;
    const bool active = r.active() || fr_state.held;
    const float radius = r.active() ? kEqHandleHot : kEqHandle;
    // A band whose gain is within 0.05 dB of zero, which would read as 0.0, gets the neutral
    // colour.
    p.list()->AddCircleFilled(drawn, radius, straight_alpha(std::abs(dg) > 0.05 ? curve_colour : kCellHover));
    p.list()->AddCircle(drawn, radius, straight_alpha(r.active() ? kWhite : kEdge), kEqHandleSegments,
                        kLineWidth);
    if (active && r.active()) {
      char t[48];
      std::snprintf(t, sizeof t, "%s %+.1f dB", format_hz(dhz).c_str(), dg);
      p.text(ui(f), kEqReadoutSize, drawn.x, drawn.y - kEqReadoutRise - kEqReadoutGap, Align::Center, kLight,
             t);
    }
    if (r.hovered)
      ImGui::SetTooltip("%s: drag to move, Shift for fine, double-click for the mix's setting", band.name);
  }
  well_border(p, g0, g1);

  // Compressor, transient, saturation.
  const float c = std::max((m.right - g1.x - kProcessRoom) / 8.0f, kProcessCellLeast),
              k = std::max(kProcessKnobShare * m.knob, kProcessKnobLeast);
  const uint32_t accent = raw ? kGrey : kAmber;
  const float ky = top + kKnobsDrop + m.inset;
  static constexpr PadKnobEntry kComp[] = {{kPadCompThresholdDb, "THRESH"},
                                           {kPadCompRatio, "RATIO"},
                                           {kPadCompAttackMs, "ATTACK"},
                                           {kPadCompReleaseMs, "RELEASE"},
                                           {kPadCompMakeupDb, "MAKEUP"}};
  static constexpr PadKnobEntry kTrans[] = {{kPadTransAttackDb, "PUNCH"}, {kPadTransSustainDb, "SUSTAIN"}};
  static constexpr PadKnobEntry kSat[] = {{kPadDrive, "DRIVE"}};
  // Start of the first group. The three groups hold 5 + 2 + 1 = 8 knobs, matching the eight cells
  // the width was divided into.
  float x = g1.x + kProcessLeft;
  // Draws a group at x, moves x past it and returns where it began, so the order of the calls is
  // the order on screen. extra reserves room after the knobs, which the compressor uses for its
  // meter.
  const auto group = [&](const char* title, std::span<const PadKnobEntry> knobs, float extra) {
    p.fill_rect(ImVec2(x - kProcessDividerLeft, top + kProcessDividerTop),
                ImVec2(x - kProcessDividerRight, m.bottom - kDividerInset), kLine);
    caption(p, f, x - kProcessCaptionLeft, top + kCaptionDrop, title);
    const float w = static_cast<float>(knobs.size()) * c;
    kottel_pad_knob_row(ctx, s, x, ky, x + w, k, note, knobs, accent);
    const float start = x;
    x += w + extra + kProcessGroupGap;
    return start;
  };
  const float cx = group("COMPRESSOR", kComp, kCompressorExtra);
  const float knobs_right = cx + 5.0f * c;
  // A note beyond the end of pad_gr shows an empty meter.
  meter_bar(p, ImVec2(knobs_right + kGrMeterLeft, ky - kGrMeterRise),
            ImVec2(knobs_right + kGrMeterRight, ky - kGrMeterRise + k + kGrMeterFoot),
            note < s.pad_gr.size() ? s.pad_gr[note] : 0.0f, kGrMeterScale);
  p.text(label_font(f), kLabelSize, knobs_right + kGrTextLeft,
         ky - kGrMeterRise + k + kGrMeterFoot + kGrTextDrop, Align::Center, kGrey, "GR");
  // At a ratio of 1 a compressor doesn't change the level, whatever its threshold. The small
  // margin allows for rounding in the stored value.
  if (eff[kPadCompRatio] <= 1.001)
    p.text(label_font(f), kLabelSize, cx + 2.5f * c, m.bottom - kRatioOffRise, Align::Center, kRatioOff,
           "OFF AT RATIO 1");
  group("TRANSIENT", kTrans, 0.0f);
  const float sx = group("SATURATION", kSat, 0.0f);
  static const std::string kSatNames[] = {"Soft", "Tape", "Tube", "Hard"};
  const float d0 = sx + c + kCharacterGap, d1 = m.right - kCharacterRight, dy = ky + k / 2.0f;
  // The dropdown takes what is left between the DRIVE knob and the right edge, and is left out
  // when that is too narrow.
  if (d1 > d0 + kCharacterLeast) {
    const long sel = std::clamp(std::lround(eff[kPadSatType]), 0L, 3L);
    if (const auto ch = dropdown(ctx, ImVec2(d0, dy - kCharacterHalf), ImVec2(d1, dy + kCharacterHalf),
                                 widget_id("kt_sat", "plugin", note), kSatNames, static_cast<size_t>(sel)))
      send_set(ctx, note, Json{{"sat_type", static_cast<double>(*ch)}});
    p.text(label_font(f), kLabelSize, d0 + kCharacterCaptionLeft, dy - kCharacterHalf - kCharacterCaptionRise,
           Align::Left, kGrey, "CHARACTER");
  }
  // Comes last so that the veil covers the graph, the knobs and the dropdown, with the message box
  // on top of it.
  if (raw) {
    const ImVec2 v0(m.left - kRawOut, top - kRawOut), v1(m.right + kRawOut, m.bottom + kRawOut);
    p.fill_rect(v0, v1, with_alpha(kSection, kRawVeilAlpha / 255.0f), kRounding);
    constexpr std::string_view t = "RAW  \xC2\xB7  pad processing bypassed: the sample as recorded";
    const float tw = text_width(t, ui(f), kRawTextSize) + kRawBoxPad;
    const ImVec2 c0((v0.x + v1.x - tw) * 0.5f, (v0.y + v1.y) * 0.5f - kRawBoxHalf),
        c1(c0.x + tw, c0.y + kRawBoxHeight);
    p.fill_rect(c0, c1, kCell, kRounding);
    p.list()->AddRect(c0, c1, straight_alpha(kLine), kRounding);
    p.text(ui(f), kRawTextSize, (c0.x + c1.x) * 0.5f, (c0.y + c1.y) * 0.5f, Align::Center, kLight, t);
    s.titles.emplace_back(t);
  }
}

// [SECTION] Header

bool header_button(PanelContext& ctx, float& right, float top, std::string_view label, const char* id) {
  // Buttons are laid out from right to left: right comes in as the right edge of this button and
  // goes out as that of the next. The call order thus sets the places, and a button that isn't
  // called leaves no gap. The width is measured in the UI font when there is no button font.
  const float w =
      text_width(label, ctx.fonts.button ? ctx.fonts.button : ui(ctx.fonts), kButtonTextSize) + kButtonPad;
  const ImVec2 a(right - w, top + kButtonTop), b(right, top + kButtonBottom);
  right = a.x - kButtonGap;
  const Response r = sense_click(widget_id("kt_btn", "plugin", id), a, b);
  chip(ctx, a, b, r, label, false, kAmber);
  return r.clicked;
}

}  // namespace

// [SECTION] Envelope and view

float kottel_envelope_gain(const KottelEnvelope& e, float x) {
  // x runs from 0 to 1 over the shown stretch, and e.start is on the same scale. Before the start
  // nothing sounds.
  if (x < e.start) return 0.0f;
  // Turns the place in the file into seconds as heard. With 1 s shown, a start of 0 and a ratio of
  // 2, x = 0.5 is 0.5 s into the file but is reached after 0.25 s. Attack, hold and decay are all
  // in heard time.
  const float t = (x - e.start) * e.visible / e.ratio;
  // An attack of 0 is full level at once; the test also avoids dividing by zero.
  const float ramp = e.attack > 0.0f ? std::min(t / e.attack, 1.0f) : 1.0f;
  const float d = t - e.attack - e.hold;
  // exp(-6.9078) is about 0.001, so the level has dropped by 60 dB when d equals the decay time.
  // An infinite decay stays at full level, and a decay of 0 drops to silence right after the hold.
  if (d > 0.0f && std::isfinite(e.decay)) return ramp * std::exp(-6.9078f * d / e.decay);
  return ramp;
}

KottelRuler kottel_waveform_ruler(double visible) {
  static constexpr double kSteps[] = {0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1.0, 2.0};
  KottelRuler r;
  // The steps are in rising order, so the first that fits is the finest one with at most
  // kMostTicks intervals. If none fits, the default step of KottelRuler stays. The ticks stop
  // short of the end: a view of 0.5 s with step 0.1 gets none at 0.5.
  for (double st : kSteps)
    if (visible / st <= kMostTicks) {
      r.step = st;
      break;
    }
  // The view's length comes as a float: a tick within a millionth of its end is the end.
  const double end = visible * (1.0 - 1e-6);
  while (r.ticks < 63 && (r.ticks + 1) * r.step < end) ++r.ticks;
  return r;
}

// Works out when the hit has died away and shows that much of the file, rounded up to whole
// overview pairs. P is the number of pairs and D the file's length in seconds. Both the drawing
// and the start marker rely on this one result.
KottelView kottel_waveform_view(const PadSettings& s, size_t P, double D) {
  KottelView v;
  // The playing speed: 12 semitones give 2 and -12 give 0.5, with 100 cents to a semitone.
  const double ratio = std::exp2((s[kPadTuneSt] + s[kPadCents] / 100.0) / 12.0);
  const double attack = s[kPadAttackMs] / 1000.0, hold = s[kPadHoldMs] / 1000.0;
  // From 9999.5 ms on, the decay counts as endless, and the view then runs to the end of the file.
  const double decay = s[kPadDecayMs] >= 9999.5 ? INFINITY : s[kPadDecayMs] / 1000.0;
  const double start = s[kPadStartMs] / 1000.0;
  D = std::max(D, 1e-9);
  // Stages in heard time are multiplied by the ratio to get seconds of the file. 1.15 times the
  // decay is where the level is down by about 69 dB. With no start or attack, a hold of 0.1 s, a
  // decay of 0.2 s and ratio 1, the end is 0.33 s, or D if the file is shorter.
  v.sounding_end = std::isinf(decay) ? D : std::min(start + ratio * (attack + hold + 1.15 * decay), D);
  // At least 5% of the file is shown: a blip of 10 ms in a file of 2 s still gets 0.1 s of view,
  // or 50 of 1000 pairs.
  size_t n = P == 0 ? 0
                    : static_cast<size_t>(
                          std::ceil(static_cast<double>(P) * std::clamp(v.sounding_end / D, 0.05, 1.0)));
  // Keeps two pairs where the overview has them, as draw_peaks draws nothing with fewer, and no
  // more than the overview holds.
  n = std::min(std::max(n, std::min<size_t>(P, 2)), std::max<size_t>(P, 2));
  v.shown_pairs = n;
  // Computed back from the rounded number of pairs and not from sounding_end, so that the envelope
  // and the ruler lie exactly over the peaks drawn.
  const double visible = P > 0 ? D * static_cast<double>(n) / static_cast<double>(P) : D;
  v.envelope = {static_cast<float>(std::clamp(start / visible, 0.0, 1.0)),
                static_cast<float>(visible),
                static_cast<float>(ratio),
                static_cast<float>(attack),
                static_cast<float>(hold),
                static_cast<float>(decay)};
  // Back to heard time: one second of the file at a ratio of 2 sounds for 500 ms. A start beyond
  // the end gives 0.
  v.sounding_ms = std::max(v.sounding_end - start, 0.0) / ratio * 1000.0;
  return v;
}

// [SECTION] The editor

void kottel_pad_editor(PanelContext& ctx, KottelPanelState& s, ImVec2 min, ImVec2 max,
                       const std::vector<PadDef>& pads, uint8_t note, const LoadedKit* kit) {
  // The first pad with this note is used. If there is none, nothing is drawn and the state stays
  // as it was.
  const PadDef* pad = nullptr;
  for (const PadDef& d : pads)
    if (d.note == note) {
      pad = &d;
      break;
    }
  if (!pad) return;
  Painter p(ImGui::GetWindowDrawList());
  const EditorFonts& f = ctx.fonts;
  const PadSettings eff = kottel_pad_effective(s, note);

  // Header.
  const float mid = min.y + kHeaderMiddle;
  // p.text returns the box of the text, and its z is the right edge, so each piece of the header
  // starts where the one before it ended.
  const ImVec4 nr = p.text(f.heading ? f.heading : ui(f), kNameSize, min.x + kNameLeft, mid, Align::Left,
                           kLight, pad->name);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s \xC2\xB7 %d", kottel_note_name(note).c_str(), note);
  const ImVec4 tr = p.text(ui(f), kNoteSize, nr.z + kNoteGap, mid, Align::Left, kGrey, buf);
  std::string group = pad->group;
  long choke = std::lround(eff[kPadChoke]);
  // -1 means the kit's own choke, so that is looked up here; a kit without one becomes 0, and the
  // label is then left off.
  if (choke == -1) choke = kit_choke(*pad).value_or(0);
  if (choke >= 1) group += "  \xC2\xB7  CHOKE " + std::to_string(choke);
  p.text(label_font(f), kLabelSize, tr.z + kGroupTextGap, mid, Align::Left, kAmber, group);
  const bool user = std::any_of(s.kit_state.samples.begin(), s.kit_state.samples.end(),
                                [&](const Assign& a) { return a.note == note; });
  float right = max.x;
  static const std::vector<std::string> kAudio(kAudioExtensions.begin(), kAudioExtensions.end());
  if (header_button(ctx, right, min.y, "Play", "play")) audition(ctx, s, note, 110);
  if (header_button(ctx, right, min.y, "Replace sample\xE2\x80\xA6", "replace")) {
    // The note is stored as the dialog is requested, because the file is picked later, when
    // another pad may be on show.
    s.dialog_note = note;
    request_file_dialog(ctx.services, "kt_pick_replace", "A sample for " + pad->name, "Audio", kAudio);
  }
  if (header_button(ctx, right, min.y, "Add round robin\xE2\x80\xA6", "addrr")) {
    s.dialog_note = note;
    request_file_dialog(ctx.services, "kt_pick_rr", "Another hit for " + pad->name, "Audio", kAudio);
  }
  // user is tested first, so without an assigned sample the button isn't called and takes up no
  // room in the row.
  if (user && header_button(ctx, right, min.y, "Kit sample", "revert")) {
    // The chosen hit belonged to the samples about to be removed, so the view goes back to its
    // default hit.
    s.hit_selection.reset();
    panel_command(ctx, "kottel_sample_assign", Json{{"track", "plugin"}, {"pad", note}, {"remove", true}});
  }
  if (header_button(ctx, right, min.y, "Reset pad", "reset"))
    panel_command(ctx, "kottel_pad_set", Json{{"track", "plugin"}, {"pad", note}, {"reset", true}});

  const float H = max.y - min.y;
  const float wave_bottom = min.y + kWaveTop + std::clamp(kWaveShare * H, kWaveLeast, kWaveMost);
  waveform_view(ctx, s, min, ImVec2(min.x, min.y + kWaveTop), ImVec2(max.x, wave_bottom), *pad, eff, kit);
  const float strip_top = wave_bottom + kAreaGap;
  hits_strip(ctx, s, ImVec2(min.x, strip_top), ImVec2(max.x, strip_top + kStripHeight), *pad, eff);
  const ImVec2 c0(min.x, strip_top + kControlsTop);
  // With too little height left, the control panel is dropped as a whole; the waveform and the
  // hits strip above it are already drawn.
  if (max.y - c0.y < kControlsLeast) return;
  p.fill_rect(c0, max, kSection, kRounding);
  p.list()->AddRect(c0, max, straight_alpha(kLine), kRounding);
  Metrics m{c0.x + kControlsInset,
            c0.y + kControlsInset,
            max.x - kControlsInset,
            max.y - kControlsBottom,
            0,
            0,
            0,
            0};
  // The last four figures of Metrics start at zero and are filled here in order, as each builds on
  // the ones before: row on the box, knob on row, and inset on both.
  m.column = (m.right - m.left - kColumnsRoom) / 9.0f;
  // Three rows share the height: the sound sections use two and the processing sections the third.
  // The lower limit keeps the rows usable in a small panel.
  m.row = std::max((m.bottom - m.top - kRowsRoom) / 3.0f, kRowLeast);
  m.knob = std::clamp(m.row - kKnobRoom, kKnobLeast, kKnobMost);
  // The knob stops growing at kKnobMost; part of the height left over in a tall row then goes
  // above the knobs.
  m.inset = std::max(m.row - m.knob - kInsetRoom, 0.0f) * kInsetShare;
  sound_sections(ctx, s, m, *pad, eff);
  // Top of the third row, below the two rows and gaps that sound_sections lays out from the same
  // figures.
  const float r3 = m.top + 2 * (m.row + kRowGap);
  p.hline(m.left, m.right, r3 - kRowGap, kLineWidth, kLine);
  processing_sections(ctx, s, m, r3, *pad, eff);
}

}  // namespace vq
