// The Wexl device state: the recording an instrument plays, where it is cut, and that list as JSON text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/result.h"

namespace vq {

// One cut of the recording.
struct Slice {
  std::string name;            // empty when the cut has none
  std::optional<float> pitch;  // sung pitch as a fractional MIDI note; absent without a clear pitch
  double s = 0.0;              // start, seconds from the start of the recording
  double e = 0.0;              // end (exclusive), seconds
  float gain_db = 0.0f;
  float tune = 0.0f;  // semitones
  bool rev = false;   // played backwards

  bool operator==(const Slice&) const = default;
};

struct SliceList {
  std::optional<std::string> source;  // path of the recording; absent when there is none
  std::string from;                   // display name of where the recording came from
  std::string how;                    // "notes", "transients" or "grid": how it was cut last
  std::vector<Slice> slices;          // the index here is the cut's number that the `slice` parameter picks

  bool operator==(const SliceList&) const = default;
};

// The list as one compact JSON object with the members source, from, how, slices in that order.
// Any thread; never fails.
std::string write_slice_list(const SliceList& list);

// Appends the member "slices" (key, colon and array) to an object being written into `out`.
// Any thread.
void write_slices(std::string& out, const std::vector<Slice>& slices);

// Reads a state text; the error names what is wrong (a syntax fault, a missing or repeated member,
// a member of the wrong kind). Any thread.
Result<SliceList> slice_list_parse(std::string_view text);

// The list of a device state text; an absent or unreadable text gives the empty list.
// Any thread.
SliceList slice_list_read(const std::optional<std::string>& state);

}  // namespace vq
