// The reverb device: a classic comb-and-allpass network and an eight-line feedback delay network with
// five profiles (plate, hall, room, chamber, space), around a shared frame of pre-delay, algorithm
// crossfade, wet filters, width, ducking and dry/wet mix. Also embedded by the drum-kit bus.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/dsp/common/smoother.h"
#include "engine/tap.h"

namespace vq {

struct CombFilter {
  std::vector<float> buf;
  uint32_t index = 0;
  float state = 0.0f;
};

struct AllpassFilter {
  std::vector<float> buf;
  uint32_t index = 0;
};

// Algorithms: 0 classic, 1 plate, 2 hall, 3 room, 4 chamber, 5 space.
// Tap: meter 0 input peak, meter 1 wet peak; slot 0 ducking reduction dB, slot 1 modulation phase 0..1,
// slot 2 active algorithm, slot 3 decay time in seconds.
struct Reverb final : public BoundDevice<MeteredDevice> {
  static constexpr int kLines = 8;
  static constexpr uint32_t kAlgos = 6;

  // Classic network, [0] left, [1] right.
  std::array<std::array<CombFilter, 8>, 2> combs{};
  std::array<std::array<AllpassFilter, 4>, 2> allpasses{};

  // Delay-network memory: 24 lines of line_len samples each: 8 feedback lines and 8 space allpasses
  // (each group of 8 interleaved sample by sample), then 4 left and 4 right diffusers one after the other.
  // One shared write index.
  std::vector<float> lines;
  uint32_t line_len = 0;
  uint32_t line_w = 0;

  std::vector<float> pre_l, pre_r;  // pre-delay lines, pre_len samples each
  uint32_t pre_len = 0;
  uint32_t pre_w = 0;

  OnePoleSmoother predelay, size, mod_depth, early, width, mix, duck;  // predelay in samples

  uint32_t algo_active = 1;
  uint32_t algo_requested = 1;

  std::array<float, kLines> damp_state{};
  std::array<float, kLines> line_delay{};  // samples, smoothed
  std::array<float, kLines> line_gain{};   // smoothed
  std::array<float, kLines> line_damp{};   // one-pole coefficient, smoothed
  std::array<float, kLines> phasor_c{}, phasor_s{};

  Biquad low_cut_l, low_cut_r, high_cut_l, high_cut_r;

  float duck_env = 0.0f;
  float duck_gr_db = 0.0f;
  float duck_att = 0.0f, duck_rel = 0.0f;        // envelope follower, 0.5 ms / 40 ms
  float duck_gr_att = 0.0f, duck_gr_rel = 0.0f;  // gain reduction, 8 ms / 250 ms

  float sample_rate = 48000.0f;
  float fade_gain = 1.0f;
  float high_cut_blend = 0.0f;  // the high cut's share of the wet signal, gliding after a switch
  float high_cut_hz = 20000.0f, high_cut_played = 20000.0f;  // as set; as in the last block it was in
  float c30 = 0.002f;
  uint32_t sample_counter = 0;
  float predelay_target = 1.0f;  // samples

  float decay_s = 1.8f;   // seconds, >= 0.05
  float damping = 0.4f;   // 0..1
  float mod_rate = 0.6f;  // Hz
  float predelay_ms = 20.0f;
  float predelay_sync = 0.0f;  // beats; 0 uses predelay_ms

  bool snap = false;
  bool started = false;
  bool high_cut_active = false;

  // The line targets of the last segment and the values they were made from (algorithm, rate, size
  // target, decay, damping, as bits), so that blocks with the same settings skip recomputing them.
  struct TargetsMemo {
    std::array<uint32_t, 5> key{};
    std::array<float, kLines> delay{}, gain{}, damp{};
    bool valid = false;
  } targets_memo;

  // The unprepared record (process leaves audio untouched until set_sample_rate). Main thread; allocates.
  Reverb();

  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  void settle() override;
};

// A new unprepared reverb at its initial values (plate). Main thread; allocates the Tap.
std::unique_ptr<Reverb> reverb_new();
// Allocates and empties every line for the rate. Main thread; allocates.
void reverb_prepare(Reverb& r, float sample_rate);
// Everything the bound values feed, recomputed from all of them. Audio thread; no allocation.
void reverb_apply_params(Reverb& r);
// Stereo in place; right holds at least left.size() samples. Owner's audio thread; no allocation.
void reverb_process(Reverb& r, std::span<float> left, std::span<float> right, const ProcessContext& ctx);
// Empties every line and jumps the smoothers to their targets. Owner's thread; no allocation.
void reverb_reset(Reverb& r);
// The glides take their targets and the requested algorithm is the active one without its fade; nothing is
// emptied (the shell calls it right after a reset, when the lines hold nothing of the algorithm before).
// Owner's audio thread; no allocation.
void reverb_settle(Reverb& r);
// Zeroes the network memories and filter states (not the pre-delay lines). Owner's thread; no allocation.
void reverb_clear(Reverb& r);

// The figures of a delay-network algorithm (1..5, clamped) as its table holds them: the eight loop delays
// and four diffusers (ms), the loop time the space algorithm adds, the early level and the eight early taps
// (ms and gain). Panels draw the decay from them. Any thread.
struct ReverbAlgoFigures {
  std::span<const float> line_ms, diffuser_ms, tap_ms, tap_gain;
  float extra_loop_ms = 0.0f;
  float early_level = 0.0f;
};
ReverbAlgoFigures reverb_algo_figures(uint32_t algo);

// The reverb row's device, unprepared until the shell gives it a rate. Main thread; allocates.
std::unique_ptr<Device> make_reverb_device();

}  // namespace vq
