// The editor's pure pieces: colour words, uri lists, dialog command lines, the analyser, font search.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "clap-plugins/gui/dialogs.h"
#include "panels/draw/fonts.h"
#include "panels/draw/painter.h"
#include "panels/draw/spectrum.h"
#include "panels/root/root.h"
#include "platform/xdnd.h"
#include "tests/support/temp_env.h"

namespace vq::test {
namespace {

TEST(EditorColours, PremultipliedToStraightAlpha) {
  struct Case {
    uint32_t in, out;
  };
  const Case cases[] = {
      {rgb_word(10, 20, 30, 255), rgb_word(10, 20, 30, 255)},
      {rgb_word(64, 32, 0, 128), rgb_word(128, 64, 0, 128)},
      {rgb_word(0, 0, 0, 0), 0},
      {rgb_word(200, 10, 10, 100), rgb_word(255, 26, 26, 100)},  // out-of-range premultiplied values saturate
      {rgb_word(1, 1, 1, 1), rgb_word(255, 255, 255, 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(straight_alpha(c.in), c.out) << std::hex << c.in;
}

TEST(EditorColours, HexColourTexts) {
  const uint32_t fb = rgb_word(7, 10, 18);
  EXPECT_EQ(parse_hex_colour(std::string("#ff8000"), fb), rgb_word(255, 128, 0));
  EXPECT_EQ(parse_hex_colour(std::string("#FF800080"), fb), rgb_word(128, 64, 0, 128));
  for (const char* bad : {"", "ff8000", "#ff80", "#ff80001", "#gg8000", "#ff8000 "})
    EXPECT_EQ(parse_hex_colour(std::string(bad), fb), fb) << bad;
  EXPECT_EQ(parse_hex_colour(std::nullopt, fb), fb);
}

TEST(EditorPalettes, ByPanelKind) {
  PanelState s;
  s.kind = PanelKind::Kottel;
  EXPECT_EQ(editor_palette(s).background, hex_word(0x191b1e));
  s.kind = PanelKind::Yorl;
  EXPECT_EQ(editor_palette(s).line, hex_word(0x152c35));
  s.kind = PanelKind::Peregal;
  EXPECT_EQ(editor_palette(s).muted, hex_word(0x636366));
  s.kind = PanelKind::Layout;
  EXPECT_EQ(editor_palette(s).background, hex_word(0x070a12));
  s.layout_colour = "#102030";
  EXPECT_EQ(editor_palette(s).background, hex_word(0x102030));
  EXPECT_EQ(editor_palette(s).text, hex_word(0xe6eaf2));
}

TEST(Xdnd, UriListsToPaths) {
  struct Case {
    const char* text;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"file:///home/a/kick.wav\r\nfile:///tmp/b%20c.flac\r\n", {"/home/a/kick.wav", "/tmp/b c.flac"}},
      {"# comment\nfile://localhost/x/y.wav\n\nhttp://example.org/z.wav\n", {"/x/y.wav"}},
      {"file:/short/form.wav", {"/short/form.wav"}},
      {"file://otherhost/x.wav\nfile:///bad%2\nfile:///nul%00x\n", {}},
      {"FILE:///upper/%C3%A9.wav\r\n", {"/upper/\xC3\xA9.wav"}},
  };
  for (const auto& c : cases) EXPECT_EQ(uri_list_to_paths(c.text), c.paths) << c.text;
  const std::vector<std::string> round = {"/tmp/a b/ü#1.wav", "/x/100%.wav"};
  const std::string list = paths_to_uri_list(round);
  EXPECT_EQ(list, "file:///tmp/a%20b/%C3%BC%231.wav\r\nfile:///x/100%25.wav\r\n");
  EXPECT_EQ(uri_list_to_paths(list), round);
}

// zenity's patterns match letters case by case, so each letter goes in both cases (KICK.WAV shows as a
// Windows dialog shows it); kdialog's match either case already.
TEST(FileDialogs, CommandLines) {
  using Args = std::vector<std::string>;
  const FileDialogRequest open{"load", "Load a sample", "Audio", {"wav", "flac", "mp3"}, std::nullopt};
  const FileDialogRequest any{"load", "Load", "All", {}, std::nullopt};
  const FileDialogRequest folder{"dir", "Pick", "folder", {"wav"}, std::nullopt};
  const FileDialogRequest save{"save", "Save", "folder", {"mid"}, std::string("take.mid")};  // a name: save
  const FileDialogRequest bare{"save", "Save", "x", {}, std::string("-x.json")};
  const std::filesystem::path start = "/home/u/Music";
  struct Case {
    const FileDialogRequest& request;
    Args zenity, kdialog;
  };
  const Case cases[] = {
      {open,
       {"--file-selection", "--title=Load a sample", "--filename=/home/u/Music/",
        "--file-filter=Audio | *.[wW][aA][vV] *.[fF][lL][aA][cC] *.[mM][pP]3"},
       {"--title", "Load a sample", "--getopenfilename", "/home/u/Music", "*.wav *.flac *.mp3|Audio"}},
      {any,
       {"--file-selection", "--title=Load", "--filename=/home/u/Music/"},
       {"--title", "Load", "--getopenfilename", "/home/u/Music"}},
      {folder,
       {"--file-selection", "--title=Pick", "--directory", "--filename=/home/u/Music/"},
       {"--title", "Pick", "--getexistingdirectory", "/home/u/Music"}},
      {save,
       {"--file-selection", "--title=Save", "--save", "--confirm-overwrite",
        "--filename=/home/u/Music/take.mid", "--file-filter=mid | *.[mM][iI][dD]"},
       {"--title", "Save", "--getsavefilename", "/home/u/Music/take.mid", "*.mid|mid"}},
      // A suggested name goes as a whole path, so one that looks like an option stays a name.
      {bare,
       {"--file-selection", "--title=Save", "--save", "--confirm-overwrite",
        "--filename=/home/u/Music/-x.json", "--file-filter=file |"},
       {"--title", "Save", "--getsavefilename", "/home/u/Music/-x.json"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dialog_arguments(DialogProgram::Zenity, c.request, start), c.zenity) << c.request.title;
    EXPECT_EQ(dialog_arguments(DialogProgram::Kdialog, c.request, start), c.kdialog) << c.request.title;
  }
  EXPECT_EQ(dialog_outcome(0, "/tmp/x.wav\n"), std::optional<std::string>("/tmp/x.wav"));
  EXPECT_EQ(dialog_outcome(1, ""), std::nullopt);
  EXPECT_EQ(dialog_outcome(0, "\n"), std::nullopt);
  EXPECT_EQ(dialog_outcome(-1, "/tmp/x.wav\n"), std::optional<std::string>("/tmp/x.wav"));  // status lost
  EXPECT_EQ(dialog_outcome(-1, ""), std::nullopt);
  EXPECT_EQ(dialog_outcome(255, "/tmp/x.wav\n"), std::nullopt);
  // A newline inside a file's name is part of the path, not its end.
  EXPECT_EQ(dialog_outcome(0, "/tmp/a\nb.wav\n"), std::optional<std::string>("/tmp/a\nb.wav"));
  // A name that is not UTF-8 keeps its bytes, or it would name no file.
  EXPECT_EQ(dialog_outcome(0, "/tmp/caf\xE9.wav\n"), std::optional<std::string>("/tmp/caf\xE9.wav"));
}

// Neither zenity nor kdialog adds an extension to a name typed without one; the shell adds the first, and
// never over a file the dialog did not ask about.
TEST(FileDialogs, ASaveGetsTheFirstExtensionWhenTheNameHasNone) {
  TempDir dir;
  (void)dir.write("taken.mid", "MThd");
  const std::string d = dir.path().string();
  const FileDialogRequest save{"save", "Save MIDI", "", {"mid", "midi"}, std::string("take.mid")};
  const FileDialogRequest open{"load", "Load", "MIDI", {"mid"}, std::nullopt};
  struct Case {
    const FileDialogRequest& request;
    std::optional<std::string> chosen, path, refusal;
  };
  const Case cases[] = {
      {save, d + "/groove", d + "/groove.mid", std::nullopt},
      {save, d + "/groove.MID", d + "/groove.MID", std::nullopt},  // an extension typed stays
      {save, d + "/groove.txt", d + "/groove.txt", std::nullopt},  // also another one
      {save, d + "/taken.mid", d + "/taken.mid", std::nullopt},    // the dialog asked about this one
      {save, d + "/taken", std::nullopt, "taken.mid is already there: choose it in the dialog to replace it"},
      {save, std::nullopt, std::nullopt, std::nullopt},    // cancelled
      {open, d + "/groove", d + "/groove", std::nullopt},  // an open dialog's file is as it is
  };
  for (const Case& c : cases) {
    const SavePath got = dialog_save_path(c.request, c.chosen);
    EXPECT_EQ(got.path, c.path) << c.chosen.value_or("none");
    EXPECT_EQ(got.refusal, c.refusal) << c.chosen.value_or("none");
  }
}

TEST(FileDialogs, OutcomesAreFiledUnderTheRequestId) {
  EditorServices s;
  store_dialog_result(s, "load", std::nullopt);
  ASSERT_TRUE(s.replies.at("load").is_error());
  EXPECT_EQ(s.replies.at("load").error_text(), "cancelled");
  store_dialog_result(s, "load", std::string("/a.wav"));
  ASSERT_TRUE(s.replies.at("load").is_value());
  EXPECT_EQ(s.replies.at("load").json(), Json("/a.wav"));
  store_dropped_files(s, {}, 1.0);
  EXPECT_FALSE(s.dropped_files.has_value());
  store_dropped_files(s, {"/a", "/b", "/c"}, 2.5);
  ASSERT_TRUE(s.dropped_files.has_value());
  EXPECT_EQ(s.dropped_files->size(), 3u);
  EXPECT_EQ(s.drop_time, 2.5);
}

TEST(SpectrumState, WindowAndInitialBins) {
  const SpectrumState a = spectrum_state_new();
  ASSERT_EQ(a.window.size(), 8192u);
  EXPECT_EQ(a.window[0], 0.0f);
  EXPECT_FLOAT_EQ(a.window[4096], 1.0f);
  EXPECT_NEAR(a.window[8191], a.window[1], 1e-7f);
  EXPECT_NEAR(a.window[2048], 0.5f, 1e-6f);
  ASSERT_EQ(a.bins.size(), 4096u);
  for (float b : a.bins) ASSERT_EQ(b, -140.0f);
  EXPECT_TRUE(a.curve.empty());
  EXPECT_EQ(a.size, 8192u);
}

TEST(SpectrumState, SinePeaksAtItsBin) {
  SpectrumState a = spectrum_state_new();
  const int k = 512;  // exactly on a bin
  for (uint32_t i = 0; i < 8192; ++i) a.samples[i] = std::sin(2.0 * M_PI * k * i / 8192.0);
  spectrum_state_transform(a);
  // A full-scale sine through a Hann window: |X| = N/4, so 4/N scaling reads 0 dB at its bin.
  EXPECT_NEAR(a.bins[k], 0.0f, 0.05f);
  EXPECT_NEAR(a.bins[k + 1], 20.0f * std::log10(0.5f), 0.05f);
  EXPECT_LT(a.bins[k + 10], -100.0f);
  SpectrumState silent = spectrum_state_new();
  spectrum_state_transform(silent);
  EXPECT_EQ(silent.bins[100], -140.0f);
}

class FontSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() / ("vq-fonts-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "a");
    std::filesystem::create_directories(root / "b");
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  void touch(const std::filesystem::path& p, const std::string& bytes = "font") {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::filesystem::path root;
};

TEST_F(FontSearch, FirstExistingCandidateOfTheFirstFolderThatHasOne) {
  const std::vector<std::string> cands = {"one.ttf", "sub/two.otf", "three.ttf"};
  EXPECT_EQ(find_font_file({root / "a", root / "b"}, cands), std::nullopt);
  touch(root / "b" / "one.ttf");
  touch(root / "a" / "three.ttf");
  EXPECT_EQ(find_font_file({root / "a", root / "b"}, cands), root / "a" / "three.ttf");
  touch(root / "a" / "sub" / "two.otf");
  EXPECT_EQ(find_font_file({root / "a", root / "b"}, cands), root / "a" / "sub" / "two.otf");
  // A folder with a candidate's name does not count; a link counts by what it points to.
  std::filesystem::create_directories(root / "c" / "one.ttf");
  EXPECT_EQ(find_font_file({root / "c"}, cands), std::nullopt);
  std::filesystem::create_directories(root / "d");
  std::filesystem::create_symlink(root / "a" / "three.ttf", root / "d" / "three.ttf");
  std::filesystem::create_symlink(root / "missing.ttf", root / "d" / "one.ttf");
  EXPECT_EQ(find_font_file({root / "d"}, cands), root / "d" / "three.ttf");
}

TEST_F(FontSearch, EachFamilyIsReadFromItsFirstCandidate) {
  touch(root / "a" / "ui2.ttf", "UI");
  touch(root / "a" / "mono3.ttf", "MONO");
  const FontCandidates c{{"ui1.ttf", "ui2.ttf"}, {"mono1.ttf", "mono2.ttf", "mono3.ttf"}, {"sym.ttf"}};
  const EditorFontFiles f = load_editor_font_files({root / "a"}, c);
  EXPECT_EQ(std::string(f.ui.begin(), f.ui.end()), "UI");
  EXPECT_EQ(std::string(f.num.begin(), f.num.end()), "MONO");
  EXPECT_TRUE(f.sym.empty());
  EXPECT_EQ(f.num_path, root / "a" / "mono3.ttf");
  // VELQUOR_FONTS_DIR replaces the system folders.
  setenv("VELQUOR_FONTS_DIR", (root / "b").c_str(), 1);
  EXPECT_EQ(font_folders(), std::vector<std::filesystem::path>{root / "b"});
  unsetenv("VELQUOR_FONTS_DIR");
  setenv("XDG_DATA_DIRS", "/opt/x:relative:/usr/share", 1);
  const auto folders = font_folders();
  ASSERT_GE(folders.size(), 2u);
  EXPECT_EQ(folders[0], std::filesystem::path("/opt/x/fonts"));
  EXPECT_EQ(folders[1], std::filesystem::path("/usr/share/fonts"));
  unsetenv("XDG_DATA_DIRS");
}

TEST(EditorFonts, TextStylesMeasureTheirSizesAtEveryScale) {
  const EditorFontFiles files = load_editor_font_files(font_folders(), linux_font_candidates());
  if (files.ui.empty() || files.num.empty())
    GTEST_SKIP() << "fonts-inter / fonts-dejavu-core are not installed";
  EXPECT_NE(files.ui_path.string().find("Inter"), std::string::npos);
  EXPECT_NE(files.num_path.string().find("DejaVuSansMono"), std::string::npos);
  ImGuiContext* ctx = ImGui::CreateContext();
  for (float scale : {1.0f, 2.0f}) {
    const EditorFonts f = install_editor_fonts(files, scale);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ASSERT_NE(px, nullptr);
    const float g = ImGui::GetIO().FontGlobalScale;
    EXPECT_FLOAT_EQ(f.heading->FontSize * g, 15.0f) << scale;
    EXPECT_FLOAT_EQ(f.body->FontSize * g, 12.0f) << scale;
    EXPECT_FLOAT_EQ(f.mono->FontSize * g, 11.0f) << scale;
    EXPECT_FLOAT_EQ(f.button->FontSize * g, 11.5f) << scale;
    EXPECT_EQ(f.body->FontSize, 12.0f * scale);  // rasterised at the pixel size
    EXPECT_EQ(ImGui::GetIO().FontDefault, f.body);
    // The word marks' face at weight 600, baked at its own size when the face is installed.
    if (!files.semibold.empty()) {
      EXPECT_NE(files.semibold_path.string().find("Inter-SemiBold"), std::string::npos);
      ASSERT_NE(f.mark, nullptr);
      EXPECT_FLOAT_EQ(f.mark->FontSize * g, 13.0f) << scale;
      EXPECT_NE(f.mark->FindGlyphNoFallback('M'), nullptr);
      EXPECT_NE(f.mark, f.body);
    }
    // Names a user gives or a disk holds, in the faces that draw them: Romanian ș, Greek λ, Russian ж,
    // Ukrainian ї, Vietnamese ệ.
    for (const ImFont* face : {f.body, f.small, f.button, f.heading, f.label, f.footer, f.mono, f.mono_small})
      for (const ImWchar c : {0x0219, 0x03BB, 0x0436, 0x0457, 0x1EC7}) {
        EXPECT_NE(face->FindGlyphNoFallback(c), nullptr) << std::hex << c << " at " << face->FontSize;
      }
    // An accent typed apart from its letter ("e" and U+0301, as macOS writes "é") sits on the letter, and a
    // zero-width character takes no room: both drew as the stand-in, a box in the name.
    for (const ImFont* face : {f.body, f.small, f.button, f.heading, f.label, f.footer}) {
      for (const ImWchar c : {0x0301, 0x0308}) {
        const ImFontGlyph* g = face->FindGlyphNoFallback(c);
        ASSERT_NE(g, nullptr) << std::hex << c << " at " << face->FontSize;
        EXPECT_LT(g->X0, 0.0f) << std::hex << c << ": drawn back over the letter";
      }
      for (const ImWchar c : {0x0301, 0x0308, 0x200B, 0x200D, 0xFEFF}) {
        const ImFontGlyph* g = face->FindGlyphNoFallback(c);
        ASSERT_NE(g, nullptr) << std::hex << c << " at " << face->FontSize;
        // Only the letter spacing of a spaced face.
        EXPECT_EQ(g->AdvanceX, face->ConfigData->GlyphExtraSpacing.x)
            << std::hex << c << " at " << face->FontSize;
      }
    }
    // Glyphs the panels draw: the ellipsis and ◀ (from the symbol fallback when the ui font lacks it).
    EXPECT_NE(f.body->FindGlyphNoFallback(0x2026), nullptr);
    EXPECT_NE(f.body->FindGlyphNoFallback(0x25C0), nullptr);
    // A control character in a name is drawn as U+FFFD, and a letter the atlas lacks falls back to it
    // rather than to "?", which reads as part of the name.
    for (const ImFont* face : {f.body, f.small, f.label, f.footer, f.mono, f.medium_title}) {
      if (!face) continue;  // the medium face is not installed
      EXPECT_NE(face->FindGlyphNoFallback(0xFFFD), nullptr) << face->FontSize;
      EXPECT_EQ(face->FallbackChar, 0xFFFD) << face->FontSize;
    }
    // Monospace: every digit advances alike.
    EXPECT_EQ(f.mono->FindGlyph('1')->AdvanceX, f.mono->FindGlyph('8')->AdvanceX);
    // Small monospace labels ("-12") come from their own bake, whose minus stays a whole pixel tall.
    ASSERT_NE(f.mono_small, nullptr);
    EXPECT_FLOAT_EQ(f.mono_small->FontSize * g, 8.5f) << scale;
    EXPECT_EQ(mono_font(f, 8.5f), f.mono_small);
    EXPECT_EQ(mono_font(f, 11.0f), f.mono);
    const ImFontGlyph* minus = f.mono_small->FindGlyph('-');
    ASSERT_NE(minus, nullptr);
    EXPECT_GE(minus->Y1 - minus->Y0, scale) << scale;
    // Large readouts (15 to 19 points) come from the 17-point bake, and with the em dash they show.
    ASSERT_NE(f.mono_large, nullptr);
    EXPECT_FLOAT_EQ(f.mono_large->FontSize * g, 17.0f) << scale;
    EXPECT_EQ(mono_font(f, 14.9f), f.mono);
    EXPECT_EQ(mono_font(f, 15.0f), f.mono_large);
    EXPECT_EQ(mono_font(f, 19.0f), f.mono_large);
    EXPECT_NE(f.mono_large->FindGlyphNoFallback(0x2014), nullptr);
  }
  ImGui::DestroyContext(ctx);
}

// A font file that cannot be used (cut short, or not a font) is left out as a missing one is, and the
// editor's first frame goes on: it failed the whole atlas, and ImGui aborted the host.
TEST(EditorFonts, ADamagedFontFileIsLeftOut) {
  const EditorFontFiles files = load_editor_font_files(font_folders(), linux_font_candidates());
  if (files.ui.empty() || files.num.empty())
    GTEST_SKIP() << "fonts-inter / fonts-dejavu-core are not installed";
  const auto cut = [](std::vector<unsigned char> v, double share) {
    v.resize(std::min<size_t>(v.size(), share > 0.0 ? static_cast<size_t>(share * v.size()) : 20000));
    return v;
  };
  std::vector<unsigned char> noise(40000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  using Field = std::vector<unsigned char> EditorFontFiles::*;
  for (const Field field : {&EditorFontFiles::ui, &EditorFontFiles::num, &EditorFontFiles::sym,
                            &EditorFontFiles::semibold, &EditorFontFiles::medium, &EditorFontFiles::serif}) {
    // Cut to its first 20,000 bytes, to nine tenths of itself (a variable face so cut opens and bakes
    // no glyph), or not a font at all.
    for (const double share : {0.0, 0.9, -1.0}) {
      EditorFontFiles damaged = files;
      const std::vector<unsigned char>& own = (files.*field).empty() ? files.ui : files.*field;
      damaged.*field = share >= 0.0 ? cut(own, share) : noise;
      ImGuiContext* ctx = ImGui::CreateContext();
      const EditorFonts f = install_editor_fonts(damaged, 1.0f);
      EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt()) << share;
      ASSERT_NE(f.body, nullptr);
      EXPECT_NE(f.body->FindGlyphNoFallback('A'), nullptr);
      ImGui::DestroyContext(ctx);
    }
  }
}

}  // namespace
}  // namespace vq::test
