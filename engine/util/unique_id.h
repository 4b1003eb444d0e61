// Short random ids for new files and devices.
#pragma once

#include <string>
#include <string_view>

namespace vq {

// "{prefix}_" and six characters drawn uniformly from "abcdefghjkmnpqrstuvwxyz23456789" (no i, l, o, 0 or
// 1, so an id read aloud or typed back is unambiguous). Any thread: each thread has its own generator.
std::string unique_id(std::string_view prefix);

}  // namespace vq
