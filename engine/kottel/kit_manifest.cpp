// kit.json reading (strict: exact keys, no conversions, the array form of records, duplicate record
// fields refused) and tidying.
#include "engine/kottel/kit_manifest.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "engine/commands/reply.h"
#include "engine/util/json.h"
#include "engine/util/text.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

// A reading failure: the message, thrown only inside this file and caught by the reader's entry.
struct Bad {
  std::string text;
};

[[noreturn]] void bad(std::string text) { throw Bad{std::move(text)}; }

std::string what_got(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "a map";
    case Json::value_t::number_float:
      return "a floating point number";
    default:
      return "an integer";
  }
}

[[noreturn]] void wrong(const Json& v, std::string_view expected) {
  bad("invalid type: " + what_got(v) + ", expected " + std::string(expected));
}

std::string text_of(const Json& v) {
  if (!v.is_string()) wrong(v, "a string");
  return v.get<std::string>();
}

template <typename Int>
Int integer_of(const Json& v, int64_t lo, int64_t hi, std::string_view name) {
  if (!v.is_number_integer()) wrong(v, name);
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(hi))
      bad("invalid value: integer `" + std::to_string(u) + "`, expected " + std::string(name));
    return static_cast<Int>(u);
  }
  const int64_t s = v.get<int64_t>();
  if (s < lo || s > hi)
    bad("invalid value: integer `" + std::to_string(s) + "`, expected " + std::string(name));
  return static_cast<Int>(s);
}

double number_of(const Json& v) {
  if (!v.is_number()) wrong(v, "f64");
  return v.get<double>();
}

std::vector<std::string> texts_of(const Json& v) {
  if (!v.is_array()) wrong(v, "a sequence");
  std::vector<std::string> out;
  for (const Json& e : v) out.push_back(text_of(e));
  return out;
}

ParamMap numbers_of(const Json& v) {
  if (!v.is_object()) wrong(v, "a map");
  ParamMap out;
  for (const auto& [k, e] : v.items()) out[k] = number_of(e);
  return out;
}

ParamMaps maps_of(const Json& v) {
  if (!v.is_object()) wrong(v, "a map");
  ParamMaps out;
  for (const auto& [k, e] : v.items()) out[k] = numbers_of(e);
  return out;
}

// Walks a record given as an object (by key) or as an array (by position): `field(i, value)` is called
// for each present field of the table `names`; required fields are the first `required` ones.
template <typename Field>
void record(const Json& v, std::string_view record_name, std::span<const std::string_view> names,
            size_t required, Field&& field) {
  if (v.is_object()) {
    std::vector<bool> seen(names.size(), false);
    for (const auto& [k, e] : v.items()) {
      for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == k) {
          seen[i] = true;
          field(i, e);
        }
      }
    }
    for (size_t i = 0; i < required; ++i) {
      if (!seen[i]) bad("missing field `" + std::string(names[i]) + "`");
    }
    return;
  }
  if (v.is_array()) {
    const std::string expected =
        std::string(record_name) + " with " + std::to_string(names.size()) + " elements";
    if (v.size() < required) bad("invalid length " + std::to_string(v.size()) + ", expected " + expected);
    if (v.size() > names.size()) bad("invalid length " + std::to_string(v.size()) + ", expected " + expected);
    for (size_t i = 0; i < v.size(); ++i) field(i, v[i]);
    return;
  }
  wrong(v, record_name);
}

constexpr std::string_view kRrFields[] = {"files", "gain_db"};
constexpr std::string_view kLayerFields[] = {"vel", "rr"};
constexpr std::string_view kPadFields[] = {"note", "name", "group", "choke", "layers", "settings"};
constexpr std::string_view kMixFields[] = {"name", "about", "pads", "mics", "bus"};
constexpr std::string_view kManifestFields[] = {"format",   "id",      "name",   "category", "tags",
                                                "about",    "license", "credit", "source",   "mics",
                                                "level_db", "pads",    "mix",    "mixes"};

