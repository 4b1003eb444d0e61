// Writing and reading the Wexl slice list. The reader pulls the text straight into the list, so that a
// member given twice can be refused (a DOM parse keeps the last copy silently) and errors can say
// which slice is at fault.
#include "engine/wexl/slice_list.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/commands/reply.h"
#include "engine/util/record_reader.h"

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

// One JSON scalar as read.
struct Scalar {
  enum Kind : uint8_t { Null, Bool, Number, Text } kind = Null;
  bool flag = false;
  double number = 0.0;
  std::string text;
};

const char* kind_text(Scalar::Kind kind) {
  switch (kind) {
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

// Thrown for a fault in a well-formed text; syntax faults come as RecordError.
struct ListFault {
  std::string message;
};

// Reads the list in document order straight into a SliceList, so that the first fault met is the one
// reported, a member given twice is refused and every fault names the slice it is in.
class SliceListReader {
 public:
  explicit SliceListReader(std::string_view text) : in_(text) {}

  SliceList read() {
    const char c = in_.peek();
    if (c == '[') throw ListFault{"the slice list is an array, not an object"};
    if (c != '{')
      throw ListFault{std::string("the slice list ") + kind_text(scalar().kind) + ", not an object"};
    members(false, [&](Member m) { list_member_value(m); });
    in_.end_of_document();
    return std::move(list_);
  }

 private:
  // An object's members: each key is checked before its value is read.
  template <typename F>
  void members(bool in_slice, F&& value) {
    RecordReader::Nest nest(in_);
    in_.expect('{');
    uint32_t seen = 0;
    if (in_.take('}')) return;
    do {
      const std::string key = text();
      const Member m = in_slice ? slice_member(key) : list_member(key);
      if (m != Member::Other) {
        if (seen & bit(m)) throw ListFault{owner(in_slice) + ": member '" + key + "' is given twice"};
        seen |= bit(m);
      }
      in_.expect(':');
      if (m == Member::Other)
        skip();
      else
        value(m);
    } while (in_.take(','));
    in_.expect('}');
    if (in_slice) {
      for (Member m : {Member::S, Member::E}) {
        if (!(seen & bit(m))) throw ListFault{slice_label() + ": missing member '" + member_name(m) + "'"};
      }
    }
  }

  void list_member_value(Member m) {
    if (m == Member::Slices && in_.peek() == '[') {
      slices();
      return;
    }
    const Scalar v = scalar_of(m, false);
    switch (m) {
      case Member::Source:
        if (v.kind == Scalar::Null)
          list_.source.reset();
        else if (v.kind == Scalar::Text)
          list_.source = v.text;
        else
          wrong_kind(m, false, kind_text(v.kind));
        return;
      case Member::From:
      case Member::How:
        if (v.kind != Scalar::Text) wrong_kind(m, false, kind_text(v.kind));
        (m == Member::From ? list_.from : list_.how) = v.text;
        return;
      default:
        wrong_kind(m, false, kind_text(v.kind));
    }
  }

  void slices() {
    RecordReader::Nest nest(in_);
    in_.expect('[');
    if (in_.take(']')) return;
    do {
      const char c = in_.peek();
      if (c == '[') throw ListFault{slice_label() + " is an array, not an object"};
      if (c != '{') throw ListFault{slice_label() + " " + kind_text(scalar().kind) + ", not an object"};
      slice_ = Slice{};
      members(true, [&](Member m) { slice_member_value(m); });
      list_.slices.push_back(std::move(slice_));
    } while (in_.take(','));
    in_.expect(']');
  }

  void slice_member_value(Member m) {
    const Scalar v = scalar_of(m, true);
    switch (m) {
      case Member::S:
      case Member::E: {
        // Null is how a non-finite time is written; it reads back as not-a-number.
        if (v.kind != Scalar::Number && v.kind != Scalar::Null) wrong_kind(m, true, kind_text(v.kind));
        const double t = v.kind == Scalar::Null ? std::numeric_limits<double>::quiet_NaN() : v.number;
        (m == Member::S ? slice_.s : slice_.e) = t;
        return;
      }
      case Member::Pitch:
        if (v.kind == Scalar::Null)
          slice_.pitch.reset();
        else if (v.kind == Scalar::Number)
          slice_.pitch = to_f32(v.number);
        else
          wrong_kind(m, true, kind_text(v.kind));
        return;
      case Member::GainDb:
      case Member::Tune:
        // A non-finite level or transposition is written as null; it is of no use, so it reads as 0.
        if (v.kind != Scalar::Number && v.kind != Scalar::Null) wrong_kind(m, true, kind_text(v.kind));
        (m == Member::GainDb ? slice_.gain_db : slice_.tune) =
            v.kind == Scalar::Null ? 0.0f : to_f32(v.number);
        return;
      case Member::Rev:
        if (v.kind != Scalar::Bool) wrong_kind(m, true, kind_text(v.kind));
        slice_.rev = v.flag;
        return;
      case Member::Name:
        if (v.kind != Scalar::Text) wrong_kind(m, true, kind_text(v.kind));
        slice_.name = v.text;
        return;
      default:
        return;
    }
  }

  // The value of a known member: a container there is a fault of its kind.
  Scalar scalar_of(Member m, bool in_slice) {
    const char c = in_.peek();
    if (c == '{') wrong_kind(m, in_slice, "is an object");
    if (c == '[') wrong_kind(m, in_slice, "is an array");
    return scalar();
  }

  // One scalar, read whole before its kind counts.
  Scalar scalar() {
    const char c = in_.peek();
    Scalar v;
    if (c == '"') {
      v.kind = Scalar::Text;
      v.text = text();
    } else if (c == 'n' && in_.literal("null")) {
      v.kind = Scalar::Null;
    } else if (c == 't' || c == 'f') {
      v.kind = Scalar::Bool;
      if (in_.literal("true"))
        v.flag = true;
      else if (!in_.literal("false"))
        in_.fail("expected value");
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      v.kind = Scalar::Number;
      v.number = number();
    } else {
      if (in_.at_end()) in_.fail("EOF while parsing a value");
      in_.fail("expected value");
    }
    return v;
  }

  // A whole number that fits 64 bits is converted from the integer, anything else read as a double.
  double number() {
    const size_t at = (in_.ws(), in_.pos());
    const std::string_view token = in_.number_token();
    if (token.find_first_of(".eE") == std::string_view::npos) {
      if (token[0] == '-') {
        int64_t i = 0;
        const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), i);
        if (ec == std::errc() && end == token.data() + token.size()) return static_cast<double>(i);
      } else {
        uint64_t u = 0;
        const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), u);
        if (ec == std::errc() && end == token.data() + token.size()) return static_cast<double>(u);
      }
    }
    in_.seek(at);
    return in_.finite_number();
  }

  // Texts must be valid UTF-8 and numbers finite, in skipped members too.
  std::string text() { return in_.utf8_string(); }
  void skip() { in_.skip_strict(); }

  std::string slice_label() const { return "slice " + std::to_string(list_.slices.size()); }
  std::string owner(bool in_slice) const { return in_slice ? slice_label() : std::string("slice list"); }

  [[noreturn]] void wrong_kind(Member m, bool in_slice, const std::string& found) const {
    const char* want = "";
    switch (m) {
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
    throw ListFault{owner(in_slice) + ": '" + member_name(m) + "' " + found + ", not " + want};
  }

  RecordReader in_;
  SliceList list_;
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
  // A byte-order mark at the very start is passed over.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  try {
    return SliceListReader(text).read();
  } catch (const ListFault& fault) {
    return fail(fault.message);
  } catch (const RecordError& error) {
    return fail("the slice list is not JSON: " + error.message);
  }
}

SliceList slice_list_read(const std::optional<std::string>& state) {
  if (!state) return {};
  Result<SliceList> read = slice_list_parse(*state);
  if (!read) return {};
  return std::move(*read);
}

}  // namespace vq
