// Parameter reads with the catalog's defaults as fallback.
#include "engine/dsp/dynamics/dynamics_common.h"

namespace vq::dyn {

double ParamReader::operator()(std::string_view name) const {
  if (auto it = map_.find(name); it != map_.end()) return it->second;
  if (spec_ != nullptr) {
    for (const ParamSpec& p : spec_->params) {
      if (p.name == name) return p.def;
    }
  }
  return 0.0;
}

}  // namespace vq::dyn
