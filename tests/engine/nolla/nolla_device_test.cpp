// The Nolla device and its capture store: pass-through, recording (start, mono mix, jumps, stops, lost
// samples, the capacity), chunk reservation and the capture thread, the preview and the take audition,
// voice choice, the rebuild hand-over of the store, and the audio path's allocations.
#include "engine/nolla/nolla_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/catalog.h"
#include "engine/factory.h"
#include "engine/nolla/take.h"
#include "tests/engine/framework/alloc_count.h"

namespace vq::test {
namespace {

// Recording tests leave preview off, so the output is the input alone. The parameters start from
// the full set of catalog defaults, and only the preview row is replaced.
std::unique_ptr<NollaDevice> device(const std::optional<std::string>& state = std::nullopt,
                                    bool preview = false, float rate = 48000.0f) {
  auto d = std::make_unique<NollaDevice>();
  d->set_sample_rate(rate, 1024);
  d->load_state(state);
  ParamMap p = builtin_default_params("nolla");
  p["preview"] = preview ? 1.0 : 0.0;
  d->set_params(p);
  return d;
}

// The note times count from `start`, which is in song seconds. The result is dereferenced
// unchecked, so the notes passed in must make a take that can be written.
std::string take_text(double start, std::vector<TakeNote> notes) {
  Take t;
  t.kind = "capture";
  t.start = start;
  t.notes = std::move(notes);
  return *take_write(t);
}

ProcessContext at(uint64_t position, bool playing) {
  ProcessContext c;
  c.position = position;
  c.playing = playing;
  return c;
}

// The device works in place: after the call l and r hold its output. A test that wants the same
// input for the next block has to fill them again.
void block(NollaDevice& d, std::vector<float>& l, std::vector<float>& r, const ProcessContext& c) {
  d.process(l, r, c);
}

TEST(NollaDevice, FactoryBuildsItWithNineRowsAndNoLatency) {
  auto d = make_device("nolla");
  ASSERT_NE(dynamic_cast<NollaDevice*>(d.get()), nullptr);
  EXPECT_EQ(builtin_spec("nolla")->params.size(), 9u);
  EXPECT_EQ(d->latency(), 0u);
  // Rows count from 0, so 9 is the first index past the end and must be refused.
  EXPECT_FALSE(d->set_param(9, 0.0));
  for (uint64_t i = 0; i < 7; ++i) EXPECT_TRUE(d->set_param(i, 0.3)) << i;
}

TEST(NollaDevice, PreviewRowsLandTheSameByIndexAndByMap) {
  struct Case {
    const char* name;
    double value;
  };
  // 0.49 and 0.5 lie on either side of the middle of the switch. The test asks that both routes
  // round them alike, not which way they go.
  const Case cases[] = {
      {"preview", 1.0},      {"preview", 0.49},     {"preview", 0.5},
      {"preview_db", -30.0}, {"preview_db", -12.5}, {"preview_db", 0.0},
  };
  const DeviceSpec* spec = builtin_spec("nolla");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
    // The search below has no bound, so each name in the cases must exist in the catalog.
    uint64_t index = 0;
    while (spec->params[index].name != c.name) ++index;
    // Both devices start with preview on, so a route that ignored a value meant to turn it off
    // would show up as a difference.
    auto by_map = device(std::nullopt, true);
    ParamMap changed = builtin_default_params("nolla");
    changed["preview"] = 1.0;
    changed[c.name] = c.value;
    by_map->set_params(changed);
    auto by_index = device(std::nullopt, true);
    EXPECT_TRUE(by_index->set_param(index, c.value));
    EXPECT_EQ(by_index->preview(), by_map->preview());
    EXPECT_EQ(by_index->gain(), by_map->gain());
  }
  // A map without the rows reads the catalog's defaults: preview off, the voice at -6 dB.
  auto bare = device(std::nullopt, true);
  bare->set_params({});
  EXPECT_FALSE(bare->preview());
  // 10^(-6/20) is about 0.501.
  EXPECT_FLOAT_EQ(bare->gain(), static_cast<float>(std::pow(10.0, -6.0 / 20.0)));
}

TEST(NollaDevice, InputPassesThroughBitForBitWithPreviewOff) {
  // The take has a note sounding from 0 to 5 s, under all eight blocks, so any leak of the preview
  // would change the output.
  auto d = device(take_text(0.0, {{0.0, 5.0, 60, 100}}));
  std::vector<float> l(512), r(512);
  for (size_t i = 0; i < l.size(); ++i) {
    l[i] = std::sin(0.01f * static_cast<float>(i));
    r[i] = -0.3f * l[i];
  }
  const std::vector<float> l0 = l, r0 = r;
  for (uint64_t b = 0; b < 8; ++b) {
    l = l0;
    r = r0;
    block(*d, l, r, at(b * 512, true));
    // Bytes are compared because == takes -0.0 and 0.0 as equal. r[0] is -0.3 * 0, which is -0.0,
    // so even adding a silent voice's 0.0 to it would fail here.
    ASSERT_EQ(std::memcmp(l.data(), l0.data(), l.size() * 4), 0);
    ASSERT_EQ(std::memcmp(r.data(), r0.data(), r.size() * 4), 0);
  }
}

TEST(NollaDevice, ReserveMakesSixteenChunksNeverPastTheLast) {
  struct Case {
    uint64_t position, first, count;
  };
  // The count is cut at the end of the store: from chunk 2032 all sixteen fit (2032 + 16 = 2048),
  // from 2047 just one does, and at the capacity none. A position inside a chunk, 3 chunks and 5
  // samples, starts with that chunk.
  const Case cases[] = {{0, 0, 16},
                        {2032 * kRecordChunk, 2032, 16},
                        {2047 * kRecordChunk, 2047, 1},
                        {kRecordCapacity, 0, 0},
                        {3 * kRecordChunk + 5, 3, 16}};
  for (const Case& c : cases) {
    RecordBuffer b;
    recorder_reserve(b, c.position);
    uint64_t made = 0;
    for (uint64_t i = 0; i < kRecordChunks; ++i) {
      const bool want = c.count > 0 && i >= c.first && i < c.first + c.count;
      EXPECT_EQ(b.chunks[i].load() != nullptr, want) << c.position << " slot " << i;
      made += b.chunks[i].load() != nullptr;
    }
    EXPECT_EQ(made, c.count);
    // Reserving again must not swap a chunk for a new one, since that would drop the samples in
    // it. In the capacity case both loads are null.
    float* before = b.chunks[c.first].load();
    recorder_reserve(b, c.position);
    EXPECT_EQ(b.chunks[c.first].load(), before) << "reserving again keeps the chunks";
  }
}

TEST(NollaDevice, ArmingStartsOneCaptureThreadAndDisarmingEndsIt) {
  auto b = record_buffer_new(nullptr);
  ASSERT_FALSE(recorder_arm(b).has_value());
  EXPECT_TRUE(b->armed.load());
  EXPECT_TRUE(recorder_capture_running(*b));
  // A debugger or `top -H` shows the thread by its name.
  bool named = false;
  // The name is set by the thread itself or soon after its start, so it is polled for up to a
  // second. Linux keeps 15 characters of a thread's name, and this one has 13. A thread that ends
  // during the walk reads as an empty name.
  for (int i = 0; i < 200 && !named; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      named = named || name == "nolla-capture";
    }
  }
  EXPECT_TRUE(named);
  // The thread keeps sixteen chunks ahead of the write position.
  b->write_pos.store(20 * kRecordChunk);
  bool ahead = false;
  for (int i = 0; i < 200 && !ahead; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // With the write position at chunk 20, sixteen chunks run from 20 to 35, so 35 is the last one
    // to be made.
    ahead = b->chunks[35].load() != nullptr;
  }
  EXPECT_TRUE(ahead);
  recorder_disarm(*b);
  bool stopped = false;
  // Disarming does not promise that the thread has ended on return, so its end is polled for too.
  for (int i = 0; i < 200 && !stopped; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stopped = !recorder_capture_running(*b);
  }
  EXPECT_TRUE(stopped);
  // Re-arming reuses the chunks it has, zeroed, and starts a new thread.
  float* first = b->chunks[0].load();
  // Leaves a stale sample, position, loss count and finished flag behind, each of which the next
  // arming must clear.
  first[7] = 0.5f;
  b->write_pos.store(99);
  b->lost.store(3);
  b->finished.store(true);
  ASSERT_FALSE(recorder_arm(b).has_value());
  EXPECT_EQ(b->chunks[0].load(), first);
  EXPECT_EQ(first[7], 0.0f);
  EXPECT_EQ(b->write_pos.load(), 0u);
  EXPECT_EQ(b->lost.load(), 0u);
  EXPECT_FALSE(b->finished.load());
  EXPECT_TRUE(recorder_capture_running(*b));
  // Ends the second thread, which would otherwise go on past this test.
  recorder_disarm(*b);
}

