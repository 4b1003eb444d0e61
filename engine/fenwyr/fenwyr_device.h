// Fenwyr, the chord tool's device: a note effect that turns keys or pads into voiced chords, strums,
// latches and arpeggiates them, and plays the panel's auditions and progressions. It makes no audio.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/device.h"
#include "engine/fenwyr/audition.h"
#include "engine/fenwyr/fenwyr_state.h"
#include "engine/fenwyr/performance.h"
#include "engine/fenwyr/voicing.h"
#include "engine/tap.h"

namespace vq {

// The notes one source holds.
struct NoteSlot {
  bool active = false;
  bool arp = false;      // held for the arpeggiator, not sounded by the slot
  bool latched = false;  // released, kept sounding by latch
  uint8_t count = 0;
  uint8_t chord_slot = 255;         // 0..23, 255 for a plain note or a written chord
  std::array<uint8_t, 12> notes{};  // ascending
};

struct ScheduledNote {
  uint64_t time = 0;  // device samples
  uint8_t note = 0;
  uint8_t velocity = 0;
  uint8_t slot = 255;  // owning NoteSlot, 255 for arpeggiator notes
  uint8_t kind = 0;    // 1 pending note-on, 0 note-off
};

struct ProgressionStep {
  ChordTones tones{};
  float start = 0.0f;   // beats
  float length = 0.0f;  // beats
  uint8_t velocity = 100;
};

// Tap value slots the panel reads.
enum FenwyrTapSlot : int {
  kTapSounding = 0,          // 0..7: sounding-note masks, 16 notes each
  kTapChordsLow = 8,         // chord slots 0..11 held
  kTapChordsHigh = 9,        // chord slots 12..23 held
  kTapLastChord = 10,        // last chord slot + 1
  kTapTriggers = 11,         // chords voiced, modulo 1,000,000
  kTapProgressionStep = 12,  // step playing + 1
  kTapKeys = 13,             // 13..20: active key slots, 16 each
  kTapDropped = 21,
  kTapAuditionRoot = 22,  // root pitch class + 1 of the last written chord or step
};

class Fenwyr final : public Device {
 public:
  static constexpr size_t kSlots = 192;
  static constexpr size_t kQueue = 384;
  static constexpr size_t kSteps = 32;
  static constexpr uint8_t kAuditionSlot = 128;
  static constexpr uint8_t kChordAuditionSlot = 152;
  static constexpr uint8_t kStepSlot = 156;

  // Main thread; allocates (Tap, audition ring, registry entry, first set-up).
  Fenwyr();

  void set_sample_rate(float rate, uint32_t max_block) override;
  // Main thread; builds and applies a set-up.
  void set_params(const ParamMap& params) override;
  void load_state(const std::optional<std::string>& state) override;
  bool set_param(uint64_t, double) override { return false; }
  // Audio thread; no allocation. `bypass` passes notes through as plain notes.
  void process_events(uint32_t frames, const ProcessContext& ctx, std::span<const BlockEvent> extra,
                      bool bypass, EventList& out) override;
  void reset() override;
  bool handle_message(const Message& message) override;
  std::shared_ptr<Tap> tap() const override { return tap_; }

  // Copies a set-up in; stops the arpeggiator clock when its mode or rate moves. No allocation.
  void apply_setup(const PerformanceSetup& setup);

  const FenwyrState& state() const { return state_; }
  const std::shared_ptr<FenwyrShared>& shared() const { return shared_; }
  uint32_t dropped() const { return dropped_; }

 private:
  bool push_out(const BlockEvent& e);
  bool emit_midi(uint64_t time, uint8_t status, uint8_t data1, uint8_t data2);
  void emit_off(uint64_t time, uint8_t note);
  bool sounding_out(uint8_t note) const { return (out_keys_[note >> 6] >> (note & 63)) & 1u; }
  bool note_start(uint64_t time, uint8_t note, int velocity);
  void note_end(uint64_t time, uint8_t note);
  void chord_on(uint8_t slot, int velocity, uint64_t time, const ChordTones* chord, uint8_t style,
                uint8_t chord_slot);
  void slot_off(uint8_t slot, uint64_t time, bool forced);
  void run_until(uint64_t until);
  void handle_event(const BlockEvent& e, uint64_t t);
  void apply_audition(const AuditionMsg& m, uint64_t t0);
  void progression_stop(uint64_t time);
  void all_notes_off(uint64_t time);

