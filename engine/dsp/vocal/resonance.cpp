// The spectral resonance suppressor: packed two-channel complex FFT frames, a peak-over-envelope
// detector, parabolic cuts with attack/release per bin, and windowed overlap-add.
#include "engine/dsp/vocal/resonance.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

#include "engine/analysis/onsets.h"
#include "engine/catalog.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/levels.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 11> kRows = {
    "depth_db",   "sharpness", "selectivity", "low_hz", "high_hz",   "attack_ms",
    "release_ms", "stereo",    "delta",       "mix",    "output_db",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }
constexpr int kBands = 128;

// Keeps a smoothed power usable: NaN and anything below the floor go to the floor, overflow to a ceiling.
// Written as max/min in this operand order: a NaN falls to the floor, and no branch is taken.
inline float power_floor(float v) { return std::min(std::max(1e-24f, v), 1e30f); }

struct FftwBuffer {
  fftwf_complex* data = nullptr;
  explicit FftwBuffer(size_t n) : data(fftwf_alloc_complex(n)) {}
  ~FftwBuffer() { fftwf_free(data); }
  FftwBuffer(const FftwBuffer&) = delete;
  FftwBuffer& operator=(const FftwBuffer&) = delete;
};

}  // namespace

struct ResonanceSuppressor::Impl {
  explicit Impl(size_t n) : frame(n), spectrum(n) {}
  ~Impl() {
    if (forward == nullptr && inverse == nullptr) return;
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    if (forward != nullptr) fftwf_destroy_plan(forward);
    if (inverse != nullptr) fftwf_destroy_plan(inverse);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Out of place on purpose: FFTW's in-place plans may allocate scratch memory on every execute.
  FftwBuffer frame;     // N complex values: the windowed input, then the resynthesised frame
  FftwBuffer spectrum;  // N complex values: the frame's spectrum
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;
  std::vector<float> window;
  std::vector<float> in_l, in_r, out_l, out_r, acc_l, acc_r;
  std::vector<float> sa, sb;                            // smoothed power, K
  std::vector<float> xa_re, xa_im, xb_re, xb_im;        // channel spectra of the frame, K
  std::vector<float> level, peak, env, target, spread;  // detection work, K
  std::vector<double> prefix;                           // K + 1
  std::vector<float> maxima;        // the levels, then their maxima over runs of 2, 4, 8 ... bins, K each
  size_t doublings = 0;             // how many run lengths maxima holds after the levels
  std::vector<uint32_t> peak_runs;  // per bin the two runs in maxima that cover its peak window
  std::vector<float> red_a, red_b;  // applied reductions (dB), K
  std::vector<float> focus;         // 0..1, K
  std::vector<uint16_t> cut_width;  // 1..160, K
  std::vector<uint16_t> env_width;  // 4..400, K
  std::vector<uint32_t> env_span;   // per bin the first bin of its envelope window and one past the last
  std::vector<double> env_count;    // per bin the bins in that window
  std::vector<uint16_t> band_first, band_last;  // 128 each
};

uint32_t resonance_frame_length(float sample_rate) { return sample_rate > 60000.0f ? 2048u : 1024u; }

ResonanceSuppressor::ResonanceSuppressor() : BoundDevice(Tap::make(3, 8192)) {
  bound = ParamBinding("resonance", kRows, ParamPolicy::AsGiven);
  // The focus is redesigned only when these move by more than a hair from the last values applied, so
  // two moves within one block must arrive as the block's last value only.
  for (std::string_view name : {"sharpness", "low_hz", "high_hz"}) bound.decline(bound.index_of(name));
}

ResonanceSuppressor::~ResonanceSuppressor() = default;

void ResonanceSuppressor::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  if (!(rate > 0.0f)) return;
  sample_rate_ = rate;
  const size_t n = resonance_frame_length(rate);
  const size_t h = n / 4;
  const size_t k = n / 2 + 1;
  auto impl = std::make_unique<Impl>(n);
  {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    impl->forward = fftwf_plan_dft_1d(static_cast<int>(n), impl->frame.data, impl->spectrum.data,
                                      FFTW_FORWARD, FFTW_ESTIMATE);
    impl->inverse = fftwf_plan_dft_1d(static_cast<int>(n), impl->spectrum.data, impl->frame.data,
                                      FFTW_BACKWARD, FFTW_ESTIMATE);
  }
  std::fill_n(&impl->frame.data[0][0], 2 * n, 0.0f);
  std::fill_n(&impl->spectrum.data[0][0], 2 * n, 0.0f);
  impl->window.resize(n);
  for (size_t j = 0; j < n; ++j)
    impl->window[j] = static_cast<float>(
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(n)));
  for (auto* v : {&impl->in_l, &impl->in_r, &impl->out_l, &impl->out_r, &impl->acc_l, &impl->acc_r})
    v->assign(n, 0.0f);
  for (auto* v : {&impl->xa_re, &impl->xa_im, &impl->xb_re, &impl->xb_im, &impl->level, &impl->peak,
                  &impl->env, &impl->target, &impl->spread, &impl->red_a, &impl->red_b})
    v->assign(k, 0.0f);
  impl->sa.assign(k, 1e-24f);
  impl->sb.assign(k, 1e-24f);
  impl->prefix.assign(k + 1, 0.0);
  // The peak window of bin b spans half-width max(q, b / 24, 2) bins either side, cut at the ends; two
  // overlapping runs of the longest power-of-two length that fits cover it.
  const int64_t q = std::max<int64_t>(round_saturate<int64_t>(190.0 / (rate / static_cast<double>(n))), 0);
  const auto last = static_cast<int64_t>(k) - 1;
  impl->peak_runs.resize(2 * k);
  size_t doublings = 0;
  for (int64_t b = 0; b <= last; ++b) {
    const int64_t hw = std::max<int64_t>({q, b / 24, 2});
    const int64_t lo = std::max<int64_t>(b - hw, 0);
    const int64_t hi = std::min<int64_t>(b + hw, last);
    const auto d = static_cast<size_t>(63 - __builtin_clzll(static_cast<uint64_t>(hi - lo + 1)));
    doublings = std::max(doublings, d);
    impl->peak_runs[2 * static_cast<size_t>(b)] = static_cast<uint32_t>(d * k + static_cast<size_t>(lo));
    impl->peak_runs[2 * static_cast<size_t>(b) + 1] =
        static_cast<uint32_t>(d * k + static_cast<size_t>(hi - (int64_t{1} << d) + 1));
  }
  impl->doublings = doublings;
  impl->maxima.assign((doublings + 1) * k, 0.0f);
  impl->focus.assign(k, 1.0f);
  impl->cut_width.assign(k, 1);
  impl->env_width.resize(k);
  for (size_t b = 0; b < k; ++b)
    impl->env_width[b] = static_cast<uint16_t>(
        std::clamp<int64_t>(round_saturate<int64_t>(static_cast<double>(b) * 0.41421354), 4, 400));
  impl->env_span.resize(2 * k);
  impl->env_count.resize(k);
  for (size_t b = 0; b < k; ++b) {
    const auto v = static_cast<int64_t>(impl->env_width[b]), at = static_cast<int64_t>(b);
    const int64_t lo = std::max<int64_t>(at - v, 0);
    const int64_t hi = std::min<int64_t>(at + v, static_cast<int64_t>(k) - 1);
    impl->env_span[2 * b] = static_cast<uint32_t>(lo);
    impl->env_span[2 * b + 1] = static_cast<uint32_t>(hi + 1);
    impl->env_count[b] = static_cast<double>(hi - lo + 1);
  }
  impl->band_first.resize(kBands);
  impl->band_last.resize(kBands);
  const double nyquist = 0.5 * rate;
  const double half = static_cast<double>(n / 2);
  for (int b = 0; b < kBands; ++b) {
    const double f_lo = 20.0 * std::pow(nyquist / 20.0, std::max(b - 0.5, 0.0) / 127.0);
    const double f_hi = 20.0 * std::pow(nyquist / 20.0, std::min(b + 0.5, 127.0) / 127.0);
    const double first = std::min(std::round(f_lo * static_cast<double>(n) / rate), half);
    const double last = std::min(std::max(std::round(f_hi * static_cast<double>(n) / rate), first), half);
    impl->band_first[b] = static_cast<uint16_t>(saturate_cast<int64_t>(first));
    impl->band_last[b] = static_cast<uint16_t>(saturate_cast<int64_t>(last));
  }
  impl_ = std::move(impl);
  n_ = n;
  h_ = h;
  tap_shared->set_sample_rate(rate);
  tap_shared->set_meter_rate(static_cast<float>(static_cast<double>(rate) / static_cast<double>(h)));
  tap_shared->set_slot(1, static_cast<float>(nyquist));
  tap_shared->set_slot(2, static_cast<float>(n));
  const double frames_per_s = static_cast<double>(rate) / static_cast<double>(h);
  c20_ = static_cast<float>(1.0 - std::exp(-1.0 / std::max(0.02 * rate, 1.0)));
  ca_ = static_cast<float>(1.0 - std::exp(-1.0 / (frames_per_s * std::max(attack_ms_, 0.1f) * 0.001)));
  cr_ = static_cast<float>(1.0 - std::exp(-1.0 / (frames_per_s * std::max(release_ms_, 0.1f) * 0.001)));
  c40_ = static_cast<float>(1.0 - std::exp(-1.0 / (frames_per_s * 0.04)));
  update_focus();
  reset();
}

