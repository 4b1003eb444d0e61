// The vocoder's carrier synth: note sources, voice allocation, the pitch follower and the oscillators.
#include "engine/dsp/vocal/carrier.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr uint64_t kFollow = 0, kChord = 1, kMidi = 2, kHarmony = 3;
constexpr uint8_t kNoNote = 255;

bool usable_scale(const std::array<uint8_t, 12>& mask) {
  int count = 0;
  for (uint8_t m : mask) count += m != 0;
  return count >= 5 && count <= 8;
}

// The k-th scale note above a (walking up one semitone at a time); the mask is not empty.
int32_t scale_step(int32_t a, int k, const std::array<uint8_t, 12>& mask) {
  int32_t n = a;
  for (int found = 0; found < k;) {
    ++n;
    if (mask[static_cast<size_t>(mod12(n))] != 0) ++found;
  }
  return n;
}

// The scale note nearest to `p` among centre - 6 .. centre + 6; ties go to the lower one. `fallback`
// when no candidate is in the scale.
int32_t nearest_scale_note(float p, int32_t centre, const std::array<uint8_t, 12>& mask, int32_t fallback) {
  int32_t best = fallback;
  float best_distance = INFINITY;
  for (int64_t c = int64_t{centre} - 6; c <= int64_t{centre} + 6; ++c) {
    if (mask[static_cast<size_t>(mod12(c))] == 0) continue;
    const float d = std::fabs(static_cast<float>(c) - p);
    if (d < best_distance - 1e-4f) {
      best_distance = d;
      best = static_cast<int32_t>(c);
    }
  }
  return best;
}

bool chord_has_class(const CarrierChord& c, int32_t pc) {
  for (uint32_t i = 0; i < c.count; ++i) {
    if (mod12(c.notes[i]) == pc) return true;
  }
  return false;
}

// The oscillators of the voices in lanes (lane i is voice i): eight lanes, or four while voices 4..7 are
// silent. Lane vectors pass by value only between these always-inlined helpers, so the calling
// convention of 32-byte vectors without AVX never applies.
#pragma GCC diagnostic ignored "-Wpsabi"
#define VQ_CARRIER_INLINE __attribute__((always_inline)) inline

template <int W>
using Lanes = typename lanes::Wide<W>::F;
template <int W>
using Mask = typename lanes::Wide<W>::I;

template <int W>
VQ_CARRIER_INLINE Lanes<W> lane_select(const Mask<W>& mask, const Lanes<W>& a, const Lanes<W>& b) {
  return reinterpret_cast<Lanes<W>>((reinterpret_cast<Mask<W>>(a) & mask) |
                                    (reinterpret_cast<Mask<W>>(b) & ~mask));
}

using lanes::any_lane;

// 2t - 1 less the polyBLEP residual near the wrap (u = t / d on the way in, (t - 1) / d on the way out).
// The residual is worked out only when a lane is that near the wrap, which is rare; a silent lane, held
// still by an increment of 0, never is.
template <int W>
VQ_CARRIER_INLINE Lanes<W> saw(const Lanes<W>& t, const Lanes<W>& d) {
  const Lanes<W> ramp = 2.0f * t - 1.0f;
  const Mask<W> rising = t < d;
  const Mask<W> falling = t > 1.0f - d;
  if (!any_lane(rising | falling)) return ramp;
  const Lanes<W> u_in = t / d;
  const Lanes<W> u_out = (t - 1.0f) / d;
  const Lanes<W> in = 2.0f * u_in - u_in * u_in - 1.0f;
  const Lanes<W> out = u_out * u_out + 2.0f * u_out + 1.0f;
  return ramp - lane_select<W>(rising, in, lane_select<W>(falling, out, Lanes<W>{}));
}

template <int W>
VQ_CARRIER_INLINE Lanes<W> wrap_up(const Lanes<W>& t) {
  return lane_select<W>(t >= 1.0f, t - 1.0f, t);
}

// W frames of W voices turned into W voices of W frames.
VQ_CARRIER_INLINE void transpose(lanes::F8 (&r)[8]) { lanes::transpose8(r); }
VQ_CARRIER_INLINE void transpose(lanes::F4 (&r)[4]) {
  const lanes::F4 a0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
  const lanes::F4 a1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
  const lanes::F4 a2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
  const lanes::F4 a3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
  r[0] = __builtin_shufflevector(a0, a2, 0, 1, 4, 5);
  r[1] = __builtin_shufflevector(a0, a2, 2, 3, 6, 7);
  r[2] = __builtin_shufflevector(a1, a3, 0, 1, 4, 5);
  r[3] = __builtin_shufflevector(a1, a3, 2, 3, 6, 7);
}

