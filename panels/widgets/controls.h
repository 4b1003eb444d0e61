// The themed controls: text button, pill, chip, dropdown, segmented strip, and the parameter-bound
// field and toggle. Each draws into a rectangle the caller chose and takes no layout room. Editor
// thread, inside a toolkit window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "panels/draw/painter.h"
#include "panels/port/context.h"
#include "panels/widgets/sense.h"
#include "panels/widgets/value_text.h"

namespace vq {

// Background, outline and focus ring of a text button; answers the label colour.
uint32_t button_frame(const Response& r, bool secondary, bool enabled);
Response text_button(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view key, std::string_view label,
                     bool secondary, bool enabled);
Response pill_button(PanelContext& ctx, ImVec2 min, ImVec2 max, ImGuiID id, std::string_view label,
                     bool selected, uint32_t accent);
void chip(PanelContext& ctx, ImVec2 min, ImVec2 max, const Response& r, std::string_view label, bool selected,
          uint32_t accent);

// The clicked row of the popup, in the frame of the click; the box shows "—" for an index past the end.
std::optional<size_t> dropdown(PanelContext& ctx, ImVec2 min, ImVec2 max, ImGuiID id,
                               std::span<const std::string> options, size_t selected);
// One row of a list or popup that answers true when clicked. The text is drawn as it is: a label passed to
// the toolkit would be cut at a "##" in a name (its id separator) and broken at a newline.
bool selectable_text(std::string_view text, bool selected);
// One row of text cut with "…" where it does not fit, centred vertically.
void paint_text_elided(Painter& p, ImFont* font, ImVec2 min, ImVec2 max, std::string_view text, float size,
                       uint32_t colour);

// The index of a clicked segment other than the selected one, else none.
std::optional<size_t> segmented(PanelContext& ctx, ImVec2 min, ImVec2 max, ImGuiID id,
                                std::span<const std::string> items, size_t selected, uint32_t accent);
// Whether `label` fits one of `n` segments of a strip over (min, max) in the face and size the strip
// draws it, with a little room at either side. Editor thread.
bool segment_fits(const EditorFonts& fonts, ImVec2 min, ImVec2 max, size_t n, std::string_view label);

// A numeric field bound to a parameter: drag sideways or double-click and type. With a caption the
// rectangle's top moves down by 12.
void param_field(PanelContext& ctx, ImVec2& min, ImVec2 max, std::string_view name, std::string_view caption,
                 UnitKind kind);
// An on/off pill: on above 0.5; a click writes 0 or 1 as a one-shot write.
Response param_toggle(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view name,
                      std::string_view label, uint32_t accent);

// A one-line text field over the rectangle editing `buffer` in place (kept zero-terminated), its text
// and the hint shown while it is empty at `size` points, centred vertically. True when the text changed.
bool text_field(PanelContext& ctx, ImVec2 min, ImVec2 max, const char* id, const char* hint,
                std::span<char> buffer, float size = 11.0f);

// Selected-look colours shared by pills and segments.
uint32_t selected_fill(uint32_t accent);
uint32_t selected_outline(uint32_t accent);
uint32_t selected_text(uint32_t accent);

}  // namespace vq
