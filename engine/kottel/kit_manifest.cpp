// kit.json reading (strict: exact keys, no conversions, the array form of records, duplicate record
// fields refused), tidying and writing.
//
// [SECTION] records   [SECTION] reading and tidying   [SECTION] writer
#include "engine/kottel/kit_manifest.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/util/record_reader.h"
#include "engine/util/record_writer.h"
#include "engine/util/text.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

// [SECTION] records

using In = RecordReader;

std::vector<std::string> texts_of(In& in) {
  std::vector<std::string> out;
  in.sequence([&] { out.push_back(in.string_value()); });
  return out;
}

ParamMap numbers_of(In& in) { return in.number_map<ParamMap>(); }

// Keeps every selector as plain text and never checks it against the kit's pads or mics, so a
// selector that matches nothing still loads and is written back by kit_json_write. If a key
// reaches the callback twice, the later map replaces the earlier one.
ParamMaps maps_of(In& in) {
  ParamMaps out;
  in.string_map([&](std::string key) { out[std::move(key)] = numbers_of(in); });
  return out;
}

// `i` is the position in the key list given to `record`, here and in the readers below, so
// reordering or inserting a key means renumbering the branches with it. Mic names and paths are
// stored as read, with no check against the manifest's mics or the disk.
RrDef rr_of(In& in) {
  RrDef rr;
  in.record("struct RrDef", {"files", "gain_db"}, {}, [&](size_t i) {
    if (i == 0) {
      in.string_map([&](std::string mic) { rr.files[std::move(mic)] = in.string_value(); });
    } else {
      rr.gain_db = in.f32();
    }
  });
  return rr;
}

// Reads "vel" as exactly two numbers. Both are u8, so 0 and 128..255 still pass here;
// kit_manifest_normalize brings them into 1..127 and puts them in order.
void velocity_of(In& in, LayerDef& layer) {
  if (in.peek() != '[') in.invalid_type("a tuple of size 2");
  size_t n = 0;
  in.sequence([&] {
    if (n == 0) {
      layer.vel_lo = in.u8();
    } else if (n == 1) {
      layer.vel_hi = in.u8();
    } else {
      // Extra elements are skipped but still counted, so [1, 64, 127] fails with "invalid length
      // 3" instead of stopping at the third element.
      in.skip();
    }
    ++n;
  });
  if (n != 2) in.fail("invalid length " + std::to_string(n) + ", expected a tuple of size 2");
}

LayerDef layer_of(In& in) {
  LayerDef layer;
  in.record("struct LayerDef", {"vel", "rr"}, {0}, [&](size_t i) {
    if (i == 0) {
      velocity_of(in, layer);
    } else {
      in.sequence([&] { layer.rr.push_back(rr_of(in)); });
    }
  });
  return layer;
}

PadDef pad_of(In& in) {
  PadDef pad;
  in.record("struct PadDef", {"note", "name", "group", "choke", "layers", "settings"}, {0}, [&](size_t i) {
    switch (i) {
      case 0:
        pad.note = in.u8();
        break;
      case 1:
        pad.name = in.string_value();
        break;
      case 2:
        pad.group = in.string_value();
        break;
      case 3:
        // An explicit null ends up the same as a missing key: no choke group. The writer relies on
        // this, since it writes null for a pad without one.
        if (in.null_next()) {
          pad.choke.reset();
        } else {
          pad.choke = in.i64();
        }
        break;
      case 4:
        in.sequence([&] { pad.layers.push_back(layer_of(in)); });
        break;
      default:
        pad.settings = numbers_of(in);
        break;
    }
  });
  return pad;
}

MixDef mix_of(In& in) {
  MixDef mix;
  in.record("struct MixDef", {"name", "about", "pads", "mics", "bus"}, {0}, [&](size_t i) {
    switch (i) {
      case 0:
        mix.name = in.string_value();
        break;
      case 1:
        mix.about = in.string_value();
        break;
      case 2:
        mix.pads = maps_of(in);
        break;
      case 3:
        mix.mics = maps_of(in);
        break;
      default:
        mix.bus = numbers_of(in);
        break;
    }
  });
  return mix;
}

// The keys in field order (the order of the array form).
constexpr const char* kManifestKeys[] = {"format", "id",     "name", "category", "tags", "about", "license",
                                         "credit", "source", "mics", "level_db", "pads", "mix",   "mixes"};

