// The summed magnitude response of a chain of biquads along a graph's log-frequency axis, for drawing
// filter and tone curves without running audio.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "panels/graph/graph.h"

namespace vq {

// One filter of a drawn chain. type: 0 low-pass, 1 high-pass, 2 peak, 3 low shelf, 4 high shelf,
// 5 band-pass, anything else low-pass; gain_db is used by the peak and the shelves.
struct CurveBand {
  float freq_hz;
  float q;
  uint8_t type;
  float gain_db;
};

// One dB value per x position (in the axis rectangle's space): the chain's response at the axis
// frequency under x, limited to 0.49 x sample rate. Any thread; allocates the result.
std::vector<float> biquad_response_db(std::span<const CurveBand> bands, float sample_rate,
                                      const FreqGraph& axis, std::span<const float> xs);

}  // namespace vq
