// The Yorl synth device: parameters and tables (set-up), note handling per block, and the block render
// in control-rate sub-blocks (modulation, voices, rack seam, dry sound, mono-below, level, soft clip).
//
// [SECTION] Rows and helpers   [SECTION] Set-up and parameters   [SECTION] Note handling
// [SECTION] Block render
#include "engine/yorl/yorl_synth.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "engine/dsp/common/flush_denormals.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/waveshapes.h"
#include "engine/tempo.h"
#include "engine/yorl/fx/rack.h"
#include "engine/yorl/wavetable_cache.h"
#include "engine/yorl/yorl_random.h"
#include "engine/yorl/yorl_state.h"

namespace vq {
namespace {

// [SECTION] Rows and helpers

// Rows of the parameter table the device reads by number (checked against the table where it is built).
namespace row = yorl_row;

constexpr size_t osc_row(size_t k, size_t offset) { return row::kOsc1 + row::kOscRows * k + offset; }
constexpr size_t filter_row(size_t k, size_t offset) { return row::kFilter1 + row::kFilterRows * k + offset; }
constexpr size_t env_row(size_t k, size_t offset) { return row::kEnv1 + row::kEnvRows * k + offset; }
constexpr size_t lfo_row(size_t k, size_t offset) { return row::kLfo1 + kLfoRowCount * k + offset; }

constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// Saturating truncation to an unsigned count: negative and NaN give 0.
inline uint64_t trunc_unsigned(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.8e19f) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

// Rounded to the nearest whole number, halves away from zero; NaN gives 0.
inline int64_t round_away(float v) {
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::clamp(std::round(v), -1e9f, 1e9f));
}

// The buses a route value feeds: 0 filter 1, 1 filter 2, 2 both, 3 direct, 4 dry, anything else direct.
struct RouteBuses {
  int first = 2;
  int second = -1;
};
inline RouteBuses route_buses(float value) {
  switch (trunc_unsigned(value)) {
    case 0:
      return {0, -1};
    case 1:
      return {1, -1};
    case 2:
      return {0, 1};
    case 4:
      return {3, -1};
    default:
      return {2, -1};
  }
}

// pan_gain_ramp, remembering the targets: a source whose level and pan did not move reuses them.
inline GainRamp memo_gain_ramp(float level, float pan, bool fresh, float (&prev)[2], GainMemo& m) {
  if (level != m.level || pan != m.pan) {
    const GainRamp g = pan_gain_ramp(level, pan, fresh, prev);
    m.level = level;
    m.pan = pan;
    m.gain[0] = g.target[0];
    m.gain[1] = g.target[1];
    return g;
  }
  GainRamp g;
  for (int c = 0; c < 2; ++c) {
    g.target[c] = m.gain[c];
    g.start[c] = fresh ? m.gain[c] : prev[c];
    prev[c] = m.gain[c];
  }
  return g;
}

}  // namespace

struct YorlSynth::VoiceChunk {
  size_t voice = 0;                 // index in the voice list
  float bus[4][2][kChunkMax] = {};  // filter 1, filter 2, direct, dry
  FilterSettings filter[2];
  float balance = 0.5f;
  float env1 = 0.0f;
};

struct YorlSynth::Buses {
  float osc[2][kChunkMax];
  float modulator[4][kChunkMax];
  float dry[2][kChunkMax];
};

// [SECTION] Set-up and parameters

uint64_t yorl_user_fingerprint(std::span<const std::optional<UserTable>> user) {
  uint64_t h = kFnvBasis;
  auto mix = [&h](uint8_t byte) { h = (h ^ byte) * kFnvPrime; };
  for (size_t i = 0; i < std::min<size_t>(user.size(), 3); ++i) {
    // The slot's index and its mark: moving a table to another slot must read as a change.
    mix(static_cast<uint8_t>(i));
    mix(user[i] ? 1 : 0);
    if (!user[i]) continue;
    for (const char c : user[i]->name) mix(static_cast<uint8_t>(c));
    for (const char c : user[i]->data) mix(static_cast<uint8_t>(c));
    h += user[i]->frames;
  }
  return h;
}

YorlSynth::YorlSynth()
    : buses_(std::make_unique<Buses>()), chunks_(std::make_unique<VoiceChunk[]>(kYorlVoices)) {
  ranges_ = range_table();
  destinations_ = yorl_mod_destinations();
  const auto table = yorl_param_table();
  bound_ = ParamBinding(table, ParamPolicy::ClampedOrMinimum);
  rows_ = bound_.floats();
  // Table choices need the main thread; the rack's rows reach its units only through set_params.
  for (size_t r = 0; r < kYorlParamCount; ++r) {
    if (table[r].name.ends_with("_table") || r >= kYorlFxFirstRow) bound_.decline(r);
  }
  std::copy(rows_.begin(), rows_.end(), live_.begin());
  for (const uint16_t d : destinations_) is_dst_[d] = true;
  for (size_t r = 0; r < kYorlParamCount; ++r) {
    norm_[r] = yorl_value_to_norm(r, rows_[r]);
    target_[r] = norm_[r];
  }
  // Every synth plays table 0 as its sub table: it stays rendered for the process (690 kB) instead of
  // being rendered again for each new device.
  static const std::shared_ptr<const Wavetable> kept_sub = yorl_factory_table(0);
  sub_table_ = kept_sub;
  for (auto& t : osc_table_) t = sub_table_;
  voices_.resize(kYorlVoices);
  for (YorlVoice& v : voices_) {
    multimode_filter_prepare(v.filter[0], rate_);
    multimode_filter_prepare(v.filter[1], rate_);
  }
  tap_ = Tap::with_meters(0, 1).second;
  rack_ = std::make_unique<yfx::YorlRack>();
  rack_->prepare(rate_, yfx::YorlRack::rows_of(rows_));
  compile_routes();
  reset();
}

YorlSynth::~YorlSynth() = default;

void YorlSynth::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;  // the render works in sub-blocks of at most 64 frames
  if (!(rate > 0.0f) || !std::isfinite(rate)) return;
  rate_ = rate;
  control_step_ =
      std::min<uint32_t>(64, 16 * std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(rate / 48000.0f))));
  for (YorlVoice& v : voices_) {
    multimode_filter_prepare(v.filter[0], rate_);
    multimode_filter_prepare(v.filter[1], rate_);
  }
  rack_->prepare(rate_, yfx::YorlRack::rows_of(rows_));
  tap_->set_sample_rate(rate_);
  const uint32_t decimation = meter_decimation(rate_);
  tap_->set_meter_rate(rate_ / static_cast<float>(decimation));
  readouts_.set_every(decimation);
  mono_design_ = -1.0f;
  reset();
}

void YorlSynth::select_table(size_t k, float value) {
  const uint64_t n = trunc_unsigned(value);
  const uint64_t m = std::min<uint64_t>(n, 162);
  if (m < kFactoryTables) {
    if (m == table_key_[k] && osc_table_[k]) return;
    // Before the audio thread owns the device the table may be rendered here; afterwards only a table
    // alive in the cache is taken, and a miss keeps the present one until the next call.
    std::shared_ptr<const Wavetable> t = on_audio_thread_ ? yorl_factory_table_try(static_cast<size_t>(m))
                                                          : yorl_factory_table(static_cast<size_t>(m));
    if (!t) return;
    osc_table_[k] = std::move(t);
    table_key_[k] = m;
    return;
  }
  const uint64_t key = m + 31u * fingerprint_;
  if (key == table_key_[k]) return;
  const auto& slot = user_[m - kFactoryTables];
  osc_table_[k] = slot ? slot : sub_table_;
  table_key_[k] = key;
}

