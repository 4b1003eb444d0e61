// The .nam capture reader and loader: any text gives a capture record or a sentence, and any record a
// model or a sentence, within the loader's size totals (a model that loads runs a few samples).
#include "engine/gravik/nam.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vq::Result<vq::gravik::Capture> cap =
      vq::gravik::nam_capture_from_text(vq::fuzz::as_text(data, size), "f.nam");
  if (!cap) {
    FUZZ_CHECK(!cap.error().empty());
    return 0;
  }
  vq::Result<vq::gravik::LoadedNam> loaded = vq::gravik::load_nam_capture(*cap);
  if (!loaded) {
    FUZZ_CHECK(!loaded.error().empty());
    return 0;
  }
  for (int i = 0; i < 16; ++i) {
    const float y = vq::gravik::nam_forward(loaded->model, i == 0 ? 1.0f : 0.0f);
    FUZZ_CHECK(y == y);  // non-finite results are replaced by 0
  }
  return 0;
}
