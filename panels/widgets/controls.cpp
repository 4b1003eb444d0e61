// Themed controls and the parameter field and toggle.
#include "panels/widgets/controls.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/util/text.h"
#include "panels/draw/fonts.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/widgets_style.h"

namespace vq {

namespace {

using namespace widgets_style::controls;  // the controls' colours and figures

// Draws buttons, chips, dropdowns, segmented strips and parameter fields in immediate mode: the
// pointer's response for a rectangle is sensed here or handed in by the caller, and the paint goes
// into the current window's draw list. What must outlive a frame, the hover fade of a button and
// the drag or edit of a field, is kept under the widget's id, so an id has to stay the same from
// frame to frame. Parameter values are read from the store each frame and written through
// set_param_value. The writes of one field drag or edit carry the same tag, made from its gesture
// number.
ImFont* ui_font(const EditorFonts& f) { return f.body ? f.body : ImGui::GetFont(); }
ImVec2 centre(ImVec2 a, ImVec2 b) { return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f); }

// The id alone is not enough: the current window's root or one of its children must hold the focus
// too, or no ring is drawn.
bool focused(ImGuiID id) {
  return ImGui::GetFocusID() == id && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
}

// A stroke is centred on its path, so the rectangle grows by the gap plus half the line; the gap
// then stays clear between widget and ring.
void focus_ring(Painter& p, ImVec2 min, ImVec2 max) {
  const float g = kFocusGap + kFocusWidthHalf;
  p.list()->AddRect(ImVec2(min.x - g, min.y - g), ImVec2(max.x + g, max.y + g), straight_alpha(kFocusRing),
                    kFocusRounding, 0, kFocusWidth);
}

// Linear 0..1 hover progress over 0.08 s per id.
struct HoverAnim {
  float t = 0.0f;
};

// One record serves both a drag and a text edit, told apart by `editing`, and exists only while
// one of them runs. `shown` follows the pointer each frame, while `sent` is the last value written
// (the live value at the start), so the two differ between throttled writes.
struct FieldDragState {
  double shown = 0.0;
  uint64_t gesture = 0;
  double sent = 0.0;
  double sent_at = 0.0;
  bool editing = false;
  double drag_from = 0.0;  // value under the press point
  char buffer[64] = {};
  bool typed = false;  // the edit's text was changed
  uint64_t loads = 0;  // the store's state loads when the drag or the edit started
};

// A log field moves 0.8 % of its value a point (at least 0.001 a point, below 0.125), as a drag widget
// at that speed does frame by frame, taken here from the value at the press and the travel since it: a
// speed read from the value each frame times the whole travel went on moving while the pointer stood
// still, and swung wider every frame when held far enough left.
double log_field_drag(double from, double travel) {
  // From 0.2 with a travel of -100 the exponential gives 0.090, below the knee. So about 59 points
  // are spent on reaching 0.125 and the other 41 take off 0.001 each, ending near 0.084.
  constexpr double kRate = 0.008, kFloor = 0.001, kKnee = kFloor / kRate;  // the speeds meet at 0.125
  if (from >= kKnee) {
    const double to = from * std::exp(kRate * travel);
    if (to >= kKnee) return to;
    return kKnee + kFloor * (travel - std::log(kKnee / from) / kRate);
  }
  // The way up mirrors this: from 0.1 with a travel of 50, 25 points reach 0.125 and the other 25
  // multiply it by exp(0.2), giving about 0.153. Downwards nothing stops the result from passing
  // zero; the caller clamps it to the parameter's range.
  const double to = from + kFloor * travel;
  if (to <= kKnee) return to;
  return kKnee * std::exp(kRate * (travel - (kKnee - from) / kFloor));
}

}  // namespace

// Fill and outline mix a theme colour with the accent and the text is lifted from the accent
// itself, so a selected pill or segment needs just one colour from its caller.
uint32_t selected_fill(uint32_t accent) { return lerp_color(theme::kNeutral, accent, kSelectedFill); }
uint32_t selected_outline(uint32_t accent) { return lerp_color(theme::kOutline, accent, kSelectedOutline); }
uint32_t selected_text(uint32_t accent) { return lift_color(accent, kSelectedText); }

