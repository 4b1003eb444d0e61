// The stem loader: start positions at the device's rate, resampling, failures named by path, the
// 900 s cap, one load per request, set_offline waiting for the bank, the bank freed once unused, and
// the latest state's stems playing whatever order the loads end in.
#include "engine/thessel/stem_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "engine/assets/wav_writer.h"
#include "engine/catalog.h"
#include "engine/thessel/thessel_device.h"
#include "tests/support/temp_env.h"

namespace vq {
namespace {

// Four stereo stem files of `frames` at `rate`; stem s is a constant (s + 1) * unit, so the four sum
// to 10 * unit.
std::vector<std::string> write_stems(const test::TempDir& dir, double rate, size_t frames,
                                     float unit = 0.1f) {
  std::vector<std::string> files;
  for (size_t s = 0; s < 4; ++s) {
    const auto path = dir.path() / ("stem" + std::to_string(s) + "_" + std::to_string(int(rate)) + "_" +
                                    std::to_string(int(unit * 1000.0f)) + ".wav");
    const std::vector<std::vector<float>> ch(2, std::vector<float>(frames, unit * (s + 1)));
    EXPECT_FALSE(wav_write(path, ch, rate).has_value());
    files.push_back(path.string());
  }
  return files;
}

StemSet set_of(std::vector<std::string> files, uint64_t start, double sr) {
  StemSet s;
  s.id = thessel_new_id();
  s.files = std::move(files);
  s.start = start;
  s.sr = sr;
  return s;
}

// The load request a device's state load records before it starts the loader.
void request(SplitJob& job, const StemSet& set, double rate) {
  std::lock_guard lock(job.load_lock);
  job.load_request = std::make_pair(set.files, rate);
  job.loader_idle.store(false);
}

TEST(StemLoader, StartsAtTheSongPositionScaledToTheDevicesRate) {
  test::TempDir dir;
  const auto files = write_stems(dir, 44100.0, 4410);
  struct Case {
    uint64_t start;
    double sr;
    uint64_t want;
  };
  const Case cases[] = {{441000, 44100.0, 480000}, {441000, 0.0, 441000}, {1, 88200.0, 1}};
  for (const Case& c : cases) {
    const StemSet set = set_of(files, c.start, c.sr);
    auto job = split_job_for_id(set.id);
    request(*job, set, 48000.0);
    stem_loader_run(set, job, 48000.0);
    EXPECT_TRUE(job->loader_idle.load());
    const auto bank = split_job_load_bank(*job);
    ASSERT_TRUE(bank) << c.start;
    EXPECT_EQ(bank->start, c.want) << c.sr;
    EXPECT_EQ(bank->rate, 48000.0);
    EXPECT_EQ(bank->length, 4800u);  // resampled from 44,100 Hz
    EXPECT_NEAR(bank->left[2][2400] * kStemScale, 0.3f, 1e-3f);
  }
  // Files already at the device's rate are used as decoded.
  const StemSet same = set_of(write_stems(dir, 48000.0, 1000), 0, 48000.0);
  auto job = split_job_for_id(same.id);
  request(*job, same, 48000.0);
  stem_loader_run(same, job, 48000.0);
  EXPECT_EQ(split_job_load_bank(*job)->length, 1000u);
}

TEST(StemLoader, AMissingOrTooLongFileIsNamedAndNothingIsPublished) {
  test::TempDir dir;
  auto files = write_stems(dir, 48000.0, 100);
  files[2] = (dir.path() / "gone.wav").string();
  const StemSet set = set_of(files, 0, 48000.0);
  auto job = split_job_for_id(set.id);
  request(*job, set, 48000.0);
  stem_loader_run(set, job, 48000.0);
  EXPECT_TRUE(job->loader_idle.load());
  EXPECT_EQ(job->generation.load(), 0u);
  ASSERT_TRUE(job->error);
  EXPECT_EQ(job->error->rfind("a stem file is missing (" + files[2] + "): cannot open ", 0), 0u)
      << *job->error;

  // 901 s at a low rate: refused once decoding passes 900 s.
  const auto longest = dir.path() / "long.wav";
  const std::vector<std::vector<float>> mono = {std::vector<float>(901 * 1000, 0.1f)};
  ASSERT_FALSE(wav_write(longest, mono, 1000.0));
  files = write_stems(dir, 48000.0, 100);
  files[1] = longest.string();
  const StemSet too_long = set_of(files, 0, 48000.0);
  auto job2 = split_job_for_id(too_long.id);
  request(*job2, too_long, 48000.0);
  stem_loader_run(too_long, job2, 48000.0);
  ASSERT_TRUE(job2->error);
  EXPECT_EQ(*job2->error, "a stem file is longer than 15 minutes (" + longest.string() + ")");
  EXPECT_EQ(split_job_load_bank(*job2), nullptr);
}

TEST(StemLoader, TheDeviceStartsOneLoadPerRequestAndOfflineWaitsForIt) {
  test::TempDir dir;
  const StemSet set = set_of(write_stems(dir, 44100.0, 44100), 0, 44100.0);
  ThesselDevice a;
  a.set_sample_rate(48000.0f, 1024);
  a.load_state(stem_set_write(set));
  a.set_offline(true);
  ASSERT_TRUE(a.bank());
  EXPECT_EQ(a.bank()->rate, 48000.0);
  const uint64_t generation = a.job()->generation.load();

  // The same four files at the same rate: the bank is taken at once and nothing loads again. (Devices
  // the instance builds again, with its Tap.)
  ThesselDevice b;
  b.adopt_tap(a.tap());
  b.set_sample_rate(48000.0f, 1024);
  b.load_state(stem_set_write(set));
  EXPECT_EQ(b.bank(), a.bank());
  EXPECT_TRUE(b.job()->loader_idle.load());
  // A request made before is not made again, even while the record holds no bank.
  {
    std::lock_guard lock(a.job()->load_lock);
    a.job()->load_request.reset();
  }
  thessel_clear(*a.job());
  ThesselDevice c;
  c.adopt_tap(a.tap());
  c.set_sample_rate(48000.0f, 1024);
  c.load_state(stem_set_write(set));
  c.set_offline(true);
  EXPECT_EQ(c.job()->generation.load(), generation + 2);  // the clear and one new load
  // A clear forgets the request: the same state loaded again (an undo of the clear) loads the stems.
  ThesselDevice d;
  d.adopt_tap(a.tap());
  d.set_sample_rate(48000.0f, 1024);
  thessel_clear(*a.job());
  d.load_state(stem_set_write(set));
  d.set_offline(true);
  EXPECT_EQ(d.job()->generation.load(), generation + 4);  // the clear and one new load
  EXPECT_NE(d.bank(), nullptr);
}

// A clear while the stems still load: the load that ends after it must not bring them back.
TEST(StemLoader, ALoadEndingAfterAClearPublishesNothing) {
  test::TempDir dir;
  const StemSet set = set_of(write_stems(dir, 48000.0, 4800), 0, 48000.0);
  auto job = split_job_for_id(set.id);
  request(*job, set, 48000.0);
  thessel_clear(*job);
  stem_loader_run(set, job, 48000.0);
  EXPECT_EQ(split_job_load_bank(*job), nullptr);
  EXPECT_EQ(job->generation.load(), 1u);  // the clear only
  EXPECT_TRUE(job->loader_idle.load());
}

// A device at `rate` on `set`, as an instance builds it; `wait`: rendering offline, so its stems are loaded.
// `instance`: the Tap of the instance that builds it again (an id belongs to one instance).
std::unique_ptr<ThesselDevice> device_on(const StemSet& set, float rate, bool wait,
                                         const std::shared_ptr<Tap>& instance = nullptr) {
  auto d = std::make_unique<ThesselDevice>();
  if (instance) d->adopt_tap(instance);
  d->set_sample_rate(rate, 1024);
  d->set_params(builtin_default_params("thessel"));
  d->load_state(stem_set_write(set));
  d->set_offline(wait);
  return d;
}

std::unique_ptr<ThesselDevice> loaded_device(const StemSet& set,
                                             const std::shared_ptr<Tap>& instance = nullptr) {
  return device_on(set, 48000.0f, true, instance);
}

// The left output of one playing block at the song's start over an input of 0.9.
float played(ThesselDevice& d) {
  std::vector<float> l(256, 0.9f), r(256, -0.9f);
  ProcessContext ctx;
  ctx.playing = true;
  d.process(l, r, ctx);
  return l.back();
}

TEST(StemLoader, TheBankOfAnIdNoDeviceUsesIsFreedAfterTheGraceTimeAndLoadsAgain) {
  split_job_set_unused_grace(std::chrono::milliseconds(100));
  struct Restore {
    ~Restore() { split_job_set_unused_grace(std::chrono::seconds(10)); }
  } restore;
  const auto after_grace = [] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); };
  test::TempDir dir;
  const StemSet set = set_of(write_stems(dir, 48000.0, 4800), 0, 48000.0);
  const float stems_sum = 0.1f + 0.2f + 0.3f + 0.4f;

