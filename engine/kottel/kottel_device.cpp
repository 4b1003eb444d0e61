// The drum-kit player: device record and set-up, a state's values and their update of a playing device,
// note handling and voice allocation, the pad voice render with its per-pad chain, and the kit bus.
//
// [SECTION] records   [SECTION] state values   [SECTION] set-up and state   [SECTION] note handling
// [SECTION] voice render   [SECTION] kit bus
#include "engine/kottel/kottel_device.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/bound_device.h"
#include "engine/catalog.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/oversampler.h"
#include "engine/dsp/common/smoother.h"
#include "engine/dsp/common/xorshift.h"
#include "engine/dsp/dynamics/buscomp.h"
#include "engine/dsp/dynamics/compressor.h"
#include "engine/dsp/dynamics/transient.h"
#include "engine/dsp/space/reverb.h"
#include "engine/kind_hooks.h"
#include "engine/kottel/kit_build.h"
#include "engine/kottel/kit_library.h"
#include "engine/kottel/kit_loader.h"
#include "engine/kottel/kit_state.h"
#include "engine/kottel/kottel_bus.h"
#include "engine/kottel/pad_settings.h"
#include "engine/param_binding.h"
#include "engine/tap.h"
#include "engine/util/text.h"

namespace vq {

namespace {

// [SECTION] records

constexpr size_t kVoices = 80;
constexpr uint32_t kWork = 8192;
constexpr uint32_t kEqStep = 16;                // frames per step of the pad and bus EQ glides
constexpr float kFilterGlideSeconds = 0.0104f;  // a voice filter's glide, as the old 0.002 a frame at 48 kHz

struct PadVoice {
  float lp_state[4] = {};
  float hp_state[4] = {};
  float layer_gain_a = 1, layer_gain_b = 0;
  double pos_s = 0, step_s = 0, end_s = 0;
  uint64_t age = 0;
  uint16_t layer_a = 0, layer_b = 0, rr_a = 0, rr_b = 0;
  float vel_gain = 1;
  uint32_t delay = 0;
  float env = 0;
  uint32_t env_count = 0;
  float fade = 1, fade_step = 0;
  // Doubles: in float a share of 2 ms a frame rounds away short of the target (3e-6 at 48 kHz, 2e-5 at
  // 192 kHz) and the glide never landed.
  double gain_l = 0, gain_r = 0;
  double mid_l = 0, mid_r = 0;  // the first stage of the gains' glide
  float lp_g = 0, hp_g = 0;
  // Frames still to play of the fades between the filters' dry and filtered sound and between the two
  // read directions, and what the voice last played: heard (it played frames in an earlier call), its
  // filters running, its direction.
  uint32_t lp_fade = 0, hp_fade = 0, rev_fade = 0;
  bool heard = false, lp_ran = false, hp_ran = false, reversed = false;
  uint16_t pad_index = 0;
  uint8_t note = 0, layer_count = 1, stage = 0;
  bool active = false, old_kit = false;
};

struct PadFx {
  std::unique_ptr<Compressor> comp;
  std::unique_ptr<TransientShaper> trans;
  float comp_last[5];
  float trans_last[2];
  BiquadD eq[2][4];  // double states: a low band far below a high rate glided in bursts
  float eq_values[10] = {};
  float eq_mid[10] = {};  // the first stage of the values' glide
  bool eq_running = false;
  // No voice plays but the EQ still rings: the chain runs on until its states die away. Cut where the
  // last voice ended, the ring stepped to 0 and came back stale on the next hit.
  bool tail = false;
  uint64_t quiet_from = 0;            // the device's frame where the chain last stopped running
  uint32_t cut_left = 0;              // frames of All Sound Off's fade of the pad's output still to play
  BiquadCoeffs eq_from[4], eq_to[4];  // the EQ step's coefficients at its start and at its end
  uint32_t eq_step_left = 0;          // frames of the EQ step under way
  Oversampler drive_os[2];
  float dc[2][2] = {};  // per channel: previous input, previous output
  bool drive_ready_pad = false;
  // On a ringing pad a stage switched in or out fades (1: heard), and its amounts ease.
  SmoothstepRamp comp_mix, trans_amount[2], drive_amount, drive_mix, curve_fade;
  uint8_t curve = 0, curve_from = 0;  // the drive's curve and, while curve_fade moves, the one it leaves
  uint32_t drive_warm = 0;            // frames a freshly prepared drive still runs unheard
};

struct MicGain {
  uint64_t id = 0;
  float l = 1, r = 1;
};

// The velocity layer a velocity plays and, within the crossfade width of its bounds, the neighbour it
// blends with.
struct LayerPick {
  size_t layer = 0;
  size_t neighbour = 0;
  float x = 1.0f;  // share of `layer`, 0..1
  bool xfade = false;
};

constexpr uint8_t kFallbackFrom[] = {35, 40, 43, 44, 47, 50, 53, 57, 59};
constexpr uint8_t kFallbackTo[] = {36, 38, 41, 42, 45, 48, 51, 49, 51};

float fade_step_for(double seconds, float rate) {
  return static_cast<float>(1.0 / std::max(seconds * rate, 1.0));
}

void start_fade(PadVoice& v, float step) {
  if (v.fade_step == 0.0f || v.fade_step < step) v.fade_step = step;
}

uint32_t to_count(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

// The time a moved gain or amount eases to its new value and a stage switched in or out crossfades with
// the dry sound, whatever the host's block.
constexpr double kEaseSeconds = 0.01;
uint32_t ease_frames_at(double rate) { return std::max<uint32_t>(1, to_count(kEaseSeconds * rate)); }

// Share `k` frames into a fade of `len`: a smoothstep, whose slope starts and ends at zero (a straight
// ramp's corners still clicked); 1 from `len` on.
float fade_share(uint32_t k, uint32_t len) {
  if (k >= len) return 1.0f;
  const float u = static_cast<float>(k) / static_cast<float>(len);
  return u * u * (3.0f - 2.0f * u);
}

// The rows of the bus compressor and of the room that the kit bus sets; the others keep their defaults.
constexpr std::array<std::string_view, 7> kGlueRows = {"attack_ms", "auto_release", "makeup_db",   "mix",
                                                       "ratio",     "sc_hpf_hz",    "threshold_db"};
constexpr std::array<std::string_view, 11> kRoomRows = {"algo",        "damping", "decay_s", "early",
                                                        "high_cut",    "low_cut", "mix",     "mod_depth",
                                                        "predelay_ms", "size",    "width"};

// [SECTION] state values

// A state text read, the kit folder it names and the kit's settings under it (the table's defaults when
// no kit is found). Main thread; reads files.
struct StateRead {
  KitState state;
  std::optional<std::filesystem::path> folder;
  ResolvedKit resolved;
};

StateRead state_read(const std::optional<std::string>& text) {
  StateRead r{kit_state_read(text), std::nullopt, {}};
  r.resolved.raw = r.state.raw;
  // Found once: a kit named by its id alone is a listing of the whole library.
  r.folder = kit_resolve(r.state);
  if (r.folder) {
    // Mapped with the user's samples as the loader, the pad commands and the editor map it: a pad a
    // sample adds takes the mix's values for all pads or for its group there too.
    if (auto manifest = read_kit_manifest(*r.folder))
      r.resolved = kit_build(r.state, kit_sample_map(**manifest, r.state.samples));
  }
  return r;
}

// What a state sets on a device besides its samples: every pad's values, the mic table and the mix's bus
// values. Main thread; allocates.
struct KitValues {
  std::array<PadParams, 128> pads{};
  bool any_solo = false;
  std::vector<MicGain> mics;
  KitBusMix bus_mix;
};

KitValues kit_values(const StateRead& read) {
  const KitState& state = read.state;
  const ResolvedKit& resolved = read.resolved;
  KitValues out;
  const PadSettings defaults = pad_settings_defaults();
  for (int note = 0; note < 128; ++note) {
    const auto it = resolved.pads.find(static_cast<uint8_t>(note));
    const PadSettings& base = it != resolved.pads.end() ? it->second : defaults;
    const PadParams p = pad_voice_params(pad_settings_for_note(state.pads, static_cast<uint8_t>(note), base));
    out.any_solo |= p.solo;
    out.pads[static_cast<size_t>(note)] = p;
  }

  std::vector<std::string> names;
  for (const auto& [name, m] : resolved.mics) names.push_back(name);
  for (const auto& [name, m] : state.mics) {
    if (!resolved.mics.contains(name)) names.push_back(name);
  }
  // Room for every mic: the device swaps tables with an update on the audio thread.
  out.mics.reserve(kMaxKitMics);
  for (size_t i = 0; i < names.size() && i < kMaxKitMics; ++i) {
    const auto it = resolved.mics.find(names[i]);
    const MicSettings s =
        mic_settings(state.mics, names[i], it != resolved.mics.end() ? it->second : MicSettings{});
    // Hand-edited states may hold anything: the mic table's range and defaults hold here.
    const auto limit = [](double v, double lo, double hi, double def) {
      return std::isnan(v) ? def : std::clamp(v, lo, hi);
    };
    const double level = limit(s.level_db, -60.0, 12.0, 0.0);
    const double pan = limit(s.pan, -1.0, 1.0, 0.0);
    const double gain = limit(s.mute, 0.0, 1.0, 0.0) > 0.5 ? 0.0 : db_to_gain(level);
    const double angle = (pan + 1.0) * 0.25 * M_PI;
    out.mics.push_back({mic_id(names[i]), static_cast<float>(std::cos(angle) * gain * M_SQRT2),
                        static_cast<float>(std::sin(angle) * gain * M_SQRT2)});
  }
  out.bus_mix = kit_bus_mix(resolved);
  return out;
}

std::array<float, 5> comp_values(const PadParams& p) {
  return {p.comp_threshold_db, p.comp_ratio, p.comp_attack_ms, p.comp_release_ms, p.comp_makeup_db};
}

ParamMap comp_map(const PadParams& p) {
  const std::array<float, 5> c = comp_values(p);
  return ParamMap{{"threshold_db", c[0]}, {"ratio", c[1]}, {"attack_ms", c[2]}, {"release_ms", c[3]},
                  {"makeup_db", c[4]},    {"knee_db", 4},  {"mix", 1}};
}

bool trans_flat(const PadParams& p) { return p.trans_attack_db == 0.0f && p.trans_sustain_db == 0.0f; }

ParamMap trans_map(const PadParams& p) {
  return ParamMap{{"attack_db", p.trans_attack_db}, {"sustain_db", p.trans_sustain_db}};
}

// Whether the pad's compressor is owed new values (it is on, at values other than it last took), which
// it is then marked as holding. No allocation.
bool comp_take(PadFx& fx, const PadParams& p) {
  const std::array<float, 5> c = comp_values(p);
  if (!p.comp_on || std::equal(c.begin(), c.end(), std::begin(fx.comp_last))) return false;
  std::copy(c.begin(), c.end(), std::begin(fx.comp_last));
  return true;
}

// The same for the transient shaper, which a flat pad leaves alone.
bool trans_take(PadFx& fx, const PadParams& p) {
  if (trans_flat(p) || (p.trans_attack_db == fx.trans_last[0] && p.trans_sustain_db == fx.trans_last[1]))
    return false;
  fx.trans_last[0] = p.trans_attack_db;
  fx.trans_last[1] = p.trans_sustain_db;
  return true;
}

// A state's values for the playing device, worked out on the main thread: it copies the pads and bus
// mix and exchanges mic tables and state texts with the message, whose old ones are freed there. The
// maps are for pads whose compressor or transient values moved. `from` names the state the device must
// be playing.
struct KitUpdate final : Message {
  size_t from = 0, to = 0;  // hashes of the state texts
  mutable KitValues values;
  mutable std::optional<std::string> text;
  std::vector<std::pair<uint8_t, ParamMap>> comp, trans;
};

class Kottel final : public BoundDevice<> {
 public:
  Kottel();
  ~Kottel() override;

  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override { kit_bus_apply(); }
  void load_state(const std::optional<std::string>& state) override;
  bool handle_message(const Message& message) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  // The bus EQ, glue, room and output level at their values; the pads play on. Audio thread.
  void settle() override;
  void set_offline(bool offline) override;
  std::shared_ptr<Tap> tap() const override { return tap_; }

  std::shared_ptr<KitSlot> slot() const { return slot_; }

 private:
  void kit_bus_apply();
  // The bus EQ's gains, and its filters designed at them, for the bus values (flat when raw).
  std::array<float, 4> bus_eq_targets() const;
  void bus_eq_design();
  // A band's design at its smoothed gain: the identity when flat, but in a glide its design all the same.
  BiquadCoeffs bus_eq_band(int band, bool gliding = false) const;
  // The playing kit's mic gains from the mic table; eased (a mic edit on a playing kit), they move there
  // over kEaseSeconds from where they stand.
  void mic_gains_refresh(bool ease = false);
  uint32_t ease_frames() const { return ease_frames_at(rate_); }
  void note_on(uint8_t note, uint8_t velocity, uint32_t sub_offset);
  void choke_others(uint8_t note, const LoadedPad& pad);
  void limit_retriggers(uint8_t note);
  void limit_polyphony();
  PadVoice& free_voice();
  void start_voice(PadVoice& slot, const LoadedPad& pad, uint16_t index, const LayerPick& pick, int vel,
                   uint32_t delay);
  void note_off(uint8_t note);
  void control(uint8_t controller);
  void render_voices(float* out_l, float* out_r, uint32_t n, uint32_t u, const ProcessContext& ctx);
  void render_pad(uint8_t note, uint32_t n, uint64_t at, const ProcessContext& ctx);
  void cut_pad(uint8_t note, PadFx& fx, uint32_t n);
  void pad_chain(uint8_t note, uint32_t n, bool was_sounding, const ProcessContext& ctx, float& gr);
  // The pad chain's compressor, transient shaper and drive, on the pad's work buffers.
  void pad_compress(const PadParams& p, PadFx& fx, uint32_t n, bool was_sounding, uint32_t ease,
                    const ProcessContext& ctx, float& gr);
  void pad_shape(const PadParams& p, PadFx& fx, uint32_t n, bool was_sounding, uint32_t ease);
  void pad_drive(const PadParams& p, PadFx& fx, uint32_t n, bool was_sounding, uint32_t ease);
  void run_bus(float* l, float* r, uint32_t n, const ProcessContext& ctx);
  int32_t choke_group(uint8_t note, const LoadedPad& pad) const;
  // A pad muted, or not soloed while another is.
  bool silenced(const PadParams& p) const { return p.mute || (any_solo_ && !p.solo); }
  uint16_t round_robin(uint8_t note, size_t layer, size_t n, uint8_t hit);
  float next_random();
  void pick_up_kit();
  void drop_previous_kit();

  // Bus effects.
  BusCompressor glue_;
  std::unique_ptr<Reverb> room_;
  Compressor parallel_;
  Oversampler drive_os_[2];
  bool drive_ready_ = false;
  BiquadD bus_eq_[2][4];
  float eq_gains_[4] = {};
  // Each of the pad EQs' two glide stages per 16 frames (6 ms; 48 kHz until the rate is set).
  float eq_step_coeff_ = 0.0541f;
  // The bus EQ gains' first glide stage, which the gains follow, and the bus EQ's own glide per 16 frames
  // of each stage (6 ms; 48 kHz until the rate is set): two stages start the glide without a corner.
  float eq_mid_[4] = {};
  float bus_eq_coeff_ = 0.0541f;
  bool bus_eq_ran_ = false;             // the last call ran the bus EQ
  BiquadCoeffs eq_from_[4], eq_to_[4];  // the bus EQ step's coefficients at its start and at its end
  uint32_t eq_step_left_ = 0;           // frames of the bus EQ glide's step still to play
  float bus_[kKitBusRows] = {};
  uint32_t room_tail_ = 0;
  // The room's return and sends, the parallel copy's and the drive's amounts, and the glue's and the
  // drive's share against the dry sound, easing to their values; the first call after the build, a reset
  // or a settle takes them at once.
  SmoothstepRamp room_return_, room_send_, parallel_amount_, glue_wet_, drive_wet_, drive_amount_;
  bool bus_eased_ = false;
  bool room_sends_on_ = false;  // the pads still send to the room while its sends ease out
  SmoothstepRamp out_gain_{1.0f, 1.0f};
  float level_db_seen_ = std::numeric_limits<float>::quiet_NaN();  // what level_gain_ was worked out from
  float level_gain_ = 1.0f;
  bool raw_ = false;
  std::vector<float> room_send_l_, room_send_r_, pad_work_l_, pad_work_r_, par_l_, par_r_;
  // One voice's frames inside a render call: its sample sums and its gains, and its positions.
  std::vector<float> voice_l_, voice_r_, voice_gain_l_, voice_gain_r_;
  std::vector<double> voice_pos_;
  // A pad's sound before a stage that fades in or out.
  std::vector<float> chain_dry_l_, chain_dry_r_;

  // Kit.
  std::shared_ptr<KitSlot> slot_;
  // Read from the slot, which owns them; the epochs they were read at, the older one acknowledged.
  const LoadedKit* kit_ = nullptr;
  const LoadedKit* prev_kit_ = nullptr;
  uint64_t kit_epoch_ = 0, prev_epoch_ = 0;
  std::optional<KitRequest> request_;
  KitBusMix bus_mix_;  // the applied mix's bus values
  std::optional<std::string> state_text_;
  size_t state_hash_ = state_text_hash(std::nullopt);
  bool state_seen_ = false;
  std::optional<uint64_t> generation_seen_;

  // Pads.
  std::array<PadParams, 128> pads_{};
  std::vector<PadFx> fx_;
  bool any_solo_ = false;

  // Voices.
  std::array<PadVoice, kVoices> voices_{};
  // False only when no voice is active and no pad's chain rings on: a call with nothing playing skips
  // the scan of every voice.
  bool voices_live_ = false;
  std::array<uint8_t, 128> tails_{};  // the pads whose chains ring on without a voice
  size_t tail_count_ = 0;
  uint32_t cut_len_ = 1;  // All Sound Off's fade, in frames
  uint64_t voice_counter_ = 0;
  uint64_t clock_ = 0;  // frames rendered since the device was built
  uint16_t rr_next_[128][16] = {};
  uint16_t rr_last_[128][16];
  uint32_t humanize_state_ = 0x9E3779B9u;

  // Mics.
  std::vector<MicGain> mic_table_;
  float mic_gains_[kMaxKitMics][2];
  float mic_from_[kMaxKitMics][2] = {};  // where an ease of the gains started
  SmoothstepRamp mic_mix_{1.0f, 1.0f};   // the share of the way from mic_from_ to mic_gains_

  // Meters.
  std::shared_ptr<Tap> tap_;
  float pad_meter_[128] = {};
  float pad_gr_meter_[128] = {};
  bool pad_meters_touched_ = false;  // a pad wrote its peaks since the last publication cleared them
  ReadoutClock meter_clock_;         // when the pads' peaks and the read-outs go out
  uint32_t hit_counter_ = 0;

  // The bus compressor's and the room's rows Kottel sets, by their index, with the values last set.
  std::array<std::pair<size_t, double>, 7> glue_values_{};
  std::array<std::pair<size_t, double>, 11> room_values_{};
  float rate_ = 48000.0f;
  uint32_t max_block_ = 1024;
  bool has_processed_ = false;
  bool offline_ = false;
};

// [SECTION] set-up and state

Kottel::Kottel()
    : glue_(), room_(reverb_new()), parallel_(), slot_(std::make_shared<KitSlot>()), tap_(Tap::make(2, 128)) {
  std::memset(rr_last_, 0xFF, sizeof rr_last_);
  const PadParams defaults = pad_voice_params(pad_settings_defaults());
  pads_.fill(defaults);
  fx_.resize(128);
  for (PadFx& fx : fx_) {
    fx.comp = std::make_unique<Compressor>();
    fx.trans = std::make_unique<TransientShaper>(transient_new());
    std::fill(std::begin(fx.comp_last), std::end(fx.comp_last), std::numeric_limits<float>::quiet_NaN());
    std::fill(std::begin(fx.trans_last), std::end(fx.trans_last), std::numeric_limits<float>::quiet_NaN());
  }
  for (auto* b : {&room_send_l_, &room_send_r_, &pad_work_l_, &pad_work_r_, &par_l_, &par_r_, &voice_l_,
                  &voice_r_, &voice_gain_l_, &voice_gain_r_}) {
    b->assign(kWork, 0.0f);
  }
  voice_pos_.assign(kWork, 0.0);
  chain_dry_l_.assign(kWork, 0.0f);
  chain_dry_r_.assign(kWork, 0.0f);
  for (auto& g : mic_gains_) g[0] = g[1] = 1.0f;
  mic_table_.reserve(kMaxKitMics);
  reverb_prepare(*room_, rate_);
  ParamMap par{{"threshold_db", -34}, {"ratio", 10},     {"attack_ms", 0.8}, {"release_ms", 90},
               {"knee_db", 6},        {"makeup_db", 14}, {"mix", 1}};
  parallel_.set_params(par);
  for (size_t i = 0; i < kGlueRows.size(); ++i) glue_values_[i].first = glue_.bound.index_of(kGlueRows[i]);
  for (size_t i = 0; i < kRoomRows.size(); ++i) room_values_[i].first = room_->bound.index_of(kRoomRows[i]);
  bound = ParamBinding("kottel");
  for (float& b : bus_) b = 0.0f;
  kit_bus_apply();
}

Kottel::~Kottel() = default;

// Audio thread; no lock, no allocation. A new kit fades out the voices of the current one, which stays
// readable as the previous kit until they end; a kit already previous is cut at once.
void Kottel::pick_up_kit() {
  const Handoff<LoadedKit>::Read delivered = slot_->kit.read();
  if (delivered.object != kit_) {
    if (prev_kit_) {
      for (PadVoice& v : voices_) {
        if (v.old_kit) v.active = false;
      }
    }
    const float step = fade_step_for(0.008, rate_);
    for (PadVoice& v : voices_) {
      if (!v.active) continue;
      v.old_kit = true;
      start_fade(v, step);
    }
    prev_kit_ = kit_;
    prev_epoch_ = kit_epoch_;
    kit_ = delivered.object;
    mic_gains_refresh();
  }
  kit_epoch_ = delivered.epoch;
  slot_->kit.acknowledge(prev_kit_ ? prev_epoch_ : kit_epoch_);
}

// Audio thread: the previous kit is no longer read.
void Kottel::drop_previous_kit() {
  prev_kit_ = nullptr;
  slot_->kit.acknowledge(kit_epoch_);
}

void Kottel::set_sample_rate(float rate, uint32_t max_block) {
  slot_->kit.collect();
  const float old = rate_;
  rate_ = rate;
  eq_step_coeff_ = 1.0f - std::exp(-static_cast<float>(kEqStep) / (0.006f * rate));
  bus_eq_coeff_ = 1.0f - std::exp(-static_cast<float>(kEqStep) / (0.006f * rate));
  max_block_ = max_block;
  meter_clock_.set_every(meter_decimation(rate));  // the first call publishes
  buscomp_prepare(glue_, rate);
  reverb_prepare(*room_, rate);
  room_->set_rows(room_values_);
  compressor_prepare(parallel_, rate);
  for (PadFx& fx : fx_) {
    compressor_prepare(*fx.comp, rate);
    transient_prepare(*fx.trans, rate);
    fx.eq_running = false;
    fx.drive_ready_pad = false;
  }
  drive_ready_ = false;
  tap_->set_sample_rate(rate);
  tap_->set_meter_rate(0.0f);
  if (std::fabs(rate - old) > 0.5f && request_) kit_load_start(request_, rate_, slot_, offline_);
}

void Kottel::kit_bus_apply() {
  for (size_t row = 0; row < kKitBusRows; ++row)
    bus_[row] = static_cast<float>(kit_bus_heard(bus_mix_, row, bound[row]));
  if (!has_processed_) out_gain_.land(db_to_gain_pow(bus_[kBusLevelDb]));
  const float g = bus_[kBusGlue];
  const double glue[] = {10, 1, 5.0f * g, 1, g > 0.6f ? 4.0 : 2.0, 60, -22.0f * g - 2.0f};
  for (size_t i = 0; i < kGlueRows.size(); ++i) glue_values_[i].second = glue[i];
  glue_.set_rows(glue_values_);
  const float size = bus_[kBusRoomSize];
  const double room[] = {3, 0.45, bus_[kBusRoomDecayS], 0.55, 9000, 180,
                         1, 0.15, 16.0f * size + 4.0f,  size, 1};
  for (size_t i = 0; i < kRoomRows.size(); ++i) room_values_[i].second = room[i];
  room_->set_rows(room_values_);
}

void Kottel::mic_gains_refresh(bool ease) {
  if (!kit_) return;
  float now[kMaxKitMics][2], before[kMaxKitMics][2];
  const float share = mic_mix_.ahead(0);
  for (size_t j = 0; j < kMaxKitMics; ++j) {
    for (int c = 0; c < 2; ++c) {
      before[j][c] = mic_gains_[j][c];
      now[j][c] = mic_mix_.moving() ? mic_from_[j][c] + (mic_gains_[j][c] - mic_from_[j][c]) * share
                                    : mic_gains_[j][c];
    }
  }
  const size_t n = std::min(kit_->mic_hashes.size(), kMaxKitMics);
  for (size_t j = 0; j < n; ++j) {
    mic_gains_[j][0] = mic_gains_[j][1] = 1.0f;
    for (const MicGain& m : mic_table_) {
      if (m.id == kit_->mic_hashes[j]) {
        mic_gains_[j][0] = m.l;
        mic_gains_[j][1] = m.r;
        break;
      }
    }
  }
  if (!ease) {
    mic_mix_.land(1.0f);
  } else if (std::memcmp(before, mic_gains_, sizeof before) != 0) {
    // Taken at once, every ringing voice jumped to the new gains.
    std::memcpy(mic_from_, now, sizeof now);
    mic_mix_ = SmoothstepRamp{0.0f, 1.0f, ease_frames(), 0};
  }
}

void Kottel::load_state(const std::optional<std::string>& text) {
  slot_->kit.collect();
  const uint64_t generation = kit_library_generation().load();
  if (state_seen_ && text == state_text_ && (request_ || !text || generation_seen_ == generation)) return;
  state_seen_ = true;
  generation_seen_ = generation;
  state_text_ = text;
  state_hash_ = state_text_hash(text);

  const StateRead read = state_read(text);
  const KitState& state = read.state;
  const std::optional<std::filesystem::path>& folder = read.folder;
  raw_ = state.raw;
  KitValues values = kit_values(read);
  for (size_t note = 0; note < 128; ++note) {
    const PadParams& p = values.pads[note];
    PadFx& fx = fx_[note];
    if (comp_take(fx, p)) fx.comp->set_params(comp_map(p));
    if (trans_take(fx, p)) fx.trans->set_params(trans_map(p));
  }
  pads_ = values.pads;
  any_solo_ = values.any_solo;
  mic_table_ = std::move(values.mics);
  mic_gains_refresh();
  bus_mix_ = values.bus_mix;
  kit_bus_apply();

  std::optional<KitRequest> request = folder ? kit_open(state, *folder, rate_) : std::nullopt;
  if (!request) {
    std::string name;
    if (state.kit_id) {
      name = *state.kit_id;
    } else if (state.kit) {
      std::filesystem::path p(*state.kit);
      if (!p.has_filename()) p = p.parent_path();
      const std::string last = p.filename().string();
      if (is_valid_utf8(last)) name = last;
    }
    if (!name.empty()) kit_library_refresh(name);
    if (request_) {
      request_.reset();
      kit_load_start(std::nullopt, rate_, slot_, offline_);
    }
    return;
  }
  if (request_ && request_->same_as(*request) && slot_->wanted_key.load() != 0) return;
  request_ = std::move(request);
  kit_load_start(request_, rate_, slot_, offline_);
}

// A pad, mic or bus edit while the kit plays (a knob's drag): the ringing voices play on where a new
// device would retire them, and new hits take the new values, as load_state would set them. Refused
// when the device no longer plays the state the update was made from (a rebuild overtook it). Audio
// thread; no allocation: the mic table and the state text are exchanged with the message.
bool Kottel::handle_message(const Message& message) {
  const auto* update = dynamic_cast<const KitUpdate*>(&message);
  if (update == nullptr || !request_ || update->from != state_hash_) return false;
  KitValues& values = update->values;
  for (const auto& [note, m] : update->comp) {
    if (comp_take(fx_[note], values.pads[note])) fx_[note].comp->set_params(m);
  }
  for (const auto& [note, m] : update->trans) {
    if (trans_take(fx_[note], values.pads[note])) fx_[note].trans->set_params(m);
  }
  pads_ = values.pads;
  any_solo_ = values.any_solo;
  std::swap(mic_table_, values.mics);
  mic_gains_refresh(true);
  bus_mix_ = values.bus_mix;
  kit_bus_apply();
  std::swap(state_text_, update->text);
  state_hash_ = update->to;
  return true;
}

void Kottel::reset() {
  for (PadVoice& v : voices_) v.active = false;
  for (PadFx& fx : fx_) {
    compressor_reset(*fx.comp);
    transient_reset(*fx.trans);
    fx.eq_running = false;
    fx.tail = false;
    fx.cut_left = 0;
    fx.drive_ready_pad = false;
  }
  tail_count_ = 0;
  // The bus EQ lands and forgets what it held: its states rang on after a reset (a low shelf at +12 dB
  // thumped at 0.4 with no note playing).
  const std::array<float, 4> targets = bus_eq_targets();
  std::copy(targets.begin(), targets.end(), eq_gains_);
  std::copy(targets.begin(), targets.end(), eq_mid_);
  bus_eq_design();
  for (auto& ch : bus_eq_)
    for (BiquadD& b : ch) b.reset();
  eq_step_left_ = 0;
  bus_eq_ran_ = false;
  compressor_reset(parallel_);
  buscomp_reset(glue_);
  reverb_reset(*room_);
  room_tail_ = 0;
  drive_ready_ = false;
  drop_previous_kit();
  out_gain_.land(db_to_gain_pow(bus_[kBusLevelDb]));
  bus_eased_ = room_sends_on_ = false;
  mic_mix_.land(1.0f);
}

void Kottel::settle() {
  out_gain_.land(db_to_gain_pow(bus_[kBusLevelDb]));
  bus_eased_ = room_sends_on_ = false;
  const std::array<float, 4> targets = bus_eq_targets();
  std::copy(targets.begin(), targets.end(), eq_gains_);
  std::copy(targets.begin(), targets.end(), eq_mid_);
  bus_eq_design();
  eq_step_left_ = 0;
  glue_.settle();
  reverb_settle(*room_);
}

void Kottel::set_offline(bool offline) {
  offline_ = offline;
  if (offline) kit_wait_ready(*slot_);
}

// [SECTION] note handling

float Kottel::next_random() {
  return static_cast<float>(xorshift_draw(humanize_state_) >> 8) * (1.0f / 16777216.0f);
}

int32_t Kottel::choke_group(uint8_t note, const LoadedPad& pad) const {
  const int32_t p = pads_[note].choke;
  if (p != -1) return p;
  if (!pad.choke) return 0;
  const auto low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*pad.choke)));
  return low == 0 ? 100 : low;
}

