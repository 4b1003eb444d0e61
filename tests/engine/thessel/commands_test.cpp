// The thessel commands through the dispatcher: the device id, status and landing, save, clear, record,
// cancel, and the split job with a stand-in separation (its outcome, folder, files and refusals).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

#include "engine/assets/audio_decode.h"
#include "engine/assets/wav_reader.h"
#include "engine/assets/wav_writer.h"
#include "engine/commands/dispatch.h"
#include "engine/factory.h"
#include "engine/thessel/thessel_commands.h"
#include "engine/thessel/thessel_device.h"
#include "tests/support/temp_env.h"
#include "tests/support/wav_bytes.h"

namespace vq {
namespace {

// With no state given, s.state stays empty, as for an instance that has never run a command.
// Commands take the snapshot by reference and write the new state back into it, so a test passes
// the same object on to reach the same record again.
DeviceSnapshot thessel_snapshot(std::optional<std::string> state = std::nullopt) {
  DeviceSnapshot s;
  s.kind = "thessel";
  s.label = "thessel";
  s.state = std::move(state);
  return s;
}

// A refusal comes back as an object whose only key is "error_reply", which keeps it apart from the
// "error" key that a successful status carries for a failed split. A reply that is neither an
// error nor a value fails the test and yields a null Json.
Json run(const char* name, DeviceSnapshot& snap, const Json& args = Json::object()) {
  const CommandReply r = dispatch_command(name, args, snap);
  if (r.is_error()) return Json{{"error_reply", r.error_text()}};
  EXPECT_TRUE(r.is_value()) << name;
  return r.is_value() ? r.json() : Json();
}

// The record of the snapshot's device, which the first command gives its id.
std::shared_ptr<SplitJob> job_of(DeviceSnapshot& snap) {
  // Run for its side effect: a fresh snapshot has no id until a command writes one into
  // snap.state, and the lookup on the next line reads it from there.
  run("thessel_status", snap);
  return split_job_for_id(stem_set_read(snap.state).id);
}

// A separation that hands back the song scaled by (class + 1) / 10 per class.
StemSplitter scaled_splitter() {
  // Starts from the default splitter and replaces only the model and the separation, so the thread
  // start and the rest of the job run as they do outside the tests. The empty StemModel is enough
  // because the separation here ignores it.
  StemSplitter s = default_stem_splitter();
  s.model = [](const StemModelProgress&,
               const std::atomic<bool>&) -> Result<std::shared_ptr<const StemModel>> {
    return std::make_shared<const StemModel>();
  };
  s.separate = [](const std::shared_ptr<const StemModel>&, const std::vector<std::vector<float>>& audio,
                  std::atomic<uint32_t>& progress, const std::atomic<bool>&) -> Result<Stems> {
    // Each of the four classes starts as a full copy of the song, then is scaled in place: class 0
    // by 0.1 up to class 3 by 0.4. The stems therefore have the input's length and differ only in
    // level, so a mix-up between them can be heard in the numbers.
    Stems stems(4, audio);
    for (size_t k = 0; k < 4; ++k)
      for (auto& ch : stems[k])
        for (float& v : ch) v *= 0.1f * (k + 1);
    progress.store(1000);
    return stems;
  };
  return s;
}

// Polls for up to 2000 × 5 ms, about ten seconds. FAIL() returns from this helper only, so after a
// timeout the calling test still goes on to its own checks.
void wait_idle(SplitJob& job) {
  for (int i = 0; i < 2000; ++i) {
    {
      // The lock covers just the look at running and is released before the sleep. Held across the
      // sleep, it would keep the split's thread from recording its end.
      std::lock_guard lock(job.status_lock);
      if (!job.running) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  FAIL() << "the split did not end";
}

TEST(ThesselCommands, AStateWithoutAValidIdGetsANewOneAndKeepsTheRest) {
  const char* states[] = {nullptr, R"({"id":"x/../../y","name":"Song","start":5,"sr":48000.0,"frames":9})",
                          R"({"id":"","name":"Song"})", R"({"id":"ths_ABCDEF"})"};
  for (const char* state : states) {
    DeviceSnapshot snap = thessel_snapshot(state ? std::optional<std::string>(state) : std::nullopt);
    run("thessel_status", snap);
    const StemSet s = stem_set_read(snap.state);
    EXPECT_TRUE(thessel_id_valid(s.id)) << (state ? state : "none");
    if (state && std::string_view(state).find("Song") != std::string_view::npos) {
      EXPECT_EQ(s.name, "Song");
    }
    // Later commands reuse it.
    const std::string id = s.id;
    // Turning recording off is enough here: it is a second command on the same snapshot, and it
    // must find the id in the state instead of making another.
    run("thessel_record", snap, Json{{"on", false}});
    EXPECT_EQ(stem_set_read(snap.state).id, id);
  }
  DeviceSnapshot fresh = thessel_snapshot();
  run("thessel_clear", fresh);
  const StemSet cleared = stem_set_read(fresh.state);
  EXPECT_TRUE(thessel_id_valid(cleared.id));
  // Compares the written text of the whole state, so clearing must leave the id and nothing else
  // that differs from an empty set.
  EXPECT_EQ(*fresh.state, *stem_set_write(StemSet{cleared.id, "", {}, "", 0, 0.0, 0}));
  // A save needs no id and writes none.
  DeviceSnapshot saving = thessel_snapshot();
  EXPECT_EQ(run("thessel_save", saving, Json{{"dir", "/tmp"}})["error_reply"], "nothing split yet");
  EXPECT_FALSE(saving.state);
}

TEST(ThesselCommands, StatusLandsAFinishedSplitOnceAndReportsTheRecording) {
  DeviceSnapshot snap = thessel_snapshot();
  auto job = job_of(snap);
  StemSet done;
  done.id = job->id;
  done.name = "Song";
  done.files = {"a", "b", "c", "d"};
  done.source = "file";
  done.sr = 0.0;
  done.frames = 96000;
  done.start = 48000;
  {
    std::lock_guard lock(job->status_lock);
    // Plants a finished result by hand, under the lock that guards it, so that landing is checked
    // without running a split. The next land or status command moves it into the snapshot's state.
    job->result = done;
  }
  // The recorded range is half-open, in frames: 96000 to 144000 at 48000 Hz starts at 2.0 s and
  // lasts 48000 / 48000 = 1.0 s, which are the figures checked below.
  job->rec_first.store(96000);
  job->rec_end.store(144000);
  job->rate.store(48000.0);
  const Json first = run("thessel_land", snap);
  EXPECT_EQ(first["landed"], true);
  EXPECT_EQ(snap.state, stem_set_write(done));
  EXPECT_EQ(first["recorded_seconds"], 1.0);
  EXPECT_EQ(first["recorded_from"], 2.0);
  EXPECT_EQ(first["stems"]["seconds"], 96000.0);  // sr 0 divides by 1
  EXPECT_EQ(first["stems"]["start_seconds"], 48000.0);
  EXPECT_EQ(first["error"], nullptr);
  // thessel_land has already taken the result, so this status has nothing left to land and reads
  // the stems back from the state. Equal "stems" in both replies shows that nothing was lost on
  // the way through the state.
  const Json second = run("thessel_status", snap);
  EXPECT_EQ(second["landed"], false);
  EXPECT_EQ(second["stems"], first["stems"]);

  // A set counts as stems only with all four files. With three the status still succeeds but
  // reports null for them.
  DeviceSnapshot three = thessel_snapshot(R"({"id":")" + job->id + R"(","files":["a","b","c"]})");
  EXPECT_EQ(run("thessel_status", three)["stems"], nullptr);
}

TEST(ThesselCommands, RecordArmsOnceAndRefusesDuringASplit) {
  DeviceSnapshot snap = thessel_snapshot();
  // A value of "on" that is not a boolean does not switch recording off: "no" arms just as a call
  // without the argument does further down.
  EXPECT_EQ(run("thessel_record", snap, Json{{"on", "no"}})["recording"], true);
  auto job = split_job_for_id(stem_set_read(snap.state).id);
  const ThesselRecording* rec = job->recording.load();
  ASSERT_NE(rec, nullptr);
  // Every page of the buffers was written on the arming thread.
  const long page = sysconf(_SC_PAGESIZE);
  for (const std::atomic<float>* buf : {rec->left.get(), rec->right.get()}) {
    // mincore needs a page-aligned address, so the start is rounded down, while the count of pages
    // is rounded up. With 4096-byte pages, a buffer from 4100 to 12292 gives begin 4096, a span of
    // 8196 bytes and (8196 + 4095) / 4096 = 3 pages.
    const auto begin = reinterpret_cast<uintptr_t>(buf) / page * page;
    const auto end = reinterpret_cast<uintptr_t>(buf + rec->length);
    std::vector<unsigned char> resident((end - begin + page - 1) / page);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()), 0);
    size_t missing = 0;
    // The lowest bit of each byte says whether that page is in memory. A page left untouched would
    // be faulted in by its first writer, which during recording is the thread that calls the
    // device's process.
    for (unsigned char r : resident) missing += (r & 1) == 0;
    EXPECT_EQ(missing, 0u);
  }
  // A made-up take of ten frames. Disarming must leave its range alone, so that it can still be
  // split, while arming again sets rec_end back to 0 and reuses the same buffers.
  job->rec_first.store(10);
  job->rec_end.store(20);
  EXPECT_EQ(run("thessel_record", snap, Json{{"on", false}})["recording"], false);
  EXPECT_EQ(job->rec_end.load(), 20u);
  EXPECT_EQ(run("thessel_record", snap)["recording"], true);
  EXPECT_EQ(job->recording.load(), rec);
  EXPECT_EQ(job->rec_end.load(), 0u);
  {
    std::lock_guard lock(job->status_lock);
    // Only the flag is raised; no split thread exists. That is enough for record and split to
    // refuse, each with its own text, and for cancel to be accepted.
    job->running = true;
  }
  EXPECT_EQ(run("thessel_record", snap)["error_reply"], "still splitting; wait for it or cancel");
  EXPECT_EQ(run("thessel_split", snap, Json{{"file", "/x.wav"}})["error_reply"], "already splitting");
  EXPECT_EQ(run("thessel_cancel", snap)["cancelling"], true);
  {
    std::lock_guard lock(job->status_lock);
    // The flag was raised by hand, so no thread would ever lower it.
    job->running = false;
  }
}

TEST(ThesselCommands, ARecordFreesItsRecordingOnceItsDevicesAndCommandsHaveLetGo) {
  // The grace time is one setting for the whole process, so it is put back to ten seconds at the
  // end for the tests that follow. The waits of 400 ms leave a wide margin over these 100 ms.
  split_job_set_unused_grace(std::chrono::milliseconds(100));
  const auto device_for = [](const std::optional<std::string>& state) {
    auto d = make_device("thessel");
    d->set_sample_rate(48000.0f, 1024);
    // Loading a state that holds an id is what links the device to that id's record. Destroying
    // the device lets go of it again.
    d->load_state(state);
    return d;
  };
  const auto after_grace = [] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); };
  // A fresh device's first command makes the record before the device links to it: nothing is freed.
  DeviceSnapshot snap = thessel_snapshot();
  run("thessel_record", snap);
  const std::string id = stem_set_read(snap.state).id;
  after_grace();
  EXPECT_NE(split_job_find(id)->recording.load(), nullptr);
  {
    auto device = device_for(snap.state);
    auto rebuilt = device_for(snap.state);  // a rebuild links the new device before the old one goes
    device.reset();
    auto command = split_job_find(id);  // a command still running when the last device goes
    rebuilt.reset();
    after_grace();
    // Both devices are gone by now and the grace time has passed, yet the shared pointer in
    // command still counts as use. It is let go at the end of this block, and the device made
    // right after links again within the 100 ms.
    EXPECT_NE(command->recording.load(), nullptr);
  }
  // An instance deactivated and activated again within the grace time keeps its recording.
  auto reactivated = device_for(snap.state);
  after_grace();
  ASSERT_NE(split_job_find(id)->recording.load(), nullptr);
  EXPECT_TRUE(split_job_find(id)->armed.load());
  reactivated.reset();
  after_grace();
  // The record itself is still found under its id after the grace time; only its recording is
  // dropped. Disarming and setting the end to 0 keeps it from claiming a take whose buffers no
  // longer exist.
  const auto again = split_job_find(id);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->recording.load(), nullptr);
  EXPECT_FALSE(again->armed.load());
  EXPECT_EQ(again->rec_end.load(), 0u);
  split_job_set_unused_grace(std::chrono::seconds(10));
}

