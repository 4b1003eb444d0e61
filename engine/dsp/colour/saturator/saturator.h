// The saturator: a stereo waveshaper over nine curves, oversampled 2x or 4x, with per-curve emphasis
// around the curve, a tone section on the saturated signal, a parallel mix inside the oversampled domain,
// make-up gain and an output trim.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "engine/bound_device.h"
#include "engine/device.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/dsp/common/oversampler.h"
#include "engine/dsp/common/smoother.h"
#include "engine/tap.h"

namespace vq {

struct SaturatorChannel {
  Oversampler os{};
  Biquad tilt_low{}, tilt_high{};  // tilt shelves around 700 Hz
  Biquad pre{}, post{}, bump{};    // voicing around the curve
  Biquad low_cut{}, tone{};
  // Host rate; far below it (10 Hz) float states came out as low-frequency noise (-41 dB under a 100 Hz
  // tone at 192 kHz, -61 dB at 48 kHz).
  BiquadD dc{};

  // The previous curve's voicing, while the crossfade from it runs.
  Biquad old_pre{}, old_post{}, old_bump{};
};

// Tap: audio ring 0 mono output; slots 0 input peak, 1 output peak, 2 drive peak (level into the
// curve), 3 auto gain in dB; the peaks cover one process call.
class Saturator final : public BoundDevice<MeteredDevice> {
 public:
  // Main thread; allocates the Tap.
  Saturator();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  void apply_params() override;
  // Audio thread; no allocation. In place on both buffers; the context is not read.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation. Clears every filter state and ends a curve or factor crossfade.
  void reset() override;
  // Audio thread; no allocation. Every glide at its target and a curve or factor crossfade ended; the
  // states stay.
  void settle() override;

  // What the panel and tests read of the running state. Any thread that owns the device.
  uint64_t factor() const { return factor_; }
  uint8_t curve() const { return curve_; }
  float crossfade() const { return crossfade_; }

 private:
  // Which tone sections a block runs, fixed for the block.
  struct Block {
    bool low_cut, tilt, tone;
  };
  struct Peaks {
    float in = 0.0f, out = 0.0f, drive = 0.0f;
  };
  struct Frames;  // the glides of one span, by frame, which every path runs on
  template <uint8_t Mode>
  void run_block(float* l, float* r, size_t n, Block flags, Peaks& peaks);
  // One path from the input to the host-rate output before the output gain, interleaved into `kept`; the
  // current one (`ch_`) also runs the section switch fade.
  template <uint8_t Mode>
  void run_path(std::array<SaturatorChannel, 2>& ch, size_t factor, const float* l, const float* r, size_t n,
                Block flags, const Frames& g, float* kept, float& drive_peak);
  // A switch of the low cut or the tone low pass in or out: the path it leaves goes on beside the new
  // one on states of its own (kept from the sections after the curve) while the output fades across.
  void begin_switch(Block from, Block to);
  void swap_switch_states();    // the kept states and the sections' own trade places
  void share_voicing_states();  // the kept post and bump states become the current path's

  void design_voicing();
  void design_voicing(uint8_t curve, Biquad& pre, Biquad& post, Biquad& bump) const;
  // Steps the tone glides; true when the sections are due for a new design (always when forced).
  bool step_tone(float (&values)[3], bool force);
  void apply_tone(const float (&values)[3]);
  void design_tone(bool force);
  void jump_tone();  // the tone glides at their targets and the sections designed there

  OnePoleSmoother drive_, auto_gain_, mix_, output_, tilt_, low_cut_, tone_;
  uint64_t factor_ = 2;
  std::array<SaturatorChannel, 2> ch_{};
  // The path at the other factor, its oversamplers prepared with the rate: while a factor change fades
  // it plays on from where it was, on the sections' designs and switches it had.
  std::array<SaturatorChannel, 2> from_ch_{};
  Block from_flags_{};
  // The factor fade: -kFactorWarm..1 (1: none); below 0 the new path only warms up.
  float factor_fade_ = 1.0f;
  uint64_t requested_factor_ = 2;
  float rate_ = 48000.0f;
  float crossfade_ = 0.0f;
  float crossfade_step_ = 0.01f;
  // The automatic gain's readout in dB and the gain it shows (NaN: none yet).
  float auto_gain_shown_ = std::numeric_limits<float>::quiet_NaN();
  float auto_gain_db_ = 0.0f;
  std::array<float, 3> cache_;  // tilt dB, log2 low cut, log2 tone; NaN forces a design
  StepCadence tone_cadence_;    // the tone glides' steps, every kBlock frames
  bool low_cut_active_ = false;
  // The sections' switch fade: the flags faded from, how far (1: none), its step per frame, and the
  // states of that path (s1, s2 of post, bump, low cut, tilts, tone, DC blocker, decimation, per channel).
  Block switch_from_{};
  float switch_fade_ = 1.0f;
  float switch_fade_step_ = 0.002f;
  std::array<float, 2 * 2 * (6 + 6)> switch_states_{};
  std::array<double, 2 * 2> switch_dc_states_{};
  Block ran_flags_{};  // the flags of the last span run, when ran_
  bool ran_ = false;
  bool initialised_ = false;
  uint8_t curve_ = 0;
  uint8_t previous_curve_ = 0;
  // The curve the values ask for: a change while a fade plays waits for its end, since a fade restarted
  // from a partly mixed output clicks. What the automatic gain was last worked out from, for then.
  uint8_t requested_curve_ = 0;
  bool fade_played_ = false;  // frames of the running curve or factor fade went out
  bool auto_on_ = false;
  float drive_gain_ = 1.0f;

  void change_curve(uint8_t curve, bool fade);
  void take_requested_curve();
  bool fade_running() const { return crossfade_ > 0.0f || switch_fade_ < 1.0f || factor_fade_ < 1.0f; }
  Block flags_now() const;  // the sections the tone designs put in
  // The sections the next span runs: flags_now, but a low cut or tone switch waits (`waiting`) while a
  // fade for another runs.
  Block switched_flags(bool& waiting) const;
  // The paths trade places; the new one starts clean (but for the host-rate DC blocker, which takes the
  // old one's states) and is designed for the factor.
  void change_factor(uint64_t factor, bool fade);
};

// The saturator row's device at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> make_saturator_device();

}  // namespace vq
