// The panel document reader: what reads, what it reads into, and the sentence of every refusal.
#include "panels/layout/panel_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

namespace vq {
namespace {

using namespace layout;

// One document that must read. `text` is a std::string, not a literal, so that a row can also hold
// a document built at run time, as the three hundred widgets row does.
struct Readable {
  // Names the row in the message when the read itself fails.
  const char* what;
  std::string text;
  // Runs only after the read has succeeded, so it may look into the Spec freely. An ASSERT inside
  // it returns from the check alone, which is enough because the test does nothing after it.
  std::function<void(const Spec&)> check;
};

class ReadsTest : public ::testing::TestWithParam<Readable> {};

// Reads the row's text and hands the Spec to the row's own check. The ASSERT must come first: `*r`
// has a Spec to give only when the read succeeded, and otherwise the refusal sentence is printed
// beside the row's name.
TEST_P(ReadsTest, ReadsIntoTheRecords) {
  const Readable& c = GetParam();
  const Result<Spec> r = read_panel_document(c.text);
  ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
  c.check(*r);
}

// Both steps throw on a wrong guess: `at` when there is no widget `i`, `std::get` when that widget
// is of another kind. The reference points into `s`, so it must not outlive the Spec.
const Knob& knob_at(const Spec& s, size_t i) { return std::get<Knob>(s.widgets.at(i)); }

// Builds a keyed document of `n` equal labels. The comma goes before each label but the first,
// since JSON allows none after the last; with `n` at 0 the array is just empty.
std::string many_widgets(int n) {
  std::string t = R"({"size":[800,600],"widgets":[)";
  for (int i = 0; i < n; ++i) t += std::string(i ? "," : "") + R"({"type":"label","text":"t","x":1,"y":2})";
  return t + "]}";
}

// Each row pairs a document with the records it must give. Between them they cover keyed objects
// and positional arrays, fields in an unusual order, entries that are skipped, and the values that
// fields take when left out.
INSTANTIATE_TEST_SUITE_P(
    Documents, ReadsTest,
    ::testing::Values(
        Readable{"size alone", R"({"size":[640,360]})",
                 [](const Spec& s) {
                   EXPECT_EQ(s.size[0], 640.0f);
                   EXPECT_EQ(s.size[1], 360.0f);
                   EXPECT_TRUE(s.widgets.empty());
                   // With the entry left out, each of the three optionals stays empty; it does not
                   // become an empty string.
                   EXPECT_FALSE(s.background || s.color || s.accent);
                 }},
        Readable{"fractions read as integers do", R"({"size":[640.0,3.6e2]})",
                 [](const Spec& s) {
                   // 640.0 and 3.6e2 must give the same floats as 640 and 360. Exact comparison
                   // works because whole numbers of this size fit a float without rounding.
                   EXPECT_EQ(s.size, (std::array<float, 2>{640.0f, 360.0f}));
                 }},
        Readable{
            "null colour is none, unknown entries skipped",
            R"({"tooltip":{"a":[1,{"b":null}]},"color":null,"accent":"#ABCDEF","background":"bg","size":[1,2]})",
            [](const Spec& s) {
              // An explicit null gives the same empty optional as leaving the entry out. The
              // nested `tooltip` before it shows that an unknown value is skipped whole, with its
              // inner arrays and objects.
              EXPECT_FALSE(s.color);
              // Comparing an optional with a text is false when the optional is empty, so this
              // fails cleanly if the accent was not read. The capitals show that the text is kept
              // as written.
              EXPECT_EQ(s.accent, "#ABCDEF");
              EXPECT_EQ(s.background, "bg");
            }},
        Readable{
            "type after the fields, unknown widget entries skipped",
            R"({"size":[1,2],"widgets":[{"param":"drive","x":10,"y":20.5,"size":64,"tooltip":"hi","type":"knob"}]})",
            [](const Spec& s) {
              // `type` comes last in this object, so the kind is known only after the other fields
              // have gone by. They must still end up in the Knob, whatever their order.
              const Knob& k = knob_at(s, 0);
              EXPECT_EQ(k.param, "drive");
              EXPECT_EQ(k.x, 10.0f);
              EXPECT_EQ(k.y, 20.5f);
              EXPECT_EQ(k.size, 64.0f);
              // `frames` is a plain number, not an optional: left out, it reads as 0.
              EXPECT_EQ(k.frames, 0u);
              EXPECT_FALSE(k.label || k.image || k.color);
            }},
        Readable{
            "every kind, keyed",
            R"({"size":[1,2],"widgets":[
                   {"type":"knob","param":"a","x":1,"y":2,"size":3,"label":"A","image":"dial","frames":64,"color":"#fff000"},
                   {"type":"slider","param":"b","x":1,"y":2,"w":3,"h":4,"thumb":"th"},
                   {"type":"toggle","param":"c","x":1,"y":2,"w":3,"h":4,"label":"On","on":"lit"},
                   {"type":"choice","param":"d","x":1,"y":2,"w":3,"h":4,"options":["x","y","z"]},
                   {"type":"label","text":"Title","x":1,"y":2,"align":"right"},
                   {"type":"value","param":"e","x":1,"y":2,"size":20},
                   {"type":"image","src":"logo","x":1,"y":2,"w":3,"h":4},
                   {"type":"stages","param":"f","images":["s0","s1"],"x":1,"y":2,"w":3,"h":4}]})",
            [](const Spec& s) {
              // Stops the check here if a widget is missing, because the lines below index the
              // vector without a bounds check.
              ASSERT_EQ(s.widgets.size(), 8u);
              // The document lists the kinds in the order of the variant's alternatives, so widget
              // `i` must hold alternative `i`: the knob 0, the slider 1, up to the stages at 7.
              // Reordering the alternatives breaks this line.
              for (size_t i = 0; i < 8; ++i) EXPECT_EQ(s.widgets[i].index(), i);
              EXPECT_EQ(knob_at(s, 0).frames, 64u);
              EXPECT_EQ(knob_at(s, 0).image, "dial");
              EXPECT_EQ(std::get<Slider>(s.widgets[1]).thumb, "th");
              EXPECT_EQ(std::get<Toggle>(s.widgets[2]).on, "lit");
              EXPECT_FALSE(std::get<Toggle>(s.widgets[2]).off);
              EXPECT_EQ(std::get<Choice>(s.widgets[3]).options, (std::vector<std::string>{"x", "y", "z"}));
              // This label gives no size and gets 13, while the value widget below gives 20 and
              // keeps it.
              EXPECT_EQ(std::get<Label>(s.widgets[4]).size, 13.0f);
              EXPECT_EQ(std::get<Label>(s.widgets[4]).align, "right");
              EXPECT_EQ(std::get<Value>(s.widgets[5]).size, 20.0f);
              EXPECT_EQ(std::get<Image>(s.widgets[6]).h, 4.0f);
              EXPECT_EQ(std::get<Stages>(s.widgets[7]).images, (std::vector<std::string>{"s0", "s1"}));
            }},
        Readable{
            "positional root and widgets, optional tails left off",
            R"([[640,360],null,"#112233",null,[["knob","gain",1,2,3,null,"dial",8],["label","Hi",5,6],["value","gain",1,2]]])",
            [](const Spec& s) {
              // The positional root goes by place: size, background, colour, accent, widgets. Here
              // the nulls leave background and accent empty, and "#112233" in third place is the
              // colour.
              EXPECT_EQ(s.size[1], 360.0f);
              EXPECT_FALSE(s.background);
              EXPECT_EQ(s.color, "#112233");
              ASSERT_EQ(s.widgets.size(), 3u);
              EXPECT_EQ(knob_at(s, 0).param, "gain");
              // After the type name a knob takes param, x, y, size, label, image, frames and
              // colour. The null holds the label's place so that "dial" lands in image and 8 in
              // frames; the colour is simply left off the end.
              EXPECT_FALSE(knob_at(s, 0).label);
              EXPECT_EQ(knob_at(s, 0).image, "dial");
              EXPECT_EQ(knob_at(s, 0).frames, 8u);
              EXPECT_EQ(std::get<Label>(s.widgets[1]).text, "Hi");
              // A tail left off gives the same default as a missing key: 13 for the label here and
              // for the value below.
              EXPECT_EQ(std::get<Label>(s.widgets[1]).size, 13.0f);
              EXPECT_EQ(std::get<Value>(s.widgets[2]).size, 13.0f);
            }},
        Readable{"positional root of the size alone", R"([[200,100]])",
                 [](const Spec& s) { EXPECT_EQ(s.size[0], 200.0f); }},
        Readable{"three hundred widgets", many_widgets(300),
                 [](const Spec& s) { EXPECT_EQ(s.widgets.size(), 300u); }},
        Readable{"white space after the root", "{\"size\":[1,2]}\n\t \r\n",
                 [](const Spec& s) { EXPECT_EQ(s.size[0], 1.0f); }}));

