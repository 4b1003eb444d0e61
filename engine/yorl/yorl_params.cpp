// The Yorl parameter table. Families that repeat (oscillators, filters, envelopes, LFOs, modulation
// slots, effect units) are written once as a pattern and expanded on first use into static storage.
//
// [SECTION] Rows   [SECTION] Choice labels   [SECTION] The device's row numbers, checked
// [SECTION] Expansion on first use   [SECTION] Lookups
#include "engine/yorl/yorl_params.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "engine/catalog_rows.h"
#include "engine/yorl/lfo.h"

namespace vq {
namespace {

using catalog_detail::ends_with;
using catalog_detail::row;
using catalog_detail::starts_with;
using catalog_detail::table_broken;

// One row per line, however long its help text.
// clang-format off
// [SECTION] Rows

constexpr ParamSpec kGlobalRows[] = {
    row("level_db", "dB", -36, 24, -6, "output level, after the effects. Above -3 dBFS the output is soft-clipped, never hard"),
    row("voices", "voices", 1, 32, 12, "polyphony limit (poly mode)"),
    row("mode", "enum", 0, 2, 0, "poly, mono (retriggers envelopes), legato (overlapping notes slide without retriggering)"),
    row("glide_ms", "ms", 0, 3000, 0, "portamento time between notes; 0 = off"),
    row("glide_legato", "bool", 0, 1, 0, "glide only between overlapping notes"),
    row("bend_range", "st", 0, 24, 2, "pitch-bend range in semitones"),
    row("pitch", "st", -24, 24, 0, "transpose all oscillators; modulate for pitch sweeps (amount 1 = 48 st)"),
    row("fine", "cents", -100, 100, 0, "fine tune all oscillators; modulate for vibrato (amount 0.1 = +/-20 cents)"),
    row("velocity_amp", "", 0, 1, 0.6, "how much velocity controls loudness: 0 = every note full level"),
    row("routing", "enum", 0, 1, 0, "serial (filter1 into filter2) or parallel"),
    row("filter_balance", "", 0, 1, 0.5, "parallel: 0 = filter1 only, 0.5 = both, 1 = filter2 only. serial: below 0.5 mixes filter1's own output back in"),
    row("macro1", "", 0, 1, 0, "macro knob 1, a modulation source; presets map it to their most useful control"),
    row("macro2", "", 0, 1, 0, "macro knob 2"),
    row("macro3", "", 0, 1, 0, "macro knob 3"),
    row("macro4", "", 0, 1, 0, "macro knob 4"),
    row("chaos_rate", "Hz", 0.02, 30, 1, "speed of the chaos source: a smooth, never-repeating wander between -1 and 1"),
    row("mpe_bend_range", "st", 0, 96, 48, "per-note pitch-bend range for notes arriving on their own MIDI channel"),
    row("mono_below", "Hz", 0, 500, 0, "keep everything below this frequency mono (centred) at the output; 0 = off. 120-150 for basses with a wide top"),
    row("soft_clip", "bool", 0, 1, 1, "output safety: above -3 dBFS the signal eases into full scale instead of going over. Off = plain output that can exceed 0 dBFS"),
};

// Oscillator 1; oscillators 2 and 3 differ only in the defaults of `on` (0) and `warp_src` (0, osc1).
constexpr ParamSpec kOscRows[] = {
    row("on", "bool", 0, 1, 1, "oscillator on/off"),
    row("table", "enum", 0, 162, 0, "wavetable by name or index (synth_tables lists them)"),
    row("pos", "", 0, 1, 0, "position in the wavetable: sweeps through its frames"),
    row("octave", "oct", -4, 4, 0, "octave shift"),
    row("semi", "st", -12, 12, 0, "semitone shift"),
    row("fine", "cents", -100, 100, 0, "fine tune"),
    row("level", "", 0, 1, 0.7, "level"),
    row("pan", "", -1, 1, 0, "pan"),
    row("phase", "", 0, 1, 0, "start phase of each note"),
    row("phase_rand", "", 0, 1, 1, "random start phase: 1 = free (smooth pads, natural unison), 0 = every note identical (tight bass, drums)"),
    row("unison", "voices", 1, 16, 1, "stacked detuned copies"),
    row("detune", "", 0, 1, 0.2, "unison spread: 1 = +/-100 cents, 0.2 = classic supersaw"),
    row("blend", "", 0, 1, 0.8, "level of the detuned copies against the centre: 0 = centre only, 1 = all equal"),
    row("width", "", 0, 2, 0.8, "stereo spread of the unison copies: up to 1 they fan out from the centre, 2 = every detuned copy hard left or right (the widest stack)"),
    row("warp", "enum", 0, 9, 0, "off, sync, bend_plus, bend_minus, pwm, mirror, fm, ring, phase_dist, quantize"),
    row("warp_amt", "", 0, 1, 0, "warp depth"),
    row("warp_src", "enum", 0, 3, 1, "modulator for fm and ring warp: osc1, osc2, osc3, sub (it need not be switched on)"),
    row("route", "enum", 0, 4, 0, "filter1, filter2, both, direct (skips the filters), dry (skips the filters and the effects)"),
};

// Rows 73 to 85. These sources exist once, so the rows carry their full names and get no prefix.
// Their place here is their row number (sub_level is 76, noise_color 84), which the checks further
// down and the literal numbers in build_destinations depend on.
constexpr ParamSpec kSubNoiseRows[] = {
    row("sub_on", "bool", 0, 1, 0, "sub oscillator on/off"),
    row("sub_shape", "enum", 0, 3, 0, "sine, triangle, saw, square"),
    row("sub_octave", "oct", -3, 0, -1, "octaves below the note"),
    row("sub_level", "", 0, 1, 0.6, "level"),
    row("sub_pan", "", -1, 1, 0, "pan"),
    row("sub_route", "enum", 0, 4, 3, "filter1, filter2, both, direct (skips the filters), dry (skips the filters and the effects)"),
    row("noise_on", "bool", 0, 1, 0, "noise source on/off"),
    row("noise_type", "enum", 0, 3, 0, "white, pink, brown, digital (stepped, pitch follows the note)"),
    row("noise_level", "", 0, 1, 0.3, "level"),
    row("noise_pan", "", -1, 1, 0, "pan"),
    row("noise_width", "", 0, 1, 1, "stereo width: 0 = mono noise"),
    row("noise_color", "", -1, 1, 0, "tone: negative darkens (low-pass), positive thins (high-pass)"),
    row("noise_route", "enum", 0, 4, 0, "filter1, filter2, both, direct (skips the filters), dry (skips the filters and the effects)"),
};

// Expanded twice, to filter1_ from row 86 and filter2_ from row 94. build_destinations picks
// modulation targets by offset into this list (2 cutoff, 3 res, 4 drive, 6 morph, 7 mix), so
// moving a row here means changing those offsets too.
constexpr ParamSpec kFilterRows[] = {
    row("on", "bool", 0, 1, 0, "filter on/off"),
    row("type", "enum", 0, 9, 0, "lp12, lp24, hp12, hp24, bp, notch, peak, ladder, comb, formant"),
    row("cutoff", "Hz", 20, 20000, 20000, "cutoff (comb: pitch of the comb; formant: 1000 = natural vowel, higher = smaller mouth)"),
    row("res", "", 0, 1, 0.1, "resonance (comb: feedback; formant: sharpness)"),
    row("drive", "", 0, 1, 0, "saturation into the filter"),
    row("keytrack", "", -1, 1, 0, "cutoff follows the note: 1 = one octave per octave, centred on C4"),
    row("morph", "", 0, 1, 0, "formant: vowel a-e-i-o-u; comb: damping; peak: boost"),
    row("mix", "", 0, 1, 1, "dry/wet"),
};

// A modulation envelope; envelope 1 (amp) has decay 300, sustain 1, release 120 and its own first help.
// The first help text is generated per envelope.
constexpr ParamSpec kEnvRows[] = {
    row("attack_ms", "ms", 0, 10000, 2, ""),
    row("hold_ms", "ms", 0, 5000, 0, "hold at peak before the decay"),
    row("decay_ms", "ms", 1, 15000, 400, "decay time to the sustain level"),
    row("sustain", "", 0, 1, 0, "sustain level"),
    row("release_ms", "ms", 1, 15000, 200, "release time to silence"),
    row("attack_curve", "", -1, 1, 0, "attack shape: 0 linear, positive rises fast then eases, negative starts slow"),
    row("decay_curve", "", -1, 1, 0.5, "decay shape: positive drops fast then eases (natural), 0 linear, negative holds then falls"),
    row("release_curve", "", -1, 1, 0.5, "release shape, as decay"),
};

// Followed by the sixteen step rows s1..s16.
constexpr ParamSpec kLfoRows[] = {
    row("shape", "enum", 0, 7, 0, "sine, triangle, saw_up, saw_down, square, sample_hold, smooth_random, steps (drawn: lfoN_s1..s16)"),
    row("rate", "Hz", 0.01, 100, 2, "rate when sync is off"),
    row("sync", "enum", 0, 15, 0, "tempo-synced cycle length: off, 4/1, 2/1, 1/1, 1/2, 1/2t, 1/4d, 1/4, 1/4t, 1/8d, 1/8, 1/8t, 1/16d, 1/16, 1/16t, 1/32"),
    row("retrig", "bool", 0, 1, 1, "restart on each note; 0 = free running (follows the song position when synced)"),
    row("poly", "bool", 0, 1, 0, "one LFO per voice instead of one shared by all notes"),
    row("phase", "", 0, 1, 0, "start phase"),
    row("fade_ms", "ms", 0, 10000, 0, "fade-in time after the note starts (delayed vibrato)"),
    row("smooth", "", 0, 1, 0, "steps shape: 0 = hard steps, 1 = straight lines between the points"),
    row("steps", "steps", 2, 16, 8, "how many of s1..s16 make one cycle"),
};
// The pattern of one step row. build replaces only the name, so lfo1_s1 to lfo4_s16 share this
// range, default and help, and the bare "s" never reaches the table.
constexpr ParamSpec kLfoStepRow = row("s", "", -1, 1, 0, "step/point value for the steps shape");

// Expanded 32 times into rows 234 to 361, which is why the effects start at 362. The range 0 to 22
// of src and via matches the 23 entries of kSourceLabels. For dst, 0 is "none" and label k names
// entry k - 1 of the destination list.
constexpr ParamSpec kModRows[] = {
    row("src", "enum", 0, 22, 0, "source: none, env1-4, lfo1-4, velocity, keytrack, aftertouch, modwheel, pitchbend, random, macro1-4, chaos, follower (the synth's own level), note_pressure, note_slide"),
    row("dst", "enum", 0, 255, 0, "destination: any continuous parameter by name (fx_params lists them), or none"),
    row("amt", "", -1, 1, 0, "depth: 1 moves the destination across its whole range"),
    row("via", "enum", 0, 22, 0, "optional second source that scales the depth (e.g. modwheel for vibrato amount)"),
};

// One effect unit as build expands it: an on row, a position row, then `values`, so it takes 2 +
// values.size() rows. The distortion has 12 values and covers rows 362 to 375. The span only views
// one of the static arrays below.
struct FxUnitRows {
  std::string_view unit;
  std::string_view on_help;
  std::span<const ParamSpec> values;  // the unit's value rows after its on and position rows
};

// Nine of these twelve rows become modulation targets. Type, quality and bands are left out
// because their units are "enum" and "bool", so the unit text of a row decides more than how it is
// displayed.
constexpr ParamSpec kFxDist[] = {
    row("fx_dist_type", "enum", 0, 9, 0, "soft (tape), tube, hard clip, fuzz, fold, bitcrush, diode, sinefold, downsample, asym"),
    row("fx_dist_drive_db", "dB", 0, 36, 12, "drive; the output is level-compensated"),
    row("fx_dist_tone_hz", "Hz", 500, 20000, 20000, "low-pass after the shaper"),
    row("fx_dist_mix", "", 0, 1, 1, "dry/wet"),
    row("fx_dist_pre_hz", "Hz", 20, 2000, 20, "high-pass before the shaper: keeps the low end from fuzzing out"),
    row("fx_dist_dynamics", "", 0, 1, 0, "1 = output follows the input's level exactly, so drive changes tone and not loudness"),
    row("fx_dist_quality", "enum", 0, 2, 0, "oversampling: 0 off (the original sound), 1 2x, 2 4x. Takes out the harsh fizz hard drive makes on high notes; adds under 1 ms of delay"),
    row("fx_dist_bands", "bool", 0, 1, 0, "multiband: split at low_hz and high_hz and drive each band on its own"),
    row("fx_dist_low_hz", "Hz", 40, 1000, 150, "multiband: low/mid split"),
    row("fx_dist_high_hz", "Hz", 1000, 12000, 3000, "multiband: mid/high split"),
    row("fx_dist_low_db", "dB", -36, 12, -12, "multiband: low band drive, relative to drive"),
    row("fx_dist_high_db", "dB", -36, 12, -6, "multiband: high band drive, relative to drive"),
};
constexpr ParamSpec kFxFilter[] = {
    row("fx_filter_type", "enum", 0, 3, 0, "lp, hp, bp, notch"),
    row("fx_filter_cutoff", "Hz", 20, 20000, 2000, "cutoff"),
    row("fx_filter_res", "", 0, 1, 0.2, "resonance"),
    row("fx_filter_mix", "", 0, 1, 1, "dry/wet"),
};
constexpr ParamSpec kFxChorus[] = {
    row("fx_chorus_rate_hz", "Hz", 0.05, 8, 0.6, "modulation rate"),
    row("fx_chorus_depth_ms", "ms", 0, 10, 3, "modulation depth"),
    row("fx_chorus_delay_ms", "ms", 1, 40, 12, "base delay"),
    row("fx_chorus_feedback", "", 0, 0.9, 0, "feedback"),
    row("fx_chorus_mix", "", 0, 1, 0.4, "dry/wet"),
};
// The unit "steps" makes fx_phaser_stages a stepped row and keeps it off the list of modulation
// targets; the other five rows are on it.
constexpr ParamSpec kFxPhaser[] = {
    row("fx_phaser_rate_hz", "Hz", 0.02, 10, 0.4, "sweep rate"),
    row("fx_phaser_depth", "", 0, 1, 0.7, "sweep depth"),
    row("fx_phaser_center_hz", "Hz", 100, 8000, 900, "centre of the sweep"),
    row("fx_phaser_feedback", "", 0, 0.95, 0.4, "feedback"),
    row("fx_phaser_mix", "", 0, 1, 0.5, "dry/wet"),
    row("fx_phaser_stages", "steps", 2, 8, 6, "all-pass stages: 4 = classic two-notch swirl, 8 = dense"),
};
constexpr ParamSpec kFxFlanger[] = {
    row("fx_flanger_rate_hz", "Hz", 0.02, 10, 0.25, "sweep rate"),
    row("fx_flanger_depth_ms", "ms", 0, 8, 2, "sweep depth"),
    row("fx_flanger_delay_ms", "ms", 0.1, 10, 1.5, "base delay"),
    row("fx_flanger_feedback", "", -0.95, 0.95, 0.5, "feedback (negative = hollow)"),
    row("fx_flanger_mix", "", 0, 1, 0.5, "dry/wet"),
};
constexpr ParamSpec kFxEq[] = {
    row("fx_eq_low_hz", "Hz", 30, 800, 120, "low shelf frequency"),
    row("fx_eq_low_db", "dB", -18, 18, 0, "low shelf gain"),
    row("fx_eq_mid_hz", "Hz", 100, 10000, 1000, "mid bell frequency"),
    row("fx_eq_mid_db", "dB", -18, 18, 0, "mid bell gain"),
    row("fx_eq_mid_q", "Q", 0.2, 8, 0.8, "mid bell width"),
    row("fx_eq_high_hz", "Hz", 1000, 18000, 7000, "high shelf frequency"),
    row("fx_eq_high_db", "dB", -18, 18, 0, "high shelf gain"),
};
// The order matters here: build_destinations skips offsets 4 to 8 of this unit, threshold to
// make-up, by number. Together with the enum mode that leaves amount and mix as targets. A row
// inserted before the mix would shift what is skipped.
constexpr ParamSpec kFxComp[] = {
    row("fx_comp_mode", "enum", 0, 1, 0, "compressor (one band) or multiband (three bands, squeezes loud parts down and lifts quiet detail up: the aggressive, hyped sound on basses and leads)"),
    row("fx_comp_amount", "", 0, 1, 0.5, "multiband: depth of both the downward and upward compression"),
    row("fx_comp_threshold_db", "dB", -60, 0, -18, "compressor: threshold"),
    row("fx_comp_ratio", ":1", 1, 20, 3, "compressor: ratio"),
    row("fx_comp_attack_ms", "ms", 0.1, 200, 10, "attack"),
    row("fx_comp_release_ms", "ms", 10, 2000, 120, "release"),
    row("fx_comp_makeup_db", "dB", -12, 24, 0, "make-up gain"),
    row("fx_comp_mix", "", 0, 1, 1, "dry/wet"),
};
constexpr ParamSpec kFxDelay[] = {
    row("fx_delay_time_ms", "ms", 1, 2000, 350, "delay time when sync is off"),
    row("fx_delay_sync", "enum", 0, 15, 0, "tempo-synced time: off, 4/1 ... 1/4, 1/8d, 1/8, 1/8t, 1/16 ... 1/32"),
    row("fx_delay_feedback", "", 0, 0.95, 0.35, "feedback"),
    row("fx_delay_ping_pong", "bool", 0, 1, 0, "ping-pong"),
    row("fx_delay_low_cut", "Hz", 20, 2000, 150, "high-pass on repeats"),
    row("fx_delay_high_cut", "Hz", 500, 20000, 7000, "low-pass on repeats"),
    row("fx_delay_mix", "", 0, 1, 0.25, "dry/wet"),
    row("fx_delay_diffusion", "", 0, 1, 0, "smear each repeat a little more than the last: echoes melt into a wash"),
    row("fx_delay_duck", "", 0, 1, 0, "turn the repeats down while notes are playing, so they bloom in the gaps"),
};
// Only the mix, offset 7 of the unit (row 441), can be modulated. build_destinations finds it by
// that number, so it has to stay the sixth value row.
constexpr ParamSpec kFxReverb[] = {
    row("fx_reverb_size", "", 0, 1, 0.6, "room size / decay"),
    row("fx_reverb_damping", "", 0, 1, 0.4, "high-frequency damping"),
    row("fx_reverb_predelay_ms", "ms", 0, 200, 20, "pre-delay"),
    row("fx_reverb_low_cut", "Hz", 20, 1000, 200, "high-pass on the wet signal"),
    row("fx_reverb_width", "", 0, 1, 1, "stereo width"),
    row("fx_reverb_mix", "", 0, 1, 0.2, "dry/wet"),
};
// The low cut is kept off the modulation targets by its offset, 10, and the freeze row is tied to
// a row constant by a static_assert. Both need attention when rows are added or moved here.
constexpr ParamSpec kFxShimmer[] = {
    row("fx_shimmer_decay_s", "s", 0.3, 40, 6, "time for the tail to die away"),
    row("fx_shimmer_size", "", 0, 1, 0.8, "size of the space"),
    row("fx_shimmer_damping", "", 0, 1, 0.3, "high-frequency damping"),
    row("fx_shimmer_amount", "", 0, 1, 0.4, "how much of the tail is fed back pitch-shifted: the rising halo"),
    row("fx_shimmer_pitch", "enum", 0, 3, 0, "interval of the shimmer: octave, fifth, two_octaves, octave_down"),
    row("fx_shimmer_mod", "", 0, 1, 0.3, "slow movement inside the tail"),
    row("fx_shimmer_freeze", "bool", 0, 1, 0, "hold the current tail forever and stop taking new sound"),
    row("fx_shimmer_predelay_ms", "ms", 0, 250, 20, "pre-delay"),
    row("fx_shimmer_low_cut", "Hz", 20, 1000, 180, "high-pass on the wet signal"),
    row("fx_shimmer_mix", "", 0, 1, 0.3, "dry/wet"),
};
constexpr ParamSpec kFxDimension[] = {
    row("fx_dimension_amount", "", 0, 1, 0.6, "depth of the thickening"),
    row("fx_dimension_rate_hz", "Hz", 0.05, 4, 0.35, "movement rate"),
    row("fx_dimension_mix", "", 0, 1, 0.6, "amount added"),
};
// The frequency row runs below zero, so curve_of gives it a linear travel although its unit is Hz:
// position 0.5 is 0 Hz, with equal room for shifts up and down.
constexpr ParamSpec kFxShifter[] = {
    row("fx_shifter_hz", "Hz", -2000, 2000, 20, "shift every partial by this many Hz (not a pitch shift: harmonics go inharmonic). Small values = endless phasing"),
    row("fx_shifter_mode", "enum", 0, 1, 0, "shift (single sideband) or ring (ring modulator at the same frequency)"),
    row("fx_shifter_feedback", "", 0, 0.9, 0, "feedback: spirals of shifted copies"),
    row("fx_shifter_spread", "", 0, 1, 0, "1 = the right channel shifts the opposite way"),
    row("fx_shifter_mix", "", 0, 1, 0.5, "dry/wet"),
};
constexpr ParamSpec kFxResonator[] = {
    row("fx_resonator_tune", "st", -24, 24, 0, "offset of the resonating strings from the played note"),
    row("fx_resonator_chord", "enum", 0, 5, 2, "how the five strings are tuned: unison, octaves, fifths, major, minor, sus"),
    row("fx_resonator_decay", "", 0, 1, 0.5, "ring time"),
    row("fx_resonator_damping", "", 0, 1, 0.3, "high-frequency damping"),
    row("fx_resonator_mix", "", 0, 1, 0.4, "dry/wet"),
};
// The rate starts at 1 because kSyncLabels, which it shares with rows that can be switched off,
// has "off" at index 0. The default 13 is therefore "1/16".
constexpr ParamSpec kFxGate[] = {
    row("fx_gate_rate", "enum", 1, 15, 13, "cycle length: 4/1, 2/1, 1/1, 1/2, 1/2t, 1/4d, 1/4, 1/4t, 1/8d, 1/8, 1/8t, 1/16d, 1/16, 1/16t, 1/32"),
    row("fx_gate_pattern", "enum", 0, 7, 3, "16-step pattern: eighths, sixteenths, offbeat, gallop, tresillo, syncopated, broken, rolling"),
    row("fx_gate_depth", "", 0, 1, 1, "how far closed steps are turned down"),
    row("fx_gate_smooth", "", 0, 1, 0.1, "edge softness"),
    row("fx_gate_mix", "", 0, 1, 1, "dry/wet"),
};
constexpr ParamSpec kFxTape[] = {
    row("fx_tape_stop", "", 0, 1, 0, "0 = running, 1 = stopped. Sweep it up (macro, envelope, automation) for a tape-stop or pitch dive; back to 0 resumes"),
};
constexpr ParamSpec kFxWah[] = {
    row("fx_wah_low_hz", "Hz", 100, 2000, 350, "where the filter sits with no signal"),
    row("fx_wah_range", "", 0, 5, 2.5, "octaves the filter travels at full level"),
    row("fx_wah_sensitivity", "", 0, 1, 0.5, "how easily playing opens it"),
    row("fx_wah_res", "", 0, 1, 0.55, "resonance: the quack"),
    row("fx_wah_direction", "enum", 0, 1, 0, "up (opens when you play hard) or down"),
    row("fx_wah_type", "enum", 0, 1, 0, "bp (classic wah) or lp (fatter, keeps the low end)"),
    row("fx_wah_speed_ms", "ms", 5, 1000, 120, "how fast it falls back"),
    row("fx_wah_mix", "", 0, 1, 1, "dry/wet"),
};
// The last unit, ending with row 500. The static_assert on kYorlParamCount measures from this
// unit, so one added after it has to take its place in that check. The default rate 7 is "1/4".
constexpr ParamSpec kFxPump[] = {
    row("fx_pump_rate", "enum", 1, 15, 7, "cycle length: 4/1, 2/1, 1/1, 1/2, 1/2t, 1/4d, 1/4, 1/4t, 1/8d, 1/8, 1/8t, 1/16d, 1/16, 1/16t, 1/32"),
    row("fx_pump_shape", "enum", 0, 6, 0, "sidechain (duck on the beat), hard, swell, reverse, offbeat, chop, tremolo"),
    row("fx_pump_depth", "", 0, 1, 0.8, "how far it ducks"),
    row("fx_pump_smooth", "", 0, 1, 0.2, "edge softness"),
    row("fx_pump_mix", "", 0, 1, 1, "dry/wet"),
    row("fx_pump_trigger", "enum", 0, 1, 0, "tempo (the shape, on the beat) or sidechain (ducks when the key signal plays; needs a sidechain source, otherwise it stays on tempo)"),
};

// Rack order: the unit index is the position in this list.
constexpr FxUnitRows kFxUnits[] = {
    {"dist", "distortion on/off", kFxDist},
    {"filter", "effects-rack filter (after the voices, shared by all notes) on/off", kFxFilter},
    {"chorus", "chorus on/off", kFxChorus},
    {"phaser", "phaser on/off", kFxPhaser},
    {"flanger", "flanger on/off", kFxFlanger},
    {"eq", "three-band EQ on/off", kFxEq},
    {"comp", "compressor on/off", kFxComp},
    {"delay", "delay on/off", kFxDelay},
    {"reverb", "hall reverb on/off", kFxReverb},
    {"shimmer", "long reverb with shimmer and freeze on/off", kFxShimmer},
    {"dimension", "dimension (wide stereo thickening) on/off", kFxDimension},
    {"shifter", "frequency shifter / ring modulator on/off", kFxShifter},
    {"resonator", "resonator (strings tuned to the played note) on/off", kFxResonator},
    {"gate", "tempo-synced gate on/off", kFxGate},
    {"tape", "tape stop on/off", kFxTape},
    {"wah", "auto-wah on/off", kFxWah},
    {"pump", "pump (tempo-synced volume shaper) on/off", kFxPump},
};
// 17 units. The position rows that build writes have the literal range 1 to 17, which must grow
// with this count.
constexpr size_t kFxUnitCount = std::size(kFxUnits);
// The row of fx_dist_on. fx_unit_first counts from it at compile time; a static_assert compares it
// with the end of the modulation rows, and build compares it again with the rows really written.
constexpr size_t kFxFirstRow = 362;

// [SECTION] Choice labels

constexpr std::string_view kFactoryTableNames[kYorlFactoryTableCount] = {
    "Basic Shapes",
    "Saw",
    "Square PWM",
    "Triangle Fold",
    "Sine to Saw",
    "Saw to Square",
    "Double Saw",
    "Saw Sync Sweep",
    "Square Sync Sweep",
    "Sine Sync Sweep",
    "Rounded Analog",
    "Acid Blend",
    "Harmonic Sweep",
    "Resonant Sweep",
    "Odd Build",
    "Even Build",
    "Octaves",
    "Fifths Stack",
    "Spectral Comb",
    "Harmonic Build",
    "Bright Tilt",
    "Vowels",
    "Formant Sweep",
    "Choir",
    "Throat",
    "Talk",
    "Whisper",
    "FM 1:1",
    "FM 2:1",
    "FM 3:1",
    "FM 1:2",
    "FM Bell",
    "FM Feedback",
    "FM Keys",
    "FM Growl",
    "Drawbar Organ",
    "Pipe Organ",
    "Bell Partials",
    "Glass",
    "Tine",
    "Mallet",
    "Strings",
    "Brass",
    "Soft Pad",
    "Bit Crush",
    "Stairs",
    "Digital Grit",
    "Shaper",
    "Wavefolder",
    "Rectified",
    "Spectral Noise",
    "Metal Clusters",
    // 52..159: the recipe rows
    "Soft Saw Stack",
    "Triangle Saw",
    "Pulse Saw",
    "Square Tri",
    "Warm Clip",
    "Diode Saw",
    "Bright Saw",
    "Hollow Morph",
    "Soft Sync Saw",
    "Triangle Sync",
    "Deep Sync",
    "Square Sync Soft",
    "Sine Sync Wide",
    "Half Sync",
    "Sync Formant",
    "Sine Fold",
    "Triangle Wrap",
    "Asym Fold",
    "Saw Fold",
    "Phase Knee",
    "Resonant PD",
    "Double Knee",
    "Crushed Saw",
    "Downsampled Sine",
    "Lofi Triangle",
    "Crushed Square",
    "Partial Shift",
    "Stretch",
    "Window Sweep",
    "Rotating Partials",
    "Prime Partials",
    "Breathing Partials",
    "Odd Window",
    "Thirds Build",
    "Shimmer Partials",
    "Smear",
    "Square Smear",
    "Comb Sweep",
    "Sharp Comb",
    "Hollow Comb",
    "Octave Window",
    "Drift A",
    "Drift B",
    "Drift C",
    "Glass Drift",
    "Slow Yorl",
    "Aurora",
    "Halo",
    "Morning",
    "Deep Drift",
    "Cloud Comb",
    "Bass Vowels",
    "Alto Vowels",
    "Ah Oh Oo",
    "Ee Eh Ah",
    "Yoy",
    "Wow",
    "Yeah",
    "Breath Choir",
    "Oh Ee Oh Ah",
    "Vowel Scramble",
    "Soprano",
    "Whisper Vowels",
    "FM 1:3 Stack",
    "FM 4:1",
    "FM 5:1",
    "FM 3:2",
    "FM Brass",
    "FM Clang",
    "FM Sub Buzz",
    "FM Inner Sweep",
    "FM Feedback Saw",
    "FM Glass",
    "FM Wood",
    "FM Roar",
    "Growl A",
    "Growl B",
    "Growl C",
    "Growl D",
    "Growl E",
    "Growl F",
    "Growl G",
    "Growl H",
    "Sub Growl",
    "Shred",
    "Reese Spectrum",
    "Hard Sub",
    "Bronze",
    "Chime",
    "Gong",
    "Cymbal Wash",
    "Anvil",
    "Tin",
    "Singing Bowl",
    "Steel Plate",
    "Flute to Full",
    "Jazz Organ",
    "Hollow Organ",
    "Gospel Organ",
    "Theatre Organ",
    "Low Band",
    "High Band",
    "Wide Hiss",
    "Rumble",
    "Duty Steps",
    "Stepped Triangle",
    "Octave Pulse",
    "Shift Register",
};

// Joins the factory names and the three user slots into one list of 163 labels, matching the range
// 0 to 162 of the oscillators' table row. kFactoryTableNames has a fixed size, so one name too
// many fails to compile, while one too few compiles and leaves an empty label at index 159.
constexpr std::array<std::string_view, kYorlFactoryTableCount + 3> make_table_labels() {
  std::array<std::string_view, kYorlFactoryTableCount + 3> labels{};
  for (size_t i = 0; i < kYorlFactoryTableCount; ++i) labels[i] = kFactoryTableNames[i];
  labels[kYorlFactoryTableCount] = "User 1";
  labels[kYorlFactoryTableCount + 1] = "User 2";
  labels[kYorlFactoryTableCount + 2] = "User 3";
  return labels;
}
// Has static storage, so the spans handed out by choices_for and yorl_table_names stay valid for
// the whole run.
constexpr auto kTableLabels = make_table_labels();

// In this and the lists below, label i names value i, and a row needs max + 1 labels: mode goes to
// 2 and has three. Parameter values are plain numbers, so reordering a list gives the same number
// another meaning.
constexpr std::string_view kModeLabels[] = {"poly", "mono", "legato"};
constexpr std::string_view kRoutingLabels[] = {"serial", "parallel"};
constexpr std::string_view kWarpLabels[] = {"off",    "sync", "bend_plus", "bend_minus", "pwm",
                                            "mirror", "fm",   "ring",      "phase_dist", "quantize"};
constexpr std::string_view kWarpSrcLabels[] = {"osc1", "osc2", "osc3", "sub"};
// Shared by the oscillator, sub and noise route rows, all with the range 0 to 4; a new route must
// be added to the three ranges together.
constexpr std::string_view kRouteLabels[] = {"filter1", "filter2", "both", "direct", "dry"};
constexpr std::string_view kSubShapeLabels[] = {"sine", "triangle", "saw", "square"};
constexpr std::string_view kNoiseTypeLabels[] = {"white", "pink", "brown", "digital"};
constexpr std::string_view kFilterTypeLabels[] = {"lp12",  "lp24", "hp12",   "hp24", "bp",
                                                  "notch", "peak", "ladder", "comb", "formant"};
constexpr std::string_view kLfoShapeLabels[] = {"sine",   "triangle",    "saw_up",        "saw_down",
                                                "square", "sample_hold", "smooth_random", "steps"};
// One list for the LFO syncs, the delay sync and the gate and pump rates. Sixteen entries fit the
// range 0 to 15; the gate and pump rows use 1 to 15 of the same numbering, so value 10 is "1/8" in
// all of them.
constexpr std::string_view kSyncLabels[] = {"off",  "4/1",  "2/1", "1/1",  "1/2",   "1/2t", "1/4d",  "1/4",
                                            "1/4t", "1/8d", "1/8", "1/8t", "1/16d", "1/16", "1/16t", "1/32"};
// Used for both src and via. The first entry must stay "none", because 0 is the default of both
// rows.
constexpr std::string_view kSourceLabels[] = {
    "none",   "env1",     "env2",     "env3",       "env4",     "lfo1",          "lfo2",      "lfo3",
    "lfo4",   "velocity", "keytrack", "aftertouch", "modwheel", "pitchbend",     "random",    "macro1",
    "macro2", "macro3",   "macro4",   "chaos",      "follower", "note_pressure", "note_slide"};
constexpr std::string_view kDistTypeLabels[] = {"soft",     "tube",  "hard",     "fuzz",       "fold",
                                                "bitcrush", "diode", "sinefold", "downsample", "asym"};
constexpr std::string_view kDistQualityLabels[] = {"off", "2x", "4x"};
constexpr std::string_view kFxFilterTypeLabels[] = {"lp", "hp", "bp", "notch"};
constexpr std::string_view kCompModeLabels[] = {"compressor", "multiband"};
constexpr std::string_view kShimmerPitchLabels[] = {"octave", "fifth", "two_octaves", "octave_down"};
constexpr std::string_view kShifterModeLabels[] = {"shift", "ring"};
constexpr std::string_view kResonatorChordLabels[] = {"unison", "octaves", "fifths", "major", "minor", "sus"};
constexpr std::string_view kGatePatternLabels[] = {"eighths",  "sixteenths", "offbeat", "gallop",
                                                   "tresillo", "syncopated", "broken",  "rolling"};
constexpr std::string_view kWahDirectionLabels[] = {"up", "down"};
// Here bp comes before lp, the reverse of their order in kFxFilterTypeLabels, so the two lists
// cannot stand in for each other.
constexpr std::string_view kWahTypeLabels[] = {"bp", "lp"};
constexpr std::string_view kPumpShapeLabels[] = {"sidechain", "hard", "swell",  "reverse",
                                                 "offbeat",   "chop", "tremolo"};
constexpr std::string_view kPumpTriggerLabels[] = {"tempo", "sidechain"};

// clang-format on

// [SECTION] The device's row numbers, checked

// The index of `name` in `rows` (rows.size() when it is not there).
constexpr size_t index_in(std::span<const ParamSpec> rows, std::string_view name) {
  // A name that is not there yields one past the end, so an assert that expects a renamed row at
  // its old place fails to compile instead of passing unnoticed.
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].name == name) return i;
  return rows.size();
}
// The first row of an effect unit: its on row, then its position row, then its values.
constexpr size_t fx_unit_first(std::string_view unit) {
  // Walks the units in rack order and adds up their sizes: the chorus starts at 362 + 14 + 6 =
  // 382. An unknown unit gives kYorlParamCount, which is past the last row.
  size_t first = kFxFirstRow;
  for (const FxUnitRows& u : kFxUnits) {
    if (u.unit == unit) return first;
    // The 2 stands for the on and position rows that build writes ahead of the values; both places
    // have to agree.
    first += 2 + u.values.size();
  }
  return kYorlParamCount;
}
constexpr bool global_at(size_t r, std::string_view name) { return index_in(kGlobalRows, name) == r; }
// Offsets count from the oscillator's own first row, so one check covers all three: pos is 2,
// which makes osc2_pos row 19 + 18 + 2 = 39.
constexpr bool osc_at(size_t r, std::string_view name) { return index_in(kOscRows, name) == r; }
constexpr bool sub_noise_at(size_t r, std::string_view name) {
  // Unlike the oscillator offsets, these constants are absolute rows, hence the added start:
  // noise_color is 73 + 11 = 84.
  return yorl_row::kSubOn + index_in(kSubNoiseRows, name) == r;
}

