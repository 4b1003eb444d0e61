// Wavetable pictures and the wavetable picker of the Yorl editor.
#include "panels/yorl/yorl_wavetable.h"

#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/yorl/user_tables.h"
#include "engine/yorl/yorl_params.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_paint.h"

namespace vq {

namespace {

ImVec2 lo(ImVec4 r) { return ImVec2(r.x, r.y); }
ImVec2 hi(ImVec4 r) { return ImVec2(r.z, r.w); }

constexpr std::string_view kUserAbout = "a table made with synth_wavetable_make, stored with this instrument";
constexpr std::string_view kCategories[13] = {"analog", "sync",     "digital", "spectral", "evolving",
                                              "vocal",  "fm",       "growl",   "metallic", "organ",
                                              "noise",  "chiptune", "user"};

uint32_t mix(uint32_t c, uint8_t r, uint8_t g, uint8_t b, float t) {
  return yorl_toward(c, rgb_word(r, g, b), t);
}

struct FrameGeometry {
  float left, span, baseline, amplitude;
};

FrameGeometry geometry(ImVec4 r, float e) {
  const float W = r.z - r.x, H = r.w - r.y, E = std::pow(std::max(e, 0.0f), 0.8f);
  const float front = r.w - 0.28f * H, back = r.y + 0.2f * H;
  return {r.x + 10.0f + 0.14f * W * E, W - 20.0f - 2.0f * 0.14f * W * E, front + E * (back - front),
          0.2f * H * (1.0f - 0.62f * E)};
}

void frame_points(std::vector<ImVec2>& pts, const FrameGeometry& g, const float* s, float peak) {
  pts.clear();
  for (int j = 0; j < 128; ++j)
    pts.emplace_back(g.left + static_cast<float>(j) * g.span / 127.0f,
                     g.baseline - s[2 * j] / peak * g.amplitude);
}

size_t table_of(const ParamStore& store, size_t osc) {
  const double v = std::round(param_value(store, "osc" + std::to_string(osc + 1) + "_table"));
  return v > 0.0 ? static_cast<size_t>(std::min(v, 162.0)) : 0;
}

float display_scale() { return ImGui::GetIO().DisplayFramebufferScale.x; }

uint64_t with_scale(uint64_t h) {
  return h ^ (static_cast<uint64_t>(std::bit_cast<uint32_t>(display_scale())) << 17);
}

}  // namespace

YorlTableText yorl_table_text(const YorlPanelState& state, size_t table) {
  if (table >= kYorlFactoryTableCount) {
    const size_t slot = std::min<size_t>(table - kYorlFactoryTableCount, 2);
    const auto& user = state.user_tables[slot];
    static constexpr std::string_view kUnnamed[3] = {"User 1", "User 2", "User 3"};
    return {user ? std::string_view(user->name) : kUnnamed[slot], "user", kUserAbout};
  }
  const FactoryTableInfo info = yorl_factory_table_info(table);
  return {info.name, info.category, info.description};
}

std::shared_ptr<const TablePreview> yorl_table_preview_for(YorlPanelState& state, size_t table) {
  if (table < kYorlFactoryTableCount) return yorl_table_preview(table);
  const size_t slot = table - kYorlFactoryTableCount;
  if (slot >= 3 || !state.user_tables[slot]) return yorl_table_preview(0);
  const std::shared_ptr<const UserTable>& user = state.user_tables[slot];
  YorlPanelState::UserPreview& kept = state.user_previews[slot];
  // A new state brings new records; one equal to the last keeps its outline.
  if (kept.table != user) {
    if (!kept.table || !(*kept.table == *user)) {
      kept.preview = std::make_shared<const TablePreview>(yorl_preview_points(yorl_user_table_build(*user)));
      kept.serial = ++state.user_preview_serial;
    }
    kept.table = user;
  }
  return kept.preview;
}

uint64_t yorl_table_picture_key(const YorlPanelState& state, size_t table) {
  if (table < kYorlFactoryTableCount) return table;
  const size_t slot = table - kYorlFactoryTableCount;
  if (slot >= 3 || !state.user_tables[slot]) return 0;  // shows factory table 0
  return table | state.user_previews[slot].serial << 16;
}

void yorl_table_picture(ImDrawList& list, ImVec4 r, const TablePreview& pv, size_t position_frame,
                        uint32_t accent, bool active) {
  const size_t F = std::max<size_t>(pv.frames, 1);
  if (pv.points.size() < F * kPreviewPoints) return;
  float peak = 1e-6f;
  for (float v : pv.points) peak = std::max(peak, std::fabs(v));
  const uint32_t C = active ? accent : hex_word(0x3c6173);
  const float H = r.w - r.y;
  if (F >= 2) {
    const float yh = r.y + 0.2f * H;
    const uint32_t haze = straight_alpha(yorl_alpha(yc::kPale, active ? 11 : 5));
    list.AddRectFilledMultiColor(lo(r), ImVec2(r.z, yh), 0, 0, haze, haze);
    list.AddLine(ImVec2(r.x + 8.0f, yh), ImVec2(r.z - 8.0f, yh),
                 straight_alpha(yorl_alpha(hex_word(0xddeeff), 15)));
  }
  thread_local std::vector<ImVec2> pts;
  const size_t D = std::min<size_t>(F, 22);
  const uint32_t bottom = yorl_alpha(yc::kWell, 249);
  for (size_t ii = D; ii-- > 0;) {
    const size_t k = D > 1 ? (ii * (F - 1) + (D - 1) / 2) / (D - 1) : 0;
    const float e = F > 1 ? static_cast<float>(k) / static_cast<float>(F - 1) : 0.0f;
    frame_points(pts, geometry(r, e), pv.points.data() + kPreviewPoints * k, peak);
    const uint32_t fill = mix(mix(C, 28, 74, 110, 0.55f + 0.4f * e), 4, 12, 16, 0.55f + 0.3f * e);
    paint_curve_fill(&list, pts, r.w - 1.0f, yorl_alpha(fill, 234), bottom);
    const uint32_t line = mix(C, 28, 74, 110, std::min(1.1f * e, 0.9f));
    list.AddPolyline(pts.data(), static_cast<int>(pts.size()),
                     straight_alpha(yorl_alpha(line, static_cast<uint8_t>((0.72f - 0.5f * e) * 255.0f))), 0,
                     1.0f);
  }
  const size_t c = std::min(position_frame, F - 1);
  const FrameGeometry g = geometry(r, F > 1 ? static_cast<float>(c) / static_cast<float>(F - 1) : 0.0f);
  frame_points(pts, g, pv.points.data() + kPreviewPoints * c, peak);
  paint_curve_fill(&list, pts, g.baseline + 1.05f * g.amplitude, yorl_alpha(C, active ? 66 : 25), 0);
  paint_polyline(&list, pts, active ? mix(C, 214, 230, 255, 0.25f) : yc::kDim, 1.8f);
}

void yorl_wavetable_view(PanelContext& ctx, YorlPanelState& state, const YorlLiveView& live, ImVec4 rect,
                         size_t osc, uint32_t accent, bool active) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  p.fill_rect(lo(rect), hi(rect), yc::kWell, 4.0f);
  const size_t table = table_of(ctx.store, osc);
  const auto preview = yorl_table_preview_for(state, table);
  const size_t F = preview ? std::max<size_t>(preview->frames, 1) : 1;
  const std::string pos_name = "osc" + std::to_string(osc + 1) + "_pos";
  const double pos = std::clamp(param_value(ctx.store, pos_name), 0.0, 1.0);
  const auto frame = static_cast<size_t>(std::round(pos * static_cast<double>(F - 1)));
  const ImVec4 inner(rect.x + 1.0f, rect.y + 1.0f, rect.z - 1.0f, rect.w - 1.0f);
  if (preview) {
    const std::string_view name = yorl_table_text(state, table).name;
    YorlHasher h = hash_str_fresh("swell");
    h.bytes(name.data(), name.size()).u8(0xff).u64(yorl_table_picture_key(state, table)).u64(F).u64(frame);
    hash_rect(h, rect);
    hash_tag_i32(h, static_cast<int32_t>(accent)).u64(active ? 1 : 0);
    list->PushClipRect(lo(rect), hi(rect), true);
    yorl_cached_picture(
        ctx, state, list, ui_id_index("swell", osc), with_scale(h.finish()), rect,
        [&](ImDrawList& scratch) { yorl_table_picture(scratch, inner, *preview, frame, accent, active); });
    if (active && live.live && F > 1) {
      const auto row = yorl_param_index(pos_name);
      const double q = row ? yorl_modulated_value(live, *row, pos) : pos;
      if (std::fabs(q - pos) > 0.004) {
        float peak = 1e-6f;
        for (float v : preview->points) peak = std::max(peak, std::fabs(v));
        const float qc = static_cast<float>(std::clamp(q, 0.0, 1.0));
        const float t = qc * static_cast<float>(F - 1);
        const auto k = static_cast<size_t>(std::floor(t));
        const float f = t - static_cast<float>(k);
        const size_t k2 = std::min(k + 1, F - 1);
        thread_local std::vector<ImVec2> pts;
        const FrameGeometry g = geometry(inner, qc);
        pts.clear();
        for (int j = 0; j < 128; ++j) {
          const float a = preview->points[kPreviewPoints * k + 2 * static_cast<size_t>(j)];
          const float b = preview->points[kPreviewPoints * k2 + 2 * static_cast<size_t>(j)];
          pts.emplace_back(g.left + static_cast<float>(j) * g.span / 127.0f,
                           g.baseline - (a + (b - a) * f) / peak * g.amplitude);
        }
        list->AddPolyline(pts.data(), 128, straight_alpha(yorl_alpha(hex_word(0xd9e6ff), 20)), 0, 5.0f);
        list->AddPolyline(pts.data(), 128, straight_alpha(yc::kPale), 0, 1.4f);
      }
    }
    list->PopClipRect();
  }
  paint_outline(p, rect);
}

