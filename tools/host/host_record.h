// The clap_host record the host hands to each plug-in instance: identity, the host extensions it serves
// (params, latency, state, thread-check, log), counters of every request, and a record of failures,
// i.e. plug-in calls into the host that break the CLAP threading rules or report misbehaviour.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clap-api/clap_api.h"

namespace vq {

struct HostLogLine {
  int32_t severity = 0;
  std::string message;
};

class HostRecord {
 public:
  // Main thread: the constructing thread becomes the host's main thread.
  HostRecord();
  HostRecord(const HostRecord&) = delete;
  HostRecord& operator=(const HostRecord&) = delete;

  const clap_host_t* clap() const { return &host_; }
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Records a broken rule; any thread. The text is kept (this allocates, outside audio-thread counting).
  void fail(std::string_view what);
  std::vector<std::string> failures() const;
  std::vector<HostLogLine> log_lines() const;

  // Counters of the plug-in's requests; any thread.
  uint32_t request_callback_count() const { return request_callback_.load(); }
  uint32_t request_process_count() const { return request_process_.load(); }
  uint32_t request_restart_count() const { return request_restart_.load(); }
  uint32_t params_rescan_count() const { return params_rescan_.load(); }
  uint32_t params_rescan_flags() const { return params_rescan_flags_.load(); }  // or of every rescan
  uint32_t params_clear_count() const { return params_clear_.load(); }
  uint32_t params_request_flush_count() const { return params_request_flush_.load(); }
  uint32_t latency_changed_count() const { return latency_changed_.load(); }
  uint32_t state_mark_dirty_count() const { return state_mark_dirty_.load(); }
  uint32_t extension_queries() const { return extension_queries_.load(); }

  // Takes a pending request (and clears it); any thread.
  bool take_callback_request() { return callback_wanted_.exchange(false); }
  bool take_restart_request() { return restart_wanted_.exchange(false); }

 private:
  static HostRecord* self(const clap_host_t* host);
  static const void* get_extension(const clap_host_t* host, const char* id);
  static void request_restart(const clap_host_t* host);
  static void request_process(const clap_host_t* host);
  static void request_callback(const clap_host_t* host);

  void require_main(const char* what);

  clap_host_t host_{};
  clap_host_params_t params_{};
  clap_host_latency_t latency_{};
  clap_host_state_t state_{};
  clap_host_thread_check_t thread_check_{};
  clap_host_log_t log_{};
  std::thread::id main_thread_;

  std::atomic<uint32_t> request_callback_{0};
  std::atomic<uint32_t> request_process_{0};
  std::atomic<uint32_t> request_restart_{0};
  std::atomic<uint32_t> params_rescan_{0};
  std::atomic<uint32_t> params_rescan_flags_{0};
  std::atomic<uint32_t> params_clear_{0};
  std::atomic<uint32_t> params_request_flush_{0};
  std::atomic<uint32_t> latency_changed_{0};
  std::atomic<uint32_t> state_mark_dirty_{0};
  std::atomic<uint32_t> extension_queries_{0};
  std::atomic<bool> callback_wanted_{false};
  std::atomic<bool> restart_wanted_{false};

  mutable std::mutex mutex_;  // guards the two lists; never taken by a call that counts heap use
  std::vector<std::string> failures_;
  std::vector<HostLogLine> log_lines_;
};

}  // namespace vq
