// The chord tool's device state: what reads must write and read back to the same state; the set-up the
// shell builds from it takes any state.
#include "engine/fenwyr/fenwyr_state.h"

#include "engine/fenwyr/performance.h"
#include "engine/fenwyr/theory.h"
#include "fuzz/fuzz_check.h"

namespace {

bool same(const vq::FenwyrState& a, const vq::FenwyrState& b) {
  return a.tonic == b.tonic && a.set == b.set && a.custom == b.custom;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(vq::fuzz::as_text(data, size));
  const vq::FenwyrState read = vq::fenwyr_state_from_json(text);
  const vq::FenwyrState again = vq::fenwyr_state_from_json(vq::fenwyr_state_to_json(read));
  FUZZ_CHECK(same(read, again));

  const vq::ParamMap four{{"key", 4.0}};
  const vq::PerformanceSetup with_key = vq::fenwyr_performance_from_params(&four, read);
  FUZZ_CHECK(with_key.tonic == 4);
  FUZZ_CHECK(with_key.chord_count == 24);
  const vq::PerformanceSetup without = vq::fenwyr_performance_from_params(nullptr, read);
  FUZZ_CHECK(without.tonic < 12);
  const vq::Key key = vq::key_from_params({{"scale", 1.0}}, read);
  FUZZ_CHECK(key.scale < vq::SCALES.size());
  return 0;
}
