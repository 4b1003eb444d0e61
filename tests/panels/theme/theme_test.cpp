// Colour parsing and mixing, the legend row, list scrolling, the label hash, and which link targets
// reach the system's opener.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "panels/root/root.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/links.h"
#include "tests/panels/fake_frames.h"

namespace vq {
namespace {

TEST(Colour, TheThemeParserIsLenient) {
  const struct {
    const char* text;
    uint32_t colour;
  } cases[] = {{"##ff0000", 0xff0000ff},  {"ff0000", 0xff0000ff},  {"#12345", 0xffef8d5b},
               {"#ff0000cc", 0xff0000ff}, {"#00FF80", 0xff80ff00}, {"#gg0000", 0xffef8d5b},
               {"", 0xffef8d5b}};
  for (const auto& c : cases) EXPECT_EQ(parse_theme_colour(c.text), c.colour) << c.text;
}

TEST(Colour, TheSharedParserWantsOneHashAndSevenOrNineBytes) {
  const uint32_t fb = 0x12345678;
  const struct {
    const char* text;
    uint32_t colour;
  } cases[] = {{"#ff0000", 0xff0000ff},   {"#ff000000", 0}, {"#ff0000ff", 0xff0000ff},
               {"#ff000080", 0x80000080}, {"ff0000", fb},   {"#ff00", fb},
               {"#ff00000", fb},          {"##ff0000", fb}};
  for (const auto& c : cases) EXPECT_EQ(parse_hex_colour(std::string(c.text), fb), c.colour) << c.text;
}

TEST(Colour, MixesAndOpacity) {
  EXPECT_EQ(with_alpha(0xff0000ff, 0.001f), 0u);
  EXPECT_EQ(with_alpha(0x000000ff, 1.5f), 0xff0000ffu);
  EXPECT_EQ(lerp_color(0xff000000, 0xffffffff, 2.0f), 0xffffffffu);
  EXPECT_EQ(lerp_color(0xffffffff, 0xff000000, 2.0f), 0xff000000u);
  // The selected look of pills and segments for the accent RGB 242/181/68.
  EXPECT_EQ(selected_fill(0xff44b5f2), 0xff385766u);
  EXPECT_EQ(selected_outline(0xff44b5f2), 0xff3079a1u);
  EXPECT_EQ(selected_text(0xff44b5f2), 0xff85cff7u);
  EXPECT_EQ(arc_points(0, 0, 1, 0, 0).size(), 3u);
}

TEST(Links, OnlyWebAddressesAndExistingFoldersAreOpened) {
  const std::string folder = std::filesystem::temp_directory_path().string();
  const struct {
    std::string target;
    bool ok;
  } cases[] = {{"https://velquor.org", true},
               {"HTTP://example.com/a?b", true},
               {"http://", false},
               {"file:///etc/passwd", false},
               {"javascript:alert(1)", false},
               {"/no/such/folder/here", false},
               {folder, true},
               {"-x", false},
               {"https://a\nb", false},
               {"velquor://nolla/nolla_k3xq9z", true},
               {"velquor://nolla/", false},
               {"velquor://nolla/a b", false},
               {"velquor://nolla/../x", false},
               {"velquor://kottel/x", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(url_openable(c.target), c.ok) << c.target;
  EXPECT_FALSE(open_url("ftp://example.com"));
}

TEST(Legend, EntriesStopAtTheFirstThatDoesNotFitAndTakeTheHintWithThem) {
  const struct {
    std::vector<float> widths;
    float hint;
    size_t entries;
    bool shown;
  } cases[] = {
      {{50, 50}, 30, 2, true},   // 100..150, 162..212, hint 224..254
      {{50, 50}, 76, 2, true},   // the hint ends exactly at the row's end
      {{50, 50}, 80, 2, false},  // the hint alone is too long
      {{50, 150}, 0, 1, false},  // the second entry would end at 312: no hint either
      {{200, 10}, 0, 1, false},  // an entry may end exactly at the row's end
      {{201}, 0, 0, false},     {{}, 200, 0, true}, {{50}, -1, 1, false},  // no hint text
  };
  for (const auto& c : cases) {
    const LegendFit fit = legend_fit(100.0f, 300.0f, c.widths, c.hint);
    EXPECT_EQ(fit.entries, c.entries) << c.widths.size() << " " << c.hint;
    EXPECT_EQ(fit.hint, c.shown) << c.widths.size() << " " << c.hint;
  }
}

// Vertices legend_row adds to the window's draw list.
int legend_vertices(test::FakeFrames& h, float width, std::string_view hint) {
  int added = 0;
  h.frame(-100, -100, false, [&](PanelContext& ctx) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    Painter p(list);
    const LegendEntry entries[] = {{"INPUT", 0xff86786f}, {"OUTPUT", 0xffc8b34f}};
    const int before = list->VtxBuffer.Size;
    legend_row(p, ctx.fonts, ImVec2(10, 10), ImVec2(10 + width, 200), "LEVEL", entries, hint, theme::kMuted);
    added = list->VtxBuffer.Size - before;
  });
  return added;
}

TEST(Legend, ACutOffRowDrawsNoHint) {
  test::FakeFrames h;
  // Wide enough for everything: the hint adds its glyphs.
  EXPECT_GT(legend_vertices(h, 600, "-12 dB"), legend_vertices(h, 600, ""));
  // Room for the title and the first entry only: the hint, although short, stays away.
  const int cut = legend_vertices(h, 120, "");
  EXPECT_GT(cut, legend_vertices(h, 40, ""));
  EXPECT_EQ(legend_vertices(h, 120, "x"), cut);
}

// The offset after one frame of list_scroll with the pointer at (x, y) and `wheel` notches.
float scrolled(test::FakeFrames& h, float x, float y, float wheel, float content, float offset,
               ImVec4 clip = ImVec4(0, 0, 900, 600)) {
  const auto draw = [&](PanelContext&) {
    ImGui::GetIO().MouseWheel = wheel;
    ImGui::PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w), true);
    list_scroll(ImVec2(100, 100), ImVec2(300, 300), content, offset);
    ImGui::PopClipRect();
  };
  h.frame(x, y, false, [](PanelContext&) {});  // the window must exist to be hovered
  h.frame(x, y, false, draw);
  return offset;
}

TEST(ListScroll, FollowsTheWheelOverTheVisibleListAndClamps) {
  test::FakeFrames h;
  EXPECT_FLOAT_EQ(scrolled(h, 150, 150, -1.0f, 1000, 0), kListScrollPerNotch);  // wheel down: further in
  EXPECT_FLOAT_EQ(scrolled(h, 150, 150, 2.0f, 1000, 100), 100 - 2 * kListScrollPerNotch);
  EXPECT_FLOAT_EQ(scrolled(h, 150, 150, 1.0f, 1000, 10), 0);     // not above the top
  EXPECT_FLOAT_EQ(scrolled(h, 150, 150, -3.0f, 300, 180), 100);  // not past content - height
  EXPECT_FLOAT_EQ(scrolled(h, 500, 150, -1.0f, 1000, 60), 60);   // pointer beside the list
  EXPECT_FLOAT_EQ(scrolled(h, 150, 250, -1.0f, 1000, 60, ImVec4(0, 0, 900, 200)),
                  60);  // over its hidden part
  EXPECT_FLOAT_EQ(scrolled(h, 150, 150, -1.0f, 1000, 60, ImVec4(0, 0, 900, 200)), 100);
  // Without the pointer the offset is still clamped; a short list pins it to 0.
  EXPECT_FLOAT_EQ(scrolled(h, 500, 500, 0, 1000, 5000), 800);
  EXPECT_FLOAT_EQ(scrolled(h, 150, 150, -1.0f, 150, 30), 0);
  EXPECT_FLOAT_EQ(scrolled(h, 500, 500, 0, 150, 30), 0);
}

std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

TEST(HashLabel, SipHashMatchesReferenceVectors) {
  // SipHash-2-4 under the key 00..0f, from the algorithm's paper and reference code.
  const uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  EXPECT_EQ(siphash(counting(0), k0, k1, 2, 4), 0x726fdb47dd0e0e31ull);
  EXPECT_EQ(siphash(counting(1), k0, k1, 2, 4), 0x74f839c593dc67fdull);
  EXPECT_EQ(siphash(counting(2), k0, k1, 2, 4), 0x0d6c8009d9a94f5aull);
  EXPECT_EQ(siphash(counting(3), k0, k1, 2, 4), 0x85676696d7fb7e2dull);
  EXPECT_EQ(siphash(counting(15), k0, k1, 2, 4), 0xa129ca6149be45e5ull);
  // SipHash-1-3 under the zero key, as CPython's siphash13 computes it.
  EXPECT_EQ(siphash(counting(15), 0, 0, 1, 3), 0xf30eb725bb91c9eaull);
  EXPECT_EQ(siphash(counting(64), 0, 0, 1, 3), 0x75e05fd5bbc870c6ull);
  const std::string abc = "abc";
  EXPECT_EQ(siphash({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()}, 0, 0, 1, 3),
            0xc03bc3a0042630f2ull);
}

TEST(HashLabel, HashesTheTextThenFFThenTheTag) {
  const struct {
    const char* text;
    uint8_t tag;
    uint64_t hash;
  } cases[] = {{"plugin", 1, 0xae1c1370ddf7fe63ull},
               {"plugin", 2, 0xfb1c371394ccfc9aull},
               {"", 0, 0x64285381e352a3f2ull},
               {"abcdef", 0, 0x2d72583d0f26433bull},
               {"\xc3\x89t\xc3\xa9 2024 (mix)", 7, 0xd3426335d692369bull}};
  for (const auto& c : cases) EXPECT_EQ(hash_label(c.text, c.tag), c.hash) << c.text;
  // The separator keeps a text's last byte apart from the tag.
  EXPECT_NE(hash_label("a", 'b'), hash_label("ab", 0));
}

}  // namespace
}  // namespace vq