Manifest manifest_of(In& in) {
  Manifest m;
  m.mics.clear();
  in.record("struct Manifest", kManifestKeys, {}, [&](size_t i) {
    // Keys shared with other libraries are taken by name here, which leaves only indices 3 and 9
    // to 13 for the switch. Its default therefore means index 13, "mixes"; a new key in
    // kManifestKeys needs its own case or it would be read as a list of mixes.
    if (read_library_header_field(in, kManifestKeys[i], m)) return;
    switch (i) {
      case 3:
        m.category = in.string_value();
        break;
      case 9:
        m.mics = texts_of(in);
        break;
      case 10:
        m.level_db = in.f32();
        break;
      case 11:
        in.sequence([&] { m.pads.push_back(pad_of(in)); });
        break;
      case 12:
        m.mix = maps_of(in);
        break;
      default:
        in.sequence([&] { m.mixes.push_back(mix_of(in)); });
        break;
    }
  });
  return m;
}

}  // namespace

// [SECTION] reading and tidying

Result<Manifest> parse_kit_manifest_text(std::string_view text, std::string_view folder_name) {
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  // A byte order mark is valid UTF-8 and gets through the check above, so it has to be refused
  // separately.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return fail("expected value at line 1 column 1");
  }
  Manifest m;
  try {
    In in(text, RecordRules{.array_form = true, .long_array_length = true});
    if (in.at_end()) in.fail("EOF while parsing a value");
    m = manifest_of(in);
    in.end_of_document();
  } catch (const RecordError& e) {
    // The nested readers report trouble by throwing, and this is where it becomes a Result. The
    // half-filled manifest is dropped.
    return fail(e.message);
  }
  // The id must be settled before the name, which falls back to it: in a folder "rock", a kit with
  // neither gets "rock" for both, while a kit with only the id "r1" is named "r1". Folder names on
  // disk can hold any bytes, hence the conversion.
  if (m.id.empty()) m.id = to_valid_utf8(folder_name);
  if (m.name.empty()) m.name = m.id;
  if (m.mics.empty()) m.mics = {"main"};
  // Mics from the ninth on are dropped from this list only; round robins may still name files for
  // them.
  if (m.mics.size() > kMaxKitMics) m.mics.resize(kMaxKitMics);
  kit_manifest_normalize(m);
  return m;
}

Result<Manifest> parse_kit_manifest(const fs::path& folder) {
  const fs::path file = folder / "kit.json";
  const std::string shown = to_valid_utf8(file.string());
  std::error_code ec;
  const fs::file_status st = fs::status(file, ec);
  if (ec) return fail("cannot read " + shown + ": " + ec.message());
  // A pipe or device has no useful size to test against the limit, and opening one could block the
  // calling thread.
  if (!fs::is_regular_file(st)) {
    return fail("cannot read " + shown + ": " +
                (fs::is_directory(st) ? std::string("Is a directory") : std::string("not a regular file")));
  }
  // Kits are listed and loaded on the host's main thread: a huge file there would stall the host for
  // seconds or exhaust its memory. A kit of hundreds of pads takes well under a megabyte.
  if (fs::file_size(file, ec) > kKitManifestLimit && !ec)
    return fail("cannot read " + shown + ": it is larger than 64 MiB, far more than a kit manifest holds");
  // A failed size query gets this far on purpose: file_size then returns the largest possible
  // value, and `!ec` keeps that from being reported as a file that is too large.
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read " + shown + ": " + std::generic_category().message(errno));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return fail("cannot read " + shown + ": read error");
  const std::string text = buf.str();
  // The text parser makes the same check, but doing it here reports bad encoding as "cannot read"
  // rather than "is not a valid kit".
  if (!is_valid_utf8(text)) return fail("cannot read " + shown + ": stream did not contain valid UTF-8");
  Result<Manifest> m = parse_kit_manifest_text(text, folder.filename().string());
  if (!m) return fail(shown + " is not a valid kit: " + m.error());
  return m;
}

