// The saved rig of the Gravik amp (records, voicings, starting rigs) and the per-channel amp engine
// that plays it: the runtime record, its tone filters and the per-sample amp stages and chain.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/oversampler.h"
#include "engine/gravik/learned.h"
#include "engine/gravik/nam_model.h"

namespace vq::gravik {

// Points of the response grid: 25 x 2^(i/6) Hz, i = 0..59.
inline constexpr size_t kGridPoints = 60;
float grid_hz(size_t i);

struct Slot {
  uint32_t id = 0;  // unique in the rig
  std::string kind;
  bool on = true;
  std::map<std::string, double, std::less<>> values;  // knob name -> value (a ParamMap)
  bool operator==(const Slot&) const = default;
};

struct Chain {
  std::vector<Slot> pre;
  std::vector<Slot> post;
  std::optional<std::string> cab;  // cabinet kind text; none: the rig's own cab_db
  std::string mic = "dynamic";
  double mic_pos = 0.3;   // 0 centre .. 1 edge
  double mic_dist = 4.0;  // cm, 1..30
  bool operator==(const Chain&) const = default;
};

Chain chain_default();
bool chain_is_default(const Chain& chain);

// A NAM capture kept in a rig. `config` is the configuration's JSON text as it was read.
struct Capture {
  std::string name;
  std::string architecture;
  std::string config = "{}";
  std::string weights;  // standard Base64 of little-endian f32, file order
  double sample_rate = 48000.0;
  std::string gear_type;
  std::string modeled_by;
  std::optional<double> loudness;
  std::string file;
  std::string tone_type;
  std::string version;
  std::string gear;
  bool operator==(const Capture&) const = default;
};

// The shape of a learned amp network.
struct Arch {
  uint8_t kind = 0;  // 0 tcn, 1 gru
  uint64_t inputs = 0;
  uint64_t width = 0;  // channels of each layer (tcn) or hidden size (gru)
  uint64_t kernel = 0;
  std::vector<uint64_t> dilations;
  bool operator==(const Arch&) const = default;
};

// A learned amp model with its own short cabinet, kept whole in a rig.
struct Learned {
  Arch arch;
  std::vector<float> in_gain;  // one gain per input
  uint64_t cab_taps = 0;       // cabinet taps at the end of the weights
  std::string weights;         // standard Base64 of little-endian f32
  bool solo = false;           // the network replaces the amp stage instead of correcting it
  bool operator==(const Learned&) const = default;
};

// How close a captured tone came to its record, as the DAW measured it; carried, never computed here.
struct Report {
  double score = 0.0;                         // 0..100
  double confidence = 0.0;                    // 0..1
  std::vector<float> target_env, result_env;  // 60 dB values on the response grid
  double env_err_db = 0.0, dyn_err_db = 0.0, density_err_db = 0.0;
  double eq_only_loss = 0.0, loss = 0.0;
  std::string isolation, fitted_with;
  std::vector<std::string> limits;
  double used_seconds = 0.0;
  std::string source;
  double fit_seconds = 0.0;
  std::string engine, learn;
  double score_parametric = 0.0;
  bool scored = true;
  std::string closeness;
  double score_learned = 0.0;
  uint64_t learn_steps = 0;
  double learn_seconds = 0.0;
  std::string learn_mode;
  double heldout_parametric = 0.0, heldout_learned = 0.0, squash_db = 0.0;
  bool operator==(const Report&) const = default;
};

struct Rig {
  uint32_t format = 1;
  std::string name;
  uint8_t instrument = 0;  // 0 guitar, 1 bass
  std::string voicing;
  double gain_db = 0.0;
  double tight_hz = 0.0;
  double push_db = 0.0;
  double sag = 0.0;
  double low_clean = 0.0;
  std::vector<float> cab_db;  // 60 dB values on the response grid
  double level_db = 0.0;
  std::optional<Report> report;
  std::optional<std::string> target;
  double target_rms = 0.0;
  std::optional<Learned> learned;
  std::optional<Capture> nam;
  Chain chain = chain_default();
};

struct AmpVoicing {
  std::string_view name;
  std::string_view label;
  std::string_view about;
  uint32_t stages = 0;  // 0..3
  std::array<float, 3> stage_weights{};
  std::array<float, 3> stage_offsets{};
  std::array<float, 3> stage_hardness{};  // 0 tanh .. 1 cubic clip
  float low_cut_hz = 20.0f;
  float high_cut_hz = 20000.0f;
  float clip = 0.0f;  // drive of the final soft clip; 0 = none
};

std::span<const AmpVoicing> guitar_voicings();
std::span<const AmpVoicing> bass_voicings();
const AmpVoicing& linear_voicing();
// "linear" gives the linear row; a name missing from the instrument's table gives its third row.
const AmpVoicing& voicing_for(std::string_view name, uint8_t instrument);

// Room for a folded kind name; longer names match no kind.
using KindKey = std::array<char, 32>;
// Any thread; no allocation. The text trimmed and lower-cased, spaces and "-" as "_", in `buf`; empty
// when it does not fit. How cabinet and pedal names are matched.
std::string_view fold_kind_name(std::string_view text, KindKey& buf);

// Main thread; allocates. The built-in rig of a voicing; cannot fail.
Rig starting_rig(uint8_t instrument, std::string_view voicing);

// The thirteen values that drive one channel (see the lane comments).
struct AmpSettings {
  std::array<float, 13> lane{};  // 0 input gain, 1 drive dB, 2 tight Hz, 3 push dB, 4 sag, 5 low clean,
                                 // 6..9 bass/mid/treble/presence dB, 10 cab blend, 11 out gain, 12 model gain
};

// A rig's own push, sag, clean-low blend and level as the engine plays them: held to what the starting rigs
// and captures make, since a rig file is text anyone may have edited (a level of 400 dB played at the output
// bound, a negative sag divides by nearly nothing).
struct RigAmpNumbers {
  float push_db, sag, low_clean, level_db;
};
RigAmpNumbers rig_amp_numbers(const Rig& rig);

// The cabinet's taps as a spectrum, for long blocks (see cab_block_fast); freed by CabFftFree.
struct CabFft;
struct CabFftFree {
  void operator()(CabFft* f) const;
};

// One channel of the amp engine at one sample rate.
struct CaptureRuntime {
  float sample_rate = 48000.0f;
  // Cabinet FIR. The history holds the last cab_count - 1 inputs newest first from cab_position, with
  // room below for the inputs to come, so the sums of a block read its inputs and the history as one
  // window that nothing copies together.
  std::vector<float> cab_taps;
  std::vector<float> cab_history;
  size_t cab_count = 1;
  size_t cab_position = 0;
  std::unique_ptr<CabFft, CabFftFree> cab_fft;  // made by cab_fir_reserve, filled by cab_fir_set
  Oversampler oversampler;
  // The oversampler's two banks as one linear step per sample (the banks' states s1, s2 of section 0,
  // then 1, ... are the twelve states), column-major, 16 rows a column. Up: columns 0..11 the states, 12
  // the input, 13 the anti-denormal guards of the inserted zeros; rows 0..11 the next states, 12..15 the
  // four oversampled values. Down: columns 0..11 the states, 12..15 the four values in; rows 0..11 the
  // next states, 12 the decimated value. Made with the banks' coefficients by capture_runtime_new.
  std::array<float, 16 * 14> os_up{};
  std::array<float, 16 * 16> os_down{};
  Biquad tight_filter, push_filter, low_split;
  Biquad bass_filter, mid_filter, treble_filter, presence_filter;
  std::array<float, 3> stage_gains{1.0f, 1.0f, 1.0f};
  std::array<float, 3> shaped_offsets{};  // each stage's shaped bias, subtracted so silence stays silent
  float low_cut_coef = 0.0f, high_cut_coef = 0.0f, fast_coef = 0.0f, slow_coef = 0.0f;
  float p1 = 0.0f, q1 = 0.0f, p2 = 0.0f, q2 = 0.0f;  // coupling states after stages 1 and 2
  float sag_env = 0.0f;
  float dc_in = 0.0f, dc_out = 0.0f;
  // The DC blocker's pole, 0.9975 at 48 kHz and the same 19 Hz corner at any rate: a fixed pole moved the
  // corner with the rate and took a bass's low notes down 4-11 dB at 96-192 kHz.
  float dc_coef = 0.9975f;
  float drive_peak = 0.0f;
  float last_sag_gain = 1.0f;
  std::array<float, 13> tone_key{};
  uint8_t tone_kind = 2;                // 0 guitar, 1 bass, 2 no valid coefficients yet
  std::unique_ptr<LearnedNet> learned;  // the learned amp this channel plays, or none
  std::unique_ptr<NamModel> nam;        // the capture this channel plays, or none
  std::unique_ptr<NamModel> nam_rest;   // its state right after the warm-up
};

// Main thread; allocates. A runtime that passes the signal unchanged until coefficients are set.
CaptureRuntime capture_runtime_new(float sample_rate);
// Main thread; allocates and plans transforms. Room for n taps so that a later cab_fir_set of up to n
// never allocates.
void cab_fir_reserve(CaptureRuntime& rt, size_t n);
// Any thread; allocates only when the reserved room is short.
void cab_fir_set(CaptureRuntime& rt, std::span<const float> taps);

// Audio thread; no allocation. Recomputes the runtime's coefficients unless nothing changed.
void tone_update(CaptureRuntime& rt, const AmpSettings& s, const AmpVoicing& v, uint8_t instrument);
// Audio thread; no allocation. One sample through the amp, then through the whole chain.
float rig_chain(CaptureRuntime& rt, float x, const AmpSettings& s, const AmpVoicing& v);
// Audio thread; no allocation. rig_chain up to the cabinet (amp, network, tone filters): what the
// cabinet takes in; the cabinet history is not touched.
float rig_chain_dry(CaptureRuntime& rt, float x, const AmpSettings& s, const AmpVoicing& v);
// Audio thread; no allocation. The cabinet over a block of m inputs `g` at once: w[i] is the sum the
// cabinet step would give for g[i], and the history moves on as after m steps. `line` holds
// m + taps - 1 values; only a block longer than the history's room uses it.
void cab_block(CaptureRuntime& rt, const float* g, size_t m, float* w, float* line);
// Audio thread; no allocation. cab_block up to rounding (another summation order), far faster for long
// blocks: those go through the taps' spectrum, one transform pair per block; short ones, and a runtime
// without a reservation, through cab_block itself. The history moves on exactly as cab_block's.
void cab_block_fast(CaptureRuntime& rt, const float* g, size_t m, float* w, float* line);
// Audio thread; no allocation. rig_chain_dry over a block of n samples of one or two channels, each with
// its own runtime, input and output; lane 0 of `s` (the input gain) is given per sample by in_gain. Two
// channels run side by side in vector lanes.
void rig_chain_dry_block(CaptureRuntime* const* rt, size_t channels, const float* const* in,
                         const float* in_gain, float* const* out, size_t n, const AmpSettings& s,
                         const AmpVoicing& v);

// Any thread; no allocation. The cabinet's last taps - 1 inputs, newest first: all that a later block
// reads of its history.
std::span<const float> cab_recent(const CaptureRuntime& rt);

// Audio thread; no allocation. Clears the signal memory; coefficients are kept.
void runtime_reset(CaptureRuntime& rt);
// Audio thread; no allocation. The destination continues exactly where the source stands.
void runtime_copy_state(CaptureRuntime& dst, const CaptureRuntime& src);
// Audio thread; no allocation. Biquad states below 1e-20 become 0.
void runtime_flush_denormals(CaptureRuntime& rt);
// Audio thread; no allocation. Once a block, with the block the runtime played: a non-finite sample in
// it, or a capture that overflowed within it (its results given as 0), resets the whole runtime, so an
// overflow is heard for one block at most.
void runtime_recover(CaptureRuntime& rt, std::span<const float> played);

}  // namespace vq::gravik
