// The vocoder's live display: band levels of the voice above the centre line and of the shaped carrier
// below it with their fading trails, the frequency grid, the two lamps and the NOTES IN KEY grid.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/dsp/common/levels.h"
#include "panels/draw/painter.h"
#include "panels/graph/graph_label.h"
#include "panels/vocoder/ostrel_panel.h"
#include "panels/vocoder/vocoder_style.h"

namespace vq {

namespace {

using namespace vocoder_style::display;  // the display's colours and figures

constexpr std::array<const char*, 12> kNoteNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                    "F#", "G",  "G#", "A",  "A#", "B"};

// An opacity given as value x 255, clamped and cut to a whole number.
int opacity_of(float v) { return static_cast<int>(std::clamp(v * 255.0f, 0.0f, 255.0f)); }

// Rises at once and falls gradually, so peaks show in full and then sink. With level 0.8, target
// 0.2 and a 0.5 the result is 0.5. The share a has to stay within 0..1, which ostrel_update
// ensures by its cap.
float smooth_to(float level, float target, float a) {
  return level < target ? target : level + a * (target - level);
}

// The corners are pulled in by half a point so that the outline stays within the filled rectangle
// it borders.
void stroke_inside(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour, float rounding) {
  p.list()->AddRect(ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f), straight_alpha(colour),
                    rounding);
}

}  // namespace

ImVec4 spaced_caption(Painter& p, const EditorFonts& f, float x, float y, Align a, uint32_t colour,
                      std::string_view t) {
  // The unspaced face, so that the spacing is exactly the caption's own.
  ImFont* font = f.body ? f.body : f.label;
  // Without a font the answer is a zero-width rectangle at x, so callers that place the next item
  // by its edges still get a usable position.
  return font ? p.spaced_text(font, kCaptionSize, x, y, a, colour, t, kCaptionSpacing) : ImVec4(x, y, x, y);
}

void tap_window(const TapRing& ring, size_t n, std::vector<float>& buffer) {
  // The position is read once, so that the whole copy refers to one moment even while the device
  // goes on writing.
  const uint64_t written = ring.pos.load(std::memory_order_acquire);
  // The window is widened by the values of the unfinished frame, which are cut off again at the
  // end. With n = 1 and 100 values written, m is 36: places 64 to 99 are copied and the last four
  // dropped, leaving 64 to 95, the newest complete frame.
  const size_t m = 32 * n + static_cast<size_t>(written % 32);
  // Clearing before the resize sets all places to 0; a resize alone would keep values from the
  // previous call in the front that the copy may not reach.
  buffer.clear();
  buffer.resize(m, 0.0f);
  const size_t k = std::min<size_t>(m, ring.len);
  for (size_t j = 0; j < k; ++j) {
    const uint64_t at = written - k + j;  // wraps below 0 onto never-written (zero) places
    // Masking with len - 1 stands for a modulo, which holds only while the ring length is a power
    // of two. Values are packed against the end of the buffer, so a short ring leaves its gap at
    // the front.
    buffer[m - k + j] = ring.samples[at & (ring.len - 1)].load(std::memory_order_relaxed);
  }
  buffer.resize(32 * n);
}

// Maps the 60 dB below full scale linearly onto 0..1: -30 dB gives 0.5. The small second argument
// lies far below -60 dB, so it does not affect the visible range.
float ostrel_level(float v) {
  return std::clamp((60.0f + gain_to_db_log10(v, 0.000001f)) / 60.0f, 0.0f, 1.0f);
}

uint32_t ostrel_palette(float u) {
  u = std::clamp(u, 0.0f, 3.0f);
  // The index stops at 2 so that u = 3 blends fully to the last stop instead of reading past it.
  // At u = 1.5, i is 1 and f is 0.5, halfway between the second and third stops.
  const int i = std::min(static_cast<int>(std::floor(u)), 2);
  const float f = u - static_cast<float>(i);
  uint32_t out = 0xff000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const float a = static_cast<float>((kStops[i] >> shift) & 0xff);
    const float b = static_cast<float>((kStops[i + 1] >> shift) & 0xff);
    out |= static_cast<uint32_t>(std::lround(a + f * (b - a))) << shift;
  }
  return out;
}

