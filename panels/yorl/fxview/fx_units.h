// The seventeen Yorl effect units as the FX page shows them (names, descriptions, library groups and
// colours, parameter rows), and the chain rules every part of the page relies on: the position order,
// the kept bypassed units, the chain, the shown card, the full order a patch sends and the drag-pad axes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/json.h"
#include "panels/port/param_store.h"

namespace vq {

inline constexpr size_t kYorlFxUnits = 17;
// The OUTPUT AND VOICE card where a unit index would stand.
inline constexpr uint64_t FX_OUTPUT_CARD = ~uint64_t{0};

struct YorlFxUnit {
  std::string_view name;         // display name
  std::string_view description;  // library hover text and card text
  size_t on_row;                 // row of fx_<id>_on; fx_<id>_pos follows, then its own rows
  size_t group;                  // index into yorl_fx_groups()
};

struct YorlFxGroup {
  std::string_view label;
  uint32_t colour;  // opaque colour word
  std::array<uint8_t, 4> units;
  size_t count;
};

// Unit u (0..16) in rack order; a broken invariant past 16 stops the process. Any thread.
const YorlFxUnit& yorl_fx_unit(size_t unit);
// "Effect" outside 0..16. Any thread.
std::string_view yorl_fx_display_name(size_t unit);
// The five library groups in display order. Any thread.
std::span<const YorlFxGroup> yorl_fx_groups();
// The unit's group colour. Any thread.
uint32_t yorl_fx_colour(size_t unit);
// Rows of the unit: [on_row, end) with end the next unit's on row (501 after the last). Any thread.
size_t yorl_fx_row_end(size_t unit);
// The unit word of its parameter names and of "fx_order" (yorl_fx_unit_names). Any thread.
std::string_view yorl_fx_id(size_t unit);
// "fx_<id>_on". Any thread; allocates.
std::string yorl_fx_on_name(size_t unit);
// The unit's on switch reads above 0.5. Main thread.
bool yorl_fx_is_on(const ParamStore& store, size_t unit);

// The chain walk: over `order`, the next unit that is on or kept. Main thread.
struct YorlFxActiveIter {
  std::span<const uint8_t> order;
  size_t at = 0;
  const ParamStore& store;
  std::span<const uint8_t> kept;
};
std::optional<uint8_t> yorl_fx_active_next(YorlFxActiveIter& it);

// The seventeen units by fx_<id>_pos ascending, ties by lower index. Main thread.
std::array<uint8_t, kYorlFxUnits> yorl_fx_unit_order(const ParamStore& store);
// Empties `kept` when the preset changed (remembering the new name), then drops units that are on.
// Main thread.
void yorl_fx_kept_update(const ParamStore& store, std::string_view preset, std::string& kept_preset,
                         std::vector<uint8_t>& kept);
// The units of `order` that are on or kept, in that order. Main thread.
std::vector<uint8_t> yorl_fx_chain(const ParamStore& store, std::span<const uint8_t> order,
                                   std::span<const uint8_t> kept);
// The card below the strip: the open unit when it is in the chain, the output card when asked for and
// the layout has no output column, else the first chain unit; none for an empty chain. Any thread.
std::optional<uint64_t> yorl_fx_shown_card(std::optional<uint64_t> open, std::span<const uint8_t> chain,
                                           bool wide);
// The synth_patch arguments that put `order` in place (completed from `reference` by yorl_fx_order_full),
// switching `switch_on` on when given. Any thread.
Json yorl_fx_patch_args(std::span<const uint8_t> order, std::span<const uint8_t> reference,
                        std::optional<uint8_t> switch_on);

// Drag-pad axis mappings (named pad_map_log_freq, _db48, _unit, _db60, _ratio30, _db40 where the pads meet
// them): (start value, travel in px along the axis, rightward/downward positive) to a raw value,
// each over one extent E in px (the graph's width across, its height up/down). Any thread.
struct YorlPadMapping {
  enum Kind : uint8_t { Hz, Gain, Unit, Threshold, Ratio, Drive };
  Kind kind;
  float extent;
  double operator()(double start, float travel) const;
};
inline YorlPadMapping yorl_pad_hz_axis(float e) { return {YorlPadMapping::Hz, e}; }
inline YorlPadMapping yorl_pad_gain_axis(float e) { return {YorlPadMapping::Gain, e}; }
inline YorlPadMapping yorl_pad_unit_axis(float e) { return {YorlPadMapping::Unit, e}; }
inline YorlPadMapping yorl_pad_threshold_axis(float e) { return {YorlPadMapping::Threshold, e}; }
inline YorlPadMapping yorl_pad_ratio_axis(float e) { return {YorlPadMapping::Ratio, e}; }
inline YorlPadMapping yorl_pad_drive_axis(float e) { return {YorlPadMapping::Drive, e}; }
// The position of f on the 20 Hz .. 20 kHz log axis, 0..1. Any thread.
double yorl_fx_log_pos(double f);

// The ADD EFFECT popup's content: the groups with their units, those of `chain` checked and disabled,
// each with its description as hover text; a click puts its unit into `picked`. Editor thread, inside an
// open popup.
void yorl_add_effect_menu(std::span<const uint8_t> chain, std::optional<uint8_t>& picked);

}  // namespace vq
