// The slicer behind the wexl and orvane rows: up to 16 voices play cuts of one recording from pads and
// keys, then run through the output chain (wobbling filter, drive, crush, squash, compressor, echo,
// reverb, level and a soft clip).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/device.h"
#include "engine/param_binding.h"
#include "engine/tap.h"
#include "engine/wexl/wexl_source.h"

namespace vq {

inline constexpr size_t kWexlSlices = 48;
inline constexpr size_t kWexlVoices = 16;
inline constexpr uint32_t kWexlPiece = 4096;
inline constexpr size_t kWexlParams = 30;
inline constexpr int kWexlLevelSlots = 40;  // slices 0..39 report a level in Tap slots 8..47

// Tap slots: 0 source present, 1 selected slice, 2 voices in use, 3 held output peak, 4 slice of the
// latest note, 5 playhead (s, -1 idle), 6 slice count, 7 decoding, 8 + k level of slice k (k < 40).
enum WexlTapSlot : int {
  kWexlSlotSource = 0,
  kWexlSlotSelected = 1,
  kWexlSlotVoices = 2,
  kWexlSlotPeak = 3,
  kWexlSlotLastSlice = 4,
  kWexlSlotPlayhead = 5,
  kWexlSlotCount = 6,
  kWexlSlotLoading = 7,
  kWexlSlotLevels = 8,
};

struct SliceEntry {
  bool has_pitch = false;
  float pitch = 0.0f;  // sung pitch, fractional MIDI note
  double start = 0.0;  // frames of the recording; below zero: -1 - seconds, waiting for the rate
  double end = 0.0;
  float gain = 1.0f;  // linear
  float tune = 0.0f;  // semitones
  bool reverse = false;
};

struct WexlVoice {
  uint64_t slice = 0;
  double position = 0.0;  // frames of the recording
  double step = 1.0;      // recording frames per output frame
  double target_step = 1.0;
  float gain_l = 1.0f, gain_r = 1.0f;
  uint64_t age = 0;
  double stutter_countdown = 0.0;  // output samples to the next retrigger
  float env = 0.0f;
  float level = 0.0f;
  float kill = 1.0f;    // below 1: falling to 0 within 4 ms
  float rejoin = 1.0f;  // below 1: back in after a newer recording came, rising to 1 within 1.5 ms
  uint8_t note = 0;
  uint8_t state = 0;  // 0 free, 1 sounding, 2 released
  bool held = false;
};

// Where a note lands: the slice, its pitch change and whether it came from a pad.
struct WexlTarget {
  uint64_t slice = 0;
  double semitones = 0.0;
  bool pad = false;
};

class WexlEngine final : public Device {
 public:
  // The four built-in effects, zeroed scratch, no source, every value at its default. Main thread;
  // allocates. A built-in effect the factory cannot build stops the process ("built-in effect").
  WexlEngine();
  ~WexlEngine() override;

  void set_sample_rate(float rate, uint32_t max_block) override;
  void set_params(const ParamMap& params) override;
  // The same by catalog index; always taken. Audio thread; no allocation.
  bool set_values(std::span<const double> values) override;
  // One row as set_params with that row changed would apply it. Audio thread; no allocation.
  bool set_param(uint64_t index, double value) override;
  // Main thread; may decode in place when offline or start a source thread.
  void load_state(const std::optional<std::string>& state) override;
  // Audio thread; no allocation, no lock.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // A split-mode pad's pick of the cut the keys play, as the `slice` row. Audio thread; no allocation.
  bool take_own_change(uint64_t& index, double& value, uint32_t& frame) override;
  bool moves_own_rows() const override { return true; }
  void reset() override;
  // The output chain's glides at their targets; voices and lines stay. Audio thread.
  void settle() override;
  void set_offline(bool offline) override;
  std::shared_ptr<Tap> tap() const override { return tap_; }

  // The note mapping of the current values and slices; `as_pad` maps the note as a pad in every key
  // mode (an editor's pad). Any thread that owns the engine.
  std::optional<WexlTarget> note_target(uint8_t note, bool as_pad = false) const;
  // For tests and the panel: what the engine holds. Owner thread.
  size_t slice_count() const { return slice_count_; }
  const SliceEntry& slice(size_t k) const { return slices_[k]; }
  const WexlVoice& voice(size_t k) const { return voices_[k]; }
  bool has_source() const { return loaded_ != nullptr; }
  uint64_t selected_slice() const { return selected_; }
  // The row's values by catalog index, as last applied.
  std::span<const double, kWexlParams> values() const {
    return std::span<const double, kWexlParams>(bound_.values().data(), kWexlParams);
  }

  struct Chain;  // output-chain state

 private:
  // What the bound values feed, given the values before the change. Audio thread.
  void apply_params(std::span<const double, kWexlParams> before);
  std::array<double, kWexlParams> values_copy() const;
  // `source` plays from now on; `before` is the rate of the one it replaces (0: none) and `ended` where
  // that one's data ended early (infinity: it did not). Audio or main thread.
  void install(const WexlSource* source, double before, double ended);
  void handle_event(const BlockEvent& e, double tempo);
  void note_on(uint8_t note, uint8_t velocity, double tempo, uint32_t at, bool as_pad);
  void note_off(uint8_t note, double tempo);
  // The voice a new note takes: the first free one, else the one stealing picks; never `keep`.
  WexlVoice* voice_for_note(const WexlVoice* keep);
  void render(uint32_t from, uint32_t to, double tempo);
  double stutter_period(double tempo) const;
  double step_for(double semitones) const;

  ParamBinding bound_;  // the slicer's row, as last applied
  std::vector<float> scratch_l_, scratch_r_;
  std::optional<std::string> source_path_;
  std::array<SliceEntry, kWexlSlices> slices_{};
  size_t slice_count_ = 0;
  std::array<WexlVoice, kWexlVoices> voices_{};
  std::shared_ptr<WexlSourceSlot> slot_;
  WexlSourcePtr owned_;                 // a recording found or decoded on the main thread
  const WexlSource* loaded_ = nullptr;  // what plays: owned_, or the slot's latest once taken
  std::shared_ptr<Tap> tap_;
  std::unique_ptr<Chain> chain_;
  uint64_t note_counter_ = 0;
  uint64_t selected_ = 0;
  double last_slice_param_ = -1.0;
  // Pads' picks in the last call, oldest first, each with the frame it was made at: a host's lane gets
  // every one (a full list keeps the newest in its last place).
  struct Pick {
    uint64_t slice = 0;
    uint32_t frame = 0;
  };
  std::array<Pick, 16> picks_{};
  uint32_t pick_count_ = 0;
  uint32_t picks_taken_ = 0;
  std::array<uint8_t, 16> held_notes_{};
  size_t held_count_ = 0;
  float sample_rate_ = 48000.0f;
  float peak_ = 0.0f;
  bool offline_ = false;
};

// The engine of both slicer kinds. Main thread; allocates.
std::unique_ptr<Device> make_wexl_device();

}  // namespace vq
