// The transcriber's hooks record.
#include "engine/nolla/nolla_hooks.h"

#include "engine/nolla/capture_handoff.h"

namespace vq {

const KindHooks kNollaHooks = {
    .main_thread = nolla_main_thread,
    .main_thread_signal = nolla_signal,
};

}  // namespace vq
