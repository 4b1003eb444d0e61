// Font search, baking with FreeType, and the editor theme.
#include "panels/draw/fonts.h"

#include <ft2build.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "panels/draw/draw_style.h"
#include "platform/folders.h"

namespace vq {

namespace {

// What the panels draw: the Latin, Greek and Cyrillic letters of names a user gives or a disk holds, the
// accents typed apart from their letter (as macOS writes "é") and the zero-width characters of such names,
// which the faces draw on the letter before and in no room at all, punctuation (– — … ‹ ›), arrows, the
// minus and a few operators, shapes (◀ ▶ ● ■) and symbols (★ ♪ ✓). U+FFFD stands in for a control
// character and for any letter the atlas lacks.
// Pairs, zero-ended, as the atlas wants them; every extra glyph costs baking time at each scale.
constexpr ImWchar kGlyphRanges[] = {
    0x0020, 0x024F,  // Latin, its supplement and extensions A and B
    0x0300, 0x036F,  // combining accents
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x1E00, 0x1EFF,  // Latin Extended Additional (Vietnamese, Welsh)
    0x200B, 0x200F, 0x2010, 0x2044, 0x2060, 0x2064, 0x20AC, 0x20AC, 0x2122, 0x2122, 0x2153, 0x2154,
    0x2190, 0x21FF, 0x2212, 0x221E, 0x2248, 0x2248, 0x2260, 0x2265, 0x25A0, 0x25FF, 0x2605, 0x2606,
    0x2630, 0x2630, 0x266A, 0x266F, 0x2713, 0x2717, 0xFEFF, 0xFEFF, 0xFFFD, 0xFFFD, 0,
};

// The display face draws note names and numbers only, so its large glyphs cost little.
constexpr ImWchar kDisplayRanges[] = {0x0020, 0x007E, 0x2013, 0x2013, 0};
constexpr ImWchar kAsciiRanges[] = {0x0020, 0x007E, 0};
constexpr ImWchar kMarkRanges[] = {0x0020, 0x007E, 0x2026, 0x2026, 0};  // ASCII and the ellipsis
// Names typed by a user: the letters, accents and zero-width characters above, the ellipsis and the
// stand-in.
constexpr ImWchar kLatinRanges[] = {0x0020, 0x024F, 0x0300, 0x036F, 0x0370, 0x03FF, 0x0400,
                                    0x04FF, 0x1E00, 0x1EFF, 0x200B, 0x200F, 0x2026, 0x2026,
                                    0x2060, 0x2064, 0xFEFF, 0xFEFF, 0xFFFD, 0xFFFD, 0};

uint16_t be16(std::span<const unsigned char> b, size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}
uint32_t be32(std::span<const unsigned char> b, size_t at) {
  return static_cast<uint32_t>(be16(b, at)) << 16 | be16(b, at + 2);
}
int32_t fixed_of(float v) { return static_cast<int32_t>(std::lround(static_cast<double>(v) * 65536.0)); }

std::vector<unsigned char> read_whole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  return bytes;
}

ImVec4 colour(uint32_t hex, float alpha = 1.0f) {
  return ImVec4(static_cast<float>((hex >> 16) & 0xFF) / 255.0f,
                static_cast<float>((hex >> 8) & 0xFF) / 255.0f, static_cast<float>(hex & 0xFF) / 255.0f,
                alpha);
}

}  // namespace

const FontCandidates& linux_font_candidates() {
  static const FontCandidates c{
      {"opentype/inter/Inter-Regular.otf", "truetype/inter/Inter-Regular.ttf",
       "truetype/dejavu/DejaVuSans.ttf"},
      {"truetype/dejavu/DejaVuSansMono.ttf", "truetype/liberation/LiberationMono-Regular.ttf",
       "truetype/freefont/FreeMono.ttf"},
      {"truetype/dejavu/DejaVuSans.ttf"},
      {"opentype/inter/Inter-SemiBold.otf", "truetype/inter/Inter-SemiBold.ttf"},
      // The variable face can be drawn at weight 510; the static Medium (500) is the nearest without it.
      {"truetype/inter-vf/Inter-roman.var.ttf", "truetype/inter-vf/Inter.var.ttf",
       "opentype/inter/Inter-Medium.otf", "truetype/inter/Inter-Medium.ttf"},
  };
  return c;
}