namespace yr = yorl_row;
// The checks from here on tie the yorl_row constants to the lists above. Code that addresses rows
// by constant would otherwise read a neighbour after a row is moved; this way the build stops
// until list and constant agree.
static_assert(global_at(yr::kLevelDb, "level_db") && global_at(yr::kVoices, "voices") &&
              global_at(yr::kMode, "mode"));
static_assert(global_at(yr::kGlideMs, "glide_ms") && global_at(yr::kGlideLegato, "glide_legato"));
static_assert(global_at(yr::kBendRange, "bend_range") && global_at(yr::kPitch, "pitch") &&
              global_at(yr::kFine, "fine"));
static_assert(global_at(yr::kVelocityAmp, "velocity_amp") && global_at(yr::kRouting, "routing"));
static_assert(global_at(yr::kFilterBalance, "filter_balance") && global_at(yr::kMacro1, "macro1"));
static_assert(global_at(yr::kChaosRate, "chaos_rate") && global_at(yr::kMpeBendRange, "mpe_bend_range"));
static_assert(global_at(yr::kMonoBelow, "mono_below") && global_at(yr::kSoftClip, "soft_clip"));
// 19 global rows put osc1_on at row 19, and each oscillator takes 18 rows.
static_assert(yr::kOsc1 == std::size(kGlobalRows) && yr::kOscRows == std::size(kOscRows));
static_assert(osc_at(yr::kOscOn, "on") && osc_at(yr::kOscTable, "table") && osc_at(yr::kOscPos, "pos"));
static_assert(osc_at(yr::kOscOctave, "octave") && osc_at(yr::kOscSemi, "semi") &&
              osc_at(yr::kOscFine, "fine"));