void ResonanceSuppressor::update_focus() {
  if (!impl_) return;
  float lo = std::min(low_hz_, high_hz_);
  float hi = std::max(low_hz_, high_hz_);
  if (std::isnan(low_hz_)) lo = hi = high_hz_;
  if (std::isnan(high_hz_)) lo = hi = low_hz_;
  const double ln_third = std::log(2.0) / 3.0;
  const auto smooth = [](double x) { return (3.0 - 2.0 * x) * x * x; };
  const double e = std::exp2((1.0 - static_cast<double>(sharpness_)) * 0.3 + 0.02) - 1.0;
  const size_t k_count = n_ / 2 + 1;
  for (size_t k = 0; k < k_count; ++k) {
    const double f = std::max(static_cast<double>(k) * sample_rate_ / static_cast<double>(n_), 1.0);
    const double a = std::clamp(1.0 - std::log(f / hi) / ln_third, 0.0, 1.0);
    const double b = std::clamp(1.0 + std::log(f / lo) / ln_third, 0.0, 1.0);
    impl_->focus[k] = static_cast<float>(std::min(smooth(a), smooth(b)));
    const int64_t w = round_saturate<int64_t>(static_cast<double>(k) * e);
    impl_->cut_width[k] = static_cast<uint16_t>(std::clamp<int64_t>(w, 1, 160));
  }
}

