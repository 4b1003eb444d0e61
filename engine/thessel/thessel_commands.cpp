// The Thessel command handlers.
#include "engine/thessel/thessel_commands.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "engine/util/paths.h"
#include "engine/util/user_file.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

// Answers the device's commands: thessel_command picks a handler by name, and the handlers reach
// the split-job record through the id in the snapshot's state, except saving, which reads the
// state alone. A split runs on its own thread; its finished result waits in the record until a
// status call moves it into the state, from which the stems are then reported and saved. The job's
// running flag, stage and error are guarded by status_lock, while the recorded range and the
// cancel flag are atomics.
double rounded(double v, int places) {
  const double scale = std::pow(10.0, places);
  return std::round(v * scale) / scale;
}

// JSON has no NaN or infinity, so such a value is sent as null.
Json number_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

CommandReply status(DeviceSnapshot& snapshot) {
  const std::shared_ptr<SplitJob> job = thessel_shared(snapshot);
  std::optional<StemSet> landed = thessel_take_result(*job);
  // Written before the state is read below, so the reply that says "landed" already describes the
  // new stems.
  if (landed) snapshot.state = stem_set_write(*landed);
  const StemSet set = stem_set_read(snapshot.state);

  bool splitting;
  std::string stage;
  double progress;
  std::optional<std::string> error;
  {
    // Copied out together, so the four values belong to one moment and the reply is built without
    // holding the lock.
    std::lock_guard lock(job->status_lock);
    splitting = job->running;
    stage = job->stage;
    progress = job->progress;
    error = job->error;
  }
  const bool recording = job->armed.load();
  const uint64_t first = job->rec_first.load(), end = job->rec_end.load();
  const double made_at = job->rec_rate.load();
  // rec_rate stays 0 until a block is recorded. A take from sample 96000 to 240000 made at 48000
  // Hz reports recorded_from 2.0 and recorded_seconds 3.0, even if the device's rate has changed
  // since.
  const double rate = made_at > 0.0 ? made_at : split_job_rate(*job);  // the take's own rate
  const bool recorded = end > first;

  Json reply = Json::object();
  reply["error"] = error ? Json(*error) : Json(nullptr);
  reply["landed"] = landed.has_value();
  reply["progress"] = number_or_null(rounded(progress, 2));
  reply["recorded_from"] = recorded ? number_or_null(rounded(static_cast<double>(first) / rate, 2)) : Json(0);
  reply["recorded_seconds"] =
      recorded ? number_or_null(rounded(static_cast<double>(end - first) / rate, 1)) : Json(0);
  reply["recording"] = recording;
  reply["splitting"] = splitting;
  reply["stage"] = stage;
  // Stems are reported as a full set or as null, never as part of one.
  if (set.files.size() == kStemCount) {
    const double sr = std::max(set.sr, 1.0);
    Json stems = Json::object();
    stems["files"] = set.files;
    stems["name"] = set.name;
    stems["seconds"] = number_or_null(static_cast<double>(set.frames) / sr);
    stems["source"] = set.source;
    stems["start_seconds"] = number_or_null(static_cast<double>(set.start) / sr);
    reply["stems"] = std::move(stems);
  } else {
    reply["stems"] = nullptr;
  }
  return CommandReply::value(std::move(reply));
}

CommandReply split(const Json& args, DeviceSnapshot& snapshot) {
  const std::shared_ptr<SplitJob> job = thessel_shared(snapshot);
  std::optional<std::string> file;
  // A named file wins over a recording. Without one, the recorded range must hold at least one
  // sample, and the split gets no file.
  if (const std::optional<std::string> f = arg_str(args, "file")) {
    file = expand_home(*f);
  } else if (!(job->rec_end.load() > job->rec_first.load())) {
    return CommandReply::error(nothing_recorded_text(*job));
  }
  if (auto error = thessel_split(job, std::move(file), arg_str(args, "name")))
    return CommandReply::error(*error);
  return CommandReply::value(Json{{"started", true}});
}

CommandReply clear(DeviceSnapshot& snapshot) {
  const std::shared_ptr<SplitJob> job = thessel_shared(snapshot);
  // The result is also taken and dropped, because one still waiting would land in the cleared
  // state at the next status call.
  thessel_clear(*job);
  (void)thessel_take_result(*job);
  StemSet kept;
  // Only the id survives, so the state still names the same record.
  kept.id = stem_set_read(snapshot.state).id;
  snapshot.state = stem_set_write(kept);
  return CommandReply::value(Json{{"cleared", true}});
}

