// The Moravel device: event handling, voicing and glide, the step clock, the voice at four times the
// rate, the echo, the spring and the output stage, in that order.
//
// [SECTION] Rows and helpers
// [SECTION] Construction and parameters
// [SECTION] Keys and pitches
// [SECTION] Step clock
// [SECTION] Process
// [SECTION] Voice helpers
// [SECTION] Render pass
// [SECTION] Controls and sources
// [SECTION] Ladder
// [SECTION] Decimation, effects and output
#include "engine/moravel/moravel_device.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/flush_denormals.h"
#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/load_meter.h"
#include "engine/dsp/common/waveshapes.h"

namespace vq {

// [SECTION] Rows and helpers

namespace {

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

using namespace moravel_rows;

// The smoothed values, in this order.
enum Smooth : size_t {
  sCutoff,
  sResonance,
  sMix1,
  sMix2,
  sMix3,
  sMixSub,
  sMixNoise,
  sFeedback,
  sDrive,
  sOutDrive,
  sShape1,
  sShape2,
  sShape3,
  sGain,
  sEnvAmount,
  sEchoMix,
  sDelayFeedback,
  sSpringMix,
  sBassComp,
};

constexpr double kPi = 3.14159265358979323846;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kC4 = 261.6256f;
constexpr float kEchoDcHz = 1.0f;  // the echo repeat's offset blocker: far below the repeat's 90 Hz low cut

// Beats of the step rates 1/4, 1/8d, 1/8, 1/8t, 1/16, 1/16t, 1/32.
constexpr double kStepBeats[7] = {1.0, 0.75, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125};
// Beats of the sync choices 1..13 (4/1 .. 1/32); index 0 is "off".
constexpr double kSyncBeats[14] = {0.0,       16.0, 8.0, 4.0,       2.0,  1.5,       1.0,
                                   2.0 / 3.0, 0.75, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125};

constexpr double kStepSlack = 8.0;  // samples a step may fall behind a re-placed grid and still play
// A host reports the song position in whole samples, rounded: a step up to half a sample before it is
// the step that falls on it (a bar line at 140 bpm lies at 82285.7 and is reported as 82286).
constexpr double kRoundSlack = 0.5;

constexpr float kTrack[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};

int as_int(float v) { return static_cast<int>(v); }

// Sample times as whole numbers; a host's absurd song position saturates instead of overflowing.
int64_t whole_time(double t) {
  constexpr double kLimit = 9.0e18;
  if (!(t > -kLimit)) return static_cast<int64_t>(-kLimit);
  if (!(t < kLimit)) return static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(t);
}

double sync_beats(float index) {
  const int i = std::clamp(as_int(index), 0, 13);
  return kSyncBeats[i];
}

// A bound value as the patch holds it: discrete rows take whole numbers.
float patch_value(size_t row, double value) {
  if (moravel_param_kind(row) != MoravelParamKind::Continuous) value = std::round(value);
  return static_cast<float>(value);
}

}  // namespace

bool MoravelKeyList::contains(uint8_t note) const {
  for (uint8_t i = 0; i < count; ++i) {
    if (keys[i].note == note) return true;
  }
  return false;
}

bool MoravelKeyList::remove(uint8_t note) {
  for (uint8_t i = 0; i < count; ++i) {
    if (keys[i].note != note) continue;
    for (uint8_t j = i; j + 1 < count; ++j) keys[j] = keys[j + 1];
    --count;
    return true;
  }
  return false;
}

void Moravel::Glide::step() {
  if (exponential) {
    // Onto the target once within 0.0001; a step that no longer moves the value is only a last guard.
    const double next = target + (value - target) * coeff;
    value = std::fabs(next - target) < 0.0001 || next == value ? target : next;
    present = static_cast<float>(value);
    return;
  }
  if (remaining > 1) {
    --remaining;
    present = target + (start - target) * static_cast<float>(remaining) / static_cast<float>(total);
  } else {
    present = target;
    remaining = 0;
  }
}

// [SECTION] Construction and parameters

Moravel::Moravel()
    : MeteredDevice(0, 1),
      bound_(moravel_param_table(), ParamPolicy::ClampedOrDefault),
      pass_cache_(make_pass_cache()) {
  for (size_t i = 0; i < kMoravelParamCount; ++i) patch_[i] = patch_value(i, bound_[i]);
  const uint32_t drift_seeds[4] = {11, 23, 37, 53};
  for (size_t i = 0; i < 4; ++i) drift_[i].random = drift_seeds[i];
  lfo_[0].random_state = 7;
  lfo_[1].random_state = 19;
  moravel_dsp_init(stage_a_);
  moravel_dsp_init(stage_b_);
  load_step_settings();
  clock_.was_active = false;
  clock_.last_latch = false;
}

void Moravel::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  if (!(rate > 0.0f)) return;
  rate_ = rate;
  pass_stale_ = true;
  echo_.assign(static_cast<size_t>(std::floor(2.2 * rate)) + 8, 0.0f);
  constexpr double kAllpass[6] = {0.0031, 0.0047, 0.0063, 0.0089, 0.0113, 0.0139};
  for (size_t i = 0; i < 6; ++i) {
    size_t len = static_cast<size_t>(std::floor(kAllpass[i] * rate));
    if (len < 3) len = 2;
    allpass_[i].assign(len, 0.0f);
  }
  spring_a_.assign(std::max<size_t>(static_cast<size_t>(std::floor(0.0373 * rate)), 1), 0.0f);
  spring_b_.assign(std::max<size_t>(static_cast<size_t>(std::floor(0.0439 * rate)), 1), 0.0f);
  prepare_meters(rate);
  reset();
}

void Moravel::set_params(const ParamMap& params) {
  bound_.read(params);
  take_bound();
}

bool Moravel::set_values(std::span<const double> values) {
  bound_.assign(values);
  take_bound();
  return true;
}

void Moravel::take_bound() {
  for (size_t i = 0; i < kMoravelParamCount; ++i) patch_[i] = patch_value(i, bound_[i]);
  steps_stale_ = true;
  pass_stale_ = true;
  if (!smoothers_ready_) {
    snap_smoothers();
    smoothers_ready_ = true;
  }
}

bool Moravel::set_param(uint64_t index, double value) {
  // An index past the table names no row: declined, and nothing changes (the device contract).
  if (!bound_.set(index, value)) return false;
  patch_[index] = patch_value(static_cast<size_t>(index), bound_[index]);
  steps_stale_ = true;
  pass_stale_ = true;
  return true;
}

void Moravel::snap_smoothers() {
  std::array<float, 19> t{};
  compute_targets(t);
  smooth_.s1 = t;
  smooth_.s2 = t;
  rest_.still = false;
}

void Moravel::compute_targets(std::array<float, 19>& t) const {
  const MoravelPatch& p = patch_;
  if (!same_bits(memo_.cutoff, p[kCutoff])) {
    memo_.cutoff = p[kCutoff];
    memo_.cutoff_octaves = std::log2(std::max(p[kCutoff], 10.0f) / kC4);
  }
  t[sCutoff] = memo_.cutoff_octaves;
  t[sResonance] = p[kResonance];
  t[sMix1] = p[kMixOsc1];
  t[sMix2] = p[kMixOsc2];
  t[sMix3] = p[kMixOsc3];
  t[sMixSub] = p[kMixSub];
  t[sMixNoise] = p[kMixNoise];
  t[sFeedback] = p[kFeedback];
  t[sDrive] = p[kDrive];
  t[sOutDrive] = p[kOutDrive];
  t[sShape1] = p[kOsc1 + 1];
  t[sShape2] = p[kOsc1 + 6];
  t[sShape3] = p[kOsc1 + 11];
  if (!same_bits(memo_.level_db, p[kLevelDb])) {
    memo_.level_db = p[kLevelDb];
    memo_.gain = db_to_gain_pow(p[kLevelDb]);
  }
  t[sGain] = memo_.gain;
  t[sEnvAmount] = p[kEnvAmount];
  t[sEchoMix] = p[kDelayOn] > 0.5f ? p[kDelayMix] : 0.0f;
  t[sDelayFeedback] = p[kDelayFeedback];
  t[sSpringMix] = p[kSpringOn] > 0.5f ? p[kSpringMix] : 0.0f;
  t[sBassComp] = p[kBassComp];
}

void Moravel::clear_voice_state() {
  for (double& s : ladder_) s = 0.0;
  feedback_tap_ = 0.0f;
  stage_a_.clear();
  stage_b_.clear();
  dc_x_ = dc_y_ = 0.0f;
  dc_block_ = false;
}

void Moravel::clear_echo() {
  std::fill(echo_.begin(), echo_.end(), 0.0f);
  echo_write_ = 0;
  echo_time_ = 0.0f;
  echo_s1_ = 0.0f;
  echo_s2_ = 0.0f;
  echo_dc_x_ = 0.0f;
  echo_dc_y_ = 0.0f;
}

void Moravel::clear_spring() {
  for (auto& line : allpass_) std::fill(line.begin(), line.end(), 0.0f);
  allpass_pos_.fill(0);
  std::fill(spring_a_.begin(), spring_a_.end(), 0.0f);
  std::fill(spring_b_.begin(), spring_b_.end(), 0.0f);
  spring_a_pos_ = 0;
  spring_b_pos_ = 0;
  spring_lp_a_ = 0.0f;
  spring_lp_b_ = 0.0f;
}

void Moravel::reset() {
  clear_voice_state();
  fenv_.stage = MoravelEnvStage::Idle;
  fenv_.level = 0.0f;
  aenv_.stage = MoravelEnvStage::Idle;
  aenv_.level = 0.0f;
  clear_echo();
  clear_spring();
  stop_clock();
  stack_.clear();
  has_sounded_ = false;
  bend_ = 0.0f;
  wheel_ = 0.0f;
  pressure_ = 0.0f;
  idle_ = true;
  silence_ = 0;
  snap_smoothers();
}

void Moravel::settle() {
  snap_smoothers();
  echo_time_ = 0.0f;  // 0: the next echo sample starts on its time, as after a reset
}

// [SECTION] Keys and pitches

void Moravel::key_down(uint8_t note, uint8_t velocity, float accent, bool slide, bool legato) {
  if (legato) stack_.clear();
  const bool keys_held = stack_.count > 0;
  stack_.remove(note);
  if (stack_.count == 16) stack_.remove(stack_.keys[0].note);
  stack_.keys[stack_.count++] = MoravelKey{note, velocity};
  velocity_ = static_cast<float>(velocity) / 127.0f;
  accent_ = accent;

  const float glide_ms = patch_[kGlideMs];
  bool allowed;
  float time;
  if (slide) {
    allowed = true;
    time = glide_ms < 1.0f ? 70.0f : glide_ms;
  } else {
    allowed = glide_ms > 0.0f && (legato || keys_held || as_int(patch_[kGlideMode]) == 0);
    time = glide_ms;
  }
  select_pitches(allowed, time);

  const bool trigger =
      legato ? aenv_.idle() : (!keys_held || as_int(patch_[kEnvTrigger]) == 0 || aenv_.idle());
  if (trigger) {
    fenv_.trigger();
    aenv_.trigger();
    if (patch_[kLfo1 + 3] > 0.5f) lfo_[0].phase = 0.0;
    if (patch_[kLfo1 + 7] > 0.5f) lfo_[1].phase = 0.0;
  }
  idle_ = false;
  silence_ = 0;
}

