// The thread that decodes a restored device's four stem files at the device's rate and publishes them as
// a bank on the device's split-job record.
#pragma once

#include <memory>

#include "engine/thessel/split_job.h"
#include "engine/thessel/stem_set.h"

namespace vq {

inline constexpr double kStemLongestSeconds = 900.0;

// The body of "thessel-load": decodes the files ("a stem file is missing ({}): {}" or "a stem file is
// longer than 15 minutes ({})" into the record's error on failure) and builds the bank. Only while its
// files and rate are still the record's load request does it publish the bank (or leave the error); in
// every case it counts itself out of the record's loaders. Any thread but the audio thread; allocates
// and does I/O.
void stem_loader_run(StemSet set, std::shared_ptr<SplitJob> job, double rate);
// Starts stem_loader_run on a detached thread "thessel-load" for a loader the caller has counted in the
// record's loaders; counts it out and answers false when no thread could be started. Main thread.
bool stem_loader_start(StemSet set, std::shared_ptr<SplitJob> job, double rate);
// One loader fewer on the record, and the loader-idle flag set once none runs. Under the load lock.
void stem_loader_count_out(SplitJob& job);

}  // namespace vq
