// The MOD page: the sources strip, the source editor card, the source detail, every connection and the
// destination picker laid over them.
#include "panels/yorl/modview/mod_page.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "engine/yorl/value_texts.h"
#include "engine/yorl/yorl_params.h"
#include "panels/draw/painter.h"
#include "panels/param/access.h"
#include "panels/yorl/names/yorl_names.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_knob.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_press_drag.h"
#include "panels/yorl/yorl_widgets.h"

namespace vq {
namespace {

bool pointer_in(ImVec4 r) {
  return ImGui::IsMouseHoveringRect(ImVec2(r.x, r.y), ImVec2(r.z, r.w)) &&
         ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
}

void scroll(float& offset, float overflow, ImVec4 area) {
  if (overflow > 0.0f && pointer_in(area)) offset -= ImGui::GetIO().MouseWheel * 40.0f;
  if (std::isnan(offset)) offset = 0.0f;
  offset = std::clamp(offset, 0.0f, overflow);
}

uint64_t default_source(const YorlLiveRecord& live) {
  for (const YorlSourceGroup& g : yorl_source_groups())
    for (const uint64_t s : g.sources)
      for (const ModRow& m : live.rows)
        if (m.src == s) return s;
  return 1;
}

void sources_strip(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                   bool compact, uint64_t selected) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  ImFont* font = yorl_ui_font(ctx.fonts);
  const ImVec4 in =
      yorl_card(p, font, rect, "", compact ? "SOURCES" : "SOURCES  \xC2\xB7  DRAG ONTO A KNOB", yc::kLfo);
  const float G = compact ? 0.0f : 20.0f;
  float P = std::clamp((in.w - in.y - 4.0f * G) / 22.0f, 22.0f, 32.0f);
  if (std::isnan(P)) P = 22.0f;
  const float overflow = std::max(22.0f * P + 4.0f * G - (in.w - in.y), 0.0f);
  scroll(state.strip_scroll, overflow, in);
  list->PushClipRect(ImVec2(in.x - 2.0f, in.y - 1.0f), ImVec2(in.z + 2.0f, in.w + 1.0f), true);
  float y = in.y - state.strip_scroll;
  const auto dragged = state.dragged_source();
  for (const YorlSourceGroup& g : yorl_source_groups()) {
    if (G > 0.0f) {
      paint_spaced_text(p, font, in.x + 2.0f, y + 9.0f, 0, g.name, 8.0f, 1.4f, yc::kDim);
      y += G;
    }
    for (const uint64_t s : g.sources) {
      const float top = y;
      y += P;
      const float bottom = top + P - 3.0f;
      if (top > in.w || bottom < in.y) continue;
      const float cy = (top + bottom) / 2.0f;
      const uint32_t c = yorl_source_color(s);
      int uses = 0;
      for (const ModRow& m : live.rows) uses += (m.src == s || m.via == s) ? 1 : 0;
      const bool sel = s == selected;
      const PressDrag pd = yorl_press_drag(yorl_id("yorl_modsrc", s), ImVec2(in.x, std::max(top, in.y)),
                                           ImVec2(in.z, std::min(bottom, in.w)));
      const bool being_dragged = dragged && dragged->source == s;
      p.fill_rect(ImVec2(in.x, top), ImVec2(in.z, bottom),
                  sel ? yorl_toward(yc::kControl, c, 0.14f)
                      : ((pd.r.hovered || being_dragged) ? yc::kControlHot : yc::kControl),
                  5.0f);
      if (sel)
        list->AddRect(ImVec2(in.x + 0.6f, top + 0.6f), ImVec2(in.z - 0.6f, bottom - 0.6f),
                      straight_alpha(yorl_alpha(c, 204)), 5.0f, 0, 1.2f);
      p.fill_rect(ImVec2(in.x, top + 3.0f), ImVec2(in.x + 3.0f, bottom - 3.0f),
                  uses > 0 ? c : yorl_alpha(c, 63), 1.0f);
      p.text(font, compact ? 10.5f : 12.0f, in.x + 11.0f, cy, Align::Left,
             sel ? yc::kBright : (uses > 0 ? yorl_toward(c, yc::kBright, 0.55f) : yc::kMiddle),
             yorl_mod_source_name(s));
      if (live.live || (s >= 15 && s <= 18)) {
        const float bx0 = compact ? in.z - 44.0f : in.z - 62.0f, bw = compact ? 22.0f : 34.0f;
        p.fill_rect(ImVec2(bx0, cy - 2.0f), ImVec2(bx0 + bw, cy + 2.0f), yc::kWell, 2.0f);
        const float v = live.values[s];
        if (yorl_source_bipolar(s)) {
          const float m = bx0 + bw / 2.0f, e = m + std::clamp(v, -1.0f, 1.0f) * bw / 2.0f;
          if (e != m)
            p.fill_rect(ImVec2(std::min(m, e), cy - 2.0f), ImVec2(std::max(m, e), cy + 2.0f), c, 2.0f);
        } else if (v > 0.0f) {
          p.fill_rect(ImVec2(bx0, cy - 2.0f), ImVec2(bx0 + std::clamp(v, 0.0f, 1.0f) * bw, cy + 2.0f), c,
                      2.0f);
        }
      }
      if (uses > 0) {
        list->AddCircleFilled(ImVec2(in.z - 12.0f, cy), 8.0f, straight_alpha(yorl_alpha(c, 45)));
        char num[16];
        std::snprintf(num, sizeof num, "%d", uses);
        p.text(ctx.fonts.mono ? ctx.fonts.mono : font, 9.5f, in.z - 12.0f, cy, Align::Center,
               yorl_toward(c, yc::kPale, 0.4f), num);
      }
      if (pd.click) {
        state.mod_source = static_cast<uint8_t>(s);
        state.dest_picker_open = false;
      }
      if (pd.drag_start) state.set_dragged_source(YorlDraggedSource{s, (in.x + in.z) / 2.0f, cy});
      if (pd.r.hovered && !pd.r.dragged) {
        const std::string name = yorl_mod_source_name(s);
        if (uses > 0) {
          ImGui::SetTooltip(
              "%s \xC2\xB7 goes to %d\nClick to see where it goes \xC2\xB7 drag it onto any knob to "
              "modulate that knob",
              name.c_str(), uses);
        } else {
          ImGui::SetTooltip(
              "%s\nClick to see where it goes \xC2\xB7 drag it onto any knob to modulate that knob",
              name.c_str());
        }
      }
    }
  }
  list->PopClipRect();
}

void connections(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                 uint64_t selected) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  ImFont* font = yorl_ui_font(ctx.fonts);
  char label[64];
  std::snprintf(label, sizeof label, "ALL CONNECTIONS  \xC2\xB7  %zu OF 32", live.rows.size());
  const ImVec4 in = yorl_card(p, font, rect, "", label, yc::kMiddle);
  const size_t n = live.rows.size();
  if (n == 0) {
    ImGui::PushStyleColor(ImGuiCol_Text, straight_alpha(yc::kDim));
    ImGui::SetCursorScreenPos(ImVec2(in.x + 4.0f, in.y + 8.0f));
    ImGui::PushTextWrapPos(in.x + 4.0f + (in.z - in.x - 8.0f));
    ImGui::TextUnformatted(
        "Nothing is modulated yet. Pick a source on the left and add a destination, or drag a source onto "
        "any knob.");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    return;
  }
  scroll(state.connections_scroll, std::max(static_cast<float>(n) * 40.0f - (in.w - in.y), 0.0f), in);
  list->PushClipRect(ImVec2(in.x, in.y), ImVec2(in.z, in.w), true);
  ImGui::PushClipRect(ImVec2(in.x, in.y), ImVec2(in.z, in.w), true);
  for (size_t i = 0; i < n; ++i) {
    const ModRow& m = live.rows[i];
    const float top = in.y + 40.0f * static_cast<float>(i) - state.connections_scroll;
    if (top > in.w || top + 40.0f < in.y) continue;
    const uint32_t c = yorl_source_color(m.src);
    const Response r = sense_click(yorl_id("mx_row", m.slot), ImVec2(in.x, top), ImVec2(in.z, top + 36.0f));
    p.fill_rect(ImVec2(in.x, top), ImVec2(in.z, top + 36.0f),
                m.src == selected ? yorl_toward(yc::kControl, c, 0.1f)
                                  : (r.hovered ? yc::kControlHot : yorl_alpha(yc::kControl, 153)),
                5.0f);
    list->AddCircleFilled(ImVec2(in.x + 9.0f, top + 11.0f), 3.2f, straight_alpha(c));
    std::string from = yorl_mod_source_name(m.src);
    if (m.via != 0) from += " \xC3\x97 " + yorl_mod_source_name(m.via);
    const ImVec4 st =
        p.text(font, 11.0f, in.x + 18.0f, top + 11.0f, Align::Left, yorl_toward(c, yc::kBright, 0.45f), from);
    const ImVec4 ar = p.text(font, 11.0f, st.z + 6.0f, top + 11.0f, Align::Left, yc::kDim, "\xE2\x86\x92");
    const std::string dest = yorl_param_display_name(m.dst);
    if (!dest.empty())
      paint_text_cut(p, font, ImVec2(ar.z + 6.0f, top + 2.0f), ImVec2(in.z - 6.0f, top + 20.0f), dest, 11.0f,
                     yc::kBright);
    float live_pos = static_cast<float>(m.amt) * live.values[m.src];
    if (m.via != 0) live_pos *= live.values[m.via];
    paint_amount_bar(p, ImVec4(in.x + 18.0f, top + 27.0f, in.z - 86.0f, top + 31.0f),
                     static_cast<float>(m.amt), c, true, live.live, live_pos);
    p.text(ctx.fonts.mono ? ctx.fonts.mono : font, 9.5f, in.z - 6.0f, top + 29.0f, Align::Right, yc::kMiddle,
           yorl_mod_amount_text(m.dst, m.amt));
    yorl_hover_text(r, "Click to open its source");
    if (r.clicked) {
      state.mod_source = static_cast<uint8_t>(m.src);
      state.dest_picker_open = false;
    }
  }
  ImGui::PopClipRect();
  list->PopClipRect();
}

}  // namespace

