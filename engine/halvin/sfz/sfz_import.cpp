// The SFZ import job: checks, mapping, licence scan, a staging folder that takes the FLAC copies,
// instrument.json and the report, and the swap into the library once everything succeeded.
//
// [SECTION] texts and licences   [SECTION] FLAC copies   [SECTION] names and the report
// [SECTION] the import
#include "engine/halvin/sfz/sfz_import.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "engine/assets/audio_decode.h"
#include "engine/assets/flac_writer.h"
#include "engine/assets/resampler.h"
#include "engine/halvin/loader.h"
#include "engine/halvin/sfz/sfz_map.h"
#include "engine/halvin/sfz/sfz_parse.h"
#include "engine/util/folder_swap.h"
#include "engine/util/paths.h"
#include "engine/util/text.h"
#include "platform/process.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

// [SECTION] texts and licences

constexpr size_t kLicenceMaxBytes = size_t{1} << 20;

// A file name may hold bytes that aren't UTF-8, while messages and JSON texts need valid text. Use
// the result for showing, not for opening the file.
std::string path_text(const fs::path& p) { return to_valid_utf8(p.string()); }

// Leaves quoting and escaping to the JSON library. The replace handler writes U+FFFD for invalid
// bytes where the default would throw.
void quoted(std::string& out, std::string_view s) {
  out += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void indent(std::string& out, int level) { out.append(static_cast<size_t>(level) * 2, ' '); }

// An option of nothing but white space counts as not given.
bool blank(const std::optional<std::string>& s) { return !s || trim_white_space(*s).empty(); }

// Without a given name the file name supplies one: "soft_piano-v2.sfz" becomes "Soft Piano V2".
std::string import_name(const fs::path& sfz, const SfzImportOptions& options) {
  if (!blank(options.name)) return *options.name;
  return title_words(sfz.has_filename() ? sfz_file_stem(sfz) : std::string("sfz"));
}

// Tests only the beginning of the name: "license-audio.md" matches, "my_license.txt" doesn't. The
// caller has to lower the case first.
bool starts_with_licence_word(const std::string& lowered) {
  for (const char* w : {"license", "licence", "copying", "readme"}) {
    if (lowered.starts_with(w)) return true;
  }
  return false;
}

// A regular file that is not a link, read when at most 1 MiB; otherwise empty.
std::string licence_text(const fs::path& p) {
  std::error_code ec;
  // symlink_status describes the link itself, not what it points to, which is how links are turned
  // away.
  const fs::file_status st = fs::symlink_status(p, ec);
  if (ec || !fs::is_regular_file(st)) return {};
  auto bytes = read_regular_file(p, kLicenceMaxBytes);
  // Text that isn't valid UTF-8 counts as empty, so it names no licence, but the file stays a
  // candidate for copying.
  if (!bytes || !is_valid_utf8(*bytes)) return {};
  return *bytes;
}

// The candidates are kept apart from the licence, so the files can be copied along even when no
// known licence was recognised in them.
struct LicenceScan {
  std::string licence;
  std::vector<fs::path> candidates;
};

// Looks in the starting folder, then its parent, then that one's parent, and stops at the first
// that holds a candidate. Files further up are not mixed in, as they may concern a larger
// collection.
LicenceScan scan_licence(const fs::path& start) {
  LicenceScan scan;
  fs::path folder = start;
  for (int level = 0; level < 3; ++level) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (!ec) {
      // The error_code forms don't throw: an unreadable folder counts as having no candidates, and
      // an error part-way keeps those found so far.
      for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string lowered = ascii_lower(it->path().filename().string());
        std::error_code e2;
        if (starts_with_licence_word(lowered) && !fs::is_directory(it->path(), e2) &&
            fs::is_regular_file(it->symlink_status(e2)))
          scan.candidates.push_back(it->path());
      }
    }
    if (!scan.candidates.empty()) break;
    // The root is its own parent and a bare relative name has an empty one; both end the climb.
    if (!folder.has_parent_path() || folder.parent_path() == folder) break;
    folder = folder.parent_path();
  }
  for (const fs::path& c : scan.candidates) {
    std::string up = licence_text(c);
    // Changes ASCII letters only, so the bytes of longer UTF-8 characters stay whole.
    for (char& ch : up) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    const auto has = [&](const char* w) { return up.find(w) != std::string::npos; };
    // The order in which a folder lists its files isn't fixed, so the outcome mustn't hang on it:
    // CC0 wins and ends the search, 4.0 overwrites 3.0, and 3.0 only fills an empty result. A
    // README naming 3.0 beside a LICENSE naming 4.0 gives CC-BY-4.0 either way round.
    if (has("CC0") || has("PUBLIC DOMAIN DEDICATION")) {
      scan.licence = "CC0-1.0";
      break;
    }
    if (has("ATTRIBUTION 4.0") || has("CC-BY 4.0") || has("CC BY 4.0")) {
      scan.licence = "CC-BY-4.0";
    } else if ((has("ATTRIBUTION 3.0") || has("CC-BY 3.0") || has("CC BY 3.0")) && scan.licence.empty()) {
      scan.licence = "CC-BY-3.0";
    }
  }
  return scan;
}