// Linux lists one directory entry per living thread of the process here, so counting the entries
// counts the threads.
size_t threads_alive() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(ThesselCommands, RecordsLetGoOfTogetherWaitOutTheirGraceTimeOnOneThread) {
  split_job_set_unused_grace(std::chrono::seconds(10));
  const auto release_fresh = [] {
    // Each call uses a new id and so a new record, and its only device is destroyed when the
    // lambda returns, which starts that record's grace time.
    StemSet set;
    set.id = thessel_new_id();
    auto d = make_device("thessel");
    d->set_sample_rate(48000.0f, 1024);
    d->load_state(stem_set_write(set));
  };
  release_fresh();  // the first release may start the waiting thread
  const size_t before = threads_alive();
  for (int i = 0; i < 40; ++i) release_fresh();
  // With ten seconds of grace, the 40 records are all still waiting at this point. One thread per
  // record would have raised the count by 40. The bound is not an equality because a thread left
  // from before may end in the meantime.
  EXPECT_LE(threads_alive(), before);
}

TEST(ThesselCommands, ASplitThreadThatCannotStartLeavesTheRecordStopped) {
  DeviceSnapshot snap = thessel_snapshot();
  auto job = job_of(snap);
  StemSplitter refusing = scaled_splitter();
  // Stands for a system that has no thread to give: it returns the reason and never calls the job.
  // The split must hand that text to its caller and also store it in the record.
  refusing.start_thread = [](std::function<void()>) -> std::optional<std::string> {
    return "Resource temporarily unavailable";
  };
  EXPECT_EQ(thessel_split(job, std::string("/x.wav"), std::nullopt, refusing),
            "Resource temporarily unavailable");
  {
    std::lock_guard lock(job->status_lock);
    EXPECT_FALSE(job->running);
    EXPECT_EQ(job->stage, "stopped");
    EXPECT_EQ(job->error, "Resource temporarily unavailable");
  }
  // The next split is not refused as "already splitting".
  const StemSplitter ok = scaled_splitter();
  // An empty return means only that the job was started. The file is opened on the job's thread,
  // so a missing one shows up later in job->error and not in the return value.
  EXPECT_EQ(thessel_split(job, std::string("/no/such/file.wav"), std::nullopt, ok), std::nullopt);
  wait_idle(*job);
  std::lock_guard lock(job->status_lock);
  EXPECT_EQ(job->stage, "stopped");
  // rfind with position 0 tests for a prefix, so whatever the message adds after the path is left
  // open.
  EXPECT_EQ(job->error->rfind("cannot open /no/such/file.wav", 0), 0u) << *job->error;
}

