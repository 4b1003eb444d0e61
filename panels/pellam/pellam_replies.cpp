// Reading the Pellam reference-add reply into its record.
#include "panels/pellam/pellam_replies.h"

namespace vq {

PellamAddReply pellam_add_reply_read(const Json& reply) {
  PellamAddReply r;
  if (!reply.is_object()) return r;
  if (const auto it = reply.find("name"); it != reply.end() && it->is_string())
    r.name = it->get<std::string>();
  return r;
}

}  // namespace vq