void ResonanceSuppressor::apply_params() {
  const ParamBinding& p = bound;
  const float sharp = std::clamp(static_cast<float>(p[row("sharpness")]), 0.0f, 1.0f);
  const float low = std::clamp(static_cast<float>(p[row("low_hz")]), 20.0f, 20000.0f);
  const float high = std::clamp(static_cast<float>(p[row("high_hz")]), 20.0f, 20000.0f);
  const bool stale = !(std::fabs(sharp - sharpness_) <= 1e-6f) || !(std::fabs(low - low_hz_) <= 0.001f) ||
                     !(std::fabs(high - high_hz_) <= 0.001f);
  sharpness_ = sharp;
  low_hz_ = low;
  high_hz_ = high;
  depth_ = std::clamp(static_cast<float>(p[row("depth_db")]), 0.0f, 30.0f);
  threshold_ = std::clamp(static_cast<float>(p[row("selectivity")]), 0.0f, 1.0f) * 8.0f + 1.0f;
  stereo_ = static_cast<uint8_t>(
      std::clamp<int64_t>(round_saturate<int64_t>(static_cast<float>(p[row("stereo")])), 0, 3));
  delta_ = static_cast<float>(p[row("delta")]) > 0.5f;
  mix_ = std::clamp(static_cast<float>(p[row("mix")]), 0.0f, 1.0f);
  out_target_ = db_to_gain_pow(static_cast<float>(p[row("output_db")]));
  attack_ms_ = static_cast<float>(p[row("attack_ms")]);
  release_ms_ = static_cast<float>(p[row("release_ms")]);
  const double frames_per_s = h_ > 0 ? static_cast<double>(sample_rate_) / static_cast<double>(h_)
                                     : static_cast<double>(sample_rate_) / 256.0;
  // Written so that a NaN time counts as the 0.1 ms floor.
  const double att = attack_ms_ > 0.1f ? attack_ms_ : 0.1f;
  const double rel = release_ms_ > 0.1f ? release_ms_ : 0.1f;
  ca_ = static_cast<float>(1.0 - std::exp(-1.0 / (frames_per_s * att * 0.001)));
  cr_ = static_cast<float>(1.0 - std::exp(-1.0 / (frames_per_s * rel * 0.001)));
  c40_ = static_cast<float>(1.0 - std::exp(-1.0 / (frames_per_s * 0.04)));
  if (stale) update_focus();
}

