// A pull reader of JSON text straight into records (no document tree), with the rules of the record
// formats: keys by exact name, unknown keys skipped, duplicates and missing required keys refused,
// records also read from arrays of their fields, and every error placed "at line L column C".
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/util/text.h"
#include "platform/c_locale.h"

namespace vq {

struct RecordError {
  std::string message;  // already carries "at line L column C"
};

// What a format allows beyond the keyed object form of a record.
struct RecordRules {
  bool array_form = true;  // a record may be an array of its fields in declaration order
  bool long_array_length =
      false;  // more values than fields: "invalid length" rather than "trailing characters"
  // As a strict JSON reader: keys valid UTF-8, an unknown key's value skipped as skip_strict takes it, and
  // no key given twice in any object.
  bool strict_unknown = false;
};

// A pull reader over the text; every error is thrown as RecordError and caught by the entry points.
class RecordReader {
 public:
  explicit RecordReader(std::string_view text, int max_depth = 128, RecordRules rules = {})
      : s_(text), max_depth_(max_depth), rules_(rules) {}
  RecordReader(std::string_view text, RecordRules rules) : RecordReader(text, 128, rules) {}

  [[noreturn]] void fail(const std::string& what) const {
    const size_t at = pinned_ ? *pinned_ : p_;
    size_t line = 1, col = 0;
    for (size_t i = 0; i < at && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        col = 0;
      } else {
        ++col;
      }
    }
    throw RecordError{what + " at line " + std::to_string(line) + " column " + std::to_string(col)};
  }

