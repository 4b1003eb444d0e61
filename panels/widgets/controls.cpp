// Themed controls and the parameter field and toggle.
#include "panels/widgets/controls.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/util/text.h"
#include "panels/draw/fonts.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"

namespace vq {

namespace {

ImFont* ui_font(const EditorFonts& f) { return f.body ? f.body : ImGui::GetFont(); }
ImVec2 centre(ImVec2 a, ImVec2 b) { return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f); }

bool focused(ImGuiID id) {
  return ImGui::GetFocusID() == id && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
}

void focus_ring(Painter& p, ImVec2 min, ImVec2 max) {
  const float g = 1.5f + 0.75f;
  p.list()->AddRect(ImVec2(min.x - g, min.y - g), ImVec2(max.x + g, max.y + g), straight_alpha(0xbf347caa),
                    4.0f, 0, 1.5f);
}

// Linear 0..1 hover progress over 0.08 s per id.
struct HoverAnim {
  float t = 0.0f;
};

struct FieldDragState {
  double shown = 0.0;
  uint64_t gesture = 0;
  double sent = 0.0;
  double sent_at = 0.0;
  bool editing = false;
  double drag_from = 0.0;  // value under the press point
  char buffer[64] = {};
};

}  // namespace

uint32_t selected_fill(uint32_t accent) { return lerp_color(theme::kNeutral, accent, 0.3f); }
uint32_t selected_outline(uint32_t accent) { return lerp_color(theme::kOutline, accent, 0.65f); }
uint32_t selected_text(uint32_t accent) { return lift_color(accent, 0.35f); }

uint32_t button_frame(const Response& r, bool secondary, bool enabled) {
  Painter p(ImGui::GetWindowDrawList());
  HoverAnim a = memory_get<HoverAnim>(r.id) ? *memory_get<HoverAnim>(r.id) : HoverAnim{};
  const float step = ImGui::GetIO().DeltaTime / 0.08f;
  a.t = std::clamp(a.t + ((r.hovered && enabled) ? step : -step), 0.0f, 1.0f);
  // Only a running or finished hover is kept, so buttons at rest hold no memory.
  if (a.t > 0.0f)
    memory_set(r.id, a);
  else
    memory_remove<HoverAnim>(r.id);
  const float t = a.t;
  const auto rnd = [](float v) { return static_cast<uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); };
  uint32_t fill, text;
  if (secondary) {
    fill = rgb_word(rnd(42 + 12 * t), rnd(46 + 13 * t), rnd(51 + 15 * t));
    text = rgb_word(rnd(217 + 38 * t), rnd(220 + 35 * t), rnd(225 + 30 * t));
  } else {
    const float v = 0.14f * t;
    fill = rgb_word(rnd(227 + 28 * v), rnd(165 + 90 * v), rnd(69 + 186 * v));
    text = 0xff0e1417;
  }
  const uint32_t shown = !enabled ? 0xff272320 : r.dragged ? darken_color(fill, 0.18f) : fill | 0xff000000u;
  p.fill_rect(r.min, r.max, shown, 3.0f);
  if (secondary) stroke_rect_inside(p, r.min, r.max, theme::kOutline, 3.0f);
  if (focused(r.id)) focus_ring(p, r.min, r.max);
  return enabled ? text : 0xff574f4a;
}

Response text_button(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view key, std::string_view label,
                     bool secondary, bool enabled) {
  const std::string k(key);
  const ImGuiID id = widget_id("btn", k.c_str(), "");
  const Response r = sense_click(id, min, max, enabled);
  const uint32_t colour = button_frame(r, secondary, enabled);
  Painter p(ImGui::GetWindowDrawList());
  const float size = max.y - min.y >= 34.0f ? 12.5f : 11.5f;
  const ImVec2 c = centre(min, max);
  p.text(ui_font(ctx.fonts), size, c.x, c.y, Align::Center, colour, label);
  return r;
}