template <class Read>
void YorlSynth::take_all(Read&& read) {
  bool changed = false;
  read([&](size_t r, double before) {
    // The audio code reads single precision: a move below it changes nothing.
    if (static_cast<float>(before) == rows_[r]) return;
    changed = true;
    if (is_dst_[r]) {
      target_[r] = yorl_value_to_norm(r, rows_[r]);
      smoothing_active_ = true;
    } else {
      live_[r] = rows_[r];
    }
  });
  for (size_t k = 0; k < 3; ++k) select_table(k, rows_[osc_row(k, row::kOscTable)]);
  if (applied_ && !changed) return;
  if (!sounding()) land_values();
  compile_routes();
  rack_->set_values(yfx::YorlRack::rows_of(rows_), idle_);
  applied_ = true;
}

void YorlSynth::set_params(const ParamMap& params) {
  take_all([&](const auto& moved) { bound_.read(params, moved); });
}

bool YorlSynth::set_values(std::span<const double> values) {
  // Only the audio thread gives values by index, and it may do so before the device's first block: from
  // here on a table is only taken, never rendered.
  on_audio_thread_ = true;
  take_all([&](const auto& moved) { bound_.assign(values, moved); });
  return true;
}

void YorlSynth::load_state(const std::optional<std::string>& text) {
  YorlState state = yorl_state_read(text);
  state.user.resize(3);
  const uint64_t fp = yorl_user_fingerprint(state.user);
  if (fp == fingerprint_) return;
  fingerprint_ = fp;
  for (size_t i = 0; i < 3; ++i) {
    if (!state.user[i]) {
      user_[i].reset();
      continue;
    }
    std::vector<FrameSpectrum> spectra = yorl_user_table_build(*state.user[i]);
    spectra_normalize(spectra);
    user_[i] = std::make_shared<const Wavetable>(wavetable_from_spectra(spectra, spectra.size()));
  }
}

bool YorlSynth::set_param(uint64_t index, double value) {
  // Past the rows, a table choice or a rack row: nothing changes.
  const std::optional<double> c = bound_.admit(index, value);
  if (!c) return false;
  const auto r = static_cast<size_t>(index);
  const auto v = static_cast<float>(*c);
  // Whole-number rows take whole numbers here (the shell snaps them); any other value goes the way
  // of set_params, which stores it as it is, so both roads end in the same state.
  if (yorl_param_kind(r) != kYorlContinuous && v != static_cast<float>(round_away(v))) return false;
  const bool same = v == rows_[r];
  bound_.store(r, *c);
  if (same) return true;
  if (is_dst_[r]) {
    target_[r] = yorl_value_to_norm(r, v);
    if (!sounding()) {
      // Nothing sounds: the value lands at once, as set_params lands it.
      norm_[r] = target_[r];
      live_[r] = v;
      if (r >= row::kMacro1 && r < row::kMacro1 + 4) ctrl_.macro[r - row::kMacro1] = v;
      if (r == row::kLevelDb) {
        output_gain_ = db_to_gain_pow(v);
        output_gain_db_ = std::numeric_limits<float>::quiet_NaN();
      }
    } else {
      smoothing_active_ = true;
    }
  } else {
    live_[r] = v;
    if (r >= row::kMacro1 && r < row::kMacro1 + 4 && !sounding()) ctrl_.macro[r - row::kMacro1] = v;
    recompile_ = true;
  }
  return true;
}

bool YorlSynth::sounding() const {
  return std::any_of(voices_.begin(), voices_.end(),
                     [](const YorlVoice& v) { return v.state != kVoiceFree; });
}

void YorlSynth::compile_routes() {
  voice_route_count_ = 0;
  global_route_count_ = 0;
  bool used[kModSourceCount] = {};
  for (size_t slot = 0; slot < 32; ++slot) {
    const size_t base = row::kMod1 + 4 * slot;
    const uint64_t s = trunc_unsigned(rows_[base]);
    const int64_t k = round_away(rows_[base + 1]);
    const float a = rows_[base + 2];
    const auto u = static_cast<uint8_t>(std::min<uint64_t>(trunc_unsigned(rows_[base + 3]), 22));
    if (k < 1 || k > static_cast<int64_t>(kYorlModDestinationCount) || s < 1 || s > 22 || a == 0.0f) continue;
    const uint16_t d = destinations_[static_cast<size_t>(k - 1)];
    used[s] = true;
    used[u] = true;
    const ModRoute route{a, d, static_cast<uint8_t>(s), u};
    if (d == row::kLevelDb || d >= kYorlFxFirstRow)
      global_routes_[global_route_count_++] = route;
    else
      voice_routes_[voice_route_count_++] = route;
  }
  source_used_[0] = true;
  for (size_t i = 1; i < 8; ++i) source_used_[i] = used[1 + i];
  for (bool& m : modulator_needed_) m = false;
  for (size_t k = 0; k < 3; ++k) {
    if (!(rows_[osc_row(k, row::kOscOn)] > 0.5f)) continue;
    const uint64_t warp = trunc_unsigned(rows_[osc_row(k, row::kOscWarp)]);
    if (warp == kWarpFm || warp == kWarpRing)
      modulator_needed_[std::min<uint64_t>(trunc_unsigned(rows_[osc_row(k, row::kOscWarpSrc)]), 3)] = true;
  }
  recompile_ = false;
}

void YorlSynth::reset() {
  for (YorlVoice& v : voices_) voice_free(v);
  readouts_.restart();
  rack_->reset();
  sustain_ = false;
  sustained_.fill(false);
  bend_ = wheel_ = aftertouch_ = 0.0f;
  channel_bend_.fill(0.0f);
  channel_pressure_.fill(0.0f);
  channel_slide_.fill(0.0f);
  ctrl_.bend = ctrl_.wheel = ctrl_.pressure = 0.0f;
  follower_ = 0.0f;
  chaos_ = ChaosState{};
  for (float& g : global_sources_) g = 0.0f;
  for (int i = 0; i < 4; ++i) {
    shared_lfo_[i] = LfoState{0.0f, 0.0f, 0.0f, 0.0f, 0x12345678u, 0.0f};
    shared_lfo_out_[i] = 0.0f;
  }
  held_count_ = 0;
  held_keys_ = 0;
  serial_ = 0;
  last_note_ = 60.0f;
  random_ = 0x2f6e2b1du;
  silence_ = 0;
  idle_ = true;
  land_values();
  prev_output_gain_ = output_gain_;
  for (auto& s : mono_s_) s[0] = s[1] = 0.0f;
}

