// The text/uri-list of file drops: any text gives absolute paths without NUL, the percent decoding
// undoes the encoding, and the paths written as a list read back the same.
#include "platform/xdnd.h"

#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = vq::fuzz::as_text(data, size);
  if (const auto decoded = vq::percent_decode(text)) FUZZ_CHECK(decoded->size() <= text.size());
  const std::vector<std::string> paths = vq::uri_list_to_paths(text);
  for (const std::string& p : paths) {
    FUZZ_CHECK(!p.empty() && p.front() == '/');
    FUZZ_CHECK(p.find('\0') == std::string::npos);
  }
  FUZZ_CHECK(vq::uri_list_to_paths(vq::paths_to_uri_list(paths)) == paths);
  // The input as one path: every byte but NUL survives the round trip.
  std::string one = "/" + std::string(text);
  if (one.find('\0') == std::string::npos) {
    const std::string list = vq::paths_to_uri_list({one});
    FUZZ_CHECK(vq::uri_list_to_paths(list) == std::vector<std::string>{one});
  }
  return 0;
}
