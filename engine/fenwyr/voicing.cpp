// Chord voicing: tone choice, candidate shapes in every inversion and octave, their rating, and the bass.
#include "engine/fenwyr/voicing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vq {

// Turns the tones of a chord into concrete MIDI notes that suit a register, a range and the
// previous chord. voice_chord picks the tones by priority, builds one shape for each possible
// lowest tone, tries it in eight octaves, keeps the cheapest and then adds a bass or slash note.
// Shapes must stay in ascending order, since rating, clamping and range checks read their first
// and last notes as the extremes. VoicingMemo wraps this search with a small cache, and
// voicing_notes flattens a result into one sorted list.
const std::array<VoicingStyle, 16> VOICING_STYLES = {{
    {"stab", 4, 67, 57, 86, 1, kClose, 1, "four-note close stabs, rootless over the bass, up where they cut"},
    {"piano", 4, 64, 52, 84, 1, kClose, 0, "two-hand piano: close chord with its root, bass an octave down"},
    {"organ", 4, 63, 53, 80, 1, kClose, 1, "close organ chords in the middle register"},
    {"neo", 5, 64, 52, 86, 1, kDrop2, 1, "drop-2 rootless voicings with the tensions on top"},
    {"gospel", 5, 68, 57, 88, 1, kClose, 1, "tight five-note upper structures over the bass"},
    {"pop", 4, 62, 50, 84, 1, kOpen, 0, "open triads and add9s, root in the bass"},
    {"rock", 3, 57, 47, 74, 1, kClose, 0, "low, full triads like a rhythm guitar"},
    {"guitar", 4, 60, 48, 80, 1, kOpen, 0, "open guitar-like shapes"},
    {"trap", 4, 60, 50, 76, 0, kClose, 0,
     "dark close chords in the low-mid register, no bass (the 808 has it)"},
    {"keys", 4, 62, 52, 82, 1, kDrop2, 1, "drop-2 electric piano voicings"},
    {"jazz", 4, 62, 52, 82, 1, kDrop2, 1, "drop-2 rootless piano voicings"},
    {"lush", 5, 62, 48, 88, 1, kSpread, 0, "wide spread voicings for pads and supersaws"},
    {"anthem", 4, 62, 48, 86, 1, kSpread, 0, "big spread triads and add9s"},
    {"strings", 4, 60, 45, 84, 1, kSpread, 0, "orchestral spread with the root low"},
    {"funk", 4, 70, 60, 88, 1, kClose, 1, "high, tight stabs"},
    {"quartal", 4, 64, 52, 88, 1, kQuartal, 0, "chords stacked in fourths"},
}};

const VoicingStyle& voicing_style(std::string_view name) {
  for (const VoicingStyle& s : VOICING_STYLES) {
    if (s.name == name) return s;
  }
  // An unknown name falls back to the "piano" row by position, so a row inserted above it would
  // change the default.
  return VOICING_STYLES[1];
}

// The alteration must match as well: degree 7 with -2 finds a diminished seventh but not a minor
// one.
bool has_degree(const ChordTones& tones, uint8_t degree, int8_t alteration) {
  for (uint8_t i = 0; i < tones.count && i < 8; ++i) {
    if (tones.degrees[i] == degree && tones.alterations[i] == alteration) return true;
  }
  return false;
}

namespace {

struct Tone {
  uint8_t ic;      // interval class above the root, 0..11
  uint8_t degree;  // 1..14
};

// The order of the items is their priority, because voice_chord cuts the list from the end before
// sorting it by pitch.
struct ToneList {
  std::array<Tone, 8> items{};
  uint8_t size = 0;

