// Catalog rows of the colour, amp and stereo devices: one device per block, one parameter per line.
#include "engine/catalog_rows.h"

namespace vq::catalog_detail {

// One parameter per line, however long its help text.
// clang-format off
namespace {

// The array is private to this file and leaves it only through the spec that spans it further
// down. build_catalog copies that spec but not the rows, so the rows need static storage for the
// span to stay valid. The three numbers of a row are minimum, maximum and default, and min <= def
// <= max has to hold. Both filters start at the end of their range that takes them out: 20000 for
// tone_hz, 20 for low_cut_hz.
constexpr ParamSpec kSaturatorParams[] = {
    row("drive_db", "dB", 0, 36, 6, "how hard the signal is pushed into the curve"),
    row("mode", "enum", 0, 8, 4, "0 soft, 1 warm, 2 hard clip, 3 fuzz, 4 tube preamp, 5 console, 6 tape, 7 pentode, 8 transistor"),
    row("tone_hz", "Hz", 500, 20000, 20000, "low-pass after the saturation; 20000 = open"),
    row("mix", "", 0, 1, 1, "dry/wet"),
    row("output_db", "dB", -24, 12, 0, "output level"),
    row("tilt_db", "dB", -6, 6, 0, "tilt before the curve: + drives the highs harder, - the lows"),
    row("low_cut_hz", "Hz", 20, 1000, 20, "high-pass before the curve, so the lows stay clean; 20 = off"),
    row("punish", "bool", 0, 1, 0, "a lot more drive at once"),
    row("auto_gain", "bool", 0, 1, 1, "keep the output level steady while the drive changes"),
    row("oversample", "enum", 0, 1, 0, "0 = 2x, 1 = 4x (cleaner top end on hard modes, more CPU)"),
};

// The defaults are a driven sound, not a neutral one: the crunch model with 24 dB of preamp gain,
// about 16 times the amplitude, and an output pulled back by 10 dB, about 0.32 times.
constexpr ParamSpec kAmpParams[] = {
    row("model", "enum", 0, 2, 1, "0 clean, 1 crunch, 2 high gain"),
    row("gain_db", "dB", 0, 48, 24, "preamp gain"),
    row("bass", "dB", -12, 12, 0, "tone stack bass"),
    row("mid", "dB", -12, 12, 0, "tone stack mid"),
    row("treble", "dB", -12, 12, 0, "tone stack treble"),
    row("presence", "dB", -12, 12, 0, "presence (upper-mid bite)"),
    row("cab", "bool", 0, 1, 1, "cabinet simulation; off for a DI amp sound into your own cabinet"),
    row("level_db", "dB", -36, 12, -10, "output level"),
};

// With each row at its default the rig plays as captured: the dB rows add 0, tight sits in the
// middle and cab_blend is at 1. A new row needs an equally neutral default, or an untouched rig
// would no longer match its capture.
constexpr ParamSpec kGravikParams[] = {
    row("gain", "dB", -24, 24, 0, "more or less gain than the captured rig (0 = as captured)"),
    row("bass", "dB", -12, 12, 0, "tone stack bass, on top of the captured tone"),
    row("mid", "dB", -12, 12, 0, "tone stack mid"),
    row("treble", "dB", -12, 12, 0, "tone stack treble"),
    row("presence", "dB", -12, 12, 0, "presence (upper-mid bite)"),
    row("tight", "", -1, 1, 0, "low-end tightness ahead of the gain: + tighter (less flub), - looser and fuller"),
    row("cab_blend", "", 0, 1, 1, "captured cabinet response: 1 = all of it, 0 = bypassed (the bare amp)"),
    row("level_db", "dB", -24, 12, 0, "output level"),
    row("input_db", "dB", -24, 24, 0, "input trim: a quiet DI drives the rig less than it was captured for; raise this to compensate"),
    row("ab", "bool", 0, 1, 0, "A/B: 0 = your instrument through the rig, 1 = the target section it was captured from, at matched loudness"),
};

// The two shaping rows are neutral at different places: width in the middle at 1, because 0
// already means mono, and mono_below at 0, which switches it off.
constexpr ParamSpec kImagerParams[] = {
    row("width", "", 0, 2, 1, "stereo width: 0 = mono, 1 = as it is, 2 = twice as wide"),
    row("mono_below", "Hz", 0, 400, 0, "everything below this frequency is made mono; 0 = off"),
    row("output_db", "dB", -12, 12, 0, "output level"),
};

constexpr ParamSpec kChorusParams[] = {
    row("rate_hz", "Hz", 0.05, 8, 0.8, "modulation rate"),
    row("depth_ms", "ms", 0, 10, 3, "modulation depth"),
    row("delay_ms", "ms", 1, 40, 12, "base delay: short for chorus, longer for a doubler"),
    row("feedback", "", 0, 0.9, 0, "feedback"),
    row("mix", "", 0, 1, 0.4, "dry/wet"),
};

// By the 34 cm per ms in the help text, the 20 ms limit of delay_ms covers about 6.8 m between
// microphones. At the defaults all four rows leave the signal unchanged.
constexpr ParamSpec kUtilityParams[] = {
    row("gain_db", "dB", -24, 24, 0, "level trim"),
    row("delay_ms", "ms", 0, 20, 0, "delay this track by up to 20 ms, to line a close mic up with a far one (1 ms is about 34 cm)"),
    row("polarity", "enum", 0, 3, 0, "polarity: 0 normal, 1 flipped, 2 left flipped, 3 right flipped"),
    row("mono", "enum", 0, 1, 0, "channels: 0 stereo, 1 mono"),
};

// The three frequency rows hold a switch position and not hertz: the defaults pick 60 Hz (2), 10
// kHz (4) and 20 kHz (2). A frequency inserted in the middle would change what the higher numbers
// mean. A fresh device already boosts the lows by 3 dB against a 2 dB cut.
constexpr ParamSpec kTubeEqParams[] = {
    row("low_freq", "enum", 0, 3, 2, "low section frequency: 0 = 20 Hz, 1 = 30 Hz, 2 = 60 Hz, 3 = 100 Hz"),
    row("low_boost_db", "dB", 0, 12, 3, "low boost"),
    row("low_atten_db", "dB", 0, 12, 2, "low cut at the same frequency: boost and cut together give the famous low-end trick"),
    row("high_freq", "enum", 0, 6, 4, "high boost frequency: 0 = 3k, 1 = 4k, 2 = 5k, 3 = 8k, 4 = 10k, 5 = 12k, 6 = 16k"),
    row("high_boost_db", "dB", 0, 12, 2, "high boost"),
    row("high_bw", "", 0, 1, 0.6, "width of the high boost: 0 = sharp, 1 = broad"),
    row("high_atten_freq", "enum", 0, 2, 2, "high cut shelf frequency: 0 = 5k, 1 = 10k, 2 = 20k"),
    row("high_atten_db", "dB", 0, 12, 0, "high cut"),
    row("drive", "", 0, 1, 0.25, "tube make-up stage colour"),
    row("output_db", "dB", -12, 12, 0, "output level"),
};

// digital starts at 0, so bits and rate_hz are not heard until it is raised, although their
// defaults are far from neutral: 10 bits give 1024 levels, and 12000 samples a second can
// represent frequencies only up to 6000 Hz.
constexpr ParamSpec kRetroParams[] = {
    row("noise", "", 0, 1, 0.15, "noise level (crackle, hiss or hum)"),
    row("noise_type", "enum", 0, 3, 0, "0 vinyl crackle, 1 tape hiss, 2 hum 50 Hz, 3 hum 60 Hz"),
    row("wobble", "", 0, 1, 0.2, "wow and flutter depth (pitch drift)"),
    row("wobble_rate_hz", "Hz", 0.1, 6, 0.6, "speed of the slow pitch drift (wow); flutter stays fast"),
    row("distort", "", 0, 1, 0.15, "soft drive"),
    row("digital", "", 0, 1, 0, "blend of the bit-crushed, down-sampled signal"),
    row("bits", "bits", 4, 16, 10, "bit depth of the digital module"),
    row("rate_hz", "Hz", 1000, 48000, 12000, "sample rate of the digital module"),
    row("space", "", 0, 1, 0.1, "short dark room"),
    row("magnetic", "", 0, 1, 0.2, "tape: saturation, head bump, softer top and dropouts"),
    row("tone", "", -1, 1, -0.15, "master tone: negative darker, positive thinner"),
    row("magnitude", "", 0, 1, 1, "scales every module at once"),
    row("mix", "", 0, 1, 1, "dry/wet"),
    row("output_db", "dB", -12, 12, 0, "output level"),
};

// freq marks both the band the harmonics are made from and the band bass_db acts on. At -24 dB the
// original lows fall to about 6 percent of their amplitude, and the harmonics carry the note.
constexpr ParamSpec kBassEnhParams[] = {
    row("freq", "Hz", 40, 250, 100, "crossover: harmonics are generated from everything below it"),
    row("harmonics", "", 0, 1, 0.5, "amount of generated harmonics"),
    row("bass_db", "dB", -24, 6, 0, "level of the original band below freq"),
    row("output_db", "dB", -12, 12, 0, "output level"),
};

// low_db and high_db are offsets on drive_db: at the defaults the low band gets 12 - 12 = 0 dB and
// the high band 12 - 6 = 6 dB, while the mid band has no offset row. The last four rows matter
// only with bands at 1. low_hz ends at 1000, where high_hz begins, so the splits can meet but
// never cross.
constexpr ParamSpec kDistortionParams[] = {
    row("type", "enum", 0, 9, 1, "0 soft (tape), 1 tube, 2 hard clip, 3 fuzz, 4 fold, 5 bitcrush, 6 diode, 7 sine fold, 8 downsample, 9 asymmetric"),
    row("drive_db", "dB", 0, 36, 12, "drive; the output is level-compensated"),
    row("tone_hz", "Hz", 500, 20000, 20000, "low-pass after the shaper"),
    row("mix", "", 0, 1, 1, "dry/wet"),
    row("pre_hz", "Hz", 20, 2000, 20, "high-pass before the shaper"),
    row("dynamics", "", 0, 1, 0, "1 = output follows the input's level, so drive changes tone and not loudness"),
    row("quality", "enum", 0, 2, 0, "oversampling: 0 off (the original sound), 1 2x, 2 4x. Takes out the harsh fizz hard drive makes on high notes; adds under 1 ms of delay (compensated)"),
    row("bands", "bool", 0, 1, 0, "multiband: split at low_hz and high_hz and drive each band on its own"),
    row("low_hz", "Hz", 40, 1000, 150, "multiband: low/mid split"),
    row("high_hz", "Hz", 1000, 12000, 3000, "multiband: mid/high split"),
    row("low_db", "dB", -36, 12, -12, "multiband: low band drive, relative to drive_db"),
    row("high_db", "dB", -36, 12, -6, "multiband: high band drive, relative to drive_db"),
};

}  // namespace

// The spec holds views of literals and a span over its table, so it is constant-initialised, and
// constinit stops the build if that ceases to be true. It is therefore ready even if another
// static initialiser asks for the catalog first. Defining a spec does not publish it:
// build_catalog must list it and kCatalogSize must count it.
constinit const DeviceSpec kSaturator{
    "saturator", "Saturator",
    "Saturation with nine characters, from a soft warmth to fuzz. Pick the curve with `mode` and push it "
    "with "
    "`drive_db`; `tilt_db` and `low_cut_hz` shape what goes in, `tone_hz` darkens what comes out, `punish` "
    "adds a lot more drive, `auto_gain` keeps the level steady, `oversample` trades CPU for a cleaner top, "
    "and `mix` and `output_db` set the blend and level.",
    kSaturatorParams, false};

// Adjacent literals are joined with nothing between them, so each piece except the last ends in a
// space. Drop one and two words of the text run together.
constinit const DeviceSpec kAmp{
    "amp", "Amp",
    "Guitar and bass amp with a cabinet. Choose a `model` (clean, crunch or high gain), set `gain_db`, shape "
    "it "
    "with `bass`, `mid`, `treble` and `presence`, switch the cabinet with `cab` and set the output with "
    "`level_db`.",
    kAmpParams, false};

constinit const DeviceSpec kGravik{
    "gravik", "Gravik",
    "Amp and cabinet matched to a recording: load a neural capture or learn a rig from a reference, then "
    "play "
    "through it. `gain`, `bass`, `mid`, `treble` and `presence` adjust on top of the captured tone, `tight` "
    "firms up the low end, `cab_blend` mixes the captured cabinet in, `input_db` and `level_db` set the "
    "levels, and `ab` switches to the target recording at matched loudness.",
    kGravikParams, false};

// builtin_spec compares the id byte for byte and never looks at the display name, so asking for
// "Stereo Imager" returns null.
constinit const DeviceSpec kImager{
    "imager", "Stereo Imager",
    "Stereo width and bass mono. `width` narrows the image down to mono or widens it to twice its size, "
    "`mono_below` keeps the low end centred and `output_db` sets the level.",
    kImagerParams, false};

constinit const DeviceSpec kChorus{
    "chorus", "Chorus",
    "Stereo chorus and doubler. `rate_hz` and `depth_ms` set the movement, `delay_ms` goes from a close "
    "chorus "
    "to a wide double, `feedback` adds shimmer and `mix` sets how much is heard.",
    kChorusParams, false};

constinit const DeviceSpec kUtility{
    "utility", "Utility",
    "Polarity, delay, mono and trim in one small tool. `gain_db` trims the level, `delay_ms` lines a track "
    "up "
    "with another, `polarity` flips one or both sides and `mono` folds the channels together.",
    kUtilityParams, false};

constinit const DeviceSpec kTubeEq{
    "tubeeq", "Tube EQ",
    "Passive-style program EQ after the tube classics. The low section boosts (`low_boost_db`) and cuts "
    "(`low_atten_db`) at one `low_freq`; the high section boosts at `high_freq` with width `high_bw` and "
    "cuts a shelf at `high_atten_freq` by `high_atten_db`; `drive` colours the tube stage and `output_db` "
    "sets the level.",
    kTubeEqParams, false};

constinit const DeviceSpec kRetro{
    "retro", "Retro",
    "Lo-fi colour box: vinyl, tape and old digital in one place. `noise` and `noise_type` add crackle, hiss "
    "or "
    "hum, `wobble` and `wobble_rate_hz` the wow and flutter, `distort` and `magnetic` the saturation and "
    "tape "
    "squash, `digital`, `bits` and `rate_hz` the crunch, `space` a small room and `tone` the brightness; "
    "`magnitude` scales it all, with `mix` and `output_db` last.",
    kRetroParams, false};

// The missing low note works because a 50 Hz tone has harmonics at 100, 150 and 200 Hz, and the
// ear infers the 50 Hz from their spacing.
constinit const DeviceSpec kBassEnh{
    "bassenh", "Bass Enhancer",
    "Psychoacoustic bass: makes the low end heard on small speakers. Below `freq` it generates harmonics "
    "(`harmonics`) that the ear hears as the missing low note, `bass_db` sets the original low band and "
    "`output_db` the level.",
    kBassEnhParams, false};

// The curves are listed in the order of the type values 0 to 9. A new one goes last here and in
// the row's help, with the row's maximum raised to match.
constinit const DeviceSpec kDistortion{
    "distortion", "Distortion",
    "Ten distortion curves (tape, tube, clip, fuzz, fold, bitcrush, diode, sine fold, downsample, "
    "asymmetric) "
    "with a high-pass before and a low-pass after, and a mode that keeps the dynamics.",
    kDistortionParams, false};

// clang-format on

}  // namespace vq::catalog_detail
