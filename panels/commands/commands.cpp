// Panel commands and background command jobs.
#include "panels/commands/commands.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "engine/commands/dispatch.h"
#include "engine/util/text.h"
#include "engine/wexl/wexl_audition.h"
#include "panels/commands/fenwyr_audition.h"
#include "platform/c_locale.h"

namespace vq {

namespace {

constexpr size_t kJobStackBytes = 2u << 20;

std::atomic<JobStartObserver> g_job_observer{nullptr};

struct JobRecord {
  std::shared_ptr<JobChannel> channel;
  DeviceSnapshot snapshot;
  std::string name;
  std::string id;
  Json args;
};

std::optional<uint32_t> non_negative_int(const Json& args, const char* key) {
  const auto v = arg_whole(args, key);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(std::min<uint64_t>(*v, 0xFFFFFFFFu));
}

// Steps shared by the note and slice auditions: velocity, the note-on (a slicer's pad with `pad`), its
// release after `length` seconds and the request to process.
void play_audition_note(PanelContext& ctx, const Json& args, uint8_t note, double length, uint8_t channel = 0,
                        bool pad = false) {
  uint32_t velocity = 110;
  if (auto v = non_negative_int(args, "velocity")) velocity = std::clamp<uint32_t>(*v, 1, 127);
  // The release still comes.
  (void)ctx.store.send_note_on(note, static_cast<uint8_t>(velocity), channel, pad);
  ctx.services.held_notes.push_back({note, ctx.time + length, channel});
  ctx.store.request_process();
}

void note_audition(PanelContext& ctx, const Json& args) {
  uint32_t note = 60;
  if (auto pad = non_negative_int(args, "pad"))
    note = *pad;
  else if (auto n = non_negative_int(args, "note"))
    note = *n;
  // A string (counted from the highest as 1) travels as the MIDI channel string - 1, which a player
  // with one channel per string honours.
  uint8_t channel = 0;
  if (auto s = non_negative_int(args, "string"); s && *s >= 1)
    channel = static_cast<uint8_t>(std::min<uint32_t>(*s - 1, 15));
  play_audition_note(ctx, args, static_cast<uint8_t>(std::min<uint32_t>(note, 127)), 0.6, channel);
}

// A slice request that names no slice, or a list without slices, plays nothing. A note found from the
// cut is its pad's, and plays as that pad: in split mode a pad's key at or above the split is a melody key.
void slice_audition(PanelContext& ctx, const Json& args) {
  const DeviceSnapshot snapshot = snapshot_copy(ctx);
  const auto hit = wexl_audition_note(snapshot, args);
  if (hit) play_audition_note(ctx, args, hit->first, hit->second, 0, !arg_whole(args, "note"));
}

void* command_job_main(void* raw) {
  std::unique_ptr<JobRecord> job(static_cast<JobRecord*>(raw));
  pthread_setname_np(pthread_self(), std::string(kJobThreadName).c_str());
  const CLocaleScope c_numbers;  // a new thread takes the host's locale
  if (const JobStartObserver observe = g_job_observer.load(std::memory_order_acquire)) observe();
  DeviceSnapshot after = job->snapshot;
  // Nothing may escape this thread: an exception here ended the host.
  CommandReply reply = CommandReply::error("not enough memory for this");
  try {
    reply = dispatch_command(job->name, job->args, after);
  } catch (const std::bad_alloc&) {
    after = job->snapshot;
  } catch (const std::exception& e) {
    after = job->snapshot;
    reply = CommandReply::error(exception_sentence(e));
  }
  if (reply.is_not_handled()) reply = CommandReply::error(std::string(kNotHandledByPlugin));
  // A closed editor has dropped its channel: nobody will read this, which is fine.
  job->channel->send(
      JobResult{std::move(job->id), std::move(job->snapshot), std::move(after), std::move(reply)});
  return nullptr;
}

}  // namespace

void set_job_start_observer(JobStartObserver observer) {
  g_job_observer.store(observer, std::memory_order_release);
}

void set_status_error(PanelContext& ctx, std::string text) {
  ctx.services.status = StatusMessage{std::move(text), true, ctx.time};
}

DeviceSnapshot snapshot_copy(PanelContext& ctx) {
  ctx.store.refresh_snapshot(ctx.services.snapshot);
  if (ctx.services.snapshot.snapshot) return *ctx.services.snapshot.snapshot;
  return ctx.store.snapshot();
}

void panel_command(PanelContext& ctx, std::string_view name, Json args) {
  if (name == "fenwyr_audition") {
    fenwyr_audition(ctx, args);
    return;
  }
  if (name == "wexl_audition") {
    slice_audition(ctx, args);
    return;
  }
  if (name.size() >= 9 && name.substr(name.size() - 9) == "_audition") {
    note_audition(ctx, args);
    return;
  }
  const DeviceSnapshot before = snapshot_copy(ctx);
  DeviceSnapshot after = before;
  CommandReply reply = dispatch_command(name, args, after);
  if (reply.is_not_handled()) return;
  if (reply.is_error()) {
    set_status_error(ctx, reply.error_text());
    return;
  }
  ctx.store.apply_snapshot(before, std::move(after));
}

bool spawn_command_job(PanelContext& ctx, std::string job_id, std::string name, Json args) {
  if (!ctx.services.jobs) ctx.services.jobs = std::make_shared<JobChannel>();
  auto job = std::make_unique<JobRecord>();
  job->channel = ctx.services.jobs;
  job->snapshot = snapshot_copy(ctx);
  job->name = std::move(name);
  job->id = std::move(job_id);
  job->args = std::move(args);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kJobStackBytes);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int err = pthread_create(&thread, &attr, command_job_main, job.get());
  pthread_attr_destroy(&attr);
  if (err != 0) {
    set_status_error(ctx, std::strerror(err));
    return false;
  }
  (void)job.release();  // the thread owns it now
  return true;
}

void receive_job_result(PanelContext& ctx, JobResult result) {
  if (!result.reply.is_error()) ctx.store.apply_snapshot(result.before, std::move(result.after));
  ctx.services.replies.insert_or_assign(result.id, std::move(result.reply));
}

std::optional<CommandReply> take_reply(EditorServices& services, const std::string& id) {
  const auto it = services.replies.find(id);
  if (it == services.replies.end()) return std::nullopt;
  CommandReply r = std::move(it->second);
  services.replies.erase(it);
  return r;
}

bool is_audio_file(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return false;
  for (std::string_view known : kAudioExtensions) {
    if (known.size() != ext.size()) continue;
    bool same = true;
    for (size_t i = 0; i < ext.size() && same; ++i) {
      char c = ext[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == known[i];
    }
    if (same) return true;
  }
  return false;
}

std::optional<std::vector<std::string>> take_dropped_audio_files(EditorServices& services) {
  if (!services.dropped_files) return std::nullopt;
  std::vector<std::string> kept;
  for (const std::string& path : *services.dropped_files)
    if (is_audio_file(path)) kept.push_back(path);
  if (kept.empty()) return std::nullopt;
  services.dropped_files.reset();
  return kept;
}

}  // namespace vq
