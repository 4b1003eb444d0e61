// The Thessel device over a published bank: pass-through, the stem mix with level, mute and solo, the
// bank's edges, gain smoothing, recording by song position, shared records and the rate rule.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/catalog.h"
#include "engine/commands/snapshot.h"
#include "engine/factory.h"
#include "engine/thessel/thessel_device.h"
#include "engine/thessel/thessel_hooks.h"
#include "tests/engine/framework/alloc_count.h"

namespace vq {
namespace {

struct Rig {
  explicit Rig(float rate = 48000.0f) : id(thessel_new_id()) {
    device.set_sample_rate(rate, 1024);
    device.set_params(builtin_default_params("thessel"));
    StemSet set;
    set.id = id;
    device.load_state(stem_set_write(set));
  }
  // Stem s plays the constant level (s + 1) / 10 on the left and -(s + 1) / 10 on the right.
  std::shared_ptr<const StemBank> publish(uint64_t start, uint64_t length, double rate = 48000.0) {
    StemAudio stems(4);
    for (size_t s = 0; s < 4; ++s)
      stems[s] = {std::vector<float>(length, 0.1f * (s + 1)), std::vector<float>(length, -0.1f * (s + 1))};
    return publish_stems(*device.job(), stem_bank_build(stems, rate, start));
  }
  // One block of a constant input 0.9 / -0.9 at song position p; the left output.
  std::vector<float> block(uint64_t p, size_t n, bool playing = true) {
    left.assign(n, 0.9f);
    right.assign(n, -0.9f);
    ProcessContext ctx;
    ctx.playing = playing;
    ctx.position = p;
    device.process(left, right, ctx);
    return left;
  }
  void set(const char* name, double v) {
    const auto& rows = builtin_spec("thessel")->params;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].name == name) {
        ASSERT_TRUE(device.set_param(i, v));
      }
  }

  std::string id;
  ThesselDevice device;
  std::vector<float> left, right;
};

// A second device on the record of `id`, as an instance builds it (again) at `rate`.
// `instance`: the Tap of the instance whose device this one replaces, as the shell hands it over.
void link_device(ThesselDevice& d, float rate, const std::string& id,
                 const std::shared_ptr<Tap>& instance = nullptr) {
  if (instance) d.adopt_tap(instance);
  d.set_sample_rate(rate, 1024);
  d.set_params(builtin_default_params("thessel"));
  StemSet set;
  set.id = id;
  d.load_state(stem_set_write(set));
}

float stem(size_t s) { return std::round(0.1f * (s + 1) * 32767.0f) / 32767.0f; }

TEST(ThesselDevice, WithoutAJobTheTrackPassesAndTheMetersRun) {
  ThesselDevice d;
  d.set_sample_rate(48000.0f, 1024);
  d.load_state(std::nullopt);
  std::vector<float> l(4800, 0.5f), r(4800, -0.25f);
  ProcessContext ctx;
  ctx.playing = true;
  d.process(l, r, ctx);
  EXPECT_EQ(l, std::vector<float>(4800, 0.5f));
  EXPECT_EQ(r, std::vector<float>(4800, -0.25f));
  EXPECT_EQ(d.tap()->ring(0).pos.load(), 12u);  // 4800 samples at a decimation of 400
  EXPECT_EQ(d.tap()->ring(1).pos.load(), 12u);
  EXPECT_EQ(d.job(), nullptr);
}

TEST(ThesselDevice, PlaysTheSumOfTheStemsInsideTheBankAndTheTrackOutside) {
  Rig rig;
  rig.publish(1000, 500);
  const float sum = stem(0) + stem(1) + stem(2) + stem(3);
  // A block that starts before the bank and one that crosses its end.
  const auto a = rig.block(900, 200);
  for (size_t i = 0; i < 100; ++i) ASSERT_EQ(a[i], 0.9f) << i;
  for (size_t i = 100; i < 200; ++i) ASSERT_NEAR(a[i], sum, 1e-6f) << i;
  EXPECT_NEAR(rig.right[150], -sum, 1e-6f);
  const auto b = rig.block(1400, 200);
  for (size_t i = 0; i < 100; ++i) ASSERT_NEAR(b[i], sum, 1e-6f) << i;
  for (size_t i = 100; i < 200; ++i) ASSERT_EQ(b[i], 0.9f) << i;
  // The largest raw stem magnitude of the block, before the gain.
  EXPECT_NEAR(rig.device.job()->stem_peaks[3].exchange(0.0f), stem(3), 1e-6f);
}

