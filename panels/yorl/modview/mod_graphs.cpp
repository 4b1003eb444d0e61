// The envelope and LFO graphs of the MOD page (and the synth page): cached curves, the live level,
// the envelope's handles and the LFO's step handles.
#include <array>
#include <bit>
#include <cmath>
#include <span>

#include "engine/yorl/lfo.h"
#include "engine/yorl/value_texts.h"
#include "engine/yorl/yorl_params.h"
#include "panels/draw/painter.h"
#include "panels/param/access.h"
#include "panels/yorl/fxview/fx_preview.h"
#include "panels/yorl/modview/mod_page.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_style.h"
#include "panels/yorl/yorl_widgets.h"

namespace vq {
namespace {

using namespace yorl_style;              // the family's shared figures
using namespace yorl_style::mod_graphs;  // the graphs' colours and figures

// Turns envelope and LFO parameters into curves, paints them through a picture cache and lays drag
// handles over them. The envelope path runs from eight values to an EnvShape, whose corner
// positions place both the curve and its handles, so the two stay aligned. The LFO path samples
// one shape function over two cycles. The cached picture is keyed by a hash of the rect and the
// values it is drawn from, while live levels and handles are painted afresh on top. Edits go
// through yorl_drag_param, which hands back travel for a small lambda to turn into a value.
float curve(float t, float c) {
  if (std::abs(c) < 0.001f) return t;
  const float k = -6.0f * c;
  return (1.0f - std::exp(k * t)) / (1.0f - std::exp(k));
}

// 25 points from pts[n] on; n moves past them.
void segment(std::array<ImVec2, 77>& pts, size_t& n, float u, float w, float a, float b, float c,
             float bottom, float h) {
  // Both ends are included, hence 25 points. The last one takes exactly 1 instead of the curve's
  // result, so rounding can't leave a gap before the next stage.
  for (int i = 0; i <= 24; ++i) {
    const float t = static_cast<float>(i) / 24.0f;
    const float f = i == 24 ? 1.0f : curve(t, c);
    pts[n++] = ImVec2(u + t * w, bottom - (a + (b - a) * f) * h);
  }
}

}  // namespace

// Expects the values in row order: attack, hold, decay, sustain, release, then the three bends.
// Attack, decay and release may take up to a quarter of the inner width each, scaled by their
// normalised value. The scaling uses rows 102 to 106 whichever envelope the values came from, so
// it relies on the envelopes sharing their ranges.
EnvShape yorl_env_shape(ImVec4 rect, std::span<const float, 8> v) {
  EnvShape e;
  const float L = rect.x + kEnvSide, R = rect.z - kEnvSide, W = R - L, Q = W / 4.0f;
  e.top = rect.y + kEnvInset;
  e.bottom = rect.w - kEnvInset;
  e.q = Q;
  const float H = e.bottom - e.top;
  const auto norm = [](size_t row, float value) { return yorl_value_to_norm(row, value); };
  const float a = std::max(norm(102, v[0]), kStageLeast) * Q;
  // A hold of zero gets no width at all, unlike the other stages, which keep at least kStageLeast
  // so that they stay visible.
  const float hw = v[1] > 0.0f ? std::max(norm(103, v[1]), kStageLeast) * Q * kHoldShare : 0.0f;
  const float d = std::max(norm(104, v[2]), kStageLeast) * Q;
  const float r = std::max(norm(106, v[4]), kStageLeast) * Q;
  e.attack_end = L + a;
  e.hold_end = e.attack_end + hw;
  e.decay_end = e.hold_end + d;
  e.sustain_end = e.decay_end + kSustainShare * W;
  e.release_end = e.sustain_end + r;
  const float s = v[3];
  size_t n = 0;
  segment(e.points, n, L, a, 0.0f, 1.0f, v[5], e.bottom, H);
  // One point is enough for a flat stretch, as the line runs straight to it. Three segments of 25
  // and the two flat ends fill the array's 77 places exactly, so another point would need a larger
  // array.
  e.points[n++] = ImVec2(e.hold_end, e.bottom - H);
  segment(e.points, n, e.hold_end, d, 1.0f, s, v[6], e.bottom, H);
  e.points[n++] = ImVec2(e.sustain_end, e.bottom - s * H);
  segment(e.points, n, e.sustain_end, r, s, 0.0f, v[7], e.bottom, H);
  return e;
}

void yorl_env_graph(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                    std::string_view id_text, size_t env, bool full) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  const auto table = yorl_param_table();
  // An envelope owns eight consecutive rows: env 2 starts at row 118 and its sustain is row 121.
  const size_t base = 102 + 8 * env;
  std::array<float, 8> v{};
  for (size_t i = 0; i < 8; ++i) v[i] = static_cast<float>(param_value(ctx.store, table[base + i].name));
  const EnvShape e = yorl_env_shape(rect, v);
  const float H = e.bottom - e.top;
  const auto y_of = [&](float level) { return e.bottom - level * H; };
  p.fill_rect(ImVec2(rect.x, rect.y), ImVec2(rect.z, rect.w), yc::kWell, kWellRounding);
  // A value that changes the picture has to go into this hash, or the cache could go on showing
  // the old curve.
  YorlHasher h = hash_str_fresh("env");
  hash_rect(h, rect);
  for (const float x : v) h.f32(x);
  const ImVec4 inner(rect.x + kInnerInset, rect.y + kInnerInset, rect.z - kInnerInset, rect.w - kInnerInset);
  list->PushClipRect(ImVec2(inner.x, inner.y), ImVec2(inner.z, inner.w), true);
  // The offset of 10 keeps the full graph's cache entry apart from the small one's: envelope 2
  // uses 12 and 2.
  yorl_cached_picture(ctx, state, list, ui_id_index("env", full ? env + 10 : env),
                      h.finish() ^ yorl_ppp_key(), inner, [&](ImDrawList& s) {
                        s.AddLine(ImVec2(e.sustain_end, e.top), ImVec2(e.sustain_end, e.bottom),
                                  straight_alpha(kSustainMark), kSustainLine);
                        paint_curve_fill(&s, e.points, e.bottom, kEnvFill, 0);
                        paint_polyline(&s, e.points, kEnvLine, kCurveLine);
                      });
  list->PopClipRect();
  if (live.live) {
    // Envelopes are sources 1 to 4, so env 0 reads values[1].
    const float lv = std::clamp(live.values[env + 1], 0.0f, 1.0f);
    list->AddLine(ImVec2(rect.z - kLiveX, e.bottom), ImVec2(rect.z - kLiveX, y_of(lv)),
                  straight_alpha(yc::kPale), kLiveLine);
  }
  list->AddRect(ImVec2(rect.x + 0.5f, rect.y + 0.5f), ImVec2(rect.z - 0.5f, rect.w - 0.5f),
                straight_alpha(yc::kLine), kWellRounding, 0, kOutline);

