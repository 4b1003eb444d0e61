// The drum-kit kind's shell hooks: a new instance starts on an installed factory kit (an acoustic one
// when there is one), the library's install counter makes running instances pick new kits up, and a pad
// or mic edit reaches the playing device.
#include "engine/kottel/kottel_hooks.h"

#include "engine/kottel/kit_library.h"
#include "engine/kottel/kit_state.h"
#include "engine/kottel/kottel_device.h"
#include "engine/util/text.h"

namespace vq {
namespace {

std::optional<std::string> kottel_default_state() {
  const std::vector<InstalledKit> kits = kit_library_list(kits_dir(), KitSizes::skip);
  const InstalledKit* pick = nullptr;
  for (const auto& k : kits) {
    if (k.category == "acoustic" && !k.user) {
      pick = &k;
      break;
    }
  }
  if (!pick) {
    for (const auto& k : kits) {
      if (!k.user) {
        pick = &k;
        break;
      }
    }
  }
  if (!pick && !kits.empty()) pick = &kits.front();
  KitState state;
  if (pick) {
    state.kit = to_valid_utf8(pick->folder.string());
    state.kit_id = pick->id;
  } else {
    // Nothing installed yet: name the default kit and start fetching its pack.
    kit_library_refresh("boom-room");
    state.kit_id = "boom-room";
  }
  return kit_state_write(state);
}

}  // namespace

const KindHooks kKottelHooks = {
    .default_state = kottel_default_state,
    .generation = kit_library_generation,
    .max_state_bytes = 4u << 20,
    .state_fault = kit_state_fault,
    .state_update = kottel_update_message,
};

}  // namespace vq
