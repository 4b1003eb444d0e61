// Play profiles: how a note becomes voices. The generic profile picks the nearest zone of the selected
// articulation; the fretted profile places notes on up to eight strings with legato, slides and noises.
// Audio thread; nothing here allocates or locks.
#pragma once

#include <array>
#include <cstdint>

#include "engine/halvin/voice.h"

namespace vq {

struct PlayParams {
  float release_ms = 120.0f;
  float slide_ms = 0.0f;
  float release_noise = 0.5f;
  float fret_noise = 0.4f;
  float humanize = 0.0f;
  float vel_curve = 0.0f;
  uint8_t string_lock = 0;  // 0..8
  bool legato = true;
  bool chan_strings = false;
};

struct PlayContext {
  const LoadedInstrument& instrument;
  VoicePool& voices;
  const PlayParams& params;
  uint32_t& random;
  size_t articulation;
  uint64_t now;  // samples
};

// One xorshift draw in [0, 1).
float play_random(uint32_t& state);

struct ShapedVelocity {
  float velocity = 1.0f;
  float gain = 0.55f;
  uint32_t delay = 0;
  float cents = 0.0f;
};
ShapedVelocity shape_velocity(PlayContext& ctx, uint8_t velocity, bool timing);

// The considered zone of lowest cost, or none; `string` 0xFF chooses without a string.
std::optional<size_t> zone_pick(const LoadedArticulation& articulation, int note, uint8_t string = kNoKey);

class PlayProfile {
 public:
  virtual ~PlayProfile() = default;
  virtual void reset() {}
  virtual void note_on(PlayContext& ctx, uint8_t channel, uint8_t note, uint8_t velocity) = 0;
  virtual void note_off(PlayContext& ctx, uint8_t channel, uint8_t note) = 0;
  virtual void control_change(PlayContext&, uint8_t, uint8_t, uint8_t) {}
};

class GenericProfile final : public PlayProfile {
 public:
  void note_on(PlayContext& ctx, uint8_t channel, uint8_t note, uint8_t velocity) override;
  void note_off(PlayContext& ctx, uint8_t channel, uint8_t note) override;
};

class FrettedProfile final : public PlayProfile {
 public:
  FrettedProfile() { reset(); }
  void reset() override;
  void note_on(PlayContext& ctx, uint8_t channel, uint8_t note, uint8_t velocity) override;
  void note_off(PlayContext& ctx, uint8_t channel, uint8_t note) override;

  float hand_fret() const { return hand_fret_; }

 private:
  struct StringState {
    uint64_t serial = 0;
    std::array<std::array<uint8_t, 2>, 4> held{};  // (note, velocity), oldest first
    uint16_t voice = 0xFFFF;
    uint16_t articulation = 0;
    uint8_t note = 255;
    uint8_t velocity = 0;
    uint8_t held_count = 0;
    bool sounding = false;
  };
  bool ringing(const PlayContext& ctx, const StringState& s) const;
  void legato(PlayContext& ctx, size_t s, uint8_t note, uint8_t velocity);

  std::array<StringState, 8> strings_{};
  uint64_t last_note_on_ = 0;
  float hand_fret_ = 3.0f;
};

// Plays the release (`releases` true) or noise sounds attached to the context's articulation.
void attached_sounds_play(PlayContext& ctx, bool releases, uint8_t trigger, uint8_t note, uint8_t string,
                          float velocity, float gain);

}  // namespace vq