uint16_t Kottel::round_robin(uint8_t note, size_t layer, size_t n, uint8_t hit) {
  const size_t e = std::min<size_t>(layer, 15);
  uint16_t index = 0;
  if (n < 2) {
    index = 0;
  } else if (hit > 0) {
    index = static_cast<uint16_t>(std::min<size_t>(hit - 1u, n - 1));
  } else if (bus_[kBusRrMode] > 0.5f) {
    const float u = next_random();
    const auto d = static_cast<size_t>(static_cast<float>(n - 1) * u) % (n - 1);
    const size_t last = std::min<size_t>(rr_last_[note][e], n);
    index = static_cast<uint16_t>(d < last ? d : std::min(d + 1, n - 1));
  } else {
    size_t c = rr_next_[note][e];
    if (c >= n) c %= n;
    index = static_cast<uint16_t>(c);
    rr_next_[note][e] = static_cast<uint16_t>(c + 1 == n ? 0 : c + 1);
  }
  rr_last_[note][e] = index;
  return index;
}

// The kit's pad for a played note: its own pad, else the pad of the note it falls back to; kNoPad for none.
uint16_t pad_for_note(const LoadedKit& kit, uint8_t played) {
  uint16_t index = kit.note_to_pad[played & 127];
  if (index == kNoPad) {
    for (size_t i = 0; i < std::size(kFallbackFrom); ++i) {
      if (kFallbackFrom[i] == (played & 127)) index = kit.note_to_pad[kFallbackTo[i]];
    }
  }
  return index;
}

