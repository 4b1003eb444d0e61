// The tree's reading rule: a product source over 600 lines opens with an index of its sections, and the
// index names the file's `// [SECTION]` markers, in order, and no others.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vq {
namespace {

constexpr size_t kLongFile = 600;  // lines

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t.");
  return std::string(s.substr(first, last - first + 1));
}

struct SectionIndex {
  std::vector<std::string> listed;   // the names the opening comment lists
  std::vector<std::string> markers;  // the names of the markers below it
};

// Reads the index of the comment block a file opens with, in either of the tree's two forms: `[SECTION]
// name (what it holds)` entries, several to a line or one a line, or `Index of sections: a, b, c.`; and
// the `// [SECTION] name` markers of the code below it.
SectionIndex read_index(const std::vector<std::string>& lines) {
  SectionIndex out;
  size_t i = 0;
  std::string opening;
  for (; i < lines.size() && lines[i].starts_with("//"); ++i) opening += lines[i].substr(2) + "\n";
  constexpr std::string_view kTag = "[SECTION]";
  constexpr std::string_view kList = "Index of sections:";
  if (const auto at = opening.find(kList);
      at != std::string::npos && opening.find(kTag) == std::string::npos) {
    std::string list = opening.substr(at + kList.size());
    std::replace(list.begin(), list.end(), '\n', ' ');
    std::stringstream items(
        list.substr(0, list.find('.') == std::string::npos ? list.size() : list.find('.')));
    for (std::string item; std::getline(items, item, ',');) out.listed.push_back(trimmed(item));
  } else {
    for (size_t at = opening.find(kTag); at != std::string::npos; at = opening.find(kTag, at + 1)) {
      const size_t from = at + kTag.size();
      const size_t end = std::min({opening.find(kTag, from), opening.find('(', from),
                                   opening.find('\n', from), opening.find("  ", from + 1)});
      out.listed.push_back(trimmed(std::string_view(opening).substr(from, end - from)));
    }
  }
  for (; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const auto at = line.find("// [SECTION] ");
    if (at != std::string_view::npos && line.find_first_not_of(' ') == at)
      out.markers.push_back(trimmed(line.substr(at + 13)));
  }
  return out;
}

std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SourceIndex, ReadsBothFormsAndTheMarkers) {
  const struct {
    std::vector<std::string> lines;
    std::vector<std::string> listed;
  } cases[] = {
      {{"// What it is.", "// Index of sections:", "// [SECTION] Set-up      (rate, reset)",
        "// [SECTION] The block   (the loop)", "#include <x>", "// [SECTION] Set-up",
        "  // [SECTION] The block"},
       {"Set-up", "The block"}},
      {{"// What it is.", "//", "// [SECTION] shapes and tables   [SECTION] amp stages",
        "// [SECTION] runtime", "#include <x>", "// [SECTION] shapes and tables", "// [SECTION] amp stages",
        "// [SECTION] runtime"},
       {"shapes and tables", "amp stages", "runtime"}},
      {{"// What it is.", "// Index of sections: shared, pad editor, page,", "// grid.", "#pragma once",
        "// [SECTION] shared", "// [SECTION] pad editor", "// [SECTION] page", "// [SECTION] grid"},
       {"shared", "pad editor", "page", "grid"}},
  };
  for (const auto& c : cases) {
    const SectionIndex index = read_index(c.lines);
    EXPECT_EQ(index.listed, c.listed);
    EXPECT_EQ(index.markers, c.listed);
  }
  // A marker written after a statement is not a section, and a file without an opening index lists none.
  const SectionIndex none = read_index({"#include <x>", "int a;  // [SECTION] not one", "// [SECTION] one"});
  EXPECT_TRUE(none.listed.empty());
  EXPECT_EQ(none.markers, std::vector<std::string>{"one"});
}

TEST(SourceIndex, EveryLongProductFileOpensWithAnIndexOfItsSections) {
  const std::filesystem::path root(VELQUOR_SOURCE_DIR);
  size_t long_files = 0;
  std::vector<std::string> faults;
  for (const char* layer : {"platform", "engine", "panels", "clap-api", "clap-plugins", "tools"}) {
    ASSERT_TRUE(std::filesystem::is_directory(root / layer)) << layer;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / layer)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      const std::vector<std::string> lines = lines_of(entry.path());
      if (lines.size() <= kLongFile) continue;
      ++long_files;
      const SectionIndex index = read_index(lines);
      const std::string name = std::filesystem::relative(entry.path(), root).string();
      if (index.listed.size() < 2)
        faults.push_back(name + ": no index of sections");
      else if (index.listed != index.markers)
        faults.push_back(name + ": the index does not name the markers below it");
    }
  }
  EXPECT_GT(long_files, 10u);  // the walk found the long files at all
  EXPECT_EQ(faults, std::vector<std::string>{});
}

}  // namespace
}  // namespace vq
