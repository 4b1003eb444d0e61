// The progressions library: the embedded text, its parser and reading a progression's chords.
#include "engine/fenwyr/progressions.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "engine/fenwyr/theory_detail.h"

namespace vq {

const std::string_view kProgressionsText =
    "# Chord progressions, one a line:\n"
    "#   name | genre | moods | key | rhythm | chords | about\n"
    "# key: a tonic and a scale (\"A dorian\", \"Eb major\"); rhythm: a rhythm pattern id.\n"
    "# chords: Roman numerals in the key, separated by blanks; \":n\" gives a length in beats (4 without).\n"
    "# Empty lines and lines starting with \"#\" are skipped.\n"
    "\n"
    "# ---- house\n"
    "Deep Stab Loop | house | dark hypnotic | A dorian | stab | i9 iv9 i9 iv9 | "
    "Two minor 9 stabs trading places: the deep house engine.\n"
    "\n"
    "# ---- neo-soul\n"
    "Neo ii-V Glide | neo-soul | smooth warm romantic | Eb major | neo | "
    "ii9:2 V13:2 Imaj9 ii9:2 V13:2 Imaj9:2 #i°7:2 | "
    "ii-V-I in ninths and thirteenths, with a passing diminished walking the bass back up to the ii.\n"
    "\n"
    "# ---- gospel\n"
    "Seven-Three-Six | gospel | uplifting | Ab major | half | viiø7:2 III7#9:2 vi9:2 II9:2 ii9 V13 | "
    "The classic run of secondary dominants down the circle.\n"
    "\n"
    "# ---- rock\n"
    "Twelve-Bar Blues | rock | happy | A major | quarters | I7 I7 I7 I7 IV7 IV7 I7 I7 V7 IV7 I7 V7 | "
    "The twelve bars that started it all.\n"
    "\n"
    "# ---- cinematic\n"
    "Andalusian Cadence | cinematic | dark romantic | A minor | whole | i bVII bVI V | "
    "Down the minor tetrachord to the major V.\n"
    "\n"
    "# ---- city pop\n"
    "Golden Hour Changes | city pop | nostalgic romantic | E major | half | IVmaj7 III7 vi7 v7:2 I7:2 | "
    "IVmaj7-III7-vi: the glossy turnaround.\n";

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string_view> split_blanks(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_blank(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !is_blank(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// One data line, or the message that names what is wrong with it.
Result<Progression> parse_line(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t from = 0;
  while (true) {
    const size_t bar = line.find('|', from);
    fields.push_back(
        trim(line.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from)));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  if (fields.size() != 7) return fail(std::to_string(fields.size()) + " fields, expected 7");

  Result<Key> key = parse_key(fields[3]);
  if (!key) return fail(key.error());
  const std::optional<size_t> rhythm = rhythm_by_name(fields[4]);
  if (!rhythm) return fail("unknown rhythm '" + std::string(fields[4]) + "'");

  Progression p;
  for (std::string_view piece : split_blanks(fields[5])) {
    std::string_view text = piece;
    double beats = 4.0;
    if (const size_t colon = piece.rfind(':'); colon != std::string_view::npos) {
      const std::optional<double> length = theory_detail::read_decimal(piece.substr(colon + 1));
      if (!length) return fail("bad length in '" + std::string(piece) + "'");
      text = piece.substr(0, colon);
      beats = *length;
    }
    const Result<Chord> chord = parse_roman_chord(text, key->tonic);
    if (!chord) return fail(chord.error());
    p.chords.push_back({std::string(text), beats});
  }
  p.name = std::string(fields[0]);
  p.genre = lower(fields[1]);
  for (std::string_view mood : split_blanks(fields[2])) p.moods.push_back(lower(mood));
  p.about = std::string(fields[6]);
  p.rhythm = *rhythm;
  p.key = *key;
  return p;
}

}  // namespace

Result<std::vector<Progression>> progressions_library(std::string_view text) {
  std::vector<Progression> out;
  size_t line_number = 0;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t end = text.find('\n', from);
    const std::string_view raw =
        text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    ++line_number;
    const std::string_view line = trim(raw);
    if (!line.empty() && line.front() != '#') {
      Result<Progression> p = parse_line(line);
      if (!p) return fail("progressions.txt line " + std::to_string(line_number) + ": " + p.error());
      out.push_back(std::move(*p));
    }
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  return out;
}

const std::vector<Progression>& progressions() {
  static const std::vector<Progression> list = [] {
    Result<std::vector<Progression>> parsed = progressions_library(kProgressionsText);
    if (!parsed) {
      std::fprintf(stderr, "progressions.txt parses: %s\n", parsed.error().c_str());
      std::abort();
    }
    return std::move(*parsed);
  }();
  return list;
}

std::vector<TimedChord> progression_chords(const Progression& progression, const std::optional<Key>& key) {
  const SpelledNote tonic = key ? key->tonic : progression.key.tonic;
  std::vector<TimedChord> out;
  out.reserve(progression.chords.size());
  for (const ProgressionChord& c : progression.chords) {
    Result<Chord> chord = parse_roman_chord(c.text, tonic);
    if (!chord) chord = parse_chord_symbol("C");
    out.push_back({chord ? std::move(*chord) : Chord{}, c.beats});
  }
  return out;
}

}  // namespace vq
