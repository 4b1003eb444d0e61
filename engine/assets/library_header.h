// The fields a sample library's manifest opens with, shared by an instrument's and a kit's: what it is,
// who made it, under which licence and from where.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

class RecordReader;

struct LibraryHeader {
  uint32_t format = 1;
  std::string id;
  std::string name;
  std::vector<std::string> tags;
  std::string about;
  std::string license;
  std::string credit;
  std::string source;
};

// Reads the value of the header field `key` ("format", "id", "name", "tags", "about", "license",
// "credit", "source") into `header`; false, with nothing read, for any other key. A wrong value throws
// the reader's error. Any thread; allocates.
bool read_library_header_field(RecordReader& in, std::string_view key, LibraryHeader& header);

}  // namespace vq
