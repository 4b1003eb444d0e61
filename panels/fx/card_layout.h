// The card layout and caption row shared by the graph-and-cards effect panels (halftime, voice, rider,
// resonance).
#pragma once

#include <imgui.h>

#include <cstddef>
#include <span>
#include <string_view>

#include "panels/draw/painter.h"
#include "panels/theme/colour.h"

namespace vq {

struct EditorFonts;

// A graph area at the top left, a side card at the top right and a bottom card across the width.
struct CardLayout {
  ImVec2 graph_min, graph_max, side_min, side_max, bottom_min, bottom_max;
  float extra;  // 30 narrow, 40 wide: the bottom card is 42 + extra tall (and the bottom knobs' size)
  float hero;   // hero knob size
  bool wide;    // the panel is at least 780 wide
};

// The layout alone, without painting. `side_width` is the side card's width in the wide layout (0.72 of
// it when narrow). Any thread.
CardLayout card_layout(ImVec2 min, ImVec2 max, float side_width);
// Lays out the panel and paints the bottom and side cards. Editor thread, inside a frame.
CardLayout graph_card(Painter& p, ImVec2 min, ImVec2 max, float side_width);

// What caption_fit draws for measured widths (caption widths at 9.5 without extra spacing).
enum class CaptionPick { Long, Short, None };
struct CaptionFit {
  CaptionPick caption;
  bool legend;  // the legend is drawn
  float room;   // the width the caption may use
};
CaptionFit caption_fit_layout(float card_width, float long_width, float short_width, float legend_width);
// A card's caption row: the caption (or the short one, or none) at the left, the legend from the right
// edge leftwards when it leaves 60 points. Editor thread, inside a frame.
void caption_fit(Painter& p, const EditorFonts& fonts, ImVec2 min, ImVec2 max, std::string_view caption,
                 std::string_view short_caption, std::span<const LegendEntry> legend);

}  // namespace vq
