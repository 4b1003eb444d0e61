// The SYNTH page: layout, oscillator, sub, noise, amp and macros cards, and the macro row.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/yorl/value_texts.h"
#include "engine/yorl/yorl_params.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/yorl/modview/mod_page.h"
#include "panels/yorl/synth/yorl_synth.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_knob.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_wavetable.h"
#include "panels/yorl/yorl_widgets.h"

namespace vq {

namespace {

ImVec2 lo(ImVec4 r) { return ImVec2(r.x, r.y); }
ImVec2 hi(ImVec4 r) { return ImVec2(r.z, r.w); }

size_t row_of(std::string_view name) { return *yorl_param_index(name); }
size_t osc_row(size_t osc, size_t k) { return 19 + 18 * osc + k; }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Page {
  PanelContext& ctx;
  YorlPanelState& st;
  const YorlLiveView& live;
  const DeviceSnapshot& snap;
  Painter p;
  ImFont* font;

  void knob(float cx, float cy, float size, size_t row, std::string_view label, uint32_t colour) {
    yorl_knob(ctx, st, live, cx, cy, size, snap, row, label, colour);
  }
  bool on(size_t row) { return param_value(ctx.store, yorl_param_table()[row].name) > 0.5; }
};

void chevron_down(Painter& p, float c, float t) {
  const ImVec2 pts[3] = {ImVec2(c - 4.0f, t + 3.0f), ImVec2(c, t + 7.5f), ImVec2(c + 4.0f, t + 3.0f)};
  p.list()->AddPolyline(pts, 3, straight_alpha(yorl_alpha(yc::kAccent, 178)), 0, 1.3f);
}

void chevron_right(Painter& p, float r, float m) {
  const ImVec2 pts[3] = {ImVec2(r + 3.0f, m + 10.0f), ImVec2(r + 7.5f, m + 14.0f),
                         ImVec2(r + 3.0f, m + 18.0f)};
  p.list()->AddPolyline(pts, 3, straight_alpha(yorl_alpha(yc::kAccent, 178)), 0, 1.3f);
}

void osc_card(Page& g, size_t osc, ImVec4 card, float page_top) {
  const YorlPictureGroup card_group(g.ctx);
  const bool on = g.on(osc_row(osc, 0));
  const uint32_t acc = on ? yc::kOsc[osc] : yc::kDim;
  const ImVec4 in = yorl_card(g.p, g.font, card, "01", "", acc);
  const float y = page_top + 14.0f;
  yorl_lamp(g.ctx, ImVec4(card.x + 29.0f, y - 9.0f, card.x + 47.0f, y + 9.0f), g.snap, osc_row(osc, 0),
            yc::kOsc[osc]);
  paint_spaced_text(g.p, g.font, card.x + 50.0f, y, 0, "OSC " + std::to_string(osc + 1), 9.5f, 1.6f,
                    on ? yc::kBright : yc::kDim);
  const float C = card.z - card.x;
  const float R = C > 330.0f ? 80.0f : 64.0f;
  yorl_param_dropdown(g.ctx, ImVec4(card.z - R - 10.0f, y - 11.0f, card.z - 10.0f, y + 11.0f), g.snap,
                      osc_row(osc, 17));
  const ImVec4 chip(card.x + 100.0f, y - 11.0f, card.z - R - 16.0f, y + 11.0f);
  const Response r = sense_click(yorl_id("yorl_table", osc), lo(chip), hi(chip));
  yorl_box(g.p, chip, r.hovered ? yc::kControlHot : yc::kControl, yc::kLine, 4.0f);
  const double tv = std::round(param_value(g.ctx.store, yorl_param_table()[osc_row(osc, 1)].name));
  const size_t table = tv > 0.0 ? static_cast<size_t>(std::min(tv, 162.0)) : 0;
  const YorlTableText text = yorl_table_text(g.st, table);
  float name_right = chip.z - 6.0f;
  if (chip.z - chip.x > 170.0f) {
    const ImVec4 c = paint_spaced_text(g.p, g.font, chip.z - 8.0f, y, 2, text.category, 8.8f, 1.6f, yc::kDim);
    name_right = c.x - 6.0f;
  }
  paint_text_cut(g.p, g.font, ImVec2(chip.x + 8.0f, chip.y), ImVec2(name_right, chip.w), text.name, 11.5f,
                 on ? yc::kBright : yc::kMiddle);
  if (r.hovered) yorl_hover_text(r, std::string(text.about) + "\nClick to choose a wavetable");
  if (r.clicked) {
    g.st.picker_open = true;
    g.st.picker_osc = static_cast<uint8_t>(osc);
    g.st.picker_scroll = 0.0f;
  }
  const float w = in.z - in.x, h = in.w - in.y;
  const float k = std::clamp(w / 4.0f - 34.0f, 40.0f, 54.0f);
  const float ks = std::round(0.8f * k);
  const bool tall = h > 2.0f * k + 150.0f;
  const float view_bottom = in.w - ((tall ? k + 94.0f : k + 34.0f) + 28.0f);
  yorl_wavetable_view(g.ctx, g.st, g.live, ImVec4(in.x, in.y, in.z, view_bottom), osc, acc, on);
  const int unison = static_cast<int>(param_value(g.ctx.store, yorl_param_table()[osc_row(osc, 10)].name));
  if (unison > 1)
    paint_spaced_text(g.p, g.font, in.z - 8.0f, in.y + 10.0f, 2, std::to_string(unison) + " VOICES", 8.8f,
                      1.6f, yorl_alpha(acc, 229));
  const float ky = view_bottom + 6.0f + k / 2.0f + 2.0f;
  std::optional<YorlPictureGroup> group(std::in_place, g.ctx);
  const size_t first[4] = {2, 10, 11, 6};
  const char* labels[4] = {"POSITION", "UNISON", "DETUNE", "LEVEL"};
  for (size_t j = 0; j < 4; ++j)
    g.knob(in.x + w / 4.0f * (static_cast<float>(j) + 0.5f), j == 0 ? ky : ky + (k - ks) / 2.0f,
           j == 0 ? k : ks, osc_row(osc, first[j]), labels[j], acc);
  if (tall) {
    const size_t second[5] = {13, 12, 15, 7, 8};
    const char* labels2[5] = {"WIDTH", "BLEND", "WARP", "PAN", "PHASE"};
    const float s = std::min(w / 5.0f, 74.0f), centre = (in.x + in.z) * 0.5f;
    for (size_t j = 0; j < 5; ++j)
      g.knob(centre - 2.5f * s + s * (static_cast<float>(j) + 0.5f), view_bottom + 6.0f + k + 34.0f + 19.0f,
             28.0f, osc_row(osc, second[j]), labels2[j], yorl_alpha(acc, 216));
  }
  group.reset();
  const float rt = view_bottom + 6.0f + k + 34.0f + (tall ? 60.0f : 0.0f);
  const float D = w > 320.0f ? 100.0f : 76.0f;
  const float f = std::min((w - D - 10.0f) / 3.0f - 4.0f, 78.0f);
  const float L = f >= 70.0f ? 32.0f : 0.0f;
  const size_t fields[3] = {3, 4, 5};
  const char* captions[3] = {"OCT", "SEMI", "FINE"};
  for (size_t j = 0; j < 3; ++j) {
    const float cl = in.x + (f + 4.0f) * static_cast<float>(j);
    if (L > 0.0f) paint_spaced_text(g.p, g.font, cl + 1.0f, rt + 11.0f, 0, captions[j], 8.8f, 1.6f, yc::kDim);
    yorl_param_field(g.ctx, ImVec4(cl + L, rt, cl + f, rt + 22.0f), g.snap, osc_row(osc, fields[j]));
  }
  yorl_param_dropdown(g.ctx, ImVec4(in.z - D, rt, in.z, rt + 22.0f), g.snap, osc_row(osc, 16));
}

void side_card(Page& g, ImVec4 card, bool sub) {
  const YorlPictureGroup card_group(g.ctx);
  const size_t on_row = row_of(sub ? "sub_on" : "noise_on");
  const bool on = g.on(on_row);
  const uint32_t acc = on ? (sub ? yc::kSub : yc::kMiddle) : yc::kDim;
  const ImVec4 in = yorl_card(g.p, g.font, card, "01", "", acc);
  const float y = card.y + 14.0f;
  yorl_lamp(g.ctx, ImVec4(card.x + 29.0f, y - 9.0f, card.x + 47.0f, y + 9.0f), g.snap, on_row,
            sub ? yc::kSub : yc::kBright);
  paint_spaced_text(g.p, g.font, card.x + 50.0f, y, 0, sub ? "SUB" : "NOISE", 9.5f, 1.6f,
                    on ? yc::kBright : yc::kDim);
  yorl_param_dropdown(g.ctx, ImVec4(card.x + (sub ? 86.0f : 100.0f), y - 11.0f, card.z - 10.0f, y + 11.0f),
                      g.snap, row_of(sub ? "sub_shape" : "noise_type"));
  const float w = in.z - in.x, h = in.w - in.y;
  const float q = std::clamp(h - 62.0f, 26.0f, 40.0f);
  const float s = std::min(w / 2.0f, q + 46.0f), c = (in.x + in.z) * 0.5f;
  const float ky = in.y + 2.0f + q / 2.0f + 5.0f;
  const uint32_t kc = on ? (sub ? yc::kSub : yc::kMiddle) : yc::kDim;
  std::optional<YorlPictureGroup> group(std::in_place, g.ctx);
  g.knob(c - s / 2.0f, ky, q, row_of(sub ? "sub_level" : "noise_level"), "LEVEL", kc);
  g.knob(c + s / 2.0f, ky, q, row_of(sub ? "sub_octave" : "noise_color"), sub ? "OCTAVE" : "COLOUR", kc);
  group.reset();
  if (h > q + 60.0f) {
    paint_spaced_text(g.p, g.font, in.x, in.w - 10.0f, 0, "TO", 8.8f, 1.6f, yc::kDim);
    yorl_param_dropdown(g.ctx, ImVec4(in.x + 26.0f, in.w - 20.0f, in.z, in.w), g.snap,
                        row_of(sub ? "sub_route" : "noise_route"));
  }
}

void amp_card(Page& g, ImVec4 card) {
  const YorlPictureGroup card_group(g.ctx);
  const ImVec4 in = yorl_card(g.p, g.font, card, "03", "AMP", yc::kAmp);
  char readout[96];
  std::snprintf(readout, sizeof readout, "%s  \xC2\xB7  %s",
                yorl_value_text(0, param_value(g.ctx.store, "level_db")).c_str(),
                param_value(g.ctx.store, "soft_clip") > 0.5 ? "soft clip on" : "soft clip off");
  g.p.text(mono_font(g.ctx.fonts, 9.5f), 9.5f, card.z - 60.0f, card.y + 14.0f, Align::Right, yc::kDim,
           readout);
  yorl_latch(g.ctx, ImVec4(card.z - 54.0f, card.y + 5.0f, card.z - 10.0f, card.y + 23.0f), g.snap,
             row_of("soft_clip"), "CLIP", yc::kAccent);
  const float h = in.w - in.y, w = in.z - in.x;
  const float kA = std::clamp(0.22f * h, 36.0f, 46.0f);
  const ImVec4 env(in.x, in.y, in.z, in.w - (kA + 36.0f));
  yorl_env_graph(g.ctx, g.st, g.live, env, g.snap.track, 0, false);
  const float gb = env.w;
  struct K {
    const char* label;
    const char* name;
    float weight, size;
    uint32_t colour;
  };
  const K knobs[7] = {{"ATTACK", "env1_attack_ms", 1.25f, kA, yc::kAmp},
                      {"DECAY", "env1_decay_ms", 1.25f, kA, yc::kAmp},
                      {"SUSTAIN", "env1_sustain", 1.25f, kA, yc::kAmp},
                      {"RELEASE", "env1_release_ms", 1.25f, kA, yc::kAmp},
                      {"LEVEL", "level_db", 1.0f, 32.0f, yc::kMiddle},
                      {"VELOCITY", "velocity_amp", 1.0f, 32.0f, yc::kMiddle},
                      {"GLIDE", "glide_ms", 1.0f, 32.0f, yc::kMiddle}};
  const size_t n = w > 470.0f ? 7 : 5;
  float total = 0.0f;
  for (size_t i = 0; i < n; ++i) total += knobs[i].weight;
  float x = in.x;
  const YorlPictureGroup group(g.ctx);
  for (size_t i = 0; i < n; ++i) {
    const float sw = w * knobs[i].weight / total;
    if (i == 4) g.p.fill_rect(ImVec2(x, gb + 12.0f), ImVec2(x + 1.0f, gb + kA + 28.0f), yc::kLine);
    g.knob(x + sw / 2.0f, gb + 7.0f + kA - knobs[i].size / 2.0f, knobs[i].size, row_of(knobs[i].name),
           knobs[i].label, knobs[i].colour);
    x += sw;
  }
}

void macros_card(Page& g, ImVec4 card) {
  const YorlPictureGroup card_group(g.ctx);
  yorl_box(g.p, card, yc::kCard, yc::kLine, 6.0f);
  yorl_note_opaque(g.p.list(), card, 6.0f);
  g.p.list()->AddLine(ImVec2(card.x + 6.0f, card.y + 0.5f), ImVec2(card.z - 6.0f, card.y + 0.5f),
                      straight_alpha(yorl_alpha(yc::kMacro, 25)));
  paint_spaced_text(g.p, g.font, card.x + 12.0f, card.y + 14.0f, 0, "MACROS", 8.8f, 1.6f, yc::kDim);
  const ImVec4 in(card.x + 10.0f, card.y + 28.0f, card.z - 10.0f, card.w - 8.0f);
  const float q = (in.z - in.x) / 4.0f, h = in.w - in.y;
  const uint64_t active = g.st.mod_drag_active ? 1 : 0;
  if (q >= 84.0f || h < 150.0f) {
    const float z = std::min(q - 30.0f, std::clamp(h - 36.0f, 30.0f, 54.0f));
    yorl_macro_row(g.ctx, active, g.st.mod_drag_source, g.live,
                   ImVec4(in.x, in.y + std::max(0.0f, (h - z - 36.0f) / 2.0f) - 6.0f, in.z, in.w), g.snap, z);
    return;
  }
  const float c = (in.z - in.x) / 2.0f, z = std::clamp((h - 80.0f) / 2.0f, 28.0f, 44.0f);
  const auto cut = static_cast<size_t>(std::floor(c / 6.6f));
  const YorlPictureGroup group(g.ctx);
  for (size_t m = 0; m < 4; ++m) {
    std::string label = yorl_macro_name(g.snap.params, m);
    if (label.empty()) label = "MACRO " + std::to_string(m + 1);
    label = upper(label).substr(0, cut);
    g.knob(in.x + (static_cast<float>(m % 2) + 0.5f) * c,
           in.y + 2.0f + z / 2.0f + static_cast<float>(m / 2) * (z + 40.0f), z, 11 + m, label, yc::kMacro);
  }
}

}  // namespace

void yorl_macro_row(PanelContext& ctx, uint64_t drag_active, uint64_t drag_source, const YorlLiveView& live,
                    ImVec4 rect, const DeviceSnapshot& snapshot, float size) {
  const float c = (rect.z - rect.x) / 4.0f;
  const auto cut = static_cast<size_t>(std::max(0.0f, std::floor(c / 6.6f)));
  const YorlPictureGroup group(ctx);
  for (size_t m = 0; m < 4; ++m) {
    std::string label = yorl_macro_name(snapshot.params, m);
    if (label.empty()) label = "MACRO " + std::to_string(m + 1);
    label = upper(label).substr(0, cut);
    yorl_knob(ctx, drag_active, drag_source, live, rect.x + (static_cast<float>(m) + 0.5f) * c,
              rect.y + size / 2.0f + 2.0f, size, snapshot, 11 + m, label, yc::kMacro);
  }
}

void yorl_synth_page(PanelContext& ctx, YorlPanelState& state, const YorlLiveView& live, ImVec4 r,
                     const DeviceSnapshot& snapshot) {
  Page g{ctx, state, live, snapshot, Painter(ImGui::GetWindowDrawList()), yorl_ui_font(ctx.fonts)};
  const float W = r.z - r.x, H = r.w - r.y;
  const float K = H - 20.0f;
  const float S = std::clamp(K * 0.25f, 150.0f, 230.0f);
  const float T = std::round((K - S) * 0.56f);
  const float side = std::clamp(W * 0.135f, 160.0f, 210.0f);
  const float C = (W - side - 30.0f) / 3.0f;
  for (size_t n = 0; n < 3; ++n) {
    const float x = r.x + static_cast<float>(n) * (C + 10.0f);
    osc_card(g, n, ImVec4(x, r.y, x + C, r.y + T), r.y);
    if (n > 0) {
      const float px = x - 5.0f, py = r.y + T / 2.0f - 30.0f;
      g.p.list()->AddLine(ImVec2(px - 3.0f, py), ImVec2(px + 3.0f, py), straight_alpha(yc::kDim), 1.2f);
      g.p.list()->AddLine(ImVec2(px, py - 3.0f), ImVec2(px, py + 3.0f), straight_alpha(yc::kDim), 1.2f);
    }
  }
  const float half = (T - 10.0f) / 2.0f;
  side_card(g, ImVec4(r.z - side, r.y, r.z, r.y + half), true);
  side_card(g, ImVec4(r.z - side, r.y + half + 10.0f, r.z, r.y + T), false);
  const float U = W - 20.0f, mt = r.y + T + 10.0f, mb = r.w - S - 10.0f;
  const float fr = r.x + 0.385f * U;
  const float ar = fr + 10.0f + 0.375f * U;
  chevron_down(g.p, (r.x + fr) * 0.5f, r.y + T);
  chevron_right(g.p, fr, mt);
  chevron_right(g.p, ar, mt);
  yorl_filter_section(ctx, state, live, ImVec4(r.x, mt, fr, mb), snapshot);
  amp_card(g, ImVec4(fr + 10.0f, mt, ar, mb));
  yorl_fx_summary(ctx, state, live, ImVec4(ar + 10.0f, mt, r.z, mb), snapshot);
  const float mr = r.x + std::clamp(0.22f * W, 240.0f, 400.0f);
  macros_card(g, ImVec4(r.x, r.w - S, mr, r.w));
  yorl_sources_strip(ctx, state, live, ImVec4(mr + 10.0f, r.w - S, r.z, r.w), snapshot);
  if (state.dest_picker_open)
    yorl_destination_picker(ctx, state, live.rows, r, snapshot.track, state.mod_source.value_or(5));
}

}  // namespace vq
