// Keys, scales, note reading, the name folds and the note, key and chord texts of the chord tool.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/fenwyr/fenwyr_rows.h"
#include "engine/fenwyr/theory.h"
#include "engine/fenwyr/theory_detail.h"
#include "engine/util/saturate.h"
#include "engine/util/text.h"

namespace vq {

namespace theory_detail {

// Turns user text about keys and notes into small numeric values, and turns those values back into
// text. A key string goes through parse_note_prefix for its tonic and parse_scale for the
// remainder. A key held as parameter values goes through key_from_values, which must also choose a
// spelling, because a pitch class alone cannot tell C# from Db. A note is a letter index counted
// from C plus an alteration in semitones, and the text writers at the end rely on that same form.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    const size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // The search resumes behind the hit in the source, so inserted text is not scanned again. An
    // empty pattern would be found at the same place forever, so callers must pass at least one
    // character.
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// from_chars accepts no leading plus, so one is stripped here. A sign still in front after that
// gives no value: "+5" reads as 5, while "-5" and "+-5" are refused. The number must fill the
// whole text, so "12x" fails too.
std::optional<double> read_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars also reads "nan" and "inf", which are no setting (a register of "nan" replied ok).
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The words are views into the argument, so its storage must outlive the result.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const Utf8Char c = decode_utf8(text, pos);
    if (is_white_space(c.cp)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += c.length;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

// Empty fields keep their place: "a,,b" gives three fields and an empty text gives one empty
// field.
std::vector<std::string_view> split_fields(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  size_t from = 0;
  while (true) {
    const size_t at = text.find(separator, from);
    out.push_back(trim_white_space(
        text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from)));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return out;
}

}  // namespace theory_detail

using namespace theory_detail;

namespace {

// Letters and digits kept, runs of anything else as one separator, none at the ends.
std::string join_pieces(std::string_view text, char32_t separator_of(char32_t), char joint) {
  std::string out;
  bool pending = false;
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char c = decode_utf8(text, pos);
    const char32_t mapped = separator_of(c.cp);
    if (mapped == 0) {
      // A separator is only remembered here and written before the next kept character. That is
      // why none appears at the end, and the check for empty output keeps one from the start.
      pending = !out.empty();
    } else {
      if (pending) out += joint;
      pending = false;
      append_utf8(out, mapped);
    }
    pos += c.length;
  }
  return out;
}

// There is no range check: pc must already be 0 to 11.
SpelledNote spell_by_table(int pc, bool use_flats) {
  return use_flats ? FLAT_NOTES[static_cast<size_t>(pc)] : SHARP_NOTES[static_cast<size_t>(pc)];
}

// The spelling keys conventionally take: flats when the reference pitch class is Db Eb F Gb Ab Bb.
bool flat_reference(int pc) { return pc == 1 || pc == 3 || pc == 5 || pc == 6 || pc == 8 || pc == 10; }

// Rounding and clamping make the result usable directly as a pitch class or scale index, whatever
// number the parameter holds.
int clamp_row(const ParamBinding& values, size_t row) {
  return std::clamp(round_saturate<int>(values[row]), 0, 11);
}

std::string scale_names() {
  std::string out;
  for (size_t i = 0; i < SCALES.size(); ++i) {
    if (i > 0) out += ", ";
    out += SCALES[i].name;
  }
  return out;
}

}  // namespace

std::string fenwyr::fold_name(std::string_view text) {
  const std::string lowered = lower_case(text);
  return join_pieces(
      lowered, [](char32_t cp) -> char32_t { return is_unicode_alphanumeric(cp) ? cp : 0; }, '-');
}

// Punctuation becomes blanks first, so the spellings meet before the replacements run: "R&B" turns
// into "r b", then "rnb", then "r&b", and a plain "rnb" joins at the second step. "Lo-Fi" and
// "lofi" both end as "lo fi".
std::string fenwyr::genre_key(std::string_view text) {
  std::string folded = lower_case(trim_white_space(text));
  for (char& c : folded) {
    if (c == '&' || c == '-' || c == '_') c = ' ';
  }
  folded = join_pieces(
      folded, [](char32_t cp) -> char32_t { return is_white_space(cp) ? 0 : cp; }, ' ');
  folded = replace_all(folded, "r b", "rnb");
  folded = replace_all(folded, "rnb", "r&b");
  return replace_all(folded, "lofi", "lo fi");
}

// Reads a note at the start of the text and reports how many bytes it took, leaving the rest to
// the caller. "Bbb7" gives letter 6, alteration -2 and length 3.
std::optional<NotePrefix> parse_note_prefix(std::string_view text) {
  if (text.empty()) return std::nullopt;
  char first = text[0];
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
  static constexpr std::string_view kLetters = "CDEFGAB";
  const size_t letter = kLetters.find(first);
  if (first < 'A' || first > 'G' || letter == std::string_view::npos) return std::nullopt;
  int sum = 0;
  size_t pos = 1;
  // Reading stops at a double sharp or double flat, so a third accidental stays in the remainder.
  // chord_symbol depends on this limit.
  while (pos < text.size() && sum != 2 && sum != -2) {
    const std::string_view rest = text.substr(pos);
    if (rest[0] == '#') {
      ++sum, pos += 1;
    } else if (rest[0] == 'b') {
      --sum, pos += 1;
    } else if (rest.starts_with("\u266F")) {
      ++sum, pos += 3;
    } else if (rest.starts_with("\u266D")) {
      --sum, pos += 3;
    } else {
      break;
    }
  }
  return NotePrefix{{static_cast<uint8_t>(letter), static_cast<int8_t>(sum)}, pos};
}

std::optional<unsigned> parse_scale(std::string_view text) {
  std::string word = lower_case(trim_white_space(text));
  std::replace(word.begin(), word.end(), '_', ' ');
  struct Row {
    std::string_view word;
    unsigned index;
  };
  // The numbers are positions in SCALES, so reordering that table means changing these rows as
  // well. An empty word counts as major.
  static constexpr Row kWords[] = {
      {"", 0},
      {"maj", 0},
      {"major", 0},
      {"ionian", 0},
      {"m", 1},
      {"min", 1},
      {"minor", 1},
      {"aeolian", 1},
      {"natural minor", 1},
      {"harmonic", 2},
      {"harmonic minor", 2},
      {"melodic", 3},
      {"melodic minor", 3},
      {"dorian", 4},
      {"phrygian", 5},
      {"lydian", 6},
      {"mixolydian", 7},
      {"pentatonic", 8},
      {"major pent", 8},
      {"major pentatonic", 8},
      {"minor pent", 9},
      {"minor pentatonic", 9},
      {"blues", 10},
      {"locrian", 11},
  };
  for (const Row& row : kWords) {
    if (row.word == word) return row.index;
  }
  return std::nullopt;
}

// The tonic is read greedily, so the blank matters: "A blues" is A with the blues scale, but
// "Ablues" takes the b as a flat and then fails on "lues".
Result<Key> parse_key(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  const auto note = parse_note_prefix(trimmed);
  if (!note) {
    return fail("'" + std::string(trimmed) + "' is not a key (try \"A minor\", \"F# dorian\", \"Eb\")");
  }
  const std::string_view rest = trim_white_space(trimmed.substr(note->length));
  unsigned scale = 0;
  if (rest.empty()) {
    scale = 0;
  } else if (rest == "m" || rest == "-" || rest == "min") {
    scale = 1;
  } else if (const auto found = parse_scale(rest)) {
    scale = *found;
  } else {
    return fail("unknown scale '" + std::string(rest) + "'. Scales: " + scale_names());
  }
  return Key{scale, note->note};
}

// A missing, non-string or blank key gives neither a key nor an error, so callers can tell "not
// given" from "given but unreadable".
ArgKey arg_key(const Json& args) {
  if (!args.is_object()) return {};
  const auto it = args.find("key");
  if (it == args.end() || !it->is_string()) return {};
  const std::string& text = it->get_ref<const std::string&>();
  if (trim_white_space(text).empty()) return {};
  Result<Key> key = parse_key(text);
  if (!key) return {std::nullopt, key.error()};
  return {*key, std::nullopt};
}

Key key_from_params(const ParamMap& params, const FenwyrState& state) {
  return key_from_values(fenwyr_values(&params), state);
}

Key key_from_values(const ParamBinding& values, const FenwyrState& state) {
  const int pc = clamp_row(values, fenwyr_row("key"));
  const unsigned scale = static_cast<unsigned>(clamp_row(values, fenwyr_row("scale")));
  if (state.tonic) {
    const std::string_view tonic = trim_white_space(*state.tonic);
    const auto note = parse_note_prefix(tonic);
    // The stored tonic only supplies the spelling. It is used when the whole text is one note with
    // the pitch class of the key row; after the row changes, an outdated tonic no longer matches
    // and the table decides.
    if (note && note->length == tonic.size() && note->note.pitch_class() == pc) return Key{scale, note->note};
  }
  // A scale with a minor third is spelled like the major key three semitones higher. C minor looks
  // at 3 and takes flats, while A minor looks at (9 + 3) % 12 = 0 and takes sharps.
  const int reference = SCALES[scale].contains(3) ? (pc + 3) % 12 : pc;
  return Key{scale, spell_by_table(pc, flat_reference(reference))};
}

// Moves the tonic only when the scale changes between minor and non-minor. C major to a minor
// scale gives 0 + 9 = 9, A; going back gives (9 + 3) % 12 = 0, C. Otherwise the tonic keeps its
// spelling.
Key relative_key_for_scale(int scale_index, const Key& key) {
  const unsigned next = static_cast<unsigned>(std::clamp(scale_index, 0, 11));
  const bool was_minor = SCALES[std::min<unsigned>(key.scale, 11)].is_minor();
  const bool now_minor = SCALES[next].is_minor();
  int shift = 0;
  if (now_minor && !was_minor) shift = 9;
  if (was_minor && !now_minor) shift = 3;
  if (shift == 0) return Key{next, key.tonic};
  const int pc = (key.tonic.pitch_class() + shift) % 12;
  const int reference = SCALES[next].contains(3) ? (pc + 3) % 12 : pc;
  return Key{next, spell_by_table(pc, flat_reference(reference))};
}

std::string note_text(const SpelledNote& note) {
  static constexpr std::string_view kLetters = "CDEFGAB";
  std::string out(1, kLetters[note.letter % 7]);
  if (note.alteration > 0) out.append(static_cast<size_t>(note.alteration), '#');
  if (note.alteration < 0) out.append(static_cast<size_t>(-note.alteration), 'b');
  return out;
}

// The octave follows the written letter, not the sounding pitch: MIDI 60 as B# is B#3, and 59 as
// Cb is Cb4. The negative branch rounds down, which plain integer division would not do: MIDI 0 as
// B# has a difference of -12 and becomes octave -2.
std::string note_name_with_octave(uint8_t midi, const SpelledNote& note) {
  const int written = NATURAL_PITCH_CLASSES[note.letter % 7] + note.alteration;
  const int diff = static_cast<int>(midi) - written;
  const int octave = (diff >= 0 ? diff / 12 : -((-diff + 11) / 12)) - 1;
  return note_text(note) + std::to_string(octave);
}

std::string key_name(const Key& key) {
  return note_text(key.tonic) + " " + std::string(SCALES[std::min<unsigned>(key.scale, 11)].name);
}

std::string chord_symbol(const Chord& chord) {
  std::string out = note_text(chord.root);
  // A quality that starts with an accidental ("b9" of a numeral's I b9, or of "Cb b9") would be read as
  // part of the root: one blank keeps the symbol readable as the same chord.
  const std::string_view q = chord.quality;
  const bool accidental_first =
      q.starts_with('#') || q.starts_with('b') || q.starts_with("\u266F") || q.starts_with("\u266D");
  // A root with two accidentals needs no blank, because parse_note_prefix stops reading after the
  // second one.
  if (accidental_first && chord.root.alteration > -2 && chord.root.alteration < 2) out += ' ';
  out += chord.quality;
  if (chord.bass) out += "/" + note_text(*chord.bass);
  return out;
}

}  // namespace vq