  bool queue_push(const ScheduledNote& n);
  void queue_remove(size_t i);
  void queue_clear();
  bool any_arp_slot() const;
  void arp_clock_start(uint64_t until);
  void arp_replace_grid(uint64_t t0);
  void arp_step_fire();
  uint64_t grid_time(double beats) const;
  uint64_t step_time(float beats) const;
  uint32_t next_random();
  void publish();

  // Saved state and the chord slots.
  FenwyrState state_;
  std::array<ChordTones, kChordSlots> chords_{};
  std::array<uint8_t, kChordSlots> chord_styles_{};
  // Performance settings, written only by apply_setup.
  VoicingSettings voicing_;
  uint16_t scale_mask_ = 0x0FFF;
  uint8_t tonic_ = 9;
  bool pads_ = false;
  bool scale_lock_only_ = false;
  bool latch_ = false;
  uint8_t base_note_ = 48;
  uint8_t outside_ = 1;
  uint8_t velocity_ = 0;
  uint8_t strum_dir_ = 0;
  uint8_t arp_ = 0;
  uint8_t arp_octaves_ = 1;
  float accent_ = 0.0f;
  float strum_ms_ = 0.0f;
  float humanize_ms_ = 0.0f;
  float humanize_vel_ = 0.0f;
  double arp_rate_ = 0.25;
  double arp_gate_ = 0.6;
  uint64_t arp_pattern_ = 6;

  std::array<NoteSlot, kSlots> slots_{};
  std::array<ScheduledNote, kQueue> queue_{};
  size_t queue_size_ = 0;
  std::array<uint16_t, kSlots> pending_{};  // pending note-ons per slot, so a release skips the scan
  std::array<uint8_t, 128> refcount_{};
  // The keys a channel-16 note holds, a bit per key: one hold each, as a MIDI key has (a second note-on
  // restrikes it, and one note-off ends it).
  std::array<uint64_t, 2> plain_held_{};
  // What sounds downstream, a bit per key (the notes all go out on one channel): the note-ons that went
  // out and no note-off since. Of those, the keys whose note-off a list too full for it refused.
  std::array<uint64_t, 2> out_keys_{};
  std::array<uint64_t, 2> owed_offs_{};

  std::array<ProgressionStep, kSteps> steps_{};
  size_t step_count_ = 0;
  std::array<bool, kSteps> step_started_{};
  std::array<bool, kSteps> step_ended_{};
  bool progression_playing_ = false;
  uint64_t progression_origin_ = 0;
  double progression_tempo_ = 120.0;

  bool arp_running_ = false;
  uint64_t arp_next_ = 0;
  uint64_t arp_step_ = 0;
  uint64_t arp_origin_ = 0;
  uint64_t arp_base_ = 0;   // the free clock's step at arp_origin_
  double arp_tempo_ = 0.0;  // the tempo the running clock counts its steps at
  bool arp_synced_ = false;

  uint64_t block_start_ = 0;
  uint64_t song_position_ = 0;
  uint64_t expected_position_ = 0;  // where the song should be at the next block while synced
  bool playing_ = false;
  double tempo_ = 120.0;  // the clocks' tempo: the host's, held to a range a song can have
  const TempoMap* tempo_map_ = nullptr;
  float sample_rate_ = 48000.0f;

  Voicing prev_voicing_;
  VoicingMemo voicings_;
  bool strum_flip_ = false;
  uint32_t rng_ = 0x9E3779B9u;

  uint32_t trigger_count_ = 0;
  int32_t last_chord_ = -1;
  uint32_t dropped_ = 0;
  bool last_bypass_ = false;
  bool last_latch_ = false;
  bool notes_moved_ = true;  // the sounding notes or slots may have changed since they were published

  EventList* out_ = nullptr;  // during process_events only
  std::shared_ptr<Tap> tap_;
  std::shared_ptr<FenwyrShared> shared_;
  std::shared_ptr<AuditionQueue> queue_in_;
};

// The factory's builder for the kind "fenwyr". Main thread; allocates.
std::unique_ptr<Device> make_fenwyr_device();

}  // namespace vq