RrDef rr_of(const Json& v) {
  RrDef rr;
  record(v, "struct RrDef", kRrFields, 0, [&](size_t i, const Json& e) {
    if (i == 0) {
      if (!e.is_object()) wrong(e, "a map");
      for (const auto& [k, f] : e.items()) rr.files[k] = text_of(f);
    } else {
      rr.gain_db = static_cast<float>(number_of(e));
    }
  });
  return rr;
}

LayerDef layer_of(const Json& v) {
  LayerDef layer;
  record(v, "struct LayerDef", kLayerFields, 1, [&](size_t i, const Json& e) {
    if (i == 0) {
      if (!e.is_array()) wrong(e, "a tuple of size 2");
      if (e.size() != 2) bad("invalid length " + std::to_string(e.size()) + ", expected a tuple of size 2");
      layer.vel_lo = integer_of<uint8_t>(e[0], 0, 255, "u8");
      layer.vel_hi = integer_of<uint8_t>(e[1], 0, 255, "u8");
    } else {
      if (!e.is_array()) wrong(e, "a sequence");
      for (const Json& r : e) layer.rr.push_back(rr_of(r));
    }
  });
  return layer;
}

PadDef pad_of(const Json& v) {
  PadDef pad;
  record(v, "struct PadDef", kPadFields, 1, [&](size_t i, const Json& e) {
    switch (i) {
      case 0:
        pad.note = integer_of<uint8_t>(e, 0, 255, "u8");
        break;
      case 1:
        pad.name = text_of(e);
        break;
      case 2:
        pad.group = text_of(e);
        break;
      case 3:
        if (e.is_null()) {
          pad.choke.reset();
        } else {
          pad.choke = integer_of<int64_t>(e, INT64_MIN, INT64_MAX, "i64");
        }
        break;
      case 4:
        if (!e.is_array()) wrong(e, "a sequence");
        for (const Json& l : e) pad.layers.push_back(layer_of(l));
        break;
      default:
        pad.settings = numbers_of(e);
        break;
    }
  });
  return pad;
}

MixDef mix_of(const Json& v) {
  MixDef mix;
  record(v, "struct MixDef", kMixFields, 1, [&](size_t i, const Json& e) {
    switch (i) {
      case 0:
        mix.name = text_of(e);
        break;
      case 1:
        mix.about = text_of(e);
        break;
      case 2:
        mix.pads = maps_of(e);
        break;
      case 3:
        mix.mics = maps_of(e);
        break;
      default:
        mix.bus = numbers_of(e);
        break;
    }
  });
  return mix;
}

Manifest manifest_of(const Json& v) {
  Manifest m;
  m.mics.clear();
  record(v, "struct Manifest", kManifestFields, 0, [&](size_t i, const Json& e) {
    switch (i) {
      case 0:
        m.format = integer_of<uint32_t>(e, 0, UINT32_MAX, "u32");
        break;
      case 1:
        m.id = text_of(e);
        break;
      case 2:
        m.name = text_of(e);
        break;
      case 3:
        m.category = text_of(e);
        break;
      case 4:
        m.tags = texts_of(e);
        break;
      case 5:
        m.about = text_of(e);
        break;
      case 6:
        m.license = text_of(e);
        break;
      case 7:
        m.credit = text_of(e);
        break;
      case 8:
        m.source = text_of(e);
        break;
      case 9:
        m.mics = texts_of(e);
        break;
      case 10:
        m.level_db = static_cast<float>(number_of(e));
        break;
      case 11:
        if (!e.is_array()) wrong(e, "a sequence");
        for (const Json& p : e) m.pads.push_back(pad_of(p));
        break;
      case 12:
        m.mix = maps_of(e);
        break;
      default:
        if (!e.is_array()) wrong(e, "a sequence");
        for (const Json& x : e) m.mixes.push_back(mix_of(x));
        break;
    }
  });
  return m;
}