// Writes the counts on one line for the failure message, as {"a": 2, "b": 1}. Quotes and
// backslashes in a key are escaped; the entries come in key order.
std::string debug_map(const std::map<std::string, uint64_t>& m) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ", ";
    first = false;
    out += '"';
    for (char c : k) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\": " + std::to_string(v);
  }
  return out + "}";
}

// Compares the paths part by part after resolving links and dots, so /lib/piano2 does not lie
// under /lib/piano, as a plain text prefix would suggest. A path lies under itself. The weak form
// also accepts a target folder that doesn't exist yet; a path that can't be resolved gives false.
bool lies_under(const fs::path& child, const fs::path& parent) {
  std::error_code ec;
  const fs::path c = fs::weakly_canonical(child, ec);
  if (ec) return false;
  const fs::path p = fs::weakly_canonical(parent, ec);
  if (ec) return false;
  auto ci = c.begin();
  for (auto pi = p.begin(); pi != p.end(); ++pi, ++ci) {
    if (pi->empty()) continue;
    if (ci == c.end() || *ci != *pi) return false;
  }
  return true;
}

// [SECTION] FLAC copies

struct SampleCopy {
  // The three fields together identify one copy: regions playing the same stretch of a file share
  // it, while another offset or end in the same file makes a second one. The defaulted comparison
  // is what lets it be a map key.
  std::string source;
  std::optional<uint64_t> offset, end;
  auto operator<=>(const SampleCopy&) const = default;
};

// NotConverted is the state an entry starts in, before a worker has filled it. ratio and cut say
// how positions in the source move in the copy: subtract cut, then multiply by ratio.
struct CopyOutcome {
  enum class State : uint8_t { NotConverted, Converted, Failed } state = State::NotConverted;
  double ratio = 1.0;
  uint64_t cut = 0;
  std::string message;
};

// The running number, padded to four digits, keeps two sources with the same file name in
// different folders apart. The result is relative to the instrument folder and has to come out the
// same for writing the file and for naming it in the manifest.
std::string copy_name(size_t index, const std::string& source) {
  char num[32];
  std::snprintf(num, sizeof num, "%04zu", index);
  return std::string("samples/") + num + "-" + folder_slug(sfz_file_stem(fs::path(source))) + ".flac";
}

// Decodes, cuts, resamples and writes one copy. Failures come back in the outcome; an exception
// from a call inside is left to the worker to catch.
CopyOutcome convert_one(const SampleCopy& c, const fs::path& target) {
  CopyOutcome out;
  auto decoded = audio_open_capped(fs::path(c.source), kHalvinLongestSampleSeconds);
  if (!decoded) {
    out.state = CopyOutcome::State::Failed;
    // This one error is an internal marker and is put into words here; the others are passed on as
    // they are.
    out.message = decoded.error() == kAudioTooLong
                      ? std::string("the file ") + std::string(kHalvinSampleTooLong)
                      : decoded.error();
    return out;
  }
  auto& ch = decoded->channels;
  const uint64_t frames = ch.empty() ? 0 : ch[0].size();
  // Both limits are clamped to the file's length and the end is exclusive: offset 100 and end 500
  // keep 400 frames. An end before the offset is raised to it, which leaves nothing and is refused
  // below.
  const uint64_t first = c.offset ? std::min(*c.offset, frames) : 0;
  const uint64_t stop = c.end ? std::max(first, std::min(*c.end, frames)) : frames;
  if (stop <= first) {
    out.state = CopyOutcome::State::Failed;
    out.message = "the region plays no frames of the file";
    return out;
  }
  // The tail goes first, while stop still counts from the start of the file; cutting the front
  // first would shift it. Clamping to the channel's own size covers one shorter than the first.
  for (auto& channel : ch) {
    channel.erase(channel.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(stop, channel.size())),
                  channel.end());
    channel.erase(channel.begin(),
                  channel.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(first, channel.size())));
  }
  auto resampled = resample_channels(std::move(ch), decoded->sample_rate, 48000.0);
  if (auto err = flac_write(target, resampled, 48000)) {
    out.state = CopyOutcome::State::Failed;
    out.message = *err;
    return out;
  }
  out.state = CopyOutcome::State::Converted;
  // Output frames per source frame, about 1.088 for a 44100 Hz file.
  out.ratio = 48000.0 / decoded->sample_rate;
  out.cut = first;
  return out;
}

