// The Moravel device: a mono or duo analog-style synthesiser with three oscillators, sub and noise, a
// ladder filter run at four times the rate, two looping envelopes, two LFOs and a six-row matrix, an
// arpeggiator and a 16-step sequencer on the host's tempo, a tape echo and a spring.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "engine/device.h"
#include "engine/dsp/common/load_meter.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/moravel/moravel_dsp.h"
#include "engine/moravel/moravel_ladder.h"
#include "engine/moravel/moravel_params.h"
#include "engine/moravel/moravel_pattern.h"
#include "engine/param_binding.h"

namespace vq {

// The 195 parameter values in table order; discrete rows hold whole numbers.
using MoravelPatch = std::array<float, kMoravelParamCount>;

struct MoravelKey {
  uint8_t note = 0;
  uint8_t velocity = 0;
};

// A key list of fixed capacity 16, oldest first.
struct MoravelKeyList {
  std::array<MoravelKey, 16> keys{};
  uint8_t count = 0;

  bool contains(uint8_t note) const;
  bool remove(uint8_t note);  // the first entry with that note; false when there is none
  void clear() { count = 0; }
};

// Tap value slots (audio ring 0 carries the mono output):
// 0 processing load, 1 output peak (never lowered), 2 amp envelope, 3 filter envelope, 4 cutoff Hz,
// 5 step index or -1, 6 note-on count, 7 last note, 8 a key held, 9/10 voice pitches, 11/12 LFOs,
// 13 osc 3 as a source, 14 idle, 15 voices sounding, 16 step clock running, 17 resonance, 18 drive.
class Moravel final : public MeteredDevice {
 public:
  static constexpr uint32_t kLatency = 24;

  // Main thread; allocates the Tap. The patch holds every default, the rate is 48000 Hz and the effect
  // buffers stay empty until set_sample_rate.
  Moravel();
  ~Moravel() override;

  // Main thread; allocates the echo and spring lines; ends in reset().
  void set_sample_rate(float rate, uint32_t max_block) override;
  // Any thread that owns the device; no allocation. The first call after construction snaps the
  // smoothers, later calls only replace the patch.
  void set_params(const ParamMap& params) override;
  // The same by catalog index; always taken.
  bool set_values(std::span<const double> values) override;
  // Audio thread; no allocation. Every row is taken; an index past the table is declined unchanged.
  bool set_param(uint64_t index, double value) override;
  // Audio thread; no allocation, lock or I/O. Any length, including 0.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation.
  void reset() override;
  // The smoothers snap to the patch and the echo's time takes its target at the next sample; the voice,
  // the envelopes, the lines and the step clock stay. Audio thread; no allocation.
  void settle() override;
  uint32_t latency() const override { return kLatency; }

  // Read-only views for tests on the owning thread.
  const MoravelPatch& patch() const { return patch_; }
  bool clock_running() const { return clock_.running; }

 private:
  struct Glide {
    float present = 60.0f;
    float target = 60.0f;
    float start = 60.0f;
    uint32_t remaining = 0;
    uint32_t total = 0;
    // The exponential glide runs in double: in float a slow glide's steps fall under the spacing of the
    // pitch long before the end, so it stalls and then jumps onto the note.
    double value = 60.0;
    double coeff = 0.0;
    bool exponential = false;

    // One sample; at rest a step would leave everything as it is.
    void advance() {
      if (present == target && (exponential || remaining == 0)) return;
      step();
    }
    void step();
  };

  struct Action {
    bool note_on = false;
    uint8_t note = 0;
    uint8_t velocity = 0;
    float accent = 0.0f;
    bool slide = false;
    bool legato = false;
  };

  struct StepClock {
    std::array<SeqStep, 16> steps{};
    bool arp_on = false, seq_on = false, arp_latch = false, seq_latch = false;
    double beats = 0.25;
    float gate = 0.5f;
    float swing = 0.0f;
    int arp_mode = 0;
    int arp_octaves = 1;
    int length = 16;

    MoravelKeyList held;
    MoravelKeyList chord;
    bool stale = false;
    bool running = false;
    double origin = 0.0;
    double song_origin = 0.0;  // where the song's grid puts step 0: minus the song's beat shift
    double tempo = 0.0;        // the song's, at the last call
    double samples_per_step = 6000.0;
    int64_t k = 0;
    uint64_t arp_counter = 0;
    uint32_t random = 1374496513u;
    bool note_sounding = false;
    uint8_t note = 0;
    bool prev_tie = false;
    bool prev_glide = false;
    bool pending = false;
    int64_t pending_time = 0;
    bool queued = false;
    Action queued_action;
    int32_t display = -1;