static_assert(osc_at(yr::kOscLevel, "level") && osc_at(yr::kOscPan, "pan") && osc_at(yr::kOscPhase, "phase"));
static_assert(osc_at(yr::kOscPhaseRand, "phase_rand") && osc_at(yr::kOscUnison, "unison"));
static_assert(osc_at(yr::kOscDetune, "detune") && osc_at(yr::kOscBlend, "blend") &&
              osc_at(yr::kOscWidth, "width"));
static_assert(osc_at(yr::kOscWarp, "warp") && osc_at(yr::kOscWarpAmt, "warp_amt"));
static_assert(osc_at(yr::kOscWarpSrc, "warp_src") && osc_at(yr::kOscRoute, "route"));
// 19 + 3 * 18 = 73. Each block's start is checked against the block before it, so a changed list
// length shows up at the first block that follows.
static_assert(yr::kSubOn == yr::kOsc1 + 3 * std::size(kOscRows));
static_assert(sub_noise_at(yr::kSubOn, "sub_on") && sub_noise_at(yr::kSubShape, "sub_shape"));
static_assert(sub_noise_at(yr::kSubOctave, "sub_octave") && sub_noise_at(yr::kSubLevel, "sub_level"));
static_assert(sub_noise_at(yr::kSubPan, "sub_pan") && sub_noise_at(yr::kSubRoute, "sub_route"));
static_assert(sub_noise_at(yr::kNoiseOn, "noise_on") && sub_noise_at(yr::kNoiseType, "noise_type"));
static_assert(sub_noise_at(yr::kNoiseLevel, "noise_level") && sub_noise_at(yr::kNoisePan, "noise_pan"));
static_assert(sub_noise_at(yr::kNoiseWidth, "noise_width") && sub_noise_at(yr::kNoiseColor, "noise_color"));
static_assert(sub_noise_at(yr::kNoiseRoute, "noise_route"));
static_assert(yr::kFilter1 == yr::kSubOn + std::size(kSubNoiseRows) &&
              yr::kFilterRows == std::size(kFilterRows));
