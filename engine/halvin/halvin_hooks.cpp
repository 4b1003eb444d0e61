// The sampled-instrument kind's shell hooks: a new instance starts on the first installed instrument,
// or with no state when none is installed.
#include "engine/halvin/halvin_hooks.h"

#include "engine/halvin/instrument_library.h"
#include "engine/util/text.h"

namespace vq {
namespace {

std::optional<std::string> halvin_default_state() {
  const auto list = instrument_library_list(instruments_dir(), InstrumentSizes::skip);
  if (list.empty()) return std::nullopt;
  SampledState state;
  state.instrument = to_valid_utf8(list.front().folder.string());
  state.id = list.front().id;
  return sampled_state_write(state);
}

}  // namespace

const KindHooks kHalvinHooks = {
    .default_state = halvin_default_state,
    .max_state_bytes = 1u << 20,
    .state_fault = sampled_state_fault,
};

}  // namespace vq
