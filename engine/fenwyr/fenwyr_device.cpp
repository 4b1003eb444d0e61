// The chord device: key map, chord voicing and strum, note counting, latch, the arpeggiator clock, the
// audition queue and the progression player, all on fixed tables.
// Index of sections:
// [SECTION] Set-up                    (construction, rate, parameters, state, messages, reset)
// [SECTION] Output and note counting  (MIDI out and its room for note-offs, note counts, the timed queue)
// [SECTION] Chords                    (voicing, strum, slot release)
// [SECTION] The arpeggiator           (grid, clock start, a new tempo's grid, step firing)
// [SECTION] The progression player    (step times, audition)
// [SECTION] The clock                 (running the queue and the arpeggiator to a time)
// [SECTION] Events                    (key handling, the block, read-outs)
#include "engine/fenwyr/fenwyr_device.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "engine/dsp/common/xorshift.h"
#include "engine/fenwyr/rhythms.h"
#include "engine/tempo.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr uint8_t kNoChord = 255;
constexpr uint8_t kArpOwner = 255;
constexpr double kStepSlack = 8.0;  // samples a step may fall behind a re-placed grid and still play
// The clocks' tempo range. A host may report one no song has (1e300 or 1e-300 BPM): above the top the
// shortest step (1/16 beat) would come less than a millisecond after the last, a flood of notes; below
// 1 BPM the grid lies at 1 BPM, and the song's beats must be counted at that tempo too or every step
// falls due at once.
constexpr double kClockTempoMin = 1.0;
constexpr double kClockTempoMax = 3750.0;

bool is_note_on(const BlockEvent& e) { return (e.status & 0xF0) == 0x90 && e.data2 > 0; }
bool is_note_off(const BlockEvent& e) {
  return (e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && e.data2 == 0);
}

// Removes the first equal note, closing the list up.
void remove_note(NoteSlot& s, uint8_t note) {
  for (uint8_t i = 0; i < s.count; ++i) {
    if (s.notes[i] != note) continue;
    for (uint8_t j = i; j + 1 < s.count; ++j) s.notes[j] = s.notes[j + 1];
    s.notes[--s.count] = 0;
    return;
  }
}

int64_t round_to_int(double v) { return static_cast<int64_t>(std::llround(v)); }

}  // namespace

// [SECTION] Set-up

Fenwyr::Fenwyr() {
  tap_ = Tap::make(0, 0);
  shared_ = std::make_shared<FenwyrShared>(tap_);
  queue_in_ = shared_->queue;
  FenwyrRegistry::global().register_device(shared_);
  state_ = fenwyr_state_from_json(fenwyr_default_state_json());
  set_params(ParamMap{});
}

void Fenwyr::set_sample_rate(float rate, uint32_t) {
  sample_rate_ = std::max(rate, 1000.0f);
  tap_->set_sample_rate(sample_rate_);
  tap_->set_meter_rate(1.0f);
  notes_moved_ = true;
}

void Fenwyr::set_params(const ParamMap& params) {
  apply_setup(fenwyr_performance_from_params(&params, state_));
}

void Fenwyr::load_state(const std::optional<std::string>& state) {
  state_ = fenwyr_state_from_json(state);
  if (!state_.set) state_.set = "deep-house";
}

bool Fenwyr::handle_message(const Message& message) {
  const auto* setup = dynamic_cast<const PerformanceSetup*>(&message);
  if (setup == nullptr) return false;
  apply_setup(*setup);
  return true;
}

void Fenwyr::apply_setup(const PerformanceSetup& s) {
  const size_t n = std::min<size_t>(s.chord_count, kChordSlots);
  std::copy_n(s.chords.begin(), n, chords_.begin());
  std::copy_n(s.chord_styles.begin(), n, chord_styles_.begin());
  voicing_ = s.voicing;
  scale_mask_ = s.scale_mask;
  tonic_ = s.tonic;
  pads_ = s.pads;
  scale_lock_only_ = s.scale_lock_only;
  latch_ = s.latch;
  base_note_ = s.base_note;
  outside_ = s.outside;
  velocity_ = s.velocity;
  strum_dir_ = s.strum_dir;
  accent_ = s.accent;
  strum_ms_ = s.strum_ms;
  humanize_ms_ = s.humanize_ms;
  humanize_vel_ = s.humanize_vel;
  arp_octaves_ = s.arp_octaves;
  arp_gate_ = s.arp_gate;
  arp_pattern_ = std::min<uint64_t>(s.arp_pattern, RHYTHM_PATTERNS.size() - 1);
  if (s.arp != arp_ || std::fabs(s.arp_rate - arp_rate_) > 1e-9) {
    arp_running_ = false;
    arp_origin_ = block_start_;
  }
  arp_ = s.arp;
  arp_rate_ = s.arp_rate;
}

