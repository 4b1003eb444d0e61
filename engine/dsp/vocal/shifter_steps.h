// Per-sample steps of the grain shifter, in the order the engine calls them. Private to the tune unit.
#pragma once

#include "engine/dsp/vocal/tune.h"

namespace vq::shifter {

struct MarkAt {
  double pos = 0.0;
  float period = 0.0f;
  int64_t stored = -1;  // the count of the stored mark the answer rests on, or -1
};

// The source mark at or before time `t`, with its period.
MarkAt find_mark(const TuneEngine& e, double t);

// The source period at stored mark `stored`: the mean of its last few mark-to-mark distances, so that the
// noise of one distance does not reach the note choice; back to the newest alone across a period jump.
float mean_period(const TuneEngine& e, int64_t stored);

// After an analysis of the detector: lock, relock or unlock the mark tracker.
void detector_handover(TuneEngine& e);
// Places the next mark once its input has arrived.
void track_marks(TuneEngine& e);
// Starts synthesis (when locked and idle) or plans the next grain; then starts a pending grain.
void schedule(TuneEngine& e);

struct Render {
  float left = 0.0f;
  float right = 0.0f;
  bool contributed = false;
};
// Sums the active grains at the present sample.
Render render(TuneEngine& e);
// The dry weight of the cross-fade at the present sample.
float fade_weight(TuneEngine& e);

// Builds the 257 x 8 windowed-sinc interpolation table.
void build_interp_table(std::vector<float>& table);

// Stops the shifter: unlocked, no grains, not synthesising, nothing pending, no cross-fade.
void stop(TuneEngine& e);

}  // namespace vq::shifter
