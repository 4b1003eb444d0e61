// The Yorl knob, its context menu and the modulation drop.
#include "panels/yorl/yorl_knob.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "engine/yorl/value_texts.h"
#include "engine/yorl/yorl_params.h"
#include "panels/commands/commands.h"
#include "panels/draw/picture_cache.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"
#include "panels/yorl/modview/mod_page.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_style.h"
#include "panels/yorl/yorl_widgets.h"

namespace vq {

namespace {

using namespace yorl_style;        // the family's shared figures
using namespace yorl_style::knob;  // the knob's colours and figures

constexpr float kPi = 3.14159265358979f;

float angle(float p) {
  return 3.0f * kPi / 4.0f + 1.5f * kPi * std::clamp(std::isnan(p) ? 0.0f : p, 0.0f, 1.0f);
}

void stroke(ImDrawList* list, const std::vector<ImVec2>& pts, uint32_t colour, float width) {
  list->AddPolyline(pts.data(), static_cast<int>(pts.size()), straight_alpha(colour), 0, width);
}

// Points of a circle's arc, reused across knobs so a frame allocates nothing once warm.
std::vector<ImVec2>& arc(float cx, float cy, float r, float a0, float a1, int segments) {
  thread_local std::vector<ImVec2> pts;
  pts.clear();
  for (int i = 0; i <= segments; ++i) {
    const float a = a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(segments);
    pts.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return pts;
}

int arc_count(float a0, float a1) {
  return std::max(2, static_cast<int>(std::ceil(std::fabs(a1 - a0) / kArcStep)));
}

// The knob's track, disc and highlight around (cx, cy) for radius r.
void paint_knob_body(ImDrawList& list, float cx, float cy, float r, bool large, bool hot) {
  const float rt = r - kTrackInset, w = large ? kLargeTrack : kTrack;
  const float rc = large ? rt - w - kLargeCapGap : rt - w - kCapGap;
  stroke(&list, arc(cx, cy, rt, 0.75f * kPi, 2.25f * kPi, kTrackSegments), hot ? yc::kLineHot : kTrackIdle,
         w);
  list.AddCircleFilled(ImVec2(cx, cy), rc, straight_alpha(hot ? yc::kControlHot : yc::kControl));
  stroke(&list, arc(cx, cy, rc - 0.5f, 1.15f * kPi, 1.85f * kPi, kShineSegments),
         yorl_alpha(yc::kPale, hot ? 76 : 40), kShineLine);
}

bool released_any() {
  for (int b = 0; b < 5; ++b)
    if (ImGui::IsMouseReleased(b)) return true;
  return false;
}

// One cache of knob pictures per window (knobs are drawn without the panel's record in some views), kept
// in the window's toolkit memory so that it goes with the window: a list of eight shared by the process
// took an open window's cache for a ninth, and with nine editors open each drew its knobs anew into new
// textures every frame (38 MB a frame on the software renderer).
struct KnobPictures {
  TextureHost* host = nullptr;
  std::shared_ptr<PictureCache> cache;
};

PictureCache& knob_pictures(TextureHost* host) {
  constexpr ImGuiID kKnobPictures = 0x6b6e6f62;
  KnobPictures* k = memory_get<KnobPictures>(kKnobPictures);
  if (k == nullptr || k->host != host) {
    memory_set(kKnobPictures, KnobPictures{host, std::make_shared<PictureCache>()});
    k = memory_get<KnobPictures>(kKnobPictures);
  }
  return *k->cache;
}

struct KnobBody {
  float cx, cy, r;
  bool large, hot;
  uint32_t value_colour;       // the value arc's stroke
  uint32_t glow_colour;        // its soft wide stroke on large knobs, 0 on the others
  float s0 = 0.0f, s1 = 0.0f;  // the value arc's angles; s1 <= s0 when it shows none
  int segments = 0;            // the value arc's segments
};

ImVec4 body_rect(const KnobBody& b) {
  const float e = b.r + kFringe;  // the track's outer edge and its soft fringe
  return ImVec4(b.cx - e, b.cy - e, b.cx + e, b.cy + e);
}

ImVec4 arc_rect(const KnobBody& b) {
  const float e =
      b.r - kTrackInset + kGlowReach;  // the soft stroke's half width and fringe past the track's radius
  return ImVec4(b.cx - e, b.cy - e, b.cx + e, b.cy + e);
}

// The value arc over the whole range: a knob's part of it is cut from this picture.
void paint_full_arc(ImDrawList& list, const KnobBody& b) {
  const auto& pts = arc(b.cx, b.cy, b.r - kTrackInset, 0.75f * kPi, 2.25f * kPi, kTrackSegments);
  if (b.glow_colour) stroke(&list, pts, b.glow_colour, kGlowWidth);
  stroke(&list, pts, b.value_colour, b.large ? kLargeTrack : kTrack);
}

// A filled rounded box with its outline inside.
struct Box {
  ImVec4 rect;
  uint32_t fill, line;  // line 0: no outline
  float radius;
};

void paint_box(ImDrawList& list, const Box& b) {
  Painter p(&list);
  if (b.fill) p.fill_rect(ImVec2(b.rect.x, b.rect.y), ImVec2(b.rect.z, b.rect.w), b.fill, b.radius);
  if (b.line) stroke_rect_inside(p, ImVec2(b.rect.x, b.rect.y), ImVec2(b.rect.z, b.rect.w), b.line, b.radius);
}

// Channels of an open group, in the order they are drawn: the boxes' picture, what lies under the knobs'
// value arcs (modulation ranges, learn marks), the knobs' pictures, and everything else.
enum GroupChannel : int { kBoxes = 0, kUnder = 1, kPictures = 2, kOver = 3 };

// The group open in this thread's frame, if any.
struct OpenGroup {
  ImDrawList* list = nullptr;
  TextureHost* host = nullptr;
  ImVec4 clip;
  std::vector<KnobBody> bodies;  // kept between frames, so a warm frame allocates nothing
  std::vector<Box> boxes;
  ImDrawListSplitter splitter;
};
OpenGroup& open_group() {
  thread_local OpenGroup g;
  return g;
}

// The open group drawing into `list` under the clip it opened with, if any.
OpenGroup* group_of(const ImDrawList& list) {
  OpenGroup& g = open_group();
  const ImVec4 clip = list._CmdHeader.ClipRect;
  if (g.list != &list || clip.x != g.clip.x || clip.y != g.clip.y || clip.z != g.clip.z || clip.w != g.clip.w)
    return nullptr;
  return &g;
}

// The open group a knob of radius r at (cx, cy) drawn now into `list` joins, if any: one whose value
// arcs' cuts cannot reach another knob of the group.
OpenGroup* joined_group(PanelContext& ctx, ImDrawList& list, float cx, float cy, float r) {
  OpenGroup* group = group_of(list);
  if (!group || group->host != ctx.services.textures) return nullptr;
  OpenGroup& g = *group;
  const ImVec4 e = arc_rect(KnobBody{cx, cy, r, false, false, 0, 0});
  for (const KnobBody& b : g.bodies) {
    const ImVec4 o = arc_rect(b);
    if (e.x < o.z && o.x < e.z && e.y < o.w && o.y < e.w) return nullptr;
  }
  return &g;
}

// The body alone as a picture, shared by knobs of one radius and state whose centres sit at the same
// offset within their first pixel (a picture moves by whole pixels only).
void knob_body(PanelContext& ctx, float cx, float cy, float r, bool large, bool hot) {
  ImDrawList& list = *ImGui::GetWindowDrawList();
  TextureHost* host = ctx.services.textures;
  if (!host) {
    paint_knob_body(list, cx, cy, r, large, hot);
    return;
  }
  const ImVec4 rect = body_rect(KnobBody{cx, cy, r, large, hot, 0, 0});
  const float s = ImGui::GetIO().DisplayFramebufferScale.x;
  const float ox = cx * s - std::floor(rect.x * s), oy = cy * s - std::floor(rect.y * s);
  YorlHasher h = hash_str_fresh("knob-body");
  h.f32(r).f32(ox).f32(oy).u8(large ? 1 : 0).u8(hot ? 1 : 0);
  knob_pictures(host).draw(list, host, h.finish(), rect,
                           [&](ImDrawList& into) { paint_knob_body(into, cx, cy, r, large, hot); });
}

ImVec2 texture_uv(ImVec2 q, ImVec2 p0, ImVec2 p1) {
  return ImVec2((q.x - p0.x) / (p1.x - p0.x), 1.0f - (q.y - p0.y) / (p1.y - p0.y));
}

// The part of the full-range arc picture between the knob's value angles: a band of quads around the
// ring whose two ends lie where the stroke of that part ends (across its end segments), so the picture
// shows exactly the pixels the stroke alone would.
void cut_value_arc(ImDrawList& list, const KnobBody& b, ImVec2 p0, ImVec2 p1) {
  if (!(b.s1 - b.s0 > 0.015f)) return;
  const float rt = b.r - kTrackInset, half = kArcCutHalf;  // past the soft stroke and its fringe
  const float step = (b.s1 - b.s0) / static_cast<float>(b.segments);
  const int bands = std::max(1, static_cast<int>(std::ceil((b.s1 - b.s0) / 0.3f)));
  const float grow = 1.0f / std::cos(0.5f * (b.s1 - b.s0) / static_cast<float>(bands));
  list.PrimReserve(6 * bands, 2 * (bands + 1));
  const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
  for (int k = 0; k <= bands; ++k) {
    ImVec2 in, out;
    if (k == 0 || k == bands) {
      const float a = k == 0 ? b.s0 : b.s1;
      const float n = k == 0 ? b.s0 + 0.5f * step : b.s1 - 0.5f * step;  // the end segment's normal
      const ImVec2 at(b.cx + rt * std::cos(a), b.cy + rt * std::sin(a));
      const ImVec2 u(std::cos(n), std::sin(n));
      in = ImVec2(at.x - half * u.x, at.y - half * u.y);
      out = ImVec2(at.x + half * u.x, at.y + half * u.y);
    } else {
      const float a = b.s0 + (b.s1 - b.s0) * static_cast<float>(k) / static_cast<float>(bands);
      const float ri = rt - half, ro = (rt + half) * grow;
      in = ImVec2(b.cx + ri * std::cos(a), b.cy + ri * std::sin(a));
      out = ImVec2(b.cx + ro * std::cos(a), b.cy + ro * std::sin(a));
    }
    list.PrimWriteVtx(in, texture_uv(in, p0, p1), IM_COL32_WHITE);
    list.PrimWriteVtx(out, texture_uv(out, p0, p1), IM_COL32_WHITE);
  }
  for (int k = 0; k < bands; ++k) {
    const auto a = static_cast<ImDrawIdx>(base + 2 * k);
    list.PrimWriteIdx(a);
    list.PrimWriteIdx(static_cast<ImDrawIdx>(a + 1));
    list.PrimWriteIdx(static_cast<ImDrawIdx>(a + 3));
    list.PrimWriteIdx(a);
    list.PrimWriteIdx(static_cast<ImDrawIdx>(a + 3));
    list.PrimWriteIdx(static_cast<ImDrawIdx>(a + 2));
  }
}

}  // namespace

YorlPictureGroup::YorlPictureGroup(PanelContext& ctx) {
  OpenGroup& g = open_group();
  TextureHost* host = ctx.services.textures;
  if (g.list || !host || !host->premultiplied_blend()) return;  // nested, or no pictures: knobs draw alone
  owner_ = true;
  g.list = ImGui::GetWindowDrawList();
  g.host = host;
  g.clip = g.list->_CmdHeader.ClipRect;
  g.bodies.clear();
  g.boxes.clear();
  g.splitter.Split(g.list, 4);
  g.splitter.SetCurrentChannel(g.list, kOver);
}

YorlPictureGroup::~YorlPictureGroup() {
  if (!owner_) return;
  OpenGroup& g = open_group();
  ImDrawList& list = *g.list;
  list.PushClipRect(ImVec2(g.clip.x, g.clip.y), ImVec2(g.clip.z, g.clip.w), false);
  PictureCache& cache = knob_pictures(g.host);
  const auto join = [](ImVec4 a, ImVec4 b) {
    return ImVec4(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w));
  };
  // With nothing between them the boxes and the knobs' bodies are one picture.
  const bool apart = g.splitter._Channels[kUnder]._IdxBuffer.Size > 0 && !g.bodies.empty();
  const ImDrawCallback blend = g.host->premultiplied_blend();
  g.splitter.SetCurrentChannel(&list, apart ? kBoxes : kPictures);
  bool drawn_boxes = g.boxes.empty();
  if (!g.boxes.empty()) {
    ImVec4 rect = g.boxes.front().rect;
    YorlHasher h = hash_str_fresh(apart ? "boxes" : "boxes-and-bodies");
    for (const Box& b : g.boxes) {
      rect = join(rect, b.rect);
      h.f32(b.rect.x).f32(b.rect.y).f32(b.rect.z).f32(b.rect.w).u32(b.fill).u32(b.line).f32(b.radius);
    }
    if (!apart)
      for (const KnobBody& b : g.bodies) {
        rect = join(rect, body_rect(b));
        h.f32(b.cx).f32(b.cy).f32(b.r).u8(b.large ? 1 : 0).u8(b.hot ? 1 : 0);
      }
    ImVec2 p0, p1;
    const ImTextureID picture = cache.texture(
        list, g.host, h.finish(), rect,
        [&](ImDrawList& into) {
          for (const Box& b : g.boxes) paint_box(into, b);
          if (!apart)
            for (const KnobBody& b : g.bodies) paint_knob_body(into, b.cx, b.cy, b.r, b.large, b.hot);
        },
        p0, p1);
    if (picture) {
      list.AddCallback(blend, nullptr);
      list.AddImage(picture, p0, p1, ImVec2(0.0f, 1.0f), ImVec2(1.0f, 0.0f));
      if (apart) list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
      drawn_boxes = true;
    } else {
      for (const Box& b : g.boxes) paint_box(list, b);  // the window refused a picture
    }
  }
  if (!g.bodies.empty()) {
    g.splitter.SetCurrentChannel(&list, kPictures);
    const bool with_boxes = !apart && !g.boxes.empty() && drawn_boxes;
    ImVec4 rect = body_rect(g.bodies.front()), arcs = arc_rect(g.bodies.front());
    YorlHasher h = hash_str_fresh("knob-bodies"), ha = hash_str_fresh("knob-arcs");
    for (const KnobBody& b : g.bodies) {
      rect = join(rect, body_rect(b));
      arcs = join(arcs, arc_rect(b));
      h.f32(b.cx).f32(b.cy).f32(b.r).u8(b.large ? 1 : 0).u8(b.hot ? 1 : 0);
      ha.f32(b.cx).f32(b.cy).f32(b.r).u8(b.large ? 1 : 0).u32(b.value_colour).u32(b.glow_colour);
    }
    ImVec2 b0, b1, a0, a1;
    const ImTextureID bodies = with_boxes ? nullptr
                                          : cache.texture(
                                                list, g.host, h.finish(), rect,
                                                [&](ImDrawList& into) {
                                                  for (const KnobBody& b : g.bodies)
                                                    paint_knob_body(into, b.cx, b.cy, b.r, b.large, b.hot);
                                                },
                                                b0, b1);
    const ImTextureID values = cache.texture(
        list, g.host, ha.finish(), arcs,
        [&](ImDrawList& into) {
          for (const KnobBody& b : g.bodies) paint_full_arc(into, b);
        },
        a0, a1);
    if ((with_boxes || bodies) && values) {
      if (!with_boxes) {
        list.AddCallback(blend, nullptr);
        list.AddImage(bodies, b0, b1, ImVec2(0.0f, 1.0f), ImVec2(1.0f, 0.0f));
      }
      list.PushTextureID(values);
      for (const KnobBody& b : g.bodies) cut_value_arc(list, b, a0, a1);
      list.PopTextureID();
      list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    } else {
      // The window refused a picture: each knob as it would draw alone.
      if (with_boxes) list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
      for (const KnobBody& b : g.bodies) {
        if (!with_boxes) paint_knob_body(list, b.cx, b.cy, b.r, b.large, b.hot);
        if (!(b.s1 - b.s0 > 0.015f)) continue;
        const auto& pts = arc(b.cx, b.cy, b.r - kTrackInset, b.s0, b.s1, b.segments);
        if (b.glow_colour) stroke(&list, pts, b.glow_colour, kGlowWidth);
        stroke(&list, pts, b.value_colour, b.large ? kLargeTrack : kTrack);
      }
    }
  } else if (!apart && !g.boxes.empty() && drawn_boxes) {
    list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  }
  list.PopClipRect();
  g.splitter.Merge(&list);
  g.list = nullptr;
  g.host = nullptr;
}

void yorl_box(Painter& p, ImVec4 rect, uint32_t fill, uint32_t line, float radius) {
  const Box box{rect, fill, line, radius};
  if (OpenGroup* g = group_of(*p.list())) {
    g->boxes.push_back(box);
    return;
  }
  paint_box(*p.list(), box);
}

std::string_view yorl_source_id(size_t source) {
  const auto labels = yorl_param_labels(kYorlFirstModRow);  // the source row's choices are the names
  return source < labels.size() ? labels[source] : std::string_view("none");
}

double yorl_default_amount(size_t source) { return source >= 5 && source <= 8 ? 0.2 : 0.3; }

void yorl_send_mod_requests(PanelContext& ctx, std::string_view param, const YorlModRequests& requests) {
  if (requests.empty()) return;
  Json mods = Json::array();
  for (const auto& [source, amount] : requests)
    mods.push_back({{"from", std::string(yorl_source_id(source))},
                    {"to", std::string(param)},
                    {"amount", std::isfinite(amount) ? Json(amount) : Json(nullptr)}});
  panel_command(ctx, "synth_patch", Json{{"track", "plugin"}, {"mods", std::move(mods)}});
}

void yorl_knob_drop(PanelContext& ctx, size_t source, const YorlLiveView& live, float cx, float cy, float r,
                    size_t row, std::string_view name) {
  const auto dests = yorl_mod_destinations();
  if (std::find(dests.begin(), dests.end(), row) == dests.end()) return;
  const ImVec2 a(cx - r - kDropGrab, cy - r - kDropGrab), b(cx + r + kDropGrab, cy + r + kDropGrab);
  const bool over = ImGui::IsMouseHoveringRect(a, b) &&
                    ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const uint32_t c = yorl_alpha(yorl_source_colour(source), over ? 242 : 102);
  ImGui::GetWindowDrawList()->AddCircle(ImVec2(cx, cy), r + kDropRing, straight_alpha(c), 0,
                                        over ? kDropHotLine : kDropLine);
  if (!over || !released_any()) return;
  for (const ModRow& m : live.rows)
    if (m.src == source && m.dst == row) return;
  yorl_send_mod_requests(ctx, name, {{source, yorl_default_amount(source)}});
}

void yorl_knob(PanelContext& ctx, const YorlPanelState& state, const YorlLiveView& live, float cx, float cy,
               float size, const DeviceSnapshot& snapshot, size_t row, std::string_view caption,
               uint32_t accent) {
  yorl_knob(ctx, state.mod_drag_active ? 1 : 0, state.mod_drag_source, live, cx, cy, size, snapshot, row,
            caption, accent);
}

void yorl_knob(PanelContext& ctx, uint64_t drag_active, uint64_t drag_source, const YorlLiveView& live,
               float cx, float cy, float size, const DeviceSnapshot& snapshot, size_t row,
               std::string_view caption, uint32_t accent) {
  const std::string_view name = yorl_param_table()[row].name;
  const ParamSpec* found = catalog_param(ctx.store, name);
  if (!found) return;
  const ParamSpec& spec = *found;
  const float r = size * 0.5f;
  const bool large = size >= kLargeFrom;
  const ImGuiID id = yorl_row_id("tk", snapshot.track, row);
  ImVec2 a(cx - r - kHitOutset, cy - r - kHitOutset), b(cx + r + kHitOutset, cy + r + kHitOutset);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  a = ImMax(a, window->ClipRect.Min);
  b = ImMin(b, window->ClipRect.Max);
  const Response resp = sense_drag(id, a, b);
  note_drawn_knob(name, cx, cy, size);
  const auto learn = learn_info(ctx.store, name);
  ImDrawList* list = ImGui::GetWindowDrawList();
  // In a group, what lies under the value arc goes under the group's pictures and the rest over them.
  OpenGroup* group = joined_group(ctx, *list, cx, cy, r);
  const auto channel = [&](GroupChannel c) {
    if (group) group->splitter.SetCurrentChannel(list, c);
  };
  channel(kUnder);
  if (learn && learn->is_learning) paint_learn_highlight(a, b);
  channel(kOver);

  // The drag cycle shared with the toolkit's knobs, under the Yorl law: 190 points (Shift 1000) for the
  // whole display range, stepped by the unit.
  const double value = param_value(ctx.store, name);
  if (resp.drag_started) begin_gesture(ctx, name);
  double shown = value;
  if (resp.dragged || resp.drag_stopped || memory_get<DragRecord>(resp.id)) {
    const ParamSpec s = spec;
    const DragMap map = [s](double start, float dy, bool fine) {
      const double p = param_normalize(s, start) - static_cast<double>(dy) / (fine ? 1000.0 : 190.0);
      return std::clamp(yorl_snap(s.unit, param_denormalize(s, p)), s.min, s.max);
    };
    shown = knob_drag_cycle(ctx, name, resp, value, map);
    if (memory_get<DragRecord>(resp.id)) ImGui::GetIO().WantCaptureMouse = true;
  }

  if (resp.double_clicked) {
    const auto it = snapshot.params.find(name);
    const double snap_v = it != snapshot.params.end() ? it->second : spec.def;
    if (std::fabs(snap_v - spec.def) > 1e-9) {
      Json obj = Json::object();
      obj[std::string(name)] = std::isfinite(spec.def) ? Json(spec.def) : Json(nullptr);
      apply_json_params(ctx, std::move(obj), std::nullopt);
    }
  }

  const bool hot = resp.hovered || resp.dragged;
  const float rt = r - kTrackInset, w = large ? kLargeTrack : kTrack;
  const float rc = large ? rt - w - kLargeCapGap : rt - w - kCapGap;
  const auto mp = [&](float x) {
    return static_cast<float>(param_normalize(spec, yorl_norm_to_value(row, x)));
  };

  const auto summary = yorl_mod_summary(live, row);
  channel(kUnder);
  if (summary) {
    const float e = yorl_value_to_norm(row, static_cast<float>(shown));
    const float l = mp(e + summary->down), h = mp(e + summary->up);
    const float a0 = angle(std::min(l, h)), a1 = angle(std::max(l, h));
    stroke(list, arc(cx, cy, r + kModRing, a0, a1, arc_count(a0, a1)), yorl_alpha(summary->colour, 158),
           kModLine);
    if (summary->live != 0.0f && live.live) {
      const float t = angle(mp(e + summary->live));
      const ImVec2 d(cx + (r + kModRing) * std::cos(t), cy + (r + kModRing) * std::sin(t));
      list->AddCircleFilled(d, kLiveHalo, straight_alpha(yorl_alpha(yc::kPale, 45)));
      list->AddCircleFilled(d, kLiveDot, straight_alpha(yc::kPale));
    }
  }
  channel(kOver);
  // The body (track, disc and highlight) is the same for every knob of a size and state: one picture.
  // The value arc never meets the disc, so drawing it over the body changes nothing.
  const float z = spec.min < 0.0 && 0.0 < spec.max ? static_cast<float>(param_normalize(spec, 0.0)) : 0.0f;
  const float pv = static_cast<float>(param_normalize(spec, shown));
  const float s0 = angle(std::min(z, pv)), s1 = angle(std::max(z, pv));
  const uint32_t value_colour = hot ? yorl_toward(accent, yc::kPale, kHotTint) : accent;
  const uint32_t glow_colour = large ? yorl_alpha(accent, 17) : 0;
  if (group) {
    group->bodies.push_back({cx, cy, r, large, hot, value_colour, glow_colour, s0, s1, arc_count(s0, s1)});
  } else {
    knob_body(ctx, cx, cy, r, large, hot);
    if (s1 - s0 > 0.015f) {
      const auto& pts = arc(cx, cy, rt, s0, s1, arc_count(s0, s1));
      if (large) stroke(list, pts, glow_colour, kGlowWidth);
      stroke(list, pts, value_colour, w);
    }
  }
  const float t = angle(pv);
  const ImVec2 u(std::cos(t), std::sin(t));
  list->AddLine(ImVec2(cx + kPointerStart * rc * u.x, cy + kPointerStart * rc * u.y),
                ImVec2(cx + (rc - kPointerEndInset) * u.x, cy + (rc - kPointerEndInset) * u.y),
                straight_alpha(hot ? yc::kPale : yc::kBright), large ? kLargePointer : kPointer);

  if (drag_active == 1) yorl_knob_drop(ctx, drag_source, live, cx, cy, r, row, name);

  Painter p(list);
  const std::string text = yorl_value_text(row, shown);
  const float ty = cy + r + (large ? kLargeValueDrop : kValueDrop);
  const float ts = large ? kLargeValueSize : kValueSize;
  const uint32_t tc = hot ? yc::kPale : std::fabs(shown - spec.def) > 1e-6 ? yc::kBright : yc::kMiddle;
  p.text(mono_font(ctx.fonts, ts), ts, cx, ty, Align::Center, tc, text);
  if (!caption.empty())
    paint_spaced_text(p, yorl_ui_font(ctx.fonts), cx, ty + (large ? kLargeCaptionDrop : kCaptionDrop), 1,
                      caption, kCaptionSize, kCaptionSpacing, hot ? yc::kMiddle : yc::kDim);

  // The context menu runs after the painting: what it changes shows from the next frame.
  ParamAction action = ParamAction::None;
  YorlModRequests requests;
  bool reset = false;
  ImGui::PushID(static_cast<int>(id));
  if (resp.secondary_clicked) ImGui::OpenPopup("##yorl-knob-menu");
  if (ImGui::BeginPopup("##yorl-knob-menu")) {
    if (learn) {
      action = midi_learn_menu(learn, false);
      ImGui::Separator();
    }
    yorl_knob_mod_menu(live.rows, row, requests);
    ImGui::Separator();
    if (ImGui::Selectable("Reset to default")) {
      reset = true;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  ImGui::PopID();
  if (action != ParamAction::None) param_action(ctx, name, action);
  yorl_send_mod_requests(ctx, name, requests);
  if (reset) {
    Json obj = Json::object();
    obj[std::string(name)] = std::isfinite(spec.def) ? Json(spec.def) : Json(nullptr);
    apply_json_params(ctx, std::move(obj), std::nullopt);
  }

  if (resp.hovered && !resp.dragged) {
    const std::string_view help = spec.help;
    if (summary) {
      std::string by;
      for (const ModRow& m : live.rows) {
        if (m.dst != row) continue;
        if (!by.empty()) by += ", ";
        by += yorl_source_id(m.src);
        by += ' ';
        by += yorl_mod_amount_text(row, m.amt);
      }
      ImGui::SetTooltip(
          "%.*s\n%s  \xC2\xB7  modulated by %s\nDrag up/down \xC2\xB7 Shift for fine \xC2\xB7 double-click "
          "to "
          "reset \xC2\xB7 right-click for modulation",
          static_cast<int>(help.size()), help.data(), text.c_str(), by.c_str());
    } else {
      ImGui::SetTooltip(
          "%.*s\n%s\nDrag up/down \xC2\xB7 Shift for fine \xC2\xB7 double-click to reset \xC2\xB7 "
          "right-click to "
          "modulate",
          static_cast<int>(help.size()), help.data(), text.c_str());
    }
  }
}

}  // namespace vq