// One document that must be refused, with the exact sentence expected.
struct Refused {
  const char* what;
  std::string text;
  std::string message;  // the sentence before " at line L column C"
};

class RefusesTest : public ::testing::TestWithParam<Refused> {};

// Splits the error into its sentence and its place, and compares only the sentence exactly. The
// rows need no line or column numbers this way; the tests further down pin those.
TEST_P(RefusesTest, RefusesWithTheSentenceAndItsPlace) {
  const Refused& c = GetParam();
  const Result<Spec> r = read_panel_document(c.text);
  ASSERT_FALSE(r.ok()) << c.what;
  const std::string& e = r.error();
  std::smatch m;
  // `regex_match` must cover the whole error, so text after the column number fails too. The match
  // keeps iterators into `e`, which is why `e` refers to the error inside `r` and not to a
  // temporary.
  ASSERT_TRUE(std::regex_match(e, m, std::regex("(.*) at line [0-9]+ column [0-9]+"))) << c.what << ": " << e;
  EXPECT_EQ(m[1].str(), c.message) << c.what;
}

// The tail shared by the two unknown-variant rows, which put the offending name in front. It lists
// the kinds in a fixed order, so a kind that is added, renamed or moved must change here too.
constexpr const char* kVariants =
    "expected one of `knob`, `slider`, `toggle`, `choice`, `label`, `value`, `image`, `stages`";