void ResonanceSuppressor::reset() {
  if (!impl_) return;
  Impl& m = *impl_;
  for (auto* v : {&m.in_l, &m.in_r, &m.out_l, &m.out_r, &m.acc_l, &m.acc_r, &m.red_a, &m.red_b})
    std::fill(v->begin(), v->end(), 0.0f);
  std::fill(m.sa.begin(), m.sa.end(), 1e-24f);
  std::fill(m.sb.begin(), m.sb.end(), 1e-24f);
  p_ = n_ - h_;
  out_gain_ = out_target_;
}

void ResonanceSuppressor::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  if (!impl_) return;
  Impl& m = *impl_;
  const size_t n = std::min(left.size(), right.size());
  const uint64_t lead = n_ - h_;
  TapRing& in_ring = tap_shared->ring(0);
  TapRing& out_ring = tap_shared->ring(1);
  float* in_l = m.in_l.data();
  float* in_r = m.in_r.data();
  const float* out_l = m.out_l.data();
  const float* out_r = m.out_r.data();
  const float target = out_target_;
  const float c20 = c20_;
  float g = out_gain_;
  // In runs up to the next frame boundary: the frame's input places p_ .. n_ - 1 are contiguous, so each
  // run's mids go into the rings in one pass.
  for (size_t i = 0; i < n;) {
    const size_t run = static_cast<size_t>(std::min<uint64_t>(n - i, n_ - p_));
    for (size_t k = 0; k < run; ++k) {
      const uint64_t at = p_ + k;
      in_l[at] = bounded_or_zero(left[i + k]);
      in_r[at] = bounded_or_zero(right[i + k]);
      if (std::fabs(target - g) < 1e-7f) {
        g = target;
      } else {
        g += (target - g) * c20;
      }
      left[i + k] = out_l[at - lead] * g;
      right[i + k] = out_r[at - lead] * g;
    }
    tap_ring_push_mid(in_ring, in_l + p_, in_r + p_, run);
    tap_ring_push_mid(out_ring, left.data() + i, right.data() + i, run);
    i += run;
    p_ += run;
    if (p_ == n_) {
      process_frame();
      p_ = lead;
    }
  }
  out_gain_ = g;
}

namespace {

using lanes::F4;

// power_floor over four lanes, with the same comparisons.
inline F4 power_floor4(F4 v) {
  const F4 lo = lanes::splat(1e-24f), hi = lanes::splat(1e30f);
  const F4 up = lo < v ? v : lo;
  return hi < up ? hi : up;
}

}  // namespace

