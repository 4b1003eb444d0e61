/*
 * Checks the hash of float parameters and the cache that keeps a curve's points under a key and a
 * hash. cached_curve runs the maker only when the stored hash differs. The cache lives as long as
 * its thread, so tests run in one process share it and use separate keys.
 */
#include "panels/draw/curve_cache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vq {
namespace {

TEST(HashFloats, MatchesAnIndependentSipHashOfTheBitPatterns) {
  // Values from a separate SipHash-1-3 implementation that reproduces the published 2-4 vectors.
  const float pair[] = {1.0f, -2.5f};
  EXPECT_EQ(hash_floats(pair), 0xfce145c33543aa5bull);
  // The two zeros compare equal but differ in the sign bit, so they hash differently.
  const float zero[] = {0.0f};
  const float negative_zero[] = {-0.0f};
  EXPECT_EQ(hash_floats(zero), 0xcc2247b79ac48af0ull);
  EXPECT_EQ(hash_floats(negative_zero), 0x189c380b6dec58b3ull);
}

TEST(CurveCache, ComputesOnceForTheSameParametersAndAgainWhenTheyChange) {
  int computed = 0;
  auto make = [&](float y) {
    return [&computed, y](std::vector<ImVec2>& out) {
      ++computed;
      out.push_back({0.0f, y});
      out.push_back({1.0f, y * 2.0f});
    };
  };
  std::vector<ImVec2> points;
  cached_curve(1001, 7, points, make(3.0f));
  cached_curve(1001, 7, points, make(99.0f));  // same hash: the stored curve, not the new one
  EXPECT_EQ(computed, 1);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].y, 6.0f);

  cached_curve(1001, 8, points, make(5.0f));
  EXPECT_EQ(computed, 2);
  // points already held two entries; two rather than four shows they were dropped before the maker
  // appended.
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].y, 10.0f);
  // The changed curve replaced the old one under its key.
  EXPECT_FALSE(curve_cache_get(1001, 7, points));
}

TEST(CurveCache, EmptiesItselfWhenFullAndIsPerThread) {
  const ImVec2 p[] = {{1.0f, 2.0f}};
  // Fills up from whatever earlier tests left. The limit is tested before an insert, so the cache
  // reaches limit + 1 and the next put empties it first.
  for (uint64_t k = 50000; curve_cache_size() <= kCurveCacheLimit; ++k) curve_cache_put(k, 1, p);
  ASSERT_EQ(curve_cache_size(), kCurveCacheLimit + 1);
  curve_cache_put(90000, 1, p);
  EXPECT_EQ(curve_cache_size(), 1u);

  std::vector<ImVec2> out;
  EXPECT_TRUE(curve_cache_get(90000, 1, out));
  // Starts true, so only the other thread's lookup can make it false.
  bool seen_elsewhere = true;
  std::thread([&] { seen_elsewhere = curve_cache_get(90000, 1, out); }).join();
  EXPECT_FALSE(seen_elsewhere);
}

}  // namespace
}  // namespace vq