void yorl_mod_page(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                   const DeviceSnapshot& snapshot) {
  if (!state.mod_source) state.mod_source = static_cast<uint8_t>(default_source(live));
  const uint64_t resolved = *state.mod_source;
  const float x0 = rect.x, y0 = rect.y, x1 = rect.z, y1 = rect.w, W = x1 - x0, H = y1 - y0;
  const bool compact = H < 400.0f || W < 900.0f;
  const float S = compact ? 150.0f : 212.0f;
  const float R = W >= 1250.0f ? std::clamp(0.27f * W, 300.0f, 430.0f) : 0.0f;
  const float mx0 = x0 + S + 10.0f, mx1 = R > 0.0f ? x1 - (R + 10.0f) : x1;
  float n = 0.0f;
  for (const ModRow& m : live.rows) n += m.src == resolved ? 1.0f : 0.0f;
  if (n == 0.0f) n = 1.0f;
  const float E =
      compact ? 0.62f * H : std::max(H - std::min(74.0f + 50.0f * n, 0.42f * H) - 10.0f, 0.55f * H);
  sources_strip(ctx, state, live, ImVec4(x0, y0, x0 + S, y1), compact, resolved);
  const uint64_t shown =
      yorl_source_editor(ctx, state, live, ImVec4(mx0, y0, mx1, y0 + E), snapshot, resolved);
  if (y1 - (y0 + E + 10.0f) > 50.0f)
    yorl_source_detail(ctx, state, live, ImVec4(mx0, y0 + E + 10.0f, mx1, y1), shown);
  if (R > 0.0f) connections(ctx, state, live, ImVec4(x1 - R, y0, x1, y1), resolved);
  if (state.dest_picker_open)
    yorl_destination_picker(ctx, state, live.rows, ImVec4(mx0, y0, x1, y1), snapshot.track, shown);
}