void YorlSynth::land_values() {
  for (const uint16_t d : destinations_) {
    norm_[d] = target_[d];
    live_[d] = rows_[d];
  }
  for (int i = 0; i < 4; ++i) ctrl_.macro[i] = rows_[row::kMacro1 + i];
  output_gain_ = db_to_gain_pow(rows_[row::kLevelDb]);
  output_gain_db_ = std::numeric_limits<float>::quiet_NaN();
  smoothing_active_ = false;
}

void YorlSynth::settle() {
  land_values();
  prev_output_gain_ = output_gain_;
  rack_->settle();
}

// [SECTION] Note handling

VoiceStartRows YorlSynth::start_rows() const {
  VoiceStartRows r;
  for (size_t i = 0; i < 4; ++i) r.lfo_phase[i] = rows_[lfo_row(i, 5)];
  for (size_t k = 0; k < 3; ++k) {
    r.osc_phase[k] = rows_[osc_row(k, row::kOscPhase)];
    r.osc_phase_rand[k] = rows_[osc_row(k, row::kOscPhaseRand)];
  }
  r.glide_ms = live_[row::kGlideMs];
  return r;
}

void YorlSynth::lfo_settings_update() {
  for (size_t i = 0; i < 4; ++i) {
    if (!source_used_[4 + i]) continue;  // an unused LFO is not computed
    std::array<float, kLfoRowCount> rows;
    std::copy_n(rows_.begin() + static_cast<ptrdiff_t>(lfo_row(i, 0)), kLfoRowCount, rows.begin());
    rows[1] = live_[lfo_row(i, 1)];
    lfo_settings_[i] = lfo_settings_from_rows(rows, tempo_);
  }
}

void YorlSynth::shared_lfo_restart() {
  lfo_settings_update();
  for (size_t i = 0; i < 4; ++i) {
    if (!(rows_[lfo_row(i, 3)] > 0.5f)) continue;
    random_ = xorshift32(random_);
    lfo_restart(shared_lfo_[i], rows_[lfo_row(i, 5)], random_);
  }
}

void YorlSynth::release_voice(YorlVoice& v) {
  v.state = kVoiceReleased;
  for (EnvState& e : v.env) env_release(e);
}

void YorlSynth::retarget(YorlVoice& v, uint8_t note, uint8_t channel, float velocity, bool retrigger,
                         uint64_t serial) {
  v.note = static_cast<int8_t>(note);
  v.key_channel = channel;
  v.serial = serial;
  v.target = note;
  const float glide = live_[row::kGlideMs];
  if (glide > 0.5f) {
    v.glide_span = std::fabs(static_cast<float>(note) - v.pitch);
    v.glide_rate = v.glide_span / glide;
  } else {
    v.pitch = note;
  }
  if (!retrigger && v.state == kVoiceHeld) return;
  v.velocity = velocity;
  v.state = kVoiceHeld;
  for (EnvState& e : v.env) env_retrigger(e);
  for (size_t i = 0; i < 4; ++i) {
    if (!(rows_[lfo_row(i, 3)] > 0.5f)) continue;
    lfo_restart(v.lfo[i], rows_[lfo_row(i, 5)], xorshift_draw(v.generator));
  }
}

void YorlSynth::note_on(uint8_t note, uint8_t channel, float velocity) {
  if (channel != 0) channel_pressure_[channel] = 0.0f;
  idle_ = false;
  silence_ = 0;
  serial_ += 1;
  random_ = xorshift32(random_);
  const uint32_t seed = random_;
  const uint64_t mode = trunc_unsigned(rows_[row::kMode]);
  const float glide = live_[row::kGlideMs];
  const bool legato_glide = rows_[row::kGlideLegato] > 0.5f;
  if (mode == 0) {
    const float from = glide > 0.5f && (!legato_glide || held_keys_ > 0) ? last_note_ : note;
    shared_lfo_restart();
    uint64_t n = std::min<uint64_t>(trunc_unsigned(rows_[row::kVoices]), 32);
    if (n == 0) n = 1;
    size_t counted = 0;
    for (const YorlVoice& v : voices_) counted += v.state == kVoiceHeld || v.state == kVoiceReleased;
    if (counted >= n) {
      YorlVoice* victim = nullptr;
      for (uint8_t want : {kVoiceReleased, kVoiceHeld}) {
        for (YorlVoice& v : voices_)
          if (v.state == want && (victim == nullptr || v.serial < victim->serial)) victim = &v;
        if (victim != nullptr) break;
      }
      if (victim != nullptr) victim->state = kVoiceStolen;
    }
    YorlVoice* slot = nullptr;
    for (YorlVoice& v : voices_) {
      if (v.state == kVoiceFree) {
        slot = &v;
        break;
      }
    }
    auto quietest = [this](bool stolen_only) {
      YorlVoice* best = nullptr;
      float best_level = 0.0f;
      for (YorlVoice& v : voices_) {
        if (stolen_only && v.state != kVoiceStolen) continue;
        const float level = v.env[0].output * v.steal_fade;
        if (best == nullptr || level < best_level) {
          best = &v;
          best_level = level;
        }
      }
      return best;
    };
    if (slot == nullptr) slot = quietest(true);
    if (slot == nullptr) slot = quietest(false);
    voice_start(*slot, start_rows(), note, channel, velocity, from, serial_, seed);
    sustained(channel, note) = false;
  } else {
    drop_held(note, channel);
    if (held_count_ == kYorlHeldStack) {
      std::copy(held_stack_.begin() + 1, held_stack_.end(), held_stack_.begin());
      held_count_ -= 1;
    }
    held_stack_[held_count_++] = {note, channel, velocity};
    YorlVoice& v = voices_[0];
    if (v.state == kVoiceFree) {
      shared_lfo_restart();
      const float from = glide > 0.5f && !legato_glide ? last_note_ : note;
      voice_start(v, start_rows(), note, channel, velocity, from, serial_, seed);
    } else if (v.state == kVoiceReleased || v.state == kVoiceStolen || mode == 1) {
      shared_lfo_restart();
      retarget(v, note, channel, velocity, true, serial_);
    } else {
      retarget(v, note, channel, velocity, false, serial_);
    }
    // The key is down again: the pedal coming up must not end the voice it now plays.
    sustained(channel, note) = false;
  }
  last_note_ = note;
  held_keys_ += 1;
}

void YorlSynth::drop_held(uint8_t note, uint8_t channel) {
  size_t w = 0;
  for (size_t i = 0; i < held_count_; ++i)
    if (held_stack_[i].note != note || held_stack_[i].channel != channel) held_stack_[w++] = held_stack_[i];
  held_count_ = w;
}

void YorlSynth::pedal_up() {
  if (sustain_) {
    for (YorlVoice& v : voices_)
      if (v.state == kVoiceHeld && sustained(v.key_channel, static_cast<uint8_t>(v.note))) release_voice(v);
    sustained_.fill(false);
  }
  sustain_ = false;
}