// N: the oscillators per voice when known to the build (their loops then unroll and the phases stay in
// registers), 0 for the count the control step set.
template <uint64_t Wave, int W, uint32_t N = 0>
VQ_CARRIER_INLINE void voices_block(Vocoder& v, float* out, size_t count) {
  using F = Lanes<W>;
  const uint32_t n = N != 0 ? N : std::min<uint32_t>(v.unison, 5);
  F phase[5], inc[5], level;
  for (int i = 0; i < W; ++i) {
    const CarrierVoice& c = v.voices[static_cast<size_t>(i)];
    level[i] = c.level;
    for (uint32_t k = 0; k < 5; ++k) {
      phase[k][i] = c.phases[k];
      inc[k][i] = c.increments[k];
    }
  }
  // A silent voice neither sounds nor moves its phases: it steps by 0 (and stays inside 0 .. 1, so never
  // near the wrap) and its level of 0 adds +-0 to the sum.
  const Mask<W> sounding = level != 0.0f;
  for (uint32_t k = 0; k < 5; ++k) inc[k] = lane_select<W>(sounding, inc[k], F{});
  // A saw none of whose lanes comes near the wrap in this call needs neither the residual nor the wrap:
  // its phase starts a step or more above 0 and, grown by count + 1 steps with room for rounding, stays
  // below 1 - d, so every test below would find it far from the wrap. A held chord's oscillators mostly
  // are.
  bool clear[5] = {};
  if constexpr (Wave == 0) {
    const float steps = static_cast<float>(count + 1) * 1.001f;
    for (uint32_t k = 0; k < n; ++k) {
      const Mask<W> far = (phase[k] >= inc[k]) & (phase[k] + inc[k] * steps + 1e-6f < 1.0f - inc[k]);
      clear[k] = !any_lane(~far);
    }
  }
  bool all_clear = true;
  for (uint32_t k = 0; k < n; ++k) all_clear = all_clear && clear[k];
  const float scale = v.normaliser;
  for (size_t from = 0; from < count; from += W) {
    const size_t run = std::min<size_t>(W, count - from);
    F weighted[W];
    for (size_t j = 0; j < run; ++j) {
      F s = {};
      for (uint32_t k = 0; k < n; ++k) {
        const F t = phase[k];
        const F d = inc[k];
        if (all_clear || clear[k]) {
          s += 2.0f * t - 1.0f;
          phase[k] = t + d;
          continue;
        }
        if constexpr (Wave == 1) {
          s += (saw<W>(t, d) - saw<W>(wrap_up<W>(t + 0.5f), d)) * 0.5f;
        } else if constexpr (Wave == 2) {
          s += (saw<W>(t, d) - saw<W>(wrap_up<W>(t + 0.1f), d)) * 0.85f;
        } else {
          s += saw<W>(t, d);
        }
        phase[k] = wrap_up<W>(t + d);
      }
      weighted[j] = level * s;
    }
    for (size_t j = run; j < static_cast<size_t>(W); ++j) weighted[j] = F{};
    // Voice by voice, in order, as one voice after another would add up (a silent voice adds +0);
    // W frames at a time.
    transpose(weighted);
    F sum = F{} + weighted[0];
    for (int i = 1; i < W; ++i) sum += weighted[i];
    const F y = sum * scale * 0.4f;
    for (size_t j = 0; j < run; ++j) out[from + j] = y[j];
  }
  for (int i = 0; i < W; ++i) {
    CarrierVoice& c = v.voices[static_cast<size_t>(i)];
    for (uint32_t k = 0; k < n; ++k) c.phases[k] = phase[k][i];
  }
}

template <int W>
VQ_CARRIER_INLINE void synth_block_wide(Vocoder& v, float* out, size_t count) {
  switch (v.settings.wave) {
    case 1:
      voices_block<1, W>(v, out, count);
      break;
    case 2:
      voices_block<2, W>(v, out, count);
      break;
    default:
      // The super wave's five saws, or one or three.
      if (v.unison == 5) {
        voices_block<0, W, 5>(v, out, count);
      } else {
        voices_block<0, W>(v, out, count);
      }
      break;
  }
}

VQ_CARRIER_INLINE void synth_block(Vocoder& v, float* out, size_t count) {
  bool upper = false;
  for (size_t i = 4; i < v.voices.size(); ++i) upper = upper || v.voices[i].level != 0.0f;
  if (upper) {
    synth_block_wide<8>(v, out, count);
  } else {
    synth_block_wide<4>(v, out, count);
  }
}

