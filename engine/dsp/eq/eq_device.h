// The 24-band EQ device: bands in series on both channels, one channel, mid or side, optionally dynamic,
// with click-free changes, a listen mode for one band, loudness compensation, a gain scale and a trim.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/device.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/metered_device.h"
#include "engine/dsp/eq/eq_design.h"
#include "engine/dsp/eq/eq_params.h"
#include "engine/tap.h"

namespace vq {

// A section as one state-space step, s' = A s + B x and y = C s + D x: the two state updates no longer
// wait on each other, which halves the per-sample dependency chain. A one-pole leaves s2 at zero.
struct EqStep {
  double a11 = 0.0, a12 = 0.0, a21 = 0.0, a22 = 0.0;
  double b1 = 0.0, b2 = 0.0;
  double c1 = 0.0, c2 = 0.0, d = 1.0;
};

// One section of a run of bands at rest in its direct form, each coefficient in both lanes.
struct EqChainStep {
  lanes::D2 in, al1, al2, d0, d1, d2;  // in = a2 r
};

// What one band runs with: its sections, their states per channel and its glide and fade state.
struct EqBandState {
  EqSections sections{};
  std::array<EqStep, kEqMaxSections> steps{};
  EqSection detector{};
  double states[kEqMaxSections][2][2] = {};  // [section][channel A/B][s1, s2]
  // While the band runs at rest with others, its sections' states in the direct form of that run, per
  // section and channel v[n-1] and v[n-2] at the section's scale; `states` is stale until they are
  // handed back.
  double direct[kEqMaxSections][2][2] = {};
  double direct_scale[kEqMaxSections] = {};
  std::array<double, 6> direct_step[kEqMaxSections] = {};  // that form's coefficients
  bool direct_live = false;
  bool resting = false;  // settled and run with others; cleared by every parameter change
  double detector_states[2][2] = {};
  double fade = 0.0;  // 0..1, how much of the filtered signal is heard
  size_t count = 0;   // sections in use
  double designed_freq = 0.0;
  double designed_gain = 0.0;
  double designed_q = 0.0;
  double env = 0.0;  // detector peak envelope, linear
  // The detector starts from the signal in hand at its next run (it was not listening until now).
  bool detector_primed = false;
  double dyn_gain = 0.0;  // dB
  double activity = 0.0;  // 0..1
  EqBand target{};
  EqBand running{};
};

// Tap: ring 0 mono input, ring 1 mono output; slots 0..23 each band's dynamic gain in dB (0 for a
// static band), slot 24 the auto gain in dB. Zero latency.
class EqDevice final : public MeteredDevice {
 public:
  // Main thread; allocates the Tap.
  EqDevice();

  // Main thread; no allocation.
  void set_sample_rate(float rate, uint32_t max_block) override;
  // Any thread; no allocation. Moves the targets; the first call after a rate change applies them at once.
  void set_params(const ParamMap& params) override;
  // The same by catalog index; always taken.
  bool set_values(std::span<const double> values) override;
  // Audio thread; no allocation. One row as set_params with that value would: a band row moves only its
  // band's target, a global row the globals; the loudness compensation follows either.
  bool set_param(uint64_t index, double value) override;
  // Audio thread; no allocation. In place on both buffers.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Audio thread; no allocation. Applies the targets at once with cleared states.
  void reset() override;
  // Audio thread; no allocation. Applies the targets at once; a band keeps its states unless it changes
  // type, slope, place or on (a new filter starts from 0 as it would after its fade).
  void settle() override;

  static constexpr size_t kSub = 16;     // frames per parameter update
  static constexpr size_t kChunk = 256;  // frames per band-after-band pass (a multiple of kSub)

