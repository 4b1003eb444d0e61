// Catalog rows of the vocal devices: one device per block, one parameter per line.
#include "engine/catalog_rows.h"

namespace vq::catalog_detail {

// One parameter per line, however long its help text.
// clang-format off
namespace {

constexpr std::string_view kCustomNoteHelp =
    "custom scale: 0 off (never a target), 1 on (a target), 2 bypass (sung near this note it is left exactly "
    "as "
    "sung)";

constexpr ParamSpec kTuneParams[] = {
    row("mode", "enum", 0, 1, 0, "0 live: no added latency, for tracking through it. 1 mix: looks ahead 10-20 ms for cleaner note starts"),
    row("voice", "enum", 0, 3, 1, "pitch range the detector searches: 0 low (bass/baritone 60-440 Hz), 1 mid (alto/tenor 90-720 Hz), 2 high (soprano 140-1200 Hz), 3 instrument (60-1200 Hz)"),
    row("follow_project", "bool", 0, 1, 1, "take the key and scale from the project"),
    row("key", "enum", 0, 11, 0, "root note 0-11 (C=0 \u2026 B=11), or by name: \"A\", \"Bb\", \"F#\""),
    row("scale", "enum", 0, 13, 0, "0 major, 1 minor, 2 chromatic, 3 dorian, 4 phrygian, 5 lydian, 6 mixolydian, 7 locrian, 8 major_pentatonic, 9 minor_pentatonic, 10 blues, 11 harmonic_minor, 12 melodic_minor, 13 custom (the note_* switches); settable by name"),
    row("speed_ms", "ms", 0, 400, 20, "retune speed: 0 = instant (the hard-tuned effect), longer = more natural"),
    row("humanize", "", 0, 1, 0.3, "slows the retune on held notes so long notes keep their life"),
    row("vibrato", "", 0, 1, 1, "how much of the singer's own vibrato is kept"),
    row("amount", "", 0, 1, 1, "how far toward the target each note is moved"),
    row("tolerance", "cents", 0, 50, 0, "notes closer than this to the target are left alone"),
    row("transpose", "st", -12, 12, 0, "transpose the corrected voice"),
    row("fine", "cents", -100, 100, 0, "fine shift of the corrected voice"),
    row("reference_hz", "Hz", 415, 466, 440, "tuning reference for A"),
    row("formant", "st", -12, 12, 0, "formant shift: the size of the throat, without changing the note"),
    row("formant_follow", "bool", 0, 1, 0, "keep the formants in place when the pitch moves"),
    row("vib_depth", "cents", 0, 100, 0, "depth of the added vibrato"),
    row("vib_rate_hz", "Hz", 3, 9, 5.5, "rate of the added vibrato"),
    row("vib_delay_ms", "ms", 0, 2000, 350, "time into a note before the added vibrato starts"),
    row("mix", "", 0, 1, 1, "dry/wet"),
    row("output_db", "dB", -24, 12, 0, "output level"),
    row("hard_tune", "bool", 0, 1, 0, "the robotic effect: instant, stepped retuning"),
    row("midi_target", "bool", 0, 1, 0, "tune to the MIDI notes being played instead of the scale"),
    row("range_low", "note", 24, 108, 24, "lowest note that is corrected"),
    row("range_high", "note", 24, 108, 108, "highest note that is corrected"),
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
    row("detune", "cents", -100, 100, 0, "offset of the target notes from the scale"),
};

constexpr ParamSpec kVoiceParams[] = {
    row("pitch", "st", -12, 12, 0, "pitch shift in semitones"),
    row("formant", "st", -12, 12, 0, "formant shift: deeper/darker or smaller/brighter without changing the note"),
    row("quantize", "bool", 0, 1, 0, "keep the shifted voice on the key"),
    row("follow_project", "bool", 0, 1, 1, "take the key and scale from the project"),
    row("key", "enum", 0, 11, 0, "root note 0-11 (C=0 \u2026 B=11) for quantize when not following the project; settable by name (\"A\", \"Bb\")"),
    row("scale", "enum", 0, 12, 0, "scale for quantize when not following the project: 0 major, 1 minor, 2 chromatic, 3 dorian \u2026 12 melodic_minor (the Durid Uziz scales); settable by name"),
    row("robot", "bool", 0, 1, 0, "flatten every note onto robot_note: the monotone robot"),
    row("robot_note", "enum", 0, 11, 9, "the one note robot mode sings, 0-11 (C=0 \u2026 A=9 \u2026 B=11); settable by name"),
    row("drive_db", "dB", 0, 24, 0, "grit"),
    row("mix", "", 0, 1, 1, "dry/wet: 0.5 for a double"),
    row("output_db", "dB", -24, 12, 0, "output level"),
    row("mode", "enum", 0, 1, 0, "0 live: no latency, sing through it. 1 mix: 10-20 ms look-ahead for cleaner note starts"),
    row("voice", "enum", 0, 3, 1, "pitch range the detector searches: 0 low (60-440 Hz), 1 mid (90-720 Hz), 2 high (140-1200 Hz), 3 instrument; set it to the singer's register if the shift jumps an octave"),
};

constexpr ParamSpec kResonanceParams[] = {
    row("depth_db", "dB", 0, 24, 6, "the most it cuts a resonance"),
    row("sharpness", "", 0, 1, 0.6, "how narrow the cuts are"),
    row("selectivity", "", 0, 1, 0.5, "how much a peak must stick out before it is cut"),
    row("low_hz", "Hz", 20, 20000, 200, "lowest frequency it works on"),
    row("high_hz", "Hz", 20, 20000, 16000, "highest frequency it works on"),
    row("attack_ms", "ms", 1, 100, 5, "how fast a cut comes in"),
    row("release_ms", "ms", 10, 1000, 120, "how fast a cut lets go"),
    row("stereo", "enum", 0, 3, 0, "0 stereo (linked), 1 mid/side (each on its own), 2 mid only, 3 side only; settable by name"),
    row("delta", "bool", 0, 1, 0, "hear only what it removes"),
    row("mix", "", 0, 1, 1, "dry/wet"),
    row("output_db", "dB", -12, 12, 0, "output level"),
};

constexpr ParamSpec kRiderParams[] = {
    row("target_db", "dB", -40, -6, -18, "the level it rides the vocal toward"),
    row("range_db", "dB", 0, 18, 6, "the most it moves the gain either way"),
    row("speed_ms", "ms", 20, 2000, 250, "how fast it rides"),
    row("gate_db", "dB", -80, -20, -50, "below this level (breaths, silence) it never boosts"),
    row("output_db", "dB", -12, 12, 0, "output level"),
    row("voice_only", "bool", 0, 1, 1, "ride only while a voice is detected"),
};

constexpr ParamSpec kVocoderParams[] = {
    row("carrier", "enum", 0, 1, 0, "what speaks: synth (the built-in one) or sidechain (another track, set with fx_sidechain; falls back to the synth while nothing is routed)"),
    row("notes", "enum", 0, 3, 3, "where the synth's notes come from: follow (the voice's own pitch, on the key), chord (one held chord on root), midi (played live, or another track's notes via midi_from), harmony (chords from the key that change only when the sung note leaves the chord: steady under any voice)"),
    row("chord", "enum", 0, 5, 3, "what is stacked on each note in follow and chord: unison, octave, fifth, triad, seventh, open. Triads and sevenths are built from the key's own notes"),
    row("root", "note", 24, 84, 48, "the chord's root note in chord mode"),
    row("octave", "oct", -2, 2, 0, "octave of the synth against the voice"),
    row("snap", "", 0, 1, 1, "how firmly followed notes are pulled onto the key"),
    row("glide_ms", "ms", 1, 500, 25, "glide between synth notes"),
    row("follow_project", "bool", 0, 1, 1, "take the key and scale from the project"),
    row("key", "enum", 0, 11, 0, "root of the scale, C = 0 (when not following the project)"),
    row("scale", "enum", 0, 12, 0, "major, minor, chromatic, dorian, phrygian, lydian, mixolydian, locrian, major_pentatonic, minor_pentatonic, blues, harmonic_minor, melodic_minor"),
    row("wave", "enum", 0, 3, 3, "synth wave: saw, square, pulse (narrow, reedy, the most readable), super (five detuned saws)"),
    row("detune", "", 0, 1, 0.3, "detune of the super wave"),
    row("noise", "", 0, 1, 0.04, "noise added to the synth, for breath"),
    row("bands", "bands", 8, 32, 20, "number of vocoder bands: more bands, clearer words"),
    row("low_hz", "Hz", 50, 500, 90, "lowest band"),
    row("high_hz", "Hz", 2000, 16000, 9000, "highest band"),
    row("formant", "st", -12, 12, 0, "formant shift of the bands"),
    row("sharpness", "", 0, 1, 0.5, "how narrow the bands are"),
    row("clarity", "", 0, 1, 0.6, "carrier levelling, so every band can speak"),
    row("consonants", "", 0, 1, 0.6, "noise on S, T and K so consonants come through"),
    row("attack_ms", "ms", 0.5, 100, 3, "how fast the bands follow the voice"),
    row("release_ms", "ms", 5, 2000, 60, "how fast the bands fall back"),
    row("freeze", "bool", 0, 1, 0, "hold the current vowel"),
    row("gate_db", "dB", -90, -20, -60, "below this voice level the output is silent"),
    row("tilt_db", "dB", -12, 12, 0, "darker (-) or brighter (+) output"),
    row("width", "", 0, 1, 0.35, "stereo width"),
    row("mix", "", 0, 1, 1, "dry/wet"),
    row("output_db", "dB", -24, 24, 0, "output level"),
};

}  // namespace

constinit const DeviceSpec kTune{
    "tune", "Durid Uziz",
    "Real-time pitch correction for a solo voice. Set the `key` and `scale` (or `follow_project`), choose "
    "the "
    "singer's range with `voice` and how fast notes are pulled in with `speed_ms`; `humanize`, `vibrato`, "
    "`amount` and `tolerance` keep it natural, `hard_tune` makes the robotic effect, `midi_target` follows "
    "played notes, and the `note_c` .. `note_b` switches build a custom scale. `transpose`, `formant`, "
    "`vib_depth` and `mode` (live or mix with look-ahead) complete it.",
    kTuneParams, false};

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

constinit const DeviceSpec kRider{
    "rider", "Vocal Rider",
    "Rides the vocal's gain toward a target level in real time, before compression, like an engineer riding "
    "the fader: quiet words come up, loud ones come down, at most range_db either way, at speed_ms. Breaths "
    "and "
    "silence (below gate_db) are never boosted. No latency. Put it before the compressor. rider_write "
    "renders "
    "the rides into the track's volume automation (and bypasses the device) so they can be seen and edited.",
    kRiderParams, false};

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