// The two channels' spectra out of the packed one, Z[k] = A + iB: A = (Z[k] + conj Z[N - k]) / 2 and
// B = (Z[k] - conj Z[N - k]) / 2i, and their smoothed powers; four bins at a time where their mirror
// bins lie in a row, each as the one-by-one step computes it.
void ResonanceSuppressor::split_spectrum(const fftwf_complex* spec, size_t n) {
  Impl& m = *impl_;
  const size_t kc = n / 2 + 1;
  const float c40 = c40_;
  const bool linked = stereo_ == 0;
  const auto bin = [&](size_t k) {
    const size_t mk = k == 0 ? 0 : n - k;
    const float ar = spec[k][0], ai = spec[k][1];
    const float br = spec[mk][0], bi = spec[mk][1];
    const float xa_re = (ar + br) * 0.5f, xa_im = (ai - bi) * 0.5f;
    const float xb_re = (ai + bi) * 0.5f, xb_im = (br - ar) * 0.5f;
    m.xa_re[k] = xa_re;
    m.xa_im[k] = xa_im;
    m.xb_re[k] = xb_re;
    m.xb_im[k] = xb_im;
    float pa = xa_re * xa_re + xa_im * xa_im;
    float pb = xb_re * xb_re + xb_im * xb_im;
    if (linked) pa = pb = (pa + pb) * 0.5f;
    m.sa[k] = power_floor(m.sa[k] + (pa - m.sa[k]) * c40);
    m.sb[k] = power_floor(m.sb[k] + (pb - m.sb[k]) * c40);
  };
  bin(0);
  size_t k = 1;
  for (; k + 4 <= kc; k += 4) {
    const float* z = &spec[k][0];
    const float* w = &spec[n - k - 3][0];  // bins N - k - 3 .. N - k
    const F4 z0 = lanes::load(z), z1 = lanes::load(z + 4), w0 = lanes::load(w), w1 = lanes::load(w + 4);
    const F4 ar = __builtin_shufflevector(z0, z1, 0, 2, 4, 6),
             ai = __builtin_shufflevector(z0, z1, 1, 3, 5, 7);
    const F4 br = __builtin_shufflevector(w0, w1, 6, 4, 2, 0),
             bi = __builtin_shufflevector(w0, w1, 7, 5, 3, 1);
    const F4 xa_re = (ar + br) * 0.5f, xa_im = (ai - bi) * 0.5f;
    const F4 xb_re = (ai + bi) * 0.5f, xb_im = (br - ar) * 0.5f;
    lanes::store(m.xa_re.data() + k, xa_re);
    lanes::store(m.xa_im.data() + k, xa_im);
    lanes::store(m.xb_re.data() + k, xb_re);
    lanes::store(m.xb_im.data() + k, xb_im);
    F4 pa = xa_re * xa_re + xa_im * xa_im;
    F4 pb = xb_re * xb_re + xb_im * xb_im;
    if (linked) pa = pb = (pa + pb) * 0.5f;
    const F4 sa = lanes::load(m.sa.data() + k), sb = lanes::load(m.sb.data() + k);
    lanes::store(m.sa.data() + k, power_floor4(sa + (pa - sa) * c40));
    lanes::store(m.sb.data() + k, power_floor4(sb + (pb - sb) * c40));
  }
  for (; k < kc; ++k) bin(k);
}