  bool holds_ic(uint8_t ic) const {
    for (uint8_t i = 0; i < size; ++i) {
      if (items[i].ic == ic) return true;
    }
    return false;
  }
  // A pitch class already in the list is ignored, so the degree added first keeps its label. Tones
  // beyond the eighth are dropped as well.
  void add(uint8_t ic, uint8_t degree) {
    if (size < 8 && !holds_ic(ic)) items[size++] = {ic, degree};
  }
};

// notes and degrees run in parallel. The notes are plain ints because a shape moved up by octaves
// can pass 127 before settle() clamps it.
struct Shape {
  std::array<int, 12> notes{};
  std::array<uint8_t, 12> degrees{};
  uint8_t size = 0;
};

// Adds tones from the most to the least characteristic: third or suspension, sixth or seventh,
// altered fifth, tensions, then plain fifth and root. For a C9 with a separate bass and four
// voices this gives E, Bb, D and G, and leaves the root to the bass.
ToneList choose_tones(const ChordTones& t, const VoicingSettings& s, int voices) {
  ToneList list;
  const uint8_t n = std::min<uint8_t>(t.count, 8);
  auto ic_of = [&](uint8_t i) { return static_cast<uint8_t>(t.offsets[i] % 12); };

  // A root with a plain fifth is complete as it is; the later steps look for tones it does not
  // have.
  if (n == 2 && has_degree(t, 5, 0)) {
    list.add(0, 1);
    list.add(7, 5);
    return list;
  }
  // A natural eleventh lies a semitone above the major third, so the third gives way to it. A
  // minor third has another alteration and stays.
  const bool avoid_third = has_degree(t, 11, 0) && has_degree(t, 3, 0);
  bool keep_root = true;
  // The root may go only from chords of more than three tones, and a diminished seventh chord
  // keeps it in any case.
  if (n > 3 && (s.bass != 0 || s.voicing == kShell || s.rootless == 1)) keep_root = has_degree(t, 7, -2);
  // A bass under a slash chord plays the slash note, so the root would sound nowhere.
  if (s.bass != 0 && t.slash != 0) keep_root = true;
  if (n == 0) {
    list.add(0, 1);
    return list;
  }
  for (uint8_t i = 0; i < n; ++i) {  // the third, or the suspension in its place
    const uint8_t d = t.degrees[i];
    if ((d == 2 || d == 4 || (d == 3 && !avoid_third))) list.add(ic_of(i), d);
  }
  for (uint8_t i = 0; i < n; ++i) {
    if (t.degrees[i] == 6 || t.degrees[i] == 7) list.add(ic_of(i), t.degrees[i]);
  }
  // A shell that already has two tones goes without the altered fifth.
  if (!(s.voicing == kShell && list.size >= 2)) {
    for (uint8_t i = 0; i < n; ++i) {
      if (t.degrees[i] == 5 && t.alterations[i] != 0) list.add(ic_of(i), 5);
    }
  }
  bool tension_chance = true;
  // Tensions are added from the highest degree down, so the thirteenth outlives the ninth when
  // voices run short. A shell takes just the first one found.
  for (uint8_t tension : {uint8_t{13}, uint8_t{11}, uint8_t{9}}) {
    for (uint8_t i = 0; i < n; ++i) {
      if (t.degrees[i] != tension) continue;
      if (s.voicing == kShell) {
        if (!tension_chance) continue;
        tension_chance = false;
      }
      list.add(ic_of(i), tension);
    }
  }
  for (uint8_t i = 0; i < n; ++i) {
    if (t.degrees[i] != 5 || t.alterations[i] != 0) continue;
    // The plain fifth says least about the chord, so it enters only for small chords, for a list
    // still under three tones, or, outside shells, when a voice is free.
    if (n <= 3 || list.size < 3 || (list.size < voices && s.voicing != kShell)) list.add(ic_of(i), 5);
  }
  // A C9 with four voices that must keep its root has E, Bb, D and G by now. The list is cut to
  // three and the root takes the place of G, so the later cut cannot remove it.
  if ((list.size < 3 || keep_root) && list.size < 8 && !list.holds_ic(0)) {
    // The root goes where the cut to the voice count keeps it.
    list.size = static_cast<uint8_t>(std::min<int>(list.size, voices - 1));
    list.add(0, 1);
  }
  return list;
}

// Ranks an interval of 1 to 12 semitones by how well it serves a stack of fourths. The perfect
// fourth is free, its neighbours 6 and 4 come next, and anything above a fifth is a last resort.
int quartal_cost(int interval) {
  switch (interval) {
    case 5:
      return 0;
    case 6:
      return 1;
    case 4:
      return 2;
    case 7:
      return 3;
    case 3:
      return 4;
    case 1:
      return 6;
    case 2:
      return 7;
    case 8:
      return 13;
    case 9:
      return 14;
    case 10:
      return 15;
    case 11:
      return 16;
    default:
      return 17;  // 12
  }
}

// Stacks the tones upward from the one at index first, which sounds at lowest, and then spreads
// them by style. The list must not be empty, and for the non-quartal styles it must be sorted by
// interval class.
Shape build_shape(const ToneList& list, uint8_t first, int lowest, uint8_t style, bool three_tone_chord) {
  Shape sh;
  const uint8_t k = list.size;
  sh.notes[0] = lowest;
  sh.degrees[0] = list.items[first].degree;
  sh.size = 1;
  if (style == kQuartal) {
    // One bit for each tone already placed; eight bits match the capacity of ToneList.
    uint8_t used = static_cast<uint8_t>(1u << first);
    uint8_t last = first;
    while (sh.size < k) {
      int best = -1;
      int best_cost = 0;
      int best_interval = 0;
      // Greedy choice: the unused tone with the best interval above the last placed one comes
      // next, without looking further ahead.
      for (uint8_t e = 0; e < k; ++e) {
        if ((used >> e) & 1u) continue;
        int i = (list.items[e].ic - list.items[last].ic + 12) % 12;
        if (i == 0) i = 12;
        const int cost = quartal_cost(i);
        if (best < 0 || cost < best_cost) {
          best = e;
          best_cost = cost;
          best_interval = i;
        }
      }
      used = static_cast<uint8_t>(used | (1u << best));
      sh.notes[sh.size] = sh.notes[sh.size - 1] + best_interval;
      sh.degrees[sh.size] = list.items[best].degree;
      ++sh.size;
      last = static_cast<uint8_t>(best);
    }
  } else {
    // Walks round the sorted tones and places each just above the one before. Over C, the classes
    // 0, 4, 7, 10 started from 4 at note 16 give 16, 19, 22, 24.
    for (uint8_t j = 1; j < k; ++j) {
      const uint8_t e = static_cast<uint8_t>((first + j) % k);
      int step = (list.items[e].ic - list.items[(first + j - 1) % k].ic + 12) % 12;
      if (step == 0) step = 12;
      sh.notes[sh.size] = sh.notes[sh.size - 1] + step;
      sh.degrees[sh.size] = list.items[e].degree;
      ++sh.size;
    }
    const uint8_t m = sh.size;
    // Octave moves break the ascending order, which is why the sort follows. Drop 2 on 16, 19, 22,
    // 24 lowers 22 to 10 and gives 10, 16, 19, 24.
    switch (style) {
      case kOpen:
        if (m >= 3) sh.notes[1] += 12;
        if (m == 5 || m == 6) sh.notes[3] += 12;
        break;
      case kSpread:
        if (m >= 2) sh.notes[1] += 12;
        if (m >= 4) sh.notes[3] += 12;
        if (m >= 6) sh.notes[5] += 12;
        break;
      case kDrop2:
        if (m >= 4) sh.notes[m - 2] -= 12;
        break;
      case kDrop3:
        if (m >= 4) sh.notes[m - 3] -= 12;
        break;
      default:
        break;
    }
    // A spread triad sounds thin, so its lowest tone is doubled an octave up: 12, 16, 19 in open
    // style ends as 12, 19, 24, 28. A larger chord cut down to three voices is not doubled.
    if ((style == kOpen || style == kSpread) && k == 3 && three_tone_chord) {
      sh.notes[sh.size] = sh.notes[0] + 12;
      sh.degrees[sh.size] = sh.degrees[0];
      ++sh.size;
    }
  }
  // Ascending (stable, each note with its degree); settle() clamps and drops repeats.
  for (uint8_t i = 1; i < sh.size; ++i) {
    const int note = sh.notes[i];
    const uint8_t degree = sh.degrees[i];
    int j = i;
    while (j > 0 && sh.notes[j - 1] > note) {
      sh.notes[j] = sh.notes[j - 1];
      sh.degrees[j] = sh.degrees[j - 1];
      --j;
    }
    sh.notes[j] = note;
    sh.degrees[j] = degree;
  }
  return sh;
}

// The shape moved by `offset` semitones, clamped to MIDI notes, repeats dropped.
Shape settle(const Shape& raw, int offset) {
  Shape out;
  for (uint8_t i = 0; i < raw.size; ++i) {
    const int note = std::clamp(raw.notes[i] + offset, 0, 127);
    // Comparing with the last note is enough because the input ascends. Clamping can merge notes:
    // 125, 130, 134 becomes 125, 127.
    if (out.size > 0 && out.notes[out.size - 1] == note) continue;
    out.notes[out.size] = note;
    out.degrees[out.size] = raw.degrees[i];
    ++out.size;
  }
  return out;
}

// The wanted top is a family rather than one degree: a 3 also accepts suspensions, a 7 accepts the
// sixth, and a 9 accepts the sixth and any degree above 8.
bool top_fits(uint8_t top, uint8_t degree) {
  switch (top) {
    case 3:
      return degree == 2 || degree == 3 || degree == 4;
    case 7:
      return degree == 6 || degree == 7;
    case 9:
      return degree > 8 || degree == 6;
    default:
      return degree == top;
  }
}

// The cost of the shape moved by `shift` semitones (lower is better), in single precision.
float rate(const Shape& sh, int shift, const VoicingSettings& s, const uint8_t* prev, uint8_t prev_count) {
  float sum = 0.0f;
  for (uint8_t i = 0; i < sh.size; ++i) sum += static_cast<float>(sh.notes[i] + shift);
  const float centre = std::fabs(sum / static_cast<float>(sh.size) - static_cast<float>(s.register_note));
  float cost = 0.0f;
  // With voice leading, movement from the previous chord dominates and the distance from the
  // register counts for much less, so the chords do not jump back to the centre each time.
  if (s.lead == 1 && prev_count > 0) {
    float distance = 0.0f;
    // Equal sizes are compared note by note from the bottom, which requires prev to ascend like
    // the shape.
    if (prev_count == sh.size) {
      for (uint8_t i = 0; i < sh.size; ++i)
        distance += static_cast<float>(std::abs(sh.notes[i] + shift - prev[i]));
    } else {
      // With unequal sizes, each note is measured to its nearest partner in both directions and
      // the two sums are averaged. From 60, 64, 67 to 60, 64, 67, 70 the sums are 3 and 0, so the
      // distance is 1.5.
      float a = 0.0f;
      for (uint8_t i = 0; i < sh.size; ++i) {
        int best = 1000;
        for (uint8_t j = 0; j < prev_count; ++j)
          best = std::min(best, std::abs(sh.notes[i] + shift - prev[j]));
        a += static_cast<float>(best);
      }
      float b = 0.0f;
      for (uint8_t j = 0; j < prev_count; ++j) {
        int best = 1000;
        for (uint8_t i = 0; i < sh.size; ++i) best = std::min(best, std::abs(sh.notes[i] + shift - prev[j]));
        b += static_cast<float>(best);
      }
      distance = 0.5f * (a + b);
    }
    cost = 0.35f * centre + distance;
  } else {
    cost = 1.5f * centre;
  }
  // Close intervals sound muddy low down, so they cost more there. Notes 50 and 51 together pay 3
  // for the narrow gap and 1 for the semitone.
  for (uint8_t i = 0; i + 1 < sh.size; ++i) {
    const int l = sh.notes[i] + shift;
    const int d = sh.notes[i + 1] - sh.notes[i];
    if (l < 55 && d < 5) {
      cost += 3.0f;
    } else if (l < 60 && d < 3) {
      cost += 2.0f;
    }
    if (l < 66 && d == 1) cost += 1.0f;
  }
  if (s.top != 0 && !top_fits(s.top, sh.degrees[sh.size - 1])) cost += 14.0f;
  return cost;
}

}  // namespace

