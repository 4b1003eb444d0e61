// The SFZ preprocessor, tokenizer, header walk and region mapping over one file and an include beside
// it; nothing may crash and the preprocessor's output stays within its caps.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/halvin/sfz/sfz_map.h"
#include "engine/halvin/sfz/sfz_parse.h"
#include "fuzz/fuzz_check.h"

namespace fs = std::filesystem;

namespace {
fs::path g_dir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string base = vq::fuzz::private_dir("sfz").string();
  g_dir = base;
  std::ofstream(g_dir / "a.wav") << "x";
  std::atexit([] { fs::remove_all(g_dir); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first half is the top file, the second an include it may name as inc.sfzh.
  const size_t half = size / 2;
  std::ofstream(g_dir / "top.sfz", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(half));
  std::ofstream(g_dir / "inc.sfzh", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + half), static_cast<std::streamsize>(size - half));
  vq::SfzPreprocess st;
  st.base = g_dir;
  if (auto err = vq::sfz_preprocess(g_dir / "top.sfz", st, 0)) return 0;
  FUZZ_CHECK(st.out.size() <= vq::kSfzMaxTextBytes);
  vq::SfzDocument doc = vq::sfz_parse_text(st.out, g_dir);
  const auto mapped = vq::sfz_map_regions(g_dir / "top.sfz", doc, "Fuzz");
  FUZZ_CHECK(mapped.report.imported_regions + [&] {
    uint64_t n = 0;
    for (const auto& [k, v] : mapped.report.skipped) n += v;
    return n;
  }() <= mapped.report.regions);
  return 0;
}
