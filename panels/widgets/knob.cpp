// The parameter knob, the shared drag cycle and the dial.
#include "panels/widgets/knob.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "panels/draw/fonts.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/theme/colour.h"
#include "panels/widgets/widgets_style.h"

namespace vq {

namespace {

// Paints rotary knobs and turns pointer drags on them into parameter writes. param_knob and
// hero_knob look up the parameter's spec and call knob_behavior, which senses the rectangle, runs
// the menu, reads the live value and advances knob_drag_cycle by one frame; they then paint from
// the KnobFrame it answers. A drag lives between frames as a KnobDragState stored under the widget
// id, so that id has to stay the same from frame to frame. The list of drawn places is shared file
// state, restarted by the first knob noted in a new frame or context.
constexpr float kPi = 3.14159265358979f;

// Maps 0..1 onto a 270 degree sweep in radians. With y pointing down, 0 gives 135 degrees (lower
// left), 0.5 gives 270 (straight up) and 1 gives 405 (lower right).
float dial_angle(float p) { return 3.0f * kPi / 4.0f + p * 3.0f * kPi / 2.0f; }

// Segments for an arc of radius `r` spanning `span` radians whose chords stray at most a fifth of a
// pixel from the true circle: the dial's arcs and discs look the same with far fewer vertices than a
// fixed count, and the software renderer's setup cost follows the vertex count.
constexpr float kArcError = 0.2f;

int arc_segments(float r, float span, int least) {
  // Written as a negation so that a NaN radius also takes this exit; far smaller radii would hand
  // acos a value below -1.
  if (!(r > kArcError)) return least;
  // A chord spanning angle s strays r * (1 - cos(s / 2)) from its circle, solved here for s. For r
  // = 20 the step is about 0.283 radians, so a full circle takes ceil(6.283 / 0.283) = 23
  // segments.
  const float step = 2.0f * std::acos(1.0f - kArcError / r);
  return std::clamp(static_cast<int>(std::ceil(span / step)), least, 64);
}

int circle_segments(float r) { return arc_segments(r, 2.0f * kPi, 12); }

void stroke_arc(ImDrawList* list, float cx, float cy, float r, float a0, float a1, int segments,
                uint32_t colour, float width) {
  // Emits segments + 1 points so that both ends are included; `segments` must be at least 1, as it
  // is the divisor. PathStroke empties the path again, leaving nothing for the next shape to join
  // onto.
  for (int i = 0; i <= segments; ++i) {
    const float a = a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(segments);
    list->PathLineTo(ImVec2(cx + r * std::cos(a), cy + r * std::sin(a)));
  }
  list->PathStroke(straight_alpha(colour), 0, width);
}

void radial(ImDrawList* list, float cx, float cy, float a, float r0, float r1, uint32_t colour, float width) {
  list->PathLineTo(ImVec2(cx + r0 * std::cos(a), cy + r0 * std::sin(a)));
  list->PathLineTo(ImVec2(cx + r1 * std::cos(a), cy + r1 * std::sin(a)));
  list->PathStroke(straight_alpha(colour), 0, width);
}

std::vector<KnobPlace> g_knobs;
int g_knobs_frame = -1;
const ImGuiContext* g_knobs_context = nullptr;  // frame numbers restart with every toolkit context

size_t g_knobs_used = 0;  // entries of this frame; the rest keep their names' storage for the next

void note_knob(std::string_view name, float cx, float cy, float size) {
  if (ImGui::GetFrameCount() != g_knobs_frame || ImGui::GetCurrentContext() != g_knobs_context) {
    g_knobs_used = 0;
    g_knobs_frame = ImGui::GetFrameCount();
    g_knobs_context = ImGui::GetCurrentContext();
  }
  // Entries are overwritten in place, so a frame of knobs allocates nothing once warm.
  if (g_knobs_used == g_knobs.size()) g_knobs.emplace_back();
  // The reference is taken only after the possible emplace_back, which may move the entries.
  KnobPlace& k = g_knobs[g_knobs_used++];
  k.name.assign(name);
  k.cx = cx;
  k.cy = cy;
  k.size = size;
}

}  // namespace

// Cuts off entries left over from a busier frame before answering. The reference is to the live
// list, so the next frame's knobs overwrite what it shows.
const std::vector<KnobPlace>& drawn_knobs() {
  g_knobs.resize(g_knobs_used);
  return g_knobs;
}

void note_drawn_knob(std::string_view name, float cx, float cy, float size) { note_knob(name, cx, cy, size); }

void forget_drawn_knobs() {
  g_knobs.clear();
  g_knobs_used = 0;
  // No real frame has the number -1, so the next note_knob starts a new list.
  g_knobs_frame = -1;
  g_knobs_context = nullptr;
}

StoreRange store_range(const ParamStore& store, std::string_view name) {
  StoreRange r;
  if (const ParamSpec* own = catalog_param(store, name)) {
    r.min = own->min;
    r.max = own->max;
    r.kind = unit_kind_of(own->unit);
  }
  return r;
}

DragMap knob_drag_map(const ParamSpec& spec, UnitKind kind, double min, double max, float px, float px_fine) {
  // Everything is captured by value, so the mapping does not depend on the caller's spec staying
  // alive.
  return [spec, kind, min, max, px, px_fine](double start, float dy, bool fine) {
    const double t0 = param_normalize(spec, start);
    // Travel is applied on the normalized scale, so equal travel turns the dial equally wherever
    // it stands. With px = 190 and px_fine = 1000, moving up 19 points (dy = -19) adds 0.1 of the
    // range, or 0.019 with Shift.
    double n =
        param_denormalize(spec, t0 - static_cast<double>(dy) / static_cast<double>(fine ? px_fine : px));
    n = snap_to_step(kind, n);
    // Clamping follows the snapping so that a snapped value cannot end up outside the range.
    return std::clamp(n, min, max);
  };
}

std::optional<double> drag_value_under_pointer(double start, bool fine,
                                               FunctionRef<double(ImVec2 travel, bool fine)> law) {
  const ImGuiIO& io = ImGui::GetIO();
  if (!ImGui::IsMousePosValid(&io.MouseClickedPos[0]) || !ImGui::IsMousePosValid(&io.MousePos))
    return std::nullopt;
  if (io.MousePos.x == io.MouseClickedPos[0].x && io.MousePos.y == io.MouseClickedPos[0].y) return start;
  return law(ImVec2(io.MousePos.x - io.MouseClickedPos[0].x, io.MousePos.y - io.MouseClickedPos[0].y), fine);
}

// A press creates a record, held frames update it, and the release either drops it or turns it to
// Settling, during which the released value is shown. Without a record the live value `v` passes
// straight through. Changes are made on a local copy that is stored or removed once near the end.
double knob_drag_cycle(PanelContext& ctx, std::string_view name, const Response& r, double v,
                       FunctionRef<double(double start, float dy, bool fine)> map, DragAxis axis) {
  const double now = ImGui::GetTime();
  KnobDragState* rec = memory_get<KnobDragState>(r.id);
  KnobDragState fresh;
  // Tested first, so a new press on a knob that is still settling replaces the old record.
  if (r.drag_started) {
    fresh.gesture = next_drag_number();  // a drag number only when a drag starts
    fresh.start = fresh.shown = fresh.sent = v;
    // Counting from the press delays the first throttled write by 0.033 s; a quicker drag is
    // written at its release.
    fresh.sent_at = now;
    fresh.resetting = r.double_clicked;
    fresh.loads = ctx.store.state_loads();
    rec = &fresh;
  } else if (!rec) {
    return v;
  } else if (rec->loads != ctx.store.state_loads()) {
    // Its start and travel belong to the values the load replaced.
    const bool held = rec->phase == KnobDragState::Dragging;
    memory_remove<KnobDragState>(r.id);
    // A settling record's gesture already ended at the release, so only a held one is ended here.
    // With the record gone, the later release frame returns early and does not end it twice.
    if (held) end_gesture(ctx, name);
    return v;
  } else if (rec->phase == KnobDragState::Settling) {
    // Holds the released value until the store reads back the same, so the dial does not jump to
    // an older one; after half a second the store's value wins regardless.
    if (std::fabs(v - rec->shown) < 1e-9 || now - rec->settle_since > 0.5) {
      memory_remove<KnobDragState>(r.id);
      return v;
    }
    return rec->shown;
  }
  KnobDragState s = *rec;
  // The press of a double click holds what its reset writes (after this cycle) until the pointer goes past
  // the drag threshold, and drags from there: from the value before the reset, a point of jitter put that
  // value back.
  if (s.resetting && ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left)) {
    // All three move to the value after the reset, so the release compares against that. The
    // travel itself still counts from the press.
    s.start = s.shown = s.sent = v;
    s.resetting = false;
  }
  // Captures `s` by reference, so `s.fine` must be updated before the call for the new scale to
  // apply.
  const auto under_pointer = [&] {
    return drag_value_under_pointer(s.start, s.fine, [&](ImVec2 d, bool fine) {
      return map(s.start, axis == DragAxis::Horizontal ? d.x : d.y, fine);
    });
  };
  bool write = false;
  bool keep = true;
  if (s.resetting) {
    // Nothing is written while the reset is held; a release inside the threshold just drops the
    // record.
    keep = r.dragged;
  } else if (r.dragged) {
    s.fine = ImGui::GetIO().KeyShift;
    const double n = under_pointer().value_or(s.shown);
    // Both conditions must hold, so a still pointer writes nothing. At 60 frames a second this
    // allows a write every second frame; values skipped in between are superseded by later ones or
    // by the release.
    if (now - s.sent_at >= 0.033 && std::fabs(n - s.sent) > 1e-12) {
      s.sent = n;
      s.sent_at = now;
      write = true;
    }
    s.phase = KnobDragState::Dragging;
    s.shown = n;
  } else if (r.drag_stopped) {
    // The pointer's place in the frame of the release counts too, at the drag's own scale: a host may
    // deliver the last move with the release, and a drag back to its start still has to undo what it sent.
    if (map) s.shown = under_pointer().value_or(s.shown);
    // The second test catches a drag that returns home: from 0.5 out to a written 0.7 and back to
    // 0.5, start equals shown, yet 0.5 must still be written. A plain click passes neither test
    // and writes nothing.
    if (std::fabs(s.shown - s.start) > 1e-12 || std::fabs(s.shown - s.sent) > 1e-12) {
      s.phase = KnobDragState::Settling;
      s.settle_since = now;
      s.sent = s.shown;
      s.sent_at = now;
      write = true;
    } else {
      keep = false;
    }
  } else {
    // Neither held nor just released, so the record has no press behind it and the live value is
    // shown again.
    keep = false;
  }
  if (keep)
    memory_set(r.id, s);
  else
    memory_remove<KnobDragState>(r.id);
  // Every write of one drag carries the same gesture number, and the last one goes out before the
  // gesture ends below.
  if (write) set_param_value(ctx, name, s.shown, drag_tag_text(s.gesture));
  if (r.drag_stopped) end_gesture(ctx, name);
  // Read again after the write above, since `v` was taken before it.
  if (r.dragged) return param_value(ctx.store, name);
  return keep ? s.shown : v;
}

