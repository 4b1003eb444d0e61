// The folder swap: the new folder in, the old one gone only after, and put back when the new one
// cannot move in; hidden sibling names that a scan can read back.
#include "engine/util/folder_swap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "tests/support/temp_env.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FolderSwap, PutsTheNewFolderInPlaceOfTheOld) {
  test::TempDir dir;
  dir.write("old/a.txt", "old");
  dir.write("new/a.txt", "new");
  dir.write(".aside/stale.txt", "left by a crash");
  EXPECT_FALSE(folder_swap(dir.path() / "new", dir.path() / "old", dir.path() / ".aside").has_value());
  EXPECT_EQ(read(dir.path() / "old/a.txt"), "new");
  EXPECT_FALSE(fs::exists(dir.path() / "new"));
  EXPECT_FALSE(fs::exists(dir.path() / ".aside")) << "the old folder and the stale leftover are gone";

  // No old folder: the new one simply moves in.
  dir.write("fresh/b.txt", "b");
  EXPECT_FALSE(folder_swap(dir.path() / "fresh", dir.path() / "empty", dir.path() / ".aside").has_value());
  EXPECT_EQ(read(dir.path() / "empty/b.txt"), "b");
}

TEST(FolderSwap, AFailedSwapKeepsTheOldFolder) {
  test::TempDir dir;
  dir.write("old/a.txt", "old");
  // The new folder is missing: the old one goes back where it was.
  const auto in = folder_swap(dir.path() / "missing", dir.path() / "old", dir.path() / ".aside");
  ASSERT_TRUE(in.has_value());
  EXPECT_TRUE(in->moving_in);
  EXPECT_TRUE(in->error);
  EXPECT_EQ(read(dir.path() / "old/a.txt"), "old");
  EXPECT_FALSE(fs::exists(dir.path() / ".aside"));

  // The old folder cannot be set aside: nothing moves.
  dir.write("new/a.txt", "new");
  const auto aside = folder_swap(dir.path() / "new", dir.path() / "old", dir.path() / "no/such/place");
  ASSERT_TRUE(aside.has_value());
  EXPECT_FALSE(aside->moving_in);
  EXPECT_EQ(read(dir.path() / "old/a.txt"), "old");
  EXPECT_EQ(read(dir.path() / "new/a.txt"), "new");
}

TEST(HiddenSibling, NamesAreFreshAndCarryTheWritersProcess) {
  test::TempDir dir;
  const std::string pid = std::to_string(::getpid());
  std::set<fs::path> seen;
  for (int i = 0; i < 3; ++i) {
    const fs::path p = hidden_sibling(dir.path(), ".saving-kit-");
    EXPECT_EQ(p.parent_path(), dir.path());
    const std::string name = p.filename().string();
    ASSERT_EQ(name.rfind(".saving-kit-" + pid + "-", 0), 0u) << name;
    EXPECT_NE(name.find_first_not_of("0123456789", (".saving-kit-" + pid + "-").size()), name.size() - 1);
    EXPECT_FALSE(fs::exists(p));
    EXPECT_TRUE(seen.insert(p).second) << "each call gives a new name";
    fs::create_directories(p);
  }
}

}  // namespace
}  // namespace vq
