// Retro processing in module order: noise, wobble delay (Catmull-Rom read), distortion at twice the rate
// (a whole block at a time), crusher, four-line room, tape with dropouts, tone and the dry/wet mix.
#include "engine/dsp/color/retro/retro.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/dsp/color/color_common.h"
#include "engine/dsp/color/fast_tanh.h"
#include "engine/util/saturate.h"

namespace vq {
namespace {

// Frames per pass of process, and so the size of its stack arrays. Tone and magnetic filters are
// redesigned at most once per block.
constexpr size_t kBlock = 32;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// Added to filter inputs so that in silence the recursive states do not decay into denormal
// numbers, which are slow to compute; far too small to hear.
constexpr float kTiny = 1e-20f;
constexpr float kOff = 1e-4f;  // module levels at or below this cost nothing
// At 48000 Hz the lines hold 657, 926, 1147 and 1396 samples; unequal lengths keep their echoes
// from landing together.
constexpr float kSpaceSeconds[4] = {0.0137f, 0.0193f, 0.0239f, 0.0291f};

uint64_t next_power_of_two(uint64_t v) {
  uint64_t p = 1;
  while (p < v) p <<= 1;
  return p;
}

float wrap(float phase) { return phase - std::floor(phase); }

// The curve passes through x0 at t = 0 and x1 at t = 1, while xm1 and x2 just shape the slopes. So
// t must be the fraction past x0, and a whole-sample delay reads back unaltered.
float catmull_rom(float xm1, float x0, float x1, float x2, float t) {
  return x0 + t * (0.5f * (x1 - xm1) +
                   t * ((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) + t * (1.5f * (x0 - x1) + 0.5f * (x2 - xm1))));
}

// One value per channel through a six-section chain, both channels side by side so that their
// recurrences overlap. The arithmetic is that of Biquad::process.
void chain_pair(std::array<Biquad, 6>& ca, std::array<Biquad, 6>& cb, float& xa, float& xb) {
  float va = xa, vb = xb;
  for (size_t i = 0; i < 6; ++i) {
    // The copies hold the states from before this value: the new s1 needs the old s2.
    Biquad a = ca[i];
    Biquad b = cb[i];
    const float ya = a.b0 * va + a.s1;
    const float yb = b.b0 * vb + b.s1;
    ca[i].s1 = a.b1 * va - a.a1 * ya + a.s2;
    cb[i].s1 = b.b1 * vb - b.a1 * yb + b.s2;
    ca[i].s2 = a.b2 * va - a.a2 * ya;
    cb[i].s2 = b.b2 * vb - b.a2 * yb;
    va = ya;
    vb = yb;
  }
  xa = va;
  xb = vb;
}

using F2 = float __attribute__((vector_size(8)));  // left and right side by side

// A run of values through a six-section chain, sample by sample, so that the recurrences of the six
// sections overlap as well as the two channels. The arithmetic is that of chain_pair.
void chain_block(std::array<Biquad, 6>& ca, std::array<Biquad, 6>& cb, float* xa, float* xb, size_t n) {
  // States and coefficients live in locals for the whole run, lane 0 for the left channel and lane
  // 1 for the right.
  F2 b0[6], b1[6], b2[6], a1[6], a2[6], s1[6], s2[6];
  for (size_t k = 0; k < 6; ++k) {
    b0[k] = F2{ca[k].b0, cb[k].b0};
    b1[k] = F2{ca[k].b1, cb[k].b1};
    b2[k] = F2{ca[k].b2, cb[k].b2};
    a1[k] = F2{ca[k].a1, cb[k].a1};
    a2[k] = F2{ca[k].a2, cb[k].a2};
    s1[k] = F2{ca[k].s1, cb[k].s1};
    s2[k] = F2{ca[k].s2, cb[k].s2};
  }
  for (size_t i = 0; i < n; ++i) {
    F2 v = {xa[i], xb[i]};
    for (size_t k = 0; k < 6; ++k) {
      const F2 y = b0[k] * v + s1[k];
      // s1 takes the old s2, so it must be updated before the line that overwrites s2.
      s1[k] = b1[k] * v - a1[k] * y + s2[k];
      s2[k] = b2[k] * v - a2[k] * y;
      v = y;
    }
    xa[i] = v[0];
    xb[i] = v[1];
  }
  // Just the states changed, so just they go back. Without this the next run would start from
  // stale states and the sound would break at the seam.
  for (size_t k = 0; k < 6; ++k) {
    ca[k].s1 = s1[k][0];
    cb[k].s1 = s1[k][1];
    ca[k].s2 = s2[k][0];
    cb[k].s2 = s2[k][1];
  }
}

}  // namespace

Retro::Retro()
    : tone_cache_(std::numeric_limits<float>::quiet_NaN()), magnetic_cache_(std::numeric_limits<float>::quiet_NaN()) {
  // Meters 0 to 2 go with rings 0 to 2 (pitch, noise, dropout depth) and ring 3 takes the mono
  // output; process relies on these numbers.
  auto [m, t] = Tap::with_meters(3, 1);
  meters_ = std::move(m);
  tap_ = std::move(t);
  meters_[0].hold_last_value();
}

// Xorshift on 32 bits. A nonzero state never reaches zero, but zero would stay zero, so rng_ must
// start nonzero. State 1 gives 270369.
uint32_t Retro::draw() {
  uint32_t x = rng_;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  rng_ = x;
  return x;
}

// The top 24 bits fit a float exactly: 0 gives -1 and 16777215 gives just under 1, so the range is
// -1 up to but not including 1. Each call uses one draw.
float Retro::bipolar() { return static_cast<float>(draw() >> 8) * (1.0f / 8388608.0f) - 1.0f; }
float Retro::unipolar() { return (bipolar() + 1.0f) * 0.5f; }

// Negative tone lowers the low-pass from 20000 Hz to 1600 Hz at -1; positive tone raises the
// high-pass from 10 Hz to 600 Hz at 1. A tone of -0.15 gives about 13.7 kHz. Within 0.01 of the
// centre both flags are off and process skips both filters.
void Retro::design_tone(float t) {
  tone_low_pass_on_ = t < -0.01f;
  tone_high_pass_on_ = t > 0.01f;
  float lp_hz = 20000.0f, hp_hz = 10.0f;
  if (t < 0.0f) {
    lp_hz = 20000.0f * std::pow(0.08f, -t);
  } else {
    hp_hz = 10.0f * std::pow(60.0f, t);
  }
  const BiquadCoeffs lp = biquad_design(BiquadShape::LowPass, rate_, lp_hz, color::kQ707, 0.0f);
  const BiquadCoeffs hp = biquad_design(BiquadShape::HighPass, rate_, hp_hz, color::kQ707, 0.0f);
  for (RetroChannel& c : ch_) {
    color::set_coeffs(c.tone_low_pass, lp);
    color::set_coeffs(c.tone_high_pass, hp);
  }
}

// At g = 0 the corner is 20000 Hz and the bump has no gain; at g = 1 the corner is 9000 Hz and the
// gain argument is 4. For g = 0.2 they are about 17 kHz and 0.8.
void Retro::design_magnetic(float g) {
  const BiquadCoeffs lp = biquad_design(BiquadShape::LowPass, rate_, 20000.0f * std::pow(0.45f, g), 0.6f, 0.0f);
  const BiquadCoeffs bump = biquad_design(BiquadShape::Peak, rate_, 85.0f, 1.1f, 4.0f * g);
  for (RetroChannel& c : ch_) {
    color::set_coeffs(c.tape_low_pass, lp);
    color::set_coeffs(c.head_bump, bump);
  }
}

void Retro::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  // Stored first because design_tone and design_magnetic, called below, read it.
  rate_ = rate;
  // At least four points, so the interpolation taps stay distinct even at absurdly low rates.
  const uint64_t n = std::max<uint64_t>(4, next_power_of_two(saturate_cast<uint64_t>(std::floor(0.02 * rate))));
  for (auto* line : {&wobble_l_, &wobble_r_, &dry_l_, &dry_r_}) line->assign(n, 0.0f);
  // The length is a power of two, so masking an index wraps it. At 48000 Hz the 960 samples asked
  // for become 1024 and the mask is 1023.
  mask_ = n - 1;
  write_ = 0;
  // 288 samples at 48000 Hz. The cap keeps the resting delay, and the older interpolation tap
  // beside it, inside the line when the line is tiny.
  base_delay_ = std::min<uint64_t>(round_saturate<uint64_t>(0.006 * static_cast<double>(rate)), n - 3);
  // Starts at the resting delay so that the first frame does not report a huge pitch jump.
  previous_delay_ = static_cast<float>(base_delay_);
  for (size_t k = 0; k < space_.size(); ++k) {
    // At least one sample, as process reads the element at the index without checking the size.
    space_[k].assign(std::max<uint64_t>(1, saturate_cast<uint64_t>(std::floor(kSpaceSeconds[k] * rate))), 0.0f);
    space_index_[k] = 0;
  }

