// Writing and reading the take's JSON form.
#include "engine/nolla/take.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "engine/util/json.h"
#include "engine/util/record_reader.h"
#include "engine/util/record_writer.h"
#include "engine/util/text.h"

namespace vq {

namespace {

// The take as a JSON value for the command merge.
Json take_object(const Take& take) {
  using J = Json;
  // JSON has no NaN or infinity, so those become null.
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

using In = RecordReader;

// A null value reads as the field's default, as the writer puts null for a time that is not finite.
bool number_next(In& in) {
  const char c = in.peek();
  return c == '-' || (c >= '0' && c <= '9');
}

// The fallback applies to null only; any other value that isn't a number is an error. The code
// after each in.fail here and below counts on that call not returning.
double number_of(In& in, double fallback, const char* what) {
  if (in.null_next()) return fallback;
  if (!number_next(in)) in.fail(std::string("the take's ") + what + " must be a number, got " + in.found());
  return in.f64("f64");
}

// Reads the token once to judge it, steps back, and consumes it only when it is good, so a failure
// is raised with the reader at the number's start. "4.0" and "1e2" fail as not whole, because
// parsing stops before their end; "300" and "-1" fail the range.
uint8_t byte_of(In& in, uint8_t fallback, const char* what) {
  if (in.null_next()) return fallback;
  const size_t at = in.pos();
  const std::string_view digits = number_next(in) ? in.number_token() : std::string_view();
  int64_t n = -1;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  in.seek(at);
  if (digits.empty() || end != digits.data() + digits.size()) {
    in.fail(std::string("the take's ") + what + " must be a whole number, got " +
            (digits.empty() ? in.found() : std::string(digits)));
  }
  // A number too big for int64_t has all its digits matched but sets ec, so it gets the range
  // message, not the whole-number one.
  if (ec != std::errc() || n < 0 || n > 255) {
    in.fail(std::string("the take's ") + what + " must be 0 to 255, got " + std::string(digits));
  }
  in.number_token();
  return static_cast<uint8_t>(n);
}

std::string text_of(In& in, const char* what) {
  if (in.null_next()) return {};
  if (in.peek() != '"') in.fail(std::string("the take's ") + what + " must be a text, got " + in.found());
  return in.string_value();
}

// Null gives no notes. Each note must have exactly four elements, in the order take_write puts
// them.
std::vector<TakeNote> notes_of(In& in) {
  std::vector<TakeNote> notes;
  if (in.null_next()) return notes;
  if (in.peek() != '[') in.fail("the take's notes must be an array, got " + in.found());
  in.sequence([&] {
    const size_t at = in.pos();
    // Goes back to the note's opening before failing, so the error belongs to the whole note and
    // not to the element where the count went wrong.
    const auto shape = [&] {
      in.seek(at);
      in.fail("the take's every note must be an array of start, end, pitch and velocity");
    };
    if (in.peek() != '[') shape();
    TakeNote n;
    size_t count = 0;
    in.sequence([&] {
      // A fifth element fails in the default case at once; a note with too few is caught by the
      // count check after the sequence.
      switch (count++) {
        case 0:
          n.start = number_of(in, 0.0, "note start");
          break;
        case 1:
          n.end = number_of(in, 0.0, "note end");
          break;
        case 2:
          n.pitch = byte_of(in, 0, "note pitch");
          break;
        case 3:
          n.velocity = byte_of(in, 0, "note velocity");
          break;
        default:
          shape();
      }
    });
    if (count != 4) shape();
    notes.push_back(n);
  });
  return notes;
}

// The case numbers are positions in the name list given to in.record, so a change to the list's
// order or length must be made in the switch as well. The last name, the notes, falls to the
// default case. Numbers given as null take the fallbacks here, such as 120 BPM and 4/4.
Take take_of(In& in) {
  Take t;
  const char c = in.peek();
  if (c != '{' && c != '[') in.fail("a take must be an object, got " + in.found());
  in.record("struct Take", {"kind", "wav", "name", "start", "bpm", "num", "den", "len_s", "notes"}, {},
            [&](size_t i) {
              switch (i) {
                case 0:
                  t.kind = text_of(in, "kind");
                  break;
                case 1:
                  // Null means no wav at all, which stays distinct from an empty text; take_write
                  // leaves the key out in that case.
                  if (in.null_next()) {
                    t.wav.reset();
                  } else {
                    t.wav = text_of(in, "wav");
                  }
                  break;
                case 2:
                  t.name = text_of(in, "name");
                  break;
                case 3:
                  t.start = number_of(in, 0.0, "start");
                  break;
                case 4:
                  t.bpm = number_of(in, 120.0, "bpm");
                  break;
                case 5:
                  t.num = byte_of(in, 4, "num");
                  break;
                case 6:
                  t.den = byte_of(in, 4, "den");
                  break;
                case 7:
                  t.len_s = number_of(in, 0.0, "len_s");
                  break;
                default:
                  t.notes = notes_of(in);
                  break;
              }
            });
  return t;
}

void time(RecordWriter& w, std::string_view name, double v) {
  w.key(name);
  w.f64_library(v);
}

}  // namespace

// A take with neither a kind nor notes counts as empty and gives no text, even if its name or
// other fields are set; take_read turns that missing text back into a default Take. Keys go out in
// the order take_of lists them.
std::optional<std::string> take_write(const Take& take) {
  if (take.kind.empty() && take.notes.empty()) return std::nullopt;
  RecordWriter w;
  w.begin_record();
  w.text("kind", take.kind);
  if (take.wav) w.text("wav", *take.wav);
  w.text("name", take.name);
  time(w, "start", take.start);
  time(w, "bpm", take.bpm);
  w.key("num");
  w.integer(take.num);
  w.key("den");
  w.integer(take.den);
  time(w, "len_s", take.len_s);
  w.key("notes");
  w.begin_list();
  // Each note is a bare list of start, end, pitch and velocity; notes_of tells them apart by
  // position alone, so this order must not change.
  for (const TakeNote& n : take.notes) {
    w.begin_list();
    w.f64_library(n.start);
    w.f64_library(n.end);
    w.integer(n.pitch);
    w.integer(n.velocity);
    w.end_list();
  }
  w.end_list();
  w.end_record();
  return w.take();
}

// The encoding is checked before the reader sees the text. The helpers above report trouble by
// throwing RecordError, which is caught here and turned into a failed Result carrying its message.
Result<Take> take_parse(std::string_view text) {
  if (!is_valid_utf8(text)) return fail("the take is not valid UTF-8");
  try {
    In in(text, RecordRules{.array_form = true, .long_array_length = true});
    if (in.at_end()) in.fail("the take is empty");
    Take t = take_of(in);
    in.end_of_document();
    return t;
  } catch (const RecordError& e) {
    return fail(e.message);
  }
}

// Drops the error: text that can't be parsed reads as an empty take, just like no text. A caller
// that needs the reason has to use take_parse.
Take take_read(const std::optional<std::string>& state) {
  if (!state) return {};
  Result<Take> t = take_parse(*state);
  return t ? std::move(*t) : Take{};
}

Json take_to_json(const Take& take) { return take_object(take); }

// Only 1 is singular, so 0 gives "0 notes".
std::string take_note_count(size_t n) { return std::to_string(n) + (n == 1 ? " note" : " notes"); }

}  // namespace vq