uint32_t ostrel_opacity(uint32_t colour, int a) {
  a = std::clamp(a, 0, 255);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t c = (colour >> shift) & 0xff;
    // Adding 127 before the division rounds to the nearest value. Alpha is scaled together with
    // the colour channels, because in a premultiplied colour they must keep their proportion to
    // it.
    out |= ((c * static_cast<uint32_t>(a) + 127) / 255) << shift;
  }
  return out;
}

OstrelFrame ostrel_update(OstrelPanelState& st, const Tap* tap, double bands, float dt) {
  OstrelFrame f;
  dt = std::min(dt, 0.1f);
  // The fall per frame follows the frame time: about 0.23 at 60 frames a second. From roughly 0.07
  // s on it is capped at 1, where a level lands on its target; a larger share would overshoot it.
  const float a = std::min(14.0f * dt, 1.0f);
  const long b = std::lround(bands);
  if (tap) {
    const long t = std::max(0L, static_cast<long>(tap->slot(0)));
    // The tap's own count wins once it is at least 8; until then the parameter is used, held to
    // 8..32. With the parameter at 20, a slot value of 0 gives 20 bands and a slot value of 16
    // gives 16.
    long n = std::min(std::max(b, std::clamp(t, 8L, 32L)), 32L);
    if (t >= 8) n = std::min(t, 32L);
    f.bands = static_cast<size_t>(n);
  } else {
    f.bands = static_cast<size_t>(std::min(std::max(b, 8L), 32L));
  }
  const size_t n = f.bands;
  // Both rings are needed. Without them the smoothed levels stay as they were and the trails stay
  // 0.
  if (tap && tap->ring_count() >= 2) {
    tap_window(tap->ring(0), 1, st.samples);
    for (size_t i = 0; i < n; ++i) st.voice[i] = smooth_to(st.voice[i], ostrel_level(st.samples[i]), a);
    // This reuses the scratch that held the voice frame, so the voice levels must be taken before
    // it. Of the 21 frames the newest starts at 20 x 32 = 640.
    tap_window(tap->ring(1), 21, st.samples);
    for (size_t i = 0; i < n; ++i) {
      st.shaped[i] = smooth_to(st.shaped[i], ostrel_level(st.samples[640 + i]), a);
      // Trails step back four frames at a time: k = 0 reads from 512, four frames before the
      // newest, and k = 4 reads from 0, twenty frames before it. They are taken unsmoothed.
      for (size_t k = 0; k < 5; ++k) f.trails[k][i] = ostrel_level(st.samples[(4 - k) * 128 + i]);
    }
  }
  // A value above 1 counts as a sung note. When it stops, the last note stays on show for half a
  // second, so that short gaps do not make the readout flicker.
  if (tap && tap->slot(1) > 1) {
    st.held_sung = tap->slot(1);
    st.hold_left = 0.5f;
    f.sung = st.held_sung;
  } else {
    st.hold_left = std::max(st.hold_left - dt, 0.0f);
    f.sung = st.hold_left > 0 ? st.held_sung : 0.0f;
  }
  if (tap) {
    f.lowest = tap->slot(2);
    // Negative values become 0 first, since converting a negative float to an unsigned integer is
    // undefined.
    f.note_mask = static_cast<uint32_t>(std::max(0.0f, tap->slot(3)));
    f.gate_open = tap->slot(7) > 0.5f;
    f.consonant = f.gate_open && tap->slot(4) > 0.4f;
  }
  return f;
}

