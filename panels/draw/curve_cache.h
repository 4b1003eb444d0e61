// Curves the colour and rack panels draw, kept per editor thread by a key (the track text and the
// panel's tag) and the hash of the parameters they were computed from, so a still panel does not
// recompute its curves every frame.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>
#include <vector>

namespace vq {

// SipHash-1-3 (keys 0) of each float's bit pattern as 4 little-endian bytes, in order, with no length
// prefix: 0 and -0 hash apart, so a sign flip redraws. Any thread.
uint64_t hash_floats(std::span<const float> values);

// The most entries the cache holds; one more empties it before the insert.
inline constexpr size_t kCurveCacheLimit = 512;

// Copies the stored curve into `out` (keeping its capacity) when `key` holds one made from
// `param_hash`. Editor thread.
bool curve_cache_get(uint64_t key, uint64_t param_hash, std::vector<ImVec2>& out);
// Stores a curve under `key`, replacing what was there. Editor thread.
void curve_cache_put(uint64_t key, uint64_t param_hash, std::span<const ImVec2> points);
// Entries held by this thread's cache; for tests.
size_t curve_cache_size();

// The curve of `key` for `param_hash` in `out`: the stored one, else `compute(out)` and then stored.
template <class Compute>
void cached_curve(uint64_t key, uint64_t param_hash, std::vector<ImVec2>& out, Compute&& compute) {
  if (curve_cache_get(key, param_hash, out)) return;
  out.clear();
  compute(out);
  curve_cache_put(key, param_hash, out);
}

}  // namespace vq