static_assert(yr::kEnv1 == yr::kFilter1 + 2 * std::size(kFilterRows) && yr::kEnvRows == std::size(kEnvRows));
// 102 + 4 * 8 = 134 for the first LFO. Each LFO takes 25 rows: nine from kLfoRows and sixteen
// steps.
static_assert(yr::kLfo1 == yr::kEnv1 + 4 * std::size(kEnvRows) && kLfoRowCount == std::size(kLfoRows) + 16);
// 134 + 4 * 25 = 234, and 32 slots of four rows lead to 362.
static_assert(yr::kMod1 == yr::kLfo1 + 4 * kLfoRowCount &&
              kFxFirstRow == yr::kMod1 + 32 * std::size(kModRows));
static_assert(yr::kDelayOn == fx_unit_first("delay") && yr::kReverbOn == fx_unit_first("reverb"));
static_assert(yr::kShimmerOn == fx_unit_first("shimmer") && yr::kResonatorOn == fx_unit_first("resonator"));
// Freeze is the seventh value row, index 6, so it sits at 442 + 2 + 6 = 450.
static_assert(yr::kShimmerFreeze == fx_unit_first("shimmer") + 2 + index_in(kFxShimmer, "fx_shimmer_freeze"));
// 493 + 2 + 6 = 501, the size of the arrays that hold the expanded table.
static_assert(kYorlParamCount == fx_unit_first("pump") + 2 + std::size(kFxPump));

