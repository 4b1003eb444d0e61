// Stem separation around the network: its refusals, the chunking and worker counts, lengths and channel
// layouts of the stems, cancellation, progress, a failing worker, and the round trip of a mask of ones.
#include "engine/thessel/stem_split.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "tests/engine/thessel/model_fixture.h"

namespace vq {
namespace {

using Audio = std::vector<std::vector<float>>;

std::vector<float> tone(size_t n, double hz, float level, double phase = 0.0) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = level * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kStemRate + phase));
  }
  return v;
}

std::shared_ptr<const StemModel> model_of(const test::NetSpec& spec, const test::TensorFill& fill) {
  const auto bytes = test::net_model_file(spec, fill);
  auto m = parse_stem_model(bytes);
  return m ? *m : nullptr;
}

// One level of four channels: the cheapest network the loader accepts.
std::shared_ptr<const StemModel> tiny_model() { return model_of({{4}, {}, {}}, test::small_weight); }

// Every weight 0 and the out layer's bias favouring one class: that class's mask is 1 everywhere.
std::shared_ptr<const StemModel> one_class_model(uint32_t cls) {
  return model_of({{4}, {}, {}}, [cls](const std::string& name, size_t i) {
    if (name == "out.bias") return i == cls ? 60.0f : 0.0f;
    if (name.find(".n") != std::string::npos && name.ends_with(".weight")) return 1.0f;
    return 0.0f;
  });
}

struct SplitRun {
  std::atomic<uint32_t> progress{0};
  std::atomic<bool> cancel{false};
  Result<Stems> split(const std::shared_ptr<const StemModel>& m, const Audio& a, uint32_t workers = 1) {
    return separate_stems(m, a, progress, cancel, workers);
  }
};

TEST(StemSplit, RefusesEmptyAndOverlongAudio) {
  const auto model = tiny_model();
  ASSERT_TRUE(model);
  struct Case {
    const char* what;
    Audio audio;
    std::string sentence;
  };
  const Case cases[] = {
      {"no channel", {}, "the audio is empty"},
      {"empty first channel", {{}, {1.0f}}, "the audio is empty"},
      {"one sample over 15 minutes", {std::vector<float>(39'690'001)}, "the audio is longer than 15 minutes"},
      {"channels of unequal length",
       {std::vector<float>(1000), std::vector<float>(999)},
       "the audio's channels differ in length"},
  };
  for (const Case& c : cases) {
    SplitRun run;
    auto r = run.split(model, c.audio);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.sentence) << c.what;
  }
}

// Exactly 900 s passes the length check: with the cancel flag already set no chunk runs.
TEST(StemSplit, FifteenMinutesExactlyIsAccepted) {
  SplitRun run;
  run.cancel = true;
  auto r = run.split(tiny_model(), {std::vector<float>(39'690'000)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cancelled");
}

TEST(StemSplit, ChunkStarts) {
  const std::pair<uint64_t, std::vector<uint64_t>> cases[] = {
      {1000, {0, 192, 384, 576, 744}},
      {1, {0}},
      {18, {0}},
      {256, {0}},
      {257, {0, 1}},
      {448, {0, 192}},
      {449, {0, 192, 193}},
  };
  for (const auto& [frames, starts] : cases) EXPECT_EQ(stem_chunk_starts(frames), starts) << frames;
}

TEST(StemSplit, WorkerCountFollowsTheProcessors) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 2}, {1, 1}, {2, 1},  {3, 1},
                                                 {4, 2}, {9, 7}, {10, 8}, {64, 8}};
  for (auto [processors, workers] : cases) EXPECT_EQ(stem_worker_count(processors), workers) << processors;
}

// Stems keep the input's length and the channel layout of its first two channels.
TEST(StemSplit, StemsHaveTheSongsLengthAndChannels) {
  const auto model = tiny_model();
  ASSERT_TRUE(model);
  struct Case {
    size_t channels, n;
  };
  for (const Case& c : {Case{1, 1}, Case{1, 1000}, Case{2, 513}, Case{3, 2000}}) {
    Audio audio;
    for (size_t ch = 0; ch < c.channels; ++ch)
      audio.push_back(tone(c.n, 220.0 * static_cast<double>(ch + 1), 0.5f));
    SplitRun run;
    auto r = run.split(model, audio);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 4u);
    for (const auto& stem : *r) {
      ASSERT_EQ(stem.size(), std::min<size_t>(c.channels, 2));
      for (const auto& ch : stem) EXPECT_EQ(ch.size(), c.n);
    }
    EXPECT_EQ(run.progress.load(), 1000u);
  }
}

TEST(StemSplit, ThirdChannelIsIgnored) {
  const auto model = tiny_model();
  const Audio two = {tone(3000, 110, 0.5f), tone(3000, 330, 0.4f)};
  Audio three = two;
  three.push_back(tone(3000, 990, 0.9f));
  SplitRun a, b;
  auto ra = a.split(model, two);
  auto rb = b.split(model, three);
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(*ra, *rb);
}

