// Colour parsing and mixing, and which link targets reach the system's opener.
#include <gtest/gtest.h>

#include <filesystem>

#include "clap-plugins/gui/root.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/links.h"

namespace vq {
namespace {

// Colour words are 0xAABBGGRR, so "#00FF80" becomes 0xff80ff00. Leading hashes are optional and
// repeatable, digits past the sixth are ignored, and short or non-hex text gives 0xffef8d5b.
TEST(Colour, TheThemeParserIsLenient) {
  const struct {
    const char* text;
    uint32_t colour;
  } cases[] = {{"##ff0000", 0xff0000ff}, {"ff0000", 0xff0000ff}, {"#12345", 0xffef8d5b},
               {"#ff0000cc", 0xff0000ff}, {"#00FF80", 0xff80ff00}, {"#gg0000", 0xffef8d5b}, {"", 0xffef8d5b}};
  for (const auto& c : cases) EXPECT_EQ(parse_theme_colour(c.text), c.colour) << c.text;
}

// The count includes the hash. Alpha scales the channels too: "#ff000080" has red 255 * 128 / 255
// = 0x80, and alpha 0 clears the whole word.
TEST(Colour, TheSharedParserWantsOneHashAndSevenOrNineBytes) {
  // Differs from every accepted result below, so a rejection can't pass for a parsed colour.
  const uint32_t fb = 0x12345678;
  const struct {
    const char* text;
    uint32_t colour;
  } cases[] = {{"#ff0000", 0xff0000ff}, {"#ff000000", 0},          {"#ff0000ff", 0xff0000ff},
               {"#ff000080", 0x80000080}, {"ff0000", fb},          {"#ff00", fb},
               {"#ff00000", fb},          {"##ff0000", fb}};
  for (const auto& c : cases) EXPECT_EQ(parse_hex_colour(std::string(c.text), fb), c.colour) << c.text;
}

TEST(Colour, MixesAndOpacity) {
  // 0.001 * 255 rounds to alpha 0, which gives the whole word 0, not red with no alpha.
  EXPECT_EQ(with_alpha(0xff0000ff, 0.001f), 0u);
  // The colour's own alpha of 0 is replaced, and opacity above 1 counts as 1.
  EXPECT_EQ(with_alpha(0x000000ff, 1.5f), 0xff0000ffu);
  EXPECT_EQ(lerp_color(0xff000000, 0xffffffff, 2.0f), 0xffffffffu);
  EXPECT_EQ(lerp_color(0xffffffff, 0xff000000, 2.0f), 0xff000000u);
  // The selected look of pills and segments for the accent RGB 242/181/68.
  EXPECT_EQ(selected_fill(0xff44b5f2), 0xff385766u);
  EXPECT_EQ(selected_outline(0xff44b5f2), 0xff3079a1u);
  // About 35% of the way to white: blue is 68 + 0.35 * 187 = 133, or 0x85.
  EXPECT_EQ(selected_text(0xff44b5f2), 0xff85cff7u);
  EXPECT_EQ(arc_points(0, 0, 1, 0, 0).size(), 3u);
}

TEST(Links, OnlyWebAddressesAndExistingFoldersAreOpened) {
  // A path that exists on the machine running the test.
  const std::string folder = std::filesystem::temp_directory_path().string();
  const struct {
    std::string target;
    bool ok;
  } cases[] = {{"https://velquor.org", true}, {"HTTP://example.com/a?b", true}, {"http://", false},
               {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"/no/such/folder/here", false},
               {folder, true},                {"-x", false},                   {"https://a\nb", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(url_openable(c.target), c.ok) << c.target;
  EXPECT_FALSE(open_url("ftp://example.com"));
}

}  // namespace
}  // namespace vq
