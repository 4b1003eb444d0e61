// Reading and writing the rig document: lenient about unknown keys, strict about types, duplicates and
// the length of the cabinet curve.
#include "engine/gravik/rig_doc.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "engine/util/json.h"

namespace vq::gravik {

namespace {

struct Refused {};

// Tracks the keys of every open object so a key given twice refuses the document; the subtree of a
// capture's "config" is the NAM file's own value and keeps the last of a repeated key.
struct DuplicateGuard {
  struct Frame {
    bool object = false;
    bool exempt = false;
    std::set<std::string> keys;
    std::string last_key;
  };
  std::vector<Frame> stack;
  bool duplicate = false;

  bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        Frame f;
        f.object = event == Json::parse_event_t::object_start;
        if (!stack.empty()) {
          const Frame& top = stack.back();
          f.exempt = top.exempt || (top.object && top.last_key == "config");
        }
        stack.push_back(std::move(f));
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!stack.empty() && parsed.is_string()) {
          Frame& top = stack.back();
          std::string key = parsed.get<std::string>();
          if (!top.exempt && !top.keys.insert(key).second) duplicate = true;
          top.last_key = std::move(key);
        }
        break;
      case Json::parse_event_t::value:
        break;
    }
    return true;
  }
};

const Json* field(const Json& obj, const char* key, bool required) {
  const auto it = obj.find(key);
  if (it == obj.end()) {
    if (required) throw Refused{};
    return nullptr;
  }
  return &*it;
}

double read_f64(const Json& v) {
  if (!v.is_number()) throw Refused{};
  return v.get<double>();
}

uint64_t read_uint(const Json& v, uint64_t max) {
  if (!v.is_number_integer()) throw Refused{};
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > max) throw Refused{};
    return u;
  }
  const int64_t s = v.get<int64_t>();
  if (s < 0 || static_cast<uint64_t>(s) > max) throw Refused{};
  return static_cast<uint64_t>(s);
}

std::string read_text(const Json& v) {
  if (!v.is_string()) throw Refused{};
  return v.get<std::string>();
}

bool read_bool(const Json& v) {
  if (!v.is_boolean()) throw Refused{};
  return v.get<bool>();
}

const Json& read_object(const Json& v) {
  if (!v.is_object()) throw Refused{};
  return v;
}

double opt_f64(const Json& obj, const char* key, double fallback) {
  const Json* v = field(obj, key, false);
  return v != nullptr ? read_f64(*v) : fallback;
}

std::string opt_text(const Json& obj, const char* key) {
  const Json* v = field(obj, key, false);
  return v != nullptr ? read_text(*v) : std::string();
}

uint8_t read_instrument(const Json& v) {
  std::string word;
  if (v.is_string()) {
    word = v.get<std::string>();
  } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    word = v.begin().key();
  } else {
    throw Refused{};
  }
  if (word == "guitar") return 0;
  if (word == "bass") return 1;
  throw Refused{};
}

std::vector<Slot> read_slots(const Json& v) {
  if (!v.is_array()) throw Refused{};
  std::vector<Slot> out;
  for (const Json& s : v) {
    read_object(s);
    Slot slot;
    slot.id = static_cast<uint32_t>(read_uint(*field(s, "id", true), std::numeric_limits<uint32_t>::max()));
    slot.kind = read_text(*field(s, "kind", true));
    if (const Json* on = field(s, "on", false)) slot.on = read_bool(*on);
    if (const Json* values = field(s, "v", false)) {
      read_object(*values);
      for (const auto& [name, value] : values->items()) slot.values[name] = read_f64(value);
    }
    out.push_back(std::move(slot));
  }
  return out;
}

