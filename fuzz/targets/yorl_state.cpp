// The Yorl state text: any input reads (bad input as the empty state), and what is written reads back to
// the same state and writes the same text again.
#include "engine/yorl/yorl_state.h"

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vq::YorlState state = vq::yorl_state_read(std::string(vq::fuzz::as_text(data, size)));
  const std::optional<std::string> text = vq::yorl_state_write(state);
  if (!text) {
    FUZZ_CHECK(!state.preset);
    for (const auto& t : state.user) FUZZ_CHECK(!t.has_value());
    return 0;
  }
  const vq::YorlState again = vq::yorl_state_read(*text);
  FUZZ_CHECK(vq::yorl_state_write(again) == text);
  return 0;
}
