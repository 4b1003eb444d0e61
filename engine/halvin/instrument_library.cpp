// The instrument library folder, its installed instruments, the manifest checks and the player's state
// document. Main or command threads; allocates and reads files.
#include "engine/halvin/instrument_library.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/util/json.h"
#include "engine/util/paths.h"
#include "engine/util/record_reader.h"
#include "engine/util/result.h"
#include "engine/util/strict_walk.h"
#include "engine/util/text.h"
#include "platform/folders.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

// Sub-folders of `folder` sorted by path; empty when it cannot be listed.
std::vector<fs::path> sub_folders(const fs::path& folder) {
  // A folder that cannot be opened gives an empty list, so a missing library reads the same as one
  // with nothing installed.
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // When the walk fails part way, the folders found so far are kept rather than thrown away.
    if (ec) break;
    // The test has its own error code, so one unreadable entry is skipped without ending the walk.
    // is_directory follows links, so a link to a folder counts as a folder.
    std::error_code e2;
    if (fs::is_directory(it->path(), e2)) out.push_back(it->path());
  }
  // Directory iteration has no defined order. Sorting here makes the scan repeatable and decides
  // which of two instruments with the same name comes first in the library list.
  std::sort(out.begin(), out.end());
  return out;
}

// An instrument whose manifest cannot be read is left out without a message. One that reads but
// has problems is still listed, with their number in its `problems` field.
void add_if_readable(std::vector<InstalledInstrument>& list, const fs::path& folder, InstrumentSizes sizes) {
  auto manifest = instrument_manifest_read(folder);
  if (manifest) list.push_back(instrument_info_build(folder, *manifest, sizes));
}

// Adds up file sizes below the folder without following links, so a linked folder is not walked
// and cannot cause a loop. An unopenable folder gives 0, and a walk that fails part way gives the
// total so far.
uint64_t folder_bytes(const fs::path& folder) {
  uint64_t total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return 0;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    // symlink_status looks at the entry itself, not its target. The link test below depends on
    // that, since a followed status would never report a link.
    const fs::file_status st = it->symlink_status(e2);
    if (e2 || fs::is_directory(st)) continue;
    if (fs::is_symlink(st)) {
      const fs::path target = fs::read_symlink(it->path(), e2);  // a link's own size: its target's text
      if (!e2) total += static_cast<uint64_t>(target.native().size());
      continue;
    }
    const auto size = it->file_size(e2);
    if (!e2) total += size;
  }
  return total;
}

// The kinds a player can select. The release, legato and noise kinds are valid in a manifest but
// are not offered in the `articulations` list.
bool is_playable_kind(const std::string& kind) { return kind == "sustain" || kind == "oneshot"; }

// Appends the text quoted and escaped, with non-ASCII characters kept as UTF-8. The replace
// handler matters: with the default one, dump throws on invalid UTF-8, while here the bad bytes
// become replacement characters.
void append_json_string(std::string& out, const std::string& s) {
  out += nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

fs::path instruments_dir() {
  // A variable that is set but empty is treated as unset, so it does not turn the library into an
  // empty path.
  if (const char* dir = std::getenv("VELQUOR_INSTRUMENTS_DIR"); dir != nullptr && *dir != '\0')
    return fs::path(dir);
  if (auto music = music_dir()) return *music / "Velquor" / "Instruments";
  // Last resort when the platform gives no music folder. With the error code, a failed lookup does
  // not throw.
  std::error_code ec;
  return fs::temp_directory_path(ec) / "Velquor" / "Instruments";
}

// Tests only that the manifest file is there, not that it parses. Any error, such as a missing
// folder, reads as false.
bool folder_holds_instrument(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "instrument.json", ec);
}

// Scans in path order, then sorts by name. With library/A/instrument.json and
// library/Pack/B/instrument.json both A and B are listed, but an instrument at library/Pack/Sub/C
// is too deep to be found.
std::vector<InstalledInstrument> instrument_library_list(const fs::path& library, InstrumentSizes sizes) {
  std::vector<InstalledInstrument> list;
  for (const fs::path& sub : sub_folders(library)) {
    if (folder_holds_instrument(sub)) {
      add_if_readable(list, sub, sizes);
      continue;  // an instrument folder is not searched further
    }
    for (const fs::path& inner : sub_folders(sub)) {
      if (folder_holds_instrument(inner)) add_if_readable(list, inner, sizes);
    }
  }
  // Each name is lower-cased once and paired with its index, so the sort compares ready keys and
  // moves small pairs instead of whole records.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) keys.emplace_back(lower_case(list[i].name), i);
  // Only the names are compared, so entries with equal names keep the path order of the scan.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<InstalledInstrument> sorted;
  sorted.reserve(list.size());
  // Each index occurs exactly once in `keys`, so moving out of `list` never reads a record that
  // was already moved.
  for (const auto& k : keys) sorted.push_back(std::move(list[k.second]));
  return sorted;
}

