// The text module: the one decoder and its malformed-input rule, trimming, case mapping, the letter table.
#include "engine/util/text.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vq {
namespace {

struct TextCase {
  std::string in;
  std::string out;
};

TEST(Utf8DecodeTest, WellFormedAndMalformedSequences) {
  struct Case {
    std::string text;
    char32_t cp;
    size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"a", U'a', 1, true},
      {"\xC3\xA9x", 0xE9, 2, true},
      {"\xE2\x82\xAC", 0x20AC, 3, true},
      {"\xF0\x9F\x8E\xB9", 0x1F3B9, 4, true},
      {"\xEF\xBF\xBD", 0xFFFD, 3, true},       // a genuine U+FFFD is valid
      {"\xC0\xAF", 0xFFFD, 1, false},          // overlong
      {"\xE0\x80\xAF", 0xFFFD, 1, false},      // overlong
      {"\xED\xA0\x80", 0xFFFD, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // past U+10FFFF
      {"\xE2\x82", 0xFFFD, 1, false},          // cut short
      {"\xE2(\xAC", 0xFFFD, 1, false},         // not a continuation byte
      {"\x80", 0xFFFD, 1, false},              // a lone continuation byte
      {"\xFF", 0xFFFD, 1, false},
  };
  for (const Case& c : cases) {
    const Utf8Char got = decode_utf8(c.text, 0);
    EXPECT_EQ(got.cp, c.cp) << ::testing::PrintToString(c.text);
    EXPECT_EQ(got.length, c.length) << ::testing::PrintToString(c.text);
    EXPECT_EQ(got.valid, c.valid) << ::testing::PrintToString(c.text);
  }
}

TEST(Utf8DecodeTest, EncodeRoundTripsEveryScalarValueLength) {
  for (const char32_t cp :
       {U'\0', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFF', U'\x10000', U'\x10FFFF'}) {
    std::string bytes;
    append_utf8(bytes, cp);
    const Utf8Char back = decode_utf8(bytes, 0);
    EXPECT_TRUE(back.valid) << static_cast<uint32_t>(cp);
    EXPECT_EQ(back.cp, cp);
    EXPECT_EQ(back.length, bytes.size());
  }
}

TEST(Utf8DecodeTest, ToValidReplacesEachMalformedByte) {
  const TextCase cases[] = {
      {"abc", "abc"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\uFFFDb"},
      {"\xE2\x82", "\uFFFD\uFFFD"},      // each byte of a cut sequence on its own
      {"\xC0\xAF", "\uFFFD\uFFFD"},      // overlong: two malformed bytes
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // a genuine U+FFFD stays
      {"x\xF0\x9F\x8E", "x\uFFFD\uFFFD\uFFFD"},
      {"", ""},
  };
  for (const TextCase& c : cases) {
    const std::string got = to_valid_utf8(c.in);
    EXPECT_EQ(got, c.out) << ::testing::PrintToString(c.in);
    EXPECT_TRUE(is_valid_utf8(got));
  }
}

TEST(UnicodeTextTest, MalformedBytesStopTheTrimming) {
  const TextCase cases[] = {
      {" \x80 ", "\x80"},
      {"\u2000\x80\u2000", "\x80"},
      {" \xE2\x80", "\xE2\x80"},  // a cut-off U+2000 is not white space
  };
  for (const TextCase& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << ::testing::PrintToString(c.in);
}

TEST(UnicodeTextTest, LettersAndNumbers) {
  for (const char32_t c : {U'a', U'Z', U'0', U'\xE9', U'\x3A9', U'\x416', U'\x4E2D', U'\xB2', U'\xBD',
                           U'\x2163', U'\x661', U'\x1D7CE'})
    EXPECT_TRUE(is_unicode_alphanumeric(c)) << static_cast<uint32_t>(c);
  for (const char32_t c :
       {U' ', U'-', U'_', U'\xD7', U'\xF7', U'\x266F', U'\x266D', U'\xB0', U'\x1F3B9', U'\xFFFD'})
    EXPECT_FALSE(is_unicode_alphanumeric(c)) << static_cast<uint32_t>(c);
}

TEST(UnicodeTextTest, TrimAndLowerCase) {
  const TextCase trims[] = {
      {"  a b  ", "a b"},
      {"\u2003\u00A0x\u205F", "x"},
      {"\u200Bx", "\u200Bx"},  // ZWSP is not White_Space
      {"", ""},
      {" \t\r\n", ""},
  };
  for (const TextCase& c : trims) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;

  const TextCase lowers[] = {
      {"ÀBC", "àbc"}, {"ΣΑΣ ΣΑΣ", "σας σας"},  // a capital sigma that ends a word becomes the final sigma
      {"Σ", "σ"},     {"İx", "i\u0307x"},     {"ǅ", "ǆ"}, {"\xff", "\uFFFD"},
  };
  for (const TextCase& c : lowers) EXPECT_EQ(lower_case(c.in), c.out) << c.in;
}

TEST(UnicodeTextTest, ValidUtf8) {
  const std::pair<std::string, bool> cases[] = {
      {"abc", true},
      {"\xC3\xA9", true},
      {"\xEF\xBF\xBD", true},
      {"\xF0\x9F\x8E\xB9", true},
      {"\xC3", false},
      {"\xC0\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"a\x80"
       "b",
       false},
      {"", true},
  };
  for (const auto& [text, valid] : cases)
    EXPECT_EQ(is_valid_utf8(text), valid) << ::testing::PrintToString(text);
}

TEST(AsciiCaseTest, OnlyTheAsciiLettersFold) {
  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Content-Length:", "content-length:", true},
      {"Tessiv", "tESSIV", true},
      {"http", "https", false},                           // lengths differ
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false},  // É and é differ: not ASCII
      {"a[", "A{", false},                                // '[' and '{' are 32 apart but no letters
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(UpperCaseTest, EveryCharacterOfTheNamedScripts) {
  const TextCase cases[] = {
      {"acoustic guitar", "ACOUSTIC GUITAR"},
      {"straße", "STRASSE"},
      {"élan · ŋ ǅ", "ÉLAN · Ŋ ǅ"},  // the dot and an unmapped letter stay
      {"гитара λύρα", "ГИТАРА ΛΎΡΑ"},
      {"bad\xff"
       "byte",
       "BAD\xff"
       "BYTE"},
      {"", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(upper_case(c.in), c.out) << c.in;
}

// Widths by character (each code point 1 wide) and by byte (the ellipsis 3 wide).
float characters(std::string_view s) {
  float n = 0.0f;
  for (size_t i = 0; i < s.size(); i += decode_utf8(s, i).length) n += 1.0f;
  return n;
}
float bytes(std::string_view s) { return static_cast<float>(s.size()); }

TEST(EllipsisFitTest, CutsWholeCharactersUntilTheTextAndTheEllipsisFit) {
  const struct {
    std::string text;
    float width;
    bool by_bytes;
    std::string shown;
  } cases[] = {
      {"hello", 5, false, "hello"},               // fits whole: no ellipsis
      {"hello", 4, false, "hel\u2026"},           // the ellipsis takes the place of the last two
      {"hello", 1, false, "\u2026"},              // room for the ellipsis alone
      {"hello", 0, false, "\u2026"},              // not even that: the ellipsis still marks the cut
      {"h\u00e9llo", 3, false, "h\u00e9\u2026"},  // the two-byte letter is kept whole
      {"h\u00e9llo", 5, true, "h\u2026"},         // a cut inside it is never tried
      {"abcdef", 5, true, "ab\u2026"},            // the ellipsis is three bytes wide here
      {"", 0, false, ""},
  };
  for (const auto& c : cases) {
    const auto measure = [&](std::string_view s) { return c.by_bytes ? bytes(s) : characters(s); };
    EXPECT_EQ(fit_with_ellipsis(c.text, c.width, measure), c.shown) << c.text << " in " << c.width;
    const size_t n = ellipsis_fit(c.text, c.width, measure);
    EXPECT_EQ(n == c.text.size(), c.shown == c.text) << c.text << " in " << c.width;
  }
}

// What the standard library throws when memory or sizes run out reads as a sentence; the tests of the
// jobs cannot make memory run out, so the sentence is pinned here. A job's own exceptions keep theirs.
TEST(ExceptionSentence, TheLibrarysOwnTextsBecomeSentences) {
  std::vector<char> v;
  try {
    v.reserve(v.max_size() + 1);
    FAIL() << "no length error";
  } catch (const std::exception& e) {
    EXPECT_EQ(exception_sentence(e), "it is too large to hold") << e.what();
  }
  EXPECT_EQ(exception_sentence(std::bad_alloc()), "not enough memory");
  EXPECT_EQ(exception_sentence(std::runtime_error("the pack is not a zip")), "the pack is not a zip");
}

}  // namespace
}  // namespace vq
