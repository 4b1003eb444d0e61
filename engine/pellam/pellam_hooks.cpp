// The mix reference meter's hooks record.
#include "engine/pellam/pellam_hooks.h"

#include "engine/util/json.h"

namespace vq {

const KindHooks kPellamHooks = {
    // A few reference songs with their paths and band profiles: some kilobytes each.
    .max_state_bytes = 4u << 20,
    .state_fault = json_text_fault,
};

}  // namespace vq
