// Peregal: tape brake and reverse with spin-up and rejoin, tempo-locked stutter, riser and drop.
// Index of sections:
// [SECTION] Filters and helpers      (the echo and riser designs, noise, interpolation)
// [SECTION] The history ring         (the stereo ring, its interpolated reads and copies)
// [SECTION] Parameters and reset     (binding, rate, the smoothers and state at rest)
// [SECTION] The block plan           (controllers, targets, the hot state held in locals)
// [SECTION] The stages               (tape, stutter, riser, echo, drop)
// [SECTION] Read-outs and the block  (what the panel shows, the block loop)
#include "engine/dsp/rhythm/peregal.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/smoother.h"
#include "engine/dsp/common/xorshift.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNoteBeats[5] = {1.0, 0.5, 0.25, 0.125, 0.0625};

constexpr std::array<std::string_view, 9> kRows = {"speed", "stutter",   "build", "drop", "noise",
                                                   "wash",  "spinup_ms", "midi",  "mix"};  // the catalog row
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

// [SECTION] Filters and helpers

// The high-pass form shared by the echo and riser filters: alpha = sin(w) / q_div.
void design_high_pass(BiquadCoeffs& c, double rate, double f, double q_div) {
  const double w = 2.0 * kPi * f / rate;
  const double alpha = std::sin(w) / q_div;
  const double a0 = 1.0 + alpha;
  const double cw = std::cos(w);
  c.b0 = static_cast<float>(0.5 * (1.0 + cw) / a0);
  c.b1 = static_cast<float>(-(1.0 + cw) / a0);
  c.b2 = c.b0;
  c.a1 = static_cast<float>(-2.0 * cw / a0);
  c.a2 = static_cast<float>((1.0 - alpha) / a0);
}

void design_band_pass(BiquadCoeffs& c, double rate, double f, double q_div) {
  const double w = 2.0 * kPi * f / rate;
  const double alpha = std::sin(w) / q_div;
  const double a0 = 1.0 + alpha;
  c.b0 = static_cast<float>(alpha / a0);
  c.b1 = 0.0f;
  c.b2 = static_cast<float>(-alpha / a0);
  c.a1 = static_cast<float>(-2.0 * std::cos(w) / a0);
  c.a2 = static_cast<float>((1.0 - alpha) / a0);
}

inline float draw(uint32_t& s) {
  return static_cast<float>(static_cast<double>(xorshift_draw(s)) * (1.0 / 4294967296.0) * 2.0 - 1.0);
}

// floor() without a library call (baseline x86-64 has no rounding instruction), saturating.
inline int64_t floor_to_int(double y) {
  int64_t i = saturate_cast<int64_t>(y);
  if (static_cast<double>(i) > y) --i;
  return i;
}

inline double fraction(double y) { return y - static_cast<double>(floor_to_int(y)); }

inline float catmull_rom(float xm, float x0, float x1, float x2, float f) {
  return ((((x0 - x1) * 1.5f + (x2 - xm) * 0.5f) * f + (2.0f * x1 + xm - 2.5f * x0 - 0.5f * x2)) * f +
          (x1 - xm) * 0.5f) *
             f +
         x0;
}

}  // namespace

// [SECTION] The history ring

void StereoRing::resize(uint64_t n) {
  uint64_t len = 2;
  while (len < n && len < (uint64_t{1} << 40)) len <<= 1;
  left.assign(len, 0.0f);
  right.assign(len, 0.0f);
  mask = len - 1;
  valid_from = 0;
}