// The model's download hears the cancel: the split ends at once, not when a slow server has finished.
TEST(ThesselCommands, ACancelWhileTheModelDownloadsEndsTheSplit) {
  test::TempDir dir;
  const test::ScopedEnv env("VELQUOR_THESSEL_DIR", dir.path().string());
  const auto song = dir.path() / "song.wav";
  const std::vector<std::vector<float>> stereo = {std::vector<float>(48000, 0.1f),
                                                  std::vector<float>(48000, 0.1f)};
  // wav_write returns an error when it fails, so a false result means that the song was written.
  ASSERT_FALSE(wav_write(song, stereo, 48000.0));
  DeviceSnapshot snap = thessel_snapshot();
  auto job = job_of(snap);
  // No device is linked to this record, so the test supplies the rate that a device would have
  // set.
  job->rate.store(48000.0);
  StemSplitter downloading = scaled_splitter();
  downloading.model = [](const StemModelProgress&,
                         const std::atomic<bool>& cancel) -> Result<std::shared_ptr<const StemModel>> {
    // A slow download that would take about ten seconds if left alone but looks at the cancel flag
    // every 5 ms. The five-second limit below therefore passes only if the flag passed to it is
    // the one that the cancel command sets.
    for (int i = 0; i < 2000 && !cancel.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (cancel.load()) return fail("could not download the stem splitter (download interrupted: cancelled)");
    return std::make_shared<const StemModel>();
  };
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(thessel_split(job, song.string(), std::nullopt, downloading), std::nullopt);
  // Gives the job's thread time to get into the download, so that the cancel arrives in the middle
  // of it and not before the job has begun.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(run("thessel_cancel", snap)["cancelling"], true);
  wait_idle(*job);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  std::lock_guard lock(job->status_lock);
  // The download fails with a longer text of its own, but a split that was cancelled reports just
  // this word.
  EXPECT_EQ(job->error, "cancelled");
}

TEST(ThesselCommands, ASplitWritesFourStemsOfTheSongsLengthAndPlaysThemAtOnce) {
  test::TempDir dir;
  const test::ScopedEnv env("VELQUOR_THESSEL_DIR", dir.path().string());
  // The dot inside the name separates two rules: the set keeps "My Song.v2", with only the
  // extension removed, while folder and file names get the cleaned form "My Song_v2".
  const auto song = dir.path() / "in" / "My Song.v2.wav";
  // One second at 44100 Hz. The record's rate is 48000 Hz, so the stems must come out resampled,
  // with 48000 frames each.
  std::vector<float> l(44100), r(44100);
  for (size_t i = 0; i < l.size(); ++i) {
    l[i] = 0.5f * std::sin(0.05f * i);
    r[i] = 0.25f * std::sin(0.03f * i);
  }
  const std::vector<std::vector<float>> stereo = {l, r};
  ASSERT_FALSE(wav_write(song, stereo, 44100.0));
  DeviceSnapshot snap = thessel_snapshot();
  auto job = job_of(snap);
  job->rate.store(48000.0);
  const StemSplitter splitter = scaled_splitter();
  ASSERT_EQ(thessel_split(job, song.string(), std::nullopt, splitter), std::nullopt);
  wait_idle(*job);
  // The streamed text is evaluated only when the assertion fails, that is when the optional holds
  // an error, so an empty one is not dereferenced.
  ASSERT_FALSE(job->error) << *job->error;
  // This status also lands the result: until it has run, snap.state still lacks the new files, so
  // the set must be read after it.
  const Json status = run("thessel_status", snap);
  EXPECT_EQ(status["landed"], true);
  EXPECT_EQ(status["stage"], "done");
  EXPECT_EQ(status["progress"], 1.0);
  const StemSet set = stem_set_read(snap.state);
  EXPECT_EQ(set.name, "My Song.v2");
  EXPECT_EQ(set.source, "file");
  EXPECT_EQ(set.sr, 48000.0);
  EXPECT_EQ(set.frames, 48000u);
  ASSERT_EQ(set.files.size(), 4u);
  const char* names[] = {"Vocals", "Drums", "Bass", "Other"};
  for (size_t k = 0; k < 4; ++k) {
    const std::filesystem::path p(set.files[k]);
    EXPECT_EQ(p.parent_path(), dir.path() / ("My Song_v2 " + job->id));
    EXPECT_EQ(p.filename(), std::string("My Song_v2 - ") + names[k] + ".wav");
    const Result<DecodedAudio> back = audio_open(p);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->sample_rate, 48000.0);
    ASSERT_EQ(back->channels.size(), 2u);
    EXPECT_EQ(back->channels[0].size(), 48000u);
    // In a header whose format chunk comes first, the sample size sits at 12 bytes of RIFF header
    // + 8 of chunk header + 14 of earlier fields = offset 34. The value is little-endian, so 24
    // fits in this one byte.
    const std::string bytes = test::read_file(p);
    EXPECT_EQ(bytes[34], 24);  // bits per sample
  }
  // Exactly four entries: the job must leave no temporary or other file beside the stems.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / ("My Song_v2 " + job->id)),
                          std::filesystem::directory_iterator()),
            4);
  const auto bank = split_job_load_bank(*job);
  ASSERT_TRUE(bank);
  EXPECT_EQ(bank->rate, 48000.0);
  EXPECT_EQ(bank->length, 48000u);

  // The saved copies land in "dir", replacing files of those names and keeping who may read them (a
  // stem kept to its owner became readable by every user).
  const auto out = dir.path() / "saved";
  const auto kept = out / std::filesystem::path(set.files[0]).filename();
  test::write_file(kept, "old");
  const auto owner_only = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  std::filesystem::permissions(kept, owner_only);
  const Json saved = run("thessel_save", snap, Json{{"dir", out.string()}});
  ASSERT_EQ(saved["saved"].size(), 4u);
  EXPECT_EQ(test::read_file(saved["saved"][0].get<std::string>()), test::read_file(set.files[0]));
  // The mask keeps the nine read, write and execute bits and drops the special ones, so the
  // comparison is about who may use the file.
  EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all, owner_only);
  EXPECT_EQ(run("thessel_save", snap, Json{{"dir", 5}})["error_reply"], "missing 'dir'");

  // The song split again writes a folder of its own: the first split's stems, which saved states name,
  // stay as they were.
  const std::string first_vocals = test::read_file(set.files[0]);
  // The song is changed under the same path. Were it the same, the second split's stems would
  // match the first's, and the checks below could not tell a new folder from an overwritten one.
  for (size_t i = 0; i < l.size(); ++i) l[i] = 0.3f * std::sin(0.02f * i);
  ASSERT_FALSE(wav_write(song, std::vector<std::vector<float>>{l, r}, 44100.0));
  ASSERT_EQ(thessel_split(job, song.string(), std::nullopt, splitter), std::nullopt);
  wait_idle(*job);
  ASSERT_FALSE(job->error) << *job->error;
  (void)run("thessel_status", snap);
  const StemSet again = stem_set_read(snap.state);
  ASSERT_EQ(again.files.size(), 4u);
  EXPECT_EQ(std::filesystem::path(again.files[0]).parent_path(),
            dir.path() / ("My Song_v2 " + job->id + " 2"));
  EXPECT_EQ(test::read_file(set.files[0]), first_vocals);
  EXPECT_NE(test::read_file(again.files[0]), first_vocals);
  // With every name up to the 999th taken the split says so and writes over none of them.
  for (int copy = 3; copy <= 999; ++copy)
    test::write_file(
        dir.path() / ("My Song_v2 " + job->id + " " + std::to_string(copy)) / "My Song_v2 - Bass.wav",
        "earlier");
  // The plain folder and number 2 come from the two splits above, and the loop made 3 to 999, so
  // all 999 names are taken. The call itself still succeeds, and the refusal comes from the job.
  ASSERT_EQ(thessel_split(job, song.string(), std::nullopt, splitter), std::nullopt);
  wait_idle(*job);
  std::lock_guard lock(job->status_lock);
  EXPECT_EQ(job->error, "there are 999 splits of My Song_v2 already; move some of them away");
  EXPECT_EQ(test::read_file(dir.path() / ("My Song_v2 " + job->id + " 999") / "My Song_v2 - Bass.wav"),
            "earlier");
}

