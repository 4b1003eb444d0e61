// The Yorl MOD page and its editors: the sources strip, the source editor card (envelope and LFO graphs,
// macro and playing sources), where a source goes (source detail), every connection, the destination
// picker and the modulation section of a knob's menu. Drawn in the current toolkit window; the sound
// changes only through parameter writes and "synth_patch".
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/commands/snapshot.h"
#include "engine/util/function_ref.h"
#include "engine/yorl/mod_rows.h"
#include "panels/port/context.h"
#include "panels/widgets/sense.h"
#include "panels/yorl/modview/mod_sources.h"
#include "panels/yorl/yorl_panel_state.h"

namespace vq {

// The page for one frame over `rect`. Editor thread, inside a toolkit window.
void yorl_mod_page(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                   const DeviceSnapshot& snapshot);
// The editor card of source s; answers the source whose detail the page shows.
uint64_t yorl_source_editor(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                            const DeviceSnapshot& snapshot, uint64_t source);
// Envelope env (0..3); full adds the hold handle. Editor thread.
void yorl_env_graph(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                    std::string_view id_text, size_t env, bool full);
// LFO t (0..3): two cycles of its shape, the live level, the step handles of the steps shape.
void yorl_lfo_graph(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                    std::string_view id_text, size_t lfo);
// Where source (1..22) goes: depth, via and removal per connection, the add chip, the drop target.
void yorl_source_detail(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                        uint64_t source);
// The popup that connects `source` to a new destination; closes itself.
void yorl_destination_picker(PanelContext& ctx, YorlPanelState& state, std::span<const ModRow> rows,
                             ImVec4 rect, std::string_view id_text, uint64_t source);
// The modulation section of a knob's context menu; appends the changes to `edits`. Inside an open popup.
void yorl_knob_mod_menu(std::span<const ModRow> rows, size_t row, std::vector<ModEdit>& edits);

// The envelope geometry the graph draws: the 77 curve points and the segment boundaries. Any thread.
struct EnvShape {
  std::array<ImVec2, 77> points{};
  float attack_end = 0, hold_end = 0, decay_end = 0, sustain_end = 0, release_end = 0;
  float top = 0, bottom = 0, q = 0;
};
EnvShape yorl_env_shape(ImVec4 rect, std::span<const float, 8> values);
// The LFO shape value at phase p (0..1) for the graph, preview patterns for the random shapes. Any thread.
float yorl_lfo_graph_value(int shape, int steps, float smooth, std::span<const float, 16> values,
                           float phase);

// The depth a knob menu's slider sends: never within 0.005 of zero, keeping the new depth's sign (the
// old depth's when the new one is exactly 0), so the slider never removes a connection. Any thread.
double yorl_mod_chip_depth(double depth, double before);

// The destination picker's columns over a list area `width` wide for groups of the given row counts:
// the column count and width, and per group its column and offset; `height` the tallest column.
struct PickerLayout {
  int columns = 1;
  float column_width = 0.0f;
  std::vector<std::pair<int, float>> place;
  float height = 0.0f;
};
PickerLayout yorl_picker_layout(std::span<const size_t> group_rows, float width);

// The shared drag of a value widget: learn highlight, parameter menu, gesture, the drag cycle with
// `map` (start value, horizontal and vertical travel since the press with Shift applied) snapped by
// unit and clamped. Answers the value to show. Editor thread.
double yorl_drag_param(PanelContext& ctx, const Response& r, std::string_view name, bool menu,
                       FunctionRef<double(double start, ImVec2 travel)> map);

}  // namespace vq