// Paints the face and returns the colour for the label, which the caller draws on top. Call it
// once per frame and id, as each call moves the hover fade one step.
uint32_t button_frame(const Response& r, bool secondary, bool enabled) {
  Painter p(ImGui::GetWindowDrawList());
  HoverAnim a = memory_get<HoverAnim>(r.id) ? *memory_get<HoverAnim>(r.id) : HoverAnim{};
  // The share of the fade this frame covers: with 0.08 s, a 16 ms frame moves it by 0.2. A
  // disabled button fades out even under the pointer.
  const float step = ImGui::GetIO().DeltaTime / kHoverSeconds;
  a.t = std::clamp(a.t + ((r.hovered && enabled) ? step : -step), 0.0f, 1.0f);
  // Only a running or finished hover is kept, so buttons at rest hold no memory.
  if (a.t > 0.0f)
    memory_set(r.id, a);
  else
    memory_remove<HoverAnim>(r.id);
  const float t = a.t;
  // Clamped before the cast, because converting a float outside 0..255 to a byte is undefined.
  const auto rnd = [](float v) { return static_cast<uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); };
  uint32_t fill, text;
  if (secondary) {
    fill = rgb_word(rnd(kSecondaryR + kSecondaryHoverR * t), rnd(kSecondaryG + kSecondaryHoverG * t),
                    rnd(kSecondaryB + kSecondaryHoverB * t));
    text = rgb_word(rnd(kSecondaryTextR + kSecondaryTextHoverR * t),
                    rnd(kSecondaryTextG + kSecondaryTextHoverG * t),
                    rnd(kSecondaryTextB + kSecondaryTextHoverB * t));
  } else {
    const float v = kPrimaryLift * t;
    fill = rgb_word(rnd(kPrimaryR + kPrimaryHoverR * v), rnd(kPrimaryG + kPrimaryHoverG * v),
                    rnd(kPrimaryB + kPrimaryHoverB * v));
    text = kPrimaryText;
  }
  // Disabled wins over pressed, and a press darkens the colour already blended for the hover.
  const uint32_t shown = !enabled    ? kDisabledFace
                         : r.dragged ? darken_color(fill, kPressDarken)
                                     : fill | 0xff000000u;
  p.fill_rect(r.min, r.max, shown, kRounding);
  if (secondary) stroke_rect_inside(p, r.min, r.max, theme::kOutline, kRounding);
  if (focused(r.id)) focus_ring(p, r.min, r.max);
  return enabled ? text : kDisabledText;
}

// The id comes from `key` and not from `label`, so the text may change between frames without the
// button losing its fade.
Response text_button(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view key, std::string_view label,
                     bool secondary, bool enabled) {
  // widget_id is given C strings, and a string_view need not end in a null.
  const std::string k(key);
  const ImGuiID id = widget_id("btn", k.c_str(), "");
  const Response r = sense_click(id, min, max, enabled);
  const uint32_t colour = button_frame(r, secondary, enabled);
  Painter p(ImGui::GetWindowDrawList());
  const float size = max.y - min.y >= kLargeFrom ? kLargeText : kText;
  const ImVec2 c = centre(min, max);
  p.text(ui_font(ctx.fonts), size, c.x, c.y, Align::Center, colour, label);
  return r;
}

// Only reports the click; switching `selected` is up to the caller. Selected wins over hovered in
// fill and text, so a selected pill looks the same under the pointer.
Response pill_button(PanelContext& ctx, ImVec2 min, ImVec2 max, ImGuiID id, std::string_view label,
                     bool selected, uint32_t accent) {
  const Response r = sense_click(id, min, max, true);
  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(min, max,
              selected    ? selected_fill(accent)
              : r.hovered ? theme::kHovered
                          : theme::kNeutral,
              kRounding);
  stroke_rect_inside(p, min, max, selected ? selected_outline(accent) : theme::kOutline, kRounding);
  const float size = std::clamp(kTextShare * (max.y - min.y), kSmallestText, kLargestText);
  const ImVec2 c = centre(min, max);
  p.text(ui_font(ctx.fonts), size, c.x, c.y, Align::Center,
         selected    ? selected_text(accent)
         : r.hovered ? theme::kText
                     : theme::kMuted,
         label);
  return r;
}