Chain read_chain(const Json& v) {
  read_object(v);
  Chain c;
  if (const Json* pre = field(v, "pre", false)) c.pre = read_slots(*pre);
  if (const Json* post = field(v, "post", false)) c.post = read_slots(*post);
  if (const Json* cab = field(v, "cab", false); cab != nullptr && !cab->is_null()) c.cab = read_text(*cab);
  if (const Json* mic = field(v, "mic", false)) c.mic = read_text(*mic);
  c.mic_pos = opt_f64(v, "mic_pos", 0.3);
  c.mic_dist = opt_f64(v, "mic_dist", 4.0);
  return c;
}

Capture read_capture(const Json& v) {
  read_object(v);
  Capture c;
  c.name = read_text(*field(v, "name", true));
  c.file = opt_text(v, "file");
  c.architecture = read_text(*field(v, "architecture", true));
  c.config = field(v, "config", true)->dump(-1, ' ', false, Json::error_handler_t::replace);
  c.weights = read_text(*field(v, "weights", true));
  c.sample_rate = read_f64(*field(v, "sample_rate", true));
  c.version = opt_text(v, "version");
  c.gear_type = opt_text(v, "gear_type");
  c.gear = opt_text(v, "gear");
  c.tone_type = opt_text(v, "tone_type");
  c.modeled_by = opt_text(v, "modeled_by");
  if (const Json* l = field(v, "loudness", false); l != nullptr && !l->is_null()) c.loudness = read_f64(*l);
  return c;
}

// Optional records kept whole; null reads as absent.
std::optional<std::string> opt_record(const Json& obj, const char* key) {
  const Json* v = field(obj, key, false);
  if (v == nullptr || v->is_null()) return std::nullopt;
  read_object(*v);
  return v->dump(-1, ' ', false, Json::error_handler_t::replace);
}

Rig read_rig(const Json& doc) {
  read_object(doc);
  Rig r;
  r.format =
      static_cast<uint32_t>(read_uint(*field(doc, "format", true), std::numeric_limits<uint32_t>::max()));
  r.name = read_text(*field(doc, "name", true));
  r.instrument = read_instrument(*field(doc, "instrument", true));
  r.voicing = read_text(*field(doc, "voicing", true));
  r.gain_db = read_f64(*field(doc, "gain_db", true));
  r.tight_hz = read_f64(*field(doc, "tight_hz", true));
  r.push_db = read_f64(*field(doc, "push_db", true));
  r.sag = read_f64(*field(doc, "sag", true));
  r.low_clean = opt_f64(doc, "low_clean", 0.0);
  const Json& cab = *field(doc, "cab_db", true);
  if (!cab.is_array()) throw Refused{};
  for (const Json& x : cab) r.cab_db.push_back(static_cast<float>(read_f64(x)));
  r.level_db = read_f64(*field(doc, "level_db", true));
  r.report = opt_record(doc, "report");
  if (const Json* t = field(doc, "target", false); t != nullptr && !t->is_null()) r.target = read_text(*t);
  r.target_rms = opt_f64(doc, "target_rms", 0.0);
  r.learned = opt_record(doc, "learned");
  if (const Json* n = field(doc, "nam", false); n != nullptr && !n->is_null()) r.nam = read_capture(*n);
  if (const Json* c = field(doc, "chain", false)) r.chain = read_chain(*c);
  if (r.cab_db.size() != kGridPoints) throw Refused{};
  return r;
}