void synth_block_generic(Vocoder& v, float* out, size_t count) { synth_block(v, out, count); }

#if VQ_DISPATCH_X86
// Without fused multiply-adds, so both builds give the same samples.
VQ_TARGET_AVX2 void synth_block_avx2(Vocoder& v, float* out, size_t count) { synth_block(v, out, count); }
#endif

#undef VQ_CARRIER_INLINE

}  // namespace

CarrierChord carrier_chord(int32_t a, uint64_t shape, const std::array<uint8_t, 12>& mask) {
  CarrierChord c;
  const bool scale = usable_scale(mask);
  auto set = [&c](std::initializer_list<int32_t> notes) {
    c.count = 0;
    for (int32_t n : notes) c.notes[c.count++] = n;
  };
  switch (shape) {
    case 1:
      set({a, a + 12});
      break;
    case 2:
      set({a, a + 7, a + 12});
      break;
    case 3:
      if (scale) {
        set({a, scale_step(a, 2, mask), scale_step(a, 4, mask)});
      } else {
        set({a, a + 4, a + 7});
      }
      break;
    case 4:
      if (scale) {
        set({a, scale_step(a, 2, mask), scale_step(a, 4, mask), scale_step(a, 6, mask)});
      } else {
        set({a, a + 4, a + 7, a + 11});
      }
      break;
    case 5:
      if (scale) {
        set({a, scale_step(a, 4, mask), scale_step(a, 2, mask) + 12});
      } else {
        set({a, a + 7, a + 16});
      }
      break;
    default:
      set({a});
      break;
  }
  return c;
}

void carrier_event(Vocoder& v, const BlockEvent& e) {
  const uint8_t kind = e.status & 0xF0;
  const uint8_t key = e.data1 & 0x7F;
  if (kind == 0x90 && e.data2 > 0) {
    ++v.note_on_counter;
    CarrierVoice* pick = nullptr;
    for (CarrierVoice& c : v.voices) {
      if (c.midi_note == key) {
        pick = &c;
        break;
      }
    }
    if (pick == nullptr) {
      for (CarrierVoice& c : v.voices) {
        if (c.midi_note == kNoNote && c.level < 0.001f) {
          pick = &c;
          break;
        }
      }
    }
    if (pick == nullptr) {
      for (CarrierVoice& c : v.voices) {
        if (c.midi_note == kNoNote) {
          pick = &c;
          break;
        }
      }
    }
    if (pick == nullptr) {
      pick = &v.voices[0];
      for (CarrierVoice& c : v.voices) {
        if (c.start_stamp < pick->start_stamp) pick = &c;
      }
    }
    pick->midi_note = key;
    pick->start_stamp = v.note_on_counter;
    pick->target_pitch = key;
    if (pick->level < 0.001f) pick->pitch = key;
    pick->gate = 0.5f + 0.5f * static_cast<float>(e.data2 & 0x7F) / 127.0f;
  } else if (kind == 0x80 || kind == 0x90) {
    for (CarrierVoice& c : v.voices) {
      if (c.midi_note == key) {
        c.midi_note = kNoNote;
        c.gate = 0.0f;
      }
    }
  } else if (kind == 0xB0 && (e.data1 == 120 || e.data1 == 123)) {
    for (CarrierVoice& c : v.voices) {
      c.midi_note = kNoNote;
      c.gate = 0.0f;
    }
  }
}

