// The rig document: one JSON object holding a whole rig, as the device state, user presets and
// captured rigs carry it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/gravik/rig.h"
#include "engine/util/result.h"

namespace vq::gravik {

// Any thread; allocates. None for no text or a refused document (no reason kept).
std::optional<Rig> rig_read(const std::optional<std::string>& text);
std::optional<Rig> rig_read_text(std::string_view text);
// The same reading with the reason for a refusal ("... at line L column C"). Any thread; allocates.
Result<Rig> rig_parse(std::string_view text);
// Any thread; allocates. Compact JSON in declaration order; empty only if the writer itself fails.
std::string rig_write(const Rig& rig);

}  // namespace vq::gravik