void Moravel::key_up(uint8_t note) {
  if (!stack_.remove(note)) return;
  if (stack_.count == 0) {
    fenv_.release();
    aenv_.release();
  } else {
    select_pitches(patch_[kGlideMs] > 0.0f, patch_[kGlideMs]);
  }
}

void Moravel::select_pitches(bool glide_allowed, float glide_ms) {
  if (stack_.count == 0) return;
  uint8_t lower;
  uint8_t upper;
  if (stack_.count >= 2 && as_int(patch_[kVoicing]) == 1) {
    const uint8_t a = stack_.keys[stack_.count - 1].note;
    const uint8_t b = stack_.keys[stack_.count - 2].note;
    lower = std::min(a, b);
    upper = std::max(a, b);
  } else {
    uint8_t pick = stack_.keys[stack_.count - 1].note;
    const int priority = as_int(patch_[kPriority]);
    for (uint8_t i = 0; i < stack_.count; ++i) {
      const uint8_t n = stack_.keys[i].note;
      if (priority == 1 && n < pick) pick = n;
      if (priority == 2 && n > pick) pick = n;
    }
    lower = upper = pick;
  }
  keytrack_note_ = lower;
  const float targets[2] = {static_cast<float>(lower), static_cast<float>(upper)};
  if (glide_allowed && glide_ms > 0.0f && has_sounded_) {
    const float m = std::max(glide_ms * 0.001f * rate_, 1.0f);
    const bool exponential = as_int(patch_[kGlideCurve]) == 1;
    for (int v = 0; v < 2; ++v) {
      Glide& g = glide_[v];
      g.target = targets[v];
      g.exponential = exponential;
      if (exponential) {
        g.coeff = std::exp(-4.60517 / static_cast<double>(m));
        g.value = g.present;
      } else {
        g.start = g.present;
        g.remaining = g.total = static_cast<uint32_t>(std::lround(m));
      }
    }
  } else {
    for (int v = 0; v < 2; ++v) {
      glide_[v].target = glide_[v].present = targets[v];
      glide_[v].remaining = 0;
    }
  }
  has_sounded_ = true;
}

void Moravel::release_everything() {
  stack_.clear();
  fenv_.release();
  aenv_.release();
}

void Moravel::apply_event(const BlockEvent& e, int64_t at, bool playing) {
  const uint8_t kind = e.status & 0xF0;
  const bool pattern = clock_.arp_on || clock_.seq_on;
  if (kind == 0x90 && e.data2 > 0) {
    ++note_on_count_;
    last_note_ = e.data1;
    if (pattern) {
      clock_key_down(e.data1, e.data2, at, playing);
    } else {
      key_down(e.data1, e.data2, 0.0f, false, false);
    }
  } else if (kind == 0x80 || kind == 0x90) {
    if (pattern) {
      clock_key_up(e.data1);
    } else {
      key_up(e.data1);
    }
  } else if (kind == 0xB0) {
    if (e.data1 == 1) wheel_ = static_cast<float>(e.data2) / 127.0f;
    if (e.data1 == 121) {  // reset all controllers: the wheel, pressure and bend back at rest
      wheel_ = 0.0f;
      pressure_ = 0.0f;
      bend_ = 0.0f;
    }
    if (e.data1 == 120 || e.data1 == 123) {
      stop_clock();
      release_everything();
    }
  } else if (kind == 0xD0) {
    pressure_ = static_cast<float>(e.data1) / 127.0f;
  } else if (kind == 0xE0) {
    bend_ = (static_cast<float>(e.data1 + e.data2 * 128) - 8192.0f) / 8192.0f;
  }
}

// [SECTION] Step clock

void Moravel::load_step_settings() {
  const MoravelPatch& p = patch_;
  StepClock& c = clock_;
  c.arp_on = p[kArpOn] > 0.5f;
  c.seq_on = p[kSeqOn] > 0.5f;
  c.arp_latch = p[kArpLatch] > 0.5f;
  c.seq_latch = p[kSeqLatch] > 0.5f;
  const int rate = std::clamp(as_int(std::round(c.seq_on ? p[kSeqRate] : p[kArpRate])), 0, 6);
  c.beats = kStepBeats[rate];
  c.gate = c.seq_on ? p[kSeqGate] : p[kArpGate];
  c.swing = c.seq_on ? p[kSeqSwing] : p[kArpSwing];
  c.arp_mode = as_int(std::round(p[kArpMode]));
  c.arp_octaves = std::max(as_int(std::round(p[kArpOctaves])), 1);
  c.length = std::min(as_int(std::round(p[kSeqLength])), 16);
  if (c.length <= 0) c.length = 1;
  for (size_t s = 0; s < 16; ++s) {
    const size_t r = kStep1 + 5 * s;
    SeqStep& st = c.steps[s];
    st.note = static_cast<int8_t>(std::clamp(std::round(p[r]), -128.0f, 127.0f));
    st.on = p[r + 1] > 0.5f;
    st.tie = p[r + 2] > 0.5f;
    st.accent = p[r + 3] > 0.5f;
    st.glide = p[r + 4] > 0.5f;
  }
}

void Moravel::stop_clock() {
  StepClock& c = clock_;
  c.display = -1;
  c.pending = false;
  c.queued = false;
  c.held.clear();
  c.chord.clear();
  c.running = false;
  c.stale = false;
  if (c.note_sounding) {
    c.note_sounding = false;
    key_up(c.note);
  }
}

void Moravel::prepare_grid(const ProcessContext& ctx, uint64_t internal_clock) {
  StepClock& c = clock_;
  const double s = c.beats * 60.0 / std::max(ctx.tempo, 1.0) * static_cast<double>(rate_);
  // The song's grid: after a tempo change its step 0 lies off the song's start by the beat shift.
  const double song_origin = -static_cast<double>(ctx.beat_shift);
  const bool on_song_grid = c.running && ctx.playing && c.last_playing && c.origin == c.song_origin;
  if (on_song_grid && (ctx.tempo != c.tempo || song_origin != c.song_origin)) {
    // The song's tempo moved: its beats place the steps from here; none already played comes again, and
    // one that the move puts a few samples before the block still plays, at its start.
    c.origin = song_origin;
    c.samples_per_step = std::max(s, 1.0);
    c.k = std::max(c.k, whole_time(std::ceil((static_cast<double>(ctx.position) - song_origin - kStepSlack) /
                                             c.samples_per_step)));
  } else if (c.running && std::fabs(s - c.samples_per_step) > 0.000000001) {
    c.origin = c.origin + static_cast<double>(c.k) * c.samples_per_step - static_cast<double>(c.k) * s;
  }
  c.samples_per_step = std::max(s, 1.0);
  c.song_origin = song_origin;
  c.tempo = ctx.tempo;
  if (c.running && ctx.playing != c.last_playing) {
    if (!ctx.playing) {
      c.origin = static_cast<double>(internal_clock);
      c.k = 0;
    } else {
      // Always: an internal clock that had not moved yet (stopped for the first time) has the song's
      // origin too, and its step count from the stop would play every step since as a burst.
      c.origin = song_origin;
      c.k = whole_time(
          std::ceil((static_cast<double>(ctx.position) - song_origin - kRoundSlack) / c.samples_per_step));
    }
  } else if (c.running && ctx.playing && c.position_known &&
             position_jumped(ctx.position, c.expected_position)) {
    // The song position jumped (a loop, a seek): the sounding step ends and the grid picks up at the
    // next step of the new position, instead of waiting for the old one or playing every missed step.
    // A sample or two either way is a host rounding its timeline, not a jump.
    c.pending = false;
    c.queued = false;
    if (c.note_sounding) {
      c.note_sounding = false;
      key_up(c.note);
      idle_ = false;
    }
    c.prev_tie = false;
    c.prev_glide = false;
    c.origin = song_origin;
    c.k = whole_time(
        std::ceil((static_cast<double>(ctx.position) - song_origin - kRoundSlack) / c.samples_per_step));
  }
  c.last_playing = ctx.playing;
}

int64_t Moravel::step_time(int64_t j) const {
  const StepClock& c = clock_;
  double t = c.origin + static_cast<double>(j) * c.samples_per_step;
  if ((j & 1) != 0) t += static_cast<double>(c.swing) * c.samples_per_step;
  return std::max<int64_t>(whole_time(std::round(t)), 0);
}

void Moravel::clock_key_down(uint8_t note, uint8_t velocity, int64_t at, bool playing) {
  StepClock& c = clock_;
  const bool latch = c.seq_on ? c.seq_latch : c.arp_latch;
  if (latch && (c.held.count == 0 || c.stale)) {
    c.chord.clear();
    c.stale = false;
  }
  if (!c.held.contains(note) && c.held.count < 16) c.held.keys[c.held.count++] = MoravelKey{note, velocity};
  if (!c.chord.contains(note) && c.chord.count < 16)
    c.chord.keys[c.chord.count++] = MoravelKey{note, velocity};
  if (!c.running) {
    c.running = true;
    c.prev_tie = false;
    c.prev_glide = false;
    c.arp_counter = 0;
    if (playing) {
      c.origin = c.song_origin;
      c.k = std::max<int64_t>(
          whole_time(std::ceil((static_cast<double>(at) - c.origin - kRoundSlack) / c.samples_per_step)), 0);
    } else {
      c.origin = static_cast<double>(at);
      c.k = 0;
    }
  }
  idle_ = false;
}

void Moravel::clock_key_up(uint8_t note) {
  StepClock& c = clock_;
  const bool latch = c.seq_on ? c.seq_latch : c.arp_latch;
  const bool was_empty = c.held.count == 0;
  c.held.remove(note);
  if (latch) {
    if (was_empty || c.held.count == 0) c.stale = true;
    return;
  }
  c.chord.remove(note);
  if (c.chord.count == 0) stop_clock();
}

void Moravel::apply_action(const Action& a) {
  if (a.note_on) {
    key_down(a.note, a.velocity, a.accent, a.slide, a.legato);
  } else {
    key_up(a.note);
    idle_ = false;
  }
}

