// A cascade of Biquad sections run over a stereo block as a wavefront: four lanes hold two consecutive
// sections of both channels, section k working on sample t - k at step t, so every section of a step
// takes its input from the step before and the sections no longer wait on each other. Lane-wise the
// arithmetic is that of Biquad::process, so the values equal a sample-by-sample run.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/lanes.h"

namespace vq::lanes {

// Sections 2g and 2g+1 of a cascade: lanes (2g left, 2g right, 2g+1 left, 2g+1 right).
struct SectionPair {
  F4 b0, b1, b2, a1, a2, s1, s2;
  F4 bias;      // added to the section's input; -0 leaves every value as it is
  I4 pass;      // lanes whose input, not output, goes on to the next section
  bool passes;  // whether any lane of `pass` is set
};

// Up to 2 * G sections for both channels, with the options of each; the rest of the lanes pass.
template <size_t G>
struct Cascade {
  Biquad* left[2 * G] = {};
  Biquad* right[2 * G] = {};
  bool pass[2 * G] = {};
  float bias[2 * G] = {};
  size_t count = 0;

  // A section whose output goes on (pass false) or that only follows its input (pass true); `bias` is
  // added to its input first.
  void add(Biquad& l, Biquad& r, bool pass_on = false, float input_bias = -0.0f) {
    left[count] = &l;
    right[count] = &r;
    pass[count] = pass_on;
    bias[count] = input_bias;
    ++count;
  }
  // Pads with passing lanes up to `k` sections, so that a hook can sit at a pair boundary.
  void pad_to(size_t k) { count = k > count ? k : count; }
};

// No work between the pairs.
struct NoHooks {
  static constexpr bool at(size_t) { return false; }
  F4 operator()(size_t, ptrdiff_t, F4 v) { return v; }
};

namespace detail {

// The states live in locals for the whole block so that they stay in registers. A hook at pair
// boundary b rewrites lanes 2 and 3 of pair b - 1's output (sample t - 2b, both channels) before pair
// b takes it; boundary G is the cascade's output.
template <bool Masked, bool Bias, size_t PassPairs, size_t G, typename Hooks>
inline void cascade_step(const SectionPair (&p)[G], F4 (&s1)[G], F4 (&s2)[G], F4 (&fwd)[G], F4 x, ptrdiff_t t,
                         ptrdiff_t n, Hooks& hooks) {
  F4 in[G];
  in[0] = __builtin_shufflevector(x, fwd[0], 0, 1, 4, 5);
  for (size_t g = 1; g < G; ++g) {
    const F4 prev = Hooks::at(g) ? hooks(g, t - static_cast<ptrdiff_t>(2 * g), fwd[g - 1]) : fwd[g - 1];
    in[g] = __builtin_shufflevector(prev, fwd[g], 2, 3, 4, 5);
  }
  for (size_t g = 0; g < G; ++g) {
    const SectionPair& s = p[g];
    F4 v = in[g];
    if constexpr (Bias) v = v + s.bias;
    const F4 y = s.b0 * v + s1[g];
    const F4 n1 = s.b1 * v - s.a1 * y + s2[g];
    const F4 n2 = s.b2 * v - s.a2 * y;
    if constexpr (Masked) {
      const int32_t k = static_cast<int32_t>(t) - static_cast<int32_t>(2 * g);
      const I4 at = I4{k, k, k - 1, k - 1};
      const I4 valid = (at >= 0) & (at < static_cast<int32_t>(n));
      s1[g] = select(valid, n1, s1[g]);
      s2[g] = select(valid, n2, s2[g]);
    } else {
      s1[g] = n1;
      s2[g] = n2;
    }
    fwd[g] = g < PassPairs ? select(s.pass, v, y) : y;
  }
}

// Input pair t of interleaved left/right pairs in both halves of the lanes.
[[gnu::always_inline]] inline F4 pair_at(const float* in, ptrdiff_t t) {
  F2 v;
  std::memcpy(&v, in + 2 * t, sizeof v);
  return __builtin_shufflevector(v, v, 0, 1, 0, 1);
}
// Lanes 2 and 3 (the last section's output) to pair `at` of `out`.
[[gnu::always_inline]] inline void put_pair(float* out, ptrdiff_t at, F4 v) {
  const F2 hi = __builtin_shufflevector(v, v, 2, 3);
  std::memcpy(out + 2 * at, &hi, sizeof hi);
}

// Which lanes of a pair hold a sample of the block while the wavefront fills or drains: pair g works
// on sample t - 2g in lanes 0 and 1 and on t - 2g - 1 in lanes 2 and 3.
enum class Live : uint8_t { none, low, high, all };

// Step t of the fill (t < 2G - 1) or step frames + t of the drain, for a block of at least 2G - 1 frames.
constexpr Live live_pair(bool fill, size_t t, size_t g) {
  if (fill) return t < 2 * g ? Live::none : (t == 2 * g ? Live::low : Live::all);
  return t > 2 * g ? Live::none : (t == 2 * g ? Live::high : Live::all);
}

// Pair g's input at an edge step, when the pair holds a sample (step t, the hook as in cascade_step).
template <bool Fill, size_t T, size_t g, size_t G, typename Hooks>
[[gnu::always_inline]] inline void edge_input(F4 (&in)[G], const F4 (&fwd)[G], F4 x, ptrdiff_t t,
                                              Hooks& hooks) {
  if constexpr (live_pair(Fill, T, g) != Live::none) {
    if constexpr (g == 0) {
      in[0] = __builtin_shufflevector(x, fwd[0], 0, 1, 4, 5);
    } else {
      const F4 prev = Hooks::at(g) ? hooks(g, t - static_cast<ptrdiff_t>(2 * g), fwd[g - 1]) : fwd[g - 1];
      in[g] = __builtin_shufflevector(prev, fwd[g], 2, 3, 4, 5);
    }
  }
}

// Pair g's sections at an edge step: left out when it holds no sample (its output feeds only lanes that
// hold none either), masked only when half of it does; the live lanes compute as in cascade_step.
template <bool Fill, size_t T, bool Bias, size_t PassPairs, size_t g, size_t G>
[[gnu::always_inline]] inline void edge_pair(const SectionPair (&p)[G], F4 (&s1)[G], F4 (&s2)[G],
                                             F4 (&fwd)[G], const F4 (&in)[G]) {
  constexpr Live live = live_pair(Fill, T, g);
  if constexpr (live != Live::none) {
    const SectionPair& s = p[g];
    F4 v = in[g];
    if constexpr (Bias) v = v + s.bias;
    const F4 y = s.b0 * v + s1[g];
    const F4 n1 = s.b1 * v - s.a1 * y + s2[g];
    const F4 n2 = s.b2 * v - s.a2 * y;
    if constexpr (live == Live::all) {
      s1[g] = n1;
      s2[g] = n2;
    } else {
      const I4 valid = live == Live::low ? I4{-1, -1, 0, 0} : I4{0, 0, -1, -1};
      s1[g] = select(valid, n1, s1[g]);
      s2[g] = select(valid, n2, s2[g]);
    }
    fwd[g] = g < PassPairs ? select(s.pass, v, y) : y;
  }
}

// cascade_step with the live lanes known at compile time.
template <bool Fill, size_t T, bool Bias, size_t PassPairs, size_t G, typename Hooks, size_t... Gs>
[[gnu::always_inline]] inline void edge_step(const SectionPair (&p)[G], F4 (&s1)[G], F4 (&s2)[G],
                                             F4 (&fwd)[G], F4 x, ptrdiff_t t, Hooks& hooks,
                                             std::index_sequence<Gs...>) {
  F4 in[G];
  (edge_input<Fill, T, Gs>(in, fwd, x, t, hooks), ...);
  (edge_pair<Fill, T, Bias, PassPairs, Gs>(p, s1, s2, fwd, in), ...);
}

// The fill (the first 2G - 1 steps) of a block of at least 2G - 1 frames; no output is due yet.
template <bool Bias, size_t PassPairs, size_t G, typename Hooks, size_t... Ts>
[[gnu::always_inline]] inline void fill_steps(const SectionPair (&p)[G], F4 (&s1)[G], F4 (&s2)[G],
                                              F4 (&fwd)[G], const float* in, Hooks& hooks,
                                              std::index_sequence<Ts...>) {
  (edge_step<true, Ts, Bias, PassPairs>(p, s1, s2, fwd, pair_at(in, static_cast<ptrdiff_t>(Ts)),
                                        static_cast<ptrdiff_t>(Ts), hooks, std::make_index_sequence<G>()),
   ...);
}

// The drain (the last 2G - 1 steps, past the input) of a block of n >= 2G - 1 frames, each with its output.
template <bool Bias, size_t PassPairs, size_t G, typename Hooks, size_t... Ts>
[[gnu::always_inline]] inline void drain_steps(const SectionPair (&p)[G], F4 (&s1)[G], F4 (&s2)[G],
                                               F4 (&fwd)[G], float* out, ptrdiff_t n, Hooks& hooks,
                                               std::index_sequence<Ts...>) {
  constexpr ptrdiff_t kLag = 2 * static_cast<ptrdiff_t>(G) - 1;
  ((edge_step<false, Ts, Bias, PassPairs>(p, s1, s2, fwd, F4{}, n + static_cast<ptrdiff_t>(Ts), hooks,
                                          std::make_index_sequence<G>()),
    put_pair(out, n + static_cast<ptrdiff_t>(Ts) - kLag,
             Hooks::at(G) ? hooks(G, n + static_cast<ptrdiff_t>(Ts) - kLag, fwd[G - 1]) : fwd[G - 1])),
   ...);
}

// PassPairs: how many leading pairs may have passing lanes; the others never do.
// Inlined, so that the hooks' members stay in registers through the step loop.
template <bool Bias, size_t PassPairs, size_t G, typename Hooks>
[[gnu::always_inline]] inline void cascade_block(SectionPair (&p)[G], const float* in, float* out,
                                                 size_t frames, Hooks& hooks) {
  const ptrdiff_t n = static_cast<ptrdiff_t>(frames);
  constexpr ptrdiff_t kLag = 2 * static_cast<ptrdiff_t>(G) - 1;
  F4 fwd[G] = {}, s1[G], s2[G];
  for (size_t g = 0; g < G; ++g) {
    s1[g] = p[g].s1;
    s2[g] = p[g].s2;
  }
  auto input = [&](ptrdiff_t t) { return t < n ? pair_at(in, t) : F4{}; };
  auto output = [&](ptrdiff_t t) {
    const ptrdiff_t at = t - kLag;
    if (at >= 0 && at < n) put_pair(out, at, Hooks::at(G) ? hooks(G, at, fwd[G - 1]) : fwd[G - 1]);
  };
  if (n >= kLag) {
    // The fill and the drain unrolled, so that a short block does not pay for the pairs that idle.
    fill_steps<Bias, PassPairs>(p, s1, s2, fwd, in, hooks, std::make_index_sequence<kLag>());
    for (ptrdiff_t t = kLag; t < n; ++t) {
      cascade_step<false, Bias, PassPairs>(p, s1, s2, fwd, pair_at(in, t), t, n, hooks);
      put_pair(out, t - kLag, Hooks::at(G) ? hooks(G, t - kLag, fwd[G - 1]) : fwd[G - 1]);
    }
    drain_steps<Bias, PassPairs>(p, s1, s2, fwd, out, n, hooks, std::make_index_sequence<kLag>());
  } else {
    for (ptrdiff_t t = 0; t < n + kLag; ++t) {
      cascade_step<true, Bias, PassPairs>(p, s1, s2, fwd, input(t), t, n, hooks);
      output(t);
    }
  }
  for (size_t g = 0; g < G; ++g) {
    p[g].s1 = s1[g];
    p[g].s2 = s2[g];
  }
}

// The section of a padding lane: its output is its input.
inline const Biquad kPassingSection{};

// Lanes (b[0], b[1], b[2], b[3]) of a pair: each section's seven fields in two overlapping loads,
// turned into one vector per field.
[[gnu::always_inline]] inline SectionPair section_pair(const Biquad* const (&b)[4], const float (&bias)[4],
                                                       const int32_t (&pass)[4]) {
  static_assert(sizeof(Biquad) == 7 * sizeof(float), "b0, b1, b2, a1, a2, s1, s2 back to back");
  F4 lo[4], hi[4];  // (b0, b1, b2, a1) and (a1, a2, s1, s2) of each section
  for (size_t i = 0; i < 4; ++i) {
    const auto* f = reinterpret_cast<const unsigned char*>(b[i]);
    std::memcpy(&lo[i], f, sizeof(F4));
    std::memcpy(&hi[i], f + 3 * sizeof(float), sizeof(F4));
  }

  F4 first[4], second[4];
  lanes::transpose4(lo, first);
  lanes::transpose4(hi, second);
  return SectionPair{first[0],
                     first[1],
                     first[2],
                     first[3],
                     second[1],
                     second[2],
                     second[3],
                     load(bias),
                     I4{pass[0], pass[1], pass[2], pass[3]},
                     (pass[0] | pass[1] | pass[2] | pass[3]) != 0};
}

}  // namespace detail

// Runs the cascade over `frames` interleaved left/right pairs from `in` to `out` (which may be the same
// buffer, and may hold fewer pairs than `in` is read: the output of sample t is written after sample t
// was read) and stores the states back. A hook (see NoHooks) is called at the pair boundaries it names,
// also with samples outside 0 .. frames - 1 while the wavefront fills and drains: it must leave those
// alone. Audio thread; no allocation.
template <size_t G, typename Hooks>
inline void run_cascade(const Cascade<G>& c, const float* in, float* out, size_t frames, Hooks& hooks) {
  if (frames == 0) return;
  SectionPair p[G];
  bool bias_used = false;
  for (size_t g = 0; g < G; ++g) {
    const Biquad* b[4];
    float bias[4];
    int32_t pass[4];
    for (size_t h = 0; h < 2; ++h) {
      const size_t k = 2 * g + h;
      const bool used = k < c.count && c.left[k] != nullptr;
      for (size_t ch = 0; ch < 2; ++ch) {
        const size_t lane = 2 * h + ch;
        b[lane] = used ? (ch == 0 ? c.left[k] : c.right[k]) : &detail::kPassingSection;
        bias[lane] = used ? c.bias[k] : -0.0f;
        pass[lane] = !used || c.pass[k] ? -1 : 0;
      }
      bias_used = bias_used || (used && !(c.bias[k] == 0.0f && std::signbit(c.bias[k])));
    }
    p[g] = detail::section_pair(b, bias, pass);
  }
  size_t pass_pairs = 0;
  for (size_t g = 0; g < G; ++g) pass_pairs = p[g].passes ? g + 1 : pass_pairs;
  constexpr size_t k1 = G < 1 ? G : 1, k2 = G < 2 ? G : 2, k3 = G < 3 ? G : 3;
  if (bias_used) {
    detail::cascade_block<true, G>(p, in, out, frames, hooks);
  } else if (pass_pairs == 0) {
    detail::cascade_block<false, 0>(p, in, out, frames, hooks);
  } else if (pass_pairs == 1) {
    detail::cascade_block<false, k1>(p, in, out, frames, hooks);
  } else if (pass_pairs == 2) {
    detail::cascade_block<false, k2>(p, in, out, frames, hooks);
  } else if (pass_pairs == 3) {
    detail::cascade_block<false, k3>(p, in, out, frames, hooks);
  } else {
    detail::cascade_block<false, G>(p, in, out, frames, hooks);
  }
  for (size_t k = 0; k < c.count && k < 2 * G; ++k) {
    if (c.left[k] == nullptr) continue;
    const size_t g = k / 2, lane = 2 * (k % 2);
    c.left[k]->s1 = p[g].s1[lane];
    c.left[k]->s2 = p[g].s2[lane];
    c.right[k]->s1 = p[g].s1[lane + 1];
    c.right[k]->s2 = p[g].s2[lane + 1];
  }
}

// In place.
template <size_t G>
inline void run_cascade(const Cascade<G>& c, float* io, size_t frames) {
  NoHooks none;
  run_cascade(c, io, io, frames, none);
}

}  // namespace vq::lanes
