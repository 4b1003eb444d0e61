// Audition messages, the audition ring and the registry of live chord devices.
#include "engine/fenwyr/audition.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vq {
namespace {

std::vector<AuditionMsg> drain(AuditionQueue& queue) {
  std::vector<AuditionMsg> out;
  AuditionMsg m;
  while (queue.try_pop(m)) out.push_back(m);
  return out;
}

TEST(AuditionQueue, HoldsExactly256AndDropsTheNext) {
  static_assert(sizeof(AuditionMsg) == 40);
  auto shared = std::make_shared<FenwyrShared>(Tap::make(0, 2));
  for (int i = 0; i < 257; ++i) {
    audition_push(*shared, AuditionMsg::slot_audition(static_cast<uint8_t>(i % 24), 1 + i % 100, true));
  }
  const auto got = drain(*shared->queue);
  ASSERT_EQ(got.size(), 256u);
  for (size_t i = 0; i < got.size(); ++i) {  // the first 256 kept in order; the 257th lost
    EXPECT_EQ(got[i].kind, AuditionMsg::SlotAudition);
    EXPECT_EQ(got[i].slot, i % 24) << i;
    EXPECT_EQ(got[i].velocity, 1 + i % 100) << i;
  }
  // Room again once the consumer has taken messages.
  audition_push(*shared, AuditionMsg::stop_all());
  const auto after = drain(*shared->queue);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].kind, AuditionMsg::StopAll);
}

TEST(AuditionQueue, MessagesKeepTheirFields) {
  ChordTones tones;
  tones.root_pc = 9;
  tones.count = 3;
  tones.offsets = {0, 3, 7, 0, 0, 0, 0, 0};
  auto shared = std::make_shared<FenwyrShared>(Tap::make(0, 2));
  audition_push(*shared, AuditionMsg::chord_audition(90, tones, false));
  audition_push(*shared, AuditionMsg::add_step(70, 4.0f, 3.95f, tones));
  audition_push(*shared, AuditionMsg::start_progression());
  const auto got = drain(*shared->queue);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].kind, AuditionMsg::ChordAudition);
  EXPECT_EQ(got[0].velocity, 90);
  EXPECT_FALSE(got[0].on);
  EXPECT_EQ(got[0].tones, tones);
  EXPECT_EQ(got[1].kind, AuditionMsg::AddStep);
  EXPECT_EQ(got[1].velocity, 70);
  EXPECT_FLOAT_EQ(got[1].start, 4.0f);
  EXPECT_FLOAT_EQ(got[1].length, 3.95f);
  EXPECT_EQ(got[1].tones, tones);
  EXPECT_EQ(got[2].kind, AuditionMsg::StartProgression);
}

// The producer mutex lets several threads push while one consumer drains.
TEST(AuditionQueue, ConcurrentProducersLoseNothingWhileThereIsRoom) {
  auto shared = std::make_shared<FenwyrShared>(Tap::make(0, 2));
  constexpr int kThreads = 4, kEach = 60;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        audition_push(*shared,
                      AuditionMsg::slot_audition(static_cast<uint8_t>(t), static_cast<uint8_t>(i), true));
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto got = drain(*shared->queue);
  ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kEach));
  int next[kThreads] = {};
  for (const auto& m : got) {
    ASSERT_LT(m.slot, kThreads);
    EXPECT_EQ(m.velocity, next[m.slot]++);  // each producer's messages arrive in its order
  }
}

TEST(FenwyrRegistry, FindsTheEntryOfTheVeryTap) {
  FenwyrRegistry registry;
  auto tap_a = Tap::make(0, 2), tap_b = Tap::make(0, 2), stranger = Tap::make(0, 2);
  auto a = std::make_shared<FenwyrShared>(tap_a);
  auto b = std::make_shared<FenwyrShared>(tap_b);
  registry.register_device(a);
  registry.register_device(b);
  EXPECT_EQ(registry.find(tap_a.get()), a);
  EXPECT_EQ(registry.find(tap_b.get()), b);
  EXPECT_EQ(registry.find(stranger.get()), nullptr);
  EXPECT_EQ(registry.find(nullptr), nullptr);
  EXPECT_EQ(registry.size(), 2u);
}

TEST(FenwyrRegistry, RegistrationPrunesEntriesWhoseTapIsGone) {
  FenwyrRegistry registry;
  auto tap_a = Tap::make(0, 2), tap_b = Tap::make(0, 2), tap_c = Tap::make(0, 2);
  auto a = std::make_shared<FenwyrShared>(tap_a);
  registry.register_device(a);
  registry.register_device(std::make_shared<FenwyrShared>(tap_b));
  registry.register_device(std::make_shared<FenwyrShared>(tap_c));

  const Tap* gone = tap_b.get();
  tap_b.reset();
  EXPECT_EQ(registry.find(gone), nullptr);  // a dead entry is skipped before it is pruned
  EXPECT_EQ(registry.size(), 3u);

  // A new Tap may take the freed address; the dead entry still must not answer for it.
  auto tap_d = Tap::make(0, 2);
  EXPECT_EQ(registry.find(tap_d.get()), nullptr);
  auto d = std::make_shared<FenwyrShared>(tap_d);
  registry.register_device(d);
  EXPECT_EQ(registry.size(), 3u);  // b went, d came
  EXPECT_EQ(registry.find(tap_a.get()), a);
  EXPECT_EQ(registry.find(tap_d.get()), d);
  EXPECT_NE(registry.find(tap_c.get()), nullptr);
}

TEST(FenwyrRegistry, AFoundEntryOutlivesItsPruning) {
  FenwyrRegistry registry;
  auto tap = Tap::make(0, 2);
  registry.register_device(std::make_shared<FenwyrShared>(tap));
  std::shared_ptr<FenwyrShared> found = registry.find(tap.get());
  ASSERT_NE(found, nullptr);
  tap.reset();
  auto other = Tap::make(0, 2);
  registry.register_device(std::make_shared<FenwyrShared>(other));
  EXPECT_EQ(registry.size(), 1u);
  // The ring is still there for the holder of the reference, though nobody reads it any more.
  audition_push(*found, AuditionMsg::stop_all());
  EXPECT_EQ(found->queue->size_approx(), 1u);
}

}  // namespace
}  // namespace vq
