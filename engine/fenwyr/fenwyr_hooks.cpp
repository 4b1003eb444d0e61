// The chord tool's shell hooks: it starts on its default chord set, and takes every main-thread change
// as one complete performance set-up instead of a parameter re-apply.
#include "engine/fenwyr/fenwyr_hooks.h"

#include "engine/fenwyr/fenwyr_state.h"
#include "engine/fenwyr/performance.h"

namespace vq {
namespace {

std::optional<std::string> fenwyr_default_state() { return fenwyr_default_state_json(); }

std::unique_ptr<Message> fenwyr_setup_message(const ParamMap& params,
                                              const std::optional<std::string>& state) {
  FenwyrState s = fenwyr_state_from_json(state);
  if (!s.set) s.set = "deep-house";
  return std::make_unique<PerformanceSetup>(fenwyr_performance_from_params(&params, s));
}

}  // namespace

const KindHooks kFenwyrHooks = {
    .default_state = fenwyr_default_state,
    .setup_message = fenwyr_setup_message,
    .max_state_bytes = 256u << 10,
    .state_fault = fenwyr_state_fault,
};

}  // namespace vq