void YorlSynth::note_off(uint8_t note, uint8_t channel) {
  held_keys_ = held_keys_ > 0 ? held_keys_ - 1 : 0;
  const uint64_t mode = trunc_unsigned(rows_[row::kMode]);
  // The stack keeps only keys still down whatever the mode: a key let go in poly mode must not be
  // fallen back to once the mode is mono again.
  drop_held(note, channel);
  // A key ends the voices it holds: two MPE fingers may hold one pitch on two channels.
  const auto held_by_key = [note, channel](const YorlVoice& v) {
    return v.state == kVoiceHeld && v.note == static_cast<int8_t>(note) && v.key_channel == channel;
  };
  if (mode == 0) {
    if (sustain_) {
      sustained(channel, note) = true;
      return;
    }
    for (YorlVoice& v : voices_)
      if (held_by_key(v)) release_voice(v);
    return;
  }
  // Voices past the first were started in poly mode before the mode changed: their keys end them.
  for (size_t i = 1; i < voices_.size(); ++i) {
    YorlVoice& other = voices_[i];
    if (!held_by_key(other)) continue;
    if (sustain_) {
      sustained(channel, note) = true;
    } else {
      release_voice(other);
    }
  }
  YorlVoice& v = voices_[0];
  if (!held_by_key(v)) return;
  if (held_count_ > 0) {
    const Held h = held_stack_[held_count_ - 1];
    serial_ += 1;
    retarget(v, h.note, h.channel, h.velocity, mode == 1, serial_);
    last_note_ = h.note;
  } else if (sustain_) {
    sustained(channel, note) = true;
  } else {
    release_voice(v);
  }
}

void YorlSynth::handle_event(const BlockEvent& e) {
  const uint8_t s = e.status;
  if (s < 0x80 || s >= 0xF0) return;
  const uint8_t kind = s >> 4;
  const uint8_t c = s & 0x0F;
  const uint8_t d1 = e.data1 & 0x7F;
  const uint8_t d2 = e.data2 & 0x7F;
  switch (kind) {
    case 0x9:
      if (d2 > 0) {
        note_on(d1, c, static_cast<float>(d2) / 127.0f);
        break;
      }
      [[fallthrough]];
    case 0x8:
      note_off(d1, c);
      break;
    case 0xB:
      if (d1 == 1) {
        wheel_ = static_cast<float>(d2) / 127.0f;
      } else if (d1 == 64) {
        if (d2 < 64) pedal_up();
        sustain_ = d2 >= 64;
      } else if (d1 == 74) {
        channel_slide_[c] = static_cast<float>(d2) / 127.0f;
      } else if (d1 == 120 || d1 == 123) {
        for (YorlVoice& v : voices_)
          if (v.state == kVoiceHeld) release_voice(v);
        sustain_ = false;
        sustained_.fill(false);
        held_count_ = 0;
        held_keys_ = 0;
      } else if (d1 == 121) {
        // Reset all controllers: a host sends it at a stop or a start, and a bend or a pedal left
        // where a recording ended would otherwise hold until the next move.
        wheel_ = 0.0f;
        if (c != 0) {
          channel_bend_[c] = 0.0f;
          channel_pressure_[c] = 0.0f;
        } else {
          bend_ = 0.0f;
          aftertouch_ = 0.0f;
        }
        pedal_up();
      }
      break;
    case 0xE: {
      const float b = static_cast<float>(d2 * 128 + d1 - 8192) / 8192.0f;
      if (c != 0)
        channel_bend_[c] = b;
      else
        bend_ = b;
      break;
    }
    case 0xD: {
      const float p = static_cast<float>(d1) / 127.0f;
      if (c != 0)
        channel_pressure_[c] = p;
      else
        aftertouch_ = p;
      break;
    }
    case 0xA:
      aftertouch_ = static_cast<float>(d2) / 127.0f;
      break;
    default:
      break;
  }
}

void YorlSynth::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const size_t frames = std::min(left.size(), right.size());
  LoadTiming timing(load_, static_cast<uint32_t>(frames));
  const ScopedFlushDenormals flush;
  on_audio_thread_ = true;
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  tempo_ = ctx.tempo;
  if (recompile_) compile_routes();
  size_t pos = 0;
  for (const BlockEvent& e : ctx.events) {
    const size_t t = std::min<size_t>(e.offset, frames);
    if (t > pos) {
      render(left.data() + pos, right.data() + pos, t - pos, ctx, ctx.position + pos);
      pos = t;
    }
    handle_event(e);
  }
  if (pos < frames) render(left.data() + pos, right.data() + pos, frames - pos, ctx, ctx.position + pos);

  if (!idle_) {
    tap_ring_push_mid(tap_->ring(0), left.data(), right.data(), frames);
    float pl = 0.0f, pr = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
      pl = std::max(pl, std::fabs(left[i]));
      pr = std::max(pr, std::fabs(right[i]));
    }
    if (pl > tap_->slot(kYorlSlotPeakLeft)) tap_->set_slot(kYorlSlotPeakLeft, pl);
    if (pr > tap_->slot(kYorlSlotPeakRight)) tap_->set_slot(kYorlSlotPeakRight, pr);
  }
  // The voice count and the sources' values are read-outs: published at the meters' rate, not every call.
  if (readouts_.due(frames)) {
    size_t count = 0;
    for (const YorlVoice& v : voices_) count += v.state == kVoiceHeld || v.state == kVoiceReleased;
    tap_->set_slot(kYorlSlotVoices, static_cast<float>(count));
    for (size_t i = 0; i < kModSourceCount; ++i)
      tap_->set_slot(kYorlSlotSources + static_cast<int>(i), global_sources_[i]);
  }
  tap_->set_slot(kYorlSlotIdle, idle_ ? 1.0f : 0.0f);
  float load = 0.0f;
  if (timing.finish(rate_, load)) tap_->set_slot(kYorlSlotCpu, load);
}

// [SECTION] Block render

float YorlSynth::voice_value(const YorlVoice& v, size_t r) const {
  // No route touched the voice: every sum is 0, and its rows need not be read.
  if (v.mods.touched_count == 0) return live_[r];
  return mod_value(ranges_[r], norm_[r], live_[r], v.mods.sum[r]);
}

float YorlSynth::global_value(size_t r) const {
  return mod_value(ranges_[r], norm_[r], live_[r], global_sums_.sum[r]);
}