void ResonanceSuppressor::process_frame() {
  Impl& m = *impl_;
  const size_t n = n_;
  const size_t h = h_;
  const size_t half = n / 2;
  const size_t kc = half + 1;
  fftwf_complex* z = m.frame.data;
  const float* w = m.window.data();
  const bool ms = stereo_ != 0;
  for (size_t j = 0; j < n; ++j) {
    float a = m.in_l[j], b = m.in_r[j];
    if (ms) {
      const float mid = (a + b) * 0.5f;
      const float side = (a - b) * 0.5f;
      a = mid;
      b = side;
    }
    z[j][0] = a * w[j];
    z[j][1] = b * w[j];
  }
  fftwf_execute(m.forward);
  fftwf_complex* spec = m.spectrum.data;

  split_spectrum(spec, n);
  float* red_a = m.red_a.data();
  float* red_b = m.red_b.data();
  if (stereo_ == 3) {
    std::fill_n(red_a, kc, 0.0f);
  } else {
    detect(m.sa.data(), red_a);
  }
  if (stereo_ == 2) {
    std::fill_n(red_b, kc, 0.0f);
  } else if (stereo_ == 0) {
    std::copy_n(red_a, kc, red_b);
  } else {
    detect(m.sb.data(), red_b);
  }

  const float mix = mix_;
  const bool delta = delta_;
  const auto gain_of = [mix, delta](float red) {
    // 10^(-red / 20) as a power of two, which is cheaper.
    const float g = red > 0.0f ? std::exp2(red * -0.16609640f) : 1.0f;
    const float applied = 1.0f - (1.0f - g) * mix;
    return delta ? 1.0f - applied : applied;
  };
  float largest = 0.0f;
  for (size_t k = 0; k < kc; ++k) {
    const float ga = gain_of(red_a[k]);
    const float gb = gain_of(red_b[k]);
    largest = red_a[k] > largest ? red_a[k] : largest;  // comparisons skip NaN
    largest = red_b[k] > largest ? red_b[k] : largest;
    const float ar = ga * m.xa_re[k], ai = ga * m.xa_im[k];
    const float br = gb * m.xb_re[k], bi = gb * m.xb_im[k];
    // Z[k] = A + iB; Z[N - k] = conj(A) + i conj(B).
    spec[k][0] = ar - bi;
    spec[k][1] = ai + br;
    if (k > 0 && k < half) {
      spec[n - k][0] = ar + bi;
      spec[n - k][1] = br - ai;
    }
  }
  fftwf_execute(m.inverse);

  const float scale = 1.0f / (static_cast<float>(n) * 1.5f);
  float* acc_l = m.acc_l.data();
  float* acc_r = m.acc_r.data();
  for (size_t j = 0; j < n; ++j) {
    const float s = w[j] * scale;
    const float a = z[j][0] * s;
    const float b = z[j][1] * s;
    if (ms) {
      acc_l[j] += a + b;
      acc_r[j] += a - b;
    } else {
      acc_l[j] += a;
      acc_r[j] += b;
    }
  }
  std::copy_n(acc_l, h, m.out_l.data());
  std::copy_n(acc_r, h, m.out_r.data());
  std::copy(acc_l + h, acc_l + n, acc_l);
  std::copy(acc_r + h, acc_r + n, acc_r);
  std::fill(acc_l + (n - h), acc_l + n, 0.0f);
  std::fill(acc_r + (n - h), acc_r + n, 0.0f);
  std::copy(m.in_l.begin() + static_cast<std::ptrdiff_t>(h), m.in_l.end(), m.in_l.begin());
  std::copy(m.in_r.begin() + static_cast<std::ptrdiff_t>(h), m.in_r.end(), m.in_r.begin());

  TapRing& bands = tap_shared->ring(2);
  for (int b = 0; b < kBands; ++b) {
    float v = 0.0f;
    for (size_t k = m.band_first[b]; k <= m.band_last[b]; ++k) {
      v = red_a[k] > v ? red_a[k] : v;
      v = red_b[k] > v ? red_b[k] : v;
    }
    tap_ring_push(bands, v);
  }
  tap_shared->set_slot(0, largest);
  tap_shared->set_slot(3, 1.0f);
}

namespace {

// The parabolic cut of one peak over `count` bins from offset `first` (bins from the peak, an integer):
// each bin keeps the larger of its value and (1 - r^2) t, r = offset / (width + 1) given as `inv`. Four
// bins at a time; the offsets are whole numbers, exact in single precision, so every bin gets the value
// the one-by-one loop gives it.
void spread_cut(float* spread, size_t count, float first, float inv, float t) {
  using lanes::F4;
  size_t j = 0;
  for (; j + 4 <= count; j += 4) {
    const F4 r = (lanes::splat(first + static_cast<float>(j)) + F4{0.0f, 1.0f, 2.0f, 3.0f}) * inv;
    const F4 v = (1.0f - r * r) * t;
    const F4 old = lanes::load(spread + j);
    lanes::store(spread + j, v > old ? v : old);
  }
  for (; j < count; ++j) {
    const float r = (first + static_cast<float>(j)) * inv;
    const float v = (1.0f - r * r) * t;
    if (v > spread[j]) spread[j] = v;
  }
}

}  // namespace

