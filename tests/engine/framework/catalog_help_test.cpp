// The help texts of the devices whose parameter rows are written out word for word in their design: the
// catalog must carry them exactly, since they are the knob tooltips and the source of the choice labels.
#include <gtest/gtest.h>

#include <string_view>

#include "engine/catalog.h"

namespace vq {
namespace {

// One expected help text, addressed by device id and parameter name. The two tests below read the
// table in opposite directions: the first starts from a table row and looks it up in the catalog,
// the second starts from a catalog row and looks for it in the table. Together they make a
// parameter that was added, removed or renamed on a listed device show up as a failure, so a
// catalog change there needs the matching change here.
struct HelpRow {
  // Device id in the exact spelling that builtin_spec takes. The same spelling has to stand in the
  // device list of the second test, or the rows of that device are checked in one direction only.
  std::string_view kind;
  // Parameter name, unique only together with kind: "mix" and "output_db" occur under several
  // devices with different texts, so a lookup by name alone would find the wrong row.
  std::string_view param;
  std::string_view help;
};

// Shared by the twelve note rows of "tune", note_c to note_b, so that one edit changes the
// expectation for the whole group. The compiler joins the adjacent literals without adding
// anything between them, which is why the pieces before the last end in a space: "exactly ", "as "
// and "sung)" become "exactly as sung)". Dropping one of those spaces would make all twelve
// comparisons fail.
constexpr std::string_view kCustomNote =
    "custom scale: 0 off (never a target), 1 on (a target), 2 bypass (sung near this note it is left exactly "
    "as "
    "sung)";

// clang-format off
constexpr HelpRow kHelpRows[] = {
    {"gate", "threshold_db", "opens above this level"},
    {"gate", "range_db", "attenuation when closed"},
    {"gate", "attack_ms", "opening time"},
    {"gate", "hold_ms", "hold before closing"},
    {"gate", "release_ms", "closing time"},
    {"opto", "peak_reduction", "how hard the light cell is driven; the only compression control (0 = none)"},
    {"opto", "gain_db", "make-up gain"},
    {"opto", "limit", "0 compress (gentle ratio, wide knee), 1 limit (higher ratio, firmer knee)"},
    {"opto", "warmth", "tube colour of the output stage, mostly even harmonics: 0 clean, 1 obvious"},
    {"opto", "mix", "dry/wet"},
    {"buscomp", "threshold_db", "level above which gain reduction starts"},
    {"buscomp", "ratio", "2, 4 or 10 (snaps to the nearest)"},
    {"buscomp", "attack_ms", "0.1, 0.3, 1, 3, 10 or 30 ms (snaps to the nearest); 10-30 keeps the punch on a mix"},
    {"buscomp", "release_s", "0.1, 0.3, 0.6 or 1.2 s (snaps to the nearest); ignored while auto_release is on"},
    {"buscomp", "auto_release", "program-dependent release: fast after single hits, slow under sustained compression (the usual mix-bus setting)"},
    {"buscomp", "makeup_db", "make-up gain"},
    {"buscomp", "mix", "dry/wet; below 1 is parallel compression"},
    {"buscomp", "sc_hpf_hz", "high-pass on what the detector hears (its input or the sidechain key); 20 = off, 60-150 stops kick and bass pumping the mix"},
    {"transient", "attack_db", "boost or soften the hit"},
    {"transient", "sustain_db", "lengthen or shorten the tail"},
    {"clipper", "input_db", "drive into the clipper"},
    {"clipper", "ceiling_db", "nothing comes out above this (before the output trim)"},
    {"clipper", "shape", "0 hard clip, up to 1 soft: the width of the knee below the ceiling"},
    {"clipper", "output_db", "output trim after clipping"},
    {"clipper", "delta", "hear only what is being clipped off (input minus output), to set the drive by ear"},
    {"utility", "gain_db", "level trim"},
    {"utility", "delay_ms", "delay this track by up to 20 ms, to line a close mic up with a far one (1 ms is about 34 cm)"},
    {"utility", "polarity", "polarity: 0 normal, 1 flipped, 2 left flipped, 3 right flipped"},
    {"utility", "mono", "channels: 0 stereo, 1 mono"},
    {"retro", "noise", "noise level (crackle, hiss or hum)"},
    {"retro", "noise_type", "0 vinyl crackle, 1 tape hiss, 2 hum 50 Hz, 3 hum 60 Hz"},
    {"retro", "wobble", "wow and flutter depth (pitch drift)"},
    {"retro", "wobble_rate_hz", "speed of the slow pitch drift (wow); flutter stays fast"},
    {"retro", "distort", "soft drive"},
    {"retro", "digital", "blend of the bit-crushed, down-sampled signal"},
    {"retro", "bits", "bit depth of the digital module"},
    {"retro", "rate_hz", "sample rate of the digital module"},
    {"retro", "space", "short dark room"},
    {"retro", "magnetic", "tape: saturation, head bump, softer top and dropouts"},
    {"retro", "tone", "master tone: negative darker, positive thinner"},
    {"retro", "magnitude", "scales every module at once"},
    {"retro", "mix", "dry/wet"},
    {"retro", "output_db", "output level"},
    {"bassenh", "freq", "crossover: harmonics are generated from everything below it"},
    {"bassenh", "harmonics", "amount of generated harmonics"},
    {"bassenh", "bass_db", "level of the original band below freq"},
    {"bassenh", "output_db", "output level"},
    {"tune", "mode", "0 live: no added latency, for tracking through it. 1 mix: looks ahead 10-20 ms for cleaner note starts"},
    {"tune", "voice", "pitch range the detector searches: 0 low (bass/baritone 60-440 Hz), 1 mid (alto/tenor 90-720 Hz), 2 high (soprano 140-1200 Hz), 3 instrument (60-1200 Hz)"},
    {"tune", "follow_project", "use the project's key and scale; off = use key and scale below"},
    {"tune", "key", "root note 0-11 (C=0 \u2026 B=11), or by name: \"A\", \"Bb\", \"F#\""},
    {"tune", "scale", "0 major, 1 minor, 2 chromatic, 3 dorian, 4 phrygian, 5 lydian, 6 mixolydian, 7 locrian, 8 major_pentatonic, 9 minor_pentatonic, 10 blues, 11 harmonic_minor, 12 melodic_minor, 13 custom (the note_* switches); settable by name"},
    {"tune", "speed_ms", "retune speed: 0 = instant and robotic, 10-30 tight, 50-120 natural, 400 barely steering"},
    {"tune", "humanize", "slows the correction on notes that are held, so sustained notes keep their life while short notes are still caught"},
    {"tune", "vibrato", "how much of the singer's own vibrato survives: 1 keep, 0.5 reduce, 0 flatten"},
    {"tune", "amount", "how far each note is moved toward its target: 1 = all the way"},
    {"tune", "tolerance", "notes sung this close to their target are left exactly as sung"},
    {"tune", "transpose", "shift the whole voice in semitones (formants stay unless formant_follow)"},
    {"tune", "fine", "fine transpose"},
    {"tune", "reference_hz", "tuning reference: the frequency of A4"},
    {"tune", "formant", "formant shift (throat length): negative = bigger, darker voice; positive = smaller, brighter"},
    {"tune", "formant_follow", "formants move with the pitch correction (like speeding a tape up) instead of staying put"},
    {"tune", "vib_depth", "added vibrato depth; 0 = none"},
    {"tune", "vib_rate_hz", "added vibrato rate"},
    {"tune", "vib_delay_ms", "how long a note is held before the added vibrato comes in"},
    {"tune", "mix", "dry/wet"},
    {"tune", "output_db", "output trim"},
    {"tune", "hard_tune", "the hard-tuned effect in one switch: speed 0, humanize 0, amount 100 %, vibrato flattened, whatever the knobs say"},
    {"tune", "midi_target", "MIDI notes arriving on the track (live, or from the track named with vocal_tune midi_from) are the only targets while held, in whichever octave is nearest; with no note held the scale applies"},
    {"tune", "range_low", "lowest note (MIDI number) that is corrected; below it the voice passes as sung"},
    {"tune", "range_high", "highest note (MIDI number) that is corrected"},
    {"tune", "note_c", kCustomNote},
    {"tune", "note_cs", kCustomNote},
    {"tune", "note_d", kCustomNote},
    {"tune", "note_ds", kCustomNote},
    {"tune", "note_e", kCustomNote},
    {"tune", "note_f", kCustomNote},
    {"tune", "note_fs", kCustomNote},
    {"tune", "note_g", kCustomNote},
    {"tune", "note_gs", kCustomNote},
    {"tune", "note_a", kCustomNote},
    {"tune", "note_as", kCustomNote},
    {"tune", "note_b", kCustomNote},
    {"tune", "detune", "offset of the whole target grid from the reference, for a track that was recorded sharp or flat"},
    {"delay", "time_ms", "delay time when sync is 0"},
    {"delay", "sync", "tempo-synced time in beats; 0 = free. 0.25 = 1/16, 0.5 = 1/8, 0.75 = dotted 1/8, 1 = 1/4, 1.5 = dotted 1/4, 1/3 = 1/8 triplet, 2/3 = 1/4 triplet"},
    {"delay", "feedback", "how much of each repeat comes round again: more = more repeats"},
    {"delay", "ping_pong", "repeats alternate left and right (any style except space echo)"},
    {"delay", "low_cut", "high-pass inside the loop: each repeat thinner"},
    {"delay", "high_cut", "low-pass inside the loop: each repeat darker"},
    {"delay", "mix", "dry/wet (use 1.0 on a send bus)"},
    {"delay", "style", "0 digital, 1 tape, 2 analog, 3 space echo, 4 ping-pong"},
    {"delay", "feel", "swing between repeat pairs: + lays the second back (33 = triplet swing), - pushes it"},
    {"delay", "saturation", "drive inside the loop: repeats thicken and compress, and high feedback stays under control"},
    {"delay", "wobble", "wow and flutter: slow and fast pitch drift on the repeats"},
    {"delay", "duck", "repeats duck while the dry signal plays and come back in the gaps (1 = up to 24 dB)"},
    {"delay", "width", "stereo width of the repeats: 0 mono, 1 as is, 2 extra wide"},
    {"delay", "heads", "space echo playback heads: 0 '1', 1 '2', 2 '3', 3 '1+2', 4 '2+3', 5 '1+3', 6 '1+2+3' (multiples of the time)"},
    {"tremolo", "rate_hz", "speed when sync is 0"},
    {"tremolo", "sync", "cycle locked to the song in beats (0.5 = 1/8, 0.25 = 1/16); 0 = free"},
    {"tremolo", "depth", "how far the level dips; 1 = all the way to silence"},
    {"tremolo", "shape", "0 sine, 1 triangle, 2 square (choppy), 3 saw (falling)"},
    {"tremolo", "phase", "right channel's offset; 0 = tremolo, 180 = auto-pan"},
    {"tremolo", "smooth_ms", "rounds the corners of the square and saw so they do not click"},
    {"tremolo", "mix", "dry/wet"},
    {"flanger", "delay_ms", "longest delay of the sweep (sets how low the comb reaches)"},
    {"flanger", "rate_hz", "sweep rate when sync is 0"},
    {"flanger", "sync", "sweep cycle locked to the song in beats; 0 = free"},
    {"flanger", "depth", "how far the delay sweeps down from delay_ms"},
    {"flanger", "feedback", "resonance; positive is metallic, negative hollow"},
    {"flanger", "through_zero", "tape-style flanging: the sweep passes through zero for the deep cancellation (adds 10 ms of latency, compensated)"},
    {"flanger", "spread", "right channel's sweep offset; 0 = mono jet, 90 = wide"},
    {"flanger", "mix", "dry/wet; 0.5 gives the deepest comb"},
    {"phaser", "stages", "all-pass stages: 2 is subtle, 4-6 the classic swirl, 8-12 deep and vocal"},
    {"phaser", "rate_hz", "sweep rate when sync is 0"},
    {"phaser", "sync", "sweep cycle locked to the song in beats (1 = a quarter note, 4 = a bar); 0 = free"},
    {"phaser", "depth", "how far the notches sweep (up to \u00b12.5 octaves)"},
    {"phaser", "feedback", "resonance: sharper, ringing notches; negative moves them"},
    {"phaser", "center_hz", "middle of the sweep"},
    {"phaser", "spread", "right channel's sweep offset; 0 = mono, 180 = opposite"},
    {"phaser", "mix", "dry/wet; 0.5 gives the deepest notches"},
    {"synth", "wave", "0 saw, 1 square, 2 sine, 3 triangle"},
    {"synth", "attack_ms", "amp attack"},
    {"synth", "decay_ms", "amp decay"},
    {"synth", "sustain", "amp sustain"},
    {"synth", "release_ms", "amp release"},
    {"synth", "cutoff", "filter cutoff"},
    {"synth", "resonance", "filter resonance"},
    {"synth", "gain_db", "output level"},
    {"vocoder", "carrier", "what speaks: synth (the built-in one) or sidechain (another track, set with fx_sidechain; falls back to the synth while nothing is routed)"},
    {"vocoder", "notes", "where the synth's notes come from: follow (the voice's own pitch, on the key), chord (one held chord on root), midi (played live, or another track's notes via midi_from), harmony (chords from the key that change only when the sung note leaves the chord: steady under any voice)"},
    {"vocoder", "chord", "what is stacked on each note in follow and chord: unison, octave, fifth, triad, seventh, open. Triads and sevenths are built from the key's own notes"},
    {"vocoder", "root", "the note the held chord sits on (notes = chord)"},
    {"vocoder", "octave", "moves the carrier up or down whole octaves"},
    {"vocoder", "snap", "follow: 1 lands every sung note on the key (the robot), 0 glides exactly with the voice"},
    {"vocoder", "glide_ms", "how fast the carrier moves between notes"},
    {"vocoder", "follow_project", "use the project's key and scale"},
    {"vocoder", "key", "root of the scale, C = 0 (when not following the project)"},
    {"vocoder", "scale", "major, minor, chromatic, dorian, phrygian, lydian, mixolydian, locrian, major_pentatonic, minor_pentatonic, blues, harmonic_minor, melodic_minor"},
    {"vocoder", "wave", "synth wave: saw, square, pulse (narrow, reedy, the most readable), super (five detuned saws)"},
    {"vocoder", "detune", "spread of the unison voices"},
    {"vocoder", "noise", "breath: crossfades the synth toward noise; 1 is a pure whisper with no notes in it"},
    {"vocoder", "bands", "how many bands: 8-12 is the vintage robot, 20 and up reads like speech"},
    {"vocoder", "low_hz", "bottom of the band range"},
    {"vocoder", "high_hz", "top of the band range"},
    {"vocoder", "formant", "slides the voice's shape up (smaller, younger) or down (bigger, darker) without changing the notes"},
    {"vocoder", "sharpness", "how narrow each band is: low is smooth and blurred, high rings"},
    {"vocoder", "clarity", "levels the carrier band by band so the words come through whatever the carrier is; 0 keeps the carrier's own tone"},
    {"vocoder", "consonants", "noise takes over from the carrier on S, T, K and breaths"},
    {"vocoder", "attack_ms", "how fast the bands open"},
    {"vocoder", "release_ms", "how fast they close; long smears the words into a pad"},
    {"vocoder", "freeze", "hold the vowel that is sounding now"},
    {"vocoder", "gate_db", "voice level under which the carrier shuts (keeps spill and room noise from playing it)"},
    {"vocoder", "tilt_db", "tone: darker below 0, brighter above"},
    {"vocoder", "width", "spreads neighbouring bands left and right"},
    {"vocoder", "mix", "dry voice to vocoded"},
    {"vocoder", "output_db", "output level"},
    {"voice", "pitch", "pitch shift in semitones (fractions allowed): -12 an octave down, +12 an octave up"},
    {"voice", "formant", "formant shift (throat size), independent of pitch: negative = bigger, darker, more male; positive = smaller, brighter, more female/childlike"},
    {"voice", "quantize", "snap the shifted voice to the nearest note of the key, so a shifted part stays in tune"},
    {"voice", "follow_project", "quantize to the project's key and scale; off = key and scale below"},
    {"voice", "key", "root note 0-11 (C=0 \u2026 B=11) for quantize when not following the project; settable by name (\"A\", \"Bb\")"},
    {"voice", "scale", "scale for quantize when not following the project: 0 major, 1 minor, 2 chromatic, 3 dorian \u2026 12 melodic_minor (the Durid Uziz scales); settable by name"},
    {"voice", "robot", "robot: flatten every note onto robot_note (nearest octave to the shifted voice), stepped, no vibrato"},
    {"voice", "robot_note", "the one note robot mode sings, 0-11 (C=0 \u2026 A=9 \u2026 B=11); settable by name"},
    {"voice", "drive_db", "saturation after the shift for grit and character; 0 = clean"},
    {"voice", "mix", "dry/wet: 1 = only the shifted voice; 0.5 blends it with the original (doubles)"},
    {"voice", "output_db", "output trim"},
    {"voice", "mode", "0 live: no latency, sing through it. 1 mix: 10-20 ms look-ahead for cleaner note starts"},
    {"voice", "voice", "pitch range the detector searches: 0 low (60-440 Hz), 1 mid (90-720 Hz), 2 high (140-1200 Hz), 3 instrument; set it to the singer's register if the shift jumps an octave"},
    {"rider", "target_db", "the level the voice is ridden toward (RMS dBFS; about where it sits in the mix before compression)"},
    {"rider", "range_db", "the most it will boost or cut"},
    {"rider", "speed_ms", "how quickly it rides: 50-150 follows words, 200-400 follows phrases, 1000+ only slow drifts"},
    {"rider", "gate_db", "below this the input is breath, noise or silence: never boosted"},
    {"rider", "output_db", "output trim"},
    {"rider", "voice_only", "measure through an 80 Hz high-pass so rumble and pops do not count"},
    {"resonance", "depth_db", "how much a resonance is pulled down at most: 3 subtle, 6 clear, 10+ heavy"},
    {"resonance", "sharpness", "how narrow each cut is: high = surgical notches on the ringing frequency only, low = wider, smoother dips"},
    {"resonance", "selectivity", "how far a peak has to stick out of the smoothed spectrum before it is touched: low = acts on more, high = only the worst"},
    {"resonance", "low_hz", "bottom of the focus range: nothing below is reduced"},
    {"resonance", "high_hz", "top of the focus range: nothing above is reduced"},
    {"resonance", "attack_ms", "how fast a cut comes in when a resonance appears"},
    {"resonance", "release_ms", "how fast it lets go"},
    {"resonance", "stereo", "0 stereo (linked), 1 mid/side (each on its own), 2 mid only, 3 side only; settable by name"},
    {"resonance", "delta", "listen to what is being removed (to set it up), not the result"},
    {"resonance", "mix", "how much of the processing is applied"},
    {"resonance", "output_db", "output trim"},
    {"halftime", "mode", "0 halftime (half speed, an octave down), 1 stutter (repeat the first slice), 2 reverse (each slice played backwards), 3 tape stop (slows to a halt); settable by name"},
    {"halftime", "length_beats", "the window, synced to the beat grid: 4 = one bar of 4/4, 2 = half a bar, 1 = a beat"},
    {"halftime", "slice_beats", "stutter / reverse slice: 1 = 1/4 note, 0.5 = 1/8, 0.25 = 1/16, 0.125 = 1/32"},
    {"halftime", "active", "effect on; automate it per bar to throw the effect in only where wanted"},
    {"halftime", "pattern", "which of every eight windows are affected, one bit per window (bit 0 = the first): 255 all, 128 only the 8th, 136 the 4th and 8th; or a string like \"...x...x\""},
    {"halftime", "mix", "dry/wet while the effect is on"},
    {"halftime", "smooth_ms", "crossfade at every jump, so slices do not click"},
};
// clang-format on

const ParamSpec* find_param(const DeviceSpec& spec, std::string_view name) {
  // Linear scan that stops at the first row of that name. The loop variable has to be a reference:
  // the address returned is that of the row inside spec.params, and with a copy it would point at
  // a local that is gone after the return. The result therefore stays usable for as long as the
  // row storage behind the spec does, and the caller must not free it.
  for (const ParamSpec& p : spec.params)
    if (p.name == name) return &p;
  // A name the device does not have gives null, not an exception, so the caller has to check
  // before reading through the pointer.
  return nullptr;
}

// Goes from the table to the catalog. A catalog row that the table lacks goes unnoticed here, as
// do devices the table does not name, such as "eq" or "limiter"; the first of these two gaps is
// what the next test closes for its devices.
TEST(CatalogHelp, EveryWrittenOutHelpTextIsCarriedExactly) {
  // The rows share one loop body and no trace scope, so each check below streams the device, and
  // the parameter where it is known, into its own message. Without that a failure would not tell
  // which of the rows it came from.
  for (const HelpRow& row : kHelpRows) {
    const DeviceSpec* spec = builtin_spec(row.kind);
    // An ASSERT because spec is dereferenced right after it. It leaves the whole test function, so
    // one unknown device id ends the run at that row and the rows behind it are not compared until
    // the id is put right.
    ASSERT_NE(spec, nullptr) << row.kind;
    const ParamSpec* p = find_param(*spec, row.param);
    // Fatal for the same reason as the device check: p is read in the next statement. A renamed
    // parameter therefore shows up here, as a missing row, and not as a difference in text.
    ASSERT_NE(p, nullptr) << row.kind << "." << row.param;
    // Two string views are equal when length and bytes agree, so a text that merely starts the
    // same way does not pass: "dry/wet" is right for the mix of "opto", while the mix of "buscomp"
    // must read "dry/wet; below 1 is parallel compression". EXPECT lets the loop go on, so one run
    // reports every text that differs, up to the first row that cannot be looked up.
    EXPECT_EQ(p->help, row.help) << row.kind << "." << row.param;
  }
}

// A device whose rows are all written out has no row the table misses.
TEST(CatalogHelp, TheTableCoversEveryRowOfItsDevices) {
  // Goes from the catalog to the table. The list names the same 19 devices that occur in kHelpRows
  // and is kept by hand: a device added to the table but not here would still have its texts
  // compared, yet nothing would notice a parameter the table leaves out. Conversely, a device
  // added here needs a table row for each of its parameters, 5 for "gate" and 37 for "tune", for
  // instance.
  for (const std::string_view kind :
       {"gate", "opto", "buscomp", "transient", "clipper", "utility", "retro", "bassenh", "tune", "delay",
        "tremolo", "flanger", "phaser", "synth", "vocoder", "voice", "rider", "resonance", "halftime"}) {
    const DeviceSpec* spec = builtin_spec(kind);
    // Guards the loop over spec->params. As a fatal check it also ends the test for the devices
    // that follow in the list.
    ASSERT_NE(spec, nullptr) << kind;
    for (const ParamSpec& p : spec->params) {
      // Has to start at false for each parameter; declared outside the loop, one match would make
      // the parameters after it pass as well.
      bool listed = false;
      // The scan runs through the whole table without stopping, so the earlier result must be
      // carried along by "listed ||". For "attack_db" of "transient" the matching row sets it to
      // true, and the next row, "sustain_db", does not match; a plain assignment would turn the
      // result back to false there. Both fields are compared because "attack_ms" of "gate" would
      // otherwise be satisfied by the row of "buscomp", and a missing entry would stay hidden.
      for (const HelpRow& row : kHelpRows) listed = listed || (row.kind == kind && row.param == p.name);
      // Not fatal, so a device that gained several parameters has all of them named in one run.
      // Only the presence of the pair is checked; whether its text is right is left to the first
      // test, which is why both have to pass before the table and the catalog can be said to
      // agree.
      EXPECT_TRUE(listed) << kind << "." << p.name;
    }
  }
}

}  // namespace
}  // namespace vq
