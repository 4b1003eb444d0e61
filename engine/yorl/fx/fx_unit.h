// The interface every effect unit of the Yorl rack implements, what a unit sees of one chunk, and the
// small line and filter helpers the units share.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/device.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/smoother.h"

namespace vq::yfx {

// What a unit's process receives besides the audio: the chunk's transport (no events; position and
// sidechain slices start at the chunk's first frame), the rate and the note the synth plays.
struct UnitContext {
  ProcessContext transport;
  float sample_rate = 48000.0f;
  float note_hz = 220.0f;  // the synth's newest sounding voice; the standalone device's 220
};

// One effect unit. Values are the unit's rows in table order; a slice shorter than the unit's value
// count leaves the audio as it is (every caller passes the full slice), and indices read from values
// are clamped, so nothing on the audio path can read out of bounds.
class FxUnit {
 public:
  virtual ~FxUnit() = default;
  // Main thread; allocates the unit's buffers for the rate.
  virtual void prepare(float rate) { (void)rate; }
  // Audio thread; no allocation.
  virtual void reset() = 0;
  // While the unit is off, nothing reads its lines: clears up to `samples` more of each, so that the
  // reset that switches it on again has that much less to clear (a long line cleared at once costs more
  // than a small block lasts at high rates). True once nothing is left. Audio thread; no allocation.
  virtual bool sweep(size_t samples) {
    (void)samples;
    return true;
  }
  // Right after the reset that switches the unit on while the rack runs: what the unit writes into its
  // lines rises from 0 (see LineRise), so a tap reached after the rack's 8 ms fade comes in smoothly
  // instead of as a step. Audio thread; no allocation.
  virtual void start_rise() {}
  // The unit's glides of its values take their targets; lines, filters and followers stay. Audio
  // thread; no allocation.
  virtual void settle() {}
  // Work that must not run per chunk (designs, the oversampling factor). Audio thread; no allocation.
  virtual void set_params(std::span<const float> values) { (void)values; }
  // In place on equal-length slices. Audio thread; no allocation.
  virtual void process(std::span<const float> values, std::span<float> left, std::span<float> right,
                       const UnitContext& ctx) = 0;
  // Eight values for the editor; `out` is zeroed by the caller. Audio thread, and the device's constructor
  // before the unit has run; no allocation.
  virtual void readout(std::span<float, 8> out) const { (void)out; }
  virtual uint32_t latency() const { return 0; }
  // How many values the unit reads.
  virtual size_t value_count() const = 0;
};

// The gain on what a unit writes into its emptied lines after a switch-on while sound runs: a glide from
// 0 that is 95 % up within the rack's 8 ms fade and lands on exactly 1, where the writes are unchanged.
// At rest (after prepare or reset) it is 1. Audio thread; no allocation (but `prepare`).
struct LineRise {
  SnappingSmoother gain{1.0f, 1.0f, 1.0f};

