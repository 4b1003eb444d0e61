// Moravel's own controls: the value mapping and value text of its rows, the knob, segments, choice row,
// lamp and chip, the mod wheel and the mixer faders. Each draws into the current toolkit window.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/catalog.h"
#include "engine/commands/snapshot.h"
#include "panels/draw/painter.h"
#include "panels/port/context.h"
#include "panels/widgets/sense.h"

namespace vq {

// A value's place on the row's scale, 0..1: logarithmic for "Hz" above 0, cube root for "ms", else
// linear; the value is clamped first and NaN stays NaN. Any thread; pure.
double value_to_norm(const ParamSpec& row, double value);
// The inverse, for a position already in 0..1. Any thread; pure.
double norm_to_value(const ParamSpec& row, double position);
// The value as the Moravel controls print it, by the row's unit text. Any thread; allocates the text.
std::string moravel_format_value(const ParamSpec& row, double value);

// The Moravel table's row of that name, or null. Any thread.
const ParamSpec* moravel_row(std::string_view name);

// A knob of diameter `size` centred on (cx, cy): vertical drag over 170 points (900 with Shift) by the
// row's mapping, double-click reset, the parameter menu. Draws nothing for a name outside the Moravel
// table. Editor thread, inside a frame.
void moravel_knob(PanelContext& ctx, float cx, float cy, float size, const DeviceSnapshot& snapshot,
                  std::string_view name, std::string_view label, uint32_t accent, bool show_marker = false,
                  float marker = 0.0f);

// A segmented control bound to a choice parameter: writes the clicked cell's index. Editor thread.
void moravel_segments(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                      std::string_view name, std::span<const std::string_view> texts, uint32_t accent);

// A row of choices in the amber look: the clicked cell other than the selected one, else none; writes
// nothing. Editor thread.
std::optional<size_t> moravel_choice_row(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view id,
                                         std::span<const std::string_view> texts,
                                         std::optional<size_t> selected);

// An on/off lamp bound to a parameter (on above 0.5): a click writes the other state. Editor thread.
void moravel_lamp(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  std::string_view name, std::string_view label, uint32_t accent);

// A chip with the lamp's look; the caller acts on the click. Editor thread.
Response moravel_chip(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view id, std::string_view text,
                      bool on, uint32_t accent);

// The mod wheel over its rectangle, bound to "modwheel". Editor thread.
void moravel_mod_wheel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot);

// One mixer row between content edges left and right, from row top `top` for `height` points. Editor
// thread.
void moravel_mixer_fader(PanelContext& ctx, float left, float right, float top, float height,
                         std::string_view name, std::string_view caption, uint32_t colour);

// The parameter menus of a control that drives one or two parameters (the second may be empty): the learn
// highlight while either is learned, and one popup with a section per parameter. Editor thread.
void moravel_param_menus(PanelContext& ctx, const Response& r, std::string_view first,
                         std::string_view second);

// One-shot write of one parameter by name; a value that is not finite writes nothing. Editor thread.
void moravel_set_param(PanelContext& ctx, std::string_view name, double value);

}  // namespace vq