LayerPick pick_layers(const LoadedPad& pad, int vel, float width) {
  LayerPick pick;
  pick.layer = pad.layers.size() - 1;
  bool found = false;
  for (size_t i = 0; i < pad.layers.size(); ++i) {
    if (pad.layers[i].vel_lo <= vel && vel <= pad.layers[i].vel_hi) {
      pick.layer = i;
      found = true;
      break;
    }
  }
  if (!found && vel < pad.layers[0].vel_lo) pick.layer = 0;
  const size_t layer = pick.layer;
  pick.neighbour = layer;
  if (width > 0.5f) {
    const float lo = pad.layers[layer].vel_lo - 0.5f;
    const float hi = pad.layers[layer].vel_hi + 0.5f;
    if (layer > 0 && vel - lo < width / 2.0f) {
      pick.neighbour = layer - 1;
      pick.x = std::clamp((vel - lo) / width + 0.5f, 0.0f, 1.0f);
      pick.xfade = true;
    } else if (layer + 1 < pad.layers.size() && hi - vel < width / 2.0f) {
      pick.neighbour = layer + 1;
      pick.x = std::clamp((hi - vel) / width + 0.5f, 0.0f, 1.0f);
      pick.xfade = true;
    }
  }
  return pick;
}

// Fades the voices of other pads in the pad's choke group.
void Kottel::choke_others(uint8_t note, const LoadedPad& pad) {
  const int32_t group = choke_group(note, pad);
  if (group == 0) return;
  for (PadVoice& o : voices_) {
    if (!o.active || o.old_kit || o.note == note) continue;
    if (choke_group(o.note, kit_->pads[o.pad_index]) == group) start_fade(o, fade_step_for(0.0025, rate_));
  }
}

// At most three voices of one pad sound without fading: the oldest beyond two fade.
void Kottel::limit_retriggers(uint8_t note) {
  size_t same[kVoices];
  size_t count = 0;
  for (size_t i = 0; i < kVoices; ++i) {
    const PadVoice& o = voices_[i];
    if (o.active && !o.old_kit && o.note == note && o.fade_step == 0.0f) same[count++] = i;
  }
  if (count < 3) return;
  std::sort(same, same + count, [&](size_t a, size_t b) {
    return voices_[a].age != voices_[b].age ? voices_[a].age < voices_[b].age : a < b;
  });
  for (size_t i = 0; i + 2 < count; ++i) start_fade(voices_[same[i]], fade_step_for(0.004, rate_));
}

// At the polyphony limit the quietest sounding voice (the oldest among equals) fades. Quietest as heard:
// a voice of a muted, unsoloed or turned-down pad goes before an audible one, and a voice still in its
// attack counts at the level it rises to (one struck in this very frame has not sounded yet).
void Kottel::limit_polyphony() {
  const double poly = bus_[kBusPolyphony] > 0.0f ? std::trunc(bus_[kBusPolyphony]) : 0.0;
  size_t sounding = 0;
  PadVoice* quiet = nullptr;
  float quiet_level = 0.0f;
  for (PadVoice& o : voices_) {
    if (!o.active || o.fade_step != 0.0f) continue;
    ++sounding;
    const PadParams& p = pads_[o.note];
    const float pad_gain = silenced(p) ? 0.0f : p.level_gain;
    const float level = (o.stage == 0 ? 1.0f : o.env) * o.vel_gain * pad_gain;
    if (!quiet || level < quiet_level || (level == quiet_level && o.age < quiet->age)) {
      quiet = &o;
      quiet_level = level;
    }
  }
  if (static_cast<double>(sounding) >= poly && quiet) start_fade(*quiet, fade_step_for(0.004, rate_));
}

// An idle voice, else the quietest one.
PadVoice& Kottel::free_voice() {
  for (PadVoice& o : voices_) {
    if (!o.active) return o;
  }
  PadVoice* slot = &voices_[0];
  for (PadVoice& o : voices_) {
    if (o.env * o.fade < slot->env * slot->fade) slot = &o;
  }
  return *slot;
}

void Kottel::note_on(uint8_t played, uint8_t velocity, uint32_t) {
  if (!kit_) return;
  const LoadedKit& kit = *kit_;
  const uint16_t index = pad_for_note(kit, played);
  if (index == kNoPad) return;
  const LoadedPad& pad = kit.pads[index];
  // A pad or layer without anything to play starts no voice.
  if (pad.layers.empty()) return;
  const uint8_t note = pad.note;

  // Humanize: lateness first, then the velocity, each from the one random sequence.
  uint32_t delay = 0;
  if (bus_[kBusHumanizeMs] > 0.0f) delay = to_count(bus_[kBusHumanizeMs] * next_random() * 0.001 * rate_);
  float v = velocity;
  if (bus_[kBusHumanizeVel] > 0.0f)
    v = std::round(v + bus_[kBusHumanizeVel] * (2.0f * next_random() - 1.0f) * 24.0f);
  const int vel = static_cast<int>(std::clamp(v, 1.0f, 127.0f));

  choke_others(note, pad);
  limit_retriggers(note);
  limit_polyphony();
  PadVoice& slot = free_voice();
  const LayerPick pick = pick_layers(pad, vel, bus_[kBusLayerXfade]);
  start_voice(slot, pad, index, pick, vel, delay);

  hit_counter_ = (hit_counter_ + 1) % 1000000;
  tap_->set_slot(5, note);
  tap_->set_slot(6, static_cast<float>(pick.layer));
  tap_->set_slot(7, slot.rr_a);
  tap_->set_slot(8, static_cast<float>(hit_counter_));
}

// The new voice on `slot`: its round robins, gains, length and filter coefficients.
void Kottel::start_voice(PadVoice& slot, const LoadedPad& pad, uint16_t index, const LayerPick& pick, int vel,
                         uint32_t delay) {
  const uint8_t note = pad.note;
  const PadParams& p = pads_[note];
  const size_t layer = pick.layer, neighbour = pick.neighbour;
  const bool xfade = pick.xfade;
  const float x = pick.x;
  const LoadedKitLayer& la = pad.layers[layer];
  const uint16_t rr_a = round_robin(note, layer, la.round_robins.size(), p.hit);
  uint16_t rr_b = 0;
  if (xfade) rr_b = round_robin(note, neighbour, pad.layers[neighbour].round_robins.size(), p.hit);

  // Each layer's velocity gain is measured against its own top velocity: one shared reference would
  // switch at the layer edge and drop the whole blend there.
  const auto layer_vel_gain = [&](const LoadedKitLayer& l) {
    return std::pow(std::min(static_cast<float>(vel) / std::max<float>(l.vel_hi, 1.0f), 1.0f),
                    1.2f * p.vel_sens);
  };
  const float gain_a = layer_vel_gain(la);
  const float gain_b = xfade ? layer_vel_gain(pad.layers[neighbour]) : 0.0f;
  PadVoice nv;
  // A blend keeps the louder layer's gain as the voice's velocity gain and the ratios in its layer gains.
  nv.vel_gain = std::max(gain_a, gain_b);
  nv.layer_gain_a = xfade ? std::sqrt(x) * (gain_a / nv.vel_gain) : 1.0f;
  nv.layer_gain_b = xfade ? std::sqrt(1.0f - x) * (gain_b / nv.vel_gain) : 0.0f;
  nv.pos_s = p.start_s;
  nv.step_s = p.pitch_ratio / rate_;
  nv.end_s = std::max(0.0, la.round_robins[rr_a].duration_s);
  if (xfade) nv.end_s = std::max(nv.end_s, pad.layers[neighbour].round_robins[rr_b].duration_s);
  nv.age = ++voice_counter_;
  nv.layer_a = static_cast<uint16_t>(layer);
  nv.layer_b = static_cast<uint16_t>(xfade ? neighbour : layer);
  nv.rr_a = rr_a;
  nv.rr_b = rr_b;
  nv.delay = delay;
  const float gain = silenced(p) ? 0.0f : p.level_gain;
  nv.gain_l = nv.mid_l = p.pan_l * gain;
  nv.gain_r = nv.mid_r = p.pan_r * gain;
  nv.lp_g = std::tan(static_cast<float>(M_PI) * std::min(p.lowpass_hz, 0.45f * rate_) / rate_);
  nv.hp_g = std::tan(static_cast<float>(M_PI) * std::min(p.highpass_hz, 0.45f * rate_) / rate_);
  nv.pad_index = index;
  nv.note = note;
  nv.layer_count = xfade ? 2 : 1;
  nv.active = true;
  PadFx& fx = fx_[note];
  if (fx.cut_left > 0) {
    // A hit after All Sound Off plays on. What the pad still sounds takes on the share of the fade so
    // far and goes on from there: the fading voices by themselves, the EQ's ring from states scaled alike
    // (the chain is linear up to its EQ; a drive after it can still step a little). The fade let go of
    // at once, the voices jumped back up and the ring came back at its full level; cut off, they stepped
    // to 0.
    const float g = static_cast<float>(fx.cut_left - 1) / static_cast<float>(cut_len_);
    for (PadVoice& v : voices_) {
      if (v.active && v.note == note && &v != &slot) v.fade *= g;
    }
    for (auto& ch : fx.eq) {
      for (BiquadD& b : ch) {
        b.s1 *= g;
        b.s2 *= g;
      }
    }
    fx.cut_left = 0;
  }
  slot = nv;
  voices_live_ = true;
}

