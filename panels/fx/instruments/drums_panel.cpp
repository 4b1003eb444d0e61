// The drum machine's panel: pads lit from the Tap's pad levels with a glow that decays per frame, the
// KIT choice and the knob rows.
#include "panels/fx/instruments/drums_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "engine/dsp/instruments/drum_voice.h"
#include "panels/draw/fonts.h"
#include "panels/fx/tune/key_scale.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

constexpr uint32_t kAccent = 0xff45a5e3;
constexpr uint32_t kPadRest = 0xff332e2a;
constexpr uint32_t kPadLine = 0xff0c0b0a;
constexpr uint32_t kDarkText = 0xff0e1417;
constexpr uint32_t kDivider = 0xff35302c;
constexpr uint32_t kSecondRow = 0xffa9a09a;

ImFont* ui(const EditorFonts& f) { return f.body ? f.body : ImGui::GetFont(); }

}  // namespace

DrumsLayout drums_layout(ImVec2 min, ImVec2 max) {
  DrumsLayout l;
  l.d = std::clamp(0.52f * (max.y - min.y), 150.0f, 200.0f);
  l.pads_min = ImVec2(min.x + 10.0f, min.y + 10.0f);
  l.pads_max = ImVec2(max.x - 10.0f, max.y - l.d - 6.0f);
  l.grid_min = ImVec2(l.pads_min.x + 8.0f, l.pads_min.y + 36.0f);
  l.grid_max = ImVec2(l.pads_max.x - 8.0f, l.pads_max.y - 8.0f);
  const float h = l.pads_max.y + 12.0f;
  const float space = max.y - 4.0f - h - 80.0f;
  l.knob = std::clamp(0.56f * space, 24.0f, 44.0f);
  const float rest = std::max(space - l.knob, 20.0f);
  l.small_knob = std::min(rest, 34.0f);
  const float aw = l.pads_max.x - l.pads_min.x;
  l.centre = (l.pads_min.x + l.pads_max.x) / 2.0f;
  l.cell1 = std::min(aw / 5.0f, 62.0f + l.knob);
  l.cell2 = std::min(aw / 6.0f, 62.0f + l.small_knob);
  l.row1_y = h + l.knob / 2.0f + 2.0f;
  l.divider_y = h + l.knob + 38.0f;
  l.row2_y = h + l.knob + 44.0f + l.small_knob / 2.0f + 2.0f;
  return l;
}

void drums_pad_rect(const DrumsLayout& l, int i, ImVec2& min, ImVec2& max) {
  const float cw = (l.grid_max.x - l.grid_min.x) / 6.0f, ch = (l.grid_max.y - l.grid_min.y) / 2.0f;
  const int col = i % 6, row = i < 6 ? 1 : 0;
  min = ImVec2(l.grid_min.x + static_cast<float>(col) * cw + 2.5f,
               l.grid_min.y + static_cast<float>(row) * ch + 2.5f);
  max = ImVec2(l.grid_min.x + static_cast<float>(col + 1) * cw - 2.5f,
               l.grid_min.y + static_cast<float>(row + 1) * ch - 2.5f);
}

float drums_glow_step(float held, float level) { return std::max(level, 0.86f * held); }

float drums_light(float glow) { return std::clamp(2.2f * glow, 0.0f, 1.0f); }

void drums_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, EffectPanelState& state) {
  Painter p(ImGui::GetWindowDrawList());
  const DrumsLayout l = drums_layout(min, max);
  const ImVec2 a0 = l.pads_min, a1 = l.pads_max;
  p.fill_rect(a0, a1, theme::kWell, 4.0f);

  paint_caption(p, ctx.fonts, ImVec2(a0.x + 10.0f, a0.y + 17.0f), 0, "KIT", theme::kCaption);
  static const std::array<std::string, 4> kKits = {"Studio", "Deep", "Electro", "Dusty"};
  const double kit = std::round(param_value(ctx.store, "kit"));
  const size_t selected = kit > 0.0 ? static_cast<size_t>(kit) : 0;
  if (const auto pick = segmented(ctx, ImVec2(a0.x + 40.0f, a0.y + 7.0f),
                                  ImVec2(std::min(a1.x - 8.0f, a0.x + 344.0f), a0.y + 27.0f),
                                  widget_id("seg", "plugin", "kit"), kKits, selected, kAccent))
    set_param_value(ctx, "kit", static_cast<double>(*pick));

  const Tap* tap = state.memory.tap.get();
  const auto& pads = drum_voice_table();
  ImFont* mono = mono_font(ctx.fonts, 9.0f);
  for (int i = 0; i < kDrumVoiceCount; ++i) {
    float& glow = state.drum_glow[static_cast<size_t>(i)];
    glow = drums_glow_step(glow, tap ? tap->slot(i) : 0.0f);
    const float L = drums_light(glow);
    ImVec2 q0, q1;
    drums_pad_rect(l, i, q0, q1);
    p.fill_rect(q0, q1, lerp_color(kPadRest, kAccent, 0.1f + 0.75f * L), 3.0f);
    stroke_rect_inside(p, q0, q1, lerp_color(kPadLine, kAccent, 0.25f + 0.5f * L), 3.0f);
    const bool dark = L > 0.55f;
    const uint32_t text = dark ? kDarkText : theme::kText;
    const std::string_view label = pads[static_cast<size_t>(i)].label;
    if (q1.y - q0.y >= 30.0f) {
      paint_text_elided(p, ui(ctx.fonts), ImVec2(q0.x + 6.0f, q0.y + 2.0f), ImVec2(q1.x - 3.0f, q0.y + 20.0f),
                        label, 11.0f, text);
      char note[8];
      const size_t n = midi_note_name_into(pads[static_cast<size_t>(i)].note, note, sizeof note);
      p.text(mono, 9.0f, q0.x + 6.0f, q1.y - 9.0f, Align::Left, dark ? kDarkText : theme::kCaption,
             std::string_view(note, n));
    } else {
      paint_text_elided(p, ui(ctx.fonts), ImVec2(q0.x + 5.0f, q0.y), ImVec2(q1.x - 5.0f, q1.y), label, 10.5f,
                        text);
    }
  }
  scope_frame(p, a0, a1);

  static const char* const kRow1[5][2] = {
      {"tune_st", "TUNE"}, {"decay", "DECAY"}, {"tone", "TONE"}, {"drive", "DRIVE"}, {"gain_db", "LEVEL"}};
  static const char* const kRow2[6][2] = {{"kick_db", "KICK"},       {"snare_db", "SNARE"},
                                          {"hats_db", "HATS"},       {"toms_db", "TOMS"},
                                          {"cymbals_db", "CYMBALS"}, {"perc_db", "PERC"}};
  for (int i = 0; i < 5; ++i)
    param_knob(ctx, l.centre - 2.5f * l.cell1 + l.cell1 * (static_cast<float>(i) + 0.5f), l.row1_y, l.knob,
               kRow1[i][0], kRow1[i][1], kAccent);
  p.hline(a0.x, a1.x, l.divider_y, 1.0f, kDivider);
  for (int i = 0; i < 6; ++i)
    param_knob(ctx, l.centre - 3.0f * l.cell2 + l.cell2 * (static_cast<float>(i) + 0.5f), l.row2_y,
               l.small_knob, kRow2[i][0], kRow2[i][1], kSecondRow);
}

}  // namespace vq
