// The writer that matches the record reader: records and lists written value by value, separators and
// indentation placed by the writer, in the two layouts the document formats use.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

class RecordWriter {
 public:
  enum class Layout {
    compact,   // no white space at all
    indented,  // an entry per line, two spaces per level, ": " after a key, "[]" and "{}" when empty
  };
  enum class Texts {
    as_bytes,    // every byte but the escaped ones as it is
    valid_utf8,  // malformed UTF-8 replaced by U+FFFD, as the JSON library's own writer does
  };

  explicit RecordWriter(Layout layout = Layout::compact, Texts texts = Texts::valid_utf8)
      : layout_(layout), texts_(texts) {}

  void begin_record() { open('{'); }
  void end_record() { close('}'); }
  void begin_list() { open('['); }
  void end_list() { close(']'); }
  void key(std::string_view name);

  void text(std::string_view value);
  void null();
  void boolean(bool value);
  template <std::integral I>
  void integer(I value) {
    before_value();
    out_ += std::to_string(value);
  }
  // Shortest text that reads back as the same value, whole values keeping ".0"; null when not finite.
  void f64(double value);
  void f32(float value);
  // Shortest 32-bit text without the ".0" of whole values (the rig's curves and lists).
  void f32_digits(float value);
  // As the JSON library prints a double (fixed notation up to 1e15, its own exponent form beyond).
  void f64_library(double value);
  // A value already written as JSON.
  void raw(std::string_view json);

  // Null for none.
  void text_or_null(const std::optional<std::string>& value) {
    if (value) {
      text(*value);
    } else {
      null();
    }
  }
  template <std::integral I>
  void integer_or_null(const std::optional<I>& value) {
    if (value) {
      integer(*value);
    } else {
      null();
    }
  }
  // A map of text to double as an object of numbers, keys in the map's order.
  template <typename Map>
  void number_map(const Map& map) {
    begin_record();
    for (const auto& [k, v] : map) {
      key(k);
      f64(v);
    }
    end_record();
  }

  // Shorthands for a keyed entry.
  void text(std::string_view name, std::string_view value) {
    key(name);
    text(value);
  }
  void f64(std::string_view name, double value) {
    key(name);
    f64(value);
  }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void open(char c);
  void close(char c);
  void before_value();
  void line_break();

  Layout layout_;
  Texts texts_;
  std::string out_;
  std::vector<bool> outer_first_;  // `first_` of each enclosing level
  bool first_ = true;              // nothing written yet at this level
  bool after_key_ = false;
};

}  // namespace vq
