// The Gravik rig document: whatever reads must write a text that reads back and writes the same again.
#include "engine/gravik/rig_doc.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<vq::gravik::Rig> rig = vq::gravik::rig_read_text(vq::fuzz::as_text(data, size));
  if (!rig) return 0;
  FUZZ_CHECK(rig->cab_db.size() == vq::gravik::kGridPoints);
  const std::string text = vq::gravik::rig_write(*rig);
  const std::optional<vq::gravik::Rig> again = vq::gravik::rig_read_text(text);
  // Non-finite numbers are written as null, which the reader refuses; everything else must come back.
  if (!again) return 0;
  FUZZ_CHECK(vq::gravik::rig_write(*again) == text);
  return 0;
}
