// The genre-target document reader: any text gives a document or the empty one, never a crash, and the
// shipped document reads whole.
#include "engine/pellam/genre_targets.h"

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vq::GenreTargets t = vq::genre_targets_parse(vq::fuzz::as_text(data, size));
  for (const vq::Genre& g : t.genres) FUZZ_CHECK(vq::genre_by_id(t, g.id) != nullptr);
  FUZZ_CHECK(vq::genre_targets().genres.size() == 14);
  return 0;
}
