// The Wexl engine: note mapping, voices and the block loop. The output chain is in wexl_output.cpp.
// Index of sections:
// [SECTION] Steady-state reads  (the paired-frame reader and the steady voice run)
// [SECTION] Set-up              (rate, parameters, state, source, reset)
// [SECTION] Notes               (mapping, stutter and pitch steps, note on and off)
// [SECTION] The block           (events, the block loop and the pick the shell takes)
#include "engine/wexl/wexl_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/levels.h"
#include "engine/param_binding.h"
#include "engine/wexl/slice_list.h"
#include "engine/wexl/wexl_chain.h"

namespace vq {

namespace {

constexpr double kStutterBeats[] = {0.0, 0.5, 0.25, 0.125, 1.0 / 3.0, 1.0 / 6.0};

// [SECTION] Steady-state reads

using lanes::F4;

// The four neighbours' stored values of frame u - 1 .. u + 2 of both channels (a mono store twice), as
// 16-bit pairs l r per 32-bit element.
inline lanes::I16x8 neighbour_pairs(const PcmReader& r, uint64_t u) noexcept {
  const uint64_t second = r.channels > 1 ? r.frames : 0;
  const auto il = lanes::load_as<lanes::I16x4>(r.samples + u - 1);
  const auto ir = lanes::load_as<lanes::I16x4>(r.samples + second + u - 1);
  return __builtin_shufflevector(il, ir, 0, 4, 1, 5, 2, 6, 3, 7);
}

// Two frames whose neighbours all lie inside the data (1 <= position < frames - 2), each in two lanes:
// out = (left a, right a, left b, right b), every lane the steps of PcmReader::frame_at (the same
// single-precision operations in the same order), reads that cross a scale block included. Audio thread.
[[gnu::always_inline]] inline F4 read_two(const PcmReader& r, double pa, double pb) noexcept {
  const auto ua = static_cast<uint64_t>(static_cast<int64_t>(pa));
  const auto ub = static_cast<uint64_t>(static_cast<int64_t>(pb));
  const float ta = static_cast<float>(pa - static_cast<double>(ua));
  const float tb = static_cast<float>(pb - static_cast<double>(ub));
  const lanes::I16x8 na = neighbour_pairs(r, ua), nb = neighbour_pairs(r, ub);
  // Frame by frame: (l r) of a, (l r) of b.
  const lanes::I16x8 first = __builtin_shufflevector(na, nb, 0, 1, 8, 9, 2, 3, 10, 11);
  const lanes::I16x8 last = __builtin_shufflevector(na, nb, 4, 5, 12, 13, 6, 7, 14, 15);
  F4 ym1 = lanes::widen_low(first), y0 = lanes::widen_high(first);
  F4 y1 = lanes::widen_low(last), y2 = lanes::widen_high(last);
  const float* sl = r.scales;
  const float* sr = r.scales + (r.channels > 1 ? r.blocks : 0);
  const uint64_t a0 = (ua - 1) / kPcmBlockFrames, a3 = (ua + 2) / kPcmBlockFrames;
  const uint64_t b0 = (ub - 1) / kPcmBlockFrames, b3 = (ub + 2) / kPcmBlockFrames;
  if (a0 == a3 && b0 == b3) {
    const F4 sc = {sl[a0], sr[a0], sl[b0], sr[b0]};
    ym1 = ym1 * sc;
    y0 = y0 * sc;
    y1 = y1 * sc;
    y2 = y2 * sc;
  } else {
    const auto sc = [&](uint64_t k) {
      const uint64_t ka = (ua - 1 + k) / kPcmBlockFrames, kb = (ub - 1 + k) / kPcmBlockFrames;
      return F4{sl[ka], sr[ka], sl[kb], sr[kb]};
    };
    ym1 = ym1 * sc(0);
    y0 = y0 * sc(1);
    y1 = y1 * sc(2);
    y2 = y2 * sc(3);
  }
  const F4 c1 = 0.5f * (y1 - ym1);
  const F4 c2 = ((ym1 - 2.5f * y0) + 2.0f * y1) - 0.5f * y2;
  const F4 c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
  const F4 tt = {ta, ta, tb, tb};
  return ((c3 * tt + c2) * tt + c1) * tt + y0;
}

// Both channels at one fractional frame, as PcmReader::frame_at gives them; inside the data through
// read_two with both frames the same. Audio thread.
[[gnu::always_inline]] inline void read_frame(const PcmReader& r, double position, float& left,
                                              float& right) noexcept {
  // Past the data (and for a position that is not a number) all four neighbours read 0.
  if (!(position < static_cast<double>(r.frames) + 1.0)) {
    left = right = 0.0f;
    return;
  }
  if (r.channels > 0 && position >= 1.0 && position < r.last) {
    const F4 four = read_two(r, position, position);
    left = four[0];
    right = four[1];
    return;
  }
  r.frame_at(position, left, right);
}

// Samples of a voice in its steady state from `i` on: sounding with its envelope at 1, no fade-out, no
// stutter, no glide under way and past the start ramp. Each sample then reduces to the read and the mix
// (the envelope, ramp and kill factors are all exactly 1); the run ends where the end ramp begins. Two
// samples are read at once while both lie inside the data; each is mixed and peaked in its own turn.
// Answers the first sample not done. Audio thread.
template <bool Forward>
uint32_t steady_run(const PcmReader& reader, const SliceEntry& s, WexlVoice& v, double inv_step,
                    double end_ramp, uint32_t i, uint32_t to, float* out_l, float* out_r, float& peak) {
  const double step = Forward ? v.step : -v.step;
  const float gain = v.level, gl = v.gain_l, gr = v.gain_r;
  double pos = v.position;
  float p = peak;
  const auto mix = [&](uint32_t k, float ls, float rs) {
    out_l[k] += gain * ls * gl;
    out_r[k] += gain * rs * gr;
    p = std::max(p, gain * std::max(std::fabs(ls), std::fabs(rs)));
  };
  const auto remaining = [&](double at) { return (Forward ? s.end - at : at - s.start) * inv_step; };
  const bool stored = reader.channels > 0;
  const auto readable = [&](double at) { return stored && at >= 1.0 && at < reader.last; };
  // Four samples' contributions from two pairs (l r l r each): added lane by lane as mix() adds them,
  // the peak taken sample by sample in order.
  const auto mix4 = [&](uint32_t k, F4 a, F4 b) {
    const F4 ql = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    const F4 qr = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    lanes::store(out_l + k, lanes::load(out_l + k) + (gain * ql) * gl);
    lanes::store(out_r + k, lanes::load(out_r + k) + (gain * qr) * gr);
    // max(|r|, |l|) in this operand order is std::max(|l|, |r|), NaN and signed zeros included.
    const F4 m = gain * lanes::max(lanes::abs(qr), lanes::abs(ql));
    for (int x = 0; x < 4; ++x) p = std::max(p, m[x]);
  };
  // Eight at a time as four independent pairs, so that their dependency chains overlap.
  for (; i + 7 < to; i += 8) {
    double at[8];
    at[0] = pos;
    for (int k = 1; k < 8; ++k) at[k] = at[k - 1] + step;
    // Positions only move one way and what remains only shrinks (rounding keeps both monotone), so the
    // run's ends decide for all eight.
    if (!(remaining(at[7]) >= end_ramp && readable(at[0]) && readable(at[7]))) break;
    const F4 r0 = read_two(reader, at[0], at[1]), r1 = read_two(reader, at[2], at[3]);
    const F4 r2 = read_two(reader, at[4], at[5]), r3 = read_two(reader, at[6], at[7]);
    mix4(i, r0, r1);
    mix4(i + 4, r2, r3);
    pos = at[7] + step;
  }
  for (; i + 3 < to; i += 4) {
    const double p1 = pos + step, p2 = p1 + step, p3 = p2 + step;
    if (!(remaining(p3) >= end_ramp && readable(pos) && readable(p3))) break;
    mix4(i, read_two(reader, pos, p1), read_two(reader, p2, p3));
    pos = p3 + step;
  }
  for (; i + 1 < to; i += 2) {
    const double next = pos + step;
    if (!(remaining(pos) >= end_ramp && remaining(next) >= end_ramp)) break;
    if (!(readable(pos) && readable(next))) break;
    const F4 four = read_two(reader, pos, next);
    mix(i, four[0], four[1]);
    mix(i + 1, four[2], four[3]);
    pos = next + step;
  }
  for (; i < to; ++i) {
    if (!(remaining(pos) >= end_ramp)) break;
    float ls, rs;
    read_frame(reader, pos, ls, rs);
    mix(i, ls, rs);
    pos += step;
  }
  v.position = pos;
  peak = p;
  return i;
}

}  // namespace

WexlEngine::WexlEngine()
    : bound_("wexl", kWexlRows, ParamPolicy::ClampedOrDefault),
      scratch_l_(kWexlPiece, 0.0f),
      scratch_r_(kWexlPiece, 0.0f),
      slot_(std::make_shared<WexlSourceSlot>()),
      tap_(Tap::make(0, 2)),
      chain_(std::make_unique<Chain>()) {
  chain_build_effects(*chain_);
  tap_->set_slot(kWexlSlotPlayhead, -1.0f);
}

WexlEngine::~WexlEngine() = default;

// [SECTION] Set-up

void WexlEngine::set_sample_rate(float rate, uint32_t max_block) {
  sample_rate_ = rate;
  tap_->set_sample_rate(rate);
  chain_set_sample_rate(*chain_, rate, std::min(max_block, kWexlPiece));
  apply_params(values_copy());
}

void WexlEngine::set_params(const ParamMap& params) {
  const std::array<double, kWexlParams> before = values_copy();
  bound_.read(params);
  apply_params(before);
}

bool WexlEngine::set_values(std::span<const double> values) {
  const std::array<double, kWexlParams> before = values_copy();
  bound_.assign(values);
  apply_params(before);
  return true;
}

bool WexlEngine::set_param(uint64_t index, double value) {
  const std::array<double, kWexlParams> before = values_copy();
  if (!bound_.set(index, value)) return false;
  apply_params(before);
  return true;
}

std::array<double, kWexlParams> WexlEngine::values_copy() const {
  std::array<double, kWexlParams> v;
  std::copy(values().begin(), values().end(), v.begin());
  return v;
}

void WexlEngine::apply_params(std::span<const double, kWexlParams> before) {
  if (bound_[kSlice] != last_slice_param_) {
    last_slice_param_ = bound_[kSlice];
    selected_ = wexl_stepped(bound_[kSlice]);
  }
  chain_apply(*chain_, before, values());
}

void WexlEngine::load_state(const std::optional<std::string>& state) {
  const SliceList list = slice_list_read(state);
  if (list.source != source_path_) {
    source_path_ = list.source;
    // A fresh slot: a source thread of the previous path can only reach the slot nobody reads.
    slot_ = std::make_shared<WexlSourceSlot>();
    owned_.reset();
    loaded_ = nullptr;
    if (source_path_) {
      if (WexlSourcePtr hit = wexl_source_cached(*source_path_)) {
        owned_ = std::move(hit);
      } else if (offline_) {
        Result<WexlSourcePtr> decoded = wexl_source_load(*source_path_);
        if (decoded) owned_ = std::move(*decoded);
      }
      loaded_ = owned_.get();
      // A recording cut short plays as far as it goes while a source thread waits for the rest.
      if ((!loaded_ || loaded_->cut_short) && !offline_) {
        wexl_source_start_thread(*source_path_, slot_, tap_);
      }
    }
  }
  slice_count_ = std::min(list.slices.size(), kWexlSlices);
  const double rate = loaded_ ? loaded_->pcm.sample_rate : 0.0;
  for (size_t k = 0; k < slice_count_; ++k) {
    const Slice& s = list.slices[k];
    SliceEntry& e = slices_[k];
    e.has_pitch = s.pitch.has_value() && std::isfinite(*s.pitch);
    e.pitch = e.has_pitch ? *s.pitch : 0.0f;
    // A cut with a time that is not a number would never reach its end: it becomes an empty cut.
    const bool finite = std::isfinite(s.s) && std::isfinite(s.e);
    const double a = finite ? std::max(s.s, 0.0) : 0.0;
    const double b = finite ? std::max(s.e, 0.0) : 0.0;
    e.start = rate > 0.0 ? a * rate : -1.0 - a;
    e.end = rate > 0.0 ? b * rate : -1.0 - b;
    e.gain = std::isfinite(s.gain_db) ? db_to_gain_pow(s.gain_db) : 1.0f;
    e.tune = std::isfinite(s.tune) ? s.tune : 0.0f;
    e.reverse = s.rev;
  }
  tap_->set_slot(kWexlSlotCount, static_cast<float>(slice_count_));
}

void WexlEngine::install(const WexlSource* source, double before, double ended) {
  const double rate = source->pcm.sample_rate;
  // A voice faded out or silent at the end of the data that was there comes back in from where its
  // fade stood, through the start's ramp, rather than jumping to the level of the data arriving.
  if (ended < std::numeric_limits<double>::infinity() && slice_count_ > 0) {
    const double start_ramp = 0.0015 * sample_rate_, end_ramp = 0.004 * sample_rate_;
    for (WexlVoice& v : voices_) {
      if (v.state == 0) continue;
      const SliceEntry& s = slices_[std::min<uint64_t>(v.slice, slice_count_ - 1)];
      if (!(s.end > ended)) continue;
      const double fade = (bound_[kReverse] > 0.5) == s.reverse
                              ? (ended - v.position) / v.step / end_ramp
                              : (ended - 1.0 - v.position) / v.step / start_ramp;
      if (fade < 1.0) v.rejoin = std::min(v.rejoin, static_cast<float>(std::max(fade, 0.0)));
    }
  }
  // A newer decoding at another rate keeps every cut and sounding voice at its time in the recording.
  const double scale = before > 0.0 ? rate / before : 1.0;
  for (size_t k = 0; k < slice_count_; ++k) {
    SliceEntry& e = slices_[k];
    if (e.start < 0.0) {
      e.start = (-1.0 - e.start) * rate;
      e.end = (-1.0 - e.end) * rate;
    } else if (scale != 1.0) {
      e.start *= scale;
      e.end *= scale;
    }
  }
  if (scale != 1.0) {
    for (WexlVoice& v : voices_) {
      v.position *= scale;
      v.step *= scale;
      v.target_step *= scale;
    }
  }
  loaded_ = source;
}

void WexlEngine::set_offline(bool offline) {
  offline_ = offline;
  if (!offline || loaded_ || !source_path_) return;
  Result<WexlSourcePtr> decoded = wexl_source_load(*source_path_);
  if (!decoded) return;
  owned_ = std::move(*decoded);
  install(owned_.get(), 0.0, std::numeric_limits<double>::infinity());
}

void WexlEngine::reset() {
  for (WexlVoice& v : voices_) v.state = 0;
  held_count_ = 0;
  chain_reset(*chain_);
}

void WexlEngine::settle() { chain_settle(*chain_); }

// [SECTION] Notes

std::optional<WexlTarget> WexlEngine::note_target(uint8_t note, bool as_pad) const {
  if (slice_count_ == 0 || !loaded_) return std::nullopt;
  const uint64_t mode = wexl_stepped(bound_[kKeymap]);
  const uint64_t split = std::min<uint64_t>(wexl_stepped(bound_[kSplit]), 255);
  const bool pad = as_pad || mode == 1 || (mode != 2 && note < split);
  const bool lock = bound_[kPitchLock] > 0.5;
  WexlTarget t;
  double offset = 0.0;
  if (pad) {
    if (note < 36) return std::nullopt;
    t.slice = note - 36u;
    if (t.slice >= slice_count_) return std::nullopt;
    const SliceEntry& s = slices_[t.slice];
    if (lock && s.has_pitch) offset = std::round(s.pitch) - s.pitch;
    t.pad = true;
  } else {
    t.slice = std::min<uint64_t>(selected_, slice_count_ - 1);
    const SliceEntry& s = slices_[t.slice];
    const double reference = lock && s.has_pitch ? s.pitch : bound_[kRoot];
    offset = note - reference;
  }
  t.semitones = bound_[kTranspose] + offset + slices_[t.slice].tune;
  return t;
}

double WexlEngine::stutter_period(double tempo) const {
  const uint64_t k = std::min<uint64_t>(wexl_stepped(bound_[kStutter]), 5);
  if (k == 0) return 0.0;
  return kStutterBeats[k] * 60.0 / std::max(tempo, 20.0) * sample_rate_;
}

double WexlEngine::step_for(double semitones) const {
  return std::exp2(semitones / 12.0) * loaded_->pcm.sample_rate / sample_rate_;
}

void WexlEngine::note_on(uint8_t note, uint8_t velocity, double tempo, uint32_t at, bool as_pad) {
  const std::optional<WexlTarget> t = note_target(note, as_pad);
  if (!t) return;
  if (wexl_stepped(bound_[kKeymap]) == 0 && t->pad) {
    selected_ = t->slice;
    if (pick_count_ < picks_.size()) ++pick_count_;
    picks_[pick_count_ - 1] = {t->slice, at};
  }
  const double d = bound_[kVelocity];
  const double x = velocity / 127.0;
  const float level = static_cast<float>((1.0 - d) + d * std::pow(x, 1.5)) * slices_[t->slice].gain;
  const double target = step_for(t->semitones);
  const double period = stutter_period(tempo);
  ++note_counter_;
  const SliceEntry& s = slices_[t->slice];
  const bool reversed = (bound_[kReverse] > 0.5) != s.reverse;
  const double start_pos = reversed ? s.end - 1.0 : s.start;
  const bool glide = bound_[kGlide] > 0.5;

  bool mono = bound_[kMono] > 0.5;
  if (mono) {
    // An editor's pad is no key to fall back to: as a key its note would play another cut or pitch.
    if (!as_pad && held_count_ < held_notes_.size()) held_notes_[held_count_++] = note;
    for (WexlVoice& v : voices_) {
      if (v.state != 1 || v.kill < 1.0f) continue;
      v.note = note;
      v.target_step = target;
      v.held = true;
      v.level = level;
      v.age = note_counter_;
      if (!glide) v.step = target;
      if (v.slice != t->slice || t->pad) {
        v.slice = t->slice;
        v.position = start_pos;
        v.stutter_countdown = period;
      }
      tap_->set_slot(kWexlSlotLastSlice, static_cast<float>(t->slice));
      return;
    }
  } else {
    for (WexlVoice& v : voices_) {
      if (v.state != 0 && v.note == note) v.kill = std::min(v.kill, 0.999f);
    }
  }

  const WexlVoice* newest = nullptr;
  for (const WexlVoice& v : voices_) {
    if (v.state != 0 && (newest == nullptr || v.age > newest->age)) newest = &v;
  }
  const double start_step = glide && newest != nullptr ? newest->step : target;

  WexlVoice* chosen = voice_for_note(nullptr);

  const double spread = 0.3 + 0.7 * (note % 7) / 6.0;
  const double sign = (note % 2 == 1) ? 1.0 : -1.0;
  const double p = std::clamp(sign * spread * bound_[kWidth], -1.0, 1.0);
  const double angle = (p + 1.0) * std::numbers::pi / 4.0;

  WexlVoice& v = *chosen;
  v.slice = t->slice;
  v.position = start_pos;
  v.step = start_step;
  v.target_step = target;
  v.gain_l = static_cast<float>(std::numbers::sqrt2 * std::cos(angle));
  v.gain_r = static_cast<float>(std::numbers::sqrt2 * std::sin(angle));
  v.age = note_counter_;
  v.stutter_countdown = period;
  v.env = 0.0f;
  v.level = level;
  v.kill = 1.0f;
  v.rejoin = 1.0f;
  v.note = note;
  v.state = 1;
  v.held = true;
  tap_->set_slot(kWexlSlotLastSlice, static_cast<float>(t->slice));
}

WexlVoice* WexlEngine::voice_for_note(const WexlVoice* keep) {
  for (WexlVoice& v : voices_) {
    if (v.state == 0) return &v;
  }
  WexlVoice* chosen = nullptr;
  for (WexlVoice& v : voices_) {
    if (&v == keep) continue;
    if (chosen == nullptr) {
      chosen = &v;
      continue;
    }
    const bool v_rel = v.state == 2, c_rel = chosen->state == 2;
    if ((v_rel && !c_rel) || (v_rel == c_rel && v.age < chosen->age)) chosen = &v;
  }
  return chosen;
}

void WexlEngine::note_off(uint8_t note, double tempo) {
  // Every entry of the key, whatever the mode: mono play never falls back to a key let go while mono
  // was off, nor to a key the host pressed twice and let go once (a poly voice ends alike).
  size_t kept = 0;
  for (size_t i = 0; i < held_count_; ++i)
    if (held_notes_[i] != note) held_notes_[kept++] = held_notes_[i];
  held_count_ = kept;
  if (bound_[kMono] > 0.5) {
    if (held_count_ > 0) {
      const uint8_t back = held_notes_[held_count_ - 1];
      const std::optional<WexlTarget> t = note_target(back);
      for (WexlVoice& v : voices_) {
        if (v.state != 1 || v.note != note || !t) continue;
        WexlVoice* to = &v;
        if (t->slice != v.slice) {
          // The position lies in the cut let go, not in the returned one: that cut fades out while the
          // returned one starts over, both through the usual short ramps, so the return neither clicks
          // nor waits.
          to = voice_for_note(&v);
          *to = v;
          const SliceEntry& s = slices_[t->slice];
          to->position = (bound_[kReverse] > 0.5) != s.reverse ? s.end - 1.0 : s.start;
          to->stutter_countdown = stutter_period(tempo);
          to->age = ++note_counter_;
          to->kill = 1.0f;
          v.kill = std::min(v.kill, 0.999f);
          tap_->set_slot(kWexlSlotLastSlice, static_cast<float>(t->slice));
        }
        to->note = back;
        to->target_step = step_for(t->semitones);
        if (bound_[kGlide] <= 0.5) to->step = to->target_step;
        to->slice = t->slice;
        return;
      }
    }
  }
  const bool oneshot = wexl_stepped(bound_[kPlay]) == 1;
  for (WexlVoice& v : voices_) {
    if (v.state != 1 || v.note != note) continue;
    v.held = false;
    if (!oneshot) v.state = 2;
  }
}

// [SECTION] The block

void WexlEngine::handle_event(const BlockEvent& e, double tempo) {
  const uint8_t kind = e.status & 0xF0;
  if (kind == 0x90 && e.data2 > 0) {
    note_on(e.data1, e.data2, tempo, e.offset, e.pad);
  } else if (kind == 0x80 || kind == 0x90) {
    note_off(e.data1, tempo);
  } else if (kind == 0xB0 && e.data1 == 120) {
    for (WexlVoice& v : voices_) {
      if (v.state != 0) v.kill = std::min(v.kill, 0.999f);
    }
    held_count_ = 0;
  } else if (kind == 0xB0 && e.data1 == 123) {
    for (WexlVoice& v : voices_) {
      if (v.state == 0) continue;
      v.state = 2;
      v.held = false;
    }
    held_count_ = 0;
  }
}

void WexlEngine::render(uint32_t from, uint32_t to, double tempo) {
  std::fill(scratch_l_.begin() + from, scratch_l_.begin() + to, 0.0f);
  std::fill(scratch_r_.begin() + from, scratch_r_.begin() + to, 0.0f);
  if (!loaded_ || slice_count_ == 0 || from >= to) return;
  const PcmReader reader(loaded_->pcm);
  const double sr = sample_rate_;
  const float attack = 1.0f / static_cast<float>(std::max(bound_[kAttack] * 0.001 * sr, 1.0));
  const float release = static_cast<float>(std::exp(-6.9 / std::max(bound_[kRelease] * 0.001 * sr, 1.0)));
  const double g = bound_[kGlide] > 0.5 ? std::exp(-1.0 / (bound_[kGlide] * 0.001 * sr * 0.25)) : 0.0;
  const float kill_step = static_cast<float>(1.0 / (0.004 * sr));
  const float rejoin_step = static_cast<float>(1.0 / (0.0015 * sr));
  const double start_ramp = 0.0015 * sr, end_ramp = 0.004 * sr, dip = 0.004 * sr;
  const double period = stutter_period(tempo);
  const bool loop = wexl_stepped(bound_[kPlay]) == 2;
  const bool global_reverse = bound_[kReverse] > 0.5;
  float* out_l = scratch_l_.data();
  float* out_r = scratch_r_.data();

  for (WexlVoice& voice : voices_) {
    if (voice.state == 0) continue;
    WexlVoice v = voice;
    const SliceEntry s = slices_[std::min<uint64_t>(v.slice, slice_count_ - 1)];
    // Of a recording whose data ends early the ramps count from where the data ends, as from a cut's
    // end: the sound fades out before the data runs out, and a reverse play fades in as it reaches it.
    SliceEntry edges = s;
    if (loaded_->cut_short) edges.end = std::min(s.end, static_cast<double>(reader.frames));
    const bool forward = global_reverse == s.reverse;
    const double restart = forward ? s.start : s.end - 1.0;
    float peak = 0.0f;
    double inv_step = 1.0 / v.step;
    const bool stutters = period > 0.0 && v.held;
    // A voice that started without stutter has no countdown: turned on, it counts a period from here,
    // so its first restart dips like the others instead of cutting the sound at once.
    if (stutters && v.stutter_countdown <= 0.0) v.stutter_countdown = period;
    for (uint32_t i = from; i < to; ++i) {
      if (!stutters && v.state == 1 && v.env == 1.0f && v.kill >= 1.0f && v.rejoin >= 1.0f &&
          v.step == v.target_step) {
        const double played = (forward ? v.position - s.start : edges.end - 1.0 - v.position) * inv_step;
        if (played >= start_ramp) {
          i = forward ? steady_run<true>(reader, edges, v, inv_step, end_ramp, i, to, out_l, out_r, peak)
                      : steady_run<false>(reader, edges, v, inv_step, end_ramp, i, to, out_l, out_r, peak);
          if (i >= to) break;
        }
      }
      if (v.state == 1) {
        v.env = std::min(v.env + attack, 1.0f);
      } else {
        v.env *= release;
        if (v.env < 0.0001f) {
          v.state = 0;
          break;
        }
      }
      if (v.kill < 1.0f) {
        v.kill -= kill_step;
        if (v.kill <= 0.0f) {
          v.state = 0;
          break;
        }
      }
      const double left = (forward ? s.end - v.position : v.position - s.start) * inv_step;
      if (!(left > 0.0)) {
        if (loop && v.held) {
          v.position = restart;
          continue;
        }
        v.state = 0;
        break;
      }
      const double played = (forward ? v.position - s.start : edges.end - 1.0 - v.position) * inv_step;
      const double ending = forward ? (edges.end - v.position) * inv_step : left;
      // Past both ramps the factor is exactly 1 (a correctly rounded quotient of at least 1 is at least 1).
      double e = 1.0;
      if (!(played >= start_ramp && ending >= end_ramp))
        e = std::clamp(std::min(played / start_ramp, ending / end_ramp), 0.0, 1.0);
      if (v.rejoin < 1.0f) {
        e = std::min(e, static_cast<double>(v.rejoin));
        v.rejoin = std::min(v.rejoin + rejoin_step, 1.0f);
      }
      if (period > 0.0 && v.held) {
        v.stutter_countdown -= 1.0;
        if (v.stutter_countdown < dip) e *= std::max(v.stutter_countdown / dip, 0.0);
        if (v.stutter_countdown <= 0.0) {
          v.stutter_countdown += period;
          v.position = restart;
        }
      }
      const float gain = v.env * static_cast<float>(e) * v.level * std::min(v.kill, 1.0f);
      float ls, rs;
      read_frame(reader, v.position, ls, rs);
      out_l[i] += gain * ls * v.gain_l;
      out_r[i] += gain * rs * v.gain_r;
      v.position += forward ? v.step : -v.step;
      if (g > 0.0) {
        v.step = v.target_step + (v.step - v.target_step) * g;
        inv_step = 1.0 / v.step;
      } else if (v.step != v.target_step) {
        v.step = v.target_step;
        inv_step = 1.0 / v.step;
      }
      peak = std::max(peak, gain * std::max(std::fabs(ls), std::fabs(rs)));
    }
    voice = v;
    if (v.slice < static_cast<uint64_t>(kWexlLevelSlots)) {
      const int slot = kWexlSlotLevels + static_cast<int>(v.slice);
      if (peak > tap_->slot(slot)) tap_->set_slot(slot, peak);
    }
  }
}

void WexlEngine::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  // The source thread's first recording, or a newer one once a file that was still coming is whole.
  if (slot_->ready.load(std::memory_order_relaxed) != nullptr) {
    // Read before the take: after it, the thread may let go of the recording in play.
    const double before = loaded_ ? loaded_->pcm.sample_rate : 0.0;
    const double ended = loaded_ && loaded_->cut_short ? static_cast<double>(loaded_->pcm.frames)
                                                       : std::numeric_limits<double>::infinity();
    if (const WexlSource* arrived = slot_->ready.exchange(nullptr, std::memory_order_acq_rel))
      install(arrived, before, ended);
  }
  tap_->set_slot(kWexlSlotSource, loaded_ ? 1.0f : 0.0f);
  tap_->set_slot(kWexlSlotSelected, static_cast<float>(selected_));
  const double tempo = ctx.tempo;
  const uint32_t total = static_cast<uint32_t>(std::min(left.size(), right.size()));
  size_t ev = 0;
  for (uint32_t piece = 0; piece < total; piece += kWexlPiece) {
    const uint32_t n = std::min(kWexlPiece, total - piece);
    uint32_t done = 0;
    while (done < n) {
      while (ev < ctx.events.size() && ctx.events[ev].offset <= piece + done)
        handle_event(ctx.events[ev++], tempo);
      uint32_t until = n;
      if (ev < ctx.events.size())
        until = std::min<uint32_t>(n, std::max(ctx.events[ev].offset - piece, done + 1));
      render(done, until, tempo);
      done = until;
    }
    chain_process(*chain_, values(), scratch_l_.data(), scratch_r_.data(), n, left.data() + piece,
                  right.data() + piece, ctx, piece, peak_);
  }
  // Events past the end of the call (a host fault) still take effect.
  while (ev < ctx.events.size()) handle_event(ctx.events[ev++], tempo);

