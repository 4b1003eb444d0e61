// The Nolla take: what parses must write and parse back to the same take, any value that is not finite
// back at its default, as the writer puts it as null. A take with neither kind nor notes writes no text.
#include "engine/nolla/take.h"

#include <cmath>

#include "fuzz/fuzz_check.h"

namespace {

double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

vq::Take as_written(vq::Take t) {
  t.start = finite_or(t.start, 0.0);
  t.bpm = finite_or(t.bpm, 120.0);
  t.len_s = finite_or(t.len_s, 0.0);
  for (vq::TakeNote& n : t.notes) {
    n.start = finite_or(n.start, 0.0);
    n.end = finite_or(n.end, 0.0);
  }
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = vq::fuzz::as_text(data, size);
  const vq::Result<vq::Take> read = vq::take_parse(text);
  (void)vq::take_read(std::string(text));
  if (!read) {
    FUZZ_CHECK(!read.error().empty());
    return 0;
  }
  const std::optional<std::string> written = vq::take_write(*read);
  if (!written) {
    FUZZ_CHECK(read->kind.empty() && read->notes.empty());
    return 0;
  }
  const vq::Result<vq::Take> again = vq::take_parse(*written);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == as_written(*read));
  return 0;
}
