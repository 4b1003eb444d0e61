// Reading and writing the Yorl device state: an object {"preset", "user"} or the same two values as an
// array; a key given twice, a wrong type or trailing text makes the whole text unreadable.
#include "engine/yorl/yorl_state.h"

namespace vq {
namespace {

// A JSON string; bytes that are not UTF-8 become U+FFFD instead of failing the write.
std::string quoted(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool read_preset(const Json& v, YorlState& s) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  s.preset = v.get<std::string>();
  return true;
}

// Each reader: none when it reads, else what is wrong.
std::optional<std::string> read_user(const Json& v, YorlState& s) {
  if (!v.is_array()) return "\"user\" is not a list of user tables";
  for (const Json& e : v) {
    if (e.is_null()) {
      s.user.emplace_back();
      continue;
    }
    Result<UserTable> t = yorl_user_table_from_json(e);
    if (!t) return "user table " + std::to_string(s.user.size() + 1) + ": " + t.error();
    s.user.emplace_back(std::move(*t));
  }
  return std::nullopt;
}

constexpr std::string_view kNotAName = "\"preset\" is not a name";

std::optional<std::string> read_state(const Json& v, YorlState& s) {
  if (v.is_object()) {
    if (const auto it = v.find("preset"); it != v.end() && !read_preset(*it, s))
      return std::string(kNotAName);
    if (const auto it = v.find("user"); it != v.end()) return read_user(*it, s);
    return std::nullopt;
  }
  if (v.is_array()) {
    if (v.size() > 0 && !read_preset(v[0], s)) return std::string(kNotAName);
    if (v.size() > 1) return read_user(v[1], s);
    return std::nullopt;
  }
  return "the state is neither an object nor an array";
}

Result<YorlState> read_text(std::string_view text) {
  // nlohmann skips a byte-order mark; the state's own rule allows only blanks before the value.
  const size_t first = text.find_first_not_of(" \t\n\r");
  if (first == std::string::npos || (text[first] != '{' && text[first] != '['))
    return fail("the state is neither an object nor an array");
  const Result<Json> value = yorl_json_parse_strict(text);
  if (!value) return fail(value.error());
  YorlState s;
  if (std::optional<std::string> fault = read_state(*value, s)) return fail(std::move(*fault));
  return s;
}

}  // namespace

YorlState yorl_state_read(const std::optional<std::string>& text) {
  if (!text) return {};
  Result<YorlState> state = read_text(*text);
  return state ? std::move(*state) : YorlState{};
}

std::optional<std::string> yorl_state_fault(std::string_view text) {
  Result<YorlState> state = read_text(text);
  if (!state) return state.error();
  return std::nullopt;
}

std::optional<std::string> yorl_state_write(const YorlState& state) {
  bool any_table = false;
  for (const auto& e : state.user) any_table = any_table || e.has_value();
  if (!state.preset && !any_table) return std::nullopt;
  std::string out = "{\"preset\":";
  out += state.preset ? quoted(*state.preset) : "null";
  out += ",\"user\":[";
  for (size_t i = 0; i < state.user.size(); ++i) {
    if (i > 0) out += ',';
    const auto& e = state.user[i];
    if (!e) {
      out += "null";
      continue;
    }
    // Written field by field: the order is name, about, frames, harm, data (a Json object would sort).
    out += "{\"name\":" + quoted(e->name) + ",\"about\":" + quoted(e->about) +
           ",\"frames\":" + std::to_string(e->frames) + ",\"harm\":" + std::to_string(e->harm) +
           ",\"data\":" + quoted(e->data) + "}";
  }
  out += "]}";
  return out;
}

}  // namespace vq
