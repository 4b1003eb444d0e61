// Yorl modulation slots as readable rows: a source, a destination parameter, a depth and an optional
// second source that scales the depth, read from and written to a sparse patch map by name.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/device.h"
#include "engine/util/result.h"

namespace vq {

inline constexpr size_t kYorlModSlots = 32;
inline constexpr size_t kYorlFirstModRow = 234;

// One active slot: a source and a destination set and a depth that is not 0.
struct ModRow {
  unsigned slot = 0;  // 0..31
  unsigned src = 0;   // 1..22
  unsigned dst = 0;   // a parameter table row
  double amt = 0.0;   // depth, never 0
  unsigned via = 0;   // 0 = none, else 1..22
};

// Any thread; allocates. The active slots of a sparse patch map, in slot order.
std::vector<ModRow> yorl_mod_rows(const ParamMap& params);

// Any thread; allocates. Adds, changes (same source and destination) or, with amount 0, removes one
// modulation given by names. The 1-based slot written or cleared, 0 when nothing had to change, or a
// sentence; the map changes only when every check passed.
Result<unsigned> yorl_mod_apply(ParamMap& params, std::string_view source, std::string_view destination,
                                double amount, std::optional<std::string_view> via);

}  // namespace vq
