// The Moravel ladder's coefficient sets and its chain over a stretch of sub-samples on one set, the
// loop that most of the voice's time goes into.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/dsp/common/lanes.h"

namespace vq {

// The parts of a coefficient set that follow from its gain g and resonance k alone, for one set
// (T = double) or for sets side by side (T = double lanes): the same operations, so the same values.
template <typename T>
struct MoravelLadderPowers {
  T G, H, G2, G3, G4, GH, G2H, G3H, inv_loop, k_loop;

  [[gnu::always_inline]] MoravelLadderPowers(const T& g, const T& k) {
    G = g;
    H = 1.0 - g;
    G2 = g * g;
    G3 = G2 * g;
    G4 = G2 * G2;
    GH = g * H;
    G2H = G2 * H;
    G3H = G3 * H;
    inv_loop = 1.0 / (1.0 + k * G4);
    k_loop = k * inv_loop;
  }

  // A sub-sample's stage sums come from the states after the one before, l' = c u' + (2 M' - 1) l with
  // the states l before that, its loop input u', the weights M' of its stage sums and c = 2 (G', G'^2,
  // G'^3, G'^4) (the primes: the set p of the sub-sample before). So the fourth sum m . l' (m: the last
  // row of this set's M) splits into (m . c) u' and a part that waits only for l, and the chain's step
  // from u' to u is one product and a difference.
  [[gnu::always_inline]] void look_ahead(const MoravelLadderPowers& p, T (&a)[4], T& r) const {
    const T m[4] = {G3H, G2H, GH, H};
    // (m (2 M' - 1))_j = 2 H' sum over i >= j of m_i G'^(i - j), less m_j.
    T t = m[3];
    for (int j = 3; j >= 0; --j) {
      if (j < 3) t = m[j] + p.G * t;
      a[j] = 2.0 * p.H * t - m[j];
    }
    r = k_loop * (2.0 * ((m[0] * p.G + m[1] * p.G2) + (m[2] * p.G3 + m[3] * p.G4)));
  }
};

// The ladder's coefficients at one cutoff and resonance: the one-pole gain G, 1 / (1 + k G^4) and
// k / (1 + k G^4).
// No member has a default, so that a chunk's sets cost nothing until they are filled.
struct MoravelLadderCoeffs {
  double G;
  double inv_loop;
  double k_loop;
  // 1 - G, the powers of G and the weights of the states in the four stages' sums.
  double H, G2, G3, G4, GH, G2H, G3H;

  // Without feedback, the loop input of a sub-sample is lead - k_loop (ahead . l) - reach u, from the
  // states two sub-samples back and the previous u (see ladder_chain): with the previous sub-sample on
  // the same set, and, the _in pair, on the set before.
  double ahead[4], reach, ahead_in[4], in_reach;

  static MoravelLadderCoeffs closed() {
    MoravelLadderCoeffs c;
    c.set(0.0, 0.0, 0.0);
    return c;
  }

  // The set of gain g and resonance k that follows `before`.
  void set(double g, double k, const MoravelLadderCoeffs& before) { set(g, k, before.G); }

  // The same after a set of gain `before_g`.
  void set(double g, double k, double before_g) {
    const MoravelLadderPowers<double> now(g, k), before(before_g, 0.0);
    take(now, 0);
    now.look_ahead(now, ahead, reach);
    now.look_ahead(before, ahead_in, in_reach);
  }

