// The rack's distortion (unit "dist") and the standalone distortion row's unit: ten curves, optional
// three-band split, 1x/2x/4x FIR oversampling, pre high-pass with clean lows, tone low-pass, DC blocker,
// dynamics restore and a latency-aligned dry/wet mix.
#pragma once

#include <array>

#include "engine/dsp/common/biquad.h"
#include "engine/yorl/fx/fir_oversampler.h"
#include "engine/yorl/fx/fx_unit.h"

namespace vq::yfx {

class DistortionUnit final : public FxUnit {
 public:
  static constexpr size_t kValues = 12;

  // Builds the oversamplers. Main thread; allocates.
  DistortionUnit();

  void prepare(float rate) override;
  void reset() override;
  void set_params(std::span<const float> values) override;
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const UnitContext& ctx) override;
  void readout(std::span<float, 8> out) const override;
  uint32_t latency() const override;
  size_t value_count() const override { return kValues; }

 private:
  static constexpr size_t kRing = 64;
  struct Channel {
    std::array<FirOversampler, 3> os = band_oversamplers_new();
    Biquad pre, tone;
    std::array<Biquad, 8> xover;  // low LP x2, rest HP x2, mid LP x2, high HP x2
    std::array<float, kRing> dry{}, lows{}, held_out{};
    float dc = 0.0f;
    std::array<float, 3> held{};
  };
  template <bool Full>
  void run(uint32_t type, float drive, float mix, float pre_hz, float dynamics, bool bands,
           std::span<float> left, std::span<float> right);

  // Clears the states this call's path reads that the previous call's path did not run.
  void clear_left_states(uint32_t type, float pre_hz, bool bands);

  std::array<Channel, 2> ch_;
  uint32_t kept_ = ~0u;  // the state groups the previous call ran
  size_t w_ = 0;         // ring write index
  float env_in_ = 0.0f, env_out_ = 0.0f;
  float hold_ = 0.0f;
  float tone_hz_ = -1.0f, pre_hz_ = -1.0f, low_hz_ = -1.0f, high_hz_ = -1.0f;
  float rate_ = 48000.0f;
  uint32_t factor_ = 1;
  // Band settings of the running block.
  std::array<float, 3> gain_{}, scale_{}, fold_scale_{}, levels_{};
};

}  // namespace vq::yfx
