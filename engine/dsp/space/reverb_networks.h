// Private to the reverb: the algorithm profiles of the delay network and the per-block set-up of both
// networks (classic buffers, line targets, the classic decay estimate).
#pragma once

#include <array>
#include <cstdint>

#include "engine/dsp/space/reverb.h"

namespace vq::reverb_detail {

struct AlgoProfile {
  std::array<float, 8> tap_ms;  // early reflections, 0 where a profile has none
  std::array<float, 8> tap_gain;
  std::array<float, 8> line_ms;
  std::array<float, 4> diffuser_ms;
  float diffuser_coeff;
  float early_level;
  float mod_depth_ms;
  float space_allpass_ms;  // 0 outside the space algorithm
  float output_level;
};

// Profiles of algorithms 1..5 (index algorithm - 1). The classic algorithm has none.
const AlgoProfile& algo_profile(uint32_t algo);

// Targets of the 8 feedback lines: delay in samples, gain, damping pole.
struct LineTargets {
  std::array<float, Reverb::kLines> delay{};
  std::array<float, Reverb::kLines> gain{};
  std::array<float, Reverb::kLines> damp{};
};

// Replaces the classic combs and allpasses for the rate. Main thread; allocates.
void classic_build(Reverb& r, float rate);
// Line targets of the active delay-network algorithm (1..5) from size, decay and damping. No allocation.
LineTargets fdn_targets(const Reverb& r);
// Seconds for the mean classic comb loop to fall 60 dB at 500 Hz. No allocation.
float classic_decay_estimate(const Reverb& r);

}  // namespace vq::reverb_detail