void Fenwyr::reset() {
  notes_moved_ = true;
  slots_.fill({});
  refcount_.fill(0);
  plain_held_ = {};
  out_keys_ = {};  // the shell ends what went out
  owed_offs_ = {};
  queue_clear();
  prev_voicing_ = {};
  arp_running_ = false;
  progression_playing_ = false;
  step_count_ = 0;
}

// [SECTION] Output and note counting

// An event goes out only while the list keeps a place for the note-off of every key then sounding, so
// a flood drops notes but never leaves one hanging downstream.
bool Fenwyr::push_out(const BlockEvent& e) {
  const uint8_t type = e.status & 0xF0;
  const bool note = type == 0x80 || type == 0x90;
  const bool starts = type == 0x90 && e.data2 > 0;
  const uint8_t key = e.data1 & 0x7F;
  const bool was = note && sounding_out(key);
  uint32_t after = static_cast<uint32_t>(std::popcount(out_keys_[0]) + std::popcount(out_keys_[1]));
  if (starts && !was) ++after;
  if (note && !starts && was) --after;
  if (out_->capacity - out_->count < after + 1 || !out_->push(e)) return false;
  if (note) {
    const uint64_t bit = uint64_t{1} << (key & 63);
    out_keys_[key >> 6] = starts ? out_keys_[key >> 6] | bit : out_keys_[key >> 6] & ~bit;
    owed_offs_[key >> 6] &= ~bit;
  }
  return true;
}

bool Fenwyr::emit_midi(uint64_t time, uint8_t status, uint8_t data1, uint8_t data2) {
  const uint32_t offset = time > block_start_ ? static_cast<uint32_t>(time - block_start_) : 0;
  if (out_ != nullptr && push_out({offset, status, data1, data2, 3})) return true;
  ++dropped_;
  return false;
}

// A key that is not sounding downstream needs no note-off; one refused goes out first in the next block.
void Fenwyr::emit_off(uint64_t time, uint8_t note) {
  if (!sounding_out(note)) return;
  if (!emit_midi(time, 0x80, note, 0)) owed_offs_[note >> 6] |= uint64_t{1} << (note & 63);
}

// False when the note-on found no room: the note is not counted, and its owner must not end it.
bool Fenwyr::note_start(uint64_t time, uint8_t note, int velocity) {
  note &= 0x7F;
  emit_off(time, note);
  if (!emit_midi(time, 0x90, note, static_cast<uint8_t>(std::clamp(velocity, 1, 127)))) return false;
  if (refcount_[note] < 255) ++refcount_[note];
  return true;
}

void Fenwyr::note_end(uint64_t time, uint8_t note) {
  note &= 0x7F;
  if (refcount_[note] == 0) return;
  if (--refcount_[note] == 0) emit_off(time, note);
}

bool Fenwyr::queue_push(const ScheduledNote& n) {
  if (queue_size_ >= kQueue) return false;
  queue_[queue_size_++] = n;
  if (n.kind == 1 && n.slot < kSlots) ++pending_[n.slot];
  return true;
}

void Fenwyr::queue_remove(size_t i) {
  if (queue_[i].kind == 1 && queue_[i].slot < kSlots) --pending_[queue_[i].slot];
  queue_[i] = queue_[--queue_size_];
}

void Fenwyr::queue_clear() {
  queue_size_ = 0;
  pending_.fill(0);
}

uint32_t Fenwyr::next_random() { return xorshift_draw(rng_); }

// [SECTION] Chords

