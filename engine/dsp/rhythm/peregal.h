// Peregal, the performance effect: a tape that brakes or spins backwards and rejoins the live signal,
// a tempo-locked stutter, and a riser (high-pass sweep, noise, washing echo) whose release fires a drop.
// Played by its parameters or by pitch bend, mod wheel and pressure.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/tap.h"

namespace vq {

// A stereo ring of a power-of-two length. Positions are absolute sample indices; samples older than
// `valid_from` read as silence, so a reset never has to clear the buffers.
struct StereoRing {
  std::vector<float> left, right;
  uint64_t mask = 0;
  uint64_t valid_from = 0;

  // Zeroed buffers of the smallest power of two >= n. Main thread; allocates.
  void resize(uint64_t n);
  // Catmull-Rom read at a fractional position; indices above `newest` read the newest sample.
  // Audio thread; no allocation.
  std::pair<float, float> read(double position, uint64_t newest) const;
  // One channel of the same read (0 left, 1 right). Audio thread; no allocation.
};

struct PeregalDevice final : public BoundDevice<MeteredDevice> {
  StereoRing tape;     // 6 s
  StereoRing stutter;  // 4 s
  StereoRing echo;     // 3 s
  // The held slice's own copy of the stutter ring, taken at the catch, and the copy of the slice fading
  // beneath a new one: the ring goes on recording over what they repeat.
  StereoRing held, held_tail;
  // The part of the ring still to be copied into `held`: a couple of samples a frame, well ahead of the
  // ring coming round, so that a catch costs no more than any other frame.
  uint64_t held_next = 0, held_end = 0;

  float speed_smoothed = 0.0f, speed_target = 0.0f, speed_factor = 0.0f;
  bool speed_ready = false;
  float build_smoothed = 0.0f, build_target = 0.0f, build_factor = 0.0f;
  bool build_ready = false;

  uint64_t counter_a = 0;
  double read_pos = 0.0;
  double tape_rate = 1.0;  // 1 = normal speed, negative = backwards
  // The tape's level, min(1, 6 |rate|), through a 2 ms glide: the rate jumps from about 1 to about 0
  // where a brake turns into reverse, and the level with it would click.
  float tape_gain = 1.0f, tape_gain_step = 0.0f;
  double rejoin_pos = 0.0;
  double spinner = 0.0;  // 0..1

  uint64_t counter_b = 0;
  uint64_t division = 0;  // 0..4: 1/4 .. 1/64 note
  uint64_t capture_end = 0;
  double slice_phase = 0.0;
  double slice_length = 0.0;
  // A slice still fading out when the stutter is caught again plays on under the new one.
  uint64_t tail_capture_end = 0;
  double tail_phase = 0.0, tail_length = 0.0;
  float tail_blend = 0.0f;

  Biquad riser_hp[4];  // left stage 1, left stage 2, right stage 1, right stage 2
  Biquad noise_bp[2];
  uint64_t counter_c = 0;
  float damp_left = 0.0f, damp_right = 0.0f;
  Biquad echo_hp[2];

  float sample_rate = 48000.0f;

  float speed = 0.0f, stutter_param = 0.0f, build = 0.0f, drop = 0.7f, noise = 0.5f, wash = 0.6f;
  float spinup_ms = 350.0f, mix = 1.0f;

  float bend = 0.0f, mod_wheel = 0.0f, pressure = 0.0f;
  float midi_timer = 0.0f;  // seconds

  uint32_t rejoin_left = 0, rejoin_length = 0;
  float stutter_blend = 0.0f;
  uint32_t filter_countdown = 0;
  float riser_designed_for = -1.0f;  // smoothed build of the last riser design (-1: none yet)
  bool riser_active = false;         // the riser filters hold state from a build
  uint64_t echo_zero_run = 0;        // consecutive silent echo writes
  uint32_t noise_state = 2654435769u;

  float drop_time = 1e9f;  // seconds since the drop
  float boom_phase = 0.0f;
  float duck = 0.0f;
  float drop_flash = 0.0f;

  bool midi = true, engaged = false, stutter_on = false, armed = false, drop_active = false;

  // Main thread; allocates the rings and the Tap for 48000 Hz.
  PeregalDevice();

  // Main thread; allocates the rings.
  void set_sample_rate(float rate, uint32_t max_block) override;
  // Audio thread; no allocation. Index in catalog order; false above 8.
  void apply_params() override;
  // Audio thread; no allocation. In place over min(left, right) frames.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation; never clears the rings.
  void reset() override;
};

// A new Peregal device at 48000 Hz. Main thread; allocates.
std::unique_ptr<PeregalDevice> peregal_new();
// The peregal row's device. Main thread; allocates.
std::unique_ptr<Device> make_peregal_device();

}  // namespace vq
