// Linear-phase FIR oversampling for the distortion: a Kaiser-windowed sinc design, one two-filter stage
// per doubling, and an oversampler that chains one or two stages around a shaping function.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vq::yfx {

// n coefficients of a windowed-sinc low-pass (cut-off fc in cycles per sample, Kaiser beta), scaled to
// add up to `gain` exactly. Main thread; allocates.
std::vector<float> fir_design(size_t taps, double fc, double beta, double gain);

// One FIR filter with a history written twice, so the newest `taps` samples always lie contiguous.
struct FirFilter {
  std::vector<float> coef;
  std::vector<float> history;  // 2 x taps
  size_t pos = 0;

  // Main thread; allocates.
  explicit FirFilter(std::vector<float> c) : coef(std::move(c)), history(2 * coef.size(), 0.0f) {}
  // Pushes x without computing an output (a decimator's dropped phase). Audio thread; no allocation.
  void feed(float x) {
    const size_t n = coef.size();
    pos = (pos == 0 ? n : pos) - 1;
    history[pos] = x;
    history[pos + n] = x;
  }
  // Pushes x and returns the filter output; the newest sample meets coef[0]. Eight partial sums keep
  // the dot product off one long chain of dependent adds. Audio thread; no allocation.
  float push(float x) {
    feed(x);
    const size_t n = coef.size();
    const float* h = history.data() + pos;
    const float* c = coef.data();
    float acc[8] = {};
    size_t j = 0;
    for (; j + 8 <= n; j += 8)
      for (size_t k = 0; k < 8; ++k) acc[k] += c[j + k] * h[j + k];
    for (; j < n; ++j) acc[j & 7] += c[j] * h[j];
    return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
  }
  void clear();
};

// One doubling: the interpolation filter (gain 2) and the decimation filter (gain 1).
struct FirStage {
  FirFilter up;
  FirFilter down;
  FirStage(size_t taps, double fc, double beta)
      : up(fir_design(taps, fc, beta, 2.0)), down(fir_design(taps, fc, beta, 1.0)) {}
};

class FirOversampler {
 public:
  // Designs both stages. Main thread; allocates.
  FirOversampler();

  // 1, 2 or 4 (anything else counts as 1); a change clears the histories. Audio thread; no allocation.
  void set_factor(uint32_t factor);
  uint32_t factor() const { return factor_; }
  // Clears all four histories; positions stay. Audio thread; no allocation.
  void clear();
  // Base-rate delay of the chain: 0, 31 or 39 samples.
  uint32_t latency() const { return factor_ == 2 ? 31 : factor_ == 4 ? 39 : 0; }

  // One base-rate sample through shape() at the oversampled rate. Audio thread; no allocation.
  template <typename Shape>
  float run(float x, Shape&& shape) {
    if (factor_ == 2) {
      const float r = a_.down.push(shape(a_.up.push(x)));
      a_.down.feed(shape(a_.up.push(0.0f)));
      return r;
    }
    if (factor_ == 4) {
      auto inner = [&](float v) {
        const float d = b_.down.push(shape(b_.up.push(v)));
        b_.down.feed(shape(b_.up.push(0.0f)));
        return d;
      };
      const float r = a_.down.push(inner(a_.up.push(x)));
      a_.down.feed(inner(a_.up.push(0.0f)));
      return r;
    }
    return shape(x);
  }

  const FirStage& stage_a() const { return a_; }

 private:
  FirStage a_;  // base rate <-> twice the rate
  FirStage b_;  // twice <-> four times the rate
  uint32_t factor_ = 1;
};

// The three oversamplers of one distortion channel, one per band. Main thread; allocates.
std::array<FirOversampler, 3> band_oversamplers_new();

}  // namespace vq::yfx
