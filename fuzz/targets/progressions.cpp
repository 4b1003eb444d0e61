// The progressions text: any text either fails with its line or gives progressions whose chords read.
#include "engine/fenwyr/progressions.h"

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = vq::fuzz::as_text(data, size);
  (void)vq::rhythm_by_name(text);
  const vq::Result<std::vector<vq::Progression>> library = vq::progressions_library(text);
  if (!library) {
    FUZZ_CHECK(library.error().rfind("progressions.txt line ", 0) == 0);
    return 0;
  }
  for (const vq::Progression& p : *library) {
    FUZZ_CHECK(p.rhythm < vq::RHYTHM_NAMES.size());
    const auto own = vq::progression_chords(p, std::nullopt);
    FUZZ_CHECK(own.size() == p.chords.size());
    const auto in_e = vq::progression_chords(p, vq::Key{1, {2, -1}});
    FUZZ_CHECK(in_e.size() == p.chords.size());
  }
  return 0;
}
