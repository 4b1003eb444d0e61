// The rack's hall reverb (unit "reverb"): a Freeverb network of eight damped combs and four all-passes
// per channel behind a pre-delay, with a high-pass and a width matrix on the wet signal. The network was
// voiced at 48 kHz; other rates keep its delays in seconds and its damping's loss in Hz.
#pragma once

#include <array>
#include <vector>

#include "engine/dsp/common/biquad.h"
#include "engine/yorl/fx/fx_unit.h"

namespace vq::yfx {

class ReverbUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 6;

  void prepare(float rate) override;
  void reset() override;
  void start_rise() override { rise_.start(); }
  // Applies size, damping, pre-delay, low cut and width when one of them changed. Audio thread.
  void set_params(std::span<const float> values) override;
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  size_t value_count() const override { return kValues; }

  // For the tests: the loop delay in samples of comb k of a channel (0 left, 1 right), the damping
  // one-pole's low-frequency delay included, and the delay of all-pass k.
  double comb_delay(int channel, int k) const;
  double allpass_delay(int channel, int k) const;
  size_t predelay_samples() const { return predelay_; }

 private:
  struct Comb {
    std::vector<float> buf;
    size_t pos = 0;
    float store = 0.0f;
    // Away from 48 kHz the line is read `taps` samples behind the write and a first-order all-pass
    // (coefficient eta, last input and output) adds the fraction of a sample.
    size_t taps = 0;
    float eta = 0.0f, ap_in = 0.0f, ap_out = 0.0f;
    double delay48 = 0.0;  // the line's length at 48 kHz
  };
  struct Allpass {
    std::vector<float> buf;
    size_t pos = 0;
    size_t taps = 0;  // away from 48 kHz, as a comb's
    float eta = 0.0f, ap_in = 0.0f, ap_out = 0.0f;
  };
  struct Bank {
    std::array<Comb, 8> combs;
    std::array<Allpass, 4> allpasses;
  };
  std::array<Bank, 2> banks_;
  std::vector<float> pd_;
  LineRise rise_;  // on what enters the pre-delay
  size_t pd_pos_ = 0;
  size_t predelay_ = 1;
  float size_ = 0.6f, damping_ = 0.4f, width_ = 1.0f;
  float damp_ = 0.16f;  // the combs' damping pole at this rate
  std::array<Biquad, 2> hp_{};
  float rate_ = 48000.0f;
  std::array<float, 5> cached_{};
  std::array<float, 64> wet_l_{}, wet_r_{};

  void tune_combs();
  template <bool kFractional>
  void run_network(size_t m);
};

}  // namespace vq::yfx