// Paints only: the caller has sensed the chip and passes the response in. A press outranks
// selection, darkening the accent or the neutral fill, and the outline is left out on a selected
// chip.
void chip(PanelContext& ctx, ImVec2 min, ImVec2 max, const Response& r, std::string_view label, bool selected,
          uint32_t accent) {
  Painter p(ImGui::GetWindowDrawList());
  const uint32_t n = r.hovered ? theme::kHovered : theme::kNeutral;
  uint32_t fill = n;
  if (r.dragged)
    fill = darken_color(selected ? accent : n, kChipPressDarken);
  else if (selected)
    fill = r.hovered ? lift_color(accent, kChipHoverLift) : accent;
  p.fill_rect(min, max, fill, kChipRounding);
  if (!selected) stroke_rect_inside(p, min, max, theme::kOutline, kChipRounding);
  if (focused(r.id)) focus_ring(p, min, max);
  const float size = std::clamp(kChipTextShare * (max.y - min.y), kSmallestText, kLargestText);
  const ImVec2 c = centre(min, max);
  p.text(ui_font(ctx.fonts), size, c.x, c.y, Align::Center,
         selected    ? kPrimaryText
         : r.hovered ? theme::kText
                     : theme::kMuted,
         label);
}

void paint_text_elided(Painter& p, ImFont* font, ImVec2 min, ImVec2 max, std::string_view text, float size,
                       uint32_t colour) {
  if (text.empty()) return;
  text = single_line(text);  // measured as it is drawn
  // Stays positive when the caller's insets, such as the dropdown's label and arrow room, use up
  // the whole box.
  const float width = std::max(max.x - min.x, 1.0f);
  const auto measure = [&](std::string_view s) {
    // The huge limit and the zero wrap width make this the full length of one line.
    return font->CalcTextSizeA(size, 1e9f, 0.0f, s.data(), s.data() + s.size()).x;
  };
  const float y = (min.y + max.y) * 0.5f;
  const size_t n = ellipsis_fit(text, width, measure);
  // `n` counts the bytes to keep; when that is all of them the text is drawn straight from the
  // caller's view, without a copy.
  if (n == text.size()) {
    p.text(font, size, min.x, y, Align::Left, colour, text);
    return;
  }
  // The cut text goes through one buffer per thread, so a panel that cuts the same line every frame
  // allocates nothing once warm.
  thread_local std::string shown;
  shown.assign(text.substr(0, n));
  shown += kEllipsis;
  p.text(font, size, min.x, y, Align::Left, colour, shown);
}

// Returns an index only in the frame a row is clicked, and that may be the entry already selected.
// A `selected` beyond the options is allowed and shows a dash.
std::optional<size_t> dropdown(PanelContext& ctx, ImVec2 min, ImVec2 max, ImGuiID id,
                               std::span<const std::string> options, size_t selected) {
  const Response r = sense_click(id, min, max, true);
  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(min, max, r.hovered ? theme::kHovered : theme::kNeutral, kRounding);
  stroke_rect_inside(p, min, max, theme::kOutline, kRounding);
  const std::string_view label =
      selected < options.size() ? std::string_view(options[selected]) : "\xE2\x80\x94";
  paint_text_elided(p, ui_font(ctx.fonts), ImVec2(min.x + kLabelLeft, min.y),
                    ImVec2(max.x - kLabelRight, max.y), label, kLabelSize, theme::kText);
  const ImVec2 c(max.x - kArrowRight, (min.y + max.y) * 0.5f);
  p.list()->AddTriangleFilled(ImVec2(c.x - kArrowHalf, c.y - kArrowTop),
                              ImVec2(c.x + kArrowHalf, c.y - kArrowTop), ImVec2(c.x, c.y + kArrowTip),
                              straight_alpha(theme::kMuted));
  // The popup has the same name in every dropdown; the pushed id is what keeps their lists apart.
  ImGui::PushID(static_cast<int>(id));
  // Read before the click is handled: OpenPopup would turn the answer true at once, and the test
  // after the rows would close the list in the frame that opened it.
  const bool was_open = ImGui::IsPopupOpen("##dropdown");
  if (r.clicked) {
    if (was_open)
      ImGui::CloseCurrentPopup();
    else {
      ImGui::OpenPopup("##dropdown");
      // Applies to the next window begun, which is the popup below, and hangs the list from the
      // box's lower left corner.
      ImGui::SetNextWindowPos(ImVec2(min.x, max.y));
    }
  }
  std::optional<size_t> picked;
  if (ImGui::BeginPopup("##dropdown")) {
    for (size_t i = 0; i < options.size(); ++i) {
      // selectable_text gives every row the same "##row" label, so the index has to make the ids
      // differ.
      ImGui::PushID(static_cast<int>(i));
      if (selectable_text(options[i], i == selected)) picked = i;
      ImGui::PopID();
    }
    if (r.clicked && was_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopID();
  return picked;
}

// Draws the text itself over a row with a hidden label, so a "##" inside the text is shown instead
// of cutting it off, and the view needs no ending null. The caller must push an id of its own for
// each row.
bool selectable_text(std::string_view text, bool selected) {
  text = single_line(text);
  // Taken before the Selectable, which moves the cursor on to the next row.
  ImVec2 at = ImGui::GetCursorScreenPos();
  at.y += ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset;  // where the toolkit puts a label
  // An empty label keeps the row's height; its width for the popup's size is the text's own.
  const float width = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false).x;
  const bool clicked = ImGui::Selectable("##row", selected, ImGuiSelectableFlags_SpanAvailWidth,
                                         ImVec2(std::max(width, 1.0f), 0.0f));
  if (ImGui::IsItemVisible())
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), text.data(),
                                        text.data() + text.size());
  return clicked;
}

