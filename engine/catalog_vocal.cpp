// Catalog rows of the vocal devices: one device per block, one parameter per line.
#include "engine/catalog_rows.h"

namespace vq::catalog_detail {

// One parameter per line, however long its help text.
// clang-format off
namespace {

// Shared by the twelve note_* rows of the tune table, so a change to what 0, 1 or 2 means is made
// once for all of them. Adjacent literals join with nothing between them, so each piece has to
// carry its own space at the break.
constexpr std::string_view kCustomNoteHelp =
    "custom scale: 0 off (never a target), 1 on (a target), 2 bypass (sung near this note it is left exactly "
    "as "
    "sung)";

// The numbers in a row run lowest, highest, starting value: speed_ms spans 0 to 400 and starts at
// 20. While follow_project is 1, key and scale are not used. The note_* rows serve scale 13 and
// start at 1, so a fresh custom scale accepts all twelve notes until some are set to 0 or 2.
// range_low and range_high start at 24 and 108, about 33 Hz and 4186 Hz at A4 = 440, which is
// wider than every voice range, so at first they shut nothing out.
constexpr ParamSpec kTuneParams[] = {
    row("mode", "enum", 0, 1, 0, "0 live: no added latency, for tracking through it. 1 mix: looks ahead 10-20 ms for cleaner note starts"),
    row("voice", "enum", 0, 3, 1, "pitch range the detector searches: 0 low (bass/baritone 60-440 Hz), 1 mid (alto/tenor 90-720 Hz), 2 high (soprano 140-1200 Hz), 3 instrument (60-1200 Hz)"),
    row("follow_project", "bool", 0, 1, 1, "use the project's key and scale; off = use key and scale below"),
    row("key", "enum", 0, 11, 0, "root note 0-11 (C=0 \u2026 B=11), or by name: \"A\", \"Bb\", \"F#\""),
    row("scale", "enum", 0, 13, 0, "0 major, 1 minor, 2 chromatic, 3 dorian, 4 phrygian, 5 lydian, 6 mixolydian, 7 locrian, 8 major_pentatonic, 9 minor_pentatonic, 10 blues, 11 harmonic_minor, 12 melodic_minor, 13 custom (the note_* switches); settable by name"),
    row("speed_ms", "ms", 0, 400, 20, "retune speed: 0 = instant and robotic, 10-30 tight, 50-120 natural, 400 barely steering"),
    row("humanize", "", 0, 1, 0.3, "slows the correction on notes that are held, so sustained notes keep their life while short notes are still caught"),
    row("vibrato", "", 0, 1, 1, "how much of the singer's own vibrato survives: 1 keep, 0.5 reduce, 0 flatten"),
    row("amount", "", 0, 1, 1, "how far each note is moved toward its target: 1 = all the way"),
    row("tolerance", "cents", 0, 50, 0, "notes sung this close to their target are left exactly as sung"),
    row("transpose", "st", -12, 12, 0, "shift the whole voice in semitones (formants stay unless formant_follow)"),
    row("fine", "cents", -100, 100, 0, "fine transpose"),
    row("reference_hz", "Hz", 415, 466, 440, "tuning reference: the frequency of A4"),
    row("formant", "st", -12, 12, 0, "formant shift (throat length): negative = bigger, darker voice; positive = smaller, brighter"),
    row("formant_follow", "bool", 0, 1, 0, "formants move with the pitch correction (like speeding a tape up) instead of staying put"),
    row("vib_depth", "cents", 0, 100, 0, "added vibrato depth; 0 = none"),
    row("vib_rate_hz", "Hz", 3, 9, 5.5, "added vibrato rate"),
    row("vib_delay_ms", "ms", 0, 2000, 350, "how long a note is held before the added vibrato comes in"),
    row("mix", "", 0, 1, 1, "dry/wet"),
    row("output_db", "dB", -24, 12, 0, "output trim"),
    row("hard_tune", "bool", 0, 1, 0, "the hard-tuned effect in one switch: speed 0, humanize 0, amount 100 %, vibrato flattened, whatever the knobs say"),
    row("midi_target", "bool", 0, 1, 0, "MIDI notes arriving on the track (live, or from the track named with vocal_tune midi_from) are the only targets while held, in whichever octave is nearest; with no note held the scale applies"),
    row("range_low", "note", 24, 108, 24, "lowest note (MIDI number) that is corrected; below it the voice passes as sung"),
    row("range_high", "note", 24, 108, 108, "highest note (MIDI number) that is corrected"),
    row("note_c", "enum", 0, 2, 1, kCustomNoteHelp),
    row("note_cs", "enum", 0, 2, 1, kCustomNoteHelp),
    row("note_d", "enum", 0, 2, 1, kCustomNoteHelp),
    row("note_ds", "enum", 0, 2, 1, kCustomNoteHelp),
    row("note_e", "enum", 0, 2, 1, kCustomNoteHelp),
    row("note_f", "enum", 0, 2, 1, kCustomNoteHelp),
    row("note_fs", "enum", 0, 2, 1, kCustomNoteHelp),
    row("note_g", "enum", 0, 2, 1, kCustomNoteHelp),
    row("note_gs", "enum", 0, 2, 1, kCustomNoteHelp),
    row("note_a", "enum", 0, 2, 1, kCustomNoteHelp),
    row("note_as", "enum", 0, 2, 1, kCustomNoteHelp),
    row("note_b", "enum", 0, 2, 1, kCustomNoteHelp),
    row("detune", "cents", -100, 100, 0, "offset of the whole target grid from the reference, for a track that was recorded sharp or flat"),
};

// pitch, formant and drive_db start at 0 with quantize and robot off, so by the help texts the
// voice passes unshifted until one of them is changed. follow_project, key and scale matter only
// once quantize is on. scale stops at 12 where the tune table goes to 13, as there are no note_*
// rows here to define a custom scale. robot_note 9 is A when C counts as 0. pitch takes fractions,
// so 0.5 is a quarter tone up.
constexpr ParamSpec kVoiceParams[] = {
    row("pitch", "st", -12, 12, 0, "pitch shift in semitones (fractions allowed): -12 an octave down, +12 an octave up"),
    row("formant", "st", -12, 12, 0, "formant shift (throat size), independent of pitch: negative = bigger, darker, more male; positive = smaller, brighter, more female/childlike"),
    row("quantize", "bool", 0, 1, 0, "snap the shifted voice to the nearest note of the key, so a shifted part stays in tune"),
    row("follow_project", "bool", 0, 1, 1, "quantize to the project's key and scale; off = key and scale below"),
    row("key", "enum", 0, 11, 0, "root note 0-11 (C=0 \u2026 B=11) for quantize when not following the project; settable by name (\"A\", \"Bb\")"),
    row("scale", "enum", 0, 12, 0, "scale for quantize when not following the project: 0 major, 1 minor, 2 chromatic, 3 dorian \u2026 12 melodic_minor (the Durid Uziz scales); settable by name"),
    row("robot", "bool", 0, 1, 0, "robot: flatten every note onto robot_note (nearest octave to the shifted voice), stepped, no vibrato"),
    row("robot_note", "enum", 0, 11, 9, "the one note robot mode sings, 0-11 (C=0 \u2026 A=9 \u2026 B=11); settable by name"),
    row("drive_db", "dB", 0, 24, 0, "saturation after the shift for grit and character; 0 = clean"),
    row("mix", "", 0, 1, 1, "dry/wet: 1 = only the shifted voice; 0.5 blends it with the original (doubles)"),
    row("output_db", "dB", -24, 12, 0, "output trim"),
    row("mode", "enum", 0, 1, 0, "0 live: no latency, sing through it. 1 mix: 10-20 ms look-ahead for cleaner note starts"),
    row("voice", "enum", 0, 3, 1, "pitch range the detector searches: 0 low (60-440 Hz), 1 mid (90-720 Hz), 2 high (140-1200 Hz), 3 instrument; set it to the singer's register if the shift jumps an octave"),
};

// depth_db is a ceiling on the cut, not a fixed amount: at the starting 6 dB a ringing frequency
// can drop to about half its amplitude, at 24 dB to about a sixteenth. low_hz and high_hz start at
// 200 and 16000, which keeps the low end and the very top out of reach until they are moved. A cut
// comes in at 5 ms and lets go at 120, so it arrives much faster than it leaves.
constexpr ParamSpec kResonanceParams[] = {
    row("depth_db", "dB", 0, 24, 6, "how much a resonance is pulled down at most: 3 subtle, 6 clear, 10+ heavy"),
    row("sharpness", "", 0, 1, 0.6, "how narrow each cut is: high = surgical notches on the ringing frequency only, low = wider, smoother dips"),
    row("selectivity", "", 0, 1, 0.5, "how far a peak has to stick out of the smoothed spectrum before it is touched: low = acts on more, high = only the worst"),
    row("low_hz", "Hz", 20, 20000, 200, "bottom of the focus range: nothing below is reduced"),
    row("high_hz", "Hz", 20, 20000, 16000, "top of the focus range: nothing above is reduced"),
    row("attack_ms", "ms", 1, 100, 5, "how fast a cut comes in when a resonance appears"),
    row("release_ms", "ms", 10, 1000, 120, "how fast it lets go"),
    row("stereo", "enum", 0, 3, 0, "0 stereo (linked), 1 mid/side (each on its own), 2 mid only, 3 side only; settable by name"),
    row("delta", "bool", 0, 1, 0, "listen to what is being removed (to set it up), not the result"),
    row("mix", "", 0, 1, 1, "how much of the processing is applied"),
    row("output_db", "dB", -12, 12, 0, "output trim"),
};

// By the help texts, with target_db at -18 and range_db at 6, a word at -30 needs 12 dB but gets 6
// and lands at -24, while one at -15 is pulled down by 3 and reaches the target. An input at -60
// lies under gate_db and gets no boost, although it is 42 dB short. With range_db at 0 there is no
// room to ride at all.
constexpr ParamSpec kRiderParams[] = {
    row("target_db", "dB", -40, -6, -18, "the level the voice is ridden toward (RMS dBFS; about where it sits in the mix before compression)"),
    row("range_db", "dB", 0, 18, 6, "the most it will boost or cut"),
    row("speed_ms", "ms", 20, 2000, 250, "how quickly it rides: 50-150 follows words, 200-400 follows phrases, 1000+ only slow drifts"),
    row("gate_db", "dB", -80, -20, -50, "below this the input is breath, noise or silence: never boosted"),
    row("output_db", "dB", -12, 12, 0, "output trim"),
    row("voice_only", "bool", 0, 1, 1, "measure through an 80 Hz high-pass so rumble and pops do not count"),
};

// Several enum helps here list their choices without numbers, so the position of a word is its
// value, counted from 0: notes 3 is harmony, chord 3 is triad, wave 3 is super. A new choice goes
// at the end with the highest value raised, since inserting one would renumber the rest. low_hz
// ends at 500 and high_hz begins at 2000, so the band range cannot turn over. It starts as 90 to
// 9000 Hz, about 6.6 octaves over 20 bands, or a third of an octave per band on average.
constexpr ParamSpec kVocoderParams[] = {
    row("carrier", "enum", 0, 1, 0, "what speaks: synth (the built-in one) or sidechain (another track, set with fx_sidechain; falls back to the synth while nothing is routed)"),
    row("notes", "enum", 0, 3, 3, "where the synth's notes come from: follow (the voice's own pitch, on the key), chord (one held chord on root), midi (played live, or another track's notes via midi_from), harmony (chords from the key that change only when the sung note leaves the chord: steady under any voice)"),
    row("chord", "enum", 0, 5, 3, "what is stacked on each note in follow and chord: unison, octave, fifth, triad, seventh, open. Triads and sevenths are built from the key's own notes"),
    row("root", "note", 24, 84, 48, "the note the held chord sits on (notes = chord)"),
    row("octave", "oct", -2, 2, 0, "moves the carrier up or down whole octaves"),
    row("snap", "", 0, 1, 1, "follow: 1 lands every sung note on the key (the robot), 0 glides exactly with the voice"),
    row("glide_ms", "ms", 1, 500, 25, "how fast the carrier moves between notes"),
    row("follow_project", "bool", 0, 1, 1, "use the project's key and scale"),
    row("key", "enum", 0, 11, 0, "root of the scale, C = 0 (when not following the project)"),
    row("scale", "enum", 0, 12, 0, "major, minor, chromatic, dorian, phrygian, lydian, mixolydian, locrian, major_pentatonic, minor_pentatonic, blues, harmonic_minor, melodic_minor"),
    row("wave", "enum", 0, 3, 3, "synth wave: saw, square, pulse (narrow, reedy, the most readable), super (five detuned saws)"),
    row("detune", "", 0, 1, 0.3, "spread of the unison voices"),
    row("noise", "", 0, 1, 0.04, "breath: crossfades the synth toward noise; 1 is a pure whisper with no notes in it"),
    row("bands", "bands", 8, 32, 20, "how many bands: 8-12 is the vintage robot, 20 and up reads like speech"),
    row("low_hz", "Hz", 50, 500, 90, "bottom of the band range"),
    row("high_hz", "Hz", 2000, 16000, 9000, "top of the band range"),
    row("formant", "st", -12, 12, 0, "slides the voice's shape up (smaller, younger) or down (bigger, darker) without changing the notes"),
    row("sharpness", "", 0, 1, 0.5, "how narrow each band is: low is smooth and blurred, high rings"),
    row("clarity", "", 0, 1, 0.6, "levels the carrier band by band so the words come through whatever the carrier is; 0 keeps the carrier's own tone"),
    row("consonants", "", 0, 1, 0.6, "noise takes over from the carrier on S, T, K and breaths"),
    row("attack_ms", "ms", 0.5, 100, 3, "how fast the bands open"),
    row("release_ms", "ms", 5, 2000, 60, "how fast they close; long smears the words into a pad"),
    row("freeze", "bool", 0, 1, 0, "hold the vowel that is sounding now"),
    row("gate_db", "dB", -90, -20, -60, "voice level under which the carrier shuts (keeps spill and room noise from playing it)"),
    row("tilt_db", "dB", -12, 12, 0, "tone: darker below 0, brighter above"),
    row("width", "", 0, 1, 0.35, "spreads neighbouring bands left and right"),
    row("mix", "", 0, 1, 1, "dry voice to vocoded"),
    row("output_db", "dB", -24, 24, 0, "output level"),
};

}  // namespace

// constinit makes the compiler reject an initializer that would have to run at startup, so static
// objects in other files can read this spec whatever order they are built in. A const at namespace
// scope is private to its file unless an earlier declaration says extern. The names in backquotes
// are rows of kTuneParams, so renaming a row means changing this text too.
constinit const DeviceSpec kTune{
    "tune", "Durid Uziz",
    "Real-time pitch correction for a solo voice. Set the `key` and `scale` (or `follow_project`), choose "
    "the "
    "singer's range with `voice` and how fast notes are pulled in with `speed_ms`; `humanize`, `vibrato`, "
    "`amount` and `tolerance` keep it natural, `hard_tune` makes the robotic effect, `midi_target` follows "
    "played notes, and the `note_c` .. `note_b` switches build a custom scale. `transpose`, `formant`, "
    "`vib_depth` and `mode` (live or mix with look-ahead) complete it.",
    kTuneParams, false};

// The text says drive where the row is called drive_db; pitch, formant, quantize, robot,
// robot_note and mix match kVoiceParams exactly. Zero latency is promised for live mode alone,
// because mode 1 looks ahead 10 to 20 ms. The 0.5 for a double is a value of mix, where 1 leaves
// only the shifted voice.
constinit const DeviceSpec kVoice{
    "voice", "Voice Shifter",
    "Real-time pitch and formant shifting for vocal character: deeper or higher voices, chipmunk, gender "
    "flips, "
    "an octave-down double, a monotone robot. pitch moves the voice in semitones, formant changes the size "
    "of "
    "the throat independently (deeper/darker or smaller/brighter without changing the note), quantize keeps "
    "the "
    "shifted voice on the key, robot flattens every note onto robot_note, drive adds grit, mix blends with "
    "the "
    "original (0.5 for a double). Zero latency in live mode. Put it early in the chain, after any tuning.",
    kVoiceParams, false};

// The advice for harshness at 3k translates into rows as depth_db between 5 and 8, low_hz at 2000
// and high_hz at 6000; the narrower focus keeps cuts away from the rest of the sound. The 21 ms is
// about 1000 samples at 48 kHz, so the figure has to be quoted with its rate.
constinit const DeviceSpec kResonance{
    "resonance", "Resonance Suppressor",
    "Dynamic resonance suppressor: finds the frequencies that ring or stick out of the sound moment to "
    "moment "
    "(harsh 2-5 kHz on a vocal, boxy room modes, cymbal fizz, whistling guitar) and pulls only those down, "
    "leaving the rest of the tone alone. depth_db is the most it cuts, sharpness how narrow, selectivity how "
    "much a peak must stick out, low_hz/high_hz the range it works in, delta plays what it removes. Use it "
    "where a static EQ cut would dull the sound: \"it's harsh at 3k\" is depth 5-8 with focus 2-6 kHz. "
    "Latency: one frame (about 21 ms at 48 kHz), compensated.",
    kResonanceParams, false};

// range_db limits both directions, so at its starting value of 6 the ride stays between -6 and +6
// dB. The gate concerns boosts only: the text promises that breaths are not raised, not that they
// are silenced. A compressor placed ahead would even out the levels first and leave the rider less
// of the real difference to work on.
constinit const DeviceSpec kRider{
    "rider", "Vocal Rider",
    "Rides the vocal's gain toward a target level in real time, before compression, like an engineer riding "
    "the fader: quiet words come up, loud ones come down, at most range_db either way, at speed_ms. Breaths "
    "and "
    "silence (below gate_db) are never boosted. No latency. Put it before the compressor. rider_write "
    "renders "
    "the rides into the track's volume automation (and bypasses the device) so they can be seen and edited.",
    kRiderParams, false};

// The notes choices appear here with harmony first, which is not their numeric order:
// kVocoderParams counts follow 0, chord 1, midi 2 and harmony 3, so take the numbers from the
// table. Harmony is also the table's starting value, which agrees with what the text says the
// vocoder command sets up. Choosing sidechain takes a second step, fx_sidechain, and the built-in
// synth plays until a track is routed.
constinit const DeviceSpec kVocoder{
    "vocoder", "Ostrel",
    "Vocoder with its own synth: the track's voice shapes a carrier so the carrier speaks the words. Put it "
    "on "
    "the vocal track. notes: harmony (what the vocoder command sets up: chords from the project key that "
    "move "
    "only when the melody leaves them, steady on any voice), follow (the carrier takes every sung note onto "
    "the "
    "key and stacks a chord on it: for clean, tuned leads), chord (one held chord on root), midi (notes from "
    "another track: the vocoder command's midi_from, or played live). carrier sidechain uses another track "
    "(a "
    "pad, a guitar) as the carrier instead: route it with fx_sidechain. 8-32 bands, formant shift, clarity "
    "(carrier levelling), consonants (noise on S/T/K), freeze, gate, width. No latency, so it can be sung "
    "through live. The vocoder command sets all of this up in one step.",
    kVocoderParams, false};

// clang-format on

}  // namespace vq::catalog_detail
