// The drum machine's panel: pads lit from the Tap's pad levels with a glow that decays per frame, the
// KIT choice and the knob rows.
#include "panels/fx/instruments/drums_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "engine/dsp/instruments/drum_voice.h"
#include "panels/draw/fonts.h"
#include "panels/fx/instruments/instruments_style.h"
#include "panels/fx/key_scale.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

using namespace instruments_style::drums;  // the panel's colours and figures

// Falls back to ImGui's current font when the editor has no body font loaded.
ImFont* ui(const EditorFonts& f) { return f.body ? f.body : ImGui::GetFont(); }

}  // namespace

// Works out the stacked layout in full, then overwrites part of it when the pad area is wide. At a
// panel height of 300, d is 156, which leaves space = 66 for both knob sizes: knob 36.96 and
// small_knob 29.04.
DrumsLayout drums_layout(ImVec2 min, ImVec2 max) {
  DrumsLayout l;
  // Heights below about 288 keep 150 for the knobs and heights above about 385 keep 200; between
  // them the share decides.
  l.d = std::clamp(kKnobsShare * (max.y - min.y), kKnobsLeast, kKnobsMost);
  l.pads_min = ImVec2(min.x + kMargin, min.y + kMargin);
  l.pads_max = ImVec2(max.x - kMargin, max.y - l.d - kPadsGap);
  l.grid_min = ImVec2(l.pads_min.x + kGridInset, l.pads_min.y + kGridTop);
  l.grid_max = ImVec2(l.pads_max.x - kGridInset, l.pads_max.y - kGridInset);
  const float h = l.pads_max.y + kRowsTop;
  const float space = max.y - kFoot - h - kRowsExtra;
  l.knob = std::clamp(kKnobShare * space, kKnobLeast, kKnobMost);
  // The second row gets what the first leaves, with a floor so that a short panel still has knobs
  // of 20.
  const float rest = std::max(space - l.knob, kSmallKnobLeast);
  l.small_knob = std::min(rest, kSmallKnobMost);
  const float aw = l.pads_max.x - l.pads_min.x;
  l.centre = (l.pads_min.x + l.pads_max.x) / 2.0f;
  // The rows span the pad area: bunched in its middle they would leave its sides empty.
  l.cell1 = aw / 5.0f;
  l.cell2 = aw / 6.0f;
  l.row1_y = h + l.knob / 2.0f + kKnobDrop;
  l.divider_y = h + l.knob + kDividerBelowKnobs;
  l.row2_y = h + l.knob + kSecondRowBelowKnobs + l.small_knob / 2.0f + kKnobDrop;
  // 2.5 cells of a fifth each are half the pad area, so the first cell starts at the area's left
  // edge; three cells of a sixth do the same for the second row.
  l.row1_left = l.centre - 2.5f * l.cell1;
  l.row2_left = l.centre - 3.0f * l.cell2;
  if (aw < kSideBySideFrom) return l;
  // Stacked and centred, the rows would leave the sides of a wide panel empty.
  l.side_by_side = true;
  // The pad and grid bottoms were derived from the old d, so both are derived again here; the
  // grid's top stays. At a pad width of 840 each half is 408, giving cells of 81.6 and 68.
  l.d = kSideBySideRoom;
  l.pads_max.y = max.y - l.d - kPadsGap;
  l.grid_max.y = l.pads_max.y - kGridInset;
  const float top = l.pads_max.y + kRowsTop, half = (aw - kSideBySideGap) / 2.0f;
  l.knob = kKnobMost;
  l.small_knob = kSmallKnobMost;
  l.cell1 = half / 5.0f;
  l.cell2 = half / 6.0f;
  l.row1_left = l.pads_min.x;
  l.row2_left = l.pads_max.x - half;
  l.row1_y = l.row2_y = top + l.knob / 2.0f + kKnobDrop;
  // In this mode divider_y is the top of a vertical divider, not the height of a horizontal one;
  // drums_panel reads it according to side_by_side.
  l.divider_y = top;
  return l;
}

// Pad 0 lands at the lower left and pad 7 in the second column of the upper row. The inset applies
// on each side, so neighbouring pads stand 5 pixels apart.
void drums_pad_rect(const DrumsLayout& l, int i, ImVec2& min, ImVec2& max) {
  const float cw = (l.grid_max.x - l.grid_min.x) / 6.0f, ch = (l.grid_max.y - l.grid_min.y) / 2.0f;
  const int col = i % 6, row = i < 6 ? 1 : 0;
  min = ImVec2(l.grid_min.x + static_cast<float>(col) * cw + kPadInset,
               l.grid_min.y + static_cast<float>(row) * ch + kPadInset);
  max = ImVec2(l.grid_min.x + static_cast<float>(col + 1) * cw - kPadInset,
               l.grid_min.y + static_cast<float>(row + 1) * ch - kPadInset);
}

// The decay counts drawn frames, not time. A louder level takes over at once, while a quieter one
// waits until the held glow has fallen to it.
float drums_glow_step(float held, float level) { return std::max(level, 0.86f * held); }

// Full light starts at a glow of about 0.455, so after a level of 1 a silent pad stays fully lit
// for five frames (0.86^5 is 0.47) and starts to dim on the sixth.
float drums_light(float glow) { return std::clamp(2.2f * glow, 0.0f, 1.0f); }