void Moravel::play_step(int64_t j, int64_t t) {
  StepClock& c = clock_;
  const double s = c.samples_per_step;
  Action first;
  bool have_first = false;
  if (!c.seq_on) {
    c.display = static_cast<int32_t>(j % 16);
    if (c.chord.count == 0) return;
    const int n = c.chord.count;
    const int total = std::min(c.arp_octaves, 4) * n;
    std::array<MoravelKey, 16> notes = c.chord.keys;
    if (c.arp_mode != 3) {
      for (int a = 1; a < n; ++a) {
        const MoravelKey key = notes[static_cast<size_t>(a)];
        int b = a - 1;
        while (b >= 0 && notes[static_cast<size_t>(b)].note > key.note) {
          notes[static_cast<size_t>(b + 1)] = notes[static_cast<size_t>(b)];
          --b;
        }
        notes[static_cast<size_t>(b + 1)] = key;
      }
    }
    const uint64_t cnt = c.arp_counter;
    const uint64_t tot = static_cast<uint64_t>(total);
    uint64_t i;
    if (c.arp_mode == 1) {
      i = tot - 1 - cnt % tot;
    } else if (c.arp_mode == 2) {
      if (tot == 1) {
        i = 0;
      } else {
        const uint64_t period = 2 * tot - 2;
        const uint64_t ph = cnt % period;
        i = ph < tot ? ph : period - ph;
      }
    } else if (c.arp_mode == 4) {
      i = xorshift_draw(c.random) % tot;
    } else {
      i = cnt % tot;
    }
    ++c.arp_counter;
    const MoravelKey& entry = notes[i % static_cast<uint64_t>(n)];
    const uint8_t note =
        static_cast<uint8_t>(std::min<uint64_t>(entry.note + 12 * (i / static_cast<uint64_t>(n)), 127));
    const bool legato = c.gate >= 0.999f && c.note_sounding;
    if (!c.note_sounding || legato) {
      first = Action{true, note, entry.velocity, 0.0f, legato, legato};
    } else {
      first = Action{false, c.note, 0, 0.0f, false, false};
      c.queued = true;
      c.queued_action = Action{true, note, entry.velocity, 0.0f, false, false};
    }
    have_first = true;
    c.note_sounding = true;
    c.note = note;
    // At full gate a note is held into the next step, which then slides from it: ended at t + s, the note
    // stopped just before that step or, a sample rounded later, just after it, so whether an arpeggio slid
    // went by the tempo (120 BPM never, 140 BPM from its fifth step).
    c.pending = !legato && c.gate < 0.999f;
    if (c.pending) {
      c.pending_time = whole_time(std::round(static_cast<double>(t) + s * std::max(c.gate, 0.05f)));
    }
  } else {
    const int64_t len = c.length;
    const int64_t pos = ((j % len) + len) % len;
    c.display = static_cast<int32_t>(pos);
    const SeqStep& st = c.steps[static_cast<size_t>(pos)];
    MoravelKey root{60, 100};
    if (c.held.count > 0) {
      root = c.held.keys[c.held.count - 1];
    } else if (c.chord.count > 0) {
      root = c.chord.keys[c.chord.count - 1];
    }
    const uint8_t root_velocity = std::min<uint8_t>(root.velocity, 100);
    if (!st.on) {
      if (c.prev_tie) {
        c.prev_tie = false;
        c.prev_glide = false;
        return;
      }
      const bool was = c.note_sounding;
      c.note_sounding = false;
      c.pending = false;
      c.prev_tie = false;
      c.prev_glide = false;
      if (was) {
        first = Action{false, c.note, 0, 0.0f, false, false};
        have_first = true;
      }
    } else {
      const uint8_t note = static_cast<uint8_t>(std::clamp(root.note + st.note, 0, 127));
      const uint8_t velocity = st.accent ? 127 : root_velocity;
      const float accent = st.accent ? 1.0f : 0.0f;
      const bool connected = (c.prev_tie || c.prev_glide) && c.note_sounding;
      const bool slide = c.prev_glide && connected;
      if (!c.note_sounding) {
        first = Action{true, note, velocity, accent, false, false};
      } else if (connected) {
        first = Action{true, note, velocity, accent, slide, true};
      } else {
        first = Action{false, c.note, 0, 0.0f, false, false};
        c.queued = true;
        c.queued_action = Action{true, note, velocity, accent, false, false};
      }
      have_first = true;
      c.note_sounding = true;
      c.note = note;
      c.pending = !(st.tie || st.glide);
      if (c.pending) {
        c.pending_time = whole_time(std::round(static_cast<double>(t) + s * std::clamp(c.gate, 0.05f, 1.0f)));
      }
      c.prev_tie = st.tie;
      c.prev_glide = st.glide;
    }
  }
  if (have_first) apply_action(first);
}

// The part of a process call being walked: where rendering has reached and the clock base.
struct Moravel::Block {
  float* left;
  float* right;
  uint32_t cursor;  // frames rendered so far
  uint64_t base;    // absolute time of frame 0
  float tempo;
};

void Moravel::run_clock(Block& b, uint32_t segment_end) {
  StepClock& c = clock_;
  const int64_t end = static_cast<int64_t>(b.base) + segment_end;
  const auto render_to = [&](int64_t t) {
    const int64_t rel = t - static_cast<int64_t>(b.base);
    const uint32_t to = static_cast<uint32_t>(std::clamp<int64_t>(rel, b.cursor, segment_end));
    render(b.left + b.cursor, b.right + b.cursor, to - b.cursor, b.tempo);
    b.cursor = to;
  };
  while (c.running) {
    if (c.queued) {
      c.queued = false;
      render_to(step_time(c.k - 1));
      apply_action(c.queued_action);
      continue;
    }
    const int64_t t = step_time(c.k);
    if (c.pending && c.pending_time <= t && c.pending_time < end) {
      c.pending = false;
      c.note_sounding = false;
      render_to(c.pending_time);
      key_up(c.note);
      idle_ = false;
      continue;
    }
    if (t >= end) break;
    ++c.k;
    render_to(t);
    play_step(c.k - 1, t);
  }
}

// [SECTION] Process

void Moravel::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const uint32_t n = static_cast<uint32_t>(std::min(left.size(), right.size()));
  LoadTiming timing(load_, n);
  ScopedFlushDenormals flush;

  // The settings are read from the values at the first block after they change, not at every call.
  if (steps_stale_) {
    load_step_settings();
    steps_stale_ = false;
  }
  StepClock& c = clock_;
  const bool active = c.arp_on || c.seq_on;
  if (active != c.was_active) {
    // Either switch: keys held across it belong to the other road, so nothing may stay stuck.
    stop_clock();
    release_everything();
  }
  c.was_active = active;
  const bool latch = c.seq_on ? c.seq_latch : c.arp_latch;
  if (active && c.last_latch && !latch && c.running) {
    // Latch off: the keys it kept after their release go, and the pattern plays on only while keys
    // are down (it would otherwise play on after the last of them comes up).
    for (size_t i = c.chord.count; i-- > 0;) {
      const uint8_t note = c.chord.keys[i].note;
      if (!c.held.contains(note)) c.chord.remove(note);
    }
    c.stale = false;
    if (c.chord.count == 0) stop_clock();
  }
  c.last_latch = latch;

  const uint64_t internal_start = internal_clock_;
  prepare_grid(ctx, internal_start);
  // Far past any song's end the clock base stops growing, so sample times stay in range.
  const uint64_t base = std::min<uint64_t>(ctx.playing ? ctx.position : internal_start, uint64_t{1} << 62);
  Block b{left.data(), right.data(), 0, base, static_cast<float>(ctx.tempo)};

  size_t ei = 0;
  while (true) {
    const bool have_event = ei < ctx.events.size();
    const uint32_t segment_end = have_event ? std::max(std::min(ctx.events[ei].offset, n), b.cursor) : n;
    run_clock(b, segment_end);
    render(b.left + b.cursor, b.right + b.cursor, segment_end - b.cursor, b.tempo);
    b.cursor = segment_end;
    if (!have_event) break;
    apply_event(ctx.events[ei], static_cast<int64_t>(b.base) + segment_end, ctx.playing);
    ++ei;
  }
  if (!ctx.playing) internal_clock_ += n;
  c.position_known = ctx.playing;
  c.expected_position = ctx.position + n;

  Tap& tap = *tap_shared;
  if (n > 0 && !idle_) {
    tap_ring_push_mid(tap.ring(0), left.data(), right.data(), n);
  }
  tap.set_slot(2, aenv_.level);
  tap.set_slot(3, fenv_.level);
  tap.set_slot(5, c.running ? static_cast<float>(c.display) : -1.0f);
  tap.set_slot(6, static_cast<float>(note_on_count_));
  tap.set_slot(7, static_cast<float>(last_note_));
  tap.set_slot(8, stack_.count > 0 ? 1.0f : 0.0f);
  tap.set_slot(14, idle_ ? 1.0f : 0.0f);
  float voices = 0.0f;
  if (stack_.count == 1 || (stack_.count > 1 && as_int(patch_[kVoicing]) == 0)) voices = 1.0f;
  if (stack_.count >= 2 && as_int(patch_[kVoicing]) == 1) voices = 2.0f;
  tap.set_slot(15, voices);
  tap.set_slot(16, c.running ? 1.0f : 0.0f);

  float load = 0.0f;
  if (timing.finish(rate_, load)) tap.set_slot(0, load);
}

// [SECTION] Voice helpers

namespace {

// The last value of a costly function of one float and what it was worked out from (NaN: nothing yet).
struct ValueMemo {
  float in = std::numeric_limits<float>::quiet_NaN();
  float out = 0.0f;
  template <class F>
  float get(float x, F f) {
    if (!(x == in)) {
      in = x;
      out = f(x);
    }
    return out;
  }
};

// One live row of the modulation matrix.
struct Route {
  int src;
  int dst;
  float amount;
};

// Whether the voice is built so that its output carries an offset. Only triangles at one pitch make none:
// a triangle is half-wave symmetric, which the odd saturators and the filter keep, and its running sum
// swings evenly about zero, so the envelopes' edges leave nothing behind. Everything else leaves some DC:
// hard sync and the rectifying feedback path; a wave without that symmetry (sharktooth, saw, any pulse,
// any wave or width modulation) through the saturators; a square, whose running sum stays on one side,
// under any envelope; sources at different pitches summed (oscillators off the first one's pitch, the
// sub); the noise's wandering low end; pitch sweeps from an envelope, the noise or oscillator 3, whose
// uneven cycles do not cancel; and a ladder ringing on its own, struck at any phase.
bool voice_makes_dc(const MoravelPatch& p, const std::array<float, 19>& smoothed, const Route* routes,
                    int route_count) {
  const auto sounding = [&](size_t mix_row, size_t smooth) {
    return p[mix_row] != 0.0f || smoothed[smooth] != 0.0f;
  };
  if (p[kOsc2Sync] > 0.5f || p[kFeedback] != 0.0f || smoothed[sFeedback] != 0.0f) return true;
  if (sounding(kMixSub, sMixSub) || sounding(kMixNoise, sMixNoise)) return true;
  // Past k = 4 the ladder oscillates by itself.
  if (std::max(p[kResonance], smoothed[sResonance]) * 4.5f >= 4.0f) return true;
  bool shape_moves = false, osc2_moves = false;
  for (int r = 0; r < route_count; ++r) {
    const int src = routes[r].src, dst = routes[r].dst;
    if (dst == 1 && (src == 3 || src == 4 || src == 5 || src == 6)) return true;
    shape_moves = shape_moves || dst == 5 || dst == 6;
    osc2_moves = osc2_moves || dst == 2;
  }
  const size_t mixes[3] = {kMixOsc1, kMixOsc2, kMixOsc3};
  const size_t smooths[3] = {sMix1, sMix2, sMix3};
  const size_t shapes[3] = {sShape1, sShape2, sShape3};
  size_t first = 0;  // the first sounding oscillator's row; 0: none yet
  for (size_t o = 0; o < 3; ++o) {
    if (!sounding(mixes[o], smooths[o])) continue;
    const size_t base = kOsc1 + 5 * o;
    const int wave = as_int(p[base]);
    const bool triangle =
        wave == 0 || (wave == 6 && !shape_moves && p[base + 1] == 0.0f && smoothed[shapes[o]] == 0.0f);
    if (!triangle || (o == 1 && osc2_moves)) return true;
    if (o == 2 && (p[kOsc3Lfo] > 0.5f || p[kOsc3Keytrack] < 0.5f)) return true;
    if (first == 0) {
      first = base;
      continue;
    }
    for (size_t f = 2; f < 5; ++f) {
      if (p[base + f] != p[first + f]) return true;
    }
  }
  return false;
}

}  // namespace

