// The drum-kit device state text: any text reads (an unreadable one as the empty state), and what was
// read writes to a text that reads back to the same text.
#include "engine/kottel/kit_state.h"

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vq::KitState s = vq::kit_state_read(std::string(vq::fuzz::as_text(data, size)));
  const auto text = vq::kit_state_write(s);
  const vq::KitState back = vq::kit_state_read(text);
  FUZZ_CHECK(vq::kit_state_write(back) == text);
  return 0;
}