void Kottel::note_off(uint8_t played) {
  if (!kit_) return;
  uint16_t index = kit_->note_to_pad[played & 127];
  if (index == kNoPad) {
    for (size_t i = 0; i < std::size(kFallbackFrom); ++i) {
      if (kFallbackFrom[i] == (played & 127)) index = kit_->note_to_pad[kFallbackTo[i]];
    }
    if (index == kNoPad) return;
  }
  const uint8_t note = kit_->pads[index].note;
  if (!pads_[note].gated) return;
  for (PadVoice& v : voices_) {
    if (v.active && v.note == note && v.stage != 3) {
      v.stage = 3;
      v.env_count = 0;
    }
  }
}

void Kottel::control(uint8_t controller) {
  if (controller == 123) {
    for (PadVoice& v : voices_) {
      if (v.active && pads_[v.note].gated && v.stage != 3) v.stage = 3;
    }
  } else if (controller == 120) {
    const float step = 1.0f / (0.004f * rate_);
    cut_len_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(0.004f * rate_)));
    // A pad whose EQ runs fades its output too, as the EQ holds what its voices played (the others'
    // voices fade by themselves); a fade under way goes on as it is: started again, it stepped back up.
    const auto cut = [&](uint8_t note) {
      if (fx_[note].cut_left == 0 && fx_[note].eq_running) fx_[note].cut_left = cut_len_;
    };
    for (PadVoice& v : voices_) {
      if (!v.active) continue;
      v.fade_step = std::max(v.fade_step, step);
      cut(v.note);
    }
    // A ringing EQ goes too: All Sound Off silences everything within the voices' 4 ms.
    for (size_t k = 0; k < tail_count_; ++k) cut(tails_[k]);
  }
}

void Kottel::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  has_processed_ = true;
  const uint32_t frames = static_cast<uint32_t>(std::min(left.size(), right.size()));
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);

  pick_up_kit();

  // An empty block plays nothing and publishes nothing.
  if (frames == 0) return;
  size_t ei = 0;
  const auto events = ctx.events;
  for (uint32_t start = 0; start < frames; start += kWork) {
    const uint32_t n = std::min(kWork, frames - start);
    const bool last = start + n >= frames;
    // The room's sends are written and read only while the room is up or its tail rings.
    if ((!raw_ && bus_[kBusRoom] > 0.0005f) || room_tail_ > 0) {
      std::fill_n(room_send_l_.data(), n, 0.0f);
      std::fill_n(room_send_r_.data(), n, 0.0f);
    }
    uint32_t pos = 0;
    for (; ei < events.size(); ++ei) {
      const BlockEvent& e = events[ei];
      uint32_t at = e.offset > start ? e.offset - start : 0;
      if (!last && at >= n) break;
      at = std::min(at, n);
      if (at > pos) {
        render_voices(left.data() + start + pos, right.data() + start + pos, at - pos, pos, ctx);
        pos = at;
      }
      const uint8_t kind = e.status & 0xF0;
      if (kind == 0x90 && e.data2 > 0) {
        note_on(e.data1, e.data2, pos);
      } else if (kind == 0x80 || kind == 0x90) {
        note_off(e.data1);
      } else if (kind == 0xB0) {
        control(e.data1);
      }
    }
    if (pos < n) render_voices(left.data() + start + pos, right.data() + start + pos, n - pos, pos, ctx);
    run_bus(left.data() + start, right.data() + start, n, ctx);
  }

  // The pads' peaks since the last look go out at the meters' rate, not per call: small blocks would
  // otherwise pay for 256 values a call that no panel frame sees.
  if (!meter_clock_.due(frames)) return;
  tap_ring_push_block(tap_->ring(0), pad_meter_);
  tap_ring_push_block(tap_->ring(1), pad_gr_meter_);
  if (pad_meters_touched_) {
    std::fill(std::begin(pad_meter_), std::end(pad_meter_), 0.0f);
    std::fill(std::begin(pad_gr_meter_), std::end(pad_gr_meter_), 0.0f);
    pad_meters_touched_ = false;
  }
  int active = 0;
  if (voices_live_) {
    for (const PadVoice& v : voices_) active += v.active ? 1 : 0;
  }
  tap_->set_slot(3, static_cast<float>(active));
  const uint64_t wanted = slot_->wanted_key.load(std::memory_order_relaxed);
  tap_->set_slot(4, (kit_ && kit_->key == wanted && wanted != 0) ? 1.0f : (wanted != 0 ? 0.5f : 0.0f));
}

// [SECTION] voice render

// Whether an EQ's states have died away. An EQ glided to flat runs on until then: left out at once (or
// snapped to the identity), a low band at a high rate dropped what its states still held, a burst of up
// to 30 times the steady second difference at 192 kHz.
bool eq_settled(const BiquadD (&eq)[2][4]) {
  for (const auto& ch : eq)
    for (const BiquadD& b : ch)
      if (std::fabs(b.s1) > 1e-9 || std::fabs(b.s2) > 1e-9) return false;
  return true;
}

void svf(float x, float g, float k, float& ic1, float& ic2, float& band, float& low) {
  const float a1 = 1.0f / (1.0f + g * (g + k));
  const float a2 = g * a1;
  const float a3 = g * a2;
  const float t = x - ic2;
  band = a1 * ic1 + a2 * t;
  low = ic2 + a2 * ic1 + a3 * t;
  ic1 = 2.0f * band - ic1 + 1e-20f;
  ic2 = 2.0f * low - ic2 + 1e-20f;
}

void Kottel::render_voices(float* out_l, float* out_r, uint32_t n, uint32_t u, const ProcessContext& ctx) {
  if (n == 0) return;
  const uint64_t at = clock_;
  clock_ += n;
  // An ease of the mic gains moves on with the frames, heard or not.
  if (!voices_live_ && !prev_kit_) {
    mic_mix_.advance(n);
    return;
  }
  uint8_t notes[128];
  size_t count = 0;
  for (const PadVoice& v : voices_) {
    if (!v.active) continue;
    if (std::find(notes, notes + count, v.note) == notes + count) notes[count++] = v.note;
  }
  for (size_t k = 0; k < tail_count_; ++k) {
    if (std::find(notes, notes + count, tails_[k]) == notes + count) notes[count++] = tails_[k];
  }
  tail_count_ = 0;
  voices_live_ = count > 0;
  // The pads send on while the room's sends ease out.
  const bool room_sends = !raw_ && (bus_[kBusRoom] > 0.0005f || room_sends_on_);
  for (size_t k = 0; k < count; ++k) {
    const uint8_t note = notes[k];
    std::fill_n(pad_work_l_.data(), n, 0.0f);
    std::fill_n(pad_work_r_.data(), n, 0.0f);
    render_pad(note, n, at, ctx);
    float* wl = pad_work_l_.data();
    float* wr = pad_work_r_.data();
    for (uint32_t i = 0; i < n; ++i) {
      out_l[i] += wl[i];
      out_r[i] += wr[i];
    }
    const PadParams& p = pads_[note];
    if (room_sends && p.room > 0.0f) {
      for (uint32_t i = 0; i < n; ++i) {
        room_send_l_[u + i] += wl[i] * p.room;
        room_send_r_[u + i] += wr[i] * p.room;
      }
    }
  }
  if (prev_kit_) {
    bool old = false;
    for (const PadVoice& v : voices_) old |= v.active && v.old_kit;
    if (!old) drop_previous_kit();
  }
  mic_mix_.advance(n);
}

// The pad's values for one render call, the same for every voice of the pad.
struct PadRender {
  float gs = 0.0f;  // output gain glide per frame, each of its two stages
  float target_l = 0.0f, target_r = 0.0f;
  float g_lp = 0.0f, g_hp = 0.0f;    // filter coefficients the voices glide to
  float lg_lp = 0.0f, lg_hp = 0.0f;  // their logarithms
  float filter_keep = 0.0f;          // the share of a glide's distance in octaves left after a frame
  uint32_t attack = 0, hold = 0;     // frames
  float dc = 1.0f, rc = 1.0f;        // decay and release factors per frame
  float gains[kMaxKitMics][2] = {};
  float gains_from[kMaxKitMics][2] = {};  // where the mic gains ease from while mic_len is not 0
  uint32_t mic_done = 0, mic_len = 0;     // the mic gains' ease: frames played of it, its length
  uint32_t fade_len = 1;                  // frames of a filter's or a read direction's crossfade
  double rev = 0.0;
  float lp_off = 0.0f, hp_off = 0.0f;  // coefficients at which a filter counts as open
};

PadRender pad_render_values(const PadParams& p, bool silent, float sr,
                            const float (&mic_gains)[kMaxKitMics][2], const float (&mic_from)[kMaxKitMics][2],
                            const SmoothstepRamp& mic_mix) {
  PadRender r;
  r.gs = 1.0f - std::exp(-1.0f / (0.002f * sr));
  const float pad_gain = silent ? 0.0f : p.level_gain;
  r.target_l = p.pan_l * pad_gain;
  r.target_r = p.pan_r * pad_gain;
  const float pi = static_cast<float>(M_PI);
  r.g_lp = std::tan(pi * std::min(p.lowpass_hz, 0.45f * sr) / sr);
  r.g_hp = std::tan(pi * std::min(p.highpass_hz, 0.45f * sr) / sr);
  r.lg_lp = std::log(r.g_lp);
  r.lg_hp = std::log(r.g_hp);
  r.filter_keep = std::exp(-1.0f / (kFilterGlideSeconds * sr));
  r.attack = to_count(std::max(static_cast<double>(p.attack_s), p.start_s > 0.0 ? 0.001 : 0.0) * sr);
  r.hold = to_count(static_cast<double>(p.hold_s) * sr);
  r.dc = std::isfinite(p.decay_s) ? std::exp(-6.9078f / (std::max(p.decay_s, 0.005f) * sr)) : 1.0f;
  r.rc = std::exp(-6.9078f / (std::max(p.release_s, 0.005f) * sr));
  std::memcpy(r.gains, mic_gains, sizeof r.gains);
  if (mic_mix.moving()) {
    std::memcpy(r.gains_from, mic_from, sizeof r.gains_from);
    r.mic_done = mic_mix.done;
    r.mic_len = mic_mix.ramp;
  }
  r.fade_len = ease_frames_at(sr);
  r.rev = p.reverse ? 1.0 : 0.0;
  r.lp_off = 0.999f * std::tan(pi * std::min(0.45f * sr, 19990.0f) / sr);
  r.hp_off = std::tan(20.5f * pi / sr);
  return r;
}

// One (sample, mic) a voice reads, with its gains folded in.
struct TapRead {
  const Pcm* pcm;
  const LoadedRoundRobin* s;
  const int16_t* left;  // direct reads: the stored channels and their block scales
  const int16_t* right;
  const float* left_scale;
  const float* right_scale;
  int64_t frames;
  float gl, gr;
  float from_l, from_r;  // the gains an ease of the mic gains starts from
  int64_t base;          // frame at the call's first played frame (direct reads)
  bool direct;
};

struct VoiceTaps {
  TapRead taps[2 * kMaxKitMics];
  size_t count = 0;
  bool all_direct = true;
  uint32_t mic_done = 0, mic_len = 0;  // the mic gains' ease (frames of the call in), none at length 0
  uint32_t rev_done = 0, rev_len = 0;  // the read directions' crossfade (the voice's frames), none at 0
};

