// Catalog rows of the space, modulation and rhythm effects: one device per block, one parameter per line.
#include "engine/catalog_rows.h"

namespace vq::catalog_detail {

// One parameter per line, however long its help text.
// clang-format off
namespace {

// Supplies the constant tables that describe twelve echo, reverb, modulation and rhythm effects to
// the rest of the engine. Each effect has a file-local array of parameter rows built by row(), and
// a DeviceSpec that pairs a short name, a display title and an about text with that array. The
// arrays come first because the specs refer to them by name. Nothing here processes sound: limits,
// defaults and meanings are only stated, so they have to agree with the code that implements the
// effect. The cycle-length text is shared by the gater and pump rows, whose 1 to 15 limits match
// its fifteen entries.
constexpr std::string_view kCycleLengthHelp =
    "cycle length: 1 = 4 bars, 2 = 2 bars, 3 = 1 bar, 4 = 1/2, 5 = 1/2t, 6 = 1/4d, 7 = 1/4, 8 = 1/4t, 9 = "
    "1/8d, "
    "10 = 1/8, 11 = 1/8t, 12 = 1/16d, 13 = 1/16, 14 = 1/16t, 15 = 1/32";

// Arguments follow row() order: name, unit, min, max, default, help. A beat is a quarter note, so
// at 120 BPM (500 ms per beat) a sync of 0.75 gives 375 ms, and the limit of 4 gives 2000 ms, the
// same as the longest time_ms. Feedback stops below 1 so that repeats die away: at 0.35 the third
// repeat is at about 0.35 x 0.35 = 0.12 of the first, before the loop filters and saturation. The
// heads choice matters only with style 3.
constexpr ParamSpec kDelayParams[] = {
    row("time_ms", "ms", 1, 2000, 350, "delay time when sync is 0"),
    row("sync", "beats", 0, 4, 0, "tempo-synced time in beats; 0 = free. 0.25 = 1/16, 0.5 = 1/8, 0.75 = dotted 1/8, 1 = 1/4, 1.5 = dotted 1/4, 1/3 = 1/8 triplet, 2/3 = 1/4 triplet"),
    row("feedback", "", 0, 0.95, 0.35, "how much of each repeat comes round again: more = more repeats"),
    row("ping_pong", "bool", 0, 1, 0, "repeats alternate left and right (any style except space echo)"),
    row("low_cut", "Hz", 20, 2000, 150, "high-pass inside the loop: each repeat thinner"),
    row("high_cut", "Hz", 500, 20000, 7000, "low-pass inside the loop: each repeat darker"),
    row("mix", "", 0, 1, 0.25, "dry/wet (use 1.0 on a send bus)"),
    row("style", "enum", 0, 4, 0, "0 digital, 1 tape, 2 analog, 3 space echo, 4 ping-pong"),
    row("feel", "%", -50, 50, 0, "swing between repeat pairs: + lays the second back (33 = triplet swing), - pushes it"),
    row("saturation", "", 0, 1, 0, "drive inside the loop: repeats thicken and compress, and high feedback stays under control"),
    row("wobble", "", 0, 1, 0, "wow and flutter: slow and fast pitch drift on the repeats"),
    row("duck", "", 0, 1, 0, "repeats duck while the dry signal plays and come back in the gaps (1 = up to 24 dB)"),
    row("width", "", 0, 2, 1, "stereo width of the repeats: 0 mono, 1 as is, 2 extra wide"),
    row("heads", "enum", 0, 6, 6, "space echo playback heads: 0 '1', 1 '2', 2 '3', 3 '1+2', 4 '2+3', 5 '1+3', 6 '1+2+3' (multiples of the time)"),
};

// A predelay_sync above 0 replaces predelay_ms: 0.25 beat at 120 BPM is 125 ms. The limits of
// low_cut and high_cut meet at 1000 Hz, so the two wet filters cannot cross; widening either range
// would lose that. An algo of 0 is a real choice, not "unset", and the default is 1, the plate.
constexpr ParamSpec kReverbParams[] = {
    row("size", "", 0, 1, 0.6, "size of the space"),
    row("damping", "", 0, 1, 0.4, "high-frequency damping of the tail"),
    row("predelay_ms", "ms", 0, 500, 20, "gap before the reverb starts"),
    row("low_cut", "Hz", 20, 1000, 200, "high-pass on the wet signal"),
    row("width", "", 0, 1, 1, "stereo width of the tail"),
    row("mix", "", 0, 1, 0.2, "dry/wet"),
    row("algo", "enum", 0, 5, 1, "0 classic (the original), 1 plate, 2 hall, 3 room, 4 chamber, 5 space (huge, evolving, very long)"),
    row("decay_s", "s", 0.1, 100, 1.8, "time for the tail to die away"),
    row("predelay_sync", "beats", 0, 1, 0, "pre-delay in beats, locked to the tempo; 0 = use predelay_ms"),
    row("high_cut", "Hz", 1000, 20000, 20000, "low-pass on the wet signal"),
    row("mod_depth", "", 0, 1, 0.3, "movement inside the tail"),
    row("mod_rate", "Hz", 0.05, 5, 0.6, "speed of that movement"),
    row("early", "", 0, 1, 0.5, "level of the early reflections"),
    row("duck", "", 0, 1, 0, "turns the tail down while the dry signal plays"),
};

constexpr ParamSpec kPhaserParams[] = {
    row("stages", "stages", 2, 12, 6, "all-pass stages: 2 is subtle, 4-6 the classic swirl, 8-12 deep and vocal"),
    row("rate_hz", "Hz", 0.02, 10, 0.4, "sweep rate when sync is 0"),
    row("sync", "beats", 0, 16, 0, "sweep cycle locked to the song in beats (1 = a quarter note, 4 = a bar); 0 = free"),
    row("depth", "", 0, 1, 0.7, "how far the notches sweep (up to \u00b12.5 octaves)"),
    row("feedback", "", -0.9, 0.9, 0.3, "resonance: sharper, ringing notches; negative moves them"),
    row("center_hz", "Hz", 100, 4000, 800, "middle of the sweep"),
    row("spread", "deg", 0, 180, 90, "right channel's sweep offset; 0 = mono, 180 = opposite"),
    row("mix", "", 0, 1, 0.5, "dry/wet; 0.5 gives the deepest notches"),
};

// With equal dry and delayed signal the first notch lies at 1 / (2 x delay): 2.5 ms puts it at 200
// Hz and 10 ms at 50 Hz, which is why delay_ms sets how low the comb reaches. Equal shares also
// cancel most completely, hence the 0.5 mix. Feedback stays inside -1 to 1 so that the loop decays
// in either polarity.
constexpr ParamSpec kFlangerParams[] = {
    row("delay_ms", "ms", 0.1, 10, 2.5, "longest delay of the sweep (sets how low the comb reaches)"),
    row("rate_hz", "Hz", 0.02, 10, 0.25, "sweep rate when sync is 0"),
    row("sync", "beats", 0, 16, 0, "sweep cycle locked to the song in beats; 0 = free"),
    row("depth", "", 0, 1, 0.8, "how far the delay sweeps down from delay_ms"),
    row("feedback", "", -0.95, 0.95, 0.5, "resonance; positive is metallic, negative hollow"),
    row("through_zero", "bool", 0, 1, 0, "tape-style flanging: the sweep passes through zero for the deep cancellation (adds 10 ms of latency, compensated)"),
    row("spread", "deg", 0, 180, 0, "right channel's sweep offset; 0 = mono jet, 90 = wide"),
    row("mix", "", 0, 1, 0.5, "dry/wet; 0.5 gives the deepest comb"),
};

// At 120 BPM a sync of 0.25 is a 125 ms cycle, or 8 Hz. The longest smooth_ms, 20, still fits in
// the 25 ms half cycle of the fastest free rate, 20 Hz. Mix defaults to 1 because dry signal fills
// the dips: below 1, even a depth of 1 no longer reaches silence.
constexpr ParamSpec kTremoloParams[] = {
    row("rate_hz", "Hz", 0.05, 20, 4, "speed when sync is 0"),
    row("sync", "beats", 0, 16, 0, "cycle locked to the song in beats (0.5 = 1/8, 0.25 = 1/16); 0 = free"),
    row("depth", "", 0, 1, 0.6, "how far the level dips; 1 = all the way to silence"),
    row("shape", "enum", 0, 3, 0, "0 sine, 1 triangle, 2 square (choppy), 3 saw (falling)"),
    row("phase", "deg", 0, 180, 0, "right channel's offset; 0 = tremolo, 180 = auto-pan"),
    row("smooth_ms", "ms", 0, 20, 2, "rounds the corners of the square and saw so they do not click"),
    row("mix", "", 0, 1, 1, "dry/wet"),
};

// The shifted signal goes back into the tail, so the interval stacks with each pass: with pitch 0,
// a 440 Hz tone returns at 880, then 1760 Hz. The four choices are frequency ratios of 2, 1.5, 4
// and 0.5.
constexpr ParamSpec kShimmerParams[] = {
    row("decay_s", "s", 0.3, 40, 6, "time for the tail to die away"),
    row("size", "", 0, 1, 0.8, "size of the space"),
    row("damping", "", 0, 1, 0.3, "high-frequency damping"),
    row("shimmer", "", 0, 1, 0.4, "how much of the tail is fed back pitch-shifted: the rising halo"),
    row("pitch", "enum", 0, 3, 0, "0 octave up, 1 fifth up, 2 two octaves up, 3 octave down"),
    row("mod", "", 0, 1, 0.3, "slow movement inside the tail"),
    row("freeze", "bool", 0, 1, 0, "hold the current tail forever and take in no new sound"),
    row("predelay_ms", "ms", 0, 250, 20, "pre-delay"),
    row("low_cut", "Hz", 20, 1000, 180, "high-pass on the wet signal"),
    row("mix", "", 0, 1, 0.3, "dry/wet (use 1.0 on a bus)"),
};

// A fixed offset in Hz breaks harmonic ratios: partials at 100, 200 and 300 Hz shifted by 20
// become 120, 220 and 320. Negative values shift downwards, and with spread at 1 a setting of +20
// moves the right channel by -20. Ring modulation instead yields both sum and difference, so 440
// Hz with 20 gives 460 and 420.
constexpr ParamSpec kShifterParams[] = {
    row("shift_hz", "Hz", -2000, 2000, 20, "shift every partial by this many Hz (not a pitch shift). Small values = endless phasing"),
    row("mode", "enum", 0, 1, 0, "0 frequency shift, 1 ring modulator"),
    row("feedback", "", 0, 0.9, 0, "feedback"),
    row("spread", "", 0, 1, 0, "1 = the right channel shifts the opposite way"),
    row("mix", "", 0, 1, 0.5, "dry/wet"),
};

// The rate is an index into the shared list, not a time, and a larger index means a shorter
// length: the default 13 reads as 1/16, or 125 ms at 120 BPM. The list starts at 1 and has no
// free-running entry, so 0 is outside the range.
constexpr ParamSpec kGaterParams[] = {
    row("rate", "enum", 1, 15, 13, kCycleLengthHelp),
    row("pattern", "enum", 0, 7, 3, "16-step pattern: 0 eighths, 1 sixteenths, 2 offbeat, 3 gallop, 4 tresillo, 5 syncopated, 6 broken, 7 rolling"),
    row("depth", "", 0, 1, 1, "how far closed steps are turned down"),
    row("smooth", "", 0, 1, 0.1, "edge softness"),
    row("mix", "", 0, 1, 1, "dry/wet"),
};

// The range counts octaves above low_hz, so each octave doubles the frequency: with the defaults,
// full level in the up direction opens the filter to 350 x 2^2.5, about 1980 Hz. Raising low_hz
// therefore moves the top of the sweep as well.
constexpr ParamSpec kAutowahParams[] = {
    row("low_hz", "Hz", 100, 2000, 350, "where the filter sits with no signal"),
    row("range", "oct.", 0, 5, 2.5, "octaves the filter travels at full level"),
    row("sensitivity", "", 0, 1, 0.5, "how easily playing opens it"),
    row("res", "", 0, 1, 0.55, "resonance: the quack"),
    row("direction", "enum", 0, 1, 0, "0 up (opens when you play hard), 1 down"),
    row("type", "enum", 0, 1, 0, "0 band-pass (classic wah), 1 low-pass (keeps the low end)"),
    row("speed_ms", "ms", 5, 1000, 120, "how fast it falls back"),
    row("mix", "", 0, 1, 1, "dry/wet"),
};

// The default rate 7 reads as 1/4 in the shared list, giving one duck per beat, or every 500 ms at
// 120 BPM. With trigger at 1 the sidechain source decides when to duck, in place of the beat.
constexpr ParamSpec kPumpParams[] = {
    row("rate", "enum", 1, 15, 7, kCycleLengthHelp),
    row("shape", "enum", 0, 6, 0, "0 sidechain (duck on the beat), 1 hard duck, 2 swell, 3 reverse, 4 offbeat, 5 chop, 6 tremolo"),
    row("depth", "", 0, 1, 0.8, "how far it ducks"),
    row("smooth", "", 0, 1, 0.2, "edge softness"),
    row("mix", "", 0, 1, 1, "dry/wet"),
    row("trigger", "enum", 0, 1, 0, "0 tempo, 1 sidechain (ducks when its sidechain source plays, e.g. the kick, instead of on the beat)"),
};

// The pattern is an eight-bit mask with the first window in bit 0: 136 = 128 + 8 sets bits 7 and
// 3, the 8th and 4th windows. The string form reads left to right from bit 0, so "...x...x" is
// also 136, and 0 selects no window. With length_beats at 4 the mask spans eight bars of 4/4, and
// a 0.25 slice divides each window into 16. The 1 ms minimum of smooth_ms means a jump always has
// some crossfade.
constexpr ParamSpec kHalftimeParams[] = {
    row("mode", "enum", 0, 3, 0, "0 halftime (half speed, an octave down), 1 stutter (repeat the first slice), 2 reverse (each slice played backwards), 3 tape stop (slows to a halt); settable by name"),
    row("length_beats", "beats", 0.25, 8, 4, "the window, synced to the beat grid: 4 = one bar of 4/4, 2 = half a bar, 1 = a beat"),
    row("slice_beats", "beats", 0.0625, 2, 0.25, "stutter / reverse slice: 1 = 1/4 note, 0.5 = 1/8, 0.25 = 1/16, 0.125 = 1/32"),
    row("active", "bool", 0, 1, 1, "effect on; automate it per bar to throw the effect in only where wanted"),
    row("pattern", "steps", 0, 255, 255, "which of every eight windows are affected, one bit per window (bit 0 = the first): 255 all, 128 only the 8th, 136 the 4th and 8th; or a string like \"...x...x\""),
    row("mix", "", 0, 1, 1, "dry/wet while the effect is on"),
    row("smooth_ms", "ms", 1, 20, 4, "crossfade at every jump, so slices do not click"),
};

// The sign of speed selects the gesture, not simply the direction: negative values slow forward
// play, positive ones run in reverse, and 0 is normal speed. Stutter is a continuous control that
// steps through note lengths as it rises, so it is not marked "enum". Speed, stutter and build
// default to 0, so no gesture is engaged until one is moved, even with mix at 1.
constexpr ParamSpec kPeregalParams[] = {
    row("speed", "", -1, 1, 0, "tape speed: below 0 brakes toward a stop (-1 = stopped, pitch falling with it), above 0 spins backwards (1 = twice speed in reverse); pitch bend plays it. Back to 0 and the tape spins up to speed and rejoins the live signal"),
    row("stutter", "", 0, 1, 0, "repeat the last moment, locked to tempo: 0 off, then 1/4 note, 1/8, 1/16, 1/32, 1/64 as it rises; the mod wheel plays it"),
    row("build", "", 0, 1, 0, "riser: high-pass sweep, rising noise and a washing echo; pressure (aftertouch) plays it. Let go of a build past half and the drop hits"),
    row("drop", "", 0, 1, 0.7, "the hit when a build is let go: a sub boom and a burst; 0 = none"),
    row("noise", "", 0, 1, 0.5, "how much noise rises with the build"),
    row("wash", "", 0, 1, 0.6, "how much echo the build washes in"),
    row("spinup_ms", "ms", 30, 1500, 350, "how long the tape takes to spin back up to speed when let go"),
    row("midi", "bool", 0, 1, 1, "follow MIDI controllers: pitch bend plays speed, the mod wheel stutter, pressure the build; works with any keyboard without set-up"),
    row("mix", "", 0, 1, 1, "dry/wet"),
};

}  // namespace

// The extern declaration in catalog_rows.h gives this const object external linkage; without it, a
// namespace-scope const would be private to this file. constinit makes the build fail if the spec
// ever needs run-time initialisation, so other static initialisers can read it whatever their
// order. The about text repeats style numbers and sync fractions from kDelayParams, so change both
// together.
constinit const DeviceSpec kDelay{
    "delay", "Delay",
    "Styled stereo echo: style 0 digital (clean), 1 tape (saturation, wow and flutter, repeats that darken), "
    "2 analog (dark, a little lo-fi), 3 space echo (three playback heads, pick them with heads), 4 "
    "ping-pong. "
    "sync > 0 locks time to tempo in beats (0.25 = 1/16, 0.5 = 1/8, 0.75 = dotted 1/8, 1 = 1/4, 1.5 = dotted "
    "1/4, 1/3 = 1/8 triplet). feel swings the repeats, low_cut/high_cut and saturation sit inside the "
    "feedback "
    "loop, wobble adds wow and flutter, duck turns the repeats down while the dry signal plays (the classic "
    "vocal throw), width spreads them.",
    kDelayParams, false};

// The words in backticks are parameter names and have to match the rows in kReverbParams exactly.
// The "six spaces" are algo values 0 to 5, so a new algorithm changes this text, the row's limit
// and its help.
constinit const DeviceSpec kReverb{
    "reverb", "Reverb",
    "Algorithmic reverb with six spaces: classic, plate, hall, room, chamber and a huge evolving space. Pick "
    "one with `algo`, set its `size`, `decay_s` and `damping`, put a gap in front with `predelay_ms` (or "
    "`predelay_sync` in beats), shape the tail with `low_cut`, `high_cut`, `width`, `mod_depth`, `mod_rate` "
    "and `early`, let `duck` clear room for the dry signal, and blend with `mix`.",
    kReverbParams, false};

// The "2-12" here restates the limits of the stages row and does not follow if that row changes.
constinit const DeviceSpec kPhaser{"phaser", "Phaser",
                                   "Stereo phaser: 2-12 all-pass stages swept by an LFO, free (rate_hz) or "
                                   "locked to the song (sync in beats "
                                   "per cycle). feedback sharpens the notches, center_hz sets where they "
                                   "sweep, spread offsets the right side "
                                   "for width. Slow and subtle on keys and guitars, deep on pads and drums.",
                                   kPhaserParams, false};

// Both the 0.1-10 ms range and the 10 ms latency are written again in kFlangerParams, in the
// delay_ms limits and the through_zero help.
constinit const DeviceSpec kFlanger{
    "flanger", "Flanger",
    "Flanger: a 0.1-10 ms delay swept by an LFO (free or synced), with positive or negative feedback. "
    "through_zero gives the deep tape-style cancellation (10 ms latency, compensated). The jet sweep on "
    "drums, "
    "guitars and risers.",
    kFlangerParams, false};

// The closing example corresponds to shape 2 with sync 0.25, which cuts eight times a second at
// 120 BPM.
constinit const DeviceSpec kTremolo{
    "tremolo", "Tremolo / Auto-pan",
    "Level modulation and auto-pan. The level moves free (`rate_hz`) or locked to the song (`sync` in beats) "
    "with a sine, triangle, square or saw `shape` and a `depth`; `phase` offsets the right side and 180 "
    "makes "
    "it an auto-pan, `smooth_ms` softens the hard shapes and `mix` blends it. A square at 1/16 cuts a pad "
    "into "
    "a rhythm.",
    kTremoloParams, false};

// The 40 s quoted here is the upper limit of decay_s, so the two have to move together.
constinit const DeviceSpec kShimmer{
    "shimmer", "Shimmer Reverb",
    "Long, lush reverb (up to 40 s) with a pitch-shifted halo fed back into the tail, and freeze. For huge "
    "pads, vocals throws and cinematic space.",
    kShimmerParams, false};

// The barber-pole effect needs dry signal in the mix: a 1 Hz shift slides the phase between the
// two through one full turn each second, always in the same direction, so the sweep never turns
// back.
constinit const DeviceSpec kShifter{
    "shifter", "Frequency Shifter",
    "Frequency shifter / ring modulator. A few Hz gives endless barber-pole phasing; hundreds make metallic, "
    "inharmonic tones.",
    kShifterParams, false};

// Following the song position ties the steps to the place in the song, so a bar is gated the same
// way wherever playback starts.
constinit const DeviceSpec kGater{"gater", "Gater",
                                  "Tempo-synced gate with eight 16-step patterns: turns a held chord or pad "
                                  "into a rhythm. Follows the song "
                                  "position.",
                                  kGaterParams, false};

// The input level drives the filter, so unlike the phaser and flanger this device has no rate or
// sync row. "Opens (or closes)" refers to the direction parameter.
constinit const DeviceSpec kAutowah{"autowah", "Auto-Wah",
                                    "Envelope-following wah: the harder you play, the further the filter "
                                    "opens (or closes). For guitar, clav, "
                                    "bass and keys.",
                                    kAutowahParams, false};

// "The trigger on sidechain" means trigger = 1; at the default 0 the device ducks from the tempo
// and needs no sidechain source.
constinit const DeviceSpec kPump{
    "pump", "Pump",
    "Tempo-synced volume shaper: sidechain-style ducking on every beat without a sidechain, plus swell, "
    "reverse, offbeat, chop and tremolo shapes. With a sidechain source and the trigger on sidechain it ducks "
    "from the real key instead.",
    kPumpParams, false};

// Half speed reads position t / 2 at time t, so a four-beat window plays only its first two beats
// and never needs sound that has not yet arrived. The example pattern ".......x" sets bit 7 alone,
// the same as 128: with one-bar windows it hits the last bar of every eight. Adjacent literals
// join without a separator, so each piece must keep its trailing space when the text is rewrapped.
constinit const DeviceSpec kHalftime{
    "halftime", "Halftime / Stutter",
    "Tempo-synced rhythm effect on whatever plays through it: halftime (the window plays at half speed, an "
    "octave down: the half-time drop), stutter (the first slice repeats, 1/4 to 1/32), reverse (slices "
    "played "
    "backwards) and tape stop (slows to a halt). length_beats is the synced window (4 = a bar), slice_beats "
    "the "
    "stutter/reverse slice. pattern picks which of every eight windows are hit, or automate active per bar: "
    "\"halftime the last bar\" is length 4 with pattern \".......x\" (or active automated on for that bar "
    "only). No latency. On a bus or the master it does the whole mix.",
    kHalftimeParams, false};

// The drop fires on release, not while build is rising, and only when build had passed half, as
// its row states. Setting drop to 0 keeps the riser but removes the hit. The controller
// assignments also appear in the help of the midi row, so keep the two in step.
constinit const DeviceSpec kPeregal{
    "peregal", "Peregal",
    "Performance effect for bend, mod wheel and pressure: three gestures to ride live. `speed` brakes the "
    "tape "
    "to a stop or spins it backwards and `spinup_ms` sets how it comes back, `stutter` repeats the last "
    "moment "
    "in time, `build` raises a riser of `noise` and `wash` that fires a `drop` when let go; with `midi` on, "
    "pitch bend, the mod wheel and pressure play them, and `mix` blends the result.",
    kPeregalParams, false};

// clang-format on

}  // namespace vq::catalog_detail
