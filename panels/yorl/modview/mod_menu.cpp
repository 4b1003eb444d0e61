// The modulation section of a Yorl knob's context menu: what moves the knob, a depth slider and a
// remove button per connection, and the submenu that connects another source.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "engine/yorl/value_texts.h"
#include "engine/yorl/yorl_params.h"
#include "panels/draw/painter.h"
#include "panels/yorl/modview/mod_page.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_style.h"

namespace vq {
namespace {

using namespace yorl_style::mod_menu;  // the menu's figures

// A label in a cell `width` wide and kLabelHeight high where the layout puts its next item.
bool fixed_label(std::string_view label, float width, uint32_t colour) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, kLabelHeight));
  const float y = at.y + (kLabelHeight - ImGui::GetFontSize()) / 2.0f;
  ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, y), straight_alpha(colour), label.data(),
                                      label.data() + label.size());
  return ImGui::IsItemHovered();
}

void mod_chip(uint64_t source, double depth, size_t row, std::vector<ModEdit>& edits) {
  ImGui::PushID(static_cast<int>(source));
  fixed_label(yorl_mod_source_name(source), kSourceLabelWidth, yorl_source_color(source));
  ImGui::SameLine();
  float v = static_cast<float>(depth);
  const float before = v;
  if (ImGui::SliderFloat("##depth", &v, -1.0f, 1.0f, "", ImGuiSliderFlags_AlwaysClamp)) {
    edits.emplace_back(source, yorl_mod_chip_depth(v, before));
  }
  ImGui::SameLine();
  fixed_label(yorl_mod_amount_text(row, v), kAmountLabelWidth,
              straight_alpha(ImGui::GetColorU32(ImGuiCol_Text)));
  ImGui::SameLine();
  if (ImGui::SmallButton("\xC3\x97")) edits.emplace_back(source, 0.0);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Remove this modulation");
  ImGui::PopID();
}

}  // namespace

double yorl_mod_chip_depth(double depth, double before) {
  if (std::abs(depth) >= 0.005) return depth;
  return std::copysign(0.005, depth == 0.0 ? before : depth);
}

void yorl_knob_mod_menu(std::span<const ModRow> rows, size_t row, std::vector<ModEdit>& edits) {
  const auto dests = yorl_mod_destinations();
  if (std::find(dests.begin(), dests.end(), row) == dests.end()) return;
  std::vector<ModEdit> connections;
  for (const ModRow& m : rows)
    if (m.dst == row) connections.emplace_back(m.src, m.amt);
  if (!connections.empty()) {
    yorl_menu_label("MODULATED BY", yc::kDim);
    for (const auto& [source, depth] : connections) mod_chip(source, depth, row, edits);
  }
  if (ImGui::BeginMenu(connections.empty() ? "Modulate with" : "Add another source")) {
    const size_t before = edits.size();
    yorl_source_menu(connections, edits);
    ImGui::EndMenu();
    if (edits.size() > before) ImGui::CloseCurrentPopup();
  }
}

}  // namespace vq