// [SECTION] Expansion on first use

struct YorlTable {
  // The index in this array is the row number that every function below takes or returns.
  std::array<ParamSpec, kYorlParamCount> rows{};
  // Row numbers in the order of the dst values. Sixteen bits are needed, since rows go up to 500.
  std::array<uint16_t, kYorlModDestinationCount> destinations{};
  std::array<std::string_view, kYorlModDestinationCount + 1> destination_labels{};  // "none" first
  // Empty for rows that are not enums. The spans of the dst rows point at destination_labels in
  // this same object, so a table must not be copied or moved once it is built.
  std::array<std::span<const std::string_view>, kYorlParamCount> choices{};
  // Holds the formatted names and help texts that the rows refer to, and so has to live as long as
  // they do.
  catalog_detail::TextArena<16384> names;
};

// Appends rows one after another. The order of the calls is the row numbering, so the sequence of
// loops in build is the layout of the table.
class RowWriter {
 public:
  explicit RowWriter(YorlTable& t) : t_(t) {}
  void add(const ParamSpec& spec) {
    // Tested before the write, so a surplus row is reported before it could land outside the
    // array.
    if (count_ >= kYorlParamCount) table_broken("yorl parameter table longer than 501 rows");
    t_.rows[count_++] = spec;
  }
  void add_prefixed(const char* prefix, int n, const ParamSpec& spec) {
    ParamSpec s = spec;
    // Only the name changes; unit, range, default and help come from the pattern. "osc", 2 and
    // "pos" give osc2_pos. The %.*s form passes the length as an int, because a string_view need
    // not end in a zero byte.
    s.name = t_.names.format("%s%d_%.*s", prefix, n, static_cast<int>(spec.name.size()), spec.name.data());
    add(s);
  }
  // Also the row number the next add will get, which is how build learns where each unit starts.
  size_t count() const { return count_; }