  struct Handle {
    size_t offset;
    ImVec2 centre;
    bool time;
  };
  std::array<Handle, 5> kept{};
  size_t n_handles = 0;
  kept[n_handles++] = {0, {e.attack_end, e.top}, true};
  // With no hold, this handle would lie right on the attack handle. It is pushed at least
  // kHoldApart to the right so both can be grabbed, which means it may sit off the curve's real
  // corner.
  if (full) kept[n_handles++] = {1, {std::max(e.hold_end, e.attack_end + kHoldApart), e.top}, true};
  kept[n_handles++] = {2, {e.decay_end, y_of(v[3])}, true};
  // The sustain handle covers the plateau between decay and release and follows vertical travel,
  // where the others follow horizontal travel.
  kept[n_handles++] = {3, {(e.decay_end + e.sustain_end) / 2.0f, y_of(v[3])}, false};
  kept[n_handles++] = {4, {e.release_end, e.bottom}, true};
  const std::span<const Handle> handles(kept.data(), n_handles);
  const float W4 = e.q * 4.0f;
  for (const Handle& hd : handles) {
    const size_t row = base + hd.offset;
    const std::string_view name = table[row].name;
    const float hw = hd.time ? kTimeGrab : std::max(kSustainShare * W4, kSustainGrabLeast) / 2.0f,
                hh = hd.time ? kTimeGrab : kSustainGrabHalf;
    ImGui::PushID(id_text.data(), id_text.data() + id_text.size());
    // Eight numbers are set aside per envelope, so env 2 with offset 3 gives 19 and can't meet a
    // handle of env 3, which starts at 24.
    const ImGuiID id = yorl_id(full ? "yorl_envh_full" : "yorl_envh", env * 8 + hd.offset);
    ImGui::PopID();
    const Response r = sense_drag(id, ImVec2(hd.centre.x - hw, hd.centre.y - hh),
                                  ImVec2(hd.centre.x + hw, hd.centre.y + hh));
    const float q = e.q;
    yorl_drag_param(ctx, r, name, true, [&](double start, ImVec2 t) {
      // Screen y grows downwards, so the travel is subtracted. The graph's height stands for 1.0:
      // with H at 100, dragging up 20 pixels takes 0.5 to 0.7.
      if (!hd.time) return start - static_cast<double>(t.y / H);
      // Time handles move in normalised space, where one quarter width is the whole range, the
      // same scale the shape is drawn with. With q at 80, dragging 20 pixels right adds 0.25
      // before converting back to the parameter's own unit.
      const float n = std::clamp(yorl_value_to_norm(row, static_cast<float>(start)) + t.x / q, 0.0f, 1.0f);
      return static_cast<double>(yorl_norm_to_value(row, n));
    });
    if (r.double_clicked) yorl_set_param(ctx, row, table[row].def);
    const bool hot = r.hovered || r.dragged;
    if (hd.time) {
      const float rad = hot ? kHandleHot : kHandle;
      const uint32_t c = hot ? yc::kPale : (hd.offset == 1 ? yc::kMiddle : kEnvLine);
      list->AddCircleFilled(hd.centre, rad, straight_alpha(c));
      list->AddCircle(hd.centre, rad, straight_alpha(yc::kWell), 0, kHandleRing);
    } else if (hot) {
      list->AddLine(ImVec2(e.decay_end, y_of(v[3])), ImVec2(e.sustain_end, y_of(v[3])),
                    straight_alpha(yc::kPale), kSustainHotLine);
    }
    if (r.hovered && !r.dragged) {
      const std::string text = yorl_value_text(row, param_value(ctx.store, name));
      ImGui::SetTooltip("%.*s: %s\nDrag \xC2\xB7 Shift for fine \xC2\xB7 double-click to reset",
                        static_cast<int>(table[row].help.size()), table[row].help.data(), text.c_str());
    }
  }
}

