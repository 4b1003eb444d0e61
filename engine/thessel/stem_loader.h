// The thread that decodes a restored device's four stem files at the device's rate and publishes them as
// a bank on the device's split-job record.
#pragma once

#include <memory>

#include "engine/thessel/split_job.h"
#include "engine/thessel/stem_set.h"

namespace vq {

inline constexpr double kStemLongestSeconds = 900.0;

// The body of "thessel-load": decodes the files ("a stem file is missing ({}): {}" or "a stem file is
// longer than 15 minutes ({})" into the record's error on failure), builds and publishes the bank, and
// sets the loader-idle flag in every case. Any thread but the audio thread; allocates and does I/O.
void stem_loader_run(StemSet set, std::shared_ptr<SplitJob> job, double rate);
// Starts stem_loader_run on a detached thread "thessel-load"; false when no thread could be started.
// Main thread.
bool stem_loader_start(StemSet set, std::shared_ptr<SplitJob> job, double rate);

}  // namespace vq