 private:
  YorlTable& t_;
  size_t count_ = 0;
};

// Finds the labels by the expanded row name: single rows by their whole name, repeated families by
// prefix and ending. An enum row that no test matches gets an empty span, and yorl_param_choices
// then answers nullopt, so a new enum row needs a line here.
std::span<const std::string_view> choices_for(const YorlTable& t, std::string_view name) {
  // Compared as a whole name; a test on the ending would also catch fx_comp_mode and
  // fx_shifter_mode.
  if (name == "mode") return kModeLabels;
  if (name == "routing") return kRoutingLabels;
  if (name == "sub_shape") return kSubShapeLabels;
  if (name == "noise_type") return kNoiseTypeLabels;
  if (name == "fx_dist_type") return kDistTypeLabels;
  if (name == "fx_dist_quality") return kDistQualityLabels;
  if (name == "fx_filter_type") return kFxFilterTypeLabels;
  if (name == "fx_comp_mode") return kCompModeLabels;
  if (name == "fx_shimmer_pitch") return kShimmerPitchLabels;
  if (name == "fx_shifter_mode") return kShifterModeLabels;
  if (name == "fx_resonator_chord") return kResonatorChordLabels;
  if (name == "fx_gate_pattern") return kGatePatternLabels;
  if (name == "fx_wah_direction") return kWahDirectionLabels;
  if (name == "fx_wah_type") return kWahTypeLabels;
  if (name == "fx_pump_shape") return kPumpShapeLabels;
  if (name == "fx_pump_trigger") return kPumpTriggerLabels;
  // The gate and pump rates start at value 1 but keep the whole list, "off" included.
  if (name == "fx_gate_rate" || name == "fx_pump_rate" || name == "fx_delay_sync") return kSyncLabels;
  if (starts_with(name, "osc")) {
    if (ends_with(name, "_table")) return kTableLabels;
    // "osc1_warp_src" does not end in "_warp", so this test and the next exclude each other and
    // may stand in either order.
    if (ends_with(name, "_warp_src")) return kWarpSrcLabels;
    if (ends_with(name, "_warp")) return kWarpLabels;
    if (ends_with(name, "_route")) return kRouteLabels;
  }
  if (name == "sub_route" || name == "noise_route") return kRouteLabels;
  // The rack filter's fx_filter_type starts with "fx_" and has its own shorter list above, so it
  // never gets these ten labels.
  if (starts_with(name, "filter") && ends_with(name, "_type")) return kFilterTypeLabels;
  if (starts_with(name, "lfo")) {
    if (ends_with(name, "_shape")) return kLfoShapeLabels;
    if (ends_with(name, "_sync")) return kSyncLabels;
  }
  // The global row "mode" has this prefix too, but it was answered by the first test.
  if (starts_with(name, "mod")) {
    if (ends_with(name, "_src") || ends_with(name, "_via")) return kSourceLabels;
    // Views the array inside t, not a static list, because the names of the targets are known only
    // after expansion.
    if (ends_with(name, "_dst")) return t.destination_labels;
  }
  return {};
}

