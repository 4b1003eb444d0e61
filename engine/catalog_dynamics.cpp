// Catalog rows of the dynamics devices: one device per block, one parameter per line.
#include "engine/catalog_rows.h"

namespace vq::catalog_detail {

// One parameter per line, however long its help text.
// clang-format off
namespace {

// The ratio applies to what lies above the threshold. With the defaults a steady -6 dB input is 12
// dB over -18; a ratio of 3 leaves 4 dB of that, so it settles at -14 dB, 8 dB down. The 6 dB knee
// spans about -21 to -15 dB, so this level is past the bend, and range_db at 60 does not cap the
// reduction.
constexpr ParamSpec kCompressorParams[] = {
    row("threshold_db", "dB", -60, 0, -18, "level above which the gain comes down"),
    row("ratio", ":1", 1, 20, 3, "how hard it squeezes above the threshold: 4 = 4 dB in, 1 dB out"),
    row("attack_ms", "ms", 0.1, 200, 10, "how fast it clamps down; longer lets the front of each hit through"),
    row("release_ms", "ms", 10, 2000, 120, "how fast it lets go"),
    row("knee_db", "dB", 0, 24, 6, "width of the soft bend around the threshold; 0 = hard knee"),
    row("makeup_db", "dB", -12, 24, 0, "gain after the compression"),
    row("mix", "", 0, 1, 1, "dry/wet: below 1 blends the untouched signal back in (parallel compression)"),
    row("range_db", "dB", 0, 60, 60, "the most it ever turns down"),
    row("key_hpf_hz", "Hz", 20, 2000, 20, "high-pass on the key signal, so the low end does not pump the compressor; 20 = off"),
    row("key_listen", "bool", 0, 1, 0, "hear the key signal the detector listens to"),
};

// range_db is a negative gain here, while the compressor's row of the same name is a positive
// limit. At -40, noise at -50 dB, below the -45 dB threshold, leaves at about -90 dB; at 0 a
// closed gate sounds like an open one. hold_ms comes before release_ms, so closing takes about 60
// + 120 = 180 ms.
constexpr ParamSpec kGateParams[] = {
    row("threshold_db", "dB", -80, 0, -45, "opens above this level"),
    row("range_db", "dB", -80, 0, -40, "attenuation when closed"),
    row("attack_ms", "ms", 0.1, 50, 1, "opening time"),
    row("hold_ms", "ms", 0, 500, 60, "hold before closing"),
    row("release_ms", "ms", 5, 1000, 120, "closing time"),
};

// amount_db is a cap, so at 0 the sibilant band is not turned down at all, however far it exceeds
// the threshold.
constexpr ParamSpec kDeesserParams[] = {
    row("freq", "Hz", 2000, 12000, 6000, "where the sibilance sits; only the band above this is turned down"),
    row("threshold_db", "dB", -60, 0, -30, "level of the sibilant band that starts the reduction"),
    row("amount_db", "dB", 0, 24, 8, "the most the sibilant band is turned down"),
};

// gain_db comes before the ceiling, so it raises loudness and not the highest peak: a -3 dB peak
// pushed by 6 dB would reach 3 dB and has to be held 4 dB lower to stay at the default ceiling of
// -1.
constexpr ParamSpec kLimiterParams[] = {
    row("gain_db", "dB", -12, 24, 0, "gain into the limiter: push it for loudness"),
    row("ceiling_db", "dB", -12, 0, -1, "the level the output never crosses"),
    row("release_ms", "ms", 10, 1000, 120, "how fast the gain comes back after a peak"),
};

// Two splits, three rows for each band, then one attack and release for all. low_freq ends at 500
// and high_freq starts at 800, so no values in range can cross the splits or close the mid band.
constexpr ParamSpec kMultibandParams[] = {
    row("low_freq", "Hz", 40, 500, 150, "split between the low and the mid band"),
    row("high_freq", "Hz", 800, 10000, 3000, "split between the mid and the high band"),
    row("low_threshold_db", "dB", -60, 0, -20, "low band: threshold"),
    row("low_ratio", ":1", 1, 10, 2, "low band: ratio"),
    row("low_gain_db", "dB", -12, 12, 0, "low band: gain after compression"),
    row("mid_threshold_db", "dB", -60, 0, -20, "mid band: threshold"),
    row("mid_ratio", ":1", 1, 10, 2, "mid band: ratio"),
    row("mid_gain_db", "dB", -12, 12, 0, "mid band: gain after compression"),
    row("high_threshold_db", "dB", -60, 0, -20, "high band: threshold"),
    row("high_ratio", ":1", 1, 10, 2, "high band: ratio"),
    row("high_gain_db", "dB", -12, 12, 0, "high band: gain after compression"),
    row("attack_ms", "ms", 0.5, 200, 15, "attack of all three bands"),
    row("release_ms", "ms", 20, 1000, 150, "release of all three bands"),
};

constexpr ParamSpec kTransientParams[] = {
    row("attack_db", "dB", -12, 12, 0, "boost or soften the hit"),
    row("sustain_db", "dB", -12, 12, 0, "lengthen or shorten the tail"),
};

// attack_us is in microseconds, where the other attack times in these tables are in ms: the
// default 200 is 0.2 ms. The threshold is fixed and has no row, so input_db sets the amount of
// compression. ratio accepts values between its steps; 11, for example, snaps to 12.
constexpr ParamSpec kFetParams[] = {
    row("input_db", "dB", -12, 36, 6, "drive into the fixed threshold: more input means more compression and more colour"),
    row("output_db", "dB", -36, 12, 0, "output level after compression"),
    row("attack_us", "us", 20, 800, 200, "attack in microseconds: 20 grabs the very front of a transient, 800 lets some snap through"),
    row("release_ms", "ms", 50, 1100, 250, "release: 50 ms is the fast, breathing setting, 1100 ms the smooth one"),
    row("ratio", ":1", 4, 20, 4, "4, 8, 12 or 20 (snaps to the nearest)"),
    row("all", "bool", 0, 1, 0, "all ratios at once: harder than 20:1 with an odd knee that over-compresses loud hits, slower attack, faster release, more distortion and pumping (drum smash)"),
    row("mix", "", 0, 1, 1, "dry/wet; below 1 is parallel compression"),
};

// There is no threshold, attack or release row, since peak_reduction alone sets the compression.
// It has no unit: 0.4 is a knob position, not a level.
constexpr ParamSpec kOptoParams[] = {
    row("peak_reduction", "", 0, 1, 0.4, "how hard the light cell is driven; the only compression control (0 = none)"),
    row("gain_db", "dB", -12, 30, 0, "make-up gain"),
    row("limit", "bool", 0, 1, 0, "0 compress (gentle ratio, wide knee), 1 limit (higher ratio, firmer knee)"),
    row("warmth", "", 0, 1, 0.3, "tube colour of the output stage, mostly even harmonics: 0 clean, 1 obvious"),
    row("mix", "", 0, 1, 1, "dry/wet"),
};

// The stepped rows are declared as plain ranges, so a ratio of 5 is accepted and snaps to 4, and 8
// snaps to 10. The defaults 4, 10 ms and 0.6 s are exact steps. release_s is in seconds, and it
// has no effect until auto_release, on by default, is switched off.
constexpr ParamSpec kBuscompParams[] = {
    row("threshold_db", "dB", -40, 0, -10, "level above which gain reduction starts"),
    row("ratio", ":1", 2, 10, 4, "2, 4 or 10 (snaps to the nearest)"),
    row("attack_ms", "ms", 0.1, 30, 10, "0.1, 0.3, 1, 3, 10 or 30 ms (snaps to the nearest); 10-30 keeps the punch on a mix"),
    row("release_s", "s", 0.1, 1.2, 0.6, "0.1, 0.3, 0.6 or 1.2 s (snaps to the nearest); ignored while auto_release is on"),
    row("auto_release", "bool", 0, 1, 1, "program-dependent release: fast after single hits, slow under sustained compression (the usual mix-bus setting)"),
    row("makeup_db", "dB", -6, 18, 0, "make-up gain"),
    row("mix", "", 0, 1, 1, "dry/wet; below 1 is parallel compression"),
    row("sc_hpf_hz", "Hz", 20, 500, 20, "high-pass on what the detector hears (its input or the sidechain key); 20 = off, 60-150 stops kick and bass pumping the mix"),
};

// The trim follows the ceiling, so the highest output is their sum: ceiling_db -1 with output_db 3
// lets peaks reach 2 dB.
constexpr ParamSpec kClipperParams[] = {
    row("input_db", "dB", -12, 24, 0, "drive into the clipper"),
    row("ceiling_db", "dB", -24, 0, -1, "nothing comes out above this (before the output trim)"),
    row("shape", "", 0, 1, 0.3, "0 hard clip, up to 1 soft: the width of the knee below the ceiling"),
    row("output_db", "dB", -24, 6, 0, "output trim after clipping"),
    row("delta", "bool", 0, 1, 0, "hear only what is being clipped off (input minus output), to set the drive by ear"),
};

// One amount drives both directions in all bands, so there are no thresholds or ratios per band as
// in kMultibandParams.
constexpr ParamSpec kOttParams[] = {
    row("amount", "", 0, 1, 0.5, "depth of both the downward and the upward compression"),
    row("attack_ms", "ms", 0.1, 200, 10, "attack (the low band is slower, the high band faster)"),
    row("release_ms", "ms", 10, 2000, 120, "release"),
    row("makeup_db", "dB", -12, 24, 0, "output gain"),
    row("mix", "", 0, 1, 1, "dry/wet"),
};

}  // namespace

// The key is not a row: it is routed with fx_sidechain, and the key_ rows only filter it or make
// it heard. Catalog order comes from the list in build_catalog, not from the order of definitions
// here.
constinit const DeviceSpec kCompressor{
    "compressor", "Compressor",
    "Feed-forward compressor with a sidechain key. Set `threshold_db` and `ratio` for how hard it works, "
    "`attack_ms` and `release_ms` for how it moves, `knee_db` for how softly it bends in and `range_db` for "
    "the most it may take; `makeup_db` and `mix` bring the level back or blend in the dry signal. A key from "
    "another track (fx_sidechain) turns it into a ducker; `key_hpf_hz` keeps the low end out of the detector "
    "and `key_listen` lets you hear the key.",
    kCompressorParams, false};

// The gate takes a key like the compressor but has no rows to filter or hear it, so this text is
// where the key input is mentioned.
constinit const DeviceSpec kGate{
    "gate", "Gate",
    "Noise gate / expander. Takes a sidechain key from another track or bus (fx_sidechain), so one track can "
    "open another.",
    kGateParams, false};

constinit const DeviceSpec kDeesser{
    "deesser", "De-esser",
    "Split-band de-esser: compresses only the band above `freq` when sibilance crosses the threshold.",
    kDeesserParams, false};

// Look-ahead means the audio is delayed slightly so that the gain is already down when a peak
// arrives, which lets the ceiling hold without clipping. No row sets its length.
constinit const DeviceSpec kLimiter{
    "limiter", "Limiter",
    "Look-ahead brickwall limiter for the end of a chain. `gain_db` pushes the level in, `ceiling_db` is the "
    "line the output never crosses and `release_ms` sets how fast the gain comes back after a peak.",
    kLimiterParams, false};

constinit const DeviceSpec kMultiband{
    "multiband", "Multiband Compressor",
    "Three-band compressor: controls the lows, mids and highs on their own. `low_freq` and `high_freq` set "
    "the splits; each band has its threshold, ratio and gain (`low_threshold_db`, `mid_ratio`, "
    "`high_gain_db` ...), and `attack_ms` and `release_ms` apply to all three.",
    kMultibandParams, false};

constinit const DeviceSpec kTransient{
    "transient", "Transient Shaper",
    "Attack and sustain shaper that works on any level. `attack_db` brings the front of each hit forward or "
    "back, `sustain_db` lengthens or tightens what rings after it: snappier drums, softer plucks, less room.",
    kTransientParams, false};

// Pressing all four buttons is the separate switch named all and not a fifth value of ratio, whose
// range ends at 20.
constinit const DeviceSpec kFet{
    "fet", "FET Compressor",
    "Fast character compressor after the classic FET studio units. Drive it with `input_db` and set the "
    "level "
    "with `output_db`; `attack_us` and `release_ms` are fast, `ratio` takes the four buttons 4, 8, 12 and "
    "20, "
    "`all` presses them all for the famous squash, and `mix` blends it in parallel.",
    kFetParams, false};

constinit const DeviceSpec kOpto{
    "opto", "Opto Compressor",
    "Program-dependent leveller after the optical studio classics. Turn up `peak_reduction` until the loud "
    "parts sit, bring the level back with `gain_db`; `limit` raises the ratio, `warmth` adds a little colour "
    "and `mix` blends it in parallel. Smooth on vocals and bass.",
    kOptoParams, false};

constinit const DeviceSpec kBuscomp{
    "buscomp", "Bus Compressor",
    "Mix-bus glue compressor with the stepped switches of the console classics. `threshold_db` sets how much "
    "it works; `ratio` (2, 4, 10), `attack_ms` (0.1 to 30) and `release_s` (0.1 to 1.2) snap to their "
    "switch positions, `auto_release` follows the music, `makeup_db` and `mix` set the level and blend, and "
    "`sc_hpf_hz` keeps the kick from pumping the mix.",
    kBuscompParams, false};

// Clipping creates new harmonics; running it at a higher sample rate reduces those that fold back
// into the audible range. No row turns this off.
constinit const DeviceSpec kClipper{
    "clipper", "Clipper",
    "Oversampled clipper that shaves peaks off for loudness without the pumping of a limiter. `input_db` "
    "drives it, `ceiling_db` sets where it clips, `shape` goes from hard to soft, `output_db` sets the level "
    "and `delta` lets you hear only what it removes.",
    kClipperParams, false};

constinit const DeviceSpec kOtt{
    "ott", "Multiband Squash",
    "Three-band upward and downward compression: squeezes the loud parts and lifts quiet detail, the hyped, "
    "aggressive sound used on basses, leads and drum buses. The amount knob sets how hard both work.",
    kOttParams, false};

// clang-format on

}  // namespace vq::catalog_detail
