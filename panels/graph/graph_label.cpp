// Graph labels: the least size, the backing and the probe's list.
#include "panels/graph/graph_label.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "panels/draw/draw_style.h"
#include "panels/graph/graph_style.h"
#include "panels/port/context.h"
#include "panels/theme/colour.h"

namespace vq {

namespace {

thread_local FrameProbe* t_probe = nullptr;

}  // namespace

float graph_label_least_size() { return draw_style::faces::kMonoSmall; }

ImVec2 graph_label_extent(ImFont* font, float size, std::string_view text, float spacing) {
  if (font == nullptr) font = ImGui::GetFont();
  size = std::max(size, graph_label_least_size());
  const char* end = text.data() + text.size();
  const ImVec2 ext = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), end);
  if (spacing == 0.0f) return ext;
  // As Painter::spaced_text lays it out: the advances, the spacing between letters, one size high.
  const int letters = ImTextCountCharsFromUtf8(text.data(), end);
  return ImVec2(ext.x + spacing * static_cast<float>(std::max(letters - 1, 0)), size);
}

ImVec4 graph_label(Painter& p, ImFont* font, float size, ImVec2 at, Align align, uint32_t colour,
                   uint32_t backing, std::string_view text, float spacing) {
  using namespace graph_style::label;
  if (font == nullptr) font = ImGui::GetFont();
  size = std::max(size, graph_label_least_size());
  const ImVec2 ext = graph_label_extent(font, size, text, spacing);
  float left = at.x;
  if (align == Align::Center) left = at.x - ext.x * 0.5f;
  if (align == Align::Right) left = at.x - ext.x;
  const float top = at.y - ext.y * 0.5f;
  const ImVec4 rect(left, top, left + ext.x, top + ext.y);
  if (text.empty()) return rect;
  // Past the text by whole pixels both ways, so no line shows at a row the text only partly covers.
  p.fill_rect(ImVec2(rect.x - kPad, rect.y - kRise), ImVec2(rect.z + kPad, rect.w + kRise),
              with_alpha(backing, kOpacity), kPad);
  if (t_probe == nullptr || !t_probe->bare_graph_labels) {
    if (spacing == 0.0f)
      p.text(font, size, at.x, at.y, align, colour, text);
    else
      p.spaced_text(font, size, at.x, at.y, align, colour, text, spacing);
  }
  if (t_probe != nullptr)
    t_probe->graph_labels.push_back({rect.x, rect.y, rect.z, rect.w, size, colour, std::string(text)});
  return rect;
}

GraphLabelScope::GraphLabelScope(FrameProbe& probe) : previous_(t_probe) {
  probe.graph_labels.clear();
  t_probe = &probe;
}

GraphLabelScope::~GraphLabelScope() { t_probe = previous_; }

}  // namespace vq
