// The library header's fields, read by the record reader.
#include "engine/assets/library_header.h"

#include <utility>

#include "engine/util/record_reader.h"

namespace vq {

// Matches a manifest key to its header field and reads the value straight into it, leaving the
// reader untouched for an unknown key so that the caller can still deal with that value.
bool read_library_header_field(RecordReader& in, std::string_view key, LibraryHeader& header) {
  if (key == "format") {
    header.format = in.u32();
  } else if (key == "id") {
    header.id = in.string_value();
  } else if (key == "name") {
    header.name = in.string_value();
  } else if (key == "tags") {
    // Gathered locally first, so an error thrown midway leaves header.tags as it was and a
    // repeated key replaces the earlier tags.
    std::vector<std::string> tags;
    in.sequence([&] { tags.push_back(in.string_value()); });
    header.tags = std::move(tags);
  } else if (key == "about") {
    header.about = in.string_value();
  } else if (key == "license") {
    header.license = in.string_value();
  } else if (key == "credit") {
    header.credit = in.string_value();
  } else if (key == "source") {
    header.source = in.string_value();
  } else {
    return false;
  }
  return true;
}

}  // namespace vq
