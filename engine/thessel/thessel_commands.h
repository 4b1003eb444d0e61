// The thessel commands: finding a device's split-job record from its snapshot, saving the stems,
// starting a split, arming the recording, and the dispatcher's step that serves all of them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/commands/reply.h"
#include "engine/commands/snapshot.h"
#include "engine/thessel/split_job.h"
#include "engine/thessel/split_run.h"

namespace vq {

// The record of the snapshot's device; an id missing from the state, or of another shape than a device
// id, is replaced by a new one written back into the snapshot's state. Command threads.
std::shared_ptr<SplitJob> thessel_shared(DeviceSnapshot& snapshot);
// Takes the finished split out of the record, if one waits. Any thread but the audio thread.
std::optional<StemSet> thessel_take_result(SplitJob& job);
// Copies the four stem files into args "dir"; {"saved": [...]} or a sentence. Command threads; I/O.
CommandReply thessel_save(const Json& args, const DeviceSnapshot& snapshot);
// Starts the split job; none, or why not ("already splitting", the system's sentence when no thread
// could be started, which leaves the record stopped with that error). Command threads.
std::optional<std::string> thessel_split(const std::shared_ptr<SplitJob>& job,
                                         std::optional<std::string> file, std::optional<std::string> name,
                                         const StemSplitter& splitter = default_stem_splitter());

// The dispatcher's Thessel step: thessel_status (and thessel_land), thessel_save, thessel_split,
// thessel_clear, thessel_record and thessel_cancel. Command threads.
CommandReply thessel_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot);

}  // namespace vq
