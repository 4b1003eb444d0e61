// The process-wide cache of rendered factory wavetables, held by weak references.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace vq {

struct Wavetable {
  size_t number = 0;
  std::vector<float> frames;  // rendered frames, filled by the synth engine
};

// Factory table n (limited to 0..159): the one still alive in the cache, or a newly rendered one. Main
// thread.
std::shared_ptr<const Wavetable> yorl_factory_table(size_t n);

}  // namespace vq