float yorl_lfo_graph_value(int shape, int steps, float smooth, std::span<const float, 16> s, float phase) {
  if (shape == 5 || shape == 6) {
    // The random shapes show a fixed pattern of eight levels a cycle.
    const auto level = [](int k) {
      // The level depends on k alone, so the pattern is the same in each frame and doesn't
      // flicker. The remainder 0 to 999 maps to -1 up to 0.998; the 64-bit product keeps the
      // multiplication from wrapping for these small k.
      return static_cast<float>((static_cast<uint64_t>(k) * 2654435761u) % 1000) / 500.0f - 1.0f;
    };
    // Phase 0.3 gives 2.4: level 2, with f = 0.4 of the way to level 3.
    const int k = static_cast<int>(std::floor(8.0f * phase));
    const float f = 8.0f * phase - static_cast<float>(k);
    if (shape == 5) return level(k);
    // The eased blend is flat at both ends, so neighbouring levels join without a corner. At f =
    // 0.4 the weight is 0.352.
    return level(k) + (level(k + 1) - level(k)) * f * f * (3.0f - 2.0f * f);
  }
  LfoSettings set;
  set.shape = static_cast<uint32_t>(shape);
  set.steps = static_cast<uint32_t>(steps);
  set.smooth = smooth;
  return yorl_lfo_shape_value(0.0f, 0.0f, set, phase, s);
}