  // The powers of one set, or lane `lane` of sets side by side.
  template <typename T>
  [[gnu::always_inline]] void take(const MoravelLadderPowers<T>& p, int lane) {
    const auto at = [lane](const T& v) {
      if constexpr (std::is_same_v<T, double>) {
        (void)lane;
        return v;
      } else {
        return static_cast<double>(v[lane]);
      }
    };
    G = at(p.G);
    H = at(p.H);
    G2 = at(p.G2);
    G3 = at(p.G3);
    G4 = at(p.G4);
    GH = at(p.GH);
    G2H = at(p.G2H);
    G3H = at(p.G3H);
    inv_loop = at(p.inv_loop);
    k_loop = at(p.k_loop);
  }
};

// Sets 1 .. n after sets[0] from the gains g[1 .. n] and resonances k[1 .. n], each as set() makes it
// after the one before, four at a time; g[0] is sets[0]'s gain. g and k hold whole fours from index 1
// (the lanes past n are worked out and dropped).
[[gnu::always_inline]] inline void moravel_fill_sets(MoravelLadderCoeffs* sets, const double* g,
                                                     const double* k, uint32_t n) {
  using lanes::D4;
  for (uint32_t i = 0; i < n; i += 4) {
    D4 now_g, before_g, now_k;
    std::memcpy(&now_g, g + i + 1, sizeof now_g);
    std::memcpy(&before_g, g + i, sizeof before_g);
    std::memcpy(&now_k, k + i + 1, sizeof now_k);
    const MoravelLadderPowers<D4> now(now_g, now_k), before(before_g, D4{});
    D4 ahead[4], reach, ahead_in[4], in_reach;
    now.look_ahead(now, ahead, reach);
    now.look_ahead(before, ahead_in, in_reach);
    for (uint32_t lane = 0; lane < 4 && i + lane < n; ++lane) {
      MoravelLadderCoeffs& c = sets[i + lane + 1];
      c.take(now, static_cast<int>(lane));
      for (int j = 0; j < 4; ++j) {
        c.ahead[j] = ahead[j][lane];
        c.ahead_in[j] = ahead_in[j][lane];
      }
      c.reach = reach[lane];
      c.in_reach = in_reach[lane];
    }
  }
}

namespace moravel_detail {

// An empty statement that `v` passes through: the compiler keeps the code that makes `v` before it and
// the code that reads it after it, in that order.
inline void keep_order(double& v) {
#if defined(__x86_64__)
  asm volatile("" : "+x"(v));
#else
  (void)v;
#endif
}

}  // namespace moravel_detail

// The ladder without feedback over n sub-samples on one coefficient set (a settled cutoff), for one
// slope: from the states l and the driven inputs times the bass gain `leads` (n of them and one more,
// which only the look-ahead reads), the slope's tap of each sub-sample into `taps`, the states moved on
// and the fourth stage's last output in `fourth`. Audio thread; no allocation.
//
// The chain of dependent steps is kept short. The states go in pairs, (l0, l1) and (l2, l3), and move on as
// l' = A l + b u with A = 2 M - 1 (M: the stages' sum weights) and b = 2 (G, G^2, G^3, G^4); a stage's output
// is (l' + l) / 2. The saturator x (27 + x^2) / (27 + 9 x^2) meets +-1 at x = +-3 and stays there; on -3..3
// it is x / 9 + (8/3) x / (x^2 + 3), so the next loop input waits for one division after x^2 + 3 and one
// difference. Its part from the states, k_loop (ahead . l), takes the states two steps back through
// A and the last u through b, so that it waits for neither the last states nor the last u's division.
template <int kSlope>
void moravel_settled_ladder(const MoravelLadderCoeffs& co, double (&ladder)[4], const float* leads,
                            uint32_t n, float* taps, float& fourth) {
  using lanes::D2;
  const D2 twice = {2.0, 2.0};
  // The columns of A, by pairs of rows.
  const D2 first_by_l0 = D2{co.H, co.GH} * twice - D2{1.0, 0.0};
  const D2 first_by_l1 = D2{0.0, co.H} * twice - D2{0.0, 1.0};
  const D2 second_by_l0 = D2{co.G2H, co.G3H} * twice, second_by_l1 = D2{co.GH, co.G2H} * twice;
  const D2 second_by_l2 = D2{co.H, co.GH} * twice - D2{1.0, 0.0};
  const D2 second_by_l3 = D2{0.0, co.H} * twice - D2{0.0, 1.0};
  const D2 first_by_u = D2{co.G, co.G2} * twice, second_by_u = D2{co.G3, co.G4} * twice;
  // k_loop (ahead . l) of the states l, and the same through one step: (ahead A) . l and ahead . b.
  const double k = co.k_loop;
  const double a0 = k * co.ahead[0], a1 = k * co.ahead[1], a2 = k * co.ahead[2], a3 = k * co.ahead[3];
  const D2 ahead_first = {a0, a1}, ahead_second = {a2, a3};
  const D2 through_first = {
      a0 * first_by_l0[0] + a1 * first_by_l0[1] + a2 * second_by_l0[0] + a3 * second_by_l0[1],
      a1 * first_by_l1[1] + a2 * second_by_l1[0] + a3 * second_by_l1[1]};
  const D2 through_second = {a2 * second_by_l2[0] + a3 * second_by_l2[1], a3 * second_by_l3[1]};
  const double through_u =
      a0 * first_by_u[0] + a1 * first_by_u[1] + a2 * second_by_u[0] + a3 * second_by_u[1];
  const double reach_ninth = co.reach / 9.0;
  const double reach_rest = co.reach * (8.0 / 3.0);

  D2 first = {ladder[0], ladder[1]}, second = {ladder[2], ladder[3]};
  D2 older_first = first, older_second = second;  // the states a step before first and second
  double u = 0.0, u_before = 0.0;
  double pre;
  {
    const double t3 = (co.G3H * ladder[0] + co.G2H * ladder[1]) + (co.GH * ladder[2] + co.H * ladder[3]);
    pre = static_cast<double>(leads[0]) * co.inv_loop - co.k_loop * t3;
  }
  double tap = 0.0;
  for (uint32_t s = 0; s < n; ++s) {
    const double x = std::min(std::max(pre, -3.0), 3.0);
    const double den = std::min(pre * pre, 9.0) + 3.0;
    // The chain's division goes first, so that it takes the divider ahead of the one for u.
    double reached = reach_rest * x / den;
    moravel_detail::keep_order(reached);
    double x_for_u = x;
    moravel_detail::keep_order(x_for_u);
    u = x_for_u * (1.0 / 9.0) + (8.0 / 3.0) * x_for_u / den;
    double held;
    if (s == 0) {
      const D2 v = ahead_first * first + ahead_second * second;
      held = v[0] + v[1];
    } else {
      const D2 v = through_first * older_first + through_second * older_second;
      held = (v[0] + v[1]) + through_u * u_before;
    }
    const double lead = static_cast<double>(leads[s + 1]) * co.inv_loop;
    pre = ((lead - reach_ninth * x) - held) - reached;
    const D2 l0 = __builtin_shufflevector(first, first, 0, 0);
    const D2 l1 = __builtin_shufflevector(first, first, 1, 1);
    const D2 l2 = __builtin_shufflevector(second, second, 0, 0);
    const D2 l3 = __builtin_shufflevector(second, second, 1, 1);
    const D2 ub = {u, u};
    const D2 next_first = (l0 * first_by_l0 + l1 * first_by_l1) + ub * first_by_u;
    const D2 next_second =
        ((l0 * second_by_l0 + l1 * second_by_l1) + (l2 * second_by_l2 + l3 * second_by_l3)) +
        ub * second_by_u;
    if constexpr (kSlope < 2) {
      tap = 0.5 * (next_first[kSlope] + first[kSlope]);
    } else {
      tap = 0.5 * (next_second[kSlope - 2] + second[kSlope - 2]);
    }
    older_first = first;
    older_second = second;
    first = next_first;
    second = next_second;
    u_before = u;
    taps[s] = static_cast<float>(tap);
  }
  const double y3 = 0.5 * (second[1] + older_second[1]);
  ladder[0] = first[0];
  ladder[1] = first[1];
  ladder[2] = second[0];
  ladder[3] = second[1];
  fourth = static_cast<float>(y3);
}

}  // namespace vq
