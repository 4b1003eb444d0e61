// The Thessel stem splitter's device: records the track by song position into its split job's record
// while armed, and plays the four stems of the record's active bank in place of the track, sample-aligned
// with the song, each with its level, mute and solo.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/param_binding.h"
#include "engine/tap.h"
#include "engine/thessel/split_job.h"
#include "engine/thessel/stem_set.h"

namespace vq {

inline constexpr size_t kThesselParams = 13;

// The four target gains from the row's values by catalog index: mute wins over solo, a level at or below
// -59.9 dB is silence. Any thread.
std::array<float, kStemCount> stem_gains(std::span<const double> values);

class ThesselDevice final : public Device {
 public:
  // Unlinked, parameters at their construction values, a Tap with two meters. Main thread; allocates.
  ThesselDevice();
  ~ThesselDevice() override;

  void set_sample_rate(float rate, uint32_t max_block) override;
  void set_params(const ParamMap& params) override;
  // The same by catalog index; always taken. Audio thread; no allocation.
  bool set_values(std::span<const double> values) override;
  // Main thread; may start the stem loader.
  void load_state(const std::optional<std::string>& state) override;
  // Audio thread; no allocation.
  bool set_param(uint64_t index, double value) override;
  // Audio thread; no allocation, lock or I/O.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  // The stems' gains at their settings. Audio thread.
  void settle() override;
  // Main thread: waits (up to 60 s) for a running stem load and takes its bank.
  void set_offline(bool offline) override;
  std::shared_ptr<Tap> tap() const override { return tap_; }
  void adopt_tap(const std::shared_ptr<Tap>& previous) override;

  const StemSet& state() const { return state_; }
  const std::shared_ptr<SplitJob>& job() const { return job_; }
  const std::shared_ptr<const StemBank>& bank() const { return bank_; }
  std::span<const float, kStemCount> gains() const { return gains_; }

 private:
  // Links the device to `job` (or to none), counting it among the record's devices. Main thread.
  void link(std::shared_ptr<SplitJob> job);
  void refresh_stems();
  void record_block(std::span<const float> left, std::span<const float> right, uint64_t position);
  bool mix_block(std::span<float> left, std::span<float> right, uint64_t position,
                 const std::array<float, kStemCount>& targets);

  StemSet state_;
  std::vector<Meter> meters_;
  std::shared_ptr<Tap> tap_;
  ParamBinding bound_;  // the row's values, as last given
  std::shared_ptr<SplitJob> job_;
  std::shared_ptr<const StemBank> bank_;
  uint64_t seen_generation_ = kNothingRecorded;
  std::array<float, kStemCount> gains_{1.0f, 1.0f, 1.0f, 1.0f};
  float sample_rate_ = 48000.0f;
  float coefficient_ = 0.0f;
};

// Main thread; allocates.
std::unique_ptr<Device> make_thessel_device();

}  // namespace vq
