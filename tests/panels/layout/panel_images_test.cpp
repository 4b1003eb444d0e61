// Panel pictures: what a PNG decodes to (grey, palettes with and without transparency, 16-bit), the
// size limits, and the layout's texture cache (one decode per name, failures remembered).
#include "panels/layout/panel_images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/panels/layout/png_writer.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

using test::Png;

Png sized(uint32_t w, uint32_t h) {
  Png p;
  p.width = w;
  p.height = h;
  p.depth = 8;
  p.colour_type = 0;
  p.rows.assign(static_cast<size_t>(w) * h, 7);
  return p;
}

struct DecodeCase {
  const char* what;
  Png png;
  std::vector<uint8_t> first_pixel;  // RGBA
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesStraightRgba) {
  const DecodeCase& c = GetParam();
  const Result<RgbaImage> r = decode_panel_png(c.png.bytes());
  ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
  EXPECT_EQ(r->width, c.png.width);
  EXPECT_EQ(r->height, c.png.height);
  ASSERT_EQ(r->pixels.size(), static_cast<size_t>(r->width) * r->height * 4);
  EXPECT_EQ(std::vector<uint8_t>(r->pixels.begin(), r->pixels.begin() + 4), c.first_pixel) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    ColourTypes, DecodeTest,
    ::testing::Values(
        DecodeCase{"grey", Png{1, 1, 8, 0, {90}, {}, {}}, {90, 90, 90, 255}},
        DecodeCase{"grey with alpha", Png{1, 1, 8, 4, {200, 128}, {}, {}}, {200, 200, 200, 128}},
        DecodeCase{"RGB", Png{1, 1, 8, 2, {10, 20, 30}, {}, {}}, {10, 20, 30, 255}},
        DecodeCase{"RGBA", Png{1, 1, 8, 6, {10, 20, 30, 40}, {}, {}}, {10, 20, 30, 40}},
        DecodeCase{"palette with transparency",
                   Png{2, 1, 8, 3, {1, 0}, {0, 0, 0, 250, 100, 50}, {255, 77}},
                   {250, 100, 50, 77}},
        DecodeCase{"palette without transparency", Png{1, 1, 8, 3, {0}, {9, 8, 7}, {}}, {9, 8, 7, 255}},
        DecodeCase{"16-bit RGB, high bytes",
                   Png{1, 1, 16, 2, {0x12, 0xff, 0x34, 0x01, 0x56, 0x80}, {}, {}},
                   {0x12, 0x34, 0x56, 255}}));

TEST(PanelImages, SizeLimits) {
  // The edge sizes are made of one grey row or column, so they stay small to write and decode.
  EXPECT_TRUE(decode_panel_png(sized(4096, 1).bytes()).ok());
  EXPECT_TRUE(decode_panel_png(sized(1, 262144).bytes()).ok());
  const Result<RgbaImage> wide = decode_panel_png(sized(4097, 1).bytes());
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error(), "image is 4097x1");
  const Result<RgbaImage> tall = decode_panel_png(sized(1, 262145).bytes());
  ASSERT_FALSE(tall.ok());
  EXPECT_EQ(tall.error(), "image is 1x262145");
}

