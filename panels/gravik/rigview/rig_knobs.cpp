// The rig view's knobs: the knob painter over a cap picture with its printed scale and pointer, the
// caption and value texts, the amp knob bound to a Gravik parameter, and the drawn Gravik mark.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "panels/draw/fonts.h"
#include "panels/gravik/gravik_panel.h"
#include "panels/gravik/gravik_style.h"
#include "panels/gravik/rigview/gear_art.h"
#include "panels/param/access.h"
#include "panels/widgets/knob.h"

namespace vq {

using namespace gravik_style::rig_knobs;  // the knobs' and mark's colours and figures

namespace {

constexpr float kDeg = 3.14159265358979f / 180.0f;

// Angles are in radians from straight up and grow clockwise, because y points down on screen: an
// angle of 0 gives (cx, cy - r), a quarter turn gives (cx + r, cy).
ImVec2 at_angle(float cx, float cy, float r, float a) {
  return ImVec2(cx + r * std::sin(a), cy - r * std::cos(a));
}

// PathStroke also clears the path, so successive calls do not join into one polyline.
void line(ImDrawList* l, ImVec2 a, ImVec2 b, uint32_t colour, float width) {
  l->PathLineTo(a);
  l->PathLineTo(b);
  l->PathStroke(straight_alpha(colour), 0, width);
}

}  // namespace

// v is the knob's position as a fraction from 0 to 1 and d its diameter; the tick lengths scale
// with d. The order of drawing matters: shadow, scale, cap, then the pointer on top of the cap.
void knob_art(Painter& p, float cx, float cy, float d, float v, bool chrome, bool active, bool light,
              ImTextureID cap) {
  ImDrawList* l = p.list();
  l->AddCircleFilled(ImVec2(cx + kShadowRight, cy + kShadowDrop), d / 2.0f, straight_alpha(kShadow));
  // The loop includes both ends, so there are kTicks + 1 marks, from -kSweepStart degrees to
  // kSweep - kSweepStart degrees.
  for (int t = 0; t <= kTicks; ++t) {
    const float a = (static_cast<float>(t) / static_cast<float>(kTicks) * kSweep - kSweepStart) * kDeg;
    const float outer = (t % kMajorEvery == 0 ? kMajorTickTo : kTickTo) * d;
    // The small allowance keeps a mark lit when rounding leaves v just under its fraction. The
    // first mark is lit even at v = 0.
    const bool lit = v + 0.001f >= static_cast<float>(t) / static_cast<float>(kTicks);
    const uint32_t colour = light ? (lit ? kTickLitOnLight : kTickOnLight) : (lit ? kTickLit : kTick);
    line(l, at_angle(cx, cy, kTickFrom * d, a), at_angle(cx, cy, outer, a), colour,
         light ? kTickWidthOnLight : kTickWidth);
  }
  // Same formula as for the marks, with v in place of t / kTicks, so the pointer meets mark t
  // exactly when v equals that fraction.
  const float A = (v * kSweep - kSweepStart) * kDeg;
  if (cap) {
    // The cap square turned about its centre, its corners on whole pixels.
    const float h = d / 2.0f, c = std::cos(A), s = std::sin(A);
    // A scale that is not set (0) counts as 1, which also keeps the division below defined.
    const float scale =
        ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1;
    // Turns a corner clockwise in the same sense as at_angle, so the picture's top middle stays
    // under the pointer. Rounding happens in framebuffer pixels: at scale 2, 10.3 becomes 20.6,
    // then 21, and returns as 10.5.
    const auto corner = [&](float x, float y) {
      const ImVec2 q(cx + x * c - y * s, cy + x * s + y * c);
      return ImVec2(std::round(q.x * scale) / scale, std::round(q.y * scale) / scale);
    };
    // The corners go clockwise from the top left, matching AddImageQuad's default texture
    // coordinates for the whole picture.
    l->AddImageQuad(cap, corner(-h, -h), corner(h, -h), corner(h, h), corner(-h, h));
  } else {
    l->AddCircleFilled(ImVec2(cx, cy), d / 2.0f, straight_alpha(kPlainCap));
  }
  // The dark pointer of the chrome cap would vanish on the dark stand-in disc: without its picture a
  // chrome knob points like a black one.
  const bool dark_pointer = chrome && cap;
  const uint32_t pointer =
      dark_pointer ? (active ? kDarkPointerHot : kDarkPointer) : (active ? kPointerHot : kPointer);
  line(l, at_angle(cx, cy, kPointerFrom * d, A), at_angle(cx, cy, kPointerTo * d, A), pointer, kPointerWidth);
}

// The value is written above the knob and the caption below it. While the knob is active the value
// takes the caption's colour.
void knob_caption(PanelContext& ctx, Painter& p, float cx, float cy, float size, std::string_view value,
                  std::string_view caption, bool active, bool light) {
  const uint32_t cap = light ? kCaptionOnLight : kCaption;
  const uint32_t val = active ? cap : light ? kValueOnLight : kValue;
  // Captions are cut at 47 bytes. The cast to unsigned char is needed because toupper is undefined
  // for negative values.
  char upper[48];
  const size_t n = std::min(caption.size(), sizeof upper - 1);
  for (size_t i = 0; i < n; ++i)
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(caption[i])));
  p.text(gv::ui_font(ctx), kTextSize, cx, cy + size / 2.0f + kCaptionDrop, Align::Center, cap,
         std::string_view(upper, n));
  p.text(mono_font(ctx.fonts, kTextSize), kTextSize, cx, cy - kValueRise * size - kValueGap, Align::Center,
         val, value);
}

