// The 160 factory tables through the shared cache: every one builds, levelled and distinct; the cache
// renders once and shares; the audio thread's lookup never renders or waits; the editor's outlines.
#include "engine/yorl/wavetable_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/yorl/wavetable_recipes.h"
#include "engine/yorl/yorl_params.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

TEST(FactoryTables, EveryTableBuildsLevelledAndDiffersFromItsNeighbours) {
  std::shared_ptr<const Wavetable> previous;
  for (size_t i = 0; i < kFactoryTables; ++i) {
    const FactoryTableInfo info = yorl_factory_table_info(i);
    EXPECT_EQ(info.name, yorl_table_names()[i]) << "the oscillator choices name the same table " << i;
    const std::shared_ptr<const Wavetable> t = yorl_factory_table(i);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->frames, info.frames) << info.name;
    ASSERT_EQ(t->samples.size(), kMipLevels * t->frames * kBlockSize) << info.name;
    EXPECT_EQ(t->number, i);
    for (size_t f = 0; f < t->frames; ++f) {
      const std::span<const float> cycle = t->block(0, f);
      double peak = 0.0, sum = 0.0;
      for (size_t s = 0; s < kCycleSize; ++s) {
        ASSERT_TRUE(std::isfinite(cycle[s])) << info.name << " frame " << f;
        peak = std::max(peak, std::fabs(static_cast<double>(cycle[s])));
        sum += static_cast<double>(cycle[s]) * cycle[s];
      }
      const double rms = std::sqrt(sum / kCycleSize);
      ASSERT_GE(peak, 1.0 - 1e-3) << info.name << " frame " << f;
      ASSERT_LE(peak, 3.5 + 1e-3) << info.name << " frame " << f;
      // RMS 0.25 unless the peak was held at 1 or at 3.5.
      const bool held = std::fabs(peak - 1.0) < 1e-3 || std::fabs(peak - 3.5) < 1e-3;
      if (!held) {
        ASSERT_NEAR(rms, 0.25, 1e-3) << info.name << " frame " << f;
      } else if (std::fabs(peak - 1.0) < 1e-3) {
        ASSERT_GE(rms, 0.25 - 1e-3) << info.name << " frame " << f;
      }
    }
    if (previous) {
      double diff = 0.0;
      const size_t n = std::min(previous->samples.size(), t->samples.size());
      for (size_t s = 0; s < n; s += 7)
        diff = std::max(diff, static_cast<double>(std::fabs(previous->samples[s] - t->samples[s])));
      EXPECT_GT(diff, 0.05) << info.name << " sounds like the table before it";
    }
    previous = t;
  }
  EXPECT_EQ(yorl_factory_table(500)->number, 159u);
  EXPECT_EQ(yorl_factory_table_info(159).name, "Shift Register");
  EXPECT_EQ(yorl_factory_table_info(52).name, "Soft Saw Stack");
}

TEST(FactoryTables, CategoriesAreThePickersTwelve) {
  for (size_t i = 0; i < kFactoryTables; ++i) {
    const std::string_view c = yorl_factory_table_info(i).category;
    EXPECT_NE(std::find(kYorlTableCategories.begin(), kYorlTableCategories.end() - 1, c),
              kYorlTableCategories.end() - 1)
        << c;
  }
}

TEST(FactoryTableCache, RendersOnceForConcurrentCallers) {
  // A table nobody has asked for yet: eight threads at once must all get the one render.
  std::vector<std::shared_ptr<const Wavetable>> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&got, i] { got[i] = yorl_factory_table(141); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, got[0]);

  // Dropped by every holder, the table is rendered again, equal to the old one.
  const std::vector<float> old = got[0]->samples;
  std::weak_ptr<const Wavetable> weak = got[0];
  got.clear();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(yorl_factory_table(141)->samples, old);
}

TEST(FactoryTableCache, ADeadTableFreesItsSamplesWhileTheCacheStillPointsAtIt) {
  if (!alloc_counting_available()) GTEST_SKIP() << "heap counting is compiled out here";
  std::shared_ptr<const Wavetable> t = yorl_factory_table(12);
  AllocationProbe probe;
  t.reset();  // the cache's weak reference stays
  EXPECT_GE(probe.frees(), 1u) << "the samples must not live in the block the weak reference keeps";
}

