// Reading and writing the Yorl device state: an object {"preset", "user"} or the same two values as an
// array; a key given twice, a wrong type or trailing text makes the whole text unreadable.
#include "engine/yorl/yorl_state.h"

namespace vq {
namespace {

// A JSON string; bytes that are not UTF-8 become U+FFFD instead of failing the write.
std::string quoted(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

using In = RecordReader;

constexpr std::string_view kNotAName = "\"preset\" is not a name";

// Each reader: none when it reads, else what is wrong.
std::optional<std::string> read_preset(In& in, YorlState& s) {
  if (in.null_next()) return std::nullopt;
  if (in.peek() != '"') {
    in.skip_strict();
    return std::string(kNotAName);
  }
  s.preset = in.utf8_string();
  return std::nullopt;
}

std::optional<std::string> read_user(In& in, YorlState& s) {
  if (in.peek() != '[') {
    in.skip_strict();
    return "\"user\" is not a list of user tables";
  }
  std::optional<std::string> fault;
  in.sequence([&] {
    if (fault) {
      in.skip_strict();
    } else if (in.null_next()) {
      s.user.emplace_back();
    } else if (Result<UserTable> t = yorl_user_table_read(in)) {
      s.user.emplace_back(std::move(*t));
    } else {
      fault = "user table " + std::to_string(s.user.size() + 1) + ": " + t.error();
    }
  });
  return fault;
}

// An object {"preset", "user"}, or the array [preset, user] (values past these two are not read).
std::optional<std::string> read_state(In& in, YorlState& s) {
  std::optional<std::string> fault;
  size_t n = 0;
  const auto field = [&](std::string_view key) {
    if (fault)
      in.skip_strict();
    else if (key == "preset")
      fault = read_preset(in, s);
    else if (key == "user")
      fault = read_user(in, s);
    else
      in.skip_strict();
  };
  if (in.peek() == '{') {
    in.string_map([&](std::string key) { field(key); });
  } else {
    in.sequence([&] { field(n == 0 ? "preset" : n == 1 ? "user" : ""), ++n; });
  }
  return fault;
}

Result<YorlState> read_text(std::string_view text) {
  // The state's own rule allows only blanks before the value.
  const size_t first = text.find_first_not_of(" \t\n\r");
  if (first == std::string::npos || (text[first] != '{' && text[first] != '['))
    return fail("the state is neither an object nor an array");
  if (std::optional<std::string> fault = yorl_json_fault(text)) return fail(std::move(*fault));
  YorlState s;
  In in(text);
  if (std::optional<std::string> fault = read_state(in, s)) return fail(std::move(*fault));
  return s;
}

}  // namespace

YorlState yorl_state_read(const std::optional<std::string>& text) {
  if (!text) return {};
  Result<YorlState> state = read_text(*text);
  return state ? std::move(*state) : YorlState{};
}

std::optional<std::string> yorl_state_fault(std::string_view text) { return error_of(read_text(text)); }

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