std::string knob_value_text(double v, std::string_view unit) {
  char buf[48];
  if (unit == "%")
    std::snprintf(buf, sizeof buf, "%.0f%%", v);
  else if (unit == "s")
    std::snprintf(buf, sizeof buf, "%.1f s", v);
  else if (unit == "dB")
    std::snprintf(buf, sizeof buf, "%s%.1f dB", v > 0.05 ? "+" : "", v);
  else if (unit == "ms")
    std::snprintf(buf, sizeof buf, "%.0f ms", v);
  else if (unit == "Hz")
    std::snprintf(buf, sizeof buf, "%.1f Hz", v);
  else if (unit == "cm")
    std::snprintf(buf, sizeof buf, "%.0f cm", v);
  else
    std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Returns null when gear_art has no texture to give (no host, missing picture, refused upload);
// knob_art then paints its plain disc.
ImTextureID knob_cap(PanelContext& ctx, bool chrome) {
  const auto t = gear_art(ctx.services.textures, chrome ? "knob_chrome" : "knob_black");
  return t ? reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t->texture)) : nullptr;
}

// Draws one knob and handles its input in the same call: knob_behavior yields the value to show,
// which feeds both the picture and the text. A name missing from the catalogue draws nothing.
void amp_knob(PanelContext& ctx, float cx, float cy, float size, const char* name, std::string_view caption,
              bool chrome) {
  const ParamSpec* spec = catalog_param(ctx.store, name);
  if (!spec) return;
  const ImGuiID id = widget_id("rv_amp_knob", "plugin", name);
  note_drawn_knob(name, cx, cy, size);
  const double u = param_value(ctx.store, name);
  const UnitKind kind = unit_kind_of(spec->unit);
  // The sensed square is the knob grown by 6 on every side.
  const KnobFrame k = knob_behavior(ctx, id, cx, cy, size + kGrabOut, name, [&](const StoreRange&) {
    return knob_drag_map(*spec, kind, spec->min, spec->max, 190.0f, 1000.0f);
  });
  const Response& r = k.response;
  // A double click resets the parameter, but a value already at its default sends no edit. JSON
  // has no infinity, so an infinite default is sent as null.
  if (r.double_clicked && std::fabs(u - spec->def) > 1e-9) {
    Json obj = Json::object();
    obj[std::string(name)] = std::isfinite(spec->def) ? Json(spec->def) : Json(nullptr);
    apply_json_params(ctx, std::move(obj), std::nullopt);
  }
  Painter p(ImGui::GetWindowDrawList());
  const bool active = r.hovered || r.dragged;
  // Uses k.shown, not the stored u, so the cap, the scale and the text below agree with one
  // another during a drag.
  knob_art(p, cx, cy, size, static_cast<float>(param_normalize(*spec, k.shown)), chrome, active, false,
           knob_cap(ctx, chrome));
  thread_local std::string text;
  text = format_unit_value(kind, k.shown);
  knob_caption(ctx, p, cx, cy, size, text, caption, active, false);
  if (r.hovered && !r.dragged)
    ImGui::SetTooltip("%.*s\nDrag up/down \xC2\xB7 Shift for fine \xC2\xB7 double-click to reset",
                      static_cast<int>(spec->help.size()), spec->help.data());
}

// The radius comes from the width alone; the height just centres the mark.
void rig_header_mark(Painter& p, ImVec2 min, ImVec2 max) {
  const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
  const float r = (max.x - min.x) / 2.0f - kMarkInset;
  ImDrawList* l = p.list();
  l->AddCircle(c, r, straight_alpha(kMarkRing), 0, kMarkRingWidth);
  ImVec2 wave[29];
  mark_wave(c, r, wave);
  // The raised echo goes first so that the accent wave lies over it.
  for (const float dy : {-kMarkEchoRise, 0.0f}) {
    for (const ImVec2& q : wave) l->PathLineTo(ImVec2(q.x, q.y + dy));
    l->PathStroke(straight_alpha(dy < 0 ? kMarkEcho : gv::kAccent), 0,
                  dy < 0 ? kMarkEchoWidth : kMarkWaveWidth);
  }
}

// Fills 28 samples of a sine and a fixed end point. The ramp makes the wave start at zero height
// and the power term makes it die away towards the end. kWaveCycles multiplies pi, so each unit of
// it is half a sine period.
void mark_wave(ImVec2 c, float r, ImVec2 (&out)[29]) {
  const ImVec2 s(c.x - kWaveStart * r, c.y + kWaveDrop);
  for (int i = 0; i < 28; ++i) {
    const float o = static_cast<float>(i) / 28.0f;
    out[i] = ImVec2(s.x + kWaveSpan * r * o,
                    s.y + kWaveHeight * r * std::sin(-kWaveCycles * 3.14159265358979f * o) *
                              std::min(kWaveRamp * o, 1.0f) * std::pow(1.0f - o, kWaveFade));
  }
  // The end is set directly so that it lies exactly on the base line.
  out[28] = ImVec2(s.x + kWaveSpan * r, s.y);
}

}  // namespace vq
