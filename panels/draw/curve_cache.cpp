// The per-thread curve cache of the colour and rack panels.
#include "panels/draw/curve_cache.h"

#include <bit>
#include <unordered_map>

#include "panels/theme/colour.h"

namespace vq {

uint64_t hash_floats(std::span<const float> values) {
  // SipHash takes bytes; a float's bit pattern goes in little-endian, as on the machines we build for.
  static_assert(std::endian::native == std::endian::little);
  return siphash(std::span(reinterpret_cast<const uint8_t*>(values.data()), values.size_bytes()), 0, 0, 1, 3);
}

namespace {

struct CachedCurve {
  uint64_t param_hash = 0;
  std::vector<ImVec2> points;
};

std::unordered_map<uint64_t, CachedCurve>& cache() {
  thread_local std::unordered_map<uint64_t, CachedCurve> map;
  return map;
}

}  // namespace

bool curve_cache_get(uint64_t key, uint64_t param_hash, std::vector<ImVec2>& out) {
  auto& map = cache();
  auto it = map.find(key);
  if (it == map.end() || it->second.param_hash != param_hash) return false;
  out.assign(it->second.points.begin(), it->second.points.end());
  return true;
}

void curve_cache_put(uint64_t key, uint64_t param_hash, std::span<const ImVec2> points) {
  auto& map = cache();
  if (map.size() > kCurveCacheLimit) map.clear();
  CachedCurve& entry = map[key];
  entry.param_hash = param_hash;
  // Reuses the entry's storage when a curve of the same size is replaced.
  entry.points.assign(points.begin(), points.end());
}

size_t curve_cache_size() { return cache().size(); }

}  // namespace vq