// With one class's mask 1 everywhere the stem is the input again (the window sum normalises the
// overlap-add), first and last samples included; the other stems are silent.
TEST(StemSplit, MaskOfOnesGivesTheInputBack) {
  const size_t n = 50'000;  // 98 frames and a part: one chunk that wraps
  const Audio audio = {tone(n, 97.0, 0.7f), tone(n, 1234.5, 0.3f, 1.0)};
  for (uint32_t cls : {0u, 2u}) {
    SplitRun run;
    auto r = run.split(one_class_model(cls), audio);
    ASSERT_TRUE(r) << r.error();
    for (uint32_t k = 0; k < 4; ++k) {
      for (size_t c = 0; c < 2; ++c) {
        const auto& y = (*r)[k][c];
        float worst = 0.0f;
        for (size_t i = 0; i < n; ++i)
          worst = std::max(worst, std::fabs(y[i] - (k == cls ? audio[c][i] : 0.0f)));
        EXPECT_LT(worst, 2e-6f) << "class " << k << " channel " << c;
        if (k == cls) {
          EXPECT_NEAR(y.front(), audio[c].front(), 2e-6f);
          EXPECT_NEAR(y.back(), audio[c].back(), 2e-6f);
        }
      }
    }
  }
}

// The chunks are spread over the workers and their masks gathered in worker order; any worker count
// gives the same stems (overlaps of three chunks may add in another order).
TEST(StemSplit, WorkerCountDoesNotChangeTheStems) {
  const auto model = tiny_model();
  const size_t n = 10 * 44'100;  // 862 frames, five chunks
  const Audio audio = {tone(n, 82.4, 0.6f), tone(n, 440.0, 0.2f)};
  SplitRun one, three, many;
  auto a = one.split(model, audio, 1);
  auto b = three.split(model, audio, 3);
  auto c = many.split(model, audio, 8);
  ASSERT_TRUE(a && b && c);
  for (const Stems* other : {&*b, &*c}) {
    float worst = 0.0f;
    for (size_t k = 0; k < 4; ++k) {
      for (size_t ch = 0; ch < 2; ++ch) {
        for (size_t i = 0; i < n; ++i)
          worst = std::max(worst, std::fabs((*a)[k][ch][i] - (*other)[k][ch][i]));
      }
    }
    EXPECT_LT(worst, 1e-6f);
  }
  EXPECT_EQ(three.progress.load(), 1000u);
}

TEST(StemSplit, CancelDuringTheNetworkStage) {
  const auto model = tiny_model();
  const Audio audio = {tone(30 * 44'100, 100.0, 0.5f)};  // 14 chunks
  SplitRun run;
  std::thread watcher([&run] {
    while (run.progress.load() == 0) std::this_thread::yield();
    run.cancel = true;
  });
  auto r = run.split(model, audio, 1);
  watcher.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cancelled");
  EXPECT_LT(run.progress.load(), 900u);
}

// A worker that fails used to leave its chunks silent and the split reported done; it is an error now,
// whichever worker fails and however many there are.
TEST(StemSplit, FailingWorkerIsAnErrorNotSilentStems) {
  const auto loaded = model_of({{4, 8}, {{2, 2}}, {}}, test::small_weight);
  ASSERT_TRUE(loaded);
  auto broken = std::make_shared<StemModel>(*loaded);
  broken->tensors.erase("dec.0.c1.weight");
  const Audio audio = {tone(10 * 44'100, 100.0, 0.5f)};
  for (uint32_t workers : {1u, 3u}) {
    SplitRun run;
    auto r = run.split(broken, audio, workers);
    ASSERT_FALSE(r) << workers;
    EXPECT_EQ(r.error(), "the stem splitter failed: model is missing dec.0.c1.weight");
  }
}

// A weight that is not a number (a bit flipped in a model file used whatever its content), or a song
// with such samples, made every stem sample not a number: four silent stems, and the split said done.
TEST(StemSplit, ValuesThatAreNotNumbersAreAnErrorNotSilentStems) {
  const auto broken = model_of({{4}, {}, {}}, [](const std::string& name, size_t i) {
    return name == "out.bias" && i == 0 ? INFINITY : test::small_weight(name, i);
  });
  ASSERT_TRUE(broken);
  std::vector<float> song = tone(3 * 44'100, 100.0, 0.5f);
  SplitRun run;
  auto r = run.split(broken, {song}, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("the stem splitter failed: its network gave values that are not numbers", 0), 0u);
  song[1000] = NAN;
  SplitRun again;
  EXPECT_FALSE(again.split(tiny_model(), {song}, 1));
}

}  // namespace
}  // namespace vq
