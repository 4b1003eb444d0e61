// The Yorl wavetable synthesiser, the device of kind "yorl": its settings in its parameter binding, the
// glided values the audio code reads, the three oscillator tables and the user slots, 40 voices with note
// handling (poly, mono, legato, glide, sustain, MPE channel data), the modulation routes and the block render
// with its output stage, with the effect rack on the voices' sum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/dsp/common/load_meter.h"
#include "engine/param_binding.h"
#include "engine/tap.h"
#include "engine/yorl/lfo.h"
#include "engine/yorl/modulation.h"
#include "engine/yorl/range_table.h"
#include "engine/yorl/user_tables.h"
#include "engine/yorl/wavetable.h"
#include "engine/yorl/yorl_params.h"
#include "engine/yorl/yorl_voice.h"

namespace vq {

namespace yfx {
class YorlRack;
}

inline constexpr size_t kYorlVoices = 40;
inline constexpr size_t kYorlHeldStack = 32;
inline constexpr size_t kYorlFxFirstRow = 362;
inline constexpr size_t kYorlFxRows = kYorlParamCount - kYorlFxFirstRow;  // 139

// Tap value slots the synth writes once per block.
inline constexpr int kYorlSlotVoices = 0;
inline constexpr int kYorlSlotCpu = 1;
inline constexpr int kYorlSlotPeakLeft = 2;
inline constexpr int kYorlSlotPeakRight = 3;
inline constexpr int kYorlSlotSources = 4;  // 4..26, the 23 global source values
inline constexpr int kYorlSlotIdle = 30;

// The FNV-1a fingerprint of the user list as load_state sees it (at most three entries): each slot's
// index and whether it holds a table, then a present table's name and data bytes and its frame count.
// Any thread; no allocation.
uint64_t yorl_user_fingerprint(std::span<const std::optional<UserTable>> user);

class YorlSynth final : public Device {
 public:
  // Main thread; allocates everything the audio thread will touch and fetches factory table 0.
  YorlSynth();
  ~YorlSynth() override;

  // Main thread; allocates the rate-dependent buffers.
  void set_sample_rate(float rate, uint32_t max_block) override;
  // Main thread before the first process or set_values (may render a factory table then); afterwards
  // the audio thread, where it never waits, renders or allocates: a table not alive in the cache is left
  // as it is until the next call.
  void set_params(const ParamMap& params) override;
  // The same by catalog index, for a change set_param declined; always taken. Audio thread, from the
  // first call on, even before the first process.
  bool set_values(std::span<const double> values) override;
  // Main thread; decodes and builds the user tables (milliseconds; allocates).
  void load_state(const std::optional<std::string>& state) override;
  // Audio thread; no allocation. Declines (set_values then) table choices, the rack's rows, and a
  // value that is not whole on a whole-number row.
  bool set_param(uint64_t index, double value) override;
  // Audio thread; no allocation, no lock.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation.
  void reset() override;
  // The destinations' glides, the macros and the output level land on their settings, and the rack
  // settles; voices, envelopes, LFOs and the rack's lines stay. Audio thread; no allocation.
  void settle() override;
  std::shared_ptr<Tap> tap() const override { return tap_; }

  // Read-only views for tests and the editor's own thread.
  const std::vector<YorlVoice>& voices() const { return voices_; }
  float value_as_set(size_t row) const { return rows_[row]; }
  float live_value(size_t row) const { return live_[row]; }
  const Wavetable* osc_table(size_t k) const { return osc_table_[k].get(); }
  const Wavetable* user_table(size_t slot) const { return user_[slot].get(); }
  bool idle() const { return idle_; }
  uint32_t control_step() const { return control_step_; }
  size_t voice_route_count() const { return voice_route_count_; }
  size_t global_route_count() const { return global_route_count_; }

 private:
  struct Buses;
  struct VoiceChunk;

  // The whole set as `read` stores it in the binding (from a map or by index), and what it moved.
  template <class Read>
  void take_all(Read&& read);
  // Every glided destination, the macros and the output gain at their settings at once.
  void land_values();
  void select_table(size_t k, float value);
  void compile_routes();
  void handle_event(const BlockEvent& e);
  void note_on(uint8_t note, uint8_t channel, float velocity);
  void note_off(uint8_t note, uint8_t channel);
  void release_voice(YorlVoice& v);
  // Takes the key (note and channel) off the held-note stack.
  void drop_held(uint8_t note, uint8_t channel);
  // The pedal comes up: the held voices whose keys it marked are released.
  void pedal_up();
  void retarget(YorlVoice& v, uint8_t note, uint8_t channel, float velocity, bool retrigger, uint64_t serial);
  void shared_lfo_restart();
  void lfo_settings_update();
  VoiceStartRows start_rows() const;
  void render(float* left, float* right, size_t frames, const ProcessContext& ctx, uint64_t position);
  // A sub-block of the sounding voices in three stages: sources into each voice's buses, the filters
  // of all voices in vector banks, then routing, amp and the end test in list order.
  void chunk_facts();  // which oscillators, filters and buses the sub-block runs
  void render_voices(size_t n, float ms, float* out_l, float* out_r);
  void voice_sources_stage(YorlVoice& v, VoiceChunk& chunk, size_t n, float ms);
  void voice_sums(YorlVoice& v, const float (&env)[4], const float (&lfo)[4]);
  void voice_start_sums(YorlVoice& v);
  void voice_modulation(YorlVoice& v, VoiceChunk& chunk, float ms);
  void voice_pitches(YorlVoice& v, float ms, float (&hz)[4]);
  void voice_modulators(YorlVoice& v, const float (&hz)[4], size_t n);
  void voice_oscillators(YorlVoice& v, VoiceChunk& chunk, const float (&hz)[4], size_t n);
  void voice_filter_settings(const YorlVoice& v, VoiceChunk& chunk) const;
  void filter_stage(size_t filter, size_t count, size_t n);
  void voice_amp_stage(YorlVoice& v, VoiceChunk& chunk, size_t n, float ms, float* out_l, float* out_r);
  bool sounding() const;
  float voice_value(const YorlVoice& v, size_t row) const;
  float global_value(size_t row) const;

