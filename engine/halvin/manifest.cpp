// instrument.json read straight from its text into the records (no document tree), with the record
// rules of the format: keys by exact name, unknown keys skipped, duplicates and missing required keys
// refused, records also accepted as arrays of their fields; and the writer with its fixed layout.
//
// [SECTION] reading the records   [SECTION] writing the records   [SECTION] normalizing and parsing
// [SECTION] the file   [SECTION] the whole writer
#include "engine/halvin/manifest.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <system_error>

#include "engine/commands/reply.h"
#include "engine/util/json.h"
#include "engine/util/record_reader.h"
#include "engine/util/text.h"
#include "engine/util/user_file.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

// [SECTION] reading the records

using In = RecordReader;
using ParseError = RecordError;

// Converts between instrument.json text and InstrumentManifest. The read functions follow the
// nesting of the records, each filling one record from the field index that RecordReader hands its
// callback; an error is thrown from any depth and becomes a failed Result in
// instrument_manifest_parse. That function then fills in a missing id, name and outputs and puts
// layers and zones in order. The write functions append to one shared string through ObjectWriter,
// passing the nesting level down for the indentation. Saving writes a temporary file first and
// renames it over the old one.
std::array<uint8_t, 2> u8_pair(In& in) {
  std::array<uint8_t, 2> out{};
  size_t n = 0;
  in.sequence([&] {
    // Tested before the write because `out` has only two slots. Reading stops at the third
    // element, so the message says 3 however long the array is.
    if (n >= 2) in.fail("invalid length 3, expected an array of length 2");
    out[n++] = in.u8();
  });
  // Only 0 or 1 can arrive here as a wrong count, since a third element has already failed.
  if (n != 2) in.fail("invalid length " + std::to_string(n) + ", expected an array of length 2");
  return out;
}

// Same length rule as u8_pair, with 64-bit values because the pair holds frame numbers, which soon
// pass 255.
std::array<uint64_t, 2> u64_pair(In& in) {
  std::array<uint64_t, 2> out{};
  size_t n = 0;
  in.sequence([&] {
    if (n >= 2) in.fail("invalid length 3, expected an array of length 2");
    out[n++] = in.u64();
  });
  if (n != 2) in.fail("invalid length " + std::to_string(n) + ", expected an array of length 2");
  return out;
}

// Keeps the order of the text, along with empty and repeated strings; an empty array gives an
// empty list.
std::vector<std::string> string_list(In& in) {
  std::vector<std::string> out;
  in.sequence([&] { out.push_back(in.string_value()); });
  return out;
}

// An explicit null gives the same empty optional as a key that is left out, and `read` runs only
// for another value. T has to be named at each call because no argument reveals it.
template <typename T, typename F>
std::optional<T> optional_of(In& in, F&& read) {
  if (in.null_next()) return std::nullopt;
  return read();
}

// In each record call the first list names the fields and the second holds the indices of the
// required ones. The callback's index is the position in the first list, so a field added in the
// middle shifts both the required indices and the branches.
Position read_position(In& in) {
  Position p;
  in.record("struct Position", {"string", "fret"}, {0, 1}, [&](size_t i) {
    if (i == 0)
      p.string = in.u8();
    else
      p.fret = in.u8();
  });
  return p;
}

// Only `files` is required; a field that does not appear keeps the value its struct starts with.
Sample read_sample(In& in) {
  Sample s;
  in.record(
      "struct Sample",
      {"files", "gain_db", "tune_cents", "loop_frames", "peak_db", "heard_vel", "root", "offset", "end"}, {0},
      [&](size_t i) {
        switch (i) {
          case 0:
            // The right side of an assignment is evaluated first, so a value that fails to read
            // leaves no entry behind for its key.
            in.string_map([&](std::string key) { s.files[std::move(key)] = in.string_value(); });
            break;
          case 1:
            s.gain_db = in.f32();
            break;
          case 2:
            s.tune_cents = in.f32();
            break;
          case 3:
            s.loop_frames = optional_of<std::array<uint64_t, 2>>(in, [&] { return u64_pair(in); });
            break;
          case 4:
            s.peak_db = optional_of<float>(in, [&] { return in.f32(); });
            break;
          case 5:
            s.heard_vel = optional_of<uint8_t>(in, [&] { return in.u8(); });
            break;
          case 6:
            s.root = optional_of<uint8_t>(in, [&] { return in.u8(); });
            break;
          case 7:
            s.offset = optional_of<uint64_t>(in, [&] { return in.u64(); });
            break;
          default:
            s.end = optional_of<uint64_t>(in, [&] { return in.u64(); });
            break;
        }
      });
  return s;
}

