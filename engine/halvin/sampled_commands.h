// The Halvin commands: load an installed instrument, choose an articulation, list the library and
// import SFZ files into it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/reply.h"
#include "engine/commands/snapshot.h"
#include "engine/halvin/instrument_library.h"
#include "engine/halvin/load_registry.h"

namespace vq {

// Command threads; allocates; reads (and, for the import, writes) the library folder.
CommandReply sampled_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot);

// The playable articulation the text names (slug equal, else the one candidate containing it).
Result<Articulation> articulation_pick(const InstrumentManifest& manifest, std::string_view text);
// Catalog defaults with the manifest's play entries for the twelve parameters written over them.
ParamMap sampled_params_apply(const InstrumentManifest& manifest);
// The listing object of one entry; "memory_mb" from a finished load of the same instrument name.
Json instrument_entry_json(const InstalledInstrument& entry, const std::vector<LoadSummary>& loads);
// The listing object of the next entry from `position` on whose family equals `family` (when given) and
// whose id, name, family, profile, tags and about text hold every word; `position` moves past it.
std::optional<Json> instrument_search_next(const std::vector<InstalledInstrument>& list, size_t& position,
                                           const std::vector<std::string>& words,
                                           const std::optional<std::string>& family,
                                           const std::vector<LoadSummary>& loads);

}  // namespace vq
