// The chord rows of a set in a key and the performance set-up built from them and the parameters.
#include "engine/fenwyr/performance.h"

#include <algorithm>
#include <cmath>

#include "engine/catalog.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

using Values = ParamBinding;

int rounded(const Values& v, size_t row) { return round_saturate<int>(v[row]); }

// Rounding comes before clamping, so the result is a whole number in lo..hi, both ends included;
// the uint8_t casts at the call sites rely on that.
int rounded_in(const Values& v, size_t row, int lo, int hi) { return std::clamp(rounded(v, row), lo, hi); }

// The finite test is needed because std::clamp hands a NaN back unchanged. An infinity of either
// sign also reads as lo, not as the nearer limit.
double clamped(const Values& v, size_t row, double lo, double hi) {
  return std::isfinite(v[row]) ? std::clamp(v[row], lo, hi) : lo;
}

// The comparison is strict: exactly 0.5 is off, and so is a NaN.
bool above_half(const Values& v, size_t row) { return v[row] > 0.5; }

// The alternative style of a rich chord that sounds like its plain one.
uint8_t alternative_style(uint8_t style) {
  switch (style) {
    case kClose:
      return kOpen;
    case kOpen:
      return kSpread;
    case kShell:
      return kOpen;
    case kQuartal:
      return kQuartal;
    default:
      return kSpread;
  }
}

// One bit per pitch class, so order and repeats drop out: the classes 0, 4, 7 and 7, 0, 4, 0 both
// give bits 0, 4 and 7.
bool same_pitch_classes(const Chord& a, const Chord& b) {
  auto mask = [](const Chord& c) {
    unsigned m = 0;
    for (uint8_t pc : chord_pitch_classes(c)) m |= 1u << pc;
    return m;
  };
  return mask(a) == mask(b);
}

}  // namespace

ParamBinding fenwyr_values(const ParamMap* params) {
  ParamBinding values("fenwyr", kFenwyrRows);
  if (params != nullptr) values.read(*params);
  return values;
}

double fenwyr_param(const ParamMap* params, size_t row) {
  // The catalog lookup runs on the first call only; later calls just index the row, which must be
  // a valid catalog index.
  static const DeviceSpec* const spec = builtin_spec("fenwyr");
  const ParamSpec& p = spec->params[row];
  return params != nullptr ? param_read(*params, p, ParamPolicy::AsGiven) : p.def;
}

ChordRows fenwyr_chords_from_params(const ParamMap* params, const FenwyrState& state) {
  return fenwyr_chords_from_values(fenwyr_values(params), state);
}

