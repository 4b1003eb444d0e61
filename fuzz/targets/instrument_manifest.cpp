// instrument.json: whatever the reader accepts writes and reads back to the same text.
#include <string>
#include <string_view>

#include "engine/halvin/manifest.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = vq::instrument_manifest_parse(text, "/lib/fuzz", "instrument.json");
  if (!m) {
    FUZZ_CHECK(m.error().starts_with("instrument.json is not a valid instrument: "));
    return 0;
  }
  // The two written texts are compared, not the input, so the first parse may normalise what it
  // reads; from the first write on, the text must stay stable.
  const std::string written = vq::instrument_manifest_write(*m);
  auto back = vq::instrument_manifest_parse(written, "/lib/fuzz", "instrument.json");
  // This has to hold before back is dereferenced below.
  FUZZ_CHECK(back.ok());
  FUZZ_CHECK(vq::instrument_manifest_write(*back) == written);
  return 0;
}
