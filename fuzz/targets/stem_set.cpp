// The Thessel StemSet: any text reads without failing; what reads as a set writes and reads back to the
// same set, and only the empty set writes no text.
#include "engine/thessel/stem_set.h"

#include <cmath>

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = vq::fuzz::as_text(data, size);
  const vq::StemSet set = vq::stem_set_read(std::string(text));
  const std::optional<std::string> written = vq::stem_set_write(set);
  if (!written) {
    FUZZ_CHECK(set == vq::StemSet{});
    return 0;
  }
  FUZZ_CHECK(!(set == vq::StemSet{}));
  // A rate that is not finite is written as null, which reads as no set at all.
  if (std::isfinite(set.sr)) FUZZ_CHECK(vq::stem_set_read(*written) == set);
  return 0;
}
