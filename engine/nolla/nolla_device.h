// The Nolla transcriber's device: passes its input through, records it into the capture store while
// armed and the host plays, and plays the notes of its take with a soft piano-like voice (over the song
// with preview on, or as a take audition while the host is stopped).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/nolla/record_buffer.h"
#include "engine/param_binding.h"
#include "engine/tap.h"

namespace vq {

inline constexpr size_t kNollaVoices = 24;

// Tap slots: 1 song position (s), 2 playing, 3 tempo, 4 audition playhead (s, -1 idle), 5 numerator,
// 6 denominator.
enum NollaTapSlot : int {
  kNollaSlotPosition = 1,
  kNollaSlotPlaying = 2,
  kNollaSlotTempo = 3,
  kNollaSlotPlayhead = 4,
  kNollaSlotNumerator = 5,
  kNollaSlotDenominator = 6,
};

struct PreviewNote {
  double start = 0.0;  // song seconds
  double end = 0.0;
  float velocity = 0.0f;  // byte / 127
  uint8_t pitch = 0;
};

struct PreviewVoice {
  float phase = 0.0f;  // 0..1
  float increment = 0.0f;
  float amplitude = 0.0f;
  float envelope = 0.0f;
  uint32_t age = 0;  // samples, saturating
  uint8_t pitch = 0;
  bool active = false;
  bool released = false;
};

class NollaDevice final : public Device {
 public:
  // A Tap without rings and a fresh capture store listed in the registry. Main thread; allocates.
  NollaDevice();

  void set_sample_rate(float rate, uint32_t max_block) override;
  void set_params(const ParamMap& params) override;
  // The same by catalog index; always taken. Audio thread; no allocation.
  bool set_values(std::span<const double> values) override;
  // Audio thread; no allocation.
  bool set_param(uint64_t index, double value) override;
  // Main thread; allocates.
  void load_state(const std::optional<std::string>& state) override;
  // Audio thread; no allocation, no lock, no I/O.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<Tap> tap() const override { return tap_; }
  // Takes over the previous device's Tap and with it its capture store. Main thread.
  void adopt_tap(const std::shared_ptr<Tap>& previous) override;

  const std::shared_ptr<RecordBuffer>& record() const { return record_; }
  std::span<const PreviewNote> notes() const { return notes_; }
  const PreviewVoice& voice(size_t k) const { return voices_[k]; }
  bool preview() const { return preview_; }
  float gain() const { return gain_; }

 private:
  void record_block(std::span<const float> left, std::span<const float> right, const ProcessContext& ctx);
  void end_recording();
  void release_all();
  void apply_preview();
  void apply_level();
  void schedule(double t0, double dt);
  void start_voice(const PreviewNote& n);
  void render(std::span<float> left, std::span<float> right);

  ParamBinding bound_;  // the row's values, as last applied
  std::vector<PreviewNote> notes_;
  double notes_end_ = 0.0;  // the latest end of a note, or -inf when none has a finite one
  std::array<PreviewVoice, kNollaVoices> voices_{};
  std::shared_ptr<Tap> tap_;
  std::shared_ptr<RecordBuffer> record_;
  uint64_t cursor_ = 0;
  double last_time_;
  double take_pos_ = 0.0;
  uint64_t expected_pos_ = 0;
  bool follows_take_ = false;  // this device recorded the capture under way
  float sample_rate_ = 48000.0f;
  uint32_t seen_generation_ = 0;
  float gain_ = 0.5f;
  bool playing_take_ = false;
  bool preview_ = false;
};

// Main thread; allocates.
std::unique_ptr<Device> make_nolla_device();

}  // namespace vq
