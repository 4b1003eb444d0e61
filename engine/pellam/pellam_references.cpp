// Adding and removing reference songs of the Pellam meter.
#include "engine/pellam/pellam_references.h"

#include <cmath>
#include <string>

#include "engine/pellam/reference_list.h"
#include "engine/pellam/reference_profile.h"
#include "engine/util/paths.h"

namespace vq {

namespace {

// Serves two commands that each parse the reference list from the device state, change it and
// write the whole list back. The "reference" parameter is a one-based position in that list, so it
// has to move in the same step as the list does. The checks that can refuse a command run before
// the snapshot is touched, so an error reply leaves it as it was. Names other than the two get a
// not-handled reply.
CommandReply add(const Json& args, DeviceSnapshot& snapshot) {
  const std::optional<std::string> path = arg_str(args, "path");
  if (!path) return CommandReply::error("missing 'path'");
  if (auto refused = path_not_text_refusal(*path)) return CommandReply::error(*refused);
  RefList list = ref_list_parse(snapshot.state);
  for (const RefEntry& e : list)
    if (e.path == *path) return CommandReply::error("that song is already a reference");
  if (list.size() >= kPellamMaxReferences)
    return CommandReply::error("Pellam holds up to " + std::to_string(kPellamMaxReferences) +
                               " references: remove one first");
  // Measured after the cheap refusals, because this decodes and analyses the whole song.
  Result<RefEntry> entry = reference_profile(*path);
  if (!entry) return CommandReply::error(entry.error());
  list.push_back(std::move(*entry));
  snapshot.state = ref_list_write(list);
  snapshot.params["reference"] = static_cast<double>(list.size());
  const RefEntry& added = list.back();
  const double lufs = added.profile ? added.profile->integrated_lufs : -120.0;
  Json reply = Json::object();
  reply["index"] = list.size();
  reply["integrated_lufs"] = std::isfinite(lufs) ? Json(lufs) : Json(nullptr);
  reply["name"] = added.name;
  return CommandReply::value(std::move(reply));
}

CommandReply remove(const Json& args, DeviceSnapshot& snapshot) {
  const std::optional<uint64_t> index = arg_whole(args, "index");
  if (!index) return CommandReply::error("missing 'index' (1-4)");
  RefList list = ref_list_parse(snapshot.state);
  if (*index == 0 || *index > list.size())
    return CommandReply::error("no reference " + std::to_string(*index));
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(*index - 1));
  snapshot.state = ref_list_write(list);
  const auto it = snapshot.params.find("reference");
  const double raw = it == snapshot.params.end() ? 0.0 : it->second;
  // Keeps the parameter on the same song after the erase. With 3 selected, removing 1 gives 2,
  // removing 3 gives 0 and removing 4 leaves 3. An absent, negative or NaN value counts as 0.
  const uint64_t s = raw > 0.0 ? static_cast<uint64_t>(std::round(raw)) : 0;
  snapshot.params["reference"] = static_cast<double>(s == *index ? 0 : (s > *index ? s - 1 : s));
  Json reply = Json::object();
  reply["removed"] = *index;
  return CommandReply::value(std::move(reply));
}

}  // namespace

CommandReply pellam_reference_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot) {
  if (name == "pellam_reference_add") return add(args, snapshot);
  if (name == "pellam_reference_remove") return remove(args, snapshot);
  return CommandReply::not_handled();
}

}  // namespace vq
