// The Halvin device: parameters, state, the lock-free pick-up of a published instrument and the block
// path (events, voices, tone tilt, level, panel values).
#include "engine/halvin/sampled_device.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/levels.h"
#include "engine/halvin/instrument_library.h"

namespace vq {

namespace {

// The longest stretch that process() mixes and sends through output_stage() in one go: a block of
// 10000 frames runs as 4096, 4096 and 1808. Level and tone ramps span one stretch, so a changed
// value is fully reached by the end of the first.
constexpr size_t kSplit = 4096;

// A name's position here is the index by which bound_, set_values() and set_param() address the
// value, so reordering the names changes what an index from outside means.
constexpr std::array<std::string_view, kSampledParamCount> kRows = {
    "level_db",   "tone",     "release_ms", "legato",      "slide_ms",     "release_noise",
    "fret_noise", "humanize", "vel_curve",  "string_lock", "chan_strings", "blend",
};  // the catalog row, in order
// Being consteval, the name lookups below happen while compiling and leave no string search for
// the audio thread.
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

constexpr size_t kLevelDb = row("level_db"), kTone = row("tone"), kReleaseMs = row("release_ms"),
                 kLegato = row("legato"), kSlideMs = row("slide_ms"), kReleaseNoise = row("release_noise"),
                 kFretNoise = row("fret_noise"), kHumanize = row("humanize"), kVelCurve = row("vel_curve"),
                 kStringLock = row("string_lock"), kChanStrings = row("chan_strings"), kBlend = row("blend");

// The largest of std::max(|l|, |r|) over the frames, from 0, as the scalar running std::max gives it (a
// frame whose left is NaN counts for nothing, one whose right is NaN counts its left), four frames at a
// time.
float stereo_peak(const float* left, const float* right, size_t n) {
  using lanes::F4;
  F4 m = lanes::splat(0.0f);
  size_t i = 0;
  // std::max(a, b) is a < b ? b : a, the lanes' max(b, a).
  for (; i + 4 <= n; i += 4)
    m = lanes::max(lanes::max(lanes::abs(lanes::load(right + i)), lanes::abs(lanes::load(left + i))), m);
  // Folds the four lanes into one value, then takes the up to three frames the lanes left over:
  // with n = 10 two rounds cover frames 0 to 7 and the last loop takes 8 and 9.
  float peak = 0.0f;
  for (int k = 0; k < 4; ++k) peak = std::max(peak, m[k]);
  for (; i < n; ++i) peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
  return peak;
}

}  // namespace

// A map names only what changes: a row it lacks keeps its value.
SampledDevice::SampledDevice()
    : target_(std::make_shared<LoadTarget>()),
      tap_(Tap::make(1, 128)),
      bound_("sampled", kRows, ParamPolicy::Clamped) {
  // running_ is still false here, so this also puts the level, tone and blend straight at their
  // defaults.
  recompute();
}

SampledDevice::~SampledDevice() = default;

void SampledDevice::recompute() {
  settings_.legato = value(kLegato) > 0.5f;
  settings_.string_lock = static_cast<uint8_t>(std::clamp(std::lround(value(kStringLock)), 0L, 8L));
  settings_.chan_strings = value(kChanStrings) > 0.5f;
  settings_.release_ms = value(kReleaseMs);
  settings_.slide_ms = value(kSlideMs);
  settings_.release_noise = value(kReleaseNoise);
  settings_.fret_noise = value(kFretNoise);
  settings_.humanize = value(kHumanize);
  settings_.vel_curve = value(kVelCurve);
  // Before the first process() nothing sounds, so the smoothed values may jump. Afterwards they
  // are left alone here, and output_stage() moves them from where they are; jumping in mid-note
  // would click.
  if (!running_) {
    level_gain_ = db_to_gain_pow(value(kLevelDb));
    tone_ = value(kTone);
    blend_ = value(kBlend);
  }
}

void SampledDevice::set_params(const ParamMap& params) {
  bound_.read_named(params);
  recompute();
}

bool SampledDevice::set_values(std::span<const double> values) {
  bound_.assign(values);
  recompute();
  return true;
}

bool SampledDevice::set_param(uint64_t index, double value) {
  // A refused index has changed nothing, so the settings stay as they are.
  if (!bound_.set(index, value)) return false;
  recompute();
  return true;
}

// Notes the rate and key the load is started for, so that load_state() can tell later whether it
// still fits. Without a folder the key is 0 and the job is started all the same.
void SampledDevice::start_load() {
  load_rate_ = sample_rate_;
  load_key_ = folder_ ? instrument_load_key(*folder_, load_rate_) : 0;
  instrument_start_load(target_, folder_, load_rate_, offline_);
}

void SampledDevice::set_sample_rate(float rate, uint32_t) {
  // Drops the instruments that retire() parked. This and load_state() are the two places that
  // empty the slots, which makes room for later retirements.
  for (auto& p : parked_) p.reset();
  const float old = sample_rate_;
  sample_rate_ = rate;
  pool_.sample_rate = rate;
  // Coefficient of the one-pole low pass in output_stage(). Working it out from the rate keeps the
  // split at the same frequency: at 48000 it is 1 - exp(-0.0916), about 0.088.
  release_coef_ = 1.0f - std::exp(-4398.23f / sample_rate_);
  meter_clock_.set_every(meter_decimation(rate));  // the first call publishes
  tap_->set_sample_rate(rate);
  tap_->set_meter_rate(0.0f);
  // sample_rate_ must already hold the new rate, since start_load() reads it. A change of half a
  // hertz or less keeps the instrument as it is.
  if (std::fabs(rate - old) > 0.5f && folder_) start_load();
}

void SampledDevice::load_state(const std::optional<std::string>& text) {
  for (auto& p : parked_) p.reset();
  // Giving the same text again leaves a fitting instrument untouched. When the last text resolved
  // to no folder, folder_ is empty and the lookup below runs again, so an instrument installed
  // since then is found.
  if (text == state_text_ && folder_ && instrument_load_key(*folder_, sample_rate_) == load_key_) return;
  state_text_ = text;
  const SampledState state = sampled_state_read(text);
  // Hash 0 means that no articulation was asked for; articulation_select() then stays with the
  // first playable one.
  articulation_hash_ = state.articulation ? articulation_hash_of(*state.articulation) : 0;
  // Applied at once for the case where the folder stays and no load follows. When a new instrument
  // does arrive, pick_up() selects again on it.
  articulation_select();
  const auto resolved = instrument_resolve(state);
  if (!resolved) {
    folder_.reset();
    start_load();
    return;
  }
  // The same folder keeps its instrument only while its load key (rate and manifest time) is unchanged.
  if (folder_ && same_folder(*folder_, *resolved) &&
      instrument_load_key(*resolved, sample_rate_) == load_key_)
    return;
  folder_ = *resolved;
  start_load();
}

void SampledDevice::set_offline(bool offline) {
  offline_ = offline;
  // An offline render cannot pick the instrument up some blocks later as live playing does, so the
  // load already under way is waited for here; later loads get the flag through start_load().
  if (offline) load_wait(*target_);
}

// Sets articulation_ from the stored hash. The playable list holds indexes into articulations; its
// first entry is the fallback, so a hash that matches nothing still leaves a playable choice, and
// an empty list gives 0.
void SampledDevice::articulation_select() {
  if (!playing_) return;
  const auto& list = playing_->playable;
  const size_t first = list.empty() ? 0 : list.front();
  articulation_ = first;
  if (articulation_hash_ == 0) return;
  // Every id before any name, as the command picked it: one articulation's name may be another's id.
  for (size_t i : list) {
    if (playing_->articulations[i].id_hash == articulation_hash_) {
      articulation_ = i;
      return;
    }
  }
  for (size_t i : list) {
    if (playing_->articulations[i].name_hash == articulation_hash_) {
      articulation_ = i;
      return;
    }
  }
}

// Takes over an instrument the audio thread is done with. If this is the last reference, dropping
// it here would free the sample memory on the audio thread, so it is moved into an empty slot.
void SampledDevice::retire(InstrumentPtr old) {
  if (!old || old.use_count() > 1) return;  // someone else frees it
  for (auto& slot : parked_) {
    if (!slot) {
      slot = std::move(old);
      return;
    }
  }
}

// Runs at the start of a block. The store counter is compared first, so a block with nothing new
// never touches the shared pointer.
void SampledDevice::pick_up() {
  const uint64_t stores = target_->instrument.stores();
  if (stores == instrument_stores_seen_) return;  // nothing published since the last look
  instrument_stores_seen_ = stores;
  InstrumentPtr now = target_->instrument.load();
  if (now.get() == playing_.get()) return;  // `playing_` still holds it, so this drop frees nothing
  const float rate = pool_.sample_rate;
  for (SampledVoice& v : pool_.voices) {
    if (!v.active) continue;
    // Only two generations are kept. A voice already retired plays from previous_, which is about
    // to be let go, so it stops at once; the others fade over 12 ms from the instrument that
    // becomes previous_.
    if (v.retired && previous_) {
      v.active = false;
      v.level = 0.0f;
      continue;
    }
    v.retired = true;
    voice_fade(v, rate, 12.0f);
    v.held = false;
  }
  // The moves go from oldest to newest so that no pointer is overwritten while it still holds an
  // instrument. The voices using the oldest one were stopped above.
  InstrumentPtr old_previous = std::move(previous_);
  previous_ = std::move(playing_);
  playing_ = std::move(now);
  retire(std::move(old_previous));
  // The round-robin counters and the profiles' note state belong to the replaced instrument, so
  // both start afresh.
  pool_.rr_counters.fill(0);
  generic_.reset();
  fretted_.reset();
  profile_index_ = playing_ && playing_->string_count > 0 ? 1 : 0;
  // An index from the old instrument means nothing in the new one, so the choice is worked out
  // again from the hash.
  articulation_select();
}

void SampledDevice::reset() {
  // The voices are cleared before previous_ is given up, because retired voices render from it.
  for (SampledVoice& v : pool_.voices) v = SampledVoice{};
  generic_.reset();
  fretted_.reset();
  retire(std::move(previous_));
  previous_.reset();
  tilt_state_ = {};
  level_gain_ = db_to_gain_pow(value(kLevelDb));
}

void SampledDevice::settle() {
  level_gain_ = db_to_gain_pow(value(kLevelDb));
  tone_ = value(kTone);
  blend_ = value(kBlend);
}

void SampledDevice::render(float* left, float* right, size_t frames) {
  if (frames == 0 || !voices_live_) return;
  // Gains of the two outputs on an equal-power curve: blend 0 gives 1 and 0, blend 0.5 about 0.707
  // each, blend 1 gives 0 and 1, so the squares add up to 1. An instrument with one output keeps 1
  // and 0.
  float pg0 = 1.0f, pg1 = 0.0f;
  if (playing_ && playing_->output_count > 1) {
    pg0 = std::cos(blend_ * 1.5707964f);
    pg1 = std::sin(blend_ * 1.5707964f);
  }
  float qg0 = 1.0f, qg1 = 0.0f;
  if (previous_ && previous_->output_count > 1 && playing_) {
    qg0 = pg0;
    qg1 = pg1;
  }
  bool live = false;
  for (size_t i = 0; i < kSampledVoices; ++i) {
    SampledVoice& v = pool_.voices[i];
    if (!v.active) continue;
    live = true;
    const LoadedInstrument* inst = v.retired ? previous_.get() : playing_.get();
    // With its instrument gone a voice has no samples to read, so it ends here.
    if (inst == nullptr) {
      v.active = false;
      v.level = 0.0f;
    } else if (v.retired) {
      voice_render(pool_, i, inst->articulations, qg0, qg1, left, right, frames);
    } else {
      voice_render(pool_, i, inst->articulations, pg0, pg1, left, right, frames);
    }
    note_levels_touched_ = true;
    // Keeps the highest level per note until process() publishes and clears them. The mask keeps
    // the index inside the 128 entries.
    float& level = note_levels_[v.note & 127];
    if (!std::isnan(v.level)) level = std::max(level, v.level);
  }
  // live tells whether a voice was active when this call began, so a voice that ends during the
  // call costs one more scan; the call that finds none switches the scans off.
  voices_live_ = live;
}

// Bend and the three channel-wide controllers act on the pool and work without an instrument; what
// follows them needs one and goes to the current profile.
void SampledDevice::handle_event(const BlockEvent& e) {
  const uint8_t type = e.status & 0xF0;
  const uint8_t channel = e.status & 0x0F;
  const float rate = pool_.sample_rate;
  if (type == 0xE0) {
    // A 14-bit value with data2 as the upper seven bits: 64 and 0 give 8192 - 8192 = 0, the
    // centre. The full range is two semitones either way, so the lowest value gives a ratio of
    // 2^(-2/12), about 0.891.
    const int value = (e.data2 & 0x7F) * 128 + (e.data1 & 0x7F) - 8192;
    pool_.bend_ratio = std::exp2(value * 2.0 / 8192.0 / 12.0);
    return;
  }
  if (type == 0xB0 && e.data1 == 121) {  // reset all controllers: the bend back at the centre
    pool_.bend_ratio = 1.0;
    return;
  }
  // All sound off: active voices fade within 5 ms, one-shots included. The profiles are reset too,
  // or they would go on counting stopped notes as held.
  if (type == 0xB0 && e.data1 == 120) {
    for (SampledVoice& v : pool_.voices) {
      if (!v.active) continue;
      voice_fade(v, rate, 5.0f);
      v.held = false;
    }
    generic_.reset();
    fretted_.reset();
    return;
  }
  // All notes off is gentler: voices take their normal release of at least 1 ms, those already
  // releasing keep the one they have, and one-shots ring out.
  if (type == 0xB0 && e.data1 == 123) {
    const float r = std::max(settings_.release_ms, 1.0f);
    for (SampledVoice& v : pool_.voices) {
      if (!v.active) continue;
      v.held = false;
      if (!v.releasing && !kind_is_one_shot(v.kind)) voice_release(v, rate, r);
    }
    generic_.reset();
    fretted_.reset();
    return;
  }
  if (!playing_) return;
  // In MIDI a note-on with velocity 0 is a note-off.
  const bool note_on = type == 0x90 && e.data2 > 0;
  const bool note_off = type == 0x80 || (type == 0x90 && e.data2 == 0);
  const uint8_t key = e.data1 & 0x7F;
  // Entries below 0x8000 are articulation indexes; higher ones mark ordinary keys. The key's
  // note-off is swallowed as well, so the profile gets no release for a note it never saw start.
  if ((note_on || note_off) && playing_->keyswitch_table[key] < 0x8000) {
    if (note_on) articulation_ = playing_->keyswitch_table[key];
    return;
  }
  PlayProfile& profile = profile_index_ == 1 ? static_cast<PlayProfile&>(fretted_) : generic_;
  const InstrumentPtr& inst = playing_;
  PlayContext ctx{*inst, pool_, settings_, rng_, articulation_, sample_clock_};
  if (note_on) {
    profile.note_on(ctx, channel, key, e.data2 & 0x7F);
  } else if (note_off) {
    profile.note_off(ctx, channel, key);
  } else if (type == 0xB0) {
    profile.control_change(ctx, channel, e.data1, e.data2);
  }
}

void SampledDevice::output_stage(float* left, float* right, size_t c, float a) {
  const float level_db = value(kLevelDb);
  // Compared as bits: the NaN it starts with differs from any number, and a level that is itself
  // NaN still counts as unchanged the next time.
  if (std::bit_cast<uint32_t>(level_db) != std::bit_cast<uint32_t>(level_db_seen_)) {
    level_db_seen_ = level_db;
    level_target_ = db_to_gain_pow(level_db);
  }
  const float g = level_target_;
  const float t = value(kTone);
  // Both ends of the ramp count, so a tone going back to 0 is still filtered until it gets there.
  const bool tilt = std::fabs(tone_) > 1e-4f || std::fabs(t) > 1e-4f;
  float peak = 0.0f;
  float low_l = tilt_state_[0], low_r = tilt_state_[1];
  if (tilt) {
    // Counting from 1 makes the last frame land on the target: with c = 4 the fractions are 0.25,
    // 0.5, 0.75 and 1, and the next stretch goes on without a step.
    for (size_t j = 1; j <= c; ++j) {
      const float f = static_cast<float>(j) / static_cast<float>(c);
      float xl = left[j - 1], xr = right[j - 1];
      const float tt = tone_ + (t - tone_) * f;
      // The lows get the reciprocal of the highs' gain: tone 1 lifts the highs by 6 dB and lowers
      // the lows by 6 dB.
      const float hi_gain = db_to_gain_pow(6.0f * tt);
      const float lo_gain = 1.0f / hi_gain;
      // The low pass gives the lows and the remainder is the highs. The tiny constant keeps the
      // state from decaying into denormal numbers, which are slow to compute with.
      low_l = low_l + (xl - low_l) * a + 1e-20f;
      low_r = low_r + (xr - low_r) * a + 1e-20f;
      xl = (xl - low_l) * hi_gain + low_l * lo_gain;
      xr = (xr - low_r) * hi_gain + low_r * lo_gain;
      const float gain = level_gain_ + (g - level_gain_) * f;
      xl *= gain;
      xr *= gain;
      left[j - 1] = xl;
      right[j - 1] = xr;
      peak = std::max(peak, std::max(std::fabs(xl), std::fabs(xr)));
    }
  } else {
    // An infinite gain has to take the ramp, where infinity minus infinity gives NaN; the short
    // cut would give another result.
    if (g == level_gain_ && std::isfinite(g)) {
      // At rest every step of the ramp adds +0: the gain without the division a frame.
      const float gain = level_gain_ + 0.0f;
      for (size_t j = 0; j < c; ++j) {
        left[j] *= gain;
        right[j] *= gain;
      }
    } else {
      for (size_t j = 1; j <= c; ++j) {
        const float gain = level_gain_ + (g - level_gain_) * (static_cast<float>(j) / static_cast<float>(c));
        left[j - 1] *= gain;
        right[j - 1] *= gain;
      }
    }
    peak = stereo_peak(left, right, c);
  }
  // With the tilt off the filter state is cleared, so a later tilt doesn't start from old audio.
  tilt_state_ = tilt ? std::array<float, 2>{low_l, low_r} : std::array<float, 2>{0.0f, 0.0f};
  tone_ = t;
  level_gain_ = g;
  // Moves the blend a share of the remaining way: at 48000 the divisor is 1440 frames, so a
  // stretch of 480 covers a third of it. The cap at 1 stops a long stretch from overshooting.
  blend_ += std::min(static_cast<float>(c) / (0.03f * sample_rate_), 1.0f) * (value(kBlend) - blend_);
  tap_->set_slot(3, std::max(tap_->slot(3), peak));
}

void SampledDevice::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  // From here on recompute() leaves level, tone and blend to the ramps.
  running_ = true;
  const size_t n = std::min(left.size(), right.size());
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  // Done once, before any event, so one instrument serves the whole block.
  pick_up();
  if (n == 0) return;  // an empty block publishes nothing
  const float a = release_coef_;
  const auto events = ctx.events;
  size_t ei = 0;
  for (size_t d = 0; d < n; d += kSplit) {
    const size_t c = std::min(kSplit, n - d);
    const bool last = d + c >= n;
    size_t rendered = 0;
    while (ei < events.size()) {
      const BlockEvent& e = events[ei];
      // An event from before this stretch counts as its first frame. One at or past the end waits
      // for the next stretch, or in the last one is clamped to the end, so none is dropped. With
      // 5000 frames, offset 4500 waits through the first 4096 and lands on frame 404.
      size_t frame = e.offset > d ? e.offset - d : 0;
      if (frame >= c && !last) break;
      frame = std::min(frame, c);
      // Renders up to the event so that it takes effect on its own frame. The inner min makes the
      // length 0 when events share a frame or come out of order, where the unsigned subtraction
      // would wrap.
      render(left.data() + d + rendered, right.data() + d + rendered, frame - std::min(frame, rendered));
      rendered = std::max(rendered, frame);
      sample_clock_ = played_frames_ + d + frame;
      // The highest serial before the event; voices above it afterwards are the ones the event
      // started.
      uint64_t newest = 0;
      for (const SampledVoice& v : pool_.voices) newest = std::max(newest, v.serial);
      handle_event(e);
      voices_live_ = true;  // the event may have started a voice
      ++ei;
      const SampledVoice* fresh = nullptr;
      for (const SampledVoice& v : pool_.voices) {
        if (v.active && v.key != kNoKey && v.serial > newest &&
            (fresh == nullptr || v.serial >= fresh->serial))
          fresh = &v;
      }
      if (fresh != nullptr) {
        tap_->set_slot(24, fresh->articulation);
        tap_->set_slot(25, fresh->zone);
        tap_->set_slot(26, fresh->layer_a);
        tap_->set_slot(27, fresh->rr_a);
        // Changes with each new note, so a panel can tell two identical notes apart. Values below
        // a million are exact in a float.
        note_counter_ = (note_counter_ + 1) % 1000000;
        tap_->set_slot(28, static_cast<float>(note_counter_));
      }
      // Slot 4: where the fretting hand is (it moves on fretted notes and legato moves, not on open strings).
      if (playing_ && profile_index_ == 1) tap_->set_slot(4, fretted_.hand_fret());
    }
    // The frames after the last event, or the whole stretch when it had none.
    render(left.data() + d + rendered, right.data() + d + rendered, c - std::min(c, rendered));
    output_stage(left.data() + d, right.data() + d, c, a);
  }
  played_frames_ += n;
  sample_clock_ = played_frames_;
  // The notes' peaks since the last look go out at the meters' rate: small blocks would otherwise pay
  // for 128 values a call that no panel frame sees.
  if (meter_clock_.due(n)) {
    tap_ring_push_block(tap_->ring(0), note_levels_);
    if (note_levels_touched_) {
      note_levels_.fill(0.0f);
      note_levels_touched_ = false;
    }
    // The strings' frets and levels, the voice count and the articulation are read-outs too.
    Tap& shown = *tap_;  // once: the slots' stores could alias the pointer
    std::array<float, 8> string_level{}, string_fret{};
    float active = 0.0f;
    if (playing_ && voices_live_) {
      for (const SampledVoice& v : pool_.voices) {
        if (!v.active) continue;
        active += 1.0f;
        if (v.retired || v.key == kNoKey || v.string >= playing_->string_count || v.string >= 8) continue;
        // Shows the loudest voice of the string that isn't fading. Fret 0 stands for a silent
        // string, so real frets are shifted by one: note 43 on a string open at 40 shows 4, the
        // open string 1. The floor of 1e-6 keeps a sounding string above zero.
        if (v.level >= string_level[v.string] && v.fade_level >= 1.0f) {
          string_level[v.string] = std::max(v.level, 1e-6f);
          string_fret[v.string] =
              static_cast<float>(std::max(v.note - playing_->open_notes[v.string], 0) + 1);
        }
      }
    }
    for (int s = 0; s < 8; ++s) {
      shown.set_slot(8 + s, string_fret[s]);
      shown.set_slot(16 + s, string_level[s]);
    }
    shown.set_slot(1, active);
    shown.set_slot(2, static_cast<float>(articulation_));
  }
  // Slot 0 is 1 when the wanted instrument is playing, 0.5 while it is wanted but not here yet,
  // and 0 when none is wanted. Relaxed order is enough, since only the number itself is used.
  const uint64_t wanted = target_->wanted_key.load(std::memory_order_relaxed);
  float load = 0.0f;
  if (playing_ && playing_->load_key == wanted && wanted != 0)
    load = 1.0f;
  else if (wanted != 0)
    load = 0.5f;
  tap_->set_slot(0, load);
}

std::unique_ptr<Device> make_sampled_device() { return std::make_unique<SampledDevice>(); }

}  // namespace vq
