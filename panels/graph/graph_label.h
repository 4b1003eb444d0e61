// Labels drawn on graphs (axis figures, the names of lines and regions), one way for every graph: never
// smaller than the toolkit's smallest text and on a rounded backing of the graph's colour, so a curve, a
// fill or a grid line painted before the label never runs through its letters.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string_view>

#include "panels/draw/painter.h"

namespace vq {

struct FrameProbe;

// The smallest size a graph label is drawn at (points): the smallest face the editor bakes.
float graph_label_least_size();

// Paints `text` anchored at `at` (aligned horizontally, centred vertically, as Painter::text) at `size`
// raised to the least size, over a rounded rectangle of `backing` (the graph's own colour, given opaque;
// drawn mostly opaque). `spacing` adds points between letters, as Painter::spaced_text. Paint it after the
// graph's curves. Answers the text's rectangle. Editor thread, inside a frame; allocates only while the
// probe's label list grows.
ImVec4 graph_label(Painter& p, ImFont* font, float size, ImVec2 at, Align align, uint32_t colour,
                   uint32_t backing, std::string_view text, float spacing = 0.0f);

// The size of `text` as graph_label draws it at `size` (raised to the least size). Any thread.
ImVec2 graph_label_extent(ImFont* font, float size, std::string_view text, float spacing = 0.0f);

// While it lives, the graph labels of the frame are noted in `probe` (and drawn without their texts where
// the probe asks for bare labels). The editor root opens one per frame. Editor thread.
class GraphLabelScope {
 public:
  explicit GraphLabelScope(FrameProbe& probe);
  ~GraphLabelScope();
  GraphLabelScope(const GraphLabelScope&) = delete;
  GraphLabelScope& operator=(const GraphLabelScope&) = delete;

 private:
  FrameProbe* previous_;
};

}  // namespace vq