void YorlSynth::render(float* left, float* right, size_t frames, const ProcessContext& ctx,
                       uint64_t position) {
  Buses& b = *buses_;
  for (size_t k = 0; k < frames;) {
    const size_t len = std::min<size_t>(control_step_, frames - k);
    const float ms = static_cast<float>(len) * 1000.0f / rate_;
    float* out_l = left + k;
    float* out_r = right + k;
    if (idle_) {
      k += len;
      continue;
    }
    if (smoothing_active_) {
      if (!mod_smooth_params(destinations_, norm_, target_, live_, rows_, ranges_, ms))
        smoothing_active_ = false;
    }
    controller_glide_step(ctrl_, std::span<const float, 4>(rows_.data() + row::kMacro1, 4), bend_, wheel_,
                          aftertouch_, ms);
    chaos_step(chaos_, rows_[row::kChaosRate], ms);
    lfo_settings_update();
    for (size_t i = 0; i < 4; ++i) {
      if (!source_used_[4 + i] || rows_[lfo_row(i, 4)] > 0.5f) continue;
      const size_t rate_row = lfo_row(i, 1);
      LfoRateMod mod{0.0f, norm_[rate_row], &ranges_[rate_row]};
      for (size_t r = 0; r < voice_route_count_; ++r) {
        const ModRoute& route = voice_routes_[r];
        if (route.dst != rate_row) continue;
        float c = route.amount * global_sources_[route.src];
        if (route.via != 0) c *= global_sources_[route.via];
        mod.sum += c;
      }
      const std::span<const float, kLfoStepCount> steps(rows_.data() + lfo_row(i, 9), kLfoStepCount);
      shared_lfo_out_[i] =
          lfo_advance_shared(shared_lfo_[i], lfo_settings_[i], steps, mod, ctx, position + k, ms);
    }
    chunk_facts();
    if (bus_used_[3]) std::memset(b.dry, 0, sizeof b.dry);
    const bool sounded = sounding();
    if (sounded) render_voices(len, ms, out_l, out_r);
    float peak = 0.0f;
    for (size_t j = 0; j < len; ++j) peak = std::max({peak, std::fabs(out_l[j]), std::fabs(out_r[j])});
    follower_step(follower_, peak, ms);
    const YorlVoice* newest = nullptr;
    for (const YorlVoice& v : voices_)
      if (v.state != kVoiceFree && (newest == nullptr || v.serial > newest->serial)) newest = &v;
    if (newest != nullptr) {
      std::copy(std::begin(newest->sources), std::end(newest->sources), global_sources_);
      if (!(newest->pitch == note_pitch_)) {
        note_pitch_ = newest->pitch;
        note_hz_ = 440.0f * std::exp2((newest->pitch - 69.0f) / 12.0f);
      }
    } else {
      idle_sources(global_sources_, ctrl_, chaos_.value, follower_);
    }
    for (size_t i = 0; i < 4; ++i)
      if (source_used_[4 + i] && !(rows_[lfo_row(i, 4)] > 0.5f))
        global_sources_[kSrcLfo1 + i] = shared_lfo_out_[i];
    mod_sums_build(global_sums_, std::span(global_routes_, global_route_count_), global_sources_);
    // An untouched row reads its live value; only the rows a global route reached need the curve.
    std::copy_n(live_.data() + kYorlFxFirstRow, kYorlFxRows, fx_values_.data());
    for (uint32_t t = 0; t < global_sums_.touched_count; ++t) {
      const size_t r = global_sums_.touched[t];
      if (r >= kYorlFxFirstRow && r < kYorlFxFirstRow + kYorlFxRows)
        fx_values_[r - kYorlFxFirstRow] = global_value(r);
    }
    const float level_db = global_value(row::kLevelDb);

    {
      yfx::UnitContext unit{ctx, rate_, note_hz_};
      unit.transport.events = {};
      unit.transport.position = position + k;
      if (ctx.sidechain_left.size() >= k + len && ctx.sidechain_right.size() >= k + len) {
        unit.transport.sidechain_left = ctx.sidechain_left.subspan(k, len);
        unit.transport.sidechain_right = ctx.sidechain_right.subspan(k, len);
      } else {
        unit.transport.sidechain_left = {};
        unit.transport.sidechain_right = {};
      }
      rack_->process(fx_values_, std::span(out_l, len), std::span(out_r, len), unit, idle_);
    }
    if (bus_used_[3]) {
      for (size_t j = 0; j < len; ++j) {
        out_l[j] += b.dry[0][j];
        out_r[j] += b.dry[1][j];
      }
    }
    const float mono_below = rows_[row::kMonoBelow];
    // Back in the path, the side filter starts empty, not on the sound it held when it was turned off.
    if (mono_below > 1.0f && !mono_on_)
      for (auto& st : mono_s_) st[0] = st[1] = 0.0f;
    mono_on_ = mono_below > 1.0f;
    if (mono_below > 1.0f) {
      if (mono_below != mono_design_) {
        mono_design_ = mono_below;
        const double fc = std::clamp<double>(mono_below, 10.0, 0.49 * rate_);
        const double w = 2.0 * std::numbers::pi * fc / rate_;
        const double alpha = std::sin(w) / 1.414;
        const double a0 = 1.0 + alpha;
        const double cw = std::cos(w);
        mono_b_[0] = mono_b_[2] = static_cast<float>((1.0 + cw) / 2.0 / a0);
        mono_b_[1] = static_cast<float>(-(1.0 + cw) / a0);
        mono_a_[0] = static_cast<float>(-2.0 * cw / a0);
        mono_a_[1] = static_cast<float>((1.0 - alpha) / a0);
      }
      for (size_t j = 0; j < len; ++j) {
        const float m = (out_l[j] + out_r[j]) * 0.5f;
        float s = (out_l[j] - out_r[j]) * 0.5f;
        for (auto& st : mono_s_) {
          const float y = mono_b_[0] * s + st[0];
          st[0] = mono_b_[1] * s - mono_a_[0] * y + st[1];
          st[1] = mono_b_[2] * s - mono_a_[1] * y;
          s = y;
        }
        out_l[j] = m + s;
        out_r[j] = m - s;
      }
    }
    if (!(level_db == output_gain_db_)) {
      output_gain_db_ = level_db;
      output_gain_ = db_to_gain_pow(level_db);
    }
    const float g0 = prev_output_gain_;
    const float dg = (output_gain_ - g0) / static_cast<float>(len);
    const bool clip = rows_[row::kSoftClip] > 0.5f;
    float out_peak = 0.0f;
    for (size_t j = 0; j < len; ++j) {
      const float g = g0 + static_cast<float>(j + 1) * dg;
      float l = out_l[j] * g;
      float r = out_r[j] * g;
      if (clip) {
        l = soft_knee_clip(l);
        r = soft_knee_clip(r);
      }
      out_l[j] = l;
      out_r[j] = r;
      out_peak = std::max({out_peak, std::fabs(l), std::fabs(r)});
    }
    prev_output_gain_ = output_gain_;
    if (sounded || out_peak > 1e-6f) {
      silence_ = 0;
    } else {
      silence_ += len;
      const bool tails = rows_[row::kDelayOn] > 0.5f || rows_[row::kReverbOn] > 0.5f ||
                         rows_[row::kShimmerOn] > 0.5f || rows_[row::kResonatorOn] > 0.5f;
      const double limit = (tails ? 6.0 : 0.25) * rate_;
      const bool frozen = rows_[row::kShimmerOn] > 0.5f && rows_[row::kShimmerFreeze] > 0.5f;
      if (static_cast<double>(silence_) > limit && !frozen) idle_ = true;
    }
    k += len;
  }
}

// The voice's source values from the given envelope and LFO outputs, and the sums of its routes.
void YorlSynth::voice_sums(YorlVoice& v, const float (&env)[4], const float (&lfo)[4]) {
  VoiceSourceInputs in;
  std::copy_n(env, 4, in.env);
  std::copy_n(lfo, 4, in.lfo);
  in.velocity = v.velocity;
  in.pitch = v.pitch;
  in.random = v.random;
  in.channel = v.channel;
  in.channel_pressure = channel_pressure_[v.channel & 15];
  in.channel_slide = channel_slide_[v.channel & 15];
  voice_sources(v.sources, in, ctrl_, chaos_.value, follower_);
  mod_sums_build(v.mods, std::span(voice_routes_, voice_route_count_), v.sources);
}