void Fenwyr::chord_on(uint8_t a, int v, uint64_t t, const ChordTones* chord, uint8_t style, uint8_t k) {
  NoteSlot& slot = slots_[a];
  if (slot.active) slot_off(a, t, true);

  if (chord == nullptr) {
    int note = a & 0x7F;
    if (scale_lock_only_ || outside_ == 2) {
      const auto in_key = [&](int n) { return (scale_mask_ >> (((n % 12) + 12) % 12)) & 1u; };
      if (!in_key(note)) {
        for (int d = 1; d <= 6; ++d) {
          if (in_key(note - d)) {
            note = std::max(note - d, 0);
            break;
          }
          if (in_key(note + d)) {
            note = std::min(note + d, 127);
            break;
          }
        }
      }
    }
    const bool started = note_start(t, static_cast<uint8_t>(note), v);
    slot = {};
    slot.active = true;
    slot.count = started ? 1 : 0;
    slot.notes[0] = static_cast<uint8_t>(note);
    return;
  }

  if (latch_) {
    for (size_t s = 0; s < kSlots; ++s) {
      if (slots_[s].active && slots_[s].latched) slot_off(static_cast<uint8_t>(s), t, true);
    }
  }
  VoicingSettings settings = voicing_;
  settings.voicing = style;
  prev_voicing_ = voicings_.voice(*chord, settings, prev_voicing_);
  std::array<uint8_t, 12> notes{};
  const uint8_t n = voicing_notes(prev_voicing_, notes);
  ++trigger_count_;
  if (k < 128) last_chord_ = k;

  slot = {};
  slot.active = true;
  slot.arp = arp_ != 0;
  slot.count = n;
  slot.chord_slot = k < 128 ? k : kNoChord;
  slot.notes = notes;

  if (arp_ != 0) {
    if (!arp_running_) {
      arp_origin_ = t;
      arp_step_ = 0;
    }
    return;
  }
  if (n == 0) return;

  const double base = velocity_ != 0 ? velocity_ : v;
  bool down = strum_dir_ == 1;
  if (strum_dir_ == 2) {
    down = strum_flip_;
    strum_flip_ = !strum_flip_;
  }
  const bool has_bass = prev_voicing_.bass != 0;
  const double step = static_cast<double>(strum_ms_) * sample_rate_ / 1000.0;
  for (uint8_t j = 0; j < n; ++j) {
    const bool is_bass = has_bass && j == 0;
    int position = 0;
    if (!is_bass) position = down ? n - 1 - j : (has_bass ? j - 1 : j);
    uint64_t time = t + (step > 0.0 ? static_cast<uint64_t>(round_to_int(position * step)) : 0);
    double velocity = base;
    if (accent_ > 0.0f) {
      double factor = 1.0 - 0.2 * accent_;
      if (n == 1 || j == n - 1) {
        factor = 1.0 + 0.18 * accent_;
      } else if (is_bass) {
        factor = 1.0 - 0.1 * accent_;
      }
      velocity *= factor;
    }
    if (humanize_ms_ > 0.0f) {
      const double u = (next_random() >> 8) * (1.0 / 16777216.0);
      time += static_cast<uint64_t>(sample_rate_ * humanize_ms_ * u / 1000.0);
    }
    if (humanize_vel_ > 0.0f) {
      const double u = (next_random() >> 8) * (1.0 / 16777216.0);
      velocity += humanize_vel_ * (2.0 * u - 1.0) * 20.0;
    }
    const int vel = std::clamp(static_cast<int>(round_to_int(velocity)), 1, 127);
    if (time > t) {
      if (!queue_push({time, notes[j], static_cast<uint8_t>(vel), a, 1})) {
        ++dropped_;
        remove_note(slot, notes[j]);  // never started, so it must not be ended later
      }
    } else if (!note_start(t, notes[j], vel)) {
      remove_note(slot, notes[j]);
    }
  }
}

void Fenwyr::slot_off(uint8_t a, uint64_t t, bool forced) {
  NoteSlot& slot = slots_[a];
  if (!slot.active) return;
  if (!forced && latch_ && (slot.count > 1 || slot.arp || slot.chord_slot != kNoChord)) {
    slot.latched = true;
    return;
  }
  const NoteSlot held = slot;
  slot = {};
  if (held.arp) return;
  for (uint8_t i = 0; i < held.count; ++i) {
    bool pending = false;
    for (size_t q = 0; q < queue_size_ && pending_[a] > 0; ++q) {
      if (queue_[q].kind == 1 && queue_[q].slot == a && queue_[q].note == held.notes[i]) {
        queue_remove(q);
        pending = true;
        break;
      }
    }
    if (!pending) note_end(t, held.notes[i]);
  }
}

