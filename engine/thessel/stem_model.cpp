#include "engine/thessel/stem_model.h"

namespace vq {

const Tensor* StemModel::tensor(std::string_view name) const {
  auto it = tensors.find(name);
  return it == tensors.end() ? nullptr : &it->second;
}

Result<std::shared_ptr<const StemModel>> get_stem_model(const StemModelProgress&) {
  return fail("not built yet");
}
std::optional<std::filesystem::path> library_model_path() { return std::nullopt; }
std::filesystem::path stem_models_dir() { return {}; }
Result<std::shared_ptr<const StemModel>> parse_stem_model(std::span<const uint8_t>) {
  return fail("not built yet");
}
std::string_view stem_model_digest() {
  return "4d4849745f2c6d0a858ffe28a894c46c7bd03abdad3acfee34d365e752caee26";
}

}  // namespace vq