// [SECTION] Render pass

// The values of one output sample that the filter and the effects read.
struct Moravel::SampleValues {
  float drive_gain, feedback_gain, bass_gain, makeup, amp, o_gain, o_makeup, o_mix;
  double k;
  bool out_drive;
  float echo_mix, delay_feedback, spring_mix, gain;  // smoothed values the effects read
};

// The values the sources and the filter read at one output sample, and what they were worked out from.
struct Moravel::SampleControls {
  MoravelWaveWeights w3_plain;  // oscillator 3 as a modulation source
  MoravelWaveWeights weights[3];
  float incs[4], invs[4], mix_gains[5];
  float cutoff_base, env_depth, fenv_scale;
  SampleValues values;
  float present[2];  // the glides
  float drift[4];
  bool valid = false;  // these values hold for as long as the glides and the drift stay where they are
};

// The settings of one render pass, worked out once from the patch, and what the stages carry from one
// sample to the next within the pass.
struct Moravel::Pass {
  float sr = 48000.0f;
  float ir = 192000.0f;  // the voice's internal rate
  std::array<float, 19> target{};
  float ks = 0.0f;  // the smoothers' step
  float wheel = 0.0f;
  Route routes[6];
  int route_count = 0;
  double lfo_rate[2] = {0.0, 0.0};
  double lfo_step[2] = {0.0, 0.0};  // phase per sample
  int lfo_shape[2] = {0, 0};
  bool lfo_heard[2] = {false, false};  // a route takes the LFO's value
  float key_offset = 0.0f;
  float bend = 0.0f;
  float octave[3] = {}, semi[3] = {}, fine[3] = {};
  int wave[3] = {};
  float sub_offset = 12.0f;
  bool osc3_lfo = false, osc3_keytrack = false;
  float osc3_lfo_base = 0.0f;
  bool sync = false, sub_sine = false, pink = false;
  float age = 0.0f, track = 0.0f;
  int slope = 0;
  float fenv_velocity = 0.0f, aenv_velocity = 0.0f, filter_velocity = 0.0f;
  float drift_q = 0.0f, hold_scale = 0.0f;
  float fc_max = 0.0f;

  // Effects.
  bool echo_active = false, spring_active = false, echo_on = false, spring_on = false;
  float echo_target = 0.0f, echo_lp = 0.0f, spring_tone = 0.0f, spring_feedback = 0.0f;
  uint32_t echo_len = 0;
  bool dc_block = false;
  float dc_pole = 0.0f, echo_dc_pole = 0.0f;

  // Carried through the pass.
  float peak = 0.0f;
  float fc = 0.0f;
  // The ladder's coefficients, kept while the cutoff exponent and the resonance stay the same.
  float coeff_exponent = std::numeric_limits<float>::quiet_NaN();
  double coeff_k = -1.0;
  LadderCoeffs coeffs = LadderCoeffs::closed();
  float resonance = 0.0f;
  float drive = 0.0f;
  // The per-sample exponentials, kept while their inputs stay the same.
  ValueMemo inc_memo[4], drive_memo, out_drive_memo;
  // Once a sample's smoothing step changes no bit, the same targets keep it so for the rest of the pass.
  bool smooth_still = false;
  SampleControls held;
  // Oscillator 3's phase at the last sample whose value it left to the pass's end.
  float osc3_phase = 0.0f;
  bool osc3_pending = false;
};

// A stretch of up to 32 output samples, as the stages hand it on: the control values of each sample,
// then per sub-sample the mixed sources, the cutoff exponent, the amplifier level, the ladder's
// coefficients and the driven input. The chain leaves its output in the first decimator's lines.
struct Moravel::Chunk {
  static constexpr uint32_t kSize = 32;
  SampleValues values[kSize];
  float mixes[4 * kSize], exponents[4 * kSize], amp_levels[4 * kSize];
  LadderCoeffs coeffs[4 * kSize + 1];
  uint8_t coeff_index[4 * kSize];
  float driven[4 * kSize];
  // The slope's tap of each sub-sample, which the amplifier stage takes on from the chain.
  float taps[4 * kSize];
  // Where no feedback reaches, the driven input times the bass gain; four zeros follow the chunk's
  // last, so that the chain may look one sub-sample past it.
  float leads[4 * kSize + 4];
  bool fed;      // some sub-sample takes the feedback path
  bool one_set;  // every sub-sample takes the same coefficient set
};

// The modulation matrix's sums at one sample.
struct Moravel::Modulation {
  float pitch = 0.0f, pitch2 = 0.0f, cutoff = 0.0f, res = 0.0f, wave = 0.0f, width = 0.0f, drive = 0.0f;
  float amp_factor = 1.0f;
};

// The pass in chunks, each in four stages: the control values and the sources of every sub-sample; the
// ladder's coefficients; the filter over the chunk's sub-samples, the one long chain of dependent steps;
// then the amplifier, decimation, effects and output. Each stage runs over the whole chunk on its own: work
// of another stage inside the chain's loop met the chain's loads by address in ways that depend on where the
// device and the stack lie, which made the speed a matter of placement.
void Moravel::render(float* left, float* right, uint32_t n, float tempo) {
  if (n == 0) return;
  if (idle_) {
    std::memset(left, 0, n * sizeof(float));
    std::memset(right, 0, n * sizeof(float));
    return;
  }
  Pass pass = pass_settings(tempo);
  prepare_pass(pass);
  Chunk chunk;
  for (uint32_t c0 = 0; c0 < n; c0 += Chunk::kSize) {
    const uint32_t cn = std::min(Chunk::kSize, n - c0);
    controls_and_sources(pass, chunk, cn);
    ladder_coefficients(pass, chunk, cn);
    ladder_chain(pass, chunk, cn);
    amplify_taps(chunk, cn);
    decimate_and_effects(pass, chunk, cn, left + c0, right + c0);
  }
  finish_pass(pass, n);
}

void Moravel::work_out_settings(Pass& pass, float tempo) {
  const MoravelPatch& p = patch_;
  const float sr = rate_;
  pass.sr = sr;
  pass.ir = 4.0f * sr;
  compute_targets(pass.target);
  SetUpMemo& m = memo_;
  if (!same_bits(m.rate, sr)) {
    m.rate = sr;
    m.ks = 1.0f - std::exp(-1.0f / (0.003f * sr));
    m.dc_pole = std::exp(-kTwoPi * 5.0f / sr);
    m.echo_dc_pole = std::exp(-kTwoPi * kEchoDcHz / sr);
  }
  pass.ks = m.ks;
  pass.wheel = std::min(p[kModwheel] + wheel_, 1.0f);

  for (size_t r = 0; r < 6; ++r) {
    const size_t base = kMod1 + 4 * r;
    const int src = as_int(p[base]);
    const int dst = as_int(p[base + 1]);
    float amount = p[base + 2];
    if (p[base + 3] > 0.5f) amount *= pass.wheel;
    if (src != 0 && dst != 0 && amount != 0.0f) pass.routes[pass.route_count++] = Route{src, dst, amount};
  }

  // A synced LFO's tempo stays inside the float range and forward: a host's absurd tempo (1e300, infinite
  // as a float) gave an infinite step, and the phase it left NaN stayed NaN on every route for good.
  const double lfo_tempo = tempo > 0.0f ? std::min(static_cast<double>(tempo),
                                                   static_cast<double>(std::numeric_limits<float>::max()))
                                        : 0.0;
  for (int l = 0; l < 2; ++l) {
    const size_t base = kLfo1 + 4 * static_cast<size_t>(l);
    const int sync = as_int(p[base + 2]);
    pass.lfo_rate[l] =
        sync == 0 ? static_cast<double>(p[base + 1]) : (lfo_tempo / 60.0) / sync_beats(p[base + 2]);
  }
  pass.lfo_shape[0] = as_int(p[kLfo1]);
  pass.lfo_shape[1] = as_int(p[kLfo1 + 4]);
  for (int l = 0; l < 2; ++l) pass.lfo_step[l] = pass.lfo_rate[l] / static_cast<double>(sr);
  for (int r = 0; r < pass.route_count; ++r) {
    if (pass.routes[r].src == 1 || pass.routes[r].src == 2) pass.lfo_heard[pass.routes[r].src - 1] = true;
  }

  pass.key_offset = p[kTranspose] + p[kTune] / 100.0f;
  pass.bend = bend_ * p[kBendRange];
  for (size_t o = 0; o < 3; ++o) {
    const size_t base = kOsc1 + 5 * o;
    pass.wave[o] = as_int(p[base]);
    pass.octave[o] = (p[base + 2] - 2.0f) * 12.0f;
    pass.semi[o] = p[base + 3];
    pass.fine[o] = p[base + 4] / 100.0f;
  }
  pass.sub_offset = as_int(p[kSubOctave]) == 1 ? 24.0f : 12.0f;
  pass.osc3_lfo = p[kOsc3Lfo] > 0.5f;
  pass.osc3_keytrack = p[kOsc3Keytrack] > 0.5f;
  pass.osc3_lfo_base = 1.4f * (p[kOsc1 + 12] - 2.0f) + p[kOsc1 + 13] / 12.0f + p[kOsc1 + 14] / 1200.0f;
  pass.sync = p[kOsc2Sync] > 0.5f;
  pass.sub_sine = as_int(p[kSubWave]) == 1;
  pass.pink = as_int(p[kNoiseType]) == 1;
  pass.age = p[kAge];
  pass.track = kTrack[std::clamp(as_int(p[kKeytrack]), 0, 3)];
  pass.slope = std::clamp(as_int(p[kSlope]), 0, 3);
  pass.fenv_velocity = p[kFenv + 5];
  pass.aenv_velocity = p[kAenv + 5];
  pass.filter_velocity = p[kFilterVelocity];
  pass.drift_q = std::min(2.2f * 32.0f / sr, 1.0f);
  pass.hold_scale = std::max(32.0f / sr, 0.000001f);
  pass.fc_max = 0.45f * pass.ir;

  fenv_.configure(p[kFenv], p[kFenv + 1], p[kFenv + 2], p[kFenv + 3], p[kFenv + 4] > 0.5f, pass.ir);
  aenv_.configure(p[kAenv], p[kAenv + 1], p[kAenv + 2], p[kAenv + 3], p[kAenv + 4] > 0.5f, pass.ir);

  double echo_seconds;
  if (as_int(p[kDelaySync]) != 0) {
    echo_seconds =
        std::min(60.0 / std::max(static_cast<double>(tempo), 1.0) * sync_beats(p[kDelaySync]), 2.0);
  } else {
    echo_seconds = static_cast<double>(p[kDelayMs]) * 0.001;
  }
  pass.echo_target = static_cast<float>(echo_seconds * sr);
  if (!same_bits(m.tone, p[kDelayTone]) || !same_bits(m.tone_rate, sr)) {
    m.tone = p[kDelayTone];
    m.tone_rate = sr;
    m.echo_lp = 1.0f - std::exp(-kTwoPi * p[kDelayTone] / sr);
  }
  pass.echo_lp = m.echo_lp;
  pass.spring_tone = 0.15f + 0.7f * std::clamp(p[kSpringTone], 0.0f, 1.0f);
  pass.spring_feedback = 0.55f + 0.42f * std::clamp(p[kSpringDecay], 0.0f, 1.0f);
  pass.echo_len = static_cast<uint32_t>(echo_.size());

  pass.dc_pole = m.dc_pole;
  pass.echo_dc_pole = m.echo_dc_pole;
}