  auto a = loaded_device(set);
  auto b = loaded_device(set, a->tap());
  ASSERT_TRUE(a->bank());
  const std::weak_ptr<const StemBank> bank = a->bank();
  EXPECT_EQ(b->bank(), a->bank());
  // A device that still plays the bank keeps it past the grace time.
  a.reset();
  after_grace();
  EXPECT_FALSE(bank.expired());
  EXPECT_NEAR(played(*b), stems_sum, 1e-3f);

  b.reset();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!bank.expired() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(bank.expired());

  // The project opened again: the same state loads the stems again and plays them.
  auto reopened = loaded_device(set);
  ASSERT_TRUE(reopened->bank());
  EXPECT_NEAR(played(*reopened), stems_sum, 1e-3f);
}

// One record, and states that name other stem files (a host's undo, a state recalled after a new split,
// which keeps the id): each state plays its own stems.
TEST(StemLoader, AStateOfTheSameIdNamingOtherFilesPlaysThoseFiles) {
  test::TempDir dir;
  const std::string id = thessel_new_id();
  const auto song = [&](float unit) {
    StemSet set = set_of(write_stems(dir, 48000.0, 4800, unit), 0, 48000.0);
    set.id = id;
    return set;
  };
  const StemSet c = song(0.1f), d = song(0.04f);
  const std::pair<const StemSet*, float> states[] = {{&c, 1.0f}, {&d, 0.4f}, {&c, 1.0f}};
  for (const auto& [set, sum] : states) {
    auto device = loaded_device(*set);
    EXPECT_NEAR(played(*device), sum, 1e-3f) << set->files[0];
  }
}

