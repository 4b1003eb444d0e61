// The Thessel kind's hooks.
#include "engine/thessel/thessel_hooks.h"

#include "engine/thessel/split_job.h"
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

}  // namespace

constinit const KindHooks kThesselHooks{.main_thread_signal = thessel_landing_counter,
                                        .land = land,
                                        .max_state_bytes = 1u << 20,
                                        .state_fault = stem_set_fault};

}  // namespace vq
