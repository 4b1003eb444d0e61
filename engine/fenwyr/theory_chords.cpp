// Chord symbols and Roman numerals read into Chord records, and their reduction to ChordTones.
#include <algorithm>

#include "engine/fenwyr/theory.h"
#include "engine/fenwyr/theory_detail.h"
#include "engine/util/text.h"

namespace vq {

using namespace theory_detail;

namespace {

std::string quoted_in(const std::string& error, std::string_view whole) {
  return error + " in '" + std::string(whole) + "'";
}

Failure cant_read(std::string_view what) { return fail("can't read '" + std::string(what) + "'"); }

// Row 11 of the rewrites: "mi" becomes "m" except inside "omit", so the omit tokens survive.
std::string shorten_mi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The window starts one byte before the "m", so "omit3" is recognised from its "o" and kept
    // whole, while "mi7" becomes "m7". The i > 0 test has to come first: at i == 0 the start would
    // wrap round and substr would throw.
    const bool in_omit = i > 0 && text.substr(i - 1, 4) == "omit";
    if (text.substr(i, 2) == "mi" && !in_omit) {
      out += 'm';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Brings the many ways of writing a quality to the few spellings parse_chord_quality matches on.
// Spaces, brackets and commas go first, so "7 (b9, #11)" is read as "7b9#11". The result is for
// parsing only; Chord::quality keeps the text that was passed in.
std::string normalise_quality(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '(' && c != ')' && c != ',') s += c;
  }
  struct Rewrite {
    std::string_view from, to;
  };
  // Applied one after another, so the order counts. The half-diminished sign followed by 7 must
  // come before the bare sign, or the 7 would be left over and give "m7b57".
  static constexpr Rewrite kBefore[] = {
      {"\u266D", "b"},
      {"\u266F", "#"},
      {"\u0394", "maj"},
      {"^", "maj"},
      {"\u00F8"
       "7",
       "m7b5"},
      {"\u00F8", "m7b5"},
      {"\u00B0", "dim"},
      {"\u2212", "-"},
      {"aug", "+"},
      {"min", "m"},
  };
  // These run once "min" and "mi" are already "m", so "minMaj7" arrives here as "mMaj7" and leaves
  // as "mmaj7". "mMaj" must come before "mM", which would otherwise turn it into "mmajaj7".
  static constexpr Rewrite kAfter[] = {{"mMaj", "mmaj"}, {"mM", "mmaj"}, {"6/9", "69"}, {"dom", ""}};
  for (const Rewrite& r : kBefore) s = replace_all(s, r.from, r.to);
  s = shorten_mi(s);
  for (const Rewrite& r : kAfter) s = replace_all(s, r.from, r.to);

  if (s.starts_with("M")) {
    s = "maj" + s.substr(1);
    // A lone "M" means the plain major triad, which is written as the empty quality.
    if (s == "maj") s.clear();
  }
  if (s.starts_with("-")) s = "m" + s.substr(1);
  // A leading "o" is the diminished sign, as in "o7", but "omit3" and "omit5" begin with the same
  // letter and must pass untouched.
  if (s.starts_with("o") && !s.starts_with("omit")) s = "dim" + s.substr(1);
  return s;
}

// What the quality has said so far about each chord member.
struct QualityState {
  bool third = true;
  bool minor_third = false;
  bool fifth = true;
  // Semitones from the perfect fifth: -1 for b5, 1 for #5. It has no effect while `fifth` is
  // false.
  int fifth_alteration = 0;
  int suspension = 0;  // 0, 2 or 4
  bool sixth = false;
  // Semitones from the major seventh: 0 is major, -1 minor and -2 diminished. Empty means the
  // chord has no seventh, which is why 0 can't stand for "none".
  std::optional<int> seventh;
  // The seventh that a bare 7, 9, 11 or 13 implies; parse_chord_quality sets it from the prefix
  // before any number or token is read.
  int default_seventh = -1;
  // 0, 9, 11 or 13: the top of the stack that assemble builds over the seventh.
  int extension = 0;
  // Alterations replace the natural form of their degree in assemble, while adds are simply put
  // beside what is there.
  std::vector<ChordDegree> alterations;
  std::vector<ChordDegree> adds;