    bool last_playing = false;
    bool was_active = false;  // arpeggiator or sequencer on at the last call
    bool last_latch = false;
    bool position_known = false;  // the transport played in the last call: expected_position holds
    uint64_t expected_position = 0;
  };

  struct Smoothed {
    std::array<float, 19> s1{};
    std::array<float, 19> s2{};
  };

  struct Osc {
    float phase = 0.0f;
    float jump = 0.0f;
    float fraction = 0.0f;
    bool armed = false;
  };

  struct Drift {
    uint32_t random = 0;
    float target = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
    uint32_t countdown = 0;
  };

  struct Lfo {
    double phase = 0.0;
    uint32_t random_state = 0;
    float random = 0.0f;
    float previous = 0.0f;
    float value = 0.0f;
  };

  struct Block;  // the stretch of a process call being rendered

  // [SECTION] Keys and pitches
  void key_down(uint8_t note, uint8_t velocity, float accent, bool slide, bool legato);
  void key_up(uint8_t note);
  void select_pitches(bool glide_allowed, float glide_ms);
  void release_everything();
  void apply_event(const BlockEvent& e, int64_t at, bool playing);

  // [SECTION] Step clock
  void load_step_settings();
  void prepare_grid(const ProcessContext& ctx, uint64_t internal_clock);
  void stop_clock();
  int64_t step_time(int64_t j) const;
  void clock_key_down(uint8_t note, uint8_t velocity, int64_t at, bool playing);
  void clock_key_up(uint8_t note);
  void run_clock(Block& b, uint32_t segment_end);
  void play_step(int64_t j, int64_t t);
  void apply_action(const Action& a);

  // [SECTION] Voice and effects
  struct Pass;          // one render call's settings and running values
  struct SampleValues;  // one output sample's values for the filter and the effects
  struct Chunk;         // up to 32 output samples as the stages hand them on
  using LadderCoeffs = MoravelLadderCoeffs;
  struct Modulation;      // the matrix's sums at one sample
  struct SampleControls;  // the values worked out from the controls at one sample
  void compute_targets(std::array<float, 19>& out) const;
  // The patch from the bound values, the first time with the smoothers snapped to it.
  void take_bound();
  void snap_smoothers();
  // Renders n frames of the voice and the effects in chunks, each through the stages below.
  void render(float* left, float* right, uint32_t n, float tempo);
  // A pass's settings (the cache's, worked out again when stale), then what it takes from the last pass.
  struct PassCache;
  static std::unique_ptr<PassCache> make_pass_cache();
  const Pass& pass_settings(float tempo);
  void work_out_settings(Pass& pass, float tempo);
  void prepare_pass(Pass& pass);
  void controls_and_sources(Pass& pass, Chunk& chunk, uint32_t cn);
  void sample_controls_and_sources(Pass& pass, Chunk& chunk, uint32_t c);  // output sample c of the chunk
  void sample_controls(Pass& pass, float mod_noise);                       // works the held values out again
  void advance_controls(Pass& pass);           // smoothing, drift, LFOs and glide by one sample
  static void lfo_value(Lfo& lfo, int shape);  // the value at the LFO's phase
  Modulation modulate(const Pass& pass, float mod_noise) const;
  float source_sample(const Pass& pass, const MoravelWaveWeights (&w)[3], const float (&inc)[4],
                      const float (&inv)[4], const float (&gain)[5]);
  // The mixed sources of an output sample's four sub-samples, when no hard sync ties them together.
  lanes::F4 sources_side_by_side(const Pass& pass, const SampleControls& h);
  float noise_sample(const Pass& pass);
  void ladder_coefficients(Pass& pass, Chunk& chunk, uint32_t cn);
  static bool settled_cutoff(const Chunk& chunk, uint32_t cn);
  // The chain over the chunk.
  void ladder_chain(Pass& pass, Chunk& chunk, uint32_t cn);
  void ladder_chain_fed(Pass& pass, Chunk& chunk, uint32_t cn);
  void keep_ladder(double l0, double l1, double l2, double l3, float feedback_tap);
  template <int kSlope>
  void ladder_chain_open(Chunk& chunk, uint32_t cn);
  template <int kSlope>
  void ladder_chain_one_set(Chunk& chunk, uint32_t cn);
  void amplify_taps(const Chunk& chunk, uint32_t cn);  // the taps through the amplifier into the lines
  void decimate_and_effects(Pass& pass, const Chunk& chunk, uint32_t cn, float* left, float* right);
  void echo_sample(const Pass& pass, const SampleValues& sc, float dry, float& L, float& R);
  void spring_sample(const Pass& pass, const SampleValues& sc, float& L, float& R);
  void finish_pass(const Pass& pass, uint32_t n);
  void clear_echo();
  void clear_spring();
  void clear_voice_state();

