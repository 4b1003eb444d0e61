// Yorl user-table records: what reads writes and reads back to the same record; its spectra always have
// their fixed shape; and data that decodes re-encodes to the very text.
#include "engine/util/base64.h"
#include "engine/yorl/user_tables.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = vq::fuzz::as_text(data, size);
  const vq::Result<vq::UserTable> read = vq::yorl_user_table_parse(text);
  if (!read.ok()) {
    FUZZ_CHECK(!read.error().empty());
    return 0;
  }
  const vq::Result<vq::UserTable> again =
      vq::yorl_user_table_parse(vq::yorl_user_table_to_json(*read).dump());
  FUZZ_CHECK(again.ok() && *again == *read);

  const std::vector<vq::FrameSpectrum> spectra = vq::yorl_user_table_build(*read);
  FUZZ_CHECK(!spectra.empty() && spectra.size() <= vq::kUserTableMaxFrames);
  for (const auto& s : spectra) {
    FUZZ_CHECK(s.size() == vq::kSpectrumSize && s[0] == std::complex<float>{});
    for (const auto& e : s) FUZZ_CHECK(std::abs(e) <= 1.0001f);
  }
  if (const auto bytes = vq::base64_decode(read->data)) FUZZ_CHECK(vq::base64_encode(*bytes) == read->data);
  return 0;
}