  // Without a seventh the note is stored as a sixth, so "add13" on a triad equals "add6". It looks
  // at the seventh read so far, so the order of tokens matters.
  void add_thirteenth() { adds.push_back(seventh ? ChordDegree{13, 0} : ChordDegree{6, 0}); }
};

// Applies the first token that starts `rest`; the bytes it used, or 0 when none does.
size_t apply_token(std::string_view rest, QualityState& q) {
  struct Token {
    std::string_view text;
    int id;
  };
  // The first match wins, so a token must come after any longer one that it begins: "sus" placed
  // ahead of "sus2" would match first and leave a stray "2".
  static constexpr Token kTokens[] = {
      {"sus2", 1},  {"sus4", 2},   {"sus", 3},    {"alt", 4},   {"add#11", 5}, {"add9", 6}, {"add2", 7},
      {"add11", 8}, {"add4", 9},   {"add13", 10}, {"add6", 11}, {"addb9", 12}, {"no3", 13}, {"omit3", 14},
      {"no5", 15},  {"omit5", 16}, {"maj7", 17},  {"maj9", 18}, {"b5", 19},    {"-5", 20},  {"#5", 21},
      {"+5", 22},   {"b9", 23},    {"-9", 24},    {"#9", 25},   {"+9", 26},    {"#11", 27}, {"+11", 28},
      {"b13", 29},  {"-13", 30},   {"9", 31},     {"11", 32},   {"13", 33},    {"7", 34},
  };
  for (const Token& t : kTokens) {
    if (!rest.starts_with(t.text)) continue;
    switch (t.id) {
      case 1:
        q.suspension = 2;
        break;
      case 2:
      case 3:
        q.suspension = 4;
        break;
      case 4:
        // "alt" gives up the fifth and brings b9, #9 and b13, with a minor seventh unless one was
        // already given. "7alt" therefore ends up as 1, 3, b7, b9, #9, b13.
        q.fifth = false;
        q.alterations.push_back({9, -1});
        q.alterations.push_back({9, 1});
        q.alterations.push_back({13, -1});
        if (!q.seventh) q.seventh = -1;
        break;
      case 5:
        q.adds.push_back({11, 1});
        break;
      case 6:
      case 7:
        q.adds.push_back({9, 0});
        break;
      case 8:
      case 9:
        q.adds.push_back({11, 0});
        break;
      case 10:
      case 11:
      case 33:
        q.add_thirteenth();
        break;
      case 12:
        q.adds.push_back({9, -1});
        break;
      case 13:
      case 14:
        q.third = false;
        break;
      case 15:
      case 16:
        q.fifth = false;
        break;
      case 17:
        q.seventh = 0;
        break;
      case 18:
        q.seventh = 0;
        // An 11 or 13 already read is kept; "maj9" only raises a smaller extension.
        if (q.extension < 10) q.extension = 9;
        break;
      case 19:
      case 20:
        // Altering the fifth also brings it back, so the later token decides: "no5#5" has a raised
        // fifth and "#5no5" has none.
        q.fifth = true;
        q.fifth_alteration = -1;
        break;
      case 21:
      case 22:
        q.fifth = true;
        q.fifth_alteration = 1;
        break;
      case 23:
      case 24:
        q.alterations.push_back({9, -1});
        break;
      case 25:
      case 26:
        q.alterations.push_back({9, 1});
        break;
      case 27:
      case 28:
        q.alterations.push_back({11, 1});
        break;
      case 29:
      case 30:
        q.alterations.push_back({13, -1});
        break;
      case 31:
        q.adds.push_back({9, 0});
        break;
      case 32:
        q.adds.push_back({11, 0});
        break;
      case 34:
        if (!q.seventh) q.seventh = q.default_seventh;
        break;
      default:
        break;
    }
    return t.text.size();
  }
  // No token is empty, so 0 can only mean that nothing matched.
  return 0;
}

// Turns the collected state into a sorted degree list that always starts from the root. Naturals
// go in first, then alterations, then adds, because an alteration removes only what is already in
// the list.
std::vector<ChordDegree> assemble(const QualityState& q) {
  std::vector<ChordDegree> out{{1, 0}};
  if (q.suspension != 0) {
    // A suspension takes the place of the third, whether that was major or minor.
    out.push_back({static_cast<uint8_t>(q.suspension), 0});
  } else if (q.third) {
    out.push_back({3, static_cast<int8_t>(q.minor_third ? -1 : 0)});
  }
  if (q.fifth) out.push_back({5, static_cast<int8_t>(q.fifth_alteration)});
  if (q.sixth) out.push_back({6, 0});
  if (q.seventh) out.push_back({7, static_cast<int8_t>(*q.seventh)});
  const bool minor = q.third && q.minor_third;
  if (q.extension >= 9) out.push_back({9, 0});
  // The 11 is left out when the fourth is already sounding as sus4, and in a 13 chord without a
  // minor third: "13" gives 9 and 13, while "m13" gives 9, 11 and 13.
  if (q.extension >= 11 && q.suspension != 4 && !(q.extension == 13 && !minor)) out.push_back({11, 0});
  if (q.extension == 13) out.push_back({13, 0});
  for (const ChordDegree& alt : q.alterations) {
    // Only the natural form is erased. "9b9" loses its plain 9, but in "7b9#9" both altered ninths
    // stay.
    std::erase(out, ChordDegree{alt.degree, 0});
    out.push_back(alt);
  }
  out.insert(out.end(), q.adds.begin(), q.adds.end());
  sort_degrees(out);
  return out;
}

// The note `degree` steps up the tonic's major scale, moved by `accidentals` semitones.
SpelledNote scale_note(const SpelledNote& tonic, int degree, int accidentals) {
  // The letter comes from counting steps and the pitch from the major scale; the accidental is
  // whatever joins the two. For degree 3 of D, the letter is F (5) and the pitch 2 + 4 = 6, so the
  // note is F#.
  const int letter = (tonic.letter + degree - 1) % 7;
  const int pitch =
      tonic.pitch_class() + NATURAL_PITCH_CLASSES[static_cast<size_t>(degree - 1)] + accidentals;
  int alteration = (pitch - NATURAL_PITCH_CLASSES[static_cast<size_t>(letter)]) % 12;
  // Brings the difference into -5..6, so that 11 semitones up is written as one flat rather than
  // eleven sharps.
  if (alteration < 0) alteration += 12;
  if (alteration >= 7) alteration -= 12;
  return {static_cast<uint8_t>(letter), static_cast<int8_t>(alteration)};
}

// Rule 2 of a numeral bass: "b"s, then "#"s, then a scale degree 1..7 with an optional "+".
std::optional<SpelledNote> degree_bass(std::string_view text, const SpelledNote& tonic) {
  int accidentals = 0;
  size_t pos = 0;
  while (pos < text.size() && text[pos] == 'b') --accidentals, ++pos;
  while (pos < text.size() && text[pos] == '#') ++accidentals, ++pos;
  std::string_view number = text.substr(pos);
  if (number.starts_with("+")) number.remove_prefix(1);
  // At most three characters, so the sum below can't overflow; leading zeros such as "007" are
  // accepted.
  if (number.empty() || number.size() > 3) return std::nullopt;
  int degree = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    degree = degree * 10 + (c - '0');
  }
  if (degree < 1 || degree > 7) return std::nullopt;
  return scale_note(tonic, degree, accidentals);
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return text.starts_with(p); });
}

}  // namespace

