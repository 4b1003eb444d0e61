// The Yorl FX page: the signal-chain strip, the unit library, the card of the open unit and the OUTPUT
// AND VOICE card, with the drag pads over a unit's picture. Everything is drawn in the current toolkit
// window; the sound changes only through parameter writes and "synth_patch".
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/commands/snapshot.h"
#include "panels/port/context.h"
#include "panels/yorl/fxview/fx_units.h"
#include "panels/yorl/yorl_panel_state.h"

namespace vq {

// The page for one frame over `rect`. Editor thread, inside a toolkit window.
void yorl_fx_page(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                  const DeviceSnapshot& snapshot);
// Opens a unit's card or, with FX_OUTPUT_CARD, the output card (the state's fx_open_card). Editor thread.
void yorl_fx_open(YorlPanelState& state, uint64_t card);
// Takes a unit out of the chain: off, not kept, its card closed. Editor thread.
void yorl_fx_remove(PanelContext& ctx, YorlPanelState& state, size_t unit);

// The chain strip. Editor thread, inside a toolkit window.
struct YorlStripInput {
  float view_time = 0.0f;
  bool live = false;
  ImVec4 rect{};
  std::span<const uint8_t> order;
  std::span<const uint8_t> chain;
  std::optional<uint64_t> shown;
  bool narrow = false;
  bool wide = false;
};
void yorl_fx_chain_strip(PanelContext& ctx, YorlPanelState& state, const YorlStripInput& in,
                         const DeviceSnapshot& snapshot);
// The picture, BYPASSED label and mix bar in the lower part of a chain card. Editor thread.
void yorl_fx_card_thumb(PanelContext& ctx, YorlPanelState& state, size_t unit, ImVec4 card, bool on,
                        uint32_t accent);

// The card area: nothing (empty state), FX_OUTPUT_CARD or a unit. Editor thread.
void yorl_fx_card(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                  const DeviceSnapshot& snapshot, std::optional<uint64_t> shown,
                  std::span<const uint8_t> chain, bool narrow, bool library_shown);
void yorl_output_card(PanelContext& ctx, const YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                      const DeviceSnapshot& snapshot);

// One axis of a drag pad: a parameter row and its mapping (none: the axis is absent).
struct PadAxis {
  size_t row = 0;
  std::optional<YorlPadMapping> mapping;
};
struct PadKey {
  std::string_view unit;  // "dist", "filt", "eq", "comp", "wah"
  int index = 0;          // the EQ band, else 0
};
// The circular handle over a unit card's picture. Editor thread, inside a toolkit window.
void fx_drag_pad(PanelContext& ctx, PadKey key, ImVec2 centre, uint32_t accent, std::string_view id_text,
                 const PadAxis& across, const PadAxis& updown, std::string_view label);

}  // namespace vq