namespace {

// Reads near the reset point or ahead of the newest sample: clamp each index.
float ring_read_edge(const float* buf, uint64_t mask, int64_t i, float f, int64_t lo, int64_t hi) {
  auto at = [&](int64_t k) -> float {
    if (k < lo || hi < lo) return 0.0f;
    return buf[static_cast<uint64_t>(std::min(k, hi)) & mask];
  };
  if (f < 1e-6f) return at(i);
  return catmull_rom(at(i - 1), at(i), at(i + 1), at(i + 2), f);
}

inline void ring_read2(const StereoRing& ring, double position, uint64_t newest, float& out_l, float& out_r) {
  const int64_t i = floor_to_int(position);
  const float f = static_cast<float>(position - static_cast<double>(i));
  const int64_t lo = static_cast<int64_t>(ring.valid_from);
  const int64_t hi = static_cast<int64_t>(newest);
  const float* l = ring.left.data();
  const float* r = ring.right.data();
  const uint64_t m = ring.mask;
  if (i - 1 >= lo && i + 2 <= hi) {
    const uint64_t b = static_cast<uint64_t>(i);
    if (f < 1e-6f) {
      out_l = l[b & m];
      out_r = r[b & m];
      return;
    }
    const uint64_t k0 = (b - 1) & m, k1 = b & m, k2 = (b + 1) & m, k3 = (b + 2) & m;
    out_l = catmull_rom(l[k0], l[k1], l[k2], l[k3], f);
    out_r = catmull_rom(r[k0], r[k1], r[k2], r[k3], f);
    return;
  }
  out_l = ring_read_edge(l, m, i, f, lo, hi);
  out_r = ring_read_edge(r, m, i, f, lo, hi);
}

inline float ring_read1(const StereoRing& ring, int channel, double position, uint64_t newest) {
  const int64_t i = floor_to_int(position);
  const float f = static_cast<float>(position - static_cast<double>(i));
  const int64_t lo = static_cast<int64_t>(ring.valid_from);
  const int64_t hi = static_cast<int64_t>(newest);
  const float* buf = channel == 0 ? ring.left.data() : ring.right.data();
  const uint64_t m = ring.mask;
  if (i - 1 >= lo && i + 2 <= hi) {
    const uint64_t b = static_cast<uint64_t>(i);
    if (f < 1e-6f) return buf[b & m];
    return catmull_rom(buf[(b - 1) & m], buf[b & m], buf[(b + 1) & m], buf[(b + 2) & m], f);
  }
  return ring_read_edge(buf, m, i, f, lo, hi);
}

}  // namespace

std::pair<float, float> StereoRing::read(double position, uint64_t newest) const {
  std::pair<float, float> out;
  ring_read2(*this, position, newest, out.first, out.second);
  return out;
}

namespace {

// The longest slice of the stutter ring, with the samples its reads reach on either side.
uint64_t held_span(const StereoRing& b) {
  return static_cast<uint64_t>(0.45 * static_cast<double>(b.mask)) + 3;
}

// Audio thread; swaps the buffers, never allocates.
void ring_swap(StereoRing& a, StereoRing& b) {
  a.left.swap(b.left);
  a.right.swap(b.right);
  std::swap(a.mask, b.mask);
  std::swap(a.valid_from, b.valid_from);
}

}  // namespace

// [SECTION] Parameters and reset

PeregalDevice::PeregalDevice() : BoundDevice(2, 0) {
  bound = ParamBinding("peregal", kRows, ParamPolicy::ClampedOrDefault);
  tape.resize(6 * 48000);
  stutter.resize(4 * 48000);
  echo.resize(3 * 48000);
  held.resize(held_span(stutter) + 1);
  held_tail.resize(held_span(stutter) + 1);
  prepare_meters(48000.0f);
  speed_factor = static_cast<float>(1.0 - std::exp(-1.0 / 288.0));
  build_factor = static_cast<float>(1.0 - std::exp(-1.0 / 1200.0));
  for (Biquad& b : echo_hp) design_high_pass(b, 48000.0, 250.0, 1.4);
  counter_a = 2 * (tape.mask + 1);
  counter_b = 2 * (stutter.mask + 1);
  counter_c = 2 * (echo.mask + 1);
  reset();
}

void PeregalDevice::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate = rate;
  const double r = rate;
  tape.resize(saturate_cast<uint64_t>(6.0 * r));
  stutter.resize(saturate_cast<uint64_t>(4.0 * r));
  echo.resize(saturate_cast<uint64_t>(3.0 * r));
  held.resize(held_span(stutter) + 1);
  held_tail.resize(held_span(stutter) + 1);
  counter_a = 2 * (tape.mask + 1);
  counter_b = 2 * (stutter.mask + 1);
  counter_c = 2 * (echo.mask + 1);
  speed_factor = static_cast<float>(1.0 - std::exp(-1.0 / (0.006 * r)));
  build_factor = static_cast<float>(1.0 - std::exp(-1.0 / (0.025 * r)));
  tape_gain_step = glide_coeff(0.002, r);
  for (Biquad& b : echo_hp) design_high_pass(b, r, std::min(250.0, 0.49 * r), 1.4);
  riser_designed_for = -1.0f;  // the riser filters are designed anew for this rate
  prepare_meters(rate);
  reset();
}

