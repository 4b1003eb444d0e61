/*
 * Overlays the given top-level members on the JSON form of the stored take and lets take_parse
 * judge the merged text, so a request may name just the members it changes. The snapshot is
 * written after the parse succeeds, so an error reply leaves its state as it was.
 */
#include "engine/commands/nolla_set.h"

#include <cmath>

#include "engine/nolla/take.h"

namespace vq {
namespace {

// JSON has no number for NaN or infinity, so such a value becomes null.
Json finite_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// The take in its JSON form, the base the given members are merged into.
Json take_object(const Take& t) {
  Json o = Json::object();
  o["kind"] = t.kind;
  if (t.wav) o["wav"] = *t.wav;
  o["name"] = t.name;
  o["start"] = finite_or_null(t.start);
  o["bpm"] = finite_or_null(t.bpm);
  o["num"] = t.num;
  o["den"] = t.den;
  o["len_s"] = finite_or_null(t.len_s);
  Json notes = Json::array();
  for (const TakeNote& n : t.notes)
    notes.push_back(Json::array({finite_or_null(n.start), finite_or_null(n.end), n.pitch, n.velocity}));
  o["notes"] = std::move(notes);
  return o;
}

}  // namespace

CommandReply nolla_set_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot) {
  if (name != "nolla_set" || snapshot.kind != "nolla") return CommandReply::not_handled();
  const Json* given = nullptr;
  if (args.is_object()) {
    if (const auto it = args.find("state"); it != args.end()) given = &*it;
  }
  Json merged = take_object(take_read(snapshot.state));
  if (given == nullptr || !given->is_object()) return CommandReply::error("state: an object");
  // A given member replaces the old one whole: "notes" with one entry leaves one entry in the
  // merged array.
  for (const auto& [key, value] : given->items()) merged[key] = value;
  Result<Take> take = take_parse(merged.dump());
  if (!take) return CommandReply::error("state: " + take.error());
  snapshot.state = take_write(*take);
  Json reply = Json::object();
  reply["notes"] = static_cast<uint64_t>(take->notes.size());
  return CommandReply::value(std::move(reply));
}

}  // namespace vq
