// The StemSet's JSON form (key order, what is left out, what the reader refuses) and the device id shape.
#include "engine/thessel/stem_set.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

TEST(StemSet, WritesItsKeysInOrderAndLeavesEmptyListsAndSourceOut) {
  // Without an id there is nothing to write; with an id alone, as below, a text comes out.
  EXPECT_FALSE(stem_set_write(StemSet{}).has_value());
  StemSet only_id;
  only_id.id = "ths_k3vx9a";
  // The empty name and the zero numbers are still written. "sr" keeps its decimal point, while
  // "start" and "frames" are integers.
  EXPECT_EQ(stem_set_write(only_id), R"({"id":"ths_k3vx9a","name":"","start":0,"sr":0.0,"frames":0})");

  StemSet full;
  full.id = "ths_k3vx9a";
  full.name = "Song \"A\"";
  full.files = {"/s/V.wav", "/s/D.wav", "/s/B.wav", "/s/O.wav"};
  full.source = "file";
  full.start = 441000;
  full.sr = 44100.0;
  full.frames = 12345;
  const std::optional<std::string> text = stem_set_write(full);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"({"id":"ths_k3vx9a","name":"Song \"A\"","files":["/s/V.wav","/s/D.wav","/s/B.wav","/s/O.wav"],)"
            R"("start":441000,"sr":44100.0,"frames":12345,"source":"file"})");
  EXPECT_EQ(stem_set_read(text), full);
  // The array form in writing order reads the same.
  EXPECT_EQ(
      stem_set_read(std::string(
          R"(["ths_k3vx9a","Song \"A\"",["/s/V.wav","/s/D.wav","/s/B.wav","/s/O.wav"],441000,44100,12345,"file"])")),
      full);
}

TEST(StemSet, AnythingButAWellFormedSetReadsAsTheEmptySet) {
  // One bad key discards the whole set, also the parts that were read well: in ["a.wav",3] the
  // first file is lost too. Whole numbers in float form, such as 1.0 and 1e3, are refused for
  // "start", and a repeated key is refused as well.
  const char* refused[] = {
      "",
      "not json",
      R"({"id":"a"} x)",
      R"({"id":"a","id":"b"})",
      R"({"id":5})",
      R"({"name":null})",
      R"({"files":"a.wav"})",
      R"({"files":["a.wav",3]})",
      R"({"start":1.0})",
      R"({"start":1e3})",
      R"({"start":-1})",
      R"({"frames":2.5})",
      R"({"sr":"48000"})",
      R"({"source":false})",
      R"(["a",7])",
      "42",
  };
  for (const char* text : refused) EXPECT_EQ(stem_set_read(std::string(text)), StemSet{}) << text;
  EXPECT_EQ(stem_set_read(std::nullopt), StemSet{});
  // Keys a StemSet does not have are skipped; "sr" takes any number.
  const StemSet s = stem_set_read(std::string(R"({"id":"x","extra":[1,{}],"sr":48000})"));
  EXPECT_EQ(s.id, "x");
  EXPECT_EQ(s.sr, 48000.0);
}

TEST(StemSet, OnlyDeviceIdsOfTheirOwnShapeAreValid) {
  struct Case {
    const char* id;
    bool valid;
  };
  // A valid id is "ths_" and six more characters. "ths_../../" has the right length, so the
  // characters must be checked too; capitals, 0 and i are among those refused.
  const Case cases[] = {
      {"ths_k3vx9a", true},   {"ths_234567", true},  {"", false},           {"ths_k3vx9", false},
      {"ths_k3vx9ab", false}, {"ths_K3VX9A", false}, {"ths_k3vx0a", false}, {"ths_k3vxia", false},
      {"abc_k3vx9a", false},  {"x/../../y", false},  {"ths_../../", false}, {"ths k3vx9a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(thessel_id_valid(c.id), c.valid) << c.id;
  // New ids differ from call to call, so many are drawn to catch a character that the check would
  // refuse.
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(thessel_id_valid(thessel_new_id()));
}

}  // namespace
}  // namespace vq