// Which record an object at this path of keys is ("" none): duplicate keys are refused only there,
// maps keep their last value.
std::span<const std::string_view> record_at(const std::vector<std::string>& path) {
  auto is = [&](std::initializer_list<std::string_view> want) {
    if (path.size() != want.size()) return false;
    size_t i = 0;
    for (std::string_view w : want) {
      if (path[i++] != w) return false;
    }
    return true;
  };
  if (path.empty()) return kManifestFields;
  if (is({"pads", "[]"})) return kPadFields;
  if (is({"pads", "[]", "layers", "[]"})) return kLayerFields;
  if (is({"pads", "[]", "layers", "[]", "rr", "[]"})) return kRrFields;
  if (is({"mixes", "[]"})) return kMixFields;
  return {};
}

struct Frame {
  bool object = false;
  std::string key;  // the last key read in an object
  std::set<std::string> keys;
  std::span<const std::string_view> fields;
};

}  // namespace

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto l = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (l(a[i]) != l(b[i])) return false;
  }
  return true;
}

std::string json_f64_text(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

Result<Manifest> parse_kit_manifest_text(std::string_view text, std::string_view folder_name) {
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return fail("expected value at line 1 column 1");
  }
  std::vector<Frame> stack;
  std::vector<std::string> path;
  std::string duplicate;
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        if (!stack.empty()) path.push_back(stack.back().object ? stack.back().key : "[]");
        Frame f;
        f.object = event == Json::parse_event_t::object_start;
        if (f.object) f.fields = record_at(path);
        stack.push_back(std::move(f));
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        if (!path.empty() && !stack.empty()) path.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!stack.empty()) {
          Frame& f = stack.back();
          f.key = parsed.get<std::string>();
          if (!f.keys.insert(f.key).second && duplicate.empty() &&
              std::find(f.fields.begin(), f.fields.end(), f.key) != f.fields.end()) {
            duplicate = f.key;
          }
        }
        break;
      default:
        break;
    }
    return true;
  };
  Json doc;
  try {
    doc = Json::parse(text.begin(), text.end(), callback);
  } catch (const std::exception& e) {
    return fail(json_refusal(e, text));
  }
  if (!duplicate.empty()) return fail("duplicate field `" + duplicate + "`");
  Manifest m;
  try {
    m = manifest_of(doc);
  } catch (const Bad& b) {
    return fail(b.text);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (m.id.empty()) m.id = to_valid_utf8(folder_name);
  if (m.name.empty()) m.name = m.id;
  if (m.mics.empty()) m.mics = {"main"};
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
  if (!fs::is_regular_file(st)) {
    return fail("cannot read " + shown + ": " +
                (fs::is_directory(st) ? std::string("Is a directory") : std::string("not a regular file")));
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read " + shown + ": " + std::generic_category().message(errno));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return fail("cannot read " + shown + ": read error");
  const std::string text = buf.str();
  if (!is_valid_utf8(text)) return fail("cannot read " + shown + ": stream did not contain valid UTF-8");
  Result<Manifest> m = parse_kit_manifest_text(text, folder.filename().string());
  if (!m) return fail(shown + " is not a valid kit: " + m.error());
  return m;
}

void kit_manifest_normalize(Manifest& m) {
  std::erase_if(m.pads, [](const PadDef& p) { return p.note > 127; });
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
      if (l.vel_hi < l.vel_lo) std::swap(l.vel_lo, l.vel_hi);
    }
    std::erase_if(pad.layers, [](const LayerDef& l) { return l.rr.empty(); });
    std::stable_sort(pad.layers.begin(), pad.layers.end(),
                     [](const LayerDef& a, const LayerDef& b) { return a.vel_lo < b.vel_lo; });
    if (pad.name.empty()) pad.name = "Pad " + std::to_string(pad.note);
  }
}

}  // namespace vq