  const BiquadCoeffs hiss_hp = biquad_design(BiquadShape::HighPass, rate, 1800.0f, 0.6f, 0.0f);
  const BiquadCoeffs hiss_hs = biquad_design(BiquadShape::HighShelf, rate, 7000.0f, 0.6f, 4.0f);
  const BiquadCoeffs crackle = biquad_design(BiquadShape::BandPass, rate, 2500.0f, 0.5f, 0.0f);
  const BiquadCoeffs rumble = biquad_design(BiquadShape::LowPass, rate, 28.0f, color::kQ707, 0.0f);
  for (RetroChannel& c : ch_) {
    color::set_coeffs(c.hiss_high_pass, hiss_hp);
    color::set_coeffs(c.hiss_shelf, hiss_hs);
    color::set_coeffs(c.crackle, crackle);
    color::set_coeffs(c.rumble, rumble);
    oversampler_prepare(c.os, rate, 2);
  }

  const float per_sample = smoother_coefficient(0.025f, rate);
  for (Smoother& s : glide_) s.coefficient = per_sample;
  // Must follow the loop above, which gives all glides 25 ms; the noise fade at play and stop
  // takes 60 ms.
  glide_[kTransport].coefficient = smoother_coefficient(0.06f, rate);
  // tone_ steps once per block, not per frame, so its coefficient is worked out for 32 frames to
  // keep the same 25 ms.
  tone_.coefficient = smoother_coefficient(0.025f, rate, static_cast<float>(kBlock));
  drift_coefficient_ = smoother_coefficient(0.35f, rate);
  dropout_coefficient_ = smoother_coefficient(0.015f, rate);
  space_pole_ = std::exp(-kTwoPi * 2600.0f / rate);

