// The slicer's device state: what parses must write and parse back to the same list. A value that is
// not finite (a number past the float range reads as an infinity) is written as null, and null reads as
// not-a-number for a time, no pitch, and 0 for gain and tune: that is the value expected back.
#include "engine/wexl/slice_list.h"

#include <cmath>

#include "fuzz/fuzz_check.h"

namespace {

template <typename T>
bool same_number(T a, T b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

bool same(const vq::Slice& a, const vq::Slice& b) {
  return a.name == b.name && a.pitch.has_value() == b.pitch.has_value() &&
         (!a.pitch || same_number(*a.pitch, *b.pitch)) && same_number(a.s, b.s) && same_number(a.e, b.e) &&
         same_number(a.gain_db, b.gain_db) && same_number(a.tune, b.tune) && a.rev == b.rev;
}

vq::Slice as_written(vq::Slice slice) {
  if (!std::isfinite(slice.s)) slice.s = std::nan("");
  if (!std::isfinite(slice.e)) slice.e = std::nan("");
  if (slice.pitch && !std::isfinite(*slice.pitch)) slice.pitch.reset();
  if (!std::isfinite(slice.gain_db)) slice.gain_db = 0.0f;
  if (!std::isfinite(slice.tune)) slice.tune = 0.0f;
  return slice;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = vq::fuzz::as_text(data, size);
  const vq::Result<vq::SliceList> read = vq::slice_list_parse(text);
  (void)vq::slice_list_read(std::string(text));
  if (!read) return 0;
  const std::string written = vq::write_slice_list(*read);
  const vq::Result<vq::SliceList> again = vq::slice_list_parse(written);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->source == read->source && again->from == read->from && again->how == read->how);
  FUZZ_CHECK(again->slices.size() == read->slices.size());
  for (size_t i = 0; i < read->slices.size(); ++i)
    FUZZ_CHECK(same(again->slices[i], as_written(read->slices[i])));
  return 0;
}
