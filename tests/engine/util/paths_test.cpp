// The path and name helpers, one table of cases each.
#include "engine/util/paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "engine/nolla/detect.h"
#include "engine/thessel/split_run.h"
#include "engine/wexl/recording_range.h"
#include "tests/engine/services/test_env.h"

namespace vq {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

struct TextCase {
  std::string in;
  std::string out;
};

TEST(ExpandHomeTest, ReplacesOnlyTheTildeSlashPrefix) {
  ScopedEnv home("HOME", "/home/me");
  const TextCase cases[] = {
      {"~/Music/Kits", "/home/me/Music/Kits"},
      {"~/", "/home/me/"},
      {"~", "~"},
      {"~\\Kits", "~\\Kits"},
      {"~me/Kits", "~me/Kits"},
      {"Kits/x", "Kits/x"},
      {"/abs/~/x", "/abs/~/x"},
      {"", ""},
      {"~//etc/hosts", "/etc/hosts"},  // an absolute rest replaces the folder, as a path join does
  };
  for (const TextCase& c : cases) EXPECT_EQ(expand_home(c.in), c.out) << c.in;
}

TEST(ExpandHomeTest, HomeWithTrailingSlashOrNotUtf8) {
  {
    ScopedEnv home("HOME", "/home/me/");
    EXPECT_EQ(expand_home("~/Kits"), "/home/me/Kits");
  }
  ScopedEnv home("HOME", "/home/\xff");
  EXPECT_EQ(expand_home("~/Kits"), "~/Kits");
}

TEST(FolderSlugTest, LowerCaseAsciiWithSingleInnerHyphens) {
  const TextCase cases[] = {
      {"--Lo-Fi  Drums--", "lo-fi-drums"},
      {"Café Kit", "caf-kit"},
      {"!!!", ""},
      {"A_B", "a-b"},
      {"  My Kit! (2) ", "my-kit-2"},
      {"日本語", ""},
      {"Über Kit", "ber-kit"},
      {"\u212Aick 909", "kick-909"},  // KELVIN SIGN lower-cases to an ASCII k
      {"\tTrap\u3000", "trap"},
      {"", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(folder_slug(c.in), c.out) << c.in;
}

TEST(FoldNameTest, KeepsLowerCasedAsciiLettersAndDigits) {
  const TextCase cases[] = {
      {"R&B", "rb"},
      {"Ünder 2", "nder2"},
      {"", ""},
      {"Deep House", "deephouse"},
      {"deep-house", "deephouse"},
      {"DEEP_HOUSE", "deephouse"},
      {"Lo-Fi 808s!", "lofi808s"},
      {"\u212A", "k"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(fold_name(c.in), c.out) << c.in;
}

TEST(SafeFileNameTest, KeepsLettersNumbersAndSevenMarks) {
  const TextCase cases[] = {
      {"  My Pad: take 2/3 ", "My Pad_ take 2_3"},
      {"Drum & Bass+", "Drum & Bass+"},
      {"Émile's Lead", "Émile's Lead"},
      {"", "preset"},
      {"   \t ", "preset"},
      {"a\tb", "a_b"},
      {"a\\b", "a_b"},
      {"a?b*c|d<e>f\"g", "a_b_c_d_e_f_g"},
      {std::string("x\0y", 3), "x_y"},
      {"日本語 ²", "日本語 ²"},    // other scripts and numeric signs are letters and numbers
      {"\u00A0Pad\u3000", "Pad"},  // Unicode white space trimmed
      {"a\u00A0b", "a_b"},         // and replaced inside
      {"\xff", "_"},               // bytes that are not UTF-8
      {"v1.2-final_", "v1.2-final_"},
      {"CON", "CON"},
      {".", "_"},
      {"..", "__"},  // never a name for the folder itself or its parent
      {"...", "..."},
      {"🎹 Keys", "_ Keys"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(safe_file_name(c.in), c.out) << c.in;
}

TEST(InnerRelativePathTest, PlainComponentsOrNone) {
  EXPECT_EQ(inner_relative_path("a/./b\\c.wav"), std::optional<std::filesystem::path>("a/b/c.wav"));
  for (const char* bad : {"", ".", "/etc/passwd", "../x", "a/../../x", "C:/x", "\\x"}) {
    EXPECT_EQ(inner_relative_path(bad), std::nullopt) << bad;
  }
}

// A huge file (sparse here) is refused before anything is read or reserved for it.
TEST(ReadWholeFileTest, AFileOverTheLimitGivesNone) {
  TempDir dir;
  const std::filesystem::path big = dir.path() / "huge.json";
  { std::ofstream(big) << "{}"; }
  EXPECT_EQ(read_whole_file(big), std::optional<std::string>("{}"));
  std::filesystem::resize_file(big, 40ull << 30);
  EXPECT_EQ(read_whole_file(big), std::nullopt);
}

TEST(WriteFileBytesTest, ReplacesTheWholeContent) {
  TempDir dir;
  const auto path = dir.path() / "kit.json";
  ASSERT_FALSE(write_file_bytes(path, std::string_view("a much longer first content")));
  ASSERT_FALSE(write_file_bytes(path, std::string_view("short\0x", 7)));
  EXPECT_EQ(testing::read_file(path), std::string("short\0x", 7));
  const std::vector<std::uint8_t> bytes = {0, 255, 10, 13};
  ASSERT_FALSE(write_file_bytes(path, bytes));
  EXPECT_EQ(testing::read_file(path), std::string("\0\xff\n\r", 4));
}

TEST(WriteFileBytesTest, ErrorsAreTheSystemsAndCreateNothing) {
  TempDir dir;
  const auto missing = dir.path() / "no-such-folder" / "kit.json";
  EXPECT_EQ(write_file_bytes(missing, std::string_view("x")), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
  EXPECT_EQ(write_file_bytes(dir.path(), std::string_view("x")), std::errc::is_a_directory);
  // A device (or a pipe) is never written: it would swallow the bytes or block.
  EXPECT_EQ(write_file_bytes("/dev/full", std::string_view("x")), std::errc::not_supported);
}

// The folders whose files a state names fall back when the Music folder's path is not text: under it
// the state named every file with U+FFFD, files that were never found again.
TEST(MusicDirAsTextTest, FoldersWhoseFilesAStateNamesLeaveAMusicFolderOfOtherBytes) {
  TempDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv nolla("VELQUOR_NOLLA_DIR", std::nullopt);
  ScopedEnv thessel("VELQUOR_THESSEL_DIR", std::nullopt);
  ScopedEnv wexls("VELQUOR_WEXLS_DIR", std::nullopt);
  const std::filesystem::path temp = std::filesystem::temp_directory_path() / "Velquor";
  for (const std::string& home : {std::string("home"), std::string("h\xe9me")}) {
    SCOPED_TRACE(home);
    const bool text = home == "home";
    const std::filesystem::path music = dir.path() / home / "Music";
    ScopedEnv h("HOME", (dir.path() / home).string());
    EXPECT_EQ(music_dir_as_text(), text ? std::optional(music) : std::nullopt);
    EXPECT_EQ(nolla_dir(), text ? music / "Velquor" / "Nolla" : std::filesystem::current_path());
    EXPECT_EQ(thessel_stems_dir(), text ? music / "Velquor" / "Thessel" : temp / "Thessel");
    EXPECT_EQ(wexls_dir(), text ? music / "Velquor" / "Wexls" : temp / "Wexls");
  }
}

}  // namespace
}  // namespace vq
