// Saturator processing: per-curve kernels over 32-frame blocks, the tone section following its glides
// block by block, and a 12 ms crossfade between the old and the new curve.
#include "engine/dsp/color/saturator/saturator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/dsp/color/color_common.h"
#include "engine/dsp/color/saturator/saturation.h"
#include "engine/dsp/color/saturator/saturation_shapes.h"
#include "engine/util/saturate.h"

namespace vq {
namespace {

// Block length in frames at the base rate. It sizes the stack arrays in run_block and is also the
// interval for which the tone glides' coefficient is computed, so both follow a change of this
// value.
constexpr size_t kBlock = 32;
constexpr float kToneOpenLog2 = 14.28048f;  // log2(19900 Hz): at or above it the tone low pass is left out
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Which voicing sections a curve uses; the others are identities and are skipped.
constexpr bool uses_emphasis(uint8_t curve) { return curve == 5 || curve == 6; }
constexpr bool uses_bump(uint8_t curve) { return curve == 6; }
constexpr bool uses_dc_blocker(uint8_t curve) { return curve >= 4; }

}  // namespace

Saturator::Saturator() {
  auto [m, t] = Tap::with_meters(0, 1);
  meters_ = std::move(m);
  tap_ = std::move(t);
  // NaN marks the cache as holding no design, so the next design_tone call rebuilds the sections
  // whatever the glides read.
  cache_.fill(kNaN);
}

// Rebuilds the sections that depend on the curve, so it must run after curve_, factor_ or rate_
// changes. The shelves in pre and post mirror each other: +5 dB ahead of the shaper and -5 dB
// behind it, so the curve distorts the raised band harder while the tonal balance is restored
// afterwards.
void Saturator::design_voicing() {
  const float R = static_cast<float>(factor_) * rate_;
  for (SaturatorChannel& c : ch_) {
    // A section the curve does not use becomes a clean identity; a used one keeps its states.
    if (curve_ == 5) {
      color::set_coeffs(c.pre, biquad_design(BiquadShape::LowShelf, R, 120.0f, 0.6f, 5.0f));
      color::set_coeffs(c.post, biquad_design(BiquadShape::LowShelf, R, 120.0f, 0.6f, -5.0f));
    } else if (curve_ == 6) {
      color::set_coeffs(c.pre, biquad_design(BiquadShape::HighShelf, R, 4000.0f, 0.6f, 5.0f));
      color::set_coeffs(c.post, biquad_design(BiquadShape::HighShelf, R, 4000.0f, 0.6f, -5.0f));
    } else {
      c.pre = Biquad{};
      c.post = Biquad{};
    }
    if (uses_bump(curve_)) {
      color::set_coeffs(c.bump, biquad_design(BiquadShape::Peak, R, 75.0f, 1.1f, 1.5f));
    } else {
      c.bump = Biquad{};
    }
    if (uses_dc_blocker(curve_)) {
      // Designed at the base rate, unlike the sections above, because run_block applies it after
      // decimation.
      color::set_coeffs(c.dc, biquad_design(BiquadShape::HighPass, rate_, 10.0f, color::kQ707, 0.0f));
    } else {
      c.dc = Biquad{};
    }
  }
}

// Moves the three glides one step and redesigns the tone sections if a value has left the one last
// designed for. The comparison is with the cached design and not with the previous step, so tiny
// moves add up until they pass 1e-5. With force the test is skipped, but the glides still advance.
void Saturator::design_tone(bool force) {
  const float tilt = tilt_.step();
  const float low = low_cut_.step();
  const float tone = tone_.step();
  const float values[3] = {tilt, low, tone};
  if (!force) {
    bool moved = false;
    for (int i = 0; i < 3; ++i) {
      // A NaN cache compares false and so always redesigns.
      if (!(std::fabs(values[i] - cache_[i]) < 1e-5f)) moved = true;
    }
    if (!moved) return;
  }
  cache_ = {tilt, low, tone};
  const float low_hz = std::exp2(low);
  // set_params holds the cut at 20 Hz or above, so the lowest setting stays below this threshold
  // and counts as off.
  low_cut_active_ = low_hz > 20.5f;
  const float tone_hz = std::exp2(tone);
  const float R = static_cast<float>(factor_) * rate_;
  // Keeps the shelf frequency below half the oversampled rate. At 96 kHz the limit is 47040 Hz, so
  // 700 Hz stands.
  const float tilt_hz = std::min(700.0f, 0.49f * R);
  // The tilt is split evenly over two shelves at one frequency: a tilt of 6 dB lowers the lows by
  // 3 dB and raises the highs by 3 dB.
  const BiquadCoeffs tl = biquad_design(BiquadShape::LowShelf, R, tilt_hz, 0.5f, -tilt * 0.5f);
  const BiquadCoeffs th = biquad_design(BiquadShape::HighShelf, R, tilt_hz, 0.5f, tilt * 0.5f);
  const BiquadCoeffs lc = biquad_design(BiquadShape::HighPass, R, low_hz, color::kQ707, 0.0f);
  const BiquadCoeffs tn = biquad_design(BiquadShape::LowPass, R, tone_hz, color::kQ707, 0.0f);
  for (SaturatorChannel& c : ch_) {
    color::set_coeffs(c.tilt_low, tl);
    color::set_coeffs(c.tilt_high, th);
    color::set_coeffs(c.low_cut, lc);
    color::set_coeffs(c.tone, tn);
  }
}

void Saturator::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  rate_ = rate;
  for (SaturatorChannel& c : ch_) oversampler_prepare(c.os, rate, factor_);
  // Drive, auto gain, mix and output step once per frame, whereas the tone glides step once per
  // block. The two groups therefore need coefficients for different intervals.
  const float per_sample = smoother_coefficient(0.015f, rate);
  drive_.coefficient = auto_gain_.coefficient = mix_.coefficient = output_.coefficient = per_sample;
  const float per_block = smoother_coefficient(0.02f, rate, static_cast<float>(kBlock));
  tilt_.coefficient = low_cut_.coefficient = tone_.coefficient = per_block;
  // Fade weight lost per frame. At 48 kHz this is 1/576, so a full fade lasts 576 frames.
  crossfade_step_ = 1.0f / (0.012f * rate);
  design_voicing();
  // Forced because the glide values may not have moved, and the cache test would then keep
  // coefficients made for the old rate.
  design_tone(true);
  meters_set_rate(meters_, *tap_, rate);
}