// The settings of a pass are a function of the patch, the tempo, the wheel, the bend and the rate alone;
// they are worked out again only after one of them changed.
struct Moravel::PassCache {
  Pass settings;
  float tempo = 0.0f, wheel = 0.0f, bend = 0.0f;
};

Moravel::~Moravel() = default;

std::unique_ptr<Moravel::PassCache> Moravel::make_pass_cache() { return std::make_unique<PassCache>(); }

const Moravel::Pass& Moravel::pass_settings(float tempo) {
  PassCache& c = *pass_cache_;
  if (pass_stale_ || !same_bits(c.tempo, tempo) || !same_bits(c.wheel, wheel_) || !same_bits(c.bend, bend_)) {
    c.settings = Pass{};
    work_out_settings(c.settings, tempo);
    pass_stale_ = false;
    c.tempo = tempo;
    c.wheel = wheel_;
    c.bend = bend_;
  }
  return c.settings;
}

// What a pass takes from the state the last one left: the effects' lines, the offset blocker and the
// smoothers at rest.
void Moravel::prepare_pass(Pass& pass) {
  const MoravelPatch& p = patch_;
  pass.echo_active = p[kDelayOn] > 0.5f || smooth_.s2[sEchoMix] > 0.0001f;
  pass.spring_active = p[kSpringOn] > 0.5f || smooth_.s2[sSpringMix] > 0.0001f;
  // Lines that sat out keep what they held when they stopped; a new start must not replay it.
  if (pass.echo_active && !echo_was_active_) clear_echo();
  if (pass.spring_active && !spring_was_active_) clear_spring();
  echo_was_active_ = pass.echo_active;
  spring_was_active_ = pass.spring_active;
  pass.echo_on = pass.echo_active && !echo_.empty();
  pass.spring_on = pass.spring_active && !spring_a_.empty();

  // Only a voice built to leave an offset is blocked below 5 Hz, so every other sound stays as it was.
  // Once on, the blocker stays on until the voice sleeps: letting go of the offset it holds would click.
  dc_block_ = dc_block_ || voice_makes_dc(p, smooth_.s2, pass.routes, pass.route_count);
  pass.dc_block = dc_block_;

  if (rest_.still && same_bits(rest_.ks, pass.ks)) {
    uint32_t differ = 0;
    for (size_t k = 0; k < pass.target.size(); ++k) {
      differ |= std::bit_cast<uint32_t>(rest_.target[k]) ^ std::bit_cast<uint32_t>(pass.target[k]);
    }
    pass.smooth_still = differ == 0;
  }
}

// [SECTION] Controls and sources

void Moravel::advance_controls(Pass& pass) {
  // Smoothing.
  if (!pass.smooth_still) {
    const Smoothed before = smooth_;
    for (size_t k = 0; k < 19; ++k) {
      smooth_.s1[k] += (pass.target[k] - smooth_.s1[k]) * pass.ks;
      smooth_.s2[k] += (smooth_.s1[k] - smooth_.s2[k]) * pass.ks;
    }
    pass.smooth_still = std::memcmp(&before, &smooth_, sizeof before) == 0;
  }

  // Drift, once every 32 samples.
  if (drift_tick_ == 0) {
    for (Drift& d : drift_) {
      if (d.countdown > 0) {
        --d.countdown;
      } else {
        d.target = moravel_bipolar(d.random);
        const float u = moravel_unipolar(d.random);
        d.countdown = static_cast<uint32_t>((0.3f + 1.2f * u) / pass.hold_scale);
      }
      d.s1 += (d.target - d.s1) * pass.drift_q;
      d.s2 += (d.s1 - d.s2) * pass.drift_q;
    }
  }
  drift_tick_ = (drift_tick_ + 1) & 31u;

  // LFOs; their values only where a route hears them (the pass's end gives the last one to the tap).
  for (int l = 0; l < 2; ++l) {
    Lfo& lfo = lfo_[l];
    lfo.phase += pass.lfo_step[l];
    if (lfo.phase >= 1.0) {
      lfo.phase -= std::floor(lfo.phase);
      lfo.previous = lfo.random;
      lfo.random = moravel_bipolar(lfo.random_state);
    }
    if (pass.lfo_heard[l]) lfo_value(lfo, pass.lfo_shape[l]);
  }

  // Glide.
  glide_[0].advance();
  glide_[1].advance();
}

void Moravel::lfo_value(Lfo& lfo, int shape) {
  const float ph = static_cast<float>(lfo.phase);
  switch (shape) {
    case 1:
      lfo.value = ph < 0.5f ? 1.0f : -1.0f;
      break;
    case 2:
      lfo.value = 2.0f * ph - 1.0f;
      break;
    case 3:
      lfo.value = 1.0f - 2.0f * ph;
      break;
    case 4:
      lfo.value = std::sin(kTwoPi * ph);
      break;
    case 5:
      lfo.value = lfo.random;
      break;
    case 6:
      lfo.value =
          lfo.previous + (lfo.random - lfo.previous) * (0.5f - 0.5f * std::cos(static_cast<float>(kPi) * ph));
      break;
    default:
      lfo.value = 1.0f - 4.0f * std::fabs(ph - 0.5f);
      break;
  }
}

Moravel::Modulation Moravel::modulate(const Pass& pass, float mod_noise) const {
  Modulation m;
  for (int r = 0; r < pass.route_count; ++r) {
    float src;
    switch (pass.routes[r].src) {
      case 1:
        src = lfo_[0].value;
        break;
      case 2:
        src = lfo_[1].value;
        break;
      case 3:
        src = osc3_value_;
        break;
      case 4:
        src = fenv_.level;
        break;
      case 5:
        src = aenv_.level;
        break;
      case 6:
        src = mod_noise;
        break;
      case 7:
        src = velocity_;
        break;
      case 8:
        src = std::clamp((keytrack_note_ - 60.0f) / 24.0f, -1.0f, 1.0f);
        break;
      case 9:
        src = pass.wheel;
        break;
      case 10:
        src = pressure_;
        break;
      default:
        src = 0.0f;
        break;
    }
    const float cv = pass.routes[r].amount * src;
    switch (pass.routes[r].dst) {
      case 1:
        m.pitch += 24.0f * cv;
        break;
      case 2:
        m.pitch2 += 24.0f * cv;
        break;
      case 3:
        m.cutoff += 5.0f * cv;
        break;
      case 4:
        m.res += cv;
        break;
      case 5:
        m.wave += cv;
        break;
      case 6:
        m.width += 0.45f * cv;
        break;
      case 7:
        m.amp_factor *= std::max(1.0f + cv, 0.0f);
        break;
      case 8:
        m.drive += cv;
        break;
      default:
        break;
    }
  }
  return m;
}

void Moravel::controls_and_sources(Pass& pass, Chunk& chunk, uint32_t cn) {
  for (uint32_t c = 0; c < cn; ++c) sample_controls_and_sources(pass, chunk, c);
}

void Moravel::sample_controls_and_sources(Pass& pass, Chunk& chunk, uint32_t c) {
  advance_controls(pass);
  // The modulation noise moves on every sample; its value only matters where the controls are worked
  // out again.
  const uint32_t mod_noise = xorshift_draw(mod_noise_);
  SampleControls& h = pass.held;
  const bool same = h.valid && h.present[0] == glide_[0].present && h.present[1] == glide_[1].present &&
                    h.drift[0] == drift_[0].s2 && h.drift[1] == drift_[1].s2 && h.drift[2] == drift_[2].s2 &&
                    h.drift[3] == drift_[3].s2;
  if (same) {
    // Without routes only the tap reads oscillator 3's value, at the pass's end.
    pass.osc3_phase = osc_[2].phase;
    pass.osc3_pending = true;
  } else {
    pass.osc3_pending = false;
    sample_controls(pass, moravel_bipolar_value(mod_noise));
  }
  chunk.values[c] = h.values;
  // Without sync the sub-samples' sources do not wait for each other.
  const bool one_by_one = pass.sync || osc_[1].armed;
  if (!one_by_one) lanes::store(chunk.mixes + 4 * c, sources_side_by_side(pass, h));
  if (one_by_one) {
    for (uint32_t q = 0; q < 4; ++q)
      chunk.mixes[4 * c + q] = source_sample(pass, h.weights, h.incs, h.invs, h.mix_gains);
  }
  float f[4], a[4];
  fenv_.step4(f);
  aenv_.step4(a);
  for (uint32_t q = 0; q < 4; ++q) {
    chunk.exponents[4 * c + q] = h.cutoff_base + f[q] * h.env_depth * h.fenv_scale;
    chunk.amp_levels[4 * c + q] = a[q];
  }
}

