// Region mapping, zones and articulations of the SFZ import.
//
// [SECTION] opcodes and key cells   [SECTION] numbers and notes   [SECTION] one region   [SECTION] zones
// [SECTION] mapping stages   [SECTION] the whole mapping
#include "engine/halvin/sfz/sfz_map.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/dsp/common/levels.h"
#include "engine/halvin/instrument_library.h"
#include "engine/util/paths.h"
#include "engine/util/text.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

// [SECTION] opcodes and key cells

constexpr const char* kFamilies[] = {"sample",
                                     "lokey",
                                     "hikey",
                                     "key",
                                     "pitch_keycenter",
                                     "lovel",
                                     "hivel",
                                     "seq_position",
                                     "lorand",
                                     "seq_length",
                                     "hirand",
                                     "trigger",
                                     "sw_last",
                                     "sw_lokey",
                                     "sw_hikey",
                                     "global_label",
                                     "sw_label",
                                     "group_label",
                                     "master_label",
                                     "region_label",
                                     "sw_default",
                                     "tune",
                                     "transpose",
                                     "pitch_keytrack",
                                     "volume",
                                     "global_volume",
                                     "master_volume",
                                     "group_volume",
                                     "amplitude",
                                     "global_amplitude",
                                     "master_amplitude",
                                     "group_amplitude",
                                     "loop_mode",
                                     "loop_start",
                                     "loop_end",
                                     "ampeg_release",
                                     "offset",
                                     "end",
                                     "loccN",
                                     "hiccN"};

// The comparison is exact, so the caller has to pass the family form of an opcode, as map_region
// does with opcode_family; a raw name such as "locc12" would not match the table's "loccN".
bool understood(const std::string& family) {
  return std::any_of(std::begin(kFamilies), std::end(kFamilies), [&](const char* f) { return family == f; });
}

// A key seen for the first time starts from zero, because operator[] value-initialises the count,
// so the first bump leaves 1.
void bump(std::map<std::string, uint64_t>& m, const std::string& key) { ++m[key]; }

// "set_cc12" / "locc+3": the number after the prefix when it is below 128.
std::optional<size_t> cc_number(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  std::string_view rest = name.substr(prefix.size());
  if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  size_t n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(c - '0');
    // Checked inside the loop so that a long run of digits stops early instead of overflowing n.
    // The callers index cc_defaults with the result, so 127 is the largest number that may leave
    // here: "set_cc127" gives 127, "set_cc128" gives nothing.
    if (n >= 128) return std::nullopt;
  }
  return n;
}

// Null when the region has no such opcode; callers use that to tell an absent opcode from one
// whose value is unreadable.
const std::string* opcode(const SfzRegion& r, const char* name) { return r.opcodes.find(name); }

// An absent opcode and an unreadable value both come back empty, so a value_or at the call gives
// them the same fallback. Where the difference matters, the caller tests opcode() first.
std::optional<double> number_of(const SfzRegion& r, const char* name) {
  const std::string* v = opcode(r, name);
  return v ? sfz_number(*v) : std::nullopt;
}

// In 64 bits: a note near the 32-bit limit plus the offset must not wrap onto the keyboard.
std::optional<int64_t> note_of(const SfzRegion& r, const char* name) {
  const std::string* v = opcode(r, name);
  if (!v) return std::nullopt;
  auto n = sfz_note_value(*v);
  if (!n) return std::nullopt;
  return int64_t{*n} + r.note_offset;
}

// Held to the format's own range: a finite but huge value would overflow the sums and the 32-bit
// floats the instrument stores, which have no readable form.
double bounded(const SfzRegion& r, const char* name, double fallback, double lo, double hi) {
  // The clamp is well defined for whatever the file holds, because sfz_number lets neither NaN nor
  // an infinity through.
  return std::clamp(number_of(r, name).value_or(fallback), lo, hi);
}