void yorl_lfo_graph(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                    std::string_view id_text, size_t t) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  const auto table = yorl_param_table();
  // An LFO owns 25 rows: shape first, smooth at 7, step count at 8 and sixteen step levels from 9.
  // LFO index 1 starts at 159 and its levels at 168.
  const size_t base = 134 + 25 * t;
  const float sv = static_cast<float>(param_value(ctx.store, table[base].name));
  // The comparison is false for NaN as well as for negative values, so both become shape 0 before
  // the cast.
  const int shape = sv > 0.0f ? static_cast<int>(std::round(sv)) : 0;
  const float smooth = static_cast<float>(param_value(ctx.store, table[base + 7].name));
  // The limits keep the step loop below inside the sixteen level rows and its division by `steps`
  // away from zero.
  const int steps = std::clamp(static_cast<int>(param_value(ctx.store, table[base + 8].name)), 2, 16);
  std::array<float, 16> s{};
  for (size_t i = 0; i < 16; ++i) s[i] = static_cast<float>(param_value(ctx.store, table[base + 9 + i].name));
  const float left = rect.x + kLfoSide, right = rect.z - kLfoSide, top = rect.y + kLfoInset,
              bottom = rect.w - kLfoInset;
  const float mid = (top + bottom) / 2.0f, h = bottom - top;
  const auto y_of = [&](float v) { return mid - std::clamp(v, -1.0f, 1.0f) * h / 2.0f; };
  p.fill_rect(ImVec2(rect.x, rect.y), ImVec2(rect.z, rect.w), yc::kWell, kWellRounding);
  YorlHasher hh = hash_str_fresh("lfo");
  hash_rect(hh, rect).u64(static_cast<uint64_t>(shape)).u64(static_cast<uint64_t>(steps)).f32(smooth);
  for (const float x : s) hh.f32(x);
  const ImVec4 inner(rect.x + kInnerInset, rect.y + kInnerInset, rect.z - kInnerInset, rect.w - kInnerInset);
  list->PushClipRect(ImVec2(inner.x, inner.y), ImVec2(inner.z, inner.w), true);
  yorl_cached_picture(
      ctx, state, list, ui_id_index("lfo", t), hh.finish() ^ yorl_ppp_key(), inner, [&](ImDrawList& dl) {
        std::vector<ImVec2> pts;
        pts.reserve(241);
        for (int i = 0; i <= 240; ++i) {
          // The 241 points span two cycles. Point 150 gives f = 1.25, so it shows phase 0.25 of
          // the second one.
          const float f = 2.0f * static_cast<float>(i) / 240.0f;
          const float ph = std::min(f - std::floor(f), 0.9999f);
          pts.emplace_back(left + (right - left) * static_cast<float>(i) / 240.0f,
                           y_of(yorl_lfo_graph_value(shape, steps, smooth, s, ph)));
        }
        dl.AddLine(ImVec2(rect.x, mid), ImVec2(rect.z, mid), straight_alpha(yc::kLine), kMidLine);
        paint_curve_fill(&dl, pts, mid, kLfoFillTop, kLfoFillBottom);
        paint_polyline(&dl, pts, yc::kLfo, kCurveLine);
      });
  list->PopClipRect();
  if (shape == 7) {
    // Handles cover the first drawn cycle, the left half of the graph; the second cycle merely
    // repeats it. A 320 pixel graph with 8 steps has handles 20 pixels wide.
    const float w = (right - left) / 2.0f / static_cast<float>(steps);
    for (int i = 0; i < steps; ++i) {
      const size_t row = base + 9 + static_cast<size_t>(i);
      ImGui::PushID(id_text.data(), id_text.data() + id_text.size());
      const ImGuiID id = yorl_id("yorl_lfo_step", t * 16 + static_cast<size_t>(i));
      ImGui::PopID();
      const float x0 = left + static_cast<float>(i) * w;
      const Response r = sense_drag(id, ImVec2(x0, top), ImVec2(x0 + w, bottom));
      yorl_drag_param(ctx, r, table[row].name, true, [&](double start, ImVec2 tr) {
        // Levels run from -1 to 1 over the full height, so half the height is worth 1.0. With h at
        // 100, dragging up 25 pixels adds 0.5.
        return start - static_cast<double>(tr.y / (h / 2.0f));
      });
      const bool hot = r.hovered || r.dragged;
      // The dot uses the level read at the top of the function, so a change from this frame's drag
      // shows in the next one.
      list->AddCircleFilled(ImVec2(x0 + w / 2.0f, y_of(s[static_cast<size_t>(i)])),
                            hot ? kStepDotHot : kStepDot, straight_alpha(hot ? yc::kPale : yc::kLfo));
    }
  }
  if (live.live) {
    // LFOs are sources 5 to 8, so index 0 reads values[5].
    const ImVec2 c(rect.z - kLfoLiveX, y_of(live.values[5 + t]));
    list->AddCircleFilled(c, kLiveHalo, straight_alpha(kLiveHaloColour));
    list->AddCircleFilled(c, kLiveDot, straight_alpha(yc::kPale));
  }
  list->AddRect(ImVec2(rect.x + 0.5f, rect.y + 0.5f), ImVec2(rect.z - 0.5f, rect.w - 0.5f),
                straight_alpha(yc::kLine), kWellRounding, 0, kOutline);
}

}  // namespace vq
