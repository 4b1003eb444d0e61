// Panel commands and background command jobs, over a fake port.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "engine/wexl/slice_list.h"
#include "panels/commands/commands.h"
#include "panels/param/access.h"
#include "tests/panels/fake_frames.h"

namespace vq {
namespace {

using test::PortFrames;

// The (note, velocity) of every note the port sent since the last call.
std::vector<std::pair<int, int>> notes_sent(PortFrames& h) {
  std::vector<std::pair<int, int>> out;
  // Counts note calls only. note_velocities has one entry per note, while calls also holds other
  // kinds such as "process", so an index over calls would pair notes with the wrong velocities.
  size_t k = 0;
  for (const test::FakeStore::Call& c : h.store.calls)
    if (c.what == "note") out.emplace_back(static_cast<int>(c.value), h.store.note_velocities[k++]);
  // The lists go together: clearing calls alone would pair the next batch of notes with this
  // batch's velocities. Clearing calls also drops the "process" entries, so process_requests has
  // to be read before notes_sent. note_pads is left alone, and a test that checks it clears it
  // itself.
  h.store.calls.clear();
  h.store.note_velocities.clear();
  h.store.note_channels.clear();
  return out;
}

// Times the port asked the host to run the plug-in's process.
size_t process_requests(const PortFrames& h) {
  size_t n = 0;
  // The comparison adds 0 or 1. Nothing is cleared, so repeated calls give the same count until
  // notes_sent empties the list.
  for (const test::FakeStore::Call& c : h.store.calls) n += c.what == "process";
  return n;
}

// Guards g_thread_names, which the observer appends to from a job's thread while the test reads it
// from its own.
std::mutex g_names_mutex;
std::vector<std::string> g_thread_names;

void record_thread_name() {
  // Zero-filled, so a failed lookup records an empty string rather than stray bytes. Linux limits
  // a thread name to 16 bytes with its terminator, so 32 is enough.
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  std::lock_guard<std::mutex> lock(g_names_mutex);
  g_thread_names.emplace_back(name);
}

// Waits for `n` results on the channel (jobs finish on their own threads).
std::vector<JobResult> wait_results(EditorServices& s, size_t n) {
  std::vector<JobResult> got;
  // Polls at most 500 times with 10 ms between polls, about 5 seconds. On a timeout it returns
  // what has arrived, so callers check the size before they index. Results come in the order the
  // jobs finish, which need not be the order they were spawned.
  for (int i = 0; i < 500 && got.size() < n; ++i) {
    for (auto& r : s.jobs->take_all()) got.push_back(std::move(r));
    if (got.size() < n) usleep(10000);
  }
  return got;
}

// Follows one job all the way: spawn_command_job starts it, wait_results takes its result off the
// channel, receive_job_result files the reply under the job's id, and take_reply hands it to the
// panel.
TEST(Jobs, UnknownCommandAnswersThatItLivesInVelquorOnANamedThread) {
  PortFrames h("compressor");
  PanelContext ctx{h.store, h.services, nullptr, 1.0, h.fonts, h.probe};
  g_thread_names.clear();
  // Set before the spawn, or the job could start without being recorded. It is removed once the
  // result is in, so jobs of later tests don't add names.
  set_job_start_observer(record_thread_name);
  spawn_command_job(ctx, "job-1", "no_such_command", Json::object());
  auto results = wait_results(h.services, 1);
  set_job_start_observer(nullptr);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].id, "job-1");
  ASSERT_TRUE(results[0].reply.is_error());
  EXPECT_EQ(results[0].reply.error_text(), "That lives in Velquor");
  {
    std::lock_guard<std::mutex> lock(g_names_mutex);
    ASSERT_EQ(g_thread_names.size(), 1u);
    EXPECT_EQ(g_thread_names[0], "velquor-panel");
  }
  // Moves the result out, so every check on results[0] has to come before this line.
  receive_job_result(ctx, std::move(results[0]));
  const auto reply = take_reply(h.services, "job-1");
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->is_error());
  EXPECT_FALSE(take_reply(h.services, "job-1"));  // handed out once
}

