// Layout knobs and sliders over the toolkit's knob behaviour and drag cycle.
#include "panels/layout/layout_widgets.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/catalog.h"
#include "panels/layout/layout_style.h"
#include "panels/layout/panel_images.h"
#include "panels/param/access.h"
#include "panels/root/root.h"
#include "panels/theme/colour.h"
#include "panels/widgets/knob.h"

namespace vq {

namespace {

// Turns a knob or slider record into one frame of a live control. Both widgets look up the
// parameter's row, scale canvas units to a screen rectangle, give it to knob_behavior with a drag
// mapping, then paint from the value that comes back. Pictures come from the layout's texture
// cache, and a drawn arc or thumb stands in when there is none. The row pointer is checked first,
// since the later steps read through it.
ImTextureID texture_id(const PanelTexture& t) {
  return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t.texture));
}

void tooltip(const Response& r, const ParamSpec& spec, std::string_view param, double d) {
  if (!r.hovered) return;
  // The name and help text are string views, which need not end in a null, so they are printed
  // with an explicit length.
  const std::string value = format_param_value(d, spec.unit);
  ImGui::SetTooltip("%.*s: %s\n%.*s", static_cast<int>(param.size()), param.data(), value.c_str(),
                    static_cast<int>(spec.help.size()), spec.help.data());
}

std::optional<PanelTexture> picture(PanelContext& ctx, PanelLayout& layout,
                                    const std::optional<std::string>& name) {
  // No name and a picture without a texture both end as nullopt, so callers need a single
  // fallback.
  if (!name) return std::nullopt;
  return panel_texture(layout, ctx.services.textures, *name);
}

// A rectangle with whole physical pixels at its corners.
void snap_to_pixels(ImVec2& min, ImVec2& max) {
  const ImVec2 k = ImGui::GetIO().DisplayFramebufferScale;
  // A scale of zero or less counts as 1, because the lines below divide by it.
  const float kx = k.x > 0.0f ? k.x : 1.0f, ky = k.y > 0.0f ? k.y : 1.0f;
  // At scale 2, 10.3 becomes 20.6, rounds to 21 and comes back as 10.5, a whole pixel.
  min = ImVec2(std::round(min.x * kx) / kx, std::round(min.y * ky) / ky);
  max = ImVec2(std::round(max.x * kx) / kx, std::round(max.y * ky) / ky);
}

}  // namespace

uint32_t filmstrip_frame(float t, uint32_t frames) {
  if (frames < 2) return 0;
  // Scaling by frames - 1 lets t = 1 reach the last picture: with 64 frames, 0.5 gives 31.5, which
  // rounds to 32. The clamp keeps the index inside the strip.
  const float k = std::round(std::clamp(t, 0.0f, 1.0f) * static_cast<float>(frames - 1));
  return static_cast<uint32_t>(k);
}

// The factor is 270° in radians, so 0.5 stands upright and 0.75 turns 67.5° clockwise.
float knob_picture_turn(float t) { return (t - 0.5f) * 4.712389f; }