std::vector<size_t> yorl_table_category_indices(size_t begin, size_t end, std::string_view word) {
  std::vector<size_t> out;
  for (size_t t = begin; t < end; ++t) {
    const std::string_view cat =
        t >= kYorlFactoryTableCount ? std::string_view("user") : yorl_factory_table_info(t).category;
    if (cat == word) out.push_back(t);
  }
  return out;
}

void yorl_wavetable_picker(PanelContext& ctx, YorlPanelState& st, ImVec4 R) {
  Painter p(ImGui::GetWindowDrawList());
  ImFont* font = yorl_ui_font(ctx.fonts);
  const size_t osc = std::min<size_t>(st.picker_osc, 2);
  const uint32_t accent = yc::kOsc[osc];
  const std::string title = "WAVETABLE FOR OSCILLATOR " + std::to_string(osc + 1);
  const ImVec4 in = yorl_card(p, font, R, "01", title, accent);
  const auto close = [&] {
    st.picker_open = false;
    st.picker_scroll = 0.0f;
  };
  const Response done = yorl_chip_tip(ctx, ImVec4(R.z - 82.0f, R.y + 4.0f, R.z - 10.0f, R.y + 26.0f),
                                      "yorl_pclose", "Done", false);
  if (done.clicked) {
    close();
    return;
  }
  ImGuiIO& io = ImGui::GetIO();
  const int esc = ImGui::GetKeyIndex(ImGuiKey_Escape);
  if (!io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper && ImGui::IsKeyPressed(esc, false)) {
    io.KeysDown[esc] = false;
    close();
    return;
  }
  const size_t T = table_of(ctx.store, osc);
  const float W = in.z - in.x;
  const float S = W > 900.0f ? 312.0f : 0.0f;
  const ImVec4 grid(in.x, in.y, in.z - S, in.w);
  const size_t C = std::clamp<size_t>(static_cast<size_t>(std::floor((W - S) / 150.0f)), 3, 13);
  const float w = (W - S - 8.0f) / static_cast<float>(C);
  thread_local std::vector<std::vector<size_t>> members;
  if (members.empty())
    for (std::string_view c : kCategories) members.push_back(yorl_table_category_indices(0, 163, c));
  std::vector<float> row_h((13 + C - 1) / C, 0.0f);
  for (size_t c = 0; c < 13; ++c)
    row_h[c / C] = std::max(row_h[c / C], static_cast<float>(members[c].size()) * 18.0f + 28.0f);
  float content = 0.0f;
  for (float h : row_h) content += h;
  if (ImGui::IsMouseHoveringRect(lo(grid), hi(grid))) st.picker_scroll -= io.MouseWheel * 40.0f;
  st.picker_scroll = std::isnan(st.picker_scroll)
                         ? 0.0f
                         : std::clamp(st.picker_scroll, 0.0f, std::max(content - (grid.w - grid.y), 0.0f));
  std::optional<size_t> hovered, chosen;
  bool close_after = false;
  ImGui::PushClipRect(lo(grid), hi(grid), true);
  for (size_t c = 0; c < 13; ++c) {
    const float bx = grid.x + static_cast<float>(c % C) * w;
    float by = grid.y - st.picker_scroll;
    for (size_t r = 0; r < c / C; ++r) by += row_h[r];
    paint_spaced_text(
        p, font, bx + 6.0f, by + 8.0f, 0,
        [&] {
          std::string u(kCategories[c]);
          for (char& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
          return u;
        }(),
        8.8f, 1.6f, yorl_alpha(accent, 229));
    for (size_t i = 0; i < members[c].size(); ++i) {
      const size_t t = members[c][i];
      const ImVec4 rr(bx, by + 18.0f + 18.0f * static_cast<float>(i), bx + w - 8.0f,
                      by + 35.0f + 18.0f * static_cast<float>(i));
      if (rr.w < grid.y || rr.y > grid.w) continue;
      const Response resp = sense_click(yorl_id("yorl_tab", t), ImVec2(rr.x, std::max(rr.y, grid.y)),
                                        ImVec2(rr.z, std::min(rr.w, grid.w)));
      if (t == T)
        p.fill_rect(lo(rr), hi(rr), yorl_alpha(accent, 45), 3.0f);
      else if (resp.hovered)
        p.fill_rect(lo(rr), hi(rr), yc::kControlHot, 3.0f);
      paint_text_cut(p, font, ImVec2(bx + 6.0f, rr.y), hi(rr), yorl_table_text(st, t).name, 11.0f,
                     t == T ? yc::kBright : yc::kMiddle);
      if (resp.hovered) hovered = t;
      if (resp.clicked) chosen = t;
      if (resp.double_clicked) {
        chosen = t;
        close_after = true;
      }
    }
  }
  ImGui::PopClipRect();
  if (chosen) {
    // The table and the oscillator's on switch go out in one write.
    const std::string n = "osc" + std::to_string(osc + 1);
    apply_json_params(ctx, Json{{n + "_on", 1.0}, {n + "_table", static_cast<double>(*chosen)}},
                      std::nullopt);
  }
  if (close_after) close();
  const size_t V = hovered.value_or(T);
  const YorlTableText text = yorl_table_text(st, V);
  if (S > 0.0f) {
    const ImVec4 well(in.z - 300.0f, in.y, in.z, in.y + 170.0f);
    paint_well(p, well);
    const auto preview = yorl_table_preview_for(st, V);
    const size_t F = preview ? std::max<size_t>(preview->frames, 1) : 1;
    if (preview) {
      YorlHasher h = hash_str_fresh("pickview");
      h.u64(yorl_table_picture_key(st, V)).u64(F);
      hash_rect(h, well);
      hash_tag_i32(h, static_cast<int32_t>(accent));
      const ImVec4 pic(well.x + 1.0f, well.y + 1.0f, well.z - 1.0f, well.w - 1.0f);
      yorl_cached_picture(
          ctx, st, p.list(), ui_id_index("pickview", 0), with_scale(h.finish()), well,
          [&](ImDrawList& scratch) { yorl_table_picture(scratch, pic, *preview, 0, accent, true); });
    }
    paint_outline(p, well);
    p.text(font, 15.0f, in.z - 300.0f, well.w + 18.0f, Align::Left, yc::kBright, text.name);
    std::string cat(text.category);
    for (char& ch : cat) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    paint_spaced_text(p, font, in.z - 300.0f, well.w + 38.0f, 0,
                      cat + "  \xC2\xB7  " + std::to_string(F) + " FRAMES", 8.8f, 1.6f,
                      with_alpha(accent, 0.9f));
    p.list()->AddText(font, 11.5f, ImVec2(in.z - 300.0f, well.w + 52.0f), straight_alpha(yc::kMiddle),
                      text.about.data(), text.about.data() + text.about.size(), 300.0f);
  } else {
    paint_text_cut(p, font, ImVec2(R.x + 330.0f, R.y + 4.0f), ImVec2(R.z - 92.0f, R.y + 26.0f), text.about,
                   11.0f, yc::kMiddle);
  }
}

}  // namespace vq
