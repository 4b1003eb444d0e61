// The Nolla device: pass-through, capture into the store, and the preview voice of the take's notes.
#include "engine/nolla/nolla_device.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/dsp/common/levels.h"
#include "engine/nolla/capture_handoff.h"
#include "engine/nolla/take.h"

namespace vq {

namespace {

// Passes the input through and adds the take's notes as a soft synthesised voice. For each block,
// process writes the transport to the tap, hands the input to record_block while the store is
// armed, then lets schedule start and release voices and render add them to the buffers. The
// capture state lives in the atomics of the shared RecordBuffer, and end_recording flags a
// finished take there. The note list is kept sorted by start, and a last_time_ of NaN tells
// schedule to look up its place in it anew.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::array<std::string_view, 9> kRows = {
    "sensitivity", "min_ms", "join_ms", "low", "high", "quantize", "q_strength", "preview", "preview_db",
};  // the catalog row, in order
// Resolved at compile time, so a row lookup on the audio thread is a constant index.
consteval size_t row(std::string_view name) { return param_row(kRows, name); }
constexpr size_t kLookBack = 64;  // notes before the cursor a held voice is checked against

// The negated test sends NaN to 0 as well. The float constant rounds up to 2^32, so what reaches
// the cast fits; a cast out of range would be undefined.
uint32_t rate_u32(float rate) {
  if (!(rate > 0.0f)) return 0;
  if (rate >= 4294967295.0f) return 4294967295u;
  return static_cast<uint32_t>(rate);
}

}  // namespace

NollaDevice::NollaDevice() : bound_("nolla", kRows), tap_(Tap::make(0, 2)), last_time_(kNaN) {
  tap_->set_meter_rate(0.0f);
  record_ = record_buffer_new(tap_);
}

void NollaDevice::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  // A rate of at least 1 keeps the divisions by sample_rate_ below finite.
  sample_rate_ = rate >= 1.0f ? rate : 1.0f;  // NaN too
  tap_->set_sample_rate(rate);
  tap_->set_meter_rate(0.0f);
  tap_->set_slot(kNollaSlotPlayhead, -1.0f);
}

void NollaDevice::set_params(const ParamMap& params) {
  bound_.read(params);
  apply_level();
  apply_preview();
}

bool NollaDevice::set_values(std::span<const double> values) {
  bound_.assign(values);
  apply_level();
  apply_preview();
  return true;
}

// Only the preview rows reach the audio; the take job reads the detection rows from the instance's values.
bool NollaDevice::set_param(uint64_t index, double value) {
  // The apply calls read the value back from bound_, so it has to be set first.
  if (!bound_.set(index, value)) return false;
  if (index == row("preview")) apply_preview();
  if (index == row("preview_db")) apply_level();
  return true;
}

void NollaDevice::apply_preview() {
  preview_ = bound_[row("preview")] >= 0.5;
  // Voices are released, not cut; process goes on rendering until they have faded.
  if (!preview_) release_all();
}

void NollaDevice::apply_level() { gain_ = static_cast<float>(db_to_gain(bound_[row("preview_db")])); }

// Note times move from the take's origin to song time: a note at 1.5 s in a take that starts at 10
// s plays at 11.5 s.
void NollaDevice::load_state(const std::optional<std::string>& state) {
  const Take take = take_read(state);
  std::vector<PreviewNote> notes;
  notes.reserve(take.notes.size());
  for (const TakeNote& n : take.notes)
    notes.push_back(
        {n.start + take.start, n.end + take.start, static_cast<float>(n.velocity) / 127.0f, n.pitch});
  // A start that is not a number compares equal to everything.
  std::stable_sort(notes.begin(), notes.end(),
                   [](const PreviewNote& a, const PreviewNote& b) { return a.start < b.start; });
  // The audition runs to the latest end: a long note may start before shorter ones.
  notes_end_ = -std::numeric_limits<double>::infinity();
  // With no finite end notes_end_ stays at minus infinity, which makes process stop an audition
  // after its first block.
  for (const PreviewNote& n : notes)
    if (std::isfinite(n.end)) notes_end_ = std::max(notes_end_, n.end);
  notes_ = std::move(notes);
  // The old cursor indexed the old list; NaN makes the next schedule call search the new one.
  cursor_ = 0;
  last_time_ = kNaN;
}

