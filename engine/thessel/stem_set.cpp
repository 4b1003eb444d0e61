// Writing and reading the StemSet's JSON form.
#include "engine/thessel/stem_set.h"

#include <array>

#include "engine/util/json.h"
#include "engine/util/record_reader.h"
#include "engine/util/result.h"
#include "engine/util/unique_id.h"

namespace vq {

namespace {

constexpr std::string_view kIdPrefix = "ths_";
// Leaves out i, l, o, 0 and 1, so thessel_id_valid passes ths_abc234 and refuses ths_abc10x.
constexpr std::string_view kIdLetters = "abcdefghjkmnpqrstuvwxyz23456789";

using In = RecordReader;

// The position of a name is its field index: the cases of read_field and the array form of a state
// both follow this order, so a name moved here must move there too.
constexpr std::array<const char*, 7> kFields = {"id", "name", "files", "start", "sr", "frames", "source"};

// A count written as a plain integer: no sign, fraction or exponent.
uint64_t count(In& in) {
  // The sign is caught by a peek before any digit is read, so even -0 is refused.
  if (in.peek() == '-') in.fail("invalid type: a signed number, expected a count");
  return in.u64();
}

// Reads the value of field kFields[index] into s, for the object and the array form alike. A fault
// is rethrown with the field's name in front, so a start of -5 gives a message that begins with
// "start" cannot be read.
void read_field(In& in, StemSet& s, size_t index) {
  try {
    switch (index) {
      case 0:
        s.id = in.utf8_string();
        break;
      case 1:
        s.name = in.utf8_string();
        break;
      case 2:
        in.sequence([&] { s.files.push_back(in.utf8_string()); });
        break;
      case 3:
        s.start = count(in);
        break;
      case 4:
        s.sr = in.dom_number("a number");
        break;
      case 5:
        s.frames = count(in);
        break;
      default:
        s.source = in.utf8_string();
    }
  } catch (const RecordError& e) {
    throw RecordError{"\"" + std::string(kFields[index]) + "\" cannot be read: " + e.message};
  }
}

}  // namespace

std::optional<std::string> stem_set_write(const StemSet& set) {
  // stem_set_read turns an absent text back into the empty set, so nothing is lost by writing none
  // here.
  if (set.id.empty() && set.name.empty() && set.files.empty() && set.source.empty() && set.start == 0 &&
      set.frames == 0 && set.sr == 0.0)
    return std::nullopt;
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["id"] = set.id;
  o["name"] = set.name;
  if (!set.files.empty()) o["files"] = set.files;
  o["start"] = set.start;
  o["sr"] = set.sr;
  o["frames"] = set.frames;
  if (!set.source.empty()) o["source"] = set.source;
  // Bytes that are not valid UTF-8 come out as the replacement character; the library's default
  // handler would throw instead.
  return o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// The set of a state text, or why the text is not one; stem_set_read reads a fault as the empty set. The
// record is an object, or an array of its fields in order (values past the last field are skipped).
Result<StemSet> read_set(std::string_view text) {
  try {
    In in(text, RecordRules{.array_form = false, .strict_unknown = true});
    StemSet s;
    if (in.peek() == '{') {
      in.record("a stem set",
                {kFields[0], kFields[1], kFields[2], kFields[3], kFields[4], kFields[5], kFields[6]}, {},
                [&](size_t i) { read_field(in, s, i); });
    } else if (in.peek() == '[') {
      // n is the place in the array; fields that a short array does not reach keep their defaults.
      size_t n = 0;
      in.sequence([&] {
        if (n < kFields.size())
          read_field(in, s, n);
        else
          in.skip_unique();
        ++n;
      });
    } else {
      in.fail("the state is neither an object nor an array");
    }
    // Text after the value is a fault too, and the fields already read are then dropped with s.
    in.end_of_document();
    return s;
  } catch (const RecordError& e) {
    return fail(e.message);
  }
}

}  // namespace

StemSet stem_set_read(const std::optional<std::string>& state) {
  if (!state) return {};
  Result<StemSet> set = read_set(*state);
  return set ? std::move(*set) : StemSet{};
}

std::optional<std::string> stem_set_fault(std::string_view text) { return error_of(read_set(text)); }

std::string thessel_new_id() { return unique_id("ths"); }

bool thessel_id_valid(std::string_view id) {
  if (id.size() != kIdPrefix.size() + 6 || id.substr(0, kIdPrefix.size()) != kIdPrefix) return false;
  for (char c : id.substr(kIdPrefix.size()))
    if (kIdLetters.find(c) == std::string_view::npos) return false;
  return true;
}

}  // namespace vq
