// The modulation sources strip of the SYNTH page: source tabs with their live levels (each the start
// of a drag onto a knob), the editor of the picked source and the place of its destinations.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/yorl/yorl_params.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/yorl/modview/mod_page.h"
#include "panels/yorl/names/yorl_names.h"
#include "panels/yorl/synth/yorl_synth.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_knob.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_style.h"
#include "panels/yorl/yorl_widgets.h"

namespace vq {

namespace {

using namespace yorl_style;                 // the family's shared figures
using namespace yorl_style::synth_sources;  // the strip's colours and figures

// Lays out the source tabs, an editor for the picked source and the panel of its destinations, all
// following one source number. That number is settled at the start of the frame and written back
// to the panel state, so a tab clicked during the frame changes the editor on the next one. Tabs
// also start modulation drags by recording the source and an origin in the same state. The editor
// branches on ranges of the number: envelopes, LFOs, macros, and a plain level readout for the
// rest. Connection counts and levels come from the live view.
ImVec2 lo(ImVec4 r) { return ImVec2(r.x, r.y); }
ImVec2 hi(ImVec4 r) { return ImVec2(r.z, r.w); }

// A tab's source number and its share of the strip's width relative to the other tabs.
struct Tab {
  uint8_t source;
  float weight;
};
// Display order, not numeric order. The first seven entries are envelopes 2 to 4 and LFOs 5 to 8,
// and the separator in the strip is placed by that count. Source 1 has no tab because the strip
// never settles on it.
constexpr Tab kTabs[16] = {
    {2, kEnvLfoTabWeight}, {3, kEnvLfoTabWeight}, {4, kEnvLfoTabWeight}, {5, kEnvLfoTabWeight},
    {6, kEnvLfoTabWeight}, {7, kEnvLfoTabWeight}, {8, kEnvLfoTabWeight}, {15, kTabWeight},
    {16, kTabWeight},      {17, kTabWeight},      {18, kTabWeight},      {9, kTabWeight},
    {10, kTabWeight},      {12, kTabWeight},      {11, kTabWeight},      {14, kTabWeight}};

std::string tab_label(uint8_t s) {
  // Macro sources 15 to 18 become M1 to M4, for example 17 - 14 = 3.
  if (s >= 15 && s <= 18) return "M" + std::to_string(s - 14);
  switch (s) {
    case 9:
      return "VEL";
    case 11:
      return "AFT";
    case 12:
      return "WHL";
    case 14:
      return "RND";
    default:
      return yorl_mod_source_label(s);
  }
}

// Returns a string literal, or null for a source without a help text, which the caller has to
// test. It also covers sources that have no tab, such as 13 and 19, since the stored selection may
// hold them.
const char* performance_help(uint8_t s) {
  switch (s) {
    case 9:
      return "How hard each note is struck. Soft notes send 0, the hardest send 1: route it to the cutoff or "
             "level so "
             "playing harder sounds brighter or louder.";
    case 10:
      return "Where the note sits on the keyboard, low to high. Route it to the cutoff so high notes stay as "
             "bright as low ones.";
    case 11:
      return "Pressing harder into a key you are already holding. Good for vibrato or opening a filter "
             "mid-note.";
    case 12:
      return "The modulation wheel on your keyboard. Classic for vibrato depth or a filter sweep you ride by "
             "hand.";
    case 13:
      return "The pitch-bend wheel, used as a source: bend can open the filter as well as move the pitch.";
    case 14:
      return "A new random value at the start of every note: no two notes quite the same.";
    case 19:
      return "A slow, never-repeating wander. Its speed is Chaos Rate on the FX page.";
    case 20:
      return "Follows the loudness of the sound itself: louder playing pushes harder.";
    case 21:
      return "Per-note pressure from an MPE controller.";
    case 22:
      return "Per-note slide (up and down the key) from an MPE controller.";
    default:
      return nullptr;
  }
}

size_t rows_from(const YorlLiveView& live, size_t s) {
  // Counts connections, not distinct destinations; the strip repeats this scan for every tab each
  // frame.
  return static_cast<size_t>(
      std::count_if(live.rows.begin(), live.rows.end(), [s](const ModRow& m) { return m.src == s; }));
}

void wrapped(Painter& p, ImFont* font, float x, float y, float width, const char* text) {
  // The null end pointer makes the text run to its terminator, and the last argument is the wrap
  // width.
  p.list()->AddText(font, kHelpSize, ImVec2(x, y), straight_alpha(yc::kMiddle), text, nullptr, width);
}

}  // namespace

uint8_t yorl_strip_source(const YorlPanelState& st, const YorlLiveView& live) {
  // A stored 1 is treated like no choice at all. Other stored values pass through unchecked, even
  // those without a tab.
  if (st.mod_source && *st.mod_source != 1) return *st.mod_source;
  // The lowest number wins: with connections from sources 6 and 3 the result is 3. Without any
  // from 2 to 8 it falls back to 5, the first LFO.
  for (uint8_t s = 2; s <= 8; ++s)
    if (rows_from(live, s) > 0) return s;
  return 5;
}

void yorl_sources_strip(PanelContext& ctx, YorlPanelState& st, const YorlLiveView& live, ImVec4 rect,
                        const DeviceSnapshot& snapshot) {
  const uint8_t sel = yorl_strip_source(st, live);
  // Storing the fallback pins it. If the strip starts on 5 because nothing is connected, a later
  // connection from envelope 2 does not move the selection.
  st.mod_source = sel;
  Painter p(ImGui::GetWindowDrawList());
  ImFont* font = yorl_ui_font(ctx.fonts);
  const float L = rect.x, R = rect.z, Tp = rect.y, Bt = rect.w;
  // The detail panel's width is settled first, and C, the right edge of the tab card, is what
  // remains after the gap.
  const float P = std::clamp(kDetailShare * (R - L), kDetailLeast, kDetailMost);
  const float C = R - P - kCardGap;
  const uint32_t accent = yorl_source_colour(sel);
  const YorlPictureGroup card_group(ctx);
  yorl_box(p, ImVec4(L, Tp, C, Bt), yc::kCard, yc::kLine, card::kRounding);
  yorl_note_opaque(p.list(), ImVec4(L, Tp, C, Bt), card::kRounding);
  p.list()->AddLine(ImVec2(L + card::kTopLineInset, Tp + 0.5f), ImVec2(C - card::kTopLineInset, Tp + 0.5f),
                    straight_alpha(yorl_alpha(accent, 25)));

  // Width of one unit of tab weight. The tabs fill the width left by kTabsRoom only while
  // kTabWeightSum equals the sum of the weights in kTabs, so the two must change together.
  const float u = ((C - L) - kTabsRoom) / kTabWeightSum;
  float x = L + kTabsLeft;
  ImGuiIO& io = ImGui::GetIO();
  for (size_t k = 0; k < 16; ++k) {
    const uint8_t s = kTabs[k].source;
    const float w = kTabs[k].weight * u;
    // Index 7 is the first macro, so the line separates the envelopes and LFOs from the other
    // sources. Reordering kTabs means moving it too.
    if (k == 7)
      p.fill_rect(ImVec2(x - kSeparatorLeft, Tp + kSeparatorTop),
                  ImVec2(x - kSeparatorRight, Tp + kSeparatorBottom), yc::kLineHot);
    const ImVec4 t(x, Tp + kTabTop, x + w, Tp + kTabBottom);
    const uint32_t a = yorl_source_colour(s);
    const Response r = sense_click(yorl_id("yorl_stab", s), lo(t), hi(t));
    // A press becomes a drag only once the pointer has travelled past the threshold: a click stays a click.
    const bool held = ImGui::GetActiveID() == r.id;
    // The check for a drag already under way keeps its source and origin from being written again
    // in later frames while the button is held.
    if (held && !st.mod_drag_active && ImGui::IsMouseDragging(ImGuiMouseButton_Left, kYorlDragThreshold)) {
      st.mod_drag_active = true;
      st.mod_drag_source = s;
      st.mod_drag_origin = ImVec2((t.x + t.z) * 0.5f, Tp + kTabMid);
    }
    const size_t n = rows_from(live, s);
    // Magnitude only, so a source at -0.4 shows the same bar as one at 0.4. The values are indexed
    // by source number, not by tab position.
    const float v = std::fabs(live.values[s]);
    // Selection takes precedence over hover, and a held tab stays highlighted even when the
    // pointer has left it.
    const uint32_t fill = s == sel              ? yorl_toward(yc::kControl, a, kSelectedTint)
                          : (r.hovered || held) ? yc::kControlHot
                                                : yc::kControl;
    yorl_box(p, t, fill,
             s == sel ? yorl_alpha(a, 229)
             : n > 0  ? yorl_alpha(a, 102)
                      : yc::kLine,
             kTabRounding);
    const uint32_t text = s == sel ? yorl_toward(a, yc::kPale, kSelectedTextTint)
                          : n > 0  ? yorl_toward(a, yc::kBright, kUsedTextTint)
                                   : yc::kMiddle;
    const std::string label = tab_label(s);
    // A narrow tab has no room for a bar beside its label, so the level becomes a line growing
    // outwards from the middle. With 20 points available and v at 0.5, half is 5 and the line is
    // 10 long.
    if (w < kNarrowTabBelow) {
      // A level at or near zero draws no line at all.
      if (v > 0.001f) {
        const float half = (w - kNarrowBarTrim) * std::min(v, 1.0f) / 2.0f, c = (t.x + t.z) * 0.5f;
        p.hline(c - half, c + half, Tp + kNarrowBarY, kNarrowBarLine, a);
      }
      paint_spaced_text(p, font, (t.x + t.z) * 0.5f, Tp + kTabMid, 1, label, kTabTextSize, kNarrowTabSpacing,
                        text);
    } else {
      paint_level_bar(p, ImVec4(t.x + kBarLeft, Tp + kBarTop, t.x + kBarRight, Tp + kBarBottom),
                      std::min(v, 1.0f), a);
      paint_spaced_text(p, font, t.x + kTabTextX, Tp + kTabMid, 0, label, kTabTextSize, kTabSpacing, text);
    }
    if (n > 0 && w > kCountFrom) {
      // Holds the longest 64-bit count, 20 digits, and its terminator.
      char num[24];
      std::snprintf(num, sizeof num, "%zu", n);
      p.text(mono_font(ctx.fonts, kCountSize), kCountSize, t.z - kCountRight, Tp + kTabMid, Align::Right,
             yorl_alpha(a, 204), num);
    }
    // Releasing over the tab that began a drag must not also select it. The test uses the greatest
    // distance reached during the press, so returning the pointer to the tab still counts as a
    // drag. ImGui stores that distance squared, hence 4 * 4 = 16 on the other side.
    if (r.clicked && !(st.mod_drag_active && st.mod_drag_source == s &&
                       io.MouseDragMaxDistanceSqr[0] > kYorlDragThreshold * kYorlDragThreshold)) {
      // sel was read earlier, so the editor follows on the next frame. The picker is closed here
      // because the page draws it for st.mod_source and would otherwise switch it to the new
      // source while open.
      st.mod_source = s;
      st.dest_picker_open = false;
    }
    if (r.hovered)
      yorl_hover_text(r, yorl_mod_source_name(s) +
                             "\nClick to edit it here \xC2\xB7 drag it onto any knob to modulate that knob");
    x += w + kTabGap;
  }
  const Response mod =
      yorl_chip_tip(ctx, ImVec4(C - kModChipLeft, Tp + kTabTop, C - kModChipRight, Tp + kTabBottom),
                    "yorl_open_mod", "Mod page  \xE2\x80\xBA", false);
  yorl_hover_text(mod, "Every source and every connection on one page");
  if (mod.clicked) st.page = kYorlPageMod;

  const float Et = Tp + kEditorTop, Eb = Bt - card::kInnerBottom, Eh = Eb - Et;
  // On a strip too low for the editor, the tabs and the detail panel are still drawn.
  if (Eh >= kEditorLeast) {
    // The graph takes a rounded share of the inner width; the controls get the rest, from cx to
    // cr.
    const ImVec4 E(
        L + card::kInnerSide, Et,
        L + card::kInnerSide + std::round(kGraphShare * (C - card::kInnerSide - (L + card::kInnerSide))), Eb);
    const float cx = E.z + kControlsGap, cr = C - card::kInnerSide, cw = cr - cx;
    const float ks = std::min(kKnobMost, std::max(kKnobLeast, Eh - kKnobTrim));
    const auto knob = [&](float kx, float ky, float size, size_t row, std::string_view label) {
      yorl_knob(ctx, st, live, kx, ky, size, snapshot, row, label, accent);
    };
    // The lookup is dereferenced without a test, so the name must exist in the parameter table. A
    // renamed parameter has to be changed in the strings below as well.
    const auto row = [](const std::string& name) { return *yorl_param_index(name); };
    if (sel >= 1 && sel <= 4) {
      // The graph counts envelopes from zero while the parameter names count from one: source 2 is
      // graph index 1 and "env2".
      yorl_env_graph(ctx, st, live, E, snapshot.track, sel - 1, true);
      const std::string e = "env" + std::to_string(sel);
      const char* names[5] = {"_attack_ms", "_hold_ms", "_decay_ms", "_sustain", "_release_ms"};
      const char* labels[5] = {"ATTACK", "HOLD", "DECAY", "SUSTAIN", "RELEASE"};
      const float sp = std::min(cw / 5.0f, ks + kKnobRoom), c = (cx + cr) * 0.5f;
      // Centres knob and label in the editor's height; the floor of zero keeps the row from rising
      // above the top edge when they do not fit.
      const float ky = Et + std::max(0.0f, (Eh - ks - kKnobLabel) / 2.0f) + ks / 2.0f + kKnobDrop;
      const YorlPictureGroup group(ctx);
      for (size_t j = 0; j < 5; ++j)
        knob(c - 2.5f * sp + sp * (static_cast<float>(j) + 0.5f), ky, ks, row(e + names[j]), labels[j]);
    } else if (sel >= 5 && sel <= 8) {
      yorl_lfo_graph(ctx, st, live, E, snapshot.track, sel - 5);
      // LFOs are numbered twice here: source 6 gives n = 1 for the graph and the widget id, and
      // "lfo2" for the parameter names.
      const size_t n = sel - 5;
      const std::string l = "lfo" + std::to_string(n + 1);
      paint_spaced_text(p, font, cx, Et + kLfoCaptionY, 0, "SHAPE", kCaptionSize, kCaptionSpacing, yc::kDim);
      static constexpr std::string_view kShapes[] = {"Sine",   "Triangle",      "Saw up",        "Saw down",
                                                     "Square", "Sample & hold", "Smooth random", "Steps"};
      const double shape = std::round(param_value(ctx.store, l + "_shape"));
      // Testing above zero before the cast keeps a negative value from becoming a huge index.
      const size_t shape_i = shape > 0.0 ? static_cast<size_t>(shape) : 0;
      // A narrow row takes its missing width from the two choices, so RETRIG always shows.
      const float short_by = std::max(kRetrigFrom - cw, 0.0f);
      // a comes off the shape choice and b off the sync choice. If the row is 30 short and a is
      // 20, the shape choice narrows by 20, the sync choice starts 20 further left and narrows by
      // 10, and RETRIG shifts by the full 30 without narrowing.
      const float a = kShapeGives * short_by, b = short_by - a;
      if (auto pick = yorl_dropdown(ctx, ImVec4(cx + kShapeLeft, Et, cx + kShapeRight - a, Et + kRowHeight),
                                    yorl_id("yorl_smod_shape", n), kShapes, shape_i, yc::kBright))
        yorl_set_param(ctx, row(l + "_shape"), static_cast<double>(*pick));
      paint_spaced_text(p, font, cx + kSyncCaptionX - a, Et + kLfoCaptionY, 0, "SYNC", kCaptionSize,
                        kCaptionSpacing, yc::kDim);
      yorl_param_dropdown(ctx, ImVec4(cx + kSyncLeft - a, Et, cx + kSyncRight - a - b, Et + kRowHeight),
                          snapshot, row(l + "_sync"));
      yorl_latch(ctx, ImVec4(cx + kRetrigLeft - a - b, Et, cx + kRetrigRight - a - b, Et + kRowHeight),
                 snapshot, row(l + "_retrig"), "RETRIG", accent);
      // Five is the largest set: rate, the three fixed knobs and steps. A synced LFO with a sine
      // shape shows three.
      std::pair<size_t, const char*> knobs[5];
      size_t c = 0;
      // The free rate knob disappears once a sync choice is set.
      if (param_value(ctx.store, l + "_sync") < 0.5) knobs[c++] = {row(l + "_rate"), "RATE"};
      knobs[c++] = {row(l + "_phase"), "PHASE"};
      knobs[c++] = {row(l + "_fade_ms"), "FADE IN"};
      knobs[c++] = {row(l + "_smooth"), "SMOOTH"};
      // Index 7 is "Steps", the last entry of kShapes, so inserting a shape before it would need
      // this number changed.
      if (shape_i == 7) knobs[c++] = {row(l + "_steps"), "STEPS"};
      // The pitch comes from the number of knobs actually listed, so the row stays centred when
      // RATE or STEPS is absent.
      const float sp = std::min(cw / static_cast<float>(c), ks + kKnobRoom), centre = (cx + cr) * 0.5f;
      const YorlPictureGroup group(ctx);
      for (size_t j = 0; j < c; ++j)
        knob(centre - static_cast<float>(c) * sp / 2.0f + sp * (static_cast<float>(j) + 0.5f),
             Et + kLfoKnobTop + ks / 2.0f, ks, knobs[j].first, knobs[j].second);
    } else if (sel >= 15 && sel <= 18) {
      const size_t m = sel - 14;
      const float size = std::clamp(Eh - kMacroTrim, kMacroLeast, kMacroMost);
      // m counts from one here, so macro 1 is row 11, the same row the macro knobs of the page
      // reach as 11 + m counting from zero.
      knob((E.x + E.z) * 0.5f, Et + kMacroTop + size / 2.0f, size, 10 + m, "MACRO " + std::to_string(m));
      wrapped(p, font, cx, Et + kHelpY, cw,
              "One knob that moves everything it goes to at once. Add destinations on the right, then turn "
              "it, map it "
              "to a hardware knob (right-click \xE2\x86\x92 MIDI learn) or automate it.");
    } else {
      paint_well(p, E);
      // Unlike the tab levels this keeps its sign, and the readout prints it, for example +0.50 or
      // -0.25.
      const float now = live.values[sel];
      paint_level_bar(p, ImVec4(E.x + kLevelLeft, Et + kLevelInset, E.x + kLevelRight, Eb - kLevelInset), now,
                      accent);
      p.text(font, kSourceNameSize, E.x + kSourceTextX, Et + kSourceNameY, Align::Left, yc::kBright,
             yorl_mod_source_label(sel));
      char text[32];
      std::snprintf(text, sizeof text, "NOW  %+.2f", static_cast<double>(now));
      paint_spaced_text(p, font, E.x + kSourceTextX, Eb - kNowRise, 0, text, kCaptionSize, kCaptionSpacing,
                        accent);
      // Drawn after the level bar and the text so that the outline ends up on top of them.
      paint_outline(p, E);
      if (const char* help = performance_help(sel)) wrapped(p, font, cx, Et + kHelpY, cw, help);
    }
  }
  // The source's destinations (yorl_source_detail of the MOD view) fill the right panel.
  const ImVec4 detail(C + kCardGap, Tp, R, Bt);
  // Called after the tabs, but with the selection from the start of the frame, so this panel and
  // the editor agree even in the frame of a click.
  yorl_source_detail(ctx, st, live, detail, sel);
}

}  // namespace vq