// Both fields are required, yet `rr` may be an empty array: the layer is accepted here and removed
// by manifest_normalize.
Layer read_layer(In& in) {
  Layer l;
  in.record("struct Layer", {"vel", "rr"}, {0, 1}, [&](size_t i) {
    if (i == 0)
      l.vel = u8_pair(in);
    else
      in.sequence([&] { l.rr.push_back(read_sample(in)); });
  });
  return l;
}

// Requires root (0) and layers (5). A zone without keys stays without them here; instrument_build
// then lets it cover its root key alone.
Zone read_zone(In& in) {
  Zone z;
  in.record("struct Zone", {"root", "keys", "position", "pedal", "from", "layers"}, {0, 5}, [&](size_t i) {
    switch (i) {
      case 0:
        z.root = in.u8();
        break;
      case 1:
        z.keys = optional_of<std::array<uint8_t, 2>>(in, [&] { return u8_pair(in); });
        break;
      case 2:
        z.position = optional_of<Position>(in, [&] { return read_position(in); });
        break;
      case 3:
        z.pedal = optional_of<std::string>(in, [&] { return in.string_value(); });
        break;
      case 4:
        z.from = optional_of<uint8_t>(in, [&] { return in.u8(); });
        break;
      default:
        in.sequence([&] { z.layers.push_back(read_layer(in)); });
        break;
    }
  });
  return z;
}

// Requires id (0) and kind (2). The words for kind, mode, on and via are stored as written and not
// checked, so an unknown word is no parse error; instrument_build decides what it counts as.
Articulation read_articulation(In& in) {
  Articulation a;
  in.record("struct Articulation", {"id", "name", "kind", "mode", "keyswitch", "for", "on", "via", "zones"},
            {0, 2}, [&](size_t i) {
              switch (i) {
                case 0:
                  a.id = in.string_value();
                  break;
                case 1:
                  a.name = in.string_value();
                  break;
                case 2:
                  a.kind = in.string_value();
                  break;
                case 3:
                  a.mode = in.string_value();
                  break;
                case 4:
                  a.keyswitch = optional_of<uint8_t>(in, [&] { return in.u8(); });
                  break;
                case 5:
                  // `for` is a reserved word in C++, so this key's field has another name.
                  a.for_id = optional_of<std::string>(in, [&] { return in.string_value(); });
                  break;
                case 6:
                  a.on = optional_of<std::string>(in, [&] { return in.string_value(); });
                  break;
                case 7:
                  a.via = optional_of<std::string>(in, [&] { return in.string_value(); });
                  break;
                default:
                  in.sequence([&] { a.zones.push_back(read_zone(in)); });
                  break;
              }
            });
  return a;
}

StringDef read_string_def(In& in) {
  StringDef d;
  in.record("struct StringDef", {"name", "open"}, {0, 1}, [&](size_t i) {
    if (i == 0)
      d.name = in.string_value();
    else
      d.open = in.u8();
  });
  return d;
}

// Handles null by itself, so a null `fretted` reads like an absent one. Within the object only the
// strings are required.
std::optional<Fretted> read_fretted(In& in) {
  if (in.null_next()) return std::nullopt;
  Fretted f;
  in.record("struct Fretted", {"strings", "frets"}, {0}, [&](size_t i) {
    if (i == 0)
      in.sequence([&] { f.strings.push_back(read_string_def(in)); });
    else
      f.frets = in.u8();
  });
  return f;
}

// No field is required: an empty object gives an Art with all fields empty, which art_empty
// recognizes when the manifest is written.
std::optional<Art> read_art(In& in) {
  if (in.null_next()) return std::nullopt;
  Art a;
  in.record("struct Art", {"hero", "thumb", "backdrop", "accent", "palette", "credit", "about"}, {},
            [&](size_t i) {
              switch (i) {
                case 0:
                  a.hero = in.string_value();
                  break;
                case 1:
                  a.thumb = in.string_value();
                  break;
                case 2:
                  a.backdrop = in.string_value();
                  break;
                case 3:
                  a.accent = in.string_value();
                  break;
                case 4:
                  a.palette = string_list(in);
                  break;
                case 5:
                  a.credit = in.string_value();
                  break;
                default:
                  a.about = in.string_value();
                  break;
              }
            });
  return a;
}

