// The Moravel PATTERN section: the Arp and Sequencer tabs, the ON lamp, RUNNING, the WIDE and REC chips,
// the arpeggiator's rows, knobs, latch, step dots and keyboard, and the sequencer's header row (rate,
// gate and swing sliders, latch) with step recording ahead of the step grid.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "panels/moravel/moravel_panel.h"
#include "panels/moravel/moravel_style.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/value_text.h"

namespace vq {

using namespace moravel;                 // the page's colours and helpers
using namespace moravel_style::pattern;  // the pattern box's colours and figures

namespace {

// Draws the pattern box anew each frame and turns mouse input into parameter writes.
// moravel_seq_arp_view draws the frame, tabs and lamps, then passes the inner area to arp_tab or
// moravel_step_seq_view, depending on the tab. Parameter values are read from ctx.store as they
// are drawn, while the tap's numbered slots supply play state such as the current step and the
// last key. MoravelPanelState carries the tab, the WIDE flag and the recording take from frame to
// frame. A take advances through moravel_step_seq_view, so it stands still on frames that draw the
// arpeggiator.
constexpr std::string_view kTabs[] = {"Arp", "Sequencer"};
constexpr std::string_view kModes[] = {"Up", "Down",
                                       "Up\xC2\xB7"
                                       "Dn",
                                       "Order", "Rand"};
constexpr std::string_view kRates[] = {"1/4", "1/8d", "1/8", "1/8t", "1/16", "1/16t", "1/32"};
constexpr std::string_view kOctaves[] = {"1", "2", "3", "4"};

// A missing tap reads as 0, so tests such as "> 0.5" come out as off without a null check of their
// own.
float slot_of(const Tap* tap, int k) { return tap ? tap->slot(k) : 0.0f; }

// A float cut towards zero into the signed 32-bit range; NaN gives 0.
int cut(float v) {
  // NaN has to leave first: clamp would pass it through, and casting it to int is undefined.
  if (std::isnan(v)) return 0;
  // The upper bound is the largest float below 2^31; 2147483647 would round up to 2^31 as a float
  // and overflow the cast.
  return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0f, 2147483520.0f));
}

// Halves away from zero, negatives as 0.
size_t index_of(double v) { return v >= 0.5 ? static_cast<size_t>(std::min(std::round(v), 1e9)) : 0; }

// A header slider of the sequencer: drag across its width for the row's range (4 x with Shift).
void seq_slider(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view name, std::string_view label) {
  // The row supplies the slider's travel; a name without one draws nothing and takes no input.
  const ParamSpec* row = moravel_row(name);
  if (!row) return;
  // Both sliders use the id "seq-slider", so the parameter name on the id stack is what keeps
  // their drags apart.
  ImGui::PushID(name.data(), name.data() + name.size());
  const Response r = sense_drag(ImGui::GetID("seq-slider"), min, max);
  ImGui::PopID();
  param_menu(ctx, r, name);
  const double live = param_value(ctx.store, name);
  if (r.drag_started) begin_gesture(ctx, name);
  const float w = max.x - min.x;
  const double lo = row->min, hi = row->max;
  // The catalogue's own entry, which may be null, supplies the unit for snapping and the final
  // limits, while the row above sets how far a drag reaches.
  const ParamSpec* own = catalog_param(ctx.store, name);
  // Works from the value at the press and the whole distance since then, so snapping errors don't
  // build up over frames. With a width of 200, a range of 0..1 and a start of 0.5, moving 50 px
  // right gives 0.75 before snapping, or 0.5625 when fine.
  const DragMap map = [w, lo, hi, own](double start, float, bool fine) {
    const ImGuiIO& io = ImGui::GetIO();
    const double dx = io.MousePos.x - io.MouseClickedPos[0].x,
                 span = static_cast<double>(w) * (fine ? 4.0 : 1.0);
    double v = std::clamp(start + dx / std::max(span, 1e-9) * (hi - lo), lo, hi);
    v = snap_to_step(own ? unit_kind_of(own->unit) : UnitKind::Plain, v);
    return own ? std::clamp(v, own->min, own->max) : v;
  };
  // The map is passed while dragging and on the release frame; otherwise it is empty. The bar and
  // text below use the value returned here rather than the one read earlier.
  const double shown = knob_drag_cycle(ctx, name, r, live, (r.dragged || r.drag_stopped) ? map : DragMap());
  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(min, max, kWell, kSliderRounding);
  const auto fraction = static_cast<float>((shown - lo) / (hi - lo));
  if (w * fraction > 0) p.fill_rect(min, ImVec2(min.x + w * fraction, max.y), kSliderFill, kSliderRounding);
  const float ym = (min.y + max.y) * 0.5f;
  p.text(font_or(ctx.fonts.label), kLabelSize, min.x + kSliderTextInset, ym, Align::Left, kDim, label);
  char text[24];
  std::snprintf(text, sizeof text, "%.0f%%", shown * 100.0);
  p.text(mono_font(ctx.fonts, kSliderValueSize), kSliderValueSize, max.x - kSliderTextInset, ym, Align::Right,
         kText, text);
}

