// The Moravel favourites file as another program may have left it: what reads, the toggle writes back
// to a file that reads the same.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "panels/moravel/moravel_panel.h"
#include "tests/support/temp_env.h"

namespace vq::test {
namespace {

TEST(MoravelFavouritesFile, CarriageReturnsBeforeALineEndAreNoPartOfTheName) {
  TempDir dir;
  const auto file = dir.path() / "moravel-favourites.txt";
  std::ofstream(file, std::ios::binary) << "Iron Low\r\r\nGlass Bells\r\n\rOdd\rName\n\r";
  const std::vector<std::string> names{"Iron Low", "Glass Bells", "\rOdd\rName"};
  EXPECT_EQ(moravel_favourites_read(file), names);
  MoravelPanelState state;
  state.favourites_file = file;
  ASSERT_TRUE(moravel_favourites_toggle(state, "Warm Pad"));
  ASSERT_TRUE(moravel_favourites_toggle(state, "Warm Pad"));
  EXPECT_EQ(moravel_favourites_read(file), names) << "the list as written reads back the same";
}

// Editor N read the file earlier; editor M changed it since. A click on N's star does what that star
// shows, to the file as it is now, and N then shows the file.
TEST(MoravelFavouritesFile, AStarClickDoesWhatTheStarShowsToTheFileAsItIsNow) {
  struct Case {
    const char* what;
    const char* when_n_read;
    const char* m_toggles;  // starting from the file as N read it
    const char* after_n_clicks;
  };
  const Case cases[] = {
      {"M starred it, N's star is empty", "Lead", "Bass", "Lead\nBass"},
      {"M removed it, N's star is lit", "Bass\nLead", "Bass", "Lead"},
      {"M starred another, N's empty star adds", "", "Keys", "Keys\nBass"},
      {"a name held twice loses its first copy", "Bass\nLead\nBass", "", "Lead\nBass"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto file = dir.path() / "moravel-favourites.txt";
    std::ofstream(file, std::ios::binary) << c.when_n_read;
    MoravelPanelState m, n;
    m.favourites_file = n.favourites_file = file;
    n.favourites = moravel_favourites_read(file);
    n.favourites_loaded = true;
    if (*c.m_toggles) {
      ASSERT_TRUE(moravel_favourites_toggle(m, c.m_toggles)) << c.what;
    }
    ASSERT_TRUE(moravel_favourites_toggle(n, "Bass")) << c.what;
    EXPECT_EQ(read_file(file), c.after_n_clicks) << c.what;
    EXPECT_EQ(n.favourites, moravel_favourites_read(file)) << c.what << ": N shows the file";
  }
}

}  // namespace
}  // namespace vq::test
