// A Yorl patch described for a person: the preset name, one summary line for each part of the sound in
// use, the modulation rows and the number of free slots, as the patch command's JSON reply.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/device.h"
#include "engine/util/json.h"
#include "engine/yorl/mod_rows.h"

namespace vq {

inline constexpr size_t kYorlFxUnitCount = 17;

// Any thread; allocates. {free_mod_slots, mods, preset, summary} of a sparse patch map; `preset` null
// when no name is given.
Json yorl_patch_describe(const ParamMap& params, std::optional<std::string_view> preset);

// Any thread; allocates. The part of each used macro, in macro order ("macro1 = 0.5 (cutoff)").
std::vector<std::string> yorl_macro_lines(std::span<const ModRow> rows, const ParamMap& params);

// Any thread; allocates. The text of each switched-on unit of `chain` (unit indices 0..16), in order.
std::vector<std::string> yorl_fx_unit_text(std::span<const size_t> chain, const ParamMap& params);

// The on row of effect unit `unit` (0..16); its position row follows it. Any thread; no allocation.
size_t yorl_fx_unit_first_row(size_t unit);

// Any thread; allocates. The 17 unit indices in chain order: by position value, equal positions by index.
std::vector<size_t> yorl_fx_chain_order(const ParamMap& params);

// Any thread; allocates. The value text of row k of effect unit `unit` (0 is its on row).
std::string yorl_fx_param_text(const ParamMap& params, size_t unit, size_t k);

}  // namespace vq
