// Peregal: tape brake and reverse with spin-up and rejoin, tempo-locked stutter, riser and drop.
#include "engine/dsp/rhythm/peregal.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNoteBeats[5] = {1.0, 0.5, 0.25, 0.125, 0.0625};

double get(const ParamMap& m, std::string_view name, double fallback) {
  const auto it = m.find(name);
  if (it == m.end() || std::isnan(it->second)) return fallback;
  return it->second;
}

float clampf(double v, double lo, double hi, double fallback) {
  if (std::isnan(v)) v = fallback;
  return static_cast<float>(std::clamp(v, lo, hi));
}

inline float flush(float v) { return std::fabs(v) < 1e-20f ? 0.0f : v; }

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
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return static_cast<float>(static_cast<double>(s) * (1.0 / 4294967296.0) * 2.0 - 1.0);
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

float StereoRing::read_channel(int channel, double position, uint64_t newest) const {
  return ring_read1(*this, channel, position, newest);
}

std::pair<float, float> StereoRing::read(double position, uint64_t newest) const {
  std::pair<float, float> out;
  ring_read2(*this, position, newest, out.first, out.second);
  return out;
}

PeregalDevice::PeregalDevice() : MeteredDevice(2, 0) {
  tape.resize(6 * 48000);
  stutter.resize(4 * 48000);
  echo.resize(3 * 48000);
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
  counter_a = 2 * (tape.mask + 1);
  counter_b = 2 * (stutter.mask + 1);
  counter_c = 2 * (echo.mask + 1);
  speed_factor = static_cast<float>(1.0 - std::exp(-1.0 / (0.006 * r)));
  build_factor = static_cast<float>(1.0 - std::exp(-1.0 / (0.025 * r)));
  for (Biquad& b : echo_hp) design_high_pass(b, r, std::min(250.0, 0.49 * r), 1.4);
  riser_designed_for = -1.0f;  // the riser filters are designed anew for this rate
  prepare_meters(rate);
  reset();
}

void PeregalDevice::set_params(const ParamMap& p) {
  speed = clampf(get(p, "speed", 0.0), -1.0, 1.0, 0.0);
  stutter_param = clampf(get(p, "stutter", 0.0), 0.0, 1.0, 0.0);
  build = clampf(get(p, "build", 0.0), 0.0, 1.0, 0.0);
  drop = clampf(get(p, "drop", 0.7), 0.0, 1.0, 0.7);
  noise = clampf(get(p, "noise", 0.5), 0.0, 1.0, 0.5);
  wash = clampf(get(p, "wash", 0.6), 0.0, 1.0, 0.6);
  spinup_ms = clampf(get(p, "spinup_ms", 350.0), 30.0, 1500.0, 350.0);
  midi = get(p, "midi", 1.0) > 0.5;
  mix = clampf(get(p, "mix", 1.0), 0.0, 1.0, 1.0);
}

bool PeregalDevice::set_param(uint64_t index, double v) {
  switch (index) {
    case 0:
      speed = clampf(v, -1.0, 1.0, 0.0);
      return true;
    case 1:
      stutter_param = clampf(v, 0.0, 1.0, 0.0);
      return true;
    case 2:
      build = clampf(v, 0.0, 1.0, 0.0);
      return true;
    case 3:
      drop = clampf(v, 0.0, 1.0, 0.7);
      return true;
    case 4:
      noise = clampf(v, 0.0, 1.0, 0.5);
      return true;
    case 5:
      wash = clampf(v, 0.0, 1.0, 0.6);
      return true;
    case 6:
      spinup_ms = clampf(v, 30.0, 1500.0, 350.0);
      return true;
    case 7:
      midi = v > 0.5;
      return true;
    case 8:
      mix = clampf(v, 0.0, 1.0, 1.0);
      return true;
    default:
      return false;
  }
}