void Moravel::sample_controls(Pass& pass, float mod_noise) {
  const float ir = pass.ir;
  const auto& sv = smooth_.s2;
  SampleControls& h = pass.held;

  // Oscillator 3 as a source, then the matrix.
  h.w3_plain = moravel_wave_weights(pass.wave[2], sv[sShape3], 0.0f);
  osc3_value_ = moravel_naive_wave(h.w3_plain, osc_[2].phase);
  const Modulation m = modulate(pass, mod_noise);

  // Pitches.
  const float note1 = glide_[0].present + pass.key_offset;
  const float note2 = glide_[1].present + pass.key_offset;
  const float common = pass.bend + m.pitch;
  const float pitch1 =
      note1 + common + pass.octave[0] + pass.semi[0] + pass.fine[0] + drift_[0].s2 * pass.age * 0.09f;
  const float pitch2 = note2 + common + pass.octave[1] + pass.semi[1] + pass.fine[1] + m.pitch2 +
                       drift_[1].s2 * pass.age * 0.09f;
  const auto increment = [ir](float pitch) {
    return std::min(440.0f * std::exp2((pitch - 69.0f) / 12.0f) / ir, 0.45f);
  };
  const float inc1 = pass.inc_memo[0].get(pitch1, increment);
  const float inc2 = pass.inc_memo[1].get(pitch2, increment);
  float inc3;
  if (pass.osc3_lfo) {
    const float e = pass.osc3_lfo_base + (pass.osc3_keytrack ? (glide_[0].present - 60.0f) / 12.0f : 0.0f);
    inc3 = 2.0f * std::exp2(e) / ir;
  } else {
    const float pitch3 = (pass.osc3_keytrack ? note1 + common : 60.0f + pass.key_offset) + pass.octave[2] +
                         pass.semi[2] + pass.fine[2] + drift_[2].s2 * pass.age * 0.09f;
    inc3 = pass.inc_memo[2].get(pitch3, increment);
  }
  const float inc_sub = pass.inc_memo[3].get(pitch1 - pass.sub_offset, increment);

  // Waveform weights.
  h.weights[0] = moravel_wave_weights(pass.wave[0], std::clamp(sv[sShape1] + m.wave, 0.0f, 1.0f), m.width);
  h.weights[1] = moravel_wave_weights(pass.wave[1], std::clamp(sv[sShape2] + m.wave, 0.0f, 1.0f), m.width);
  h.weights[2] = pass.osc3_lfo ? h.w3_plain
                               : moravel_wave_weights(pass.wave[2],
                                                      std::clamp(sv[sShape3] + m.wave, 0.0f, 1.0f), m.width);

  // Filter and amplifier values of this output sample.
  h.fenv_scale = (1.0f - pass.fenv_velocity) + pass.fenv_velocity * velocity_ + 0.45f * accent_;
  const float amp = m.amp_factor * ((1.0f - pass.aenv_velocity) + pass.aenv_velocity * velocity_);
  h.cutoff_base = sv[sCutoff] + pass.track * (keytrack_note_ + pass.key_offset - 60.0f) / 12.0f +
                  2.0f * (velocity_ - 0.5f) * pass.filter_velocity + m.cutoff +
                  drift_[3].s2 * pass.age * 0.12f;
  pass.resonance = std::clamp(sv[sResonance] + m.res, 0.0f, 1.0f);
  const double k = 4.5 * static_cast<double>(pass.resonance);
  const float bass_gain = 1.0f + sv[sBassComp] * static_cast<float>(k);
  pass.drive = std::clamp(sv[sDrive] + m.drive, 0.0f, 1.0f);
  const float drive_gain =
      pass.drive_memo.get(pass.drive, [](float d) { return 0.5f * std::exp2(2.9f * d); });
  const float makeup = 1.0f / std::sqrt(drive_gain);
  const float feedback_gain = 2.2f * sv[sFeedback] * sv[sFeedback];
  h.env_depth = sv[sEnvAmount] * 6.0f;
  const float o = sv[sOutDrive];
  const bool out_drive = o > 0.00001f;
  const float o_gain = 1.0f + 7.0f * o * o;
  const float o_makeup =
      out_drive ? pass.out_drive_memo.get(o_gain, [](float g) { return 1.0f / std::pow(g, 0.6f); }) : 1.0f;
  const float o_mix = std::min(8.0f * o, 1.0f);
  h.values = {drive_gain,   feedback_gain,      bass_gain,      makeup,   amp,
              o_gain,       o_makeup,           o_mix,          k,        out_drive,
              sv[sEchoMix], sv[sDelayFeedback], sv[sSpringMix], sv[sGain]};

  const float gains[5] = {sv[sMix1], sv[sMix2], sv[sMix3], sv[sMixSub], sv[sMixNoise]};
  std::copy(std::begin(gains), std::end(gains), h.mix_gains);
  const float incs[4] = {inc1, inc2, inc3, inc_sub};
  for (size_t i = 0; i < 4; ++i) {
    h.incs[i] = incs[i];
    h.invs[i] = 1.0f / incs[i];
  }
  // Without routes, with the smoothers settled and the glides and the drift where they are now, the next
  // samples would work out the same values again.
  h.valid = pass.smooth_still && pass.route_count == 0;
  h.present[0] = glide_[0].present;
  h.present[1] = glide_[1].present;
  for (size_t i = 0; i < 4; ++i) h.drift[i] = drift_[i].s2;
}

lanes::F4 Moravel::sources_side_by_side(const Pass& pass, const SampleControls& h) {
  using lanes::F4;
  using lanes::splat;
  const MoravelWaveWeights(&w)[3] = h.weights;
  const float(&inc)[4] = h.incs;
  const float(&inv)[4] = h.invs;
  const float(&gain)[5] = h.mix_gains;
  const F4 p1 = moravel_lanes::phases(osc_[0].phase, inc[0]);
  const F4 p2 = moravel_lanes::phases(osc_[1].phase, inc[1]);
  const F4 o1 = moravel_lanes::osc_sample(w[0], p1, inc[0], inv[0]);
  const F4 o2 = moravel_lanes::osc_sample(w[1], p2, inc[1], inv[1]);
  // An unheard oscillator 3 or sub only moves its phase on.
  F4 o3 = splat(0.0f);
  if (gain[2] != 0.0f) {
    o3 = moravel_lanes::osc_sample(w[2], moravel_lanes::phases(osc_[2].phase, inc[2]), inc[2], inv[2]);
  } else {
    moravel_lanes::advance(osc_[2].phase, inc[2]);
  }
  osc_[0].armed = osc_[1].armed = osc_[2].armed = false;

  F4 sub = splat(0.0f);
  if (gain[3] == 0.0f) {
    moravel_lanes::advance(sub_phase_, inc[3]);
  } else {
    const F4 ps = moravel_lanes::phases(sub_phase_, inc[3]);
    if (pass.sub_sine) {
      for (int q = 0; q < 4; ++q) sub[q] = std::sin(kTwoPi * ps[q]);
    } else {
      sub = lanes::select(ps < splat(0.5f), splat(1.0f), splat(-1.0f)) +
            splat(2.0f) * moravel_lanes::blep(ps, inc[3], inv[3]) -
            splat(2.0f) * moravel_lanes::blep(moravel_lanes::wrap(ps + splat(0.5f)), inc[3], inv[3]);
    }
  }
  const F4 voiced = o1 * splat(gain[0]) + o2 * splat(gain[1]) + o3 * splat(gain[2]) + sub * splat(gain[3]);
  if (gain[4] == 0.0f) {
    noise_ = moravel_xorshift4(noise_);
    return voiced * splat(0.45f);
  }
  F4 noise;
  for (int q = 0; q < 4; ++q) noise[q] = noise_sample(pass);
  return (voiced + noise * splat(gain[4])) * splat(0.45f);
}

float Moravel::noise_sample(const Pass& pass) {
  const float wn = moravel_bipolar(noise_);
  if (!pass.pink) return 0.7f * wn;
  pink_[0] = 0.99765f * pink_[0] + 0.0990460f * wn;
  pink_[1] = 0.96300f * pink_[1] + 0.2965164f * wn;
  pink_[2] = 0.57000f * pink_[2] + 1.0526913f * wn;
  return (pink_[0] + pink_[1] + pink_[2] + 0.1848f * wn) * 0.25f * 2.2f;
}

float Moravel::source_sample(const Pass& pass, const MoravelWaveWeights (&w)[3], const float (&inc)[4],
                             const float (&inv)[4], const float (&gain)[5]) {
  const float o1 = moravel_osc_sample(w[0], osc_[0].phase, inc[0], inv[0]);
  float o2 = moravel_osc_sample(w[1], osc_[1].phase, inc[1], inv[1]);
  if (osc_[1].armed) {
    const float r = std::max(1.0f - osc_[1].fraction, 0.0f);
    o2 += -0.5f * osc_[1].jump * r * r;
  }
  const float o3 = gain[2] != 0.0f ? moravel_osc_sample(w[2], osc_[2].phase, inc[2], inv[2]) : 0.0f;
  osc_[0].armed = osc_[1].armed = osc_[2].armed = false;

  float ph1 = osc_[0].phase + inc[0];
  bool wrapped = false;
  float f = 0.0f;
  if (ph1 >= 1.0f) {
    ph1 -= 1.0f;  // below 1.45: one whole cycle
    wrapped = true;
    f = inc[0] > 0.0f ? std::min(ph1 / inc[0], 1.0f) : 0.0f;
  }
  osc_[0].phase = ph1;
  float ph2 = moravel_wrap(osc_[1].phase + inc[1]);
  if (pass.sync && wrapped) {
    const float qph = moravel_frac(ph2 - inc[1] * f);
    ph2 = moravel_frac(inc[1] * f);
    const float jump = moravel_naive_wave(w[1], 0.0f) - moravel_naive_wave(w[1], qph);
    if (std::fabs(jump) > 0.000001f) {
      osc_[1].armed = true;
      osc_[1].jump = jump;
      osc_[1].fraction = f;
    }
  }
  osc_[1].phase = ph2;
  osc_[2].phase = moravel_wrap(osc_[2].phase + inc[2]);

  float sub = 0.0f;
  const float inc_sub = inc[3];
  if (gain[3] != 0.0f) {
    sub = pass.sub_sine
              ? std::sin(kTwoPi * sub_phase_)
              : (sub_phase_ < 0.5f ? 1.0f : -1.0f) + 2.0f * moravel_blep(sub_phase_, inc_sub, inv[3]) -
                    2.0f * moravel_blep(moravel_wrap(sub_phase_ + 0.5f), inc_sub, inv[3]);
  }
  sub_phase_ = moravel_wrap(sub_phase_ + inc_sub);

  // The noise runs on unheard, so that it comes back where it would have been.
  if (gain[4] == 0.0f) {
    xorshift_draw(noise_);
    return (o1 * gain[0] + o2 * gain[1] + o3 * gain[2] + sub * gain[3]) * 0.45f;
  }
  const float noise = noise_sample(pass);
  return (o1 * gain[0] + o2 * gain[1] + o3 * gain[2] + sub * gain[3] + noise * gain[4]) * 0.45f;
}

// [SECTION] Ladder

namespace {

// The gains of the angles x[1 .. n] (in place), then sets 1 .. n from them (see moravel_fill_sets).
[[gnu::always_inline]] inline void gains_and_sets(MoravelLadderCoeffs* sets, double* x, const double* k,
                                                  uint32_t n) {
  for (uint32_t i = 1; i <= n; i += 4) {
    lanes::D4 v;
    std::memcpy(&v, x + i, sizeof v);
    moravel_ladder_gain_in_place(v);
    std::memcpy(x + i, &v, sizeof v);
  }
  x[0] = sets[0].G;
  moravel_fill_sets(sets, x, k, n);
}

#if VQ_DISPATCH_X86
VQ_TARGET_AVX2 void gains_and_sets_avx2(MoravelLadderCoeffs* sets, double* x, const double* k, uint32_t n) {
  gains_and_sets(sets, x, k, n);
}
#endif

void fill_ladder_sets(MoravelLadderCoeffs* sets, double* x, const double* k, uint32_t n) {
#if VQ_DISPATCH_X86
  if (use_avx2()) return gains_and_sets_avx2(sets, x, k, n);
#endif
  gains_and_sets(sets, x, k, n);
}

}  // namespace