void layout_knob(PanelContext& ctx, Painter& p, PanelLayout& layout, const layout::Knob& knob,
                 const CanvasPlace& at, uint32_t accent) {
  const ParamSpec* spec = catalog_param(ctx.store, knob.param);
  if (!spec) return;
  const float side = knob.size * at.s;
  // With the origin at 100 and a scale of 1.5, a knob at x 20 starts at 130.
  const ImVec2 min(at.origin.x + knob.x * at.s, at.origin.y + knob.y * at.s);
  const ImVec2 max(min.x + side, min.y + side);
  const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
  note_drawn_knob(knob.param, c.x, c.y, side);
  const ImGuiID id = widget_id("vlq-knob", "plugin", knob.param.c_str());
  const double value0 =
      param_value(ctx.store, knob.param);  // the reset compares with the value before the menu
  const KnobFrame f = knob_behavior(ctx, id, min, max, knob.param, [&](const StoreRange& range) {
    return knob_drag_map(*spec, range.kind, range.min, range.max, 190.0f, 1000.0f);
  });
  const Response& r = f.response;
  // The write is skipped when the value already stood at the default before knob_behavior ran.
  if (r.double_clicked && std::fabs(value0 - spec->def) > 1e-9) set_param_value(ctx, knob.param, spec->def);
  // f was filled before the reset above, so this frame still paints the value it holds.
  const double d = f.shown;
  const float t = static_cast<float>(param_normalize(*spec, d));
  const bool active = r.active();

  if (const auto tex = picture(ctx, layout, knob.image)) {
    if (knob.frames >= 2) {
      const float k = static_cast<float>(filmstrip_frame(t, knob.frames));
      const float n = static_cast<float>(knob.frames);
      // Frames are stacked vertically, so only v changes: frame 32 of 64 spans 0.5 to 0.515625.
      p.list()->AddImage(texture_id(*tex), min, max, ImVec2(0.0f, k / n), ImVec2(1.0f, (k + 1.0f) / n));
    } else {
      const float radius = side * 0.5f;
      using namespace layout_style::widgets;
      // The shadow goes into the draw list before the picture, because later entries paint over
      // earlier ones.
      const ImVec2 shadow(c.x, c.y + kShadowDrop * side);
      p.list()->AddCircleFilled(shadow, kShadowOuter * radius, straight_alpha(kShadowOuterColour));
      p.list()->AddCircleFilled(shadow, kShadowMiddle * radius, straight_alpha(kShadowMiddleColour));
      p.list()->AddCircleFilled(shadow, radius, straight_alpha(kShadowInnerColour));
      // Copies are snapped, leaving the square that places the shadow and caption as it was.
      // Centre and half sides are then taken from the snapped corners.
      ImVec2 a = min, b = max;
      snap_to_pixels(a, b);
      const ImVec2 mid((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
      const float hx = (b.x - a.x) * 0.5f, hy = (b.y - a.y) * 0.5f;
      const float turn = knob_picture_turn(t), cs = std::cos(turn), sn = std::sin(turn);
      // Corners turned about the centre; on the y-down screen a positive angle turns clockwise.
      const auto corner = [&](float dx, float dy) {
        // For a quarter turn cs is 0 and sn is 1, so the top left corner (-h, -h) lands at (h,
        // -h), the top right.
        return ImVec2(mid.x + dx * cs - dy * sn, mid.y + dx * sn + dy * cs);
      };
      // The corners run clockwise from the top left, matching the default texture coordinates of
      // AddImageQuad.
      p.list()->AddImageQuad(texture_id(*tex), corner(-hx, -hy), corner(hx, -hy), corner(hx, hy),
                             corner(-hx, hy));
    }
  } else {
    // A range with zero strictly inside gets its position, 0.5 for a linear -12 to 12. Others,
    // such as -60 to 0, use the start of the arc.
    const float zero =
        spec->min < 0.0 && 0.0 < spec->max ? static_cast<float>(param_normalize(*spec, 0.0)) : 0.0f;
    paint_knob_arc(p, c.x, c.y, side, t, zero, parse_hex_colour(knob.color, accent), active);
  }
  if (knob.label) {
    using namespace layout_style::widgets;
    // std::max would return a NaN first argument unchanged, so NaN is tested separately.
    const float m = std::isnan(at.m) ? kLeastScale : std::max(at.m, kLeastScale);
    paint_caption(p, ctx.fonts, ImVec2(c.x, max.y + kCaptionDrop * m), 1, *knob.label,
                  active ? theme::kText : theme::kMuted);
  }
  tooltip(r, *spec, knob.param, d);
}

void layout_slider(PanelContext& ctx, Painter& p, PanelLayout& layout, const layout::Slider& slider,
                   const CanvasPlace& at, uint32_t accent) {
  const ParamSpec* spec = catalog_param(ctx.store, slider.param);
  if (!spec) return;
  const ImVec2 min(at.origin.x + slider.x * at.s, at.origin.y + slider.y * at.s);
  const ImVec2 max(min.x + slider.w * at.s, min.y + slider.h * at.s);
  const float W = max.x - min.x, H = max.y - min.y;
  // A square counts as vertical.
  const bool vertical = slider.w <= slider.h;
  // The floor of 1 keeps the division in the drag mapping away from zero.
  const float length = std::max(vertical ? H : W, 1.0f);
  const ImGuiID id = widget_id("vlq-slider", "plugin", slider.param.c_str());
  struct Axis {
    ParamSpec row;
    bool vertical;
    float length;
  };
  const Axis axis{*spec, vertical, length};
  // One captured reference: the mapping's maker fits the function's own storage, so a slider at rest
  // allocates nothing; the mapping itself is made only while a drag reads it.
  const KnobFrame f = knob_behavior(ctx, id, min, max, slider.param, [&axis](const StoreRange& range) {
    // axis and range are captured by value, so the returned mapping holds no reference to this
    // call's locals.
    return DragMap([axis, range](double start, float dy, bool fine) {
      // The drag cycle hands over the vertical travel; a horizontal slider reads its own.
      const ImGuiIO& io = ImGui::GetIO();
      const float delta = axis.vertical ? -dy : io.MousePos.x - io.MouseClickedPos[0].x;
      // On a 200 point slider, 50 points of travel add 0.25, or 0.05 in fine mode.
      const double t =
          param_normalize(axis.row, start) + static_cast<double>(delta) / axis.length * (fine ? 0.2 : 1.0);
      const double v = snap_to_step(range.kind, param_denormalize(axis.row, t));
      // Clamping comes last, so neither an overlong drag nor the snapping can leave the range.
      return std::clamp(v, range.min, range.max);
    });
  });
  const Response& r = f.response;
  if (r.double_clicked) set_param_value(ctx, slider.param, spec->def);
  const double d = f.shown;
  const float t = static_cast<float>(param_normalize(*spec, d));
  const bool active = r.active();
  const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);

  using namespace layout_style::widgets;
  // The track runs the full length; across, it takes a share of the slider with a lower limit, so
  // a thin slider keeps a visible track.
  const ImVec2 track = vertical ? ImVec2(std::max(kTrackShare * W, kTrackLeast), H)
                                : ImVec2(W, std::max(kTrackShare * H, kTrackLeast));
  const ImVec2 tmin(c.x - track.x * 0.5f, c.y - track.y * 0.5f),
      tmax(c.x + track.x * 0.5f, c.y + track.y * 0.5f);
  p.fill_rect(tmin, tmax, kTrack, kTrackRounding);
  const uint32_t fill = parse_hex_colour(slider.color, accent);
  if (vertical)
    p.fill_rect(ImVec2(tmin.x, max.y - t * H), tmax, fill, kTrackRounding);
  else
    p.fill_rect(tmin, ImVec2(min.x + t * W, tmax.y), fill, kTrackRounding);
  // Screen y grows downwards, so a vertical position is measured up from the bottom: t = 0.25 on a
  // height of 200 sits 50 above it.
  const ImVec2 thumb = vertical ? ImVec2(c.x, max.y - t * H) : ImVec2(min.x + t * W, c.y);
  const float S = vertical ? W : H;
  if (const auto tex = picture(ctx, layout, slider.thumb)) {
    // The thumb picture is as wide as the slider is across and keeps its proportions: 40 by 20
    // pixels at S = 30 gives a height of 15. The max avoids dividing by a zero width.
    const float th =
        S * static_cast<float>(tex->height) / static_cast<float>(std::max<uint32_t>(tex->width, 1));
    p.list()->AddImage(texture_id(*tex), ImVec2(thumb.x - S * 0.5f, thumb.y - th * 0.5f),
                       ImVec2(thumb.x + S * 0.5f, thumb.y + th * 0.5f));
  } else {
    p.list()->AddCircleFilled(thumb, S * 0.5f, straight_alpha(active ? kThumbActive : theme::kText));
    // A segment count of 0 lets ImGui choose one from the radius.
    p.list()->AddCircle(thumb, S * 0.5f, straight_alpha(kThumbEdge), 0, kThumbEdgeWidth);
  }
  tooltip(r, *spec, slider.param, d);
}

}  // namespace vq
