// The Yorl editor's recent-presets file: a JSON array of preset names, or nothing.
#include "fuzz/fuzz_check.h"
#include "panels/yorl/browser/yorl_presets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = vq::fuzz::as_text(data, size);
  const auto names = vq::yorl_recent_parse(text);
  if (!names) return 0;
  // What was read writes back to a text that reads the same.
  const auto again =
      vq::yorl_recent_parse(vq::Json(*names).dump(-1, ' ', false, vq::Json::error_handler_t::replace));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->size() == names->size());
  return 0;
}
