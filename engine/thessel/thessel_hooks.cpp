// The Thessel kind's hooks.
#include "engine/thessel/thessel_hooks.h"

#include <mutex>

#include "engine/commands/snapshot.h"
#include "engine/tap.h"
#include "engine/thessel/split_job.h"
#include "engine/thessel/stem_bank.h"
#include "engine/thessel/stem_set.h"
#include "engine/thessel/thessel_commands.h"

namespace vq {

namespace {

std::optional<std::string> land(const std::optional<std::string>& state) {
  const StemSet set = stem_set_read(state);
  if (set.id.empty()) return std::nullopt;
  const std::shared_ptr<SplitJob> job = split_job_find(set.id);
  if (!job) return std::nullopt;
  std::optional<StemSet> result = thessel_take_result(*job);
  if (!result) return std::nullopt;
  return stem_set_write(*result);
}

// A duplicated track (or a pasted state) brings the id of another instance: sharing its record, one
// track's Record armed both, its Clear silenced both, and its split landed in the other and wrote over
// the stems the other's project names. The instance that claimed the id first keeps it; this one takes
// an id of its own, with the stems it plays.
void own_id(const std::shared_ptr<Tap>& tap, DeviceSnapshot& snapshot) {
  if (!tap) return;
  StemSet set = stem_set_read(snapshot.state);
  if (set.id.empty()) return;  // a device links any id its state names, valid or not
  const std::shared_ptr<SplitJob> shared = split_job_find(set.id);
  if (!shared) return;
  const SplitJobClaim claim = split_job_claim(*shared, tap);
  if (claim == SplitJobClaim::kept) return;
  if (claim == SplitJobClaim::taken) {
    // The owner went before this callback (a plug-in moved between tracks): the id is this instance's
    // now, and its device, built while another owned it, links to the record when built again.
    snapshot.rebuild = true;
    return;
  }
  const std::shared_ptr<const StemBank> playing = split_job_load_bank(*shared);
  set.id = thessel_new_id();
  const std::shared_ptr<SplitJob> own = split_job_for_id(set.id);
  (void)split_job_claim(*own, tap);  // a fresh id: taken
  if (playing && playing->files == set.files) {
    std::lock_guard lock(own->load_lock);
    (void)publish_stems(*own, playing);
  }
  snapshot.state = stem_set_write(set);
}

}  // namespace

constinit const KindHooks kThesselHooks{.main_thread = own_id,
                                        .main_thread_signal = thessel_landing_counter,
                                        .land = land,
                                        .max_state_bytes = 1u << 20,
                                        .state_fault = stem_set_fault};

}  // namespace vq
