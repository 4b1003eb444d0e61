// Yorl device states: any text reads without failing; what the writer writes reads back to the same
// state, and writing that again gives the same text.
#include "engine/yorl/yorl_state.h"

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(vq::fuzz::as_text(data, size));
  const vq::YorlState state = vq::yorl_state_read(text);
  const std::optional<std::string> written = vq::yorl_state_write(state);
  if (!written) {
    bool any = false;
    for (const auto& e : state.user) any = any || e.has_value();
    FUZZ_CHECK(!state.preset && !any);
    return 0;
  }
  const vq::YorlState again = vq::yorl_state_read(written);
  FUZZ_CHECK(again == state);
  FUZZ_CHECK(vq::yorl_state_write(again) == written);
  return 0;
}
