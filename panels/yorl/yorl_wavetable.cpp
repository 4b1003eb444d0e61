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
#include "panels/yorl/yorl_style.h"

namespace vq {

namespace {

using namespace yorl_style;             // the family's shared figures
using namespace yorl_style::wavetable;  // the tables' colours and figures

// Rectangles travel as ImVec4 with x, y as the top-left corner and z, w as the bottom-right one,
// not as a width and height.
ImVec2 lo(ImVec4 r) { return ImVec2(r.x, r.y); }
ImVec2 hi(ImVec4 r) { return ImVec2(r.z, r.w); }

constexpr std::string_view kUserAbout = "a table made with synth_wavetable_make, stored with this instrument";
// The order here is the order of the picker's columns, and each word must match a table's category
// string exactly, since tables are sorted into columns by plain comparison. The picker repeats the
// count 13 as a literal, so a new category means changing both.
constexpr std::string_view kCategories[13] = {"analog", "sync",     "digital", "spectral", "evolving",
                                              "vocal",  "fm",       "growl",   "metallic", "organ",
                                              "noise",  "chiptune", "user"};

// Where one frame's curve sits on screen: its left end, its width, the y of a zero sample, and the
// height in pixels of a sample at the peak.
struct FrameGeometry {
  float left, span, baseline, amplitude;
};

// Places a frame by its depth e, from 0 at the front to 1 at the back. The left edge moves in by
// kSlant * W * E while the span loses twice that, so both sides close in equally as the baseline
// climbs and the amplitude shrinks. A negative e is held at 0, because pow of a negative base with
// a fractional exponent gives NaN.
FrameGeometry geometry(ImVec4 r, float e) {
  const float W = r.z - r.x, H = r.w - r.y, E = std::pow(std::max(e, 0.0f), kDepthEase);
  const float front = r.w - kFrontRise * H, back = r.y + kBackDrop * H;
  return {r.x + kSideInset + kSlant * W * E, W - kSidesTrim - 2.0f * kSlant * W * E,
          front + E * (back - front), kAmplitude * H * (1.0f - kDepthShrink * E)};
}

// Replaces pts with 128 points, taking every second value of s, so s must hold at least 255
// floats. Dividing j by 127 puts the last point exactly on the right end. Samples are subtracted
// because screen y grows downwards, and peak must not be zero.
void frame_points(std::vector<ImVec2>& pts, const FrameGeometry& g, const float* s, float peak) {
  pts.clear();
  for (int j = 0; j < 128; ++j)
    pts.emplace_back(g.left + static_cast<float>(j) * g.span / 127.0f,
                     g.baseline - s[2 * j] / peak * g.amplitude);
}

// Turns the stored parameter into a table index: osc counts from 0 but parameter names from 1, so
// osc 0 reads "osc1_table". Negative values and NaN both fail the test and give 0, and 162 is the
// last index the picker lists.
size_t table_of(const ParamStore& store, size_t osc) {
  const double v = std::round(param_value(store, "osc" + std::to_string(osc + 1) + "_table"));
  return v > 0.0 ? static_cast<size_t>(std::min(v, 162.0)) : 0;
}

float display_scale() { return ImGui::GetIO().DisplayFramebufferScale.x; }

// Mixes the framebuffer scale into a picture's key, so that moving to a display with another scale
// asks for a new picture instead of reusing one made at the old scale.
uint64_t with_scale(uint64_t h) {
  return h ^ (static_cast<uint64_t>(std::bit_cast<uint32_t>(display_scale())) << 17);
}

}  // namespace

YorlTableText yorl_table_text(const YorlPanelState& state, size_t table) {
  if (table >= kYorlFactoryTableCount) {
    // Holds the slot inside the three user entries whatever index comes in. An empty slot still
    // gets a placeholder name, so the picker can list it.
    const size_t slot = std::min<size_t>(table - kYorlFactoryTableCount, 2);
    const auto& user = state.user_tables[slot];
    static constexpr std::string_view kUnnamed[3] = {"User 1", "User 2", "User 3"};
    return {user ? std::string_view(user->name) : kUnnamed[slot], "user", kUserAbout};
  }
  const FactoryTableInfo info = yorl_factory_table_info(table);
  return {info.name, info.category, info.description};
}

// Returns the outline to draw for a table, and for a user table also refreshes the kept preview
// and its serial. Call it before yorl_table_picture_key, which reads that serial. Indices past the
// slots and empty slots fall back to factory table 0.
std::shared_ptr<const TablePreview> yorl_table_preview_for(YorlPanelState& state, size_t table) {
  if (table < kYorlFactoryTableCount) return yorl_table_preview(table);
  const size_t slot = table - kYorlFactoryTableCount;
  if (slot >= 3 || !state.user_tables[slot]) return yorl_table_preview(0);
  const std::shared_ptr<const UserTable>& user = state.user_tables[slot];
  YorlPanelState::UserPreview& kept = state.user_previews[slot];
  // A new state brings new records; one equal to the last keeps its outline.
  if (kept.table != user) {
    // The pointer test above is cheap, and the comparison by value runs when the pointer has
    // changed. Only different content rebuilds the outline and takes a new serial, so an equal
    // record under a new pointer keeps its cached picture.
    if (!kept.table || !(*kept.table == *user)) {
      kept.preview = std::make_shared<const TablePreview>(yorl_preview_points(yorl_user_table_build(*user)));
      kept.serial = ++state.user_preview_serial;
    }
    // Stored even when the content was equal, so the next call stops at the pointer test.
    kept.table = user;
  }
  return kept.preview;
}

uint64_t yorl_table_picture_key(const YorlPanelState& state, size_t table) {
  if (table < kYorlFactoryTableCount) return table;
  const size_t slot = table - kYorlFactoryTableCount;
  if (slot >= 3 || !state.user_tables[slot]) return 0;  // shows factory table 0
  // The serial sits above the low 16 bits, which hold the table index: table 161 with serial 3
  // gives 3 * 65536 + 161 = 196769. An edited user table thus gets a new key although its index
  // stays the same.
  return table | state.user_previews[slot].serial << 16;
}

void yorl_table_picture(ImDrawList& list, ImVec4 r, const TablePreview& pv, size_t position_frame,
                        uint32_t accent, bool active) {
  const size_t F = std::max<size_t>(pv.frames, 1);
  // Each frame takes kPreviewPoints floats, so a shorter buffer draws nothing rather than being
  // read past its end.
  if (pv.points.size() < F * kPreviewPoints) return;
  // One peak serves all frames, which keeps their relative heights. The small starting value
  // prevents a division by zero for a silent table.
  float peak = 1e-6f;
  for (float v : pv.points) peak = std::max(peak, std::fabs(v));
  const uint32_t C = active ? accent : kInactive;
  const float H = r.w - r.y;
  if (F >= 2) {
    const float yh = r.y + kBackDrop * H;
    const uint32_t haze = straight_alpha(yorl_alpha(yc::kPale, active ? 11 : 5));
    // The two zero colours are the top corners, so the haze fades in from nothing at the top to
    // full strength at the horizon line.
    list.AddRectFilledMultiColor(lo(r), ImVec2(r.z, yh), 0, 0, haze, haze);
    list.AddLine(ImVec2(r.x + kHorizonInset, yh), ImVec2(r.z - kHorizonInset, yh),
                 straight_alpha(yorl_alpha(kHorizon, 15)));
  }
  thread_local std::vector<ImVec2> pts;
  const size_t D = std::min<size_t>(F, kFramesDrawn);
  const uint32_t bottom = yorl_alpha(yc::kWell, 249);
  // Runs from the farthest frame to the nearest, so that each nearly opaque fill covers the curves
  // behind it. The decrement sits inside the test because ii is unsigned and could not go below 0.
  for (size_t ii = D; ii-- > 0;) {
    // Spreads D picks evenly over F frames, rounding to the nearest and including both ends. With
    // F = 10 and D = 5 the picks are 0, 2, 5, 7 and 9; with F equal to D, each frame is its own
    // pick. A single frame would divide by zero, hence the test.
    const size_t k = D > 1 ? (ii * (F - 1) + (D - 1) / 2) / (D - 1) : 0;
    const float e = F > 1 ? static_cast<float>(k) / static_cast<float>(F - 1) : 0.0f;
    frame_points(pts, geometry(r, e), pv.points.data() + kPreviewPoints * k, peak);
    const uint32_t fill = yorl_toward(yorl_toward(C, kDepthTint, kFarTint + kFarTintDepth * e), kWellTint,
                                      kWellTintShare + kWellTintDepth * e);
    paint_curve_fill(&list, pts, r.w - kFillInset, yorl_alpha(fill, 234), bottom);
    const uint32_t line = yorl_toward(C, kDepthTint, std::min(kLineTintDepth * e, kLineTintMost));
    // The alpha expression must stay within 0 to 255 over the whole range of e, as converting a
    // float outside that range to uint8_t is undefined.
    list.AddPolyline(
        pts.data(), static_cast<int>(pts.size()),
        straight_alpha(yorl_alpha(line, static_cast<uint8_t>((kLineAlpha - kLineAlphaDepth * e) * 255.0f))),
        0, kFrameLine);
  }
  // The frame at the current position is drawn last, over the others, but at its own depth. It
  // need not be among the picks above: frame 2 of 5 sits at depth 0.5.
  const size_t c = std::min(position_frame, F - 1);
  const FrameGeometry g = geometry(r, F > 1 ? static_cast<float>(c) / static_cast<float>(F - 1) : 0.0f);
  frame_points(pts, g, pv.points.data() + kPreviewPoints * c, peak);
  paint_curve_fill(&list, pts, g.baseline + kFrontFillDepth * g.amplitude, yorl_alpha(C, active ? 66 : 25),
                   0);
  paint_polyline(&list, pts, active ? yorl_toward(C, kFrontTint, kFrontTintShare) : yc::kDim, kFrontLine);
}

void yorl_wavetable_view(PanelContext& ctx, YorlPanelState& state, const YorlLiveView& live, ImVec4 rect,
                         size_t osc, uint32_t accent, bool active) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  p.fill_rect(lo(rect), hi(rect), yc::kWell, kWellRounding);
  const size_t table = table_of(ctx.store, osc);
  const auto preview = yorl_table_preview_for(state, table);
  const size_t F = preview ? std::max<size_t>(preview->frames, 1) : 1;
  const std::string pos_name = "osc" + std::to_string(osc + 1) + "_pos";
  const double pos = std::clamp(param_value(ctx.store, pos_name), 0.0, 1.0);
  // Rounds to the nearest whole frame: 0.5 over 64 frames is 31.5, which gives frame 32.
  const auto frame = static_cast<size_t>(std::round(pos * static_cast<double>(F - 1)));
  const ImVec4 inner(rect.x + kInnerInset, rect.y + kInnerInset, rect.z - kInnerInset, rect.w - kInnerInset);
  if (preview) {
    const std::string_view name = yorl_table_text(state, table).name;
    YorlHasher h = hash_str_fresh("swell");
    // The key has to cover everything the drawing lambda depends on, or an old picture would stay
    // up after a change. The 0xff byte, which valid UTF-8 does not contain, marks where the
    // variable-length name ends.
    h.bytes(name.data(), name.size()).u8(0xff).u64(yorl_table_picture_key(state, table)).u64(F).u64(frame);
    hash_rect(h, rect);
    hash_tag_i32(h, static_cast<int32_t>(accent)).u64(active ? 1 : 0);
    list->PushClipRect(lo(rect), hi(rect), true);
    yorl_cached_picture(
        ctx, state, list, ui_id_index("swell", osc), with_scale(h.finish()), rect,
        [&](ImDrawList& scratch) { yorl_table_picture(scratch, inner, *preview, frame, accent, active); });
    // The modulated curve is drawn straight to the window list, outside the cached picture, so a
    // moving position does not force the stack of frames to be redrawn.
    if (active && live.live && F > 1) {
      const auto row = yorl_param_index(pos_name);
      const double q = row ? yorl_modulated_value(live, *row, pos) : pos;
      // Without a parameter index q equals pos, so no live curve appears. A NaN also fails this
      // test, and so does a shift too small to be worth showing.
      if (std::fabs(q - pos) > 0.004) {
        float peak = 1e-6f;
        for (float v : preview->points) peak = std::max(peak, std::fabs(v));
        const float qc = static_cast<float>(std::clamp(q, 0.0, 1.0));
        // Blends two neighbouring frames. With 5 frames and qc = 0.6, t is 2.4, so the curve is
        // 60% frame 2 and 40% frame 3. At qc = 1, k is already the last frame and k2 is held there
        // too.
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
        // The wide faint stroke goes down first so the thin bright line lies on top of it.
        list->AddPolyline(pts.data(), 128, straight_alpha(yorl_alpha(kLiveGlow, 20)), 0, kLiveGlowWidth);
        list->AddPolyline(pts.data(), 128, straight_alpha(yc::kPale), 0, kLiveLine);
      }
    }
    list->PopClipRect();
  }
  paint_outline(p, rect);
}

