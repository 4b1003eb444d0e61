// Writing and strictly reading the drum-kit device state text.
#include "engine/kottel/kit_state.h"

#include <charconv>
#include <cmath>
#include <set>

namespace vq {

namespace {

struct Unreadable {};

std::string json_quote(const std::string& s) {
  return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write_values(std::string& out, const ParamMap& m) {
  out += '{';
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ',';
    first = false;
    out += json_quote(k);
    out += ':';
    out += json_f64_text(v);
  }
  out += '}';
}

const Json& need(bool ok, const Json& v) {
  if (!ok) throw Unreadable{};
  return v;
}

std::optional<std::string> opt_text(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return need(v.is_string(), v).get<std::string>();
}

ParamMap values_of(const Json& v) {
  need(v.is_object(), v);
  ParamMap m;
  for (const auto& [k, e] : v.items()) m[k] = need(e.is_number(), e).get<double>();
  return m;
}

uint64_t whole_of(const Json& v, uint64_t max) {
  need(v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0), v);
  const uint64_t u = v.get<uint64_t>();
  need(u <= max, v);
  return u;
}

// A note key: decimal 0..255 without sign or leading zeros.
uint8_t note_key(const std::string& k) {
  need(!k.empty() && k.size() <= 3 && (k.size() == 1 || k[0] != '0'), nullptr);
  uint32_t n = 0;
  for (char c : k) {
    need(c >= '0' && c <= '9', nullptr);
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  need(n <= 255, nullptr);
  return static_cast<uint8_t>(n);
}

Assign assign_of(const Json& v) {
  need(v.is_object(), v);
  Assign a;
  bool has_note = false, has_file = false;
  for (const auto& [k, e] : v.items()) {
    if (k == "note") {
      a.note = static_cast<uint8_t>(whole_of(e, 255));
      has_note = true;
    } else if (k == "file") {
      a.file = need(e.is_string(), e).get<std::string>();
      has_file = true;
    } else if (k == "mode") {
      a.mode = need(e.is_string(), e).get<std::string>();
    } else if (k == "layer") {
      if (!e.is_null()) a.layer = whole_of(e, UINT64_MAX);
    } else if (k == "vel") {
      if (!e.is_null()) {
        need(e.is_array() && e.size() == 2, e);
        a.vel =
            std::pair{static_cast<uint8_t>(whole_of(e[0], 255)), static_cast<uint8_t>(whole_of(e[1], 255))};
      }
    } else if (k == "mic") {
      a.mic = opt_text(e);
    } else if (k == "name") {
      a.name = opt_text(e);
    }
  }
  need(has_note && has_file, v);
  return a;
}

}  // namespace

// Keys in the record's own order (note, file, mode, layer, vel, mic, name), not the byte order.
std::string assign_list_text(const std::vector<Assign>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    const Assign& a = list[i];
    if (i) out += ',';
    out += "{\"note\":" + std::to_string(a.note) + ",\"file\":" + json_quote(a.file) +
           ",\"mode\":" + json_quote(a.mode);
    out += ",\"layer\":" + (a.layer ? std::to_string(*a.layer) : std::string("null"));
    out +=
        ",\"vel\":" + (a.vel ? "[" + std::to_string(a.vel->first) + "," + std::to_string(a.vel->second) + "]"
                             : std::string("null"));
    out += ",\"mic\":" + (a.mic ? json_quote(*a.mic) : std::string("null"));
    out += ",\"name\":" + (a.name ? json_quote(*a.name) : std::string("null"));
    out += '}';
  }
  out += ']';
  return out;
}

std::optional<std::string> kit_state_write(const KitState& s) {
  if (!s.raw && !s.kit && !s.kit_id && !s.mix && s.pads.empty() && s.mics.empty() && s.samples.empty()) {
    return std::nullopt;
  }
  std::string out = "{\"kit\":";
  out += s.kit ? json_quote(*s.kit) : "null";
  out += ",\"kit_id\":";
  out += s.kit_id ? json_quote(*s.kit_id) : "null";
  out += ",\"pads\":{";
  bool first = true;
  for (const auto& [note, values] : s.pads) {
    if (!first) out += ',';
    first = false;
    out += '"' + std::to_string(note) + "\":";
    write_values(out, values);
  }
  out += "},\"mics\":{";
  first = true;
  for (const auto& [mic, values] : s.mics) {
    if (!first) out += ',';
    first = false;
    out += json_quote(mic) + ':';
    write_values(out, values);
  }
  out += "},\"samples\":" + assign_list_text(s.samples);
  if (s.mix) out += ",\"mix\":" + json_quote(*s.mix);
  if (s.raw) out += ",\"raw\":true";
  out += '}';
  return out;
}

KitState kit_state_read(const std::optional<std::string>& text) {
  if (!text) return {};
  // The state's own keys and those of a sample record are refused twice; the maps keep their last value.
  struct Open {
    bool object = false;
    bool strict = false;
    std::set<std::string> keys;
  };
  std::vector<Open> open;
  bool duplicate = false;
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) {
      Open o;
      o.object = event == Json::parse_event_t::object_start;
      o.strict = o.object && (open.empty() || (open.size() == 2 && !open.back().object));
      open.push_back(std::move(o));
    } else if (event == Json::parse_event_t::object_end || event == Json::parse_event_t::array_end) {
      if (!open.empty()) open.pop_back();
    } else if (event == Json::parse_event_t::key && !open.empty()) {
      if (!open.back().keys.insert(parsed.get<std::string>()).second && open.back().strict) duplicate = true;
    }
    return true;
  };
  const Json doc = Json::parse(text->begin(), text->end(), callback, /*allow_exceptions=*/false);
  if (doc.is_discarded() || duplicate || !doc.is_object()) return {};
  KitState s;
  try {
    for (const auto& [k, v] : doc.items()) {
      if (k == "kit") {
        s.kit = opt_text(v);
      } else if (k == "kit_id") {
        s.kit_id = opt_text(v);
      } else if (k == "mix") {
        s.mix = opt_text(v);
      } else if (k == "raw") {
        s.raw = need(v.is_boolean(), v).get<bool>();
      } else if (k == "pads") {
        need(v.is_object(), v);
        for (const auto& [note, values] : v.items()) s.pads[note_key(note)] = values_of(values);
      } else if (k == "mics") {
        need(v.is_object(), v);
        for (const auto& [mic, values] : v.items()) s.mics[mic] = values_of(values);
      } else if (k == "samples") {
        need(v.is_array(), v);
        for (const Json& a : v) s.samples.push_back(assign_of(a));
      }
    }
  } catch (const Unreadable&) {
    return {};
  } catch (const std::exception&) {
    return {};
  }
  return s;
}

}  // namespace vq