// Some rows turn on small differences. A null counts as a first sighting, so a second `accent` or
// `label` is a duplicate; `size` takes no null and fails at once, before its second key is
// reached. An extra element in the root or in `size` gives "trailing characters", but in a
// positional widget a length error. Those lengths leave out the type name: ["knob","gain",1,2] has
// length 3. The frames row uses 4294967296, one more than 32 bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Documents, RefusesTest,
    ::testing::Values(
        Refused{"no size", R"({"color":"#000000"})", "missing field `size`"},
        Refused{"size of one number", R"({"size":[640]})", "invalid length 1, expected an array of length 2"},
        Refused{"size of three numbers", R"({"size":[1,2,3]})", "trailing characters"},
        Refused{"size not an array", R"({"size":"big"})",
                "invalid type: a string, expected an array of length 2"},
        Refused{"size of texts", R"({"size":["1","2"]})", "invalid type: a string, expected f32"},
        Refused{"widgets null", R"({"size":[1,2],"widgets":null})",
                "invalid type: null, expected a sequence"},
        Refused{"colour a number", R"({"size":[1,2],"color":5})",
                "invalid type: a number, expected a string"},
        Refused{"size twice, first null", R"({"size":null,"size":[1,2]})",
                "invalid type: null, expected an array of length 2"},
        Refused{"accent twice", R"({"size":[1,2],"accent":null,"accent":"#fff"})",
                "duplicate field `accent`"},
        Refused{"root a string", R"("panel")", "invalid type: a string, expected struct Spec"},
        Refused{"empty text", "", "EOF while parsing a value"},
        Refused{"empty positional root", "[]", "invalid length 0, expected struct Spec with 5 elements"},
        Refused{"six positional fields", R"([[1,2],null,null,null,[],7])", "trailing characters"},
        Refused{"text after the root", R"({"size":[1,2]} x)", "trailing characters"},
        Refused{"type in capitals", R"({"size":[1,2],"widgets":[{"type":"Knob"}]})",
                std::string("unknown variant `Knob`, ") + kVariants},
        Refused{"type not a string", R"({"size":[1,2],"widgets":[{"type":5}]})",
                "invalid type: a number, expected variant identifier"},
        Refused{"type twice", R"({"size":[1,2],"widgets":[{"type":"label","type":"label"}]})",
                "duplicate field `type`"},
        Refused{"no type", R"({"size":[1,2],"widgets":[{"param":"a"}]})", "missing field `type`"},
        Refused{"empty positional widget", R"({"size":[1,2],"widgets":[[]]})", "missing field `type`"},
        Refused{"widget a number", R"({"size":[1,2],"widgets":[3]})",
                "invalid type: a number, expected internally tagged enum Widget"},
        Refused{"widget null", R"({"size":[1,2],"widgets":[null]})",
                "invalid type: null, expected internally tagged enum Widget"},
        Refused{"knob without size", R"({"size":[1,2],"widgets":[{"type":"knob","param":"a","x":1,"y":2}]})",
                "missing field `size`"},
        Refused{"knob without x and y", R"({"size":[1,2],"widgets":[{"type":"knob","param":"a","size":3}]})",
                "missing field `x`"},
        Refused{"fractional frames",
                R"({"size":[1,2],"widgets":[{"type":"knob","param":"a","x":1,"y":2,"size":3,"frames":2.5}]})",
                "invalid type: floating point `2.5`, expected u32"},
        Refused{"negative frames",
                R"({"size":[1,2],"widgets":[{"type":"knob","param":"a","x":1,"y":2,"size":3,"frames":-1}]})",
                "invalid value: integer `-1`, expected u32"},
        Refused{
            "frames past 32 bits",
            R"({"size":[1,2],"widgets":[{"type":"knob","param":"a","x":1,"y":2,"size":3,"frames":4294967296}]})",
            "invalid value: integer `4294967296`, expected u32"},
        Refused{
            "label null then a text",
            R"({"size":[1,2],"widgets":[{"type":"toggle","param":"a","x":1,"y":2,"w":3,"h":4,"label":null,"label":"Drive"}]})",
            "duplicate field `label`"},
        Refused{"choice without options",
                R"({"size":[1,2],"widgets":[{"type":"choice","param":"a","x":1,"y":2,"w":3,"h":4}]})",
                "missing field `options`"},
        Refused{"stages without images",
                R"({"size":[1,2],"widgets":[{"type":"stages","param":"a","x":1,"y":2,"w":3,"h":4}]})",
                "missing field `images`"},
        Refused{
            "options of numbers",
            R"({"size":[1,2],"widgets":[{"type":"choice","param":"a","x":1,"y":2,"w":3,"h":4,"options":[1]}]})",
            "invalid type: a number, expected a string"},
        Refused{"param not a text", R"({"size":[1,2],"widgets":[{"type":"value","param":null,"x":1,"y":2}]})",
                "invalid type: null, expected a string"},
        Refused{"positional knob short of its size", R"({"size":[1,2],"widgets":[["knob","gain",1,2]]})",
                "invalid length 3, expected struct variant Widget::Knob with 8 elements"},
        Refused{"positional stages short of its rectangle",
                R"({"size":[1,2],"widgets":[["stages","p",["a"],1,2,3]]})",
                "invalid length 5, expected struct variant Widget::Stages with 6 elements"},
        Refused{"positional image with a field too many",
                R"({"size":[1,2],"widgets":[["image","a",1,2,3,4,5]]})",
                "invalid length 6, expected 5 elements in sequence"},
        Refused{"positional type not a name", R"({"size":[1,2],"widgets":[[1,"a"]]})",
                "invalid type: a number, expected variant identifier"},
        Refused{"first bad widget ends the read",
                R"({"size":[1,2],"widgets":[{"type":"label","text":"a","x":1,"y":2},{"type":"dial"}]})",
                std::string("unknown variant `dial`, ") + kVariants}));