  void ws() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) ++p_;
  }
  char peek() {
    ws();
    return p_ < s_.size() ? s_[p_] : '\0';
  }
  bool at_end() {
    ws();
    return p_ >= s_.size();
  }
  void expect(char c) {
    if (peek() != c) {
      if (p_ >= s_.size()) fail("EOF while parsing a value");
      fail(std::string("expected `") + c + "`");
    }
    ++p_;
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++p_;
    return true;
  }
  bool literal(std::string_view word) {
    ws();
    if (s_.substr(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // Depth of open records and containers.
  struct Nest {
    RecordReader& in;
    explicit Nest(RecordReader& i) : in(i) {
      if (++in.depth_ > in.max_depth_) in.fail("recursion limit exceeded");
    }
    ~Nest() { --in.depth_; }
  };

  // What the next value is, for invalid-type messages.
  std::string found() {
    const char c = peek();
    switch (c) {
      case '"':
        return "a string";
      case '{':
        return "a map";
      case '[':
        return "a sequence";
      case 't':
      case 'f':
        return "a boolean";
      case 'n':
        return "null";
      default:
        return (c == '-' || (c >= '0' && c <= '9')) ? "a number" : "a value";
    }
  }
  // The next value's type in the JSON library's words, as refusals that quote a type name it.
  const char* type_name() {
    switch (peek()) {
      case '"':
        return "string";
      case '{':
        return "object";
      case '[':
        return "array";
      case 't':
      case 'f':
        return "boolean";
      case 'n':
        return "null";
      default:
        return "number";
    }
  }
  [[noreturn]] void invalid_type(const std::string& expected) {
    fail("invalid type: " + found() + ", expected " + expected);
  }

  std::string string_value() {
    if (peek() != '"') invalid_type("a string");
    ++p_;
    std::string out;
    while (true) {
      if (p_ >= s_.size()) fail("EOF while parsing a string");
      const char c = s_[p_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) fail("control character found while parsing a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p_ >= s_.size()) fail("EOF while parsing a string");
      const char e = s_[p_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          char32_t cp = hex4();
          if (cp >= 0xD800 && cp < 0xDC00) {
            if (s_.substr(p_, 2) != "\\u") fail("unexpected end of hex escape");
            p_ += 2;
            const char32_t lo = hex4();
            if (lo < 0xDC00 || lo >= 0xE000) fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            fail("lone trailing surrogate in hex escape");
          }
          append_utf8(out, cp);
          break;
        }
        default:
          fail("invalid escape");
      }
    }
  }

  // The raw text of a number token.
  std::string_view number_token() {
    ws();
    const size_t start = p_;
    if (p_ < s_.size() && s_[p_] == '-') ++p_;
    const size_t int_start = p_;
    while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
    if (p_ == int_start) {
      p_ = start;
      invalid_type("a number");
    }
    if (s_[int_start] == '0' && p_ - int_start > 1) fail("invalid number");
    if (p_ < s_.size() && s_[p_] == '.') {
      ++p_;
      const size_t f = p_;
      while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
      if (p_ == f) fail("invalid number");
    }
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      ++p_;
      if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
      const size_t f = p_;
      while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
      if (p_ == f) fail("invalid number");
    }
    return s_.substr(start, p_ - start);
  }

  uint64_t unsigned_value(uint64_t max, const char* type) {
    const char c = peek();
    if (c != '-' && (c < '0' || c > '9')) invalid_type(type);
    const size_t at = p_;
    const std::string_view t = number_token();
    if (t.find_first_of(".eE") != std::string_view::npos) {
      p_ = at;
      fail(std::string("invalid type: floating point `") + std::string(t) + "`, expected " + type);
    }
    if (t[0] == '-' && t.find_first_not_of('0', 1) != std::string_view::npos) {
      p_ = at;
      fail(std::string("invalid value: integer `") + std::string(t) + "`, expected " + type);
    }
    if (t[0] == '-') return 0;  // "-0" is the integer zero
    uint64_t v = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || ptr != t.data() + t.size() || v > max) {
      p_ = at;
      fail(std::string("invalid value: integer `") + std::string(t) + "`, expected " + type);
    }
    return v;
  }
  uint8_t u8() { return static_cast<uint8_t>(unsigned_value(255, "u8")); }
  uint32_t u32() { return static_cast<uint32_t>(unsigned_value(0xFFFFFFFFull, "u32")); }
  uint64_t u64() { return unsigned_value(std::numeric_limits<uint64_t>::max(), "u64"); }

  int64_t i64() {
    const char c = peek();
    if (c != '-' && (c < '0' || c > '9')) invalid_type("i64");
    const size_t at = p_;
    const std::string_view t = number_token();
    if (t.find_first_of(".eE") != std::string_view::npos) {
      p_ = at;
      fail("invalid type: floating point `" + std::string(t) + "`, expected i64");
    }
    int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || ptr != t.data() + t.size()) {
      p_ = at;
      fail("invalid value: integer `" + std::string(t) + "`, expected i64");
    }
    return v;
  }

  double f64(const char* type) {
    const char c = peek();
    if (c != '-' && (c < '0' || c > '9')) invalid_type(type);
    const size_t at = p_;
    const std::string_view t = number_token();
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(v)) {
      p_ = at;
      fail("number out of range");
    }
    return v;
  }
  float f32() {
    const size_t at = p_;
    const double v = f64("f32");
    const float f = static_cast<float>(v);
    if (!std::isfinite(f)) {
      p_ = at;
      fail("number out of range");
    }
    return f;
  }

  // Skips one well-formed value.
  void skip() { skip_value<Skip::Plain>(); }

  // Skips one value as a strict JSON reader takes it: texts must be valid UTF-8 and numbers finite as a
  // double.
  void skip_strict() { skip_value<Skip::Strict>(); }

  // A string that must be valid UTF-8.
  std::string utf8_string() {
    std::string out = string_value();
    if (!is_valid_utf8(out)) fail("invalid UTF-8 in a string");
    return out;
  }

  // A finite number as the DOM readers took it: an integer's zero has no sign ("-0" is 0, "-0.0" is -0),
  // and a value too small for a double is its nearest (zero) rather than refused.
  double dom_number(const char* type) {
    const char c = peek();
    if (c != '-' && (c < '0' || c > '9')) invalid_type(type);
    const size_t at = p_;
    const double v = finite_number();
    if (v == 0.0 && s_.substr(at, p_ - at).find_first_of(".eE") == std::string_view::npos) return 0.0;
    return v;
  }

  // Any number token as a double, rounded to the nearest; one past the double range is refused.
  double finite_number() {
    const size_t at = (ws(), p_);
    const std::string token(number_token());
    const double v = c_strtod(token.c_str(), nullptr);
    if (!std::isfinite(v)) {
      p_ = at;
      fail("number out of range");
    }
    return v;
  }

  // Skips one value and gives its text as written.
  std::string_view raw_value() {
    ws();
    const size_t start = p_;
    skip();
    return s_.substr(start, p_ - start);
  }

  // Nothing but white space may follow the document.
  void end_of_document() {
    if (!at_end()) fail("trailing characters");
  }

  bool boolean() {
    const char c = peek();
    if (c == 't' && literal("true")) return true;
    if (c == 'f' && literal("false")) return false;
    invalid_type("a boolean");
  }

  bool null_next() {
    if (peek() == 'n' && literal("null")) return true;
    return false;
  }

  // None for null, else the value `read` gives.
  template <typename F>
  auto or_null(F&& read) -> std::optional<decltype(read())> {
    if (null_next()) return std::nullopt;
    return read();
  }

  // Reads an array of elements, each by `element`.
  template <typename F>
  void sequence(F&& element) {
    if (peek() != '[') invalid_type("a sequence");
    Nest n(*this);
    ++p_;
    if (take(']')) return;
    do element();
    while (take(','));
    expect(']');
  }

  template <typename F>
  void string_map(F&& entry, const char* expected = "a map") {
    if (peek() != '{') invalid_type(expected);
    Nest n(*this);
    ++p_;
    if (take('}')) return;
    do {
      std::string key = string_value();
      expect(':');
      entry(std::move(key));
    } while (take(','));
    expect('}');
  }

  // An object of numbers (a key given twice keeps its last value) into any map of text to double.
  template <typename Map>
  Map number_map() {
    Map out;
    string_map([&](std::string key) { out[std::move(key)] = f64("f64"); });
    return out;
  }

  // One record: an object keyed by `keys`, or an array of its fields in declaration order.
  // `field(i)` reads the value of field i. Returns which fields were given.
  template <typename F>
  std::vector<bool> record(const char* expected, std::initializer_list<const char*> keys,
                           std::initializer_list<size_t> required, F&& field) {
    return record(expected, std::span<const char* const>(keys.begin(), keys.size()), required,
                  std::forward<F>(field));
  }
  // The same over a table of keys the field reader also looks at.
  template <typename F>
  std::vector<bool> record(const char* expected, std::span<const char* const> keys,
                           std::initializer_list<size_t> required, F&& field) {
    std::vector<bool> seen(keys.size(), false);
    std::vector<std::string> unknown;
    const char c = peek();
    Nest n(*this);
    if (c == '{') {
      ++p_;
      if (!take('}')) {
        do {
          const size_t key_at = (ws(), p_);
          std::string key = rules_.strict_unknown ? utf8_string() : string_value();
          expect(':');
          size_t idx = 0;
          bool known = false;
          for (const char* k : keys) {
            if (key == k) {
              known = true;
              break;
            }
            ++idx;
          }
          if (!known) {
            if (rules_.strict_unknown) {
              refuse_repeat(unknown, std::move(key), key_at);
              skip_unique();
            } else {
              skip();
            }
            continue;
          }
          if (seen[idx]) {
            p_ = key_at;
            fail("duplicate field `" + key + "`");
          }
          seen[idx] = true;
          field(idx);
        } while (take(','));
        expect('}');
      }
      for (size_t r : required) {
        if (!seen[r]) fail(std::string("missing field `") + *(keys.begin() + r) + "`");
      }
    } else if (c == '[' && rules_.array_form) {
      ++p_;
      size_t count = 0;
      if (!take(']')) {
        do {
          if (count >= keys.size()) {
            if (!rules_.long_array_length) fail("trailing characters");
            skip();
            ++count;
            continue;
          }
          seen[count] = true;
          field(count);
          ++count;
        } while (take(','));
        expect(']');
      }
      if (count > keys.size()) {
        fail("invalid length " + std::to_string(count) + ", expected " + expected + " with " +
             std::to_string(keys.size()) + " elements");
      }
      for (size_t r : required) {
        if (r >= count) {
          fail("invalid length " + std::to_string(count) + ", expected " + expected + " with " +
               std::to_string(keys.size()) + " elements");
        }
      }
    } else {
      invalid_type(expected);
    }
    return seen;
  }

  size_t pos() const { return p_; }
  // Goes back to a place read before, to read a buffered value a second time.
  void seek(size_t at) { p_ = at; }
  // While set, every error is placed there: a value read a second time reports where its first reading
  // ended.
  void pin_errors(std::optional<size_t> at) { pinned_ = at; }

  // skip_strict that also refuses a key given twice in an object.
  void skip_unique() { skip_value<Skip::Unique>(); }

 private:
  // How a value is skipped: any well-formed one; as a strict JSON reader takes it; and that, with no key
  // given twice in any object.
  enum class Skip { Plain, Strict, Unique };

  template <Skip Mode>
  void skip_value() {
    const char c = peek();
    if (c == '"') {
      skip_text<Mode>();
    } else if (c == '{') {
      Nest n(*this);
      ++p_;
      if (take('}')) return;
      std::vector<std::string> keys;  // read only when unique
      do {
        if constexpr (Mode == Skip::Unique) {
          const size_t key_at = (ws(), p_);
          refuse_repeat(keys, utf8_string(), key_at);
        } else {
          skip_text<Mode>();
        }
        expect(':');
        skip_value<Mode>();
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      Nest n(*this);
      ++p_;
      if (take(']')) return;
      do skip_value<Mode>();
      while (take(','));
      expect(']');
    } else if (literal("true") || literal("false") || literal("null")) {
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      if constexpr (Mode == Skip::Plain)
        number_token();
      else
        finite_number();
    } else {
      if (p_ >= s_.size()) fail("EOF while parsing a value");
      fail("expected value");
    }
  }
  // A text skipped over, checked for UTF-8 unless plain.
  template <Skip Mode>
  void skip_text() {
    if constexpr (Mode == Skip::Plain)
      string_value();
    else
      utf8_string();
  }

  // A strict JSON reader refuses a key given twice in any object, known to the record or not.
  void refuse_repeat(std::vector<std::string>& keys, std::string key, size_t key_at) {
    for (const std::string& k : keys) {
      if (k == key) {
        p_ = key_at;
        fail("duplicate field `" + key + "`");
      }
    }
    keys.push_back(std::move(key));
  }

  char32_t hex4() {
    if (p_ + 4 > s_.size()) fail("EOF while parsing a string");
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = s_[p_++];
      v <<= 4;
      if (h >= '0' && h <= '9')
        v |= static_cast<char32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        v |= static_cast<char32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        v |= static_cast<char32_t>(h - 'A' + 10);
      else
        fail("invalid escape");
    }
    return v;
  }

  std::string_view s_;
  size_t p_ = 0;
  int depth_ = 0;
  int max_depth_ = 128;
  std::optional<size_t> pinned_;
  RecordRules rules_;
};

}  // namespace vq