// The ladder over a chunk in three steps, so that the one long chain of dependent steps stays short:
// first the coefficients of every sub-sample (the tangent only when the cutoff moved: a settled envelope
// leaves it alone) and the driven input where no feedback reaches it; then the chain; then the slope's
// tap through the amplifier and the output drive.
void Moravel::ladder_coefficients(Pass& pass, Chunk& chunk, uint32_t cn) {
  // The coefficient sets of the chunk in order, and which one each sub-sample takes.
  LadderCoeffs* sets = chunk.coeffs;
  uint32_t set_count = 1;
  sets[0] = pass.coeffs;
  // A new set after the last one, for the cutoff exponent and resonance k.
  const auto add_set = [&](float exponent, double k) {
    pass.coeff_exponent = exponent;
    pass.coeff_k = k;
    pass.fc = std::clamp(kC4 * std::exp2(exponent), 8.0f, pass.fc_max);
    const double g =
        moravel_ladder_gain(kPi * std::clamp(static_cast<double>(pass.fc) / pass.ir, 0.000001, 0.49));
    sets[set_count].set(g, k, sets[set_count - 1]);
    ++set_count;
  };
  if (settled_cutoff(chunk, cn)) {
    // One set for the whole chunk: the one carried in, or a new one from the first sub-sample.
    if (chunk.exponents[0] != pass.coeff_exponent || chunk.values[0].k != pass.coeff_k)
      add_set(chunk.exponents[0], chunk.values[0].k);
    std::memset(chunk.coeff_index, static_cast<int>(set_count - 1), 4 * cn);
  } else {
    // Which sub-samples start a new set first, then the sets stage by stage: the sets do not wait for
    // each other (but for the powers of the one before), so their long chains of dependent steps overlap.
    // The new sets' exponents, then their angles and (in place) gains in x from index 1, and their
    // resonances in k; index 0 is the set carried in, and the lanes past the last set get a harmless angle.
    float exponents[4 * Chunk::kSize];
    double x[4 * Chunk::kSize + 4], k[4 * Chunk::kSize + 4];
    uint32_t fresh = 0;
    float last_exponent = pass.coeff_exponent;
    double last_k = pass.coeff_k;
    for (uint32_t s = 0; s < 4 * cn; ++s) {
      const double ks = chunk.values[s / 4].k;
      // A settled cutoff keeps the set for the whole output sample.
      if (s % 4 == 0 && ks == last_k) {
        const lanes::I4 same = lanes::load(chunk.exponents + s) == lanes::splat(last_exponent);
        if ((same[0] & same[1] & same[2] & same[3]) != 0) {
          std::memset(chunk.coeff_index + s, static_cast<int>(fresh), 4);
          s += 3;
          continue;
        }
      }
      const float exponent = chunk.exponents[s];
      if (exponent != last_exponent || ks != last_k) {
        exponents[fresh] = exponent;
        k[++fresh] = ks;
        last_exponent = exponent;
        last_k = ks;
      }
      chunk.coeff_index[s] = static_cast<uint8_t>(fresh);
    }
    if (fresh > 0) {
      float fc = pass.fc;
      for (uint32_t i = 0; i < fresh; ++i) {
        fc = std::clamp(kC4 * std::exp2(exponents[i]), 8.0f, pass.fc_max);
        x[i + 1] = kPi * std::clamp(static_cast<double>(fc) / pass.ir, 0.000001, 0.49);
      }
      for (uint32_t i = fresh + 1; i < fresh + 4; ++i) x[i] = 0.1, k[i] = 0.0;
      fill_ladder_sets(sets, x, k, fresh);
      pass.fc = fc;
      pass.coeff_exponent = last_exponent;
      pass.coeff_k = last_k;
      set_count = fresh + 1;
    }
  }
  pass.coeffs = sets[set_count - 1];
  // The indexes only grow, so the first and the last tell.
  chunk.one_set = chunk.coeff_index[0] == chunk.coeff_index[4 * cn - 1];
  chunk.fed = false;
  for (uint32_t c = 0; c < cn; ++c) {
    const SampleValues& sv4 = chunk.values[c];
    if (sv4.feedback_gain != 0.0f) {
      chunk.fed = true;
      continue;
    }
    const lanes::F4 in = lanes::load(chunk.mixes + 4 * c) * lanes::splat(sv4.drive_gain);
    const lanes::F4 driven = rational_clip_lanes(in);
    lanes::store(chunk.driven + 4 * c, driven);
    lanes::store(chunk.leads + 4 * c, driven * lanes::splat(sv4.bass_gain));
  }
  lanes::store(chunk.leads + 4 * cn, lanes::splat(0.0f));
}

// Whether every sub-sample of the chunk has the first one's cutoff exponent and resonance, neither NaN.
bool Moravel::settled_cutoff(const Chunk& chunk, uint32_t cn) {
  const double k = chunk.values[0].k;
  if (!(k == k)) return false;
  for (uint32_t c = 1; c < cn; ++c) {
    if (!(chunk.values[c].k == k)) return false;
  }
  const lanes::F4 first = lanes::splat(chunk.exponents[0]);
  lanes::I4 differ = lanes::I4{0, 0, 0, 0};
  for (uint32_t c = 0; c < cn; ++c) differ |= lanes::load(chunk.exponents + 4 * c) != first;
  return (differ[0] | differ[1] | differ[2] | differ[3]) == 0;
}

// Each one-pole stage is y = G in + (1 - G) s with its state s moving to 2 y - s, so every stage's output
// is G^(i+1) u plus a sum over the states: the chain only waits for the loop's input u, and all four
// states follow from it in one step. The weights are worked out beside the chain from G, as nothing in
// the chain waits for them.
void Moravel::keep_ladder(double l0, double l1, double l2, double l3, float feedback_tap) {
  ladder_[0] = l0;
  ladder_[1] = l1;
  ladder_[2] = l2;
  ladder_[3] = l3;
  feedback_tap_ = feedback_tap;
}

namespace {

// Calls run with the slope as a compile-time constant (0 to 3; anything above is the steepest).
template <typename Run>
void with_slope(int slope, Run&& run) {
  switch (slope) {
    case 0:
      run(std::integral_constant<int, 0>{});
      break;
    case 1:
      run(std::integral_constant<int, 1>{});
      break;
    case 2:
      run(std::integral_constant<int, 2>{});
      break;
    default:
      run(std::integral_constant<int, 3>{});
      break;
  }
}

// One sub-sample of the chain without feedback, after its stages' sums s0..s3 for the clipped input u:
// the output of the slope's stage, and the four states moved on.
template <int kSlope, typename Coeffs>
[[gnu::always_inline]] inline double open_ladder_step(const Coeffs& co, double u, double s0, double s1,
                                                      double s2, double s3, double& l0, double& l1,
                                                      double& l2, double& l3) {
  double tap;
  if constexpr (kSlope == 0) {
    tap = co.G * u + s0;
  } else if constexpr (kSlope == 1) {
    tap = co.G2 * u + s1;
  } else if constexpr (kSlope == 2) {
    tap = co.G3 * u + s2;
  } else {
    tap = co.G4 * u + s3;
  }
  l0 = (2.0 * co.G) * u + (2.0 * s0 - l0);
  l1 = (2.0 * co.G2) * u + (2.0 * s1 - l1);
  l2 = (2.0 * co.G3) * u + (2.0 * s2 - l2);
  l3 = (2.0 * co.G4) * u + (2.0 * s3 - l3);
  return tap;
}

}  // namespace

void Moravel::ladder_chain(Pass& pass, Chunk& chunk, uint32_t cn) {
  if (chunk.fed) {
    ladder_chain_fed(pass, chunk, cn);
    return;
  }
  if (chunk.one_set) {
    with_slope(pass.slope, [&](auto slope) { ladder_chain_one_set<decltype(slope)::value>(chunk, cn); });
    return;
  }
  with_slope(pass.slope, [&](auto slope) { ladder_chain_open<decltype(slope)::value>(chunk, cn); });
}

// Without feedback, for one slope: only its stage's output is worked out, and the fourth's at the end.
template <int kSlope>
void Moravel::ladder_chain_open(Chunk& chunk, uint32_t cn) {
  // The chain's state in locals so that it stays in registers.
  double l0 = ladder_[0], l1 = ladder_[1], l2 = ladder_[2], l3 = ladder_[3];
  double y3 = 0.0;
  double pre;  // the loop input before the saturator
  {
    const LadderCoeffs& co = chunk.coeffs[chunk.coeff_index[0]];
    const double s3 = (co.G3H * l0 + co.G2H * l1) + (co.GH * l2 + co.H * l3);
    pre = static_cast<double>(chunk.driven[0] * chunk.values[0].bass_gain) * co.inv_loop - co.k_loop * s3;
  }
  const uint32_t last = 4 * cn - 1;
  for (uint32_t c = 0; c < cn; ++c) {
    for (uint32_t s = 4 * c; s < 4 * c + 4; ++s) {
      const LadderCoeffs& co = chunk.coeffs[chunk.coeff_index[s]];
      const double u = rational_clip_wide(pre);
      // Everything below but the last product and difference works beside the chain.
      const double s0 = co.H * l0;
      const double s1 = co.GH * l0 + co.H * l1;
      const double s2 = (co.G2H * l0 + co.GH * l1) + co.H * l2;
      const double s3 = (co.G3H * l0 + co.G2H * l1) + (co.GH * l2 + co.H * l3);
      if (s < last) {
        const uint32_t n = s + 1;
        const LadderCoeffs& cn = chunk.coeffs[chunk.coeff_index[n]];
        const bool entering = chunk.coeff_index[n] != chunk.coeff_index[s];
        const double* a = entering ? cn.ahead_in : cn.ahead;
        const double reach = entering ? cn.in_reach : cn.reach;
        const double lead =
            static_cast<double>(chunk.driven[n] * chunk.values[n / 4].bass_gain) * cn.inv_loop;
        const double held = (a[0] * l0 + a[1] * l1) + (a[2] * l2 + a[3] * l3);
        pre = (lead - cn.k_loop * held) - reach * u;
      }
      if (kSlope == 3 || s == last) y3 = co.G4 * u + s3;
      chunk.taps[s] = static_cast<float>(open_ladder_step<kSlope>(co, u, s0, s1, s2, s3, l0, l1, l2, l3));
    }
  }
  keep_ladder(l0, l1, l2, l3, static_cast<float>(y3));
}

// The same over a chunk on one coefficient set (a settled cutoff).
template <int kSlope>
void Moravel::ladder_chain_one_set(Chunk& chunk, uint32_t cn) {
  moravel_settled_ladder<kSlope>(chunk.coeffs[chunk.coeff_index[0]], ladder_, chunk.leads, 4 * cn, chunk.taps,
                                 feedback_tap_);
}

