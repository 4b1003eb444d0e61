// The Halvin pictures: the built-in sets and their choice by family, thumbnail keys, the reader's format
// and size checks (a huge declared size refused before anything is decoded), the triangle down-scaling,
// alpha kept, and a slot filled by its loader thread.
#include "panels/halvin/halvin_art.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tools/alloc_counter/alloc_counter.h"

namespace vq::test {
namespace {

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A PNG of `w` x `h` RGBA pixels written by stb.
std::string png_of(int w, int h, const std::vector<uint8_t>& rgba) {
  std::string out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size);
      },
      &out, w, h, 4, rgba.data(), w * 4);
  return out;
}

// A PNG whose header declares w x h but carries no pixels.
std::string declared_png(uint32_t w, uint32_t h) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  const auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<char>((v >> s) & 0xFF));
  };
  be32(13);
  png += "IHDR";
  be32(w);
  be32(h);
  png += std::string("\x08\x06\x00\x00\x00", 5);
  be32(0);
  return png;
}

// The start-of-frame marker of a JPEG: 0xC0 baseline, 0xC2 progressive.
int sof_marker(std::string_view jpg) {
  for (size_t i = 2; i + 1 < jpg.size(); ++i)
    if (static_cast<uint8_t>(jpg[i]) == 0xFF) {
      const auto m = static_cast<uint8_t>(jpg[i + 1]);
      if (m == 0xC0 || m == 0xC1 || m == 0xC2) return m;
    }
  return -1;
}

TEST(HalvinArt, BuiltInPicturesHaveTheStatedSizesAndCodings) {
  for (const BuiltinArt& set : builtin_art_sets()) {
    SCOPED_TRACE(std::string(set.id));
    const auto hero = image_decode(bytes_of(set.hero()));
    ASSERT_TRUE(hero);
    EXPECT_EQ(hero->width, 1280u);
    EXPECT_EQ(hero->height, 426u);
    EXPECT_EQ(sof_marker(set.hero()), 0xC2);
    const auto thumb = image_decode(bytes_of(set.thumb()));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width, 160u);
    EXPECT_EQ(thumb->height, 160u);
    EXPECT_EQ(sof_marker(set.thumb()), 0xC0);
  }
  const auto mark = image_decode(bytes_of(halvin_mark_png()));
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->width, 512u);
  EXPECT_EQ(mark->height, 512u);
  EXPECT_EQ(mark->pixels[3], 0);  // the corner is transparent
}

TEST(HalvinArt, FamilyChoosesItsSet) {
  const struct {
    const char* family;
    const char* set;
  } cases[] = {{"Electric Bass", "bass"},     {"BASS", "bass"},         {"upright bass", "bass"},
               {"Acoustic Guitar", "guitar"}, {"Grand Piano", "piano"}, {"organ", "keys"},
               {"E-Piano", "generic"},        {"Bass ", "generic"},     {"", "generic"}};
  for (const auto& c : cases) EXPECT_EQ(builtin_art_for_family(c.family).id, c.set) << c.family;
}

TEST(HalvinArt, ThumbnailKeyIsThePathElseTheFamilySet) {
  const auto [file_key, file_source] = thumb_art_source(std::string("/x/t.png"), "Grand Piano");
  EXPECT_EQ(file_key, "/x/t.png");
  EXPECT_EQ(std::get<std::string>(file_source), "/x/t.png");
  for (const std::optional<std::string>& none :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    const auto [key, source] = thumb_art_source(none, "Grand Piano");
    EXPECT_EQ(key, "bundled:piano-thumb");
    EXPECT_EQ(std::get<std::string_view>(source).data(), builtin_art_for_family("piano").thumb().data());
  }
}

TEST(HalvinArt, FormatComesFromTheContent) {
  EXPECT_EQ(image_format_of(bytes_of(builtin_art_sets()[0].hero())), ImageFormat::Jpeg);
  EXPECT_EQ(image_format_of(bytes_of(halvin_mark_png())), ImageFormat::Png);
  // GIF and BMP decode elsewhere but are not accepted here.
  const std::string gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
  const std::string bmp = std::string("BM") + std::string(60, '\0');
  EXPECT_FALSE(image_decode(bytes_of(gif)));
  EXPECT_FALSE(image_decode(bytes_of(bmp)));
  EXPECT_FALSE(image_decode(bytes_of(std::string_view("\x89PNG\r\n\x1a\n", 8))));  // a signature alone
}

