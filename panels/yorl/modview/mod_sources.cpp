// The Yorl modulation source table and the source menu.
#include "panels/yorl/modview/mod_sources.h"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "panels/draw/painter.h"
#include "panels/yorl/yorl_style.h"

namespace vq {
namespace {

// The fixed names; the numbered ones (2..8, 15..18) are made from their index.
constexpr std::array<std::string_view, kYorlSourceCount> kNames = {
    "None",     "Amp Env",       "",          "",           "",       "", "", "", "", "Velocity",
    "Key",      "Aftertouch",    "Mod Wheel", "Pitch Bend", "Random", "", "", "", "", "Chaos",
    "Follower", "Note Pressure", "Note Slide"};

}  // namespace

// Envelopes 2 to 4 keep their index as their number because envelope 1 is source 1, "Amp Env" in
// the table. LFOs and macros count from 1 again: source 7 gives "LFO 3", source 16 "Macro 2". The
// ranges must be tested before the table, whose entries for them are empty; an index of 23 or more
// reads "None".
std::string yorl_mod_source_name(uint64_t source) {
  if (source >= 2 && source <= 4) return "Env " + std::to_string(source);
  if (source >= 5 && source <= 8) return "LFO " + std::to_string(source - 4);
  if (source >= 15 && source <= 18) return "Macro " + std::to_string(source - 14);
  return std::string(source < kYorlSourceCount ? kNames[source] : kNames[0]);
}

// Built once, on the first call, and then shared by reference. Source 0 is in no group, so the
// menu cannot offer it.
const std::vector<YorlSourceGroup>& yorl_source_groups() {
  static const std::vector<YorlSourceGroup> kGroups = {{"ENVELOPES", {1, 2, 3, 4}},
                                                       {"LFOS", {5, 6, 7, 8}},
                                                       {"MACROS", {15, 16, 17, 18}},
                                                       {"PLAYING", {9, 10, 12, 11, 13, 21, 22, 14, 19, 20}}};
  return kGroups;
}

// The scale is reset to 1, not to the value before the call, so call it only where the window's
// font is unscaled.
void yorl_menu_label(std::string_view text, uint32_t colour) {
  // 10 px in the menu's own font: scale the window's font for this one line.
  ImGui::SetWindowFontScale(yorl_style::mod_menu::kMenuLabelSize / ImGui::GetFontSize());
  ImGui::PushStyleColor(ImGuiCol_Text, straight_alpha(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1.0f);
}

void yorl_source_menu(std::span<const ModEdit> connections, std::vector<ModEdit>& edits) {
  for (const YorlSourceGroup& group : yorl_source_groups()) {
    yorl_menu_label(group.name, yc::kDim);
    for (const uint64_t s : group.sources) {
      // Only the source is compared, not the depth: a source connected at any depth cannot be
      // added twice.
      const bool taken =
          std::any_of(connections.begin(), connections.end(), [s](const ModEdit& c) { return c.first == s; });
      // The source number keeps the button identifiers apart.
      ImGui::PushID(static_cast<int>(s));
      ImGui::BeginDisabled(taken);
      if (ImGui::Button(yorl_mod_source_name(s).c_str())) {
        edits.emplace_back(s, yorl_default_amount(s));
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndDisabled();
      ImGui::PopID();
    }
  }
}

}  // namespace vq
