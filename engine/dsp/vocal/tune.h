// Real-time pitch correction of a monophonic voice: the detector finds the sung pitch, note targeting
// picks a note of the key, a custom set or held MIDI notes, and a pitch-synchronous grain shifter moves
// the voice there. The tune row's device, and the engine the voice shifter embeds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/device.h"
#include "engine/dsp/vocal/pitch_tracker.h"
#include "engine/param_binding.h"
#include "engine/tap.h"

namespace vq {

struct TuneVoiceRange {
  std::string_view name;
  std::string_view label;
  float lowest_hz;
  float highest_hz;
  float lookahead_ms;
};
inline constexpr std::array<TuneVoiceRange, 4> kTuneVoiceRanges = {{
    {"low", "Bass / Baritone", 60.0f, 440.0f, 20.0f},
    {"mid", "Alto / Tenor", 90.0f, 720.0f, 16.0f},
    {"high", "Soprano", 140.0f, 1200.0f, 10.0f},
    {"instrument", "Instrument", 60.0f, 1200.0f, 20.0f},
}};

struct TuneScale {
  std::string_view name;
  std::string_view label;
  std::span<const uint8_t> intervals;  // semitones above the key; empty for custom
};
// Scale rows by index 0..13 (13 = custom, the note_* parameters). Any thread; static data.
std::span<const TuneScale> tune_scales();

// One overlap-add grain of the shifter.
struct Grain {
  double centre = 0.0;      // output sample index of the grain's peak
  double lag = 0.0;         // output time minus source time at the centre
  float left_half = 0.0f;   // samples
  float right_half = 0.0f;  // samples
  float rate = 1.0f;        // resampling rate (formant ratio)
  float gain = 1.0f;
  bool active = false;
};

struct TuneEngine {
  static constexpr uint32_t kMarks = 64;
  static constexpr uint32_t kScratch = 4096;
  static constexpr uint32_t kTableRows = 257;

  // Input rings (left, right, mono); length a power of two.
  std::vector<float> ring_left, ring_right, ring_mono;
  PitchTracker tracker;
  std::vector<float> interp;   // kTableRows x 8 windowed-sinc taps
  std::vector<float> scratch;  // mark matching
  std::vector<Meter> meters;   // 0 sung, 1 tuned, 2 target (latest value), 3 input level (peak)
  std::shared_ptr<Tap> tap;

  // Note state.
  bool has_note = false;
  int32_t note = 0;              // MIDI note on the tuning grid
  std::array<bool, 128> held{};  // held MIDI notes
  float correction = 0.0f;       // semitones
  float note_time = 0.0f;        // seconds on the present note
  float slow_average = 0.0f;
  float slow_deviation = 0.0f;
  float vibrato_band = 0.0f;
  float vibrato_phase = 0.0f;  // added vibrato, 0..1
  std::array<float, 3> median{};
  bool median_set = false;
  std::array<uint8_t, 12> class_counts{};
  float detected_pitch = 0.0f;  // MIDI number, fractional
  float target_pitch = 0.0f;    // MIDI number, 0 when not correcting
  float total_shift = 0.0f;     // semitones
  uint16_t held_count = 0;
  bool tolerance_hold = false;

  // Cross-fade between the dry path and the grains: 0 idle, 1 grains only, 2 entering, 3 leaving.
  uint32_t fade_state = 0;
  float fade_length = 0.0f;
  double fade_start = 0.0;

  std::array<Grain, 4> grains{};

  // Pitch marks.
  std::array<double, kMarks> mark_pos{};
  std::array<float, kMarks> mark_period{};
  uint64_t mark_count = 0;
  double last_mark = 0.0;
  uint64_t next_due = 0;
  float mark_period_now = 0.0f;
  float period_slope = 0.0f;
  float expected_period = 100.0f;
  uint8_t miss_count = 0;
  uint8_t relock_count = 0;
  bool locked = false;

  uint64_t lookahead = 0;  // samples; the latency
  uint64_t ring_mask = 0;
  uint64_t counter = 0;  // absolute index of the sample being processed

  // Synthesis state.
  uint64_t last_slot = 0;
  double last_centre = 0.0;
  double last_lag = 0.0;
  double pending_centre = 0.0;
  float last_source_period = 100.0f;
  float last_spacing = 100.0f;
  float pending_half = 0.0f;
  float pending_rate = 1.0f;
  float pending_gain = 1.0f;
  bool synthesising = false;
  bool grain_pending = false;
  bool in_sync = false;
  bool pass_through = false;