namespace {

// carrier_chord's chord, built again only when the root, the shape or the scale moved.
const CarrierChord& memo_chord(CarrierChordMemo& m, int32_t root, uint64_t shape,
                               const std::array<uint8_t, 12>& mask) {
  if (!m.known || m.root != root || m.shape != shape || m.mask != mask) {
    m.chord = carrier_chord(root, shape, mask);
    m.root = root;
    m.shape = shape;
    m.mask = mask;
    m.known = true;
  }
  return m.chord;
}

// The control step's coefficients (at the control rate) and unison ratios, worked out again only when a
// setting they come from moved; new ratios make every voice work out its increments again.
const CarrierRates& carrier_rates(Vocoder& v, bool midi) {
  const VocoderSettings& s = v.settings;
  CarrierRates& r = v.carrier_rates;
  if (r.known && r.sample_rate == v.sample_rate && r.glide_ms == s.glide_ms && r.detune == s.detune &&
      r.wave == s.wave && r.midi == midi) {
    return r;
  }
  r.known = true;
  r.sample_rate = v.sample_rate;
  r.glide_ms = s.glide_ms;
  r.detune = s.detune;
  r.wave = s.wave;
  r.midi = midi;
  const float rate_c = v.sample_rate / 16.0f;
  r.glide = std::exp(-1.0f / (std::max(s.glide_ms, 0.01f) * 0.001f * rate_c));
  r.attack = std::exp(-1.0f / (0.004f * rate_c));
  r.release = std::exp(-1.0f / ((midi ? 0.03f : 0.12f) * rate_c));
  const uint32_t n = s.wave == 3 ? 5 : (s.detune > 0.01f ? 3 : 1);
  r.unison = n;
  const float spread = s.wave == 3 ? 44.0f * s.detune + 6.0f : 22.0f * s.detune;
  r.ratio = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  if (n > 1) {
    for (uint32_t k = 0; k < n; ++k) {
      const float pos = static_cast<float>(k) / static_cast<float>(n - 1) - 0.5f;
      r.ratio[k] = std::exp2(pos * 2.0f * spread / 1200.0f);
    }
  }
  for (CarrierVoice& c : v.voices) c.increments_for = __builtin_nanf("");
  return r;
}

}  // namespace

CarrierControl carrier_control_step(Vocoder& v) {
  const VocoderSettings& s = v.settings;
  const bool midi = s.notes == kMidi;
  v.time += 16;

  // Midi mode sounds a voice 12 x octave above its pitch; the other modes build the octave into the
  // pitch. Across a change between them the sounding voices stay where they are, and the voices the
  // earlier mode gated are let go on entering midi mode: they hold no key, so no note-off would close them.
  if (midi != (v.carrier_midi != 0)) {
    const float o = 12.0f * static_cast<float>(s.octave);
    for (CarrierVoice& c : v.voices) {
      const bool let_go = midi && c.midi_note == kNoNote;
      if (let_go) c.gate = 0.0f;
      if (c.level == 0.0f) continue;
      if (midi) {
        c.pitch -= o;
        if (let_go) c.target_pitch = c.pitch;
      } else {
        c.pitch += o;
        c.target_pitch += o;
      }
    }
    v.carrier_midi = midi ? 1 : 0;
  }

  if (!midi) {
    int32_t root = v.followed_note;
    float offset = 0.0f;
    bool sounding = v.voiced != 0;
    if (s.notes == kFollow) {
      offset = v.follow_offset;
    } else if (s.notes == kChord) {
      // The stored root is not range-limited; keep the chord arithmetic far from integer overflow.
      root = std::clamp(s.root, -256, 256);
      if (s.chord >= 3 && s.chord <= 5) {
        root = nearest_scale_note(static_cast<float>(root), root, s.scale_mask, root);
      }
      sounding = true;
    }
    const CarrierChord& chord = memo_chord(v.carrier_chord_memo, root, s.chord, s.scale_mask);
    const float shift = offset + 12.0f * static_cast<float>(s.octave);
    for (uint32_t i = 0; i < v.voices.size(); ++i) {
      CarrierVoice& c = v.voices[i];
      if (sounding && i < chord.count) {
        c.target_pitch = static_cast<float>(chord.notes[i]) + shift;
        if (c.level < 0.001f && c.gate == 0.0f) c.pitch = c.target_pitch;
        c.gate = 1.0f;
      } else {
        c.gate = 0.0f;
      }
      c.midi_note = kNoNote;
    }
  }

  const CarrierRates& k = carrier_rates(v, midi);
  const uint32_t n = k.unison;
  v.unison = n;
  const float o = midi ? 12.0f * static_cast<float>(s.octave) : 0.0f;
  const float inv_rate = 1.0f / v.sample_rate;

  CarrierControl out;
  float lowest = INFINITY;
  float sum_sq = 0.0f;
  float loudest = 0.0f;
  for (CarrierVoice& c : v.voices) {
    const float e = c.gate > c.level ? k.attack : k.release;
    c.level += (c.gate - c.level) * (1.0f - e);
    if (c.gate == 0.0f && c.level < 1e-5f) {
      c.level = 0.0f;
      continue;
    }
    c.pitch = midi ? c.target_pitch : c.pitch + (c.target_pitch - c.pitch) * (1.0f - k.glide);
    // A settled glide keeps its increments.
    const float at = c.pitch + o;
    if (!(at == c.increments_for)) {
      const float f = 440.0f * std::exp2((at - 69.0f) / 12.0f);
      for (uint32_t q = 0; q < n; ++q) c.increments[q] = std::min(0.45f, f * k.ratio[q] * inv_rate);
      c.increments_for = at;
    }
    if (c.gate > 0.0f) {
      out.gated_classes |= 1u << mod12(round_saturate<int32_t>(c.target_pitch + o));
      lowest = std::min(lowest, c.pitch + o);
    }
    sum_sq += c.level * c.level;
    loudest = std::max(loudest, c.level);
  }
  v.normaliser += (1.0f / std::sqrt(static_cast<float>(n) * std::max(sum_sq, 1.0f)) - v.normaliser) * 0.05f;
  v.activity = std::clamp(loudest, 0.0f, 1.0f);
  out.lowest_pitch = out.gated_classes != 0 ? lowest : 0.0f;
  return out;
}

