// Separators, indentation, texts and numbers of the record writer.
#include "engine/util/record_writer.h"

#include <charconv>
#include <cmath>

#include "engine/util/json.h"
#include "engine/util/text.h"

namespace vq {

namespace {

// Builds JSON by appending to out_, one value at a time. The value writers call before_value()
// first, which places the comma and line break. key() goes through text(), so the separator lands
// before the key, and after_key_ then lets the value follow its colon directly. open() saves
// first_ on outer_first_ and close() restores it, so that list's size is also the depth used for
// indentation.
template <typename F>
void append_shortest(std::string& out, F v, bool keep_point) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  const std::string_view digits(buf, static_cast<size_t>(res.ptr - buf));
  out += digits;
  // A whole 3.0 prints as "3" and gets ".0"; "1e+20" already has an exponent and stays as it is.
  if (keep_point && digits.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

}  // namespace

void RecordWriter::line_break() {
  if (layout_ == Layout::compact) return;
  out_ += '\n';
  out_.append(outer_first_.size() * 2, ' ');
}

void RecordWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (outer_first_.empty()) return;
  if (!first_) out_ += ',';
  first_ = false;
  line_break();
}

void RecordWriter::open(char c) {
  before_value();
  out_ += c;
  // Comes after before_value(), which must still see the outer level's first_ and depth.
  outer_first_.push_back(first_);
  first_ = true;
}

void RecordWriter::close(char c) {
  const bool empty = first_;
  // Needs a matching open(), as back() requires a saved level. Popping before line_break() puts
  // the bracket at the outer indentation.
  first_ = outer_first_.back();
  outer_first_.pop_back();
  if (!empty) line_break();
  out_ += c;
}

void RecordWriter::key(std::string_view name) {
  text(name);
  out_ += layout_ == Layout::compact ? ":" : ": ";
  after_key_ = true;
}

void RecordWriter::text(std::string_view value) {
  before_value();
  if (texts_ == Texts::valid_utf8 && !is_valid_utf8(value)) {
    out_ += Json(std::string(value)).dump(-1, ' ', false, Json::error_handler_t::replace);
  } else {
    json_append_quoted(out_, value);
  }
}

void RecordWriter::null() {
  before_value();
  out_ += "null";
}

void RecordWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void RecordWriter::f64(double value) {
  before_value();
  append_shortest(out_, value, true);
}

void RecordWriter::f32(float value) {
  before_value();
  append_shortest(out_, value, true);
}

void RecordWriter::f32_digits(float value) {
  before_value();
  append_shortest(out_, value, false);
}

void RecordWriter::f64_library(double value) {
  before_value();
  out_ += Json(value).dump();
}

void RecordWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
}

}  // namespace vq
