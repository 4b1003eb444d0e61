// The build places the stem splitter's model in the plug-in libraries' own folder, where the library
// looks for it before the models folder or a download.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string bytes_of(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(ThesselModelBesideLibrary, BuiltFolderHoldsTheShippedModel) {
  const std::filesystem::path clap = std::filesystem::path(VELQUOR_CLAP_DIR);
  ASSERT_TRUE(std::filesystem::is_regular_file(clap / "velquor.clap"));
  ASSERT_TRUE(std::filesystem::is_regular_file(clap / "thessel-1.bin"));
  const std::string shipped =
      bytes_of(std::filesystem::path(VELQUOR_SOURCE_DIR) / "models" / "thessel-1.bin");
  ASSERT_GT(shipped.size(), 12u);
  EXPECT_EQ(bytes_of(clap / "thessel-1.bin"), shipped);
}

}  // namespace
