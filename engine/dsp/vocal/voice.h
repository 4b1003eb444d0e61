// The voice shifter: an embedded pitch-correction engine, driven with values of the shifter's
// making, moves a monophonic voice's pitch and formants; the shifter adds drive, a dry/wet mix against a
// latency-aligned copy of the input, and an output trim.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/device.h"
#include "engine/dsp/common/smoother.h"
#include "engine/dsp/vocal/tune.h"
#include "engine/param_binding.h"
#include "engine/tap.h"

namespace vq {

struct VoiceShifter final : Device {
  TuneEngine engine;                       // holds the pitch tracker, the shifter, the latency and the Tap
  std::vector<float> dry_left, dry_right;  // power-of-two length; the input, for the aligned dry path
  TuneValues engine_values{};              // what the shifter hands the engine, by the engine's index
  ParamBinding bound;                      // the row's values, as last applied
  double project_key = -1.0;               // last _pkey seen (negative: none)
  double project_scale = 2.0;              // last _pscale seen
  uint64_t latency_samples = 0;            // the engine's look-ahead as last read
  uint64_t write_pos = 0;
  SnappingSmoother drive{0.0f, 0.0f, 0.002f}, mix{0.0f, 0.0f, 0.002f},
      output{0.0f, 0.0f, 0.002f};           // dB, 0..1, linear
  float sat_left = 0.0f, sat_right = 0.0f;  // previous driven sample per channel
  float sample_rate = 48000.0f;
  float drive_target = 0.0f;  // dB, 0..36
  float mix_target = 1.0f;
  float output_target = 1.0f;  // linear

  // Main thread; allocates (engine buffers and dry rings).
  void set_sample_rate(float rate, uint32_t max_block) override;
  // Audio thread after set-up; no allocation.
  void set_params(const ParamMap& params) override;
  // The whole set by catalog index, landing where set_params with those values does (the project key as last
  // given). Audio thread; no allocation.
  bool set_values(std::span<const double> values) override;
  // Audio thread; no allocation. Applies one row exactly as set_params with that value would.
  bool set_param(uint64_t index, double value) override;
  // Audio thread; no allocation. Processes min(left, right) frames in place.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation.
  void reset() override;
  void settle() override;
  // Any thread; no allocation. The engine's look-ahead in samples (0 in live mode).
  uint32_t latency() const override;
  std::shared_ptr<Tap> tap() const override { return tune_tap(engine); }
};

// Reads the shifter's 13 parameters into the engine values and the drive, mix and output targets, then
// hands them to the engine. Audio thread after set-up; no allocation.
void voice_set_params(VoiceShifter& v, const ParamMap& params);
// Every catalog row by index; the project key stays as the last map gave it. Audio thread; no
// allocation.
bool voice_set_values(VoiceShifter& v, std::span<const double> values);
// One catalog row by index; false, leaving the shifter unchanged, for a declined row or one past the
// row. Audio thread; no allocation.
bool voice_set_param(VoiceShifter& v, uint64_t index, double value);
// Engine preparation, dry rings for the rate and block size, smoothing coefficients, then a reset.
// Main thread; allocates.
void voice_prepare(VoiceShifter& v, float sample_rate, uint32_t max_block);
// Audio thread; no allocation.
void voice_process(VoiceShifter& v, std::span<float> left, std::span<float> right, const ProcessContext& ctx);
// Audio thread; no allocation.
void voice_reset(VoiceShifter& v);
// The drive, mix and output glides and the engine's take their targets; the rings, the drive's memory and
// the engine's shifter stay. Audio thread; no allocation.
void voice_settle(VoiceShifter& v);

// The "voice" device as the factory builds it: an embedded engine, two 8192-sample dry rings, the
// engine values, then the catalog defaults through voice_set_params. Main thread; allocates.
std::unique_ptr<VoiceShifter> voice_new();
std::unique_ptr<Device> make_voice_device();

}  // namespace vq