  // The coefficients depend on the rate, so the caches are emptied: process then designs again in
  // its first block even if the values have not moved.
  tone_cache_ = std::numeric_limits<float>::quiet_NaN();
  magnetic_cache_ = std::numeric_limits<float>::quiet_NaN();
  design_tone(tone_.value);
  design_magnetic(glide_[kMagnetic].value);
  meters_set_rate(meters_, *tap_, rate);
}

// The levels, bits, crusher rate, mix, output and tone become targets that process glides to.
// Magnitude scales just the six module levels: wobble 0.2 at magnitude 0.5 aims for 0.1.
void Retro::set_params(const ParamMap& p) {
  const float magnitude = std::clamp(color::param(p, "magnitude", 1.0f), 0.0f, 1.0f);
  struct Level {
    std::string_view name;
    float fallback;
    Glide glide;
  };
  constexpr Level kLevels[] = {{"noise", 0.15f, kNoise},     {"wobble", 0.2f, kWobble}, {"distort", 0.15f, kDistort},
                               {"digital", 0.0f, kDigital}, {"space", 0.1f, kSpace},   {"magnetic", 0.2f, kMagnetic}};
  for (const Level& l : kLevels) {
    glide_[l.glide].set(std::clamp(color::param(p, l.name, l.fallback), 0.0f, 1.0f) * magnitude);
  }
  noise_type_ = static_cast<uint8_t>(std::clamp(round_saturate<int>(color::param(p, "noise_type", 0.0f)), 0, 3));
  // Taken without a glide: it changes how fast the wow phase advances, while the phase itself
  // stays continuous.
  wow_rate_ = std::clamp(color::param(p, "wobble_rate_hz", 0.6f), 0.05f, 8.0f);
  glide_[kBits].set(std::clamp(color::param(p, "bits", 10.0f), 2.0f, 24.0f));
  // There is no upper bound: at or above the sample rate the crusher takes a new value each frame
  // and just the bit depth is heard.
  glide_[kRate].set(std::max(color::param(p, "rate_hz", 12000.0f), 100.0f));
  glide_[kMix].set(std::clamp(color::param(p, "mix", 1.0f), 0.0f, 1.0f));
  glide_[kOutput].set(color::db_to_gain(color::param(p, "output_db", 0.0f)));
  tone_.set(std::clamp(color::param(p, "tone", -0.15f), -1.0f, 1.0f));
}