// Silences the voices at once, without the fade that release_all leads to. A recording under way
// is not touched.
void NollaDevice::reset() {
  for (PreviewVoice& v : voices_) v.active = false;
  last_time_ = kNaN;
}

// The Tap and its store are replaced together or not at all. A capture already running in the
// adopted store ends at the next armed block, because follows_take_ is still false in a new
// device.
void NollaDevice::adopt_tap(const std::shared_ptr<Tap>& previous) {
  std::shared_ptr<RecordBuffer> b = find_record_buffer(previous);
  if (!b) return;
  tap_ = previous;
  record_ = std::move(b);
}

void NollaDevice::release_all() {
  for (PreviewVoice& v : voices_) {
    if (v.active) v.released = true;
  }
}

void NollaDevice::end_recording() {
  RecordBuffer& b = *record_;
  // finished rises before armed falls, so there is no moment between the two at which the take
  // looks neither armed nor finished.
  b.capturing.store(false);
  b.finished.store(true);
  b.armed.store(false);
  nolla_wake();  // the main thread turns the capture into a take
}

// Runs while the store is armed. A stopped host ends a capture under way, or else the device
// waits; the first playing block begins one, and later blocks must continue it without a jump.
void NollaDevice::record_block(std::span<const float> left, std::span<const float> right,
                               const ProcessContext& ctx) {
  RecordBuffer& b = *record_;
  if (!ctx.playing) {
    if (b.capturing.load()) end_recording();
    return;
  }
  const uint64_t n = left.size();
  if (!b.capturing.load()) {
    if (b.finished.load()) return;  // the last recording waits to be collected
    // The start values are stored before capturing rises, so a thread that sees capturing set
    // finds them in place.
    b.start_pos.store(ctx.position);
    b.sample_rate.store(rate_u32(sample_rate_));
    b.tempo.store(ctx.tempo);
    // Packs the signature into two bytes: 6/8 becomes 6 * 256 + 8 = 1544. The limit of 255 keeps
    // the parts from running into each other.
    b.time_sig.store(static_cast<uint16_t>(std::min<uint32_t>(ctx.numerator, 255) * 256 +
                                           std::min<uint32_t>(ctx.denominator, 255)));
    b.capturing.store(true);
    expected_pos_ = ctx.position;
    follows_take_ = true;
  } else {
    // A device that did not record the take so far (built anew, at an activation at another rate too)
    // does not know where it was: it ends it. A first block at position 0 to 2 passed for continued, and
    // a new rate's samples went on into a take marked with the old one (a 440 Hz tone read as 404).
    const uint64_t gap =
        expected_pos_ > ctx.position ? expected_pos_ - ctx.position : ctx.position - expected_pos_;
    // Two samples of rounding in the host's position are let through: with 48000 expected, 48002
    // continues the take and 48003 ends it, as does a loop or a seek.
    if (!follows_take_ || gap > 2 || b.sample_rate.load() != rate_u32(sample_rate_)) {
      end_recording();
      return;
    }
  }
  // Counted from the host's position, not from the earlier expectation, so small deviations don't
  // add up over the blocks.
  expected_pos_ = ctx.position + n;
  const uint64_t at = b.write_pos.load();
  uint64_t lost = 0;
  for (uint64_t k = 0; k < n; ++k) {
    const uint64_t i = at + k;
    if (i >= kRecordCapacity) {
      end_recording();
      b.write_pos.store(i);
      b.lost.fetch_add(lost);
      return;
    }
    float* chunk = b.chunks[i / kRecordChunk].load(std::memory_order_acquire);
    // Nothing is allocated here. Samples without a chunk are counted as lost while the write
    // position still moves on, so later audio keeps its place in time.
    if (chunk == nullptr) {
      ++lost;
    } else {
      chunk[i % kRecordChunk] = (left[k] + right[k]) * 0.5f;
    }
  }
  if (lost > 0) b.lost.fetch_add(lost);
  // Stored after the samples, so a reader that goes by write_pos finds them written.
  b.write_pos.store(at + n);
}

