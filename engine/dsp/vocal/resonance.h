// The dynamic resonance suppressor of kind "resonance": finds the spectral bins that stick out of their
// neighbourhood frame by frame and pulls only those down. Latency: one frame of N samples (1024, or 2048
// above 60000 Hz), 75 % overlap.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/tap.h"

namespace vq {

// Frame length for a sample rate: 2048 above 60000 Hz, else 1024. Any thread.
uint32_t resonance_frame_length(float sample_rate);

// Tap (3 rings of 8192): ring 0 input mid, ring 1 output mid, ring 2 128 band cuts (dB) per frame;
// slots 0 largest cut of the frame (dB), 1 Nyquist (Hz), 2 N, 3 = 1 once a frame was published.
class ResonanceSuppressor final : public BoundDevice<MeteredDevice> {
 public:
  // Main thread; allocates the Tap. Buffers stay empty until set_sample_rate.
  ResonanceSuppressor();
  // Main thread; destroys the FFT plans under the planner lock.
  ~ResonanceSuppressor() override;
  ResonanceSuppressor(const ResonanceSuppressor&) = delete;
  ResonanceSuppressor& operator=(const ResonanceSuppressor&) = delete;

  // Main thread; allocates every buffer and makes the two FFT plans.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  // Audio thread; no allocation. In place, equal lengths.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation.
  void reset() override;
  // The output gain takes its level; the frames, powers and cuts stay. Audio thread; no allocation.
  void settle() override { out_gain_ = out_target_; }
  uint32_t latency() const override { return static_cast<uint32_t>(n_); }

 private:
  struct Impl;
  void process_frame();
  void split_spectrum(const float (*spec)[2], size_t n);
  void detect(const float* smoothed, float* reduction);
  void update_focus();

  std::unique_ptr<Impl> impl_;
  uint64_t n_ = 0;  // frame length, 0 until prepared
  uint64_t h_ = 0;  // hop
  uint64_t p_ = 0;  // write position, N - H .. N
  float sample_rate_ = 48000.0f;
  float out_gain_ = 1.0f;
  float c20_ = 0.0f;
  float depth_ = 6.0f;
  float sharpness_ = 0.6f;
  float threshold_ = 5.0f;
  float low_hz_ = 200.0f;
  float high_hz_ = 16000.0f;
  float attack_ms_ = 5.0f;
  float release_ms_ = 120.0f;
  float ca_ = 0.0f, cr_ = 0.0f, c40_ = 0.0f;
  float mix_ = 1.0f;
  float out_target_ = 1.0f;
  bool delta_ = false;
  uint8_t stereo_ = 0;
};

// Prepares the device for a sample rate (its set_sample_rate). Main thread; allocates.
void resonance_prepare(ResonanceSuppressor& device, float sample_rate);

// The resonance row's device: prepared at 48000 Hz and given the catalog defaults. Main thread; allocates.
std::unique_ptr<Device> make_resonance_device();

}  // namespace vq
