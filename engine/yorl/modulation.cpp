// Route sums, parameter and controller glides, chaos and follower.
#include "engine/yorl/modulation.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace vq {

// Turns source values into modulation sums per parameter row and moves the gliding inputs behind
// them. voice_sources or idle_sources fills the source array from the glided controllers, chaos
// and follower; mod_sums_build then scales those values by each route and adds them up by
// destination. ModSums remembers the rows it touched, so a clear writes at most one entry per
// route instead of all 501, and each build starts by undoing the last one. The glides and the
// follower move by 1 - e^(-ms/tau), which ties their speed to elapsed time and not to the block
// size.
void mod_sums_clear(ModSums& m) {
  for (uint32_t i = 0; i < m.touched_count; ++i) m.sum[m.touched[i]] = 0.0f;
  m.touched_count = 0;
}

void mod_sums_build(ModSums& m, std::span<const ModRoute> routes,
                    std::span<const float, kModSourceCount> sources) {
  mod_sums_clear(m);
  assert(routes.size() <= kModMaxRoutes);
  const size_t count = std::min(routes.size(), kModMaxRoutes);
  for (size_t i = 0; i < count; ++i) {
    const ModRoute& r = routes[i];
    assert(r.src < kModSourceCount && r.via < kModSourceCount && r.dst < 501);
    if (r.dst >= 501) continue;
    float c = r.amount * sources[std::min<size_t>(r.src, kModSourceCount - 1)];
    if (r.via != 0) c *= sources[std::min<size_t>(r.via, kModSourceCount - 1)];
    // At most one new row per route, so the list of 32 cannot overflow.
    if (m.sum[r.dst] == 0.0f) m.touched[m.touched_count++] = r.dst;
    // If contributions cancel to exactly 0, say 0.25 and then -0.25, the next route to this row
    // lists it again; clearing it twice does no harm.
    m.sum[r.dst] += c;
  }
}

bool mod_smooth_params(std::span<const uint16_t> rows, std::span<float> position,
                       std::span<const float> target, std::span<float> live, std::span<const float> set,
                       std::span<const RangeEntry> ranges, float ms) {
  const size_t limit = std::min({position.size(), target.size(), live.size(), set.size(), ranges.size()});
  // A sub-block of 12 ms gives 1 - 1/e, so about 63 % of the remaining distance is covered.
  const float a = 1.0f - std::exp(-ms / 12.0f);
  bool moved = false;
  for (uint16_t r : rows) {
    assert(r < limit);
    if (r >= limit) continue;
    const float d = target[r] - position[r];
    if (d == 0.0f) continue;
    // The exponential approach only ever shortens the distance, so the end is forced; taking the
    // set value directly avoids the rounding of a trip through the curve.
    if (std::fabs(d) < 1e-5f) {
      position[r] = target[r];
      live[r] = set[r];
    } else {
      position[r] += d * a;
      live[r] = range_value(ranges[r], position[r]);
      moved = true;
    }
  }
  return moved;
}

void controller_glide_step(ControllerGlide& c, std::span<const float, 4> macros, float bend, float wheel,
                           float pressure, float ms) {
  const float b = 1.0f - std::exp(-ms / 8.0f);
  for (int i = 0; i < 4; ++i) c.macro[i] += (macros[i] - c.macro[i]) * b;
  c.bend += (bend - c.bend) * b;
  c.wheel += (wheel - c.wheel) * b;
  c.pressure += (pressure - c.pressure) * b;
}

float chaos_step(ChaosState& c, float rate_hz, float ms) {
  float t = rate_hz * ms * 0.001f * 0.9f;
  float x = c.x, y = c.y, z = c.z;
  // A bounded number of steps even for a wild rate: 30 Hz over 64 ms is under two hundred.
  for (int guard = 0; t > 0.0f && guard < 4096; ++guard) {
    const float dt = std::min(t, 0.01f);
    t -= dt;
    // All three derivatives are taken from the old x, y and z, which is why the new values wait in
    // nx, ny and nz until the step is complete.
    const float nx = x + 10.0f * (y - x) * dt;
    const float ny = y + (x * (28.0f - z) - y) * dt;
    const float nz = z + (x * y - (8.0f / 3.0f) * z) * dt;
    x = nx;
    y = ny;
    z = nz;
  }
  c.x = x;
  c.y = y;
  c.z = z;
  c.value = std::clamp(x / 18.0f, -1.0f, 1.0f);
  return c.value;
}

void voice_sources(std::span<float, kModSourceCount> out, const VoiceSourceInputs& in,
                   const ControllerGlide& c, float chaos, float follower) {
  // Index 0 means no source, so a route that names it adds nothing.
  out[0] = 0.0f;
  for (int i = 0; i < 4; ++i) {
    out[kSrcEnv1 + i] = in.env[i];
    out[kSrcLfo1 + i] = in.lfo[i];
    out[kSrcMacro1 + i] = c.macro[i];
  }
  out[kSrcVelocity] = in.velocity;
  out[kSrcKeytrack] = keytrack_source(in.pitch);
  out[kSrcAftertouch] = c.pressure;
  out[kSrcModwheel] = c.wheel;
  out[kSrcPitchbend] = c.bend;
  out[kSrcRandom] = in.random;
  out[kSrcChaos] = chaos;
  out[kSrcFollower] = follower;
  out[kSrcNotePressure] = in.channel != 0 ? in.channel_pressure : c.pressure;
  out[kSrcNoteSlide] = in.channel_slide;
}

void idle_sources(std::span<float, kModSourceCount> values, const ControllerGlide& c, float chaos,
                  float follower) {
  for (int i = 0; i < 4; ++i) {
    values[kSrcEnv1 + i] = 0.0f;
    values[kSrcMacro1 + i] = c.macro[i];
  }
  values[kSrcAftertouch] = c.pressure;
  values[kSrcModwheel] = c.wheel;
  values[kSrcPitchbend] = c.bend;
  values[kSrcChaos] = chaos;
  values[kSrcFollower] = follower;
}

float follower_step(float& follower, float peak, float ms) {
  // A peak of 0.1 gives a level of 0.3; from a third upwards the level stays at 1.
  const float level = std::min(3.0f * peak, 1.0f);
  const float tau = level > follower ? 4.0f : 160.0f;
  follower += (level - follower) * (1.0f - std::exp(-ms / tau));
  return follower;
}

}  // namespace vq
