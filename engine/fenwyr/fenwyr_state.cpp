// The chord tool's state document: {"set", "tonic", "custom"} as JSON. Any thread; allocates.
#include "engine/fenwyr/fenwyr_state.h"

#include <nlohmann/json.hpp>
#include <set>

#include "engine/util/json.h"
#include "engine/util/result.h"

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

Failure wrong_type(std::string_view key) { return fail("\"" + std::string(key) + "\" has the wrong type"); }

// The state of a document, or why it is not one; fenwyr_state_from_json reads a fault as nothing set.
Result<FenwyrState> read_state(const json& doc) {
  FenwyrState s;
  if (doc.is_object()) {
    for (const auto& [key, value] : doc.items()) {
      if (key == "set") {
        if (!read_optional_text(value, s.set)) return wrong_type(key);
      } else if (key == "tonic") {
        if (!read_optional_text(value, s.tonic)) return wrong_type(key);
      } else if (key == "custom") {
        if (!read_custom(value, s.custom)) return wrong_type(key);
      }
    }
    return s;
  }
  // The record may also be written as the array [tonic, set, custom].
  if (doc.is_array() && doc.size() == 3) {
    if (!read_optional_text(doc[0], s.tonic)) return wrong_type("tonic");
    if (!read_optional_text(doc[1], s.set)) return wrong_type("set");
    if (!read_custom(doc[2], s.custom)) return wrong_type("custom");
    return s;
  }
  return fail("the state is neither an object nor an array of tonic, set and custom chords");
}

Result<FenwyrState> read_text(std::string_view text) {
  const StrictJson read = json_read_strict(text);
  if (!read.value || !read.duplicate.empty())
    return fail(json_text_fault(text).value_or("the state is not one JSON value"));
  return read_state(*read.value);
}

}  // namespace

std::string fenwyr_default_state_json() { return fenwyr_state_to_json({"A", "deep-house", {}}); }

FenwyrState fenwyr_state_from_json(const std::optional<std::string>& text) {
  if (!text) return {};
  Result<FenwyrState> state = read_text(*text);
  return state ? std::move(*state) : FenwyrState{};
}

std::optional<std::string> fenwyr_state_fault(std::string_view text) {
  Result<FenwyrState> state = read_text(text);
  if (!state) return state.error();
  return std::nullopt;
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
