#include "engine/thessel/stem_split.h"

namespace vq {

Result<Stems> separate_stems(const std::shared_ptr<const StemModel>& model,
                             const std::vector<std::vector<float>>& audio, std::atomic<uint32_t>& progress,
                             const std::atomic<bool>& cancel) {
  return separate_stems(model, audio, progress, cancel, 0);
}

Result<Stems> separate_stems(const std::shared_ptr<const StemModel>&, const std::vector<std::vector<float>>&,
                             std::atomic<uint32_t>&, const std::atomic<bool>&, uint32_t) {
  return fail("not built yet");
}

}  // namespace vq
