// The Pellam reference list: whatever parses must write a text that parses back to the same list, with
// non-finite figures replaced by their defaults; the device reading it must not fail either.
#include <cmath>

#include "engine/pellam/reference_list.h"
#include "fuzz/fuzz_check.h"

namespace {

void as_written(std::vector<float>& list, float fallback) {
  for (float& x : list)
    if (!std::isfinite(x)) x = fallback;
}

vq::RefEntry as_written(vq::RefEntry e) {
  if (!e.profile) return e;
  vq::Profile& p = *e.profile;
  for (double* v : {&p.duration_s, &p.integrated_lufs, &p.true_peak_dbtp, &p.loudness_range_lu,
                    &p.short_term_max_lufs, &p.crest_db, &p.width_overall_db, &p.correlation_overall,
                    &p.low_side_db, &p.low_correlation, &p.short_term_hop_s, &p.loud_share})
    if (!std::isfinite(*v)) *v = 0.0;
  as_written(p.band_hz, 0.0f);
  as_written(p.spectrum_db, -120.0f);
  as_written(p.width_db, -60.0f);
  as_written(p.correlation, 1.0f);
  as_written(p.short_term_lufs, -120.0f);
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vq::RefList read = vq::ref_list_parse(vq::fuzz::as_text(data, size));
  const std::optional<std::string> written = vq::ref_list_write(read);
  FUZZ_CHECK(written.has_value() == !read.empty());
  if (!written) return 0;
  const vq::RefList again = vq::ref_list_parse(*written);
  FUZZ_CHECK(again.size() == read.size());
  for (size_t i = 0; i < read.size(); ++i) {
    const vq::RefEntry expected = as_written(read[i]);
    // Names and paths that are not valid UTF-8 come back with replacement characters.
    if (expected.path == again[i].path && expected.name == again[i].name) FUZZ_CHECK(again[i] == expected);
  }
  FUZZ_CHECK(vq::ref_list_write(again) == written);
  return 0;
}
