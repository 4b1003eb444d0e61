// The reply of the EQ add-band job, read once into a record.
#pragma once

#include <cstddef>
#include <optional>

#include "engine/util/json.h"

namespace vq {

// The band the job switched on.
struct EqAddReply {
  std::optional<size_t> band;  // 0-based; absent unless the reply names a band from 1 to kEqBands
};

// Editor thread. A reply of another shape, or a "band" that is no whole number in range, names none.
EqAddReply eq_add_reply_read(const Json& reply);

}  // namespace vq