// Classifies a row by its unit text alone. Anything not listed is continuous, so semi ("st") is
// continuous while octave ("oct") is stepped. The shell hooks name the same four stepped units,
// and the two lists have to stay equal.
uint8_t kind_of_unit(std::string_view unit) {
  if (unit == "oct" || unit == "slot" || unit == "steps" || unit == "voices") return kYorlStepped;
  if (unit == "bool") return kYorlBool;
  if (unit == "enum") return kYorlEnum;
  return kYorlContinuous;
}

// Fills the list that modN_dst values refer to. The order of the puts is the numbering: the first
// row put is value 1, so a new target in the middle would make every later value point at another
// parameter. Needs all rows in place and the closing entry of unit_first.
void build_destinations(YorlTable& t, const std::array<size_t, kFxUnitCount + 1>& unit_first) {
  size_t n = 0;
  auto put = [&](size_t r) {
    // Guards the write below: entry 147 would fall outside the array.
    if (n >= kYorlModDestinationCount) table_broken("yorl modulation destination list longer than 146");
    t.destinations[n++] = static_cast<uint16_t>(r);
  };
  // Pos, semi, fine, level, pan, detune, blend, width and warp_amt of each oscillator. The start
  // 19 and the stride 18 are the sizes checked by the asserts above. These are the first 27
  // targets.
  for (size_t osc = 0; osc < 3; ++osc)
    for (size_t off : {2, 4, 5, 6, 7, 11, 12, 13, 15}) put(19 + 18 * osc + off);
  // sub_level, sub_pan, noise_level, noise_pan and noise_color, as absolute rows.
  for (size_t r : {76, 77, 81, 82, 84}) put(r);
  // Cutoff, res, drive, morph and mix; filter2_cutoff is 86 + 8 + 2 = 96.
  for (size_t f = 0; f < 2; ++f)
    for (size_t off : {2, 3, 4, 6, 7}) put(86 + 8 * f + off);
  // filter_balance, pitch, fine, level_db and glide_ms. They are not in row order, and sorting
  // them would renumber the targets.
  for (size_t r : {10, 6, 7, 0, 3}) put(r);
  // The first five rows of each envelope, attack to release; the three curve rows are not targets.
  for (size_t e = 0; e < 4; ++e)
    for (size_t off = 0; off < 5; ++off) put(102 + 8 * e + off);
  // The rate row of each LFO: 134 + 1, then 25 rows apart.
  for (size_t r : {135, 160, 185, 210}) put(r);
  // The lists above give 71 targets, and the effect units add the other 75. These are found by
  // unit and offset, so a new continuous effect row becomes a target by itself and changes the
  // total checked below.
  for (size_t u = 0; u < kFxUnitCount; ++u) {
    const std::string_view unit = kFxUnits[u].unit;
    // Starting at + 2 passes over the on and position rows. The end is the first row of the next
    // unit, or the closing entry for the last one.
    for (size_t r = unit_first[u] + 2; r < unit_first[u + 1]; ++r) {
      const size_t off = r - unit_first[u];
      if (kind_of_unit(t.rows[r].unit) != kYorlContinuous) continue;
      // The compressor's set-up rows and the shimmer's low cut are not targets; of the reverb only the mix
      // is.
      if (unit == "comp" && off >= 4 && off <= 8) continue;
      if (unit == "reverb" && off != 7) continue;
      if (unit == "shimmer" && off == 10) continue;
      put(r);
    }
  }
  // A list that is too short has to be caught as well: the unused entries are zero and would read
  // as row 0, level_db.
  if (n != kYorlModDestinationCount) table_broken("yorl modulation destination list is not 146 long");
  t.destination_labels[0] = "none";
  // Shifted by one to leave room for "none": value 1 is labelled osc1_pos, taken from
  // destinations[0].
  for (size_t i = 0; i < n; ++i) t.destination_labels[i + 1] = t.rows[t.destinations[i]].name;
}

// Writes the blocks in table order, starting at rows 0, 19, 73, 86, 102, 134, 234 and 362, and
// then derives the targets and label spans from the finished rows. It works on the table in place,
// because rows and spans refer to storage inside it.
void build(YorlTable& t) {
  RowWriter w(t);
  for (const ParamSpec& r : kGlobalRows) w.add(r);
  for (int osc = 1; osc <= 3; ++osc) {
    for (const ParamSpec& r : kOscRows) {
      ParamSpec s = r;
      // The test uses r.name, the bare name of the pattern; the prefix is added only by
      // add_prefixed. Without this change all three oscillators would start switched on.
      if (osc > 1 && (r.name == "on" || r.name == "warp_src")) s.def = 0;
      w.add_prefixed("osc", osc, s);
    }
  }
  for (const ParamSpec& r : kSubNoiseRows) w.add(r);
  for (int f = 1; f <= 2; ++f)
    for (const ParamSpec& r : kFilterRows) w.add_prefixed("filter", f, r);
  for (int e = 1; e <= 4; ++e) {
    for (const ParamSpec& r : kEnvRows) {
      ParamSpec s = r;
      if (r.name == "attack_ms") {
        // The literal is wrapped in a string_view so that both arms of the conditional have a
        // common type.
        s.help = e == 1 ? std::string_view("amp envelope: attack")
                        : t.names.format("modulation envelope %d: attack", e);
      }
      if (e == 1 && r.name == "decay_ms") s.def = 300;
      // With sustain 1 a held note stays at full level by default, whereas the pattern's 0 lets a
      // modulation envelope die away after its decay.
      if (e == 1 && r.name == "sustain") s.def = 1;
      if (e == 1 && r.name == "release_ms") s.def = 120;
      w.add_prefixed("env", e, s);
    }
  }
  for (int l = 1; l <= 4; ++l) {
    for (const ParamSpec& r : kLfoRows) w.add_prefixed("lfo", l, r);
    // The steps come straight after the nine rows of their LFO, so lfo1_s1 is row 143 and lfo4_s16
    // row 233.
    for (int step = 1; step <= 16; ++step) {
      ParamSpec s = kLfoStepRow;
      s.name = t.names.format("lfo%d_s%d", l, step);
      w.add(s);
    }
  }
  for (int m = 1; m <= 32; ++m)
    for (const ParamSpec& r : kModRows) w.add_prefixed("mod", m, r);

  // One entry more than there are units, so that unit u always covers unit_first[u] up to, but not
  // including, unit_first[u + 1], even for the last.
  std::array<size_t, kFxUnitCount + 1> unit_first{};
  for (size_t u = 0; u < kFxUnitCount; ++u) {
    const FxUnitRows& unit = kFxUnits[u];
    // Taken before the unit's on row is added, so it is the number of that on row.
    unit_first[u] = w.count();
    const int len = static_cast<int>(unit.unit.size());
    w.add(row(t.names.format("fx_%.*s_on", len, unit.unit.data()), "bool", 0, 1, 0, unit.on_help));
    // The default place is the rack order counted from 1: the delay has index 7 and starts in
    // place 8. All units together therefore begin with distinct places.
    w.add(row(t.names.format("fx_%.*s_pos", len, unit.unit.data()), "slot", 1, 17, static_cast<double>(u + 1),
              "place in the effects chain, 1 = first"));
    for (const ParamSpec& r : unit.values) w.add(r);
  }
  unit_first[kFxUnitCount] = w.count();
  // The static_asserts add up list sizes; this counts the rows that were really written, and so
  // also catches a loop above that runs too often or not often enough.
  if (unit_first[0] != kFxFirstRow || w.count() != kYorlParamCount) {
    table_broken("yorl parameter table does not have its 501 rows in place");
  }

  // Has to follow the expansion, as it reads units and copies names from the finished rows.
  build_destinations(t, unit_first);
  for (size_t i = 0; i < kYorlParamCount; ++i) {
    // Rows of any other kind keep the empty span they were initialised with.
    if (kind_of_unit(t.rows[i].unit) == kYorlEnum) t.choices[i] = choices_for(t, t.rows[i].name);
  }
}

