// The shared kit stays the one place of its formulas and types: a conversion between decibels and gain
// written inline again would round differently from the named variant each device was fixed with, lane
// types declared again beside the kit's drift from its helpers unnoticed, and a kernel written in one
// instruction set's intrinsics is a second place to change for the next one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace vq {
namespace {

// Every line of the sources of the layers that matches `pattern`, outside `kit` (a kit file, or the kit's
// folder ending in a slash).
std::vector<std::string> lines_matching(const std::regex& pattern, const char* kit) {
  const std::filesystem::path root(VELQUOR_SOURCE_DIR);
  size_t files = 0;
  std::vector<std::string> found;
  for (const char* layer : {"engine", "panels", "clap-plugins"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / layer)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      if (entry.path().string().starts_with((root / kit).string())) continue;
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      for (int n = 1; std::getline(in, line); ++n)
        if (std::regex_search(line, pattern))
          found.push_back(entry.path().string() + ":" + std::to_string(n) + ": " + line);
    }
  }
  EXPECT_GT(files, 100u);  // the walk found the sources at all
  return found;
}

TEST(SharedKitUse, NoSourceWritesDecibelsToGainInline) {
  // pow(10, x / 20) in any spelling of its constants.
  const std::regex inline_gain(R"(pow\(\s*10(\.0*)?f?\s*,[^;]*/\s*20(\.0*)?f?\s*\))");
  EXPECT_EQ(lines_matching(inline_gain, "engine/dsp/common/levels.h"), std::vector<std::string>{});
}

TEST(SharedKitUse, NoSourceWritesGainToDecibelsInline) {
  // 20 log10(x) in any spelling of its constant, either way round.
  const std::regex inline_db(
      R"((\b20(\.0*)?f?\s*\*\s*(std::)?log10f?\s*\()|(log10f?\s*\([^;]*\)\s*\*\s*20(\.0*)?f?\b))");
  EXPECT_EQ(lines_matching(inline_db, "engine/dsp/common/levels.h"), std::vector<std::string>{});
}

TEST(SharedKitUse, NoSourceDeclaresItsOwnVectorLanes) {
  const std::regex lane_type(R"(vector_size\s*\()");
  EXPECT_EQ(lines_matching(lane_type, "engine/dsp/common/lanes.h"), std::vector<std::string>{});
}

TEST(SharedKitUse, NoSourceOutsideTheKitUsesRawIntrinsics) {
  // The x86 intrinsics, their vector types and their headers.
  const std::regex intrinsic(R"(\b_mm(256|512)?_\w+\s*\(|\b__m(128|256|512)[di]?\b|<\w*intrin\.h>)");
  EXPECT_EQ(lines_matching(intrinsic, "engine/dsp/common/"), std::vector<std::string>{});
}

}  // namespace
}  // namespace vq