  // Parameters as the process uses them.
  std::array<uint8_t, 12> note_mask{};  // 0 off, 1 target, 2 bypass; index 0 = C
  float speed_ms = 20.0f;
  float humanize = 0.3f;
  float vibrato = 1.0f;
  float vib_depth = 0.0f;  // cents
  float vib_rate_hz = 5.5f;
  float vib_delay_ms = 350.0f;
  float amount = 1.0f;
  float tolerance = 0.0f;    // semitones
  float transpose = 0.0f;    // semitones, fine included
  float grid_offset = 0.0f;  // semitones
  float formant_ratio = 1.0f;
  float mix = 1.0f;
  float output_gain = 1.0f;  // linear
  float range_low = 24.0f;
  float range_high = 108.0f;
  bool formant_follow = false;
  bool midi_target = false;

  float sample_rate = 48000.0f;
  float smoothed_mix = 1.0f;
  float smoothed_gain = 1.0f;
  bool params_seen = false;  // the first parameter map snaps the smoothed mix and gain
};

// A new engine at 48000 Hz with its initial parameters. Main thread; allocates.
TuneEngine tune_new();
// Rings and detector for `sample_rate`, then a reset. Main thread; allocates.
void tune_set_sample_rate(TuneEngine& e, float sample_rate);
// The same preparation under the name the voice shifter uses. Main thread; allocates.
inline void tune_prepare(TuneEngine& e, float sample_rate) { tune_set_sample_rate(e, sample_rate); }
// The engine's values by index: its catalog rows in catalog order, then the project key and scale.
inline constexpr std::array<std::string_view, 37> kTuneRows = {
    "mode",           "voice",     "follow_project", "key",          "scale",   "speed_ms",     "humanize",
    "vibrato",        "amount",    "tolerance",      "transpose",    "fine",    "reference_hz", "formant",
    "formant_follow", "vib_depth", "vib_rate_hz",    "vib_delay_ms", "mix",     "output_db",    "hard_tune",
    "midi_target",    "range_low", "range_high",     "note_c",       "note_cs", "note_d",       "note_ds",
    "note_e",         "note_f",    "note_fs",        "note_g",       "note_gs", "note_a",       "note_as",
    "note_b",         "detune",
};
inline constexpr size_t kTuneProjectKey = kTuneRows.size();  // below 0 for none
inline constexpr size_t kTuneProjectScale = kTuneRows.size() + 1;
inline constexpr size_t kTuneValueCount = kTuneRows.size() + 2;
using TuneValues = std::array<double, kTuneValueCount>;
// The index of the catalog row called `name`; a name the row lacks does not compile.
consteval size_t tune_row(std::string_view name) { return param_row(kTuneRows, name); }
// Semitones the target grid lies above the A = 440 one: the reference (held to 400 .. 480 Hz) and the
// detune in cents. The device targets grid notes plus this; its panel names notes by it. Any thread.
float tune_grid_offset(double reference_hz, double detune_cents);
// Every parameter from `values`; a value that is not finite reads as the row's default (the project key
// as none, the project scale as chromatic). Audio thread after set-up; no allocation.
void tune_apply_values(TuneEngine& e, const TuneValues& values);
// Processes min(left, right) samples in place. Audio thread; no allocation.
void tune_process(TuneEngine& e, std::span<float> left, std::span<float> right, const ProcessContext& ctx);
// Clears signal, note and shifter state; keeps parameters, look-ahead and held MIDI notes.
// Audio thread; no allocation.
void tune_reset(TuneEngine& e);
// The smoothed mix and output level take their settings; nothing else changes. Audio thread; no
// allocation.
void tune_settle(TuneEngine& e);
// The look-ahead in samples. Any thread; no allocation.
inline uint64_t tune_latency(const TuneEngine& e) { return e.lookahead; }
// A new reference to the engine's Tap. Any thread; no allocation.
inline std::shared_ptr<Tap> tune_tap(const TuneEngine& e) { return e.tap; }

// Shifter operations, called from tune_process; exposed for tests and owners. Audio thread; no
// allocation.
struct MarkMatch {
  bool found = false;
  float distance = 0.0f;
  float confidence = 0.0f;
};
MarkMatch pitch_mark_refine(TuneEngine& e, int64_t a, float x, int64_t direction);
void pitch_mark_lock(TuneEngine& e, float x);

// Note targeting: the grain's source period in samples (what the correction is made against), the period
// the note is chosen by (averaged over the last few marks, so that one mark's noise does not flip the
// note) and seconds since the previous grain; returns the total shift in semitones. Audio thread; no
// allocation.
float tune_note_target(TuneEngine& e, float source_period, float heard_period, float dt);

// The tune row's device: the engine behind the Device interface, prepared at 48000 Hz.
// Main thread; allocates.
std::unique_ptr<Device> make_tune_device();

}  // namespace vq
