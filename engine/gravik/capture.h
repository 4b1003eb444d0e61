// A rig's capture made playable: two channel runtimes at the capture's own rate and, when that rate is
// not the host's, a pair of sample-rate converters per channel around them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/gravik/rig.h"

namespace vq::gravik {

// One direction of a converter: windowed-sinc phases blended linearly between 257 phase rows.
struct Resampler {
  std::vector<float> table;  // 257 phases x 2g taps
  uint64_t g = 16;           // taps on each side of the centre, in input samples
  std::vector<float> history;
  uint64_t mask = 0;
  double ratio = 1.0;   // input samples per output sample
  double offset = 0.0;  // input samples
  uint64_t written = 0;
  uint64_t produced = 0;
};

struct ResamplerPair {
  Resampler down;        // host rate -> model rate
  Resampler up;          // model rate -> host rate
  uint64_t latency = 0;  // host samples
};

// Main thread; allocates. The phase table of a ratio and its half width g.
std::pair<std::vector<float>, uint64_t> resample_table(double ratio);
// Main thread; allocates.
ResamplerPair resampler_pair_new(float host_rate, float model_rate);
// Audio thread; no allocation.
void resampler_write(Resampler& r, float x);
bool resampler_ready(const Resampler& r);
float resampler_read(Resampler& r);
void resampler_clear(Resampler& r);

struct CapturePair {
  std::array<CaptureRuntime, 2> runtimes;
  std::optional<std::array<ResamplerPair, 2>> resamplers;  // present when the rates differ by over 0.5 Hz
  float model_rate = 48000.0f;
};

// Main thread; allocates. The rig's NAM capture (or else its learned model) ready to play at
// `host_rate`, warmed up; none when the rig has neither or it does not load, is not played or fails
// the test tone.
std::optional<CapturePair> build_capture(const Rig& rig, float host_rate);

// Main thread or a command's thread; allocates. Why the rig's learned model is refused though its shape
// and weights read (its answer to the test tone a NAM capture is held to), or none: also when the rig
// plays a NAM capture or no model, or the model's shape or weights do not read (it is then not played).
std::optional<std::string> learned_refusal(const Rig& rig);

}  // namespace vq::gravik