void carrier_follow_pitch(Vocoder& v) {
  const PitchTracker& tr = v.tracker;
  if (!(tr.voiced && tr.period > 0.0f)) {
    v.sung_pitch = 0.0f;
    return;
  }
  const VocoderSettings& s = v.settings;
  const float p = 69.0f + 12.0f * std::log2(tr.decimated_rate / tr.period / 440.0f);
  if (!std::isfinite(p)) {
    v.sung_pitch = 0.0f;
    return;
  }
  v.sung_pitch = p;
  const int32_t centre = round_saturate<int32_t>(p);
  const int32_t t = nearest_scale_note(p, centre, s.scale_mask, centre);

  uint64_t held = 0;
  if (static_cast<float>(t) == v.last_snapped) {
    held = v.time - v.note_start;
  } else {
    v.last_snapped = static_cast<float>(t);
    v.note_start = v.time;
  }
  const float to_ms = 1000.0f / v.sample_rate;
  const float held_ms = static_cast<float>(held) * to_ms;
  const float since_ms = static_cast<float>(v.time - v.last_change) * to_ms;

  if (s.notes == kHarmony) {
    v.follow_offset = 0.0f;
    const int32_t pc = mod12(t);
    if (v.voiced != 0) {
      const CarrierChord now = carrier_chord(v.followed_note, 3, s.scale_mask);
      if (chord_has_class(now, pc)) return;
      if (held_ms < 140.0f || since_ms < 450.0f) return;
    }
    int32_t candidates[12];
    int count = 0;
    for (int j = 0; j < 12; ++j) {
      const int32_t c = mod12(int64_t{static_cast<int64_t>(s.key)} + j);
      if (s.scale_mask[static_cast<size_t>(c)] != 0) candidates[count++] = c;
    }
    int32_t r = pc;
    if (count >= 5 && count <= 8) {
      static constexpr float kWeight[8] = {1.0f, 0.5f, 0.55f, 0.8f, 0.8f, 0.7f, 0.5f, 0.4f};
      const CarrierChord old = carrier_chord(v.followed_note, 3, s.scale_mask);
      float best = -INFINITY;
      for (int degree = 0; degree < count; ++degree) {
        const CarrierChord tri = carrier_chord(candidates[degree], 3, s.scale_mask);
        if (!chord_has_class(tri, pc)) continue;
        float rating = tri.notes[2] - tri.notes[0] == 6 ? 0.1f : kWeight[std::min(degree, 7)];
        if (v.voiced != 0) {
          for (uint32_t i = 0; i < tri.count; ++i) {
            if (chord_has_class(old, mod12(tri.notes[i]))) rating += 0.05f;
          }
        }
        if (rating > best) {
          best = rating;
          r = candidates[degree];
        }
      }
    }
    const int64_t home = s.root;
    int64_t x = mod12(int64_t{r} - home) + home;
    if (x > home + 6) x -= 12;
    v.followed_note = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
    v.voiced = 1;
    v.last_change = v.time;
    return;
  }

  const int64_t jump = std::llabs(int64_t{t} - v.followed_note);
  const float need_ms = jump >= 9 ? 120.0f : 45.0f;
  const float followed = static_cast<float>(v.followed_note);
  if (v.voiced == 0 || (t != v.followed_note && held_ms >= need_ms &&
                        std::fabs(p - followed) > std::fabs(p - static_cast<float>(t)) + 0.2f)) {
    v.followed_note = t;
    v.voiced = 1;
    v.last_change = v.time;
  }
  v.follow_offset = (1.0f - s.snap) * (p - static_cast<float>(v.followed_note));
}

void carrier_synth_block(Vocoder& v, float* out, size_t count) {
#if VQ_DISPATCH_X86
  if (use_avx2()) {
    synth_block_avx2(v, out, count);
    return;
  }
#endif
  synth_block_generic(v, out, count);
}

}  // namespace vq