// Two instances saving the same stems into one folder at once (one song, two hosts): each copies into a
// temporary of its own, so neither is refused and no stem is ever seen cut short under its name.
TEST(ThesselCommands, TwoSavesOfTheSameStemsAtOnceBothSucceedWhole) {
  test::TempDir dir;
  StemSet set;
  set.id = "twice";
  set.name = "Song";
  // Each file is 200,000 bytes of its own first letter, so a copy that is cut short or mixed with
  // another stem fails the byte comparison at the end.
  for (const char* stem : {"Vocals", "Drums", "Bass", "Other"})
    set.files.push_back(
        dir.write(std::string("Song - ") + stem + ".wav", std::string(200000, stem[0])).string());
  const std::optional<std::string> state = stem_set_write(set);
  const auto out = dir.path() / "saved";
  std::atomic<int> refused{0};
  const auto saver = [&] {
    for (int round = 0; round < 30; ++round) {
      // A snapshot for each round and thread, because dispatch_command may write to the one it
      // gets. Refusals are counted in an atomic and checked after both threads have joined.
      DeviceSnapshot snap = thessel_snapshot(state);
      if (dispatch_command("thessel_save", Json{{"dir", out.string()}}, snap).is_error()) ++refused;
    }
  };
  std::thread a(saver), b(saver);
  a.join();
  b.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()),
            4);
  for (const std::string& f : set.files)
    EXPECT_EQ(test::read_file(out / std::filesystem::path(f).filename()), test::read_file(f));
}

