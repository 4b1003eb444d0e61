// Old Yorl factory preset names and the names those presets bear now.
#pragma once

#include <string>
#include <string_view>

namespace vq {

// The present name when the trimmed text is an old name (ASCII case-insensitive), else the text unchanged.
std::string yorl_preset_alias(std::string_view text);

}  // namespace vq
