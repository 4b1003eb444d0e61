// Voice start, fade, release and the per-voice render of the Halvin player.
//
// [SECTION] voice choice   [SECTION] frame by frame   [SECTION] groups of four frames
// [SECTION] start, fade and release   [SECTION] the voice render
#include "engine/halvin/voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes.h"

namespace vq {

namespace {

// [SECTION] voice choice

// A releasing voice before a held one, then the lowest level, then the lower index.
bool steal_before(const SampledVoice& a, size_t ia, const SampledVoice& b, size_t ib) {
  if (a.releasing != b.releasing) return a.releasing;
  if (a.level != b.level) return a.level < b.level;
  return ia < ib;
}

uint16_t round_robin(VoicePool& pool, const LoadedLayer& layer) {
  const size_t n = layer.takes.size();
  if (n < 2) return 0;
  uint16_t& counter = pool.rr_counters[layer.rr_slot & (kRoundRobinSlots - 1)];
  const uint16_t r = static_cast<uint16_t>(counter % n);
  counter = static_cast<uint16_t>(static_cast<size_t>(r) + 1 == n ? 0 : r + 1);
  return r;
}

// [SECTION] frame by frame

static_assert(kPcmBlockFrames == 256, "the reader below shifts by 8 for the block scale");

// The four Catmull-Rom weights of frames i - 1 .. i + 2 at fraction t: the same curve as pcm_sample_at,
// computed once per frame and shared by both channels and every store read at that position.
struct Weights {
  float w[4];
  explicit Weights(float t) {
    const float t2 = t * t;
    w[0] = ((-0.5f * t + 1.0f) * t - 0.5f) * t;
    w[1] = (1.5f * t - 2.5f) * t2 + 1.0f;
    w[2] = ((-1.5f * t + 2.0f) * t + 0.5f) * t;
    w[3] = (0.5f * t - 0.5f) * t2;
  }
};

// One channel at frame i (1 <= i < frames - 3) of a store's channel data and block scales.
inline float spline(const int16_t* d, const float* sc, int64_t i, const Weights& k) {
  const int16_t* y = d + i - 1;
  const int64_t b = (i - 1) >> 8;
  if (b == ((i + 2) >> 8)) {
    // All four neighbours in one block: the curve is linear in the samples, so scale once.
    return sc[b] * (static_cast<float>(y[0]) * k.w[0] + static_cast<float>(y[1]) * k.w[1] +
                    static_cast<float>(y[2]) * k.w[2] + static_cast<float>(y[3]) * k.w[3]);
  }
  float sum = 0.0f;
  for (int n = 0; n < 4; ++n) sum += static_cast<float>(y[n]) * sc[(i - 1 + n) >> 8] * k.w[n];
  return sum;
}

// Both channels of one frame as pcm_sample_at reads them; inside the data without per-sample checks,
// and a one-channel store read once for both sides.
inline void read_frame(const Pcm& pcm, double pos, float& left, float& right) {
  // Inside the data the position is positive, so truncation is the floor (and no library call).
  if (pcm.channels == 0 || !(pos >= 1.0 && pos < static_cast<double>(pcm.frames) - 3.0)) {
    left = pcm_sample_at(pcm, 0, pos);
    right = pcm_sample_at(pcm, 1, pos);
    return;
  }
  const auto i = static_cast<int64_t>(pos);
  const Weights k(static_cast<float>(pos - static_cast<double>(i)));
  left = spline(pcm.samples.data(), pcm.scales.data(), i, k);
  right = pcm.channels == 1 ? left
                            : spline(pcm.samples.data() + pcm.frames, pcm.scales.data() + pcm.blocks, i, k);
}

// One store a voice reads, with its combined gain.
struct Source {
  const Pcm* pcm;
  float gain;
  const int16_t *d0, *d1;  // channel data (d1 = d0 for a one-channel store)
  const float *s0, *s1;    // block scales
};

// [SECTION] groups of four frames

// The four Catmull-Rom weights of four frames, lane k for frame k.
struct Weights4 {
  lanes::F4 w0, w1, w2, w3;
  explicit Weights4(lanes::F4 t) {
    const lanes::F4 t2 = t * t;
    w0 = ((lanes::splat(-0.5f) * t + 1.0f) * t - 0.5f) * t;
    w1 = (lanes::splat(1.5f) * t - 2.5f) * t2 + 1.0f;
    w2 = ((lanes::splat(-1.5f) * t + 2.0f) * t + 0.5f) * t;
    w3 = (lanes::splat(0.5f) * t - 0.5f) * t2;
  }
};

using lanes::D4;
using lanes::I16x8;
using lanes::I4;
using lanes::U64x2;

// The four taps (frames i - 1 .. i + 2) of four frames as floats, lane k for frame k. The four 8-byte
// reads are transposed as 16-bit words before they become floats; four-wide throughout, as moving halves
// of eight-wide vectors costs more than wide products save.
struct Taps4 {
  lanes::F4 y0, y1, y2, y3;
};

__attribute__((always_inline)) inline Taps4 taps4(const int16_t* d, const int32_t* idx) {
  // Frames 0 and 1, 2 and 3, four taps each, read as whole 8-byte words (a store into half a vector and
  // a read of all of it would stall).
  uint64_t f[4];
  for (int k = 0; k < 4; ++k) std::memcpy(&f[k], d + idx[k] - 1, 8);
  // Each word offset by 2^15 to an unsigned value, so that below it can become a float's low mantissa.
  const I16x8 offset = I16x8{} + INT16_MIN;
  const I16x8 r01 = reinterpret_cast<I16x8>(U64x2{f[0], f[1]}) ^ offset;
  const I16x8 r23 = reinterpret_cast<I16x8>(U64x2{f[2], f[3]}) ^ offset;
  // Interleave words, then pairs of words: the unpack instructions of every x86 build.
  const I16x8 lo = __builtin_shufflevector(r01, r23, 0, 8, 1, 9, 2, 10, 3, 11);    // f0 f2 of taps 0..3
  const I16x8 hi = __builtin_shufflevector(r01, r23, 4, 12, 5, 13, 6, 14, 7, 15);  // f1 f3
  const I16x8 m0 = __builtin_shufflevector(lo, hi, 0, 8, 1, 9, 2, 10, 3, 11);      // taps 0, 1
  const I16x8 m1 = __builtin_shufflevector(lo, hi, 4, 12, 5, 13, 6, 14, 7, 15);    // taps 2, 3
  // Under the high word of 2^23 an offset word u is the float 2^23 + u; less 2^23 + 2^15 that is the
  // sample itself, exactly, as a conversion gives it.
  const I16x8 exponent = I16x8{} + 0x4b00;
  const lanes::F4 base = lanes::splat(8421376.0f);
  const auto low = [&](I16x8 m) {
    return reinterpret_cast<lanes::F4>(__builtin_shufflevector(m, exponent, 0, 8, 1, 9, 2, 10, 3, 11)) - base;
  };
  const auto high = [&](I16x8 m) {
    return reinterpret_cast<lanes::F4>(__builtin_shufflevector(m, exponent, 4, 12, 5, 13, 6, 14, 7, 15)) -
           base;
  };
  return {low(m0), high(m0), low(m1), high(m1)};
}

// One channel at four frames whose taps lie in one scale block each: the scalar spline's sum, tap by tap,
// then the scale, so every build and the scalar path give the same values.
__attribute__((always_inline)) inline lanes::F4 spline4(const Taps4& y, lanes::F4 scale, const Weights4& w) {
  return (y.y0 * w.w0 + y.y1 * w.w1 + y.y2 * w.w2 + y.y3 * w.w3) * scale;
}

// The same where a frame's taps reach into the next scale block: each tap scaled by its own block's
// scale before its weight, summed from zero, as the scalar spline does there; lanes in `split` take this
// sum, the others spline4's.
__attribute__((always_inline)) inline lanes::F4 spline4_split(const Taps4& y, const float* sc,
                                                              const int32_t* idx, lanes::F4 scale, I4 split,
                                                              const Weights4& w) {
  using lanes::F4;
  F4 scales[4];
  for (int n = 0; n < 4; ++n) {
    scales[n] = F4{sc[(idx[0] - 1 + n) >> 8], sc[(idx[1] - 1 + n) >> 8], sc[(idx[2] - 1 + n) >> 8],
                   sc[(idx[3] - 1 + n) >> 8]};
  }
  F4 sum = lanes::splat(0.0f);
  sum += y.y0 * scales[0] * w.w0;
  sum += y.y1 * scales[1] * w.w1;
  sum += y.y2 * scales[2] * w.w2;
  sum += y.y3 * scales[3] * w.w3;
  return lanes::select(split, sum, spline4(y, scale, w));
}

// Where four frames at positions p read: the first taps, their scale blocks, the lanes whose taps reach
// into the next block, and the weights, shared by every store and channel.
struct Read4 {
  int32_t idx[4], blocks[4];
  I4 split;
  bool any_split, one_block;
  Weights4 w;
  Read4(const D4& p, I4 iv, I4 split_lanes, bool any)
      : split(split_lanes),
        any_split(any),
        w(__builtin_convertvector(p - __builtin_convertvector(iv, D4), lanes::F4)) {
    // Whole parts and blocks in scalar registers, where the reads need them: the same truncation as iv's.
    for (int k = 0; k < 4; ++k) {
      idx[k] = static_cast<int32_t>(p[k]);
      blocks[k] = (idx[k] - 1) >> 8;
    }
    one_block = blocks[0] == blocks[3];
  }
};

inline I4 split_lanes(I4 iv) { return ((iv - 1) >> 8) != ((iv + 2) >> 8); }

// Whether the taps of frames from position `first` to `last` (>= first, both inside the data) may lie in
// more than one scale block; false when they surely share one.
inline bool may_cross_blocks(double first, double last) {
  return ((static_cast<int32_t>(first) - 1) >> 8) != ((static_cast<int32_t>(last) + 2) >> 8);
}

// One channel (data d, block scales sc) at the four frames of `r`; kMaySplit false where no lane splits.
template <bool kMaySplit>
__attribute__((always_inline)) inline lanes::F4 channel4(const Read4& r, const int16_t* d, const float* sc) {
  using lanes::F4;
  const F4 scale = r.one_block ? lanes::splat(sc[r.blocks[0]])
                               : F4{sc[r.blocks[0]], sc[r.blocks[1]], sc[r.blocks[2]], sc[r.blocks[3]]};
  const Taps4 y = taps4(d, r.idx);
  return kMaySplit && r.any_split ? spline4_split(y, sc, r.idx, scale, r.split, r.w) : spline4(y, scale, r.w);
}

// What stays fixed while groups of four frames run: the stores, the step, the limits the last frame of a
// group must stay below (inside every store, before the take's end or the loop's end), the loop's
// crossfade and the release.
struct GroupRun {
  const Source* sources;
  size_t count;
  double step;
  double below;     // last frame of a group < below
  double up_to;     // and <= up_to, unless the whole group lies in the crossfade
  double loop_end;  // positions at or past it wrap back by loop_length (looping only)
  double loop_length;
  double xf;  // the crossfade's length before loop_end, which starts at up_to (0: none)
  bool looping;
  bool releasing;
  float release_factor;
  float gain;  // velocity gain x fade
};

// Adds four frames at positions p (whole parts iv, `split` the lanes whose taps reach into the next scale
// block, none unless kSplit) of every store, times env x gain; in the crossfade (kFading) each blended
// with the frames one loop earlier.
template <size_t kCount, bool kFading, bool kSplit>
__attribute__((always_inline)) inline void render4(const GroupRun& g, const D4& p, I4 iv, I4 split,
                                                   lanes::F4 env, float* left, float* right,
                                                   lanes::F4& peak) {
  using lanes::F4;
  const Read4 now(p, iv, split, kSplit);
  F4 sum_l = lanes::splat(0.0f), sum_r = lanes::splat(0.0f);
  const size_t count = kCount == 0 ? g.count : kCount;
  const auto add = [&](const Source& src, F4 l, F4 r) {
    sum_l += l * src.gain;
    sum_r += r * src.gain;
  };
  if constexpr (kFading) {
    // One loop earlier, and the blend's weight. Built only here: outside a loop the loop length may be
    // anything a manifest gave, and a position that far off is no frame index.
    const D4 q = p - g.loop_length;
    const I4 iq = __builtin_convertvector(q, I4);
    const I4 split_q = split_lanes(iq);
    const Read4 earlier(q, iq, split_q, lanes::any_lane(split_q));
    const F4 t = __builtin_convertvector((p - g.up_to) / g.xf, F4);
    for (size_t s = 0; s < count; ++s) {
      const Source& src = g.sources[s];
      const F4 l = channel4<kSplit>(now, src.d0, src.s0);
      const F4 r = src.d1 != src.d0 ? channel4<kSplit>(now, src.d1, src.s1) : l;
      const F4 bl = channel4<true>(earlier, src.d0, src.s0);
      const F4 br = src.d1 != src.d0 ? channel4<true>(earlier, src.d1, src.s1) : bl;
      add(src, l * (1.0f - t) + bl * t, r * (1.0f - t) + br * t);
    }
  } else {
    for (size_t s = 0; s < count; ++s) {
      const Source& src = g.sources[s];
      const F4 l = channel4<kSplit>(now, src.d0, src.s0);
      add(src, l, src.d1 != src.d0 ? channel4<kSplit>(now, src.d1, src.s1) : l);
    }
  }
  const F4 amp = env * g.gain;
  const F4 out_l = sum_l * amp, out_r = sum_r * amp;
  lanes::store(left, lanes::load(left) + out_l);
  lanes::store(right, lanes::load(right) + out_r);
  const F4 a = lanes::abs(out_l);
  peak = peak < a ? a : peak;
}

// Renders groups of four frames from `pos` while they stay inside the limits, eight at a time before
// the crossfade; returns the frames done (a multiple of four), leaving the rest to the frame-by-frame path.
// Every lane does the scalar path's operations in its order, so the output is the same. `kCount`: the number
// of stores when known, 0 for any.
template <size_t kCount>
__attribute__((always_inline)) inline size_t run_groups(const GroupRun& g, double& pos, float& envelope,
                                                        float* left, float* right, size_t frames,
                                                        lanes::F4& peak) {
  using lanes::F4;
  double x = pos;
  float e = envelope;
  size_t j = 0;
  while (j + 4 <= frames) {
    const double p1 = x + g.step, p2 = p1 + g.step, p3 = p2 + g.step;
    // A group lies before the crossfade or wholly inside it, reading one loop earlier there too.
    const bool fading = !(p3 <= g.up_to);
    if (!(x >= 1.0 && p3 < g.below)) break;
    if (fading && !(g.xf > 0.0 && x > g.up_to && x - g.loop_length >= 1.0)) break;
    const D4 pa = {x, p1, p2, p3};
    const I4 ia = __builtin_convertvector(pa, I4);  // truncation: the floor of a positive position
    // Positions only grow within a group, so first and last frame tell when no lane can split.
    const bool may_split = may_cross_blocks(x, p3);
    const I4 split = may_split ? split_lanes(ia) : I4{};
    const bool any_split = may_split && lanes::any_lane(split);
    if (!fading && !any_split && j + 8 <= frames && !g.releasing) {
      // Below the limits the second half never wraps, so its positions simply go on.
      const double p4 = p3 + g.step, p5 = p4 + g.step, p6 = p5 + g.step, p7 = p6 + g.step;
      const D4 pb = {p4, p5, p6, p7};
      const I4 ib = __builtin_convertvector(pb, I4);
      if (p7 < g.below && p7 <= g.up_to && (!may_cross_blocks(p4, p7) || !lanes::any_lane(split_lanes(ib)))) {
        const F4 env = lanes::splat(e);
        render4<kCount, false, false>(g, pa, ia, split, env, left + j, right + j, peak);
        render4<kCount, false, false>(g, pb, ib, split, env, left + j + 4, right + j + 4, peak);
        x = p7 + g.step;
        if (g.looping) {
          while (x >= g.loop_end) x -= g.loop_length;
        }
        j += 8;
        continue;
      }
    }
    float env[4] = {e, e, e, e};
    float e_next = e;
    if (g.releasing) {
      for (float& v : env) v = e_next = e_next * g.release_factor;
      if (e_next < 1e-4f) break;  // the voice ends inside the group: frame by frame
    }
    const F4 envs{env[0], env[1], env[2], env[3]};
    if (fading) {
      render4<kCount, true, true>(g, pa, ia, split, envs, left + j, right + j, peak);
    } else if (any_split) {
      render4<kCount, false, true>(g, pa, ia, split, envs, left + j, right + j, peak);
    } else {
      render4<kCount, false, false>(g, pa, ia, split, envs, left + j, right + j, peak);
    }
    e = e_next;
    x = p3 + g.step;
    if (g.looping) {
      while (x >= g.loop_end) x -= g.loop_length;
    }
    j += 4;
  }
  pos = x;
  envelope = e;
  return j;
}

}  // namespace

// [SECTION] start, fade and release

void voice_fade(SampledVoice& voice, float sample_rate, float ms) {
  const float step = 1.0f / (sample_rate * ms * 0.001f);
  if (voice.fade_step <= 0.0f || step > voice.fade_step) voice.fade_step = step;
}

void voice_release(SampledVoice& voice, float sample_rate, float release_ms) {
  if (voice.releasing || kind_is_one_shot(voice.kind)) return;
  voice.releasing = true;
  voice.release_factor = std::exp(-6.9077554f / (sample_rate * std::max(release_ms, 1.0f) * 0.001f));
}

std::optional<size_t> voice_start(VoicePool& pool, std::span<const LoadedArticulation> articulations,
                                  const VoiceStart& req) {
  if (req.articulation >= articulations.size()) return std::nullopt;
  const LoadedArticulation& art = articulations[req.articulation];
  if (req.zone >= art.zones.size()) return std::nullopt;
  const LoadedZone& zone = art.zones[req.zone];
  const auto& layers = zone.layers;
  if (layers.empty()) return std::nullopt;

  const float v = std::clamp(req.velocity, 1.0f, 127.0f);
  const int byte = static_cast<int>(std::lround(v));
  size_t ia = 0;
  bool found = false;
  for (size_t i = 0; i < layers.size(); ++i) {
    if (byte >= layers[i].vel_lo && byte <= layers[i].vel_hi) {
      ia = i;
      found = true;
      break;
    }
  }
  if (!found) ia = byte >= layers.front().vel_lo ? layers.size() - 1 : 0;

  float x = 0.0f;
  size_t ib = ia;
  const float up = static_cast<float>(layers[ia].vel_hi) + 0.5f - 6.0f;
  const float down = static_cast<float>(layers[ia].vel_lo) - 0.5f + 6.0f;
  if (ia + 1 < layers.size() && v > up) {
    x = std::clamp((v - up) / 12.0f, 0.0f, 1.0f);
    ib = ia + 1;
  } else if (ia > 0 && v < down) {
    x = std::clamp((down - v) / 12.0f, 0.0f, 1.0f);
    ib = ia - 1;
  }

  const uint16_t rr_a = round_robin(pool, layers[ia]);
  const uint16_t rr_b = x > 0.0f ? round_robin(pool, layers[ib]) : 0;
  const LoadedSample& take = layers[ia].takes[rr_a];
  const double rate = std::pow(2.0, (static_cast<double>(req.cents) / 100.0 + req.note - zone.root) / 12.0) *
                      take.pitch_ratio;

  auto& voices = pool.voices;
  size_t slot = kSampledVoices;
  for (size_t i = 0; i < kSampledVoices; ++i) {
    if (!voices[i].active) {
      slot = i;
      break;
    }
  }
  if (slot == kSampledVoices) {
    slot = 0;
    for (size_t i = 1; i < kSampledVoices; ++i) {
      if (steal_before(voices[i], i, voices[slot], slot)) slot = i;
    }
  }
  const uint64_t serial = ++pool.serial_counter;

  // Idle voices, the one being taken among them: 60 sounding leave four, 61 only three.
  size_t idle = 0;
  for (size_t i = 0; i < kSampledVoices; ++i) {
    if (!voices[i].active) ++idle;
  }
  if (idle < 4) {
    size_t pick = kSampledVoices;
    for (size_t i = 0; i < kSampledVoices; ++i) {
      if (i == slot || !voices[i].active || voices[i].fade_step > 0.0f) continue;
      if (pick == kSampledVoices || steal_before(voices[i], i, voices[pick], pick)) pick = i;
    }
    if (pick != kSampledVoices) {
      voice_fade(voices[pick], pool.sample_rate, 5.0f);
      voices[pick].held = false;
    }
  }

  SampledVoice& vo = voices[slot];
  vo = SampledVoice{};
  vo.gain_a = x > 0.0f ? std::sqrt(1.0f - x) : 1.0f;
  vo.gain_b = x > 0.0f ? std::sqrt(x) : 0.0f;
  vo.position = take.start_frame +
                std::min(static_cast<double>(pool.sample_rate) * std::max(req.offset_ms, 0.0f) * 0.001,
                         (take.end_frame - take.start_frame) / 2.0);
  vo.rate = vo.target_rate = rate;
  vo.rate_step = 1.0;
  vo.serial = serial;
  vo.layer_a = static_cast<uint32_t>(ia);
  vo.layer_b = static_cast<uint32_t>(ib);
  vo.rr_a = rr_a;
  vo.rr_b = rr_b;
  vo.velocity_gain = req.velocity_gain;
  const float attack = std::max(req.attack_ms, 0.0f) * 0.001f * pool.sample_rate;
  if (attack >= 1.0f) {
    vo.envelope = 0.0f;
    vo.attack_step = 1.0f / attack;
  }
  vo.delay = req.delay;
  vo.articulation = static_cast<uint32_t>(req.articulation);
  vo.zone = static_cast<uint32_t>(req.zone);
  vo.layer_count = x > 0.0f ? 2 : 1;
  vo.note = req.note;
  vo.key = req.key;
  vo.string = req.string;
  vo.kind = art.kind;
  vo.active = true;
  vo.held = true;
  return slot;
}

// [SECTION] the voice render

namespace {

__attribute__((always_inline)) inline void render_voice(VoicePool& pool, size_t index,
                                                        std::span<const LoadedArticulation> arts, float g0,
                                                        float g1, float* left, float* right, size_t frames) {
  SampledVoice& v = pool.voices[index];
  const LoadedSample* takes[2] = {nullptr, nullptr};
  if (v.articulation < arts.size() && v.zone < arts[v.articulation].zones.size() && v.layer_count > 0) {
    const LoadedZone& z = arts[v.articulation].zones[v.zone];
    if (v.layer_a < z.layers.size() && v.rr_a < z.layers[v.layer_a].takes.size())
      takes[0] = &z.layers[v.layer_a].takes[v.rr_a];
    if (v.layer_count == 2 && v.layer_b < z.layers.size() && v.rr_b < z.layers[v.layer_b].takes.size())
      takes[1] = &z.layers[v.layer_b].takes[v.rr_b];
  }
  if (takes[0] == nullptr) {
    v.active = false;
    v.level = 0.0f;
    return;
  }
  const LoadedSample& a = *takes[0];
  const bool looping = !kind_is_one_shot(v.kind) && a.looped;
  const double l0 = a.loop_start, l1 = a.loop_end, d = l1 - l0;
  // The crossfade's partner lies before the loop start: never before the file's first frame, where a
  // loop from frame 0 (a single cycle, a whole sample) would fade into silence on every pass.
  const double xf = std::min({0.25 * d, 512.0, l0});
  const double xf_start = l1 - xf;
  const double end = a.end_frame - 1.0;
  // The stores this voice reads, each with its combined gain; a gain of exactly 0 is not read.
  Source sources[4];
  size_t source_count = 0;
  const float gains[2] = {g0, g1};
  const float weights[2] = {v.gain_a * a.take_gain, takes[1] ? v.gain_b * takes[1]->take_gain : 0.0f};
  for (int k = 0; k < 2; ++k) {
    if (takes[k] == nullptr) continue;
    for (int o = 0; o < 2; ++o) {
      const float g = gains[o] * weights[k];
      const Pcm* pcm = takes[k]->pcm[o].get();
      if (pcm == nullptr || g == 0.0f || pcm->channels == 0) continue;
      const bool two = pcm->channels > 1;
      sources[source_count++] = {pcm,
                                 g,
                                 pcm->samples.data(),
                                 pcm->samples.data() + (two ? pcm->frames : 0),
                                 pcm->scales.data(),
                                 pcm->scales.data() + (two ? pcm->blocks : 0)};
    }
  }
  // Below this position every store holds frames i - 1 .. i + 2.
  double safe_end = 0.0;
  for (size_t k = 0; k < source_count; ++k) {
    const double e = static_cast<double>(sources[k].pcm->frames) - 3.0;
    safe_end = k == 0 ? e : std::min(safe_end, e);
  }

  size_t j = 0;
  if (v.delay > 0) {
    const uint32_t skip = static_cast<uint32_t>(std::min<size_t>(v.delay, frames));
    v.delay -= skip;
    j = skip;
  }
  // The voice's state in locals for the loop: the output stores cannot alias them.
  double pos = v.position;
  double rate = v.rate, rate_step = v.rate_step;
  const double target_rate = v.target_rate;
  float envelope = v.envelope, attack_step = v.attack_step, fade_level = v.fade_level;
  const float fade_step = v.fade_step, release_factor = v.release_factor, velocity_gain = v.velocity_gain;
  const bool releasing = v.releasing;
  const double bend = pool.bend_ratio;
  float peak = 0.0f;
  lanes::F4 group_peak = lanes::splat(0.0f);
  bool ended = false;
  for (; j < frames; ++j) {
    // Four frames at once while nothing but the read position and a release change from frame to frame.
    if (rate_step == 1.0 && attack_step == 0.0f && fade_step == 0.0f && j + 4 <= frames &&
        bend * rate >= 0.0) {
      const GroupRun run{sources,
                         source_count,
                         bend * rate,
                         std::min({safe_end, looping ? l1 : end, 2147483000.0}),
                         looping ? xf_start : std::numeric_limits<double>::infinity(),
                         l1,
                         d,
                         looping ? xf : 0.0,
                         looping && d > 0.0,
                         releasing,
                         release_factor,
                         velocity_gain * fade_level};
      // One store (one layer, one output) is the common case: its pointers stay in registers.
      j += source_count == 1 ? run_groups<1>(run, pos, envelope, left + j, right + j, frames - j, group_peak)
                             : run_groups<0>(run, pos, envelope, left + j, right + j, frames - j, group_peak);
    }
    if (j >= frames) break;
    if (!looping && pos >= end) {
      ended = true;
      break;
    }
    float sum_l = 0.0f, sum_r = 0.0f;
    // Not at or past the loop's end (a start beyond it): the blend's weight would leave [0, 1].
    const bool in_crossfade = looping && pos > xf_start && pos < l1 && xf > 0.0;
    const bool inside = pos >= 1.0 && pos < safe_end;
    const auto i = static_cast<int64_t>(inside ? pos : 0.0);
    const Weights w(static_cast<float>(pos - static_cast<double>(i)));
    for (size_t k = 0; k < source_count; ++k) {
      const Source& src = sources[k];
      const Pcm& pcm = *src.pcm;
      float sl, sr;
      if (inside) {
        sl = spline(src.d0, src.s0, i, w);
        sr = src.d1 == src.d0 ? sl : spline(src.d1, src.s1, i, w);
      } else {
        read_frame(pcm, pos, sl, sr);
      }
      if (in_crossfade) {
        const float t2 = static_cast<float>((pos - xf_start) / xf);
        float bl, br;
        read_frame(pcm, pos - d, bl, br);
        sl = sl * (1.0f - t2) + bl * t2;
        sr = sr * (1.0f - t2) + br * t2;
      }
      sum_l += sl * sources[k].gain;
      sum_r += sr * sources[k].gain;
    }
    if (attack_step > 0.0f) {
      envelope += attack_step;
      if (envelope >= 1.0f) {
        envelope = 1.0f;
        attack_step = 0.0f;
      }
    }
    if (releasing) envelope *= release_factor;
    if (fade_step > 0.0f) {
      fade_level -= fade_step;
      if (fade_level <= 0.0f) {
        ended = true;
        break;
      }
    }
    const float amp = velocity_gain * envelope * fade_level;
    left[j] += sum_l * amp;
    right[j] += sum_r * amp;
    pos += bend * rate;
    // A rate above the loop length would step past more than one loop per frame.
    if (looping && d > 0.0) {
      while (pos >= l1) pos -= d;
    }
    if (rate_step != 1.0) {
      rate *= rate_step;
      if ((rate_step > 1.0 && rate >= target_rate) || (rate_step < 1.0 && rate <= target_rate)) {
        rate = target_rate;
        rate_step = 1.0;
      }
    }
    peak = std::max(peak, std::fabs(sum_l * amp));
    if (releasing && envelope < 1e-4f) {
      ended = true;
      break;
    }
  }
  peak = std::max(peak,
                  std::max(std::max(group_peak[0], group_peak[1]), std::max(group_peak[2], group_peak[3])));
  v.rate = rate;
  v.rate_step = rate_step;
  v.envelope = envelope;
  v.attack_step = attack_step;
  v.fade_level = fade_level;
  v.position = pos;
  if (ended) {
    v.active = false;
    v.level = 0.0f;
  } else {
    v.level = 0.7f * v.level + 0.3f * peak;
  }
}

#if VQ_DISPATCH_X86
VQ_TARGET_AVX2 void render_voice_avx2(VoicePool& pool, size_t index, std::span<const LoadedArticulation> arts,
                                      float g0, float g1, float* left, float* right, size_t frames) {
  render_voice(pool, index, arts, g0, g1, left, right, frames);
}
#endif

}  // namespace

void voice_render(VoicePool& pool, size_t index, std::span<const LoadedArticulation> arts, float g0, float g1,
                  float* left, float* right, size_t frames) {
#if VQ_DISPATCH_X86
  if (use_avx2()) {
    render_voice_avx2(pool, index, arts, g0, g1, left, right, frames);
    return;
  }
#endif
  render_voice(pool, index, arts, g0, g1, left, right, frames);
}

}  // namespace vq
