// The Halvin player's device state text, duplicate keys included: any text reads (an unreadable one as
// the empty state), and what was read writes to a text that reads back to the same state.
#include "engine/halvin/instrument_library.h"
#include "fuzz/fuzz_check.h"

namespace {
bool same(const vq::SampledState& a, const vq::SampledState& b) {
  return a.instrument == b.instrument && a.id == b.id && a.articulation == b.articulation;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vq::SampledState s = vq::sampled_state_read(std::string(vq::fuzz::as_text(data, size)));
  const auto text = vq::sampled_state_write(s);
  FUZZ_CHECK(text.has_value() == (s.instrument || s.id || s.articulation));
  if (!text) return 0;
  const vq::SampledState back = vq::sampled_state_read(text);
  FUZZ_CHECK(same(back, s));
  FUZZ_CHECK(vq::sampled_state_write(back) == text);
  return 0;
}
