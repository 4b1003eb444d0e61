// The per-user folders, driven through the environment.
#include "platform/folders.h"

#include <gtest/gtest.h>

#include "tests/support/temp_env.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

TEST(Folders, HomeComesFromHomeThenThePasswordDatabase) {
  {
    // The block ends this override before the loop below installs its own.
    ScopedEnv home("HOME", "/tmp/some home");
    EXPECT_EQ(home_dir(), fs::path("/tmp/some home"));
  }
  // An unset HOME and an empty one must behave alike.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    ScopedEnv home("HOME", value);
    // The answer depends on the account running the test, so the expectation comes from the same
    // lookup; without a usable entry there is no home directory.
    const passwd* pw = getpwuid(getuid());
    if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] == '\0') {
      EXPECT_EQ(home_dir(), std::nullopt);
    } else {
      EXPECT_EQ(home_dir(), fs::path(pw->pw_dir));
    }
  }
}

TEST(Folders, RoamingDataIsXdgConfigHomeWhenAbsolute) {
  ScopedEnv home("HOME", "/home/tester");
  struct Case {
    std::optional<std::string> xdg;
    fs::path expected;
  };
  // A relative value is ignored like an unset one, not resolved against the working directory.
  const Case cases[] = {{std::nullopt, "/home/tester/.config"},
                        {"", "/home/tester/.config"},
                        {"relative/config", "/home/tester/.config"},
                        {"/etc/xdg-test", "/etc/xdg-test"}};
  for (const Case& tc : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", tc.xdg);
    EXPECT_EQ(roaming_data_dir(), tc.expected) << tc.xdg.value_or("(unset)");
  }
}

TEST(Folders, MusicFromUserDirsFile) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path().string());
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(music_dir(), dir.path() / "Music") << "no user-dirs file";

  struct Case {
    std::string text;
    fs::path expected;
  };
  // Covers CRLF endings, indentation, escaped quotes and a missing final newline. Commented,
  // relative or similarly named entries fall back to Music, as does "$HOMEx", which is not $HOME.
  // The last of two assignments wins.
  const Case cases[] = {
      {"# comment\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n", dir.path() / "Tunes"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\r\nXDG_MUSIC_DIR=\"/srv/music\"\r\n", "/srv/music"},
      {"  XDG_MUSIC_DIR=\"$HOME/My \\\"Music\\\"\"", dir.path() / "My \"Music\""},
      {"#XDG_MUSIC_DIR=\"/commented\"\n", dir.path() / "Music"},
      {"XDG_MUSIC_DIRX=\"/other\"\nXDG_MUSIC_DIR=relative\n", dir.path() / "Music"},
      {"XDG_MUSIC_DIR=\"$HOMEx/y\"\n", dir.path() / "Music"},
      {"XDG_MUSIC_DIR=\"/first\"\nXDG_MUSIC_DIR=\"$HOME/second\"\n", dir.path() / "second"},
      {"XDG_MUSIC_DIR=\"$HOME/\"\n", dir.path()},
  };
  for (const Case& tc : cases) {
    // The same path is rewritten for each case, so music_dir must read it afresh; a remembered
    // answer would fail the second case.
    dir.write(".config/user-dirs.dirs", tc.text);
    EXPECT_EQ(music_dir(), tc.expected) << tc.text;
  }
}

TEST(Folders, MusicUserDirsFileFollowsXdgConfigHome) {
  TempDir dir;
  ScopedEnv home("HOME", (dir.path() / "home").string());
  ScopedEnv xdg("XDG_CONFIG_HOME", (dir.path() / "cfg").string());
  dir.write("cfg/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Audio\"\n");
  // A decoy: XDG_CONFIG_HOME decides which file is read, while $HOME inside it still expands to
  // HOME, giving home/Audio.
  dir.write("home/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Wrong\"\n");
  EXPECT_EQ(music_dir(), dir.path() / "home" / "Audio");
}

}  // namespace
}  // namespace vq
