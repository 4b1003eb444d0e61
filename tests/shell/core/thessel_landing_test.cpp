// A finished split reaches the instance's device state from the main-thread callback (and at a save),
// with no editor open; only the Thessel kind asks for this.
#include <gtest/gtest.h>

#include "clap-plugins/src/state.h"
#include "engine/factory.h"
#include "engine/thessel/split_job.h"
#include "engine/thessel/stem_set.h"
#include "tests/shell/core/test_support.h"

namespace vq::test {
namespace {

// Exercises how a split result stored in a SplitJob record ends up in an instance's device_state.
// The tests put a state holding only an id on an instance, store a full StemSet in the record of
// that id, and then trigger one of two routes: a process block followed by the main-thread
// callback, or a state save. Matching goes by id, so the tests take fresh ids from thessel_new_id.
StemSet finished(const std::string& id) {
  StemSet s;
  s.id = id;
  s.name = "Song";
  s.files = {"/s/V.wav", "/s/D.wav", "/s/B.wav", "/s/O.wav"};
  s.source = "file";
  s.sr = 48000.0;
  s.frames = 96000;
  return s;
}

StemSet id_only(const std::string& id) {
  StemSet s;
  s.id = id;
  return s;
}

// The record of `id` with a finished split waiting in it.
std::shared_ptr<SplitJob> with_result(const std::string& id) {
  std::shared_ptr<SplitJob> job = split_job_for_id(id);
  // The guard ends with this function, so the caller gets the record back unlocked.
  std::lock_guard lock(job->status_lock);
  job->result = finished(id);
  return job;
}

TEST(ThesselLanding, OnlyThesselLandsResults) {
  for (const PluginRow& row : plugin_rows()) {
    const KindHooks& h = kind_hooks(row.id);
    // Comparing two booleans catches both mistakes: a Thessel row without the hook and another row
    // that has one.
    EXPECT_EQ(h.land != nullptr, row.id == "thessel") << row.id;
    if (row.id == "thessel") {
      EXPECT_NE(h.main_thread_signal, nullptr);
    }
  }
}

TEST(ThesselLanding, AFinishedSplitLandsFromTheMainThreadCallback) {
  TestInstance t("thessel", false);
  const std::string id = thessel_new_id();
  const StemSet linked = id_only(id);
  t.inst->device_state = stem_set_write(linked);
  ASSERT_TRUE(t.activate());
  const std::shared_ptr<SplitJob> job = with_result(id);
  // Raised only after the result is stored, so whoever sees the new count finds the result in
  // place.
  thessel_landing_counter().fetch_add(1);
  const int callbacks = t.host.callbacks;
  const uint64_t generation = t.inst->generation;
  Block b(64);
  b.run(t);
  EXPECT_GT(t.host.callbacks, callbacks);
  EXPECT_EQ(t.inst->device_state, stem_set_write(linked));  // not on the audio thread
  t.main_thread();
  EXPECT_EQ(t.inst->device_state, stem_set_write(finished(id)));
  EXPECT_EQ(t.inst->generation, generation + 1);
  EXPECT_GT(t.host.dirty, 0);
  // Landing empties the record, so a later callback has nothing to land twice.
  std::lock_guard lock(job->status_lock);
  EXPECT_FALSE(job->result);
}

TEST(ThesselLanding, ASaveLandsAResultTheCallbackHasNotTakenYet) {
  TestInstance t("thessel", false);
  const std::string id = thessel_new_id();
  t.inst->device_state = stem_set_write(id_only(id));
  const std::shared_ptr<SplitJob> job = with_result(id);
  std::string saved;
  clap_ostream_t out{};
  out.ctx = &saved;
  out.write = [](const clap_ostream_t* s, const void* buf, uint64_t size) -> int64_t {
    static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(buf), size);
    return static_cast<int64_t>(size);
  };
  // No block or callback has run, so the save itself must land the result before writing.
  ASSERT_TRUE(t.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(t.plugin, &out));
  // Only finished() sets this name; the state put on the instance had just an id.
  EXPECT_NE(saved.find("Song"), std::string::npos) << saved;
  EXPECT_EQ(t.inst->device_state, stem_set_write(finished(id)));
  // A state of another id takes nothing of this record.
  const StemSet other = id_only(thessel_new_id());
  {
    std::lock_guard lock(job->status_lock);
    // Filled again so that a landing that ignored the id would show.
    job->result = finished(id);
  }
  t.inst->device_state = stem_set_write(other);
  land_kind_result(*t.inst);
  EXPECT_EQ(t.inst->device_state, stem_set_write(other));
}

}  // namespace
}  // namespace vq::test