// Run directly, an unknown command leaves no status text and makes no port call. The same mistake
// in a job gives an error reply, because there a panel waits on the id.
TEST(Jobs, SynchronousUnknownCommandSaysNothing) {
  PortFrames h("compressor");
  PanelContext ctx{h.store, h.services, nullptr, 1.0, h.fonts, h.probe};
  panel_command(ctx, "no_such_command", Json::object());
  EXPECT_FALSE(h.services.status);
  EXPECT_TRUE(h.store.calls.empty());
}

// A result carries the snapshots from before and after the command, and only their differences are
// written to the live parameters. Here mix differs and becomes 0.25. threshold_db is equal in both
// snapshots, so the user's -30 stays; writing the whole after snapshot would undo that move.
TEST(Jobs, ResultAppliesOnlyWhatTheCommandChanged) {
  PortFrames h("compressor");
  PanelContext ctx{h.store, h.services, nullptr, 1.0, h.fonts, h.probe};
  const DeviceSnapshot before = h.store.snapshot();
  DeviceSnapshot after = before;
  after.params["mix"] = 0.25;
  set_param_value(ctx, "threshold_db", -30.0);  // the user moves another parameter meanwhile
  h.drain();
  receive_job_result(ctx, JobResult{"j", before, after, CommandReply::value(Json{{"ok", true}})});
  EXPECT_DOUBLE_EQ(h.live("mix"), 0.25);
  EXPECT_DOUBLE_EQ(h.live("threshold_db"), -30.0);

  // An error is filed but not applied.
  DeviceSnapshot failed = before;
  // Differs from before, so applying it would move mix from 0.25 to 0.9. The reply of the first
  // result has not been taken yet, which leaves both results filed under "j".
  failed.params["mix"] = 0.9;
  receive_job_result(ctx, JobResult{"j", before, failed, CommandReply::error("no")});
  EXPECT_DOUBLE_EQ(h.live("mix"), 0.25);
  const auto reply = take_reply(h.services, "j");
  ASSERT_TRUE(reply);
  ASSERT_TRUE(reply->is_error());  // the second result with the id replaced the first
  EXPECT_EQ(reply->error_text(), "no");
}

// Sixteen jobs finish in no fixed order, so the replies are looked up by id rather than by
// position. A result lost between threads would show as a short count or as a missing id.
TEST(Jobs, ManyJobsDeliverEveryResult) {
  PortFrames h("compressor");
  PanelContext ctx{h.store, h.services, nullptr, 1.0, h.fonts, h.probe};
  constexpr int kJobs = 16;
  for (int i = 0; i < kJobs; ++i)
    spawn_command_job(ctx, "id-" + std::to_string(i), "nothing_here", Json::object());
  auto results = wait_results(h.services, kJobs);
  ASSERT_EQ(results.size(), static_cast<size_t>(kJobs));
  for (auto& r : results) receive_job_result(ctx, std::move(r));
  for (int i = 0; i < kJobs; ++i) EXPECT_TRUE(take_reply(h.services, "id-" + std::to_string(i))) << i;
}

