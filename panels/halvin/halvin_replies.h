// The replies of the Halvin page's command jobs, read once into records: the installed instruments
// and the first instrument an SFZ import made.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/util/json.h"

namespace vq {

// One row of the instrument picker.
struct InstrumentListEntry {
  std::string name;
  std::string path;
  std::string family;
  std::string art_key;
  std::optional<std::string> thumb;
};

// What an import reply tells of its first instrument; a reply without one keeps these defaults.
struct SfzImportReply {
  std::string name = "SFZ";
  std::optional<std::string> path;  // loaded when present
  size_t ignored = 0;               // opcodes the import did not use
};

// Editor thread; allocates. The "installed" entries that are objects, in order; a text an entry lacks
// (or gives as another type) is empty, and a reply of another shape reads as no instruments.
std::vector<InstrumentListEntry> instrument_list_read(const Json& reply);
SfzImportReply sfz_import_read(const Json& reply);

}  // namespace vq