// Converts without leaving the range of the type, which would be undefined. The negated test sends
// NaN to 0 along with zero and negative values; the upper limit as a double is 2^64, so anything
// from there on becomes the largest value.
uint64_t round_frame(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(std::round(v));
}

// Converts every distinct (file, offset, end) into `folder`/samples and points the samples at the copies.
std::optional<std::string> copy_samples_as_flac(const fs::path& folder, InstrumentManifest& manifest,
                                                SfzImportReport& report) {
  std::vector<SampleCopy> copies;  // first-seen order, which names the copies
  std::map<SampleCopy, size_t> index;
  // Visits the samples that have a "main" file, in an order that is the same on both walks below.
  // A callback returning false ends the whole walk, not just the innermost loop.
  const auto each_sample = [&](auto&& f) {
    for (Articulation& a : manifest.articulations)
      for (Zone& z : a.zones)
        for (Layer& l : z.layers)
          for (Sample& s : l.rr) {
            if (s.files.count("main")) {
              if (!f(s)) return;
            }
          }
  };
  // First walk: collects the distinct copies. emplace reports whether the key was new, and
  // copies.size() is the position it then gets, so the map leads from a key to its entry in copies
  // and outcomes.
  each_sample([&](Sample& s) {
    SampleCopy c{s.files["main"], s.offset, s.end};
    if (index.emplace(c, copies.size()).second) copies.push_back(std::move(c));
    return true;
  });
  // Sized before the threads start, so a worker fills an existing slot and the vector never grows
  // under it.
  std::vector<CopyOutcome> outcomes(copies.size());
  std::mutex lock;
  std::atomic<size_t> next{0};
  const auto worker = [&] {
    while (true) {
      // The atomic step hands an index to exactly one worker, so no file is written twice and an
      // idle worker takes the next one.
      const size_t i = next.fetch_add(1);
      if (i >= copies.size()) return;
      CopyOutcome o;
      // An exception leaving a thread's function would end the whole program, so it is turned into
      // a failed outcome.
      try {
        o = convert_one(copies[i], folder / copy_name(i, copies[i].source));
      } catch (const std::exception& e) {
        o.state = CopyOutcome::State::Failed;
        o.message = exception_sentence(e);
      }
      std::lock_guard g(lock);
      outcomes[i] = std::move(o);
    }
  };
  {
    unsigned w = std::thread::hardware_concurrency();
    // The count is 0 when the system can't tell, and two workers are used then; otherwise one per
    // hardware thread, at most four.
    w = w == 0 ? 2 : std::min(w, 4u);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < w; ++i) {
      try {
        threads.emplace_back(worker);
      } catch (const std::system_error&) {
        break;
      }
    }
    if (threads.empty()) worker();
    // Waiting here is what makes the outcomes complete before the second walk reads them.
    for (auto& t : threads) t.join();
  }
  std::optional<std::string> error;
  // Second walk: points the samples at their copies. The key is built from the same three fields
  // as in the first walk, so it has to be looked up before any of them is changed. It stops at the
  // first failure, leaving the manifest half changed; the caller then gives up the import.
  each_sample([&](Sample& s) {
    const SampleCopy key{s.files["main"], s.offset, s.end};
    const size_t i = index.at(key);
    const CopyOutcome& o = outcomes[i];
    if (o.state == CopyOutcome::State::NotConverted) {
      error = to_valid_utf8(key.source) + ": not converted";
      return false;
    }
    if (o.state == CopyOutcome::State::Failed) {
      error = to_valid_utf8(key.source) + ": " + o.message;
      return false;
    }
    s.files["main"] = copy_name(i, key.source);
    // Loop points count in source frames and follow the cut and the resampling. In a 44100 Hz file
    // cut at 1000, a loop from 45100 to 89200 becomes 48000 to 96000. A start before the cut moves
    // to 0, and a loop of one frame or less is dropped.
    if (s.loop_frames) {
      const double ls =
          std::max(static_cast<double>((*s.loop_frames)[0]) - static_cast<double>(o.cut), 0.0) * o.ratio;
      const double le =
          std::max(static_cast<double>((*s.loop_frames)[1]) - static_cast<double>(o.cut), 0.0) * o.ratio;
      if (le > ls + 1.0)
        s.loop_frames = std::array<uint64_t, 2>{round_frame(ls), round_frame(le)};
      else
        s.loop_frames.reset();
    }
    // The copy holds just this stretch, so keeping the limits would cut it a second time.
    s.offset.reset();
    s.end.reset();
    return true;
  });
  if (error) return error;
  report.notes.push_back("copied " + std::to_string(copies.size()) +
                         " samples into the instrument folder as 48 kHz 24-bit FLAC");
  return std::nullopt;
}