// Note 60 gives index 0 and octave 60 / 12 - 1 = 4, so "C4"; note 127 gives index 7 and octave 9,
// so "G9". The doubled remainder keeps the table index within 0..11 for a negative note too.
std::string note_name(int note) {
  static const char* const kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return std::string(kNames[((note % 12) + 12) % 12]) + std::to_string(note / 12 - 1);
}

// Reduces typed names to a form that ignores case, spaces and punctuation: "Palm Mute #2" becomes
// "palmmute2". Invalid bytes are dropped, and a text without letters or digits gives an empty
// slug.
std::string articulation_slug(std::string_view text) {
  const std::string lowered = lower_case(text);
  std::string out;
  for (size_t i = 0; i < lowered.size();) {
    const Utf8Char c = decode_utf8(lowered, i);
    // Copies the character's own bytes from the lowered text, so letters outside ASCII are kept
    // whole.
    if (c.valid && is_unicode_alphanumeric(c.cp)) out.append(lowered, i, c.length);
    i += c.length;
  }
  return out;
}

// Tries the query as a folder, then as an exact id, then an exact name, then as part of either.
// The first step that matches decides the result.
std::optional<InstalledInstrument> instrument_find(const fs::path& library, std::string_view query) {
  const fs::path as_folder{std::string(query)};
  if (!query.empty() && folder_holds_instrument(as_folder)) {
    auto manifest = instrument_manifest_read(as_folder);
    // A folder that holds a manifest settles the search even when that manifest cannot be read;
    // the library is not tried afterwards.
    if (!manifest) return std::nullopt;
    return instrument_info_build(as_folder, *manifest, InstrumentSizes::skip);
  }
  const std::string key = articulation_slug(query);
  // An empty key has to stop here, because every slug contains the empty string and a library with
  // a single instrument would then match any punctuation.
  if (key.empty()) return std::nullopt;
  std::vector<InstalledInstrument> list = instrument_library_list(library, InstrumentSizes::skip);
  // Ids are checked over the whole list before any name, so an exact id wins over an equal name
  // that sorts earlier. Among duplicates the first in list order is taken.
  for (const InstalledInstrument& e : list) {
    if (articulation_slug(e.id) == key) return e;
  }
  for (const InstalledInstrument& e : list) {
    if (articulation_slug(e.name) == key) return e;
  }
  // A partial match counts only when it is unique. With slugs "bass1" and "bass2", the query
  // "bass" finds nothing while "bass2" has already matched exactly above. An entry matching by
  // both id and name is one hit.
  const InstalledInstrument* only = nullptr;
  for (const InstalledInstrument& e : list) {
    if (articulation_slug(e.id).find(key) != std::string::npos ||
        articulation_slug(e.name).find(key) != std::string::npos) {
      if (only != nullptr) return std::nullopt;
      only = &e;
    }
  }
  if (only == nullptr) return std::nullopt;
  return *only;
}

// Condenses a parsed manifest into the listing record. The disk is touched only for the thumbnail
// test and, when `sizes` asks for it, the folder size.
InstalledInstrument instrument_info_build(const fs::path& folder, const InstrumentManifest& m,
                                          InstrumentSizes sizes) {
  InstalledInstrument e;
  e.id = m.id;
  e.name = m.name;
  e.family = m.family;
  e.profile = m.profile;
  e.about = m.about;
  e.tags = m.tags;
  e.license = m.license;
  e.credit = m.credit;
  e.outputs = m.outputs;
  e.range = m.range;
  for (const Articulation& a : m.articulations) {
    // Stack articulations are left out of the selectable ids, but their samples are still counted
    // by the loop below.
    if (is_playable_kind(a.kind) && a.mode != "stack") e.articulations.push_back(a.id);
    for (const Zone& z : a.zones) {
      for (const Layer& l : z.layers) e.samples += l.rr.size();
    }
  }
  if (m.fretted) {
    for (const StringDef& s : m.fretted->strings) e.strings.push_back(s.name);
  }
  e.folder = folder;
  if (sizes == InstrumentSizes::read) e.bytes = folder_bytes(folder);
  // Passing no folder limits the check to the manifest's own contents, which spares a listing one
  // file test per sample.
  e.problems = instrument_problems(m, std::nullopt).size();
  // The thumbnail stays unset when the manifest has no art, when its path is not accepted as an
  // inner relative path, or when no regular file is there.
  if (const auto inner = m.art ? inner_relative_path(m.art->thumb) : std::nullopt) {
    const fs::path thumb = folder / *inner;  // never outside the instrument's folder
    std::error_code ec;
    if (fs::is_regular_file(thumb, ec)) e.thumb = thumb;
  }
  return e;
}