void Fenwyr::all_notes_off(uint64_t t) {
  notes_moved_ = true;
  for (uint8_t note = 0; note < 128; ++note) {
    if (refcount_[note] == 0) continue;
    emit_off(t, note);
    refcount_[note] = 0;
  }
  plain_held_ = {};
  slots_.fill({});
  queue_clear();
  arp_running_ = false;
  progression_playing_ = false;
}

// [SECTION] The arpeggiator

bool Fenwyr::any_arp_slot() const {
  return std::any_of(slots_.begin(), slots_.end(), [](const NoteSlot& s) { return s.active && s.arp; });
}

uint64_t Fenwyr::grid_time(double beats) const {
  const double seconds = tempo_map_ != nullptr ? tempo_map_seconds_at(tempo_map_->tempo, beats)
                                               : beats * 60.0 / std::max(tempo_, 1.0);
  // In doubles: after a tempo no song has the song position may lie past the signed range.
  const double t = static_cast<double>(block_start_) - static_cast<double>(song_position_) +
                   std::round(static_cast<double>(sample_rate_) * seconds);
  return t > 0.0 ? saturate_cast<uint64_t>(t) : 0;
}

void Fenwyr::arp_clock_start(uint64_t until) {
  arp_synced_ = playing_;
  uint64_t first = arp_origin_;
  if (!playing_) {
    arp_step_ = 0;
  } else {
    const uint64_t ahead = arp_origin_ > block_start_ ? arp_origin_ - block_start_ : 0;
    const double s = (static_cast<double>(ahead) + static_cast<double>(song_position_)) / sample_rate_;
    const double b = tempo_map_ != nullptr ? tempo_map_beats_at(tempo_map_->tempo, s) : s * tempo_ / 60.0;
    // Saturated: at a host's absurd tempo the song's step count is past any integer.
    arp_step_ = saturate_cast<uint64_t>(std::max(0.0, std::ceil(b / arp_rate_ - 1e-6)));
    first = grid_time(static_cast<double>(arp_step_) * arp_rate_);
  }
  arp_next_ = std::max(std::min(arp_origin_, until), first);
  arp_tempo_ = tempo_;
  arp_base_ = 0;
  arp_running_ = true;
}

// The song's tempo moved: its beats place the next step from here, before the step the old tempo
// planned can fire early or late. None already played comes again, and one the move puts a few samples
// before the block still plays, at its start. Beats gone back past the last step played are a song told
// by its seconds alone, whose grid a new tempo moves: the clock goes on from its next grid step.
void Fenwyr::arp_replace_grid(uint64_t t0) {
  const double per_step = static_cast<double>(sample_rate_) * arp_rate_ * 60.0 / std::max(tempo_, 1.0);
  const double k = std::ceil((static_cast<double>(song_position_) - kStepSlack) / per_step);
  const uint64_t next = saturate_cast<uint64_t>(std::max(0.0, k));
  arp_step_ = next + 1 >= arp_step_ ? std::max(arp_step_, next) : next;
  arp_next_ = std::max(grid_time(static_cast<double>(arp_step_) * arp_rate_), t0);
  arp_tempo_ = tempo_;
}