// Step recording: the first frame of a take only reads the device's note-on count; each later change
// writes the next step from the last key, relative to the take's first key, in one write.
void record_step(PanelContext& ctx, MoravelPanelState& st, const Tap* tap, int length) {
  if (!st.recording) return;
  StepRecState& rec = *st.recording;
  const float count = slot_of(tap, 6);
  // Taking the current count as the baseline keeps notes played before the take out of it.
  if (rec.seen_count < 0) {
    rec.seen_count = std::isnan(count) ? 0 : static_cast<int64_t>(std::max(count, 0.0f));
    return;
  }
  // An unchanged count means no new key. Several note-ons between two frames, say 10 to 13, still
  // write one step, from the key now in slot 7.
  if (!std::isnan(count) && static_cast<int64_t>(count) == rec.seen_count) return;
  const int key = cut(slot_of(tap, 7));
  // The first key becomes the zero point: after 60, a 67 is stored as +7, and a 30 as -24 because
  // of the clamp below.
  if (rec.next_step == 0) rec.first_key = key;
  // Parameter names count steps from 1 while next_step counts from 0, so the first key goes to
  // seq_s1_note and seq_s1_on.
  const int n = rec.next_step + 1;
  char note[24], on[24];
  std::snprintf(note, sizeof note, "seq_s%d_note", n);
  std::snprintf(on, sizeof on, "seq_s%d_on", n);
  const double semis = std::clamp(static_cast<double>(key) - rec.first_key, -24.0, 24.0);
  // In the byte order of the names, as one write.
  const ParamWrite writes[3] = {
      {"seq_length", static_cast<double>(std::max(length, n))}, {note, semis}, {on, 1.0}};
  // The length grows but never shrinks here: step 9 in a pattern of 8 makes it 9, while step 3
  // leaves it at 8.
  set_param_values(ctx, writes, std::nullopt);
  rec.next_step = n;
  rec.seen_count = std::isnan(count) ? 0 : static_cast<int64_t>(count);
  // Step 16 ends the take. The reset destroys what rec refers to, so it must stay the last use.
  if (n >= 16) st.recording.reset();
}

