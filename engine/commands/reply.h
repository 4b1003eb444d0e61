// The shared vocabulary of the command layer: the reply every handler returns and the helpers with
// which handlers read their JSON arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/util/json.h"
#include "engine/util/result.h"

namespace vq {

class CommandReply {
 public:
  struct NotHandled {};
  struct Error {
    std::string text;  // a sentence for a person: lower-case start, no final full stop
  };
  struct Value {
    Json value;
  };

  CommandReply() = default;
  CommandReply(NotHandled) {}
  CommandReply(Error e) : v_(std::move(e)) {}
  CommandReply(Value v) : v_(std::move(v)) {}

  static CommandReply not_handled() { return NotHandled{}; }
  static CommandReply error(std::string text) { return Error{std::move(text)}; }
  static CommandReply value(Json v) { return Value{std::move(v)}; }

  bool is_not_handled() const { return std::holds_alternative<NotHandled>(v_); }
  bool is_error() const { return std::holds_alternative<Error>(v_); }
  bool is_value() const { return std::holds_alternative<Value>(v_); }
  const std::string& error_text() const { return std::get<Error>(v_).text; }
  const Json& json() const { return std::get<Value>(v_).value; }
  Json& json() { return std::get<Value>(v_).value; }

 private:
  std::variant<NotHandled, Error, Value> v_;
};

// Any thread; no shared state.
std::optional<std::string> arg_str(const Json& args, std::string_view key);
// A whole number of at least 0 (no fraction or exponent in the text; values built in code as signed
// integers count too), else none.
std::optional<uint64_t> arg_whole(const Json& args, std::string_view key);
// The text, or the sentence "missing '<key>'".
Result<std::string> arg_str_required(const Json& args, std::string_view key);
// Removes "preset" from the argument object and returns its value.
std::optional<Json> take_preset_arg(Json& args);
std::vector<std::string> json_arg_string_list(const Json& value, std::string_view key);
Json json_range_pair(uint8_t low, uint8_t high);
// Writes the entry "level_db" into a pretty-printed object being written at `indent` spaces: the
// separator, line break and indentation, the key, ": " and the shortest f32 text ("-6.0"; null when
// not finite).
void json_write_level_db(std::string& out, bool first_entry, int indent, float value);
// Shortest decimal text that reads back as the same 32-bit float, keeping ".0" on whole numbers.
std::string f32_shortest_text(float value);
// Old sound identifiers of the favourites in their present form.
std::string sound_id_normalize(std::string_view id);

}  // namespace vq