KnobFrame knob_behavior(PanelContext& ctx, ImGuiID id, float cx, float cy, float size, std::string_view name,
                        const DragMapFor& map_for) {
  const float h = size / 2.0f;
  return knob_behavior(ctx, id, ImVec2(cx - h, cy - h), ImVec2(cx + h, cy + h), name, map_for);
}

KnobFrame knob_behavior(PanelContext& ctx, ImGuiID id, ImVec2 min, ImVec2 max, std::string_view name,
                        const DragMapFor& map_for) {
  KnobFrame k;
  k.response = sense_drag(id, min, max);
  param_menu(ctx, k.response, name);
  k.value = param_value(ctx.store, name);
  k.range = store_range(ctx.store, name);
  // Has to precede the drag cycle, which may write and which ends the gesture at the release.
  if (k.response.drag_started) begin_gesture(ctx, name);
  // The mapping is built only while a drag reads it (and at its release), so a knob at rest allocates
  // nothing.
  static const DragMap kUnused;
  const bool maps = k.response.dragged || k.response.drag_stopped;
  // The mapping from map_for is a temporary that lives only until this call returns, so the cycle
  // must not keep it in its record.
  k.shown = maps ? knob_drag_cycle(ctx, name, k.response, k.value, map_for(k.range))
                 : knob_drag_cycle(ctx, name, k.response, k.value, kUnused);
  return k;
}