void ResonanceSuppressor::detect(const float* smoothed, float* red) {
  Impl& m = *impl_;
  const size_t kc = n_ / 2 + 1;
  const int64_t last = static_cast<int64_t>(kc) - 1;
  float* level = m.level.data();
  float* peak = m.peak.data();
  float* env = m.env.data();
  float* target = m.target.data();
  float* spread = m.spread.data();
  double* prefix = m.prefix.data();
  // 10 log10(x) = 3.0103 log2(x).
  for (size_t k = 0; k < kc; ++k) level[k] = 3.0102999566f * std::log2(smoothed[k]);

  // Peak envelope: the maximum over each bin's window, the larger of the two runs that cover it, from the
  // maxima over runs of 2, 4, 8 ... bins. The levels are finite, so any order of comparison finds the
  // same value.
  float* runs = m.maxima.data();
  std::copy_n(level, kc, runs);
  for (size_t d = 1; d <= m.doublings; ++d) {
    float* next = runs + kc;
    const size_t half = size_t{1} << (d - 1);
    const size_t count = kc >= 2 * half ? kc - 2 * half + 1 : 0;
    for (size_t i = 0; i < count; ++i) next[i] = runs[i] > runs[i + half] ? runs[i] : runs[i + half];
    runs = next;
  }
  const float* table = m.maxima.data();
  const uint32_t* at = m.peak_runs.data();
  for (size_t k = 0; k < kc; ++k) {
    const float a = table[at[2 * k]], b = table[at[2 * k + 1]];
    peak[k] = a > b ? a : b;
  }

  // Two moving averages through prefix sums; the second sees peaks clipped to 3 dB above the first.
  const uint32_t* span = m.env_span.data();
  const auto average = [&](const float* src) {
    prefix[0] = 0.0;
    for (size_t k = 0; k < kc; ++k) prefix[k + 1] = prefix[k] + static_cast<double>(src[k]);
    // Two bins' quotients at a time.
    size_t k = 0;
    for (; k + 2 <= kc; k += 2) {
      const lanes::D2 sum = {prefix[span[2 * k + 1]] - prefix[span[2 * k]],
                             prefix[span[2 * k + 3]] - prefix[span[2 * k + 2]]};
      lanes::D2 count;
      std::memcpy(&count, m.env_count.data() + k, sizeof count);
      const lanes::D2 mean = sum / count;
      env[k] = static_cast<float>(mean[0]);
      env[k + 1] = static_cast<float>(mean[1]);
    }
    for (; k < kc; ++k)
      env[k] = static_cast<float>((prefix[span[2 * k + 1]] - prefix[span[2 * k]]) / m.env_count[k]);
  };
  average(peak);
  for (size_t k = 0; k < kc; ++k) spread[k] = std::min(peak[k], env[k] + 3.0f);
  average(spread);

  const float depth = depth_;
  const float thr = threshold_;
  const float* focus = m.focus.data();
  bool any = false;
  for (size_t k = 0; k < kc; ++k) {
    const float d = level[k] - env[k] - thr;
    const float cut = (2.0f * d < depth ? 2.0f * d : depth) * focus[k];  // as std::min(depth, 2 d)
    target[k] = d > 0.0f ? cut : 0.0f;
    any |= target[k] > 0.0f;
  }
  std::fill_n(spread, kc, 0.0f);
  if (any) {
    for (int64_t c = 0; c <= last; ++c) {
      const float t = target[c];
      if (!(t > 0.01f)) continue;
      const int64_t u = m.cut_width[static_cast<size_t>(c)];
      const float inv = 1.0f / static_cast<float>(u + 1);
      const int64_t lo = std::max<int64_t>(c - u, 0);
      const int64_t hi = std::min<int64_t>(c + u, last);
      spread_cut(spread + lo, static_cast<size_t>(hi - lo + 1), static_cast<float>(lo - c), inv, t);
    }
  }

  const float ca = ca_, cr = cr_;
  // Below the snap, NaN and overflow all become no cut, so one bad frame cannot stick.
  const auto settle = [ca, cr](float t, float r) {
    r += (t - r) * (r < t ? ca : cr);
    return ((r >= 1e-4f) & (r <= 1e30f)) ? r : 0.0f;
  };
  red[0] = settle(spread[0], red[0]);
  for (int64_t k = 1; k < last; ++k) {
    const float a = 0.25f * spread[k - 1] + 0.5f * spread[k] + 0.25f * spread[k + 1], b = 0.9f * spread[k];
    red[k] = settle(a < b ? b : a, red[k]);  // as std::max(a, b)
  }
  if (last > 0) red[last] = settle(spread[last], red[last]);
}

void resonance_prepare(ResonanceSuppressor& device, float sample_rate) {
  device.set_sample_rate(sample_rate, 0);
}

std::unique_ptr<Device> make_resonance_device() {
  auto device = std::make_unique<ResonanceSuppressor>();
  resonance_prepare(*device, 48000.0f);
  device->set_params(builtin_default_params("resonance"));
  return device;
}

}  // namespace vq