// A JPEG whose scan names a Huffman table, or whose frame a quantisation table, that it never defines
// is refused before the decoder reads that table's memory as it was left (a wild read, which ended the
// process). Whole pictures, baseline and progressive, still decode.
TEST(HalvinArt, AJpegThatUsesATableItNeverDefinesIsRefused) {
  const std::string_view hero = builtin_art_sets()[0].hero();
  ASSERT_TRUE(image_decode(bytes_of(hero)));
  std::ifstream in(
      std::filesystem::path(VELQUOR_SOURCE_DIR) / "fuzz/corpus/halvin_art/valid-jpeg-progressive",
      std::ios::binary);
  const std::string progressive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(progressive.empty());
  EXPECT_TRUE(image_decode(bytes_of(progressive)));

  const size_t sos = hero.find("\xFF\xDA");
  const size_t sof = std::min({hero.find("\xFF\xC0"), hero.find("\xFF\xC1"), hero.find("\xFF\xC2")});
  ASSERT_NE(sos, std::string_view::npos);
  ASSERT_NE(sof, std::string_view::npos);
  std::string no_huffman(hero), no_quant(hero);
  no_huffman[sos + 6] = '\x22';  // the first scan component's DC and AC tables: 2, never defined
  no_quant[sof + 12] = '\x03';   // the first frame component's quantisation table: 3
  for (const std::string& bad : {no_huffman, no_quant}) {
    const Result<RgbaImage> r = image_decode_checked(bytes_of(bad), 4096, 4096, uint64_t{1} << 24);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the JPEG is damaged: it uses a table it never defines");
  }
}

TEST(HalvinArt, HugeDeclaredPictureIsRefusedBeforeDecoding) {
  const std::string huge = declared_png(60000, 60000);
  ASSERT_EQ(image_declared_size(bytes_of(huge)), (std::pair<uint32_t, uint32_t>(60000, 60000)));
  AllocCounts counts;
  {
    if (alloc_counting_available()) alloc_counter_reset();
    ScopedAllocCounting counting;
    EXPECT_FALSE(image_decode(bytes_of(huge)));
    if (alloc_counting_available()) counts = alloc_counter_totals();
  }
  if (alloc_counting_available()) {
    EXPECT_LT(counts.largest, 1u << 20) << "asked for " << counts.largest << " bytes";
  }
  // The limit itself: one side past 16384 is refused, a side of exactly 16384 is only limited by its data.
  EXPECT_FALSE(image_decode(bytes_of(declared_png(16385, 1))));
  EXPECT_FALSE(image_decode(bytes_of(declared_png(1, 16385))));
}

TEST(HalvinArt, AJpegHeaderDeclaringAHugePictureFailsWithoutDecoding) {
  // 51 bytes: a JPEG frame header of 14720 x 14689 and no picture data. Decoded, it fills 865 MB and
  // its scaling takes seconds.
  static constexpr unsigned char kJpeg[] = {
      0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x1c, 0x1c, 0x1c, 0x1c, 0x1c,
      0x1c, 0x1c, 0x1c, 0x1c, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x39, 0x61, 0x39, 0x80, 0x03, 0x01, 0x22, 0x00,
      0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xd9, 0xda, 0xe8, 0xe9, 0xea, 0x02, 0x03, 0x53, 0x05, 0x06};
  const std::string_view bytes(reinterpret_cast<const char*>(kJpeg), sizeof kJpeg);
  ASSERT_EQ(image_declared_size(bytes_of(bytes)), (std::pair<uint32_t, uint32_t>(14720, 14689)));
  auto slot = std::make_shared<ArtSlot>();
  AllocCounts counts;
  {
    if (alloc_counting_available()) alloc_counter_reset();
    ScopedAllocCounting counting;
    art_load(ArtRequest{"hostile", ArtSource(bytes), slot, 640});
    if (alloc_counting_available()) counts = alloc_counter_totals();
  }
  EXPECT_EQ(slot->state, ArtSlot::State::Failed);
  if (alloc_counting_available()) {
    EXPECT_LT(counts.largest, 1u << 20) << "asked for " << counts.largest << " bytes";
  }
}

TEST(HalvinArt, PngAlphaAndWebpDecode) {
  std::vector<uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 1, 0, 0, 255, 128, 10, 20, 30, 40};
  const auto png = image_decode(bytes_of(png_of(2, 2, px)));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->pixels, px);  // straight alpha, transparency intact
  uint8_t* out = nullptr;
  const size_t n = WebPEncodeLosslessRGBA(px.data(), 2, 2, 8, &out);
  ASSERT_GT(n, 0u);
  const std::string webp(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  EXPECT_EQ(image_format_of(bytes_of(webp)), ImageFormat::Webp);
  const auto decoded = image_decode(bytes_of(webp));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 2u);
  EXPECT_EQ(decoded->pixels, px);
}