// Gives the tool named in a folder's manifest, or an empty text when the manifest can't be read or
// names none. sfz_import() replaces a filled folder only when this matches its own mark.
std::string imported_tool(const fs::path& folder) {
  auto m = instrument_manifest_read(folder);
  if (!m) return {};
  auto it = m->made.find("tool");
  return it == m->made.end() ? std::string() : it->second;
}

}  // namespace

// [SECTION] names and the report

std::string sfz_file_stem(const fs::path& p) {
  // Cuts at the last dot only: "piano.v2.sfz" gives "piano.v2". A name whose only dot comes first,
  // such as ".sfz", stays whole, so the stem doesn't turn out empty.
  const std::string name = p.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Splits at spaces, dashes, dots and underscores. An empty piece adds nothing, so "grand__piano"
// gives "Grand Piano" with a single space.
std::string title_words(std::string_view text) {
  std::string out;
  std::string piece;
  const auto flush = [&] {
    if (piece.empty()) return;
    if (!out.empty()) out += ' ';
    out += upper_first_unicode(piece);
    piece.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '.' || c == '_')
      flush();
    else
      piece += c;
  }
  flush();
  return out;
}

// Writes the JSON by hand, which fixes the order of the keys and the indent of two spaces a level.
// Texts go through quoted() so that they are escaped. A new field has to be added here and in
// sfz_import_report_json().
std::string sfz_import_report_text(const SfzImportReport& r) {
  std::string out = "{";
  bool first = true;
  // Puts the comma before a key instead of after a value, so the last entry leaves none behind.
  // The flag comes from the caller, because a nested object starts its own count of first and
  // later keys.
  const auto key = [&](int level, const char* k, bool& f) {
    if (!f) out += ',';
    f = false;
    out += '\n';
    indent(out, level);
    quoted(out, k);
    out += ": ";
  };
  // An empty map stays on one line as {}; entries stand one level deeper than the key they belong
  // to.
  const auto count_map = [&](int level, const std::map<std::string, uint64_t>& m) {
    if (m.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool f = true;
    for (const auto& [k, v] : m) {
      if (!f) out += ',';
      f = false;
      out += '\n';
      indent(out, level + 1);
      quoted(out, k);
      out += ": " + std::to_string(v);
    }
    out += '\n';
    indent(out, level);
    out += '}';
  };
  const auto text_list = [&](int level, const std::vector<std::string>& list) {
    if (list.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    for (size_t i = 0; i < list.size(); ++i) {
      out += i ? ",\n" : "\n";
      indent(out, level + 1);
      quoted(out, list[i]);
    }
    out += '\n';
    indent(out, level);
    out += ']';
  };
  key(1, "sfz", first);
  quoted(out, r.sfz);
  key(1, "regions", first);
  out += std::to_string(r.regions);
  key(1, "imported_regions", first);
  out += std::to_string(r.imported_regions);
  key(1, "skipped", first);
  count_map(1, r.skipped);
  key(1, "profile", first);
  quoted(out, r.profile);
  key(1, "family", first);
  quoted(out, r.family);
  key(1, "range", first);
  out += "[\n    " + std::to_string(r.range[0]) + ",\n    " + std::to_string(r.range[1]) + "\n  ]";
  key(1, "articulations", first);
  if (r.articulations.empty()) {
    out += "[]";
  } else {
    out += '[';
    for (size_t i = 0; i < r.articulations.size(); ++i) {
      const ArticulationSummary& a = r.articulations[i];
      out += i ? ",\n" : "\n";
      indent(out, 2);
      out += '{';
      bool f = true;
      key(3, "id", f);
      quoted(out, a.id);
      key(3, "name", f);
      quoted(out, a.name);
      key(3, "kind", f);
      quoted(out, a.kind);
      // keyswitch and for are left out when not set, not written as null.
      if (a.keyswitch) {
        key(3, "keyswitch", f);
        out += std::to_string(*a.keyswitch);
      }
      if (a.for_id) {
        key(3, "for", f);
        quoted(out, *a.for_id);
      }
      key(3, "zones", f);
      out += std::to_string(a.zones);
      key(3, "layers", f);
      out += std::to_string(a.layers);
      key(3, "round_robins", f);
      out += std::to_string(a.round_robins);
      out += '\n';
      indent(out, 2);
      out += '}';
    }
    out += "\n  ]";
  }
  key(1, "used", first);
  count_map(1, r.used);
  key(1, "ignored", first);
  count_map(1, r.ignored);
  key(1, "ignored_control", first);
  text_list(1, r.ignored_control);
  key(1, "skipped_headers", first);
  count_map(1, r.skipped_headers);
  key(1, "notes", first);
  text_list(1, r.notes);
  key(1, "missing_files", first);
  text_list(1, r.missing_files);
  key(1, "files", first);
  out += std::to_string(r.files);
  out += "\n}";
  return out;
}

// The same report as a JSON value for a reply. As in the text form, an articulation without a
// keyswitch or for value lacks that key.
Json sfz_import_report_json(const SfzImportReport& r) {
  Json j = Json::object();
  Json arts = Json::array();
  for (const ArticulationSummary& a : r.articulations) {
    Json s = Json::object();
    s["id"] = a.id;
    s["kind"] = a.kind;
    s["layers"] = a.layers;
    s["name"] = a.name;
    s["round_robins"] = a.round_robins;
    s["zones"] = a.zones;
    if (a.for_id) s["for"] = *a.for_id;
    if (a.keyswitch) s["keyswitch"] = *a.keyswitch;
    arts.push_back(std::move(s));
  }
  j["articulations"] = std::move(arts);
  j["family"] = r.family;
  j["files"] = r.files;
  j["ignored"] = r.ignored;
  j["ignored_control"] = r.ignored_control;
  j["imported_regions"] = r.imported_regions;
  j["missing_files"] = r.missing_files;
  j["notes"] = r.notes;
  j["profile"] = r.profile;
  j["range"] = Json::array({r.range[0], r.range[1]});
  j["regions"] = r.regions;
  j["sfz"] = r.sfz;
  j["skipped"] = r.skipped;
  j["skipped_headers"] = r.skipped_headers;
  j["used"] = r.used;
  return j;
}

// [SECTION] the import

namespace {

// sfz_import() builds its hidden folder names from these prefixes and import_leftovers_tidy()
// recognises them by the same ones, so a changed prefix would leave older leftovers unrecognised.
constexpr std::string_view kStagingPrefix = ".import-";
constexpr std::string_view kReplacedPrefix = ".replaced-";

// What of a replaced instrument folder moves on into the import that replaces it: all the user added
// (pictures, notes); the samples are the import's own.
bool users_entry(const fs::path& name) { return name != "samples"; }

// Clears what an import killed part-way left in the library: a half-built staging folder goes, and an
// instrument set aside between the two renames of the swap is put back when nothing took its place, else
// gives up what the user had added to it (one that would not move stays). Folders of imports still
// running are left alone.
void import_leftovers_tidy(const fs::path& library) {
  std::error_code ec;
  // The entries are gathered before any is touched: whether a running directory iterator notices
  // renames and removals is unspecified.
  std::vector<fs::path> found;
  for (fs::directory_iterator it(library, ec), end; !ec && it != end; it.increment(ec))
    found.push_back(it->path());
  for (const fs::path& p : found) {
    const std::string name = p.filename().string();
    std::error_code e;
    // The name yields two parts: first the slug, then the process that made the folder. While that
    // process runs, the folder may still be in use.
    if (auto r = leftover_of(name, kStagingPrefix); r && !process_is_running(r->second)) {
      fs::remove_all(p, e);
    } else if (auto a = leftover_of(name, kReplacedPrefix); a && !process_is_running(a->second)) {
      const fs::path folder = library / a->first;
      // The link itself is checked, so even a link that leads nowhere counts as something in the
      // folder's place and isn't renamed over.
      if (!a->first.empty() && !fs::exists(fs::symlink_status(folder, e)))
        fs::rename(p, folder, e);
      else if (a->first.empty() || folder_carry(p, folder, users_entry))
        fs::remove_all(p, e);
    }
  }
}

}  // namespace

// A given id goes before the name, and both become a folder name the same way. The result can be
// empty, which the caller has to check.
std::string sfz_import_slug(const fs::path& sfz, const SfzImportOptions& options) {
  return folder_slug(!blank(options.id) ? *options.id : import_name(sfz, options));
}

// The checks on source, target and sample paths come before anything is written, so a refusal
// there leaves the library as it was. After the staging folder exists, failures leave through
// give_up(), and the target is touched only by the final swap.
Result<SfzImportResult> sfz_import(const fs::path& sfz, const fs::path& library,
                                   const SfzImportOptions& options) {
  std::error_code ec;
  // Regular files only: a FIFO or a device would block or never end.
  if (!fs::is_regular_file(sfz, ec)) return fail(path_text(sfz) + " is not an SFZ file");
  auto doc = sfz_parse(sfz);
  if (!doc) return fail(doc.error());
  const std::string name = import_name(sfz, options);
  const std::string slug = sfz_import_slug(sfz, options);
  // With an empty slug the target path would be the library folder itself.
  if (slug.empty()) return fail("give the instrument an id");
  SfzMapped mapped = sfz_map_regions(sfz, *doc, name);
  InstrumentManifest& m = mapped.manifest;
  SfzImportReport& report = mapped.report;
  // Tells a file without regions, often a piece meant for including, from one whose regions were
  // all skipped; the latter lists the counts by reason.
  if (m.articulations.empty()) {
    const std::string reason = report.regions == 0
                                   ? std::string("it has no <region>s (an #include fragment?)")
                                   : "none of its " + std::to_string(report.regions) +
                                         " regions could be used (" + debug_map(report.skipped) + ")";
    return fail(path_text(sfz) + " gave no playable instrument: " + reason);
  }
  m.id = slug;

  const fs::path folder = library / slug;
  // The folder is replaced as a whole: never one the user made, and never one the sources live in.
  if (fs::exists(folder, ec)) {
    // An empty folder of that name may be taken over. One with content must carry the mark of an
    // earlier SFZ import in its manifest.
    const bool empty = fs::is_directory(folder, ec) && fs::is_empty(folder, ec);
    if (!empty && imported_tool(folder) != "sfz import") {
      return fail(
          path_text(folder) +
          " already holds an instrument or files that no SFZ import made; give the import another id");
    }
  }
  if (lies_under(sfz, folder))
    return fail(path_text(sfz) + " lies inside " + path_text(folder) +
                ", which the import replaces; move the SFZ library elsewhere first");
  // The sample files are checked one by one, since an SFZ file outside the folder can still refer
  // to samples inside it.
  for (const Articulation& a : m.articulations)
    for (const Zone& z : a.zones)
      for (const Layer& l : z.layers)
        for (const Sample& s : l.rr)
          for (const auto& [out, file] : s.files) {
            if (lies_under(fs::path(file), folder)) {
              return fail(to_valid_utf8(file) + " lies inside " + path_text(folder) +
                          ", which the import replaces; move the SFZ library elsewhere first");
            }
            // instrument.json holds text: a path of other bytes would be saved with U+FFFD and name no
            // file. The copies are named by the import, so copying still works.
            if (!options.copy) {
              if (auto refused = path_not_text_refusal(file))
                return fail(*refused + ", or import the SFZ with its samples copied");
            }
          }

  // The scan runs even when a licence is given, because its candidates are copied further down. A
  // given licence wins as it stands, even an empty one.
  const LicenceScan licence = scan_licence(sfz.parent_path());
  m.license = options.license ? *options.license : licence.licence;
  m.credit = options.credit.value_or("");
  m.source = path_text(sfz);

  {
    // Builds the about text, for instance "Sampled piano: 4 velocity layers, 2 round robins,
    // release samples. Imported from grand.sfz (88 regions)." Only sustain and oneshot
    // articulations are counted, so release noises don't raise the numbers.
    std::vector<const ArticulationSummary*> s;
    for (const ArticulationSummary& a : report.articulations) {
      if (a.kind == "sustain" || a.kind == "oneshot") s.push_back(&a);
    }
    // L and R are the largest values found in one articulation, not sums: articulations with 3 and
    // 5 layers give 5. K counts those with a keyswitch.
    uint64_t L = 0, R = 0, K = 0;
    for (const ArticulationSummary* a : s) {
      L = std::max(L, a->layers);
      R = std::max(R, a->round_robins);
      if (a->keyswitch) ++K;
    }
    std::string parts = std::to_string(L) + " velocity layer" + (L == 1 ? "" : "s");
    if (R >= 2) parts += ", " + std::to_string(R) + " round robins";
    if (std::any_of(report.articulations.begin(), report.articulations.end(),
                    [](const ArticulationSummary& a) { return a.kind == "release"; }))
      parts += ", release samples";
    if (K > 0) parts += ", " + std::to_string(K) + " keyswitched articulations";
    const std::string head = m.family.empty() ? "Sampled instrument" : "Sampled " + m.family;
    const std::string tail = report.ignored.empty() ? std::string()
                                                    : "; " + std::to_string(report.ignored.size()) +
                                                          " SFZ opcodes not used, listed in sfz-import.json";
    m.about = head + ": " + parts + ". Imported from " +
              (sfz.has_filename() ? path_text(sfz.filename()) : "") + " (" +
              std::to_string(report.imported_regions) + " regions" + tail + ").";
  }

  // Everything goes into a staging folder beside the target, swapped in only when complete. Its name is
  // this import's own: another import of the same slug (another editor, another host) builds beside it.
  fs::create_directories(library, ec);
  if (ec) return fail("cannot make " + path_text(library) + ": " + ec.message());
  // Runs before this import makes its own staging folder, and first puts back an instrument that a
  // killed import had set aside, so the swap below finds it in its place.
  import_leftovers_tidy(library);
  const fs::path staging = hidden_sibling(library, std::string(kStagingPrefix) + slug + "-");
  const fs::path old = hidden_sibling(library, std::string(kReplacedPrefix) + slug + "-");
  fs::create_directories(staging, ec);
  if (ec) return fail("cannot make " + path_text(staging) + ": " + ec.message());
  // Removes the half-built folder before reporting. A failed removal is ignored, so the message
  // names the real cause; import_leftovers_tidy() can clear the rest once this process has ended.
  const auto give_up = [&](std::string text) -> Result<SfzImportResult> {
    std::error_code e;
    fs::remove_all(staging, e);
    return fail(std::move(text));
  };
  if (options.copy) {
    // Has to come before the manifest is saved, since it rewrites the file names, loops and limits
    // in it.
    if (auto err = copy_samples_as_flac(staging, m, report)) return give_up(*err);
    for (const fs::path& c : licence.candidates) {
      std::error_code e;
      // Checked again because the scan took candidates of any size. When the size can't be read,
      // file_size gives the largest value and the file is passed over. A copy that fails doesn't
      // stop the import.
      if (fs::is_regular_file(fs::symlink_status(c, e)) && fs::file_size(c, e) <= kLicenceMaxBytes)
        fs::copy_file(c, staging / c.filename(), fs::copy_options::overwrite_existing, e);
    }
    m.made["samples"] = "copied";
  } else {
    m.made["samples"] = "in place";
  }
  manifest_normalize(m.articulations);
  // The manifest is what makes the folder an instrument, so failing to save it ends the import;
  // the report after it is extra and its result is dropped.
  if (auto err = instrument_manifest_save(staging, m)) return give_up(*err);
  (void)write_file_bytes(staging / "sfz-import.json", sfz_import_report_text(report));

  // The user's own entries of the replaced folder come along, and only the samples stay behind.
  // The failure tells whether moving the new folder in or setting the old one aside went wrong,
  // which picks the wording.
  if (auto failed = folder_swap(staging, folder, old, users_entry)) {
    return give_up((failed->moving_in ? "cannot make " : "cannot replace ") + path_text(folder) + ": " +
                   failed->error.message());
  }
  return SfzImportResult{folder, std::move(m), std::move(report)};
}

}  // namespace vq