// Every (sample, mic) of the voice's one or two round robins. A read at the sample's own rate and pitch 1
// lands on whole frames, where the interpolation gives the stored frame itself: those are read directly.
// A voice not heard yet reads the way its pad is set; a heard one turned round crossfades from the
// direction it read to the other (the read position jumped to its mirror), and turned back during the
// fade runs it back from where it stands.
VoiceTaps voice_taps(PadVoice& v, const LoadedPad& pad, const PadParams& p, const PadRender& r, float sr) {
  VoiceTaps out;
  if (!v.heard) {
    v.reversed = p.reverse;
    v.rev_fade = 0;
  } else if (v.reversed != p.reverse) {
    v.reversed = p.reverse;
    v.rev_fade = r.fade_len - std::min(v.rev_fade, r.fade_len);
  }
  if (v.rev_fade > 0) {
    out.rev_done = r.fade_len - v.rev_fade;
    out.rev_len = r.fade_len;
  }
  out.mic_done = r.mic_done;
  out.mic_len = r.mic_len;
  const auto add = [&](const LoadedRoundRobin& s, float layer_gain) {
    const float w = layer_gain * s.gain;
    const size_t mics = std::min(s.mic_samples.size(), kMaxKitMics);
    for (size_t j = 0; j < mics; ++j) {
      const Pcm* pcm = s.mic_samples[j].get();
      const bool silent = r.gains[j][0] == 0.0f && r.gains[j][1] == 0.0f &&
                          (r.mic_len == 0 || (r.gains_from[j][0] == 0.0f && r.gains_from[j][1] == 0.0f));
      if (!pcm || pcm->channels == 0 || silent) continue;
      TapRead t{};
      t.pcm = pcm;
      t.s = &s;
      t.direct = !p.reverse && v.rev_fade == 0 && p.pitch_ratio == 1.0 && pcm->sample_rate == sr;
      t.base = t.direct ? static_cast<int64_t>(std::llround(pcm->sample_rate * v.pos_s)) : 0;
      t.left = pcm->samples.data();
      t.right = pcm->channels > 1 ? pcm->samples.data() + pcm->frames : t.left;
      t.left_scale = pcm->scales.data();
      t.right_scale = pcm->channels > 1 ? pcm->scales.data() + pcm->blocks : t.left_scale;
      t.frames = static_cast<int64_t>(pcm->frames);
      t.gl = r.gains[j][0] * w;
      t.gr = r.gains[j][1] * w;
      t.from_l = r.gains_from[j][0] * w;
      t.from_r = r.gains_from[j][1] * w;
      out.all_direct &= t.direct;
      out.taps[out.count++] = t;
    }
  };
  add(pad.layers[v.layer_a].round_robins[v.rr_a], v.layer_gain_a);
  if (v.layer_count == 2) add(pad.layers[v.layer_b].round_robins[v.rr_b], v.layer_gain_b);
  return out;
}

// The frames a voice plays in this call: `skip` frames of start delay, then `m` frames.
struct VoiceSpan {
  uint32_t skip = 0;
  uint32_t m = 0;
};

// One frame of a voice's output gains gliding to the pad's level and pan (mute and solo too): two
// stages of 2 ms, so the glide sets off without a jump in its pace; one stage of 4 ms clicked on a
// ringing hit (9 times the steady second difference at 48 kHz, 29 at 192 kHz).
inline void glide_gains(double& gain_l, double& gain_r, double& mid_l, double& mid_r, double target_l,
                        double target_r, double gs) {
  mid_l += (target_l - mid_l) * gs;
  mid_r += (target_r - mid_r) * gs;
  gain_l += (mid_l - gain_l) * gs;
  gain_r += (mid_r - gain_r) * gs;
}

// The envelope, fade and output gains of each played frame into `vg_l`/`vg_r` (and the read position
// into `at` unless every read is direct); the voice's moving values are kept in locals, which the work
// buffers cannot alias, and stored back at the end.
VoiceSpan voice_envelope(PadVoice& v, const PadRender& r, uint32_t n, bool all_direct, float* vg_l,
                         float* vg_r, double* at, float& peak_v) {
  double pos = v.pos_s;
  const double step = v.step_s, end = v.end_s;
  float env = v.env, fade = v.fade;
  double gain_l = v.gain_l, gain_r = v.gain_r, mid_l = v.mid_l, mid_r = v.mid_r;
  const float fade_step = v.fade_step, vel_gain = v.vel_gain;
  const float gs = r.gs, target_l = r.target_l, target_r = r.target_r, dc = r.dc, rc = r.rc;
  const uint32_t attack = r.attack, hold = r.hold;
  uint32_t env_count = v.env_count;
  uint8_t stage = v.stage;
  bool active = true;
  const uint32_t skip = std::min(v.delay, n);
  v.delay -= skip;
  uint32_t m = 0;  // frames played from `skip` on
  if (stage == 1 && dc == 1.0f && fade_step == 0.0f && all_direct) {
    // Held without decay and not fading (most hits of a kit): the envelope stays at 1, only the
    // output gains glide.
    const float g = fade * vel_gain;
    bool settled = false;
    if (gain_l == target_l && gain_r == target_r && mid_l == target_l && mid_r == target_r) {
      // Settled gains (a voice starts at its pad's gains): only the position moves.
      const auto cl = static_cast<float>(g * gain_l), cr = static_cast<float>(g * gain_r);
      uint32_t i = skip;
      const uint32_t left = n - skip;
      if (pos + (static_cast<double>(left) + 1.0) * step < end - 1e-6) {
        // The sample's end is well beyond this call: every frame plays.
        pos += static_cast<double>(left) * step;
        i = n;
      } else {
        for (; i < n && pos < end; ++i) pos += step;
      }
      m = i - skip;
      env_count += m;
      if (i < n) active = false;  // reached the end of the sample
      std::fill_n(vg_l, m, cl);
      std::fill_n(vg_r, m, cr);
      settled = true;
    }
    for (uint32_t i = skip; !settled && i < n; ++i) {
      if (pos >= end) {
        active = false;
        break;
      }
      ++env_count;
      glide_gains(gain_l, gain_r, mid_l, mid_r, target_l, target_r, gs);
      vg_l[m] = static_cast<float>(g * gain_l);
      vg_r[m] = static_cast<float>(g * gain_r);
      ++m;
      pos += step;
    }
    env = 1.0f;
    if (m > 0) peak_v = std::max(peak_v, g);
  }
  for (uint32_t i = skip + m; active && i < n; ++i) {
    if (pos >= end) {
      active = false;
      break;
    }
    bool falling = false;
    switch (stage) {
      case 0:
        if (attack == 0 || env_count >= attack) {
          env = 1.0f;
          env_count = 0;
          stage = 1;
        } else {
          env = static_cast<float>(env_count) / static_cast<float>(attack);
          ++env_count;
        }
        break;
      case 1:
        env = 1.0f;
        if (env_count < hold) {
          ++env_count;
        } else if (dc < 1.0f) {
          stage = 2;
          env_count = 0;
          falling = true;
        } else {
          ++env_count;
        }
        break;
      case 2:
        env *= dc;
        falling = true;
        break;
      default:
        env *= rc;
        falling = true;
        break;
    }
    if (fade_step > 0.0f) {
      fade -= fade_step;
      if (fade <= 0.0f) {
        active = false;
        break;
      }
    }
    glide_gains(gain_l, gain_r, mid_l, mid_r, target_l, target_r, gs);
    const float g = fade * env * vel_gain;
    vg_l[m] = static_cast<float>(g * gain_l);
    vg_r[m] = static_cast<float>(g * gain_r);
    if (!all_direct) at[m] = pos;
    ++m;
    peak_v = std::max(peak_v, g);
    pos += step;
    if (falling && env < 0.0001f) {
      active = false;
      break;
    }
  }
  v.pos_s = pos;
  v.env = env;
  v.fade = fade;
  // Within a millionth the gains land, and the voice goes back to the settled gains' path.
  const auto landed = [](double g, double t) {
    return std::fabs(g - t) <= 1e-6 * std::max(std::fabs(t), 1.0);
  };
  if (landed(gain_l, target_l) && landed(mid_l, target_l) && landed(gain_r, target_r) &&
      landed(mid_r, target_r)) {
    gain_l = mid_l = target_l;
    gain_r = mid_r = target_r;
  }
  v.gain_l = gain_l;
  v.gain_r = gain_r;
  v.mid_l = mid_l;
  v.mid_r = mid_r;
  v.env_count = env_count;
  v.stage = stage;
  v.active = active;
  return {skip, m};
}

// The samples of the played frames, one (sample, mic) after the other so that each streams through
// memory, summed into `al`/`ar`; while the mic gains ease, at each frame's gains.
void read_taps(const VoiceTaps& vt, const PadParams& p, double rev, const VoiceSpan& span, const double* at,
               float* al, float* ar) {
  const uint32_t m = span.m;
  std::fill_n(al, m, 0.0f);
  std::fill_n(ar, m, 0.0f);
  // The mic ease's share at played frame j is fade_share(mic_first + j, mic_len).
  const uint32_t mic_first = vt.mic_done + span.skip + 1;
  for (size_t k = 0; k < vt.count; ++k) {
    const TapRead& t = vt.taps[k];
    if (t.direct) {
      // Whole frames: the frames inside the sample, the rest reads 0.
      const int64_t first = std::clamp<int64_t>(-t.base, 0, m);
      const int64_t last = std::clamp<int64_t>(t.frames - t.base, first, m);
      // One stored block (one scale) at a time, so the inner loop is a plain vector loop.
      for (int64_t j = first; j < last;) {
        const auto u0 = static_cast<uint64_t>(t.base + j);
        const uint64_t b = u0 / kPcmBlockFrames;
        const int64_t stop =
            std::min<int64_t>(last, j + static_cast<int64_t>((b + 1) * kPcmBlockFrames - u0));
        const float sl = t.gl * t.left_scale[b], sr_ = t.gr * t.right_scale[b];
        const int16_t* src_l = t.left + u0;
        const int16_t* src_r = t.right + u0;
        float* dl = al + j;
        float* dr = ar + j;
        const int64_t len = stop - j;
        if (vt.mic_len == 0) {
          for (int64_t q = 0; q < len; ++q) {
            dl[q] += sl * static_cast<float>(src_l[q]);
            dr[q] += sr_ * static_cast<float>(src_r[q]);
          }
        } else {
          const float kl = t.left_scale[b], kr = t.right_scale[b];
          for (int64_t q = 0; q < len; ++q) {
            const float e = fade_share(mic_first + static_cast<uint32_t>(j + q), vt.mic_len);
            dl[q] += (t.from_l + (t.gl - t.from_l) * e) * kl * static_cast<float>(src_l[q]);
            dr[q] += (t.from_r + (t.gr - t.from_r) * e) * kr * static_cast<float>(src_r[q]);
          }
        }
        j = stop;
      }
    } else if (vt.mic_len == 0 && vt.rev_len == 0) {
      const Pcm& pcm = *t.pcm;
      for (uint32_t j = 0; j < m; ++j) {
        const double x = pcm.sample_rate * (p.reverse ? t.s->duration_s - at[j] : at[j]) - rev;
        const float l = pcm_sample_at(pcm, 0, x);
        al[j] += t.gl * l;
        ar[j] += t.gr * (pcm.channels > 1 ? pcm_sample_at(pcm, 1, x) : l);
      }
    } else {
      const Pcm& pcm = *t.pcm;
      const double length = t.s->duration_s;
      for (uint32_t j = 0; j < m; ++j) {
        const double x = pcm.sample_rate * (p.reverse ? length - at[j] : at[j]) - rev;
        float l = pcm_sample_at(pcm, 0, x);
        float r = pcm.channels > 1 ? pcm_sample_at(pcm, 1, x) : l;
        if (vt.rev_len > 0) {
          // The direction the voice turned from, crossfaded out.
          const double y = p.reverse ? pcm.sample_rate * at[j] : pcm.sample_rate * (length - at[j]) - 1.0;
          const float ol = pcm_sample_at(pcm, 0, y);
          const float orr = pcm.channels > 1 ? pcm_sample_at(pcm, 1, y) : ol;
          const float e = fade_share(vt.rev_done + j + 1, vt.rev_len);
          l = ol + (l - ol) * e;
          r = orr + (r - orr) * e;
        }
        float gl = t.gl, gr = t.gr;
        if (vt.mic_len > 0) {
          const float e = fade_share(mic_first + j, vt.mic_len);
          gl = t.from_l + (t.gl - t.from_l) * e;
          gr = t.from_r + (t.gr - t.from_r) * e;
        }
        al[j] += gl * l;
        ar[j] += gr * r;
      }
    }
  }
}

// Whether a voice filter runs in this call, and from where its share of the sound against the dry one
// moves. A filter that comes on for a heard voice fades in from the dry sound, and one that goes open fades
// out to it, its states running on (a filter started from cleared or stale states jumped, and one cut at
// its open position left its last filtered frame behind); turned back during the fade, the fade runs
// back from where it stands. A voice's first call plays through its filters as set.
struct FilterRun {
  bool run = false;
  bool on = false;     // the share moves to 1 (else to 0)
  uint32_t first = 0;  // the fade's frames played before this call
  bool fresh = false;  // it fades in from the dry sound: its states start from scratch
};

FilterRun filter_run(bool on, bool& ran, uint32_t& fade, bool heard, uint32_t len) {
  FilterRun f;
  f.on = on;
  if (heard && on != ran) {
    f.fresh = on && fade == 0;
    fade = len - std::min(fade, len);
  } else if (!heard) {
    fade = 0;
  }
  ran = on;
  f.run = on || fade > 0;
  f.first = len - fade;
  return f;
}