uint64_t frame_of(double v) {
  // Written as a negated comparison so that NaN also lands on 0, along with zero and negative
  // values.
  if (!(v > 0.0)) return 0;
  // As a double this literal is 2 to the 64th, the first value a uint64_t cannot hold. Converting
  // it or anything larger would be undefined, so such values saturate.
  if (v >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
double round_half_away(double v) { return std::round(v); }

// The region's pitch at key o in cents, as it stands.
double pitch_cents(int o, const MappedRegion& r) {
  // With a keytrack of 100 the key cancels out and the result is root * 100 - tune: for root 60,
  // tune 0 and o = 62 it is 6200 - 200 = 6000, the same as at o = 60. With any other keytrack the
  // result changes from key to key, which is why cell_for marks such cells as pinned.
  return o * 100.0 - ((o - r.root) * r.keytrack + r.tune_cents);
}

// Whether a sample's tuning (in tenths of a cent) has a readable form as a 32-bit float; NaN has none.
bool storable_cents(double cents) { return std::fabs(cents * 10.0) <= std::numeric_limits<float>::max(); }

// A pitch that cannot be stored plays the sample as recorded at o rather than cast a NaN to a key.
double sounding_cents(int o, const MappedRegion& r) {
  const double cents = pitch_cents(o, r);
  return storable_cents(cents) ? cents : o * 100.0;
}

// Nearest key, with the clamp done in floating point before the cast so that a far-off pitch
// cannot overflow an int. 6049 cents gives key 60, 6050 gives 61, and a negative pitch gives 0.
int key_of_cents(double cents) {
  return static_cast<int>(std::clamp(round_half_away(cents / 100.0), 0.0, 127.0));
}

// Every number the region hands to its samples has a readable form (the manifest writes others as null).
bool storable(const MappedRegion& m) {
  if (!std::isfinite(m.gain_db)) return false;
  // Linear in the key, so its extremes lie at the ends of the range.
  return storable_cents(pitch_cents(m.lokey, m)) && storable_cents(pitch_cents(m.hikey, m));
}

// What sounds on one key: runs of velocities, each with the regions that answer there. The regions
// are borrowed pointers into the mapped vector, which must outlive the cell and keep its elements
// in place. Layers compare by those pointers, so two keys match when the same regions play at the
// same velocities, not when different regions merely hold equal values.
struct Cell {
  struct L {
    uint8_t lo, hi;
    std::vector<const MappedRegion*> list;
    bool operator==(const L& o) const { return lo == o.lo && hi == o.hi && list == o.list; }
  };
  std::vector<L> layers;
  // Set when a region on this key has a keytrack other than 100. Its pitch then depends on the
  // key, so build_zones gives the key a zone of its own instead of merging it with its neighbours.
  bool pinned = false;
};

// Walks the velocities of key k, starts a new layer wherever the set of answering regions changes,
// then closes the gaps. Regions A at 1-80 and B at 60-127 give three layers: 1-59 with A, 60-80
// with both, 81-127 with B. Empty when no region covers the key.
std::optional<Cell> cell_for(const std::vector<const MappedRegion*>& regions, int k) {
  std::vector<const MappedRegion*> at_key;
  for (const MappedRegion* r : regions) {
    if (r->lokey <= k && k <= r->hikey) at_key.push_back(r);
  }
  if (at_key.empty()) return std::nullopt;
  Cell cell;
  // Starts at 1 because a MIDI note-on with velocity 0 means note-off; map_region holds lovel and
  // hivel to the same 1 to 127.
  for (int v = 1; v <= 127; ++v) {
    std::vector<const MappedRegion*> list;
    for (const MappedRegion* r : at_key) {
      if (r->lovel <= v && v <= r->hivel) list.push_back(r);
    }
    // This order becomes the round-robin order of the layer. The sort is stable, so regions with
    // equal seq_position and lorand keep their order in the file, and neighbouring velocities with
    // the same regions yield identical lists that can merge below.
    std::stable_sort(list.begin(), list.end(), [](const MappedRegion* a, const MappedRegion* b) {
      return std::pair(a->seq_position, a->lorand_milli) < std::pair(b->seq_position, b->lorand_milli);
    });
    if (!cell.layers.empty() && cell.layers.back().list == list) {
      cell.layers.back().hi = static_cast<uint8_t>(v);
    } else {
      cell.layers.push_back({static_cast<uint8_t>(v), static_cast<uint8_t>(v), std::move(list)});
    }
  }
  // Velocities that no region answers are given to a neighbour, so the key sounds at each
  // velocity. A gap goes to the layer below it, and a gap at the bottom to the first layer above:
  // regions at 20-60 and 80-127 become layers 1-79 and 80-127.
  std::vector<Cell::L> kept;
  std::optional<uint8_t> pending_lo;
  for (Cell::L& l : cell.layers) {
    if (l.list.empty()) {
      if (kept.empty()) {
        if (!pending_lo) pending_lo = l.lo;
      } else {
        kept.back().hi = l.hi;
      }
      continue;
    }
    if (kept.empty() && pending_lo) l.lo = *pending_lo;
    kept.push_back(std::move(l));
  }
  if (kept.empty()) return std::nullopt;
  cell.layers = std::move(kept);
  for (const auto& l : cell.layers) {
    for (const MappedRegion* r : l.list) {
      // A small tolerance instead of equality, so that a keytrack that differs from 100 by
      // rounding noise does not split a zone into single keys.
      if (std::fabs(r->keytrack - 100.0) > 0.000001) cell.pinned = true;
    }
  }
  return cell;
}

}  // namespace

// [SECTION] numbers and notes

std::optional<double> sfz_number(std::string_view text) {
  // Checks the whole shape of the text first and converts afterwards, so a number followed by
  // other characters is refused rather than read in part.
  std::string_view t = trim_white_space(text);
  // std::from_chars accepts a minus sign but no leading plus, so the plus has to go before the
  // conversion.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  // Only sign, digits, one fraction and one exponent: no "inf", "nan" or hexadecimal.
  size_t i = t[0] == '-' ? 1 : 0;
  // Counts digits on both sides of the point together: "5." and ".5" pass, while "." and "-" have
  // none and are refused.
  size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const size_t e = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
    if (i == e) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  double v = 0.0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // A well-formed number can still fail here: "1e999" is out of a double's range and gives nothing
  // rather than an infinity.
  if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Reads a plain integer first and a note name second, so "60" and "c4" both give 60. The result is
// not held to the keyboard; callers trim or clamp it to 0 to 127 themselves.
std::optional<int32_t> sfz_note_value(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  if (t.empty()) return std::nullopt;
  const auto int_of = [](std::string_view s) -> std::optional<int32_t> {
    if (s.empty()) return std::nullopt;
    size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (i >= s.size()) return std::nullopt;
    int64_t v = 0;
    for (size_t k = i; k < s.size(); ++k) {
      if (s[k] < '0' || s[k] > '9') return std::nullopt;
      v = v * 10 + (s[k] - '0');
      // Stops before the 64-bit sum can overflow. 2147483648 itself is let through here because
      // with a minus sign it is the lowest int32_t; the check after the sign is applied refuses
      // the positive one.
      if (v > 2147483648LL) return std::nullopt;
    }
    if (s[0] == '-') v = -v;
    if (v > 2147483647LL || v < -2147483648LL) return std::nullopt;
    return static_cast<int32_t>(v);
  };
  if (auto n = int_of(t)) return n;
  // The note numbers of octave 0, where c is 12, so that c4 is 12 + 4 * 12 = 60 and c-1 is 0. The
  // letters a and b lie above c to g because an octave starts at c.
  static const int kLetters[] = {21, 23, 12, 14, 16, 17, 19};  // a..g
  char c = t[0];
  if (c >= 'A' && c <= 'G') c = static_cast<char>(c - 'A' + 'a');
  if (c < 'a' || c > 'g') return std::nullopt;
  int64_t note = kLetters[c - 'a'];
  std::string_view rest = t.substr(1);
  // The letter has already been taken off, so a "b" at this point is a flat: "b3" is 23 + 36 = 59,
  // while "bb3" is 22 + 36 = 58. The Unicode sharp and flat signs take three bytes each in UTF-8,
  // hence the longer prefix removed for them.
  if (rest.starts_with("#")) {
    note += 1;
    rest.remove_prefix(1);
  } else if (rest.starts_with("\xE2\x99\xAF")) {  // sharp sign
    note += 1;
    rest.remove_prefix(3);
  } else if (rest.starts_with("b")) {
    note -= 1;
    rest.remove_prefix(1);
  } else if (rest.starts_with("\xE2\x99\xAD")) {  // flat sign
    note -= 1;
    rest.remove_prefix(3);
  }
  auto octave = int_of(trim_white_space(rest));
  // A name without an octave, such as "c" or "f#", is no note value.
  if (!octave) return std::nullopt;
  // The octave can be any 32-bit integer, so the product is formed in 64 bits and checked before
  // it is narrowed.
  const int64_t v = note + 12LL * *octave;
  if (v > 2147483647LL || v < -2147483648LL) return std::nullopt;
  return static_cast<int32_t>(v);
}

// [SECTION] one region

void read_control(const SfzDocument& doc, SfzMapState& state, SfzImportReport& report) {
  // Has to run before the first map_region call, which compares each locc and hicc with the
  // controller defaults stored here. A set_cc with an unreadable value counts as 0. Control
  // opcodes outside the four families below are listed for the report once per family, in the
  // order they first appear.
  for (const auto& [name, value] : doc.control) {
    if (auto n = cc_number(name, "set_cc")) state.cc_defaults[*n] = sfz_number(value).value_or(0.0);
    const std::string family = opcode_family(name);
    if (family == "set_ccN" || family == "note_offset" || family == "default_path" ||
        family == "octave_offset")
      continue;
    if (std::find(report.ignored_control.begin(), report.ignored_control.end(), family) ==
        report.ignored_control.end())
      report.ignored_control.push_back(family);
  }
}

// Turns one region's opcodes into numbers ready for the zones, or gives nothing after counting
// exactly one reason in report.skipped. The checks run in order and the first failure decides the
// reason, so moving one changes what the report says. Apart from the result, it updates the shared
// state: missing files, the cache of WAV headers and the default keyswitch.
std::optional<MappedRegion> map_region(const SfzRegion& r, const fs::path& folder, SfzMapState& state,
                                       SfzImportReport& report) {
  const std::string* sample = opcode(r, "sample");
  const std::string sample_value = sample ? std::string(trim_white_space(*sample)) : std::string();
  if (sample_value.empty()) {
    bump(report.skipped, "no sample");
    return std::nullopt;
  }
  // Counted after the check for a sample, so regions without one add nothing to the opcode
  // statistics; regions skipped further down have already been counted.
  r.opcodes.for_each([&](const std::string& name, const std::string&) {
    const std::string family = opcode_family(name);
    bump(understood(family) ? report.used : report.ignored, family);
  });
  if (sample_value[0] == '*') {
    bump(report.skipped, "built-in generator sample (*sine, *noise ...)");
    return std::nullopt;
  }
  // The import has one fixed controller position, the default, so a region is kept only if each
  // controller's default lies within its locc to hicc range. With set_cc1=64, a region with
  // locc1=65 is dropped and one with locc1=64 stays. An unreadable bound counts as the widest one,
  // 0 or 127.
  bool off_default = false;
  r.opcodes.for_each([&](const std::string& name, const std::string& value) {
    if (auto n = cc_number(name, "locc"))
      off_default = off_default || sfz_number(value).value_or(0.0) > state.cc_defaults[*n];
    else if (auto m = cc_number(name, "hicc"))
      off_default = off_default || sfz_number(value).value_or(127.0) < state.cc_defaults[*m];
  });
  if (off_default) {
    bump(report.skipped, "needs a controller away from its default (locc/hicc)");
    return std::nullopt;
  }
  std::string value = sample_value;
  // SFZ files often carry Windows separators. The region's own value is converted here, and
  // path_prefix is put in front as it stands.
  std::replace(value.begin(), value.end(), '\\', '/');
  const std::string path_text = r.path_prefix + value;
  auto resolved = resolve_sample_path(folder, path_text);
  std::error_code ec;
  // The error_code overload reports a failed file query as false instead of throwing, so an
  // unreadable path is counted as a missing sample and the import goes on.
  if (!resolved || !fs::is_regular_file(*resolved, ec)) {  // a folder is no sample either
    state.missing.insert(path_text);
    bump(report.skipped, "sample file not found");
    return std::nullopt;
  }
  // Many regions can cut their notes from the same file, so its header is read once and kept under
  // the resolved path.
  auto cached = state.smpl_cache.find(*resolved);
  if (cached == state.smpl_cache.end())
    cached = state.smpl_cache.emplace(*resolved, read_wav_smpl(*resolved)).first;
  const WavSmplInfo& info = cached->second;

  MappedRegion m;
  // The bytes the system gave: a library under a folder of another encoding is still copied from its
  // real files, and kept in place only when the path is text (the import job checks).
  m.path = resolved->string();
  int64_t lokey = note_of(r, "lokey").value_or(0);
  int64_t hikey = note_of(r, "hikey").value_or(127);
  double root = 60.0 + r.note_offset;
  if (const std::string* kc = opcode(r, "pitch_keycenter")) {
    if (ascii_lower(trim_white_space(*kc)) == "sample") {
      root = info.root ? *info.root : 60.0;
    } else if (auto n = note_of(r, "pitch_keycenter")) {
      root = static_cast<double>(*n);
    } else {
      root = 60.0;
    }
  }
  // key replaces both ends of the range, even when lokey or hikey is given too. It also sets the
  // root, unless pitch_keycenter is present, which then keeps the last word.
  if (auto k = note_of(r, "key")) {
    lokey = hikey = *k;
    if (!opcode(r, "pitch_keycenter")) root = static_cast<double>(*k);
  }
  // A range is dropped only when it lies wholly off the keyboard or runs backwards; one that
  // overlaps the keyboard is trimmed below, so 120 to 140 becomes 120 to 127. The test comes
  // before the narrowing to uint8_t, which would otherwise wrap.
  if (lokey > 127 || hikey < 0 || hikey < lokey) {
    bump(report.skipped, "empty key range");
    return std::nullopt;
  }
  m.lokey = static_cast<uint8_t>(std::max<int64_t>(lokey, 0));
  m.hikey = static_cast<uint8_t>(std::min<int64_t>(hikey, 127));
  m.root = root;
  // Clamped before the floor and the cast, so the result fits 1 to 127: lovel=0 becomes 1, and
  // 64.5 becomes 64.
  const double lovel = std::floor(std::clamp(number_of(r, "lovel").value_or(1.0), 1.0, 127.0));
  const double hivel = std::floor(std::clamp(number_of(r, "hivel").value_or(127.0), 1.0, 127.0));
  if (hivel < lovel) {
    bump(report.skipped, "empty velocity range");
    return std::nullopt;
  }
  m.lovel = static_cast<uint8_t>(lovel);
  m.hivel = static_cast<uint8_t>(hivel);
  // The code stored here is used by group_articulations as an index into three lists: 1 is release
  // and 2 is legato, while attack regions are those with 0.
  if (const std::string* t = opcode(r, "trigger")) {
    const std::string w = ascii_lower(trim_white_space(*t));
    if (w == "release" || w == "release_key")
      m.trigger = 1;
    else if (w == "legato")
      m.trigger = 2;
    else if (w == "first")
      bump(report.ignored, "trigger=first (played as attack)");
  }
  if (const std::string* sp = opcode(r, "seq_position")) {
    const auto v = sfz_number(*sp);
    // The fraction is cut off and the value clamped while it is still a double, since casting one
    // outside the 32-bit range would be undefined. An unreadable position counts as 0.
    m.seq_position = v ? static_cast<int32_t>(std::clamp(std::trunc(*v), -2147483648.0, 2147483647.0)) : 0;
  }
  if (auto lr = number_of(r, "lorand")) {
    // Kept as whole thousandths, 0.333 as 333, so the sort in cell_for and the test for equal
    // regions in build_zones compare integers instead of floating-point fractions.
    m.lorand_milli =
        static_cast<int32_t>(std::clamp(round_half_away(*lr * 1000.0), -2147483648.0, 2147483647.0));
  }
  // Works in decibels throughout: the volumes add up directly, and each amplitude is a percentage
  // turned into a ratio and then into decibels, so 50 % adds about -6 dB.
  double gain = 0.0;
  for (const char* k : {"volume", "global_volume", "master_volume", "group_volume"})
    gain += bounded(r, k, 0.0, -144.0, 48.0);
  for (const char* k : {"amplitude", "global_amplitude", "master_amplitude", "group_amplitude"}) {
    // The presence test matters: an absent amplitude has to add nothing, but would be read as 0 %
    // through value_or.
    if (opcode(r, k)) gain += gain_to_db_log10(number_of(r, k).value_or(0.0) / 100.0, 0.0001);
  }
  // No louder than the four volumes at the format's most (+6 dB each): an amplitude of 1e10 % played a
  // full-scale square, and one of 1e300 % a gain past a float's range, silence.
  m.gain_db = static_cast<float>(std::clamp(gain, -144.0, 24.0));

  // A loop stored in the WAV file is used unless loop_mode says otherwise. A given loop_mode
  // decides alone: loop_continuous and loop_sustain ask for a loop even when the file has none,
  // and other words turn it off.
  bool want_loop = info.loop.has_value();
  if (const std::string* lm = opcode(r, "loop_mode")) {
    const std::string w = ascii_lower(trim_white_space(*lm));
    if (w == "one_shot") {
      m.one_shot = true;
      want_loop = false;
    } else {
      want_loop = w == "loop_continuous" || w == "loop_sustain";
    }
  }
  if (want_loop) {
    const auto ls = number_of(r, "loop_start");
    const auto le = number_of(r, "loop_end");
    if (ls && le && *le > *ls) {
      // loop_end names the last frame played, while the stored pair ends one past it:
      // loop_start=100 with loop_end=199 becomes 100 to 200.
      m.loop = std::make_pair(frame_of(*ls), frame_of(*le + 1.0));
    } else if (info.loop) {
      // Each end that the region leaves out comes from the WAV file, whose end is already one past
      // the last frame and gets no extra 1. If the combined pair is still empty or reversed, the
      // region is left without a loop.
      const uint64_t start = ls ? frame_of(*ls) : info.loop->first;
      const uint64_t end = le ? frame_of(*le + 1.0) : info.loop->second;
      if (start < end) m.loop = std::make_pair(start, end);
    } else {
      bump(report.ignored, "loop_mode without loop points");
    }
  }
  // The first label that is not blank wins in this order, so sw_label goes before the group,
  // master and region labels. plan_articulations uses it to name a keyswitch.
  for (const char* k : {"sw_label", "group_label", "master_label", "region_label"}) {
    if (const std::string* l = opcode(r, k); l && !trim_white_space(*l).empty()) {
      m.label = std::string(trim_white_space(*l));
      break;
    }
  }
  if (const std::string* d = opcode(r, "sw_default")) {
    // One value serves the whole file: each region that gets this far with a readable sw_default
    // overwrites the one before, so the last in file order stands.
    if (auto n = sfz_note_value(*d)) state.default_keyswitch = static_cast<uint8_t>(std::clamp(*n, 0, 127));
  }
  // Both are joined into cents: transpose=-12 with tune=5 gives -1195.
  m.tune_cents =
      bounded(r, "transpose", 0.0, -127.0, 127.0) * 100.0 + bounded(r, "tune", 0.0, -9600.0, 9600.0);
  m.keytrack = bounded(r, "pitch_keytrack", 100.0, -1200.0, 1200.0);
  if (const std::string* s = opcode(r, "sw_last")) {
    if (auto n = sfz_note_value(*s)) m.sw_last = static_cast<uint8_t>(std::clamp(*n, 0, 127));
  }
  if (auto o = number_of(r, "offset"); o && *o > 0.0) m.offset = frame_of(*o);
  // Saturating: an end past any sample's length plays the whole sample, where a wrap to 0 played none.
  if (auto e = number_of(r, "end"); e && *e > 0.0) {
    const uint64_t last = frame_of(*e);
    // end names the last frame played, and the stored value is one past it: end=999 gives 1000.
    m.end = last == std::numeric_limits<uint64_t>::max() ? last : last + 1;
  }
  if (auto a = number_of(r, "ampeg_release")) {
    constexpr double kMax = std::numeric_limits<float>::max();
    m.ampeg_release = static_cast<float>(std::clamp(*a, -kMax, kMax));
  }
  // Has to come after root, tune, keytrack and key range are set, because the pitch at both ends
  // of the range is worked out from them.
  if (!storable(m)) {
    bump(report.skipped, "a tuning or gain too large to store");
    return std::nullopt;
  }
  // Counted as imported for now; report_grouping takes back those that the sample budget keeps out
  // of the zones.
  ++report.imported_regions;
  return m;
}

// [SECTION] zones

std::vector<Zone> build_zones(const std::vector<const MappedRegion*>& regions,
                              std::map<std::string, uint64_t>& notes, SfzMapState& state,
                              std::set<const MappedRegion*>& used, std::set<const MappedRegion*>& capped) {
  // Works in two passes: each key gets its cell of velocity layers, then a sweep from low to high
  // joins neighbouring keys with equal cells into one zone. The sample budget in state is shared
  // by all the calls of one import. Each region reached ends up in used, in capped, or in both
  // when some of its zones fit and others did not.
  std::array<std::optional<Cell>, 128> cells;
  for (int k = 0; k < 128; ++k) cells[static_cast<size_t>(k)] = cell_for(regions, k);
  std::vector<Zone> zones;
  uint64_t stacked = 0;
  uint64_t out_of_tune = 0;
  int k = 0;
  while (k < 128) {
    if (!cells[static_cast<size_t>(k)]) {
      ++k;
      continue;
    }
    const Cell& cell = *cells[static_cast<size_t>(k)];
    int last = k;
    // A pinned cell keeps last equal to k, so its zone covers a single key. The others grow to the
    // right while the next key exists, is not pinned and has the same regions at the same
    // velocities.
    if (!cell.pinned) {
      while (last + 1 < 128 && cells[static_cast<size_t>(last + 1)] &&
             !cells[static_cast<size_t>(last + 1)]->pinned &&
             cells[static_cast<size_t>(last + 1)]->layers == cell.layers)
        ++last;
    }
    // Pitches are worked out at the zone's first key. For a merged zone any of its keys would do,
    // since a keytrack of 100 cancels the key; for a pinned zone it is the one key there is.
    const int o = k;
    std::map<int, uint64_t> votes;
    uint64_t samples = 0;
    for (const auto& l : cell.layers) {
      samples += l.list.size();
      for (const MappedRegion* r : l.list) ++votes[key_of_cents(sounding_cents(o, *r))];
    }
    // A zone is taken whole or not at all. One that does not fit leaves the budget untouched, so a
    // smaller zone further up may still get in.
    if (samples > state.samples_left) {
      for (const auto& l : cell.layers) capped.insert(l.list.begin(), l.list.end());
      k = last + 1;
      continue;
    }
    state.samples_left -= samples;
    int root = 0;
    uint64_t best = 0;
    // The zone's root is the key nearest the pitch of most of its samples. The map runs in
    // ascending order and the comparison is strict, so on a tie the lowest key wins: two votes
    // each for 60 and 61 give 60.
    for (const auto& [w, n] : votes) {
      if (n > best) {
        best = n;
        root = w;
      }
    }
    // The root has to lie inside the zone, even when the samples were recorded elsewhere: a zone
    // over keys 61 to 63 whose samples sit at 60 gets root 61, and each of those samples then
    // carries its own root of 60.
    root = std::clamp(root, k, last);
    Zone z;
    z.root = static_cast<uint8_t>(root);
    z.keys = std::array<uint8_t, 2>{static_cast<uint8_t>(k), static_cast<uint8_t>(last)};
    uint64_t extra = 0;
    for (const auto& l : cell.layers) {
      Layer layer;
      layer.vel = {l.lo, l.hi};
      std::set<std::pair<int32_t, int32_t>> distinct;
      for (const MappedRegion* r : l.list) {
        used.insert(r);
        // Regions with the same seq_position and lorand would sound together in the SFZ. The set
        // keeps one entry per pair, so list size minus set size counts the surplus: four regions
        // with three distinct pairs add 1.
        distinct.emplace(r->seq_position, r->lorand_milli);
        const double cents = sounding_cents(o, *r);
        const int w = key_of_cents(cents);
        Sample s;
        s.files["main"] = r->path;
        if (r->loop) s.loop_frames = std::array<uint64_t, 2>{r->loop->first, r->loop->second};
        s.offset = r->offset;
        s.end = r->end;
        // Gain and tuning are rounded to one decimal, so -6.0206 dB is stored as -6.0.
        s.gain_db = static_cast<float>(round_half_away(r->gain_db * 10.0) / 10.0);
        // The sample's distance from its nearest key w: root 60 with tune=30 gives 5970 cents, so
        // w is 60 and the stored tuning is -30.
        s.tune_cents = static_cast<float>(round_half_away((cents - 100.0 * w) * 10.0) / 10.0);
        // A root outside the keyboard: the instrument holds at most 100 cents off one, so the keys play
        // out of tune (a low region transposed up, an inverted keytrack far from its centre).
        if (std::fabs(s.tune_cents) > 100.0f) ++out_of_tune;
        if (w != root) s.root = static_cast<uint8_t>(w);
        layer.rr.push_back(std::move(s));
      }
      extra += l.list.size() - distinct.size();
      z.layers.push_back(std::move(layer));
    }
    // The surplus was counted for one key but applies to each key of the zone: 1 over a zone of 12
    // keys adds 12.
    stacked += extra * static_cast<uint64_t>(last - k + 1);
    zones.push_back(std::move(z));
    k = last + 1;
  }
  // Added to the map only when there is something to tell, since report_grouping turns each entry
  // into a note. The sum runs on across the articulations.
  if (stacked != 0) notes["stacked"] += stacked;
  if (out_of_tune != 0)
    notes
        ["samples are tuned further from a key than an instrument holds (100 cents); they play out of "
         "tune"] += out_of_tune;
  return zones;
}

namespace {

// [SECTION] mapping stages

// Every region checked and converted; the first twenty missing files are listed by name.
std::vector<MappedRegion> map_every_region(const SfzDocument& doc, SfzMapState& state, SfzImportReport& rep) {
  // The controller defaults come first, because map_region tests each region against them.
  read_control(doc, state, rep);
  std::vector<MappedRegion> mapped;
  for (const SfzRegion& r : doc.regions) {
    if (auto m = map_region(r, doc.folder, state, rep)) mapped.push_back(std::move(*m));
  }
  size_t i = 0;
  for (const std::string& p : state.missing) {
    if (i++ >= 20) break;
    rep.missing_files.push_back(p);
  }
  return mapped;
}

// One articulation to build: a keyswitch's, or the one default when the SFZ has none.
struct Plan {
  std::string id, name;
  std::optional<uint8_t> keyswitch;
};

// The keyswitches in key order, the SFZ's default first, each named by its regions' label or its note.
std::vector<Plan> plan_articulations(const std::vector<MappedRegion>& mapped, const SfzMapState& state,
                                     SfzImportReport& rep) {
  std::vector<uint8_t> ks;
  for (const MappedRegion& m : mapped) {
    if (m.sw_last && std::find(ks.begin(), ks.end(), *m.sw_last) == ks.end()) ks.push_back(*m.sw_last);
  }
  std::sort(ks.begin(), ks.end());
  std::vector<uint8_t> order = ks;
  if (state.default_keyswitch) {
    // Moves the default to the front and leaves the rest in key order: 24, 25, 26 with default 25
    // becomes 25, 24, 26. A default that no mapped region uses changes nothing.
    auto it = std::find(order.begin(), order.end(), *state.default_keyswitch);
    if (it != order.end()) std::rotate(order.begin(), it, it + 1);
  }
  std::vector<Plan> plans;
  for (uint8_t k : order) {
    std::string label;
    // The first labelled region in file order names the keyswitch, so later labels for the same
    // key are not used.
    for (const MappedRegion& m : mapped) {
      if (m.sw_last == k && !m.label.empty()) {
        label = m.label;
        break;
      }
    }
    Plan p;
    p.name = label.empty() ? "Keyswitch " + note_name(k) : label;
    p.id = folder_slug(p.name);
    // A label can hold nothing that survives in a slug; the key number then makes the id.
    if (p.id.empty()) p.id = "ks-" + std::to_string(k);
    // Two keyswitches may share a label, but ids must differ, because the companions find their
    // main articulation by id. The key number is appended until the id is free.
    while (std::any_of(plans.begin(), plans.end(), [&](const Plan& q) { return q.id == p.id; }))
      p.id += "-" + std::to_string(k);
    p.keyswitch = k;
    plans.push_back(std::move(p));
  }
  if (!ks.empty()) {
    std::string names;
    for (size_t i = 0; i < ks.size(); ++i) names += (i ? ", " : "") + note_name(ks[i]);
    rep.notes.push_back(std::to_string(ks.size()) + " keyswitches (" + names +
                        "); regions without sw_last play in every articulation");
  } else {
    // No region has a sw_last in this case, so this one plan, without a keyswitch, takes them all.
    plans.push_back({"default", "Default", std::nullopt});
  }
  return plans;
}

// Each plan's attack articulation and its release and legato companions, with their zones; the counted
// notes, the regions that landed in a zone and those the sample budget kept out.
struct Grouped {
  std::vector<Articulation> mains, companions;
  std::map<std::string, uint64_t> counter;
  std::set<const MappedRegion*> used, capped;
};

// Builds the plans in the order given, and they share one sample budget. The default keyswitch
// stands first and therefore draws on it first; when the budget runs short, later articulations
// and companions lose zones.
Grouped group_articulations(const std::vector<Plan>& plans, const std::vector<MappedRegion>& mapped,
                            SfzMapState& state) {
  Grouped g;
  for (const Plan& plan : plans) {
    std::vector<const MappedRegion*> trig[3];
    size_t one_shots = 0;
    for (const MappedRegion& m : mapped) {
      // A region without sw_last belongs to each plan, so its samples are built, and charged to
      // the budget, once per articulation it lands in.
      if (m.sw_last && m.sw_last != plan.keyswitch) continue;
      trig[m.trigger].push_back(&m);
      if (m.trigger == 0 && m.one_shot) ++one_shots;
    }
    const std::vector<const MappedRegion*>& attack = trig[0];
    const size_t n = attack.size();
    // Needs a strict majority: of four attack regions, three one-shots make it "oneshot" with one
    // mismatch, while two leave it "sustain" with two. Without attack regions it is "sustain" with
    // none.
    const std::string kind = 2 * one_shots > n ? "oneshot" : "sustain";
    const size_t mismatches = kind == "oneshot" ? n - one_shots : one_shots;
    if (mismatches > 0)
      g.counter[plan.id + ": regions whose loop_mode differs from the articulation (" + kind + ")"] +=
          mismatches;
    Articulation main;
    main.id = plan.id;
    main.name = plan.name;
    main.kind = kind;
    main.keyswitch = plan.keyswitch;
    main.zones = build_zones(attack, g.counter, state, g.used, g.capped);
    g.mains.push_back(std::move(main));
    const char* words[3] = {"", "release", "legato"};
    for (int t = 1; t <= 2; ++t) {
      if (trig[t].empty()) continue;
      Articulation c;
      c.id = plan.id + "-" + words[t];
      c.name = plan.name + " " + words[t];
      c.kind = words[t];
      // keep_sounding and the report link the companion to its main articulation through this id.
      c.for_id = plan.id;
      c.zones = build_zones(trig[t], g.counter, state, g.used, g.capped);
      g.companions.push_back(std::move(c));
    }
  }
  return g;
}

// The regions the sample budget kept out of every zone are skipped, not imported; the counted notes
// join the report, the stacked cells first.
void report_grouping(Grouped& g, SfzImportReport& rep) {
  uint64_t capped_out = 0;
  for (const MappedRegion* r : g.capped) {
    // A region can miss the budget in one zone and fit in another; it is then still imported and
    // not counted as skipped.
    if (!g.used.count(r)) ++capped_out;
  }
  if (capped_out > 0) {
    rep.skipped[kSkipTooManySamples] += capped_out;
    // The counter is unsigned, so the subtraction is held at zero rather than allowed to wrap.
    rep.imported_regions -= std::min(rep.imported_regions, capped_out);
  }
  if (auto it = g.counter.find("stacked"); it != g.counter.end()) {
    rep.notes.push_back(
        std::to_string(it->second) +
        " key/velocity cells had regions that sound together in the SFZ (unison or layered); they "
        "became round robins (one plays per note)");
    // Removed once reported, or the loop below would list it a second time under its bare key.
    g.counter.erase(it);
  }
  for (const auto& [text, count] : g.counter) rep.notes.push_back(std::to_string(count) + " " + text);
}

// The articulations with zones, mains first; a companion only where its own main was kept.
std::vector<Articulation> keep_sounding(Grouped& g) {
  std::vector<Articulation> kept;
  for (Articulation& a : g.mains) {
    if (!a.zones.empty()) kept.push_back(std::move(a));
  }
  for (Articulation& c : g.companions) {
    const bool owner = std::any_of(kept.begin(), kept.end(), [&](const Articulation& a) {
      // kept already holds companions while this loop runs; the kind test stops one of them from
      // passing as the owner if its id happens to match.
      return a.id == *c.for_id && (a.kind == "sustain" || a.kind == "oneshot");
    });
    if (!c.zones.empty() && owner) kept.push_back(std::move(c));
  }
  return kept;
}

// The keys the playing articulations cover; the whole keyboard when none does.
std::array<uint8_t, 2> playing_range(const std::vector<Articulation>& list) {
  // The starting values lie outside the keyboard, so the first zone replaces both, and a high
  // still at -1 afterwards means no zone was seen.
  int low = 128, high = -1;
  for (const Articulation& a : list) {
    // Release and legato companions do not widen the range, since a key they alone cover has no
    // attack to play.
    if (a.kind != "sustain" && a.kind != "oneshot") continue;
    for (const Zone& z : a.zones) {
      low = std::min<int>(low, (*z.keys)[0]);
      high = std::max<int>(high, (*z.keys)[1]);
    }
  }
  if (high < 0) {
    low = 0;
    high = 127;
  }
  return {static_cast<uint8_t>(low), static_cast<uint8_t>(std::max(low, high))};
}

// The lowest sounding pitch of the attack regions; middle C when there are none.
double lowest_attack_pitch(const std::vector<MappedRegion>& mapped) {
  double lowest = 0.0;
  bool any_attack = false;
  for (const MappedRegion& m : mapped) {
    if (m.trigger != 0) continue;
    // The same pitch that pitch_cents gives at a keytrack of 100, rounded to a whole key. The
    // rounding lets a slightly detuned low string still pass the tuning tests in guess_profile:
    // root 40 with tune=30 is 39.7 and counts as 40.
    const double p = round_half_away(m.root - m.tune_cents / 100.0);
    lowest = any_attack ? std::min(lowest, p) : p;
    any_attack = true;
  }
  return any_attack ? lowest : 60.0;
}

struct Guess {
  std::string family, profile = "generic";
  std::optional<Fretted> fretted;
};

// Family and profile from the names, and for a fretted family the standard tuning its lowest sample
// fits; one below every tuning plays as generic, with a note.
Guess guess_profile(const fs::path& sfz, const SfzDocument& doc, const std::string& name, double lowest,
                    const std::array<uint8_t, 2>& range, SfzImportReport& rep) {
  const std::string stem = sfz_file_stem(sfz);
  // One lower-case text made of the instrument name, the file stem and the folder name, searched
  // for plain substrings. The words left out of the bass test contain "bass" without meaning the
  // fretted instrument. Bass is tested before guitar so that "bass guitar" becomes a bass.
  const std::string guess = lower_case(name + " " + stem + " " + doc.folder.filename().string());
  const auto has = [&](const char* w) { return guess.find(w) != std::string::npos; };
  Guess g;
  if (has("bass") && !has("bassoon") && !has("contrabass") && !has("double bass") && !has("doublebass")) {
    g.family = "bass";
    g.profile = "fretted";
  } else if (has("guitar")) {
    g.family = "guitar";
    g.profile = "fretted";
  } else if (has("piano") || has("rhodes") || has("epiano") || has("keys")) {
    g.family = "piano";
    g.profile = "keys";
  } else if (has("organ")) {
    g.family = "organ";
    g.profile = "organ";
  }
  if (g.profile != "fretted") return g;
  struct S {
    const char* n;
    uint8_t open;
  };
  std::vector<S> strings;
  uint8_t base = 0;
  // For each family the higher tuning is tested first, and the first whose lowest string the
  // samples reach is taken: a guitar with a lowest sample of 38 fails the test for 40 and gets the
  // seven strings from 35.
  if (g.family == "guitar" && lowest >= 40)
    strings = {{"E", 40}, {"A", 45}, {"D", 50}, {"G", 55}, {"B", 59}, {"E", 64}}, base = 21;
  else if (g.family == "guitar" && lowest >= 35)
    strings = {{"B", 35}, {"E", 40}, {"A", 45}, {"D", 50}, {"G", 55}, {"B", 59}, {"E", 64}}, base = 21;
  else if (g.family == "bass" && lowest >= 28)
    strings = {{"E", 28}, {"A", 33}, {"D", 38}, {"G", 43}}, base = 20;
  else if (g.family == "bass" && lowest >= 23)
    strings = {{"B", 23}, {"E", 28}, {"A", 33}, {"D", 38}, {"G", 43}}, base = 20;
  if (strings.empty()) {
    g.profile = "generic";
    rep.notes.push_back(g.family + " goes below a standard tuning (lowest sample " +
                        note_name(static_cast<int>(std::clamp(lowest, 0.0, 127.0))) +
                        "): plays as generic, not on strings");
    return g;
  }
  Fretted f;
  for (const S& s : strings) f.strings.push_back({s.n, s.open});
  // How far the range reaches above the open top string, held between the family's usual fret
  // count and 24. A guitar range ending at 80 reaches 16 above 64 and gets 21 frets; one ending at
  // 90 reaches 26 and gets 24.
  const int reach = std::max(0, static_cast<int>(range[1]) - strings.back().open);
  f.frets = reach < base ? base : static_cast<uint8_t>(std::min(reach, 24));
  g.fretted = std::move(f);
  return g;
}

// The manifest's own fields and playing values: the median release of the attack regions, release
// noise where a release articulation exists, no legato on strings.
void fill_manifest(InstrumentManifest& man, const std::string& name, Guess guess,
                   const std::array<uint8_t, 2>& range, const std::vector<MappedRegion>& mapped,
                   const std::vector<Articulation>& list, const SfzImportReport& rep) {
  man.name = name;
  man.profile = guess.profile;
  man.family = guess.family;
  man.tags = {"sfz"};
  man.outputs = {"main"};
  man.range = range;
  man.fretted = std::move(guess.fretted);
  std::vector<float> releases;
  for (const MappedRegion& m : mapped) {
    if (m.trigger == 0 && m.ampeg_release) releases.push_back(*m.ampeg_release);
  }
  if (!releases.empty()) {
    std::sort(releases.begin(), releases.end());
    // Seconds to milliseconds, held to 5 to 2000. With an even count the upper of the two middle
    // values is taken: 0.1, 0.2, 0.4 and 0.8 give 400 ms. Without any ampeg_release the field is
    // left unset.
    const double ms = std::clamp(static_cast<double>(releases[releases.size() / 2]) * 1000.0, 5.0, 2000.0);
    man.play["release_ms"] = std::round(ms);
  }
  if (std::any_of(list.begin(), list.end(), [](const Articulation& a) { return a.kind == "release"; }))
    man.play["release_noise"] = 1.0;
  if (man.profile == "fretted") man.play["legato"] = 0.0;
  // Reads the report, so rep.sfz has to be filled in before this call.
  man.made["sfz"] = rep.sfz;
  man.made["tool"] = "sfz import";
}

// Each articulation's sizes and the distinct sample files, for the report.
void summarize(const std::vector<Articulation>& list, SfzImportReport& rep) {
  // A set, because regions and articulations can share a file and it should count once.
  std::set<std::string> files;
  for (const Articulation& a : list) {
    ArticulationSummary s;
    s.id = a.id;
    s.name = a.name;
    s.kind = a.kind;
    s.keyswitch = a.keyswitch;
    s.for_id = a.for_id;
    s.zones = a.zones.size();
    for (const Zone& z : a.zones) {
      // Layers and round robins are the largest found in any one zone or layer, not totals: zones
      // with 3 and 5 layers report 5.
      s.layers = std::max<uint64_t>(s.layers, z.layers.size());
      for (const Layer& l : z.layers) {
        s.round_robins = std::max<uint64_t>(s.round_robins, l.rr.size());
        for (const Sample& smp : l.rr) {
          if (auto it = smp.files.find("main"); it != smp.files.end()) files.insert(it->second);
        }
      }
    }
    rep.articulations.push_back(std::move(s));
  }
  rep.files = files.size();
}

}  // namespace

// [SECTION] the whole mapping

SfzMapped sfz_map_regions(const fs::path& sfz, const SfzDocument& doc, const std::string& name) {
  // Runs the stages in a fixed order, each working on what the one before left: regions, plans,
  // zones, the articulations worth keeping, their key range, then the guess, the manifest and the
  // summary. The range comes after keep_sounding so that dropped articulations do not count in it.
  SfzMapped out;
  SfzImportReport& rep = out.report;
  rep.sfz = to_valid_utf8(sfz.string());
  rep.regions = doc.regions.size();
  rep.skipped_headers = doc.skipped_headers;
  rep.notes = doc.notes;

  SfzMapState state;
  // Grouped and its cells hold pointers into this vector, so it is const and has to stay in place
  // until the grouping has been reported.
  const std::vector<MappedRegion> mapped = map_every_region(doc, state, rep);
  const std::vector<Plan> plans = plan_articulations(mapped, state, rep);
  Grouped grouped = group_articulations(plans, mapped, state);
  report_grouping(grouped, rep);
  std::vector<Articulation> list = keep_sounding(grouped);
  const std::array<uint8_t, 2> range = playing_range(list);
  Guess guess = guess_profile(sfz, doc, name, lowest_attack_pitch(mapped), range, rep);
  rep.profile = guess.profile;
  rep.family = guess.family;
  rep.range = range;
  fill_manifest(out.manifest, name, std::move(guess), range, mapped, list, rep);
  summarize(list, rep);
  // Moved out last, because fill_manifest and summarize still read the list.
  out.manifest.articulations = std::move(list);
  return out;
}

}  // namespace vq
