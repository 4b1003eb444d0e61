// Cutting a mono recording into the slices of a Wexl instrument: by sung notes, by transients, or on a
// beat grid. A pure function of its inputs, run on a command's thread, never on the audio thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/wexl/slice_list.h"

namespace vq {

enum class CutKind : uint8_t { notes = 0, transients = 1, grid = 2 };

struct CutMode {
  CutKind kind = CutKind::notes;
  double grid = 0.5;  // cell length in beats (grid only)
  double bpm = 120.0;
};

// "notes", "transients" or "grid".
const char* cut_mode_text(CutKind kind);

// One YIN pitch value per 256-sample hop, in Hz; 0 marks an unvoiced or silent frame. Median-smoothed.
std::vector<float> track_pitch(std::span<const float> samples, float rate);

// At most max(max_slices, 1) slices in time order; empty when nothing is long and loud enough.
// Any thread; allocates.
std::vector<Slice> cut_recording(std::span<const float> samples, float rate, const CutMode& how,
                                 uint64_t max_slices);

}  // namespace vq
