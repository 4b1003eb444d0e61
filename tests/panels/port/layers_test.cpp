// The panels' layer rule: nothing under panels/ includes the shell, so panels build and test against the
// editor port alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vq {
namespace {

TEST(PanelLayer, NoPanelSourceIncludesTheShell) {
  const std::filesystem::path root = std::filesystem::path(VELQUOR_SOURCE_DIR) / "panels";
  ASSERT_TRUE(std::filesystem::is_directory(root));
  size_t files = 0;
  std::vector<std::string> offending;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
      if (line.find("#include \"clap-plugins/") != std::string::npos)
        offending.push_back(entry.path().string() + ":" + std::to_string(n) + ": " + line);
  }
  EXPECT_GT(files, 20u);  // the walk found the panels at all
  EXPECT_EQ(offending, std::vector<std::string>{});
}

}  // namespace
}  // namespace vq
