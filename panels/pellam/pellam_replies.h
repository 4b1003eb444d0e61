// The reply of the Pellam reference-add job, read once into a record.
#pragma once

#include <optional>
#include <string>

#include "engine/util/json.h"

namespace vq {

// The song the job added, as the reply names it.
struct PellamAddReply {
  std::optional<std::string> name;  // absent when the reply has no "name" text
};

// Editor thread; allocates. A reply of another shape reads as no name.
PellamAddReply pellam_add_reply_read(const Json& reply);

}  // namespace vq