void Fenwyr::arp_step_fire() {
  std::array<uint8_t, 64> pool{};
  size_t size = 0;
  for (const NoteSlot& s : slots_) {
    if (!s.active || !s.arp) continue;
    for (uint8_t i = 0; i < s.count && size < pool.size(); ++i) {
      if (std::find(pool.begin(), pool.begin() + size, s.notes[i]) == pool.begin() + size)
        pool[size++] = s.notes[i];
    }
  }
  std::sort(pool.begin(), pool.begin() + size);

  const uint64_t j_time = arp_next_;
  const uint64_t p = arp_step_++;
  // Without a tempo map, the free clock's steps counted from its start at a new tempo would lie far off:
  // after a rise every step since would be due at once, after a fall the next would be far ahead. So
  // from a tempo change on it counts from this step. The synced clock was re-placed at the block's start.
  const bool tempo_moved = tempo_map_ == nullptr && tempo_ != arp_tempo_;
  if (arp_synced_) {
    arp_next_ = grid_time(static_cast<double>(p + 1) * arp_rate_);
  } else {
    if (tempo_moved) {
      arp_origin_ = j_time;
      arp_base_ = p;
      arp_tempo_ = tempo_;
    }
    arp_next_ = arp_origin_ +
                static_cast<uint64_t>(round_to_int(static_cast<double>(p + 1 - arp_base_) * sample_rate_ *
                                                   arp_rate_ * 60.0 / std::max(tempo_, 1.0)));
  }
  // At a tempo no song has (a host may send 1e300 BPM) a step is shorter than a sample, and steps due
  // at the same time would fire for ever within one block: the next comes a sample later at the least.
  arp_next_ = std::max(arp_next_, j_time + 1);
  if (size == 0) return;
  const uint64_t length = arp_next_ > j_time ? arp_next_ - j_time : 1;
  uint64_t gate =
      std::max<uint64_t>(1, static_cast<uint64_t>(round_to_int(arp_gate_ * static_cast<double>(length))));
  const double base = velocity_ != 0 ? velocity_ : 100.0;

  // A note sounds only when its note-off has room, so that no note is left hanging.
  auto play = [&](uint8_t note, int velocity, uint64_t n) {
    if (queue_size_ >= kQueue) {
      ++dropped_;
      return;
    }
    if (note_start(j_time, note, velocity)) (void)queue_push({j_time + n, note, 0, kArpOwner, 0});
  };

  if (arp_ >= 1 && arp_ <= 4) {
    const uint64_t u = size * arp_octaves_;
    uint64_t i = 0;
    switch (arp_) {
      case 1:
        i = p % u;
        break;
      case 2:
        i = u - 1 - (p % u);
        break;
      case 3:
        if (u >= 2) {
          const uint64_t c = p % (2 * u - 2);
          i = c < u ? c : 2 * u - 2 - c;
        }
        break;
      default: {
        const double r = (next_random() >> 8) * (1.0 / 16777216.0);
        i = static_cast<uint64_t>(static_cast<double>(u) * r) % u;
        break;
      }
    }
    const uint64_t note = pool[i % size] + 12 * (i / size);
    play(static_cast<uint8_t>(std::min<uint64_t>(note, 127)), static_cast<int>(std::min(base, 127.0)), gate);
    return;
  }
  double velocity = base;
  if (arp_ == 6) {
    const RhythmPattern& row = RHYTHM_PATTERNS[arp_pattern_];
    const double r = arp_rate_;
    const double q = std::fmod(static_cast<double>(p) * r, 4.0);
    const RhythmHit* hit = nullptr;
    for (const RhythmHit& h : row.hits) {
      const double d = static_cast<double>(h.beat) - q;
      if (d >= -r / 2 - 1e-9 && d < r / 2 - 1e-9) {
        hit = &h;
        break;
      }
    }
    if (hit == nullptr) return;
    velocity = hit->velocity * base;
    gate = std::max<uint64_t>(
        1, static_cast<uint64_t>(round_to_int(static_cast<double>(length) * hit->length / r)));
  }
  const int vel = std::clamp(static_cast<int>(round_to_int(velocity)), 1, 127);
  for (size_t i = 0; i < size; ++i) play(pool[i], vel, gate);
}

// [SECTION] The progression player

uint64_t Fenwyr::step_time(float beats) const {
  const double per_beat = static_cast<double>(sample_rate_) * 60.0 / std::max(progression_tempo_, 1.0);
  const int64_t t =
      static_cast<int64_t>(progression_origin_) + round_to_int(static_cast<double>(beats) * per_beat);
  return t > 0 ? static_cast<uint64_t>(t) : 0;
}

void Fenwyr::progression_stop(uint64_t time) {
  for (size_t j = 0; j < kSteps; ++j) slot_off(static_cast<uint8_t>(kStepSlot + j), time, true);
  step_count_ = 0;
  progression_playing_ = false;
  tap_->set_slot(kTapProgressionStep, 0.0f);
}