  uint32_t active = 0;
  const WexlVoice* newest = nullptr;
  for (const WexlVoice& v : voices_) {
    if (v.state == 0) continue;
    ++active;
    if (newest == nullptr || v.age > newest->age) newest = &v;
  }
  tap_->set_slot(kWexlSlotVoices, static_cast<float>(active));
  if (peak_ > tap_->slot(kWexlSlotPeak)) tap_->set_slot(kWexlSlotPeak, peak_);
  peak_ = 0.0f;
  const double rate = loaded_ ? loaded_->pcm.sample_rate : sample_rate_;
  tap_->set_slot(kWexlSlotPlayhead, newest != nullptr ? static_cast<float>(newest->position / rate) : -1.0f);
}

bool WexlEngine::take_own_change(uint64_t& index, double& value, uint32_t& frame) {
  while (picks_taken_ < pick_count_) {
    const Pick pick = picks_[picks_taken_++];
    if (wexl_stepped(bound_[kSlice]) == pick.slice || !bound_.set(kSlice, static_cast<double>(pick.slice)))
      continue;
    // Seen already: the value coming back from the shell selects nothing anew.
    last_slice_param_ = bound_[kSlice];
    index = kSlice;
    value = bound_[kSlice];
    frame = pick.frame;
    return true;
  }
  pick_count_ = 0;
  picks_taken_ = 0;
  return false;
}

std::unique_ptr<Device> make_wexl_device() { return std::make_unique<WexlEngine>(); }

}  // namespace vq