void arp_tab(PanelContext& ctx, Painter& p, ImVec4 a, const DeviceSnapshot& snap, const Tap* tap,
             bool arp_on) {
  const float w = a.z - a.x;
  struct Row {
    std::string_view caption, name;
    std::span<const std::string_view> texts;
    // The parameter value that belongs to the first choice: octaves are stored as 1..4 but picked
    // as 0..3, so it is subtracted for display and added back on a click.
    int offset;
  };
  const Row rows[3] = {{"MODE", "arp_mode", kModes, 0},
                       {"RATE", "arp_rate", kRates, 0},
                       {"OCTAVES", "arp_octaves", kOctaves, 1}};
  for (int r = 0; r < 3; ++r) {
    const Row& row = rows[r];
    const float top = a.y + kArpTop + kArpRowPitch * static_cast<float>(r);
    p.text(font_or(ctx.fonts.label), kLabelSize, a.x, top + kArpCaptionDrop, Align::Left, kLabel,
           row.caption);
    const double v = param_value(ctx.store, row.name);
    const auto rounded = static_cast<long>(index_of(v));
    // Signed on purpose: an octave value of 0 gives -1, which then selects nothing instead of
    // wrapping to a huge index.
    const long sel = rounded - row.offset;
    const std::optional<size_t> selected =
        sel >= 0 && sel < static_cast<long>(row.texts.size()) ? std::optional<size_t>(sel) : std::nullopt;
    ImGui::PushID(row.name.data(), row.name.data() + row.name.size());
    const auto picked = moravel_choice_row(ctx, ImVec2(a.x + kArpChoicesLeft, top),
                                           ImVec2(a.z, top + kRowHeight), "arp-row", row.texts, selected);
    ImGui::PopID();
    if (picked)
      moravel_set_param(ctx, row.name, static_cast<double>(*picked + static_cast<size_t>(row.offset)));
  }
  const uint32_t accent = arp_on ? kAmber : kLabel;
  moravel_knob(ctx, a.x + (w - kArpKnobsRoom) / 4, a.y + kArpKnobY, kArpKnob, snap, "arp_gate", "GATE",
               accent);
  moravel_knob(ctx, a.x + 3 * (w - kArpKnobsRoom) / 4, a.y + kArpKnobY, kArpKnob, snap, "arp_swing", "SWING",
               accent);
  moravel_lamp(ctx, ImVec2(a.z - kLatchLeft, a.y + kLatchTop), ImVec2(a.z, a.y + kLatchBottom), snap,
               "arp_latch", "LATCH", kAmber);

  // In a short box the dots move up to keep kDotsFoot below them, and the keyboard hangs from the
  // dots. It is left out when kKeysLeast or less would remain for it.
  const float yd = std::min(a.y + kDotsY, a.w - kDotsFoot), yk = yd + kKeysDrop;
  ImDrawList* dl = p.list();
  if (a.w - yk > kKeysLeast) {
    const float pitch = slot_of(tap, 9);
    const int n = std::isnan(pitch)
                      ? 0
                      : static_cast<int>(std::clamp(std::round(pitch), -2147483648.0f, 2147483520.0f));
    const bool lit_any = tap && n > 0 && (slot_of(tap, 8) > 0.5f || slot_of(tap, 16) > 0.5f);
    // -1 matches no key, so nothing lights without a tap, with a pitch that rounds to 0 or below,
    // or with slots 8 and 16 both off.
    const int lit = lit_any ? n : -1;
    // Notes 36 to 96 span five octaves and a closing C: 5 x 7 + 1 = 36 white keys.
    const float kw = w / 36.0f;
    const auto black = [](int m) {
      const int pc = m % 12;
      return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
    };
    int k = 0;
    // White keys go first, since the black ones of the second pass must lie over their edges. k
    // counts white keys only and gives the horizontal place.
    for (int m = 36; m <= 96; ++m) {
      if (black(m)) continue;
      const ImVec2 k0(a.x + static_cast<float>(k) * kw, yk), k1(k0.x + kw - kKeyGap, a.w);
      p.fill_rect(k0, k1, m == lit ? kAmber : kWhiteKey, kKeyRounding);
      if (m == lit)
        p.fill_rect(ImVec2(k0.x - kKeyGlowOut, k0.y - kKeyGlowOut),
                    ImVec2(k1.x + kKeyGlowOut, k1.y + kKeyGlowOut), kGlow, kKeyGlowRounding);
      // Each C is labelled with its octave: 36 / 12 - 1 gives C2, and 96 gives C7.
      if (m % 12 == 0) {
        char t[8];
        std::snprintf(t, sizeof t, "C%d", m / 12 - 1);
        p.text(mono_font(ctx.fonts, kOctaveSize), kOctaveSize, (k0.x + k1.x) * 0.5f, a.w - kOctaveRise,
               Align::Center, m == lit ? kPage : kLabel, t);
      }
      ++k;
    }
    k = 0;
    for (int m = 36; m <= 96; ++m) {
      if (black(m)) continue;
      // A black key is placed from the white key before it, near the boundary at k + 1. The range
      // check stops the last C from adding a key beyond the keyboard.
      if (m + 1 <= 96 && black(m + 1)) {
        const float x = a.x + static_cast<float>(k + 1) * kw - kBlackOffset * kw;
        p.fill_rect(ImVec2(x, yk), ImVec2(x + kBlackWidth * kw, yk + kBlackHeight * (a.w - yk)),
                    m + 1 == lit ? kAmber : kBlackKey, kBlackRounding);
      }
      ++k;
    }
  }
  const int step = tap ? cut(tap->slot(5)) : 0;
  for (int j = 0; j < 16; ++j) {
    // Dots sit in the middle of 16 equal columns: at a width of 320 the first is 10 px in and the
    // rest follow every 20. A step outside 0..15 lights none.
    const ImVec2 c(a.x + (static_cast<float>(j) + 0.5f) * w / 16.0f, yd);
    if (arp_on && j == step) {
      dl->AddCircleFilled(c, kDotGlow, straight_alpha(kGlow));
      dl->AddCircleFilled(c, kDot, straight_alpha(kAmber));
    } else {
      dl->AddCircleFilled(c, kDot, straight_alpha(kUnlit));
    }
  }
}

}  // namespace