// A new instance's first command makes its record before the device, rebuilt with the new id, links to
// it: the split must still take the rate of that device (44.1 kHz here), not write 48 kHz stems.
TEST(ThesselCommands, TheFirstSplitOfANewInstanceWritesStemsAtItsDevicesRate) {
  test::TempDir dir;
  const test::ScopedEnv env("VELQUOR_THESSEL_DIR", dir.path().string());
  const auto song = dir.path() / "in" / "first.wav";
  std::vector<float> x(44100);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
  ASSERT_FALSE(wav_write(song, std::vector<std::vector<float>>{x, x}, 44100.0));
  DeviceSnapshot snap = thessel_snapshot();
  auto job = job_of(snap);
  const StemSplitter splitter = scaled_splitter();
  ASSERT_EQ(thessel_split(job, song.string(), std::nullopt, splitter), std::nullopt);
  // The job is already running while no device has linked and no rate has been stored. It has to
  // wait for the rate: the device below appears about 100 ms after the split began.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto device = make_device("thessel");
  device->set_sample_rate(44100.0f, 1024);
  // The state now holds the id that the first command wrote, so loading it links this device, with
  // its 44.1 kHz already set, to the record whose split is waiting.
  device->load_state(snap.state);
  wait_idle(*job);
  ASSERT_FALSE(job->error) << *job->error;
  run("thessel_status", snap);
  const StemSet set = stem_set_read(snap.state);
  EXPECT_EQ(set.sr, 44100.0);
  EXPECT_EQ(set.frames, 44100u);
  ASSERT_EQ(set.files.size(), 4u);
  const Result<DecodedAudio> back = audio_open(set.files[0]);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->sample_rate, 44100.0);
}

