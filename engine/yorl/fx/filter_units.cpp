// The filter unit's mode table and the resonator's strings.
#include "engine/yorl/fx/filter_units.h"

#include <algorithm>
#include <cmath>

namespace vq::yfx {
namespace {

// Runs two effects on the stereo buffers in place. The filter only maps its values to settings and
// hands the work to the shared multimode filter. The resonator feeds the input, less its slow
// average, into five tuned delay loops and pans their sum across the channels. All five loops
// share one write index, which moves once per frame after each has been read and written.
constexpr uint32_t kModes[4] = {kFilterLp12, kFilterHp12, kFilterBp, kFilterNotch};

// Semitones above the base note, one row per chord.
constexpr float kChords[6][5] = {
    {0, 0, 12, 12, 24}, {0, 12, 24, -12, 36}, {0, 7, 12, 19, 24},
    {0, 4, 7, 12, 16},  {0, 3, 7, 12, 15},    {0, 5, 7, 12, 17},
};

}  // namespace

void FilterUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                         const UnitContext& ctx) {
  (void)ctx;
  if (v.size() < kValues) return;
  FilterSettings s;
  s.type = kModes[value_index(v[0], 3)];
  s.cutoff = v[1];
  s.resonance = v[2];
  s.mix = v[3];
  multimode_filter_process(filter_, s, left, right);
}

void ResonatorUnit::prepare(float rate) {
  rate_ = rate;
  // Room for one period at 20 Hz: 2408 samples at 48 kHz, rounded up to 4096. The power of two is
  // what lets process wrap with a mask.
  lines_alloc(lines_, next_pow2(static_cast<size_t>(rate / 20.0f) + 8));
  rise_.prepare(rate);
  w_ = 0;
}

void ResonatorUnit::reset() {
  lines_clear(lines_);
  rise_.reset();
  damp_.fill(0.0f);
  delay_.fill(0.0f);
  follower_ = 0.0f;
}

void ResonatorUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                            const UnitContext& ctx) {
  if (v.size() < kValues || lines_[0].empty()) return;
  const size_t n = std::min(left.size(), right.size());
  const float r = rate_;
  const float base = std::exp2(v[0] / 12.0f) * std::min(8000.0f, std::max(20.0f, ctx.note_hz));
  const float* chord = kChords[value_index(v[1], 5)];
  const float T = v[2] * v[2] * 6.0f + 0.05f, A = T * r;
  // The input follower was voiced per sample at 48 kHz; other rates keep its time constant.
  const float per48 = 48000.0f / r;
  // The strings' damping u := S + (u - S) a was voiced per sample at 48 kHz.
  const LoopDamping damping = loop_damping(std::clamp(v[3], 0.0f, 1.0f) * 0.85f, r);
  const float damp = damping.pole;
  const auto follow = static_cast<float>(1.0 - std::pow(1.0 - 0.002, static_cast<double>(per48)));
  const float g = 1.0f - std::exp(-1.0f / (0.02f * r));
  const size_t mask = lines_[0].size() - 1;
  const float top = static_cast<float>(lines_[0].size()) - 4.0f;
  // Makes each string fall by 60 dB in T seconds whatever its pitch: with A = 74400 and d = 480,
  // one round trip multiplies by 10^(-3 * 480 / 74400), about 0.956.
  float target[5], loop_gain_scale = -3.0f / A;
  for (int k = 0; k < 5; ++k) {
    const float f = std::exp2(chord[k] / 12.0f) * base;
    // The pitch cap of 0.2 r keeps a period at 5 samples or more before the shift. Targets never
    // go below 2, so 0 in delay_ can only mean "not started".
    target[k] = std::clamp(r / std::min(f, 0.2f * r) + damping.shift, 2.0f, top);
  }
  const float mix = v[4];
  for (size_t i = 0; i < n; ++i) {
    const float xl = left[i], xr = right[i];
    const float mono = (xl + xr) * 0.5f;
    follower_ += (mono - follower_) * follow;
    const float e = (mono - follower_) * 0.3f * rise_.step();
    float sl = 0.0f, sr = 0.0f;
    for (int k = 0; k < 5; ++k) {
      float& d = delay_[k];
      d = d == 0.0f ? target[k] : d + (target[k] - d) * g;
      const float S = line_read(lines_[k], w_, d);
      damp_[k] = S + (damp_[k] - S) * damp;
      // The loop gain changes only while the string glides; a settled string keeps its last one.
      if (d != gain_delay_[k] || loop_gain_scale != gain_scale_[k]) {
        gain_delay_[k] = d;
        gain_scale_[k] = loop_gain_scale;
        loop_gain_[k] = std::pow(10.0f, loop_gain_scale * d);
      }
      lines_[k][w_] = loop_gain_[k] * damp_[k] + e + 1e-20f;
      // Spreads the strings: the first has weights 1 left and 0.3 right, the last 0.3 and 1.
      sl += (1.0f - 0.175f * static_cast<float>(k)) * S;
      sr += (0.3f + 0.175f * static_cast<float>(k)) * S;
    }
    w_ = (w_ + 1) & mask;
    left[i] = xl + (sl * 0.5f - xl) * mix;
    right[i] = xr + (sr * 0.5f - xr) * mix;
  }
}

}  // namespace vq::yfx