void PeregalDevice::apply_params() {
  const ParamBinding& p = bound;
  speed = static_cast<float>(p[row("speed")]);
  stutter_param = static_cast<float>(p[row("stutter")]);
  build = static_cast<float>(p[row("build")]);
  drop = static_cast<float>(p[row("drop")]);
  noise = static_cast<float>(p[row("noise")]);
  wash = static_cast<float>(p[row("wash")]);
  spinup_ms = static_cast<float>(p[row("spinup_ms")]);
  midi = p[row("midi")] > 0.5;
  mix = static_cast<float>(p[row("mix")]);
}

void PeregalDevice::reset() {
  // The rings keep their contents: everything written before this point reads as silence.
  tape.valid_from = counter_a;
  stutter.valid_from = counter_b;
  held.valid_from = held_tail.valid_from = counter_b;
  held_next = held_end;
  echo.valid_from = counter_c;
  read_pos = static_cast<double>(counter_a);
  tape_rate = 1.0;
  tape_gain = 1.0f;
  rejoin_left = 0;
  stutter_blend = 0.0f;
  tail_blend = 0.0f;
  damp_left = damp_right = 0.0f;
  engaged = stutter_on = armed = drop_active = false;
  drop_time = 1e9f;
  duck = 0.0f;
  for (Biquad& b : riser_hp) b.reset();
  for (Biquad& b : noise_bp) b.reset();
  for (Biquad& b : echo_hp) b.reset();
  riser_active = false;
  echo_zero_run = echo.mask + 1;  // everything behind the reset point reads as silence
  bend = mod_wheel = pressure = 0.0f;
  speed_ready = build_ready = false;
}