// With feedback the loop's input waits for the last fourth stage, so the chain runs step by step.
void Moravel::ladder_chain_fed(Pass& pass, Chunk& chunk, uint32_t cn) {
  double l0 = ladder_[0], l1 = ladder_[1], l2 = ladder_[2], l3 = ladder_[3];
  float feedback_tap = feedback_tap_;
  const int slope = pass.slope;
  for (uint32_t c = 0; c < cn; ++c) {
    const SampleValues& sv4 = chunk.values[c];
    for (uint32_t s = 4 * c; s < 4 * c + 4; ++s) {
      const LadderCoeffs& co = chunk.coeffs[chunk.coeff_index[s]];
      const double G = co.G, H = co.H, G2 = co.G2, G3 = co.G3, G4 = co.G4;
      const double GH = co.GH, G2H = co.G2H, G3H = co.G3H;
      float x;
      if (sv4.feedback_gain != 0.0f) {
        const float fed = rational_clip(1.6f * feedback_tap) * sv4.feedback_gain;
        x = rational_clip((chunk.mixes[s] + fed) * sv4.drive_gain);
      } else {
        x = chunk.driven[s];
      }
      const double s0 = H * l0;
      const double s1 = GH * l0 + H * l1;
      const double s2 = (G2H * l0 + GH * l1) + H * l2;
      const double s3 = (G3H * l0 + G2H * l1) + (GH * l2 + H * l3);
      const double u = rational_clip(
          static_cast<float>(static_cast<double>(x * sv4.bass_gain) * co.inv_loop - co.k_loop * s3));
      const double y0 = G * u + s0;
      const double y1 = G2 * u + s1;
      const double y2 = G3 * u + s2;
      const double y3 = G4 * u + s3;
      // 2 y - s, with the part that does not wait for u summed while u is worked out.
      l0 = (2.0 * G) * u + (2.0 * s0 - l0);
      l1 = (2.0 * G2) * u + (2.0 * s1 - l1);
      l2 = (2.0 * G3) * u + (2.0 * s2 - l2);
      l3 = (2.0 * G4) * u + (2.0 * s3 - l3);
      feedback_tap = static_cast<float>(y3);
      const double tap = slope == 0 ? y0 : (slope == 1 ? y1 : (slope == 2 ? y2 : y3));
      chunk.taps[s] = static_cast<float>(tap);
    }
  }
  keep_ladder(l0, l1, l2, l3, feedback_tap);
}

// The slope's taps through the amplifier and the output drive, four sub-samples side by side, into the
// first decimator's lines: the even sub-samples to the firsts, the odd ones to the seconds.
void Moravel::amplify_taps(const Chunk& chunk, uint32_t cn) {
  using lanes::F4;
  using lanes::splat;
  float* const firsts = stage_a_.next_firsts();
  float* const seconds = stage_a_.next_seconds();
  for (uint32_t c = 0; c < cn; ++c) {
    const SampleValues& sv4 = chunk.values[c];
    F4 a = lanes::load(chunk.taps + 4 * c) * splat(sv4.makeup) * lanes::load(chunk.amp_levels + 4 * c) *
           splat(sv4.amp) * splat(4.5f);
    if (sv4.out_drive)
      a = a + (rational_clip_lanes(a * splat(sv4.o_gain)) * splat(sv4.o_makeup) - a) * splat(sv4.o_mix);
    const F4 split = __builtin_shufflevector(a, a, 0, 2, 1, 3);
    std::memcpy(firsts + 2 * c, &split, 2 * sizeof(float));
    std::memcpy(seconds + 2 * c, reinterpret_cast<const char*>(&split) + 2 * sizeof(float),
                2 * sizeof(float));
  }
}

// [SECTION] Decimation, effects and output

void Moravel::decimate_and_effects(Pass& pass, const Chunk& chunk, uint32_t cn, float* left, float* right) {
  // The chain left the chunk's sub-samples in stage A's lines.
  static_assert(2 * Chunk::kSize <= HalfBandDecimator::kMaxPairs);
  float halves[2 * Chunk::kSize], drys[Chunk::kSize];
  stage_a_.run_lines(2 * cn, halves);
  stage_b_.run(halves, cn, drys);
  if (pass.dc_block) {
    float x = dc_x_, y = dc_y_;
    for (uint32_t c = 0; c < cn; ++c) {
      y = drys[c] - x + pass.dc_pole * y;
      x = drys[c];
      drys[c] = y;
    }
    dc_x_ = x;
    dc_y_ = y;
  }
  // Output: gain, then a soft knee into full scale above -3 dBFS.
  const auto limit = [](float v) {
    const float m = std::fabs(v);
    if (!(m > 0.708f)) return v;
    const float y = 0.708f + 0.292f * rational_clip((m - 0.708f) / 0.292f);
    return v < 0.0f ? -y : y;
  };
  float peak = pass.peak;
  if (!pass.echo_on && !pass.spring_on) {
    // Without the effects both sides are the dry voice.
    for (uint32_t c = 0; c < cn; ++c) {
      const float v = limit(drys[c] * chunk.values[c].gain);
      left[c] = v;
      right[c] = v;
      // NaN fails the comparison and is left out of the peak.
      if (std::fabs(v) > peak) peak = std::fabs(v);
    }
    pass.peak = peak;
    return;
  }
  for (uint32_t c = 0; c < cn; ++c) {
    const SampleValues& sc = chunk.values[c];
    const float dry = drys[c];
    float L = dry;
    float R = dry;
    if (pass.echo_on) echo_sample(pass, sc, dry, L, R);
    if (pass.spring_on) spring_sample(pass, sc, L, R);
    L = limit(L * sc.gain);
    R = limit(R * sc.gain);
    left[c] = L;
    right[c] = R;
    // NaN fails both comparisons and is left out of the peak.
    const float a = std::fabs(L) > std::fabs(R) ? std::fabs(L) : std::fabs(R);
    if (a > peak) peak = a;
  }
  pass.peak = peak;
}

void Moravel::echo_sample(const Pass& pass, const SampleValues& sc, float dry, float& L, float& R) {
  const float sr = pass.sr;
  const uint32_t echo_len = pass.echo_len;
  float d = echo_time_ == 0.0f ? pass.echo_target : echo_time_;
  // Both glides' steps are at most the whole way: at a rate far below audio (under 8 and 566 Hz) the
  // steps as written overshoot, and past twice the way they run away.
  d += sr >= 8.0f ? (pass.echo_target - d) * 8.0f / sr : pass.echo_target - d;
  echo_time_ = d;
  wow_phase_ += 0.55 / static_cast<double>(sr);
  if (wow_phase_ > 1.0) wow_phase_ -= 1.0;
  const float wow = std::sin(kTwoPi * static_cast<float>(wow_phase_)) * 0.0009f * sr;
  const float max_delay = static_cast<float>(echo_len) - 3.0f;
  const float d1 = std::clamp(d + wow, 1.0f, max_delay);
  const float d2 = std::clamp(1.012f * d + 0.8f * wow + 0.0007f * sr, 1.0f, max_delay);
  const auto read = [&](float delay) {
    const float pos = static_cast<float>(echo_write_ + echo_len) - delay;
    const float whole = std::floor(pos);
    const float fr = pos - whole;
    // The delay lies in 1..length - 3, so the position lies within two lengths.
    uint32_t i0 = static_cast<uint32_t>(whole);
    if (i0 >= echo_len) i0 -= echo_len;
    const uint32_t i1 = i0 + 1 == echo_len ? 0 : i0 + 1;
    return echo_[i0] + (echo_[i1] - echo_[i0]) * fr;
  };
  const float tap1 = read(d1);
  const float tap2 = read(d2);
  echo_s1_ += (tap1 - echo_s1_) * pass.echo_lp;
  echo_s2_ += sr >= 565.4867f ? (echo_s1_ - echo_s2_) * 565.4867f / sr : echo_s1_ - echo_s2_;
  // The repeat swings about zero, but not evenly: the saturator makes an offset of it, which would pile up
  // in the tail (and in the spring's loop after it) under a long note. It is blocked where it arises; an
  // echo without feedback repeats exactly as before.
  const float repeat = rational_clip((echo_s1_ - echo_s2_) * sc.delay_feedback * 1.1f);
  echo_dc_y_ = repeat - echo_dc_x_ + pass.echo_dc_pole * echo_dc_y_;
  echo_dc_x_ = repeat;
  echo_[echo_write_] = echo_dc_y_ + dry;
  echo_write_ = echo_write_ + 1 == echo_len ? 0 : echo_write_ + 1;
  L = dry + tap1 * sc.echo_mix;
  R = dry + tap2 * sc.echo_mix;
}

void Moravel::spring_sample(const Pass& pass, const SampleValues& sc, float& L, float& R) {
  float x = (L + R) * 0.5f;
  for (size_t a = 0; a < 6; ++a) {
    std::vector<float>& line = allpass_[a];
    uint32_t& pos = allpass_pos_[a];
    const float y = line[pos];
    const float w = x + 0.62f * y;
    line[pos] = w;
    pos = pos + 1 == line.size() ? 0 : pos + 1;
    x = y - 0.62f * w;
  }
  const float sa = spring_a_[spring_a_pos_];
  const float sb = spring_b_[spring_b_pos_];
  spring_lp_a_ += (sa - spring_lp_a_) * pass.spring_tone;
  spring_a_[spring_a_pos_] = (spring_lp_a_ * 0.7f + sb * 0.3f) * pass.spring_feedback * 0.98f + x;
  spring_a_pos_ = spring_a_pos_ + 1 == spring_a_.size() ? 0 : spring_a_pos_ + 1;
  spring_lp_b_ += (sb - spring_lp_b_) * pass.spring_tone;
  spring_b_[spring_b_pos_] = (spring_lp_b_ * 0.7f + sa * 0.3f) * pass.spring_feedback * 0.98f + x;
  spring_b_pos_ = spring_b_pos_ + 1 == spring_b_.size() ? 0 : spring_b_pos_ + 1;
  L += sa * sc.spring_mix * 0.7f;
  R += sb * sc.spring_mix * 0.7f;
}

void Moravel::finish_pass(const Pass& pass, uint32_t n) {
  rest_.still = pass.smooth_still;
  rest_.target = pass.target;
  rest_.ks = pass.ks;
  Tap& tap = *tap_shared;
  tap.set_slot(1, std::max(tap.slot(1), pass.peak));
  tap.set_slot(4, pass.fc);
  tap.set_slot(9, glide_[0].present + pass.key_offset);
  tap.set_slot(10, glide_[1].present + pass.key_offset);
  for (int l = 0; l < 2; ++l) {
    if (!pass.lfo_heard[l]) lfo_value(lfo_[l], pass.lfo_shape[l]);
  }
  tap.set_slot(11, lfo_[0].value);
  tap.set_slot(12, lfo_[1].value);
  if (pass.osc3_pending) osc3_value_ = moravel_naive_wave(pass.held.w3_plain, pass.osc3_phase);
  tap.set_slot(13, osc3_value_);
  tap.set_slot(17, pass.resonance);
  tap.set_slot(18, pass.drive);

  // Silence: once the tails had time to die out, the device sleeps and forgets them.
  if (aenv_.idle() && pass.peak < 0.00001f && stack_.count == 0 && !clock_.running) {
    silence_ += n;
    const double tail_seconds = (pass.echo_active || pass.spring_active) ? 4.0 : 0.05;
    if (silence_ > static_cast<uint64_t>(tail_seconds * pass.sr)) {
      idle_ = true;
      clear_echo();
      clear_spring();
      clear_voice_state();
    }
  } else {
    silence_ = 0;
  }
}

std::unique_ptr<Device> make_moravel_device() { return std::make_unique<Moravel>(); }

}  // namespace vq
