// Kit pack archives: any bytes give the files or one sentence; no entry outgrows the limits, however
// large the sizes it declares.
#include <span>

#include "engine/kottel/pack_installer.h"
#include "engine/kottel/zip_reader.h"
#include "engine/util/paths.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vq::ZipLimits limits;
  limits.max_entry_bytes = 1 << 20;
  limits.max_total_bytes = 4 << 20;
  const auto entries = vq::read_zip(std::span<const uint8_t>(data, size), limits);
  if (!entries) {
    FUZZ_CHECK(!entries.error().empty());
    return 0;
  }
  uint64_t total = 0;
  for (const vq::ZipEntry& e : *entries) {
    FUZZ_CHECK(e.data.size() <= limits.max_entry_bytes);
    total += e.data.size();
    // A name the installer accepts never leaves the folder it is joined to.
    if (const auto rel = vq::inner_relative_path(e.name)) {
      for (const auto& part : *rel) FUZZ_CHECK(part != ".." && !part.empty() && part.is_relative());
    }
  }
  FUZZ_CHECK(total <= limits.max_total_bytes);
  return 0;
}
