// The chord tool's state document: {"set", "tonic", "custom"} as JSON. Any thread; allocates.
#include "engine/fenwyr/fenwyr_state.h"

#include <nlohmann/json.hpp>
#include <set>

#include "engine/util/json.h"

namespace vq {

namespace {

using nlohmann::json;

// A string or null; anything else makes the document unreadable.
bool read_optional_text(const json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool read_custom(const json& v, std::vector<std::optional<std::string>>& out) {
  if (!v.is_array()) return false;
  for (const json& entry : v) {
    if (entry.is_null()) {
      out.emplace_back();  // an empty entry keeps the set's chord at that position
    } else if (entry.is_string()) {
      out.emplace_back(entry.get<std::string>());
    } else {
      return false;
    }
  }
  return true;
}

std::optional<FenwyrState> read_state(const json& doc) {
  FenwyrState s;
  if (doc.is_object()) {
    for (const auto& [key, value] : doc.items()) {
      if (key == "set") {
        if (!read_optional_text(value, s.set)) return std::nullopt;
      } else if (key == "tonic") {
        if (!read_optional_text(value, s.tonic)) return std::nullopt;
      } else if (key == "custom") {
        if (!read_custom(value, s.custom)) return std::nullopt;
      }
    }
    return s;
  }
  // The record may also be written as the array [tonic, set, custom].
  if (doc.is_array() && doc.size() == 3) {
    if (!read_optional_text(doc[0], s.tonic) || !read_optional_text(doc[1], s.set) ||
        !read_custom(doc[2], s.custom)) {
      return std::nullopt;
    }
    return s;
  }
  return std::nullopt;
}

}  // namespace

std::string fenwyr_default_state_json() { return fenwyr_state_to_json({"A", "deep-house", {}}); }

FenwyrState fenwyr_state_from_json(const std::optional<std::string>& text) {
  if (!text) return {};
  const auto doc = json_parse_strict(*text);
  if (!doc) return {};
  return read_state(*doc).value_or(FenwyrState{});
}

std::string fenwyr_state_to_json(const FenwyrState& state) {
  nlohmann::ordered_json doc;
  doc["set"] = state.set ? nlohmann::ordered_json(*state.set) : nlohmann::ordered_json(nullptr);
  if (state.tonic) doc["tonic"] = *state.tonic;
  if (!state.custom.empty()) {
    auto custom = nlohmann::ordered_json::array();
    for (const std::optional<std::string>& chord : state.custom) {
      custom.push_back(chord ? nlohmann::ordered_json(*chord) : nlohmann::ordered_json(nullptr));
    }
    doc["custom"] = std::move(custom);
  }
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vq