// The dry line's delay, which is also the wobble delay at rest: 288 samples at 48000 Hz.
uint32_t Retro::latency() const { return saturate_cast<uint32_t>(static_cast<double>(base_delay_)); }

void Retro::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  // Until set_sample_rate has run there are no lines to index, so the audio passes through
  // untouched.
  if (wobble_l_.empty()) return;
  const size_t n = std::min(left.size(), right.size());
  glide_[kTransport].set(ctx.playing ? 1.0f : 0.0f);

  const float rate = rate_;
  const float inv_rate = 1.0f / rate;
  const uint64_t mask = mask_;
  const uint64_t line_len = mask + 1;
  const float base = static_cast<float>(base_delay_);
  float* wl = wobble_l_.data();
  float* wr = wobble_r_.data();
  float* dl = dry_l_.data();
  float* dr = dry_r_.data();
  // The frame loop works on local copies of the glides and the write index; both are stored back
  // after the last block, or the next call would repeat this one's glides.
  std::array<Smoother, kGlides> gl = glide_;
  uint64_t w = write_;
  float in_peak = 0.0f, out_peak = 0.0f, noise_peak = 0.0f;
  TapRing& audio = tap_->ring(3);

  for (size_t start = 0; start < n; start += kBlock) {
    const size_t m = std::min(kBlock, n - start);
    const float tone = tone_.step();
    // A difference from NaN compares false, hence the separate test for an empty cache. The
    // comparison is with the value last designed, not the last block's, so slow movement adds up
    // until it triggers a redesign.
    if (std::isnan(tone_cache_) || std::fabs(tone - tone_cache_) > 1e-4f) {
      tone_cache_ = tone;
      design_tone(tone);
    }
    const float magnetic_now = gl[kMagnetic].value;
    if (std::isnan(magnetic_cache_) || std::fabs(magnetic_now - magnetic_cache_) > 1e-4f) {
      magnetic_cache_ = magnetic_now;
      design_magnetic(magnetic_now);
    }
    RetroChannel& c0 = ch_[0];
    RetroChannel& c1 = ch_[1];

    // Three passes per block: everything that draws from the noise generator (in frame order) with the
    // wobble line, then the oversampled distortion over the whole block, then the rest.
    float Ls[kBlock], Rs[kBlock], dry_ls[kBlock], dry_rs[kBlock], dropout[kBlock];
    // The glides step in the first pass, so each frame's values are kept here for the two later
    // passes.
    float g_dist[kBlock], g_digital[kBlock], g_rate[kBlock], g_bits[kBlock], g_space[kBlock], g_mag[kBlock];
    float g_mix[kBlock], g_out[kBlock];
    for (size_t u = 0; u < m; ++u) {
      const size_t i = start + u;
      for (Smoother& s : gl) s.step();
      float L = left[i], R = right[i];

      // Noise.
      float noise_l = 0.0f, noise_r = 0.0f;
      const float noise = gl[kNoise].value;
      const float transport = gl[kTransport].value;
      if (noise > kOff && transport > kOff) {
        const float g = noise * transport;
        if (noise_type_ == 0) {
          float amplitude = click_level_;
          // The chance per frame gives 14 × noise + 1.5 clicks a second on average: 3.6 at noise
          // 0.15.
          if (unipolar() < (14.0f * noise + 1.5f) * inv_rate) {
            const float u1 = unipolar();
            // Cubing favours quiet clicks: a draw of 0.5 gives 0.1425, while the top is just under
            // 0.58.
            amplitude = 0.5f * u1 * u1 * u1 + 0.08f;
            if (!(bipolar() > 0.0f)) amplitude = -amplitude;
            click_weight_[0] = 0.6f + 0.4f * unipolar();
            click_weight_[1] = 0.6f + 0.4f * unipolar();
          }
          // A click dies away by 0.86 per frame, to about a fifth after ten frames, unless a new
          // one replaces it.
          click_level_ = amplitude * 0.86f;
          const float click = amplitude * (0.3f * bipolar() + 0.7f);
          // Each draw changes the generator for all that follow, so the order of these statements
          // is part of the sound.
          const float cl = c0.crackle.process(0.03f * bipolar() + kTiny);
          const float rl = c0.rumble.process(0.25f * bipolar() + kTiny);
          noise_l = (click_weight_[0] * click + cl + rl) * g;
          const float cr = c1.crackle.process(0.03f * bipolar() + kTiny);
          const float rr = c1.rumble.process(0.25f * bipolar() + kTiny);
          noise_r = (click_weight_[1] * click + cr + rr) * g;
        } else if (noise_type_ == 1) {
          noise_l = c0.hiss_shelf.process(c0.hiss_high_pass.process(bipolar() + kTiny)) * 0.035f * g;
          noise_r = c1.hiss_shelf.process(c1.hiss_high_pass.process(bipolar() + kTiny)) * 0.035f * g;
        } else {
          hum_phase_ = wrap(hum_phase_ + (noise_type_ == 2 ? 50.0f : 60.0f) * inv_rate);
          // The partials are whole multiples of one phase, so wrapping the phase causes no jump in
          // any of them.
          const float th = kTwoPi * hum_phase_;
          const float hum = 0.6f * std::sin(th) + 0.3f * std::sin(2.0f * th) + 0.18f * std::sin(3.0f * th) +
                            0.08f * std::sin(5.0f * th) + 0.04f * std::sin(7.0f * th);
          noise_l = noise_r = hum * 0.04f * g;
        }
      }
      meter_push(meters_[1], tap_->ring(1), std::fabs(noise_l));
      noise_peak = std::max(noise_peak, std::fabs(noise_l));

      // Wobble.
      wow_phase_ = wrap(wow_phase_ + wow_rate_ * inv_rate);
      flutter_phase_ = wrap(flutter_phase_ + 6.3f * inv_rate);
      if (drift_countdown_ == 0) {
        drift_target_ = bipolar();
        // A target lasts 0.4 to 1.2 divided by the wow rate, in seconds: at 0.6 Hz about 0.67 to 2
        // s.
        drift_countdown_ = saturate_cast<uint32_t>((0.4f + 0.8f * unipolar()) / std::max(wow_rate_, 0.2f) * rate);
      }
      // At a very low rate the count can come out as zero; the test keeps it from wrapping round
      // to a huge number.
      if (drift_countdown_ > 0) --drift_countdown_;
      drift_[0] += (drift_target_ - drift_[0]) * drift_coefficient_;
      // The second smoothing stage rounds off the corner that a new target leaves in the first, so
      // the pitch does not jump.
      drift_[1] += (drift_[0] - drift_[1]) * drift_coefficient_;
      // With drift between -1 and 1 the swing is at most 3.7 ms around the 6 ms base. The read
      // then stays 2.3 to 9.7 ms behind, inside the 20 ms line.
      const float delay = gl[kWobble].value *
                              (2.6f * std::sin(kTwoPi * wow_phase_) + drift_[1] + 0.1f * std::sin(kTwoPi * flutter_phase_)) *
                              0.001f * rate +
                          base;
      // The factor is -1200 / ln 2, which turns a small change of delay per frame into cents: a
      // delay growing by 0.001 samples a frame lowers the pitch by about 1.7 cents.
      pitch_cents_ = (delay - previous_delay_) * -1731.234f;
      meter_push(meters_[0], tap_->ring(0), pitch_cents_);
      previous_delay_ = delay;

      // Noise goes into the wet line alone, so a mix of 0 carries none of it.
      wl[w] = L + noise_l;
      wr[w] = R + noise_r;
      // Adding the line length keeps the position positive: with w = 0, a length of 1024 and a
      // delay of 288.5 it is 735.5, so t is 0.5 between samples 735 and 736.
      const float pos = static_cast<float>(w + line_len) - delay;
      const float fl = std::floor(pos);
      const float t = pos - fl;
      const uint64_t i0 = saturate_cast<uint64_t>(fl);
      const uint64_t im1 = (i0 - 1) & mask, ia = i0 & mask, ib = (i0 + 1) & mask, ic = (i0 + 2) & mask;
      dl[w] = L;
      dr[w] = R;
      // The dry signal is held back by the resting delay, so with wobble at 0 both reads hit the
      // same index and the mix does not comb.
      const uint64_t dry_at = (w + line_len - base_delay_) & mask;
      const float dry_l = dl[dry_at];
      const float dry_r = dr[dry_at];
      L = catmull_rom(wl[im1], wl[ia], wl[ib], wl[ic], t);
      R = catmull_rom(wr[im1], wr[ia], wr[ib], wr[ic], t);
      w = (w + 1) & mask;

      // Dropouts of the magnetic module: they draw from the noise generator, so they stay in this pass.
      const float mag = gl[kMagnetic].value;
      g_mag[u] = mag;
      if (mag > kOff) {
        if (dropout_countdown_ == 0) {
          dropout_target_ = 1.0f;
          // Tested just while no dropout runs, about 0.7 × mag starts a second. Each lasts 0.03 to
          // 0.15 s; at mag 0.2 the gain aims for 0.82 to 0.94.
          if (unipolar() < 0.7f * mag * inv_rate) {
            dropout_countdown_ = saturate_cast<uint32_t>((0.03f + 0.12f * unipolar()) * rate);
            dropout_target_ = 1.0f - (0.3f + 0.6f * unipolar()) * mag;
          }
        } else {
          --dropout_countdown_;
        }
      } else {
        dropout_target_ = 1.0f;
      }
      // Runs with the module off too, so a dropout cut short still recovers smoothly.
      dropout_gain_ += (dropout_target_ - dropout_gain_) * dropout_coefficient_;
      dropout[u] = dropout_gain_;
      meter_push(meters_[2], tap_->ring(2), 1.0f - dropout_gain_);

      Ls[u] = L;
      Rs[u] = R;
      dry_ls[u] = dry_l;
      dry_rs[u] = dry_r;
      g_dist[u] = gl[kDistort].value;
      g_digital[u] = gl[kDigital].value;
      g_rate[u] = gl[kRate].value;
      g_bits[u] = gl[kBits].value;
      g_space[u] = gl[kSpace].value;
      g_mix[u] = gl[kMix].value;
      g_out[u] = gl[kOutput].value;
    }

    bool block_distort = c0.os.factor >= 2 && c1.os.factor >= 2;
    // One frame with distortion off sends the block down the frame-by-frame path, because such a
    // frame must skip the filters and leave their states alone.
    for (size_t u = 0; u < m; ++u) block_distort = block_distort && g_dist[u] > kOff;
    if (block_distort) {
      float ul[2 * kBlock], ur[2 * kBlock], ks[kBlock], makeups[kBlock];
      for (size_t u = 0; u < m; ++u) {
        const float dist = g_dist[u];
        // The power is worked out again just when the level moves; both paths share this cache. A
        // level of 0.15 gives k = 1.27 and a makeup of about 0.84, a level of 1 gives 13 and about
        // 0.15.
        if (dist != distort_cached_) {
          distort_cached_ = dist;
          distort_k_ = 12.0f * dist * dist + 1.0f;
          distort_makeup_ = std::pow(distort_k_, -0.75f);
        }
        ks[u] = distort_k_;
        makeups[u] = distort_makeup_;
        // Every second sample at the double rate is zero, which halves the level after filtering;
        // the factor 2 restores it.
        ul[2 * u] = Ls[u] * 2.0f + kTiny;
        ur[2 * u] = Rs[u] * 2.0f + kTiny;
        ul[2 * u + 1] = 0.0f + kTiny;
        ur[2 * u + 1] = 0.0f + kTiny;
      }
      chain_block(c0.os.up, c1.os.up, ul, ur, 2 * m);
      for (size_t j = 0; j < 2 * m; ++j) {
        const size_t u = j / 2;
        const float k = ks[u], dist = g_dist[u], makeup = makeups[u];
        // The clean share is blended in before the down filters, so it has the same filter delay
        // as the shaped share.
        ul[j] = fast_tanh(k * ul[j]) * dist * makeup + (1.0f - dist) * ul[j] + kTiny;
        ur[j] = fast_tanh(k * ur[j]) * dist * makeup + (1.0f - dist) * ur[j] + kTiny;
      }
      chain_block(c0.os.down, c1.os.down, ul, ur, 2 * m);
      for (size_t u = 0; u < m; ++u) {
        Ls[u] = ul[2 * u];
        Rs[u] = ur[2 * u];
      }
    } else {
      for (size_t u = 0; u < m; ++u) {
        float L = Ls[u], R = Rs[u];
      // Distortion at twice the rate.
      const float dist = g_dist[u];
      if (dist > kOff) {
        if (dist != distort_cached_) {
          distort_cached_ = dist;
          distort_k_ = 12.0f * dist * dist + 1.0f;
          distort_makeup_ = std::pow(distort_k_, -0.75f);
        }
        const float k = distort_k_;
        const float makeup = distort_makeup_;
        if (c0.os.factor >= 2 && c1.os.factor >= 2) {
          float kept_l = 0.0f, kept_r = 0.0f;
          // The second sub-sample's output is dropped, but it must still run through both chains
          // to move their states on, as in the block path.
          for (int sub = 0; sub < 2; ++sub) {
            float ul = (sub == 0 ? L * 2.0f : 0.0f) + kTiny;
            float ur = (sub == 0 ? R * 2.0f : 0.0f) + kTiny;
            chain_pair(c0.os.up, c1.os.up, ul, ur);
            float yl = fast_tanh(k * ul) * dist * makeup + (1.0f - dist) * ul + kTiny;
            float yr = fast_tanh(k * ur) * dist * makeup + (1.0f - dist) * ur + kTiny;
            chain_pair(c0.os.down, c1.os.down, yl, yr);
            if (sub == 0) {
              kept_l = yl;
              kept_r = yr;
            }
          }
          L = kept_l;
          R = kept_r;
        } else {
          // Outside the filters' design range the oversampler passes values through.
          L = fast_tanh(k * L) * dist * makeup + (1.0f - dist) * L;
          R = fast_tanh(k * R) * dist * makeup + (1.0f - dist) * R;
        }
      }

        Ls[u] = L;
        Rs[u] = R;
      }
    }

    for (size_t u = 0; u < m; ++u) {
      const size_t i = start + u;
      // The earlier passes wrote to the arrays alone, so left and right still hold the input here;
      // it is read for the peak before the output replaces it.
      const float in_l = left[i];
      const float in_r = right[i];
      float L = Ls[u], R = Rs[u];
      const float dry_l = dry_ls[u], dry_r = dry_rs[u];

      // Digital: sample-and-hold at the crusher rate, quantised to the bit depth.
      const float digital = g_digital[u];
      if (digital > kOff) {
        // At 12000 Hz in a 48000 Hz stream the phase gains 0.25 a frame, so a value is held for
        // four frames.
        digital_phase_ += g_rate[u] * inv_rate;
        if (digital_phase_ >= 1.0f) {
          digital_phase_ -= std::floor(digital_phase_);
          // Ten bits give 512 steps per unit: 0.3 becomes 154 / 512, about 0.3008. Bits may be
          // fractional while they glide.
          const float levels = std::exp2(g_bits[u] - 1.0f);
          c0.held = std::round(levels * L) / levels;
          c1.held = std::round(levels * R) / levels;
        }
        L += (c0.held - L) * digital;
        R += (c1.held - R) * digital;
      }

      // Space: four lines mixed through a Hadamard matrix with damped feedback.
      const float space = g_space[u];
      if (space > kOff) {
        const float mono = (L + R) * 0.25f;
        // The four outputs are read before the loop writes to the same places, so each delay is
        // the full length of its line.
        const float a = space_[0][space_index_[0]];
        const float b = space_[1][space_index_[1]];
        const float c = space_[2][space_index_[2]];
        const float e = space_[3][space_index_[3]];
        const float r[4] = {a + b + c + e, a - b + c - e, a + b - c - e, a - b - c + e};
        const float p = space_pole_;
        for (size_t k = 0; k < 4; ++k) {
          // The sums double the energy norm and the 0.5 undoes that, while the low-pass gain is at
          // most 1. The feedback of 0.62 therefore makes the tail die out; raising it to 1 would
          // remove that guarantee.
          space_damp_[k] = space_damp_[k] * p + r[k] * 0.5f * (1.0f - p) + kTiny;
          space_[k][space_index_[k]] = space_damp_[k] * 0.62f + mono;
          if (++space_index_[k] >= space_[k].size()) space_index_[k] = 0;
        }
        L = (a + 0.7f * c) * space + L * (1.0f - 0.3f * space);
        R = (b + 0.7f * e) * space + R * (1.0f - 0.3f * space);
      }

      // Magnetic: tape saturation, head bump, softer top and dropouts.
      const float mag = g_mag[u];
      if (mag > kOff) {
        if (mag != magnetic_cached_) {
          magnetic_cached_ = mag;
          magnetic_k_ = 3.0f * mag + 1.0f;
          magnetic_makeup_ = std::pow(magnetic_k_, -0.8f);
        }
        const float k = magnetic_k_;
        const float makeup = magnetic_makeup_;
        const float amount = std::min(mag, 1.0f);
        float* xs[2] = {&L, &R};
        RetroChannel* cs[2] = {&c0, &c1};
        for (int c = 0; c < 2; ++c) {
          float x = *xs[c];
          const float tt = k * x;
          // The added term lies between 0 and 0.05 for either sign of the input, so the two
          // half-waves bend differently, yet silence gets no offset.
          const float y = fast_tanh(tt + 0.05f * tt * tt / (tt * tt + 1.0f));
          x = (y * makeup - x) * amount + x + kTiny;
          *xs[c] = cs[c]->tape_low_pass.process(cs[c]->head_bump.process(x));
        }
      }
      // Outside the module's condition, so a gain still recovering after the module goes off is
      // not cut to 1 at once.
      L *= dropout[u];
      R *= dropout[u];

      // Tone.
      if (tone_low_pass_on_) {
        L = c0.tone_low_pass.process(L + kTiny);
        R = c1.tone_low_pass.process(R + kTiny);
      }
      if (tone_high_pass_on_) {
        L = c0.tone_high_pass.process(L + kTiny);
        R = c1.tone_high_pass.process(R + kTiny);
      }

      const float mix = g_mix[u];
      const float out_gain = g_out[u];
      const float out_l = (L * mix + dry_l * (1.0f - mix)) * out_gain;
      const float out_r = (R * mix + dry_r * (1.0f - mix)) * out_gain;
      left[i] = out_l;
      right[i] = out_r;
      in_peak = std::max({in_peak, std::fabs(in_l), std::fabs(in_r)});
      out_peak = std::max({out_peak, std::fabs(out_l), std::fabs(out_r)});
      tap_ring_push(audio, (out_l + out_r) * 0.5f);
    }
  }
  glide_ = gl;
  write_ = w;
  // Pitch and dropout gain are those of the last frame; the three peaks cover this call alone.
  tap_->set_slot(0, pitch_cents_);
  tap_->set_slot(1, dropout_gain_);
  tap_->set_slot(2, noise_peak);
  tap_->set_slot(3, in_peak);
  tap_->set_slot(4, out_peak);
}