// The keys in field order (the order of the array form).
constexpr const char* kManifestKeys[] = {
    "format", "id",      "name",  "profile",  "family",  "tags",          "about", "license", "credit",
    "source", "outputs", "range", "level_db", "fretted", "articulations", "play",  "made",    "art"};

InstrumentManifest read_manifest(In& in) {
  InstrumentManifest m;
  // null is the only JSON value that starts with n. It is refused up front, so the whole manifest
  // cannot be null although several of its parts may be.
  if (in.peek() == 'n') in.invalid_type("struct Manifest");
  // With no required keys even an empty object is read; instrument_manifest_parse supplies the id,
  // name and outputs afterwards.
  in.record("struct Manifest", kManifestKeys, {}, [&](size_t i) {
    // Handles the shared header fields by name and must come first: indices 0 to 2 and 5 to 9 have
    // no case below and would otherwise fall into the default and be read as art.
    if (read_library_header_field(in, kManifestKeys[i], m)) return;
    switch (i) {
      case 3:
        m.profile = in.string_value();
        break;
      case 4:
        m.family = in.string_value();
        break;
      case 10:
        m.outputs = string_list(in);
        break;
      case 11:
        m.range = u8_pair(in);
        break;
      case 12:
        m.level_db = in.f32();
        break;
      case 13:
        m.fretted = read_fretted(in);
        break;
      case 14:
        in.sequence([&] { m.articulations.push_back(read_articulation(in)); });
        break;
      case 15:
        in.string_map([&](std::string key) { m.play[std::move(key)] = in.f64("f64"); });
        break;
      case 16:
        in.string_map([&](std::string key) { m.made[std::move(key)] = in.string_value(); });
        break;
      default:
        m.art = read_art(in);
        break;
    }
  });
  return m;
}

// [SECTION] writing the records

void indent(std::string& out, int level) { out.append(static_cast<size_t>(level) * 2, ' '); }

// Malformed UTF-8 (a file name in an old single-byte encoding) replaced, or the reader refuses the file.
void quoted(std::string& out, std::string_view s) {
  if (is_valid_utf8(s)) {
    json_append_quoted(out, s);
  } else {
    json_append_quoted(out, to_valid_utf8(s));
  }
}

// Appends ".0" when the shortest form looks like an integer, so the number still reads as floating
// point: 3 becomes "3.0", while 0.5 and 1e+30 stay as they are.
std::string f64_text(double v) {
  // JSON has no notation for infinity or NaN.
  if (!std::isfinite(v)) return "null";
  char buf[64];
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
  // `ec` needs no check.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, end);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// Writes the entries of one object; each entry function appends its value text.
class ObjectWriter {
 public:
  // Writes the opening brace at once, so the key that an object belongs to must be written before
  // its writer is constructed. `level` is the depth of the line holding the brace. No destructor
  // closes the object: close() has to be called.
  ObjectWriter(std::string& out, int level) : out_(out), level_(level) { out_ += '{'; }
  // Puts the comma in front of every entry but the first, so no comma is left before the closing
  // brace. The caller appends exactly one value next.
  void key(std::string_view k) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '\n';
    indent(out_, level_ + 1);
    quoted(out_, k);
    out_ += ": ";
  }
  // The helper takes the first-entry flag and an indentation in spaces, not levels: an object at
  // level 0 passes 2. As key() is bypassed, the flag is cleared here, or the next entry would lack
  // its comma.
  void level_db(float v) {
    json_write_level_db(out_, first_, (level_ + 1) * 2, v);
    first_ = false;
  }
  void close() {
    // An object without entries stays on one line as {}.
    if (!first_) {
      out_ += '\n';
      indent(out_, level_);
    }
    out_ += '}';
  }
  // The level to pass to a value under one of this object's keys, so that its closing bracket
  // lines up with the key.
  int inner() const { return level_ + 1; }

 private:
  std::string& out_;
  int level_;
  bool first_ = true;
};

// `level` is the depth of the line that holds the opening bracket. Each item gets a line one level
// deeper and is told that depth, so nested objects indent from there; an empty list stays on one
// line.
template <typename T, typename F>
void write_array(std::string& out, int level, const std::vector<T>& items, F&& item) {
  if (items.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '\n';
    indent(out, level + 1);
    item(items[i], level + 1);
  }
  out += '\n';
  indent(out, level);
  out += ']';
}

