// The basic 16-voice synth.
#include "engine/dsp/instruments/basic_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/common/levels.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

// Plays note events through a pool of voices, each an oscillator, an envelope and a low-pass,
// summed equally into both channels. process splits the block at each event, renders up to it and
// then applies it, so a change starts at its own sample. While cutoff or Q glides, render splits
// the span further and design_lowpass hands each new design to all voices. apply_params turns the
// bound row into per-sample increments and factors for the current rate, so it has to follow a
// rate change.
constexpr std::array<std::string_view, 8> kRows = {
    "wave", "attack_ms", "decay_ms", "sustain", "release_ms", "cutoff", "resonance", "gain_db",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

// Rounds off a jump at phase 0 over one step on each side. At t = 0 it gives -1, which lifts the
// saw from -1 to 0, the middle of its jump; at t = dt it has faded to 0.
inline float blep(float t, float dt) {
  if (t < dt) {
    const float u = t / dt;
    return 2.0f * u - u * u - 1.0f;
  }
  if (t > 1.0f - dt) {
    const float u = (t - 1.0f) / dt;
    return u * u + 2.0f * u + 1.0f;
  }
  return 0.0f;
}

// sin(2 pi x) for x in [0, 1], to about 1e-7: sin(2 pi x) = -sin(2 pi (x - 0.5)) and a series on
// [-pi, pi]. Sixteen voices call it every sample, where the library sine is the largest cost.
inline float sine_turn(float x) {
  const float y = 2.0f * std::numbers::pi_v<float> * (x - 0.5f);
  const float y2 = y * y;
  // The series is summed from its highest term with all signs flipped, which undoes the half-turn
  // shift: x = 0.25 gives y = -pi/2 and a result of +1.
  float p = y2 * (-1.0f / 355687428096000.0f) + 1.0f / 1307674368000.0f;  // -1/17!, 1/15!
  p = p * y2 - 1.0f / 6227020800.0f;
  p = p * y2 + 1.0f / 39916800.0f;
  p = p * y2 - 1.0f / 362880.0f;
  p = p * y2 + 1.0f / 5040.0f;
  p = p * y2 - 1.0f / 120.0f;
  p = p * y2 + 1.0f / 6.0f;
  p = p * y2 - 1.0f;
  return p * y;  // -sin(y)
}

// The order matches the wave numbers 0 to 3 that render_voices switches on.
enum class Wave { Saw, Square, Sine, Triangle };

template <Wave W>
inline float oscillator(float ph, float dt) {
  if constexpr (W == Wave::Saw) {
    return 2.0f * ph - 1.0f - blep(ph, dt);
  } else if constexpr (W == Wave::Square) {
    // The square also jumps at half a turn; t2 moves that edge to phase 0 so the same correction
    // fits it, with the opposite sign.
    float t2 = ph + 0.5f;
    if (t2 >= 1.0f) t2 -= 1.0f;
    return (ph < 0.5f ? 1.0f : -1.0f) + blep(ph, dt) - blep(t2, dt);
  } else if constexpr (W == Wave::Sine) {
    return sine_turn(ph);
  } else {
    // Runs from 1 at phase 0 down to -1 at 0.5 and back; it has no jump, so it needs no edge
    // correction.
    return 4.0f * std::fabs(ph - 0.5f) - 1.0f;
  }
}

// The glide's time constant and how often the design is redone while it moves.
constexpr float kGlideSeconds = 0.003f;
constexpr uint32_t kDesignEvery = 16;

// The cutoff and Q the design actually uses, as logs, so a glide starts from where the filter is.
float log_cutoff(float cutoff, float rate) {
  return std::log(std::min(std::max(cutoff, 10.0f), 0.49f * rate));
}
float log_q(float q) { return std::log(std::max(q, 0.05f)); }

// attack_inc is added per sample, while decay and release are factors applied per sample.
struct EnvSettings {
  float attack_inc, decay, sustain, release;
};

// One voice over one span; the voice stops producing at the sample where it goes idle.
template <Wave W>
void render_voice(SynthVoice& v, const EnvSettings& env, float bend, float gain, float* left, float* right,
                  size_t count) {
  // The loop works on copies, which must all be written back below, also when the voice goes idle
  // partway.
  float level = v.level;
  float ph = v.phase;
  const float dt = v.step;
  const float adv = dt * bend;
  const float amp = v.velocity * gain;
  EnvStage stage = v.stage;
  Biquad f = v.filter;
  for (size_t i = 0; i < count; ++i) {
    switch (stage) {
      case EnvStage::Attack:
        level += env.attack_inc;
        if (level >= 1.0f) {
          level = 1.0f;
          stage = EnvStage::Decay;
        }
        break;
      case EnvStage::Decay:
        // The distance to the sustain level shrinks by a fixed factor. Once within 0.001 the level
        // is held where it is, so a later change of sustain does not move a voice already in that
        // stage.
        level = env.sustain + (level - env.sustain) * env.decay;
        if (std::fabs(level - env.sustain) < 0.001f) stage = EnvStage::Sustain;
        break;
      case EnvStage::Sustain:
        break;
      case EnvStage::Release:
        level *= env.release;
        break;
      case EnvStage::Idle:
        break;
    }
    // An exponential release never reaches zero, so the voice is freed at 0.0001, which is -80 dB.
    if (stage == EnvStage::Release && level < 0.0001f) {
      stage = EnvStage::Idle;
      break;
    }
    const float x = oscillator<W>(ph, dt);
    ph += adv;
    if (ph >= 1.0f) {
      ph -= 1.0f;
      // A note above the rate steps more than a whole turn; left past 1 the saw would grow without end.
      if (ph >= 1.0f) ph -= std::floor(ph);
    }
    const float y = f.process(x);
    const float s = y * level * amp;
    // Voices add to what is there, so process must clear the buffers first.
    left[i] += s;
    right[i] += s;
  }
  v.level = level;
  v.phase = ph;
  v.stage = stage;
  v.filter = f;
}

}  // namespace