// The system's stb is a shared library whose switches are process-wide: another user of it in the host's
// process may turn on its flip, and the pictures still read the right way up.
TEST(HalvinArt, APictureReadsTheRightWayUpWhateverAnotherUserOfTheDecoderSet) {
  const std::vector<uint8_t> px = {255, 0, 0, 255, 0, 0, 255, 255};  // red above blue
  stbi_set_flip_vertically_on_load(1);
  const auto png = image_decode(bytes_of(png_of(1, 2, px)));
  stbi_set_flip_vertically_on_load(0);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->pixels, px);
}

RgbaImage solid(uint32_t w, uint32_t h, uint8_t v) {
  RgbaImage im;
  im.width = w;
  im.height = h;
  im.pixels.assign(static_cast<size_t>(w) * h * 4, v);
  return im;
}

TEST(HalvinArt, ScalingNarrowsOnlyWidePicturesKeepingTheirShape) {
  const struct {
    uint32_t w, h, max, want_w, want_h;
  } cases[] = {{3000, 1000, 1600, 1600, 533},
               {1600, 900, 1600, 1600, 900},
               {100, 400, 192, 100, 400},
               {4000, 1, 192, 192, 1}};
  for (const auto& c : cases) {
    const RgbaImage out = image_fit_width(solid(c.w, c.h, 77), c.max);
    EXPECT_EQ(out.width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(out.height, c.want_h) << c.w << "x" << c.h;
    ASSERT_EQ(out.pixels.size(), static_cast<size_t>(out.width) * out.height * 4);
    // The filter's weights sum to one: a flat picture stays flat.
    EXPECT_TRUE(std::all_of(out.pixels.begin(), out.pixels.end(), [](uint8_t v) { return v == 77; }));
  }
}

TEST(HalvinArt, ScalingAveragesTheSourcePixelsUnderEachOutputPixel) {
  // Alternating black and white columns, halved: every output pixel sits over one of each.
  RgbaImage stripes = solid(64, 4, 0);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 1; x < 64; x += 2)
      for (int c = 0; c < 4; ++c) stripes.pixels[(static_cast<size_t>(y) * 64 + x) * 4 + c] = 255;
  const RgbaImage half = image_fit_width(stripes, 32);
  ASSERT_EQ(half.width, 32u);
  for (uint32_t x = 2; x < 30; ++x) EXPECT_NEAR(half.pixels[x * 4], 127.5, 2.0) << x;
}

TEST(HalvinArt, LoaderFillsTheSlotReadyOrFailed) {
  const auto wait = [](const ArtSlotPtr& slot) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard<std::mutex> lock(slot->mutex);
        if (slot->state != ArtSlot::State::Loading) return slot->state;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ArtSlot::State::Loading;
  };
  auto ready = std::make_shared<ArtSlot>();
  ASSERT_TRUE(
      art_load_start(ArtRequest{"bundled:bass-hero", ArtSource(builtin_art_sets()[0].hero()), ready, 640}));
  EXPECT_EQ(wait(ready), ArtSlot::State::Ready);
  EXPECT_EQ(ready->image->width, 640u);
  EXPECT_EQ(ready->image->height, 213u);
  const auto missing = std::make_shared<ArtSlot>();
  ASSERT_TRUE(
      art_load_start(ArtRequest{"/no/such.png", ArtSource(std::string("/no/such.png")), missing, 192}));
  EXPECT_EQ(wait(missing), ArtSlot::State::Failed);
}

// Counts uploads, as the editor window's texture host would make them.
struct CountingHost final : TextureHost {
  uint64_t upload_rgba(uint32_t, uint32_t, const uint8_t*) override { return ++uploads; }
  uint64_t generation() const override { return gen; }
  uint64_t uploads = 0;
  uint64_t gen = 1;
};

TEST(HalvinArt, ReadyPictureUploadsOncePerContext) {
  ArtSlot slot;
  CountingHost host;
  EXPECT_FALSE(art_texture(slot, &host));  // still loading
  slot.state = ArtSlot::State::Ready;
  slot.image = std::make_shared<RgbaImage>(solid(4, 2, 9));
  const auto first = art_texture(slot, &host);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 4u);
  EXPECT_TRUE(art_texture(slot, &host));
  EXPECT_EQ(host.uploads, 1u);
  host.gen = 2;  // the window got a new context
  EXPECT_TRUE(art_texture(slot, &host));
  EXPECT_EQ(host.uploads, 2u);
  EXPECT_FALSE(art_texture(slot, nullptr));  // no window: nothing to draw with
}

}  // namespace
}  // namespace vq::test