void write_strings(std::string& out, int level, const std::vector<std::string>& items) {
  write_array(out, level, items, [&](const std::string& s, int) { quoted(out, s); });
}

// Copied into a vector so that write_array can lay it out. std::to_string promotes uint8_t to int,
// so 65 is written as 65 and not as the letter A.
template <typename T>
void write_pair(std::string& out, int level, const std::array<T, 2>& p) {
  const std::vector<T> items(p.begin(), p.end());
  write_array(out, level, items, [&](T v, int) { out += std::to_string(v); });
}

// Entries come out in the map's own iteration order, and `value` must append exactly one JSON
// value for each.
template <typename M, typename F>
void write_map(std::string& out, int level, const M& map, F&& value) {
  ObjectWriter w(out, level);
  for (const auto& [k, v] : map) {
    w.key(k);
    value(v);
  }
  w.close();
}

// Leaves out a gain or tuning of 0 and optionals that are not set. An optional that is set to 0 is
// still written: an offset of 0 appears, an absent one does not.
void write_sample(std::string& out, int level, const Sample& s) {
  ObjectWriter w(out, level);
  w.key("files");
  write_map(out, w.inner(), s.files, [&](const std::string& v) { quoted(out, v); });
  if (s.gain_db != 0.0f) {
    w.key("gain_db");
    out += f32_shortest_text(s.gain_db);
  }
  if (s.tune_cents != 0.0f) {
    w.key("tune_cents");
    out += f32_shortest_text(s.tune_cents);
  }
  if (s.loop_frames) {
    w.key("loop_frames");
    write_pair(out, w.inner(), *s.loop_frames);
  }
  if (s.peak_db) {
    w.key("peak_db");
    out += f32_shortest_text(*s.peak_db);
  }
  if (s.heard_vel) {
    w.key("heard_vel");
    out += std::to_string(*s.heard_vel);
  }
  if (s.root) {
    w.key("root");
    out += std::to_string(*s.root);
  }
  if (s.offset) {
    w.key("offset");
    out += std::to_string(*s.offset);
  }
  if (s.end) {
    w.key("end");
    out += std::to_string(*s.end);
  }
  w.close();
}

// root and layers are written unconditionally because read_zone requires them; the other fields
// appear only when set.
void write_zone(std::string& out, int level, const Zone& z) {
  ObjectWriter w(out, level);
  w.key("root");
  out += std::to_string(z.root);
  if (z.keys) {
    w.key("keys");
    write_pair(out, w.inner(), *z.keys);
  }
  if (z.position) {
    w.key("position");
    // A second writer on the same string: until p.close() has run, nothing may go through `w`, or
    // its text would land inside the position object.
    ObjectWriter p(out, w.inner());
    p.key("string");
    out += std::to_string(z.position->string);
    p.key("fret");
    out += std::to_string(z.position->fret);
    p.close();
  }
  if (z.pedal) {
    w.key("pedal");
    quoted(out, *z.pedal);
  }
  if (z.from) {
    w.key("from");
    out += std::to_string(*z.from);
  }
  w.key("layers");
  // `lv` is the layer's own depth, given by write_array; lw.inner() then carries the depth on to
  // the pair, the takes and each sample.
  write_array(out, w.inner(), z.layers, [&](const Layer& l, int lv) {
    ObjectWriter lw(out, lv);
    lw.key("vel");
    write_pair(out, lw.inner(), l.vel);
    lw.key("rr");
    write_array(out, lw.inner(), l.rr, [&](const Sample& s, int sv) { write_sample(out, sv, s); });
    lw.close();
  });
  w.close();
}

// id, name, kind and mode are written even when empty; the four optionals appear only when set.
void write_articulation(std::string& out, int level, const Articulation& a) {
  ObjectWriter w(out, level);
  w.key("id");
  quoted(out, a.id);
  w.key("name");
  quoted(out, a.name);
  w.key("kind");
  quoted(out, a.kind);
  w.key("mode");
  quoted(out, a.mode);
  if (a.keyswitch) {
    w.key("keyswitch");
    out += std::to_string(*a.keyswitch);
  }
  if (a.for_id) {
    w.key("for");
    quoted(out, *a.for_id);
  }
  if (a.on) {
    w.key("on");
    quoted(out, *a.on);
  }
  if (a.via) {
    w.key("via");
    quoted(out, *a.via);
  }
  w.key("zones");
  write_array(out, w.inner(), a.zones, [&](const Zone& z, int zv) { write_zone(out, zv, z); });
  w.close();
}

