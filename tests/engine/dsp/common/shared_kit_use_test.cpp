// The shared kit stays the one place of its formulas: a decibel-to-gain conversion written inline again
// would round differently from the named variant each device was fixed with, and drift unnoticed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace vq {
namespace {

TEST(SharedKitUse, NoSourceWritesDecibelsToGainInline) {
  const std::filesystem::path root(VELQUOR_SOURCE_DIR);
  const std::filesystem::path kit = root / "engine/dsp/common/levels.h";
  // pow(10, x / 20) in any spelling of its constants.
  const std::regex inline_gain(R"(pow\(\s*10(\.0*)?f?\s*,[^;]*/\s*20(\.0*)?f?\s*\))");
  size_t files = 0;
  std::vector<std::string> offending;
  for (const char* layer : {"engine", "panels", "clap-plugins"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / layer)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp") || entry.path() == kit) continue;
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      for (int n = 1; std::getline(in, line); ++n)
        if (std::regex_search(line, inline_gain))
          offending.push_back(entry.path().string() + ":" + std::to_string(n) + ": " + line);
    }
  }
  EXPECT_GT(files, 100u);  // the walk found the sources at all
  EXPECT_EQ(offending, std::vector<std::string>{});
}

}  // namespace
}  // namespace vq