// Turns the parameter map into glide targets. Curve and factor changes come first, since the auto
// gain further down reads the new curve_ and the designs need the new factor_.
void Saturator::set_params(const ParamMap& params) {
  const uint8_t curve = static_cast<uint8_t>(std::clamp(round_saturate<int>(color::param(params, "mode", 0.0f)), 0, 8));
  const bool auto_on = color::param_on(params, "auto_gain", false);
  const uint64_t factor = color::param_on(params, "oversample", false) ? 4 : 2;
  // The extra 18 dB is added in decibels before conversion, so the default 6 dB becomes 24 dB, a
  // gain of about 15.8.
  const float extra = color::param_on(params, "punish", false) ? 18.0f : 0.0f;
  const float drive = color::db_to_gain(color::param(params, "drive_db", 6.0f) + extra);

  const bool was_initialised = initialised_;
  initialised_ = true;
  // The old curve must be saved before curve_ is overwritten. The fade starts at 1, all old curve,
  // except on the first call, when there is no earlier sound to fade from.
  auto change_curve = [&] {
    previous_curve_ = curve_;
    curve_ = curve;
    crossfade_ = was_initialised ? 1.0f : 0.0f;
  };
  if (factor != factor_) {
    factor_ = factor;
    for (SaturatorChannel& c : ch_) oversampler_prepare(c.os, rate_, factor_);
    // The tone sections were designed for the old oversampled rate. Clearing the cache makes the
    // check at the end of this method redesign them once the new targets are set.
    cache_.fill(kNaN);
    // The curve has to change before design_voicing runs, because that method picks its sections
    // by curve_.
    if (curve != curve_) change_curve();
    design_voicing();
  } else if (curve != curve_) {
    change_curve();
    design_voicing();
  } else if (!was_initialised) {
    design_voicing();
  }

  drive_.set(drive);
  auto_gain_.set(saturator_auto_gain(curve_, drive, auto_on));
  mix_.set(std::clamp(color::param(params, "mix", 1.0f), 0.0f, 1.0f));
  output_.set(color::db_to_gain(color::param(params, "output_db", 0.0f)));
  tilt_.set(color::param(params, "tilt_db", 0.0f));
  // Cut and tone glide in log2 of the frequency, so equal steps are equal musical intervals. The
  // floor of 20 Hz also keeps zero and negative values away from the logarithm.
  low_cut_.set(std::log2(std::max(color::param(params, "low_cut_hz", 20.0f), 20.0f)));
  tone_.set(std::log2(std::clamp(color::param(params, "tone_hz", 20000.0f), 100.0f, 22000.0f)));

  // On the first call the tone values jump to their targets, so the first block does not sweep the
  // filters from their initial positions.
  if (!was_initialised) {
    tilt_.snap();
    low_cut_.snap();
    tone_.snap();
    design_tone(true);
  } else if (std::isnan(cache_[0])) {
    design_tone(true);
  }
}