  // The rows as last given; a value that is not a number takes the row's minimum. The table choices and
  // the rack's rows are declined by index: they reach the device only with the whole set.
  ParamBinding bound_;
  std::span<const float> rows_;  // bound_'s values in single precision, as the audio code reads them
  // The glide of the modulation destinations towards their settings, indexed by row: the value played,
  // and the normalised position and its target.
  std::array<float, kYorlParamCount> live_{};
  std::array<float, kYorlParamCount> norm_{};
  std::array<float, kYorlParamCount> target_{};
  std::array<bool, kYorlParamCount> is_dst_{};
  std::span<const RangeEntry> ranges_;
  std::span<const uint16_t> destinations_;
  bool smoothing_active_ = false;
  bool recompile_ = false;
  bool applied_ = false;
  bool on_audio_thread_ = false;

  float rate_ = 48000.0f;
  double tempo_ = 120.0;  // BPM as the host sends it; as a float 3.5e38 BPM would be infinite
  uint32_t control_step_ = 16;

  std::shared_ptr<const Wavetable> osc_table_[3];
  uint64_t table_key_[3] = {};
  std::shared_ptr<const Wavetable> sub_table_;
  std::shared_ptr<const Wavetable> user_[3];
  uint64_t fingerprint_ = 0;

  std::vector<YorlVoice> voices_;
  struct Held {
    uint8_t note = 0;
    uint8_t channel = 0;
    float velocity = 0.0f;
  };
  std::array<Held, kYorlHeldStack> held_stack_{};
  size_t held_count_ = 0;
  uint32_t held_keys_ = 0;
  uint64_t serial_ = 0;
  float last_note_ = 60.0f;
  uint32_t random_ = 0x2f6e2b1du;
  bool sustain_ = false;
  std::array<bool, 16 * 128> sustained_{};  // by key: channel x 128 + note
  bool& sustained(uint8_t channel, uint8_t note) {
    return sustained_[(channel & 15u) * 128u + (note & 127u)];
  }
  float bend_ = 0.0f, wheel_ = 0.0f, aftertouch_ = 0.0f;
  std::array<float, 16> channel_bend_{}, channel_pressure_{}, channel_slide_{};
  bool idle_ = true;
  uint64_t silence_ = 0;

  ModRoute voice_routes_[kModMaxRoutes] = {};
  size_t voice_route_count_ = 0;
  ModRoute global_routes_[kModMaxRoutes] = {};
  size_t global_route_count_ = 0;
  bool source_used_[8] = {true};
  bool modulator_needed_[4] = {};
  ControllerGlide ctrl_;
  ChaosState chaos_;
  float follower_ = 0.0f;
  float global_sources_[kModSourceCount] = {};
  ModSums global_sums_;
  float note_hz_ = 220.0f;
  float note_pitch_ = std::numeric_limits<float>::quiet_NaN();  // the pitch note_hz_ was worked out for
  LfoSettings lfo_settings_[4];
  LfoState shared_lfo_[4];
  float shared_lfo_out_[4] = {};
  std::array<float, kYorlFxRows> fx_values_{};

  float output_gain_ = 0.5f;
  float output_gain_db_ =
      std::numeric_limits<float>::quiet_NaN();  // the level output_gain_ was worked out for
  float prev_output_gain_ = 0.5f;
  float mono_design_ = -1.0f;
  float mono_b_[3] = {}, mono_a_[2] = {};
  float mono_s_[2][2] = {};
  bool mono_on_ = false;  // the side filter ran in the last sub-block (its states stand still while off)

  LoadMeter load_;  // the processing load, timed in one call of about every 1024 frames
  std::unique_ptr<Buses> buses_;
  std::unique_ptr<VoiceChunk[]> chunks_;  // one per voice
  bool osc_on_[3] = {};
  bool filter_on_[2] = {};
  bool serial_routing_ = true;
  bool bus_used_[4] = {true, true, true, false};
  bool bus1_is_bus0_ = false;  // serial, filter 2 off and no source routed to it
  std::unique_ptr<yfx::YorlRack> rack_;
  std::shared_ptr<Tap> tap_;
  ReadoutClock readouts_;
};

// The device of kind "yorl". Main thread; allocates.
std::unique_ptr<Device> make_yorl_device();

}  // namespace vq
