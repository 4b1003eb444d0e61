// The panel document reader: keyed and positional records, widgets tagged by their "type" entry.
#include "panels/layout/panel_document.h"

#include <tuple>
#include <utility>

#include "engine/util/record_reader.h"

namespace vq {

namespace {

using namespace layout;

// Parses the text of a panel document into a Spec. A table of fields for each widget variant
// drives both the keyed and the positional reader, so the two forms share names, order and
// required flags. A widget is passed over once to find its type, then the reader goes back and
// fills the fields. Errors unwind as RecordError to read_panel_document, which turns them into a
// failed Result.
template <class T, class M>
struct Field {
  const char* key;
  // A pointer to member lets one constant table fill whichever widget object is being read.
  M T::*member;
  bool required;
};
// A function deduces T and M, so the tables below need not spell them out.
template <class T, class M>
constexpr Field<T, M> field(const char* key, M T::*member, bool required) {
  return {key, member, required};
}

// What each variant is called and holds, in declaration order (also the positional order).
template <class T>
struct Fields;
template <>
struct Fields<Knob> {
  // Used in the message for an array that is too short.
  static constexpr const char* expected = "struct variant Widget::Knob";
  // Array elements after the type name follow this order. The required fields end with size, so
  // ["knob", "gain", 10, 20, 40] is enough, and moving an entry changes what existing arrays mean.
  static constexpr auto list =
      std::make_tuple(field("param", &Knob::param, true), field("x", &Knob::x, true),
                      field("y", &Knob::y, true), field("size", &Knob::size, true),
                      field("label", &Knob::label, false), field("image", &Knob::image, false),
                      field("frames", &Knob::frames, false), field("color", &Knob::color, false));
};
template <>
struct Fields<Slider> {
  static constexpr const char* expected = "struct variant Widget::Slider";
  // thumb precedes color, so an array that sets only the colour writes null for the thumb.
  static constexpr auto list = std::make_tuple(
      field("param", &Slider::param, true), field("x", &Slider::x, true), field("y", &Slider::y, true),
      field("w", &Slider::w, true), field("h", &Slider::h, true), field("thumb", &Slider::thumb, false),
      field("color", &Slider::color, false));
};
template <>
struct Fields<Toggle> {
  static constexpr const char* expected = "struct variant Widget::Toggle";
  // The three optional entries come last, so an array may stop after h.
  static constexpr auto list = std::make_tuple(
      field("param", &Toggle::param, true), field("x", &Toggle::x, true), field("y", &Toggle::y, true),
      field("w", &Toggle::w, true), field("h", &Toggle::h, true), field("label", &Toggle::label, false),
      field("on", &Toggle::on, false), field("off", &Toggle::off, false));
};
template <>
struct Fields<Choice> {
  static constexpr const char* expected = "struct variant Widget::Choice";
  // options is required and last, so an array must give all six fields.
  static constexpr auto list = std::make_tuple(
      field("param", &Choice::param, true), field("x", &Choice::x, true), field("y", &Choice::y, true),
      field("w", &Choice::w, true), field("h", &Choice::h, true), field("options", &Choice::options, true));
};
template <>
struct Fields<Label> {
  static constexpr const char* expected = "struct variant Widget::Label";
  // A size left out keeps the 13 from the struct's initializer. align is taken as any string here,
  // without a check.
  static constexpr auto list =
      std::make_tuple(field("text", &Label::text, true), field("x", &Label::x, true),
                      field("y", &Label::y, true), field("size", &Label::size, false),
                      field("color", &Label::color, false), field("align", &Label::align, false));
};
template <>
struct Fields<Value> {
  static constexpr const char* expected = "struct variant Widget::Value";
  // Same order as Label, with param in place of text.
  static constexpr auto list =
      std::make_tuple(field("param", &Value::param, true), field("x", &Value::x, true),
                      field("y", &Value::y, true), field("size", &Value::size, false),
                      field("color", &Value::color, false), field("align", &Value::align, false));
};
template <>
struct Fields<Image> {
  static constexpr const char* expected = "struct variant Widget::Image";
  static constexpr auto list =
      std::make_tuple(field("src", &Image::src, true), field("x", &Image::x, true),
                      field("y", &Image::y, true), field("w", &Image::w, true), field("h", &Image::h, true));
};
template <>
struct Fields<Stages> {
  static constexpr const char* expected = "struct variant Widget::Stages";
  // images comes second, ahead of the position, unlike the options of a Choice.
  static constexpr auto list =
      std::make_tuple(field("param", &Stages::param, true), field("images", &Stages::images, true),
                      field("x", &Stages::x, true), field("y", &Stages::y, true),
                      field("w", &Stages::w, true), field("h", &Stages::h, true));
};

// The index found here selects the alternative of Widget, so both lists must keep the same order.
constexpr const char* kTypeNames[] = {"knob",  "slider", "toggle", "choice",
                                      "label", "value",  "image",  "stages"};
// This compares the counts only; two swapped names would still compile and read a widget as the
// wrong type.
static_assert(std::size(kTypeNames) == std::variant_size_v<Widget>);

void read_value(RecordReader& in, std::string& out) { out = in.string_value(); }
void read_value(RecordReader& in, std::optional<std::string>& out) {
  // An explicit null empties the option and counts as a given field.
  if (in.null_next()) {
    out.reset();
    return;
  }
  out = in.string_value();
}
void read_value(RecordReader& in, float& out) { out = in.f32(); }
void read_value(RecordReader& in, uint32_t& out) { out = in.u32(); }
void read_value(RecordReader& in, std::vector<std::string>& out) {
  out.clear();
  in.sequence([&] { out.push_back(in.string_value()); });
}

template <class F>
void each_field(const auto& fields, F&& f) {
  size_t i = 0;
  // The fold over the comma operator calls f from left to right, so i matches the declaration
  // order. f has to be generic because entries differ in type.
  std::apply([&](const auto&... fs) { (f(i++, fs), ...); }, fields);
}

// The variant index a type name picks.
size_t read_variant(RecordReader& in) {
  if (in.peek() != '"') in.invalid_type("variant identifier");
  const std::string name = in.string_value();
  for (size_t i = 0; i < std::size(kTypeNames); ++i)
    if (name == kTypeNames[i]) return i;
  // The names are written out by hand, so a new entry in kTypeNames needs one here too. fail
  // leaves by throwing, which is why no return follows.
  in.fail("unknown variant `" + name +
          "`, expected one of `knob`, `slider`, `toggle`, `choice`, `label`, `value`, `image`, `stages`");
}

// The variant's fields from an object whose "type" was already read; errors are pinned by the caller.
template <class T>
T read_keyed(RecordReader& in) {
  T w{};
  constexpr size_t n = std::tuple_size_v<decltype(Fields<T>::list)>;
  bool seen[n] = {};
  in.string_map([&](std::string key) {
    bool known = false;
    // each_field cannot stop early, so known makes the remaining entries return at once.
    each_field(Fields<T>::list, [&](size_t i, const auto& f) {
      if (known || key != f.key) return;
      known = true;
      if (seen[i]) in.fail("duplicate field `" + key + "`");
      seen[i] = true;
      read_value(in, w.*(f.member));
    });
    // The value of an unknown key must still be consumed to reach the next key. The "type" entry
    // also passes through here.
    if (!known) in.skip();
  });
  // The first missing required field in declaration order is the one named.
  std::optional<std::string> missing;
  // A knob lacking both y and size is reported as missing `y`.
  each_field(Fields<T>::list, [&](size_t i, const auto& f) {
    if (!missing && f.required && !seen[i]) missing = f.key;
  });
  if (missing) in.fail("missing field `" + *missing + "`");
  return w;
}

// The variant's fields from an array whose first element is the type name.
template <class T>
T read_positional(RecordReader& in) {
  T w{};
  constexpr size_t n = std::tuple_size_v<decltype(Fields<T>::list)>;
  // element counts the type name too; given counts just the fields after it.
  size_t element = 0, given = 0;
  in.sequence([&] {
    if (element++ == 0) {
      in.skip();
      return;
    }
    if (given < n) {
      // The position is known only at run time and the members differ in type, so the whole table
      // is walked to find the matching entry.
      each_field(Fields<T>::list, [&](size_t i, const auto& f) {
        if (i == given) read_value(in, w.*(f.member));
      });
    } else {
      // Surplus elements are skipped but counted, so the error below can report the full length.
      in.skip();
    }
    ++given;
  });
  size_t required = 0;  // fields up to the last required one must be given
  each_field(Fields<T>::list, [&](size_t i, const auto& f) {
    // Ends as the last required index plus one: 4 for a knob, 5 for a slider, 6 for a choice.
    if (f.required) required = i + 1;
  });
  // A knob with three fields gives "invalid length 3, expected struct variant Widget::Knob with 8
  // elements"; the 8 counts optional fields as well.
  if (given < required)
    in.fail("invalid length " + std::to_string(given) + ", expected " + Fields<T>::expected + " with " +
            std::to_string(n) + " elements");
  if (given > n)
    in.fail("invalid length " + std::to_string(given) + ", expected " + std::to_string(n) +
            " elements in sequence");
  return w;
}

// Turns the run-time kind into a compile-time type by trying the alternatives one after another.
template <size_t I = 0>
Widget read_variant_fields(RecordReader& in, size_t kind, bool keyed) {
  // if constexpr ends the recursion; without it, variant_alternative_t would be formed past the
  // last alternative.
  if constexpr (I < std::variant_size_v<Widget>) {
    using T = std::variant_alternative_t<I, Widget>;
    if (kind == I) return keyed ? Widget(read_keyed<T>(in)) : Widget(read_positional<T>(in));
    return read_variant_fields<I + 1>(in, kind, keyed);
  } else {
    in.fail("unknown variant");
  }
}

// One element of "widgets". The element is read twice: first whole, for its type, then for the fields,
// whose errors are placed at the element's end.
Widget read_widget(RecordReader& in) {
  const char c = in.peek();
  if (c != '{' && c != '[') in.invalid_type("internally tagged enum Widget");
  const size_t start = in.pos();
  std::optional<size_t> kind;
  if (c == '{') {
    // In an object "type" may stand anywhere, so the keys are walked to the end before the fields
    // are read.
    in.string_map([&](std::string key) {
      if (key != "type") {
        in.skip();
        return;
      }
      if (kind) in.fail("duplicate field `type`");
      kind = read_variant(in);
    });
  } else {
    // In an array the type name has to be the first element.
    bool first = true;
    in.sequence([&] {
      if (first)
        kind = read_variant(in);
      else
        in.skip();
      first = false;
    });
  }
  // An empty array or object ends here as well, since neither reaches read_variant.
  if (!kind) in.fail("missing field `type`");
  const size_t end = in.pos();
  in.seek(start);
  in.pin_errors(end);
  Widget w = read_variant_fields(in, *kind, c == '{');
  // Unpinned so that errors in later elements report their own place. A throw above skips this,
  // but it also ends the whole read.
  in.pin_errors(std::nullopt);
  in.seek(end);
  return w;
}

std::array<float, 2> read_size(RecordReader& in) {
  if (in.peek() != '[') in.invalid_type("an array of length 2");
  std::array<float, 2> out{};
  size_t n = 0;
  in.sequence([&] {
    // Tested before the store, so n cannot index past the two floats.
    if (n >= 2) in.fail("trailing characters");
    out[n++] = in.f32();
  });
  // Catches short arrays: [800] is refused with length 1.
  if (n != 2) in.fail("invalid length " + std::to_string(n) + ", expected an array of length 2");
  return out;
}

Spec read_spec(RecordReader& in) {
  Spec spec;
  in.record("struct Spec", {"size", "background", "color", "accent", "widgets"}, {0}, [&](size_t i) {
    // Cases are positions in the name list above, so the two must change together; default is
    // position 4, widgets.
    switch (i) {
      case 0:
        spec.size = read_size(in);
        break;
      case 1:
        read_value(in, spec.background);
        break;
      case 2:
        read_value(in, spec.color);
        break;
      case 3:
        read_value(in, spec.accent);
        break;
      default:
        spec.widgets.clear();
        in.sequence([&] { spec.widgets.push_back(read_widget(in)); });
        break;
    }
  });
  return spec;
}

}  // namespace

Result<Spec> read_panel_document(std::string_view text) {
  try {
    RecordReader in(text);
    // Blank input gets its own message before a record is expected.
    if (in.at_end()) in.fail("EOF while parsing a value");
    Spec spec = read_spec(in);
    // Anything left after the record fails the whole document.
    if (!in.at_end()) in.fail("trailing characters");
    return spec;
  } catch (const RecordError& e) {
    // Only RecordError becomes a Result; other exceptions, such as a failed allocation, pass
    // through.
    return fail(e.message);
  }
}

}  // namespace vq