TEST(NollaDevice, RecordingBeginsWithTheFirstPlayingBlockAndMixesToMono) {
  auto d = device();
  RecordBuffer& b = *d->record();
  // The store is reserved and the flag set by hand in place of recorder_arm, so no capture thread
  // runs and the outcome does not depend on timing.
  recorder_reserve(b, 0);
  b.armed.store(true);
  std::vector<float> l(256, 1.0f), r(256, 0.0f);
  block(*d, l, r, at(0, false));
  EXPECT_FALSE(b.capturing.load());
  EXPECT_EQ(b.write_pos.load(), 0u);
  ProcessContext c = at(96000, true);
  c.tempo = 93.0;
  c.numerator = 7;
  c.denominator = 8;
  block(*d, l, r, c);
  EXPECT_TRUE(b.capturing.load());
  EXPECT_EQ(b.start_pos.load(), 96000u);
  EXPECT_EQ(b.sample_rate.load(), 48000u);
  EXPECT_EQ(b.tempo.load(), 93.0);
  // The numerator sits above the low byte and the denominator in it: 7/8 is stored as 7 * 256 + 8
  // = 1800.
  EXPECT_EQ(b.time_sig.load(), 7 * 256 + 8);
  std::fill(l.begin(), l.end(), 0.5f);
  std::fill(r.begin(), r.end(), -0.5f);
  block(*d, l, r, at(96000 + 256, true));
  // Reads across the seam between the blocks at sample 256. Samples 250 to 255 are (1 + 0) / 2 =
  // 0.5, and the six from 256 on are (0.5 - 0.5) / 2 = 0.
  const std::vector<float> got = recorder_copy(b, 250, 12);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(got[i], 0.5f) << i;
  for (size_t i = 6; i < 12; ++i) EXPECT_EQ(got[i], 0.0f) << i;
  EXPECT_EQ(b.write_pos.load(), 512u);
  // Stopping the host ends it in order.
  block(*d, l, r, at(96000 + 512, false));
  EXPECT_FALSE(b.capturing.load());
  EXPECT_TRUE(b.finished.load());
  EXPECT_FALSE(b.armed.load());
}