namespace {

#define VQ_PEREGAL_STAGE __attribute__((always_inline)) inline

// [SECTION] The block plan

// What the sample loop reads and never changes within one block.
struct BlockPlan {
  double beat, d1, d2, spin_step, back_limit, slice_cap;
  uint64_t div_index, a_mask, b_mask, c_mask, held_span;
  uint32_t rejoin_samples;
  float sr, amount, fade, blend_div, threshold, duck_decay, k_mix;
  float sf, bf, st, bt, wash_k, noise_k, drop_k, gain_step;
};

// The device's hot state, held in locals over the sample loop: the audio buffers could otherwise alias
// the members.
struct HotState {
  float ss, bs;
  uint64_t ca, cb, cc;
  double rp, rate, rj_pos, spin;
  double phase, slen;
  uint64_t cap_end, div;
  uint64_t tail_end;
  double tail_phase, tail_len;
  float tail_blend, tg;
  uint32_t rj_left, rj_len, countdown, ns;
  float blend, dl, dr, dk;
  bool on, eng;
  Biquad hp0, hp1, hp2, hp3;
  Biquad bp0, bp1, ehl, ehr;
  uint64_t b_newest;
  float designed;
  bool riser_busy;
  uint64_t zero_run;
};

// Pitch bend, mod wheel and pressure from the block's events; all notes off clears them.
void read_controllers(PeregalDevice& d, const ProcessContext& ctx) {
  for (const BlockEvent& ev : ctx.events) {
    const uint8_t kind = ev.status & 0xF0;
    const uint8_t d1 = ev.data1 & 127, d2 = ev.data2 & 127;
    if (kind == 0xD0) {
      d.pressure = d1 / 127.0f;
      d.midi_timer = 0.5f;
    } else if (kind == 0xA0) {
      d.pressure = d2 / 127.0f;
      d.midi_timer = 0.5f;
    } else if (kind == 0xB0 && d1 == 1) {
      d.mod_wheel = d2 / 127.0f;
      d.midi_timer = 0.5f;
    } else if (kind == 0xB0 && d1 == 121) {
      d.bend = d.mod_wheel = d.pressure = 0.0f;
    } else if (kind == 0xE0) {
      d.bend = static_cast<float>((d2 * 128 + d1) - 8192) / 8192.0f;
      d.midi_timer = 0.5f;
    }
  }
}

// The block's speed and build targets, arming and firing the drop, and the loop's constants.
BlockPlan plan_block(PeregalDevice& d, const ProcessContext& ctx) {
  const float sr = d.sample_rate;
  const float e = d.midi ? std::clamp(d.bend, -1.0f, 1.0f) : 0.0f;
  const float mw = d.midi ? std::max(0.0f, d.mod_wheel) : 0.0f;
  const float pr = d.midi ? std::max(0.0f, d.pressure) : 0.0f;

  d.speed_target = std::clamp(d.speed + e, -1.0f, 1.0f);
  const float amount = std::max(d.stutter_param, mw);
  d.build_target = std::max(d.build, pr);
  if (!d.speed_ready) {
    d.speed_smoothed = d.speed_target;
    d.speed_ready = true;
    // The level starts where the first sample's rate puts it, as the speed starts at its target.
    const float st = d.speed_target;
    const double r0 = !(std::fabs(st) > 0.003f) ? d.tape_rate : st < 0.0f ? 1.0 + st : -2.0 * st;
    d.tape_gain = static_cast<float>(std::min(1.0, 6.0 * std::fabs(r0)));
  }
  if (!d.build_ready) {
    d.build_smoothed = d.build_target;
    d.build_ready = true;
  }

  if (d.build_target > 0.5f) d.armed = true;
  if (d.build_target < 0.08f && d.armed) {
    d.armed = false;
    if (d.drop > 0.0f) {
      d.drop_active = true;
      d.drop_time = 0.0f;
      d.boom_phase = 0.0f;
      d.duck = 1.0f;
      d.drop_flash = 1.0f;
    }
  }

  BlockPlan k;
  const double tempo = std::clamp(std::isfinite(ctx.tempo) ? ctx.tempo : 120.0, 20.0, 400.0);
  k.sr = sr;
  k.amount = amount;
  k.beat = 60.0 / tempo * sr;
  k.div_index = std::min<uint64_t>(
      4, saturate_cast<uint64_t>(std::floor(std::max(0.0f, amount - 0.06f) / 0.94f * 5.0f)));
  k.d1 = std::min(0.375 * k.beat, 0.9 * static_cast<double>(d.echo.mask));
  k.d2 = std::min(0.25 * k.beat, 0.9 * static_cast<double>(d.echo.mask));
  k.spin_step = 1.5 / (static_cast<double>(sr) * d.spinup_ms * 0.001);
  k.fade = 0.003f * sr;
  k.blend_div = std::max(1.0f, k.fade);
  k.threshold = d.stutter_on ? 0.03f : 0.06f;
  k.back_limit = 0.9 * static_cast<double>(d.tape.mask);
  k.slice_cap = 0.45 * static_cast<double>(d.stutter.mask);
  k.rejoin_samples = saturate_cast<uint32_t>(0.025f * sr);
  // Below 4 Hz, a rate a host may still ask for, the step would pass zero and the duck would grow.
  k.duck_decay = std::max(0.0f, 1.0f - 1.0f / (0.25f * sr));
  k.k_mix = d.mix;
  k.sf = d.speed_factor;
  k.gain_step = d.tape_gain_step;
  k.bf = d.build_factor;
  k.st = d.speed_target;
  k.bt = d.build_target;
  k.a_mask = d.tape.mask;
  k.b_mask = d.stutter.mask;
  k.held_span = held_span(d.stutter);
  k.c_mask = d.echo.mask;
  k.wash_k = d.wash;
  k.noise_k = d.noise;
  k.drop_k = d.drop;
  return k;
}

HotState load_hot(const PeregalDevice& d) {
  HotState s;
  s.ss = d.speed_smoothed, s.bs = d.build_smoothed;
  s.ca = d.counter_a, s.cb = d.counter_b, s.cc = d.counter_c;
  s.rp = d.read_pos, s.rate = d.tape_rate, s.rj_pos = d.rejoin_pos, s.spin = d.spinner;
  s.phase = d.slice_phase, s.slen = d.slice_length;
  s.cap_end = d.capture_end, s.div = d.division;
  s.tail_end = d.tail_capture_end, s.tail_phase = d.tail_phase, s.tail_len = d.tail_length;
  s.tail_blend = d.tail_blend, s.tg = d.tape_gain;
  s.rj_left = d.rejoin_left, s.rj_len = d.rejoin_length, s.countdown = d.filter_countdown,
  s.ns = d.noise_state;
  s.blend = d.stutter_blend, s.dl = d.damp_left, s.dr = d.damp_right, s.dk = d.duck;
  s.on = d.stutter_on, s.eng = d.engaged;
  s.hp0 = d.riser_hp[0], s.hp1 = d.riser_hp[1], s.hp2 = d.riser_hp[2], s.hp3 = d.riser_hp[3];
  s.bp0 = d.noise_bp[0], s.bp1 = d.noise_bp[1], s.ehl = d.echo_hp[0], s.ehr = d.echo_hp[1];
  s.b_newest = s.on ? s.cap_end : s.cb - 1;
  s.designed = d.riser_designed_for;
  s.riser_busy = d.riser_active;
  s.zero_run = d.echo_zero_run;
  return s;
}

void store_hot(PeregalDevice& d, HotState& s) {
  d.speed_smoothed = s.ss;
  d.build_smoothed = s.bs;
  d.counter_a = s.ca;
  d.counter_b = s.cb;
  d.counter_c = s.cc;
  d.read_pos = s.rp;
  d.tape_rate = s.rate;
  d.rejoin_pos = s.rj_pos;
  d.spinner = s.spin;
  d.slice_phase = s.phase;
  d.slice_length = s.slen;
  d.capture_end = s.cap_end;
  d.division = s.div;
  d.tail_capture_end = s.tail_end;
  d.tail_phase = s.tail_phase;
  d.tail_length = s.tail_len;
  d.tail_blend = s.tail_blend;
  d.tape_gain = s.tg;
  d.rejoin_left = s.rj_left;
  d.rejoin_length = s.rj_len;
  d.filter_countdown = s.countdown;
  d.riser_designed_for = s.designed;
  d.riser_active = s.riser_busy;
  d.echo_zero_run = s.zero_run;
  d.noise_state = s.ns;
  d.stutter_blend = s.blend;
  d.damp_left = s.dl;
  d.damp_right = s.dr;
  d.duck = s.dk;
  d.stutter_on = s.on;
  d.engaged = s.eng;
  Biquad* filters[8] = {&s.hp0, &s.hp1, &s.hp2, &s.hp3, &s.bp0, &s.bp1, &s.ehl, &s.ehr};
  for (Biquad* b : filters) {
    b->s1 = flush_tiny(b->s1);
    b->s2 = flush_tiny(b->s2);
  }
  d.riser_hp[0] = s.hp0;
  d.riser_hp[1] = s.hp1;
  d.riser_hp[2] = s.hp2;
  d.riser_hp[3] = s.hp3;
  d.noise_bp[0] = s.bp0;
  d.noise_bp[1] = s.bp1;
  d.echo_hp[0] = s.ehl;
  d.echo_hp[1] = s.ehr;
}

// [SECTION] The stages

// Tape: record, then play back at the smoothed speed (brake, reverse, spin-up), crossfading a rejoin.
VQ_PEREGAL_STAGE void tape_stage(PeregalDevice& d, const BlockPlan& k, HotState& s, float xl, float xr,
                                 float& tl, float& tr) {
  d.tape.left[s.ca & k.a_mask] = xl;
  d.tape.right[s.ca & k.a_mask] = xr;
  s.ss += (k.st - s.ss) * k.sf;
  const double old = s.rp;
  const double newest_a = static_cast<double>(s.ca);
  if (std::fabs(s.ss) > 0.003f) {
    s.eng = true;
    double rate = s.ss < 0.0f ? 1.0 + s.ss : -2.0 * s.ss;
    // A brake let go spins up at the spin-up time, not at the knob's 6 ms smoothing, also when it is let
    // go into reverse (the rate would leap from a slow spin to full speed while the speed passes zero).
    if (s.ss < 0.0f && !(k.st < -0.003f) && rate > s.rate) rate = std::min(rate, s.rate + k.spin_step);
    s.rate = rate;
    // A rejoin under way finishes its crossfade: cut short, the old tape it was fading out would stop
    // at once (the speed passing through zero on its way from a brake into reverse).
    s.rp = std::clamp(s.rp + s.rate, newest_a - k.back_limit, newest_a);
  } else {
    s.eng = false;
    if (s.rate < 1.0) s.rate = std::min(1.0, s.rate + k.spin_step);
    if (s.rate < 1.0) {
      s.rp = std::clamp(s.rp + s.rate, newest_a - k.back_limit, newest_a);
    } else {
      if (newest_a - (old + 1.0) > 0.5 && s.rj_left == 0) {
        s.rj_pos = old;
        s.rj_len = s.rj_left = k.rejoin_samples;
      }
      s.rp = newest_a;
    }
  }
  const float gain_target = static_cast<float>(std::min(1.0, 6.0 * std::fabs(s.rate)));
  const float gain_gap = gain_target - s.tg;
  // Onto the target once within 1e-7 or once a step no longer moves it (just under 1 it would stall).
  const float gain_next = s.tg + gain_gap * k.gain_step;
  s.tg = std::fabs(gain_gap) < 1e-7f || gain_next == s.tg ? gain_target : gain_next;
  ring_read2(d.tape, s.rp, s.ca, tl, tr);
  tl *= s.tg;
  tr *= s.tg;
  if (s.rj_left > 0 && s.rj_len > 0) {
    const float theta =
        static_cast<float>(s.rj_left) / static_cast<float>(s.rj_len) * static_cast<float>(kPi / 2.0);
    s.rj_pos += 1.0;
    float rl, rr;
    ring_read2(d.tape, std::min(s.rj_pos, newest_a), s.ca, rl, rr);
    // The tape being faded out plays at the level it had: a rejoin may begin while that still glides.
    rl *= s.tg;
    rr *= s.tg;
    const float c = std::cos(theta), sn = std::sin(theta);
    tl = tl * c + rl * sn;
    tr = tr * c + rr * sn;
    --s.rj_left;
  }
  s.spin += s.rate / (0.8 * k.sr);
  s.spin = fraction(s.spin);
}

// Stutter: record always, and on a catch repeat a copy of the last slice of the chosen note length,
// blended in and out.
VQ_PEREGAL_STAGE void stutter_stage(PeregalDevice& d, const BlockPlan& k, HotState& s, float& tl, float& tr) {
  if (s.on && !(k.amount > 0.03f)) s.on = false;
  // The ring records while a slice repeats, so that one caught again soon after letting go holds what was
  // just played; the slices read copies of their own, which it never overwrites.
  d.stutter.left[s.cb & k.b_mask] = tl;
  d.stutter.right[s.cb & k.b_mask] = tr;
  if (s.cb == s.cap_end + 1) {
    // Once let go, the read at the slice's end reaches one sample past the catch.
    d.held.left[s.cb & d.held.mask] = tl;
    d.held.right[s.cb & d.held.mask] = tr;
  }
  if (!s.on) {
    s.b_newest = s.cb;
    if (k.amount > k.threshold) {
      // Caught again before the fade-out ended: restarted under that blend, the new slice's fade-in would
      // cut the level at once. The fading slice goes on fading beneath it instead.
      if (s.blend > 1e-4f) {
        s.tail_end = s.cap_end;
        s.tail_phase = s.phase;
        s.tail_len = s.slen;
        s.tail_blend = s.blend;
        s.blend = 0.0f;
        ring_swap(d.held, d.held_tail);
      }
      s.on = true;
      s.cap_end = s.cb;
      // Long enough for any slice length the hold may take on; copied over the frames to come.
      d.held_next = s.cb + 1 - k.held_span;
      d.held_end = s.cb + 1;
      d.held.valid_from = d.stutter.valid_from;
      s.phase = 0.0;
      s.div = k.div_index;
      s.slen = std::min(k.slice_cap, std::max(64.0, kNoteBeats[s.div] * k.beat));
    }
  }
  for (int n = 0; n < 2 && d.held_next < d.held_end; ++n, ++d.held_next) {
    d.held.left[d.held_next & d.held.mask] = d.stutter.left[d.held_next & k.b_mask];
    d.held.right[d.held_next & d.held.mask] = d.stutter.right[d.held_next & k.b_mask];
  }
  // A slice reads the ring where the ring still holds what it needs, its copy once the ring has come
  // round (the copy is complete long before): the same samples either way.
  const auto source = [&](const StereoRing& copy, double position) -> const StereoRing& {
    const int64_t oldest = floor_to_int(position) - 1;
    return static_cast<int64_t>(s.cb) - oldest < static_cast<int64_t>(k.b_mask + 1) ? d.stutter : copy;
  };
  if (s.tail_blend > 1e-4f) {
    s.tail_blend -= s.tail_blend / k.blend_div;
    float sl, sr2;
    const double at = static_cast<double>(s.tail_end) - s.tail_len + s.tail_phase;
    ring_read2(source(d.held_tail, at), at, s.b_newest, sl, sr2);
    const float g = std::clamp(static_cast<float>(std::min(s.tail_phase, s.tail_len - s.tail_phase)) / k.fade,
                               0.0f, 1.0f);
    tl += (sl * g - tl) * s.tail_blend;
    tr += (sr2 * g - tr) * s.tail_blend;
    s.tail_phase += 1.0;
    if (s.tail_phase >= s.tail_len) s.tail_phase = 0.0;
  }
  s.blend += ((s.on ? 1.0f : 0.0f) - s.blend) / k.blend_div;
  if (s.blend > 1e-4f) {
    float sl, sr2;
    const double at = static_cast<double>(s.cap_end) - s.slen + s.phase;
    ring_read2(source(d.held, at), at, s.b_newest, sl, sr2);
    const float g = std::clamp(static_cast<float>(std::min(s.phase, s.slen - s.phase)) / k.fade, 0.0f, 1.0f);
    tl += (sl * g - tl) * s.blend;
    tr += (sr2 * g - tr) * s.blend;
  }
  // The slice keeps playing while it fades out: a phase held still would fade out one sample as an offset.
  if (s.on || s.blend > 1e-4f) {
    s.phase += 1.0;
    if (s.phase >= s.slen) {
      s.phase = 0.0;
      if (s.on && k.div_index != s.div) {
        s.div = k.div_index;
        s.slen = std::min(k.slice_cap, std::max(64.0, kNoteBeats[s.div] * k.beat));
      }
    }
  }
  ++s.cb;
}

// Build: the riser's rising high-pass and band-passed noise, redesigned every 32 samples at most.
VQ_PEREGAL_STAGE void riser_stage(PeregalDevice& d, const BlockPlan& k, HotState& s, float& tl, float& tr) {
  const float sr = k.sr;
  s.bs += (k.bt - s.bs) * k.bf;
  if (s.countdown == 0 && s.bs != s.designed) {
    s.designed = s.bs;
    const double b = std::max(0.0f, s.bs);
    const double fh_raw = 20.0 * std::pow(100.0, std::pow(b, 1.3));
    const double fh = std::clamp(fh_raw, 10.0, 0.49 * sr);
    design_high_pass(s.hp0, sr, fh, 1.6);
    static_cast<BiquadCoeffs&>(s.hp1) = s.hp0;
    static_cast<BiquadCoeffs&>(s.hp2) = s.hp0;
    static_cast<BiquadCoeffs&>(s.hp3) = s.hp0;
    const double fnz = std::clamp(400.0 * std::pow(25.0, b), 10.0, 0.49 * sr);
    design_band_pass(s.bp0, sr, fnz, 2.2);
    static_cast<BiquadCoeffs&>(s.bp1) = s.bp0;
    d.tap_shared->set_slot(11, static_cast<float>(fh_raw));
  }
  // Same build, same coefficients: the designs only run when the smoothed build moved.
  if (s.countdown == 0) s.countdown = 32;
  --s.countdown;
  const float n1 = draw(s.ns);
  const float n2 = draw(s.ns);
  if (s.bs > 0.0f) {
    const float hl = s.hp1.process(s.hp0.process(tl));
    const float hr = s.hp3.process(s.hp2.process(tr));
    const float g = std::min(1.0f, 20.0f * s.bs);
    tl += (hl - tl) * g;
    tr += (hr - tr) * g;
    const float noise_gain = k.noise_k * s.bs * s.bs * 0.5f;
    tl += s.bp0.process(n1) * noise_gain;
    tr += s.bp1.process(n2) * noise_gain;
  } else if (s.riser_busy) {
    // With no build the riser is out of the signal; its filters rest until the next build.
    s.hp0.reset(), s.hp1.reset(), s.hp2.reset(), s.hp3.reset(), s.bp0.reset(), s.bp1.reset();
    s.riser_busy = false;
  }
  if (s.bs > 0.0f) s.riser_busy = true;
}

// The wash: a damped, high-passed ping-pong echo fed by the build and ducked after a drop.
VQ_PEREGAL_STAGE void echo_stage(PeregalDevice& d, const BlockPlan& k, HotState& s, float& tl, float& tr) {
  s.dk *= k.duck_decay;
  if (s.bs == 0.0f && s.zero_run > k.c_mask && s.dl == 0.0f && s.dr == 0.0f && s.ehl.s1 == 0.0f &&
      s.ehl.s2 == 0.0f && s.ehr.s1 == 0.0f && s.ehr.s2 == 0.0f) {
    // The whole echo ring is silent and nothing is sent: every value below would be exactly 0. The
    // slot is left unwritten, so it must read as silence too (after a reset it still holds old wash).
    ++s.cc;
    d.echo.valid_from = s.cc;
    return;
  }
  const float el_in = ring_read1(d.echo, 0, static_cast<double>(s.cc) - k.d1, s.cc - 1);
  const float er_in = ring_read1(d.echo, 1, static_cast<double>(s.cc) - k.d2, s.cc - 1);
  s.dl = flush_tiny(s.dl + 0.35f * (el_in - s.dl));
  s.dr = flush_tiny(s.dr + 0.35f * (er_in - s.dr));
  const float el = flush_tiny(s.ehl.process(s.dl));
  const float er = flush_tiny(s.ehr.process(s.dr));
  s.ehl.s1 = flush_tiny(s.ehl.s1), s.ehl.s2 = flush_tiny(s.ehl.s2), s.ehr.s1 = flush_tiny(s.ehr.s1),
  s.ehr.s2 = flush_tiny(s.ehr.s2);
  const float send = k.wash_k * s.bs;
  const float fb = (0.35f + 0.5f * s.bs) * (1.0f - 0.8f * s.dk);
  const float wl = flush_tiny(send * tl + fb * er);
  const float wr = flush_tiny(send * tr + fb * el);
  d.echo.left[s.cc & k.c_mask] = wl;
  d.echo.right[s.cc & k.c_mask] = wr;
  s.zero_run = (wl == 0.0f && wr == 0.0f) ? s.zero_run + 1 : 0;
  ++s.cc;
  tl += 0.8f * el;
  tr += 0.8f * er;
}

// Drop: a falling sine boom with a noise burst for 2.5 s after the build falls away.
VQ_PEREGAL_STAGE void drop_stage(PeregalDevice& d, const BlockPlan& k, HotState& s, float& tl, float& tr) {
  if (!d.drop_active) return;
  const float sr = k.sr;
  const float tau = d.drop_time;
  const float freq = 110.0f * std::exp(-tau / 0.04f) + 45.0f;
  const float ph = d.boom_phase + freq / sr;
  d.boom_phase = static_cast<float>(fraction(ph));
  const float burst = draw(s.ns);
  const float hit = (0.9f * std::sin(static_cast<float>(2.0 * kPi) * d.boom_phase) * std::exp(-tau / 0.35f) +
                     0.5f * burst * std::exp(-tau / 0.012f)) *
                    k.drop_k;
  tl += hit;
  tr += hit;
  d.drop_time += 1.0f / sr;
  if (d.drop_time > 2.5f) d.drop_active = false;
}

// [SECTION] Read-outs and the block

// The readouts of the block: tape rate and lag, stutter division and position, build, drop and MIDI.
void publish_readouts(PeregalDevice& d, const BlockPlan& k, size_t n) {
  const float sr = k.sr;
  const float dn = static_cast<float>(n);
  d.drop_flash *= std::exp(-dn / (0.4f * sr));
  d.midi_timer = std::max(0.0f, d.midi_timer - dn / sr);
  Tap& t = *d.tap_shared;
  t.set_slot(0, static_cast<float>(d.tape_rate));
  t.set_slot(1, static_cast<float>(std::max(0.0, static_cast<double>(d.counter_a) - 1.0 - d.read_pos) / sr));
  t.set_slot(2, d.stutter_on ? static_cast<float>(d.division + 1) : 0.0f);
  t.set_slot(
      3, d.stutter_on && d.slice_length > 0.0 ? static_cast<float>(d.slice_phase / d.slice_length) : 0.0f);
  t.set_slot(4, d.build_smoothed);
  t.set_slot(5, d.drop_flash);
  t.set_slot(6, static_cast<float>(d.spinner));
  t.set_slot(7, d.speed_target);
  t.set_slot(8, k.amount);
  t.set_slot(9, d.build_target);
  t.set_slot(10, d.midi_timer > 0.0f ? 1.0f : 0.0f);
}

}  // namespace