void moravel_step_seq_view(PanelContext& ctx, Painter& p, ImVec4 a, const DeviceSnapshot& snap,
                           MoravelPanelState& st, const Tap* tap, bool seq_on) {
  // Kept within 1..16 whatever the store holds, so a value of 0 counts as one step.
  const int length =
      static_cast<int>(std::clamp(index_of(param_value(ctx.store, "seq_length")), size_t{1}, size_t{16}));
  const int playing = tap ? cut(tap->slot(5)) : 0;
  // The playing step is marked only when the sequencer is on and slot 16 reports running; slot 5
  // alone doesn't tell, as the arpeggiator's dots read it too.
  const bool shown = seq_on && slot_of(tap, 16) > 0.5f;
  record_step(ctx, st, tap, length);
  const float W = a.z - a.x, rate_r = a.x + std::min(kRateShare * W, kRateMost);
  if (const auto picked =
          moravel_choice_row(ctx, ImVec2(a.x, a.y), ImVec2(rate_r, a.y + kRowHeight), "seq-rate", kRates,
                             index_of(param_value(ctx.store, "seq_rate"))))
    moravel_set_param(ctx, "seq_rate", static_cast<double>(*picked));
  // The sliders share what the rate row and the latch leave over. The minimum keeps their width
  // from collapsing or turning negative in a narrow box.
  const float s = rate_r + kSlidersGap, w = std::max(kSliderLeast, (a.z - s - kSlidersRoom) * 0.5f);
  st.seq_sliders[0] = {ImVec2(s, a.y), ImVec2(s + w, a.y + kRowHeight)};
  st.seq_sliders[1] = {ImVec2(s + w + kSliderGap, a.y), ImVec2(s + 2 * w + kSliderGap, a.y + kRowHeight)};
  seq_slider(ctx, st.seq_sliders[0].min, st.seq_sliders[0].max, "seq_gate", "GATE");
  seq_slider(ctx, st.seq_sliders[1].min, st.seq_sliders[1].max, "seq_swing", "SWING");
  moravel_lamp(ctx, ImVec2(a.z - kSeqLatchWidth, a.y), ImVec2(a.z, a.y + kRowHeight), snap, "seq_latch",
               "LATCH", kAmber);
  // Receives the whole area, header row included, not just the part below it.
  moravel_step_grid(ctx, p, a, st, playing, shown);
}

void moravel_seq_arp_view(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max, const DeviceSnapshot& snap,
                          MoravelPanelState& st, const Tap* tap) {
  const bool seq_on = param_value(ctx.store, "seq_on") > 0.5, arp_on = param_value(ctx.store, "arp_on") > 0.5;
  // The returned area is for the tab's content; tabs, lamp and chips are placed from the outer
  // corners because they sit in the title strip.
  const ImVec4 a = moravel_section(st, p, ctx.fonts, min, max, "PATTERN", kAmber);
  const float x0 = min.x, y0 = min.y, x1 = max.x;
  st.pattern_tabs = {ImVec2(x0 + kTabsLeft, y0 + kHeaderTop), ImVec2(x0 + kTabsRight, y0 + kHeaderBottom)};
  // A click changes the tab at once, so the ON lamp and the content below already follow it in
  // this frame.
  if (const auto t = moravel_choice_row(ctx, ImVec2(x0 + kTabsLeft, y0 + kHeaderTop),
                                        ImVec2(x0 + kTabsRight, y0 + kHeaderBottom), "pattern-tab", kTabs,
                                        st.show_sequencer ? 1 : 0))
    st.show_sequencer = *t == 1;
  if (tap && tap->slot(16) > 0.5f)
    p.text(font_or(ctx.fonts.label), kLabelSize, x0 + kRunningLeft, y0 + kRunningDrop, Align::Left, kAmber,
           "RUNNING");
  moravel_lamp(ctx, ImVec2(x1 - kOnLeft, y0 + kHeaderTop), ImVec2(x1 - kOnRight, y0 + kHeaderBottom), snap,
               st.show_sequencer ? "seq_on" : "arp_on", "ON", kAmber);
  if (!st.show_sequencer) {
    arp_tab(ctx, p, a, snap, tap, arp_on);
    return;
  }
  // A narrow box loses the chips but not their state: a take already begun goes on recording.
  if (x1 - x0 > kChipsFrom) {
    const Response wide =
        moravel_chip(ctx, ImVec2(x1 - kWideLeft, y0 + kHeaderTop),
                     ImVec2(x1 - kWideRight, y0 + kHeaderBottom), "wide-chip", "WIDE", st.wide, kAmber);
    if (wide.hovered) ImGui::SetTooltip("Give the sequencer the whole lower half");
    if (wide.clicked) st.wide = !st.wide;
    const Response rec =
        moravel_chip(ctx, ImVec2(x1 - kRecLeft, y0 + kHeaderTop), ImVec2(x1 - kRecRight, y0 + kHeaderBottom),
                     "rec-chip", "REC", st.recording.has_value(), kRed);
    if (rec.hovered)
      ImGui::SetTooltip(
          "Step recording: each key you play writes the next step (from step 1), relative to the first key");
    if (rec.clicked) {
      // Stopping leaves the steps already written in place. A new take starts at step 1 with its
      // count unread, so the moravel_step_seq_view call below sets the baseline in this same
      // frame.
      if (st.recording)
        st.recording.reset();
      else
        st.recording = StepRecState{};
    }
  }
  moravel_step_seq_view(ctx, p, a, snap, st, tap, seq_on);
}

}  // namespace vq