// One frame of a voice filter's glide: its coefficient moves in octaves, the same time whatever the rate.
// Glided linearly in the coefficient, and by a share per frame, a low-pass opening from 200 Hz reached 1.7
// kHz within 13 frames (18 times the steady second difference) and glided four times as fast at 192 kHz.
// It lands within a thousandth of the coefficient, or where a step rounds away (far above 192 kHz a
// frame's share is under the log's precision): short of that the glide stood still, at the cost of its
// log and exp per frame for good.
float filter_glide(float g, float target, float log_target, float keep) {
  const float log_g = std::log(g);
  const float next = log_target + (log_g - log_target) * keep;
  return std::fabs(next - log_target) < 1e-3f || next == log_g ? target : std::exp(next);
}

// The voice's high-pass and low-pass, their coefficients gliding to the pad's; a filter that is fully
// open is skipped once it has faded out.
void voice_filters(PadVoice& v, const PadParams& p, const PadRender& r, uint32_t m, float* al, float* ar) {
  if (m == 0) return;
  const bool lp_on = !(p.lowpass_hz >= 19990.0f && v.lp_g >= r.lp_off);
  const bool hp_on = !(p.highpass_hz <= 20.5f && v.hp_g <= r.hp_off);
  const uint32_t len = r.fade_len;
  const FilterRun lp = filter_run(lp_on, v.lp_ran, v.lp_fade, v.heard, len);
  const FilterRun hp = filter_run(hp_on, v.hp_ran, v.hp_fade, v.heard, len);
  if (hp.fresh) std::fill(std::begin(v.hp_state), std::end(v.hp_state), 0.0f);
  // The filtered frames' share: plain while no fade plays.
  const auto share = [len](const FilterRun& f, uint32_t fade, uint32_t j) {
    const float e = fade_share(f.first + j + 1, len);
    return fade == 0 ? 1.0f : (f.on ? e : 1.0f - e);
  };
  float lp_g = v.lp_g, hp_g = v.hp_g;
  if (lp.run || hp.run) {
    const float k = p.damping;
    for (uint32_t j = 0; j < m; ++j) {
      if (lp_g != r.g_lp) lp_g = filter_glide(lp_g, r.g_lp, r.lg_lp, r.filter_keep);
      if (hp_g != r.g_hp) hp_g = filter_glide(hp_g, r.g_hp, r.lg_hp, r.filter_keep);
      float band, low;
      if (hp.run) {
        svf(al[j], hp_g, k, v.hp_state[0], v.hp_state[1], band, low);
        const float yl = al[j] - k * band - low;
        svf(ar[j], hp_g, k, v.hp_state[2], v.hp_state[3], band, low);
        const float yr = ar[j] - k * band - low;
        if (v.hp_fade == 0) {
          al[j] = yl;
          ar[j] = yr;
        } else {
          const float e = share(hp, v.hp_fade, j);
          al[j] += (yl - al[j]) * e;
          ar[j] += (yr - ar[j]) * e;
        }
      }
      if (lp.run) {
        if (lp.fresh && j == 0) {
          // Where a settled low-pass open to its input stands.
          v.lp_state[0] = v.lp_state[2] = 0.0f;
          v.lp_state[1] = al[0];
          v.lp_state[3] = ar[0];
        }
        svf(al[j], lp_g, k, v.lp_state[0], v.lp_state[1], band, low);
        const float yl = low;
        svf(ar[j], lp_g, k, v.lp_state[2], v.lp_state[3], band, low);
        if (v.lp_fade == 0) {
          al[j] = yl;
          ar[j] = low;
        } else {
          const float e = share(lp, v.lp_fade, j);
          al[j] += (yl - al[j]) * e;
          ar[j] += (low - ar[j]) * e;
        }
      }
    }
  }
  v.lp_fade -= std::min(v.lp_fade, m);
  v.hp_fade -= std::min(v.hp_fade, m);
  v.lp_g = lp_g;
  v.hp_g = hp_g;
  for (float* st : {v.lp_state, v.lp_state + 2, v.hp_state, v.hp_state + 2}) {
    if (std::fabs(st[0]) < 1e-18f && std::fabs(st[1]) < 1e-18f) st[0] = st[1] = 0.0f;
  }
}

// After the voice's frames of a call: it has been heard once it played any; its read crossfade moves on.
void voice_played(PadVoice& v, uint32_t m) {
  v.heard |= m > 0;
  v.rev_fade -= std::min(v.rev_fade, m);
}

// Each voice of the pad in three passes over the call's frames (envelope and gains, samples, filters),
// summed into the pad's work buffers; then the pad's chain and meters.
void Kottel::render_pad(uint8_t note, uint32_t n, uint64_t at, const ProcessContext& ctx) {
  const PadParams& p = pads_[note];
  const PadRender r = pad_render_values(p, silenced(p), rate_, mic_gains_, mic_from_, mic_mix_);
  float peak_v = 0.0f;
  PadFx& fx = fx_[note];
  // A voice of the pad played before this call, or its chain rang on.
  bool was_sounding = fx.tail;
  bool voiced = false;  // a voice of the pad plays on after this call
  for (PadVoice& v : voices_) {
    if (!v.active || v.note != note) continue;
    was_sounding |= v.stage != 0 || v.env_count != 0;
    const LoadedKit* kit = v.old_kit ? prev_kit_ : kit_;
    if (!kit) {
      v.active = false;
      continue;
    }
    const VoiceTaps taps = voice_taps(v, kit->pads[v.pad_index], p, r, rate_);
    const VoiceSpan span = voice_envelope(v, r, n, taps.all_direct, voice_gain_l_.data(),
                                          voice_gain_r_.data(), voice_pos_.data(), peak_v);
    float* al = voice_l_.data();
    float* ar = voice_r_.data();
    read_taps(taps, p, r.rev, span, voice_pos_.data(), al, ar);
    voice_filters(v, p, r, span.m, al, ar);
    voice_played(v, span.m);
    voiced |= v.active;
    const float* vg_l = voice_gain_l_.data();
    const float* vg_r = voice_gain_r_.data();
    float* out_l = pad_work_l_.data() + span.skip;
    float* out_r = pad_work_r_.data() + span.skip;
    for (uint32_t j = 0; j < span.m; ++j) {
      out_l[j] += al[j] * vg_l[j];
      out_r[j] += ar[j] * vg_r[j];
    }
  }

  // A pad that lay still: its compressor and transient shaper let go over the silence, as they would
  // have had they run (they held the level of a hit cut off at full level, and squashed the next one).
  if (at > fx.quiet_from) {
    compressor_rest(*fx.comp, at - fx.quiet_from);
    transient_rest(*fx.trans, at - fx.quiet_from);
  }
  float gr = 0.0f;
  pad_chain(note, n, was_sounding, ctx, gr);
  fx.quiet_from = at + n;
  if (fx.cut_left > 0) cut_pad(note, fx, n);
  fx.tail = !voiced && fx.eq_running && !eq_settled(fx.eq);
  if (fx.tail) tails_[tail_count_++] = note;
  pad_gr_meter_[note] = std::max(pad_gr_meter_[note], gr);
  pad_meter_[note] = std::max(pad_meter_[note], std::min(p.level_gain, 1.5f) * peak_v);
  pad_meters_touched_ = true;
}

// All Sound Off fades the pad's output to nothing with its voices, then its voices end (a share of a
// frame's fade can be left over) and its EQ forgets what it held.
void Kottel::cut_pad(uint8_t note, PadFx& fx, uint32_t n) {
  float* wl = pad_work_l_.data();
  float* wr = pad_work_r_.data();
  const float scale = 1.0f / static_cast<float>(cut_len_);
  for (uint32_t i = 0; i < n; ++i) {
    const float g = fx.cut_left > i ? static_cast<float>(fx.cut_left - i - 1) * scale : 0.0f;
    wl[i] *= g;
    wr[i] *= g;
  }
  fx.cut_left -= std::min(fx.cut_left, n);
  if (fx.cut_left > 0) return;
  for (PadVoice& v : voices_) {
    if (v.active && v.note == note) v.active = false;
  }
  for (auto& ch : fx.eq)
    for (BiquadD& b : ch) b.reset();
  fx.eq_running = false;
}

float saturate(uint8_t type, float v) {
  switch (type) {
    case 1:
      return std::tanh(v + 0.25f) - 0.244918659f;
    case 2:
      return v >= 0.0f ? v / (1.0f + v) : v / (1.0f - 0.6f * v);
    case 3:
      return std::clamp(v, -1.0f, 1.0f);
    default:
      return std::tanh(v);
  }
}

float peak_of(const float* a, const float* b, uint32_t n) {
  float p = 0.0f;
  for (uint32_t i = 0; i < n; ++i) p = std::max({p, std::fabs(a[i]), std::fabs(b[i])});
  return p;
}

constexpr float kDriveWarm = 0.006f;  // seconds a freshly prepared drive runs unheard before it fades in

bool curve_blocks_dc(uint8_t type) { return type == 1 || type == 2; }

// The four EQ bands' coefficients at `e` (the smoothed values); a flat band passes through, but in a
// glide (`gliding`) every band is its design, flat or not: a glide through 0 dB snapped to the identity
// and back, and the states of a low band at a high rate spilled out (up to 74 times the steady second
// difference). At 0 dB the design's zeros cancel its poles: it passes its input as the identity does.
void eq_design(BiquadCoeffs (&out)[4], const float* e, float sr, bool gliding = false) {
  const struct {
    BiquadShape shape;
    float f, q, g;
  } bands[4] = {{BiquadShape::LowShelf, e[0], 0.7f, e[1]},
                {BiquadShape::Peak, e[2], e[4], e[3]},
                {BiquadShape::Peak, e[5], e[7], e[6]},
                {BiquadShape::HighShelf, e[8], 0.7f, e[9]}};
  for (int b = 0; b < 4; ++b) {
    if (!gliding && std::fabs(bands[b].g) < 0.005f) {
      out[b] = BiquadCoeffs{};
    } else {
      biquad_design(out[b], bands[b].shape, sr, bands[b].f, bands[b].q, bands[b].g);
    }
  }
}

// The next step of the EQ's glide: the values move by the step's share after a first stage that follows
// the targets, and the step ramps the coefficients from where they are to their design there. False when
// no value moves. One stage set off at its fastest: a high shelf stepped to +18 dB on a ringing pad read
// 4.3 times the steady second difference at 48 kHz, 18 at 192 kHz.
bool eq_step_begin(PadFx& fx, const float* target, float coeff, float sr) {
  bool moved = false;
  for (int i = 0; i < 10; ++i) {
    const float near = 0.001f * std::max(std::fabs(target[i]), 1.0f);
    const float d1 = target[i] - fx.eq_mid[i];
    if (d1 != 0.0f) fx.eq_mid[i] = std::fabs(d1) > near ? fx.eq_mid[i] + coeff * d1 : target[i];
    const float d = fx.eq_mid[i] - fx.eq_values[i];
    if (d == 0.0f) continue;
    fx.eq_values[i] = std::fabs(d) > near ? fx.eq_values[i] + coeff * d : fx.eq_mid[i];
    moved = true;
  }
  if (!moved) return false;
  for (int b = 0; b < 4; ++b) fx.eq_from[b] = fx.eq[0][b];
  eq_design(fx.eq_to, fx.eq_values, sr, true);
  fx.eq_step_left = kEqStep;
  return true;
}

// Frames of the step under way, the coefficients moving every frame; its last frame lands on the design.
// Every point between two stable designs is stable too (the stable a1, a2 form a triangle).
void eq_glide(PadFx& fx, float* l, float* r, uint32_t m) {
  const uint32_t done = kEqStep - fx.eq_step_left;
  const float scale = 1.0f / static_cast<float>(kEqStep);
  for (uint32_t i = 0; i < m; ++i) {
    const uint32_t j = done + i + 1;
    const float w = static_cast<float>(j) * scale;
    for (int b = 0; b < 4; ++b) {
      const BiquadCoeffs &f = fx.eq_from[b], &t = fx.eq_to[b];
      const BiquadCoeffs c = j == kEqStep ? t
                                          : BiquadCoeffs{f.b0 + (t.b0 - f.b0) * w, f.b1 + (t.b1 - f.b1) * w,
                                                         f.b2 + (t.b2 - f.b2) * w, f.a1 + (t.a1 - f.a1) * w,
                                                         f.a2 + (t.a2 - f.a2) * w};
      static_cast<BiquadCoeffs&>(fx.eq[0][b]) = c;
      static_cast<BiquadCoeffs&>(fx.eq[1][b]) = c;
    }
    float x = l[i], y = r[i];
    for (BiquadD& b : fx.eq[0]) x = b.process(x);
    for (BiquadD& b : fx.eq[1]) y = b.process(y);
    l[i] = x;
    r[i] = y;
  }
  fx.eq_step_left -= m;
}