uint64_t yorl_source_editor(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                            const DeviceSnapshot& snapshot, uint64_t s) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  ImFont* font = yorl_ui_font(ctx.fonts);
  const float x0 = rect.x, y0 = rect.y, x1 = rect.z, y1 = rect.w, h = (y1 - 8.0f) - (y0 + 28.0f);
  const uint32_t sc = yorl_source_color(s);
  p.fill_rect(ImVec2(x0, y0), ImVec2(x1, y1), yc::kCard, 6.0f);
  list->AddRect(ImVec2(x0 + 0.5f, y0 + 0.5f), ImVec2(x1 - 0.5f, y1 - 0.5f), straight_alpha(yc::kLine), 6.0f,
                0, 1.0f);
  list->AddLine(ImVec2(x0 + 6.0f, y0 + 0.5f), ImVec2(x1 - 6.0f, y0 + 0.5f),
                straight_alpha(yorl_alpha(sc, 25)), 1.0f);
  const auto table = yorl_param_table();
  const auto caption = [&](uint64_t d, float tabs_right, bool amp) {
    std::string names;
    for (const ModRow& m : live.rows) {
      if (m.src != d) continue;
      const std::string dn = yorl_param_display_name(m.dst);
      if (dn.empty()) continue;
      if (!names.empty()) names += ", ";
      names += dn;
    }
    const std::string text =
        amp ? "SHAPES EVERY NOTE'S LEVEL" : (names.empty() ? "NOT ROUTED YET" : "\xE2\x86\x92 " + names);
    const uint32_t colour = (!amp && names.empty()) ? yc::kDim : yorl_source_color(d);
    const float room = (x1 - 10.0f) - (tabs_right + 12.0f);
    if (room <= spaced_text_width(font, text, 9.5f, 0.0f) + 1.6f * static_cast<float>(text.size())) return;
    list->PushClipRect(ImVec2(tabs_right + 12.0f, y0 + 4.0f), ImVec2(x1, y1), true);
    paint_spaced_text(p, font, x1 - 10.0f, y0 + 14.0f, 2, text, 8.8f, 1.6f, colour);
    list->PopClipRect();
  };
  if (s >= 1 && s <= 4) {
    state.env_tab = static_cast<uint8_t>(s - 1);
    const float tr = x0 + 8.0f + std::min(0.6f * (x1 - x0), 300.0f);
    static constexpr std::string_view kTabs[4] = {"AMP ENV", "ENV 2", "ENV 3", "ENV 4"};
    std::array<float, 4> act{};
    for (size_t i = 0; i < 4; ++i) act[i] = live.live ? live.values[i + 1] : 0.0f;
    if (const auto t = yorl_tabs(ctx, ImVec4(x0 + 8.0f, y0 + 3.0f, tr, y0 + 25.0f), yorl_id("yorl_env", 0),
                                 kTabs, state.env_tab, act)) {
      state.env_tab = static_cast<uint8_t>(*t);
      state.mod_source = static_cast<uint8_t>(*t + 1);
    }
    const size_t e = std::min<size_t>(state.env_tab, 3);
    caption(e + 1, tr, e == 0);
    const float k = std::clamp(0.17f * h, 32.0f, 42.0f);
    const ImVec4 g(x0 + 10.0f, y0 + 28.0f, x1 - 10.0f, (y1 - 8.0f) - 34.0f - k);
    yorl_env_graph(ctx, state, live, g, snapshot.track, e, true);
    static constexpr std::string_view kLabels[8] = {"ATTACK",  "HOLD",    "DECAY",   "SUSTAIN",
                                                    "RELEASE", "A CURVE", "D CURVE", "R CURVE"};
    const float slot = (x1 - x0 - 20.0f) / 8.0f;
    const YorlPictureGroup group(ctx);
    for (size_t i = 0; i < 8; ++i) {
      const float z = i < 5 ? k : std::round(0.78f * k);
      yorl_knob(ctx, state, live, x0 + 10.0f + (static_cast<float>(i) + 0.5f) * slot,
                g.w + 6.0f + k / 2.0f + (k - z) / 2.0f, z, snapshot, 102 + 8 * e + i, kLabels[i],
                i < 5 ? yc::kAmp : yc::kMiddle);
    }
    return e + 1;
  }
  if (s >= 5 && s <= 8) {
    state.lfo_tab = static_cast<uint8_t>(s - 5);
    const float tr = x0 + 8.0f + std::min(0.5f * (x1 - x0), 260.0f);
    static constexpr std::string_view kTabs[4] = {"LFO 1", "LFO 2", "LFO 3", "LFO 4"};
    std::array<float, 4> act{};
    for (size_t i = 0; i < 4; ++i) act[i] = live.live ? std::abs(live.values[i + 5]) : 0.0f;
    if (const auto t = yorl_tabs(ctx, ImVec4(x0 + 8.0f, y0 + 3.0f, tr, y0 + 25.0f), yorl_id("yorl_lfo", 0),
                                 kTabs, state.lfo_tab, act)) {
      state.lfo_tab = static_cast<uint8_t>(*t);
      state.mod_source = static_cast<uint8_t>(*t + 5);
    }
    const size_t l = std::min<size_t>(state.lfo_tab, 3);
    caption(l + 5, tr, false);
    const size_t base = 134 + 25 * l;
    // Shape selector.
    p.fill_rect(ImVec2(x0 + 10.0f, y0 + 28.0f), ImVec2(x1 - 10.0f, y0 + 50.0f), yc::kWell, 4.0f);
    list->AddRect(ImVec2(x0 + 10.5f, y0 + 28.5f), ImVec2(x1 - 10.5f, y0 + 49.5f), straight_alpha(yc::kLine),
                  4.0f, 0, 1.0f);
    const double sv = param_value(ctx.store, table[base].name);
    const int present = sv > 0.0 ? static_cast<int>(std::round(sv)) : 0;
    static constexpr std::string_view kShapes[8] = {"Sine",   "Tri",   "Saw up", "Saw down",
                                                    "Square", "S & H", "Smooth", "Steps"};
    const float w = (x1 - x0 - 20.0f) / 8.0f;
    std::optional<int> write;
    for (int i = 0; i < 8; ++i) {
      const ImVec2 a(x0 + 10.0f + static_cast<float>(i) * w + 2.0f, y0 + 30.0f);
      const ImVec2 b(x0 + 10.0f + static_cast<float>(i + 1) * w - 2.0f, y0 + 48.0f);
      const Response r = sense_click(yorl_id("yorl_lfo_shape", l * 8 + static_cast<size_t>(i)), a, b);
      uint32_t tc = yc::kMiddle;
      if (i == present) {
        p.fill_rect(a, b, yorl_alpha(yc::kLfo, 40), 3.0f);
        list->AddRect(ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f),
                      straight_alpha(yorl_alpha(yc::kLfo, 140)), 3.0f, 0, 1.0f);
        tc = hex_word(0x93c8ff);
      } else if (r.hovered) {
        p.fill_rect(a, b, yc::kControl, 3.0f);
        tc = yc::kBright;
      }
      p.text(font, 11.0f, (a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, Align::Center, tc, kShapes[i]);
      if (r.clicked && i != present) write = i;
    }
    if (write) yorl_set_param(ctx, base, static_cast<double>(*write));
    const float k = std::clamp(0.17f * h, 30.0f, 40.0f);
    const ImVec4 g(x0 + 10.0f, y0 + 56.0f, x1 - 10.0f, (y1 - 8.0f) - 34.0f - k);
    yorl_lfo_graph(ctx, state, live, g, snapshot.track, l);
    const float t = g.w + 6.0f, iw = x1 - x0 - 20.0f, c = std::min(0.32f * iw, 150.0f), xs = x1 - 10.0f - c;
    std::array<std::pair<size_t, std::string_view>, 5> kept_knobs{};
    size_t n_knobs = 0;
    if (param_value(ctx.store, table[base + 2].name) < 0.5) kept_knobs[n_knobs++] = {base + 1, "RATE"};
    kept_knobs[n_knobs++] = {base + 5, "PHASE"};
    kept_knobs[n_knobs++] = {base + 6, "FADE IN"};
    kept_knobs[n_knobs++] = {base + 7, "SMOOTH"};
    kept_knobs[n_knobs++] = {base + 8, "STEPS"};
    const std::span<const std::pair<size_t, std::string_view>> knobs(kept_knobs.data(), n_knobs);
    const float a = x0 + 10.0f, b = xs - 8.0f, nk = static_cast<float>(knobs.size());
    const float slot = std::min((b - a) / nk, k + 46.0f);
    const YorlPictureGroup group(ctx);
    for (size_t i = 0; i < knobs.size(); ++i) {
      yorl_knob(ctx, state, live, (a + b) / 2.0f - nk * slot / 2.0f + (static_cast<float>(i) + 0.5f) * slot,
                t + 3.0f + k / 2.0f, k, snapshot, knobs[i].first, knobs[i].second, yc::kLfo);
    }
    paint_spaced_text(p, font, xs, t + 6.0f, 0, "SYNC", 8.8f, 1.6f, yc::kDim);
    yorl_param_dropdown(ctx, ImVec4(xs + 38.0f, t - 4.0f, xs + c, t + 18.0f), snapshot, base + 2);
    yorl_latch(ctx, ImVec4(xs, t + 26.0f, xs + (c - 6.0f) / 2.0f, t + 48.0f), snapshot, base + 3, "RETRIG",
               yc::kLfo);
    yorl_latch(ctx, ImVec4(xs + (c - 6.0f) / 2.0f + 6.0f, t + 26.0f, xs + c, t + 48.0f), snapshot, base + 4,
               "POLY", yc::kLfo);
    return l + 5;
  }
  p.text(ctx.fonts.heading ? ctx.fonts.heading : font, 18.0f, x0 + 10.0f, y0 + 34.0f, Align::Left,
         yc::kBright, yorl_mod_source_name(s));
  if (s >= 15 && s <= 18) {
    const size_t m = s - 14;
    const float size = std::clamp(0.42f * h, 56.0f, 110.0f);
    yorl_knob(ctx, state, live, (x0 + x1) / 2.0f, (y0 + 28.0f + y1 - 8.0f) / 2.0f - 10.0f, size, snapshot,
              10 + m, "", yc::kMacro);
    if (h > 152.0f) {
      int n = 0;
      for (const ModRow& r : live.rows) n += r.src == s ? 1 : 0;
      char text[200];
      if (n == 0) {
        std::snprintf(
            text, sizeof text,
            "Turns nothing yet. Add a destination below, then this one knob moves all of them at once.");
      } else {
        std::snprintf(text, sizeof text,
                      "One knob that moves %d %s at once. Map it to a hardware knob (right-click "
                      "\xE2\x86\x92 MIDI learn) or "
                      "automate it.",
                      n, n == 1 ? "control" : "controls");
      }
      ImGui::PushStyleColor(ImGuiCol_Text, straight_alpha(yc::kMiddle));
      ImGui::SetCursorScreenPos(ImVec2(x0 + 30.0f, y0 + 28.0f + h / 2.0f + 40.0f));
      ImGui::PushTextWrapPos(x0 + 30.0f + (x1 - x0 - 60.0f));
      ImGui::TextUnformatted(text);
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
    }
  } else {
    static constexpr std::pair<uint64_t, const char*> kAbout[] = {
        {9,
         "How hard each note is struck. Soft notes send 0, the hardest send 1: route it to the cutoff or "
         "level so "
         "playing harder sounds brighter or louder."},
        {10,
         "Where the note sits on the keyboard, low to high. Route it to the cutoff so high notes stay as "
         "bright as "
         "low ones."},
        {11,
         "Pressing harder into a key you are already holding. Good for vibrato or opening a filter "
         "mid-note."},
        {12,
         "The modulation wheel on your keyboard. Classic for vibrato depth or a filter sweep you ride by "
         "hand."},
        {13, "The pitch-bend wheel, used as a source: bend can open the filter as well as move the pitch."},
        {14, "A new random value at the start of every note: no two notes quite the same."},
        {19, "A slow, never-repeating wander. Its speed is Chaos Rate on the FX page."},
        {20, "Follows the loudness of the sound itself: louder playing pushes harder."},
        {21, "Per-note pressure from an MPE controller."},
        {22, "Per-note slide (up and down the key) from an MPE controller."}};
    const float v = live.live ? live.values[std::min<uint64_t>(s, kYorlSources - 1)] : 0.0f;
    const float track_bottom = y0 + 58.0f + std::max(h - 40.0f, 20.0f);
    paint_level_bar(p, ImVec4(x0 + 10.0f, y0 + 58.0f, x0 + 24.0f, track_bottom), v, yc::kMiddle);
    for (const auto& [src, about] : kAbout) {
      if (src != s) continue;
      ImGui::PushStyleColor(ImGuiCol_Text, straight_alpha(yc::kMiddle));
      ImGui::SetCursorScreenPos(ImVec2(x0 + 42.0f, y0 + 62.0f));
      ImGui::PushTextWrapPos(x0 + 42.0f + std::min(x1 - x0 - 80.0f, 560.0f));
      ImGui::TextUnformatted(about);
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
    }
    char readout[48];
    if (live.live) {
      std::snprintf(readout, sizeof readout, "NOW  %+.2f", static_cast<double>(v));
    } else {
      std::snprintf(readout, sizeof readout, "PLAY A NOTE TO SEE IT MOVE");
    }
    paint_spaced_text(p, font, x0 + 42.0f, track_bottom - 6.0f, 0, readout, 8.8f, 1.6f,
                      live.live ? yc::kMiddle : yc::kDim);
  }
  return state.mod_source ? *state.mod_source : 1;
}

}  // namespace vq