namespace {

// One section over n samples of both channels in one loop, so that the two recurrences overlap; the
// arithmetic is that of Biquad::process.
void run_pair(Biquad& a, Biquad& b, float* xa, float* xb, size_t n) {
  const float a_b0 = a.b0, a_b1 = a.b1, a_b2 = a.b2, a_a1 = a.a1, a_a2 = a.a2;
  const float b_b0 = b.b0, b_b1 = b.b1, b_b2 = b.b2, b_a1 = b.a1, b_a2 = b.a2;
  float a1 = a.s1, a2 = a.s2, b1 = b.s1, b2 = b.s2;
  for (size_t i = 0; i < n; ++i) {
    const float xa_i = xa[i], xb_i = xb[i];
    const float ya = a_b0 * xa_i + a1;
    const float yb = b_b0 * xb_i + b1;
    a1 = a_b1 * xa_i - a_a1 * ya + a2;
    b1 = b_b1 * xb_i - b_a1 * yb + b2;
    a2 = a_b2 * xa_i - a_a2 * ya;
    b2 = b_b2 * xb_i - b_a2 * yb;
    xa[i] = ya;
    xb[i] = yb;
  }
  a.s1 = a1;
  a.s2 = a2;
  b.s1 = b1;
  b.s2 = b2;
}

// Four is the highest factor set_params chooses, which gives 128 samples per channel.
constexpr size_t kMaxOversampled = kBlock * 4;

using F2 = float __attribute__((vector_size(8)));  // left and right side by side

// A run of sections over n samples of both channels, sample by sample, so that the recurrences of the
// different sections overlap. A shadow section runs on the signal at its place but its output is
// dropped (its states stay current). Per channel the arithmetic is that of Biquad::process.
struct Chain {
  // Callers must not add more than eight sections, as add does not check. The longest tone chain,
  // curve 6 with tilt, has six: post, bump, low cut, two tilt shelves and tone.
  static constexpr size_t kMax = 8;
  Biquad* a[kMax];
  Biquad* b[kMax];
  bool shadow[kMax];
  size_t count = 0;
  void add(Biquad& left, Biquad& right, bool is_shadow = false) {
    a[count] = &left;
    b[count] = &right;
    shadow[count] = is_shadow;
    ++count;
  }
};

// N is fixed at compile time so that the compiler can unroll the loop over the sections. Lane 0 of
// each vector is the left channel and lane 1 the right.
template <size_t N>
void run_chain_n(const Chain& chain, float* xa, float* xb, size_t n) {
  F2 b0[N], b1[N], b2[N], a1[N], a2[N], s1[N], s2[N];
  bool shadow[N];
  for (size_t k = 0; k < N; ++k) {
    const Biquad& l = *chain.a[k];
    const Biquad& r = *chain.b[k];
    b0[k] = F2{l.b0, r.b0};
    b1[k] = F2{l.b1, r.b1};
    b2[k] = F2{l.b2, r.b2};
    a1[k] = F2{l.a1, r.a1};
    a2[k] = F2{l.a2, r.a2};
    s1[k] = F2{l.s1, r.s1};
    s2[k] = F2{l.s2, r.s2};
    shadow[k] = chain.shadow[k];
  }
  for (size_t i = 0; i < n; ++i) {
    F2 v = {xa[i], xb[i]};
    for (size_t k = 0; k < N; ++k) {
      const F2 y = b0[k] * v + s1[k];
      s1[k] = b1[k] * v - a1[k] * y + s2[k];
      s2[k] = b2[k] * v - a2[k] * y;
      // Each section feeds the next within the same sample. Behind a shadow section v is
      // unchanged, so the next one sees the signal as if the shadow were absent.
      if (!shadow[k]) v = y;
    }
    xa[i] = v[0];
    xb[i] = v[1];
  }
  for (size_t k = 0; k < N; ++k) {
    chain.a[k]->s1 = s1[k][0];
    chain.b[k]->s1 = s1[k][1];
    chain.a[k]->s2 = s2[k][0];
    chain.b[k]->s2 = s2[k][1];
  }
}

// Maps the run-time count to a compiled length. The last branch reads all eight entries, so it
// relies on the count being exactly eight there.
void run_chain(const Chain& chain, float* xa, float* xb, size_t n) {
  switch (chain.count) {
    case 0: break;
    case 1: run_chain_n<1>(chain, xa, xb, n); break;
    case 2: run_chain_n<2>(chain, xa, xb, n); break;
    case 3: run_chain_n<3>(chain, xa, xb, n); break;
    case 4: run_chain_n<4>(chain, xa, xb, n); break;
    case 5: run_chain_n<5>(chain, xa, xb, n); break;
    case 6: run_chain_n<6>(chain, xa, xb, n); break;
    case 7: run_chain_n<7>(chain, xa, xb, n); break;
    default: run_chain_n<Chain::kMax>(chain, xa, xb, n); break;
  }
}

}  // namespace