  ParamBinding bound_;  // the rows as last given: a NaN takes the default, anything else the row's range
  MoravelPatch patch_{};
  std::unique_ptr<PassCache> pass_cache_;
  bool pass_stale_ = true;  // a patch value or the rate changed since the cache's settings were worked out
  // The exponentials and logarithms of a call's set-up, kept with what they were worked out from (NaN:
  // not yet), so that a call pays for them only after a value or the rate changed.
  struct SetUpMemo {
    float rate = std::numeric_limits<float>::quiet_NaN();  // of ks, dc_pole and echo_dc_pole
    float ks = 0.0f, dc_pole = 0.0f, echo_dc_pole = 0.0f;
    float tone = std::numeric_limits<float>::quiet_NaN(), tone_rate = 0.0f, echo_lp = 0.0f;
    float cutoff = std::numeric_limits<float>::quiet_NaN(), cutoff_octaves = 0.0f;
    float level_db = std::numeric_limits<float>::quiet_NaN(), gain = 0.0f;
  };
  mutable SetUpMemo memo_;
  // Whether the smoothers rested at the end of the last pass (a step changed no bit), with the targets and
  // the step they rested on: a pass with the same ones starts at rest and skips the step that would show it.
  struct SmoothRest {
    bool still = false;
    std::array<float, 19> target{};
    float ks = 0.0f;
  };
  SmoothRest rest_;
  bool steps_stale_ = false;  // the step clock's settings lag patch_ (a value came in since they were read)
  float rate_ = 48000.0f;
  StepClock clock_;
  MoravelKeyList stack_;
  Glide glide_[2];
  float velocity_ = 0.0f;
  float accent_ = 0.0f;
  float keytrack_note_ = 60.0f;
  float bend_ = 0.0f;
  float wheel_ = 0.0f;
  float pressure_ = 0.0f;
  uint32_t note_on_count_ = 0;
  uint8_t last_note_ = 60;
  uint64_t internal_clock_ = 0;
  uint64_t silence_ = 0;
  LoadMeter load_;  // the processing load, timed in one call of about every 1024 frames
  bool smoothers_ready_ = false;
  bool has_sounded_ = false;
  bool idle_ = true;

  // Voice.
  Smoothed smooth_;
  std::array<Osc, 3> osc_{};
  float sub_phase_ = 0.0f;
  uint32_t noise_ = 12648431u;
  float pink_[3] = {0.0f, 0.0f, 0.0f};
  uint32_t mod_noise_ = 195911405u;
  std::array<Drift, 4> drift_{};
  uint32_t drift_tick_ = 0;
  Lfo lfo_[2];
  MoravelEnvelope fenv_;
  MoravelEnvelope aenv_;
  double ladder_[4] = {0.0, 0.0, 0.0, 0.0};
  float feedback_tap_ = 0.0f;
  HalfBandDecimator stage_a_;
  HalfBandDecimator stage_b_;
  // The voice's DC blocker (a one-pole high-pass below 10 Hz): its last input and output, and whether it
  // runs (from the first sound that leaves an offset until the voice sleeps).
  float dc_x_ = 0.0f, dc_y_ = 0.0f;
  bool dc_block_ = false;
  float osc3_value_ = 0.0f;

  // Effects.
  std::vector<float> echo_;
  uint32_t echo_write_ = 0;
  float echo_time_ = 0.0f;  // smoothed delay in samples; 0: not set yet
  double wow_phase_ = 0.0;
  float echo_s1_ = 0.0f;
  float echo_s2_ = 0.0f;
  // The echo's repeat after its saturator, blocked below 1 Hz: the last input and output.
  float echo_dc_x_ = 0.0f, echo_dc_y_ = 0.0f;
  bool echo_was_active_ = false;
  std::array<std::vector<float>, 6> allpass_;
  std::array<uint32_t, 6> allpass_pos_{};
  std::vector<float> spring_a_;
  std::vector<float> spring_b_;
  uint32_t spring_a_pos_ = 0;
  uint32_t spring_b_pos_ = 0;
  float spring_lp_a_ = 0.0f;
  float spring_lp_b_ = 0.0f;
  bool spring_was_active_ = false;
};

// The moravel row's device. Main thread; allocates.
std::unique_ptr<Device> make_moravel_device();

}  // namespace vq