Result<std::vector<ChordDegree>> parse_chord_quality(std::string_view text) {
  const std::string s = normalise_quality(text);

  // Power chords are settled here because the general path starts with a third: its "5" branch
  // adds nothing, so "m5" is just the minor triad.
  if (s == "5" || s == "5no3") return std::vector<ChordDegree>{{1, 0}, {5, 0}};
  if (s.starts_with("5add")) {
    const std::string_view rest = std::string_view(s).substr(4);
    if (rest == "2" || rest == "9") return std::vector<ChordDegree>{{1, 0}, {5, 0}, {9, 0}};
    if (rest == "4" || rest == "11") return std::vector<ChordDegree>{{1, 0}, {5, 0}, {11, 0}};
    return fail("can't read 'add" + std::string(rest) + "'");
  }

  QualityState q;
  // A view into `s`, which must stay alive and unchanged until parsing ends.
  std::string_view rest = s;
  bool maj = false;
  bool dim = false;
  const auto take = [&](std::string_view prefix) {
    if (!rest.starts_with(prefix)) return false;
    rest.remove_prefix(prefix.size());
    return true;
  };
  // "maj" has to be tried before "m", or "maj7" would lose its "m" and leave "aj7" unreadable.
  if (take("mmaj")) {
    q.minor_third = true;
    maj = true;
  } else if (take("maj")) {
    maj = true;
  } else if (take("dim")) {
    q.minor_third = true;
    q.fifth_alteration = -1;
    dim = true;
    maj = take("maj");
  } else if (take("+")) {
    q.fifth_alteration = 1;
    maj = take("maj");
  } else if (take("m")) {
    q.minor_third = true;
    maj = take("maj");
  }
  // "maj" outranks "dim" here: "dim7" gets a diminished seventh, "dimmaj7" a major one.
  q.default_seventh = maj ? 0 : (dim ? -2 : -1);

  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  // The whole run of digits is one number, so "69" is read as six-nine, and a run such as "79" is
  // refused rather than split.
  const std::string_view number = rest.substr(0, digits);
  rest.remove_prefix(digits);
  if (number.empty()) {
    // A minor or diminished chord marked "maj" has a major seventh even without a number, so
    // "mMaj" equals "mMaj7". A bare "maj" stays a triad.
    if (q.minor_third && maj) q.seventh = 0;
  } else if (number == "2") {
    q.suspension = 2;
  } else if (number == "4") {
    q.suspension = 4;
  } else if (number == "5") {
  } else if (number == "6") {
    q.sixth = true;
  } else if (number == "7") {
    q.seventh = q.default_seventh;
  } else if (number == "9" || number == "11" || number == "13") {
    q.seventh = q.default_seventh;
    q.extension = number == "9" ? 9 : (number == "11" ? 11 : 13);
  } else if (number == "69") {
    q.sixth = true;
    q.adds.push_back({9, 0});
  } else {
    return cant_read(number);
  }

  // Each pass uses up at least one byte or fails, so the loop ends, and text that isn't understood
  // makes the whole quality an error.
  while (!rest.empty()) {
    const size_t used = apply_token(rest, q);
    if (used == 0) return cant_read(rest);
    rest.remove_prefix(used);
  }
  return assemble(q);
}

