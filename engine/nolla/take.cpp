// Writing and reading the take's JSON form.
#include "engine/nolla/take.h"

#include <cmath>
#include <set>
#include <utility>

#include "engine/util/json.h"

namespace vq {

namespace {

using Ordered = nlohmann::ordered_json;

// The take as an object of either JSON type: the writer keeps the members in order, the command merge
// does not need to.
template <typename J>
J take_object(const Take& take) {
  const auto number = [](double v) { return std::isfinite(v) ? J(v) : J(nullptr); };
  J o = J::object();
  o["kind"] = take.kind;
  if (take.wav) o["wav"] = *take.wav;
  o["name"] = take.name;
  o["start"] = number(take.start);
  o["bpm"] = number(take.bpm);
  o["num"] = take.num;
  o["den"] = take.den;
  o["len_s"] = number(take.len_s);
  J notes = J::array();
  for (const TakeNote& n : take.notes)
    notes.push_back(J::array({number(n.start), number(n.end), n.pitch, n.velocity}));
  o["notes"] = std::move(notes);
  return o;
}

// A refusal while reading; carries the sentence out of the nested readers.
struct Refusal {
  std::string text;
};

double read_number(const Json& v, double fallback, const char* what) {
  if (v.is_null()) return fallback;
  if (!v.is_number()) throw Refusal{std::string(what) + " must be a number, got " + v.type_name()};
  return v.get<double>();
}

uint8_t read_byte(const Json& v, uint8_t fallback, const char* what) {
  if (v.is_null()) return fallback;
  if (!v.is_number_integer())
    throw Refusal{std::string(what) + " must be a whole number, got " + v.type_name()};
  const int64_t n = v.get<int64_t>();
  if (n < 0 || n > 255) throw Refusal{std::string(what) + " must be 0 to 255, got " + std::to_string(n)};
  return static_cast<uint8_t>(n);
}

std::string read_text(const Json& v, const char* what) {
  if (v.is_null()) return {};
  if (!v.is_string()) throw Refusal{std::string(what) + " must be a text, got " + v.type_name()};
  return v.get<std::string>();
}

std::vector<TakeNote> read_notes(const Json& v) {
  std::vector<TakeNote> notes;
  if (v.is_null()) return notes;
  if (!v.is_array()) throw Refusal{std::string("notes must be an array, got ") + v.type_name()};
  notes.reserve(v.size());
  for (const Json& n : v) {
    if (!n.is_array() || n.size() != 4)
      throw Refusal{"every note must be an array of start, end, pitch and velocity"};
    notes.push_back({read_number(n[0], 0.0, "a note's start"), read_number(n[1], 0.0, "a note's end"),
                     read_byte(n[2], 0, "a note's pitch"), read_byte(n[3], 0, "a note's velocity")});
  }
  return notes;
}

constexpr const char* kFields[] = {"kind", "wav", "name", "start", "bpm", "num", "den", "len_s", "notes"};

void read_field(Take& t, size_t index, const Json& v) {
  switch (index) {
    case 0:
      t.kind = read_text(v, "kind");
      break;
    case 1:
      if (v.is_null()) {
        t.wav.reset();
      } else {
        t.wav = read_text(v, "wav");
      }
      break;
    case 2:
      t.name = read_text(v, "name");
      break;
    case 3:
      t.start = read_number(v, 0.0, "start");
      break;
    case 4:
      t.bpm = read_number(v, 120.0, "bpm");
      break;
    case 5:
      t.num = read_byte(v, 4, "num");
      break;
    case 6:
      t.den = read_byte(v, 4, "den");
      break;
    case 7:
      t.len_s = read_number(v, 0.0, "len_s");
      break;
    default:
      t.notes = read_notes(v);
      break;
  }
}

}  // namespace

std::optional<std::string> take_write(const Take& take) {
  if (take.kind.empty() && take.notes.empty()) return std::nullopt;
  const Ordered o = take_object<Ordered>(take);
  return o.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

Result<Take> take_parse(std::string_view text) {
  const StrictJson read = json_read_strict(text);
  if (!read.syntax.empty()) return fail("the take is not valid JSON");
  if (!read.duplicate.empty()) return fail("the take names \"" + read.duplicate + "\" twice");
  const Json& doc = *read.value;
  Take t;
  try {
    if (doc.is_object()) {
      for (size_t i = 0; i < std::size(kFields); ++i) {
        const auto it = doc.find(kFields[i]);
        if (it != doc.end()) read_field(t, i, *it);
      }
    } else if (doc.is_array()) {
      if (doc.size() > std::size(kFields)) return fail("a take array holds at most nine values");
      for (size_t i = 0; i < doc.size(); ++i) read_field(t, i, doc[i]);
    } else {
      return fail(std::string("a take must be an object, got ") + doc.type_name());
    }
  } catch (const Refusal& r) {
    return fail("the take's " + r.text);
  }
  return t;
}

Take take_read(const std::optional<std::string>& state) {
  if (!state) return {};
  Result<Take> t = take_parse(*state);
  return t ? std::move(*t) : Take{};
}

Json take_to_json(const Take& take) { return take_object<Json>(take); }

}  // namespace vq