// prev must hold prev_count ascending notes; with a count of 0 the register alone steers the
// choice.
Voicing voice_chord(const ChordTones& tones, const VoicingSettings& s, const uint8_t* prev,
                    uint8_t prev_count) {
  const int voices = std::clamp<int>(s.voices, 2, 6);
  ToneList list = choose_tones(tones, s, voices);
  list.size = static_cast<uint8_t>(std::min<int>(list.size, voices));
  // Stable insertion sort: std::stable_sort may allocate a buffer.
  for (uint8_t i = 1; i < list.size; ++i) {
    const Tone tone = list.items[i];
    uint8_t j = i;
    while (j > 0 && list.items[j - 1].ic > tone.ic) {
      list.items[j] = list.items[j - 1];
      --j;
    }
    list.items[j] = tone;
  }

  // A range narrower than six semitones is widened at both ends, otherwise hardly any shape could
  // fit: 60 to 62 becomes 56 to 66.
  const int lo = std::min<int>(s.range_lo, std::max(s.range_hi - 6, 0));
  const int hi = std::max<int>(s.range_lo + 6, s.range_hi);
  const bool three_tone_chord = tones.count == 3;
  Shape best_in, best_out;
  float cost_in = 0.0f, cost_out = 0.0f;
  bool found_in = false, found_out = false;
  // The shape is the same in every octave: build it once per lowest tone and move it.
  std::array<Shape, 8> raws{};
  std::array<int, 8> raw_sums{};
  for (uint8_t p = 0; p < list.size; ++p) {
    // The lowest tone starts between 12 and 23, so a style that drops a note by an octave still
    // stays at or above 0.
    raws[p] = build_shape(list, p, (tones.root_pc + list.items[p].ic) % 12 + 12, s.voicing, three_tone_chord);
    for (uint8_t i = 0; i < raws[p].size; ++i) raw_sums[p] += raws[p].notes[i];
  }
  // An in-range shape always wins over the others, so only one of the two classes is rated.
  bool any_in = false;
  // This pass must apply the same limits as the rating loop below. If it reported a fit that the
  // loop then rejects, the other candidates would be skipped and no voicing would come out.
  for (uint8_t p = 0; p < list.size && !any_in; ++p) {
    for (int o = 0; o < 8 && !any_in; ++o) {
      // Clamping only ever moves the ends onto 0 or 127.
      const int low = std::clamp(raws[p].notes[0] + 12 * o, 0, 127);
      const int high = std::clamp(raws[p].notes[raws[p].size - 1] + 12 * o, 0, 127);
      any_in = low <= 110 && high > 29 && low >= lo && high <= hi;
    }
  }
  // These weights repeat the factors for the centre in rate(). They have to change together, or
  // the shortcut below could skip the cheapest shape.
  const float weight = s.lead == 1 && prev_count > 0 ? 0.35f : 1.5f;
  for (uint8_t p = 0; p < list.size; ++p) {
    const Shape& raw = raws[p];
    for (int o = 1; o <= 8; ++o) {
      const int offset = 12 * (o - 1);
      Shape moved;
      // A shape that fits the MIDI range is used in place with a shift, which saves a copy. One
      // that does not is clamped first and then rated with a shift of 0.
      const bool inside = raw.notes[0] + offset >= 0 && raw.notes[raw.size - 1] + offset <= 127;
      if (!inside) moved = settle(raw, offset);
      const Shape& sh = inside ? raw : moved;
      const int shift = inside ? offset : 0;
      const int low = sh.notes[0] + shift;
      const int high = sh.notes[sh.size - 1] + shift;
      if (low > 110 || high <= 29) continue;
      const bool in_range = low >= lo && high <= hi;
      if (in_range != any_in) continue;
      const int penalty = std::max(lo - low, 0) + std::max(high - hi, 0);
      // Every other term of the cost is positive: a shape whose centre alone cannot beat the best is
      // passed over (with a margin for rounding, so no winner is lost).
      if (inside && (in_range ? found_in : found_out)) {
        const float centre = std::fabs(static_cast<float>(raw_sums[p] + raw.size * offset) / raw.size -
                                       static_cast<float>(s.register_note));
        const float bound = weight * centre + 10.0f * static_cast<float>(in_range ? 0 : penalty) - 1e-3f;
        if (bound >= (in_range ? cost_in : cost_out)) continue;
      }
      const float cost = rate(sh, shift, s, prev, prev_count);
      if (in_range) {
        // The strict comparison lets the earlier candidate win a tie, which keeps the result
        // repeatable.
        if (!found_in || cost < cost_in) {
          best_in = settle(sh, shift);
          cost_in = cost;
          found_in = true;
        }
      } else {
        // Each semitone outside the range costs 10, so the shapes closest to fitting are preferred
        // when none fits.
        const float c = cost + 10.0f * static_cast<float>(penalty);
        if (!found_out || c < cost_out) {
          best_out = settle(sh, shift);
          cost_out = c;
          found_out = true;
        }
      }
    }
  }
  Voicing v;
  if (!found_in && !found_out) return v;
  const Shape& chosen = found_in ? best_in : best_out;
  // One slot more than a shape can hold, so a slash note can be inserted before the count is
  // capped at 12.
  std::array<int, 13> notes{};
  int count = chosen.size;
  for (int i = 0; i < count; ++i) notes[static_cast<size_t>(i)] = chosen.notes[static_cast<size_t>(i)];
  const int lowest = notes[0];

  if (s.bass == 1 || s.bass == 2) {
    // The bass search starts from at most 57, so a high chord does not pull the bass up with it.
    // With a lowest note of 64 and bass class C, setting 1 starts at 52 and walks down to 48, and
    // setting 2 starts at 40 and reaches 36.
    const int m = std::min(lowest, 57);
    int b = m + 7 - 12 * s.bass;
    while (((b % 12) + 12) % 12 != tones.bass_pc) --b;
    while (b < 28) b += 12;
    // Raising a very low bass to 28 or above can carry it up to the chord, so it goes back down an
    // octave to stay underneath.
    if (b >= lowest) b -= 12;
    v.bass = static_cast<uint8_t>(std::clamp(b, 0, 127));
  } else if (s.bass == 0 && tones.slash != 0 && lowest % 12 != tones.bass_pc) {
    // Without a separate bass, the slash note joins the chord itself, at the nearest place below
    // its lowest note. If there is none at or above 0, the chord stays as it was.
    int b = lowest - 1;
    while (b >= 0 && b % 12 != tones.bass_pc) --b;
    if (b >= 0) {
      int j = count;
      while (j > 0 && notes[static_cast<size_t>(j - 1)] > b) {
        notes[static_cast<size_t>(j)] = notes[static_cast<size_t>(j - 1)];
        --j;
      }
      notes[static_cast<size_t>(j)] = b;
      count = std::min(count + 1, 12);
    }
  }
  v.count = static_cast<uint8_t>(std::min(count, 12));
  for (uint8_t i = 0; i < v.count; ++i) v.notes[i] = static_cast<uint8_t>(notes[i]);
  return v;
}

