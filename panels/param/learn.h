// The right-click menu of parameter controls (MIDI learn, cancel, forget, reset) and the pulsing
// outline of a control waiting for a controller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "panels/port/context.h"
#include "panels/widgets/sense.h"

namespace vq {

enum class ParamAction : uint8_t { Learn = 0, Cancel = 1, Forget = 2, Reset = 3, None = 255 };

struct LearnInfo {
  std::optional<std::string> cc_label;  // "CC n" of the lowest controller bound to the parameter
  bool is_learning = false;
};

// None when the name is not an exposed parameter. Main thread.
std::optional<LearnInfo> learn_info(const ParamStore& store, std::string_view name);
// Carries out the menu's choice. Main thread.
void param_action(PanelContext& ctx, std::string_view name, ParamAction action);
// The entries, drawn into an open popup menu; the one clicked this frame, else None. Editor thread.
ParamAction midi_learn_menu(const std::optional<LearnInfo>& learn, bool allow_reset);
// The pulse alpha at toolkit time t seconds (114..216).
uint8_t learn_highlight_alpha(float t);
// Draws the pulsing outline around a control. Editor thread, inside a frame.
void paint_learn_highlight(ImVec2 min, ImVec2 max);
// Learn state, highlight, context menu and action for a control already sensed. Editor thread.
void param_menu(PanelContext& ctx, const Response& response, std::string_view name);

}  // namespace vq
