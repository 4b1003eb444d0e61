// The sound favourites file: what reads must write and read back to the same lists.
#include "engine/commands/sounds.h"

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<vq::SoundsFile> read = vq::sounds_file_read(vq::fuzz::as_text(data, size));
  if (!read) return 0;
  const std::optional<vq::SoundsFile> again = vq::sounds_file_read(vq::sounds_file_write(*read));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->favorites == read->favorites);
  FUZZ_CHECK(again->folders == read->folders);
  return 0;
}
