// The one place that knows which implementation serves which device kind.
#pragma once

#include <memory>
#include <string_view>

#include "engine/device.h"
#include "engine/kind_hooks.h"

namespace vq {

// A new device for the kind (exact bytes; "tessiv" is the old Moravel id), configured for 48000 Hz
// with its parameters at their initial values; null for an unknown kind. Main thread; allocates.
std::unique_ptr<Device> make_device(std::string_view kind);

// What the kind asks of the plug-in shell; an empty record for a kind without hooks or an unknown kind.
// Any thread; no allocation.
const KindHooks& kind_hooks(std::string_view kind);

}  // namespace vq
