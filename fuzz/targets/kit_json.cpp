// kit.json: the reader refuses with a sentence or gives a tidy manifest, which writes and reads back to
// the same text.
#include "engine/kottel/kit_manifest.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto m = vq::parse_kit_manifest_text(vq::fuzz::as_text(data, size), "fuzz-kit");
  if (!m) {
    FUZZ_CHECK(!m.error().empty());
    return 0;
  }
  FUZZ_CHECK(!m->mics.empty() && m->mics.size() <= vq::kMaxKitMics);
  for (size_t i = 0; i < m->pads.size(); ++i) {
    FUZZ_CHECK(m->pads[i].note <= 127 && !m->pads[i].name.empty());
    if (i > 0) FUZZ_CHECK(m->pads[i - 1].note < m->pads[i].note);
    for (const vq::LayerDef& l : m->pads[i].layers)
      FUZZ_CHECK(l.vel_lo >= 1 && l.vel_lo <= l.vel_hi && l.vel_hi <= 127 && !l.rr.empty());
  }
  const std::string text = vq::kit_json_write(*m);
  const auto again = vq::parse_kit_manifest_text(text, "fuzz-kit");
  FUZZ_CHECK(again);
  FUZZ_CHECK(vq::kit_json_write(*again) == text);
  return 0;
}