// Works in place, and a second run changes nothing, so it can be repeated after any edit to the
// pads.
void kit_manifest_normalize(Manifest& m) {
  std::erase_if(m.pads, [](const PadDef& p) { return p.note > 127; });
  // The sort must come before `unique`, which only removes neighbours, and must be stable so that
  // the pad listed first survives. Notes 38 (a), 36, 38 (b) become 36, 38 (a), 38 (b), then 36, 38
  // (a).
  std::stable_sort(m.pads.begin(), m.pads.end(),
                   [](const PadDef& a, const PadDef& b) { return a.note < b.note; });
  m.pads.erase(std::unique(m.pads.begin(), m.pads.end(),
                           [](const PadDef& a, const PadDef& b) { return a.note == b.note; }),
               m.pads.end());
  for (PadDef& pad : m.pads) {
    for (LayerDef& l : pad.layers) {
      const auto bound = [](uint8_t v) -> uint8_t { return v == 0 ? 1 : (v > 127 ? 127 : v); };
      l.vel_lo = bound(l.vel_lo);
      l.vel_hi = bound(l.vel_hi);
      // Swapping after bounding keeps both rules at once: [200, 0] becomes 127 and 1, then 1 and
      // 127.
      if (l.vel_hi < l.vel_lo) std::swap(l.vel_lo, l.vel_hi);
    }
    // A pad that loses all its layers here stays in the kit, with its note, name and settings.
    std::erase_if(pad.layers, [](const LayerDef& l) { return l.rr.empty(); });
    // Only the lower bound is compared. Overlapping ranges and gaps are left alone, and layers
    // starting at the same velocity keep their order from the file.
    std::stable_sort(pad.layers.begin(), pad.layers.end(),
                     [](const LayerDef& a, const LayerDef& b) { return a.vel_lo < b.vel_lo; });
    if (pad.name.empty()) pad.name = "Pad " + std::to_string(pad.note);
  }
}

// [SECTION] writer

namespace {

using Out = RecordWriter;

// The map is sorted, so selectors come out in key order whatever order they were read in.
void maps(Out& w, const ParamMaps& m) {
  w.begin_record();
  for (const auto& [k, v] : m) {
    w.key(k);
    w.number_map(v);
  }
  w.end_record();
}

void texts(Out& w, const std::vector<std::string>& list) {
  w.begin_list();
  for (const std::string& s : list) w.text(s);
  w.end_list();
}

void layer(Out& w, const LayerDef& l) {
  w.begin_record();
  w.key("vel");
  w.begin_list();
  w.integer(l.vel_lo);
  w.integer(l.vel_hi);
  w.end_list();
  w.key("rr");
  w.begin_list();
  for (const RrDef& r : l.rr) {
    w.begin_record();
    w.key("files");
    w.begin_record();
    for (const auto& [mic, file] : r.files) w.text(mic, file);
    w.end_record();
    w.key("gain_db");
    w.f32(r.gain_db);
    w.end_record();
  }
  w.end_list();
  w.end_record();
}

void pad(Out& w, const PadDef& p) {
  w.begin_record();
  w.key("note");
  w.integer(p.note);
  w.text("name", p.name);
  w.text("group", p.group);
  w.key("choke");
  w.integer_or_null(p.choke);
  w.key("layers");
  w.begin_list();
  for (const LayerDef& l : p.layers) layer(w, l);
  w.end_list();
  if (!p.settings.empty()) {
    w.key("settings");
    w.number_map(p.settings);
  }
  w.end_record();
}

// Empty maps are written too, unlike the kit's own "mix", which kit_json_write leaves out when
// empty.
void mix(Out& w, const MixDef& x) {
  w.begin_record();
  w.text("name", x.name);
  w.text("about", x.about);
  w.key("pads");
  maps(w, x.pads);
  w.key("mics");
  maps(w, x.mics);
  w.key("bus");
  w.number_map(x.bus);
  w.end_record();
}

}  // namespace

// Writes the manifest as it stands, without tidying, so edited pads need kit_manifest_normalize
// first. Keys follow the order of kManifestKeys. "level_db", "mix" and "mixes" are left out when
// zero or empty, the same values a manifest has when the keys are absent, so reading the text back
// gives the same kit.
std::string kit_json_write(const Manifest& m) {
  Out w(RecordWriter::Layout::indented);
  w.begin_record();
  w.key("format");
  w.integer(m.format);
  w.text("id", m.id);
  w.text("name", m.name);
  w.text("category", m.category);
  w.key("tags");
  texts(w, m.tags);
  w.text("about", m.about);
  w.text("license", m.license);
  w.text("credit", m.credit);
  w.text("source", m.source);
  w.key("mics");
  texts(w, m.mics);
  if (m.level_db != 0.0f) {
    w.key("level_db");
    w.f32(m.level_db);
  }
  w.key("pads");
  w.begin_list();
  for (const PadDef& p : m.pads) pad(w, p);
  w.end_list();
  if (!m.mix.empty()) {
    w.key("mix");
    maps(w, m.mix);
  }
  if (!m.mixes.empty()) {
    w.key("mixes");
    w.begin_list();
    for (const MixDef& x : m.mixes) mix(w, x);
    w.end_list();
  }
  w.end_record();
  return w.take();
}

}  // namespace vq
