// The host record and the host extensions it serves.
#include "tools/host/host_record.h"

#include <cstring>

#include "tools/alloc_counter/alloc_counter.h"
#include "tools/host/audio_thread.h"

namespace vq {

// Fills the C records a plug-in calls back into and keeps account of what it does with them. Each
// callback finds its HostRecord through host_data, then bumps an atomic counter, sets a flag or
// stores a text, so calls may come from any thread. Calls made on the wrong thread are recorded as
// failures and still counted, not rejected. The records point at this object and its members, so
// it has to stay in place and outlive the plug-ins that were given it.
HostRecord::HostRecord() : main_thread_(std::this_thread::get_id()) {
  host_.clap_version = CLAP_VERSION;
  host_.host_data = this;
  host_.name = "velquor-host";
  host_.vendor = "Velquor";
  host_.url = "https://velquor.org";
  host_.version = "1.3.0";
  host_.get_extension = get_extension;
  host_.request_restart = request_restart;
  host_.request_process = request_process;
  host_.request_callback = request_callback;

  params_.rescan = [](const clap_host_t* h, clap_param_rescan_flags flags) {
    auto* s = self(h);
    s->require_main("params rescan");
    s->params_rescan_.fetch_add(1);
    // The flags of successive rescans are merged, so the result tells which kinds were asked for
    // but not by which call.
    s->params_rescan_flags_.fetch_or(flags);
  };
  params_.clear = [](const clap_host_t* h, clap_id, clap_param_clear_flags) {
    auto* s = self(h);
    s->require_main("params clear");
    s->params_clear_.fetch_add(1);
  };
  params_.request_flush = [](const clap_host_t* h) {
    auto* s = self(h);
    // A flush may be requested from any thread but the audio thread, so this checks for that one
    // instead of calling require_main.
    if (is_audio_thread_now()) s->fail("params request_flush called on the audio thread");
    s->params_request_flush_.fetch_add(1);
  };
  latency_.changed = [](const clap_host_t* h) {
    auto* s = self(h);
    s->require_main("latency changed");
    s->latency_changed_.fetch_add(1);
  };
  state_.mark_dirty = [](const clap_host_t* h) {
    auto* s = self(h);
    s->require_main("state mark_dirty");
    s->state_mark_dirty_.fetch_add(1);
  };
  thread_check_.is_main_thread = [](const clap_host_t* h) { return self(h)->on_main_thread(); };
  thread_check_.is_audio_thread = [](const clap_host_t*) { return is_audio_thread_now(); };
  log_.log = [](const clap_host_t* h, clap_log_severity severity, const char* msg) {
    auto* s = self(h);
    ScopedAllocCounting pause(false);  // the host's own bookkeeping is not the plug-in's heap use
    std::string text = msg != nullptr ? msg : "";
    if (severity == CLAP_LOG_HOST_MISBEHAVING || severity == CLAP_LOG_PLUGIN_MISBEHAVING)
      s->fail(std::string("plug-in log reports misbehaviour: ") + text);
    std::lock_guard<std::mutex> lock(s->mutex_);
    s->log_lines_.push_back({severity, std::move(text)});
  };
}

HostRecord* HostRecord::self(const clap_host_t* host) { return static_cast<HostRecord*>(host->host_data); }

void HostRecord::fail(std::string_view what) {
  // Copying the text and growing the list allocate, and fail can be reached from inside a counted
  // audio call.
  ScopedAllocCounting pause(false);
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.emplace_back(what);
}

std::vector<std::string> HostRecord::failures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_;
}

std::vector<HostLogLine> HostRecord::log_lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_lines_;
}

void HostRecord::require_main(const char* what) {
  if (on_main_thread()) return;
  // Counting is paused before the message is put together, since the concatenation allocates
  // before fail gets to its own pause.
  ScopedAllocCounting pause(false);
  fail(std::string(what) + " called off the main thread");
}

const void* HostRecord::get_extension(const clap_host_t* host, const char* id) {
  if (host == nullptr || id == nullptr) return nullptr;
  auto* s = self(host);
  // Counts queries for ids that turn out not to be served as well.
  s->extension_queries_.fetch_add(1);
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &s->params_;
  if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &s->latency_;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &s->state_;
  if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &s->thread_check_;
  if (std::strcmp(id, CLAP_EXT_LOG) == 0) return &s->log_;
  return nullptr;
}

void HostRecord::request_restart(const clap_host_t* host) {
  auto* s = self(host);
  s->request_restart_.fetch_add(1);
  // The counter keeps the total while the flag holds one pending request: three requests before
  // the next take_restart_request add 3 to the count but lead to one restart.
  s->restart_wanted_.store(true);
}

void HostRecord::request_process(const clap_host_t* host) { self(host)->request_process_.fetch_add(1); }

void HostRecord::request_callback(const clap_host_t* host) {
  auto* s = self(host);
  s->request_callback_.fetch_add(1);
  s->callback_wanted_.store(true);
}

}  // namespace vq