TEST(FactoryTableCache, AudioLookupNeverRendersNorWaits) {
  const std::shared_ptr<const Wavetable> held = yorl_factory_table(7);
  {
    AllocationProbe probe;
    EXPECT_EQ(yorl_factory_table_try(7), held);
    EXPECT_EQ(yorl_factory_table_try(158), nullptr) << "a table nobody holds is not rendered";
    EXPECT_EQ(probe.allocations(), 0u);
  }
  EXPECT_EQ(yorl_factory_table_try(158), nullptr);

  // While another thread renders a large table, the lookup of a live one keeps finding it.
  std::atomic<bool> done{false};
  std::thread render([&] {
    (void)yorl_factory_table(126);
    done = true;
  });
  size_t asked = 0, found = 0;
  while (!done) {
    ++asked;
    found += yorl_factory_table_try(7) == held ? 1 : 0;
  }
  render.join();
  EXPECT_GT(asked, 0u);
  EXPECT_GE(found * 2, asked) << "lookups failed while a render ran: " << found << " of " << asked;
}

// One thread lets a table die and brings it back again and again (each time a new render is published)
// while another looks it up without a lock: every lookup finds nothing or a whole, living table.
TEST(FactoryTableCache, LookupsDuringRepublishingFindWholeTablesOrNothing) {
  std::atomic<bool> done{false};
  std::atomic<size_t> found{0}, bad{0};
  std::thread reader([&] {
    while (!done.load()) {
      const std::shared_ptr<const Wavetable> t = yorl_factory_table_try(3);
      if (!t) continue;
      found.fetch_add(1);
      if (t->number != 3 || t->samples.size() != kMipLevels * t->frames * kBlockSize) bad.fetch_add(1);
    }
  });
  for (int round = 0; round < 20; ++round) {
    std::shared_ptr<const Wavetable> held = yorl_factory_table(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    held.reset();
  }
  done = true;
  reader.join();
  EXPECT_GT(found.load(), 0u);
  EXPECT_EQ(bad.load(), 0u);
  EXPECT_EQ(yorl_factory_table_try(3), nullptr) << "nobody holds it any more";
}

// A table automated over more tables than the voices keep alive is rendered and published again and
// again: what the lookups read must not add up for the life of the process.
TEST(FactoryTableCache, PublishingAgainAndAgainKeepsNoRecordPerRender) {
  if (!alloc_counting_available()) GTEST_SKIP() << "heap counting is compiled out here";
  (void)yorl_factory_table(1);  // the first render's one-off allocations
  AllocationProbe probe;
  constexpr int kRenders = 100;
  for (int round = 0; round < kRenders; ++round) {
    std::shared_ptr<const Wavetable> t = yorl_factory_table(1);
    ASSERT_EQ(yorl_factory_table_try(1), t);
  }
  const int64_t kept = static_cast<int64_t>(probe.allocations()) - static_cast<int64_t>(probe.frees());
  EXPECT_LT(kept, 10) << kept << " blocks still held after " << kRenders << " renders";
}

TEST(TablePreviews, OutlinesAreMadeOncePerTable) {
  const auto basic = yorl_table_preview(0);
  ASSERT_NE(basic, nullptr);
  EXPECT_EQ(basic->frames, 4u);
  EXPECT_EQ(basic->points.size(), 1024u);
  EXPECT_EQ(yorl_table_preview(0), basic) << "the same object on every call";
  const auto wide = yorl_table_preview(7);  // 64 frames, outlined with 48
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->frames, 48u);
  EXPECT_EQ(wide->points.size(), 48u * 256u);
  EXPECT_EQ(yorl_table_preview(160), nullptr) << "user slots draw their own outlines";

  // Frame 2 of "Basic Shapes" is the levelled saw smoothed to 100 harmonics, every 8th sample.
  const std::vector<FrameSpectrum> spectra = yorl_factory_spectra(0, 4);
  FrameSpectrum smooth(spectra[2].begin(), spectra[2].begin() + 101);
  const std::vector<float> cycle = spectrum_to_cycle(smooth, 100);
  for (size_t i = 0; i < 256; ++i) ASSERT_FLOAT_EQ(basic->points[2 * 256 + i], cycle[8 * i]) << i;
}

}  // namespace
}  // namespace vq
