// The strict JSON reader shared by the documents that must refuse repeated keys.
#include "engine/util/json.h"

#include <set>
#include <vector>

namespace vq {

StrictJson json_read_strict(std::string_view text) {
  StrictJson out;
  // A stack with one key set for each object still open, so a key is compared only with those of
  // its own object: [{"a":1},{"a":2}] passes, {"a":1,"a":2} does not.
  std::vector<std::set<std::string>> open;
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      open.emplace_back();
    } else if (event == Json::parse_event_t::object_end) {
      if (!open.empty()) open.pop_back();
    } else if (event == Json::parse_event_t::key && !open.empty()) {
      const std::string& key = parsed.get_ref<const std::string&>();
      // Only the first repeat is noted and parsing goes on, so a syntax error further along is
      // still found.
      if (!open.back().insert(key).second && out.duplicate.empty()) out.duplicate = key;
    }
    // Returning false would make the library drop the value from the document.
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), callback);
    if (out.duplicate.empty()) out.value = std::move(value);
  } catch (const Json::parse_error& e) {
    out.duplicate.clear();
    out.syntax = e.what();
    // Cuts through the first "] ", which ends the library's bracketed exception id.
    if (auto p = out.syntax.find("] "); p != std::string::npos) out.syntax = out.syntax.substr(p + 2);
    // The library counts bytes from 1, while error_byte is an offset from 0: byte 5 becomes 4.
    out.error_byte = e.byte == 0 ? 0 : e.byte - 1;
  } catch (const std::exception& e) {
    out.duplicate.clear();
    out.syntax = e.what();
    // Callers take an empty `syntax` to mean no syntax error, so a failure without words still
    // needs some text.
    if (out.syntax.empty()) out.syntax = "unreadable";
  }
  return out;
}

std::optional<Json> json_parse_strict(std::string_view text) { return json_read_strict(text).value; }

void json_append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : text) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters where char
    // is signed.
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

std::string json_line_column(std::string_view text, size_t byte) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string json_refusal(const std::exception& e, std::string_view text) {
  // Only a parse_error carries a byte position, so any other exception is placed at the start.
  const auto* parse = dynamic_cast<const Json::parse_error*>(&e);
  if (!parse) return std::string(e.what()) + " at line 1 column 1";
  std::string msg = parse->what();
  if (auto p = msg.find("] "); p != std::string::npos) msg = msg.substr(p + 2);
  return msg + json_line_column(text, parse->byte == 0 ? 0 : parse->byte - 1);
}

std::optional<std::string> json_text_fault(std::string_view text) {
  const StrictJson read = json_read_strict(text);
  if (!read.syntax.empty())
    return read.error_byte ? read.syntax + json_line_column(text, *read.error_byte) : read.syntax;
  // Reached only when the syntax is sound, since json_read_strict clears the repeated key on a
  // syntax error.
  if (!read.duplicate.empty()) return "the key \"" + read.duplicate + "\" is given twice";
  return std::nullopt;
}

}  // namespace vq
