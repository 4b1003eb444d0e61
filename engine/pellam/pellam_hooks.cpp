// The mix reference meter's hooks record.
#include "engine/pellam/pellam_hooks.h"

#include "engine/pellam/reference_list.h"

namespace vq {

const KindHooks kPellamHooks = {
    // A few reference songs with their paths and band profiles: some kilobytes each.
    .max_state_bytes = 4u << 20,
    .state_fault = ref_list_fault,
};

}  // namespace vq
