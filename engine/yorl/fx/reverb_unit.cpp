// The reverb unit's banks, its settings and its per-frame network.
#include "engine/yorl/fx/reverb_unit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vq::yfx {
namespace {

constexpr float kCombTunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr float kAllpassTunings[4] = {556, 441, 341, 225};

size_t tuned(float t, float spread, float rate) {
  return std::max<size_t>(1, static_cast<size_t>((t + spread) * (rate / 44100.0f)));
}

// A delay of `delay` samples on a line of `len` as whole samples behind the write and a first-order
// all-pass for the rest; the whole samples leave it 0.5 to 1.5, where its delay is flattest. A delay
// under that (a line far below audio rates, shorter than a sample) is held at 1.5: less than a whole
// sample behind would put the all-pass's pole outside the unit circle.
void fraction_tap(double delay, size_t len, size_t& taps, float& eta) {
  delay = std::max(delay, 1.5);
  const double whole = std::clamp(std::floor(delay - 0.5), 1.0, static_cast<double>(len - 1));
  const double frac = delay - whole;
  taps = static_cast<size_t>(whole);
  eta = static_cast<float>((1.0 - frac) / (1.0 + frac));
}

// One step of that all-pass on the line's tap. Audio thread.
inline float fraction_read(const std::vector<float>& buf, size_t pos, size_t taps, float eta, float& ap_in,
                           float& ap_out) {
  const float line = buf[pos >= taps ? pos - taps : pos + buf.size() - taps];
  const float o = eta * (line - ap_out) + ap_in;
  ap_in = line;
  ap_out = o;
  return o;
}

// A line's delay in samples: its length at 48 kHz, its tap and fraction elsewhere.
template <typename Line>
double line_delay(const Line& l, float rate) {
  if (rate == 48000.0f) return static_cast<double>(l.buf.size());
  return static_cast<double>(l.taps) + (1.0 - l.eta) / (1.0 + l.eta);
}

}  // namespace

// The lines keep their 48 kHz lengths in seconds at other rates, the all-passes too: the combs' peaks
// are narrower than a sample's worth of detuning, so a comb a fraction of a sample longer or shorter
// puts different partials of a held note on its peaks, and the tail of a drone grows or shrinks by
// decibels.
void ReverbUnit::prepare(float rate) {
  rate_ = rate;
  const double rho = static_cast<double>(rate) / 48000.0;
  for (int c = 0; c < 2; ++c) {
    const float spread = c == 0 ? 0.0f : 23.0f;
    for (int k = 0; k < 8; ++k) {
      const size_t at48 = tuned(kCombTunings[k], spread, 48000.0f);
      // Room for the longest delay the damping can ask for (its shift is below one sample).
      const size_t len = rate == 48000.0f ? at48 : static_cast<size_t>(std::ceil((at48 + 1.0) * rho)) + 2;
      banks_[c].combs[k] = Comb{std::vector<float>(len), 0, 0.0f};
      banks_[c].combs[k].delay48 = static_cast<double>(at48);
    }
    for (int k = 0; k < 4; ++k) {
      const size_t at48 = tuned(kAllpassTunings[k], spread, 48000.0f);
      Allpass& a = banks_[c].allpasses[k];
      a = Allpass{
          std::vector<float>(rate == 48000.0f ? at48 : static_cast<size_t>(std::ceil(at48 * rho)) + 2), 0};
      if (rate != 48000.0f) fraction_tap(at48 * rho, a.buf.size(), a.taps, a.eta);
    }
  }
  pd_.assign(static_cast<size_t>(0.25f * rate), 0.0f);
  rise_.prepare(rate);
  pd_pos_ = 0;
  cached_.fill(std::numeric_limits<float>::quiet_NaN());
  tune_combs();
}

void ReverbUnit::reset() {
  for (Bank& b : banks_) {
    for (Comb& c : b.combs) {
      std::fill(c.buf.begin(), c.buf.end(), 0.0f);
      c.store = c.ap_in = c.ap_out = 0.0f;
    }
    for (Allpass& a : b.allpasses) {
      std::fill(a.buf.begin(), a.buf.end(), 0.0f);
      a.ap_in = a.ap_out = 0.0f;
    }
  }
  std::fill(pd_.begin(), pd_.end(), 0.0f);
  rise_.reset();
  for (Biquad& b : hp_) b.reset();
}