CommandReply record(const Json& args, DeviceSnapshot& snapshot) {
  const std::shared_ptr<SplitJob> job = thessel_shared(snapshot);
  if (args.is_object()) {
    const auto it = args.find("on");
    // Only a literal false stops the recording; a missing "on", or one that is not a boolean, arms
    // it. Stopping is allowed even while a split runs.
    if (it != args.end() && it->is_boolean() && !it->get<bool>()) {
      thessel_record(*job, false);
      return CommandReply::value(Json{{"recording", false}});
    }
  }
  {
    std::lock_guard lock(job->status_lock);
    if (job->running) return CommandReply::error("still splitting; wait for it or cancel");
  }
  thessel_record(*job, true);
  return CommandReply::value(Json{{"recording", true}});
}

CommandReply cancel(DeviceSnapshot& snapshot) {
  const std::shared_ptr<SplitJob> job = thessel_shared(snapshot);
  // Only raises the flag and does not wait; the reply tells whether a split was running to hear
  // it.
  job->cancel.store(true);
  std::lock_guard lock(job->status_lock);
  return CommandReply::value(Json{{"cancelling", job->running}});
}

}  // namespace

std::shared_ptr<SplitJob> thessel_shared(DeviceSnapshot& snapshot) {
  StemSet set = stem_set_read(snapshot.state);
  if (!thessel_id_valid(set.id)) {
    set.id = thessel_new_id();
    // Written back so that later commands on this state find the same record instead of making
    // another id.
    snapshot.state = stem_set_write(set);
  }
  return split_job_for_id(set.id);
}

std::optional<StemSet> thessel_take_result(SplitJob& job) {
  std::lock_guard lock(job.status_lock);
  std::optional<StemSet> taken = std::move(job.result);
  // Moving from an optional leaves it engaged with a moved-from value, so without the reset the
  // next caller would take an emptied set.
  job.result.reset();
  return taken;
}

CommandReply thessel_save(const Json& args, const DeviceSnapshot& snapshot) {
  const StemSet set = stem_set_read(snapshot.state);
  if (set.files.size() != kStemCount) return CommandReply::error("nothing split yet");
  const std::optional<std::string> dir = arg_str(args, "dir");
  if (!dir) return CommandReply::error("missing 'dir'");
  const fs::path folder = expand_home(*dir);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return CommandReply::error("cannot make " + folder.string() + ": " + ec.message());
  Json saved = Json::array();
  // The first failure ends the save; files already renamed into place stay there.
  for (const std::string& file : set.files) {
    const fs::path from(file);
    if (!from.has_filename()) return CommandReply::error("bad stem file name");
    // Copied under the writer's own temporary and renamed, so an existing stem is never left half
    // replaced, and a second instance saving the same stems at once never writes into the same file.
    const fs::path named = folder / from.filename();
    const fs::path to = write_destination(named);
    remove_dead_partials(to);
    const fs::path part = partial_name(to);
    fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
    // Each step runs only if the one before succeeded, so the single check below covers both the
    // copy and the rename.
    if (!ec) keep_permissions(to, part);
    if (!ec) fs::rename(part, to, ec);
    if (ec) {
      // A separate code, so the cleanup cannot overwrite the error reported next.
      std::error_code ignored;
      fs::remove(part, ignored);
      return CommandReply::error("cannot copy " + file + ": " + ec.message());
    }
    saved.push_back(named.string());
  }
  return CommandReply::value(Json{{"saved", std::move(saved)}});
}

std::optional<std::string> thessel_split(const std::shared_ptr<SplitJob>& job,
                                         std::optional<std::string> file, std::optional<std::string> name,
                                         const StemSplitter& splitter) {
  {
    // The test and the claim share one lock, so two commands at once cannot both start a split.
    std::lock_guard lock(job->status_lock);
    if (job->running) return "already splitting";
    job->stage = "starting";
    job->error.reset();
    job->result.reset();
    job->progress = 0.0;
    job->elapsed = 0.0;
    job->running = true;
  }
  // Cleared before the thread starts, or a cancel left from an earlier split would stop this one.
  job->cancel.store(false);
  // The input shares ownership of the record but holds only the splitter's address, so the
  // splitter must outlive the thread.
  SplitInput input{std::move(file), std::move(name), std::chrono::steady_clock::now(), job, &splitter};
  std::optional<std::string> error =
      splitter.start_thread([input = std::move(input)]() mutable { split_job(std::move(input)); });
  if (error) {
    // Nothing runs: the record must not answer "already splitting" for ever.
    std::lock_guard lock(job->status_lock);
    job->running = false;
    job->stage = "stopped";
    job->error = *error;
  }
  return error;
}

CommandReply thessel_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot) {
  // Both names run the same handler, so asking for the status can change the state too.
  if (name == "thessel_status" || name == "thessel_land") return status(snapshot);
  if (name == "thessel_save") return thessel_save(args, snapshot);
  if (name == "thessel_split") return split(args, snapshot);
  if (name == "thessel_clear") return clear(snapshot);
  if (name == "thessel_record") return record(args, snapshot);
  if (name == "thessel_cancel") return cancel(snapshot);
  return CommandReply::not_handled();
}

}  // namespace vq
