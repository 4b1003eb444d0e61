// The layout panel: canvas, background and the widgets of the document.
#include "panels/layout/layout_panel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/catalog.h"
#include "panels/layout/layout_style.h"
#include "panels/layout/panel_images.h"
#include "panels/param/access.h"
#include "panels/root/root.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/sense.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace layout_style::panel;  // the defaults a document leaves out

// The handle is widened to pointer size first, so the cast also holds where ImTextureID is a
// pointer.
ImTextureID texture_id(const PanelTexture& t) {
  return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t.texture));
}

// Maps canvas units to screen pixels. With an origin x of 100 and a scale of 0.5, canvas x 40
// lands at 120.
ImVec2 at_canvas(const CanvasPlace& at, float x, float y) {
  return ImVec2(at.origin.x + x * at.s, at.origin.y + y * at.s);
}

// Text whose top lies at p, aligned by `align` ("right", "center", anything else left).
void paint_text_at(Painter& p, ImFont* font, float size, ImVec2 at, const std::optional<std::string>& align,
                   uint32_t colour, std::string_view text) {
  // The huge width limit and the zero wrap width keep the text from being cut or wrapped, so the
  // extent is its full width. The end pointer is passed because a string_view need not be
  // null-terminated.
  const ImVec2 ext = font->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size());
  float left = at.x;
  if (align && *align == "right") left -= ext.x;
  if (align && *align == "center") left -= ext.x * 0.5f;
  p.list()->AddText(font, size, ImVec2(left, at.y), straight_alpha(colour), text.data(),
                    text.data() + text.size());
}

ImFont* ui_font(const EditorFonts& f) { return f.body ? f.body : ImGui::GetFont(); }

// The visitor that layout_panel hands to std::visit: the widget's type picks the overload that
// draws it. It holds references to that call's locals, so it must not outlive the frame being
// drawn.
struct Frame {
  PanelLayout& layout;
  PanelContext& ctx;
  Painter& p;
  const CanvasPlace& at;
  uint32_t accent;

  std::optional<PanelTexture> texture(std::string_view name) {
    return panel_texture(layout, ctx.services.textures, name);
  }
  void image(std::string_view name, ImVec2 min, ImVec2 max, uint32_t tint = kImageTint) {
    // A name that yields no texture draws nothing, and the widget's place stays as it was.
    if (const auto t = texture(name))
      p.list()->AddImage(texture_id(*t), min, max, ImVec2(0, 0), ImVec2(1, 1), tint);
  }

  void operator()(const layout::Knob& w) { layout_knob(ctx, p, layout, w, at, accent); }
  void operator()(const layout::Slider& w) { layout_slider(ctx, p, layout, w, at, accent); }
  void operator()(const layout::Label& w) {
    paint_text_at(p, ui_font(ctx.fonts), w.size * at.s, at_canvas(at, w.x, w.y), w.align,
                  parse_hex_colour(w.color, kTextColour), w.text);
  }
  void operator()(const layout::Value& w) {
    const ParamSpec* spec = catalog_param(ctx.store, w.param);
    // A parameter without a catalogue entry is still shown, just without a unit.
    const std::string text = format_param_value(param_value(ctx.store, w.param), spec ? spec->unit : "");
    const float size = w.size * at.s;
    paint_text_at(p, mono_font(ctx.fonts, size), size, at_canvas(at, w.x, w.y), w.align,
                  parse_hex_colour(w.color, kTextColour), text);
  }
  void operator()(const layout::Image& w) {
    image(w.src, at_canvas(at, w.x, w.y), at_canvas(at, w.x + w.w, w.y + w.h));
  }
  void operator()(const layout::Stages& w) {
    const ParamSpec* spec = catalog_param(ctx.store, w.param);
    // The spec is needed to normalise the value, and the list must hold a picture because
    // stage_blend gives index 0 even for a count of 0.
    if (!spec || w.images.empty()) return;
    const StageBlend b =
        stage_blend(param_normalize(*spec, param_value(ctx.store, w.param)), w.images.size());
    const ImVec2 min = at_canvas(at, w.x, w.y), max = at_canvas(at, w.x + w.w, w.y + w.h);
    // The current stage goes down at full strength and the next one is laid over it, so the two
    // cross-fade as the value moves.
    image(w.images[b.index], min, max);
    // White premultiplied by the blend: the renderer takes it as straight white at that alpha.
    if (b.next) image(w.images[*b.next], min, max, rgb_word(255, 255, 255, b.alpha));
  }
  void operator()(const layout::Toggle& w) {
    const ImVec2 min = at_canvas(at, w.x, w.y), max = at_canvas(at, w.x + w.w, w.y + w.h);
    const bool on = param_value(ctx.store, w.param) > 0.5;
    const ImGuiID id = widget_id("vlq-toggle", "plugin", w.param.c_str());
    const std::optional<std::string>& name = on ? w.on : w.off;
    std::optional<PanelTexture> t;
    // The picture is chosen by state, so a toggle may show a picture for one state and fall back
    // to the pill button for the other. Both use the same id.
    if (name) t = texture(*name);
    bool clicked = false;
    if (t) {
      clicked = sense_click(id, min, max).clicked;
      p.list()->AddImage(texture_id(*t), min, max);
    } else {
      // An empty caption still points at text: the toolkit measures a null view as a C string.
      const std::string_view caption = w.label ? std::string_view(*w.label) : std::string_view("");
      clicked = pill_button(ctx, min, max, id, caption, on, accent).clicked;
    }
    // The new value is the opposite of the state read above, so what was drawn this frame is still
    // the old state.
    if (clicked) set_param_value(ctx, w.param, on ? 0.0 : 1.0);
  }
  void operator()(const layout::Choice& w) {
    const ImVec2 min = at_canvas(at, w.x, w.y), max = at_canvas(at, w.x + w.w, w.y + w.h);
    const ImGuiID id = widget_id("vlq-choice", "plugin", w.param.c_str());
    const size_t selected = choice_index(param_value(ctx.store, w.param));
    // The test is for the presence of a pick, not its value, so picking option 0 is written too.
    if (const auto k = segmented(ctx, min, max, id, w.options, selected, accent))
      set_param_value(ctx, w.param, static_cast<double>(*k));
  }
};

}  // namespace