void Kottel::pad_chain(uint8_t note, uint32_t n, bool was_sounding, const ProcessContext& ctx, float& gr) {
  const PadParams& p = pads_[note];
  PadFx& fx = fx_[note];
  float* wl = pad_work_l_.data();
  float* wr = pad_work_r_.data();
  const float sr = rate_;
  const bool eq_on = !raw_ && p.eq_on;
  if (eq_on || fx.eq_running) {
    const float target[10] = {p.eq_low_hz,  p.eq_low_db,  p.eq_mid1_hz, p.eq_mid1_db, p.eq_mid1_q,
                              p.eq_mid2_hz, p.eq_mid2_db, p.eq_mid2_q,  p.eq_high_hz, p.eq_high_db};
    const float* use_target = target;
    float flat[10];
    if (!eq_on) {
      // Turned off (or raw): the gains glide back to 0 dB.
      std::copy(std::begin(target), std::end(target), flat);
      flat[1] = flat[3] = flat[6] = flat[9] = 0.0f;
      use_target = flat;
    }
    if (!fx.eq_running) {
      // A pad that starts sounding with its EQ on plays through it at once; one turned on while the
      // pad rings glides its gains in from 0 dB.
      std::copy(use_target, use_target + 10, fx.eq_values);
      if (was_sounding) fx.eq_values[1] = fx.eq_values[3] = fx.eq_values[6] = fx.eq_values[9] = 0.0f;
      std::copy(std::begin(fx.eq_values), std::end(fx.eq_values), fx.eq_mid);
      BiquadCoeffs design[4];
      eq_design(design, fx.eq_values, sr);
      for (auto& ch : fx.eq) {
        for (int b = 0; b < 4; ++b) {
          static_cast<BiquadCoeffs&>(ch[b]) = design[b];
          ch[b].reset();
        }
      }
      fx.eq_step_left = 0;
    }
    // The values glide in steps of 16 frames that keep their grid across calls, so the glide takes the
    // same time whatever the host's block; a step redesigned at once still clicked.
    for (uint32_t at = 0; at < n;) {
      if (fx.eq_step_left == 0 && !eq_step_begin(fx, use_target, eq_step_coeff_, sr)) {
        for (int c = 0; c < 2; ++c) {
          float* buf = c == 0 ? wl : wr;
          for (uint32_t i = at; i < n; ++i) {
            float x = buf[i];
            for (BiquadD& b : fx.eq[c]) x = b.process(x);
            buf[i] = x;
          }
        }
        break;
      }
      const uint32_t m = std::min(fx.eq_step_left, n - at);
      eq_glide(fx, wl + at, wr + at, m);
      at += m;
    }
    const float* e = fx.eq_values;
    fx.eq_running = eq_on || std::fabs(e[1]) > 0.005f || std::fabs(e[3]) > 0.005f ||
                    std::fabs(e[6]) > 0.005f || std::fabs(e[9]) > 0.005f || fx.eq_step_left != 0 ||
                    !eq_settled(fx.eq);
  }
  if (raw_) return;
  // A pad that starts sounding takes its stages as set, as a device built with them does; on a ringing
  // pad a stage switched in or out fades with its states warm, and an amount eases, as taken at once
  // they clicked.
  const uint32_t ease = ease_frames();
  pad_compress(p, fx, n, was_sounding, ease, ctx, gr);
  pad_shape(p, fx, n, was_sounding, ease);
  pad_drive(p, fx, n, was_sounding, ease);
}

void Kottel::pad_compress(const PadParams& p, PadFx& fx, uint32_t n, bool was_sounding, uint32_t ease,
                          const ProcessContext& ctx, float& gr) {
  float* wl = pad_work_l_.data();
  float* wr = pad_work_r_.data();
  const float mix_to = p.comp_on ? 1.0f : 0.0f;
  if (!was_sounding) {
    if (mix_to == 0.0f && fx.comp_mix.target != 0.0f) compressor_reset(*fx.comp);
    fx.comp_mix.land(mix_to);
    compressor_settle(*fx.comp);
  } else {
    fx.comp_mix.set(mix_to, ease);
  }
  if (fx.comp_mix.target == 0.0f && !fx.comp_mix.moving()) return;
  const bool fading = fx.comp_mix.moving();
  float* dl = chain_dry_l_.data();
  float* dr = chain_dry_r_.data();
  if (fading) {
    std::copy_n(wl, n, dl);
    std::copy_n(wr, n, dr);
  }
  const float in_peak = peak_of(wl, wr, n);
  compressor_process(*fx.comp, {wl, n}, {wr, n}, ctx);
  const float out_peak = peak_of(wl, wr, n);
  if (in_peak > 0.00001f) {
    gr = std::max(0.0f, gain_to_db_log10(in_peak, 1e-9f) -
                            gain_to_db_log10(out_peak / db_to_gain_pow(p.comp_makeup_db), 1e-9f));
  }
  if (!fading) return;
  const uint32_t done = fx.comp_mix.done;
  for (uint32_t i = 0; i < n; ++i) {
    const float w = fx.comp_mix.at(done + i + 1);
    if (w < 1.0f) {
      wl[i] = dl[i] + (wl[i] - dl[i]) * w;
      wr[i] = dr[i] + (wr[i] - dr[i]) * w;
    }
  }
  fx.comp_mix.advance(n);
  // Faded out, it starts clean when next switched in.
  if (!fx.comp_mix.moving() && fx.comp_mix.target == 0.0f) compressor_reset(*fx.comp);
}

void Kottel::pad_shape(const PadParams& p, PadFx& fx, uint32_t n, bool was_sounding, uint32_t ease) {
  float* wl = pad_work_l_.data();
  float* wr = pad_work_r_.data();
  TransientShaper& ts = *fx.trans;
  const float attack = p.trans_attack_db, sustain = p.trans_sustain_db;
  if (!was_sounding) {
    fx.trans_amount[0].land(attack);
    fx.trans_amount[1].land(sustain);
    if (trans_flat(p)) ts.gain_db = 0.0f;  // a flat pad plays its hit as it is
  } else {
    fx.trans_amount[0].set(attack, ease);
    fx.trans_amount[1].set(sustain, ease);
  }
  if (fx.trans_amount[0].moving() || fx.trans_amount[1].moving()) {
    // The shaper takes its amounts per call: a call per frame while they ease.
    const uint32_t da = fx.trans_amount[0].done, ds = fx.trans_amount[1].done;
    for (uint32_t i = 0; i < n; ++i) {
      ts.attack_db = fx.trans_amount[0].at(da + i + 1);
      ts.sustain_db = fx.trans_amount[1].at(ds + i + 1);
      transient_process(ts, {wl + i, 1}, {wr + i, 1});
    }
    fx.trans_amount[0].advance(n);
    fx.trans_amount[1].advance(n);
  } else if (!trans_flat(p) || ts.gain_db != 0.0f) {
    ts.attack_db = attack;
    ts.sustain_db = sustain;
    transient_process(ts, {wl, n}, {wr, n});
    // Flat again, its gain glides back to 0 dB and the shaper leaves the sound alone from there.
    if (trans_flat(p) && std::fabs(ts.gain_db) < 1e-5f) ts.gain_db = 0.0f;
  } else {
    // A flat shaper keeps its followers on the sound, so that it switches in from where the sound is.
    transient_follow(ts, {wl, n}, {wr, n});
  }
}

void Kottel::pad_drive(const PadParams& p, PadFx& fx, uint32_t n, bool was_sounding, uint32_t ease) {
  float* wl = pad_work_l_.data();
  float* wr = pad_work_r_.data();
  const float sr = rate_;
  const bool on = p.drive > 0.0005f;
  if (!was_sounding) {
    fx.drive_amount.land(p.drive);
    fx.drive_mix.land(on ? 1.0f : 0.0f);
    fx.curve_fade.land(1.0f);
    fx.curve = fx.curve_from = p.sat_type;
    fx.drive_warm = 0;
  } else {
    fx.drive_amount.set(p.drive, ease);
    if (!on) {
      fx.drive_warm = 0;
      fx.drive_mix.set(0.0f, ease);
    } else if (fx.drive_mix.target == 0.0f && fx.drive_warm == 0) {
      if (fx.drive_ready_pad) {
        fx.drive_mix.set(1.0f, ease);  // still fading out: its path plays on, warm
      } else {
        fx.drive_warm = std::max<uint32_t>(1, static_cast<uint32_t>(kDriveWarm * sr));
      }
    }
    // A new curve fades in from the one playing; one chosen while a fade plays waits for its end.
    if (p.sat_type != fx.curve && !fx.curve_fade.moving()) {
      fx.curve_from = fx.curve;
      fx.curve = p.sat_type;
      if (fx.drive_ready_pad) {
        fx.curve_fade.land(0.0f);
        fx.curve_fade.set(1.0f, ease);
        // A DC blocker coming in starts from nothing, so it first passes the sound as it is.
        if (!curve_blocks_dc(fx.curve_from)) std::memset(fx.dc, 0, sizeof fx.dc);
      }
    }
  }
  if (fx.drive_mix.target == 0.0f && !fx.drive_mix.moving() && fx.drive_warm == 0) {
    fx.drive_ready_pad = false;
    return;
  }
  if (!fx.drive_ready_pad) {
    for (Oversampler& os : fx.drive_os) {
      os.factor = 0;  // forces a fresh design and cleared states
      oversampler_prepare(os, sr, 2);
    }
    std::memset(fx.dc, 0, sizeof fx.dc);
    fx.drive_ready_pad = true;
  }
  const float R = 1.0f - 16.0f * static_cast<float>(M_PI) / sr;
  const bool still =
      !fx.drive_amount.moving() && !fx.drive_mix.moving() && !fx.curve_fade.moving() && fx.drive_warm == 0;
  if (still) {
    const float pre = 1.0f + 7.0f * p.drive;
    const float post = 1.0f / std::sqrt(pre);
    const float wet = p.drive, dry = 1.0f - p.drive;
    const bool block_dc = curve_blocks_dc(fx.curve);
    for (int c = 0; c < 2; ++c) {
      float* buf = c == 0 ? wl : wr;
      Oversampler& os = fx.drive_os[c];
      for (uint32_t i = 0; i < n; ++i) {
        const float u0 = oversampler_filter(os, buf[i], 0);
        const float u1 = oversampler_filter(os, 0.0f, 1);
        const float s0 = dry * u0 + wet * post * saturate(fx.curve, pre * u0);
        const float s1 = dry * u1 + wet * post * saturate(fx.curve, pre * u1);
        float o = oversampler_down(os, s0 + 1e-20f);
        (void)oversampler_down(os, s1 + 1e-20f);
        if (block_dc) {
          const float y = o - fx.dc[c][0] + R * fx.dc[c][1];
          fx.dc[c][0] = o;
          fx.dc[c][1] = y;
          o = y;
        }
        buf[i] = o;
      }
    }
    return;
  }
  // Frames of this call the path still warms up in, unheard; its fade in starts after them.
  const uint32_t warm = std::min(fx.drive_warm, n);
  fx.drive_warm -= warm;
  if (warm > 0 && fx.drive_warm == 0) fx.drive_mix.set(1.0f, ease);
  const uint8_t from = fx.curve_from, to = fx.curve;
  const bool dc_from = curve_blocks_dc(from), dc_to = curve_blocks_dc(to);
  const uint32_t da = fx.drive_amount.done, dm = fx.drive_mix.done, dk = fx.curve_fade.done;
  for (int c = 0; c < 2; ++c) {
    float* buf = c == 0 ? wl : wr;
    Oversampler& os = fx.drive_os[c];
    for (uint32_t i = 0; i < n; ++i) {
      const float drive = fx.drive_amount.at(da + i + 1);
      const float w = i < warm || (fx.drive_warm > 0) ? 0.0f : fx.drive_mix.at(dm + (i - warm) + 1);
      const float k = fx.curve_fade.at(dk + i + 1);
      const float pre = 1.0f + 7.0f * drive;
      const float post = 1.0f / std::sqrt(pre);
      const float wet = drive, dry = 1.0f - drive;
      const auto curve = [&](float u) {
        const float v = pre * u, b = saturate(to, v);
        if (k >= 1.0f) return b;
        const float a = saturate(from, v);
        return a + (b - a) * k;
      };
      const float x = buf[i];
      const float u0 = oversampler_filter(os, x, 0);
      const float u1 = oversampler_filter(os, 0.0f, 1);
      const float s0 = dry * u0 + wet * post * curve(u0);
      const float s1 = dry * u1 + wet * post * curve(u1);
      float o = oversampler_down(os, s0 + 1e-20f);
      (void)oversampler_down(os, s1 + 1e-20f);
      if (dc_from || dc_to) {
        const float y = o - fx.dc[c][0] + R * fx.dc[c][1];
        fx.dc[c][0] = o;
        fx.dc[c][1] = y;
        const float a = dc_from ? y : o, b = dc_to ? y : o;
        o = k < 1.0f ? a + (b - a) * k : b;
      }
      buf[i] = w < 1.0f ? x + (o - x) * w : o;
    }
  }
  fx.drive_amount.advance(n);
  fx.curve_fade.advance(n);
  if (fx.drive_warm == 0) fx.drive_mix.advance(n - warm);
  // Faded out, the drive's next use starts clean.
  if (fx.drive_mix.target == 0.0f && !fx.drive_mix.moving() && fx.drive_warm == 0) fx.drive_ready_pad = false;
}

// [SECTION] kit bus

std::array<float, 4> Kottel::bus_eq_targets() const {
  if (raw_) return {};
  return {bus_[kBusLowDb], bus_[kBusMidDb], bus_[kBusPresenceDb], bus_[kBusAirDb]};
}

BiquadCoeffs Kottel::bus_eq_band(int band, bool gliding) const {
  static constexpr BiquadShape kShape[4] = {BiquadShape::LowShelf, BiquadShape::Peak, BiquadShape::Peak,
                                            BiquadShape::HighShelf};
  static constexpr float kFreq[4] = {90.0f, 450.0f, 3500.0f, 10000.0f};
  static constexpr float kQ[4] = {0.7f, 0.9f, 0.8f, 0.7f};
  if (!gliding && std::fabs(eq_gains_[band]) < 0.005f) return BiquadCoeffs{};
  return biquad_design(kShape[band], rate_, kFreq[band], kQ[band], eq_gains_[band]);
}

