// The Gravik page: rig cache and reply handling each frame, the two-tab header, the capture page with
// its NAM load and the rig library.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "engine/util/text.h"
#include "panels/commands/commands.h"
#include "panels/gravik/gravik_panel.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

ImFont* ui_font(const PanelContext& ctx) { return ctx.fonts.button ? ctx.fonts.button : ImGui::GetFont(); }

void set_status(PanelContext& ctx, std::string text) {
  ctx.services.status = StatusMessage{std::move(text), false, ctx.time};
}

std::string reply_text(const Json& v, const char* key) {
  const auto it = v.is_object() ? v.find(key) : v.end();
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void take_replies(PanelContext& ctx, GravikPanelState& state) {
  if (auto r = take_reply(ctx.services, "gv_rigs")) {
    state.rigs_requested = false;
    state.rig_list = r->is_value() ? rig_entries(r->json()) : std::vector<RigEntry>{};
  }
  if (!state.rig_list && !state.rigs_requested) {
    state.rigs_requested = true;
    spawn_command_job(ctx, "gv_rigs", "gravik_rigs", Json::object());
  }
  if (auto r = take_reply(ctx.services, "gv_save")) {
    if (r->is_error()) {
      set_status_error(ctx, r->error_text());
    } else if (r->is_value()) {
      state.rig_list.reset();
      state.typed_save_name.clear();
      set_status(ctx, "Saved rig " + reply_text(r->json(), "saved"));
    }
  }
  if (auto r = take_reply(ctx.services, "gv_pick_nam"); r && r->is_value() && r->json().is_string()) {
    spawn_command_job(ctx, "gv_load_nam", "gravik_load",
                      Json{{"track", "plugin"},
                           {"file", r->json().get<std::string>()},
                           {"instrument", state.nam_load_instrument}});
  }
  if (auto r = take_reply(ctx.services, "gv_load_nam")) {
    if (r->is_error())
      set_status_error(ctx, r->error_text());
    else if (r->is_value())
      set_status(ctx, "Loaded NAM capture " + reply_text(r->json(), "rig"));
  }
}

void header_tabs(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state) {
  Painter p(ImGui::GetWindowDrawList());
  const float w = max.x - min.x;
  float x = min.x + (w < 800.0f ? 14.0f : 26.0f);
  static constexpr std::string_view kTabs[] = {"Rig", "Capture from a song"};
  ImFont* font = ui_font(ctx);
  for (int i = 0; i < 2; ++i) {
    const std::string_view label = kTabs[i];
    const float lw = font->CalcTextSizeA(11.5f, 1e9f, 0.0f, label.data(), label.data() + label.size()).x;
    const ImVec2 a(x, min.y + 4.0f), b(x + lw + 22.0f, min.y + 28.0f);
    state.note("gv_tab", static_cast<uint32_t>(i), a, b);
    state.texts.push_back(label);
    const Response r = sense_click(widget_id("gv_tab", "plugin", i), a, b);
    const bool selected = state.page_tab == i;
    const uint32_t colour = selected ? gv::kText : r.hovered ? gv::kMid : gv::kDim;
    p.text(font, 11.5f, (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, Align::Center, colour, label);
    if (selected) p.hline(x + 8.0f, b.x - 8.0f, min.y + 27.0f, 1.5f, gv::kAccent);
    if (r.clicked) state.page_tab = static_cast<uint8_t>(i);
    x = b.x + 4.0f;
  }
  p.hline(min.x, max.x, std::round(min.y + 30.0f) + 0.5f, 1.0f, gv::kRule);
}

}  // namespace

std::optional<size_t> gravik_tabs(PanelContext& ctx, ImVec2 min, ImVec2 max, const char* salt,
                                  std::span<const std::string_view> labels, size_t selected) {
  Painter p(ImGui::GetWindowDrawList());
  std::optional<size_t> chosen;
  const float w = (max.x - min.x) / static_cast<float>(std::max<size_t>(labels.size(), 1));
  p.fill_rect(min, max, rgb_word(14, 15, 18), 4.0f);
  for (size_t i = 0; i < labels.size(); ++i) {
    const ImVec2 a(min.x + w * static_cast<float>(i), min.y), b(min.x + w * static_cast<float>(i + 1), max.y);
    const Response r = sense_click(widget_id(salt, "plugin", static_cast<int>(i)), a, b);
    const bool sel = i == selected;
    if (sel || r.hovered) p.fill_rect(a, b, sel ? rgb_word(26, 34, 36) : rgb_word(22, 24, 28), 4.0f);
    p.text(ui_font(ctx), 11.0f, (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, Align::Center,
           sel ? gv::kAccent : gv::kMid, labels[i]);
    if (r.clicked && !sel) chosen = i;
  }
  return chosen;
}

bool gravik_button(PanelContext& ctx, ImVec2 min, ImVec2 max, const char* salt, int key,
                   std::string_view label, bool lit) {
  const Response r = sense_click(widget_id(salt, "plugin", key), min, max);
  Painter p(ImGui::GetWindowDrawList());
  const uint32_t fill = lit ? rgb_word(20, 32, 34) : r.hovered ? rgb_word(30, 34, 40) : rgb_word(20, 22, 26);
  p.fill_rect(min, max, fill, 4.0f);
  p.list()->AddRect(min, max, straight_alpha(lit ? gv::kAccent : gv::kFaint), 4.0f);
  p.text(ui_font(ctx), 11.0f, (min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, Align::Center,
         lit ? gv::kAccent : gv::kText, label);
  return r.clicked;
}

void capture_page(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state, bool compact) {
  Painter p(ImGui::GetWindowDrawList());
  ImFont* font = ui_font(ctx);
  ImFont* heading = ctx.fonts.heading ? ctx.fonts.heading : font;
  const float L = min.x + (compact ? 14.0f : 26.0f), R = max.x - (compact ? 14.0f : 26.0f);
  const float libw = std::clamp((R - L) * 0.32f, 220.0f, 320.0f);
  const float lx = R - libw;
  // Start section.
  float y = min.y + 24.0f;
  p.text(heading, 15.0f, L, y, Align::Left, gv::kText, "Play a captured amp");
  state.texts.push_back("Play a captured amp");
  y += 26.0f;
  p.text(font, 10.5f, L, y, Align::Left, gv::kMid,
         "Any .nam amp, pedal or full-rig capture (Neural Amp Modeler) plays here, with the tone knobs and "
         "cabinet around it.");
  y += 22.0f;
  state.note("gv_load", 0, ImVec2(L, y), ImVec2(L + 150.0f, y + 24.0f));
  state.texts.push_back("Load .nam file\xE2\x80\xA6");
  if (gravik_button(ctx, ImVec2(L, y), ImVec2(L + 150.0f, y + 24.0f), "gv_load", 0,
                    "Load .nam file\xE2\x80\xA6", false))
    pick_nam_capture(ctx, state);
  y += 40.0f;
  if (state.rig.capture_line) p.text(font, 11.0f, L, y, Align::Left, gv::kText, *state.rig.capture_line);

  // Rig library column: the user's rigs, then the starting rigs; a click loads one.
  const float top = min.y + 14.0f;
  p.list()->AddLine(ImVec2(lx - 14.0f, top), ImVec2(lx - 14.0f, max.y - 10.0f), straight_alpha(gv::kRule));
  // Save row: the typed name (or the loaded rig's) saved as a user rig by a background job.
  const ImVec2 sa(R - 56.0f, top), sb(R, top + 22.0f);
  state.note("gv_save", 0, sa, sb);
  ImGui::SetCursorScreenPos(ImVec2(lx, top));
  ImGui::SetNextItemWidth(std::max(R - 74.0f - lx, 10.0f));
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s", state.typed_save_name.c_str());
  const std::string hint = "Save as: " + state.rig.loaded_rig_name;
  if (ImGui::InputTextWithHint("##gv_save_name", hint.c_str(), buf, sizeof buf)) state.typed_save_name = buf;
  p.hline(lx, R - 74.0f, std::round(top + 22.0f) + 0.5f, 1.0f, gv::kRule);
  if (gravik_button(ctx, sa, sb, "gv_save", 0, "Save", false)) {
    const std::string_view name = trim_white_space(state.typed_save_name);
    const std::string chosen = name.empty() ? state.rig.loaded_rig_name : std::string(name);
    spawn_command_job(ctx, "gv_save", "gravik_save", Json{{"track", "plugin"}, {"name", chosen}});
  }
  if (ImGui::IsMouseHoveringRect(sa, sb))
    ImGui::SetTooltip(
        "Keep this rig, with its knob settings, for any project. Saving under an existing name replaces it. "
        "The "
        "record's audio stays with this project.");
  float ry = top + 48.0f;
  if (!state.rig_list) {
    p.text(font, 10.5f, lx, ry, Align::Left, gv::kDim, "Reading rigs\xE2\x80\xA6");
    return;
  }
  ImGui::PushClipRect(ImVec2(lx, top), ImVec2(R, max.y), true);
  bool user_heading = false, start_heading = false;
  for (size_t i = 0; i < state.rig_list->size(); ++i) {
    const RigEntry& e = (*state.rig_list)[i];
    if (e.user && !user_heading) {
      user_heading = true;
      p.text(font, 9.0f, lx, ry, Align::Left, gv::kDim, "YOUR RIGS");
      state.texts.push_back("YOUR RIGS");
      ry += 18.0f;
    }
    if (!e.user && !start_heading) {
      start_heading = true;
      p.text(font, 9.0f, lx, ry, Align::Left, gv::kDim, "STARTING RIGS");
      state.texts.push_back("STARTING RIGS");
      ry += 18.0f;
    }
    const ImVec2 a(lx, ry), b(R, ry + 36.0f);
    state.note("gv_rig_row", static_cast<uint32_t>(i), a, b);
    const Response r = sense_click(widget_id("gv_rig_row", "plugin", static_cast<int>(i)), a, b);
    if (r.hovered) p.fill_rect(a, b, gv::premul(228, 233, 238, 8), 4.0f);
    const bool loaded = e.name == state.rig.loaded_rig_name;
    p.text(font, 12.0f, lx + 6.0f, ry + 11.0f, Align::Left, loaded ? gv::kAccent : gv::kText, e.name);
    p.text(font, 10.0f, lx + 6.0f, ry + 26.0f, Align::Left, gv::kDim, e.subtitle);
    if (e.score) {
      char s[16];
      std::snprintf(s, sizeof s, "%.0f", *e.score);
      p.text(font, 12.0f, R - 6.0f, ry + 11.0f, Align::Right, gv::kMid, s);
    }
    if (r.clicked) load_rig("plugin", ctx, e.name);
    ry += 40.0f;
  }
  ImGui::PopClipRect();
}

void gravik_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  GravikPanelState& state, uint64_t generation) {
  if (snapshot.track != state.track) {
    state.track = snapshot.track;
    state.typed_save_name.clear();
  }
  rig_cache_refresh(state, snapshot, generation);
  state.places.clear();
  state.texts.clear();
  take_replies(ctx, state);
  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(min, max, gv::kBackground);
  header_tabs(ctx, min, max, state);
  const ImVec2 body(min.x, min.y + 31.0f);
  const float w = max.x - min.x;
  if (state.page_tab == 0)
    rig_view(ctx, body, max, state);
  else
    capture_page(ctx, body, max, state, max.y - body.y < 460.0f || w < 800.0f);
}

}  // namespace vq
