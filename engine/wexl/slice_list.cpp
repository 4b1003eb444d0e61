// Writing and reading the Wexl slice list. The reader is a SAX pass straight into the list, so that a
// member given twice can be refused (a DOM parse keeps the last copy silently) and errors can say
// which slice is at fault.
#include "engine/wexl/slice_list.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/commands/reply.h"

namespace vq {

namespace {

void write_text(std::string& out, const std::string& text) {
  // Replacing bad UTF-8 rather than throwing: writing never fails.
  out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  const std::string_view text(buf, static_cast<size_t>(end - buf));
  out += text;
  if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void write_slice(std::string& out, const Slice& slice) {
  out += "{\"s\":";
  write_f64(out, slice.s);
  out += ",\"e\":";
  write_f64(out, slice.e);
  if (slice.pitch) {
    out += ",\"pitch\":";
    out += f32_shortest_text(*slice.pitch);
  }
  // NaN compares unequal to 0 and is therefore kept (as null).
  if (slice.gain_db != 0.0f) {
    out += ",\"gain_db\":";
    out += f32_shortest_text(slice.gain_db);
  }
  if (slice.tune != 0.0f) {
    out += ",\"tune\":";
    out += f32_shortest_text(slice.tune);
  }
  if (slice.rev) out += ",\"rev\":true";
  if (!slice.name.empty()) {
    out += ",\"name\":";
    write_text(out, slice.name);
  }
  out += '}';
}

// A double past the float range becomes an infinity explicitly; the conversion itself would be undefined.
// Values between the largest float and the half-way point above it still round down to it.
float to_f32(double v) {
  constexpr double kOverflow = 0x1.ffffffp127;
  if (v >= kOverflow) return std::numeric_limits<float>::infinity();
  if (v <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

enum class Member : uint8_t { Source, From, How, Slices, S, E, Pitch, GainDb, Tune, Rev, Name, Other };

const char* member_name(Member m) {
  switch (m) {
    case Member::Source:
      return "source";
    case Member::From:
      return "from";
    case Member::How:
      return "how";
    case Member::Slices:
      return "slices";
    case Member::S:
      return "s";
    case Member::E:
      return "e";
    case Member::Pitch:
      return "pitch";
    case Member::GainDb:
      return "gain_db";
    case Member::Tune:
      return "tune";
    case Member::Rev:
      return "rev";
    case Member::Name:
      return "name";
    case Member::Other:
      break;
  }
  return "";
}

Member list_member(std::string_view key) {
  if (key == "source") return Member::Source;
  if (key == "from") return Member::From;
  if (key == "how") return Member::How;
  if (key == "slices") return Member::Slices;
  return Member::Other;
}

Member slice_member(std::string_view key) {
  if (key == "s") return Member::S;
  if (key == "e") return Member::E;
  if (key == "pitch") return Member::Pitch;
  if (key == "gain_db") return Member::GainDb;
  if (key == "tune") return Member::Tune;
  if (key == "rev") return Member::Rev;
  if (key == "name") return Member::Name;
  return Member::Other;
}

uint32_t bit(Member m) { return 1u << static_cast<unsigned>(m); }

// One JSON value as the handler sees it.
struct Scalar {
  enum Kind : uint8_t { Null, Bool, Number, Text } kind = Null;
  bool flag = false;
  double number = 0.0;
  std::string* text = nullptr;
};

class SliceListReader final : public nlohmann::json_sax<Json> {
 public:
  SliceList list;
  std::string error;

  bool null() override { return scalar({Scalar::Null}); }
  bool boolean(bool v) override { return scalar({Scalar::Bool, v}); }
  bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t&) override { return number(v); }
  bool string(string_t& v) override { return scalar({Scalar::Text, false, 0.0, &v}); }
  bool binary(binary_t&) override { return fail_with("the slice list holds binary data"); }

  bool start_object(std::size_t) override {
    if (skip_ > 0) return ++skip_, true;
    switch (where_) {
      case Where::Top:
        where_ = Where::List;
        return true;
      case Where::List:
      case Where::Slice:
        return container_member("an object");
      case Where::Slices:
        where_ = Where::Slice;
        slice_ = Slice{};
        slice_seen_ = 0;
        return true;
      case Where::Done:
        break;
    }
    return true;
  }

  bool end_object() override {
    if (skip_ > 0) return --skip_, true;
    if (where_ == Where::Slice) {
      for (Member m : {Member::S, Member::E}) {
        if (!(slice_seen_ & bit(m)))
          return fail_with(slice_label() + ": missing member '" + member_name(m) + "'");
      }
      list.slices.push_back(std::move(slice_));
      where_ = Where::Slices;
    } else {
      where_ = Where::Done;
    }
    return true;
  }

  bool start_array(std::size_t) override {
    if (skip_ > 0) return ++skip_, true;
    switch (where_) {
      case Where::Top:
        return fail_with("the slice list is an array, not an object");
      case Where::List:
        if (pending_ == Member::Slices) {
          where_ = Where::Slices;
          return true;
        }
        return container_member("an array");
      case Where::Slice:
        return container_member("an array");
      case Where::Slices:
        return fail_with(slice_label() + " is an array, not an object");
      case Where::Done:
        break;
    }
    return true;
  }

  bool end_array() override {
    if (skip_ > 0) return --skip_, true;
    where_ = Where::List;  // only the slices array is ever entered
    return true;
  }

  bool key(string_t& k) override {
    if (skip_ > 0) return true;
    const bool in_list = where_ == Where::List;
    pending_ = in_list ? list_member(k) : slice_member(k);
    if (pending_ == Member::Other) return true;
    uint32_t& seen = in_list ? list_seen_ : slice_seen_;
    if (seen & bit(pending_)) {
      return fail_with((in_list ? std::string("slice list") : slice_label()) + ": member '" + k +
                       "' is given twice");
    }
    seen |= bit(pending_);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Drop the library's "[json.exception.parse_error.101] " tag; the rest is the reader's sentence.
    std::string_view what = ex.what();
    if (const size_t close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    return fail_with("the slice list is not JSON: " + std::string(what));
  }

 private:
  enum class Where : uint8_t { Top, List, Slices, Slice, Done };

  bool fail_with(std::string text) {
    if (error.empty()) error = std::move(text);
    return false;
  }

  std::string slice_label() const { return "slice " + std::to_string(list.slices.size()); }

  // An object or array where a member of a known kind is expected; unknown members are skipped whole.
  bool container_member(const char* what) {
    if (pending_ == Member::Other) {
      skip_ = 1;
      return true;
    }
    return wrong_kind(std::string("is ") + what);
  }

  bool wrong_kind(const std::string& found) {
    const char* want = "";
    switch (pending_) {
      case Member::Source:
        want = "a text or null";
        break;
      case Member::From:
      case Member::How:
      case Member::Name:
        want = "a text";
        break;
      case Member::Slices:
        want = "an array of slices";
        break;
      case Member::Rev:
        want = "true or false";
        break;
      default:
        want = "a number";
        break;
    }
    const std::string owner = where_ == Where::List ? std::string("slice list") : slice_label();
    return fail_with(owner + ": '" + member_name(pending_) + "' " + found + ", not " + want);
  }

  bool number(double v) { return scalar({Scalar::Number, false, v}); }

  static const char* kind_text(const Scalar& v) {
    switch (v.kind) {
      case Scalar::Null:
        return "is null";
      case Scalar::Bool:
        return "is true or false";
      case Scalar::Number:
        return "is a number";
      case Scalar::Text:
        return "is a text";
    }
    return "";
  }

  bool scalar(const Scalar& v) {
    if (skip_ > 0) return true;
    switch (where_) {
      case Where::Top:
        return fail_with(std::string("the slice list ") + kind_text(v) + ", not an object");
      case Where::Slices:
        return fail_with(slice_label() + " " + kind_text(v) + ", not an object");
      case Where::List:
        return list_value(v);
      case Where::Slice:
        return slice_value(v);
      case Where::Done:
        break;
    }
    return true;
  }

  bool list_value(const Scalar& v) {
    switch (pending_) {
      case Member::Source:
        if (v.kind == Scalar::Null)
          list.source.reset();
        else if (v.kind == Scalar::Text)
          list.source = *v.text;
        else
          return wrong_kind(kind_text(v));
        return true;
      case Member::From:
      case Member::How:
        if (v.kind != Scalar::Text) return wrong_kind(kind_text(v));
        (pending_ == Member::From ? list.from : list.how) = *v.text;
        return true;
      case Member::Slices:
        return wrong_kind(kind_text(v));
      default:
        return true;
    }
  }

  bool slice_value(const Scalar& v) {
    switch (pending_) {
      case Member::S:
      case Member::E: {
        // Null is how a non-finite time is written; it reads back as not-a-number.
        if (v.kind != Scalar::Number && v.kind != Scalar::Null) return wrong_kind(kind_text(v));
        const double t = v.kind == Scalar::Null ? std::numeric_limits<double>::quiet_NaN() : v.number;
        (pending_ == Member::S ? slice_.s : slice_.e) = t;
        return true;
      }
      case Member::Pitch:
        if (v.kind == Scalar::Null)
          slice_.pitch.reset();
        else if (v.kind == Scalar::Number)
          slice_.pitch = to_f32(v.number);
        else
          return wrong_kind(kind_text(v));
        return true;
      case Member::GainDb:
      case Member::Tune:
        // A non-finite level or transposition is written as null; it is of no use, so it reads as 0.
        if (v.kind != Scalar::Number && v.kind != Scalar::Null) return wrong_kind(kind_text(v));
        (pending_ == Member::GainDb ? slice_.gain_db : slice_.tune) =
            v.kind == Scalar::Null ? 0.0f : to_f32(v.number);
        return true;
      case Member::Rev:
        if (v.kind != Scalar::Bool) return wrong_kind(kind_text(v));
        slice_.rev = v.flag;
        return true;
      case Member::Name:
        if (v.kind != Scalar::Text) return wrong_kind(kind_text(v));
        slice_.name = *v.text;
        return true;
      default:
        return true;
    }
  }

  Where where_ = Where::Top;
  Member pending_ = Member::Other;
  int skip_ = 0;  // depth inside a skipped member's object or array
  uint32_t list_seen_ = 0;
  uint32_t slice_seen_ = 0;
  Slice slice_;
};

}  // namespace

void write_slices(std::string& out, const std::vector<Slice>& slices) {
  out += "\"slices\":[";
  for (size_t i = 0; i < slices.size(); ++i) {
    if (i > 0) out += ',';
    write_slice(out, slices[i]);
  }
  out += ']';
}

std::string write_slice_list(const SliceList& list) {
  std::string out = "{\"source\":";
  if (list.source)
    write_text(out, *list.source);
  else
    out += "null";
  out += ",\"from\":";
  write_text(out, list.from);
  out += ",\"how\":";
  write_text(out, list.how);
  out += ',';
  write_slices(out, list.slices);
  out += '}';
  return out;
}

Result<SliceList> slice_list_parse(std::string_view text) {
  SliceListReader reader;
  if (!Json::sax_parse(text, &reader)) {
    if (reader.error.empty()) return fail("the slice list could not be read");
    return fail(std::move(reader.error));
  }
  return std::move(reader.list);
}

SliceList slice_list_read(const std::optional<std::string>& state) {
  if (!state) return {};
  Result<SliceList> read = slice_list_parse(*state);
  if (!read) return {};
  return std::move(*read);
}

}  // namespace vq