void NollaDevice::start_voice(const PreviewNote& n) {
  size_t best = 0;
  uint64_t best_rank = 0;
  for (size_t k = 0; k < kNollaVoices; ++k) {
    const PreviewVoice& v = voices_[k];
    // An idle voice ranks highest, then the oldest released one, then the oldest held one. Age is
    // below 2^32, so the 2^40 bonus puts a released voice of age 100 ahead of a held one of age
    // 90,000.
    const uint64_t rank =
        !v.active ? std::numeric_limits<uint64_t>::max() : (v.released ? (uint64_t{1} << 40) : 0) + v.age;
    if (k == 0 || rank > best_rank) {
      best = k;
      best_rank = rank;
    }
  }
  PreviewVoice& v = voices_[best];
  v.phase = 0.0f;
  // Cycles per sample: pitch 69 at 44,100 Hz gives 440 / 44100, about 0.00998.
  v.increment = static_cast<float>(440.0 * std::exp2((n.pitch - 69.0) / 12.0) / sample_rate_);
  // Velocity 0 still sounds, at 0.15; velocity 1 gives 1.0.
  v.amplitude = 0.85f * n.velocity + 0.15f;
  v.envelope = 0.0f;
  v.age = 0;
  v.pitch = n.pitch;
  v.active = true;
  v.released = false;
}

void NollaDevice::schedule(double t0, double dt) {
  // A first call, or a jump of 0.05 s or more, releases the voices and seeks. The search finds the
  // first note starting at or after t0, so notes already under way there are not started.
  if (!(std::isfinite(last_time_) && std::fabs(t0 - last_time_) < 0.05)) {
    release_all();
    cursor_ =
        static_cast<uint64_t>(std::partition_point(notes_.begin(), notes_.end(),
                                                   [t0](const PreviewNote& n) { return n.start < t0; }) -
                              notes_.begin());
  }
  const double t1 = t0 + dt;
  while (cursor_ < notes_.size() && notes_[cursor_].start < t1) {
    if (notes_[cursor_].end > t0) start_voice(notes_[cursor_]);
    ++cursor_;
  }
  const size_t from = cursor_ > kLookBack ? cursor_ - kLookBack : 0;
  for (PreviewVoice& v : voices_) {
    if (!v.active || v.released) continue;
    bool held = false;
    // A voice is held while a recent note of its pitch spans the block's end. A note ending at
    // 2.000 is released in the block from 1.995 to 2.005.
    for (size_t j = cursor_; j > from && !held; --j) {
      const PreviewNote& n = notes_[j - 1];
      held = n.pitch == v.pitch && n.start < t1 && t1 < n.end;
    }
    if (!held) v.released = true;
  }
  last_time_ = t1;
}