// A field added to Art must be added here as well, or a manifest with only that field set would
// lose its art when written.
bool art_empty(const Art& a) {
  return a.hero.empty() && a.thumb.empty() && a.backdrop.empty() && a.accent.empty() && a.palette.empty() &&
         a.credit.empty() && a.about.empty();
}

}  // namespace

// [SECTION] normalizing and parsing

void manifest_normalize(std::vector<Articulation>& articulations) {
  for (Articulation& a : articulations) {
    for (Zone& z : a.zones) {
      // Layers go before zones, since a zone may lose its last layer here and must then be removed
      // by the erase below.
      std::erase_if(z.layers, [](const Layer& l) { return l.rr.empty(); });
      // Orders layers by lowest velocity. The sort is stable, so layers that start at the same
      // velocity keep the order of the file.
      std::stable_sort(z.layers.begin(), z.layers.end(),
                       [](const Layer& x, const Layer& y) { return x.vel[0] < y.vel[0]; });
    }
    std::erase_if(a.zones, [](const Zone& z) { return z.layers.empty(); });
    // Orders by root, then by string, with zones that have no position first: for root 60, string
    // 1, no position and string 0 become no position, string 0, string 1. Equal zones keep their
    // order.
    std::stable_sort(a.zones.begin(), a.zones.end(), [](const Zone& x, const Zone& y) {
      if (x.root != y.root) return x.root < y.root;
      const int sx = x.position ? x.position->string : -1;
      const int sy = y.position ? y.position->string : -1;
      return sx < sy;
    });
  }
}

Result<InstrumentManifest> instrument_manifest_parse(std::string_view text, const fs::path& folder,
                                                     const std::string& path_text) {
  // As the file's read refuses it: a text of other bytes would write back as another text.
  if (!is_valid_utf8(text)) return fail(path_text + " is not a valid instrument: it is not UTF-8 text");
  InstrumentManifest m;
  try {
    In in(text, kManifestMaxDepth);
    // The depth limit passed to the reader bounds the nesting of the text, and with it the
    // recursion.
    m = read_manifest(in);
    // Text after the closing brace would otherwise go unnoticed, as read_manifest stops at the end
    // of the object.
    if (!in.at_end()) in.fail("trailing characters");
  } catch (const ParseError& e) {
    return fail(path_text + " is not a valid instrument: " + e.message);
  }
  if (m.id.empty()) {
    fs::path f = folder;
    // For "kits/Upright/" filename() is empty; parent_path() removes the separator and the id
    // becomes "Upright".
    if (!f.empty() && !f.has_filename()) f = f.parent_path();  // a trailing separator
    const std::string last = f.filename().string();
    // "." and ".." name no particular folder, so the id stays empty for them.
    if (last != ".." && last != ".") m.id = to_valid_utf8(last);
  }
  // Has to follow the id step: with both missing, the name also becomes the folder's name.
  if (m.name.empty()) m.name = m.id;
  // Without an output name instrument_build would look up no files and every take would be
  // dropped.
  if (m.outputs.empty()) m.outputs = {"main"};
  // Runs on every successful parse, so callers receive sorted zones and layers, none of them
  // empty.
  manifest_normalize(m.articulations);
  return m;
}

// [SECTION] the file

Result<InstrumentManifest> instrument_manifest_read(const fs::path& folder) {
  const fs::path file = folder.empty() ? fs::path("instrument.json") : folder / "instrument.json";
  const std::string shown = file.string();
  std::error_code ec;
  const fs::file_status st = fs::status(file, ec);
  // A missing file may be reported with or without an error code; both cases end in a message with
  // a system reason.
  if (ec || !fs::exists(st)) {
    return fail("cannot read " + shown + ": " +
                (ec ? ec.message() : std::make_error_code(std::errc::no_such_file_or_directory).message()));
  }
  // Checked before opening, because a folder has no text to read and opening a pipe could block.
  if (!fs::is_regular_file(st)) return fail("cannot read " + shown + ": not a regular file");
  // The library listing reads every manifest on the host's main thread: a huge file there would stall
  // the host for seconds or exhaust its memory. Manifests of thousands of zones take a few megabytes.
  if (fs::file_size(file, ec) > kInstrumentManifestLimit && !ec)
    return fail("cannot read " + shown +
                ": it is larger than 64 MiB, far more than an instrument manifest holds");
  // Binary mode keeps the bytes as they are; text mode would translate line ends on Windows.
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read " + shown + ": " + std::strerror(errno));
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail("cannot read " + shown + ": " + std::strerror(errno));
  // Repeats a check of the parser so that a file with other bytes is reported as unreadable and
  // not as an invalid instrument.
  if (!is_valid_utf8(text)) return fail("cannot read " + shown + ": stream did not contain valid UTF-8");
  return instrument_manifest_parse(text, folder, shown);
}

