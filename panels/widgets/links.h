// Text links, opening web pages and folders with the system's handler, and safe file names.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "panels/draw/painter.h"

namespace vq {

struct EditorFonts;

// Hands an http(s) address, a take link "velquor://nolla/{id}", or a folder that exists, to xdg-open (fixed
// arguments, never a shell); anything else is refused. Main thread; false when refused or the opener could
// not start.
bool open_url(std::string_view target);
// Whether open_url would hand the target on. Any thread.
bool url_openable(std::string_view target);

// Where a link of a measured label (w x h) lies: `align` says where x is on the label; y is its middle.
struct LinkRects {
  ImVec2 label_min, label_max;  // the label; what panel_link answers
  ImVec2 sense_min, sense_max;  // the label grown by 2 on every side
};
LinkRects link_rects(float x, float y, Align align, float w, float h);
// The underline colour: the label colour at 60 % opacity, premultiplied (alpha 0x99). Any thread.
uint32_t link_underline_colour(uint32_t label_colour);

// A one-line text link in the proportional face at 11: drawn in `hover_colour` and underlined with the
// pointing-hand cursor while hovered; a click (or keyboard activation) opens `url`. The id is the current
// window's id with ("panel_link", key). Answers the label's rectangle (x0, y0, x1, y1). Editor thread,
// inside a toolkit window; takes no layout room.
ImVec4 panel_link(const EditorFonts& fonts, float x, float y, Align align, std::string_view label,
                  std::string_view url, std::string_view key, uint32_t colour, uint32_t hover_colour);

// A file name (without directory or extension) made of the text: letters, digits (in the Unicode sense),
// blanks and "-_.()" stay, every other character becomes "_"; blanks and then dots are trimmed at both
// ends; nothing left gives "untitled". Any thread.
std::string sanitize_file_name(std::string_view text);

}  // namespace vq