const YorlTable& table() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait until build has finished. The first call therefore pays for the whole expansion.
  static YorlTable* const t = [] {
    auto* storage = new YorlTable();  // never freed: calls made while the process exits still read it
    build(*storage);
    return storage;
  }();
  return *t;
}

// A row number past the table is treated as a programming error: it prints the calling function's
// name and ends the process, so the lookups that go through here need no error result.
const ParamSpec& row_at(size_t index, const char* caller) {
  if (index >= kYorlParamCount) {
    std::fprintf(stderr, "velquor: %s: yorl parameter row %zu is past the table (0..500)\n", caller, index);
    // Flushed by hand, because abort does not promise to write out buffered streams.
    std::fflush(stderr);
    std::abort();
  }
  return table().rows[index];
}

// How a control's travel maps to values. Log gives equal ratios equal room; Cubic gives short
// times more room than long ones and can start at 0: halfway along attack_ms (0 to 10000) is 10000
// / 8 = 1250 ms.
enum class Curve { Linear, Log, Cubic };

// A log curve needs a minimum above 0, so mono_below (from 0) and fx_shifter_hz (from -2000) fall
// through to linear. Times in ms are cubic even where their minimum is positive.
Curve curve_of(const ParamSpec& r, float min) {
  if ((r.unit == "Hz" || r.unit == "s") && min > 0.0f) return Curve::Log;
  if (r.unit == "ms") return Curve::Cubic;
  return Curve::Linear;
}

}  // namespace

// The span views the table that is never freed, so callers may keep it.
std::span<const ParamSpec> yorl_param_table() { return table().rows; }

uint8_t yorl_param_kind(size_t row_index) { return kind_of_unit(row_at(row_index, "yorl_param_kind").unit); }

// [SECTION] Lookups

float yorl_value_to_norm(size_t row_index, float value) {
  // Undoes yorl_norm_to_value within the row's range: 1250 ms of attack is the cube root of 0.125,
  // so 0.5. Values outside the range come back as 0 or 1.
  const ParamSpec& r = row_at(row_index, "yorl_value_to_norm");
  const float min = static_cast<float>(r.min);
  const float max = static_cast<float>(r.max);
  // Keeps an empty range from dividing by zero below, for the log curve as well, where log(max /
  // min) would be 0.
  if (!(max > min)) return 0.0f;
  switch (curve_of(r, min)) {
    case Curve::Log: {
      const float v = value > min ? value : min;  // NaN counts as min
      return std::clamp(std::log(v / min) / std::log(max / min), 0.0f, 1.0f);
    }
    case Curve::Cubic: {
      // std::clamp passes NaN through, so it has to be caught first; the linear case below needs
      // the same test.
      if (std::isnan(value)) return 0.0f;
      return std::cbrt(std::clamp((value - min) / (max - min), 0.0f, 1.0f));
    }
    case Curve::Linear:
      break;
  }
  if (std::isnan(value)) return 0.0f;
  return std::clamp((value - min) / (max - min), 0.0f, 1.0f);
}

// Maps a position to a value on the row's curve. The result is not rounded: position 0.4 on mode
// (0 to 2) gives 0.8, so a caller that wants a whole step must round it.
float yorl_norm_to_value(size_t row_index, float position) {
  const ParamSpec& r = row_at(row_index, "yorl_norm_to_value");
  const float min = static_cast<float>(r.min);
  const float max = static_cast<float>(r.max);
  // NaN counts as position 0, and positions outside 0 to 1 are held at the ends, so the formulas
  // below stay within the row's range.
  const float x = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, 1.0f);
  switch (curve_of(r, min)) {
    case Curve::Log:
      // Halfway along a 20 to 20000 Hz cutoff is 20 * sqrt(1000), about 632 Hz.
      return min * std::pow(max / min, x);
    case Curve::Cubic:
      return min + (max - min) * x * x * x;
    case Curve::Linear:
      break;
  }
  return min + (max - min) * x;
}

// Returns the labels as strings the caller owns, in value order. nullopt covers two cases: a row
// that is not an enum, and an enum row for which choices_for found no list.
std::optional<std::vector<std::string>> yorl_param_choices(size_t row_index) {
  const ParamSpec& r = row_at(row_index, "yorl_param_choices");
  if (kind_of_unit(r.unit) != kYorlEnum) return std::nullopt;
  const std::span<const std::string_view> labels = table().choices[row_index];
  if (labels.empty()) return std::nullopt;
  return std::vector<std::string>(labels.begin(), labels.end());
}

// The same labels without copying; both cases that give nullopt above give an empty span here. The
// views point at static or never-freed storage.
std::span<const std::string_view> yorl_param_labels(size_t row_index) {
  const ParamSpec& r = row_at(row_index, "yorl_param_labels");
  if (kind_of_unit(r.unit) != kYorlEnum) return {};
  return table().choices[row_index];
}

// 163 names, the user slots at the end, so the index is the value of an oscillator's table row.
std::span<const std::string_view> yorl_table_names() { return kTableLabels; }

// Entry i is the row that dst value i + 1 stands for.
std::span<const uint16_t> yorl_mod_destinations() { return table().destinations; }

// Looks a full row name up in a hash map made on the first call. That call also builds the table,
// which is what the shell's prepare hook relies on when it asks for "macro1" and drops the answer.
std::optional<size_t> yorl_param_index(std::string_view name) {
  static const std::unordered_map<std::string_view, uint16_t>& by_name =
      *new std::unordered_map<std::string_view, uint16_t>([] {
        std::unordered_map<std::string_view, uint16_t> m;
        // Room for all rows at once, so the map does not rehash while it is filled.
        m.reserve(kYorlParamCount);
        const auto& rows = table().rows;
        for (size_t i = 0; i < rows.size(); ++i) {
          // emplace keeps the first entry and reports a repeat. A repeated name has to stop here,
          // since the later row could never be reached by name.
          if (!m.emplace(rows[i].name, static_cast<uint16_t>(i)).second)
            table_broken("yorl parameter names repeat");
        }
        return m;
      }());
  // The match is exact, with no folding of case or spaces; an unknown name gives nullopt.
  const auto it = by_name.find(name);
  if (it == by_name.end()) return std::nullopt;
  return it->second;
}

// Lists, in table order, rows that start with the text and share its part before the first
// underscore. "osc1" gives the 18 rows of that oscillator, and "fx_delay" has the section "fx" and
// gives the 11 rows of the delay.
std::vector<std::string_view> yorl_param_section_rows(std::string_view text) {
  const std::string_view section = text.substr(0, std::min(text.find('_'), text.size()));
  std::vector<std::string_view> out;
  for (const ParamSpec& r : table().rows) {
    // Comparing the whole first part keeps numbered families apart: "mod1" is also a prefix of
    // mod10_src, whose first part is "mod10" and so does not match.
    const std::string_view first = r.name.substr(0, std::min(r.name.find('_'), r.name.size()));
    if (starts_with(r.name, text) && first == section && r.name.find("_s1") == std::string_view::npos) {
      out.push_back(r.name);
    }
  }
  return out;
}

}  // namespace vq