void drums_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, EffectPanelState& state) {
  Painter p(ImGui::GetWindowDrawList());
  const DrumsLayout l = drums_layout(min, max);
  const ImVec2 a0 = l.pads_min, a1 = l.pads_max;
  p.fill_rect(a0, a1, theme::kWell, kRounding);

  paint_caption(p, ctx.fonts, ImVec2(a0.x + kKitCaptionLeft, a0.y + kKitCaptionMiddle), 0, "KIT",
                theme::kCaption);
  static const std::array<std::string, 4> kKits = {"Studio", "Deep", "Electro", "Dusty"};
  const double kit = std::round(param_value(ctx.store, "kit"));
  // The comparison sends negative values and NaN to the first kit before the conversion to an
  // unsigned index.
  const size_t selected = kit > 0.0 ? static_cast<size_t>(kit) : 0;
  // The parameter is written only on a frame that returns a pick; otherwise the stored kit is left
  // alone.
  if (const auto pick = segmented(ctx, ImVec2(a0.x + kKitsLeft, a0.y + kKitsTop),
                                  ImVec2(std::min(a1.x - kGridInset, a0.x + kKitsRight), a0.y + kKitsBottom),
                                  widget_id("seg", "plugin", "kit"), kKits, selected, kAccent))
    set_param_value(ctx, "kit", static_cast<double>(*pick));

  const Tap* tap = state.memory.tap.get();
  const auto& pads = drum_voice_table();
  ImFont* mono = mono_font(ctx.fonts, kNoteSize);
  for (int i = 0; i < kDrumVoiceCount; ++i) {
    float& glow = state.drum_glow[static_cast<size_t>(i)];
    // glow refers into the panel state, which carries it to the next frame. Without a Tap the
    // level counts as 0, so lit pads fade out instead of freezing.
    glow = drums_glow_step(glow, tap ? tap->slot(i) : 0.0f);
    const float L = drums_light(glow);
    ImVec2 q0, q1;
    drums_pad_rect(l, i, q0, q1);
    p.fill_rect(q0, q1, lerp_color(kPadRest, kAccent, kPadFillDark + kPadFillLit * L), kPadRounding);
    stroke_rect_inside(p, q0, q1, lerp_color(kPadLine, kAccent, kPadLineDark + kPadLineLit * L),
                       kPadRounding);
    // The light passes 0.55 at a glow of 0.25; from there the fill is near enough to the accent
    // for dark text to read better.
    const bool dark = L > kDarkTextFrom;
    const uint32_t text = dark ? kDarkText : theme::kText;
    const std::string_view label = pads[static_cast<size_t>(i)].label;
    // A shorter pad has no room for two lines, so it shows the label alone over its whole height.
    if (q1.y - q0.y >= kTallPad) {
      paint_text_elided(p, ui(ctx.fonts), ImVec2(q0.x + kPadTextLeft, q0.y + kPadLabelTop),
                        ImVec2(q1.x - kPadTextRight, q0.y + kPadLabelBottom), label, kPadLabelSize, text);
      char note[8];
      const size_t n = midi_note_name_into(pads[static_cast<size_t>(i)].note, note, sizeof note);
      p.text(mono, kNoteSize, q0.x + kPadTextLeft, q1.y - kNoteRise, Align::Left,
             dark ? kDarkText : theme::kCaption, std::string_view(note, n));
    } else {
      paint_text_elided(p, ui(ctx.fonts), ImVec2(q0.x + kShortPadInset, q0.y),
                        ImVec2(q1.x - kShortPadInset, q1.y), label, kShortPadLabelSize, text);
    }
  }
  // Drawn after the pads and the KIT row, so the frame lies on top of them.
  scope_frame(p, a0, a1);

  // Each pair holds the parameter's name in the store, then the caption under which its knob is
  // drawn.
  static const char* const kRow1[5][2] = {
      {"tune_st", "TUNE"}, {"decay", "DECAY"}, {"tone", "TONE"}, {"drive", "DRIVE"}, {"gain_db", "LEVEL"}};
  static const char* const kRow2[6][2] = {{"kick_db", "KICK"},       {"snare_db", "SNARE"},
                                          {"hats_db", "HATS"},       {"toms_db", "TOMS"},
                                          {"cymbals_db", "CYMBALS"}, {"perc_db", "PERC"}};
  for (int i = 0; i < 5; ++i)
    param_knob(ctx, l.row1_left + l.cell1 * (static_cast<float>(i) + 0.5f), l.row1_y, l.knob, kRow1[i][0],
               kRow1[i][1], kAccent);
  // Rounding the centre puts the one-pixel divider on a whole pixel, which keeps it sharp.
  if (l.side_by_side)
    p.fill_rect(ImVec2(std::round(l.centre), l.divider_y + kSideBySideDivider),
                ImVec2(std::round(l.centre) + kDividerWidth, l.divider_y + l.d - kSideBySideDivider),
                kDivider);
  else
    p.hline(a0.x, a1.x, l.divider_y, kDividerWidth, kDivider);

  for (int i = 0; i < 6; ++i)
    param_knob(ctx, l.row2_left + l.cell2 * (static_cast<float>(i) + 0.5f), l.row2_y, l.small_knob,
               kRow2[i][0], kRow2[i][1], kSecondRow);
}

}  // namespace vq
