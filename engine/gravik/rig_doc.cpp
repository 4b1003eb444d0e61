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

// A word given as a text or as the one-key object form {"word": null}.
std::string read_word(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) return v.begin().key();
  throw Refused{};
}

uint8_t read_instrument(const Json& v) {
  const std::string word = read_word(v);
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

std::vector<float> read_f32_list(const Json& v) {
  if (!v.is_array()) throw Refused{};
  std::vector<float> out;
  out.reserve(v.size());
  for (const Json& x : v) out.push_back(static_cast<float>(read_f64(x)));
  return out;
}

uint8_t read_arch_kind(const Json& v) {
  const std::string word = read_word(v);
  if (word == "tcn") return 0;
  if (word == "gru") return 1;
  throw Refused{};
}

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

Learned read_learned(const Json& v) {
  read_object(v);
  Learned l;
  const Json& arch = read_object(*field(v, "arch", true));
  l.arch.kind = read_arch_kind(*field(arch, "kind", true));
  l.arch.inputs = read_uint(*field(arch, "inputs", true), kU64Max);
  l.arch.width = read_uint(*field(arch, "width", true), kU64Max);
  if (const Json* k = field(arch, "kernel", false)) l.arch.kernel = read_uint(*k, kU64Max);
  if (const Json* d = field(arch, "dilations", false)) {
    if (!d->is_array()) throw Refused{};
    for (const Json& x : *d) l.arch.dilations.push_back(read_uint(x, kU64Max));
  }
  l.in_gain = read_f32_list(*field(v, "in_gain", true));
  l.cab_taps = read_uint(*field(v, "cab_taps", true), kU64Max);
  l.weights = read_text(*field(v, "weights", true));
  if (const Json* solo = field(v, "solo", false)) l.solo = read_bool(*solo);
  return l;
}

Report read_report(const Json& v) {
  read_object(v);
  Report r;
  const auto req = [&](const char* key) { return read_f64(*field(v, key, true)); };
  const auto text = [&](const char* key) { return read_text(*field(v, key, true)); };
  r.score = req("score");
  r.confidence = req("confidence");
  if (const Json* e = field(v, "target_env", false)) r.target_env = read_f32_list(*e);
  if (const Json* e = field(v, "result_env", false)) r.result_env = read_f32_list(*e);
  r.env_err_db = req("env_err_db");
  r.dyn_err_db = req("dyn_err_db");
  r.density_err_db = req("density_err_db");
  r.eq_only_loss = req("eq_only_loss");
  r.loss = req("loss");
  r.isolation = text("isolation");
  r.fitted_with = text("fitted_with");
  if (const Json* l = field(v, "limits", false)) {
    if (!l->is_array()) throw Refused{};
    for (const Json& x : *l) r.limits.push_back(read_text(x));
  }
  r.used_seconds = req("used_seconds");
  r.source = text("source");
  r.fit_seconds = req("fit_seconds");
  r.engine = opt_text(v, "engine");
  r.learn = opt_text(v, "learn");
  r.score_parametric = opt_f64(v, "score_parametric", 0.0);
  if (const Json* b = field(v, "scored", false)) r.scored = read_bool(*b);
  r.closeness = opt_text(v, "closeness");
  r.score_learned = opt_f64(v, "score_learned", 0.0);
  if (const Json* n = field(v, "learn_steps", false)) r.learn_steps = read_uint(*n, kU64Max);
  r.learn_seconds = opt_f64(v, "learn_seconds", 0.0);
  r.learn_mode = opt_text(v, "learn_mode");
  r.heldout_parametric = opt_f64(v, "heldout_parametric", 0.0);
  r.heldout_learned = opt_f64(v, "heldout_learned", 0.0);
  r.squash_db = opt_f64(v, "squash_db", 0.0);
  return r;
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
  r.cab_db = read_f32_list(cab);
  r.level_db = read_f64(*field(doc, "level_db", true));
  if (const Json* rep = field(doc, "report", false); rep != nullptr && !rep->is_null())
    r.report = read_report(*rep);
  if (const Json* t = field(doc, "target", false); t != nullptr && !t->is_null()) r.target = read_text(*t);
  r.target_rms = opt_f64(doc, "target_rms", 0.0);
  if (const Json* l = field(doc, "learned", false); l != nullptr && !l->is_null())
    r.learned = read_learned(*l);
  if (const Json* n = field(doc, "nam", false); n != nullptr && !n->is_null()) r.nam = read_capture(*n);
  if (const Json* c = field(doc, "chain", false)) r.chain = read_chain(*c);
  if (r.cab_db.size() != kGridPoints) throw Refused{};
  return r;
}

void put_text(std::string& out, std::string_view s) { json_append_quoted(out, s); }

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

void put_f32_list(std::string& out, const std::vector<float>& list) {
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    put_number(out, list[i], false);
  }
  out += ']';
}