// One block over the whole oversampled block, both channels together; runs of sections go sample by sample.
template <uint8_t Mode>
void Saturator::run_block(float* l, float* r, size_t n, Block flags, Peaks& peaks) {
  SaturatorChannel& c0 = ch_[0];
  SaturatorChannel& c1 = ch_[1];
  const size_t factor = static_cast<size_t>(factor_);
  const size_t total = n * factor;
  const bool resampling = c0.os.factor >= 2;  // false only outside the filters' design range

  float drive[kBlock], wet_gain[kBlock], dry[kBlock], out_gain[kBlock], fade[kBlock];
  {
    Smoother d = drive_, g = auto_gain_, w = mix_, o = output_;
    float f = crossfade_;
    const float step = crossfade_step_;
    for (size_t i = 0; i < n; ++i) {
      drive[i] = d.step();
      const float gi = g.step();
      const float wi = w.step();
      out_gain[i] = o.step();
      // The clamp ends the fade at exactly zero, which is what stops the old curve from being
      // evaluated in the shaping loop. At 48 kHz the first frame of a fade already reads 575/576.
      if (f > 0.0f) f = std::max(0.0f, f - step);
      fade[i] = f;
      // The auto gain acts on the wet path only. With a mix of 0.25 the wet gain is a quarter of
      // the auto gain and the dry gain is 0.75.
      wet_gain[i] = gi * wi;
      dry[i] = 1.0f - wi;
    }
    drive_ = d;
    auto_gain_ = g;
    mix_ = w;
    output_ = o;
    crossfade_ = f;
  }

  // Interpolation: the input scaled by the factor followed by zeros, through the low-pass chain.
  float ul[kMaxOversampled], ur[kMaxOversampled];
  const float scale = static_cast<float>(c0.os.factor);
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < factor; ++k) {
      const size_t j = i * factor + k;
      if (resampling) {
        // Filling with zeros cuts the passband level by the factor, which the scale makes up: at
        // factor 2 an input of 0.5 becomes 1.0, 0. The tiny offset keeps the filter states from
        // decaying into slow denormal numbers.
        ul[j] = (k == 0 ? l[i] * scale : 0.0f) + 1e-20f;
        ur[j] = (k == 0 ? r[i] * scale : 0.0f) + 1e-20f;
      } else {
        // Without the resampling filters the sample is simply repeated, so the loops below can
        // keep using the same indexing and the final pick returns one value per frame.
        ul[j] = l[i];
        ur[j] = r[i];
      }
    }
  }
  if (resampling) {
    Chain up;
    for (size_t s = 0; s < c0.os.up.size(); ++s) up.add(c0.os.up[s], c1.os.up[s]);
    run_chain(up, ul, ur, total);
  }

  float yl[kMaxOversampled], yr[kMaxOversampled];
  for (size_t j = 0; j < total; ++j) {
    yl[j] = drive[j / factor] * ul[j];
    yr[j] = drive[j / factor] * ur[j];
  }
  if constexpr (uses_emphasis(Mode)) run_pair(c0.pre, c1.pre, yl, yr, total);
  float drive_peak = peaks.drive;
  // Measured after drive and pre-emphasis, so the meter shows the level that actually enters the
  // curve.
  for (size_t j = 0; j < total; ++j) drive_peak = std::max({drive_peak, std::fabs(yl[j]), std::fabs(yr[j])});
  peaks.drive = drive_peak;
  const uint8_t previous = previous_curve_;
  for (size_t j = 0; j < total; ++j) {
    const float pl = yl[j], pr = yr[j];
    float vl = sat::shape<Mode>(pl), vr = sat::shape<Mode>(pr);
    const float c = fade[j / factor];
    if (c > 0.0f) {
      // Only the shape is crossfaded: both curves read the same driven signal, already voiced for
      // the new curve. At c = 0.25 the result is three quarters new and one quarter old.
      vl = vl * (1.0f - c) + saturation_curve(previous, pl) * c;
      vr = vr * (1.0f - c) + saturation_curve(previous, pr) * c;
    }
    yl[j] = vl;
    yr[j] = vr;
  }
  // The low cut and the tone low pass run even while left out, so that their states are current when
  // a glide brings them in: switching in a section with stale states would click.
  Chain tone;
  if constexpr (uses_emphasis(Mode)) tone.add(c0.post, c1.post);
  if constexpr (uses_bump(Mode)) tone.add(c0.bump, c1.bump);
  tone.add(c0.low_cut, c1.low_cut, !flags.low_cut);
  // The tilt pair is dropped rather than shadowed. Near 0 dB a shelf's numerator and denominator
  // almost match, so its states are close to zero and picking them up again later causes hardly
  // any step.
  if (flags.tilt) {
    tone.add(c0.tilt_low, c1.tilt_low);
    tone.add(c0.tilt_high, c1.tilt_high);
  }
  tone.add(c0.tone, c1.tone, !flags.tone);
  run_chain(tone, yl, yr, total);

  // Parallel mix with the undriven oversampled input, then decimation.
  for (size_t j = 0; j < total; ++j) {
    const size_t i = j / factor;
    // The dry signal is taken from ul and ur, not from l and r, so that it carries the same delay
    // from the resampling filters as the wet one. This is why the drive stage writes to separate
    // buffers.
    yl[j] = yl[j] * wet_gain[i] + ul[j] * dry[i];
    yr[j] = yr[j] * wet_gain[i] + ur[j] * dry[i];
  }
  if (resampling) {
    for (size_t j = 0; j < total; ++j) {
      yl[j] += 1e-20f;
      yr[j] += 1e-20f;
    }
    Chain down;
    for (size_t s = 0; s < c0.os.down.size(); ++s) down.add(c0.os.down[s], c1.os.down[s]);
    run_chain(down, yl, yr, total);
  }

  float kl[kBlock], kr[kBlock];
  for (size_t i = 0; i < n; ++i) {
    // Keeps the first of every group, at factor 4 the samples 0, 4, 8 and so on. The down chain
    // must run first, or content above the base rate's half would fold back.
    kl[i] = yl[i * factor];
    kr[i] = yr[i * factor];
  }
  if constexpr (uses_dc_blocker(Mode)) run_pair(c0.dc, c1.dc, kl, kr, n);

  Peaks pk = peaks;
  TapRing& ring = tap_->ring(0);
  for (size_t i = 0; i < n; ++i) {
    const float ol = kl[i] * out_gain[i];
    const float orr = kr[i] * out_gain[i];
    // The input peak has to be read before l and r are overwritten with the output just below.
    pk.in = std::max({pk.in, std::fabs(l[i]), std::fabs(r[i])});
    pk.out = std::max({pk.out, std::fabs(ol), std::fabs(orr)});
    l[i] = ol;
    r[i] = orr;
    tap_ring_push(ring, (ol + orr) * 0.5f);
  }
  peaks = pk;
}