// Returns a segment only when the choice changes: a click on the selected one gives nothing.
std::optional<size_t> segmented(PanelContext& ctx, ImVec2 min, ImVec2 max, ImGuiID id,
                                std::span<const std::string> items, size_t selected, uint32_t accent) {
  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(min, max, kStripWell, kRounding);
  // An empty strip counts as one segment, which keeps the width's division away from zero.
  const size_t n = std::max<size_t>(items.size(), 1);
  const float w = (max.x - min.x) / static_cast<float>(n);
  const float size = std::clamp(kTextShare * (max.y - min.y), kSmallestText, kLargestText);
  std::optional<size_t> result;
  // Segments are identified by index alone, so the strip's id goes underneath to separate them
  // from those of another strip.
  ImGui::PushID(static_cast<int>(id));
  for (size_t i = 0; i < items.size(); ++i) {
    const float x0 = min.x + static_cast<float>(i) * w, x1 = x0 + w;
    const Response r = sense_click(ImGui::GetID(reinterpret_cast<void*>(static_cast<intptr_t>(i))),
                                   ImVec2(x0, min.y), ImVec2(x1, max.y), true);
    // Only the paint is inset; the sensed areas touch, so the pointer finds no dead gap between
    // segments.
    const ImVec2 a(x0 + kSegmentInset, min.y + kSegmentInset), b(x1 - kSegmentInset, max.y - kSegmentInset);
    uint32_t text = theme::kMuted;
    if (i == selected) {
      p.fill_rect(a, b, selected_fill(accent), kSegmentRounding);
      stroke_rect_inside(p, a, b, selected_outline(accent), kSegmentRounding);
      text = selected_text(accent);
    } else if (r.hovered) {
      p.fill_rect(a, b, theme::kNeutral, kSegmentRounding);
      text = theme::kText;
    }
    p.text(ui_font(ctx.fonts), size, (x0 + x1) * 0.5f, (min.y + max.y) * 0.5f, Align::Center, text, items[i]);
    if (r.clicked && i != selected) result = i;
  }
  ImGui::PopID();
  // Comes after the segments so that no fill covers the strip's outline.
  stroke_rect_inside(p, min, max, theme::kOutline, kRounding);
  return result;
}

// Tells beforehand whether segmented can show `label` in one of `n` segments. The width and text
// size must be worked out exactly as there, or the answer no longer matches what is drawn.
bool segment_fits(const EditorFonts& fonts, ImVec2 min, ImVec2 max, size_t n, std::string_view label) {
  const float w = (max.x - min.x) / static_cast<float>(std::max<size_t>(n, 1));
  const float size = std::clamp(kTextShare * (max.y - min.y), kSmallestText, kLargestText);
  ImFont* font = ui_font(fonts);
  const float text = font->CalcTextSizeA(size, 1e9f, 0.0f, label.data(), label.data() + label.size()).x;
  return text + 2.0f * kSegmentTextRoom <= w - 2.0f * kSegmentInset;
}

