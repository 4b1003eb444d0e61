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

}  // namespace

void ReverbUnit::prepare(float rate) {
  rate_ = rate;
  for (int c = 0; c < 2; ++c) {
    const float spread = c == 0 ? 0.0f : 23.0f;
    for (int k = 0; k < 8; ++k)
      banks_[c].combs[k] = Comb{std::vector<float>(tuned(kCombTunings[k], spread, rate)), 0, 0.0f};
    for (int k = 0; k < 4; ++k)
      banks_[c].allpasses[k] = Allpass{std::vector<float>(tuned(kAllpassTunings[k], spread, rate)), 0};
  }
  pd_.assign(static_cast<size_t>(0.25f * rate), 0.0f);
  pd_pos_ = 0;
  cached_.fill(std::numeric_limits<float>::quiet_NaN());
}

void ReverbUnit::reset() {
  for (Bank& b : banks_) {
    for (Comb& c : b.combs) {
      std::fill(c.buf.begin(), c.buf.end(), 0.0f);
      c.store = 0.0f;
    }
    for (Allpass& a : b.allpasses) std::fill(a.buf.begin(), a.buf.end(), 0.0f);
  }
  std::fill(pd_.begin(), pd_.end(), 0.0f);
  for (Biquad& b : hp_) b.reset();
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
}

void ReverbUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                         const UnitContext& ctx) {
  (void)ctx;
  if (v.size() < kValues) return;
  const size_t m = std::min({left.size(), right.size(), wet_l_.size()});
  std::copy_n(left.begin(), m, wet_l_.begin());
  std::copy_n(right.begin(), m, wet_r_.begin());
  const size_t N = pd_.size();
  if (N > 0) {
    const float room = size_ * 0.28f + 0.7f, damp = damping_ * 0.4f;
    const float wet1 = 0.5f + width_ / 2.0f, wet2 = 0.5f - width_ / 2.0f;
    for (size_t i = 0; i < m; ++i) {
      const float in = pd_[(pd_pos_ + N - predelay_) % N];
      pd_[pd_pos_] = (wet_l_[i] + wet_r_[i]) * 0.015f;
      if (++pd_pos_ == N) pd_pos_ = 0;
      float out[2];
      for (int c = 0; c < 2; ++c) {
        Bank& b = banks_[c];
        float sum = 0.0f;
        for (Comb& cb : b.combs) {
          const float o = cb.buf[cb.pos];
          cb.store = cb.store * damp + o * (1.0f - damp);
          cb.buf[cb.pos] = in + cb.store * room;
          if (++cb.pos == cb.buf.size()) cb.pos = 0;
          sum += o;
        }
        float x = sum;
        for (Allpass& a : b.allpasses) {
          const float o = a.buf[a.pos];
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
  const float mix = v[5];
  for (size_t i = 0; i < m; ++i) {
    left[i] = wet_l_[i] * mix + left[i] * (1.0f - mix);
    right[i] = wet_r_[i] * mix + right[i] * (1.0f - mix);
  }
}

}  // namespace vq::yfx