void NollaDevice::render(std::span<float> left, std::span<float> right) {
  const float rate = sample_rate_;
  // Per-sample factors: the envelope falls to 1/e in 0.08 s once released and in 1.6 s while held.
  // The attack rises linearly over 4 ms, 192 samples at 48 kHz.
  const float release = std::exp(-1.0f / (0.08f * rate));
  const float sustain = std::exp(-1.0f / (1.6f * rate));
  const float attack_step = 1.0f / (0.004f * rate);
  const uint32_t attack = static_cast<uint32_t>(0.004f * rate);
  const float gain = gain_ * 0.25f;
  const size_t n = std::min(left.size(), right.size());
  constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
  for (PreviewVoice& voice : voices_) {
    if (!voice.active) continue;
    PreviewVoice v = voice;
    for (size_t k = 0; k < n; ++k) {
      // Tested before the attack, so a note released early fades from the level it had reached.
      if (v.released) {
        v.envelope *= release;
      } else if (v.age < attack) {
        v.envelope = std::min(v.envelope + attack_step, 1.0f);
      } else {
        v.envelope *= sustain;
      }
      // Saturates, because wrapping to 0 would start the attack again.
      if (v.age != std::numeric_limits<uint32_t>::max()) ++v.age;
      const float x = kTwoPi * v.phase;
      // The second harmonic is scaled by the envelope once more, so the tone grows duller as it
      // decays.
      const float s = (std::sin(x) + 0.28f * v.envelope * std::sin(2.0f * x) + 0.08f * std::sin(3.0f * x)) *
                      v.envelope * v.amplitude * gain;
      left[k] += s;
      right[k] += s;
      v.phase += v.increment;
      if (v.phase >= 1.0f) v.phase -= 1.0f;
    }
    // From full level a released voice takes about 0.74 s to get here, and is then free for
    // start_voice.
    if (v.released && v.envelope < 0.0001f) v.active = false;
    voice = v;
  }
}

void NollaDevice::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const size_t n = std::min(left.size(), right.size());
  left = left.first(n);
  right = right.first(n);
  tap_->set_slot(kNollaSlotPosition, static_cast<float>(static_cast<double>(ctx.position) / sample_rate_));
  tap_->set_slot(kNollaSlotPlaying, ctx.playing ? 1.0f : 0.0f);
  tap_->set_slot(kNollaSlotTempo, static_cast<float>(ctx.tempo));
  tap_->set_slot(kNollaSlotNumerator, static_cast<float>(ctx.numerator));
  tap_->set_slot(kNollaSlotDenominator, static_cast<float>(ctx.denominator));

  RecordBuffer& b = *record_;
  // Arming waits for this mark to fall before it zeroes the chunks.
  b.in_write.store(true);
  // Recording comes before render, so the preview voices don't end up in the take.
  if (b.armed.load()) record_block(left, right, ctx);
  b.in_write.store(false);

  const double dt = static_cast<double>(n) / sample_rate_;
  if (b.preview_playing.load() && !ctx.playing) {
    const uint32_t generation = b.seek_counter.load();
    // The first audition block or a changed seek counter takes the position from the store and
    // makes schedule search again.
    if (!(playing_take_ && generation == seen_generation_)) {
      seen_generation_ = generation;
      take_pos_ = b.preview_position.load();
      last_time_ = kNaN;
    }
    playing_take_ = true;
    schedule(take_pos_, dt);
    take_pos_ += dt;
    tap_->set_slot(kNollaSlotPlayhead, static_cast<float>(take_pos_));
    // Runs half a second past the last end for the fade. The next block then takes the
    // playing_take_ branch below, which releases the voices and marks the playhead idle.
    if (notes_.empty() || !(take_pos_ <= notes_end_ + 0.5)) b.preview_playing.store(false);
    render(left, right);
    return;
  }
  if (playing_take_) {
    release_all();
    last_time_ = kNaN;
    playing_take_ = false;
    tap_->set_slot(kNollaSlotPlayhead, -1.0f);
  }
  if (preview_ && ctx.playing) {
    // Runs once after the song preview stops, since NaN closes the branch.
    schedule(static_cast<double>(ctx.position) / sample_rate_, dt);
  } else if (std::isfinite(last_time_)) {
    release_all();
    last_time_ = kNaN;
  }
  // With preview off, rendering goes on until the last voice has faded.
  if (!preview_ &&
      std::none_of(voices_.begin(), voices_.end(), [](const PreviewVoice& v) { return v.active; }))
    return;
  render(left, right);
}

std::unique_ptr<Device> make_nolla_device() { return std::make_unique<NollaDevice>(); }

}  // namespace vq
