// The chord-set library: the 31 embedded sets, their parser, lookups and the browser's filter.
#include "engine/fenwyr/chord_sets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/fenwyr/theory_detail.h"
#include "engine/util/text.h"

namespace vq {

using namespace theory_detail;

// Neighbouring literals are joined with nothing between them, so the written "\n" alone ends a
// line; the long headers run over two literals and carry it only in the second. The order of the
// sets counts too, since find_chord_set returns the first that fits. An edit that the parser
// rejects still compiles, but stops the process on the first call of chord_sets.
const std::string_view kChordSetsText =
    "# Chord sets. A set starts with a header line:\n"
    "#   @ name | genre | moods | key | producer voicing | about\n"
    "# followed by its rows: \"main:\" (7 chords, the white keys), \"colour:\" (5, the black keys) and\n"
    "# optionally \"rich:\" (7, the next octave; without it the main chords are enriched).\n"
    "# Chords are Roman numerals in the set's key; a leading \"!\" marks a chromatic main chord.\n"
    "\n"
    "@ Deep House | house | dark dreamy hypnotic | A dorian | stab | Minor 9 and 11 stabs with a Dorian "
    "lift: the late-night warehouse sound.\n"
    "main: i9 ii7 bIIImaj9 iv9 v9 bVImaj7 bVIImaj9\n"
    "colour: IV9 i11 v11 bVImaj9 bVII6/9\n"
    "\n"
    "@ Classic House | house | happy uplifting euphoric | C major | piano | Bright piano sevenths that ride "
    "the offbeat: hands-in-the-air house.\n"
    "main: Imaj7 ii7 iii7 IVmaj7 V7sus4 vi7 bVII9\n"
    "colour: IV/V II7 iv6 V7 vi9\n"
    "\n"
    "@ UK Garage | garage | dark smooth romantic | F minor | organ | Skippy organ chords: minor 9s, a "
    "half-diminished ii and dominant 9s.\n"
    "main: i9 iiø7 bIIImaj9 iv9 v7 bVImaj9 bVII9\n"
    "colour: IV9 V7#9 i11 bIImaj7 iv11\n"
    "\n"
    "@ R&B | r&b | dark romantic smooth | F minor | neo | Moody minor 9s, a sus dominant and a #9 that pulls "
    "home.\n"
    "main: i9 iiø7 bIIImaj7 iv9 V7#9 bVImaj9 bVII9sus4\n"
    "colour: i11 IV9 bIImaj7 V7b9 bVImaj7#11\n"
    "\n"
    "@ Neo-Soul | neo-soul | smooth romantic warm | Eb major | neo | Major 9s, minor 11s, 13ths and an "
    "altered dominant, voiced rootless over the bass.\n"
    "main: Imaj9 ii11 iii7 IVmaj9 V13 vi9 VII7alt\n"
    "colour: #i°7 VI7#9 iv9 IV/V III7b9\n"
    "\n"
    "@ Gospel | gospel | uplifting happy warm | Ab major | gospel | 6/9 tonic, 13th dominants, a passing "
    "diminished and the slash chords that walk the bass.\n"
    "main: I6/9 ii9 iii7 IVmaj9 V13 vi9 VII7#9\n"
    "colour: #iv°7 I/3 IV/V iv6 III7#9\n"
    "\n"
    "@ Pop | pop | happy uplifting | C major | pop | The I-V-vi-IV family with add9 shine, a sus and the "
    "borrowed bVII.\n"
    "main: Iadd9 ii7 iii7 IVadd9 V vi7 bVII\n"
    "colour: Vsus4 Isus2 I/3 iv II\n"
    "\n"
    "@ Sunny Pop | pop | happy uplifting | G major | pop | Feel-good major chords with secondary dominants "
    "that push forward.\n"
    "main: Imaj7 ii7 iii7 IVadd9 V7 vi7 II\n"
    "colour: I/3 IV/V Vsus4 VI7 III7\n"
    "\n"
    "@ Pop Ballad | ballad | romantic sad uplifting | Eb major | piano | Piano ballad chords with the "
    "walking slash bass under them.\n"
    "main: Iadd9 ii7 iii7 IVmaj7 V vi7 V/7\n"
    "colour: I/3 I/5 iv III7 Vsus4\n"
    "\n"
    "@ Sad Piano | ballad | sad nostalgic | A minor | piano | Minor-key piano: a half-diminished ii, the "
    "warm bIII and bVI, a sus on the tonic.\n"
    "main: i iiø7 bIIImaj7 iv7 v7 bVImaj7 bVII\n"
    "colour: iv6 i/b3 V7 bVIadd9 isus2\n"
    "\n"
    "@ Rock | rock | uplifting dark | E major | rock | Big triads with the borrowed bIII, bVI and bVII; "
    "power chords on the black keys.\n"
    "main: I bIII IV V vi bVI bVII\n"
    "colour: I5 IV5 bVII5 Vsus4 Isus2\n"
    "rich: Iadd9 bIII5 IVadd9 Vsus4 vi7 bVIadd9 bVIIadd9\n"
    "\n"
    "@ Indie | indie | dreamy nostalgic | D major | guitar | Major 7ths and add9s that ring open, with a "
    "borrowed bVIImaj7.\n"
    "main: Imaj7 ii9 iii7 IVmaj7 Vadd9 vi7 bVIImaj7\n"
    "colour: Isus2 IVadd9 II iv Vsus4\n"
    "\n"
    "@ Dream Pop | indie | dreamy nostalgic | Db major | lush | Lydian shimmer: the major II and a floating "
    "sus.\n"
    "main: Imaj9 IIadd9 iii7 IVmaj9 Vsus2 vi9 VIIsus4\n"
    "colour: Imaj7#11 IV/1 bVIImaj7 vi11 Isus2\n"
    "\n"
    "@ Trap Dark | trap | dark tense | C minor | trap | Minor triads, the Phrygian bII and harmonic-minor "
    "menace.\n"
    "main: i bII bIII iv v bVI bVII\n"
    "colour: V7b9 vii°7 imaj7 bIImaj7 ivadd9\n"
    "\n"
    "@ Drill | drill | dark tense | F# minor | trap | Harmonic minor: diminished ii and vii, the major V "
    "that bites.\n"
    "main: i ii° bIII iv V bVI vii°7\n"
    "colour: bII imaj7 iv6 bVImaj7 V7b9\n"
    "\n"
    "@ Lo-fi | lo-fi | nostalgic dreamy sad | F major | keys | Minor 9s, maj7#11 and a ii-V-I that never "
    "quite lands.\n"
    "main: Imaj9 ii9 iii7 IVmaj7#11 V9 vi9 III7b9\n"
    "colour: II9 iv9 Imaj7#11 bVIImaj7 VI7#9\n"
    "\n"
    "@ Jazz | jazz | smooth warm | Bb major | jazz | Drop-2 piano chords for ii-V-I, a tritone substitute "
    "and a passing diminished.\n"
    "main: Imaj9 ii9 iii7 IVmaj7 V13 vi7 viiø7\n"
    "colour: bII7 VI7b9 II7 #i°7 V7alt\n"
    "\n"
    "@ Bossa Romance | latin | romantic warm | D major | jazz | Soft major 7ths and 9ths with a b9 that "
    "leans into the ii.\n"
    "main: Imaj7 ii9 iii7 IVmaj9 V9 vi7 VI7b9\n"
    "colour: #i°7 iv6 II9 bVII9 V7alt\n"
    "\n"
    "@ Afrobeats | afrobeats | happy romantic | A major | piano | Warm major 7ths and minor 9s for a rolling "
    "guitar-and-keys groove.\n"
    "main: Imaj7 ii9 iii7 IVmaj9 V7sus4 vi9 bVIIadd9\n"
    "colour: Isus2 IV/V III7 vi11 II7\n"
    "\n"
    "@ Amapiano | amapiano | smooth dreamy warm | G dorian | lush | Jazzy minor 9s and 6/9s over the log "
    "drum, Dorian with a borrowed iv.\n"
    "main: i9 ii7 bIIImaj9 iv9 v9 bVI6/9 bVIImaj9\n"
    "colour: IV9 i11 bVImaj7 v11 bIII6/9\n"
    "\n"
    "@ EDM Anthem | edm | uplifting euphoric | F minor | anthem | Big minor-key festival chords and the "
    "harmonic V for the lift.\n"
    "main: i bIII iv v bVI bVII V\n"
    "colour: isus2 bVIadd9 bVIIsus4 ivadd9 bIIIadd9\n"
    "\n"
    "@ Uplifting Trance | edm | uplifting euphoric | A minor | anthem | Breakdown chords that climb: bVI, "
    "bVII and the Dorian IV.\n"
    "main: i bIII iv v bVI bVII IV\n"
    "colour: isus2 bVIadd9 bVIIsus4 V bIIIadd9\n"
    "\n"
    "@ Future Bass | future bass | uplifting dreamy happy | Eb major | lush | Wide major 9s and a sus "
    "dominant for supersaw swells.\n"
    "main: Imaj9 ii9 iii7 IVmaj9 V7sus4 vi9 bVIImaj9\n"
    "colour: IVmaj7#11 III7 iv9 I/3 vi11\n"
    "\n"
    "@ Cinematic | cinematic | uplifting dark | D minor | strings | Epic minor: bVI, bIII and bVII, the "
    "harmonic V and a Picardy major tonic.\n"
    "main: i bIII iv V bVI bVII I\n"
    "colour: bII isus2 bVI/1 III iv6\n"
    "\n"
    "@ Suspense | cinematic | tense dark | D harmonic minor | strings | Harmonic minor tension: diminished "
    "ii and vii, the augmented bIII.\n"
    "main: i ii° bIII+ iv V bVI vii°7\n"
    "colour: bII imaj7 iv6 V7b9 #iv°7\n"
    "\n"
    "@ Country | country | happy nostalgic | G major | guitar | Open triads, the borrowed bVII and the "
    "secondary dominants of the front porch.\n"
    "main: I ii iii IV V vi bVII\n"
    "colour: II7 I7 V7 IVadd9 I/3\n"
    "\n"
    "@ Funk | funk | happy smooth | E dorian | funk | Dorian minor 9s and dominant 9s, stabbed high on the "
    "16ths.\n"
    "main: i9 ii7 bIIImaj7 IV9 v9 viø7 bVII9\n"
    "colour: I7#9 i11 IV13 bVI9 V7#9\n"
    "\n"
    "@ Synthwave | synthwave | nostalgic dark dreamy | A minor | anthem | 80s night-drive chords: add9 "
    "triads, major 7ths and the Dorian IV.\n"
    "main: iadd9 bIIImaj7 ivadd9 v7 bVImaj7 bVIIadd9 IV\n"
    "colour: bVImaj9 V bVIIsus4 i/5 bIIIadd9\n"
    "\n"
    "@ Ambient | ambient | dreamy uplifting | D major | quartal | Lydian space: maj7#11, sus2 and quartal "
    "voicings that never resolve.\n"
    "main: Iadd9 ii9 iii7 IVmaj7#11 Vsus2 vi9 II\n"
    "colour: Imaj7#11 Isus2 IVadd9/1 bVIImaj7 vi11\n"
    "\n"
    "@ Phrygian Night | techno | dark tense hypnotic | E phrygian | stab | Phrygian minor 7 stabs with the "
    "dark bII on top.\n"
    "main: i7 bIImaj7 bIII7 iv7 v° bVImaj7 bvii7\n"
    "colour: bII i11 iv9 bVImaj7#11 V7b9\n"
    "\n"
    "@ City Pop | city pop | nostalgic romantic | E major | keys | Glossy major 9s, a sus dominant and the "
    "III7 that turns to vi.\n"
    "main: Imaj9 ii9 iii7 IVmaj9 V9sus4 vi9 III7\n"
    "colour: v7 I7 IV/V bVIImaj7 VI7#9\n";

namespace {

// Removes all leading marks, so "!bII" gives "bII", and text made of marks alone gives an empty
// view. The result points into the caller's text and must not outlive it. The emptiness test has
// to come first, because front() on an empty view is undefined.
std::string_view without_marks(std::string_view text) {
  while (!text.empty() && text.front() == '!') text.remove_prefix(1);
  return text;
}

// Handles one line and returns an error text, or nullopt on success. The vector is the parser's
// only memory: a header appends a set, and each later row goes to the last one. The line must hold
// at least one character, since front() is read at once.
std::optional<std::string> read_set_line(std::string_view line, std::vector<ChordSet>& sets) {
  if (line.front() == '@') {
    // For the first set, f[0] holds the name Deep House, f[3] the key A dorian and f[4] the
    // voicing stab. The count must be exactly six, so the about text cannot contain a "|" of its
    // own.
    const std::vector<std::string_view> f = split_fields(line.substr(1), '|');
    if (f.size() != 6) return "a set header has 6 fields";
    // Checked before the set is built, so a bad key leaves the vector as it was.
    Result<Key> key = parse_key(f[3]);
    if (!key) return key.error();
    ChordSet set;
    set.name = std::string(f[0]);
    set.genre = lower_case(f[1]);
    // Moods are lower-cased on loading because chord_set_matches compares them exactly with a
    // lower-cased wish.
    for (std::string_view mood : split_words(f[2])) set.moods.push_back(lower_case(mood));
    set.key = *key;
    // Only the address is kept, so the style must outlive the set, which does not own it.
    set.style = &voicing_style(f[4]);
    set.about = std::string(f[5]);
    sets.push_back(std::move(set));
    return std::nullopt;
  }
  // Guards the sets.back() calls below, which are undefined on an empty vector.
  if (sets.empty()) return "chords before a set header";
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return "expected main:, colour: or rich:";
  std::vector<std::string> pieces;
  for (std::string_view piece : split_words(line.substr(colon + 1))) {
    // The parsed chord is thrown away; this call only proves that the numeral can be read. The
    // text is what gets stored, so that set_chords_in_key can read it again in another key.
    const Result<Chord> chord = parse_roman_chord(without_marks(piece), sets.back().key.tonic);
    if (!chord) return chord.error();
    // Stored with its "!" intact, so the mark survives loading and has to be stripped again before
    // each parse.
    pieces.emplace_back(piece);
  }
  // The label is examined after the chords, so a line with both an unknown label and a bad chord
  // reports the chord.
  const std::string_view row = trim_white_space(line.substr(0, colon));
  ChordSet& set = sets.back();
  if (row == "main") {
    // Assignment, not appending: a second "main:" line under the same header replaces the first.
    // The other rows behave alike.
    set.main = std::move(pieces);
  } else if (row == "colour" || row == "color") {
    set.colour = std::move(pieces);
  } else if (row == "rich") {
    set.rich = std::move(pieces);
  } else {
    return "unknown line '" + std::string(row) + "'";
  }
  return std::nullopt;
}

// Every query word, lower-cased, somewhere in the lower-cased haystack.
bool words_in(const std::string& haystack, const std::optional<std::string>& query) {
  // No query accepts everything, and so does a query without words, because the loop below then
  // has nothing to reject.
  if (!query) return true;
  for (std::string_view word : split_words(*query)) {
    // Looks for a substring, not a whole word, so "min" is found in "minor". The words may stand
    // in any order, but one missing word is enough to fail.
    if (haystack.find(lower_case(word)) == std::string::npos) return false;
  }
  return true;
}

}  // namespace

// All or nothing: the first problem discards the sets read so far and returns only the error.
Result<std::vector<ChordSet>> sets_library(std::string_view text) {
  std::vector<ChordSet> sets;
  const std::optional<std::string> error =
      for_each_data_line(text, [&](size_t number, std::string_view line) -> std::optional<std::string> {
        if (std::optional<std::string> e = read_set_line(line, sets)) {
          return "sets.txt line " + std::to_string(number) + ": " + *e;
        }
        return std::nullopt;
      });
  if (error) return fail(*error);
  for (const ChordSet& set : sets) {
    // Row lengths can be judged only after the last line, because rows come in any order and
    // nothing marks the end of a set. An empty rich row is allowed and means that
    // set_chords_in_key derives those chords from the main ones.
    if (set.main.size() != 7 || set.colour.size() != 5 || (!set.rich.empty() && set.rich.size() != 7)) {
      return fail("set '" + set.name + "' needs 7 main and 5 colour chords");
    }
  }
  return sets;
}

// The first call parses the text, and the language makes other threads wait until that is done.
// The vector is never changed or freed afterwards, so the pointers that find_chord_set returns
// stay valid until the process ends.
const std::vector<ChordSet>& chord_sets() {
  static const std::vector<ChordSet>& list = *new std::vector<ChordSet>([] {
    Result<std::vector<ChordSet>> parsed = sets_library(kChordSetsText);
    if (!parsed) {
      std::fprintf(stderr, "sets.txt parses: %s\n", parsed.error().c_str());
      // The text is compiled in, so a parse failure is an error in the program's own data, with no
      // user input to blame and no library to carry on with.
      std::abort();
    }
    return std::move(*parsed);
  }());
  return list;
}

// Makes two passes. The whole list is searched for an equal name before any looser match counts,
// so an earlier set that merely contains the text, or shares its genre, cannot hide the set
// actually named. Null means that neither pass found anything.
const ChordSet* find_chord_set(std::string_view text) {
  const std::string folded = fenwyr::fold_name(text);
  const std::vector<ChordSet>& sets = chord_sets();
  for (const ChordSet& set : sets) {
    if (fenwyr::fold_name(set.name) == folded) return &set;
  }
  const std::string genre = fenwyr::genre_key(text);
  for (const ChordSet& set : sets) {
    // Name and genre are tested together for each set, so an earlier genre match beats a later
    // partial name. A text that folds to nothing is contained in every name, which makes the first
    // set the answer.
    if (fenwyr::fold_name(set.name).find(folded) != std::string::npos ||
        fenwyr::genre_key(set.genre) == genre) {
      return &set;
    }
  }
  return nullptr;
}

// Returns exactly one chord for each entry, in order, because a chord's position decides its place
// in the row; dropping one would shift all that follow.
std::vector<Chord> parse_chord_row(const std::vector<std::string>& row, const Key& key) {
  std::vector<Chord> out;
  out.reserve(row.size());
  for (const std::string& text : row) {
    Result<Chord> chord = parse_roman_chord(without_marks(text), key.tonic);
    // A numeral that cannot be read becomes a C chord, whatever the key, to hold its place. Should
    // that fail as well, the next line puts in a default Chord.
    if (!chord) chord = parse_chord_symbol("C");
    out.push_back(chord ? std::move(*chord) : Chord{});
  }
  return out;
}

// Transposes by reading the numerals again against the chosen tonic: i9 from a set in A is built
// on C when the key is C minor. The rows are read with the tonic alone; the whole key, mode
// included, reaches only enrich_chord.
SetChords set_chords_in_key(const ChordSet& set, const std::optional<Key>& key) {
  SetChords out;
  out.key = key.value_or(set.key);
  out.main = parse_chord_row(set.main, out.key);
  out.colour = parse_chord_row(set.colour, out.key);
  // The Rock set brings a rich row of its own, while Deep House has none and takes the other
  // branch.
  if (set.rich.size() == 7) {
    out.rich = parse_chord_row(set.rich, out.key);
  } else {
    // Walks the main chords in order, so each rich chord sits at the same position as the main
    // chord it came from.
    for (const Chord& chord : out.main) out.rich.push_back(enrich_chord(chord, out.key, 1));
  }
  return out;
}

// Both filters must pass, and an absent one passes by itself. The cheaper mood test goes first.
bool chord_set_matches(const ChordSet& set, const std::optional<std::string>& mood,
                       const std::optional<std::string>& query) {
  if (mood) {
    // The wish is trimmed and lower-cased, then must equal a whole mood: "Dark " finds Deep House,
    // but "dar" does not. A blank wish filters nothing.
    const std::string wanted = lower_case(trim_white_space(*mood));
    if (!wanted.empty() && std::find(set.moods.begin(), set.moods.end(), wanted) == set.moods.end())
      return false;
  }
  // Leaves before the search text is put together, which saves building several strings for each
  // set when nothing was typed.
  if (!query) return true;
  std::string moods;
  // The space keeps neighbours apart; without it "dark" and "dreamy" would run together and match
  // letters that span the two.
  for (const std::string& m : set.moods) moods += (moods.empty() ? "" : " ") + m;
  // One text covers all fields, so the words of a query may hit different ones: "late dark" finds
  // Deep House through "late-night" in the about text and the mood "dark".
  const std::string haystack =
      lower_case(set.name + " " + set.genre + " " + moods + " " + set.about + " " + key_name(set.key));
  return words_in(haystack, query);
}

}  // namespace vq
