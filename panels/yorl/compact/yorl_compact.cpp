// The compact view of the Yorl editor.
#include "panels/yorl/compact/yorl_compact.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/yorl/value_texts.h"
#include "engine/yorl/yorl_params.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/yorl/synth/yorl_synth.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_knob.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_wavetable.h"
#include "panels/yorl/yorl_widgets.h"

namespace vq {

namespace {

bool on_row(const PanelContext& ctx, size_t row) {
  return param_value(ctx.store, yorl_param_table()[row].name) > 0.5;
}

size_t first_on(const PanelContext& ctx) {
  for (size_t n = 0; n < 3; ++n)
    if (on_row(ctx, 19 + 18 * n)) return n;
  return 0;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void yorl_compact_view(PanelContext& ctx, YorlPanelState& st, const YorlLiveView& live, ImVec4 r,
                       const DeviceSnapshot& snapshot) {
  Painter p(ImGui::GetWindowDrawList());
  ImFont* font = yorl_ui_font(ctx.fonts);
  const float W = r.z - r.x, H = r.w - r.y;
  const size_t f = st.selected_filter ? 1 : 0;
  const auto knob = [&](float x, float y, float size, size_t row, std::string_view label, uint32_t colour) {
    yorl_knob(ctx, st, live, x, y, size, snapshot, row, label, colour);
  };
  if (H < 236.0f) {
    const ImVec4 in = yorl_card(p, font, r, "", "", yc::kAccent);
    const size_t n = first_on(ctx);
    struct K {
      size_t row;
      std::string label;
      uint32_t colour;
    };
    std::vector<K> list = {{21 + 18 * n, "POSITION", yc::kOsc[n]},
                           {30 + 18 * n, "DETUNE", yc::kOsc[n]},
                           {88 + 8 * f, "CUTOFF", yc::kAccent},
                           {89 + 8 * f, "RES", yc::kAccent}};
    for (size_t m = 0; m < 4; ++m) {
      std::string name = yorl_macro_name(snapshot.params, m);
      list.push_back(
          {11 + m, name.empty() ? "M" + std::to_string(m + 1) : upper(name).substr(0, 8), yc::kMacro});
    }
    const float k = std::min(std::clamp(H - 50.0f, 24.0f, 40.0f), std::max(W * 0.125f - 22.0f, 24.0f));
    const size_t m = std::clamp<size_t>(static_cast<size_t>(std::floor(W / (k + 26.0f))), 4, 8);
    const float y = (in.y - 18.0f + r.w) / 2.0f - 12.0f;
    for (size_t j = 0; j < m; ++j) {
      if (j == 4) {
        const float x = r.x + 4.0f * W / static_cast<float>(m);
        p.fill_rect(ImVec2(x, r.y + 10.0f), ImVec2(x + 1.0f, r.w - 10.0f), yc::kLine);
      }
      knob(r.x + (static_cast<float>(j) + 0.5f) * W / static_cast<float>(m), y, k, list[j].row, list[j].label,
           list[j].colour);
    }
    return;
  }
  const bool tall = H > 330.0f;
  const float s = tall ? 34.0f : 30.0f, b = tall ? 40.0f : 32.0f, lower = tall ? 102.0f : 94.0f;
  const float split = r.w - lower;
  const bool one = W < 700.0f;
  const size_t c = one ? 1 : 3;
  const float C = one ? (W - 6.0f) * 0.42f : std::clamp(W * 0.26f, 200.0f, 320.0f);
  const float w = (W - C - 6.0f * static_cast<float>(c)) / static_cast<float>(c);
  for (size_t k = 0; k < c; ++k) {
    const size_t n = one ? first_on(ctx) : k;
    const float x = r.x + static_cast<float>(k) * (w + 6.0f);
    const bool on = on_row(ctx, 19 + 18 * n);
    const uint32_t col = on ? yc::kOsc[n] : yc::kDim;
    p.fill_rect(ImVec2(x, r.y), ImVec2(x + w, split - 6.0f), yc::kCard, 6.0f);
    stroke_rect_inside(p, ImVec2(x, r.y), ImVec2(x + w, split - 6.0f), yc::kLine, 6.0f);
    p.list()->AddLine(ImVec2(x + 6.0f, r.y + 0.5f), ImVec2(x + w - 6.0f, r.y + 0.5f),
                      straight_alpha(yorl_alpha(yc::kOsc[n], 25)));
    yorl_lamp(ctx, ImVec4(x + 6.0f, r.y + 6.0f, x + 22.0f, r.y + 22.0f), snapshot, 19 + 18 * n, yc::kOsc[n]);
    const double tv = std::round(param_value(ctx.store, yorl_param_table()[20 + 18 * n].name));
    const YorlTableText text = yorl_table_text(st, tv > 0.0 ? static_cast<size_t>(std::min(tv, 162.0)) : 0);
    const Response t = sense_click(yorl_id("yorl_ctable", n), ImVec2(x + 26.0f, r.y + 5.0f),
                                   ImVec2(x + w - 8.0f, r.y + 23.0f));
    paint_spaced_text(p, font, x + 26.0f, r.y + 14.0f, 0,
                      "OSC " + std::to_string(n + 1) + "  \xC2\xB7  " + upper(std::string(text.name)), 8.8f,
                      1.6f, t.hovered ? yc::kBright : yc::kMiddle);
    if (t.hovered) yorl_hover_text(t, std::string(text.about) + "\nClick to choose a wavetable");
    if (t.clicked) {
      st.picker_open = true;
      st.picker_osc = static_cast<uint8_t>(n);
      st.picker_scroll = 0.0f;
    }
    const float v = split - 6.0f - 8.0f - (s + 34.0f);
    yorl_wavetable_view(ctx, st, live, ImVec4(x + 10.0f, r.y + 28.0f, x + w - 10.0f, v), n, col, on);
    const float pitch = std::min((w - 20.0f) / 3.0f, s + 46.0f), mid = x + w / 2.0f;
    const size_t rows[3] = {21 + 18 * n, 29 + 18 * n, 30 + 18 * n};
    const char* labels[3] = {"POSITION", "UNISON", "DETUNE"};
    for (size_t j = 0; j < 3; ++j)
      knob(mid - 1.5f * pitch + (static_cast<float>(j) + 0.5f) * pitch, v + 7.0f + s / 2.0f, s, rows[j],
           labels[j], col);
  }
  const float cl = r.z - C;
  const ImVec4 in = yorl_card(p, font, ImVec4(cl, r.y, r.z, split - 6.0f), "", "", yc::kAccent);
  yorl_lamp(ctx, ImVec4(cl + 6.0f, r.y + 6.0f, cl + 22.0f, r.y + 22.0f), snapshot, 86 + 8 * f, yc::kAccent);
  const Response ft = sense_click(yorl_id("yorl_cfilter", 0), ImVec2(cl + 26.0f, r.y + 5.0f),
                                  ImVec2(cl + 96.0f, r.y + 23.0f));
  paint_spaced_text(p, font, cl + 26.0f, r.y + 14.0f, 0, f == 0 ? "FILTER 1" : "FILTER 2", 8.8f, 1.6f,
                    ft.hovered ? yc::kBright : yc::kMiddle);
  yorl_hover_text(ft, "Click to show the other filter");
  if (ft.clicked) st.selected_filter = f == 0 ? 1 : 0;
  yorl_param_dropdown(ctx, ImVec4(std::max(r.z - 80.0f, cl + 100.0f), r.y + 4.0f, r.z - 8.0f, r.y + 24.0f),
                      snapshot, 87 + 8 * f);
  const ImVec4 graph(in.x, in.y, in.z, in.w - (s + 34.0f));
  yorl_filter_graph(ctx, st, live, graph, f, 1);
  const uint32_t fc = on_row(ctx, 86 + 8 * f) ? yc::kAccent : yc::kDim;
  const float fp = std::min((in.z - in.x) / 2.0f, s + 46.0f), fm = (in.x + in.z) / 2.0f;
  knob(fm - fp / 2.0f, graph.w + 7.0f + s / 2.0f, s, 88 + 8 * f, "CUTOFF", fc);
  knob(fm + fp / 2.0f, graph.w + 7.0f + s / 2.0f, s, 89 + 8 * f, "RES", fc);

  const float A = std::min(W * 0.42f, 520.0f);
  const ImVec4 macros(r.x, split, one ? r.z : r.z - A - 6.0f, r.w);
  const ImVec4 mi = yorl_card(p, font, macros, "", "MACROS", yc::kMacro);
  yorl_macro_row(ctx, st.mod_drag_active ? 1 : 0, st.mod_drag_source, live,
                 ImVec4(mi.x, mi.y - 6.0f, mi.z, mi.w), snapshot, b);
  if (!one) {
    const ImVec4 ai = yorl_card(p, font, ImVec4(r.z - A, split, r.z, r.w), "", "AMP", yc::kAmp);
    const size_t rows[5] = {102, 104, 105, 106, 0};
    const char* labels[5] = {"ATTACK", "DECAY", "SUSTAIN", "RELEASE", "LEVEL"};
    const float ap = std::min((ai.z - ai.x) / 5.0f, b + 42.0f), am = (ai.x + ai.z) / 2.0f;
    for (size_t j = 0; j < 5; ++j)
      knob(am - 2.5f * ap + (static_cast<float>(j) + 0.5f) * ap, ai.y + 1.0f + (b - 4.0f) / 2.0f, b - 4.0f,
           rows[j], labels[j], yc::kAmp);
  }
}

}  // namespace vq