// One NaN or infinity in a float song is one silent sample of it: the resampling and the network spread
// it over seconds, which the stems held as silence while the split reported "done".
TEST(ThesselCommands, ANonFiniteSampleOfAFloatSongSplitsAsASilentOne) {
  test::TempDir dir;
  const test::ScopedEnv env("VELQUOR_THESSEL_DIR", dir.path().string());
  std::vector<float> x(44100);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
  // Runs one whole split and returns the bytes of its stem files. Each call starts from a fresh
  // snapshot and so has its own record and folder. Checks inside are EXPECT, since gtest's ASSERT
  // cannot be used in a function that returns a value.
  const auto split_of = [&](const std::vector<float>& song, const std::string& name) {
    const auto path = dir.path() / "in" / (name + ".wav");
    test::write_file(path, test::float_wav(song, 44100));
    DeviceSnapshot snap = thessel_snapshot();
    auto job = job_of(snap);
    job->rate.store(48000.0);
    const StemSplitter splitter = scaled_splitter();  // the job reads it until it ends
    EXPECT_EQ(thessel_split(job, path.string(), std::nullopt, splitter), std::nullopt);
    wait_idle(*job);
    EXPECT_FALSE(job->error) << *job->error;
    run("thessel_status", snap);
    std::vector<std::string> stems;
    for (const std::string& f : stem_set_read(snap.state).files) stems.push_back(test::read_file(f));
    return stems;
  };
  std::vector<float> silent = x, bad = x, worse = x;
  // The three songs differ in this one sample only. If NaN and infinity are read as 0, the job
  // gets identical input each time and the stem files must match byte for byte, which also rules
  // out any spread to their neighbours.
  silent[22050] = 0.0f;
  bad[22050] = std::nanf("");
  worse[22050] = INFINITY;
  const auto expected = split_of(silent, "silent");
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(split_of(bad, "nan"), expected);
  EXPECT_EQ(split_of(worse, "inf"), expected);
}

