// The embedded document of the 15 resampled tables, generated at build time (see gen/).
#pragma once

#include <string_view>

namespace vq {

// A JSON object from table key to user-table record. Any thread; static data.
std::string_view yorl_resampled_document();

}  // namespace vq