std::optional<int> font_set_weight(std::span<unsigned char> font, float weight) {
  const size_t n = font.size();
  if (n < 12 || !std::isfinite(weight)) return std::nullopt;
  const uint32_t version = be32(font, 0);
  if (version != 0x00010000u && version != 0x4F54544Fu /* OTTO */ && version != 0x74727565u /* true */)
    return std::nullopt;
  const size_t tables = be16(font, 4);
  if (12 + tables * 16 > n) return std::nullopt;
  size_t fvar = 0, length = 0;
  for (size_t i = 0; i < tables; ++i) {
    const size_t r = 12 + i * 16;
    if (be32(font, r) == 0x66766172u /* fvar */) {
      fvar = be32(font, r + 8);
      length = be32(font, r + 12);
      break;
    }
  }
  // A table lies past the directory: the coordinate written (past every axis record) then never lands on
  // a byte read here, and setting twice reads the same font.
  if (length < 16 || fvar < 12 + tables * 16 || fvar > n || length > n - fvar) return std::nullopt;
  const std::span<unsigned char> t = font.subspan(fvar, length);
  if (be16(t, 0) != 1) return std::nullopt;  // major version
  const size_t axes_at = be16(t, 4), axes = be16(t, 8), axis_size = be16(t, 10);
  const size_t instances = be16(t, 12), instance_size = be16(t, 14);
  if (axis_size != 20 || axes == 0 || instances == 0) return std::nullopt;
  if (instance_size != axes * 4 + 4 && instance_size != axes * 4 + 6) return std::nullopt;
  if (axes_at + axes * axis_size + instances * instance_size > length) return std::nullopt;
  for (size_t a = 0; a < axes; ++a) {
    const size_t r = axes_at + a * axis_size;
    if (be32(t, r) != 0x77676874u /* wght */) continue;
    const auto lo = static_cast<int32_t>(be32(t, r + 4)), hi = static_cast<int32_t>(be32(t, r + 12));
    if (lo > hi) return std::nullopt;
    const uint32_t v =
        static_cast<uint32_t>(std::clamp(fixed_of(std::clamp(weight, -32768.0f, 32767.0f)), lo, hi));
    const size_t at = axes_at + axes * axis_size + 4 + a * 4;  // the first instance's coordinate
    for (int k = 0; k < 4; ++k)
      t[at + static_cast<size_t>(k)] = static_cast<unsigned char>(v >> (24 - 8 * k));
    return 1 << 16;  // FreeType's named instances count from 1 in the face index's upper half
  }
  return std::nullopt;
}

const std::vector<std::string>& serif_font_candidates() {
  // Never destroyed: the detached font thread may still read it while the process exits.
  static const std::vector<std::string>& c = *new std::vector<std::string>{
      "truetype/dejavu/DejaVuSerif.ttf", "truetype/liberation/LiberationSerif-Regular.ttf",
      "truetype/freefont/FreeSerif.ttf"};
  return c;
}

std::vector<std::filesystem::path> font_folders() {
  if (const char* dir = std::getenv("VELQUOR_FONTS_DIR"); dir && *dir) return {std::filesystem::path(dir)};
  std::vector<std::filesystem::path> out;
  std::string dirs = "/usr/local/share:/usr/share";
  if (const char* x = std::getenv("XDG_DATA_DIRS"); x && *x) dirs = x;
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t colon = dirs.find(':', start);
    const std::string part =
        dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!part.empty() && part.front() == '/') out.push_back(std::filesystem::path(part) / "fonts");
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (auto home = home_dir()) out.push_back(*home / ".local" / "share" / "fonts");
  return out;
}

std::optional<std::filesystem::path> find_font_file(const std::vector<std::filesystem::path>& folders,
                                                    const std::vector<std::string>& candidates) {
  for (const auto& folder : folders) {
    for (const auto& c : candidates) {
      const auto p = folder / c;
      std::error_code ec;
      if (std::filesystem::is_regular_file(p, ec)) return p;  // follows symbolic links
    }
  }
  return std::nullopt;
}