// The damping pole for this rate, and every comb's read tap and fraction so that the loop (line,
// fraction and damping) keeps its 48 kHz delay in seconds.
void ReverbUnit::tune_combs() {
  if (rate_ == 48000.0f) {
    damp_ = damping_ * 0.4f;
    return;
  }
  const LoopDamping d = loop_damping(std::clamp(damping_, 0.0f, 1.0f) * 0.4f, rate_);
  damp_ = d.pole;
  const double rho = static_cast<double>(rate_) / 48000.0;
  for (Bank& b : banks_)
    for (Comb& cb : b.combs) fraction_tap(cb.delay48 * rho + d.shift, cb.buf.size(), cb.taps, cb.eta);
}

double ReverbUnit::comb_delay(int channel, int k) const {
  return line_delay(banks_[channel].combs[k], rate_) + damp_ / (1.0 - static_cast<double>(damp_));
}

double ReverbUnit::allpass_delay(int channel, int k) const {
  return line_delay(banks_[channel].allpasses[k], rate_);
}

void ReverbUnit::set_params(std::span<const float> v) {
  if (v.size() < 5) return;
  bool same = true;
  for (size_t i = 0; i < 5; ++i) same = same && v[i] == cached_[i];
  if (same) return;
  for (size_t i = 0; i < 5; ++i) cached_[i] = v[i];
  size_ = v[0];
  damping_ = v[1];
  width_ = v[4];
  const float qf = v[2] * 0.001f * rate_;
  const size_t q = qf > 0.0f ? static_cast<size_t>(qf) : 0;
  const size_t N = pd_.size();
  predelay_ = q == 0 ? 1 : std::min(q, std::max<size_t>(1, N > 0 ? N - 1 : 0));
  for (Biquad& b : hp_) butter_highpass(b, rate_, v[3]);
  tune_combs();
}

// One chunk of the wet network over the scratch buffers, in place. At 48 kHz a comb reads the sample it
// is about to overwrite; elsewhere it reads its tap and the all-pass adds the fraction.
template <bool kFractional>
void ReverbUnit::run_network(size_t m) {
  const size_t N = pd_.size();
  const float room = size_ * 0.28f + 0.7f, damp = damp_;
  const float wet1 = 0.5f + width_ / 2.0f, wet2 = 0.5f - width_ / 2.0f;
  for (size_t i = 0; i < m; ++i) {
    const float in = pd_[(pd_pos_ + N - predelay_) % N];
    pd_[pd_pos_] = (wet_l_[i] + wet_r_[i]) * 0.015f * rise_.step();
    if (++pd_pos_ == N) pd_pos_ = 0;
    float out[2];
    for (int c = 0; c < 2; ++c) {
      Bank& b = banks_[c];
      float sum = 0.0f;
      for (Comb& cb : b.combs) {
        float o;
        if constexpr (kFractional) {
          o = fraction_read(cb.buf, cb.pos, cb.taps, cb.eta, cb.ap_in, cb.ap_out);
        } else {
          o = cb.buf[cb.pos];
        }
        cb.store = cb.store * damp + o * (1.0f - damp);
        cb.buf[cb.pos] = in + cb.store * room;
        if (++cb.pos == cb.buf.size()) cb.pos = 0;
        sum += o;
      }
      float x = sum;
      for (Allpass& a : b.allpasses) {
        float o;
        if constexpr (kFractional)
          o = fraction_read(a.buf, a.pos, a.taps, a.eta, a.ap_in, a.ap_out);
        else
          o = a.buf[a.pos];
        a.buf[a.pos] = x + o * 0.5f;
        x = o - x;
        if (++a.pos == a.buf.size()) a.pos = 0;
      }
      out[c] = hp_[c].process(x);
    }
    // Inner mix 1: the scratch holds the wet signal only.
    wet_l_[i] = 3.0f * (out[0] * wet1 + out[1] * wet2);
    wet_r_[i] = 3.0f * (out[1] * wet1 + out[0] * wet2);
  }
}

void ReverbUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                         const UnitContext& ctx) {
  (void)ctx;
  if (v.size() < kValues) return;
  const size_t m = std::min({left.size(), right.size(), wet_l_.size()});
  std::copy_n(left.begin(), m, wet_l_.begin());
  std::copy_n(right.begin(), m, wet_r_.begin());
  if (!pd_.empty()) {
    if (rate_ == 48000.0f)
      run_network<false>(m);
    else
      run_network<true>(m);
  }
  const float mix = v[5];
  for (size_t i = 0; i < m; ++i) {
    left[i] = wet_l_[i] * mix + left[i] * (1.0f - mix);
    right[i] = wet_r_[i] * mix + right[i] * (1.0f - mix);
  }
}

}  // namespace vq::yfx
