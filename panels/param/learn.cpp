// The parameter menu and MIDI learn.
#include "panels/param/learn.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "panels/draw/painter.h"
#include "panels/param/access.h"
#include "panels/param/param_style.h"

namespace vq {

std::optional<LearnInfo> learn_info(const ParamStore& store, std::string_view name) {
  const auto i = store.param_index(name);
  if (!i) return std::nullopt;
  LearnInfo info;
  if (const auto cc = store.learned_controller(*i)) info.cc_label = "CC " + std::to_string(*cc);
  info.is_learning = store.is_learning(*i);
  return info;
}

void param_action(PanelContext& ctx, std::string_view name, ParamAction action) {
  ParamStore& store = ctx.store;
  // Reset is settled before the index lookup because it needs only the catalog default;
  // set_param_values then drops the write if the store does not expose the name.
  if (action == ParamAction::Reset) {
    if (const ParamSpec* spec = catalog_param(store, name)) set_param_value(ctx, name, spec->def);
    return;
  }
  const auto i = store.param_index(name);
  if (!i) return;
  switch (action) {
    case ParamAction::Learn:
      store.learn(*i);
      break;
    case ParamAction::Cancel:
      store.cancel_learn(*i);
      break;
    case ParamAction::Forget:
      store.forget_controllers(*i);
      break;
    default:
      break;
  }
}

ParamAction midi_learn_menu(const std::optional<LearnInfo>& learn, bool allow_reset) {
  ParamAction answer = ParamAction::None;
  // While learning, Cancel replaces the Learn and Forget entries; with no learn info the MIDI
  // entries are left out and at most Reset remains.
  if (learn && learn->is_learning) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(param_style::learn::kWaitingText));
    ImGui::TextUnformatted("Move a knob or fader on your controller\xE2\x80\xA6");
    ImGui::PopStyleColor();
    if (ImGui::MenuItem("Cancel MIDI Learn")) answer = ParamAction::Cancel;
  } else if (learn) {
    if (ImGui::MenuItem(learn->cc_label ? "MIDI Learn again" : "MIDI Learn")) answer = ParamAction::Learn;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Then move a knob, fader or button on your MIDI controller");
    if (learn->cc_label) {
      const std::string forget = "Forget MIDI (" + *learn->cc_label + ")";
      if (ImGui::MenuItem(forget.c_str())) answer = ParamAction::Forget;
    }
  }
  if (learn && allow_reset) ImGui::Separator();
  if (allow_reset && ImGui::MenuItem("Reset to default")) answer = ParamAction::Reset;
  if (answer != ParamAction::None) ImGui::CloseCurrentPopup();
  return answer;
}

uint8_t learn_highlight_alpha(float t) {
  using namespace param_style::learn;
  // At t = 0 the sine is 0 and the alpha 0.45 * 255 = 114.75, cut to 114; at the peak it is 0.85 *
  // 255 = 216.75, cut to 216. The absolute value makes the pulse repeat every pi / 4 seconds,
  // twice per turn of the sine.
  const float a = (std::fabs(std::sin(kPulseRate * t)) * kPulseDepth + kPulseFloor) * 255.0f;
  return static_cast<uint8_t>(std::clamp(a, 0.0f, 255.0f));
}

void paint_learn_highlight(ImVec2 min, ImVec2 max) {
  const uint8_t a = learn_highlight_alpha(static_cast<float>(ImGui::GetTime()));
  // The outline colour is given straight (unpremultiplied), so it goes to the list as it is.
  using namespace param_style::learn;
  // The stroke is centred on its path, so the path is set kOver plus half the line out: with 4 +
  // 0.75 points the inner edge of the 1.5 point line sits 4 points from the control.
  const float h = kLineHalf;
  ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - kOver - h, min.y - kOver - h),
                                      ImVec2(max.x + kOver + h, max.y + kOver + h),
                                      rgb_word(kOutlineR, kOutlineG, kOutlineB, a), kRounding, 0, kWidth);
}

void param_menu(PanelContext& ctx, const Response& response, std::string_view name) {
  const auto learn = learn_info(ctx.store, name);
  if (learn && learn->is_learning) paint_learn_highlight(response.min, response.max);
  ParamAction answer = ParamAction::None;
  // The popup's name is the same for every control, so the id pushed here keeps their menus apart;
  // the popup must be opened and begun under the same id.
  ImGui::PushID(static_cast<int>(response.id));
  if (response.secondary_clicked) ImGui::OpenPopup("##param-menu");
  if (ImGui::BeginPopup("##param-menu")) {
    answer = midi_learn_menu(learn, true);
    ImGui::EndPopup();
  }
  ImGui::PopID();
  // The choice is carried out after the popup and the id are closed, so the store changes outside
  // the menu's drawing.
  if (answer != ParamAction::None) param_action(ctx, name, answer);
}

}  // namespace vq
