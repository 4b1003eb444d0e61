// The Moravel favourites file: any bytes read as a list of names, none empty or holding a line break, and
// the list as the toggle writes it reads back the same.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz/fuzz_check.h"
#include "panels/moravel/moravel_panel.h"

namespace fs = std::filesystem;

namespace {
fs::path g_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string base = vq::fuzz::private_dir("favourites").string();
  g_dir = base;
  std::atexit([] { fs::remove_all(g_dir); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path path = g_dir / "moravel-favourites.txt";
  vq::fuzz::write_file(path, vq::fuzz::as_text(data, size));
  const std::vector<std::string> list = vq::moravel_favourites_read(path);
  std::string joined;
  for (const std::string& name : list) {
    FUZZ_CHECK(!name.empty());
    FUZZ_CHECK(name.find('\n') == std::string::npos);
    joined += (joined.empty() ? "" : "\n") + name;
  }
  vq::fuzz::write_file(path, joined);
  FUZZ_CHECK(vq::moravel_favourites_read(path) == list);
  return 0;
}
