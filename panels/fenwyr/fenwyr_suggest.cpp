// Next-chord suggestions of the chord tool's panel.
#include "panels/fenwyr/fenwyr_suggest.h"

#include <algorithm>

#include "engine/fenwyr/progressions.h"

namespace vq {

namespace {

// Ranks the chords of a set as successors to one chord by adding up small weights.
// next_chord_suggestions checks its input, gets the set's chords in the rows' key, has genre_moves
// count the genre's root movements and hands both to score_next_chords. Scoring starts from the
// kMoves entry for the root movement, then adjusts it for function, resolution, shared notes,
// genre and colour. The tables are constant and no state is kept between calls.
struct Move {
  double weight;
  const char* reason;
};
// Indexed by the semitones up from the last root to the candidate's: G to C is 5 up, which reads
// as "root down a fifth" and weighs 1.0.
constexpr std::array<Move, 12> kMoves = {{
    {0.25, "same root, new colour"},
    {0.35, "root up a half step"},
    {0.6, "root up a step"},
    {0.45, "root up a third"},
    {0.45, "root up a third"},
    {1.0, "root down a fifth"},
    {0.15, "tritone away"},
    {0.5, "root up a fifth (plagal)"},
    {0.7, "root down a third"},
    {0.7, "root down a third"},
    {0.55, "root down a step"},
    {0.4, "root down a half step"},
}};
// [function of the last chord][function of the candidate]
constexpr double kFunctionBonus[4][4] = {
    {0.05, 0.3, 0.12, 0.0},
    {0.15, 0.0, 0.35, 0.0},
    {0.45, -0.1, 0.0, 0.0},
    {0.0, 0.0, 0.0, 0.0},
};

bool has(const Chord& c, uint8_t degree, int8_t alteration) {
  return std::find(c.degrees.begin(), c.degrees.end(), ChordDegree{degree, alteration}) != c.degrees.end();
}

// % keeps the sign of the dividend, so the +12 and second % bring negatives into 0..11:
// interval(0, 7) goes -7, 5, 5.
int interval(int a, int b) { return ((a - b) % 12 + 12) % 12; }

bool same_bass(const Chord& a, const Chord& b) { return a.bass == b.bass; }

}  // namespace

int harmonic_function(const Chord& chord, const Key& key) {
  // Tested before the root, so a diminished triad is dominant on any root; with a minor seventh it
  // is judged by its root instead. Results index kFunctionBonus and must stay within 0..3.
  if (has(chord, 3, -1) && has(chord, 5, -1) && !has(chord, 7, -1)) return 2;
  switch (interval(chord.root.pitch_class(), key.tonic.pitch_class())) {
    case 0:
    case 3:
    case 9:
      return 0;
    case 4:
      return has(chord, 3, 0) && has(chord, 7, -1) ? 2 : 0;
    case 7:
    case 11:
      return 2;
    case 10:
      return SCALES[key.scale % SCALES.size()].is_minor() ? 2 : 1;
    case 6:
      return 3;
    default:
      return 1;
  }
}

GenreMoves genre_moves(std::string_view genre) {
  GenreMoves m;
  const std::string g = fenwyr::genre_key(genre);
  for (const Progression& p : progressions()) {
    if (fenwyr::genre_key(p.genre) != g) continue;
    const std::vector<TimedChord> chords = progression_chords(p, std::nullopt);
    const int tonic = p.key.tonic.pitch_class();
    const size_t n = chords.size();
    for (size_t i = 0; i < n; ++i) {
      const int a = interval(chords[i].chord.root.pitch_class(), tonic);
      // The modulo closes the loop: roots C, F, G in C count 0 to 5, 5 to 7 and 7 to 0. A lone
      // chord pairs with itself and is skipped.
      const int b = interval(chords[(i + 1) % n].chord.root.pitch_class(), tonic);
      if (a == b) continue;
      m.pairs[a][b] += 1;
      m.from[a] += 1;
      m.any = true;
    }
  }
  return m;
}

std::vector<NextCandidate> score_next_chords(const Chord& last, const Key& key, const SetChords& set,
                                             const GenreMoves& moves) {
  const int x = last.root.pitch_class(), tonic = key.tonic.pitch_class();
  const int xk = interval(x, tonic), f = harmonic_function(last, key);
  const bool minor = SCALES[key.scale % SCALES.size()].is_minor();
  const std::vector<uint8_t> px = chord_pitch_classes(last);
  const std::string last_text = chord_symbol(last);
  std::vector<NextCandidate> out;
  const size_t count = set.main.size() + set.colour.size();
  for (size_t k = 0; k < count; ++k) {
    const bool colour = k >= set.main.size();
    const Chord& y = colour ? set.colour[k - set.main.size()] : set.main[k];
    const int yr = y.root.pitch_class();
    // Leaves out the last chord itself; a different chord on the same root stays and scores as
    // movement 0. The candidate's symbol is built only once root and bass agree.
    if (yr == x && same_bass(y, last) && chord_symbol(y) == last_text) continue;
    const int d = interval(yr, x);
    NextCandidate c{colour ? 14 + (k - set.main.size()) : k, kMoves[d].reason, kMoves[d].weight};
    c.weight += kFunctionBonus[f][harmonic_function(y, key)];
    // G7 to C in C major: 1.0 for the movement, 0.45 for dominant to tonic, 0.6 here and 0.05 for
    // the shared G make 2.10 before the genre's share. Weights add up, while a later matching test
    // replaces the reason.
    if (has(last, 3, 0) && has(last, 7, -1) && d == 5) {
      c.weight += 0.6;
      c.reason = "the dominant resolves";
    }
    if (has(last, 3, -1) && has(last, 5, -1) && d == 1) {
      c.weight += 0.6;
      c.reason = "the diminished chord resolves up a half step";
    }
    const int yk = interval(yr, tonic);
    if (f == 2 && yk == 9 && !minor) {
      c.weight += 0.2;
      c.reason = "deceptive: V to vi";
    }
    const std::vector<uint8_t> py = chord_pitch_classes(y);
    c.weight += 0.05 * static_cast<double>(std::count_if(py.begin(), py.end(), [&](uint8_t pc) {
                  return std::find(px.begin(), px.end(), pc) != px.end();
                }));
    if (moves.any) {
      // The share of the genre's moves from this root that go to the candidate's. A move the genre
      // lacks gives 0 and costs nothing.
      const double p = moves.probability(xk, yk);
      if (p > 0) c.weight += 0.8 * p;
      if (p >= 0.25) c.reason = "a genre staple";
    }
    if (colour) c.weight -= 0.12;
    out.push_back(std::move(c));
  }
  // Stable, so at equal weight main chords stay ahead of colour chords and each group keeps its
  // own order.
  std::stable_sort(out.begin(), out.end(),
                   [](const NextCandidate& a, const NextCandidate& b) { return a.weight > b.weight; });
  return out;
}

std::vector<NextSuggestion> next_chord_suggestions(const ChordRows& rows, size_t last) {
  if (last >= rows.rows.size() || rows.set == nullptr) return {};
  const SetChords set = set_chords_in_key(*rows.set, rows.key);
  const std::vector<NextCandidate> scored =
      score_next_chords(rows.rows[last].chord, rows.key, set, genre_moves(rows.set->genre));
  std::vector<NextSuggestion> out;
  for (size_t i = 0; i < scored.size() && i < 3; ++i) out.push_back({scored[i].slot, scored[i].reason});
  return out;
}

}  // namespace vq
