// The medium faces: a variable font's weight set through its first named instance (small hand-made
// fonts for the table reading, the installed Inter for the drawn weight), and the 510 bakes.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "panels/draw/fonts.h"

namespace vq::test {
namespace {

// Font files are big-endian, so the high byte goes first. The buffer is not grown: at + 2 bytes
// must already exist. Bits of v above the low 16 are dropped.
void put16(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  b[at] = static_cast<unsigned char>(v >> 8);
  b[at + 1] = static_cast<unsigned char>(v);
}
void put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  put16(b, at, v >> 16);
  put16(b, at + 2, v & 0xFFFF);
}
// Each byte is widened before its shift; a byte of 0x80 or more shifted by 24 as an int would
// reach the sign bit.
uint32_t get32(const std::vector<unsigned char>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// The tag must have at least four characters, because exactly four are copied without looking for
// an end.
struct Axis {
  const char* tag;
  float min, def, max;
};

// A font of one table, "fvar", with the axes and `instances` named instances at the axes' defaults.
struct TinyFont {
  std::vector<unsigned char> bytes;
  size_t instances_at = 0;  // offset of the first instance record
  size_t axes = 0;
};
// The file is a 12-byte header, one 16-byte directory entry, then fvar at 28. An instance takes 4
// bytes plus 4 for each axis. With one axis and three instances, fvar is 16 + 20 + 24 = 60 bytes,
// the file 88, and the first instance is at 64. An axis_size above 20 pads each axis record with
// zeros.
TinyFont tiny_font(std::vector<Axis> axes, size_t instances, uint32_t axis_size = 20) {
  const size_t fvar = 12 + 16, instance_size = axes.size() * 4 + 4;
  const size_t length = 16 + axes.size() * axis_size + instances * instance_size;
  TinyFont f;
  f.axes = axes.size();
  // Zero-filled, so fields not written below, such as the checksum and the instances' name ids and
  // flags, are 0.
  f.bytes.assign(fvar + length, 0);
  put32(f.bytes, 0, 0x00010000u);
  put16(f.bytes, 4, 1);
  std::copy_n("fvar", 4, f.bytes.begin() + 12);
  put32(f.bytes, 12 + 8, static_cast<uint32_t>(fvar));
  put32(f.bytes, 12 + 12, static_cast<uint32_t>(length));
  // The table's header: version, where the axes start, then the count and record size of the axes
  // and of the instances. The sizes are written from the same variables that place the records, so
  // header and layout agree.
  put16(f.bytes, fvar, 1);
  put16(f.bytes, fvar + 4, 16);
  put16(f.bytes, fvar + 6, 2);
  put16(f.bytes, fvar + 8, static_cast<uint32_t>(axes.size()));
  put16(f.bytes, fvar + 10, axis_size);
  put16(f.bytes, fvar + 12, static_cast<uint32_t>(instances));
  put16(f.bytes, fvar + 14, static_cast<uint32_t>(instance_size));
  for (size_t a = 0; a < axes.size(); ++a) {
    const size_t r = fvar + 16 + a * axis_size;
    std::copy_n(axes[a].tag, 4, f.bytes.begin() + static_cast<std::ptrdiff_t>(r));
    // Coordinates are 16.16 fixed point: 400 is stored as 400 * 65536 = 26214400. The step through
    // int32_t is needed for negative values such as the slant's -10, since converting a negative
    // float straight to unsigned is undefined.
    put32(f.bytes, r + 4, static_cast<uint32_t>(static_cast<int32_t>(axes[a].min * 65536)));
    put32(f.bytes, r + 8, static_cast<uint32_t>(static_cast<int32_t>(axes[a].def * 65536)));
    put32(f.bytes, r + 12, static_cast<uint32_t>(static_cast<int32_t>(axes[a].max * 65536)));
  }
  f.instances_at = fvar + 16 + axes.size() * axis_size;
  // The 4 skips the name id and flags at the start of each instance record.
  for (size_t i = 0; i < instances; ++i)
    for (size_t a = 0; a < axes.size(); ++a)
      put32(f.bytes, f.instances_at + i * instance_size + 4 + a * 4,
            static_cast<uint32_t>(static_cast<int32_t>(axes[a].def * 65536)));
  return f;
}

// The weight is clamped to the axis: 1200 becomes 900 and 100 becomes 300. The slant case shows
// that the coordinate is found by the axis's tag, not by assuming the first place.
TEST(FontWeight, TheFirstNamedInstanceTakesTheWeightWithinTheAxis) {
  struct Case {
    const char* what;
    std::vector<Axis> axes;
    float weight;
    float written;  // the first instance's weight coordinate afterwards
    size_t wght;    // which axis is the weight
  };
  const Case cases[] = {
      {"weight axis alone", {{"wght", 100, 400, 900}}, 510.0f, 510.0f, 0},
      {"weight after a slant axis", {{"slnt", -10, 0, 0}, {"wght", 100, 400, 900}}, 510.0f, 510.0f, 1},
      {"above the axis", {{"wght", 100, 400, 900}}, 1200.0f, 900.0f, 0},
      {"below the axis", {{"wght", 300, 400, 700}}, 100.0f, 300.0f, 0},
  };
  for (const Case& c : cases) {
    TinyFont f = tiny_font(c.axes, 3);
    // font_set_weight writes into the buffer it is given, so the comparison needs a copy from
    // before the call.
    const std::vector<unsigned char> before = f.bytes;
    const auto face = font_set_weight(f.bytes, c.weight);
    ASSERT_TRUE(face) << c.what;
    // The upper 16 bits number the named instance from 1 and the lower 16 the face in the file, so
    // this is the first instance of face 0.
    EXPECT_EQ(*face, 1 << 16) << c.what;
    // With the slant axis first, the instances start at 28 + 16 + 40 = 84, and the weight is at 84
    // + 4 + 4 = 92.
    const size_t at = f.instances_at + 4 + c.wght * 4;
    EXPECT_EQ(static_cast<int32_t>(get32(f.bytes, at)), static_cast<int32_t>(c.written * 65536)) << c.what;
    // Nothing else changed: not the axis records, not the other coordinates, not the later instances.
    for (size_t i = 0; i < before.size(); ++i)
      if (i < at || i >= at + 4) {
        ASSERT_EQ(f.bytes[i], before[i]) << c.what << " byte " << i;
      }
  }
}

// Each font breaks one condition of an otherwise usable font. A refusal must come before the first
// write, so that the caller can still use the bytes as they were.
TEST(FontWeight, FontsItCannotSetAreLeftAlone) {
  struct Case {
    const char* what;
    TinyFont font;
    size_t cut = 0;  // bytes taken off the end
  };
  std::vector<Case> cases;
  cases.push_back({"no weight axis", tiny_font({{"wdth", 75, 100, 100}}, 2)});
  cases.push_back({"no named instance", tiny_font({{"wght", 100, 400, 900}}, 0)});
  cases.push_back({"an axis record of another size", tiny_font({{"wght", 100, 400, 900}}, 2, 24)});
  // The directory puts the table's end at byte 80, but after the cut the file has only 77.
  cases.push_back({"fvar past the end of the file", tiny_font({{"wght", 100, 400, 900}}, 2), 3});
  TinyFont no_fvar = tiny_font({{"wght", 100, 400, 900}}, 2);
  // Renames the only directory entry; the table's contents stay good, so the search by tag alone
  // must fail.
  std::copy_n("gvar", 4, no_fvar.bytes.begin() + 12);
  cases.push_back({"no fvar table", no_fvar});
  TinyFont collection = tiny_font({{"wght", 100, 400, 900}}, 2);
  put32(collection.bytes, 0, 0x74746366u);  // "ttcf"
  cases.push_back({"a font collection", collection});
  TinyFont many_tables = tiny_font({{"wght", 100, 400, 900}}, 2);
  // 4000 entries of 16 bytes need 64000 bytes, far more than this 80-byte file.
  put16(many_tables.bytes, 4, 4000);
  cases.push_back({"a table directory past the end", many_tables});
  // Two more directory entries overlap fvar, where a coordinate could land on a byte read next time.
  TinyFont in_directory = tiny_font({{"wght", 100, 400, 900}}, 2);
  // Three entries end at 12 + 48 = 60, while fvar starts at 28.
  put16(in_directory.bytes, 4, 3);
  cases.push_back({"fvar inside the table directory", in_directory});
  for (Case& c : cases) {
    // The cut is made before the copy, so the comparison is with the shortened font.
    c.font.bytes.resize(c.font.bytes.size() - c.cut);
    const std::vector<unsigned char> before = c.font.bytes;
    EXPECT_FALSE(font_set_weight(c.font.bytes, 510.0f)) << c.what;
    EXPECT_EQ(c.font.bytes, before) << c.what;
  }
  std::vector<unsigned char> empty;
  EXPECT_FALSE(font_set_weight(empty, 510.0f));
}

// The coverage of a few glyphs in the atlas: a heavier weight covers more.
double ink(ImFont* font, const unsigned char* alpha, int width) {
  // Sums alpha over each glyph's box. Sums compare only between fonts baked at the same pixel
  // size. A missing glyph gives -1, which no real sum can be.
  double sum = 0.0;
  for (const ImWchar c : {'m', 'H', 'a', 'e', 'o'}) {
    const ImFontGlyph* g = font->FindGlyphNoFallback(c);
    if (!g) return -1.0;
    // Texture coordinates are fractions of the atlas; times its size plus a half, they round back
    // to whole pixels.
    const int x0 = static_cast<int>(g->U0 * width + 0.5f), x1 = static_cast<int>(g->U1 * width + 0.5f);
    // The height comes from the current context's atlas, so alpha must be that atlas's texture,
    // already built.
    const int h = static_cast<int>(ImGui::GetIO().Fonts->TexHeight);
    const int y0 = static_cast<int>(g->V0 * h + 0.5f), y1 = static_cast<int>(g->V1 * h + 0.5f);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += alpha[y * width + x];
  }
  return sum;
}

TEST(FontWeight, TheMediumBakeDrawsInterAtWeight510) {
  const EditorFontFiles files = load_editor_font_files(font_folders(), linux_font_candidates());
  if (files.medium.empty() || files.medium_path.string().find(".var.") == std::string::npos)
    GTEST_SKIP() << "fonts-inter-variable is not installed";
  EXPECT_EQ(files.medium_face, 1 << 16);
  // The file as installed, its named instances untouched.
  std::ifstream in(files.medium_path, std::ios::binary);
  // files.medium already has 510 written into its first named instance, so the reference weights
  // need the bytes from disk. The sizes match because the weight is overwritten in place.
  std::vector<unsigned char> named((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(named.size(), files.medium.size());
  ImGuiContext* ctx = ImGui::CreateContext();
  {
    // The installed face against its own named instances, each baked large so the weights tell apart.
    const EditorFonts baked = install_editor_fonts(files, 1.0f);
    unsigned char* px = nullptr;
    int pw = 0, ph = 0;
    // Asking for the pixels builds the atlas, which the glyph lookups below depend on.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &pw, &ph);
    ASSERT_NE(px, nullptr);
    ASSERT_NE(baked.medium_small, nullptr);
    ASSERT_NE(baked.medium, nullptr);
    ASSERT_NE(baked.medium_title, nullptr);
    // Size times global scale is the size on screen, so the checks hold whatever resolution the
    // bakes use.
    const float g = ImGui::GetIO().FontGlobalScale;
    EXPECT_FLOAT_EQ(baked.medium_small->FontSize * g, 10.0f);
    EXPECT_FLOAT_EQ(baked.medium->FontSize * g, 12.0f);
    EXPECT_FLOAT_EQ(baked.medium_title->FontSize * g, 17.0f);
    // Each answer is the smallest bake not below the asked size: 11.5 gets 12, and 14 gets 17
    // although 12 is nearer.
    EXPECT_EQ(medium_font(baked, 10.0f), baked.medium_small);
    EXPECT_EQ(medium_font(baked, 11.5f), baked.medium);
    EXPECT_EQ(medium_font(baked, 12.0f), baked.medium);
    EXPECT_EQ(medium_font(baked, 14.0f), baked.medium_title);
    // The ellipsis, and then an accented Latin, a Romanian, a Greek and a Cyrillic letter, must
    // have glyphs of their own; the lookup without fallback returns null instead of a substitute.
    EXPECT_NE(baked.medium->FindGlyphNoFallback(0x2026), nullptr);
    for (const ImWchar c : {0x00E9, 0x0219, 0x03BB, 0x0436}) {
      EXPECT_NE(baked.medium_title->FindGlyphNoFallback(c), nullptr) << "letters of names in titles: " << c;
    }
  }
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  // Frees the fonts of the first bake, so the pointers in baked must not be used from here on; the
  // block above keeps them out of reach.
  atlas->Clear();
  const auto add = [&](std::vector<unsigned char>& bytes, int face) {
    ImFontConfig cfg;
    // The vectors keep ownership. Otherwise the atlas would free memory it did not allocate, and
    // named would be freed once for each of its three fonts. The vectors must therefore outlive
    // the atlas's use of them.
    cfg.FontDataOwnedByAtlas = false;
    cfg.FontNo = face;
    return atlas->AddFontFromMemoryTTF(bytes.data(), static_cast<int>(bytes.size()), 48.0f, &cfg);
  };
  // A copy, because files is const and the atlas takes a pointer to writable bytes.
  std::vector<unsigned char> patched = files.medium;
  // Inter's named instances run Thin (1) to Black (9): Regular is the 4th, Medium the 5th, SemiBold the 6th.
  ImFont* regular = add(named, 4 << 16);
  ImFont* medium = add(named, 5 << 16);
  ImFont* w510 = add(patched, files.medium_face);
  ImFont* semibold = add(named, 6 << 16);
  unsigned char* alpha = nullptr;
  int w = 0, h = 0;
  // One build rasterizes all four fonts at 48 pixels into one texture, which makes their sums
  // comparable.
  atlas->GetTexDataAsAlpha8(&alpha, &w, &h);
  ASSERT_NE(alpha, nullptr);
  const double r = ink(regular, alpha, w), m = ink(medium, alpha, w), x = ink(w510, alpha, w),
               s = ink(semibold, alpha, w);
  EXPECT_LT(r, m);
  EXPECT_LT(m, x) << "510 is heavier than Medium's 500";
  EXPECT_LT(x, s) << "and lighter than SemiBold's 600";
  // 510 lies a tenth of the way from 500 to 600. The bound is half, since coverage need not grow
  // exactly in step with weight.
  EXPECT_LT(x - m, (s - m) * 0.5) << "and nearer 500 than 600";
  ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace vq::test