TEST(ThesselCommands, TheSplitJobRefusesWhatItCannotSplit) {
  test::TempDir dir;
  const test::ScopedEnv env("VELQUOR_THESSEL_DIR", dir.path().string());
  struct Case {
    size_t frames;  // at 44,100 Hz, the device's rate here
    const char* error;
  };
  // Half a second at 44,100 Hz is 22,050 frames, so the two cases sit on either side of the limit:
  // exactly half a second is accepted, one frame less is not.
  const Case cases[] = {{22049, "that is too short to split (under half a second)"}, {22050, nullptr}};
  for (const Case& c : cases) {
    const auto song = dir.path() / ("song" + std::to_string(c.frames) + ".wav");
    const std::vector<std::vector<float>> mono = {std::vector<float>(c.frames, 0.1f)};
    ASSERT_FALSE(wav_write(song, mono, 44100.0));
    DeviceSnapshot snap = thessel_snapshot();
    auto job = job_of(snap);
    job->rate.store(44100.0);
    const StemSplitter splitter = scaled_splitter();
    // The given name is stored in the set unchanged, as "///", while the file names use its
    // cleaned form "___". A song that is too short is also refused by the job, so this call
    // succeeds in both cases.
    ASSERT_EQ(thessel_split(job, song.string(), std::string("///"), splitter), std::nullopt);
    wait_idle(*job);
    std::lock_guard lock(job->status_lock);
    if (c.error) {
      EXPECT_EQ(job->error, c.error);
      EXPECT_FALSE(job->result);
    } else {
      ASSERT_FALSE(job->error) << *job->error;
      ASSERT_TRUE(job->result);
      EXPECT_EQ(job->result->name, "///");
      EXPECT_EQ(std::filesystem::path(job->result->files[0]).filename(), "___ - Vocals.wav");
      EXPECT_EQ(job->result->files.size(), 4u);
    }
  }
  // Nothing recorded: refused before a job starts, and the recording stays armed.
  DeviceSnapshot snap = thessel_snapshot();
  run("thessel_record", snap);
  // Without "file" the split means the recording, which has been armed but holds no frames yet.
  EXPECT_EQ(run("thessel_split", snap)["error_reply"],
            "nothing recorded yet: press Record and play the song");
  EXPECT_TRUE(split_job_for_id(stem_set_read(snap.state).id)->armed.load());
}

TEST(ThesselCommands, ASplitOfTheRecordingTakesTheRecordedRangeAndDisarms) {
  test::TempDir dir;
  const test::ScopedEnv env("VELQUOR_THESSEL_DIR", dir.path().string());
  DeviceSnapshot snap = thessel_snapshot();
  run("thessel_record", snap);
  auto job = split_job_for_id(stem_set_read(snap.state).id);
  job->rate.store(48000.0);
  ThesselRecording* rec = job->recording.load();
  // The buffers are indexed by song position, so the second from 2.0 s to 3.0 s at 48 kHz goes to
  // indices 96000 to 143999, matching the range stored below.
  for (uint64_t i = 96000; i < 96000 + 48000; ++i) rec->left[i].store(0.5f);
  job->rec_first.store(96000);
  job->rec_end.store(144000);
  const StemSplitter splitter = scaled_splitter();
  // The first empty argument selects the recording instead of a file; the second leaves the name
  // to the job, which calls the set "Captured".
  ASSERT_EQ(thessel_split(job, std::nullopt, std::nullopt, splitter), std::nullopt);
  wait_idle(*job);
  EXPECT_FALSE(job->armed.load());
  std::lock_guard lock(job->status_lock);
  ASSERT_TRUE(job->result) << job->error.value_or("");
  EXPECT_EQ(job->result->name, "Captured");
  EXPECT_EQ(job->result->source, "capture");
  EXPECT_EQ(job->result->start, 96000u);
  EXPECT_EQ(job->result->frames, 48000u);
  // This thread still holds status_lock here, which matters to any change that would make
  // split_job_load_bank take that lock. The bank must carry the recording's start, so that the
  // stems play where the song was recorded.
  EXPECT_EQ(split_job_load_bank(*job)->start, 96000u);
}

