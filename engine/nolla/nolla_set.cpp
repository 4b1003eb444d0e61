// nolla_set: the given members checked and merged into the take, the rest of it kept.
#include "engine/nolla/nolla_set.h"

#include "engine/nolla/take.h"

namespace vq {

CommandReply nolla_set_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot) {
  if (name != "nolla_set" || snapshot.kind != "nolla") return CommandReply::not_handled();
  const Json* given = nullptr;
  if (args.is_object()) {
    if (const auto it = args.find("state"); it != args.end()) given = &*it;
  }
  Json merged = take_to_json(take_read(snapshot.state));
  if (given == nullptr || !given->is_object()) return CommandReply::error("state: an object");
  for (const auto& [key, value] : given->items()) merged[key] = value;
  // A member given as raw bytes (a dropped file's Latin-1 name) is not UTF-8: replaced, not thrown.
  Result<Take> take = take_parse(merged.dump(-1, ' ', false, Json::error_handler_t::replace));
  if (!take) return CommandReply::error("state: " + take.error());
  snapshot.state = take_write(*take);
  Json reply = Json::object();
  reply["notes"] = static_cast<uint64_t>(take->notes.size());
  return CommandReply::value(std::move(reply));
}

}  // namespace vq