void Fenwyr::apply_audition(const AuditionMsg& m, uint64_t t0) {
  switch (m.kind) {
    case AuditionMsg::SlotAudition: {
      const uint8_t k = std::min<uint8_t>(m.slot, kChordSlots - 1);
      const auto a = static_cast<uint8_t>(kAuditionSlot + k);
      if (m.on) {
        chord_on(a, std::max<int>(m.velocity, 1), t0, &chords_[k], chord_styles_[k], k);
      } else {
        slot_off(a, t0, false);
      }
      break;
    }
    case AuditionMsg::ChordAudition:
      if (m.on) {
        chord_on(kChordAuditionSlot, std::max<int>(m.velocity, 1), t0, &m.tones, voicing_.voicing, kNoChord);
        tap_->set_slot(kTapAuditionRoot, static_cast<float>(m.tones.root_pc + 1));
      } else {
        slot_off(kChordAuditionSlot, t0, false);
      }
      break;
    case AuditionMsg::AddStep:
      if (progression_playing_) progression_stop(t0);
      if (step_count_ < kSteps) steps_[step_count_++] = {m.tones, m.start, m.length, m.velocity};
      break;
    case AuditionMsg::StartProgression:
      progression_playing_ = true;
      progression_origin_ = t0;
      progression_tempo_ = tempo_;
      step_started_.fill(false);
      step_ended_.fill(false);
      break;
    default:  // StopAll
      progression_stop(t0);
      for (size_t s = kAuditionSlot; s < kSlots; ++s) slot_off(static_cast<uint8_t>(s), t0, true);
      break;
  }
}

// [SECTION] The clock

void Fenwyr::run_until(uint64_t until) {
  enum class Due { None, Queued, Arp, StepEnd, StepStart };
  while (true) {
    Due due = Due::None;
    uint64_t when = until;
    size_t which = 0;
    {
      // The first of the earliest, scanned over locals: the queue's members would be reloaded each step.
      const ScheduledNote* q = queue_.data();
      const size_t n = queue_size_;
      size_t first = n;
      for (size_t i = 0; i < n; ++i) {
        const uint64_t t = q[i].time;
        if (t < when) {
          when = t;
          first = i;
        }
      }
      if (first < n) {
        which = first;
        due = Due::Queued;
      }
    }
    if (arp_ != 0 && any_arp_slot()) {
      if (!arp_running_) arp_clock_start(until);
      if (arp_next_ < when) {
        when = arp_next_;
        due = Due::Arp;
      }
    } else {
      arp_running_ = false;
    }
    if (progression_playing_) {
      for (size_t j = 0; j < step_count_; ++j) {
        if (step_started_[j] && !step_ended_[j]) {
          const uint64_t end = step_time(steps_[j].start + steps_[j].length);
          if (end < when) {
            when = end;
            which = j;
            due = Due::StepEnd;
          }
        } else if (!step_started_[j]) {
          const uint64_t start = step_time(steps_[j].start);
          if (start < when) {
            when = start;
            which = j;
            due = Due::StepStart;
          }
        }
      }
    }
    if (due != Due::None) notes_moved_ = true;
    switch (due) {
      case Due::None:
        return;
      case Due::Queued: {
        const ScheduledNote n = queue_[which];
        queue_remove(which);
        if (n.kind == 1) {
          if (!note_start(n.time, n.note, n.velocity) && n.slot < kSlots) remove_note(slots_[n.slot], n.note);
        } else {
          note_end(n.time, n.note);
        }
        break;
      }
      case Due::Arp:
        arp_step_fire();
        break;
      case Due::StepStart: {
        step_started_[which] = true;
        const ProgressionStep& s = steps_[which];
        chord_on(static_cast<uint8_t>(kStepSlot + which), s.velocity, when, &s.tones, voicing_.voicing,
                 kNoChord);
        tap_->set_slot(kTapProgressionStep, static_cast<float>(which + 1));
        tap_->set_slot(kTapAuditionRoot, static_cast<float>(s.tones.root_pc + 1));
        break;
      }
      case Due::StepEnd: {
        step_ended_[which] = true;
        slot_off(static_cast<uint8_t>(kStepSlot + which), when, true);
        if (std::all_of(step_ended_.begin(), step_ended_.begin() + step_count_, [](bool e) { return e; })) {
          progression_playing_ = false;
          tap_->set_slot(kTapProgressionStep, 0.0f);
        }
        break;
      }
    }
  }
}

// [SECTION] Events