// A new note has no previous chunk: its sums come from the sources as they stand at its start, so that a
// modulated attack or LFO rate holds from the first sample. The envelopes start at 0.
void YorlSynth::voice_start_sums(YorlVoice& v) {
  const float env[4] = {v.env[0].output, v.env[1].output, v.env[2].output, v.env[3].output};
  float lfo[4];
  for (size_t i = 0; i < 4; ++i) {
    const bool poly = rows_[lfo_row(i, 4)] > 0.5f;
    if (!poly) {
      lfo[i] = shared_lfo_out_[i];
    } else if (source_used_[4 + i]) {
      // The value at the start phase: the restart leaves the last note's output behind.
      const LfoState& st = v.lfo[i];
      const std::span<const float, kLfoStepCount> steps(rows_.data() + lfo_row(i, 9), kLfoStepCount);
      lfo[i] = yorl_lfo_shape_value(st.held, st.next, lfo_settings_[i], st.phase, steps) *
               lfo_fade(st, lfo_settings_[i]);
    } else {
      lfo[i] = v.lfo[i].output;
    }
  }
  voice_sums(v, env, lfo);
}

// The voice's envelopes and LFOs, its modulation sources from them, and the sums of its routes.
void YorlSynth::voice_modulation(YorlVoice& v, VoiceChunk& chunk, float ms) {
  if (v.fresh != 0 && voice_route_count_ > 0) voice_start_sums(v);
  // Envelopes, with the previous chunk's sums (a new note's: those of its start).
  float env_out[4];
  for (size_t e = 0; e < 4; ++e) {
    if (e > 0 && !source_used_[e]) {
      env_out[e] = v.env[e].output;
      continue;
    }
    EnvSettings s;
    s.attack = voice_value(v, env_row(e, 0));
    s.hold = voice_value(v, env_row(e, 1));
    s.decay = voice_value(v, env_row(e, 2));
    s.sustain = voice_value(v, env_row(e, 3));
    s.release = voice_value(v, env_row(e, 4));
    s.attack_curve = rows_[env_row(e, 5)];
    s.decay_curve = rows_[env_row(e, 6)];
    s.release_curve = rows_[env_row(e, 7)];
    env_out[e] = env_advance(v.env[e], ms, s);
  }
  chunk.env1 = env_out[0];
  float lfo_out[4];
  for (size_t i = 0; i < 4; ++i) {
    const bool poly = rows_[lfo_row(i, 4)] > 0.5f;
    if (!source_used_[4 + i] || !poly) {
      lfo_out[i] = poly ? v.lfo[i].output : shared_lfo_out_[i];
      continue;
    }
    const size_t rate_row = lfo_row(i, 1);
    const LfoRateMod mod{v.mods.sum[rate_row], norm_[rate_row], &ranges_[rate_row]};
    const std::span<const float, kLfoStepCount> steps(rows_.data() + lfo_row(i, 9), kLfoStepCount);
    lfo_out[i] = lfo_advance_voice(v.lfo[i], lfo_settings_[i], steps, mod, ms);
  }
  voice_sums(v, env_out, lfo_out);
}

// The glide, then each heard oscillator's and the sub's frequency in `hz` (0 for one not run).
void YorlSynth::voice_pitches(YorlVoice& v, float ms, float (&hz)[4]) {
  // Glide, then pitch.
  if (v.pitch != v.target) {
    // A modulated glide time sets the pace for the rest of the glide; unmodulated, the rate set at
    // the note stands.
    float rate = v.glide_rate;
    const float sum = v.mods.touched_count != 0 ? v.mods.sum[row::kGlideMs] : 0.0f;
    if (sum != 0.0f && rate > 0.0f) {
      const float glide = voice_value(v, row::kGlideMs);
      rate = glide > 0.5f ? v.glide_span / glide : 0.0f;
    }
    const float s = rate * ms;
    const float gap = v.target - v.pitch;
    if (rate > 0.0f && s < std::fabs(gap))
      v.pitch += std::copysign(s, gap);
    else
      v.pitch = v.target;
  }
  const float per_note_bend =
      v.channel != 0 ? channel_bend_[v.channel & 15] * rows_[row::kMpeBendRange] : 0.0f;
  const float base = v.pitch + voice_value(v, row::kPitch) + voice_value(v, row::kFine) * 0.01f +
                     ctrl_.bend * rows_[row::kBendRange] + per_note_bend;
  // One exponential for the note, one per heard oscillator for its own offset.
  // A held pitch reuses the last chunk's exponentials.
  if (!(base == v.base_for)) {
    v.base_for = base;
    v.base_hz = 440.0f * std::exp2((base - 69.0f) / 12.0f);
  }
  const float base_hz = v.base_hz;
  auto factor = [&v](size_t k, float exponent) {
    if (!(exponent == v.offset_for[k])) {
      v.offset_for[k] = exponent;
      v.offset_factor[k] = std::exp2(exponent);
    }
    return v.offset_factor[k];
  };
  for (size_t k = 0; k < 3; ++k) {
    if (!osc_on_[k] && !modulator_needed_[k]) continue;
    const float offset = 12.0f * rows_[osc_row(k, row::kOscOctave)] +
                         voice_value(v, osc_row(k, row::kOscSemi)) +
                         voice_value(v, osc_row(k, row::kOscFine)) * 0.01f;
    hz[k] = offset == 0.0f ? base_hz : base_hz * factor(k, offset / 12.0f);
  }
  if (rows_[row::kSubOn] > 0.5f || modulator_needed_[3]) hz[3] = base_hz * factor(3, rows_[row::kSubOctave]);
}

// The plain signals that FM and ring warps read, for the sources some oscillator modulates with.
void YorlSynth::voice_modulators(YorlVoice& v, const float (&hz)[4], size_t n) {
  Buses& b = *buses_;
  for (size_t s = 0; s < 4; ++s) {
    if (!modulator_needed_[s]) continue;
    if (s < 3) {
      const Wavetable& t = *osc_table_[s];
      const float pos = std::clamp(voice_value(v, osc_row(s, row::kOscPos)), 0.0f, 1.0f);
      const size_t frame =
          std::min(static_cast<size_t>(std::lround(pos * static_cast<float>(t.frames - 1))), t.frames - 1);
      osc_plain_signal(t, frame, hz[s], rate_, v.osc[s].mod_phase, b.modulator[s], n);
    } else {
      uint32_t phase = v.sub.phase;
      osc_plain_signal(*sub_table_,
                       std::min<size_t>(trunc_unsigned(rows_[row::kSubShape]), sub_table_->frames - 1), hz[3],
                       rate_, phase, b.modulator[3], n);
    }
  }
}

