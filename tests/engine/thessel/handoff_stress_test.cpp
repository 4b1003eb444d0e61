// The bank hand-off under load: one thread publishes, clears and prunes banks as the loader, the split
// job and the main thread do, while two devices on another thread play whatever is active. Every block
// must come from one whole bank, and every bank but the active one is freed once pruned.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/catalog.h"
#include "engine/thessel/thessel_device.h"

namespace vq {
namespace {

TEST(ThesselHandoff, DevicesPlayWholeBanksWhileOthersPublishClearAndPrune) {
  const std::string id = thessel_new_id();
  StemSet set;
  set.id = id;
  ThesselDevice a, b;
  b.adopt_tap(a.tap());  // two devices of one instance, one replacing the other
  for (ThesselDevice* d : {&a, &b}) {
    d->set_sample_rate(48000.0f, 1024);
    d->set_params(builtin_default_params("thessel"));
    d->load_state(stem_set_write(set));
  }
  std::shared_ptr<SplitJob> job = a.job();
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> torn{0}, blocks{0};

  std::thread audio([&] {
    std::vector<float> l(256), r(256);
    ProcessContext ctx;
    ctx.playing = true;
    while (!stop.load()) {
      for (ThesselDevice* d : {&a, &b}) {
        std::fill(l.begin(), l.end(), -1.0f);
        std::fill(r.begin(), r.end(), -1.0f);
        d->process(l, r, ctx);
        // A bank plays the same value everywhere (the four stems' sum); the track is -1.
        for (float v : l) torn += v != l[0] ? 1 : 0;
        ++blocks;
      }
    }
  });

  std::vector<std::weak_ptr<const StemBank>> published;
  for (int round = 0; round < 400; ++round) {
    const float level = 0.01f * static_cast<float>(round % 20);
    StemAudio stems(4, std::vector<std::vector<float>>(2, std::vector<float>(4096, level)));
    published.push_back(publish_stems(*job, stem_bank_build(stems, 48000.0, 0)));
    if (round % 7 == 0) thessel_clear(*job);
    if (round % 3 == 0) split_job_prune(*job);
  }
  stop.store(true);
  audio.join();
  EXPECT_GT(blocks.load(), 0u);
  EXPECT_EQ(torn.load(), 0u);

  // Once the devices have moved on, pruning leaves only what is active.
  std::vector<float> l(16), r(16);
  ProcessContext ctx;
  a.process(l, r, ctx);
  b.process(l, r, ctx);
  split_job_prune(*job);
  const auto active = split_job_load_bank(*job);
  size_t alive = 0;
  for (const auto& w : published) alive += w.expired() ? 0 : 1;
  EXPECT_EQ(alive, active ? 1u : 0u);
}

}  // namespace
}  // namespace vq
