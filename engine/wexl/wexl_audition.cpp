// The slice audition lookup: a note from the arguments, a length from the chosen slice.
#include "engine/wexl/wexl_audition.h"

#include <algorithm>
#include <cmath>

#include "engine/wexl/slice_list.h"

namespace vq {

namespace {

constexpr uint64_t kFirstSliceNote = 36;  // cut 0 sounds on C2, one semitone up per cut
constexpr double kShortest = 0.1;
constexpr double kLongest = 4.0;

uint64_t selected_slice(const DeviceSnapshot& snapshot) {
  const auto it = snapshot.params.find("slice");
  if (it == snapshot.params.end()) return 0;
  const double v = it->second;
  if (!(v > 0.0)) return 0;  // negative and NaN alike
  if (v >= 1e18) return static_cast<uint64_t>(1e18);
  return static_cast<uint64_t>(v);
}

}  // namespace

std::optional<std::pair<uint8_t, double>> wexl_audition_note(const DeviceSnapshot& snapshot,
                                                             const Json& args) {
  uint64_t note = 0;
  uint64_t index = 0;
  if (const auto n = arg_whole(args, "note")) {
    note = std::min<uint64_t>(*n, 127);
    index = selected_slice(snapshot);
  } else if (const auto s = arg_whole(args, "slice")) {
    index = *s;
    note = kFirstSliceNote + std::min<uint64_t>(index, 127 - kFirstSliceNote);
  } else {
    return std::nullopt;
  }
  const SliceList list = slice_list_read(snapshot.state);
  if (list.slices.empty()) return std::nullopt;
  const Slice& slice = list.slices[std::min<uint64_t>(index, list.slices.size() - 1)];
  const double span = slice.e - slice.s;
  // Written so that a not-a-number span (a foreign state) gives the shortest length.
  const double length = span >= kShortest ? std::min(span, kLongest) : kShortest;
  return std::pair{static_cast<uint8_t>(note), length};
}

}  // namespace vq
