// The rack's hall reverb (unit "reverb"): a Freeverb network of eight damped combs and four all-passes
// per channel behind a pre-delay, with a high-pass and a width matrix on the wet signal.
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
  // Applies size, damping, pre-delay, low cut and width when one of them changed. Audio thread.
  void set_params(std::span<const float> values) override;
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  size_t value_count() const override { return kValues; }

  // Line lengths, for the tests: comb k and all-pass k of a channel (0 left, 1 right).
  size_t comb_length(int channel, int k) const { return banks_[channel].combs[k].buf.size(); }
  size_t predelay_samples() const { return predelay_; }

 private:
  struct Comb {
    std::vector<float> buf;
    size_t pos = 0;
    float store = 0.0f;
  };
  struct Allpass {
    std::vector<float> buf;
    size_t pos = 0;
  };
  struct Bank {
    std::array<Comb, 8> combs;
    std::array<Allpass, 4> allpasses;
  };
  std::array<Bank, 2> banks_;
  std::vector<float> pd_;
  size_t pd_pos_ = 0;
  size_t predelay_ = 1;
  float size_ = 0.6f, damping_ = 0.4f, width_ = 1.0f;
  std::array<Biquad, 2> hp_{};
  float rate_ = 48000.0f;
  std::array<float, 5> cached_{};
  std::array<float, 64> wet_l_{}, wet_r_{};
};

}  // namespace vq::yfx
