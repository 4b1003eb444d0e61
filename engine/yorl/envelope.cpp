// The envelope's stage walk; a long chunk carries its overshoot from one stage into the next.
#include "engine/yorl/envelope.h"

#include <cmath>

namespace vq {
namespace {

// Segment times are floored at 0.01 ms (NaN reads as the floor).
inline float seg(float ms) { return ms > 0.01f ? ms : 0.01f; }

}  // namespace

float env_shape(float curve, float t) {
  if (!(std::fabs(curve) >= 0.001f)) return t;  // NaN curves read as linear
  const float k = -6.0f * curve;
  return (1.0f - std::exp(k * t)) / (1.0f - std::exp(k));
}

float env_advance(EnvState& e, float dt, const EnvSettings& s) {
  const float sustain = s.sustain > 0.0f ? (s.sustain < 1.0f ? s.sustain : 1.0f) : 0.0f;
  float carry = 0.0f;
  switch (e.stage) {
    case kEnvAttack: {
      const float ta = seg(s.attack);
      e.progress += dt / ta;
      if (e.progress < 1.0f) {
        e.output = e.start_level + (1.0f - e.start_level) * env_shape(s.attack_curve, e.progress);
        return e.output;
      }
      carry = (e.progress - 1.0f) * ta;
      if (s.hold > 0.01f) {
        const float th = seg(s.hold);
        e.stage = kEnvHold;
        e.progress = carry / th;
        e.output = 1.0f;
        if (e.progress < 1.0f) return 1.0f;
        carry = (e.progress - 1.0f) * th;
      }
      break;
    }
    case kEnvHold: {
      const float th = seg(s.hold);
      e.progress += dt / th;
      e.output = 1.0f;
      if (e.progress < 1.0f) return 1.0f;
      carry = (e.progress - 1.0f) * th;
      break;
    }
    case kEnvDecay:
      carry = dt;
      break;
    case kEnvSustain:
      e.output = sustain;
      return e.output;
    case kEnvRelease:
      e.progress += dt / seg(s.release);
      if (e.progress >= 1.0f) {
        e.stage = kEnvIdle;
        e.output = 0.0f;
      } else {
        e.output = e.start_level * (1.0f - env_shape(s.release_curve, e.progress));
      }
      return e.output;
    default:
      e.output = 0.0f;
      return 0.0f;
  }
  // Decay, entered fresh from the attack or hold with their overshoot, or continued.
  if (e.stage != kEnvDecay) {
    e.stage = kEnvDecay;
    e.progress = 0.0f;
  }
  e.progress += carry / seg(s.decay);
  if (e.progress >= 1.0f) {
    e.stage = kEnvSustain;
    e.output = sustain;
  } else {
    e.output = 1.0f - (1.0f - sustain) * env_shape(s.decay_curve, e.progress);
  }
  return e.output;
}

}  // namespace vq