namespace vq {

namespace {

std::string json_quote(std::string_view s) {
  return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

class Writer {
 public:
  std::string out;
  void open(char c) {
    out += c;
    ++depth_;
    first_ = true;
  }
  void close(char c) {
    --depth_;
    if (!first_) line();
    out += c;
    first_ = false;
  }
  void key(std::string_view k) {
    item();
    out += json_quote(k);
    out += ": ";
  }
  void item() {
    if (!first_) out += ',';
    line();
    first_ = false;
  }
  void empty(const char* text) {
    out += text;
    first_ = false;
  }

 private:
  void line() {
    out += '\n';
    out.append(static_cast<size_t>(depth_) * 2, ' ');
  }
  int depth_ = 0;
  bool first_ = true;
};

void write_numbers(Writer& w, const ParamMap& m) {
  if (m.empty()) return w.empty("{}");
  w.open('{');
  for (const auto& [k, v] : m) {
    w.key(k);
    w.out += json_f64_text(v);
  }
  w.close('}');
}

void write_maps(Writer& w, const ParamMaps& m) {
  if (m.empty()) return w.empty("{}");
  w.open('{');
  for (const auto& [k, v] : m) {
    w.key(k);
    write_numbers(w, v);
  }
  w.close('}');
}

void write_texts(Writer& w, const std::vector<std::string>& list) {
  if (list.empty()) return w.empty("[]");
  w.open('[');
  for (const std::string& s : list) {
    w.item();
    w.out += json_quote(s);
  }
  w.close(']');
}

template <typename T, typename F>
void write_list(Writer& w, const std::vector<T>& list, F&& each) {
  if (list.empty()) return w.empty("[]");
  w.open('[');
  for (const T& x : list) {
    w.item();
    each(x);
  }
  w.close(']');
}

}  // namespace

std::string kit_json_write(const Manifest& m) {
  Writer w;
  w.open('{');
  w.key("format");
  w.out += std::to_string(m.format);
  const auto text = [&](std::string_view k, const std::string& v) {
    w.key(k);
    w.out += json_quote(v);
  };
  text("id", m.id);
  text("name", m.name);
  text("category", m.category);
  w.key("tags");
  write_texts(w, m.tags);
  text("about", m.about);
  text("license", m.license);
  text("credit", m.credit);
  text("source", m.source);
  w.key("mics");
  write_texts(w, m.mics);
  if (m.level_db != 0.0f) {
    w.key("level_db");
    w.out += f32_shortest_text(m.level_db);
  }
  w.key("pads");
  write_list(w, m.pads, [&](const PadDef& p) {
    w.open('{');
    w.key("note");
    w.out += std::to_string(p.note);
    text("name", p.name);
    text("group", p.group);
    w.key("choke");
    w.out += p.choke ? std::to_string(*p.choke) : "null";
    w.key("layers");
    write_list(w, p.layers, [&](const LayerDef& l) {
      w.open('{');
      w.key("vel");
      w.open('[');
      w.item();
      w.out += std::to_string(l.vel_lo);
      w.item();
      w.out += std::to_string(l.vel_hi);
      w.close(']');
      w.key("rr");
      write_list(w, l.rr, [&](const RrDef& r) {
        w.open('{');
        w.key("files");
        if (r.files.empty()) {
          w.empty("{}");
        } else {
          w.open('{');
          for (const auto& [mic, file] : r.files) text(mic, file);
          w.close('}');
        }
        w.key("gain_db");
        w.out += f32_shortest_text(r.gain_db);
        w.close('}');
      });
      w.close('}');
    });
    if (!p.settings.empty()) {
      w.key("settings");
      write_numbers(w, p.settings);
    }
    w.close('}');
  });
  if (!m.mix.empty()) {
    w.key("mix");
    write_maps(w, m.mix);
  }
  if (!m.mixes.empty()) {
    w.key("mixes");
    write_list(w, m.mixes, [&](const MixDef& x) {
      w.open('{');
      text("name", x.name);
      text("about", x.about);
      w.key("pads");
      write_maps(w, x.pads);
      w.key("mics");
      write_maps(w, x.mics);
      w.key("bus");
      write_numbers(w, x.bus);
      w.close('}');
    });
  }
  w.close('}');
  return std::move(w.out);
}

}  // namespace vq