 private:
  void update_band(EqBandState& b);
  void swap_in(EqBandState& b);            // the target as the running band, from cleared states
  void redesign_if_moved(EqBandState& b);  // new sections where the running band left its design
  void glide_band(EqBandState& b, size_t m, double c, double a_k);
  void design_detector(EqBandState& b);
  // Bands waiting to run as one pass, in order.
  // Sections waiting to run as one pass, in order: every section of each band in turn.
  struct Chain {
    uint8_t band[kEqBands * kEqMaxSections];
    uint8_t section[kEqBands * kEqMaxSections];
    size_t count = 0;
    void add(size_t b, size_t sections) {
      for (size_t k = 0; k < sections; ++k) {
        band[count] = static_cast<uint8_t>(b);
        section[count++] = static_cast<uint8_t>(k);
      }
    }
  };
  void process_band(EqBandState& b, size_t index, double* l, double* r, size_t m, double c, double a_k,
                    Chain& chain);
  // The waiting bands over m frames, both channels side by side in x (any length) or apart in l and r
  // (at most kChunk frames); the chain is empty afterwards.
  void run_chain(Chain& chain, lanes::D2* x, size_t m);
  void run_chain(Chain& chain, double* l, double* r, size_t m);
  bool band_settled(const EqBandState& b) const;
  static bool chainable(const EqBandState& b);
  // While settled with every band that runs chainable: the whole run in one pass, its sections'
  // coefficients made at the first pass and kept until the next change.
  void run_steady_chain(lanes::D2* x, size_t m);
  bool steady();    // true when every band and global is settled; remembered until a change
  void unsettle();  // after a change of parameters or rate
  void process_steady(float* lo, float* ro, size_t len);
  void process_moving(float* lo, float* ro, size_t len);
  void listen(const double* dry_l, const double* dry_r, double* l, double* r, size_t m);
  void clear_solo_states();
  void compute_constants();
  void load_band(size_t band);
  void load_globals();
  void take_bound();     // every band and the globals from the bound values, then finish_params
  void finish_params();  // the loudness compensation, and the first call's immediate apply

  ParamBinding bound_;  // the row's values, as last applied
  std::array<EqBandState, kEqBands> bands_{};
  std::array<double, 40> auto_gain_t_{};  // tan(pi f_i / rate) of the loudness probe frequencies
  double rate_ = 48000.0;
  double output_db_ = 0.0;
  double auto_gain_db_ = 0.0;
  double scale_target_ = 1.0;
  double scale_ = 1.0;
  double output_gain_ = 1.0;
  double out_target_ = 1.0;  // the output gain's target, 10^((output_db + auto gain) / 20)
  uint64_t solo_target_ = 0;
  uint64_t solo_ = 0;
  double solo_fade_ = 0.0;
  EqSection solo_section_{};  // as last run; a new design takes over its integrators' outputs near the top
  double solo_states_[2][2] = {};
  double solo_held_[2][3] = {};  // per channel the last sample's band-pass, low-pass and input
  // Per-rate constants, so full sub-blocks need no exp().
  double fade_step_ = 0.0;
  double c_out_ = 0.0;
  double c_full_ = 0.0;
  double a_k_full_ = 0.0;
  double scale_c_full_ = 0.0;
  bool auto_gain_ = false;
  bool prepared_ = false;
  bool settled_ = false;
  // While settled: the bands that run, in order, so that a block does not visit the others.
  uint8_t steady_bands_[kEqBands] = {};
  size_t steady_count_ = 0;
  size_t moving_band_ = 0;       // the band that last kept the device from settling
  bool steady_chained_ = false;  // every band that runs while settled is chainable
  bool steady_built_ = false;    // steady_chain_ and its steps are made
  Chain steady_chain_;
  std::array<EqChainStep, kEqBands * kEqMaxSections> steady_steps_{};
  // While steady_built_: the run's direct-form states in the lanes its passes take, channel A and B
  // side by side, in chain order; the bands' own `direct` states are stale until unsettle hands them back.
  std::array<lanes::D2, kEqBands * kEqMaxSections> steady_p_{};
  std::array<lanes::D2, kEqBands * kEqMaxSections> steady_q_{};
  bool steady_bell_[kEqMaxSections] = {};  // per pass of kEqBands sections
};

// The eq row's device at 48000 Hz. Main thread; allocates.
std::unique_ptr<Device> make_eq_device();

}  // namespace vq
