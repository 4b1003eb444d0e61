// The SYNTH page of the Yorl editor and its sections: oscillators, sub, noise, the filter section with
// its response graph, the amp card, the effects summary, the macros and the modulation sources strip.
// Editor thread, inside a toolkit window; each draws into the rectangle it is given.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/commands/snapshot.h"
#include "panels/fx/yorl_filter_response.h"
#include "panels/port/context.h"
#include "panels/yorl/yorl_panel_state.h"

namespace vq {

void yorl_synth_page(PanelContext& ctx, YorlPanelState& state, const YorlLiveView& live, ImVec4 rect,
                     const DeviceSnapshot& snapshot);
// Four macro knobs side by side; labels from what each macro drives.
void yorl_macro_row(PanelContext& ctx, uint64_t drag_active, uint64_t drag_source, const YorlLiveView& live,
                    ImVec4 rect, const DeviceSnapshot& snapshot, float size);

void yorl_filter_section(PanelContext& ctx, YorlPanelState& state, const YorlLiveView& live, ImVec4 rect,
                         const DeviceSnapshot& snapshot);
void yorl_percent_field(PanelContext& ctx, ImVec4 rect, const DeviceSnapshot& snapshot);
// Both filters' responses, the edited one filled, with the live modulated curves; picture 0 or 1.
void yorl_filter_graph(PanelContext& ctx, YorlPanelState& state, const YorlLiveView& live, ImVec4 rect,
                       size_t selected, uint64_t picture);
// The 121 points of one filter's response over the graph's axes.
void filter_curve_points(std::vector<ImVec2>& out, ImVec4 rect, const YorlFilterParams& params);

void yorl_fx_summary(PanelContext& ctx, YorlPanelState& state, const YorlLiveView& live, ImVec4 rect,
                     const DeviceSnapshot& snapshot);
// The units in chain order (by fx_<unit>_pos, ties by number).
std::array<uint8_t, 17> yorl_fx_chain_order(const ParamStore& store);
// Of those, the ones switched on, into a list the caller keeps (emptied first).
void yorl_fx_active_into(const ParamStore& store, std::vector<uint8_t>& active);
// The first `count` units of the list that have a mix row, with that row.
std::vector<std::pair<uint8_t, size_t>> yorl_fx_mix_rows(const std::vector<uint8_t>& units, size_t count);
// Value i of a unit's rows (i = 0 is fx_<unit>_on).
float yorl_fx_unit_value(const ParamStore& store, size_t unit, size_t i);

void yorl_sources_strip(PanelContext& ctx, YorlPanelState& state, const YorlLiveView& live, ImVec4 rect,
                        const DeviceSnapshot& snapshot);
// The source the strip edits this frame: the stored one, or (unset or the amp envelope) the first
// modulating envelope 2..4 or LFO, else LFO 1.
uint8_t yorl_strip_source(const YorlPanelState& state, const YorlLiveView& live);

// A press that has moved more than this many points starts a source drag; less stays a click.
inline constexpr float kYorlDragThreshold = 4.0f;

}  // namespace vq