void PeregalDevice::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const size_t n = std::min(left.size(), right.size());
  read_controllers(*this, ctx);
  const BlockPlan k = plan_block(*this, ctx);
  HotState s = load_hot(*this);
  TapRing& ring_in = tap_shared->ring(0);
  TapRing& ring_out = tap_shared->ring(1);

  for (size_t i = 0; i < n; ++i) {
    const float xl = std::isfinite(left[i]) ? left[i] : 0.0f;
    const float xr = std::isfinite(right[i]) ? right[i] : 0.0f;
    float tl, tr;
    tape_stage(*this, k, s, xl, xr, tl, tr);
    stutter_stage(*this, k, s, tl, tr);
    riser_stage(*this, k, s, tl, tr);
    echo_stage(*this, k, s, tl, tr);
    drop_stage(*this, k, s, tl, tr);

    const float ol = xl + (tl - xl) * k.k_mix;
    const float orr = xr + (tr - xr) * k.k_mix;
    left[i] = ol;
    right[i] = orr;
    meter_push(meters[0], ring_in, std::max(std::fabs(xl), std::fabs(xr)));
    meter_push(meters[1], ring_out, std::max(std::fabs(ol), std::fabs(orr)));
    ++s.ca;
  }

  store_hot(*this, s);
  publish_readouts(*this, k, n);
}

std::unique_ptr<PeregalDevice> peregal_new() { return std::make_unique<PeregalDevice>(); }

std::unique_ptr<Device> make_peregal_device() { return peregal_new(); }

}  // namespace vq