ChordRows fenwyr_chords_from_values(const Values& params, const FenwyrState& state) {
  ChordRows out;
  const std::vector<ChordSet>& sets = chord_sets();
  out.set = state.set ? find_chord_set(*state.set) : nullptr;
  // An unset or unknown name falls back to the library's first set, so the style read below has a
  // set to come from. The pointer refers to shared library data and is not owned.
  if (out.set == nullptr) out.set = &sets.front();
  out.key = key_from_values(params, state);

  SetChords chords = set_chords_in_key(*out.set, out.key);
  // Entries past the twelfth are ignored, and an empty or unreadable one keeps the set's chord.
  // Entry 9 replaces colour[2].
  for (size_t i = 0; i < state.custom.size() && i < 12; ++i) {
    if (!state.custom[i]) continue;
    Result<Chord> chord = parse_chord_any(*state.custom[i], out.key);
    if (!chord) continue;
    if (i < 7) {
      // The rich partner is rebuilt from the custom chord, and before the next line moves that
      // chord away.
      chords.rich[i] = enrich_chord(*chord, out.key, 1);
      chords.main[i] = std::move(*chord);
    } else {
      chords.colour[i - 7] = std::move(*chord);
    }
  }

  const VoicingStyle& style = *out.set->style;
  VoicingSettings v;
  v.voices = style.voices;
  v.register_note = style.register_note;
  v.range_lo = style.range_lo;
  v.range_hi = style.range_hi;
  v.bass = style.bass;
  v.voicing = style.voicing;
  v.rootless = style.rootless;

  const auto complexity = static_cast<unsigned>(rounded_in(params, fenwyr_row("complexity"), 0, 4));
  const int voicing = rounded(params, fenwyr_row("voicing"));
  // 1..7 select codes 0..6, so 3 gives code 2; any other value keeps the set's own style and its
  // rootless setting.
  if (voicing >= 1 && voicing <= 7) {
    v.voicing = static_cast<uint8_t>(voicing - 1);
    if (v.voicing != kDrop2 && v.voicing != kShell) v.rootless = 0;
  }
  if (const int voices = rounded(params, fenwyr_row("voices")); voices >= 3)
    v.voices = static_cast<uint8_t>(std::min(voices, 6));
  if (const int bass = rounded(params, fenwyr_row("bass")); bass >= 0)
    v.bass = static_cast<uint8_t>(std::min(bass, 2));
  v.top = static_cast<uint8_t>(rounded_in(params, fenwyr_row("top"), 0, 9));
  // Below 36 the set's register stays. Otherwise the range moves along with it: a style at 60 with
  // range 48..72 and a register of 65 gives 53..77.
  if (const int reg = rounded(params, fenwyr_row("register")); reg >= 36) {
    const int delta = reg - style.register_note;
    v.register_note = static_cast<uint8_t>(std::min(reg, 255));
    v.range_lo = static_cast<uint8_t>(std::clamp(style.range_lo + delta, 24, 96));
    v.range_hi = static_cast<uint8_t>(std::clamp(style.range_hi + delta, 36, 115));
  }
  // Explicit range ends are read after the register shift, so they win over it.
  if (const int lo = rounded(params, fenwyr_row("range_lo")); lo >= 24)
    v.range_lo = static_cast<uint8_t>(std::min(lo, 255));
  if (const int hi = rounded(params, fenwyr_row("range_hi")); hi >= 36)
    v.range_hi = static_cast<uint8_t>(std::min(hi, 255));
  // A range narrower than an octave is widened upwards: 60..65 becomes 60..72. The raised end
  // stops at 127.
  if (v.range_hi < v.range_lo + 12) v.range_hi = static_cast<uint8_t>(std::min(v.range_lo + 12, 127));
  v.register_note = std::clamp(v.register_note, v.range_lo, v.range_hi);
  v.lead = above_half(params, fenwyr_row("lead")) ? 1 : 0;
  out.voicing = v;

  const uint8_t s = v.voicing;
  auto add = [&](Chord chord, const char* label, uint64_t index, uint64_t number, uint8_t style_code) {
    out.rows.push_back({std::move(chord), label, index, number, style_code});
  };
  std::vector<Chord> main(7);
  std::vector<Chord> colour(5);
  // Complexity is applied before the rich rows are compared with these, so the comparison sees the
  // chords as they will be played.
  for (size_t i = 0; i < 7; ++i) main[i] = chord_at_complexity(chords.main[i], out.key, complexity);
  for (size_t i = 0; i < 5; ++i) colour[i] = chord_at_complexity(chords.colour[i], out.key, complexity);
  // Rows are added in slot order: main 0..6, rich 7..13, colour 14..18, rich colour 19..23.
  // fenwyr_key_slot and voice_rows depend on this layout. The main chords are copied in, because
  // the rich rows still compare against them.
  for (size_t i = 0; i < 7; ++i) add(main[i], "main", i, i + 1, s);
  for (size_t i = 0; i < 7; ++i) {
    Chord rich = chord_at_complexity(chords.rich[i], out.key, complexity);
    const uint8_t style_code = same_pitch_classes(rich, main[i]) ? alternative_style(s) : s;
    add(std::move(rich), "rich", 7 + i, i + 1, style_code);
  }
  for (size_t i = 0; i < 5; ++i) add(colour[i], "colour", 14 + i, i + 1, s);
  for (size_t i = 0; i < 5; ++i) {
    Chord rich = chord_at_complexity(enrich_chord(chords.colour[i], out.key, 1), out.key, complexity);
    const uint8_t style_code = same_pitch_classes(rich, colour[i]) ? alternative_style(s) : s;
    add(std::move(rich), "rich colour", 19 + i, i + 1, style_code);
  }
  return out;
}

PerformanceSetup fenwyr_performance_from_params(const ParamMap* params, const FenwyrState& state) {
  return fenwyr_performance_from_values(fenwyr_values(params), state);
}

