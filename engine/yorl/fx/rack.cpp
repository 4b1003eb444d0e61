// The rack's chain order, the per-unit on/off fades and the order crossfade.
#include "engine/yorl/fx/rack.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/yorl/fx/comp_eq_units.h"
#include "engine/yorl/fx/delay_units.h"
#include "engine/yorl/fx/distortion_unit.h"
#include "engine/yorl/fx/filter_units.h"
#include "engine/yorl/fx/modulation_units.h"
#include "engine/yorl/fx/reverb_unit.h"
#include "engine/yorl/fx/shifter_unit.h"
#include "engine/yorl/fx/shimmer_unit.h"
#include "engine/yorl/fx/tempo_units.h"
#include "engine/yorl/fx/wah_unit.h"

namespace vq::yfx {
namespace {

// A fade that is a rounding error away from its end lands on it, so 8 ms and 4 ms fades take exactly
// their number of chunks instead of one more.
inline float land(float f) { return f < 1e-5f ? 0.0f : f > 1.0f - 1e-5f ? 1.0f : f; }

}  // namespace

// A unit's place in this list is its index everywhere else: in kFirst, fade_, unswept_ and the
// order arrays. ChorusUnit appears twice, with two voices at index 2 and with one at index 4. The
// chain starts in index order and stays so until position rows are read.
YorlRack::YorlRack()
    : units_{std::make_unique<DistortionUnit>(), std::make_unique<FilterUnit>(),
             std::make_unique<ChorusUnit>(2),    std::make_unique<PhaserUnit>(),
             std::make_unique<ChorusUnit>(1),    std::make_unique<EqUnit>(),
             std::make_unique<CompUnit>(),       std::make_unique<DelayUnit>(),
             std::make_unique<ReverbUnit>(),     std::make_unique<ShimmerUnit>(),
             std::make_unique<DimensionUnit>(),  std::make_unique<ShifterUnit>(),
             std::make_unique<ResonatorUnit>(),  std::make_unique<GateUnit>(),
             std::make_unique<TapeStopUnit>(),   std::make_unique<WahUnit>(),
             std::make_unique<PumpUnit>()} {
  for (size_t u = 0; u < kUnits; ++u) {
    // The 2 stands for the on row and the position row ahead of the values. The phaser at index 3
    // owns 35 - 27 = 8 rows, which fits its 6 values.
    if (units_[u]->value_count() + 2 != static_cast<size_t>(kFirst[u + 1] - kFirst[u])) {
      std::fprintf(stderr, "velquor: yorl rack unit %zu reads %zu values but owns %d rows\n", u,
                   units_[u]->value_count(), kFirst[u + 1] - kFirst[u] - 2);
      std::abort();
    }
    active_[u] = static_cast<uint8_t>(u);
  }
}

std::array<uint8_t, YorlRack::kUnits> YorlRack::compute_order(std::span<const float> rows) const {
  std::array<uint8_t, kUnits> order{};
  for (size_t i = 0; i < kUnits; ++i) order[i] = static_cast<uint8_t>(i);
  auto key = [&](uint8_t u) { return rows[kFirst[u] + 1]; };
  // Stable insertion sort: equal positions keep ascending unit index.
  for (size_t i = 1; i < kUnits; ++i) {
    const uint8_t u = order[i];
    size_t j = i;
    // The strict comparison is what keeps ties stable: positions 3, 1, 1 for units 0, 1, 2 sort to
    // 1, 2, 0.
    while (j > 0 && key(order[j - 1]) > key(u)) {
      order[j] = order[j - 1];
      --j;
    }
    order[j] = u;
  }
  return order;
}

void YorlRack::take_order(std::span<const float> rows, bool at_once) {
  const auto order = compute_order(rows);
  if (order == active_) {
    pending_ = false;  // back to the running order: nothing to crossfade to
    return;
  }
  // Units silent now that stay off have no place in the sound: an order that moves only them (adding an
  // effect renumbers every position) is taken at once. Its dip to silence cut a held chord for 8 ms.
  const auto sounding = [&](uint8_t u) { return fade_[u] > 0.0f || rows[kFirst[u]] > 0.5f; };
  // Walks both orders side by side, skipping silent units, and stops at the first difference. If
  // unit 1 is silent, 0 1 2 and 1 0 2 both reduce to 0 2, so both indices reach kUnits and no dip
  // is needed.
  size_t i = 0, j = 0;
  for (;; ++i, ++j) {
    while (i < kUnits && !sounding(active_[i])) ++i;
    while (j < kUnits && !sounding(order[j])) ++j;
    if (i == kUnits || j == kUnits || active_[i] != order[j]) break;
  }
  if (at_once || (i == kUnits && j == kUnits)) {
    active_ = order;
    pending_ = false;
  } else {
    // A newer order overwrites one still waiting, so a single dip leads straight to the latest.
    waiting_ = order;
    pending_ = true;
  }
}

void YorlRack::prepare(float rate, std::span<const float> rows) {
  rate_ = rate;
  for (auto& u : units_) u->prepare(rate);
  for (auto& u : units_) u->reset();
  fade_.fill(0.0f);
  unswept_.fill(false);
  order_fade_ = 1.0f;
  ran_ = false;
  // Fades are 0 at this point, so a waiting order can be adopted without a dip.
  if (pending_) active_ = waiting_;
  pending_ = false;
  changed_ = false;
  if (rows.size() < kRows) return;
  take_order(rows, true);
  for (size_t u = 0; u < kUnits; ++u)
    units_[u]->set_params(rows.subspan(kFirst[u] + 2, units_[u]->value_count()));
}

void YorlRack::set_values(std::span<const float> rows, bool idle) {
  if (rows.size() < kRows) return;
  // The order is recomputed right here, so an earlier mark_changed has nothing left to ask of the
  // next process.
  changed_ = false;
  take_order(rows, idle);
  for (size_t u = 0; u < kUnits; ++u)
    units_[u]->set_params(rows.subspan(kFirst[u] + 2, units_[u]->value_count()));
}

void YorlRack::reset() {
  for (auto& u : units_) u->reset();
  fade_.fill(0.0f);
  unswept_.fill(false);
  order_fade_ = 1.0f;
  ran_ = false;
  if (pending_) active_ = waiting_;
  pending_ = false;
}

void YorlRack::settle() {
  for (auto& u : units_) u->settle();
  if (pending_) active_ = waiting_;
  pending_ = false;
  // Without this, a dip cut short would leave the next chunks ramping back up from a partial gain.
  order_fade_ = 1.0f;
}

void YorlRack::process(std::span<const float> rows, std::span<float> left, std::span<float> right,
                       const UnitContext& ctx, bool idle) {
  if (rows.size() < kRows) return;
  // Marks are gathered until here, so several changed parameters cost one order computation.
  if (changed_) {
    changed_ = false;
    take_order(rows, idle);
  }
  const size_t n = std::min(left.size(), right.size());
  // run_chunk saves the dry signal in buffers of kMaxChunk frames, so no piece may be longer.
  for (size_t c = 0; c < n; c += kMaxChunk) {
    const size_t k = std::min(kMaxChunk, n - c);
    UnitContext piece = ctx;
    // The first piece already starts at the context's position; only later ones need it and the
    // sidechain moved on.
    if (c > 0) {
      piece.transport.position += c;
      const auto cut = [&](std::span<const float> s) {
        return c < s.size() ? s.subspan(c, std::min(k, s.size() - c)) : std::span<const float>();
      };
      piece.transport.sidechain_left = cut(ctx.transport.sidechain_left);
      piece.transport.sidechain_right = cut(ctx.transport.sidechain_right);
    }
    run_chunk(rows, left.subspan(c, k), right.subspan(c, k), piece);
  }
}

void YorlRack::run_chunk(std::span<const float> rows, std::span<float> left, std::span<float> right,
                         const UnitContext& ctx) {
  const size_t n = left.size();
  if (n == 0) return;
  const float fn = static_cast<float>(n);
  // The share of the 8 ms fade one chunk covers: 64 frames at 48 kHz are 64 / 384, so a fade takes
  // six chunks.
  const float step = fn / (rate_ * 0.008f);
  for (const uint8_t u : active_) {
    FxUnit& unit = *units_[u];
    const float a = fade_[u];
    float b;
    if (rows[kFirst[u]] > 0.5f) {
      // Only a fully faded-out unit is reset. One switched back on during its fade-out keeps its
      // state and climbs from the gain it had reached.
      if (a <= 0.0f) {
        unit.reset();
        // Units on from the start render as they always did; one switched on under a sounding note
        // would otherwise bring each emptied tap in at full level once its fade is over.
        if (ran_) unit.start_rise();
        unswept_[u] = false;
      }
      b = land(std::min(1.0f, a + step));
    } else {
      if (a <= 0.0f) {
        // sweep returns true once its lines are empty, which ends the sweeping. Until then each
        // chunk clears one more slice, and the unit is not processed.
        if (unswept_[u]) unswept_[u] = !unit.sweep(kSweepSamples);
        continue;
      }
      b = land(std::max(0.0f, a - step));
      // Set once the fade-out reaches 0, so sweeping begins with the next chunk, when nothing
      // reads the lines.
      unswept_[u] = b <= 0.0f;
    }
    fade_[u] = b;
    const auto values = rows.subspan(kFirst[u] + 2, unit.value_count());
    // Fully on at both ends of the chunk, the output is all wet and the dry copy can be skipped.
    if (a >= 1.0f && b >= 1.0f) {
      unit.process(values, left, right, ctx);
      continue;
    }
    std::copy(left.begin(), left.end(), dry_l_.begin());
    std::copy(right.begin(), right.end(), dry_r_.begin());
    unit.process(values, left, right, ctx);
    const float slope = (b - a) / fn;
    for (size_t m = 0; m < n; ++m) {
      // Using m + 1 puts the last frame exactly on b, where the next chunk picks up. From 0 to 1/6
      // over 64 frames, the gain runs from 1/384 to 1/6.
      const float g = a + static_cast<float>(m + 1) * slope;
      left[m] = dry_l_[m] + (left[m] - dry_l_[m]) * g;
      right[m] = dry_r_[m] + (right[m] - dry_r_[m]) * g;
    }
  }
  if (pending_ || order_fade_ < 1.0f) {
    const float f = order_fade_;
    // Falls while an order waits and rises otherwise. At 48 kHz, 4 ms is 192 frames, so 64-frame
    // chunks go 1, 2/3, 1/3, 0 and then back up. If the wait is cancelled midway, the gain rises
    // from where it stands.
    const float f2 = land(std::clamp(f + (pending_ ? -fn : fn) / (rate_ * 0.004f), 0.0f, 1.0f));
    const float slope = (f2 - f) / fn;
    for (size_t m = 0; m < n; ++m) {
      const float g = f + static_cast<float>(m + 1) * slope;
      left[m] *= g;
      right[m] *= g;
    }
    order_fade_ = f2;
    // The swap happens only at gain 0 and after this chunk's units have run, so the new order is
    // first heard as the next chunk rises from silence.
    if (f2 <= 0.0f) {
      if (pending_) active_ = waiting_;
      pending_ = false;
    }
  }
  // Set after the loop, so units that come on in the very first chunk do not start a rise.
  ran_ = true;
}

}  // namespace vq::yfx