Result<Chord> parse_chord_symbol(std::string_view text) {
  const std::string_view symbol = trim_white_space(text);
  if (symbol.empty()) return fail("empty chord symbol");
  const auto root = parse_note_prefix(symbol);
  if (!root) return fail("'" + std::string(symbol) + "' does not start with a note name (A-G)");
  const std::string rest = replace_all(symbol.substr(root->length), "6/9", "69");

  std::string_view quality = rest;
  std::optional<SpelledNote> bass;
  // The last slash splits off a bass only if a letter A to G, in either case, follows it.
  // Otherwise the slash stays in the quality, and parse_chord_quality decides whether it can be
  // read.
  if (const size_t slash = rest.rfind('/'); slash != std::string::npos) {
    const std::string_view after = trim_white_space(std::string_view(rest).substr(slash + 1));
    const char first = after.empty() ? '\0' : after[0];
    if ((first >= 'A' && first <= 'G') || (first >= 'a' && first <= 'g')) {
      const auto note = parse_note_prefix(after);
      // The note must fill the whole bass text; trailing characters are an error and are not
      // dropped.
      if (!note || note->length != after.size()) {
        return fail("can't read the bass note '" + std::string(after) + "'");
      }
      bass = note->note;
      quality = std::string_view(rest).substr(0, slash);
    }
  }
  auto degrees = parse_chord_quality(quality);
  if (!degrees) return fail(quoted_in(degrees.error(), symbol));
  return Chord{std::string(trim_white_space(quality)), std::move(*degrees), root->note, bass};
}

std::optional<RomanHead> parse_roman_head(std::string_view text) {
  int accidentals = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const std::string_view rest = text.substr(pos);
    if (rest[0] == 'b') {
      --accidentals, pos += 1;
    } else if (rest[0] == '#') {
      ++accidentals, pos += 1;
    } else if (rest.starts_with("\u266D")) {
      --accidentals, pos += 3;
    } else if (rest.starts_with("\u266F")) {
      ++accidentals, pos += 3;
    } else {
      break;
    }
  }
  struct Numeral {
    std::string_view upper;
    uint8_t degree;
  };
  // Longer numerals come before those they begin with, or "VII" would match as "V" with "II" left
  // over as its quality.
  static constexpr Numeral kNumerals[] = {{"VII", 7}, {"III", 3}, {"VI", 6}, {"IV", 4},
                                          {"II", 2},  {"V", 5},   {"I", 1}};
  const std::string_view rest = text.substr(pos);
  for (const Numeral& n : kNumerals) {
    if (rest.size() < n.upper.size()) continue;
    bool all_upper = true;
    bool all_lower = true;
    for (size_t i = 0; i < n.upper.size(); ++i) {
      const char c = rest[i];
      all_upper = all_upper && c == n.upper[i];
      all_lower = all_lower && c == n.upper[i] - 'A' + 'a';
    }
    // Case must be the same throughout the numeral; lower case sets the minor flag. The returned
    // rest is a view into `text`, so the caller must keep that text alive.
    if (all_upper || all_lower)
      return RomanHead{n.degree, accidentals, all_lower, rest.substr(n.upper.size())};
  }
  return std::nullopt;
}