TEST(NollaDevice, AJumpOfMoreThanTwoSamplesEndsTheRecording) {
  // The first block covers 1000 to 1127, so the next is due at 1128. Starting at 1126 or 1130
  // still counts as going on; 1125 or 1131 does not.
  for (const int64_t jump : {-2, 2, 3, -3, 1000}) {
    auto d = device();
    RecordBuffer& b = *d->record();
    recorder_reserve(b, 0);
    b.armed.store(true);
    std::vector<float> l(128, 0.25f), r(128, 0.25f);
    block(*d, l, r, at(1000, true));
    block(*d, l, r, at(static_cast<uint64_t>(1128 + jump), true));
    const bool ends = std::abs(jump) > 2;
    EXPECT_EQ(b.finished.load(), ends) << jump;
    // The block that jumped adds nothing to the recording, which keeps its first 128 samples. A
    // tolerated shift adds the whole block, with no gap or overlap made up for.
    EXPECT_EQ(b.write_pos.load(), ends ? 128u : 256u) << jump;
  }
}

TEST(NollaDevice, MissingChunksCountLostSamplesAndTheCapacityEndsTheRecording) {
  auto d = device();
  RecordBuffer& b = *d->record();
  b.armed.store(true);  // nothing reserved
  std::vector<float> l(300, 0.25f), r(300, 0.25f);
  block(*d, l, r, at(0, true));
  EXPECT_EQ(b.lost.load(), 300u);
  // The position moves on over samples that had nowhere to go, so whatever is recorded later keeps
  // its right time in the take.
  EXPECT_EQ(b.write_pos.load(), 300u);

  auto e = device();
  RecordBuffer& f = *e->record();
  recorder_reserve(f, kRecordCapacity - 100);
  f.armed.store(true);
  block(*e, l, r, at(0, true));  // begins the recording at write position 0, chunk 0 missing
  // Skips to 100 samples before the end without recording up to there. The song position goes on
  // from 0 to 300 as expected, so the move is not taken for a jump.
  f.write_pos.store(kRecordCapacity - 100);
  block(*e, l, r, at(300, true));
  // Of the 300 samples in the block, 100 fit; the rest are dropped and the recording finishes.
  EXPECT_EQ(f.write_pos.load(), kRecordCapacity);
  EXPECT_TRUE(f.finished.load());
  EXPECT_EQ(recorder_copy(f, kRecordCapacity - 100, 100), std::vector<float>(100, 0.25f));
}