// Recorded at 48 kHz, split after the host moved to 44.1 kHz: the stems keep the song's pitch, length
// and place (they came out 1.5 semitones flat, 9 % long and late by the same share).
TEST(ThesselCommands, ATakeMadeBeforeTheHostChangedItsRateSplitsInTime) {
  test::TempDir dir;
  const test::ScopedEnv env("VELQUOR_THESSEL_DIR", dir.path().string());
  DeviceSnapshot snap = thessel_snapshot();
  // The state needs an id before the first device loads it, or device and commands would not share
  // one record. The lambda below reads snap.state anew at each call.
  run("thessel_status", snap);
  // A device the instance builds again keeps the instance's Tap.
  auto made = [&](float rate, const std::shared_ptr<Tap>& instance) {
    auto d = std::make_unique<ThesselDevice>();
    if (instance) d->adopt_tap(instance);
    d->set_sample_rate(rate, 1024);
    d->set_params(builtin_default_params("thessel"));
    d->load_state(snap.state);
    return d;
  };
  auto device = made(48000.0f, nullptr);
  run("thessel_record", snap);
  ProcessContext ctx;
  ctx.playing = true;
  std::vector<float> l(480), r(480);
  // One hundred blocks of 480 frames carry the 440 Hz tone from 2.0 s to 3.0 s of the song at 48
  // kHz.
  for (uint64_t p = 96000; p < 144000; p += 480) {
    for (size_t i = 0; i < l.size(); ++i)
      l[i] = r[i] = 0.5f * std::sin(6.2831853f * 440.0f * (p + i) / 48000.0f);
    ctx.position = p;
    device->process(l, r, ctx);
  }
  // The new device is built completely, with the old one's Tap, before the assignment destroys the
  // old device, so the record is in use throughout.
  device = made(44100.0f, device->tap());  // the host's new rate: the instance builds its device again
  // The same second of the song again, now counted at 44.1 kHz: 88200 / 44100 = 2.0 s. The
  // constant 0.25 must not replace the recorded tone, nor may the new rate change what the stored
  // range means.
  for (uint64_t p = 88200; p < 132300; p += 441) {
    std::vector<float> a(441, 0.25f), b(441, 0.25f);
    ctx.position = p;
    device->process(a, b, ctx);
  }
  const Json status = run("thessel_status", snap);
  // Right only if the range is still read at the rate of the take: 96000 / 48000 = 2.0 s, whereas
  // dividing by the new rate would give about 2.18 s.
  EXPECT_DOUBLE_EQ(status["recorded_from"].get<double>(), 2.0);
  EXPECT_DOUBLE_EQ(status["recorded_seconds"].get<double>(), 1.0);

  auto job = split_job_for_id(stem_set_read(snap.state).id);
  const StemSplitter splitter = scaled_splitter();
  ASSERT_EQ(thessel_split(job, std::nullopt, std::nullopt, splitter), std::nullopt);
  wait_idle(*job);
  std::lock_guard lock(job->status_lock);
  ASSERT_TRUE(job->result) << job->error.value_or("");
  EXPECT_EQ(job->result->sr, 44100.0);
  // The start is converted along with the audio: 96000 × 44100 / 48000 = 88200. The length may be
  // off by one frame from the resampling.
  EXPECT_EQ(job->result->start, 88200u);
  EXPECT_NEAR(static_cast<double>(job->result->frames), 44100.0, 1.0);
  // The vocals stem holds the 440 Hz tone at a tenth of its level: count its zero crossings.
  Result<DecodedAudio> vocals = audio_open(job->result->files[0]);
  ASSERT_TRUE(vocals) << vocals.error();
  const std::vector<float>& x = vocals->channels[0];
  int crossings = 0;
  // Leaves out 4410 frames, a tenth of a second, at each end, so that edge effects of the
  // resampling are not counted.
  for (size_t i = 4410; i + 1 < x.size() - 4410; ++i) crossings += (x[i] < 0.0f) != (x[i + 1] < 0.0f);
  // A cycle crosses zero twice, and for 44100 frames the loop compares 44100 - 8821 = 35279 pairs,
  // about 0.8 s. A 440 Hz tone gives about 704 crossings, and 704 / 2 / 0.8 = 440. Without the
  // rate conversion it would come out near 404 Hz, far outside the tolerance of 3.
  EXPECT_NEAR(crossings / 2.0 / ((x.size() - 8821) / 44100.0), 440.0, 3.0);
}

TEST(ThesselCommands, TheFileNameRuleKeepsLettersAndCutsAtSixtyCharacters) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Blanks at both ends are trimmed, and a name with nothing left becomes "Song". Inside, a slash,
  // colon, dot or tab turns into an underscore, while spaces, brackets, hyphens and accented
  // letters stay.
  const Case cases[] = {{"Song", "Song"},          {"///", "___"},
                        {"   ", "Song"},           {"", "Song"},
                        {"a/b:c", "a_b_c"},        {"  Hé (live) - x_y  ", "Hé (live) - x_y"},
                        {"tab\there", "tab_here"}, {"naïve.mp3", "naïve_mp3"}};
  for (const Case& c : cases) EXPECT_EQ(thessel_file_name(c.in), c.out) << c.in;
  EXPECT_EQ(thessel_file_name(std::string(80, 'a')), std::string(60, 'a'));
  // Seventy two-byte letters make 140 bytes. The limit counts characters, so the cut falls between
  // two letters and never inside one.
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += "é";
  EXPECT_EQ(thessel_file_name(accents).size(), 120u);  // 60 characters of two bytes
}

}  // namespace
}  // namespace vq