void ostrel_display(PanelContext& ctx, const OstrelLayout& l, const OstrelPanelState& st,
                    const OstrelFrame& f, bool sidechain, bool midi_notes, int key, uint16_t in_key,
                    double low_hz, double high_hz, double formant) {
  Painter p(ImGui::GetWindowDrawList());
  const EditorFonts& fonts = ctx.fonts;
  const float x0 = l.x0, xr = l.card_right, yt = l.y0 + l.header, yb = l.c0 - kCardBelow;
  // This leaves before the clip rectangle is pushed, so push and pop stay paired. The notes grid
  // is skipped as well.
  if (xr - x0 < kCardLeast || yb - yt < kCardLeast) return;

  // The card.
  p.fill_rect(ImVec2(x0, yt), ImVec2(xr, yb), kCard, kCardRounding);
  p.list()->PushClipRect(ImVec2(x0 + kClipInset, yt + kClipInset), ImVec2(xr - kClipInset, yb - kClipInset),
                         true);
  const float px0 = x0 + kPlotInset, px1 = xr - kPlotInset, pw = px1 - px0, py0 = yt + kPlotTop,
              py1 = yb - kPlotBottom;
  const float ym = std::round(py0 + kCentreAt * (py1 - py0)) + 0.5f, hu = ym - py0, hd = py1 - ym;
  // Keeps both logarithms and the division in X finite, even when the high limit is at or below
  // the low one.
  const double lo = std::max(low_hz, 1.0), hi = std::max(high_hz, lo * 1.001);
  const auto X = [&](double hz) {
    // Frequencies are spread logarithmically: between 100 and 10000 Hz, 1000 Hz lies in the
    // middle. The clamp lets bars moved by the formant run 8 % past either side and no further.
    return px0 + pw * static_cast<float>(std::clamp(std::log(hz / lo) / std::log(hi / lo), -0.08, 1.08));
  };
  ImFont* mono = fonts.mono ? fonts.mono : fonts.body;
  for (const double g : {100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0}) {
    // Lines within 5 % of a limit are left out: with the low limit at 100 Hz, the 100 Hz line is
    // not drawn.
    if (!(g > 1.05 * lo && g < 0.95 * hi)) continue;
    const float x = std::round(X(g)) + 0.5f;
    p.list()->AddLine(ImVec2(x - 0.5f, py0), ImVec2(x - 0.5f, py1), straight_alpha(kGrid));
    char t[8];
    if (g < 1000) {
      std::snprintf(t, sizeof t, "%.0f", g);
    } else {
      std::snprintf(t, sizeof t, "%.0fk", g / 1000);
    }
    graph_label(p, mono, kHzSize, ImVec2(x, yb - kHzRise), Align::Center, kFaint, kCard, t);
  }
  const size_t n = std::clamp<size_t>(f.bands, 1, 32);
  const float w = std::max(pw / static_cast<float>(n) - kBarGap, kBarLeast) / 2;
  // Formant is in semitones, so +12 gives a factor of 2 and moves the shaped bars one octave right
  // of the voice bars.
  const double shift = std::pow(2.0, formant / 12.0);
  for (size_t h = 0; h < n; ++h) {
    // Each band is centred at its middle on the logarithmic scale. With 8 bands from 100 to 10000
    // Hz the first sits at about 133 Hz.
    const double fh = lo * std::pow(hi / lo, (static_cast<double>(h) + 0.5) / static_cast<double>(n));
    const float xv = X(fh), xs = X(fh * shift);
    const uint32_t c = ostrel_palette(
        std::min(static_cast<float>(h) / static_cast<float>(std::max<size_t>(n - 1, 1)), 1.0f) * 3);
    const float vh = std::max(st.voice[h] * (hu - kBarRoom), kBarLowest);
    p.fill_rect(ImVec2(xv - w, ym - kCentreGap - vh), ImVec2(xv + w, ym - kCentreGap),
                ostrel_opacity(kVoice, opacity_of(kVoiceShare * st.voice[h] + kVoiceFloor)), kBarRounding);
    // Oldest trail first, so that newer ones and finally the live bar are painted over it.
    for (int k = 4; k >= 0; --k) {
      const float th = kShapedReach * hd * f.trails[static_cast<size_t>(k)][h];
      if (th <= kTrailLeast) continue;
      const float top = ym + kCentreGap + kTrailStep * hd * static_cast<float>(k + 1);
      p.fill_rect(ImVec2(xs - w, top), ImVec2(xs + w, top + th),
                  ostrel_opacity(c, opacity_of(kTrailOpacity - kTrailFade * static_cast<float>(k))),
                  kBarRounding);
    }
    const float sh = kShapedReach * hd * st.shaped[h];
    if (sh > kShapedLeast) {
      p.fill_rect(ImVec2(xs - w, ym + kCentreGap), ImVec2(xs + w, ym + kCentreGap + sh),
                  ostrel_opacity(c, opacity_of(kShapedShare * st.shaped[h] + kShapedFloor)), kBarRounding);
    } else {
      p.fill_rect(ImVec2(xs - w, ym + kCentreGap), ImVec2(xs + w, ym + kRestHeight),
                  ostrel_opacity(c, kRestOpacity));
    }
  }
  p.hline(x0, xr, ym, kCentreWidth, kCentre);
  spaced_caption(p, fonts, px0, yt + kCaptionDrop, Align::Left, kVoiceCaption, "VOICE");
  spaced_caption(p, fonts, px0, yb - kShapedRise, Align::Left, kShapedCaption,
                 sidechain ? "CARRIER INPUT, SHAPED" : "SYNTH, SHAPED");
  // The lamps are set from right to left: each caption ends at X0, its dot goes to the left of the
  // text, and the next caption starts from there.
  float X0 = px1;
  const struct {
    const char* text;
    bool on;
    uint32_t colour;
  } lamps[2] = {{"GATE OPEN", f.gate_open, kGateOn}, {"CONSONANT", f.consonant, kConsonantOn}};
  for (const auto& lamp : lamps) {
    const ImVec4 r = spaced_caption(p, fonts, X0, yt + kCaptionDrop, Align::Right,
                                    lamp.on ? lamp.colour : kFaint, lamp.text);
    p.list()->AddCircleFilled(ImVec2(r.x - kLampGap, yt + kCaptionDrop), kLampRadius,
                              straight_alpha(lamp.on ? lamp.colour : kDotOff));
    X0 = r.x - kLampSpacing;
  }
  p.list()->PopClipRect();
  stroke_inside(p, ImVec2(x0, yt), ImVec2(xr, yb), kOutline, kCardRounding);

  // NOTES IN KEY.
  if (!l.wide) return;
  const bool all_in_key = midi_notes || sidechain;
  spaced_caption(p, fonts, xr + kNotesLeft, yt + kNotesCaption, Align::Left, kFaint,
                 all_in_key ? "NOTES" : "NOTES IN KEY");
  const float gx = xr + kNotesLeft, gy = yt + kNotesTop;
  const float hc = std::min((yb - gy) / 4, kCellMost), wc = (l.x1 - gx) / 3;
  // Rounds to a pitch class 0..11, so 60.4 gives 0, or C. Without a sung note it is -1, which
  // matches no cell.
  const long sung_pc = f.sung > 1 ? ((std::lround(f.sung) % 12) + 12) % 12 : -1;
  for (int m = 0; m < 12; ++m) {
    // The grid starts at the key's own note: with key 7 the first cell is G and the sixth is C.
    const int pc = (key + m) % 12;
    const ImVec2 a(gx + wc * static_cast<float>(m % 3), gy + hc * static_cast<float>(m / 3));
    const ImVec2 b(a.x + wc - kCellGap, a.y + hc - kCellGap);
    const bool shown_in_key = all_in_key || ((in_key >> pc) & 1u);
    const bool lit = ((f.note_mask >> pc) & 1u) && !sidechain;
    const uint32_t c = ostrel_palette(std::min(static_cast<float>(m) / 11.0f, 1.0f) * 3);
    uint32_t fill = kBackground, outline = kOutline, text = kFaint;
    if (lit) {
      fill = ostrel_opacity(c, kLitOpacity);
      outline = c;
      text = kBackground;
    } else if (shown_in_key) {
      fill = kKeyFill;
      outline = kKeyLine;
      text = kSentence;
    }
    p.fill_rect(a, b, fill, kCellRounding);
    stroke_inside(p, a, b, outline, kCellRounding);
    if (fonts.body)
      p.text(fonts.body, kCellTextSize, (a.x + b.x) / 2, (a.y + b.y) / 2, Align::Center, text,
             kNoteNames[pc]);
    if (sung_pc == pc)
      p.fill_rect(ImVec2(a.x + kSungInset, a.y + kSungTop), ImVec2(b.x - kSungInset, a.y + kSungBottom),
                  kVoice, kSungRounding);
  }
}

}  // namespace vq