// Frequency of a signal from its rising zero crossings.
double frequency(const std::vector<float>& x, double rate) {
  // Crossings bound periods, so n of them span n - 1: at 48 kHz, crossings at 100, 200 and 300
  // give 2 * 48000 / 200 = 480 Hz. The wave must rise through zero once per period. Fewer than two
  // crossings give 0, which also avoids dividing by zero.
  long first = -1, last = -1, count = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
      ++count;
    }
  }
  return count > 1 ? (count - 1) * rate / static_cast<double>(last - first) : 0.0;
}

TEST(NollaDevice, PreviewPlaysTakeNotesAtTheirSongTimeAndPitch) {
  auto d = device(take_text(12.5, {{0.0, 1.0, 60, 100}}), true);
  ASSERT_EQ(d->notes().size(), 1u);
  // The device holds notes in song time: the take's start of 12.5 plus the note's 0.0.
  EXPECT_DOUBLE_EQ(d->notes()[0].start, 12.5);
  EXPECT_FLOAT_EQ(d->notes()[0].velocity, 100.0f / 127.0f);
  // Starts half a second ahead of the note, so the note is due at sample 24,000 of the collected
  // output.
  const uint64_t from = 12 * 48000;
  std::vector<float> out;
  std::vector<float> l(480), r(480);
  for (uint64_t p = from; p < from + 48000; p += 480) {
    // The preview is added to the input, so the last block's output has to be cleared or it would
    // sound again.
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    block(*d, l, r, at(p, true));
    out.insert(out.end(), l.begin(), l.end());
  }
  // Silent until 12.5 s, then the note.
  const size_t onset = 24000;
  for (size_t i = 0; i < onset; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  // Leaves out the first 2,000 samples after the onset, where the attack still shapes the wave.
  // 261.63 Hz is note 60.
  EXPECT_NEAR(frequency({out.begin() + onset + 2000, out.end()}, 48000), 261.63, 0.5);
  EXPECT_GT(std::fabs(out[onset + 1000]), 0.0f);
}

TEST(NollaDevice, NotesAreSortedStablyAndBadStatesHoldNone) {
  // Notes 60 and 62 both start at 1.0. 60 stands first in the take but ends later (2.0 against
  // 1.5), so sorting ties by their end would swap them.
  auto d = device(take_text(0.0, {{2.0, 3.0, 64, 1}, {1.0, 2.0, 60, 2}, {1.0, 1.5, 62, 3}}));
  ASSERT_EQ(d->notes().size(), 3u);
  EXPECT_EQ(d->notes()[0].pitch, 60);
  EXPECT_EQ(d->notes()[1].pitch, 62);
  EXPECT_EQ(d->notes()[2].pitch, 64);
  // Empty text, text that is not JSON, and an object that repeats a key. The last one must not
  // yield the note of its first list.
  for (const char* bad : {"", "not json", R"({"notes":[[0,1,60,100]],"notes":[]})"}) {
    auto e = device(std::string(bad), true);
    EXPECT_TRUE(e->notes().empty()) << bad;
    // With no notes there is nothing to audition, so the flag has to drop within the first block.
    e->record()->preview_playing.store(true);
    std::vector<float> l(256), r(256);
    block(*e, l, r, at(0, false));
    EXPECT_FALSE(e->record()->preview_playing.load()) << bad;
  }
}

// The last note to end, not the last to start: a held note under a short later one played cut off.
TEST(NollaDevice, TakeAuditionPlaysWhileStoppedAndEndsHalfASecondAfterTheLastNote) {
  struct Case {
    std::vector<TakeNote> notes;
    double end;  // of the latest note, in the take
  };
  // In the second case note 57 starts first and ends at 2.0, while note 69 starts later and ends
  // at 0.7. The audition must run on the 2.0.
  const Case cases[] = {{{{0.0, 0.2, 69, 127}}, 0.2}, {{{0.0, 2.0, 57, 127}, {0.5, 0.7, 69, 127}}, 2.0}};
  for (const Case& tc : cases) {
    auto d = device(take_text(10.0, tc.notes));
    RecordBuffer& b = *d->record();
    b.preview_position.store(10.0);
    // The position is in song seconds, here the start of the take. It is stored before the counter
    // goes up and before playing is set, so the device finds it ready when it looks.
    b.seek_counter.fetch_add(1);
    b.preview_playing.store(true);
    std::vector<float> l(480), r(480);
    // The host plays: the audition waits.
    block(*d, l, r, at(0, true));
    // The playhead slot reads -1 while no audition is running.
    EXPECT_EQ(d->tap()->slot(kNollaSlotPlayhead), -1.0f);
    EXPECT_EQ(l[100], 0.0f);
    size_t blocks = 0;
    float loudest = 0.0f;
    // The cap of 1,000 blocks, 10 s of sound, keeps the test from hanging if the audition never
    // ends.
    while (b.preview_playing.load() && blocks < 1000) {
      std::fill(l.begin(), l.end(), 0.0f);
      block(*d, l, r, at(0, false));
      for (float x : l) loudest = std::max(loudest, std::fabs(x));
      ++blocks;
    }
    EXPECT_GT(loudest, 0.05f);
    // The notes and 0.5 s after them, in 10 ms blocks.
    EXPECT_NEAR(static_cast<double>(blocks), (tc.end + 0.5) * 100.0 + 1.0, 1.0) << tc.end;
    // For the first case that is about (0.2 + 0.5) * 100 + 1 = 71 blocks, with the playhead left
    // near 10.71; for the second about 251 blocks and 12.51.
    EXPECT_NEAR(d->tap()->slot(kNollaSlotPlayhead), 10.0 + tc.end + 0.51, 0.011) << tc.end;
  }
}

TEST(NollaDevice, NewNotesTakeFreeVoicesThenTheOldestReleasedThenTheOldestHeld) {
  std::vector<TakeNote> notes;
  // Starts lie 1 ms apart, which is 48 samples, the length of a block below, so the voices fill up
  // one after another. All notes last until 10 s, so when the 25th comes at sample 4,800 no voice
  // is free or released.
  for (int k = 0; k < 24; ++k) notes.push_back({0.001 * k, 10.0, static_cast<uint8_t>(40 + k), 100});
  notes.push_back({0.1, 10.0, 90, 100});
  auto d = device(take_text(0.0, notes), true);
  std::vector<float> l(48), r(48);
  for (uint64_t p = 0; p < 4800 + 96; p += 48) block(*d, l, r, at(p, true));
  // All 24 held; voice 0 (note 40) is the oldest and gives way to note 90.
  EXPECT_EQ(d->voice(0).pitch, 90);
  // Only the oldest voice was taken; the others still hold notes 41 to 63 in the order they began.
  for (size_t k = 1; k < kNollaVoices; ++k) EXPECT_EQ(d->voice(k).pitch, 40 + k) << k;
}

TEST(NollaDevice, AttackLastsFourMillisecondsTruncatedToSamples) {
  for (const float rate : {48000.0f, 44100.0f}) {
    auto d = device(take_text(0.0, {{0.0, 5.0, 60, 127}}), true, rate);
    // Blocks of one sample let the envelope be read after every step.
    std::vector<float> l(1), r(1);
    float peak_env = 0.0f;
    uint32_t rising = 0;
    for (uint64_t p = 0; p < 400; ++p) {
      block(*d, l, r, at(p, true));
      const float env = d->voice(0).envelope;
      // The strict comparison keeps the age at which the peak was first reached, since the
      // envelope does not rise above it afterwards.
      if (env > peak_env) {
        peak_env = env;
        rising = d->voice(0).age;
      }
    }
    // 0.004 * 48000 gives 192 samples; 0.004 * 44100 is 176.4 and is cut to 176.
    EXPECT_EQ(rising, static_cast<uint32_t>(0.004f * rate)) << rate;
  }
}

TEST(NollaDevice, PreviewOffReleasesAndResetSilencesAtOnce) {
  auto d = device(take_text(0.0, {{0.0, 5.0, 60, 127}}), true);
  std::vector<float> l(480), r(480);
  for (uint64_t p = 0; p < 4800; p += 480) block(*d, l, r, at(p, true));
  // Row 7 is the preview switch. Turning it off releases the voice but leaves it active, so the
  // sound can fade; reset is what drops it at once.
  EXPECT_TRUE(d->set_param(7, 0.0));
  EXPECT_TRUE(d->voice(0).released);
  EXPECT_TRUE(d->voice(0).active);
  d->reset();
  EXPECT_FALSE(d->voice(0).active);
}

// The new device does not know where the recording was: it ends it, keeping the samples, wherever its
// first block is and at whatever rate (a first block at position 0 to 2 went on with the take, a new
// rate's samples into a take marked with the old one).
TEST(NollaDevice, RebuiltDeviceKeepsTheTapAndTheCaptureStore) {
  // Position 256 is just where the old device left off, so the jump rule alone would let the
  // recording go on there. The third case changes the rate as well.
  for (const auto& [position, rate] :
       {std::pair<uint64_t, float>{256, 48000.0f}, {0, 48000.0f}, {2, 44100.0f}}) {
    auto old = device();
    RecordBuffer& b = *old->record();
    recorder_reserve(b, 0);
    b.armed.store(true);
    std::vector<float> l(256, 0.5f), r(256, 0.5f);
    block(*old, l, r, at(0, true));
    auto fresh = std::make_unique<NollaDevice>();
    // The capture store is found through the tap, so adopting the old tap is what gives the new
    // device the old store.
    fresh->adopt_tap(old->tap());
    fresh->set_sample_rate(rate, 1024);
    EXPECT_EQ(fresh->tap(), old->tap());
    EXPECT_EQ(fresh->record(), old->record());
    block(*fresh, l, r, at(position, true));
    EXPECT_TRUE(b.finished.load()) << position;
    // Only the old device's block is in the store, and the rate stays the one those samples were
    // taken at, even when the new device runs at 44.1 kHz.
    EXPECT_EQ(b.write_pos.load(), 256u) << position;
    EXPECT_EQ(b.sample_rate.load(), 48000u) << position;
    EXPECT_EQ(find_record_buffer(old->tap()), old->record());
  }
}

TEST(NollaDevice, RecordingAndPreviewAllocateNothing) {
  std::vector<TakeNote> notes;
  // Each note lasts 0.3 s and a new one starts every 10 ms, so about 30 overlap. That is more than
  // the 24 voices, so taking over a busy voice is measured too.
  for (int k = 0; k < 200; ++k)
    notes.push_back({0.01 * k, 0.01 * k + 0.3, static_cast<uint8_t>(40 + k % 40), 90});
  auto d = device(take_text(0.0, notes), true);
  RecordBuffer& b = *d->record();
  recorder_reserve(b, 0);
  b.armed.store(true);
  std::vector<float> l(512, 0.1f), r(512, 0.1f);
  // Counting starts once the device, the chunks and the buffers exist, so only what the blocks
  // themselves allocate is counted.
  AllocationScope scope;
  for (uint64_t p = 0; p < 48000 * 2; p += 512) block(*d, l, r, at(p, true));
  b.preview_playing.store(true);
  // The first stopped block also ends the recording, so finishing a capture and playing the
  // audition are both held to the same rule.
  for (int k = 0; k < 50; ++k) block(*d, l, r, at(0, false));
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace vq::test