void paint_knob_arc(Painter& p, float cx, float cy, float size, float position, float origin, uint32_t colour,
                    bool active) {
  ImDrawList* list = p.list();
  using namespace widgets_style::knob;
  const float w = std::clamp(size * kArcShare, kArcThinnest, kArcThickest);
  // The radius of the stroke's centre line: half the width is taken off so the outer edge stays
  // within the square.
  const float r = size / 2.0f - w / 2.0f - kArcInset;
  const float a0 = dial_angle(0.0f), a1 = dial_angle(1.0f);
  // Counted at the outer edge of the stroke, where the chords stray furthest.
  const int track = arc_segments(r + w / 2.0f, a1 - a0, 2);
  stroke_arc(list, cx, cy, r, a0, a1, track, kTrackEdge, w);
  stroke_arc(list, cx, cy, r, a0, a1, track, kTrack, w - kTrackInner);
  // std::clamp lets NaN through, so it is replaced before it can reach the angles.
  const float pos = std::clamp(std::isnan(position) ? 0.0f : position, 0.0f, 1.0f);
  const float org = std::clamp(std::isnan(origin) ? 0.0f : origin, 0.0f, 1.0f);
  // Sorting lets the arc grow either way from the origin: with origin 0.5, position 0.3 fills 0.3
  // to 0.5 and 0.7 fills 0.5 to 0.7.
  const float lo = std::min(pos, org), hi = std::max(pos, org);
  const float span = dial_angle(hi) - dial_angle(lo);
  if (span > kLeastSpan) {
    const int n = arc_segments(r + w / 2.0f, span, 2);
    stroke_arc(list, cx, cy, r, dial_angle(lo), dial_angle(hi), n,
               active ? lift_color(colour, kActiveLift) : colour, w);
  } else {
    // With position and origin nearly equal there is no arc to see, so a tick across the track
    // marks the origin.
    radial(list, cx, cy, dial_angle(org), r - w / 2.0f, r + w / 2.0f,
           lerp_color(colour, theme::kNeutral, kTickMix), kTickWidth);
  }
  const float R = r - w / 2.0f - kCapGap;
  const int disc = circle_segments(R + kShadowGrowth);
  // Painted from the bottom up: shadow, body, rim, face and then the pointer, each over the one
  // before.
  list->AddCircleFilled(ImVec2(cx, cy + kShadowDrop), R + kShadowGrowth, straight_alpha(kShadow), disc);
  list->AddCircleFilled(ImVec2(cx, cy), R, active ? kCapActive : kCap, disc);
  list->AddCircle(ImVec2(cx, cy), R - kRimInset, kRim, disc, kRimWidth);
  list->AddCircleFilled(ImVec2(cx, cy), R - kFaceInset, active ? kFaceActive : kFace,
                        circle_segments(R - kFaceInset));
  radial(list, cx, cy, dial_angle(pos), kPointerFrom * R, R - kPointerInset,
         active ? kPointerActive : kPointer,
         std::clamp(size * kPointerShare, kPointerThinnest, kPointerThickest));
}

