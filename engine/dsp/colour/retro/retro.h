// Retro: a lo-fi colour box. Noise (crackle, hiss or hum), wobble of a short delay, soft distortion, a
// bit and rate crusher, a short dark room and tape, then a master tone and the dry/wet mix. The fixed
// 6 ms base delay of the wobble line is reported as latency.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/dsp/common/oversampler.h"
#include "engine/dsp/common/smoother.h"
#include "engine/tap.h"

namespace vq {

struct RetroChannel {
  Oversampler os{};  // factor 2, for the distortion
  Biquad hiss_high_pass{}, hiss_shelf{}, crackle{}, rumble{};
  float held = 0.0f;  // the digital module's sample-and-hold
  Biquad head_bump{}, tape_low_pass{};
  Biquad tone_low_pass{}, tone_high_pass{};
};

// Tap: meters 0 pitch deviation in cents (latest value), 1 |left noise| (peak), 2 dropout depth
// (peak); audio ring 0 mono output. Slots 0 pitch deviation, 1 dropout gain, 2 left-noise peak,
// 3 input peak, 4 output peak (peaks per call).
class Retro final : public BoundDevice<MeteredDevice> {
 public:
  // Main thread; allocates the Tap (the delay lines come with set_sample_rate).
  Retro();

  // Main thread; allocates the delay lines.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  // Audio thread; no allocation. In place; reads whether the host is playing. Passes the input
  // unchanged before set_sample_rate.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation. Clears the lines and filter states; phases, glides and the noise
  // generator keep their state.
  void reset() override;
  // Audio thread; no allocation. The parameters' glides at their targets, the tone and tape sections
  // designed there; the transport's fade goes on.
  void settle() override;
  uint32_t latency() const override;

 private:
  enum Glide : size_t {
    kNoise,
    kWobble,
    kDistort,
    kDigital,
    kSpace,
    kMagnetic,
    kMix,
    kOutput,
    kBits,
    kRate,
    kTransport,
    kGlides
  };

  struct Peaks {
    float noise = 0.0f, in = 0.0f, out = 0.0f;
  };
  // What a span of up to kSpan frames carries between its passes: glides, wet and dry pairs, dropout
  // gains.
  static constexpr size_t kSpan = 128;
  struct Span {
    float g[kGlides][kSpan];
    alignas(16) float wet[2 * kSpan];
    float dry[2 * kSpan];
    float dropout[kSpan];
  };
  struct FrontFrames;
  // Audio thread; no allocation. The block, and its AVX2 builds. Fused: the build with fused multiply-adds,
  // the kit's lane tanh in the distortion and tape curves and the oversampler's fused chains, a few ulp
  // from the others.
  template <bool Fused>
  void process_body(std::span<float> left, std::span<float> right, const ProcessContext& ctx);
  void process_avx2(std::span<float> left, std::span<float> right, const ProcessContext& ctx);
  void process_fused(std::span<float> left, std::span<float> right, const ProcessContext& ctx);
  template <bool Fused>
  void front_block(const float* left, const float* right, size_t m, Span& span, size_t off, Peaks& peaks);
  template <bool Fused>
  void front_controls(float* const* g, size_t m, float* dropout, FrontFrames& f);
  void front_noise(FrontFrames& f, size_t m, Peaks& peaks);
  template <bool Fused>
  void front_wobble(const float* left, const float* right, float* const* g, size_t m, float* wet, float* dry,
                    FrontFrames& f);
  template <bool Fused>
  void distort_span(float* wet, const float* level, size_t m);
  template <bool Fused>
  void back_run(float* left, float* right, Span& span, size_t from, size_t to, Peaks& peaks);
  // `wet` holds m left/right pairs.
  template <bool Fused>
  void tape_block(float* wet, const float* level, const float* dropout, size_t m);

  void design_tone(float t);
  void end_tone_fades();  // each tone section all in or all out, as its flag says
  bool tone_fading() const;
  // One frame through the tone sections, a fading one mixed with what it is given. Audio thread.
  void tone_frame(float& left, float& right);
  void design_magnetic(float g);

  // The wobble and dry lines, left/right pairs, so that a read takes both channels at once.
  std::vector<float> wobble_, dry_;
  std::array<std::vector<float>, 4> space_;
  std::array<OnePoleSmoother, kGlides> glide_{};
  OnePoleSmoother tone_{};
  std::array<RetroChannel, 2> ch_{};
  float click_weight_[2] = {1.0f, 1.0f};

  uint64_t write_ = 0;
  uint64_t mask_ = 0;
  uint64_t base_delay_ = 0;
  float drift_[2] = {0.0f, 0.0f};
  float drift_coefficient_ = 0.0f;
  float dropout_coefficient_ = 0.0f;
  float space_pole_ = 0.0f;
  std::array<uint64_t, 4> space_index_{};
  std::array<float, 4> space_damp_{};

  float rate_ = 48000.0f;
  uint32_t rng_ = 625341585u;
  float wow_rate_ = 0.6f;
  float click_level_ = 0.0f;
  float hum_phase_ = 0.0f;
  float pitch_cents_ = 0.0f;
  float wow_phase_ = 0.0f;
  float flutter_phase_ = 0.0f;
  float drift_target_ = 0.0f;
  uint32_t drift_countdown_ = 0;
  float previous_delay_ = 0.0f;
  float wobble_still_ = 0.0f;  // wobble levels at or below this leave the delay at the base delay
  float digital_phase_ = 0.0f;
  float dropout_gain_ = 1.0f;
  float dropout_target_ = 1.0f;
  uint32_t dropout_countdown_ = 0;
  // Make-up gains of the distortion and tape stages for the level they were last computed at.
  float distort_cached_ = -1.0f, distort_k_ = 1.0f, distort_makeup_ = 1.0f;
  // The oversampler's delay comes into the distortion's path and leaves it by a crossfade, and its filters
  // start warm from the input before (the last kDistortWarm frames, then the span's own).
  static constexpr size_t kDistortWarm = 128;
  alignas(16) float distort_input_[2 * (kDistortWarm + kSpan)] = {};
  float distort_fade_ = 0.0f;       // the oversampled path's share
  float distort_fade_step_ = 0.0f;  // per frame
  bool distort_running_ = false;    // the filters' states are those of the frame before
  bool distort_fresh_ = true;       // cleared states: the first frame takes either path as it is
  float magnetic_cached_ = -1.0f, magnetic_k_ = 1.0f, magnetic_makeup_ = 1.0f;
  // A module skipped a frame since its states were last cleared: it clears them when it runs again.
  bool digital_idle_ = false, space_idle_ = false, magnetic_idle_ = false;
  float space_fill_ = 1.0f;  // the room's input share after it came back empty, 0 .. 1
  float space_fill_step_ = 0.002f;
  float tone_cache_;
  float magnetic_cache_;
  StepCadence design_cadence_;  // the tone glide's steps and the sections' redesigns, every kBlock frames
  // How far each tone section is in (0 out, 1 in), stepping by tone_fade_step_ a frame after a switch.
  float tone_low_pass_fade_ = 0.0f, tone_high_pass_fade_ = 0.0f;
  float tone_fade_step_ = 0.002f;
  bool tone_low_pass_on_ = false;
  bool tone_high_pass_on_ = false;
  uint8_t noise_type_ = 0;
};

// The retro row's device at 48000 Hz (delay lines allocated, latency 288). Main thread; allocates.
std::unique_ptr<Device> make_retro_device();

}  // namespace vq