// A number box that is dragged sideways or double-clicked to type. With a caption, `min` is moved
// down past it, so the caller gets back the top of the box itself; an unknown parameter draws
// nothing and leaves `min` alone. Each frame settles a `target` from the edit or the drag, snaps
// and clamps it, then writes it or only shows it.
void param_field(PanelContext& ctx, ImVec2& min, ImVec2 max, std::string_view name, std::string_view caption,
                 UnitKind kind) {
  const ParamSpec* spec = catalog_param(ctx.store, name);
  if (!spec) return;
  const double live = param_value(ctx.store, name);
  Painter p(ImGui::GetWindowDrawList());
  if (!caption.empty()) {
    paint_caption(p, ctx.fonts, ImVec2(min.x + kCaptionLeft, min.y + kCaptionDrop), 0, caption,
                  theme::kCaption);
    min.y += kCaptionHeight;
  }
  const std::string key(name);
  const ImGuiID id = widget_id("fld", "plugin", key.c_str());
  const bool log = spec->min > 0.0 &&
                   (spec->unit == "Q" || spec->unit == "Hz" || spec->unit == "ms" || spec->unit == ":1");
  FieldDragState* rec = memory_get<FieldDragState>(id);
  if (rec && rec->loads != ctx.store.state_loads()) {
    // What it drags or shows for editing belongs to the values the load replaced.
    const bool wrote = !rec->editing;
    // `rec` points at this record, so `editing` had to be read before the removal.
    memory_remove<FieldDragState>(id);
    rec = nullptr;
    if (wrote) end_gesture(ctx, name);
  }
  // A running drag or edit goes on from its own value, as the live one may trail behind the
  // throttled writes.
  const double x = rec ? rec->shown : live;
  // A drag of 400 points crosses the whole range: 0..100 moves by 0.25 a point, or 0.025 with
  // Shift.
  const double speed = (spec->max - spec->min) / 400.0;
  const double now = ImGui::GetTime();

  const Response r = sense_drag(id, min, max);
  // If a record already exists, its gesture number and last sent value carry over into the edit.
  if (r.double_clicked && !(rec && rec->editing)) {
    FieldDragState s = rec ? *rec : FieldDragState{};
    if (!rec) {
      s.gesture = next_drag_number();  // the edit starts now
      s.sent = live;
      s.sent_at = now;
      s.loads = ctx.store.state_loads();
    }
    s.typed = false;
    s.shown = x;
    s.editing = true;
    const std::string t = format_unit_value(kind, x);
    std::snprintf(s.buffer, sizeof s.buffer, "%s", t.c_str());
    memory_set(id, s);
    // Fetched again because the input below types straight into the stored record's buffer, not
    // into the local `s`.
    rec = memory_get<FieldDragState>(id);
    // Gives the focus to the next widget, the input below, and only in the frame the edit opens.
    ImGui::SetKeyboardFocusHere(0);
  }
  bool finished = false;
  bool quiet = false;
  double target = x;
  bool dragged_now = false;
  if (rec && rec->editing) {
    ImGui::SetCursorScreenPos(min);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(kEditPadX, kEditPadY));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, kRounding);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImGui::ColorConvertU32ToFloat4(theme::kWell));
    ImGui::SetNextItemWidth(max.x - min.x);
    ImGui::PushID(static_cast<int>(id));
    const bool enter =
        ImGui::InputText("##edit", rec->buffer, sizeof rec->buffer,
                         ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    // This and the edited test ask about the last item, so they must directly follow the input.
    const bool left = ImGui::IsItemDeactivated();
    if (ImGui::IsItemEdited()) rec->typed = true;
    ImGui::PopID();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    if (enter || left) {
      // Leaving without typing writes nothing: the text it opened with is rounded, and may be stale.
      quiet = !rec->typed;
      // Text that does not parse leaves `target` at the value the edit was holding.
      if (const auto typed = parse_unit_value(kind, rec->buffer); typed && !quiet) target = *typed;
      finished = true;
    }
  } else {
    if (r.drag_started) {
      FieldDragState s;
      s.gesture = next_drag_number();  // a drag number only when the drag starts
      s.sent = live;
      s.sent_at = now;
      s.shown = x;
      s.drag_from = x;
      s.loads = ctx.store.state_loads();
      memory_set(id, s);
      rec = memory_get<FieldDragState>(id);
    }
    if (rec && r.dragged) {
      const ImGuiIO& io = ImGui::GetIO();
      // Measured from the press and not from the last frame, so a pointer at rest holds the value
      // still. Shift scales the whole travel: 100 points count as 10.
      const float dx = io.MousePos.x - io.MouseClickedPos[0].x;
      const double travel = static_cast<double>(dx) * (io.KeyShift ? 0.1 : 1.0);
      target = log ? log_field_drag(rec->drag_from, travel) : rec->drag_from + travel * speed;
      dragged_now = true;
    } else if (rec && r.drag_stopped) {
      finished = true;
    } else if (rec && !r.dragged) {
      // Ends a drag that is no longer held though no stop was reported, so its record cannot
      // linger; the last shown value counts as final.
      finished = true;
    }
  }
  // Clamped after snapping, so rounding to a step cannot leave the range and a limit that lies
  // between two steps can still be reached.
  const double v = std::clamp(snap_to_step(kind, target), spec->min, spec->max);
  if (rec) {
    if (finished) {
      // Copied out first, because the removal ends the record `rec` points at.
      const uint64_t g = rec->gesture;
      const double sent = rec->sent;
      memory_remove<FieldDragState>(id);
      rec = nullptr;
      // Differing from `sent` means the throttle held back the last move; differing from `live`
      // means the store holds something else. If neither is so, nothing is written.
      if (!quiet && (std::fabs(v - sent) > 1e-9 || std::fabs(v - live) > 1e-9))
        set_param_value(ctx, name, v, drag_tag_text(g));
    } else {
      // At most one write every 33 ms, about 30 a second. A move skipped here is not lost, as the
      // end of the drag writes the final value.
      if (dragged_now && now - rec->sent_at >= 0.033 && std::fabs(v - rec->sent) > 1e-9) {
        rec->sent = v;
        rec->sent_at = now;
        set_param_value(ctx, name, v, drag_tag_text(rec->gesture));
      }
      rec->shown = v;
    }
  }
  // During an edit the input has already drawn the box, and painting here would cover it.
  if (!(rec && rec->editing)) {
    p.fill_rect(min, max, r.hovered ? theme::kNeutral : theme::kWell, kRounding);
    if (!r.hovered) stroke_rect_inside(p, min, max, theme::kOutline, kRounding);
    const ImVec2 c = centre(min, max);
    p.text(mono_font(ctx.fonts, kValueSize), kValueSize, c.x, c.y, Align::Center, theme::kText,
           format_unit_value(kind, rec ? rec->shown : live));
  }
}

