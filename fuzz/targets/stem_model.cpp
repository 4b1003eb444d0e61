// The stem splitter's model file: whatever it accepts is a network the forward pass can run without
// meeting a missing weight, a short tensor or a stride that does not divide the maps.
#include "engine/thessel/stem_model.h"

#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"

namespace {

// A missing tensor and a short one both fail; a longer one passes, as the size is only a lower
// bound.
bool holds(const vq::StemModel& m, const std::string& name, size_t at_least) {
  const vq::Tensor* t = m.tensor(name);
  return t != nullptr && t->data.size() >= at_least;
}

// Each of the two weights holds nine values for every pair of c inputs and c outputs, so c = 4
// needs 144; the other tensors need one value per channel.
bool block_holds(const vq::StemModel& m, const std::string& p, size_t c) {
  return holds(m, p + ".c1.weight", c * c * 9) && holds(m, p + ".c2.weight", c * c * 9) &&
         holds(m, p + ".c1.bias", c) && holds(m, p + ".c2.bias", c) && holds(m, p + ".n1.weight", c) &&
         holds(m, p + ".n1.bias", c) && holds(m, p + ".n2.weight", c) && holds(m, p + ".n2.bias", c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto read = vq::parse_stem_model({data, size});
  if (!read) {
    FUZZ_CHECK(!read.error().empty());
    return 0;
  }
  const vq::StemModel& m = **read;
  FUZZ_CHECK(m.classes == vq::kStemClasses);
  // One stride pair sits between neighbouring widths, so three widths need two pairs. The indexing
  // of m.ch[0] and m.down[i] below relies on this.
  FUZZ_CHECK(!m.ch.empty() && m.down.size() + 1 == m.ch.size());
  size_t values = 0;
  for (const auto& [name, t] : m.tensors) {
    // An empty shape leaves the product at 1 and {2, 3} gives 6. A zero dimension gives 0, and the
    // tensor must then still hold one value.
    size_t count = 1;
    for (uint64_t s : t.shape) count *= static_cast<size_t>(s);
    FUZZ_CHECK(t.data.size() == (count == 0 ? 1 : count));
    values += t.data.size();
  }
  // The tensors never widen into more values than the file stores.
  FUZZ_CHECK(values * 2 <= size);
  uint64_t fprod = 1, tprod = 1;
  for (uint32_t c : m.ch) FUZZ_CHECK(c >= 4 && c <= vq::kStemMaxChannels);
  for (auto [f, t] : m.down) {
    // A zero factor would make the products zero and the remainders below undefined.
    FUZZ_CHECK(f >= 1 && t >= 1);
    fprod *= f;
    tprod *= t;
  }
  FUZZ_CHECK(vq::kStemBins % fprod == 0 && vq::kStemChunkColumns % tprod == 0);
  for (uint32_t d : m.mid_dil) FUZZ_CHECK(d >= 1);
  const size_t c0 = m.ch[0];
  FUZZ_CHECK(holds(m, "inp.weight", c0 * 18) && holds(m, "inp.bias", c0));
  for (size_t i = 0; i < m.ch.size(); ++i) {
    const std::string s = std::to_string(i);
    const size_t c = m.ch[i];
    FUZZ_CHECK(block_holds(m, "enc." + s, c));
    // The last width has nothing below it: with three widths, enc runs from 0 to 2, the other
    // names only from 0 to 1.
    if (i + 1 < m.ch.size()) {
      const size_t next = m.ch[i + 1];
      FUZZ_CHECK(holds(m, "down." + s + ".weight", next * c * m.down[i].first * m.down[i].second));
      FUZZ_CHECK(holds(m, "up." + s + ".weight", c * next) && holds(m, "fuse." + s + ".weight", c * 2 * c));
      FUZZ_CHECK(block_holds(m, "dec." + s, c));
    }
  }
  for (size_t j = 0; j < m.mid_dil.size(); ++j)
    FUZZ_CHECK(block_holds(m, "mid." + std::to_string(j), m.ch.back()));
  FUZZ_CHECK(holds(m, "out.weight", vq::kStemClasses * c0) && holds(m, "out.bias", vq::kStemClasses));
  return 0;
}
