// The chord tool's state document: {"set", "tonic", "custom"} as JSON. Any thread; allocates.
#include "engine/fenwyr/fenwyr_state.h"

#include <nlohmann/json.hpp>
#include <set>

#include "engine/util/record_reader.h"
#include "engine/util/result.h"

namespace vq {

namespace {

using In = RecordReader;

// A string or null; anything else makes the document unreadable.
std::optional<std::string> optional_text(In& in) {
  return in.or_null([&] { return in.utf8_string(); });
}

void read_custom(In& in, std::vector<std::optional<std::string>>& out) {
  // An empty entry keeps the set's chord at that position.
  in.sequence([&] { out.push_back(optional_text(in)); });
}

// Reads one field of the record, naming it in any refusal.
template <typename F>
void field(const char* key, F&& read) {
  try {
    read();
  } catch (const RecordError& e) {
    throw RecordError{"\"" + std::string(key) + "\" cannot be read: " + e.message};
  }
}

// The state of a document, or why it is not one; fenwyr_state_from_json reads a fault as nothing set.
// The record is an object, or the array [tonic, set, custom].
Result<FenwyrState> read_text(std::string_view text) {
  try {
    In in(text, RecordRules{.array_form = false, .strict_unknown = true});
    FenwyrState s;
    if (in.peek() == '{') {
      in.record("a chord tool state", {"set", "tonic", "custom"}, {}, [&](size_t i) {
        if (i == 0) field("set", [&] { s.set = optional_text(in); });
        if (i == 1) field("tonic", [&] { s.tonic = optional_text(in); });
        if (i == 2) field("custom", [&] { read_custom(in, s.custom); });
      });
    } else if (in.peek() == '[') {
      size_t n = 0;
      in.sequence([&] {
        if (n == 0) field("tonic", [&] { s.tonic = optional_text(in); });
        if (n == 1) field("set", [&] { s.set = optional_text(in); });
        if (n == 2) field("custom", [&] { read_custom(in, s.custom); });
        if (n > 2) in.fail("the state is neither an object nor an array of tonic, set and custom chords");
        ++n;
      });
      if (n != 3) in.fail("the state is neither an object nor an array of tonic, set and custom chords");
    } else {
      in.fail("the state is neither an object nor an array of tonic, set and custom chords");
    }
    in.end_of_document();
    return s;
  } catch (const RecordError& e) {
    return fail(e.message);
  }
}

}  // namespace

std::string fenwyr_default_state_json() { return fenwyr_state_to_json({"A", "deep-house", {}}); }

FenwyrState fenwyr_state_from_json(const std::optional<std::string>& text) {
  if (!text) return {};
  Result<FenwyrState> state = read_text(*text);
  return state ? std::move(*state) : FenwyrState{};
}

std::optional<std::string> fenwyr_state_fault(std::string_view text) { return error_of(read_text(text)); }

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