// The oscillators, the sub and the noise, each added into the buses its route names.
void YorlSynth::voice_oscillators(YorlVoice& v, VoiceChunk& chunk, const float (&hz)[4], size_t n) {
  Buses& b = *buses_;
  float(&bus)[4][2][kChunkMax] = chunk.bus;
  for (int k = 0; k < 4; ++k) {
    if (!bus_used_[k]) continue;
    // Only the chunk's frames: clearing the whole bus compiles to a slow string store.
    clear_chunk(bus[k][0], n);
    clear_chunk(bus[k][1], n);
  }
  auto add_route = [&](float route, const GainRamp& g, const float* l, const float* r) {
    const RouteBuses rb = route_buses(route);
    add_ramped(g, l, r, bus[rb.first][0], bus[rb.first][1], n);
    if (rb.second >= 0) add_ramped(g, l, r, bus[rb.second][0], bus[rb.second][1], n);
  };

  for (size_t k = 0; k < 3; ++k) {
    if (!osc_on_[k]) continue;
    OscChunk c;
    c.table = osc_table_[k].get();
    c.hz = hz[k];
    c.rate = rate_;
    c.position = voice_value(v, osc_row(k, row::kOscPos));
    c.unison = static_cast<uint32_t>(
        std::clamp<uint64_t>(trunc_unsigned(rows_[osc_row(k, row::kOscUnison)]), 1, 16));
    c.detune = voice_value(v, osc_row(k, row::kOscDetune));
    c.blend = voice_value(v, osc_row(k, row::kOscBlend));
    c.width = voice_value(v, osc_row(k, row::kOscWidth));
    c.warp = static_cast<uint32_t>(std::min<uint64_t>(trunc_unsigned(rows_[osc_row(k, row::kOscWarp)]), 9));
    c.warp_amount = voice_value(v, osc_row(k, row::kOscWarpAmt));
    const size_t src = std::min<uint64_t>(trunc_unsigned(rows_[osc_row(k, row::kOscWarpSrc)]), 3);
    if (c.warp == kWarpFm || c.warp == kWarpRing) {
      c.modulator = b.modulator[src];
      c.modulator_hz = hz[src];
    }
    OscState& o = v.osc[k];
    osc_render(o, c, b.osc[0], b.osc[1], n);
    const GainRamp g =
        memo_gain_ramp(voice_value(v, osc_row(k, row::kOscLevel)), voice_value(v, osc_row(k, row::kOscPan)),
                       o.fresh != 0, o.prev_gain, v.gain_memo[k]);
    o.fresh = 0;
    add_route(rows_[osc_row(k, row::kOscRoute)], g, b.osc[0], b.osc[1]);
  }

  const bool fresh = v.fresh != 0;
  if (rows_[row::kSubOn] > 0.5f) {
    const SubTable view{sub_table_->samples.data(), static_cast<uint32_t>(sub_table_->frames)};
    sub_render(v.sub, view,
               static_cast<uint32_t>(std::min<uint64_t>(trunc_unsigned(rows_[row::kSubShape]), 3)), hz[3],
               rate_, fresh, b.osc[0], n);
    const GainRamp g = memo_gain_ramp(voice_value(v, row::kSubLevel), voice_value(v, row::kSubPan), fresh,
                                      v.sub.prev_gain, v.gain_memo[3]);
    add_route(rows_[row::kSubRoute], g, b.osc[0], b.osc[0]);
  } else if (modulator_needed_[3]) {
    sub_advance_silent(v.sub, hz[3], rate_, n);
  }
  if (rows_[row::kNoiseOn] > 0.5f) {
    noise_render(
        v.noise, static_cast<uint32_t>(std::min<uint64_t>(trunc_unsigned(rows_[row::kNoiseType]), 3)),
        v.pitch, voice_value(v, row::kNoiseColor), rows_[row::kNoiseWidth], rate_, b.osc[0], b.osc[1], n);
    const GainRamp g = memo_gain_ramp(voice_value(v, row::kNoiseLevel), voice_value(v, row::kNoisePan), fresh,
                                      v.noise.prev_gain, v.gain_memo[4]);
    add_route(rows_[row::kNoiseRoute], g, b.osc[0], b.osc[1]);
  }
}

// The two filters' settings for this chunk, and the balance between them.
void YorlSynth::voice_filter_settings(const YorlVoice& v, VoiceChunk& chunk) const {
  for (size_t f = 0; f < 2; ++f) {
    if (!filter_on_[f]) continue;
    FilterSettings& fs = chunk.filter[f];
    fs.type = static_cast<uint32_t>(std::min<uint64_t>(trunc_unsigned(rows_[filter_row(f, 1)]), 9));
    float cutoff = voice_value(v, filter_row(f, 2));
    const float kt = rows_[filter_row(f, 5)];
    if (kt != 0.0f) cutoff *= std::exp2(kt * (v.pitch - 60.0f) / 12.0f);
    fs.cutoff = cutoff;
    fs.resonance = voice_value(v, filter_row(f, 3));
    fs.drive = voice_value(v, filter_row(f, 4));
    fs.morph = voice_value(v, filter_row(f, 6));
    fs.mix = voice_value(v, filter_row(f, 7));
  }
  chunk.balance = voice_value(v, row::kFilterBalance);
}

void YorlSynth::voice_sources_stage(YorlVoice& v, VoiceChunk& chunk, size_t n, float ms) {
  voice_modulation(v, chunk, ms);
  float hz[4] = {};
  voice_pitches(v, ms, hz);
  voice_modulators(v, hz, n);
  voice_oscillators(v, chunk, hz, n);
  voice_filter_settings(v, chunk);
}

// Filter `f` of every listed voice, in banks of the same type.
void YorlSynth::filter_stage(size_t f, size_t count, size_t n) {
  MultimodeFilter* filters[kYorlVoices];
  FilterSettings settings[kYorlVoices];
  float* left[kYorlVoices];
  float* right[kYorlVoices];
  for (size_t i = 0; i < count; ++i) {
    VoiceChunk& c = chunks_[i];
    filters[i] = &voices_[c.voice].filter[f];
    settings[i] = c.filter[f];
    left[i] = c.bus[f][0];
    right[i] = c.bus[f][1];
  }
  multimode_filter_process_bank(std::span(filters, count), std::span(settings, count), std::span(left, count),
                                std::span(right, count), n);
}

