// Reading the Wexl cut reply into its record.
#include "panels/wexl/wexl_replies.h"

namespace vq {

// Tests the shape of the reply before any get, so a malformed one gives an empty result and not a
// JSON type error.
std::optional<WexlCutReply> wexl_cut_reply_read(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto cuts = reply.find("cuts");
  const auto from = reply.find("from");
  // 3 passes; -1, 3.0 and "3" do not.
  if (cuts == reply.end() || !(cuts->is_number_unsigned() || (cuts->is_number_integer() && *cuts >= 0)))
    return std::nullopt;
  if (from == reply.end() || !from->is_string()) return std::nullopt;
  return WexlCutReply{cuts->get<uint64_t>(), from->get<std::string>()};
}

}  // namespace vq
