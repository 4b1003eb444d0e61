// The Moravel envelope editor: the ADSR curve on a cube-root time scale with its gradient fill, the live
// level tick, the value texts, the LOOP lamp and three drag handles (attack; decay and sustain; release).
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "panels/graph/graph.h"
#include "panels/moravel/moravel_panel.h"
#include "panels/moravel/moravel_pictures.h"
#include "panels/moravel/moravel_style.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/value_text.h"

namespace vq {

using namespace moravel;                  // the page's colours and helpers
using namespace moravel_style::envelope;  // the editor's colours and figures

namespace {

// The curve's point total: 1 start point, 16 for the attack, 20 for the decay and 21 for the
// release, which makes 58. The array and the polyline both take this count, so a change to a loop
// bound below must change it too.
constexpr int kCurvePoints = 58;

// The time scale of the plot when a handle's drag began. The drag itself changes the segment widths, so
// a scale read anew each frame would run ahead of the pointer and depend on the frame rate.
struct EnvDragScale {
  // `wp` is the plot's width in pixels and `total` the sum of the segment widths in cube-root
  // units, so `total / wp` turns pointer pixels into time scale.
  float wp = 0.0f, total = 0.0f;
};

// The time drag: cube root of the time over 10 s, moved by the pointer's travel across the plot.
DragMap time_map(const ParamSpec& row, const ParamSpec* own, float wp, float total) {
  // Measures the whole travel since the press and ignores the vertical delta it is handed, so
  // `start` has to be the value the drag began with, not the live one.
  return [row, own, wp, total](double start, float, bool fine) {
    const ImGuiIO& io = ImGui::GetIO();
    const double dx = io.MousePos.x - io.MouseClickedPos[0].x;
    // With `total` 2, a start of 1250 ms sits at 0.5; a drag of a tenth of the plot adds 0.2, and
    // 0.7 cubed gives 3430 ms. A fine drag adds 0.05 instead, for about 1664 ms.
    const double u =
        std::clamp(std::cbrt(std::max(start, 0.0) / 10000.0) +
                       dx / static_cast<double>(wp) * static_cast<double>(total) / (fine ? 4.0 : 1.0),
                   0.0, 1.0);
    // Snapping comes after the row's range and may step over its edge, so the catalogue's own
    // range, where there is one, is applied last.
    double v = std::clamp(u * u * u * 10000.0, row.min, row.max);
    v = snap_to_step(UnitKind::Ms, v);
    return own ? std::clamp(v, own->min, own->max) : v;
  };
}

// Maps vertical travel to a level from 0 to 1, one plot height being the full range. Screen y
// grows downwards, hence the minus: with `h` 80, moving up 20 pixels adds 0.25, or 0.0625 when
// fine.
DragMap level_map(const ParamStore& store, std::string_view name, float h) {
  const ParamSpec* own = catalog_param(store, name);
  return [own, h](double start, float dy, bool fine) {
    double v =
        std::clamp(start - static_cast<double>(dy) / (static_cast<double>(h) * (fine ? 4.0 : 1.0)), 0.0, 1.0);
    v = snap_to_step(UnitKind::Percent, v);
    return own ? std::clamp(v, own->min, own->max) : v;
  };
}

// One parameter's share of a handle's drag, under its own record.
double drag_part(PanelContext& ctx, const Response& r, std::string_view name, double live,
                 const DragMap& map) {
  // The middle handle drives two parameters from one response. Hashing the name with the handle's
  // id as seed gives each its own drag record, so the start value of one cannot replace the
  // other's.
  Response part = r;
  part.id = ImHashStr(name.data(), name.size(), r.id);
  if (r.drag_started) begin_gesture(ctx, name);
  // The map goes along only while dragging or on release; otherwise an empty one does.
  return knob_drag_cycle(ctx, name, part, live, (r.dragged || r.drag_stopped) ? map : DragMap());
}

}  // namespace

// Draws one envelope and edits it in place. `prefix` picks the parameters ("aenv" gives
// "aenv_attack_ms") and also seeds the ids, so two editors on a page need different ones. `state`
// may be null; it only receives the handle rectangles.
void moravel_env_editor(PanelContext& ctx, Painter& p, ImVec4 rect, const DeviceSnapshot& snapshot,
                        std::string_view prefix, std::string_view title, uint32_t accent, float level,
                        MoravelPanelState* state) {
  const float x0 = rect.x, y0 = rect.y, x1 = rect.z, y1 = rect.w;
  // The longest suffix, "_release_ms", takes 11 characters and the terminator one, which leaves 20
  // for the prefix before a name is cut short.
  char names[5][32];
  static constexpr const char* kSuffix[5] = {"_attack_ms", "_decay_ms", "_sustain", "_release_ms", "_loop"};
  for (int i = 0; i < 5; ++i)
    std::snprintf(names[i], sizeof names[i], "%.*s%s", static_cast<int>(prefix.size()), prefix.data(),
                  kSuffix[i]);
  const auto A = static_cast<float>(param_value(ctx.store, names[0]));
  const auto D = static_cast<float>(param_value(ctx.store, names[1]));
  const auto S = static_cast<float>(param_value(ctx.store, names[2]));
  const auto R = static_cast<float>(param_value(ctx.store, names[3]));
  const float L = x0 + kPlotInset, wp = (x1 - kTextColumn) - x0 - kPlotInsets, B = y1 - kPlotInset,
              H = B - (y0 + kPlotTop);
  // Cube roots keep short times visible: 10 ms is 0.1 wide and 10 s is 1.0. Sustain has no
  // duration, so it gets a fixed width.
  const float wa = std::cbrt(std::max(A, 0.0f) / 10000.0f), wd = std::cbrt(std::max(D, 0.0f) / 10000.0f),
              wr = std::cbrt(std::max(R, 0.0f) / 10000.0f), total = wa + wd + kSustainWidth + wr;
  // Dividing by `total` makes the envelope fill the plot whatever its times are, so a longer
  // attack narrows the other segments.
  const auto X = [&](float u) { return L + u / total * wp; };
  const auto Y = [&](float v) { return B - v * H; };
  std::array<ImVec2, kCurvePoints> pts;
  int n = 0;
  pts[n++] = ImVec2(L, B);
  for (int i = 1; i <= 16; ++i) {
    const float u = static_cast<float>(i) / 16.0f;
    // The rise aims above full level and is cut off at 1, so it arrives with a slope instead of
    // creeping up to the top.
    pts[n++] = ImVec2(X(u * wa), Y(std::min(kAttackOvershoot * (1.0f - std::exp(-kAttackRate * u)), 1.0f)));
  }
  // Starts at 1 because the attack's last point already stands at the decay's beginning.
  for (int j = 1; j <= 20; ++j) {
    const float z = static_cast<float>(j) / 20.0f;
    pts[n++] = ImVec2(X(wa + z * wd), Y(S + (1 - S) * std::exp(-kFallRate * z)));
  }
  // Starts at 0, unlike the decay: the line from the decay's last point to this first one draws
  // the sustain.
  for (int k = 0; k <= 20; ++k) {
    const float z = static_cast<float>(k) / 20.0f;
    pts[n++] = ImVec2(X(wa + wd + kSustainWidth + z * wr), Y(S * std::exp(-kFallRate * z)));
  }
  ImDrawList* dl = p.list();
  // Clamped before the cast, since a float outside the byte's range has no defined conversion.
  const auto top =
      static_cast<uint8_t>(std::clamp(kFillTopShare * level + kFillTopLeast, 0.0f, 1.0f) * 255.0f);
  ImFont* mono = mono_font(ctx.fonts, kTextSize);
  // The plot (its fill follows the level), then the live tick and the handles, then frame and texts.
  moravel_pictured(ImHashStr(prefix.data(), prefix.size()), [&] {
    Painter q(ImGui::GetWindowDrawList());
    q.fill_rect(ImVec2(x0, y0), ImVec2(x1 - kTextColumn, y1), kWell, kRounding);
    fill_under_curve(q, pts, B, faded(accent, top), faded(accent, kFillBottomFade));
    q.list()->AddPolyline(pts.data(), kCurvePoints, straight_alpha(accent), 0, kCurveWidth);
    q.text(font_or(ctx.fonts.label), kTextSize, x0 + kPlotInset, y0 + kTitleDrop, Align::Left, kDim, title);
  });
  // Only defined here; it runs after the handles so that it is drawn over them.
  const auto frame_and_texts = [&] {
    Painter q(ImGui::GetWindowDrawList());
    q.list()->AddRect(ImVec2(x0 + 0.5f, y0 + 0.5f), ImVec2(x1 - kTextColumn - 0.5f, y1 - 0.5f),
                      straight_alpha(kFrame), kRounding, 0, kLineWidth);
    for (int i = 0; i < 4; ++i) {
      char t[48];
      if (i == 2) {
        std::snprintf(t, sizeof t, "S %.0f%%", static_cast<double>(S) * 100.0);
      } else {
        const std::string v = moravel_format_value(*moravel_row(names[i == 3 ? 3 : i]), i == 0   ? A
                                                                                        : i == 1 ? D
                                                                                                 : R);
        std::snprintf(t, sizeof t, "%s %s", i == 0 ? "A" : i == 1 ? "D" : "R", v.c_str());
      }
      q.text(mono, kTextSize, x1 - kFiguresLeft, y0 + kPlotInset + kFigurePitch * static_cast<float>(i),
             Align::Left, kDim, t);
    }
  };
  if (level > 0.001f)
    moravel_live([&] {
      dl->PathLineTo(ImVec2(x0 + kTickFrom, Y(level)));
      dl->PathLineTo(ImVec2(x0 + kTickTo, Y(level)));
      dl->PathStroke(straight_alpha(accent), 0, kTickWidth);
    });

  // The handles stand at the end of the attack, at the end of the decay on the sustain level, and
  // at the plot's right edge, where the release ends.
  const ImVec2 spots[3] = {ImVec2(X(wa), B - H), ImVec2(X(wa + wd), B - S * H), ImVec2(L + wp, B)};
  // Indices into `names`; 2, the sustain, is left out because it has no time and moves with the
  // middle handle.
  const int time_of[3] = {0, 1, 3};
  ImGui::PushID(prefix.data(), prefix.data() + prefix.size());
  for (int h = 0; h < 3; ++h) {
    const ImVec2 c = spots[h];
    const std::string_view time = names[time_of[h]];
    const ParamSpec* row = moravel_row(time);
    if (!row) continue;
    const Response r = sense_drag(ImGui::GetID(reinterpret_cast<void*>(static_cast<intptr_t>(h))),
                                  ImVec2(c.x - kHandleGrab, c.y - kHandleGrab),
                                  ImVec2(c.x + kHandleGrab, c.y + kHandleGrab));
    // The "aenv" editor fills slots 3 to 5, any other prefix 0 to 2.
    if (state) state->env_handles[static_cast<size_t>(h + (prefix == "aenv" ? 3 : 0))] = {r.min, r.max};
    moravel_param_menus(ctx, r, time, h == 1 ? std::string_view(names[2]) : std::string_view());
    if (r.drag_started) memory_set(r.id, EnvDragScale{wp, total});
    const EnvDragScale* scale = memory_get<EnvDragScale>(r.id);
    // Copied out before the record is removed below. The record outlives the release frame, so the
    // last mapped value still uses the scale the drag began with.
    const EnvDragScale now = scale ? *scale : EnvDragScale{wp, total};
    if (scale && !(r.dragged || r.drag_stopped)) memory_remove<EnvDragScale>(r.id);
    const double tv = param_value(ctx.store, time);
    const double shown =
        drag_part(ctx, r, time, tv, time_map(*row, catalog_param(ctx.store, time), now.wp, now.total));
    // The same drag sets the decay sideways and the sustain up and down. `H` needs no frozen copy,
    // as it depends on the rectangle and not on the values.
    if (h == 1)
      drag_part(ctx, r, names[2], param_value(ctx.store, names[2]), level_map(ctx.store, names[2], H));
    // Resets the handle's time only; on the middle handle the sustain stays as it is.
    if (r.double_clicked) moravel_set_param(ctx, time, row->def);
    const bool hot = r.hovered || r.dragged;
    moravel_pictured(r.id, [&] {
      ImDrawList* hl = ImGui::GetWindowDrawList();
      hl->AddCircleFilled(c, hot ? kHandleHot : kHandle, straight_alpha(hot ? kWhite : accent));
      hl->AddCircle(c, hot ? kHandleHot : kHandle, straight_alpha(kHandleEdge), 0, kLineWidth);
    });
    if (hot) {
      const std::string text = moravel_format_value(*row, shown);
      // The attack handle sits at the top of the plot, so its text is held below the upper edge.
      p.text(mono_font(ctx.fonts, kTextSize), kTextSize, c.x, std::max(c.y - kValueRise, y0 + kPlotInset),
             Align::Center, kText, text);
    }
  }
  ImGui::PopID();
  // Seeded with the prefix hash, which alone is already the plot picture's id.
  moravel_pictured(ImHashStr("texts", 0, ImHashStr(prefix.data(), prefix.size())), frame_and_texts);
  if (y1 > y0 + kLoopFrom)
    moravel_lamp(ctx, ImVec2(x1 - kFiguresLeft, y0 + kLoopTop), ImVec2(x1, y0 + kLoopBottom), snapshot,
                 names[4], "LOOP", accent);
}

}  // namespace vq
