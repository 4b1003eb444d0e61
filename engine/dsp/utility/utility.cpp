// The utility device: a masked ring delay per channel, then polarity, trim and an optional mono sum.
#include "engine/dsp/utility/utility.h"

#include <algorithm>
#include <cmath>

#include "engine/catalog.h"
#include "engine/dsp/common/levels.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 4> kRows = {
    "gain_db",
    "delay_ms",
    "polarity",
    "mono",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

}  // namespace

// The buffers have a fixed size whatever the rate, so a rate change needs no allocation. 20 ms at
// 192000 Hz is 3840 samples, which still fits.
Utility::Utility() : buffer_left(kBuffer, 0.0f), buffer_right(kBuffer, 0.0f) {
  bound = ParamBinding("utility", kRows);
}

void Utility::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate = rate;
  // Old audio belongs to the old rate. The delay is held in samples and keeps its count until
  // apply_params works it out again.
  reset();
}

void Utility::apply_params() {
  const ParamBinding& p = bound;
  const double gain_db = p[row("gain_db")];
  // A NaN trim would silence nothing and poison everything: treat it as 0 dB.
  gain = gain_db == gain_db ? static_cast<float>(db_to_gain(std::clamp(gain_db, -24.0, 24.0))) : 1.0f;

  const double delay_ms = p[row("delay_ms")];
  // Whole samples only, without interpolation: 1 ms at 44100 Hz is 44.1 and plays as 44.
  const double samples = std::round(std::clamp(delay_ms, 0.0, 20.0) * 0.001 * sample_rate);
  // The cap matters because a delay of kBuffer would mask to 0 and play undelayed.
  delay = std::min(saturate_cast<uint32_t>(samples), kBuffer - 1);  // NaN and negatives give 0

  // 1 flips both channels, 2 the left, 3 the right; any other value flips neither.
  switch (round_saturate<int>(p[row("polarity")])) {
    case 1:
      factor_left = -1.0f;
      factor_right = -1.0f;
      break;
    case 2:
      factor_left = -1.0f;
      factor_right = 1.0f;
      break;
    case 3:
      factor_left = 1.0f;
      factor_right = -1.0f;
      break;
    default:
      factor_left = 1.0f;
      factor_right = 1.0f;
      break;
  }
  mono = p[row("mono")] > 0.5;
}

// Clears the audio only; delay, trim and polarity keep their values.
void Utility::reset() {
  std::fill(buffer_left.begin(), buffer_left.end(), 0.0f);
  std::fill(buffer_right.begin(), buffer_right.end(), 0.0f);
  write_pos = 0;
}

void Utility::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  const size_t n = std::min(left.size(), right.size());
  constexpr uint32_t mask = kBuffer - 1;
  float* bl = buffer_left.data();
  float* br = buffer_right.data();
  const uint32_t d = delay;
  const float gl = factor_left * gain, gr = factor_right * gain;
  const bool sum = mono;
  uint32_t w = write_pos;
  for (size_t i = 0; i < n; ++i) {
    // The write comes before the read so that a delay of 0 returns the current sample rather than
    // one from 4096 samples ago.
    bl[w] = left[i];
    br[w] = right[i];
    // The unsigned subtraction may wrap, and the mask brings it back into the ring: w = 10 with d
    // = 48 reads slot 4058. This needs kBuffer to be a power of two.
    const uint32_t r = (w - d) & mask;
    const float l = bl[r] * gl;
    const float rr = br[r] * gr;
    if (sum) {
      // The sum is taken after polarity, so flipping one channel yields half the difference.
      // Halving keeps identical channels at their level.
      const float m = (l + rr) * 0.5f;
      left[i] = m;
      right[i] = m;
    } else {
      left[i] = l;
      right[i] = rr;
    }
    w = (w + 1) & mask;
  }
  write_pos = w;
}

std::unique_ptr<Device> utility_new() { return std::make_unique<Utility>(); }
std::unique_ptr<Device> make_utility_device() { return utility_new(); }

}  // namespace vq