void Kottel::bus_eq_design() {
  for (int b = 0; b < 4; ++b) {
    const BiquadCoeffs c = bus_eq_band(b);
    for (auto& ch : bus_eq_) {
      static_cast<BiquadCoeffs&>(ch[b]) = c;
      if (std::fabs(eq_gains_[b]) < 0.005f) ch[b].reset();
    }
  }
}

void Kottel::run_bus(float* l, float* r, uint32_t n, const ProcessContext& ctx) {
  const bool raw = raw_;
  const uint32_t ease = ease_frames();
  const float parallel = raw ? 0.0f : bus_[kBusParallel];
  const float glue = raw ? 0.0f : bus_[kBusGlue];
  const float room = raw ? 0.0f : bus_[kBusRoom];
  const float drive = raw ? 0.0f : bus_[kBusDrive];
  // A stage switched in or out crossfades with the dry sound and the amounts ease to their values, the
  // same whatever the host's block: switched and stepped per call, they cut the sound.
  const float parallel_to = parallel > 0.0005f ? parallel : 0.0f;
  const float glue_to = glue > 0.001f ? 1.0f : 0.0f;
  const float send_to = room > 0.0005f ? 1.0f : 0.0f;
  const float drive_to = drive > 0.0005f ? 1.0f : 0.0f;
  if (!bus_eased_) {
    parallel_amount_.land(parallel_to);
    glue_wet_.land(glue_to);
    room_send_.land(send_to);
    room_return_.land(room);
    drive_wet_.land(drive_to);
    drive_amount_.land(drive);
    bus_eased_ = true;
  } else {
    parallel_amount_.set(parallel_to, ease);
    glue_wet_.set(glue_to, ease);
    room_send_.set(send_to, ease);
    room_return_.set(room, ease);
    drive_wet_.set(drive_to, ease);
    // A drive switched in from off comes in at its amount (its share fades in).
    if (drive_to > 0.0f && !drive_ready_) {
      drive_amount_.land(drive);
    } else if (drive_to > 0.0f) {
      drive_amount_.set(drive, ease);
    }
  }
  // The sound before a crossfading stage: the parallel copy's buffers, which that stage is done with.
  float* dry_l = par_l_.data();
  float* dry_r = par_r_.data();
  const auto keep_dry = [&] {
    std::copy_n(l, n, dry_l);
    std::copy_n(r, n, dry_r);
  };
  const auto crossfade = [&](const SmoothstepRamp& wet) {
    for (uint32_t i = 0; i < n; ++i) {
      const float w = wet.ahead(i + 1);
      l[i] = dry_l[i] + (l[i] - dry_l[i]) * w;
      r[i] = dry_r[i] + (r[i] - dry_r[i]) * w;
    }
  };

  const std::array<float, 4> targets = bus_eq_targets();
  bool eq_live = eq_step_left_ > 0;
  for (int b = 0; b < 4; ++b) {
    eq_live |=
        std::fabs(targets[b]) > 0.005f || std::fabs(eq_mid_[b]) > 0.005f || std::fabs(eq_gains_[b]) > 0.005f;
  }
  // The states are looked at only after a call that ran the EQ: at rest it stays left out for nothing.
  eq_live = eq_live || (bus_eq_ran_ && !eq_settled(bus_eq_));
  bus_eq_ran_ = eq_live;
  if (eq_live) {
    // The gains glide in steps of 16 frames that keep their grid across calls, so the glide takes the
    // same time whatever the host's block; within a step the coefficients move a little every frame from
    // where they stand to the design at the step's gains (a redesign per step alone still ticked). The
    // gains follow a first stage that follows the targets: a glide of one stage set off at its fastest,
    // and the coefficients' sudden pace made a band coming in from flat tick. Every point between two
    // stable designs is stable too.
    const float c_step = bus_eq_coeff_;
    for (uint32_t at = 0; at < n;) {
      if (eq_step_left_ == 0) {
        bool changed = false;
        for (int b = 0; b < 4; ++b) {
          const float d1 = targets[b] - eq_mid_[b];
          if (d1 != 0.0f) eq_mid_[b] = std::fabs(d1) < 0.01f ? targets[b] : eq_mid_[b] + c_step * d1;
          const float d = eq_mid_[b] - eq_gains_[b];
          if (d == 0.0f) continue;
          eq_gains_[b] = std::fabs(d) < 0.01f ? eq_mid_[b] : eq_gains_[b] + c_step * d;
          changed = true;
        }
        if (!changed) {
          for (int c = 0; c < 2; ++c) {
            float* buf = c == 0 ? l : r;
            for (uint32_t i = at; i < n; ++i) {
              float x = buf[i];
              for (BiquadD& b : bus_eq_[c]) x = b.process(x);
              buf[i] = x;
            }
          }
          break;
        }
        for (int b = 0; b < 4; ++b) {
          eq_from_[b] = bus_eq_[0][b];
          eq_to_[b] = bus_eq_band(b, true);
        }
        eq_step_left_ = kEqStep;
      }
      const uint32_t m = std::min(eq_step_left_, n - at);
      const uint32_t done = kEqStep - eq_step_left_;
      for (int c = 0; c < 2; ++c) {
        float* buf = (c == 0 ? l : r) + at;
        for (uint32_t i = 0; i < m; ++i) {
          const uint32_t j = done + i + 1;
          const float w = static_cast<float>(j) / static_cast<float>(kEqStep);
          float x = buf[i];
          for (int b = 0; b < 4; ++b) {
            const BiquadCoeffs &f = eq_from_[b], &t = eq_to_[b];
            BiquadD& q = bus_eq_[c][b];
            static_cast<BiquadCoeffs&>(q) =
                j == kEqStep ? t
                             : BiquadCoeffs{f.b0 + (t.b0 - f.b0) * w, f.b1 + (t.b1 - f.b1) * w,
                                            f.b2 + (t.b2 - f.b2) * w, f.a1 + (t.a1 - f.a1) * w,
                                            f.a2 + (t.a2 - f.a2) * w};
            x = q.process(x);
          }
          buf[i] = x;
        }
      }
      eq_step_left_ -= m;
      at += m;
    }
    for (int c = 0; c < 2; ++c) {
      for (BiquadD& b : bus_eq_[c]) {
        if (std::fabs(b.s1) < 1e-20 && std::fabs(b.s2) < 1e-20) b.reset();
      }
    }
  }
  if (parallel_amount_.target > 0.0f || parallel_amount_.moving()) {
    std::copy_n(l, n, par_l_.data());
    std::copy_n(r, n, par_r_.data());
    compressor_process(parallel_, {par_l_.data(), n}, {par_r_.data(), n}, ctx);
    if (!parallel_amount_.moving()) {
      const float amount = parallel_amount_.target;
      for (uint32_t i = 0; i < n; ++i) {
        l[i] += par_l_[i] * amount * 0.5f;
        r[i] += par_r_[i] * amount * 0.5f;
      }
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        const float amount = parallel_amount_.ahead(i + 1);
        l[i] += par_l_[i] * amount * 0.5f;
        r[i] += par_r_[i] * amount * 0.5f;
      }
    }
    parallel_amount_.advance(n);
  }
  float gr = 0.0f;
  if (glue_wet_.target > 0.0f || glue_wet_.moving()) {
    const bool fading = glue_wet_.moving();
    if (fading) keep_dry();
    const float p_in = peak_of(l, r, n);
    buscomp_process(glue_, {l, n}, {r, n}, ctx);
    const float p_out = peak_of(l, r, n);
    if (p_in > 1e-4f) {
      gr = std::min(
          gain_to_db_log10(p_out / db_to_gain_pow(glue * 5.0f), 1e-9f) - gain_to_db_log10(p_in, 1e-9f), 0.0f);
    }
    if (fading) crossfade(glue_wet_);
    glue_wet_.advance(n);
  }
  tap_->set_slot(0, -gr);
  if (room > 0.0005f || room_tail_ > 0) {
    if (room > 0.0005f) {
      room_tail_ = to_count(6.0 * rate_);
    } else {
      room_tail_ = room_tail_ > n ? room_tail_ - n : 0;
    }
    if (room_send_.moving()) {
      for (uint32_t i = 0; i < n; ++i) {
        const float w = room_send_.ahead(i + 1);
        room_send_l_[i] *= w;
        room_send_r_[i] *= w;
      }
    }
    reverb_process(*room_, {room_send_l_.data(), n}, {room_send_r_.data(), n}, ctx);
    if (!room_return_.moving()) {
      const float ret = room_return_.target * 0.8f;
      for (uint32_t i = 0; i < n; ++i) {
        l[i] += room_send_l_[i] * ret;
        r[i] += room_send_r_[i] * ret;
      }
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        const float ret = room_return_.ahead(i + 1) * 0.8f;
        l[i] += room_send_l_[i] * ret;
        r[i] += room_send_r_[i] * ret;
      }
    }
  }
  room_send_.advance(n);
  room_return_.advance(n);
  room_sends_on_ = room_send_.target > 0.0f || room_send_.moving();
  if (drive_wet_.target > 0.0f || drive_wet_.moving()) {
    if (!drive_ready_) {
      for (Oversampler& os : drive_os_) {
        os.factor = 0;
        oversampler_prepare(os, rate_, 4);
      }
      drive_ready_ = true;
    }
    const bool fading = drive_wet_.moving();
    if (fading) keep_dry();
    const bool steady = !drive_amount_.moving();
    const float k_steady = 1.0f + 3.0f * drive_amount_.target;
    for (int c = 0; c < 2; ++c) {
      float* buf = c == 0 ? l : r;
      Oversampler& os = drive_os_[c];
      for (uint32_t i = 0; i < n; ++i) {
        const float k = steady ? k_steady : 1.0f + 3.0f * drive_amount_.ahead(i + 1);
        float out = 0.0f;
        for (uint64_t ph = 0; ph < 4; ++ph) {
          const float u = oversampler_filter(os, ph == 0 ? buf[i] : 0.0f, ph);
          const float d = oversampler_down(os, std::tanh(k * u) / k + 1e-20f);
          if (ph == 0) out = d;
        }
        buf[i] = out;
      }
    }
    if (fading) crossfade(drive_wet_);
    drive_wet_.advance(n);
    drive_amount_.advance(n);
  } else {
    drive_ready_ = false;
  }
  // The power only when the level moved since the last call; a new level eases in over kEaseSeconds
  // from where the gain stands (a ramp over one call was a step in small blocks).
  if (std::bit_cast<uint32_t>(bus_[kBusLevelDb]) != std::bit_cast<uint32_t>(level_db_seen_)) {
    level_db_seen_ = bus_[kBusLevelDb];
    level_gain_ = db_to_gain_pow(level_db_seen_);
  }
  const float target = level_gain_;
  if (!std::isfinite(out_gain_.ahead(0))) out_gain_.land(target);
  out_gain_.set(target, ease);
  if (!out_gain_.moving()) {
    // At rest every step of the ramp adds +0: the gain without the division a frame.
    const float g = target + 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
      l[i] *= g;
      r[i] *= g;
    }
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      const float g = out_gain_.ahead(i + 1);
      l[i] *= g;
      r[i] *= g;
    }
  }
  out_gain_.advance(n);
  // The peaks apart from the gain, so that both loops run in lanes.
  const float pl = lanes::abs_peak(l, n), pr = lanes::abs_peak(r, n);
  if (pl > tap_->slot(1)) tap_->set_slot(1, pl);
  if (pr > tap_->slot(2)) tap_->set_slot(2, pr);
}

}  // namespace

std::unique_ptr<Device> kottel_new() { return std::make_unique<Kottel>(); }

std::unique_ptr<Message> kottel_update_message(const std::optional<std::string>& playing,
                                               const std::optional<std::string>& next) {
  const StateRead from = state_read(playing);
  const StateRead to = state_read(next);
  const KitState &a = from.state, &b = to.state;
  if (a.kit != b.kit || a.kit_id != b.kit_id || a.mix != b.mix || a.raw != b.raw || a.samples != b.samples)
    return nullptr;
  if (!from.folder || !to.folder) return nullptr;
  // A mic muted or brought back changes what is loaded.
  const std::optional<KitRequest> loaded = kit_open(a, *from.folder, 48000.0);
  const std::optional<KitRequest> wanted = kit_open(b, *to.folder, 48000.0);
  if (!loaded || !wanted || !loaded->same_as(*wanted)) return nullptr;
  const KitValues before = kit_values(from);
  auto update = std::make_unique<KitUpdate>();
  update->from = state_text_hash(playing);
  update->to = state_text_hash(next);
  update->values = kit_values(to);
  for (size_t note = 0; note < 128; ++note) {
    const PadParams &p = before.pads[note], &q = update->values.pads[note];
    if (q.comp_on && (!p.comp_on || comp_values(p) != comp_values(q)))
      update->comp.emplace_back(static_cast<uint8_t>(note), comp_map(q));
    if (!trans_flat(q) &&
        (trans_flat(p) || p.trans_attack_db != q.trans_attack_db || p.trans_sustain_db != q.trans_sustain_db))
      update->trans.emplace_back(static_cast<uint8_t>(note), trans_map(q));
  }
  update->text = next;
  return update;
}

std::shared_ptr<KitSlot> kottel_kit_slot(const Device& device) {
  const auto* k = dynamic_cast<const Kottel*>(&device);
  return k ? k->slot() : nullptr;
}

}  // namespace vq