void YorlSynth::voice_amp_stage(YorlVoice& v, VoiceChunk& chunk, size_t n, float ms, float* out_l,
                                float* out_r) {
  Buses& b = *buses_;
  float* b0l = chunk.bus[0][0];
  float* b0r = chunk.bus[0][1];
  float* b1l = chunk.bus[bus1_is_bus0_ ? 0 : 1][0];
  float* b1r = chunk.bus[bus1_is_bus0_ ? 0 : 1][1];
  const float bal = chunk.balance;
  float A, B;
  if (serial_routing_) {
    A = filter_on_[1] ? std::max(1.0f - 2.0f * bal, 0.0f) : 0.0f;
    B = filter_on_[1] ? std::min(2.0f * bal, 1.0f) : 1.0f;
  } else {
    A = std::min(2.0f * (1.0f - bal), 1.0f);
    B = std::min(2.0f * bal, 1.0f);
  }
  if (v.state == kVoiceStolen)
    v.steal_fade = std::max(v.steal_fade - 0.25f * ms, 0.0f);
  else if (v.steal_fade < 1.0f)  // re-targeted while fading out: back up at the same pace, no step
    v.steal_fade = std::min(v.steal_fade + 0.25f * ms, 1.0f);
  const float va = rows_[row::kVelocityAmp];
  const float G = (va * v.velocity * v.velocity + (1.0f - va)) * chunk.env1 * v.steal_fade * 0.4f;
  const float g0 = v.fresh != 0 ? 0.0f : v.prev_amp;
  const float dg = (G - g0) / static_cast<float>(n);
  // An unused direct bus is not cleared, and holds what it last carried (a source switched off or
  // routed away looped its last chunk as a buzz on every later note): read as silence then.
  alignas(16) static constexpr float kSilence[kChunkMax] = {};
  const float* dl = bus_used_[2] ? chunk.bus[2][0] : kSilence;
  const float* dr = bus_used_[2] ? chunk.bus[2][1] : kSilence;
  // The mix with the parts that can carry sound; an unrouted direct bus and a zero filter-1 share are
  // left out (adding their zeros would change nothing).
  // Four frames at a time, each lane doing the scalar steps in the scalar order; then the rest.
  using lanes::F4;
  const size_t n4 = n & ~size_t{3};
  auto ramp = [&](size_t j) {
    const auto base = static_cast<float>(j);
    return g0 + F4{base + 1.0f, base + 2.0f, base + 3.0f, base + 4.0f} * dg;
  };
  if (A == 0.0f && !bus_used_[2]) {
    for (size_t j = 0; j < n4; j += 4) {
      const F4 g = ramp(j);
      lanes::store(out_l + j, lanes::load(out_l + j) + (lanes::load(b1l + j) * B) * g);
      lanes::store(out_r + j, lanes::load(out_r + j) + (lanes::load(b1r + j) * B) * g);
    }
    for (size_t j = n4; j < n; ++j) {
      const float g = g0 + static_cast<float>(j + 1) * dg;
      out_l[j] += (b1l[j] * B) * g;
      out_r[j] += (b1r[j] * B) * g;
    }
  } else {
    for (size_t j = 0; j < n4; j += 4) {
      const F4 g = ramp(j);
      const F4 l = lanes::load(b0l + j) * A + lanes::load(b1l + j) * B + lanes::load(dl + j);
      const F4 r = lanes::load(b0r + j) * A + lanes::load(b1r + j) * B + lanes::load(dr + j);
      lanes::store(out_l + j, lanes::load(out_l + j) + l * g);
      lanes::store(out_r + j, lanes::load(out_r + j) + r * g);
    }
    for (size_t j = n4; j < n; ++j) {
      const float g = g0 + static_cast<float>(j + 1) * dg;
      out_l[j] += (b0l[j] * A + b1l[j] * B + dl[j]) * g;
      out_r[j] += (b0r[j] * A + b1r[j] * B + dr[j]) * g;
    }
  }
  if (bus_used_[3]) {
    for (size_t j = 0; j < n; ++j) {
      const float g = g0 + static_cast<float>(j + 1) * dg;
      b.dry[0][j] += chunk.bus[3][0][j] * g;
      b.dry[1][j] += chunk.bus[3][1][j] * g;
    }
  }
  v.prev_amp = G;
  v.fresh = 0;

  const size_t sustain_row = env_row(0, 3);
  const EnvState& amp = v.env[0];
  if (G == 0.0f && amp.stage == kEnvSustain && live_[sustain_row] == 0.0f && v.mods.sum[sustain_row] == 0.0f)
    voice_free(v);
  else if (amp.stage == kEnvIdle)
    voice_free(v);
  else if (v.state == kVoiceStolen && v.steal_fade <= 0.0f)
    voice_free(v);
}

void YorlSynth::chunk_facts() {
  // The chunk's fixed facts: which oscillators and filters run, which buses anything reaches.
  for (size_t k = 0; k < 3; ++k) osc_on_[k] = rows_[osc_row(k, row::kOscOn)] >= 0.5f;
  for (size_t f = 0; f < 2; ++f) {
    const bool on = rows_[filter_row(f, 0)] > 0.5f;
    // A filter coming back on starts empty, not from what it held when it went off.
    if (on && !filter_on_[f])
      for (YorlVoice& v : voices_)
        if (v.state != kVoiceFree) multimode_filter_reset(v.filter[f]);
    filter_on_[f] = on;
  }
  serial_routing_ = rows_[row::kRouting] < 0.5f;
  // Bus 0 always runs, bus 1 unless it would only copy bus 0 (the filters and the serial sum read them);
  // direct and dry only when some source that is on is routed there.
  bus_used_[0] = bus_used_[1] = true;
  bus_used_[2] = bus_used_[3] = false;
  auto mark = [this](bool on, float route) {
    if (!on) return;
    const int first = route_buses(route).first;
    if (first >= 2) bus_used_[first] = true;
  };
  bool feeds_bus1 = false;
  auto mark_bus1 = [&feeds_bus1](bool on, float route) {
    const RouteBuses rb = route_buses(route);
    feeds_bus1 = feeds_bus1 || (on && (rb.first == 1 || rb.second == 1));
  };
  for (size_t k = 0; k < 3; ++k) {
    mark(osc_on_[k], rows_[osc_row(k, row::kOscRoute)]);
    mark_bus1(osc_on_[k], rows_[osc_row(k, row::kOscRoute)]);
  }
  mark(rows_[row::kSubOn] > 0.5f, rows_[row::kSubRoute]);
  mark_bus1(rows_[row::kSubOn] > 0.5f, rows_[row::kSubRoute]);
  mark(rows_[row::kNoiseOn] > 0.5f, rows_[row::kNoiseRoute]);
  mark_bus1(rows_[row::kNoiseOn] > 0.5f, rows_[row::kNoiseRoute]);
  // Serial with filter 2 off and nothing routed to it: bus 1 would be bus 0 added to zeros, so the mix
  // reads bus 0 itself (the sum differs only in the sign of a zero, which adding to the output drops).
  bus1_is_bus0_ = serial_routing_ && !filter_on_[1] && !feeds_bus1;
  bus_used_[1] = !bus1_is_bus0_;
}

void YorlSynth::render_voices(size_t n, float ms, float* out_l, float* out_r) {
  size_t count = 0;
  for (size_t i = 0; i < voices_.size(); ++i) {
    if (voices_[i].state == kVoiceFree) continue;
    chunks_[count].voice = i;
    voice_sources_stage(voices_[i], chunks_[count], n, ms);
    ++count;
  }
  if (filter_on_[0]) filter_stage(0, count, n);
  if (serial_routing_ && !bus1_is_bus0_) {
    for (size_t i = 0; i < count; ++i) {
      VoiceChunk& c = chunks_[i];
      // The buses hold kChunkMax frames: whole runs of four stay inside them.
      for (size_t j = 0; j < n; j += 4)
        for (size_t side = 0; side < 2; ++side)
          lanes::store(c.bus[1][side] + j, lanes::load(c.bus[1][side] + j) + lanes::load(c.bus[0][side] + j));
    }
  }
  if (filter_on_[1]) filter_stage(1, count, n);
  for (size_t i = 0; i < count; ++i)
    voice_amp_stage(voices_[chunks_[i].voice], chunks_[i], n, ms, out_l, out_r);
}

std::unique_ptr<Device> make_yorl_device() { return std::make_unique<YorlSynth>(); }

}  // namespace vq