TEST(ThesselDevice, MuteSoloAndLevelDecideEachStem) {
  struct Case {
    std::vector<std::pair<const char*, double>> set;
    std::array<float, 4> gains;
  };
  const float g = std::pow(10.0f, -59.8f / 20.0f);
  const std::vector<Case> cases = {
      {{}, {1, 1, 1, 1}},
      {{{"vocals_mute", 1}}, {0, 1, 1, 1}},
      {{{"drums_solo", 1}}, {0, 1, 0, 0}},
      {{{"drums_solo", 1}, {"bass_solo", 0.5}}, {0, 1, 1, 0}},
      {{{"drums_solo", 1}, {"drums_mute", 1}}, {0, 0, 0, 0}},
      {{{"other_db", -59.9}}, {1, 1, 1, 0}},
      {{{"other_db", -59.8}}, {1, 1, 1, g}},
      {{{"bass_db", 6}}, {1, 1, std::pow(10.0f, 6.0f / 20.0f), 1}},
      {{{"vocals_solo", 0.49}}, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.publish(0, 48000);
    for (const auto& [name, v] : c.set) rig.set(name, v);
    rig.block(0, 64, false);  // stopped: the gains jump to their targets
    const auto out = rig.block(64, 64);
    float want = 0.0f;
    for (size_t s = 0; s < 4; ++s) want += c.gains[s] * stem(s);
    EXPECT_NEAR(out[10], want, 1e-5f) << c.set.size();
    for (size_t s = 0; s < 4; ++s) EXPECT_NEAR(rig.device.gains()[s], c.gains[s], 1e-6f);
  }
}

// A set-up loaded and bounced at once (karaoke: the vocals muted): the first block plays already, and
// the muted stem is silent from its first sample instead of fading out from full level.
TEST(ThesselDevice, TheFirstBlockStartsAtTheGainsSet) {
  Rig rig;
  rig.publish(0, 48000);
  rig.set("vocals_mute", 1);
  rig.device.settle();  // as the shell does once a device it builds has its values
  const auto out = rig.block(0, 64);
  EXPECT_NEAR(out[0], stem(1) + stem(2) + stem(3), 1e-6f);
  EXPECT_EQ(rig.device.gains()[0], 0.0f);
}

// A mute a host sends at the first frame after its reset takes effect at once once the device settles,
// as a loaded one does.
TEST(ThesselDevice, AMuteSentAfterAResetIsSilentOnceSettled) {
  Rig rig;
  rig.publish(0, 48000);
  rig.block(0, 480);
  rig.device.reset();
  rig.set("vocals_mute", 1);
  rig.device.settle();
  const auto out = rig.block(480, 64);
  EXPECT_NEAR(out[0], stem(1) + stem(2) + stem(3), 1e-6f);
}

TEST(ThesselDevice, GainsRampWhileTheStemsPlayAndJumpWhileTheyDoNot) {
  Rig rig;
  rig.publish(0, 480000);
  rig.block(0, 480);
  rig.set("vocals_mute", 1);
  rig.block(480, 480);  // 10 ms: one time constant
  EXPECT_NEAR(rig.device.gains()[0], std::exp(-1.0f), 2e-3f);
  rig.set("vocals_mute", 0);
  rig.block(960, 480, false);
  EXPECT_EQ(rig.device.gains()[0], 1.0f);
}

TEST(ThesselDevice, ValuesAreClampedToTheirRowsAndResetJumpsTheGains) {
  Rig rig;
  rig.publish(0, 48000);
  EXPECT_FALSE(rig.device.set_param(13, 1.0));
  rig.set("vocals_db", 40.0);  // clamped to +12 dB
  ParamMap map;
  map["drums_db"] = -100.0;  // clamped to -60 dB: silent
  map["not_a_param"] = 1.0;
  rig.device.set_params(map);
  rig.device.reset();
  EXPECT_NEAR(rig.device.gains()[0], std::pow(10.0f, 12.0f / 20.0f), 1e-5f);
  EXPECT_EQ(rig.device.gains()[1], 0.0f);
  EXPECT_EQ(rig.device.gains()[2], 1.0f);  // rows the map lacks keep their value
  const auto out = rig.block(0, 8);
  EXPECT_NEAR(out[0], std::pow(10.0f, 12.0f / 20.0f) * stem(0) + stem(2) + stem(3), 1e-5f);
}

TEST(ThesselDevice, PlayOffTransportStoppedArmedOrAnotherRateLetTheTrackThrough) {
  for (int which = 0; which < 4; ++which) {
    Rig rig;
    rig.publish(0, 48000, which == 3 ? 44100.0 : 48000.0);
    bool playing = true;
    if (which == 0) rig.set("play", 0.0);
    if (which == 1) playing = false;
    if (which == 2) thessel_record(*rig.device.job(), true);
    const auto out = rig.block(0, 256, playing);
    for (float v : out) ASSERT_EQ(v, 0.9f) << which;
  }
}

TEST(ThesselDevice, RecordsBySongPositionUpToTheEndOfTheBuffers) {
  Rig rig;
  SplitJob& job = *rig.device.job();
  thessel_record(job, true);
  rig.block(kThesselRecordLength - 10, 64);
  EXPECT_EQ(job.rec_first.load(), kThesselRecordLength - 10);
  EXPECT_EQ(job.rec_end.load(), kThesselRecordLength);
  const ThesselRecording* rec = job.recording.load();
  EXPECT_EQ(rec->left[kThesselRecordLength - 1].load(), 0.9f);
  EXPECT_EQ(rec->right[kThesselRecordLength - 10].load(), -0.9f);
  EXPECT_EQ(rec->left[kThesselRecordLength - 11].load(), 0.0f);
  rig.block(5000, 100);
  EXPECT_EQ(job.rec_first.load(), 5000u);
  rig.block(kThesselRecordLength + 5, 64);  // past the buffers: nothing
  EXPECT_EQ(job.rec_end.load(), kThesselRecordLength);
  EXPECT_EQ(job.song_position.load(), kThesselRecordLength + 5);
  EXPECT_NEAR(job.input_peak.exchange(0.0f), 0.9f, 1e-7f);
  // Stopped, nothing is written.
  rig.block(100, 64, false);
  EXPECT_EQ(job.rec_first.load(), 5000u);
}

// Armed while the song played only past what a recording holds: the refusal says so. It told the user to
// press Record and play the song, which they had done (late in a song, or at a high rate).
// At the highest rates the length is in seconds ("first 0 minutes" at 1536 kHz, "1 minutes" at 768).
TEST(ThesselDevice, ASongPlayedOnlyPastTheRecordingsLengthIsNamedInTheRefusal) {
  for (const auto& [rate, held] : {std::pair{96000.0f, "10 minutes"}, std::pair{768000.0f, "75 seconds"}}) {
    Rig rig(rate);
    SplitJob& job = *rig.device.job();
    thessel_record(job, true);
    const std::string never = "nothing recorded yet: press Record and play the song";
    EXPECT_EQ(nothing_recorded_text(job), never);
    rig.block(kThesselRecordLength + 5, 64);
    ASSERT_EQ(job.rec_end.load(), 0u);
    EXPECT_EQ(nothing_recorded_text(job),
              std::string("nothing recorded: a recording holds the song's first ") + held +
                  ", and the song played past them");
    thessel_record(job, true);  // armed again: a new take
    EXPECT_EQ(nothing_recorded_text(job), never);
  }
}

// A new take with gaps (parts played, parts skipped) holds silence in its gaps, not the last take.
TEST(ThesselDevice, ANewTakesGapsHoldSilenceNotTheLastTake) {
  Rig rig;
  SplitJob& job = *rig.device.job();
  thessel_record(job, true);
  rig.block(0, 6000);
  thessel_record(job, true);
  rig.block(1000, 64);
  rig.block(5000, 64);
  ASSERT_EQ(job.rec_first.load(), 1000u);
  ASSERT_EQ(job.rec_end.load(), 5064u);
  const ThesselRecording* rec = job.recording.load();
  for (uint64_t i : {1000u, 5063u}) EXPECT_EQ(rec->left[i].load(), 0.9f) << i;
  for (uint64_t i : {999u, 1064u, 3000u, 4999u, 5064u}) {
    EXPECT_EQ(rec->left[i].load(), 0.0f) << i;
    EXPECT_EQ(rec->right[i].load(), 0.0f) << i;
  }
}

// The host changed its rate under a take (the device is built again at the new rate): the take ends
// where it was, so one recording never holds two rates.
TEST(ThesselDevice, ATakeEndsWhenTheHostsRateChanges) {
  Rig rig(48000.0f);
  SplitJob& job = *rig.device.job();
  thessel_record(job, true);
  rig.block(48000, 4800);
  ThesselDevice rebuilt;
  link_device(rebuilt, 44100.0f, rig.id, rig.device.tap());
  std::vector<float> l(441, 0.5f), r(441, 0.5f);
  ProcessContext ctx;
  ctx.playing = true;
  ctx.position = 44100;
  rebuilt.process(l, r, ctx);
  EXPECT_FALSE(job.armed.load());
  EXPECT_EQ(job.rec_first.load(), 48000u);
  EXPECT_EQ(job.rec_end.load(), 52800u);
  EXPECT_EQ(job.recording.load()->left[44100].load(), 0.0f);
}

// Two devices of one instance (one replacing the other) share the id's record and its bank; a device of
// another instance that brings the id (a duplicated track) touches nothing of it: it records nothing into
// the owner's take and asks for its instance's main-thread callback, which gives it an id of its own.
TEST(ThesselDevice, OnlyTheInstanceOwningAnIdPlaysAndRecordsThroughItsRecord) {
  Rig a;
  ThesselDevice b;
  link_device(b, 48000.0f, a.id, a.device.tap());
  EXPECT_EQ(a.device.job(), b.job());
  a.publish(0, 1000);
  std::vector<float> l(64, 0.9f), r(64, -0.9f);
  ProcessContext ctx;
  ctx.playing = true;
  b.process(l, r, ctx);
  EXPECT_NEAR(l[0], stem(0) + stem(1) + stem(2) + stem(3), 1e-6f);
  EXPECT_EQ(a.device.job()->generation.load(), 1u);

  SplitJob& job = *a.device.job();
  thessel_record(job, true);
  const uint64_t signal = thessel_landing_counter().load();
  ThesselDevice copy;
  link_device(copy, 48000.0f, a.id);
  EXPECT_EQ(copy.job(), nullptr);
  EXPECT_GT(thessel_landing_counter().load(), signal);
  std::vector<float> cl(64, 0.7f), cr(64, 0.7f);
  ctx.position = 4800;
  copy.process(cl, cr, ctx);
  EXPECT_EQ(job.rec_end.load(), 0u);
  EXPECT_EQ(job.recording.load()->left[4800].load(), 0.0f);
}

// A copy made while the owner lived, the owner gone before the copy's main-thread callback (a plug-in
// moved between tracks): the callback gives the id to the copy, keeping it, and has its device built
// again, which links to the record (built while another owned the id, it stayed apart for good, its
// Record recording nothing).
TEST(ThesselDevice, ACopyWhoseOwnerWentTakesTheIdAtItsCallback) {
  auto owner = std::make_unique<Rig>();
  const std::string id = owner->id;
  ThesselDevice copy;
  link_device(copy, 48000.0f, id);
  EXPECT_EQ(copy.job(), nullptr);
  owner.reset();

  DeviceSnapshot snapshot;
  StemSet set;
  set.id = id;
  snapshot.state = stem_set_write(set);
  kThesselHooks.main_thread(copy.tap(), snapshot);
  EXPECT_TRUE(snapshot.rebuild);
  EXPECT_EQ(stem_set_read(snapshot.state).id, id);
  ThesselDevice rebuilt;
  link_device(rebuilt, 48000.0f, id, copy.tap());
  ASSERT_NE(rebuilt.job(), nullptr);
  EXPECT_EQ(rebuilt.job()->id, id);
}

TEST(ThesselDevice, ProcessAllocatesNothingAndNeverFreesABank) {
  Rig rig;
  std::weak_ptr<const StemBank> first = rig.publish(0, 48000);
  rig.block(0, 64);
  thessel_record(*rig.device.job(), true);
  std::vector<float> l(512, 0.1f), r(512, 0.1f);
  ProcessContext ctx;
  ctx.playing = true;
  rig.publish(0, 100);
  test::AllocationScope scope;
  for (int i = 0; i < 20; ++i) {
    ctx.position = 512u * i;
    rig.device.process(l, r, ctx);
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_FALSE(first.expired());  // replaced, but only pruning frees it
  split_job_prune(*rig.device.job());
  EXPECT_TRUE(first.expired());
}

}  // namespace
}  // namespace vq
