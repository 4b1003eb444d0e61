// The reply of the Wexl cut job, read once into a record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/util/json.h"

namespace vq {

// How many pieces the job cut and from what recording.
struct WexlCutReply {
  uint64_t cuts = 0;
  std::string from;
};

// Editor thread; allocates. Empty unless the reply is an object with a whole "cuts" of 0 or more and a
// "from" text.
std::optional<WexlCutReply> wexl_cut_reply_read(const Json& reply);

}  // namespace vq
