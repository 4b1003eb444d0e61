// The Thessel device state: one finished split (its id, song name, the four stem files and where they
// sit in the song), with its compact JSON form, and the shape of a Thessel device id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

struct StemSet {
  std::string id;                  // the device id: the key of the device's SplitJob
  std::string name;                // song name
  std::vector<std::string> files;  // Vocals, Drums, Bass, Other
  std::string source;              // "file" or "capture"
  uint64_t start = 0;              // song position of the first stem sample, in samples at `sr`
  double sr = 0.0;                 // Hz, the stem files' rate
  uint64_t frames = 0;             // samples per stem

  bool operator==(const StemSet&) const = default;
};

// The compact JSON text, keys in the order id, name, files, start, sr, frames, source ("files" and
// "source" only when not empty); none for a set whose every field is empty or zero. Any thread.
std::optional<std::string> stem_set_write(const StemSet& set);
// The set of a state text (an object, or an array of the seven values in writing order); the empty set
// for an absent text, a text that is not one JSON value, a value of the wrong kind or a key given twice.
// Any thread; allocates.
StemSet stem_set_read(const std::optional<std::string>& state);
// None when stem_set_read reads `text` as a set, else why it would take the empty set instead. Any
// thread; allocates.
std::optional<std::string> stem_set_fault(std::string_view text);
// A deep copy of every field. Any thread; allocates.
inline StemSet stem_set_copy(const StemSet& set) { return set; }

// A new device id: "ths_" and six characters of the unambiguous alphabet. Any thread.
std::string thessel_new_id();
// Whether `id` has exactly that shape; ids of any other shape never name a folder. Any thread.
bool thessel_id_valid(std::string_view id);

}  // namespace vq