// A load that ends after a later request's: a re-activation at another rate while the first rate's
// stems still load, or another state while the first one's load runs. The later request plays, and goes
// on playing for a device built again from the same state.
TEST(StemLoader, ALoadThatEndsAfterALaterRequestLeavesTheLaterOnePlaying) {
  struct Case {
    float first_unit, first_rate, later_unit, later_rate;
  };
  const Case cases[] = {{0.1f, 44100.0f, 0.1f, 48000.0f}, {0.1f, 48000.0f, 0.04f, 48000.0f}};
  for (const Case& k : cases) {
    test::TempDir dir;
    const std::string id = thessel_new_id();
    StemSet first = set_of(write_stems(dir, 44100.0, 44100, k.first_unit), 0, 44100.0);
    StemSet later = set_of(write_stems(dir, 44100.0, 44100, k.later_unit), 0, 44100.0);
    first.id = later.id = id;
    const auto before = device_on(first, k.first_rate, false);
    const auto after = device_on(later, k.later_rate, true, before->tap());
    const float sum = 10.0f * k.later_unit;
    EXPECT_NEAR(played(*after), sum, 1e-3f) << k.first_rate << " " << k.later_rate;
    // The first request's load ending last, run here so that the order is certain.
    stem_loader_run(first, after->job(), k.first_rate);
    EXPECT_TRUE(after->job()->loader_idle.load());
    EXPECT_NEAR(played(*after), sum, 1e-3f) << k.first_rate << " " << k.later_rate;
    EXPECT_NEAR(played(*device_on(later, k.later_rate, true, after->tap())), sum, 1e-3f) << k.first_rate;
  }
}

// Stem files missing at the first load (a drive not mounted yet) and put back: the same state loaded
// again plays them, and the missing file is no longer reported.
TEST(StemLoader, AFailedLoadIsTriedAgainByTheSameStateLoadedAgain) {
  test::TempDir dir;
  const std::vector<std::string> files = write_stems(dir, 48000.0, 4800);
  const std::string aside = files[1] + ".away";
  std::filesystem::rename(files[1], aside);
  const StemSet set = set_of(files, 0, 48000.0);
  auto first = loaded_device(set);
  EXPECT_EQ(first->bank(), nullptr);
  {
    std::lock_guard lock(first->job()->status_lock);
    ASSERT_TRUE(first->job()->error);
  }
  std::filesystem::rename(aside, files[1]);
  auto again = loaded_device(set, first->tap());
  ASSERT_NE(again->bank(), nullptr);
  EXPECT_NEAR(played(*again), 0.1f + 0.2f + 0.3f + 0.4f, 1e-3f);
  std::lock_guard lock(again->job()->status_lock);
  EXPECT_FALSE(again->job()->error) << *again->job()->error;
}

}  // namespace
}  // namespace vq