  void prepare(float rate) { gain.coeff = glide_coeff(0.008 / 3.0, rate); }
  void reset() { gain.jump(); }
  void start() { gain.value = 0.0f; }
  float step() { return gain.step(); }
};

// The smallest power of two not below n (1 for n <= 1).
inline size_t next_pow2(size_t n) {
  size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Sizes each line to `len` samples, zeroed. Main thread; allocates.
template <size_t N>
void lines_alloc(std::array<std::vector<float>, N>& lines, size_t len) {
  for (auto& l : lines) l.assign(len, 0.0f);
}
// Zeroes every line. Audio thread; no allocation.
template <size_t N>
void lines_clear(std::array<std::vector<float>, N>& lines) {
  for (auto& l : lines) std::fill(l.begin(), l.end(), 0.0f);
}
// Zeroes up to `samples` of the `dirty` positions written last before write index `w` on power-of-two
// lines, oldest first, and takes them off `dirty`; true once none is left. Lines of one array have one
// length. Audio thread; no allocation.
template <size_t N>
bool lines_sweep(std::array<std::vector<float>, N>& lines, size_t w, size_t& dirty, size_t samples) {
  const size_t len = lines[0].size();
  size_t left = std::min({samples, dirty, len});
  dirty -= left;
  size_t from = (w - dirty - left) & (len - 1);
  while (left > 0) {
    const size_t run = std::min(left, len - from);
    for (auto& l : lines) std::fill_n(l.begin() + static_cast<std::ptrdiff_t>(from), run, 0.0f);
    from = (from + run) & (len - 1);
    left -= run;
  }
  return dirty == 0;
}
// The power-of-two length that holds `seconds` at `rate` and 8 samples more.
inline size_t line_length(float seconds, float rate) {
  return next_pow2(static_cast<size_t>(seconds * rate) + 8);
}

// Linear read d samples behind write index w on a power-of-two line (mask = length - 1): the whole
// samples by index, the fraction between the two neighbours, so long lines keep the fraction's
// precision. Audio thread; no allocation.
inline float line_read(const float* line, size_t mask, size_t w, float d) {
  const float dd = d > 0.0f ? d : 0.0f;
  const auto whole = static_cast<size_t>(dd);
  const float frac = dd - static_cast<float>(whole);
  const size_t j = (w - whole) & mask;
  const float a = line[j];
  return a + (line[(j - 1) & mask] - a) * frac;
}
inline float line_read(const std::vector<float>& line, size_t w, float d) {
  return line_read(line.data(), line.size() - 1, w, d);
}

// A damping one-pole y := y a + x (1 - a) inside a feedback loop, voiced per sample at 48 kHz. At low
// frequencies it delays by x = a / (1 - a) samples and loses in proportion to x (1 + x) w^2. At another
// rate the pole keeps the 48 kHz loss at every frequency in Hz, and the loop gives back the change of its
// delay, so the loop's resonances stay where they were at 48 kHz: narrow peaks a little off the notes
// played through them are what makes a loop louder or softer. Any thread; no allocation.
struct LoopDamping {
  float pole;   // a at this rate
  float shift;  // samples to add to the loop's delay at this rate
};
inline LoopDamping loop_damping(float pole48, float rate) {
  if (rate == 48000.0f) return {pole48, 0.0f};
  const double rho = static_cast<double>(rate) / 48000.0;
  const double x48 = pole48 / (1.0 - pole48);
  const double loss = x48 * (1.0 + x48) * rho * rho;
  const double x = (std::sqrt(1.0 + 4.0 * loss) - 1.0) * 0.5;
  return {static_cast<float>(x / (1.0 + x)), static_cast<float>(x48 * rho - x)};
}

// The Butterworth sections (Q 1/1.414) the units design at set-up. Any thread; no allocation.
inline void butter_lowpass(BiquadCoeffs& c, float rate, float hz) {
  biquad_design(c, BiquadShape::LowPass, rate, hz, 0.707f, 0.0f);
}
inline void butter_highpass(BiquadCoeffs& c, float rate, float hz) {
  biquad_design(c, BiquadShape::HighPass, rate, hz, 0.707f, 0.0f);
}

// An index read from a value: truncated, NaN and negatives 0, at most `top`.
inline uint32_t value_index(float v, uint32_t top) {
  if (!(v > 0.0f)) return 0;
  return v >= static_cast<float>(top) ? top : static_cast<uint32_t>(v);
}

// Beat lengths of the tempo-synced rate rows 1..15 (4 bars .. 1/32).
inline constexpr float kRateBeats[16] = {16.0f,  16.0f, 8.0f,        4.0f,  2.0f, 1.3333334f,
                                         1.5f,   1.0f,  0.6666667f,  0.75f, 0.5f, 0.33333334f,
                                         0.375f, 0.25f, 0.16666667f, 0.125f};

}  // namespace vq::yfx