Response pill_button(PanelContext& ctx, ImVec2 min, ImVec2 max, ImGuiID id, std::string_view label,
                     bool selected, uint32_t accent) {
  const Response r = sense_click(id, min, max, true);
  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(min, max,
              selected    ? selected_fill(accent)
              : r.hovered ? theme::kHovered
                          : theme::kNeutral,
              3.0f);
  stroke_rect_inside(p, min, max, selected ? selected_outline(accent) : theme::kOutline, 3.0f);
  const float size = std::clamp(0.56f * (max.y - min.y), 9.0f, 11.0f);
  const ImVec2 c = centre(min, max);
  p.text(ui_font(ctx.fonts), size, c.x, c.y, Align::Center,
         selected    ? selected_text(accent)
         : r.hovered ? theme::kText
                     : theme::kMuted,
         label);
  return r;
}

void chip(PanelContext& ctx, ImVec2 min, ImVec2 max, const Response& r, std::string_view label, bool selected,
          uint32_t accent) {
  Painter p(ImGui::GetWindowDrawList());
  const uint32_t n = r.hovered ? theme::kHovered : theme::kNeutral;
  uint32_t fill = n;
  if (r.dragged)
    fill = darken_color(selected ? accent : n, 0.2f);
  else if (selected)
    fill = r.hovered ? lift_color(accent, 0.12f) : accent;
  p.fill_rect(min, max, fill, 2.0f);
  if (!selected) stroke_rect_inside(p, min, max, theme::kOutline, 2.0f);
  if (focused(r.id)) focus_ring(p, min, max);
  const float size = std::clamp(0.62f * (max.y - min.y), 9.0f, 11.0f);
  const ImVec2 c = centre(min, max);
  p.text(ui_font(ctx.fonts), size, c.x, c.y, Align::Center,
         selected    ? 0xff0e1417
         : r.hovered ? theme::kText
                     : theme::kMuted,
         label);
}

void paint_text_elided(Painter& p, ImFont* font, ImVec2 min, ImVec2 max, std::string_view text, float size,
                       uint32_t colour) {
  if (text.empty()) return;
  const float width = std::max(max.x - min.x, 1.0f);
  const auto measure = [&](std::string_view s) {
    return font->CalcTextSizeA(size, 1e9f, 0.0f, s.data(), s.data() + s.size()).x;
  };
  const float y = (min.y + max.y) * 0.5f;
  const size_t n = ellipsis_fit(text, width, measure);
  if (n == text.size()) {
    p.text(font, size, min.x, y, Align::Left, colour, text);
    return;
  }
  // The cut text goes through one buffer per thread, so a panel that cuts the same line every frame
  // allocates nothing once warm.
  thread_local std::string shown;
  shown.assign(text.substr(0, n));
  shown += kEllipsis;
  p.text(font, size, min.x, y, Align::Left, colour, shown);
}

