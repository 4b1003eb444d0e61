// The Halvin device of kind "sampled": plays one instrument folder of the library. Its state names the
// instrument; a background job builds it and the audio thread picks it up without locks.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/device.h"
#include "engine/halvin/load_registry.h"
#include "engine/halvin/profile.h"
#include "engine/param_binding.h"
#include "engine/tap.h"

namespace vq {

inline constexpr size_t kSampledParamCount = 12;

class SampledDevice final : public Device {
 public:
  SampledDevice();
  ~SampledDevice() override;

  void set_sample_rate(float rate, uint32_t max_block) override;
  void set_params(const ParamMap& params) override;
  // The same by catalog index; always taken. Audio thread; no allocation.
  bool set_values(std::span<const double> values) override;
  void load_state(const std::optional<std::string>& state) override;
  bool set_param(uint64_t index, double value) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  // The level, tone and mic blend at their values; the voices play on. Audio thread.
  void settle() override;
  void set_offline(bool offline) override;
  std::shared_ptr<Tap> tap() const override { return tap_; }

  // Tests and the panel.
  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  const LoadTarget& target() const { return *target_; }
  const VoicePool& pool() const { return pool_; }
  size_t articulation() const { return articulation_; }
  const InstrumentPtr& playing() const { return playing_; }
  float level_gain() const { return level_gain_; }
  const PlayParams& settings() const { return settings_; }

 private:
  void recompute();
  // A row's value as the voices and the output stage take it.
  float value(size_t index) const { return static_cast<float>(bound_[index]); }
  void pick_up();
  void articulation_select();
  void handle_event(const BlockEvent& e);
  void render(float* left, float* right, size_t frames);
  void output_stage(float* left, float* right, size_t frames, float a);
  void retire(InstrumentPtr old);
  void start_load();

  std::optional<std::filesystem::path> folder_;
  double load_rate_ = 48000.0;
  uint64_t load_key_ = 0;
  std::optional<std::string> state_text_;
  std::shared_ptr<LoadTarget> target_;
  uint64_t instrument_stores_seen_ = 0;  // the target's stores at the last look for a new instrument
  VoicePool pool_;
  GenericProfile generic_;
  FrettedProfile fretted_;
  std::shared_ptr<Tap> tap_;
  InstrumentPtr playing_;
  InstrumentPtr previous_;
  // Replaced instruments whose last reference the audio thread would hold: freed on the main thread.
  std::array<InstrumentPtr, 4> parked_;
  size_t profile_index_ = 0;
  uint64_t articulation_hash_ = 0;
  size_t articulation_ = 0;
  ParamBinding bound_;  // the row's values, as last given
  std::array<float, 2> tilt_state_{};
  // Frames played since creation: the fretted chord window's clock. The song position stands still with
  // the transport stopped and jumps at a loop, where notes a second apart are no chord.
  uint64_t played_frames_ = 0;
  uint64_t sample_clock_ = 0;
  std::array<float, 128> note_levels_{};
  bool note_levels_touched_ = false;  // a voice wrote its level since the last publication cleared them
  PlayParams settings_;
  float sample_rate_ = 48000.0f;
  float release_coef_ = 1.0f - std::exp(-4398.23f / 48000.0f);  // the output stage's, at sample_rate_
  ReadoutClock meter_clock_;  // when the note levels and the read-outs go out
  float level_gain_ = 1.0f;
  // The output stage's level and the gain worked out from it: the power only when the level moves.
  float level_db_seen_ = std::numeric_limits<float>::quiet_NaN();
  float level_target_ = 1.0f;
  // False only when no voice is active: a call with nothing playing skips the scans of every voice.
  bool voices_live_ = false;
  float tone_ = 0.0f;
  float blend_ = 0.0f;
  uint32_t rng_ = 625341585u;
  uint32_t note_counter_ = 0;
  bool offline_ = false;
  bool running_ = false;
};

std::unique_ptr<Device> make_sampled_device();

}  // namespace vq