// Clears audio memory and ends clicks and dropouts without allocating. The glides, oscillator
// phases, drift, random state and filter designs carry on as they were.
void Retro::reset() {
  for (auto* line : {&wobble_l_, &wobble_r_, &dry_l_, &dry_r_}) std::fill(line->begin(), line->end(), 0.0f);
  for (auto& line : space_) std::fill(line.begin(), line.end(), 0.0f);
  for (RetroChannel& c : ch_) {
    for (Biquad& b : c.os.up) b.reset();
    for (Biquad& b : c.os.down) b.reset();
    for (Biquad* b : {&c.hiss_high_pass, &c.hiss_shelf, &c.crackle, &c.rumble, &c.head_bump, &c.tape_low_pass,
                      &c.tone_low_pass, &c.tone_high_pass}) {
      b->reset();
    }
    c.held = 0.0f;
  }
  space_damp_.fill(0.0f);
  click_level_ = 0.0f;
  dropout_gain_ = 1.0f;
  dropout_target_ = 1.0f;
  dropout_countdown_ = 0;
}

std::unique_ptr<Device> make_retro_device() {
  auto device = std::make_unique<Retro>();
  // Sizes the lines and designs the filters, so the device can process at once; a later call with
  // another rate sets all of that up again.
  device->set_sample_rate(48000.0f, 1024);
  return device;
}

}  // namespace vq
