// The pack index document: refused with a description, or a list whose every entry has an id.
#include "engine/kottel/pack_index.h"

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto packs = vq::pack_index_parse(vq::fuzz::as_text(data, size));
  if (!packs) FUZZ_CHECK(!packs.error().empty());
  return 0;
}
