// Reading the EQ add-band reply into its record.
#include "panels/fx/eq/eq_replies.h"

#include <cstdint>

#include "engine/dsp/eq/eq_params.h"

namespace vq {

EqAddReply eq_add_reply_read(const Json& reply) {
  EqAddReply r;
  if (!reply.is_object()) return r;
  const auto it = reply.find("band");
  if (it == reply.end() || !it->is_number_integer()) return r;
  const int64_t n = it->get<int64_t>();
  if (n >= 1 && n <= static_cast<int64_t>(kEqBands)) r.band = static_cast<size_t>(n - 1);
  return r;
}

}  // namespace vq