// Scans the half-open range from begin to end and returns matches in rising index order. Indices
// from kYorlFactoryTableCount up count as "user" without a lookup, whether or not their slot is
// filled.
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
  // Resetting the scroll makes the next opening start at the top of the list.
  const auto close = [&] {
    st.picker_open = false;
    st.picker_scroll = 0.0f;
  };
  const Response done =
      yorl_chip_tip(ctx, ImVec4(R.z - kDoneLeft, R.y + kTopTop, R.z - kDoneRight, R.y + kTopBottom),
                    "yorl_pclose", "Done", false);
  if (done.clicked) {
    close();
    return;
  }
  ImGuiIO& io = ImGui::GetIO();
  const int esc = ImGui::GetKeyIndex(ImGuiKey_Escape);
  // Only a plain Escape closes the picker, and a held key does not repeat. Clearing KeysDown makes
  // the key read as up for code that checks it later in this frame.
  if (!io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper && ImGui::IsKeyPressed(esc, false)) {
    io.KeysDown[esc] = false;
    close();
    return;
  }
  const size_t T = table_of(ctx.store, osc);
  const float W = in.z - in.x;
  // A narrow card gets no detail column: S becomes 0, the grid takes the full width, and the
  // description goes into the title row instead.
  const float S = W > kDetailFrom ? kDetailWidth : 0.0f;
  const ImVec4 grid(in.x, in.y, in.z - S, in.w);
  const size_t C = std::clamp<size_t>(static_cast<size_t>(std::floor((W - S) / kColumnLeast)), 3, 13);
  const float w = (W - S - kGridTrim) / static_cast<float>(C);
  // Built once per thread and kept, since a table's category follows from its index. Names are
  // looked up again on every draw, so a renamed user table shows correctly.
  thread_local std::vector<std::vector<size_t>> members;
  if (members.empty())
    for (std::string_view c : kCategories) members.push_back(yorl_table_category_indices(0, 163, c));
  // Rounds up to whole rows: 13 categories in 5 columns need 17 / 5 = 3 rows. Category 7 then
  // falls in row 1, column 2, and each row is as tall as its longest category.
  std::vector<float> row_h((13 + C - 1) / C, 0.0f);
  for (size_t c = 0; c < 13; ++c)
    row_h[c / C] = std::max(row_h[c / C], static_cast<float>(members[c].size()) * kRowPitch + kHeading);
  float content = 0.0f;
  for (float h : row_h) content += h;
  if (ImGui::IsMouseHoveringRect(lo(grid), hi(grid))) st.picker_scroll -= io.MouseWheel * kWheelStep;
  // clamp would let a NaN through and it would persist from frame to frame, so it is reset here.
  // The upper limit is the overflow: content of 900 in a grid 600 high scrolls by up to 300, and
  // content that fits does not scroll.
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
        p, font, bx + kColumnInset, by + kHeadingY, 0,
        [&] {
          std::string u(kCategories[c]);
          for (char& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
          return u;
        }(),
        kCaptionSize, kCaptionSpacing, yorl_alpha(accent, 229));
    for (size_t i = 0; i < members[c].size(); ++i) {
      const size_t t = members[c][i];
      const ImVec4 rr(bx, by + kFirstRowTop + kRowPitch * static_cast<float>(i), bx + w - kColumnGap,
                      by + kFirstRowBottom + kRowPitch * static_cast<float>(i));
      if (rr.w < grid.y || rr.y > grid.w) continue;
      // The click area is cut to the grid, because the clip rectangle hides the rest of a
      // half-scrolled row but does not shrink the area passed here.
      const Response resp = sense_click(yorl_id("yorl_tab", t), ImVec2(rr.x, std::max(rr.y, grid.y)),
                                        ImVec2(rr.z, std::min(rr.w, grid.w)));
      if (t == T)
        p.fill_rect(lo(rr), hi(rr), yorl_alpha(accent, 45), kRowRounding);
      else if (resp.hovered)
        p.fill_rect(lo(rr), hi(rr), yc::kControlHot, kRowRounding);
      paint_text_cut(p, font, ImVec2(bx + kColumnInset, rr.y), hi(rr), yorl_table_text(st, t).name,
                     kRowTextSize, t == T ? yc::kBright : yc::kMiddle);
      if (resp.hovered) hovered = t;
      if (resp.clicked) chosen = t;
      // Closing waits until after the loop and the parameter write, so a double click both applies
      // the table and closes the picker.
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
  // Hovering previews a table in the detail area without writing any parameter; with nothing
  // hovered, the current table is shown.
  const size_t V = hovered.value_or(T);
  const YorlTableText text = yorl_table_text(st, V);
  if (S > 0.0f) {
    const ImVec4 well(in.z - kDetailColumn, in.y, in.z, in.y + kPictureHeight);
    paint_well(p, well);
    const auto preview = yorl_table_preview_for(st, V);
    const size_t F = preview ? std::max<size_t>(preview->frames, 1) : 1;
    if (preview) {
      YorlHasher h = hash_str_fresh("pickview");
      // The frame position and the active flag are fixed at 0 and true for this picture, so they
      // are left out of the key.
      h.u64(yorl_table_picture_key(st, V)).u64(F);
      hash_rect(h, well);
      hash_tag_i32(h, static_cast<int32_t>(accent));
      const ImVec4 pic(well.x + kInnerInset, well.y + kInnerInset, well.z - kInnerInset,
                       well.w - kInnerInset);
      yorl_cached_picture(
          ctx, st, p.list(), ui_id_index("pickview", 0), with_scale(h.finish()), well,
          [&](ImDrawList& scratch) { yorl_table_picture(scratch, pic, *preview, 0, accent, true); });
    }
    paint_outline(p, well);
    p.text(font, kNameSize, in.z - kDetailColumn, well.w + kNameDrop, Align::Left, yc::kBright, text.name);
    std::string cat(text.category);
    for (char& ch : cat) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    paint_spaced_text(p, font, in.z - kDetailColumn, well.w + kCategoryDrop, 0,
                      cat + "  \xC2\xB7  " + std::to_string(F) + " FRAMES", kCaptionSize, kCaptionSpacing,
                      with_alpha(accent, kCategoryAlpha));
    // The end pointer is passed explicitly, so the text need not end in a null byte. The last
    // argument wraps it to the column's width.
    p.list()->AddText(font, kAboutSize, ImVec2(in.z - kDetailColumn, well.w + kAboutDrop),
                      straight_alpha(yc::kMiddle), text.about.data(), text.about.data() + text.about.size(),
                      kDetailColumn);
  } else {
    paint_text_cut(p, font, ImVec2(R.x + kAboutLeft, R.y + kTopTop),
                   ImVec2(R.z - kAboutRight, R.y + kTopBottom), text.about, kNarrowAboutSize, yc::kMiddle);
  }
}

}  // namespace vq