// Works in place on the shorter length of the two channels, in blocks of up to 32 frames: 100
// frames run as 32, 32, 32 and 4. Peaks gather over the whole call and are published once at the
// end.
void Saturator::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  const size_t n = std::min(left.size(), right.size());
  Peaks peaks;
  for (size_t start = 0; start < n; start += kBlock) {
    const size_t m = std::min(kBlock, n - start);
    design_tone(false);
    // Read after design_tone, so the flags describe the sections as just designed. cache_[0] is
    // the tilt in dB and cache_[2] the tone frequency in log2.
    const Block flags{low_cut_active_, std::fabs(cache_[0]) > 0.01f, cache_[2] < kToneOpenLog2};
    float* l = left.data() + start;
    float* r = right.data() + start;
    switch (curve_) {
      case 0: run_block<0>(l, r, m, flags, peaks); break;
      case 1: run_block<1>(l, r, m, flags, peaks); break;
      case 2: run_block<2>(l, r, m, flags, peaks); break;
      case 3: run_block<3>(l, r, m, flags, peaks); break;
      case 4: run_block<4>(l, r, m, flags, peaks); break;
      case 5: run_block<5>(l, r, m, flags, peaks); break;
      case 6: run_block<6>(l, r, m, flags, peaks); break;
      case 7: run_block<7>(l, r, m, flags, peaks); break;
      default: run_block<8>(l, r, m, flags, peaks); break;
    }
  }
  tap_->set_slot(0, peaks.in);
  tap_->set_slot(1, peaks.out);
  tap_->set_slot(2, peaks.drive);
  // Reports the gliding auto gain in decibels. The floor of 1e-6 limits it to -120 dB and keeps
  // the logarithm finite.
  tap_->set_slot(3, 20.0f * std::log10(std::max(auto_gain_.value, 1e-6f)));
}

// Clears the filter memory and ends a running fade. Nothing is redesigned here, and the glides
// keep their positions.
void Saturator::reset() {
  for (SaturatorChannel& c : ch_) {
    for (Biquad& b : c.os.up) b.reset();
    for (Biquad& b : c.os.down) b.reset();
    for (Biquad* b : {&c.tilt_low, &c.tilt_high, &c.pre, &c.post, &c.bump, &c.low_cut, &c.tone, &c.dc}) b->reset();
  }
  crossfade_ = 0.0f;
}

std::unique_ptr<Device> make_saturator_device() {
  auto device = std::make_unique<Saturator>();
  // Designs the filters for a starting rate before the device is handed out; running at another
  // rate takes a further set_sample_rate call.
  device->set_sample_rate(48000.0f, 1024);
  return device;
}

}  // namespace vq