BiquadCoeffs synth_lowpass_coefficients(float cutoff, float q, float rate) {
  BiquadCoeffs c;
  const float hi = 0.49f * rate;
  // Written as a negated test so that a NaN rate also passes through.
  if (!(hi >= 10.0f)) return c;  // no valid range below about 20.4 Hz: pass through
  const float f = std::min(std::max(cutoff, 10.0f), hi);
  const float w = 2.0f * std::numbers::pi_v<float> * f / rate;
  // The floor on Q keeps the division finite. Dividing everything by a0 below leaves a gain of 1
  // at 0 Hz, whatever the Q.
  const float alpha = std::sin(w) / (2.0f * std::max(q, 0.05f));
  const float a0 = 1.0f + alpha;
  const float cw = std::cos(w);
  c.b0 = (1.0f - cw) / 2.0f / a0;
  c.b1 = (1.0f - cw) / a0;
  c.b2 = c.b0;
  c.a1 = -2.0f * cw / a0;
  c.a2 = (1.0f - alpha) / a0;
  return c;
}

BasicSynth::BasicSynth() : BoundDevice(0, 1) {
  bound = ParamBinding("synth", kRows, ParamPolicy::AsGiven);
  lowpass_ = synth_lowpass_coefficients(cutoff_, resonance_, sample_rate_);
}

void BasicSynth::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  // Zero, negative and NaN rates are refused and the previous rate stays.
  if (!(rate > 0.0f)) return;
  sample_rate_ = rate;
  cutoff_glide_.jump();
  q_glide_.jump();
  lowpass_ = synth_lowpass_coefficients(cutoff_, resonance_, rate);
  // Makes the next apply_params take its cutoff and Q at once instead of gliding from a design
  // made for the old rate.
  designed_ = false;
  prepare_meters(rate);
}

