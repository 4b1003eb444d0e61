// The default note-effect pass-through and the allocation-avoiding refill of a ParamMap.
#include "engine/device.h"

#include <algorithm>
#include <array>

namespace vq {

void Device::process_events(uint32_t frames, const ProcessContext& ctx, std::span<const BlockEvent> extra,
                            bool schedule_epoch, EventList& out) {
  (void)frames;
  (void)schedule_epoch;
  for (const BlockEvent& e : ctx.events) {
    if (!out.push(e)) return;
  }
  for (const BlockEvent& e : extra) {
    if (!out.push(e)) return;
  }
}

namespace {

// True when every listed name is in the map and no name is listed twice, i.e. (with equal sizes) the
// list names exactly the map's entries. Allocation-free: it may run on the audio thread.
bool names_match(const ParamMap& map, std::span<const std::pair<std::string_view, double>> pairs) {
  constexpr size_t kSortLimit = 512;
  std::array<const std::string*, kSortLimit> keys{};
  const bool sortable = pairs.size() <= kSortLimit;
  bool ascending = true;
  for (size_t i = 0; i < pairs.size(); ++i) {
    auto it = map.find(pairs[i].first);
    if (it == map.end()) return false;
    if (sortable) keys[i] = &it->first;
    if (i > 0 && !(pairs[i - 1].first < pairs[i].first)) ascending = false;
  }
  if (ascending) return true;
  if (sortable) {
    // Distinct names find distinct map nodes; a repeated node address means a repeated name.
    auto end = keys.begin() + static_cast<std::ptrdiff_t>(pairs.size());
    std::sort(keys.begin(), end);
    return std::adjacent_find(keys.begin(), end) == end;
  }
  for (size_t i = 1; i < pairs.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (pairs[i].first == pairs[j].first) return false;
    }
  }
  return true;
}

}  // namespace

void param_map_assign(ParamMap& map, std::span<const std::pair<std::string_view, double>> pairs) {
  if (!map.empty() && pairs.size() == map.size() && names_match(map, pairs)) {
    for (const auto& [name, value] : pairs) map.find(name)->second = value;
    return;
  }
  std::vector<std::pair<std::string, double>> sorted;
  sorted.reserve(pairs.size());
  for (const auto& [name, value] : pairs) sorted.emplace_back(std::string(name), value);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  ParamMap fresh;
  for (auto& [name, value] : sorted) fresh.insert_or_assign(std::move(name), value);  // later duplicate wins
  map = std::move(fresh);
}

}  // namespace vq
