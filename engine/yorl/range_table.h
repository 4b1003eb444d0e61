// Each Yorl parameter row's range and curve for modulated values: modulation works on a row's 0..1
// position and this table turns a modulated position back into a value of the row's own range and law.
#pragma once

#include <cstdint>
#include <span>

namespace vq {

inline constexpr uint8_t kRangeLinear = 0;
inline constexpr uint8_t kRangeExponential = 1;  // "s" and "Hz" rows with a positive minimum
inline constexpr uint8_t kRangeCubic = 2;        // "ms" rows

struct RangeEntry {
  float min = 0.0f;
  float max = 1.0f;
  uint8_t curve = kRangeLinear;
};

// The 501 entries in row order, built once per process on first use and never changed afterwards.
// Any thread (the first call builds it under a run-once guard); never allocates after the first call.
std::span<const RangeEntry> range_table();

// The value of position u (clamped to 0..1; NaN reads as 0) by the entry's curve.
// Any thread, audio thread included; no allocation.
float range_value(const RangeEntry& e, float u);

}  // namespace vq