EditorFontFiles load_editor_font_files(const std::vector<std::filesystem::path>& folders,
                                       const FontCandidates& candidates) {
  EditorFontFiles f;
  // A file that exists but cannot be read is not replaced by the next candidate: that font stays out.
  if (auto p = find_font_file(folders, candidates.ui)) {
    f.ui = read_whole(*p);
    if (!f.ui.empty()) f.ui_path = *p;
  }
  if (auto p = find_font_file(folders, candidates.num)) {
    f.num = read_whole(*p);
    if (!f.num.empty()) f.num_path = *p;
  }
  if (auto p = find_font_file(folders, candidates.semibold)) {
    f.semibold = read_whole(*p);
    if (!f.semibold.empty()) f.semibold_path = *p;
  }
  if (auto p = find_font_file(folders, candidates.medium)) {
    f.medium = read_whole(*p);
    if (!f.medium.empty()) {
      f.medium_path = *p;
      f.medium_face = font_set_weight(f.medium, kMediumWeight).value_or(0);
    }
  }
  if (auto p = find_font_file(folders, candidates.sym)) {
    f.sym = read_whole(*p);
    if (!f.sym.empty()) f.sym_path = *p;
  }
  return f;
}

namespace {

// Whether FreeType opens the face, finds its Unicode map and draws a letter of ASCII, which every face
// the editor bakes asks for: a damaged file (cut short, or not a font at all) failed the whole bake, and
// a face cut past its table directory baked no glyph, which ImGui asserts on; either ended the host.
bool face_opens(const std::vector<unsigned char>& bytes, int face) {
  if (bytes.empty()) return false;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return false;
  FT_Face f = nullptr;
  bool ok = FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), face, &f) == 0;
  if (ok) {
    ok = FT_Select_Charmap(f, FT_ENCODING_UNICODE) == 0 && FT_Set_Pixel_Sizes(f, 0, 16) == 0;
    bool drawn = false;
    for (FT_ULong c = 0x21; ok && !drawn && c < 0x7F; ++c)
      drawn = FT_Get_Char_Index(f, c) != 0 && FT_Load_Char(f, c, FT_LOAD_RENDER) == 0;
    ok = ok && drawn;
    FT_Done_Face(f);
  }
  FT_Done_FreeType(lib);
  return ok;
}

}  // namespace