void put_learned(std::string& out, const Learned& l) {
  out += "{\"arch\":{\"kind\":";
  out += l.arch.kind == 1 ? "\"gru\"" : "\"tcn\"";
  out += ",\"inputs\":" + std::to_string(l.arch.inputs) + ",\"width\":" + std::to_string(l.arch.width) +
         ",\"kernel\":" + std::to_string(l.arch.kernel) + ",\"dilations\":[";
  for (size_t i = 0; i < l.arch.dilations.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(l.arch.dilations[i]);
  }
  out += "]}";
  put_key(out, "in_gain");
  put_f32_list(out, l.in_gain);
  put_key(out, "cab_taps");
  out += std::to_string(l.cab_taps);
  put_key(out, "weights");
  put_text(out, l.weights);
  if (l.solo) out += ",\"solo\":true";
  out += '}';
}

void put_report(std::string& out, const Report& r) {
  out += '{';
  const auto number = [&](const char* key, double v) {
    put_key(out, key);
    put_number(out, v, true);
  };
  const auto text = [&](const char* key, const std::string& v) {
    put_key(out, key);
    put_text(out, v);
  };
  number("score", r.score);
  number("confidence", r.confidence);
  put_key(out, "target_env");
  put_f32_list(out, r.target_env);
  put_key(out, "result_env");
  put_f32_list(out, r.result_env);
  number("env_err_db", r.env_err_db);
  number("dyn_err_db", r.dyn_err_db);
  number("density_err_db", r.density_err_db);
  number("eq_only_loss", r.eq_only_loss);
  number("loss", r.loss);
  text("isolation", r.isolation);
  text("fitted_with", r.fitted_with);
  put_key(out, "limits");
  out += '[';
  for (size_t i = 0; i < r.limits.size(); ++i) {
    if (i > 0) out += ',';
    put_text(out, r.limits[i]);
  }
  out += ']';
  number("used_seconds", r.used_seconds);
  text("source", r.source);
  number("fit_seconds", r.fit_seconds);
  text("engine", r.engine);
  text("learn", r.learn);
  number("score_parametric", r.score_parametric);
  put_key(out, "scored");
  out += r.scored ? "true" : "false";
  text("closeness", r.closeness);
  number("score_learned", r.score_learned);
  put_key(out, "learn_steps");
  out += std::to_string(r.learn_steps);
  number("learn_seconds", r.learn_seconds);
  text("learn_mode", r.learn_mode);
  number("heldout_parametric", r.heldout_parametric);
  number("heldout_learned", r.heldout_learned);
  number("squash_db", r.squash_db);
  out += '}';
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
  put_f32_list(out, r.cab_db);
  put_key(out, "level_db");
  put_number(out, r.level_db, true);
  if (r.report) {
    put_key(out, "report");
    put_report(out, *r.report);
  }
  if (r.target) {
    put_key(out, "target");
    put_text(out, *r.target);
  }
  put_key(out, "target_rms");
  put_number(out, r.target_rms, true);
  if (r.learned) {
    put_key(out, "learned");
    put_learned(out, *r.learned);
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