ImVec2 canvas_size(const std::array<float, 2>& size) {
  // std::clamp would pass NaN through, so NaN becomes the lower bound. The canvas sides are
  // therefore always positive, and fit_canvas can divide by them.
  const auto clamp = [](float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); };
  using namespace layout_style::canvas;
  return ImVec2(clamp(size[0], kLeastWidth, kMostWidth), clamp(size[1], kLeastHeight, kMostHeight));
}

// The tighter axis sets the scale. An 800 by 400 canvas in a 400 by 300 rectangle at the origin
// has ratios 0.5 and 0.75, so it is drawn at 0.5 as 400 by 200, starting at y 50.
CanvasPlace fit_canvas(const std::array<float, 2>& size, ImVec2 min, ImVec2 max) {
  const ImVec2 canvas = canvas_size(size);
  const float rx = (max.x - min.x) / canvas.x, ry = (max.y - min.y) / canvas.y;
  float m = NAN;
  // A NaN ratio is left out so that the other axis can still decide; m stays NaN only when both
  // are.
  if (!std::isnan(rx)) m = rx;
  if (!std::isnan(ry)) m = std::isnan(m) ? ry : std::min(m, ry);
  CanvasPlace at;
  at.m = m;
  // m keeps the raw ratio while s is held to the minimum. Below that minimum the canvas spills
  // over the rectangle, still centred, since the origin is worked out from s.
  at.s = std::isnan(m) ? layout_style::canvas::kLeastScale : std::max(m, layout_style::canvas::kLeastScale);
  at.origin = ImVec2((min.x + max.x) * 0.5f - canvas.x * at.s * 0.5f,
                     (min.y + max.y) * 0.5f - canvas.y * at.s * 0.5f);
  return at;
}

StageBlend stage_blend(double t, size_t n) {
  StageBlend b;
  // Without this, n - 1 would wrap round to a huge count.
  if (n == 0) return b;
  const float v = static_cast<float>(std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0));
  // Scaling by n - 1 puts 0 on the first picture and 1 on the last. With five pictures, 0.625
  // gives 2.5: index 2, next 3, alpha 127.
  const float f = v * static_cast<float>(n - 1);
  b.index = std::min(static_cast<size_t>(std::floor(f)), n - 1);
  const float frac = f - std::floor(f);
  // The threshold is just over 1/255, so whenever a next picture is set its alpha is at least 1.
  // The last picture has nothing to blend towards.
  if (frac > 0.004f && b.index + 1 < n) {
    b.next = b.index + 1;
    b.alpha = static_cast<uint8_t>(std::clamp(frac * 255.0f, 0.0f, 255.0f));
  }
  return b;
}

size_t choice_index(double value) {
  const double r = std::round(value);
  // Written as a negated comparison so that NaN gives 0 along with zero and negatives.
  if (!(r > 0.0)) return 0;
  // The cap comes before the cast because converting a double too large for the integer type is
  // undefined; infinity ends up here as well.
  return r >= 1e15 ? static_cast<size_t>(1e15) : static_cast<size_t>(r);
}

void layout_panel(PanelLayout& layout, PanelContext& ctx, ImVec2 min, ImVec2 max) {
  const layout::Spec& spec = layout.spec;
  const CanvasPlace at = fit_canvas(spec.size, min, max);
  // The same clamped size that fit_canvas used, so the clip and the fill match the placed canvas
  // even when the document asks for a size out of range.
  const ImVec2 canvas = canvas_size(spec.size);
  const ImVec2 cmin = at.origin, cmax(at.origin.x + canvas.x * at.s, at.origin.y + canvas.y * at.s);
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The ui's clip, not only the list's: the widgets' pointer tests follow it, so what lies outside the
  // canvas, unpainted, takes no clicks either.
  ImGui::PushClipRect(cmin, cmax, true);
  Painter p(list);
  p.fill_rect(cmin, cmax, parse_hex_colour(spec.color, kCanvasFill));
  const uint32_t accent = parse_hex_colour(spec.accent, kAccent);
  Frame frame{layout, ctx, p, at, accent};
  // Painting order is stacking order: fill, background, then the widgets, with later ones covering
  // earlier ones.
  if (spec.background) frame.image(*spec.background, cmin, cmax);
  for (const layout::Widget& w : spec.widgets) std::visit(frame, w);
  ImGui::PopClipRect();
}

}  // namespace vq