// A pad wins over a note. A negative note falls back to 60 instead of being clamped to 0, while
// 300 is clamped to 127. Velocity 0 is raised to 1, since MIDI reads a note-on with velocity 0 as
// a release. A fractional velocity is not truncated to 64 but gives the default 110.
TEST(Commands, NoteAuditionPushesANoteAndItsRelease) {
  PortFrames h("compressor");
  // The time here is 2.0 and each audition is held for 0.6 s, hence the release at 2.6 below.
  PanelContext ctx{h.store, h.services, nullptr, 2.0, h.fonts, h.probe};
  const struct {
    const char* args;
    uint8_t note, velocity;
  } cases[] = {{R"({"pad": 36, "note": 70})", 36, 110},
               {R"({"note": -3})", 60, 110},
               {R"({"note": 300})", 127, 110},
               {R"({"velocity": 0})", 60, 1},
               {R"({"velocity": 64.9})", 60, 110}};
  for (const auto& c : cases) {
    h.services.held_notes.clear();
    panel_command(ctx, "kottel_audition", Json::parse(c.args));
    EXPECT_EQ(notes_sent(h), (std::vector<std::pair<int, int>>{{c.note, c.velocity}})) << c.args;
    ASSERT_EQ(h.services.held_notes.size(), 1u);
    EXPECT_DOUBLE_EQ(h.services.held_notes[0].release_time, 2.6);
  }
  // Arguments a panel builds in code hold signed integers.
  h.services.held_notes.clear();
  // Both values differ from the defaults 60 and 110, so a reader that accepted only the parser's
  // kind of integer would be caught falling back.
  panel_command(ctx, "kottel_audition", Json{{"note", 40}, {"velocity", 90}});
  EXPECT_EQ(notes_sent(h), (std::vector<std::pair<int, int>>{{40, 90}}));
}

TEST(Commands, SliceAuditionPlaysTheSliceNoteForTheSliceLength) {
  PortFrames h("wexl");
  SliceList list;
  list.source = "/rec/take.wav";
  list.from = "take";
  list.how = "notes";
  // The lengths are 0.5, 1.25 and 7 seconds. They all differ, so the release time tells which cut
  // was used, and the last is longer than the 4 second limit.
  for (const auto& [s, e] : {std::pair{0.0, 0.5}, {0.5, 1.75}, {2.0, 9.0}}) {
    Slice slice;
    slice.s = s;
    slice.e = e;
    list.slices.push_back(slice);
  }
  // The command gets its cuts from the state text in the store, so the list has to be written
  // there before the audition.
  h.store.state = write_slice_list(list);
  // Selects cut 2, which sets the length when the arguments name no slice. The audition starts at
  // 3.0, so the key is released at 3 + min(7, 4) = 7, and cut 1 at 3 + 1.25 = 4.25.
  h.set_live(h.index("slice"), 2.0);
  PanelContext ctx{h.store, h.services, nullptr, 3.0, h.fonts, h.probe};
  const struct {
    const char* args;
    uint8_t note, velocity;
    double release;
    bool pad;  // a cut's note plays as its pad; a key plays as a key
  } cases[] = {{R"({"slice": 1, "velocity": 90})", 37, 90, 4.25, true},  // cut 1 on C#2 for its 1.25 s
               {R"({"note": 64})", 64, 110, 7.0, false}};  // the selected cut 2, held at most 4 s
  for (const auto& c : cases) {
    h.services.held_notes.clear();
    h.store.note_pads.clear();
    panel_command(ctx, "wexl_audition", Json::parse(c.args));
    EXPECT_EQ(h.store.note_pads, std::vector<bool>{c.pad}) << c.args;
    // Read before notes_sent, which empties the call list. Each audition asks the host for exactly
    // one process run.
    EXPECT_EQ(process_requests(h), 1u) << c.args;
    EXPECT_EQ(notes_sent(h), (std::vector<std::pair<int, int>>{{c.note, c.velocity}})) << c.args;
    ASSERT_EQ(h.services.held_notes.size(), 1u) << c.args;
    EXPECT_EQ(h.services.held_notes[0].note, c.note);
    EXPECT_DOUBLE_EQ(h.services.held_notes[0].release_time, c.release) << c.args;
  }
  // A fractional slice is neither rounded to cut 1 or 2 nor replaced by the selected cut 2. The
  // command ends quietly, without a status text.
  h.services.held_notes.clear();
  panel_command(ctx, "wexl_audition", Json::parse(R"({"slice": 1.5})"));  // names no cut: plays nothing
  EXPECT_TRUE(notes_sent(h).empty());
  EXPECT_TRUE(h.services.held_notes.empty());
  EXPECT_FALSE(h.services.status.has_value());
}

}  // namespace
}  // namespace vq