TEST(PanelDocument, PlacesAWidgetFieldErrorAtTheEndOfItsObject) {
  // The widget is read whole before its fields: the fraction on line 2 is reported where the object ends.
  const std::string text =
      "{\"size\":[1,2],\"widgets\":[\n"
      "  {\"type\":\"knob\",\"frames\":2.5,\n"
      "   \"param\":\"a\",\"x\":1,\"y\":2,\"size\":3}\n"
      "]}";
  const Result<Spec> r = read_panel_document(text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid type: floating point `2.5`, expected u32 at line 3 column 36");
}

TEST(PanelDocument, PlacesASyntaxErrorWhereTheReaderStood) {
  const Result<Spec> r = read_panel_document("{\"size\":[1,2],\n\"widgets\":[{\"type\":\"label\",]}");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find(" at line 2 column "), std::string::npos) << r.error();
}

// The brackets balance and stand under an unknown key, so depth is the one thing wrong with this
// document. It shows that the limit also holds for values that are merely skipped.
TEST(PanelDocument, RefusesNestingPastTheReadersLimit) {
  std::string deep = R"({"size":[1,2],"x":)";
  for (int i = 0; i < 200; ++i) deep += "[";
  for (int i = 0; i < 200; ++i) deep += "]";
  deep += "}";
  const Result<Spec> r = read_panel_document(deep);
  ASSERT_FALSE(r.ok());
  // `rfind` with position 0 asks whether the error starts with this text; the place that follows
  // is not compared.
  EXPECT_EQ(r.error().rfind("recursion limit exceeded", 0), 0u) << r.error();
}

}  // namespace
}  // namespace vq