void BasicSynth::apply_params() {
  const ParamBinding& p = bound;
  const float sr = sample_rate_;
  // Clamped before the cast, as 256 would otherwise wrap to 0 and select the saw; values above 3
  // play the triangle.
  wave_ = static_cast<uint8_t>(
      std::clamp<int64_t>(round_saturate<int64_t>(static_cast<float>(p[row("wave")])), 0, 255));
  // 10 ms at 48000 Hz is 480 samples, so the step is 1/480. The floor of one sample lets a zero
  // attack reach full level at once.
  attack_inc_ = 1.0f / std::max(static_cast<float>(p[row("attack_ms")]) * 0.001f * sr, 1.0f);
  // The time constant is a quarter of the decay time: with 200 ms it is 50 ms, and after 200 ms
  // about 1.8% of the distance is left.
  const float tau_d = std::max(static_cast<float>(p[row("decay_ms")]) * 0.25f, 0.01f) * 0.001f;
  decay_coeff_ = std::exp(-1.0f / (tau_d * sr));
  sustain_ = static_cast<float>(p[row("sustain")]);
  // Dividing by 6.9 makes the level fall to about a thousandth, -60 dB, after release_ms.
  const float tau_r = std::max(static_cast<float>(p[row("release_ms")]) / 6.9f, 0.01f) * 0.001f;
  release_coeff_ = std::exp(-1.0f / (tau_r * sr));
  const float cutoff = static_cast<float>(p[row("cutoff")]);
  const float resonance = static_cast<float>(p[row("resonance")]);
  gain_ = db_to_gain_pow(static_cast<float>(p[row("gain_db")]));
  const float coeff = smoother_coefficient(kGlideSeconds, sr, static_cast<float>(kDesignEvery));
  cutoff_glide_.coeff = coeff;
  q_glide_.coeff = coeff;
  const bool sounding = std::any_of(voices_.begin(), voices_.end(),
                                    [](const SynthVoice& v) { return v.stage != EnvStage::Idle; });
  // If neither value changed while notes sound, neither branch runs and a glide under way carries
  // on.
  if (designed_ && sounding && (cutoff != cutoff_ || resonance != resonance_)) {
    // Carry on from the running design towards the new values; from the design itself, so that two
    // changes before it moves end where one would.
    cutoff_glide_.value = designed_log_cutoff_ - log_cutoff(cutoff, sr);
    q_glide_.value = designed_log_q_ - log_q(resonance);
    if (!std::isfinite(cutoff_glide_.value)) cutoff_glide_.jump();
    if (!std::isfinite(q_glide_.value)) q_glide_.jump();
    design_cadence_.restart();
  } else if (!designed_ || !sounding) {
    // Nothing rings through the filters (a note starts from cleared states), so the values hold at once.
    cutoff_glide_.jump();
    q_glide_.jump();
  }
  cutoff_ = cutoff;
  resonance_ = resonance;
  designed_ = true;
  // The new targets must be stored before this, as the design reads them. During a glide, render
  // makes the designs instead.
  if (!gliding()) design_lowpass();
}

void BasicSynth::design_lowpass() {
  designed_log_cutoff_ = log_cutoff(cutoff_, sample_rate_) + cutoff_glide_.value;
  designed_log_q_ = log_q(resonance_) + q_glide_.value;
  // Without an offset the plain value is used, so a filter at rest carries no rounding from log
  // and exp.
  const float f = cutoff_glide_.value == 0.0f ? cutoff_ : std::exp(designed_log_cutoff_);
  const float q = q_glide_.value == 0.0f ? resonance_ : std::exp(designed_log_q_);
  lowpass_ = synth_lowpass_coefficients(f, q, sample_rate_);
  // Only the coefficient part is assigned; each filter keeps its state, so sounding notes go on
  // without a break.
  for (SynthVoice& v : voices_) static_cast<BiquadCoeffs&>(v.filter) = lowpass_;
}

void BasicSynth::reset() {
  // Phase and filter state can stay, since a note-on clears both.
  for (SynthVoice& v : voices_) {
    v.stage = EnvStage::Idle;
    v.level = 0.0f;
  }
  if (gliding()) {
    cutoff_glide_.jump();
    q_glide_.jump();
    design_lowpass();
  }
}