void PeregalDevice::reset() {
  // The rings keep their contents: everything written before this point reads as silence.
  tape.valid_from = counter_a;
  stutter.valid_from = counter_b;
  echo.valid_from = counter_c;
  read_pos = static_cast<double>(counter_a);
  tape_rate = 1.0;
  rejoin_left = 0;
  stutter_blend = 0.0f;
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

void PeregalDevice::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const size_t n = std::min(left.size(), right.size());
  const float sr = sample_rate;

  for (const BlockEvent& ev : ctx.events) {
    const uint8_t kind = ev.status & 0xF0;
    const uint8_t d1 = ev.data1 & 127, d2 = ev.data2 & 127;
    if (kind == 0xD0) {
      pressure = d1 / 127.0f;
      midi_timer = 0.5f;
    } else if (kind == 0xA0) {
      pressure = d2 / 127.0f;
      midi_timer = 0.5f;
    } else if (kind == 0xB0 && d1 == 1) {
      mod_wheel = d2 / 127.0f;
      midi_timer = 0.5f;
    } else if (kind == 0xB0 && d1 == 121) {
      bend = mod_wheel = pressure = 0.0f;
    } else if (kind == 0xE0) {
      bend = static_cast<float>((d2 * 128 + d1) - 8192) / 8192.0f;
      midi_timer = 0.5f;
    }
  }
  const float e = midi ? std::clamp(bend, -1.0f, 1.0f) : 0.0f;
  const float mw = midi ? std::max(0.0f, mod_wheel) : 0.0f;
  const float pr = midi ? std::max(0.0f, pressure) : 0.0f;

  speed_target = std::clamp(speed + e, -1.0f, 1.0f);
  const float amount = std::max(stutter_param, mw);
  build_target = std::max(build, pr);
  if (!speed_ready) {
    speed_smoothed = speed_target;
    speed_ready = true;
  }
  if (!build_ready) {
    build_smoothed = build_target;
    build_ready = true;
  }

  if (build_target > 0.5f) armed = true;
  if (build_target < 0.08f && armed) {
    armed = false;
    if (drop > 0.0f) {
      drop_active = true;
      drop_time = 0.0f;
      boom_phase = 0.0f;
      duck = 1.0f;
      drop_flash = 1.0f;
    }
  }

  const double tempo = std::clamp(std::isfinite(ctx.tempo) ? ctx.tempo : 120.0, 20.0, 400.0);
  const double beat = 60.0 / tempo * sr;
  const uint64_t div_index = std::min<uint64_t>(
      4, saturate_cast<uint64_t>(std::floor(std::max(0.0f, amount - 0.06f) / 0.94f * 5.0f)));
  const double d1 = std::min(0.375 * beat, 0.9 * static_cast<double>(echo.mask));
  const double d2 = std::min(0.25 * beat, 0.9 * static_cast<double>(echo.mask));
  const double spin_step = 1.5 / (static_cast<double>(sr) * spinup_ms * 0.001);
  const float fade = 0.003f * sr;
  const float blend_div = std::max(1.0f, fade);
  const float threshold = stutter_on ? 0.03f : 0.06f;
  const double back_limit = 0.9 * static_cast<double>(tape.mask);
  const double slice_cap = 0.45 * static_cast<double>(stutter.mask);
  const uint32_t rejoin_samples = saturate_cast<uint32_t>(0.025f * sr);
  const float duck_decay = 1.0f - 1.0f / (0.25f * sr);
  const float k_mix = mix;

  // Hot state in locals: the audio buffers could otherwise alias the members.
  float ss = speed_smoothed, bs = build_smoothed;
  const float sf = speed_factor, bf = build_factor, st = speed_target, bt = build_target;
  uint64_t ca = counter_a, cb = counter_b, cc = counter_c;
  double rp = read_pos, rate = tape_rate, rj_pos = rejoin_pos, spin = spinner;
  double phase = slice_phase, slen = slice_length;
  uint64_t cap_end = capture_end, div = division;
  uint32_t rj_left = rejoin_left, rj_len = rejoin_length, countdown = filter_countdown, ns = noise_state;
  float blend = stutter_blend, dl = damp_left, dr = damp_right, dk = duck;
  bool on = stutter_on, eng = engaged;
  Biquad hp0 = riser_hp[0], hp1 = riser_hp[1], hp2 = riser_hp[2], hp3 = riser_hp[3];
  Biquad bp0 = noise_bp[0], bp1 = noise_bp[1], ehl = echo_hp[0], ehr = echo_hp[1];
  uint64_t b_newest = on ? cap_end : cb - 1;
  float designed = riser_designed_for;
  bool riser_busy = riser_active;
  uint64_t zero_run = echo_zero_run;
  const uint64_t a_mask = tape.mask, b_mask = stutter.mask, c_mask = echo.mask;
  const float wash_k = wash, noise_k = noise, drop_k = drop;
  TapRing& ring_in = tap_shared->ring(0);
  TapRing& ring_out = tap_shared->ring(1);

  for (size_t i = 0; i < n; ++i) {
    const float xl = std::isfinite(left[i]) ? left[i] : 0.0f;
    const float xr = std::isfinite(right[i]) ? right[i] : 0.0f;

    // Tape.
    tape.left[ca & a_mask] = xl;
    tape.right[ca & a_mask] = xr;
    ss += (st - ss) * sf;
    const double old = rp;
    const double newest_a = static_cast<double>(ca);
    if (std::fabs(ss) > 0.003f) {
      eng = true;
      rate = ss < 0.0f ? 1.0 + ss : -2.0 * ss;
      rj_left = 0;
      rp = std::clamp(rp + rate, newest_a - back_limit, newest_a);
    } else {
      eng = false;
      if (rate < 1.0) rate = std::min(1.0, rate + spin_step);
      if (rate < 1.0) {
        rp = std::clamp(rp + rate, newest_a - back_limit, newest_a);
      } else {
        if (newest_a - (old + 1.0) > 0.5 && rj_left == 0) {
          rj_pos = old;
          rj_len = rj_left = rejoin_samples;
        }
        rp = newest_a;
      }
    }
    const float tape_gain = static_cast<float>(std::min(1.0, 6.0 * std::fabs(rate)));
    float tl, tr;
    ring_read2(tape, rp, ca, tl, tr);
    tl *= tape_gain;
    tr *= tape_gain;
    if (rj_left > 0 && rj_len > 0) {
      const float theta =
          static_cast<float>(rj_left) / static_cast<float>(rj_len) * static_cast<float>(kPi / 2.0);
      rj_pos += 1.0;
      float rl, rr;
      ring_read2(tape, std::min(rj_pos, newest_a), ca, rl, rr);
      const float c = std::cos(theta), s = std::sin(theta);
      tl = tl * c + rl * s;
      tr = tr * c + rr * s;
      --rj_left;
    }
    spin += rate / (0.8 * sr);
    spin = fraction(spin);

    // Stutter.
    if (on && !(amount > 0.03f)) on = false;
    if (!on) {
      stutter.left[cb & b_mask] = tl;
      stutter.right[cb & b_mask] = tr;
      b_newest = cb;
      if (amount > threshold) {
        on = true;
        cap_end = cb;
        phase = 0.0;
        div = div_index;
        slen = std::min(slice_cap, std::max(64.0, kNoteBeats[div] * beat));
      }
    }
    blend += ((on ? 1.0f : 0.0f) - blend) / blend_div;
    if (blend > 1e-4f) {
      float sl, sr2;
      ring_read2(stutter, static_cast<double>(cap_end) - slen + phase, b_newest, sl, sr2);
      const float g = std::clamp(static_cast<float>(std::min(phase, slen - phase)) / fade, 0.0f, 1.0f);
      tl += (sl * g - tl) * blend;
      tr += (sr2 * g - tr) * blend;
    }
    if (on) {
      phase += 1.0;
      if (phase >= slen) {
        phase = 0.0;
        if (div_index != div) {
          div = div_index;
          slen = std::min(slice_cap, std::max(64.0, kNoteBeats[div] * beat));
        }
      }
    }
    ++cb;

    // Build.
    bs += (bt - bs) * bf;
    if (countdown == 0 && bs != designed) {
      designed = bs;
      const double b = std::max(0.0f, bs);
      const double fh_raw = 20.0 * std::pow(100.0, std::pow(b, 1.3));
      const double fh = std::clamp(fh_raw, 10.0, 0.49 * sr);
      design_high_pass(hp0, sr, fh, 1.6);
      static_cast<BiquadCoeffs&>(hp1) = hp0;
      static_cast<BiquadCoeffs&>(hp2) = hp0;
      static_cast<BiquadCoeffs&>(hp3) = hp0;
      const double fnz = std::clamp(400.0 * std::pow(25.0, b), 10.0, 0.49 * sr);
      design_band_pass(bp0, sr, fnz, 2.2);
      static_cast<BiquadCoeffs&>(bp1) = bp0;
      tap_shared->set_slot(11, static_cast<float>(fh_raw));
    }
    // Same build, same coefficients: the designs only run when the smoothed build moved.
    if (countdown == 0) countdown = 32;
    --countdown;
    const float n1 = draw(ns);
    const float n2 = draw(ns);
    if (bs > 0.0f) {
      const float hl = hp1.process(hp0.process(tl));
      const float hr = hp3.process(hp2.process(tr));
      const float k = std::min(1.0f, 20.0f * bs);
      tl += (hl - tl) * k;
      tr += (hr - tr) * k;
      const float noise_gain = noise_k * bs * bs * 0.5f;
      tl += bp0.process(n1) * noise_gain;
      tr += bp1.process(n2) * noise_gain;
    } else if (riser_busy) {
      // With no build the riser is out of the signal; its filters rest until the next build.
      hp0.reset(), hp1.reset(), hp2.reset(), hp3.reset(), bp0.reset(), bp1.reset();
      riser_busy = false;
    }
    if (bs > 0.0f) riser_busy = true;

    dk *= duck_decay;
    if (bs == 0.0f && zero_run > c_mask && dl == 0.0f && dr == 0.0f && ehl.s1 == 0.0f && ehl.s2 == 0.0f &&
        ehr.s1 == 0.0f && ehr.s2 == 0.0f) {
      // The whole echo ring is silent and nothing is sent: every value below would be exactly 0.
      ++cc;
    } else {
      const float el_in = ring_read1(echo, 0, static_cast<double>(cc) - d1, cc - 1);
      const float er_in = ring_read1(echo, 1, static_cast<double>(cc) - d2, cc - 1);
      dl = flush(dl + 0.35f * (el_in - dl));
      dr = flush(dr + 0.35f * (er_in - dr));
      const float el = flush(ehl.process(dl));
      const float er = flush(ehr.process(dr));
      ehl.s1 = flush(ehl.s1), ehl.s2 = flush(ehl.s2), ehr.s1 = flush(ehr.s1), ehr.s2 = flush(ehr.s2);
      const float send = wash_k * bs;
      const float fb = (0.35f + 0.5f * bs) * (1.0f - 0.8f * dk);
      const float wl = flush(send * tl + fb * er);
      const float wr = flush(send * tr + fb * el);
      echo.left[cc & c_mask] = wl;
      echo.right[cc & c_mask] = wr;
      zero_run = (wl == 0.0f && wr == 0.0f) ? zero_run + 1 : 0;
      ++cc;
      tl += 0.8f * el;
      tr += 0.8f * er;
    }

    // Drop.
    if (drop_active) {
      const float tau = drop_time;
      const float freq = 110.0f * std::exp(-tau / 0.04f) + 45.0f;
      const float ph = boom_phase + freq / sr;
      boom_phase = static_cast<float>(fraction(ph));
      const float burst = draw(ns);
      const float hit =
          (0.9f * std::sin(static_cast<float>(2.0 * kPi) * boom_phase) * std::exp(-tau / 0.35f) +
           0.5f * burst * std::exp(-tau / 0.012f)) *
          drop_k;
      tl += hit;
      tr += hit;
      drop_time += 1.0f / sr;
      if (drop_time > 2.5f) drop_active = false;
    }

    const float ol = xl + (tl - xl) * k_mix;
    const float orr = xr + (tr - xr) * k_mix;
    left[i] = ol;
    right[i] = orr;
    meter_push(meters[0], ring_in, std::max(std::fabs(xl), std::fabs(xr)));
    meter_push(meters[1], ring_out, std::max(std::fabs(ol), std::fabs(orr)));
    ++ca;
  }

  speed_smoothed = ss;
  build_smoothed = bs;
  counter_a = ca;
  counter_b = cb;
  counter_c = cc;
  read_pos = rp;
  tape_rate = rate;
  rejoin_pos = rj_pos;
  spinner = spin;
  slice_phase = phase;
  slice_length = slen;
  capture_end = cap_end;
  division = div;
  rejoin_left = rj_left;
  rejoin_length = rj_len;
  filter_countdown = countdown;
  riser_designed_for = designed;
  riser_active = riser_busy;
  echo_zero_run = zero_run;
  noise_state = ns;
  stutter_blend = blend;
  damp_left = dl;
  damp_right = dr;
  duck = dk;
  stutter_on = on;
  engaged = eng;
  Biquad* filters[8] = {&hp0, &hp1, &hp2, &hp3, &bp0, &bp1, &ehl, &ehr};
  for (Biquad* b : filters) {
    b->s1 = flush(b->s1);
    b->s2 = flush(b->s2);
  }
  riser_hp[0] = hp0;
  riser_hp[1] = hp1;
  riser_hp[2] = hp2;
  riser_hp[3] = hp3;
  noise_bp[0] = bp0;
  noise_bp[1] = bp1;
  echo_hp[0] = ehl;
  echo_hp[1] = ehr;

  const float dn = static_cast<float>(n);
  drop_flash *= std::exp(-dn / (0.4f * sr));
  midi_timer = std::max(0.0f, midi_timer - dn / sr);
  Tap& t = *tap_shared;
  t.set_slot(0, static_cast<float>(tape_rate));
  t.set_slot(1, static_cast<float>(std::max(0.0, static_cast<double>(counter_a) - 1.0 - read_pos) / sr));
  t.set_slot(2, stutter_on ? static_cast<float>(division + 1) : 0.0f);
  t.set_slot(3, stutter_on && slice_length > 0.0 ? static_cast<float>(slice_phase / slice_length) : 0.0f);
  t.set_slot(4, build_smoothed);
  t.set_slot(5, drop_flash);
  t.set_slot(6, static_cast<float>(spinner));
  t.set_slot(7, speed_target);
  t.set_slot(8, amount);
  t.set_slot(9, build_target);
  t.set_slot(10, midi_timer > 0.0f ? 1.0f : 0.0f);
}

std::unique_ptr<PeregalDevice> peregal_new() { return std::make_unique<PeregalDevice>(); }

std::unique_ptr<Device> make_peregal_device() { return peregal_new(); }

}  // namespace vq