void put_text(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

template <typename F>
void put_number(std::string& out, F v, bool keep_point) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  out += text;
  if (keep_point && text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void put_key(std::string& out, const char* key) {
  if (out.back() != '{') out += ',';
  out += '"';
  out += key;
  out += "\":";
}

void put_slots(std::string& out, const std::vector<Slot>& slots) {
  out += '[';
  for (size_t i = 0; i < slots.size(); ++i) {
    if (i > 0) out += ',';
    const Slot& s = slots[i];
    out += "{\"id\":" + std::to_string(s.id) + ",\"kind\":";
    put_text(out, s.kind);
    out += s.on ? ",\"on\":true,\"v\":{" : ",\"on\":false,\"v\":{";
    bool first = true;
    for (const auto& [name, value] : s.values) {
      if (!first) out += ',';
      first = false;
      put_text(out, name);
      out += ':';
      put_number(out, value, true);
    }
    out += "}}";
  }
  out += ']';
}

void put_capture(std::string& out, const Capture& c) {
  out += '{';
  put_key(out, "name");
  put_text(out, c.name);
  put_key(out, "file");
  put_text(out, c.file);
  put_key(out, "architecture");
  put_text(out, c.architecture);
  put_key(out, "config");
  out += c.config;
  put_key(out, "weights");
  put_text(out, c.weights);
  put_key(out, "sample_rate");
  put_number(out, c.sample_rate, true);
  const std::pair<const char*, const std::string*> texts[] = {{"version", &c.version},
                                                              {"gear_type", &c.gear_type},
                                                              {"gear", &c.gear},
                                                              {"tone_type", &c.tone_type},
                                                              {"modeled_by", &c.modeled_by}};
  for (const auto& [key, text] : texts) {
    if (text->empty()) continue;
    put_key(out, key);
    put_text(out, *text);
  }
  if (c.loudness) {
    put_key(out, "loudness");
    put_number(out, *c.loudness, true);
  }
  out += '}';
}

}  // namespace

std::optional<Rig> rig_read_text(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos || text[first] != '{') return std::nullopt;
  try {
    DuplicateGuard guard;
    const Json doc = Json::parse(text.begin(), text.end(), std::ref(guard), true, false);
    if (guard.duplicate) return std::nullopt;
    return read_rig(doc);
  } catch (const Refused&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::optional<Rig> rig_read(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return rig_read_text(*text);
}

std::string rig_write(const Rig& r) {
  std::string out;
  out.reserve(128);
  out += '{';
  put_key(out, "format");
  out += std::to_string(r.format);
  put_key(out, "name");
  put_text(out, r.name);
  put_key(out, "instrument");
  out += r.instrument == 1 ? "\"bass\"" : "\"guitar\"";
  put_key(out, "voicing");
  put_text(out, r.voicing);
  const std::pair<const char*, double> numbers[] = {{"gain_db", r.gain_db},
                                                    {"tight_hz", r.tight_hz},
                                                    {"push_db", r.push_db},
                                                    {"sag", r.sag},
                                                    {"low_clean", r.low_clean}};
  for (const auto& [key, value] : numbers) {
    put_key(out, key);
    put_number(out, value, true);
  }
  put_key(out, "cab_db");
  out += '[';
  for (size_t i = 0; i < r.cab_db.size(); ++i) {
    if (i > 0) out += ',';
    put_number(out, r.cab_db[i], false);
  }
  out += ']';
  put_key(out, "level_db");
  put_number(out, r.level_db, true);
  if (r.report) {
    put_key(out, "report");
    out += *r.report;
  }
  if (r.target) {
    put_key(out, "target");
    put_text(out, *r.target);
  }
  put_key(out, "target_rms");
  put_number(out, r.target_rms, true);
  if (r.learned) {
    put_key(out, "learned");
    out += *r.learned;
  }
  if (r.nam) {
    put_key(out, "nam");
    put_capture(out, *r.nam);
  }
  if (!chain_is_default(r.chain)) {
    put_key(out, "chain");
    out += '{';
    if (!r.chain.pre.empty()) {
      put_key(out, "pre");
      put_slots(out, r.chain.pre);
    }
    if (!r.chain.post.empty()) {
      put_key(out, "post");
      put_slots(out, r.chain.post);
    }
    if (r.chain.cab) {
      put_key(out, "cab");
      put_text(out, *r.chain.cab);
    }
    put_key(out, "mic");
    put_text(out, r.chain.mic);
    put_key(out, "mic_pos");
    put_number(out, r.chain.mic_pos, true);
    put_key(out, "mic_dist");
    put_number(out, r.chain.mic_dist, true);
    out += '}';
  }
  out += '}';
  return out;
}

}  // namespace vq::gravik
