// Catalog rows of the instruments, the audio-file tools, the meter and the note effect: one device per
// block, one parameter per line. The Yorl and Moravel rows live with their engines; their about texts are
// here.
#include "engine/catalog_rows.h"

namespace vq::catalog_detail {

// One parameter per line, however long its help text.
// clang-format off
namespace {

// resonance is a filter Q from 0.3 to 8 here, while kSlicerParams uses the same name for an amount
// from 0 to 1, so a value cannot be carried from one device to the other. None of the time rows
// reaches 0; the shortest attack is still a 0.5 ms ramp. gain_db starts at -12, about a quarter of
// full amplitude, which leaves headroom when several voices add up.
constexpr ParamSpec kSynthParams[] = {
    row("wave", "enum", 0, 3, 0, "0 saw, 1 square, 2 sine, 3 triangle"),
    row("attack_ms", "ms", 0.5, 2000, 5, "amp attack"),
    row("decay_ms", "ms", 1, 4000, 200, "amp decay"),
    row("sustain", "", 0, 1, 0.7, "amp sustain"),
    row("release_ms", "ms", 1, 5000, 250, "amp release"),
    row("cutoff", "Hz", 60, 18000, 6000, "filter cutoff"),
    row("resonance", "Q", 0.3, 8, 0.8, "filter resonance"),
    row("gain_db", "dB", -36, 6, -12, "output level"),
};

// decay is a length factor that is neutral at 1, with room to go shorter (0.3) or longer (2.5).
// Levels act in two stages: a group row such as kick_db moves one part against the rest, and
// gain_db moves the whole kit, so at the defaults a kick is trimmed by 0 - 6 = -6 dB.
constexpr ParamSpec kDrumsParams[] = {
    row("kit", "enum", 0, 3, 0, "0 Studio, 1 Deep (long low kick), 2 Electro (hard, bright), 3 Dusty (short, dark)"),
    row("tune_st", "st", -12, 12, 0, "tuning of the whole kit"),
    row("decay", "", 0.3, 2.5, 1, "length of every drum: below 1 tighter, above 1 longer"),
    row("tone", "", -1, 1, 0, "darker (-) or brighter (+) kit"),
    row("drive", "", 0, 1, 0.15, "saturation of the kit"),
    row("kick_db", "dB", -24, 12, 0, "kick level"),
    row("snare_db", "dB", -24, 12, 0, "snare and clap level"),
    row("hats_db", "dB", -24, 12, 0, "hi-hat level"),
    row("toms_db", "dB", -24, 12, 0, "tom level"),
    row("cymbals_db", "dB", -24, 12, 0, "crash and ride level"),
    row("perc_db", "dB", -24, 12, 0, "percussion level"),
    row("gain_db", "dB", -36, 6, -6, "output level"),
};

// Some defaults keep a stage silent, so the rows that shape it do nothing yet: with room at 0 no
// room sound returns, whatever room_size and room_decay_s say. layer_xfade counts velocity steps
// and not a share. With polyphony at 32, a 33rd voice takes the place of the quietest one. The bus
// EQ frequencies (90 Hz, 450 Hz, 3.5 kHz, 10 kHz) cannot be set by any row; the table gives them
// only as help text.
constexpr ParamSpec kKottelParams[] = {
    row("level_db", "dB", -36, 6, -3, "kit output level"),
    row("glue", "", 0, 1, 0, "glue compressor on the whole kit: 0 off, 0.3 gentle, 0.7 squashed"),
    row("room", "", 0, 1, 0, "room send return: how much of the kit is heard in a small room (each pad's `room` sets its share)"),
    row("room_size", "", 0, 1, 0.35, "size of the room"),
    row("room_decay_s", "s", 0.2, 4, 0.8, "room decay time"),
    row("humanize_ms", "ms", 0, 20, 0, "random lateness per hit, 0 = off. 2-6 ms loosens a programmed beat"),
    row("humanize_vel", "", 0, 1, 0, "random velocity per hit (1 = up to +-24), 0 = off"),
    row("layer_xfade", "vel", 0, 32, 0, "crossfade width between velocity layers in velocity steps; 0 = hard switch"),
    row("polyphony", "voices", 4, 64, 32, "voices before the quietest one is stolen (it fades, never clicks)"),
    row("rr_mode", "enum", 0, 1, 0, "round robins: 0 cycle in order, 1 random (never the same twice in a row)"),
    row("bus_low_db", "dB", -12, 12, 0, "kit bus EQ: low shelf at 90 Hz (weight)"),
    row("bus_mid_db", "dB", -12, 12, 0, "kit bus EQ: bell at 450 Hz (cut for less box, add for wood)"),
    row("bus_presence_db", "dB", -12, 12, 0, "kit bus EQ: bell at 3.5 kHz (attack and snap)"),
    row("bus_air_db", "dB", -12, 12, 0, "kit bus EQ: high shelf at 10 kHz (air, cymbal shine)"),
    row("parallel", "", 0, 1, 0, "parallel compression: a hard-squashed copy of the kit mixed under it (sustain, density, excitement)"),
    row("bus_drive", "", 0, 1, 0, "kit bus saturation/clipper, 4x oversampled: rounds off the peaks so the kit sits denser at the same loudness"),
};

// Levels, mutes and solos list the stems in the same order: vocals, drums, bass, other. The solo
// rows can share one help text because a solo works on the rest: it silences the stems that are
// not soloed, and several may be on together. A level of -60 dB is still a gain of 0.001, so
// complete silence needs the mute row. At play 0 the track passes untouched, and the stem rows are
// not heard.
constexpr ParamSpec kThesselParams[] = {
    row("vocals_db", "dB", -60, 12, 0, "level of the vocal stem"),
    row("drums_db", "dB", -60, 12, 0, "level of the drum stem"),
    row("bass_db", "dB", -60, 12, 0, "level of the bass stem"),
    row("other_db", "dB", -60, 12, 0, "level of everything else (guitars, keys, synths, strings ...)"),
    row("vocals_mute", "bool", 0, 1, 0, "mute the vocal stem (karaoke)"),
    row("drums_mute", "bool", 0, 1, 0, "mute the drum stem"),
    row("bass_mute", "bool", 0, 1, 0, "mute the bass stem"),
    row("other_mute", "bool", 0, 1, 0, "mute everything else"),
    row("vocals_solo", "bool", 0, 1, 0, "hear only the soloed stems"),
    row("drums_solo", "bool", 0, 1, 0, "hear only the soloed stems"),
    row("bass_solo", "bool", 0, 1, 0, "hear only the soloed stems"),
    row("other_solo", "bool", 0, 1, 0, "hear only the soloed stems"),
    row("play", "bool", 0, 1, 1, "1: where the song has been split, play the stem mix in place of the track; 0: let the track through untouched"),
};

// Shared by wexl and orvane.
constexpr ParamSpec kSlicerParams[] = {
    row("level_db", "dB", -36, 6, -3, "output level"),
    row("keymap", "enum", 0, 2, 0, "0 split (pads from C2 pick and play a cut, keys from `split` up play that cut as a melody), 1 slices (every key from C2 its own slice), 2 keys (the selected cut across the whole keyboard)"),
    row("split", "note", 48, 84, 60, "split mode: the first key that plays the selected cut as a melody"),
    row("slice", "", 0, 47, 0, "the selected cut"),
    row("pitch_lock", "bool", 0, 1, 1, "retune cuts from their sung pitch so keys play in tune"),
    row("root", "note", 36, 84, 60, "the key that plays a cut as recorded"),
    row("transpose", "st", -24, 24, 0, "transpose every note"),
    row("play", "enum", 0, 2, 0, "0 gate (plays while held, stops at the end of the slice), 1 oneshot (always the whole slice), 2 loop (loops the slice while held)"),
    row("attack_ms", "ms", 0, 500, 1, "fade-in of each note"),
    row("release_ms", "ms", 5, 3000, 60, "fade-out after the key is let go"),
    row("glide_ms", "ms", 0, 800, 0, "glide between notes; 0 = off"),
    row("mono", "bool", 0, 1, 0, "one note at a time, legato"),
    row("stutter", "enum", 0, 5, 0, "retrigger the cut while held, tempo-synced: 0 off, 1 1/8, 2 1/16, 3 1/32, 4 1/8 triplet, 5 1/16 triplet"),
    row("reverse", "bool", 0, 1, 0, "play every cut backwards"),
    row("velocity", "", 0, 1, 0.6, "how much velocity sets the level"),
    row("filter", "enum", 0, 3, 0, "0 off, 1 low-pass, 2 high-pass, 3 band-pass"),
    row("cutoff", "Hz", 40, 20000, 8000, "filter cutoff"),
    row("resonance", "", 0, 1, 0.2, "filter resonance"),
    row("wobble", "", 0, 1, 0, "tempo-synced filter wobble depth"),
    row("wobble_rate", "enum", 0, 5, 3, "wobble speed: 0 1/1, 1 1/2, 2 1/4, 3 1/8, 4 1/16, 5 1/4 triplet"),
    row("drive", "", 0, 1, 0, "saturation"),
    row("crush", "", 0, 1, 0, "bit and rate crush"),
    row("squash", "", 0, 1, 0, "multiband squash"),
    row("comp", "", 0, 1, 0.35, "compression"),
    row("delay", "", 0, 1, 0, "echo level"),
    row("delay_sync", "beats", 0.125, 2, 0.75, "echo time in beats"),
    row("delay_feedback", "", 0, 0.9, 0.35, "echo repeats"),
    row("reverb", "", 0, 1, 0, "reverb level"),
    row("reverb_size", "", 0, 1, 0.5, "size of the reverb"),
    row("width", "", 0, 1, 0.3, "stereo spread of the voices"),
};

// min_ms drops short notes, while join_ms merges repeats of one pitch: a gap of 30 ms is closed at
// join_ms 40 and kept at 20. low and high start at 21 and 108, the 88 keys of a piano, so nothing
// in that range is left out. q_strength matters only with quantize above 0; at 50 percent a note
// 20 ms late ends up about 10 ms late.
constexpr ParamSpec kNollaParams[] = {
    row("sensitivity", "", 0, 1, 0.5, "how readily a sound becomes a note: higher catches quieter and shorter notes, lower keeps only clear ones"),
    row("min_ms", "ms", 20, 500, 128, "notes shorter than this are dropped"),
    row("join_ms", "ms", 0, 250, 0, "join repeated notes of one pitch whose gap is at most this (0 off)"),
    row("low", "", 21, 108, 21, "lowest note kept (MIDI number, 21 = A0)"),
    row("high", "", 21, 108, 108, "highest note kept (MIDI number, 108 = C8)"),
    row("quantize", "", 0, 4, 0, "0 off, 1 quarter, 2 eighth, 3 sixteenth, 4 thirty-second: snap notes to the song's grid"),
    row("q_strength", "%", 0, 100, 100, "how far notes move toward the grid"),
    row("preview", "", 0, 1, 0, "0 off, 1 on: play the notes with a soft piano voice over the audio"),
    row("preview_db", "dB", -30, 0, -6, "level of the note voice"),
};

// Zero does not mean the same in each row. For slide_ms it hands the time to the instrument, so an
// almost immediate slide needs a small value above 0, and for string_lock it leaves the choice of
// string to the player. For the noise, humanize and blend rows it means none, and for tone and
// vel_curve it is the neutral middle of -1 to 1.
constexpr ParamSpec kSampledParams[] = {
    row("level_db", "dB", -36, 12, 0, "output level"),
    row("tone", "", -1, 1, 0, "darker (-) or brighter (+)"),
    row("release_ms", "ms", 5, 2000, 120, "fade after the key is let go"),
    row("legato", "bool", 0, 1, 1, "overlapping notes play the instrument's legato transitions"),
    row("slide_ms", "ms", 0, 400, 0, "slide time between legato notes; 0 = the instrument's own"),
    row("release_noise", "", 0, 1, 0.5, "level of the release samples"),
    row("fret_noise", "", 0, 1, 0.4, "fretted: level of the fret and string noise"),
    row("humanize", "", 0, 1, 0, "small random changes of timing, level and tone per note"),
    row("vel_curve", "", -1, 1, 0, "velocity response: - softer, + harder"),
    row("string_lock", "enum", 0, 8, 0, "fretted: 0 = the player picks strings; 1..N = every note on that string (1 = highest string)"),
    row("chan_strings", "bool", 0, 1, 0, "fretted: MIDI channels 1-6 pick the string"),
    row("blend", "", 0, 1, 0, "blend of the instrument's second mic or layer"),
};

// accent_db comes on top of level_db: at the defaults a beat clicks at -6 dB and the first beat of
// the bar at -6 + 6 = 0 dB, provided accent is 1. subdivision is a count per beat and so starts at
// 1; at 3 a 4/4 bar has 4 x 3 = 12 clicks.
constexpr ParamSpec kClickParams[] = {
    row("sound", "enum", 0, 3, 0, "0 Beep (sine, like the transport metronome), 1 Wood (wood block), 2 Tick (short and bright, cuts through loud headphones), 3 Bell (low clang)"),
    row("accent", "bool", 0, 1, 1, "1 = the first beat of every bar is louder and higher"),
    row("accent_db", "dB", 0, 12, 6, "how much louder the first beat of the bar is"),
    row("subdivision", "", 1, 4, 1, "clicks per beat: 1 beats only, 2 eighths in 4/4, 3 triplets, 4 sixteenths (subdivisions are quieter)"),
    row("level_db", "dB", -36, 6, -6, "level of a beat click (the fader comes after this)"),
};

// reference chooses the kind of comparison as well as the song: at 0 the genre supplies the
// target, at 1 to 4 that song does. genre starts at 1, pop, and not at 0, which stands for all
// genres. New genres belong at the end with the maximum of 13 raised, so that the existing numbers
// keep their meaning.
constexpr ParamSpec kPellamParams[] = {
    row("genre", "enum", 0, 13, 1, "0 all genres, 1 pop, 2 hip-hop, 3 r&b, 4 dance, 5 electronic, 6 rock, 7 alternative, 8 metal, 9 country, 10 latin, 11 k-pop, 12 reggae, 13 singer-songwriter"),
    row("reference", "int", 0, 4, 0, "0 compare with the genre, 1-4 compare with that reference song"),
};

// Several rows leave the choice to the chord set at a special value: 0 for voicing, voices,
// register, range_lo and range_hi, 2 for complexity, but -1 for bass, where 0 already means no
// bass note. The default key 9 and scale 4 give A dorian. With base_note at its maximum, two
// octaves of trigger keys end at 104 + 23 = 127, the top MIDI note. At 120 BPM a beat is 500 ms,
// so arp_rate 0.25 makes 125 ms steps and arp_gate 0.6 makes 75 ms notes. arp_pattern matters only
// with arp at 6.
constexpr ParamSpec kFenwyrParams[] = {
    row("key", "enum", 0, 11, 9, "tonic as a pitch class: 0 C, 1 C#/Db, 2 D ... 9 A, 10 Bb, 11 B (fenwyr_set takes names)"),
    row("scale", "enum", 0, 11, 4, "0 major, 1 minor, 2 harmonic minor, 3 melodic minor, 4 dorian, 5 phrygian, 6 lydian, 7 mixolydian, 8 major pentatonic, 9 minor pentatonic, 10 blues, 11 locrian"),
    row("voicing", "enum", 0, 7, 0, "0 producer (the set's own), 1 close, 2 open, 3 spread, 4 drop2, 5 drop3, 6 shell, 7 quartal"),
    row("voices", "", 0, 6, 0, "chord voices besides the bass, 3-6; 0 = the set's"),
    row("bass", "enum", -1, 2, -1, "bass note under the chord: 0 off, 1 an octave below, 2 two octaves below, -1 the set's choice"),
    row("top", "enum", 0, 9, 0, "which chord tone goes on top: 0 any (smoothest), 1 root, 3 the 3rd, 5 the 5th, 7 the 7th, 9 the highest tension"),
    row("register", "note", 0, 84, 0, "MIDI note the chords centre on (60 = C4); 0 = the set's"),
    row("range_lo", "note", 0, 72, 0, "lowest chord voice (the bass may go lower); 0 = the set's (about E3: lower thirds turn to mud)"),
    row("range_hi", "note", 0, 108, 0, "highest chord voice; 0 = the set's"),
    row("lead", "bool", 0, 1, 1, "voice leading: each chord takes the inversion nearest the last one"),
    row("complexity", "enum", 0, 4, 2, "0 triads, 1 sevenths, 2 as the set writes them, 3 one tension more, 4 two more (jazzier)"),
    row("base_note", "note", 0, 104, 48, "lowest trigger key (48 = C3): its white keys play the 7 chords, the next octave's the richer 7, black keys the colour chords"),
    row("layout", "enum", 0, 1, 0, "0 keyboard, 1 pads: 16 pads from note 36 (C1) play main 1-7, colour 1-5, rich 1-4"),
    row("outside", "enum", 0, 2, 1, "keys outside the map: 0 chords only (ignored), 1 pass through, 2 scale lock (snapped into the key)"),
    row("mode", "enum", 0, 1, 0, "0 chords, 1 scale lock only: no chords, every note snaps to the key (for melodies)"),
    row("velocity", "", 0, 127, 0, "0 = as played; 1-127 a fixed velocity"),
    row("accent", "", 0, 1, 0, "top voice louder, inner voices softer"),
    row("strum_ms", "ms", 0, 250, 0, "time between the voices of a chord; 0 = struck together"),
    row("strum_dir", "enum", 0, 2, 0, "0 up (low to high), 1 down, 2 alternate"),
    row("humanize_ms", "ms", 0, 30, 0, "random lateness per voice, 0 = off"),
    row("humanize_vel", "", 0, 1, 0, "random velocity per voice (1 = up to +-20), 0 = off"),
    row("latch", "bool", 0, 1, 0, "hold: chords keep sounding after the key is released, until the next chord"),
    row("arp", "enum", 0, 6, 0, "arpeggiator: 0 off, 1 up, 2 down, 3 up-down, 4 random, 5 repeat the chord, 6 rhythm pattern"),
    row("arp_rate", "beats", 0.0625, 2, 0.25, "step length in beats: 1 = 1/4, 0.5 = 1/8, 0.25 = 1/16, 1/3 = 1/8 triplet; synced to the tempo"),
    row("arp_octaves", "", 1, 4, 1, "octaves the arpeggio climbs"),
    row("arp_gate", "", 0.05, 1, 0.6, "note length as a share of the step"),
    row("arp_pattern", "enum", 0, 19, 6, "rhythm for arp 6: 0 held, 1 half, 2 quarters, 3 eighths, 4 pulse, 5 offbeat, 6 deep stab, 7 two-step, 8 gospel push, 9 lazy, 10 jazz comp, 11 afro 3-3-2, 12 log-drum keys, 13 funk 16ths, 14 two and four, 15 bossa, 16 anthem eighths, 17 neo-soul comp, 18 offbeat push, 19 church triplets"),
};

}  // namespace

// The wave numbers here repeat the help of the wave row, so a new waveform has to be entered in
// both, and the row's maximum of 3 raised. The closing true sets the instrument flag, which
// DeviceSpec leaves false by default.
constinit const DeviceSpec kSynth{"synth", "Basic Synth",
                                  "16-voice subtractive synth. wave 0 saw, 1 square, 2 sine, 3 triangle.",
                                  kSynthParams, true};

// Twelve pads share six group levels, so a pad has no level row of its own: the clap, for example,
// moves with snare_db.
constinit const DeviceSpec kDrums{
    "drums", "Drum Kit",
    "Twelve synthesised drum pads played from MIDI notes, in four kits. Pick the `kit`, tune it with "
    "`tune_st`, lengthen or tighten it with `decay`, colour it with `tone` and `drive`, balance the groups "
    "with `kick_db`, `snare_db`, `hats_db`, `toms_db`, `cymbals_db` and `perc_db`, and set the output with "
    "`gain_db`.",
    kDrumsParams, true};

// The loaded kit is not among the rows, so the map from builtin_default_params covers playing and
// bus settings but names no kit. The room row is the return for the whole kit, separate from the
// share each pad sends.
constinit const DeviceSpec kKottel{
    "kottel", "Kottel",
    "Sampled drum-kit player: load a kit from the kits folder or install one from the pack library, and play "
    "its pads. The kit bus has `level_db`, `glue`, a `room` with `room_size` and `room_decay_s`, a four-band "
    "EQ (`bus_low_db`, `bus_mid_db`, `bus_presence_db`, `bus_air_db`), `parallel` compression and "
    "`bus_drive`; `humanize_ms` and `humanize_vel` loosen the playing, `layer_xfade` blends velocity layers, "
    "`rr_mode` picks the round robins and `polyphony` caps the voices.",
    kKottelParams, true};

// The instrument flag is false: the device sits on a track and replaces or passes its audio, as
// play decides. Splitting is done with the commands named in the text and not with a parameter, so
// a set of parameter values carries the mix of the stems but never the stems themselves.
constinit const DeviceSpec kThessel{
    "thessel", "Thessel",
    "Stem splitter: takes a song apart into four stems, vocals, drums, bass and everything else, and plays "
    "them "
    "back in time with the song, so you can mute the vocal (karaoke, a backing track), solo the drums, or "
    "turn "
    "the bass down. Put it on a track and play the part you want (it records what it hears at each song "
    "position), then thessel_split; or give it a file (thessel_open). Each stem has a level (vocals_db ...), "
    "mute and solo; play: 0 lets the track through. The stems are WAV files you can save (thessel_save) or "
    "put "
    "on their own tracks: stems_split does that for an audio clip in one step. Only split recordings you "
    "have "
    "the rights to use.",
    kThesselParams, false};

// This spec and kOrvane span the same kSlicerParams array, so a changed range, default or row
// reaches both devices at once; a row meant for one of them needs a table of its own. The text
// names only a selection: transpose, velocity and width, for instance, appear in the table alone.
constinit const DeviceSpec kWexl{
    "wexl", "Wexl",
    "Vocal slicer played from the keyboard: record or drop a vocal, cut it into slices and play them as pads "
    "or "
    "as a melody. `keymap` chooses pads, slices or keys (with `split`, `slice`, `root` and `pitch_lock` to "
    "keep "
    "them in tune), `play`, `stutter`, `reverse`, `mono` and `glide_ms` shape how notes play, and the output "
    "chain adds `filter` with `wobble`, `drive`, `crush`, `squash`, `comp`, `delay` and `reverb`.",
    kSlicerParams, true};

// Apart from the id, name and text this equals kWexl. The text does not mention squash or wobble,
// yet the shared table gives the device both, and builtin_default_params yields the same names and
// values for either id.
constinit const DeviceSpec kOrvane{
    "orvane", "Orvane",
    "Record-crate sampler: chop a record into slices and play them from the keyboard, the way crate diggers "
    "flip a sample. It plays like Wexl: `keymap`, `slice` and `pitch_lock` map the cuts, `play` and "
    "`stutter` "
    "shape them, and the output chain adds `filter`, `drive`, `crush`, `comp`, `delay` and `reverb`.",
    kSlicerParams, true};

constinit const DeviceSpec kNolla{
    "nolla", "Nolla",
    "Audio-to-notes transcriber: records what it hears and turns it into MIDI notes you can drag out or send "
    "to "
    "Velquor. `sensitivity`, `min_ms` and `join_ms` decide what counts as a note, `low` and `high` the range "
    "kept, `quantize` and `q_strength` snap notes to the grid, and `preview` with `preview_db` plays them "
    "back "
    "over the audio.",
    kNollaParams, false};

// The id and the display name are unrelated words, and builtin_spec matches only the id "sampled";
// asking for the display name returns null. Rewording the name leaves lookups alone, while
// changing the id breaks them.
constinit const DeviceSpec kSampled{
    "sampled", "Halvin",
    "Sampled-instrument player for the instruments in the library folder, SFZ imports included. `level_db`, "
    "`tone` and `release_ms` set the basics, `legato` and `slide_ms` the transitions, `release_noise` and "
    "`fret_noise` the noises, `humanize` and `vel_curve` the feel; fretted instruments also take "
    "`string_lock` and `chan_strings`, and `blend` mixes in a second mic or layer.",
    kSampledParams, true};

// The flag is true as for the synths, although the clicks follow the tempo and meter and not
// played notes.
constinit const DeviceSpec kClick{
    "click", "Click",
    "Metronome: a click on every beat of the tempo and meter, with the first beat of each bar accented. "
    "Choose "
    "the `sound`, switch the `accent` and set its `accent_db`, add a `subdivision` and set the `level_db`.",
    kClickParams, true};

// The rows only choose what to compare with. The measured values are not parameters, so they do
// not appear in the default map.
constinit const DeviceSpec kPellam{
    "pellam", "Pellam",
    "Mix reference meter: measures loudness, true peak, loudness range, tonal balance and stereo width and "
    "compares them with a genre target or with up to four reference songs, with advice in plain words. Put "
    "it "
    "on the master; `genre` picks the target and `reference` switches to a reference song for listening.",
    kPellamParams, false};

// The flag is false, which fits a device that turns notes into notes and leaves the sound to the
// instrument after it. The chosen chord set is not a row of kFenwyrParams, and rows left at their
// deferring value follow that set, so equal parameter values can give different chords.
constinit const DeviceSpec kFenwyr{
    "fenwyr", "Fenwyr",
    "Signature chord instrument (a MIDI effect ahead of the track's instrument): one key plays a full, "
    "voiced "
    "chord from a curated set for a genre and mood. Set it up with fenwyr_set (set, key, voicing, bass, "
    "strum, "
    "arp ...), read the key map with fenwyr_describe, write progressions to clips with fenwyr_write.",
    kFenwyrParams, false};

// Only the text is defined here. build_catalog joins it with yorl_param_table() when the catalog
// is first used, because that table is expanded at run time and cannot be part of a
// constant-initialised spec like the ones above. The compiler does not compare the parameter names
// quoted at the end with that table, so a rename there has to be repeated here by hand.
constinit const std::string_view kYorlAbout =
    "Flagship wavetable synth: 3 wavetable oscillators (160 tables, unison to 16, warp), sub, noise, 2 "
    "multimode filters, 4 envelopes, 4 LFOs, 4 macros, a 32-slot modulation matrix and an effects rack. "
    "Program "
    "it with synth_patch (presets, partial patches, readable mod rows), read it with synth_describe; "
    "synth_presets and synth_tables list what ships. Every control is also a plain parameter for fx_set "
    "(osc1_table, filter1_cutoff, env1_attack_ms, lfo1_rate, mod1_src, macro1, fx_reverb_mix ...).";

// build_catalog pairs this with moravel_param_table() and sets the id and instrument flag there.
// builtin_spec redirects the older id to the same row, so a lookup by either id leads to this
// text. The backticked names are a sample of the rows and have to match that table's spelling.
constinit const std::string_view kMoravelAbout =
    "Analog-style mono and duo synth with a 16-step sequencer: three oscillators, a sub and noise into a "
    "four-pole ladder filter with drive and a feedback loop, two looping envelopes, two LFOs, a six-row "
    "modulation matrix, glide, an arpeggiator, tape echo and spring. Load presets and edit the patch with "
    "moravel_patch; every control is a plain parameter (`cutoff`, `resonance`, `osc1_wave`, "
    "`fenv_attack_ms`, "
    "`mod1_src`, `arp_on`, `seq_s1_note`, `delay_mix` ...).";

// clang-format on

}  // namespace vq::catalog_detail
