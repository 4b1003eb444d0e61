// The pack installer after the download: size and digest tests, the archive, path safety, the staging
// folder and the swap into the kits folder. The "download" is the fuzzed zip, served by a file URL with
// an index entry made for it. An install gives the kit folder or a sentence; no staging folder stays,
// and nothing outside the kits folder is touched.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/kottel/kit_manifest.h"
#include "engine/kottel/pack_index.h"
#include "engine/kottel/pack_installer.h"
#include "engine/util/sha256.h"
#include "fuzz/fuzz_check.h"

namespace fs = std::filesystem;

namespace {
fs::path g_dir;

std::set<fs::path> names_in(const fs::path& dir) {
  std::set<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename());
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string base = vq::fuzz::private_dir("pack").string();
  g_dir = base;
  std::atexit([] { fs::remove_all(g_dir); });
  fs::create_directories(g_dir / "packs");
  fs::create_directories(g_dir / "kits" / "user" / "saved");
  vq::fuzz::write_file(g_dir / "kits" / "user" / "saved" / "kit.json", R"({"id":"saved"})");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte: the index's digest (right, wrong or none) and whether it gives the size.
  const uint8_t how = data[0];
  const std::span<const uint8_t> zip(data + 1, size - 1);
  const fs::path packs = g_dir / "packs";
  const fs::path kits = g_dir / "kits";
  vq::fuzz::write_file(packs / "fuzz-kit.zip", vq::fuzz::as_text(zip.data(), zip.size()));
  std::string entry = R"({"id":"fuzz-kit","name":"Fuzz Kit")";
  if (how & 4) entry += R"(,"bytes":)" + std::to_string(zip.size());
  if ((how & 3) <= 1) entry += R"(,"sha256":")" + vq::sha256_hex(zip) + "\"";
  if ((how & 3) == 2) entry += R"(,"sha256":")" + std::string(64, '0') + "\"";
  vq::fuzz::write_file(packs / "index.json", "[" + entry + "}]");
  const std::string url = "file://" + packs.string() + "/";
  FUZZ_CHECK(vq::pack_index_fetch(kits, url, true).ok());  // the memo holds this input's entry

  vq::ZipLimits limits;
  limits.max_entry_bytes = 1 << 20;
  limits.max_total_bytes = 4 << 20;
  const auto before = names_in(kits);
  const auto result = vq::install_pack(kits, url, "fuzz-kit", limits);
  FUZZ_CHECK(names_in(g_dir) == (std::set<fs::path>{"packs", "kits"}));
  FUZZ_CHECK(fs::is_regular_file(kits / "user" / "saved" / "kit.json"));
  for (const fs::path& name : names_in(kits)) {
    FUZZ_CHECK(name.string().rfind(".installing-", 0) != 0);
    FUZZ_CHECK(name.string().rfind(".replaced-", 0) != 0);
    if (!result) FUZZ_CHECK(before.contains(name));
  }
  if (!result) {
    FUZZ_CHECK(!result.error().empty());
    return 0;
  }
  FUZZ_CHECK((how & 3) != 2);
  FUZZ_CHECK(*result == kits / "fuzz-kit");
  FUZZ_CHECK(vq::parse_kit_manifest(*result).ok());
  std::error_code ec;
  fs::remove_all(*result, ec);
  return 0;
}
