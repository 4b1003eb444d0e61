// The note network's table: whatever it accepts holds every layer at the widths its size names, so the
// forward pass never reads past a weight vector.
#include <cstring>

#include "engine/nolla/note_net.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto read = vq::note_net_parse(vq::fuzz::as_text(data, size));
  if (!read) {
    FUZZ_CHECK(!read.error().empty());
    return 0;
  }
  const vq::NoteNetWeights& w = **read;
  size_t values = w.kernel_re.size() + w.kernel_im.size() + w.filter.size() + w.bin_scale.size() + 2;
  FUZZ_CHECK(w.kernel_re.size() == 36 * 256 && w.kernel_im.size() == 36 * 256);
  FUZZ_CHECK(w.kernels.size() == 72 * 256 && w.filter.size() == 256 && w.bin_scale.size() == 309);
  for (const vq::ConvLayer& L : w.layers) {
    FUZZ_CHECK(L.out >= 1 && L.in >= 1 && L.height >= 1 && L.width >= 1);
    FUZZ_CHECK(L.weights.size() == size_t{L.out} * L.in * L.height * L.width && L.biases.size() == L.out);
    values += L.weights.size() + L.biases.size();
  }
  // Each layer reads what the one before it makes: contour into notes, onsets beside the note map.
  FUZZ_CHECK(w.layers[0].in == 8 && w.layers[1].in == 8 && w.layers[2].in == w.layers[1].out);
  FUZZ_CHECK(w.layers[3].in == w.layers[2].out);
  FUZZ_CHECK(w.layers[4].in == w.layers[3].out && w.layers[5].in == w.layers[0].out + 1);
  FUZZ_CHECK(values * 4 == size);
  // The norm pair is read from the two values between the front end and the layers, bit for bit.
  float pair[2];
  std::memcpy(pair, data + (36 * 256 * 2 + 256 + 309) * 4, sizeof pair);
  FUZZ_CHECK(std::memcmp(&pair[0], &w.norm_scale, 4) == 0 && std::memcmp(&pair[1], &w.norm_offset, 4) == 0);
  return 0;
}