std::string knob_value_text(const ParamSpec& spec, double v) {
  const std::string_view u = spec.unit;
  // A spec without a unit reads as a percentage, while a unit not listed here falls through to
  // format_param_value with its own text.
  if (u.empty()) return format_unit_value(UnitKind::Percent, v);
  if (u == "Q") return format_unit_value(UnitKind::Plain, v);
  if (u == "Hz") return format_unit_value(UnitKind::Hz, v);
  if (u == "dB") return format_unit_value(UnitKind::Db, v);
  if (u == "ms") return format_unit_value(UnitKind::Ms, v);
  if (u == ":1") return format_unit_value(UnitKind::Ratio, v);
  return format_param_value(v, u);
}

void param_knob(PanelContext& ctx, float cx, float cy, float size, std::string_view name,
                std::string_view label, uint32_t colour, const ValueFormatter& formatter) {
  const ParamSpec* spec = catalog_param(ctx.store, name);
  if (!spec) return;
  ImGui::PushID("knob");
  ImGui::PushID("plugin");
  const ImGuiID id = ImGui::GetID(name.data(), name.data() + name.size());  // widget_id without a copy
  ImGui::PopID();
  ImGui::PopID();
  const float h = size / 2.0f;
  note_knob(name, cx, cy, size);
  const double v_first = param_value(ctx.store, name);  // the reset compares with the value before the menu
  const KnobFrame k = knob_behavior(ctx, id, cx, cy, size, name, [&](const StoreRange& range) {
    return knob_drag_map(*spec, range.kind, range.min, range.max, 190.0f, 1000.0f);
  });
  const Response& r = k.response;
  const double d = k.shown;
  // Written after the cycle has stored its record as resetting, so the held press does not
  // overwrite the default. This frame still paints the earlier value.
  if (r.double_clicked && std::fabs(v_first - spec->def) > 1e-9) set_param_value(ctx, name, spec->def);

  Painter p(ImGui::GetWindowDrawList());
  const bool active = r.active();
  const float position = static_cast<float>(param_normalize(*spec, d));
  // The arc starts at zero only when the range crosses it: a linear -12..12 gives 0.5, while
  // 0..100 starts at the low end.
  const float origin =
      spec->min < 0.0 && 0.0 < spec->max ? static_cast<float>(param_normalize(*spec, 0.0)) : 0.0f;
  paint_knob_arc(p, cx, cy, size, position, origin, colour, active);
  const float bottom = cy + h;
  using namespace widgets_style::knob;
  paint_caption(p, ctx.fonts, ImVec2(cx, bottom + kCaptionDrop), 1, label,
                active ? theme::kText : theme::kMuted);
  const std::string text = formatter ? formatter(d) : knob_value_text(*spec, d);
  p.text(mono_font(ctx.fonts, kValueSize), kValueSize, cx, bottom + kValueDrop, Align::Center,
         active ? kValueActive : theme::kText, text);
  if (r.hovered && !r.dragged) {
    ImGui::SetTooltip(
        "%.*s\nDrag up/down \xC2\xB7 Shift for fine \xC2\xB7 double-click to reset \xC2\xB7 right-click for "
        "MIDI learn",
        static_cast<int>(spec->help.size()), spec->help.data());
  }
}