EditorFonts install_editor_fonts(const EditorFontFiles& given, float scale) {
  // A font that does not open is left out, as a missing one is. The atlas reads the editor's bytes,
  // not copies: they stay with the editor until the next bake.
  static const std::vector<unsigned char> kNone;
  const auto usable = [](const std::vector<unsigned char>& bytes,
                         int face) -> const std::vector<unsigned char>& {
    return face_opens(bytes, face) ? bytes : kNone;
  };
  const struct {
    const std::vector<unsigned char>&ui, &num, &sym, &serif, &semibold, &medium;
    int medium_face;
  } files{usable(given.ui, 0),    usable(given.num, 0),      usable(given.sym, 0),
          usable(given.serif, 0), usable(given.semibold, 0), usable(given.medium, given.medium_face),
          given.medium_face};
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas* atlas = io.Fonts;
  atlas->Clear();
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  if (!(scale > 0.0f)) scale = 1.0f;

  const auto add = [&](const std::vector<unsigned char>& primary, const std::vector<unsigned char>* fallback,
                       float points, float spacing, const ImWchar* ranges = kGlyphRanges,
                       int face = 0) -> ImFont* {
    ImFontConfig cfg;
    cfg.FontNo = face;
    cfg.FontDataOwnedByAtlas = false;  // the bytes stay with the editor for the next bake
    cfg.OversampleH = 1;
    cfg.OversampleV = 1;
    cfg.GlyphExtraSpacing.x = spacing * scale;
    ImFont* font = nullptr;
    const std::vector<unsigned char>* first = !primary.empty() ? &primary : fallback;
    if (first && !first->empty()) {
      font = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(first->data()),
                                         static_cast<int>(first->size()), points * scale, &cfg, ranges);
      if (fallback && !fallback->empty() && first != fallback) {
        ImFontConfig merge = cfg;
        merge.MergeMode = true;
        merge.FontNo = 0;  // the fallback files hold one face; `face` picks one of the primary's
        atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(fallback->data()),
                                    static_cast<int>(fallback->size()), points * scale, &merge, ranges);
      }
    } else {
      ImFontConfig builtin;
      builtin.SizePixels = points * scale;
      font = atlas->AddFontDefault(&builtin);
    }
    return font;
  };

  EditorFonts fonts;
  fonts.scale = scale;
  // Meshes kept between frames carry texture coordinates of one bake; the number tells bakes apart.
  static std::atomic<uint64_t> bakes{0};
  fonts.generation = bakes.fetch_add(1, std::memory_order_relaxed) + 1;
  // Body first: the first font added is the default one.
  using namespace draw_style::faces;
  fonts.body = add(files.ui, &files.sym, kBody, 0.0f);
  fonts.small = add(files.ui, &files.sym, kSmall, 0.0f);
  fonts.button = add(files.ui, &files.sym, kButton, 0.0f);
  fonts.heading = add(files.ui, &files.sym, kHeading, 0.0f);
  fonts.label = add(files.ui, &files.sym, kLabel, kLabelBakedSpacing);
  fonts.footer = add(files.ui, &files.sym, kFooter, 0.0f);
  fonts.mono = add(files.num, files.num.empty() ? &files.sym : nullptr, kMono, 0.0f);
  fonts.mono_small = add(files.num, files.num.empty() ? &files.sym : nullptr, kMonoSmall, 0.0f);
  fonts.mono_large = add(files.num, files.num.empty() ? &files.sym : nullptr, kMonoLarge, 0.0f);
  fonts.display = add(files.ui, &files.sym, kDisplay, 0.0f, kDisplayRanges);
  // The variable-font weight axis is out of reach of the atlas: weight 600 is its own face.
  if (!files.semibold.empty()) {
    fonts.mark = add(files.semibold, nullptr, kMark, 0.0f, kMarkRanges);
    fonts.strong_title = add(files.semibold, nullptr, kStrongTitle, 0.0f, kAsciiRanges);
  }
  // Weight 510 is a named instance of the variable face whose weight the loader rewrote.
  if (!files.medium.empty()) {
    fonts.medium_small = add(files.medium, nullptr, kMediumSmall, 0.0f, kMarkRanges, files.medium_face);
    fonts.medium = add(files.medium, nullptr, kMedium, 0.0f, kMarkRanges, files.medium_face);
    // It draws names a user gives: what the face lacks (U+FFFD) comes from the symbol fallback.
    fonts.medium_title = add(files.medium, &files.sym, kMediumTitle, 0.0f, kLatinRanges, files.medium_face);
  }
  if (!files.serif.empty()) {
    fonts.serif = add(files.serif, &files.sym, kSerif, 0.0f);
    fonts.serif_small = add(files.serif, &files.sym, kSerifSmall, 0.0f);
  }
  io.FontDefault = fonts.body;
  io.FontGlobalScale = 1.0f / scale;
  // A face that opens and still fails the bake: the built-in font draws every style.
  static const EditorFontFiles kBuiltin;
  if (!atlas->Build() && &given != &kBuiltin) return install_editor_fonts(kBuiltin, scale);
  return fonts;
}

ImFont* mono_font(const EditorFonts& fonts, float size) {
  using namespace draw_style::faces;
  if (size < kMonoSmallBelow && fonts.mono_small) return fonts.mono_small;
  if (size >= kMonoLargeFrom && fonts.mono_large) return fonts.mono_large;
  return fonts.mono ? fonts.mono : ImGui::GetFont();
}

ImFont* medium_font(const EditorFonts& fonts, float size) {
  using namespace draw_style::faces;
  if (size < kMediumSmallBelow && fonts.medium_small) return fonts.medium_small;
  if (size >= kMediumTitleFrom && fonts.medium_title) return fonts.medium_title;
  return fonts.medium;
}