void Fenwyr::handle_event(const BlockEvent& e, uint64_t t) {
  const uint8_t type = e.status & 0xF0;
  const bool note_event = is_note_on(e) || is_note_off(e);
  const uint8_t note = e.data1 & 0x7F;
  const auto forward = [&] {
    const uint32_t offset = t > block_start_ ? static_cast<uint32_t>(t - block_start_) : 0;
    const bool sent = push_out({offset, e.status, e.data1, e.data2, e.length});
    if (!sent) ++dropped_;
    return sent;
  };
  if (note_event && (e.status & 0x0F) == 15) {
    if (last_bypass_) {
      const uint32_t offset = t > block_start_ ? static_cast<uint32_t>(t - block_start_) : 0;
      if (!push_out({offset, static_cast<uint8_t>(e.status & 0xF0), e.data1, e.data2, e.length})) ++dropped_;
    } else {
      uint64_t& word = plain_held_[note >> 6];
      const uint64_t bit = uint64_t{1} << (note & 63);
      // A restrike lets go of the key's hold first, so the one note-off that follows ends it.
      if ((word & bit) != 0) {
        word &= ~bit;
        note_end(t, note);
      }
      if (is_note_on(e) && note_start(t, note, std::min<int>(e.data2, 127))) word |= bit;
    }
    return;
  }
  if (type == 0xB0 && (e.data1 == 120 || e.data1 == 123)) {
    all_notes_off(t);
    if (forward()) out_keys_ = owed_offs_ = {};  // it ends what passed through unchanged as well
    return;
  }
  if (last_bypass_ && note_event) {
    if (is_note_on(e)) {
      slot_off(note, t, true);
      const bool started = note_start(t, note, std::min<int>(e.data2, 127));
      NoteSlot& s = slots_[note];
      s = {};
      s.active = true;
      s.count = started ? 1 : 0;
      s.notes[0] = note;
    } else {
      slot_off(note, t, true);
    }
    return;
  }
  if (!note_event) {
    forward();
    return;
  }
  if (is_note_off(e)) {
    slot_off(note, t, false);
    return;
  }
  const int v = e.data2;
  if (scale_lock_only_) {
    chord_on(note, v, t, nullptr, 0, kNoChord);
    return;
  }
  int k = -1;
  if (!pads_) {
    const int d = static_cast<int>(note) - base_note_;
    if (d >= 0 && d <= 23) k = fenwyr_key_slot(d);
  } else if (note >= 36 && note <= 42) {
    k = note - 36;
  } else if (note >= 43 && note <= 47) {
    k = note - 29;
  } else if (note >= 48 && note <= 51) {
    k = note - 41;
  }
  if (k >= 0) {
    chord_on(note, v, t, &chords_[static_cast<size_t>(k)], chord_styles_[static_cast<size_t>(k)],
             static_cast<uint8_t>(k));
  } else if (outside_ != 0) {
    chord_on(note, v, t, nullptr, 0, kNoChord);
  }
}