PerformanceSetup fenwyr_performance_from_values(const Values& params, const FenwyrState& state) {
  PerformanceSetup setup;
  const ChordRows rows = fenwyr_chords_from_values(params, state);
  setup.chord_count = std::min(rows.rows.size(), kChordSlots);
  for (size_t i = 0; i < setup.chord_count; ++i) {
    setup.chords[i] = chord_tones(rows.rows[i].chord);
    setup.chord_styles[i] = rows.rows[i].style;
  }
  const int tonic = rows.key.tonic.pitch_class();
  const Scale& scale = SCALES[rows.key.scale % SCALES.size()];
  // The default mask has all twelve bits set, so it must be cleared before the scale's notes are
  // added.
  setup.scale_mask = 0;
  for (uint8_t i = 0; i < scale.count; ++i) {
    // Bit n stands for pitch class n: with tonic 9, interval 3 gives (3 + 9) % 12 = 0 and sets bit
    // 0.
    setup.scale_mask = static_cast<uint16_t>(setup.scale_mask | (1u << ((scale.intervals[i] + tonic) % 12)));
  }
  setup.tonic = static_cast<uint8_t>(tonic);
  setup.voicing = rows.voicing;

  // At the limit of 104 the highest of the 24 keys is 104 + 23 = 127, the top MIDI note.
  setup.base_note = static_cast<uint8_t>(rounded_in(params, fenwyr_row("base_note"), 0, 104));
  setup.pads = above_half(params, fenwyr_row("layout"));
  setup.outside = static_cast<uint8_t>(rounded_in(params, fenwyr_row("outside"), 0, 2));
  setup.scale_lock_only = above_half(params, fenwyr_row("mode"));
  setup.velocity = static_cast<uint8_t>(rounded_in(params, fenwyr_row("velocity"), 0, 127));
  setup.accent = static_cast<float>(clamped(params, fenwyr_row("accent"), 0.0, 1.0));
  setup.strum_ms = static_cast<float>(clamped(params, fenwyr_row("strum_ms"), 0.0, 250.0));
  setup.strum_dir = static_cast<uint8_t>(rounded_in(params, fenwyr_row("strum_dir"), 0, 2));
  setup.humanize_ms = static_cast<float>(clamped(params, fenwyr_row("humanize_ms"), 0.0, 30.0));
  setup.humanize_vel = static_cast<float>(clamped(params, fenwyr_row("humanize_vel"), 0.0, 1.0));
  setup.latch = above_half(params, fenwyr_row("latch"));
  setup.arp = static_cast<uint8_t>(rounded_in(params, fenwyr_row("arp"), 0, 6));
  setup.arp_rate = clamped(params, fenwyr_row("arp_rate"), 0.0625, 2.0);
  setup.arp_octaves = static_cast<uint8_t>(rounded_in(params, fenwyr_row("arp_octaves"), 1, 4));
  setup.arp_gate = clamped(params, fenwyr_row("arp_gate"), 0.05, 1.0);
  setup.arp_pattern = static_cast<uint64_t>(rounded_in(params, fenwyr_row("arp_pattern"), 0, 19));
  return setup;
}

std::vector<Voicing> voice_rows(const ChordRows& rows) {
  std::vector<Voicing> out;
  out.reserve(rows.rows.size());
  Voicing prev;
  for (const ChordRow& row : rows.rows) {
    VoicingSettings s = rows.voicing;
    s.voicing = row.style;
    out.push_back(voice_chord(chord_tones(row.chord), s, prev.notes.data(), prev.count));
    // Only main rows become the reference, so rows 7..23 are all voiced against the seventh main
    // chord; the first row starts from an empty voicing.
    if (row.index < 7) prev = out.back();
  }
  return out;
}

int fenwyr_key_slot(int d) {
  constexpr int kWhite[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
  constexpr int kBlack[12] = {-1, 0, -1, 1, -1, -1, 2, -1, 3, -1, 4, -1};
  const int p = d % 12;
  // -1 marks a key of the other colour. d = 14 gives p = 2, white key 1, slot 8; d = 13 gives p =
  // 1, black key 0, slot 19.
  return kWhite[p] >= 0 ? (d < 12 ? 0 : 7) + kWhite[p] : (d < 12 ? 14 : 19) + kBlack[p];
}

uint8_t fenwyr_trigger_key(size_t slot, bool pads, int base) {
  constexpr int kWhite[7] = {0, 2, 4, 5, 7, 9, 11};
  constexpr int kBlack[5] = {1, 3, 6, 8, 10};
  const int s = static_cast<int>(std::min<size_t>(slot, 255));
  int note = 0;
  if (pads) {
    // Main chords take notes 36..42, colour chords 43..47 (slot 14 is 29 + 14 = 43), and slots
    // 7..10 take 48..51.
    note = s < 7 ? 36 + s : s >= 14 && s <= 18 ? 29 + s : 41 + std::min(s, 10);
  } else if (s < 7) {
    note = base + kWhite[s];
  } else if (s < 14) {
    // The reverse of fenwyr_key_slot: slot 8 gives base + 12 + 2, the key 14 semitones up.
    note = base + 12 + kWhite[s - 7];
  } else if (s < 19) {
    note = base + kBlack[s - 14];
  } else {
    note = base + 12 + kBlack[std::min(s - 19, 4)];
  }
  return static_cast<uint8_t>(std::min(note, 255));
}

}  // namespace vq
