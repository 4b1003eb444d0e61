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

}  // namespace
}  // namespace vq::test