// Collects every finding instead of stopping at the first, in manifest order. The result only
// informs: nothing here refuses the instrument, and an empty list means no problem was found.
std::vector<std::string> instrument_problems(const InstrumentManifest& m,
                                             const std::optional<fs::path>& folder) {
  std::vector<std::string> out;
  const std::string& p = m.profile;
  if (p != "fretted" && p != "generic" && p != "organ" && p != "keys") {
    out.push_back("unknown profile " + p + " (plays as generic)");
  }
  if (p == "fretted" && (!m.fretted || m.fretted->strings.empty()))
    out.push_back("fretted profile without strings");
  for (const Articulation& a : m.articulations) {
    const std::string& k = a.kind;
    if (k != "sustain" && k != "oneshot" && k != "release" && k != "legato" && k != "noise") {
      out.push_back(a.id + ": unknown kind " + k);
    }
    // The articulation that `for` refers to may stand anywhere in the manifest, before or after
    // this one, so the whole list is searched.
    if (a.for_id) {
      const bool found = std::any_of(m.articulations.begin(), m.articulations.end(),
                                     [&](const Articulation& b) { return b.id == *a.for_id; });
      if (!found) out.push_back(a.id + ": `for` names missing articulation " + *a.for_id);
    }
    for (const Zone& z : a.zones) {
      const std::string prefix = a.id + " zone " + std::to_string(z.root) + ":";
      // A zone without a key range covers just its root, which passes the test below by itself. A
      // root of 60 with keys 62..70 is reported.
      const uint8_t lo = z.keys ? (*z.keys)[0] : z.root;
      const uint8_t hi = z.keys ? (*z.keys)[1] : z.root;
      if (lo > z.root || hi < z.root) {
        out.push_back(prefix + " keys " + std::to_string(lo) + ".." + std::to_string(hi) +
                      " do not contain the root");
      }
      // Noise and release zones need not cover the velocity range, and a zone without layers is
      // not reported here.
      if (k != "noise" && k != "release" && !z.layers.empty()) {
        // `expect` is the velocity the next layer must start at. Layers 1..64 and 65..127 move it
        // from 1 to 65 to 128 and pass; 1..60 followed by 70..127 fails because 70 is not 61.
        // Layers must therefore be listed in rising order.
        int expect = 1;
        bool gap = false;
        for (const Layer& l : z.layers) {
          if (l.vel[0] != expect || l.vel[1] < l.vel[0]) {
            out.push_back(prefix + " velocity layers must cover 1..127 without gaps");
            // Remembers that this zone was already reported, so a broken sequence does not also
            // get the message about where it stops.
            gap = true;
            break;
          }
          expect = l.vel[1] + 1;
        }
        const int last = z.layers.back().vel[1];
        if (!gap && last != 127) {
          // The message about the last velocity is added only when nothing with this prefix has
          // been reported yet, such as a key range that misses the root.
          const bool has_prefix = std::any_of(out.begin(), out.end(),
                                              [&](const std::string& t) { return t.starts_with(prefix); });
          if (!has_prefix) out.push_back(prefix + " velocity layers stop at " + std::to_string(last));
        }
      }
      if (z.position && m.fretted) {
        const size_t s = z.position->string;
        if (s >= m.fretted->strings.size()) {
          out.push_back(prefix + " string " + std::to_string(s) + " does not exist");
        } else {
          // The fretted position must sound the zone's root: an open string at note 40 with fret 5
          // is note 45, so any other root is reported.
          const uint8_t note = static_cast<uint8_t>(m.fretted->strings[s].open + z.position->fret);
          if (note != z.root) {
            out.push_back(prefix + " string " + std::to_string(s) + " fret " +
                          std::to_string(z.position->fret) + " is note " + std::to_string(note));
          }
        }
      }
      if (folder) {
        for (const Layer& l : z.layers) {
          for (const Sample& smp : l.rr) {
            // A sample may have several files, one for each named output, and each is looked up
            // relative to the instrument's folder.
            for (const auto& [out_name, file] : smp.files) {
              std::error_code ec;
              if (!fs::is_regular_file(*folder / file, ec)) out.push_back("missing sample " + file);
            }
          }
        }
      }
    }
  }
  return out;
}