std::optional<size_t> dropdown(PanelContext& ctx, ImVec2 min, ImVec2 max, ImGuiID id,
                               std::span<const std::string> options, size_t selected) {
  const Response r = sense_click(id, min, max, true);
  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(min, max, r.hovered ? theme::kHovered : theme::kNeutral, 3.0f);
  stroke_rect_inside(p, min, max, theme::kOutline, 3.0f);
  const std::string_view label =
      selected < options.size() ? std::string_view(options[selected]) : "\xE2\x80\x94";
  paint_text_elided(p, ui_font(ctx.fonts), ImVec2(min.x + 7.0f, min.y), ImVec2(max.x - 14.0f, max.y), label,
                    11.0f, theme::kText);
  const ImVec2 c(max.x - 9.0f, (min.y + max.y) * 0.5f);
  p.list()->AddTriangleFilled(ImVec2(c.x - 3, c.y - 1.5f), ImVec2(c.x + 3, c.y - 1.5f),
                              ImVec2(c.x, c.y + 2.5f), straight_alpha(theme::kMuted));
  ImGui::PushID(static_cast<int>(id));
  const bool was_open = ImGui::IsPopupOpen("##dropdown");
  if (r.clicked) {
    if (was_open)
      ImGui::CloseCurrentPopup();
    else {
      ImGui::OpenPopup("##dropdown");
      ImGui::SetNextWindowPos(ImVec2(min.x, max.y));
    }
  }
  std::optional<size_t> picked;
  if (ImGui::BeginPopup("##dropdown")) {
    for (size_t i = 0; i < options.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(options[i].c_str(), i == selected)) picked = i;
      ImGui::PopID();
    }
    if (r.clicked && was_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopID();
  return picked;
}

std::optional<size_t> segmented(PanelContext& ctx, ImVec2 min, ImVec2 max, ImGuiID id,
                                std::span<const std::string> items, size_t selected, uint32_t accent) {
  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(min, max, 0xff151312, 3.0f);
  const size_t n = std::max<size_t>(items.size(), 1);
  const float w = (max.x - min.x) / static_cast<float>(n);
  const float size = std::clamp(0.56f * (max.y - min.y), 9.0f, 11.0f);
  std::optional<size_t> result;
  ImGui::PushID(static_cast<int>(id));
  for (size_t i = 0; i < items.size(); ++i) {
    const float x0 = min.x + static_cast<float>(i) * w, x1 = x0 + w;
    const Response r = sense_click(ImGui::GetID(reinterpret_cast<void*>(static_cast<intptr_t>(i))),
                                   ImVec2(x0, min.y), ImVec2(x1, max.y), true);
    const ImVec2 a(x0 + 1, min.y + 1), b(x1 - 1, max.y - 1);
    uint32_t text = theme::kMuted;
    if (i == selected) {
      p.fill_rect(a, b, selected_fill(accent), 2.0f);
      stroke_rect_inside(p, a, b, selected_outline(accent), 2.0f);
      text = selected_text(accent);
    } else if (r.hovered) {
      p.fill_rect(a, b, theme::kNeutral, 2.0f);
      text = theme::kText;
    }
    p.text(ui_font(ctx.fonts), size, (x0 + x1) * 0.5f, (min.y + max.y) * 0.5f, Align::Center, text, items[i]);
    if (r.clicked && i != selected) result = i;
  }
  ImGui::PopID();
  stroke_rect_inside(p, min, max, theme::kOutline, 3.0f);
  return result;
}

void param_field(PanelContext& ctx, ImVec2& min, ImVec2 max, std::string_view name, std::string_view caption,
                 UnitKind kind) {
  const ParamSpec* spec = catalog_param(ctx.store, name);
  if (!spec) return;
  const double live = param_value(ctx.store, name);
  Painter p(ImGui::GetWindowDrawList());
  if (!caption.empty()) {
    paint_caption(p, ctx.fonts, ImVec2(min.x + 1.0f, min.y + 5.0f), 0, caption, theme::kCaption);
    min.y += 12.0f;
  }
  const std::string key(name);
  const ImGuiID id = widget_id("fld", "plugin", key.c_str());
  const bool log = spec->min > 0.0 &&
                   (spec->unit == "Q" || spec->unit == "Hz" || spec->unit == "ms" || spec->unit == ":1");
  FieldDragState* rec = memory_get<FieldDragState>(id);
  const double x = rec ? rec->shown : live;
  const double speed = log ? std::max(std::fabs(x) * 0.008, 0.001) : (spec->max - spec->min) / 400.0;
  const double now = ImGui::GetTime();

  const Response r = sense_drag(id, min, max);
  if (r.double_clicked && !(rec && rec->editing)) {
    FieldDragState s = rec ? *rec : FieldDragState{};
    if (!rec) {
      s.gesture = next_drag_number();  // the edit starts now
      s.sent = live;
      s.sent_at = now;
    }
    s.shown = x;
    s.editing = true;
    const std::string t = format_unit_value(kind, x);
    std::snprintf(s.buffer, sizeof s.buffer, "%s", t.c_str());
    memory_set(id, s);
    rec = memory_get<FieldDragState>(id);
    ImGui::SetKeyboardFocusHere(0);
  }
  bool finished = false;
  double target = x;
  bool dragged_now = false;
  if (rec && rec->editing) {
    ImGui::SetCursorScreenPos(min);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.0f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImGui::ColorConvertU32ToFloat4(theme::kWell));
    ImGui::SetNextItemWidth(max.x - min.x);
    ImGui::PushID(static_cast<int>(id));
    const bool enter =
        ImGui::InputText("##edit", rec->buffer, sizeof rec->buffer,
                         ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    const bool left = ImGui::IsItemDeactivated();
    ImGui::PopID();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    if (enter || left) {
      if (const auto typed = parse_unit_value(kind, rec->buffer)) target = *typed;
      finished = true;
    }
  } else {
    if (r.drag_started) {
      FieldDragState s;
      s.gesture = next_drag_number();  // a drag number only when the drag starts
      s.sent = live;
      s.sent_at = now;
      s.shown = x;
      s.drag_from = x;
      memory_set(id, s);
      rec = memory_get<FieldDragState>(id);
    }
    if (rec && r.dragged) {
      const ImGuiIO& io = ImGui::GetIO();
      const float dx = io.MousePos.x - io.MouseClickedPos[0].x;
      target = rec->drag_from + static_cast<double>(dx) * speed * (io.KeyShift ? 0.1 : 1.0);
      dragged_now = true;
    } else if (rec && r.drag_stopped) {
      finished = true;
    } else if (rec && !r.dragged) {
      finished = true;
    }
  }
  const double v = std::clamp(snap_to_step(kind, target), spec->min, spec->max);
  if (rec) {
    if (finished) {
      const uint64_t g = rec->gesture;
      const double sent = rec->sent;
      memory_remove<FieldDragState>(id);
      rec = nullptr;
      if (std::fabs(v - sent) > 1e-9 || std::fabs(v - live) > 1e-9)
        set_param_value(ctx, name, v, drag_tag_text(g));
    } else {
      if (dragged_now && now - rec->sent_at >= 0.033 && std::fabs(v - rec->sent) > 1e-9) {
        rec->sent = v;
        rec->sent_at = now;
        set_param_value(ctx, name, v, drag_tag_text(rec->gesture));
      }
      rec->shown = v;
    }
  }
  if (!(rec && rec->editing)) {
    p.fill_rect(min, max, r.hovered ? theme::kNeutral : theme::kWell, 3.0f);
    if (!r.hovered) stroke_rect_inside(p, min, max, theme::kOutline, 3.0f);
    const ImVec2 c = centre(min, max);
    p.text(mono_font(ctx.fonts, 10.5f), 10.5f, c.x, c.y, Align::Center, theme::kText,
           format_unit_value(kind, rec ? rec->shown : live));
  }
}

Response param_toggle(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view name,
                      std::string_view label, uint32_t accent) {
  const double v = param_value(ctx.store, name);
  const bool on = v > 0.5;
  const std::string key(name);
  const Response r = pill_button(ctx, min, max, widget_id("tog", "plugin", key.c_str()), label, on, accent);
  if (r.clicked) set_param_value(ctx, name, on ? 0.0 : 1.0);
  if (const ParamSpec* spec = catalog_param(ctx.store, name); spec && r.hovered)
    ImGui::SetTooltip("%.*s", static_cast<int>(spec->help.size()), spec->help.data());
  return r;
}

}  // namespace vq

namespace vq {

bool text_field(PanelContext& ctx, ImVec2 min, ImVec2 max, const char* id, const char* hint,
                std::span<char> buffer, float size) {
  if (buffer.empty()) return false;
  // The 11-point bake where the editor has one; otherwise the current face, scaled to the size.
  ImGui::PushFont(ctx.fonts.footer != nullptr ? ctx.fonts.footer : ImGui::GetFont());
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float kept = window->FontWindowScale;
  ImGui::SetWindowFontScale(kept * size / ImGui::GetFontSize());
  const float pad = std::max(0.0f, (max.y - min.y - ImGui::GetFontSize()) * 0.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6.0f, pad));
  ImGui::SetCursorScreenPos(min);
  ImGui::SetNextItemWidth(max.x - min.x);
  const bool changed = ImGui::InputTextWithHint(id, hint, buffer.data(), buffer.size());
  ImGui::PopStyleVar();
  ImGui::SetWindowFontScale(kept);
  ImGui::PopFont();
  return changed;
}

}  // namespace vq
