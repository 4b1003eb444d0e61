// Yorl modulation rows. A slot is active only with a source, a destination in the list and a depth that
// is not 0; a slot that holds a pair at depth 0 is free and may be taken over.
#include "engine/yorl/mod_rows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "engine/util/saturate.h"
#include "engine/yorl/param_names.h"
#include "engine/yorl/value_texts.h"
#include "engine/yorl/yorl_params.h"

namespace vq {
namespace {

// Translates between the flat parameter map and modulation slots, each of which takes four
// consecutive rows: source, destination, amount and via. Reading goes through read_slot, which
// turns row values into whole numbers, and yorl_mod_rows, which keeps the active slots. Writing
// first resolves the names to choice numbers, then looks for a slot with the same pair, then for a
// free one. Destinations are stored as 1-based positions in yorl_mod_destinations, while ModRow
// carries the table row found there.
constexpr size_t kSrcRow = kYorlFirstModRow;
constexpr size_t kDstRow = kYorlFirstModRow + 1;
constexpr size_t kViaRow = kYorlFirstModRow + 3;

// A negative row value reads as 0, which means none; one past UINT32_MAX stops there instead of
// wrapping in the cast.
unsigned whole_at_least_0(double v) {
  const int64_t i = round_saturate<int64_t>(v);
  return i <= 0 ? 0u : static_cast<unsigned>(std::min<int64_t>(i, UINT32_MAX));
}

struct Slot {
  unsigned src, dst, via;
  double amt;
};

Slot read_slot(const ParamMap& params, size_t i) {
  const size_t first = kYorlFirstModRow + 4 * i;
  return {whole_at_least_0(yorl_row_value(params, first)),
          whole_at_least_0(yorl_row_value(params, first + 1)),
          whole_at_least_0(yorl_row_value(params, first + 3)), yorl_row_value(params, first + 2)};
}

}  // namespace

std::vector<ModRow> yorl_mod_rows(const ParamMap& params) {
  const std::span<const uint16_t> dests = yorl_mod_destinations();
  std::vector<ModRow> out;
  for (size_t i = 0; i < kYorlModSlots; ++i) {
    const Slot s = read_slot(params, i);
    if (s.dst < 1 || s.dst > dests.size() || s.src < 1 || s.src > 22 || s.amt == 0) continue;
    out.push_back({static_cast<unsigned>(i), s.src, dests[s.dst - 1], s.amt, s.via});
  }
  return out;
}

Result<unsigned> yorl_mod_apply(ParamMap& params, std::string_view source, std::string_view destination,
                                double amount, std::optional<std::string_view> via) {
  // The rows of slot 0 stand in for every slot here: they only tell the parser which list of
  // choices to search.
  const Result<double> src = yorl_choice_from_text(kSrcRow, source);
  if (!src) return fail(src.error());
  const Result<double> dst = yorl_choice_from_text(kDstRow, destination);
  if (!dst) return fail(dst.error());
  if (*src == 0 || *dst == 0) return fail("a modulation needs a source and a destination");
  if (!std::isfinite(amount)) return fail("amount must be a number between -1 and 1");
  std::optional<double> via_value;
  if (via && !via->empty()) {
    const Result<double> v = yorl_choice_from_text(kViaRow, *via);
    if (!v) return fail(v.error());
    via_value = *v;
  }

  std::optional<size_t> slot;
  for (size_t i = 0; i < kYorlModSlots && !slot; ++i) {
    const Slot s = read_slot(params, i);
    // A pair parked at amount 0 matches too, so its slot is reused before a free one is looked
    // for.
    if (s.src == *src && s.dst == *dst) slot = i;
  }
  if (slot && amount == 0) {
    yorl_mod_slot_clear(params, *slot);
    return static_cast<unsigned>(*slot + 1);
  }
  if (!slot && amount == 0) return 0u;
  if (!slot) {
    std::array<bool, kYorlModSlots> taken{};
    for (const ModRow& r : yorl_mod_rows(params)) taken[r.slot] = true;
    for (size_t i = 0; i < kYorlModSlots && !slot; ++i)
      if (!taken[i]) slot = i;
    if (!slot) {
      return fail("all " + std::to_string(kYorlModSlots) +
                  " modulation slots are in use; remove one by setting its amount to 0");
    }
    // The via row is written below only when a via was given, so the slot is cleared first lest an
    // old one carry over.
    yorl_mod_slot_clear(params, *slot);
  }
  // Slot index 2 starts at row 234 + 4 * 2 = 242 and is answered as 3.
  const size_t first = kYorlFirstModRow + 4 * *slot;
  yorl_patch_set_row(params, first, *src);
  yorl_patch_set_row(params, first + 1, *dst);
  yorl_patch_set_row(params, first + 2, std::clamp(amount, -1.0, 1.0));
  // Without a via argument, a matched slot keeps the via it already had.
  if (via_value) yorl_patch_set_row(params, first + 3, *via_value);
  return static_cast<unsigned>(*slot + 1);
}

}  // namespace vq
