// Linear-phase FIR oversampling for the distortion: a Kaiser-windowed sinc design, one two-filter stage
// per doubling, and an oversampler that chains one or two stages around a shaping function. The filters
// run polyphase: the interpolator skips the stuffed zeros and the decimator the dropped phase, which is
// the same sum as filtering the full-rate stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vq::yfx {

// n coefficients of a windowed-sinc low-pass (cut-off fc in cycles per sample, Kaiser beta), scaled to
// add up to `gain` exactly. Main thread; allocates.
std::vector<float> fir_design(size_t taps, double fc, double beta, double gain);

// A base-rate history written twice, so the newest `len` samples always lie contiguous, newest first.
struct FirHistory {
  std::vector<float> buf;  // 2 x len
  size_t len = 0;          // a multiple of 4
  size_t pos = 0;

  void push(float x) {
    pos = (pos == 0 ? len : pos) - 1;
    buf[pos] = x;
    buf[pos + len] = x;
  }
  const float* newest() const { return buf.data() + pos; }
  void clear();
};

// One doubling: the interpolation filter (gain 2) and the decimation filter (gain 1), each split into
// its even and odd coefficients, zero-padded to a multiple of four.
struct FirStage {
  std::vector<float> up_coef, down_coef;  // the full designs
  std::vector<float> up_even, up_odd;     // polyphase branches
  std::vector<float> down_even, down_odd;
  FirHistory up_hist, down_even_hist, down_odd_hist;

  // Main thread; allocates.
  FirStage(size_t taps, double fc, double beta);
  // One base-rate sample in, the two oversampled values out. Audio thread; no allocation.
  std::pair<float, float> up(float x);
  // The two oversampled values in (even phase first), one base-rate sample out. Audio thread.
  float down(float even, float odd);
  void clear();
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
      const auto [v0, v1] = a_.up(x);
      return a_.down(shape(v0), shape(v1));
    }
    if (factor_ == 4) {
      auto inner = [&](float v) {
        const auto [w0, w1] = b_.up(v);
        return b_.down(shape(w0), shape(w1));
      };
      const auto [v0, v1] = a_.up(x);
      const float d0 = inner(v0);
      return a_.down(d0, inner(v1));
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