void editor_theme(ImGuiStyle& style) {
  using namespace draw_style::toolkit;
  style.ItemSpacing = ImVec2(kItemSpacingX, kItemSpacingY);
  style.FramePadding = ImVec2(kFramePaddingX, kFramePaddingY);
  style.WindowPadding = ImVec2(kWindowPadding, kWindowPadding);
  style.ScrollbarSize = kScrollbarSize;
  style.FrameRounding = kSmallRounding;
  style.GrabRounding = kSmallRounding;
  style.TabRounding = kSmallRounding;
  style.ScrollbarRounding = kSmallRounding;
  style.WindowRounding = kLargeRounding;
  style.ChildRounding = kLargeRounding;
  style.PopupRounding = kLargeRounding;
  style.FrameBorderSize = kFrameBorder;
  style.WindowBorderSize = kWindowBorder;
  style.PopupBorderSize = kWindowBorder;
  style.GrabMinSize = kGrabMinSize;

  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = colour(kText);
  c[ImGuiCol_TextDisabled] = colour(kTextDisabled);
  c[ImGuiCol_WindowBg] = colour(kWindowBg);
  c[ImGuiCol_ChildBg] = colour(kChildBg);
  c[ImGuiCol_PopupBg] = colour(kPopupBg);
  c[ImGuiCol_Border] = colour(kBorder);
  c[ImGuiCol_BorderShadow] = colour(kBorderShadow, 0.0f);
  c[ImGuiCol_FrameBg] = colour(kFrameBg);
  c[ImGuiCol_FrameBgHovered] = colour(kFrameBgHovered);
  c[ImGuiCol_FrameBgActive] = colour(kFrameBgActive);
  c[ImGuiCol_TitleBg] = colour(kTitleBg);
  c[ImGuiCol_TitleBgActive] = colour(kTitleBgActive);
  c[ImGuiCol_TitleBgCollapsed] = colour(kTitleBgCollapsed);
  c[ImGuiCol_MenuBarBg] = colour(kMenuBarBg);
  c[ImGuiCol_ScrollbarBg] = colour(kScrollbarBg);
  c[ImGuiCol_ScrollbarGrab] = colour(kScrollbarGrab);
  c[ImGuiCol_ScrollbarGrabHovered] = colour(kScrollbarGrabHovered);
  c[ImGuiCol_ScrollbarGrabActive] = colour(kScrollbarGrabActive);
  c[ImGuiCol_CheckMark] = colour(kCheckMark);
  c[ImGuiCol_SliderGrab] = colour(kSliderGrab);
  c[ImGuiCol_SliderGrabActive] = colour(kSliderGrabActive);
  c[ImGuiCol_Button] = colour(kButton);
  c[ImGuiCol_ButtonHovered] = colour(kButtonHovered);
  c[ImGuiCol_ButtonActive] = colour(kButtonActive);
  c[ImGuiCol_Header] = colour(kHeader);
  c[ImGuiCol_HeaderHovered] = colour(kHeaderHovered);
  c[ImGuiCol_HeaderActive] = colour(kHeaderActive);
  c[ImGuiCol_Separator] = colour(kSeparator);
  c[ImGuiCol_SeparatorHovered] = colour(kSeparatorHovered);
  c[ImGuiCol_SeparatorActive] = colour(kSeparatorActive);
  c[ImGuiCol_ResizeGrip] = colour(kResizeGrip);
  c[ImGuiCol_ResizeGripHovered] = colour(kResizeGripHovered);
  c[ImGuiCol_ResizeGripActive] = colour(kResizeGripActive);
  c[ImGuiCol_Tab] = colour(kTab);
  c[ImGuiCol_TabHovered] = colour(kTabHovered);
  c[ImGuiCol_TabActive] = colour(kTabActive);
  c[ImGuiCol_TextSelectedBg] = colour(kTextSelectedBg);
  c[ImGuiCol_NavHighlight] = colour(kNavHighlight);
  c[ImGuiCol_ModalWindowDimBg] = colour(kModalWindowDimBg, kModalWindowDimAlpha / 255.0f);
}

}  // namespace vq