float hero_knob(PanelContext& ctx, ImVec2 column_min, ImVec2 column_max, float size,
                const DeviceSnapshot& snapshot, std::string_view name, std::string_view label,
                uint32_t colour, const ValueFormatter& formatter) {
  using namespace widgets_style::knob;
  const float top = column_min.y;
  const float cx = (column_min.x + column_max.x) / 2.0f;
  const float cy = top + kHeroDial + size / 2.0f;
  // Greying changes only the colours; the knob still answers the pointer.
  const bool greyed = snapshot_greyed(snapshot);
  Painter p(ImGui::GetWindowDrawList());
  const double v0 = param_value(ctx.store, name);
  paint_caption(p, ctx.fonts, ImVec2(cx, top + kHeroCaption), 1, label, theme::kCaption);
  p.text(mono_font(ctx.fonts, kHeroValueSmall), size <= kHeroSmall ? kHeroValueSmall : kHeroValueLarge, cx,
         top + kHeroValue, Align::Center, greyed ? theme::kCaption : theme::kText,
         formatter ? formatter(v0) : std::string());
  const std::string key(name);
  // The track is part of the id, so the same parameter on two tracks keeps separate drag records.
  const ImGuiID id = widget_id("hero", snapshot.track.c_str(), key.c_str());
  const ParamSpec* spec = catalog_param(snapshot.kind, name);
  if (!spec) {
    const float h = size / 2.0f;
    (void)sense_drag(id, ImVec2(cx - h, cy - h), ImVec2(cx + h, cy + h));  // still takes the pointer
    return top + kHeroDial + size;
  }
  const KnobFrame k = knob_behavior(ctx, id, cx, cy, size, name, [&](const StoreRange& own) {
    // Travel is scaled by the spec of the snapshot's device, while snapping and clamping follow
    // the store's own range.
    return knob_drag_map(*spec, own.kind, own.min, own.max, 260.0f, 1200.0f);
  });
  const Response& r = k.response;
  const double d = k.shown;
  if (r.double_clicked) {
    Json obj = Json::object();
    // JSON has no number for infinity or NaN, so a default that is not finite is sent as null.
    obj[std::string(name)] = std::isfinite(spec->def) ? Json(spec->def) : Json(nullptr);
    apply_json_params(ctx, std::move(obj), std::nullopt);
  }
  const float position = static_cast<float>(param_normalize(*spec, d));
  const float origin =
      spec->min < 0.0 && 0.0 < spec->max ? static_cast<float>(param_normalize(*spec, 0.0)) : 0.0f;
  paint_knob_arc(p, cx, cy, size, position, origin, greyed ? theme::kCaption : colour, r.active());
  if (r.hovered && !r.dragged) {
    ImGui::SetTooltip("%.*s\nDrag up/down \xC2\xB7 Shift for fine \xC2\xB7 double-click to reset",
                      static_cast<int>(spec->help.size()), spec->help.data());
  }
  return top + kHeroDial + size;
}

}  // namespace vq