// Returns a reference into the cache. It holds its value only until a later call replaces that
// entry, so copy the result to keep it longer.
const Voicing& VoicingMemo::voice(const ChordTones& tones, const VoicingSettings& settings,
                                  const Voicing& prev) {
  const uint8_t prev_count = std::min<uint8_t>(prev.count, 12);
  std::array<uint8_t, 12> prev_notes{};
  // The copy is taken before any entry is written, so prev may itself refer to a cached result.
  // Slots past the count stay zero, so leftover notes there cannot spoil a match.
  std::copy_n(prev.notes.begin(), prev_count, prev_notes.begin());
  // FNV-1a over the key's bytes; every field is a byte, so there is no padding to read.
  uint64_t h = 0xcbf29ce484222325ull;
  const auto mix = [&h](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  };
  mix(reinterpret_cast<const uint8_t*>(&tones), sizeof tones);
  mix(reinterpret_cast<const uint8_t*>(&settings), sizeof settings);
  mix(prev_notes.data(), prev_notes.size());
  mix(&prev_count, 1);
  const size_t set = (h ^ (h >> 32)) % sets_.size();
  for (uint8_t way = 0; way < 2; ++way) {
    const Entry& e = sets_[set][way];
    // The whole key is compared, so two keys with the same hash cannot be given each other's
    // result.
    if (e.used && e.prev_count == prev_count && e.tones == tones && e.settings == settings &&
        e.prev == prev_notes) {
      // A hit marks the other way as the older one, so the next miss in this set replaces the
      // entry used less recently.
      older_[set] = static_cast<uint8_t>(1 - way);
      return e.result;
    }
  }
  Entry& e = sets_[set][older_[set]];
  older_[set] = static_cast<uint8_t>(1 - older_[set]);
  e.result = voice_chord(tones, settings, prev_notes.data(), prev_count);
  e.tones = tones;
  e.settings = settings;
  e.prev = prev_notes;
  e.prev_count = prev_count;
  e.used = true;
  return e.result;
}

uint8_t voicing_notes(const Voicing& v, std::array<uint8_t, 12>& out) {
  uint8_t n = 0;
  // A bass of 0 stands for no bass. It goes in first, so a chord note of the same pitch is left
  // out as a repeat.
  if (v.bass != 0) out[n++] = v.bass;
  for (uint8_t i = 0; i < v.count && n < 12; ++i) {
    bool seen = false;
    for (uint8_t j = 0; j < n; ++j) seen = seen || out[j] == v.notes[i];
    if (!seen) out[n++] = v.notes[i];
  }
  // Only the first n slots are sorted and valid; the rest of the array keeps what the caller had
  // in it.
  std::sort(out.begin(), out.begin() + n);
  return n;
}

}  // namespace vq
