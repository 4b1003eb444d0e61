// The transcriber's hooks record.
#include "engine/nolla/nolla_hooks.h"

#include "engine/nolla/capture_handoff.h"
#include "engine/nolla/take.h"

namespace vq {

namespace {

std::optional<std::string> take_fault(std::string_view text) { return error_of(take_parse(text)); }

}  // namespace

const KindHooks kNollaHooks = {
    .main_thread = nolla_main_thread,
    .main_thread_signal = nolla_signal,
    // A take of a long capture holds some ten thousand notes, well under 2 MiB.
    .max_state_bytes = 16u << 20,
    .state_fault = take_fault,
};

}  // namespace vq
