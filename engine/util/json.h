// The JSON document type every layer reads and writes.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

// Objects keep their keys in byte order, so every reply and file lists its entries in that order.
using Json = nlohmann::json;

// One strict read: the value, or why there is none. A syntax error wins over a repeated key.
struct StrictJson {
  std::optional<Json> value;
  std::string duplicate;             // the first key given twice in any object
  std::string syntax;                // the library's own wording, without its "[json.exception…] " prefix
  std::optional<size_t> error_byte;  // where the syntax error was found, when the library says
};

// Parses one JSON value followed by nothing but white space, refusing a key given twice in any object
// (a plain parse keeps the last copy silently). Any thread; allocates.
StrictJson json_read_strict(std::string_view text);

// Any thread; allocates. None when `text` is one JSON value read as json_read_strict reads it, else
// the reason, placed at its line and column: what device-state readers say of a text that is no JSON.
std::optional<std::string> json_text_fault(std::string_view text);

// The same read for callers that need no reason.
std::optional<Json> json_parse_strict(std::string_view text);

// " at line {} column {}" for a byte offset of a text: how reader errors say where.
std::string json_line_column(std::string_view text, size_t byte);
// The library's refusal of `text` as a sentence: its own words without the "[json.exception…] "
// prefix, then where (" at line L column C"; line 1 column 1 when it does not say). Any thread.
std::string json_refusal(const std::exception& e, std::string_view text);

// Appends `text` as a JSON string for the hand-written writers: quotes, backslashes and the control
// characters escaped (\b \f \n \r \t, the others as \u00xx), every other byte as it is.
void json_append_quoted(std::string& out, std::string_view text);

}  // namespace vq