// [SECTION] the whole writer

std::string instrument_manifest_write(const InstrumentManifest& m) {
  std::string out;
  ObjectWriter w(out, 0);
  // For header texts, which are written even when empty.
  const auto text = [&](const char* k, const std::string& v) {
    w.key(k);
    quoted(out, v);
  };
  w.key("format");
  out += std::to_string(m.format);
  text("id", m.id);
  text("name", m.name);
  text("profile", m.profile);
  text("family", m.family);
  w.key("tags");
  // Level 1 is the depth of the top-level key lines, so the items are indented by 4 spaces and the
  // closing bracket by 2.
  write_strings(out, 1, m.tags);
  text("about", m.about);
  text("license", m.license);
  text("credit", m.credit);
  text("source", m.source);
  w.key("outputs");
  write_strings(out, 1, m.outputs);
  w.key("range");
  write_pair(out, 1, m.range);
  // A level of 0 dB changes nothing and is left out.
  if (m.level_db != 0.0f) w.level_db(m.level_db);
  if (m.fretted) {
    w.key("fretted");
    ObjectWriter f(out, 1);
    f.key("strings");
    // Level 2, because the `strings` key sits inside the fretted object at level 1.
    write_array(out, 2, m.fretted->strings, [&](const StringDef& d, int lv) {
      ObjectWriter sw(out, lv);
      sw.key("name");
      quoted(out, d.name);
      sw.key("open");
      out += std::to_string(d.open);
      sw.close();
    });
    f.key("frets");
    out += std::to_string(m.fretted->frets);
    f.close();
  }
  w.key("articulations");
  write_array(out, 1, m.articulations,
              [&](const Articulation& a, int lv) { write_articulation(out, lv, a); });
  if (!m.play.empty()) {
    w.key("play");
    write_map(out, 1, m.play, [&](double v) { out += f64_text(v); });
  }
  if (!m.made.empty()) {
    w.key("made");
    write_map(out, 1, m.made, [&](const std::string& v) { quoted(out, v); });
  }
  // Art that is present but empty is left out as well, so it reads back as absent.
  if (m.art && !art_empty(*m.art)) {
    w.key("art");
    ObjectWriter a(out, 1);
    // Adds to the art object, not the top-level one, and skips empty texts.
    const auto opt = [&](const char* k, const std::string& v) {
      if (v.empty()) return;
      a.key(k);
      quoted(out, v);
    };
    opt("hero", m.art->hero);
    opt("thumb", m.art->thumb);
    opt("backdrop", m.art->backdrop);
    opt("accent", m.art->accent);
    if (!m.art->palette.empty()) {
      a.key("palette");
      write_strings(out, 2, m.art->palette);
    }
    opt("credit", m.art->credit);
    opt("about", m.art->about);
    a.close();
  }
  w.close();
  return out;
}

// Returns nothing on success and the system's error text on failure. The old instrument.json is
// not replaced until the new text has been written completely.
std::optional<std::string> instrument_manifest_save(const fs::path& folder,
                                                    const InstrumentManifest& manifest) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return ec.message();
  const std::string text = instrument_manifest_write(manifest);
  // In the same folder as the target, so the rename stays within one file system and does not need
  // a copy.
  const fs::path tmp = folder / "instrument.json.tmp";
  {
    // The inner scope closes the stream before the rename; Windows commonly refuses to rename a
    // file that is still open.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return std::string(std::strerror(errno));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Without the flush a full disk might show up only when the stream closes, after the check
    // below.
    out.flush();
    if (!out) return std::string(std::strerror(errno));
  }
  // Must precede the rename, while the name instrument.json still belongs to the old file.
  keep_permissions(folder / "instrument.json", tmp);
  fs::rename(tmp, folder / "instrument.json", ec);
  if (ec) return ec.message();
  return std::nullopt;
}

}  // namespace vq