TEST(PanelImages, RefusesWhatIsNoWholePng) {
  std::vector<uint8_t> truncated = Png{2, 2, 8, 6, std::vector<uint8_t>(16, 5), {}, {}}.bytes();
  truncated.resize(truncated.size() - 30);
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
  for (const auto& bytes : {truncated, jpeg, std::vector<uint8_t>{}, std::vector<uint8_t>{'h', 'i'}}) {
    const Result<RgbaImage> r = decode_panel_png(bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
  }
}

// A chunk that declares 1.2 GB in a file of a hundred bytes: refused before the decoder reserves it.
TEST(PanelImages, AChunkLongerThanTheFileIsRefusedBeforeAnythingIsReserved) {
  std::vector<uint8_t> bytes = Png{3, 1, 16, 0, std::vector<uint8_t>(6, 1), {}, {}}.bytes();
  bytes.resize(bytes.size() - 12);  // IEND goes after the lying chunk
  bytes.insert(bytes.end(), {0x48, 0x44, 0x41, 0x0e, 'I', 'D', 'A', 'T', 0x78, 0x9c, 0x63, 0x60});
  bytes.insert(bytes.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82});
  alloc_counter_reset();
  const Result<RgbaImage> r = [&] {
    ScopedAllocCounting counting;
    return decode_panel_png(bytes);
  }();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the PNG is cut short: a chunk declares more bytes than the file holds");
  // The same chunk as the file's last bytes, without room even for its CRC.
  bytes.resize(bytes.size() - 12 - 4 + 2);
  EXPECT_EQ(decode_panel_png(bytes).error(),
            "the PNG is cut short: a chunk declares more bytes than the file holds");
  if (alloc_counting_available()) {
    EXPECT_LE(alloc_counts_now().largest, uint64_t{1} << 20);
  }
}

// Counts uploads and what they carried, as the editor window's texture host would take them.
struct CountingHost final : TextureHost {
  uint64_t upload_rgba(uint32_t w, uint32_t h, const uint8_t* px) override {
    last = std::vector<uint8_t>(px, px + static_cast<size_t>(w) * h * 4);
    return refuse ? 0 : ++uploads;
  }
  uint64_t generation() const override { return gen; }
  uint64_t uploads = 0;
  uint64_t gen = 1;
  bool refuse = false;
  std::vector<uint8_t> last;
};

PanelLayout layout_with_pictures() {
  PanelLayout l;
  l.image_bytes["dial"] = Png{1, 1, 8, 4, {200, 128}, {}, {}}.bytes();
  l.image_bytes["broken"] = {0x89, 'P', 'N', 'G'};
  return l;
}

TEST(PanelImages, DecodesOncePerNameAndKeepsTheTexture) {
  PanelLayout l = layout_with_pictures();
  CountingHost host;
  const auto first = panel_texture(l, &host, "dial");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "vlq-panel-dial");
  EXPECT_EQ(first->width, 1u);
  EXPECT_EQ(host.last, (std::vector<uint8_t>{200, 200, 200, 128}));
  const auto again = panel_texture(l, &host, "dial");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->texture, first->texture);
  EXPECT_EQ(host.uploads, 1u);
}

TEST(PanelImages, FailuresAreRememberedAndNeverRetried) {
  PanelLayout l = layout_with_pictures();
  CountingHost host;
  EXPECT_FALSE(panel_texture(l, &host, "missing"));
  ASSERT_EQ(l.textures.count("missing"), 1u);
  // The table gains the name afterwards: the remembered failure still holds.
  l.image_bytes["missing"] = l.image_bytes["dial"];
  EXPECT_FALSE(panel_texture(l, &host, "missing"));
  EXPECT_FALSE(panel_texture(l, &host, "broken"));
  EXPECT_FALSE(panel_texture(l, &host, "broken"));
  host.refuse = true;
  EXPECT_FALSE(panel_texture(l, &host, "dial"));
  host.refuse = false;
  EXPECT_FALSE(panel_texture(l, &host, "dial"));
  EXPECT_EQ(host.uploads, 0u);
}

TEST(PanelImages, UploadsAgainInANewContextAndNeedsAHost) {
  PanelLayout l = layout_with_pictures();
  EXPECT_FALSE(panel_texture(l, nullptr, "dial"));
  EXPECT_TRUE(l.textures.empty());  // nothing remembered without a window
  CountingHost host;
  ASSERT_TRUE(panel_texture(l, &host, "dial"));
  host.gen = 2;  // the window got a new GL context: its old textures are gone
  const auto renewed = panel_texture(l, &host, "dial");
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->generation, 2u);
  EXPECT_EQ(host.uploads, 2u);
}

}  // namespace
}  // namespace vq