namespace {

// The state of a text, or why it is not one; sampled_state_read reads a fault as the empty state. The
// text is walked whole as a strict JSON parser reads it (at any depth, a NUL byte ending it), then the
// three fields are read where they lie.
Result<SampledState> read_sampled_state(std::string_view text) {
  // Without a NUL, find gives npos and substr keeps the whole text.
  const std::string_view doc = text.substr(0, text.find('\0'));
  try {
    RecordReader in(doc);
    // This first pass checks the entire document before any field is taken, so a fault near the
    // end rejects the state as a whole instead of leaving it half read.
    const StrictWalk walk = strict_walk(in, 0, false);
    in.end_of_document();
    if (walk.repeated) return fail("the key \"" + walk.duplicate + "\" is given twice");
    in.seek(0);
    if (in.peek() != '{') return fail("the state is not an object");
    // Holds where each known key's value begins, and stays empty for a key that is absent. Unknown
    // keys are stepped over, so extra fields do no harm.
    std::optional<size_t> at[3];
    constexpr const char* kKeys[3] = {"instrument", "id", "articulation"};
    in.expect('{');
    if (!in.take('}')) {
      do {
        const std::string key = in.string_value();
        in.expect(':');
        // Leading space is skipped before the position is stored, so the later seek lands on the
        // value's first character.
        for (size_t k = 0; k < 3; ++k)
          if (key == kKeys[k]) at[k] = (in.ws(), in.pos());
        strict_walk(in, 0, false);
      } while (in.take(','));
    }
    SampledState s;
    // The order must match kKeys, since one index selects both the key and the field it fills.
    std::optional<std::string>* const fields[3] = {&s.instrument, &s.id, &s.articulation};
    for (size_t k = 0; k < 3; ++k) {
      if (!at[k]) continue;
      in.seek(*at[k]);
      // A null leaves the field unset, exactly as if the key were absent. Numbers, booleans,
      // arrays and objects are refused.
      if (in.peek() == '"')
        *fields[k] = in.string_value();
      else if (!in.null_next())
        return fail("\"" + std::string(kKeys[k]) + "\" is neither a text nor null");
    }
    return s;
  } catch (const RecordError& e) {
    return fail(e.message);
  }
}

}  // namespace

// Absent text and faulty text both give the empty state; sampled_state_fault uses the same reader
// and tells the two apart.
SampledState sampled_state_read(const std::optional<std::string>& text) {
  if (!text) return {};
  Result<SampledState> state = read_sampled_state(*text);
  return state ? std::move(*state) : SampledState{};
}

std::optional<std::string> sampled_state_fault(std::string_view text) {
  return error_of(read_sampled_state(text));
}

std::optional<std::string> sampled_state_write(const SampledState& state) {
  // With nothing to store there is no document at all, rather than an empty object.
  if (!state.instrument && !state.id && !state.articulation) return std::nullopt;
  std::string out = "{";
  const auto entry = [&](const char* key, const std::optional<std::string>& v) {
    if (!v) return;
    // The opening brace alone has size 1, so a comma is written only after an earlier entry. A
    // state with just the id x becomes {"id":"x"}.
    if (out.size() > 1) out += ',';
    out += '"';
    out += key;
    out += "\":";
    append_json_string(out, *v);
  };
  entry("instrument", state.instrument);
  entry("id", state.id);
  entry("articulation", state.articulation);
  out += '}';
  return out;
}

// The stored folder wins while it still holds an instrument. Otherwise the library is searched by
// name, so a state can still find its instrument after the library has moved.
std::optional<fs::path> instrument_resolve(const SampledState& state) {
  if (state.instrument) {
    const fs::path folder{*state.instrument};
    if (folder_holds_instrument(folder)) return folder;
  }
  std::optional<std::string> key;
  // A stored id is preferred; the folder's name is used only when there is no id.
  if (state.id) {
    key = state.id;
  } else if (state.instrument) {
    fs::path f{*state.instrument};
    // A path ending in a separator has no filename, so "/lib/Bass/" is first cut to "/lib/Bass" to
    // yield "Bass".
    if (!f.has_filename()) f = f.parent_path();
    const std::string last = f.filename().string();
    if (!last.empty() && is_valid_utf8(last)) key = last;
  }
  if (!key) return std::nullopt;
  auto found = instrument_find(instruments_dir(), *key);
  if (!found) return std::nullopt;
  return found->folder;
}

}  // namespace vq