Result<Chord> parse_roman_chord(std::string_view text, const SpelledNote& tonic) {
  const std::string_view whole = trim_white_space(text);
  std::string_view head_text = whole;
  std::optional<std::string_view> bass_text;
  if (const size_t slash = whole.find('/'); slash != std::string_view::npos) {
    // In "I6/9" the slash belongs to the quality. Nothing is lost by this, since a bass degree
    // goes no higher than 7.
    const bool sixth_ninth = slash + 1 < whole.size() && whole[slash + 1] == '9';
    if (!sixth_ninth) {
      head_text = whole.substr(0, slash);
      bass_text = whole.substr(slash + 1);
    }
  }
  const auto head = parse_roman_head(head_text);
  if (!head) return fail("'" + std::string(whole) + "' is not a Roman numeral chord");
  const SpelledNote root = scale_note(tonic, head->degree, head->accidentals);

  // Lower case stands for a minor third, so the quality gets an "m" unless it already states its
  // own third or fifth: "ii7" becomes "m7", but "vii°7" and "ivsus4" pass as written. "maj" is
  // tested before the "m" prefix, or "imaj7" would turn into a major chord.
  std::string quality;
  const std::string_view rest = head->rest;
  if (!head->minor) {
    quality = rest;
  } else if (rest.empty()) {
    quality = "m";
  } else if (rest.starts_with("maj")) {
    quality = "mMaj" + std::string(rest.substr(3));
  } else if (starts_with_any(rest, {"dim", "\u00B0", "\u00F8", "+", "m", "aug", "sus", "5", "o"})) {
    quality = rest;
  } else {
    quality = "m" + std::string(rest);
  }
  auto degrees = parse_chord_quality(quality);
  if (!degrees) return fail(quoted_in(degrees.error(), whole));

  std::optional<SpelledNote> bass;
  if (bass_text) {
    const std::string_view b = trim_white_space(*bass_text);
    // Readings are tried in turn: numeral, scale degree, note name. In C, "/V" and "/5" both give
    // G, and "/b3" gives Eb. The numeral must fill the text, and its case makes no difference.
    if (const auto numeral = parse_roman_head(b); numeral && numeral->rest.empty()) {
      bass = scale_note(tonic, numeral->degree, numeral->accidentals);
    } else if (const auto by_degree = degree_bass(b, tonic)) {
      bass = by_degree;
    } else if (const auto note = parse_note_prefix(b); note && note->length == b.size()) {
      bass = note->note;
    } else {
      return fail("can't read the bass '/" + std::string(*bass_text) + "' in '" + std::string(whole) + "'");
    }
  }
  return Chord{std::move(quality), std::move(*degrees), root, bass};
}

void theory_detail::sort_degrees(std::vector<ChordDegree>& degrees) {
  if (degrees.size() < 2) return;
  std::stable_sort(degrees.begin(), degrees.end(), [](const ChordDegree& a, const ChordDegree& b) {
    // Ten times the degree leaves room for the alteration: b9 is 89, 9 is 90 and #9 is 91. Equal
    // entries end up side by side, which std::unique needs.
    return a.degree * 10 + a.alteration < b.degree * 10 + b.alteration;
  });
  degrees.erase(std::unique(degrees.begin(), degrees.end()), degrees.end());
}

Result<Chord> parse_chord_any(std::string_view text, const Key& key) {
  Result<Chord> symbol = parse_chord_symbol(text);
  if (symbol) return symbol;
  Result<Chord> numeral = parse_roman_chord(text, key.tonic);
  if (numeral) return numeral;
  // When both readings fail, the caller gets the chord-symbol error, not the numeral one.
  return symbol;
}

ChordTones chord_tones(const Chord& chord) {
  ChordTones t{};
  t.root_pc = static_cast<uint8_t>(chord.root.pitch_class());
  t.bass_pc = chord.bass ? static_cast<uint8_t>(chord.bass->pitch_class()) : t.root_pc;
  // Compared by pitch, not spelling: a bass that sounds the same as the root is not a slash chord.
  t.slash = chord.bass && t.bass_pc != t.root_pc ? 1 : 0;
  // Only the first eight degrees are kept; in a sorted list, the highest ones are dropped.
  t.count = static_cast<uint8_t>(std::min<size_t>(chord.degrees.size(), 8));
  for (size_t i = 0; i < t.count; ++i) {
    const ChordDegree& d = chord.degrees[i];
    const int degree = std::max<int>(d.degree, 1);
    // Semitones above the root, with degrees from 8 up placed an octave higher: 9 gives 2 + 12 =
    // 14 and #11 gives 5 + 1 + 12 = 18.
    int offset = NATURAL_PITCH_CLASSES[static_cast<size_t>((degree - 1) % 7)] + d.alteration;
    if (degree >= 8) offset += 12;
    t.offsets[i] = static_cast<uint8_t>(std::clamp(offset, 0, 30));
    t.degrees[i] = d.degree;
    t.alterations[i] = d.alteration;
  }
  return t;
}

}  // namespace vq