void BasicSynth::apply(const BlockEvent& e) {
  const uint8_t kind = e.status & 0xF0;
  // A note-on with velocity 0 fails this test and is handled as a note-off below.
  if (kind == 0x90 && e.data2 > 0) {
    ++note_counter_;
    SynthVoice* target = nullptr;
    for (SynthVoice& v : voices_) {
      if (v.stage == EnvStage::Idle) {
        target = &v;
        break;
      }
    }
    // With every voice busy, the one with the lowest stamp, the oldest note, is taken over.
    if (target == nullptr) {
      target = &voices_[0];
      for (SynthVoice& v : voices_)
        if (v.stamp < target->stamp) target = &v;
    }
    SynthVoice& v = *target;
    v.note = e.data1;
    v.velocity = static_cast<float>(e.data2) / 127.0f;
    // Turns per sample: note 81 is 12 semitones above 69, so 880 Hz, or about 0.0183 at 48000 Hz.
    v.step = 440.0f * std::exp2((static_cast<float>(e.data1) - 69.0f) / 12.0f) / sample_rate_;
    v.phase = 0.0f;
    v.level = 0.0f;
    v.stage = EnvStage::Attack;
    v.stamp = note_counter_;
    static_cast<BiquadCoeffs&>(v.filter) = lowpass_;
    // Clears what a taken-over voice left in its filter, so it does not ring into the new note.
    v.filter.reset();
  } else if (kind == 0x80 || kind == 0x90) {
    for (SynthVoice& v : voices_) {
      // Idle voices still hold their last note number, so the stage test keeps them from being
      // woken into a release. Two voices on the same key are both released.
      if (v.note == e.data1 &&
          (v.stage == EnvStage::Attack || v.stage == EnvStage::Decay || v.stage == EnvStage::Sustain))
        v.stage = EnvStage::Release;
    }
  } else if (kind == 0xB0) {
    if (e.data1 == 120 || e.data1 == 123) {
      for (SynthVoice& v : voices_)
        if (v.stage != EnvStage::Idle) v.stage = EnvStage::Release;
    } else if (e.data1 == 121) {
      bend_ = 1.0f;  // reset all controllers: the bend back at the centre
    }
  } else if (kind == 0xE0) {
    // Two 7-bit halves, low one first: 0 and 64 give 8192, the centre, where the factor is 1. The
    // ends lie about two semitones away, at factors near 0.89 and 1.12.
    const int value = (e.data1 & 0x7F) + 128 * (e.data2 & 0x7F);
    bend_ = std::exp2((static_cast<float>(value - 8192) * 2.0f / 8192.0f) / 12.0f);
  }
}

void BasicSynth::render(float* left, float* right, size_t count) {
  while (count > 0) {
    size_t n = count;
    if (gliding()) {
      // The redesign comes before the span is rendered, so these samples already use it.
      if (design_cadence_.due(kDesignEvery)) {
        cutoff_glide_.step();
        q_glide_.step();
        design_lowpass();
      }
      n = design_cadence_.take(n);
    }
    render_voices(left, right, n);
    left += n;
    right += n;
    count -= n;
  }
}

void BasicSynth::render_voices(float* left, float* right, size_t count) {
  if (count == 0) return;
  const EnvSettings env{attack_inc_, decay_coeff_, sustain_, release_coeff_};
  const float bend = bend_;
  const float gain = gain_;
  for (SynthVoice& v : voices_) {
    if (v.stage == EnvStage::Idle) continue;
    switch (wave_) {
      case 0:
        render_voice<Wave::Saw>(v, env, bend, gain, left, right, count);
        break;
      case 1:
        render_voice<Wave::Square>(v, env, bend, gain, left, right, count);
        break;
      case 2:
        render_voice<Wave::Sine>(v, env, bend, gain, left, right, count);
        break;
      default:
        render_voice<Wave::Triangle>(v, env, bend, gain, left, right, count);
        break;
    }
  }
}

void BasicSynth::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const size_t n = std::min(left.size(), right.size());
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  size_t pos = 0;
  for (const BlockEvent& e : ctx.events) {
    // An offset past the block is applied at its end. Events need to be in order: one with an
    // earlier offset than the last takes effect at the current position.
    const size_t at = std::min<size_t>(e.offset, n);
    if (at > pos) {
      render(left.data() + pos, right.data() + pos, at - pos);
      pos = at;
    }
    apply(e);
  }
  render(left.data() + pos, right.data() + pos, n - pos);
  TapRing& ring = tap_shared->ring(0);
  // Both channels carry the same sum, so the left one is enough.
  for (size_t i = 0; i < n; ++i) tap_ring_push(ring, left[i]);
  int sounding = 0;
  float highest = 0.0f;
  for (const SynthVoice& v : voices_) {
    if (v.stage == EnvStage::Idle) continue;
    ++sounding;
    highest = std::max(highest, v.level);
  }
  tap_shared->set_slot(0, static_cast<float>(sounding));
  tap_shared->set_slot(1, highest);
}

std::unique_ptr<Device> make_synth_device() { return std::make_unique<BasicSynth>(); }

}  // namespace vq