// Anything above 0.5 reads as on, and a click writes a full 0 or 1.
Response param_toggle(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view name,
                      std::string_view label, uint32_t accent) {
  const double v = param_value(ctx.store, name);
  const bool on = v > 0.5;
  const std::string key(name);
  const Response r = pill_button(ctx, min, max, widget_id("tog", "plugin", key.c_str()), label, on, accent);
  if (r.clicked) set_param_value(ctx, name, on ? 0.0 : 1.0);
  // The help goes through "%.*s" because it is a view with a length, and so that a percent sign in
  // it is not taken as a format.
  if (const ParamSpec* spec = catalog_param(ctx.store, name); spec && r.hovered)
    ImGui::SetTooltip("%.*s", static_cast<int>(spec->help.size()), spec->help.data());
  return r;
}

}  // namespace vq

namespace vq {

// Edits the caller's buffer in place and returns true in a frame that changed the text. The buffer
// must hold null-terminated text and its size includes the null, hence the refusal of an empty
// one.
bool text_field(PanelContext& ctx, ImVec2 min, ImVec2 max, const char* id, const char* hint,
                std::span<char> buffer, float size) {
  if (buffer.empty()) return false;
  // The 11-point bake where the editor has one; otherwise the current face, scaled to the size.
  ImGui::PushFont(ctx.fonts.footer != nullptr ? ctx.fonts.footer : ImGui::GetFont());
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float kept = window->FontWindowScale;
  // GetFontSize already includes the window's scale, so the ratio lands exactly on `size`: a 13
  // point face at scale 1 asked for 11 gets about 0.85.
  ImGui::SetWindowFontScale(kept * size / ImGui::GetFontSize());
  // Worked out after the scaling, from the new text height: a box 20 high with 11 point text gets
  // 4.5 above and below. A box lower than its text gets none.
  const float pad = std::max(0.0f, (max.y - min.y - ImGui::GetFontSize()) * 0.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(widgets_style::controls::kFieldPadX, pad));
  ImGui::SetCursorScreenPos(min);
  ImGui::SetNextItemWidth(max.x - min.x);
  const bool changed = ImGui::InputTextWithHint(id, hint, buffer.data(), buffer.size());
  ImGui::PopStyleVar();
  // The scale belongs to the window, so without this the text drawn after the field would keep its
  // size.
  ImGui::SetWindowFontScale(kept);
  ImGui::PopFont();
  return changed;
}

}  // namespace vq