void Fenwyr::process_events(uint32_t n, const ProcessContext& ctx, std::span<const BlockEvent> extra,
                            bool bypass, EventList& out) {
  out_ = &out;
  const uint32_t first_out = out.count;
  tempo_ = ctx.tempo >= kClockTempoMin ? std::min(ctx.tempo, kClockTempoMax) : kClockTempoMin;
  tempo_map_ = ctx.tempo_map;
  const uint64_t t0 = block_start_;
  for (size_t h = 0; h < owed_offs_.size(); ++h) {
    const uint64_t owed = std::exchange(owed_offs_[h], 0);
    for (uint64_t keys = owed; keys != 0; keys &= keys - 1)
      emit_off(t0, static_cast<uint8_t>(64 * h + std::countr_zero(keys)));
  }

  // 1. The host's clocks. A synced clock restarts when the song is not where the last block left it.
  const bool was_playing = playing_;
  playing_ = ctx.playing;
  // The grid is the song's beats; a jump shows in its seconds, which run on evenly whatever the tempo does.
  song_position_ = ctx.beat_position();
  const bool jumped = was_playing && playing_ && position_jumped(ctx.position, expected_position_);
  expected_position_ = ctx.position + n;

  // 2. Bypass switched: scheduled notes are settled now.
  if (bypass != last_bypass_) {
    notes_moved_ = true;
    for (size_t q = 0; q < queue_size_; ++q) {
      const ScheduledNote& s = queue_[q];
      if (s.kind == 0) {
        note_end(t0, s.note);
      } else if (s.slot < kSlots) {
        remove_note(slots_[s.slot], s.note);
      }
    }
    queue_clear();
    for (NoteSlot& s : slots_) {
      if (s.arp) s = {};
    }
    arp_running_ = false;
    last_bypass_ = bypass;
  }
  // 3. Latch switched off: the held chords end.
  if (last_latch_ && !latch_) {
    notes_moved_ = true;
    for (size_t s = 0; s < kSlots; ++s) {
      if (slots_[s].active && slots_[s].latched) slot_off(static_cast<uint8_t>(s), t0, true);
    }
  }
  last_latch_ = latch_;
  // 4. The clock follows a change of the transport from the next grid step.
  if (arp_running_ && (playing_ != arp_synced_ || (arp_synced_ && jumped))) {
    arp_running_ = false;
    arp_origin_ = t0;
  } else if (arp_running_ && arp_synced_ && tempo_map_ == nullptr && tempo_ != arp_tempo_) {
    arp_replace_grid(t0);
  }
  // 5. Auditions.
  AuditionMsg m;
  while (queue_in_->try_pop(m)) {
    notes_moved_ = true;
    apply_audition(m, t0);
  }
  // 6. Events, the context's first at equal offsets.
  const std::span<const BlockEvent> own = ctx.events;
  if (!own.empty() || !extra.empty()) notes_moved_ = true;
  size_t a = 0, b = 0;
  const uint64_t last = n > 0 ? n - 1 : 0;
  while (a < own.size() || b < extra.size()) {
    const bool take_own = b >= extra.size() || (a < own.size() && own[a].offset <= extra[b].offset);
    const BlockEvent& e = take_own ? own[a++] : extra[b++];
    const uint64_t t = t0 + std::min<uint64_t>(e.offset, last);
    run_until(t);
    handle_event(e, t);
  }
  // 7. The rest of the block.
  run_until(t0 + n);
  // 8. Scheduled notes were appended out of order.
  for (uint32_t i = first_out + 1; i < out.count; ++i) {
    const BlockEvent e = out.data[i];
    uint32_t j = i;
    while (j > first_out && out.data[j - 1].offset > e.offset) {
      out.data[j] = out.data[j - 1];
      --j;
    }
    out.data[j] = e;
  }
  block_start_ += n;
  publish();
  out_ = nullptr;
}

void Fenwyr::publish() {
  tap_->set_slot(kTapLastChord, static_cast<float>(last_chord_ + 1));
  tap_->set_slot(kTapTriggers, static_cast<float>(trigger_count_ % 1000000u));
  tap_->set_slot(kTapDropped, static_cast<float>(dropped_));
  // The masks come from a scan of every note and slot: only after a block that could have moved them.
  if (!notes_moved_) return;
  notes_moved_ = false;
  for (int k = 0; k < 8; ++k) {
    uint32_t mask = 0;
    for (int bit = 0; bit < 16; ++bit) {
      if (refcount_[static_cast<size_t>(16 * k + bit)] > 0) mask |= 1u << bit;
    }
    tap_->set_slot(kTapSounding + k, static_cast<float>(mask));
  }
  uint32_t low = 0, high = 0;
  for (const NoteSlot& s : slots_) {
    if (!s.active || s.chord_slot >= 128) continue;
    if (s.chord_slot < 12) {
      low |= 1u << s.chord_slot;
    } else if (s.chord_slot < 24) {
      high |= 1u << (s.chord_slot - 12);
    }
  }
  tap_->set_slot(kTapChordsLow, static_cast<float>(low));
  tap_->set_slot(kTapChordsHigh, static_cast<float>(high));
  for (int k = 0; k < 8; ++k) {
    uint32_t mask = 0;
    for (int bit = 0; bit < 16; ++bit) {
      if (slots_[static_cast<size_t>(16 * k + bit)].active) mask |= 1u << bit;
    }
    tap_->set_slot(kTapKeys + k, static_cast<float>(mask));
  }
}

std::unique_ptr<Device> make_fenwyr_device() { return std::make_unique<Fenwyr>(); }

}  // namespace vq
