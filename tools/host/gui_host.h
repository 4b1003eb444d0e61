// The host side of the editor extension: a host record serving params (flush and rescan counted), state,
// timer-support and posix-fd-support, a top-level X11 window to embed editors in, and the event-loop
// round that fires the editor's timers. Queries it does not serve go to an optional fallback host.
// Header-only, so that test binaries of every layer can use it; main thread only.
#pragma once

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "clap-api/clap_api.h"
#include "platform/x11_window.h"

namespace vq {

class GuiHost {
 public:
  struct Timer {
    clap_id id;
    uint32_t period_ms;
  };
  struct Fd {
    int fd;
    clap_posix_fd_flags_t flags;
  };

  // offer_timers: serve "clap.timer-support"; offer_fds: serve "clap.posix-fd-support".
  explicit GuiHost(bool offer_timers = true, bool offer_fds = true, const clap_host_t* fallback = nullptr)
      : offer_timers_(offer_timers), offer_fds_(offer_fds), fallback_(fallback) {
    host_.clap_version = CLAP_VERSION;
    host_.host_data = this;
    host_.name = "velquor-gui-host";
    host_.vendor = "Velquor";
    host_.url = "";
    host_.version = "1.3.0";
    host_.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
      GuiHost* g = of(h);
      if (const void* e = g->extension(id)) return e;
      if (g->fallback_ && g->fallback_->get_extension) return g->fallback_->get_extension(g->fallback_, id);
      return nullptr;
    };
    host_.request_restart = [](const clap_host_t*) {};
    host_.request_process = [](const clap_host_t* h) { ++of(h)->process_requests; };
    host_.request_callback = [](const clap_host_t* h) { ++of(h)->callbacks; };
    params_ext_.rescan = [](const clap_host_t* h, clap_param_rescan_flags) { ++of(h)->rescans; };
    params_ext_.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
    params_ext_.request_flush = [](const clap_host_t* h) {
      GuiHost* g = of(h);
      ++g->flush_requests;
      if (g->on_flush_request) g->on_flush_request();
    };
    state_ext_.mark_dirty = [](const clap_host_t* h) { ++of(h)->dirty_marks; };
    timers_ext_.register_timer = [](const clap_host_t* h, uint32_t period, clap_id* id) -> bool {
      GuiHost* g = of(h);
      if (!g || !id || period == 0) return false;
      *id = g->next_timer_++;
      g->timers_.push_back({*id, period});
      ++g->registrations_;
      return true;
    };
    timers_ext_.unregister_timer = [](const clap_host_t* h, clap_id id) -> bool {
      GuiHost* g = of(h);
      if (!g) return false;
      const auto it =
          std::find_if(g->timers_.begin(), g->timers_.end(), [&](const Timer& t) { return t.id == id; });
      if (it == g->timers_.end()) return false;
      g->timers_.erase(it);
      return true;
    };
    fds_ext_.register_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) -> bool {
      GuiHost* g = of(h);
      if (!g || fd < 0) return false;
      g->fds_.push_back({fd, flags});
      return true;
    };
    fds_ext_.modify_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) -> bool {
      GuiHost* g = of(h);
      for (auto& f : g->fds_)
        if (f.fd == fd) {
          f.flags = flags;
          return true;
        }
      return false;
    };
    fds_ext_.unregister_fd = [](const clap_host_t* h, int fd) -> bool {
      GuiHost* g = of(h);
      const auto it = std::find_if(g->fds_.begin(), g->fds_.end(), [&](const Fd& f) { return f.fd == fd; });
      if (it == g->fds_.end()) return false;
      g->fds_.erase(it);
      return true;
    };
  }
  GuiHost(const GuiHost&) = delete;
  GuiHost& operator=(const GuiHost&) = delete;

  const clap_host_t* clap() const { return &host_; }

  // The extensions this host serves itself.
  const void* extension(const char* id) const {
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params_ext_;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &state_ext_;
    if (offer_timers_ && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &timers_ext_;
    if (offer_fds_ && std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &fds_ext_;
    return nullptr;
  }

  // Opens the top-level window editors are embedded in; an error text when there is no display.
  std::string open_window(int32_t width, int32_t height) {
    auto w = HostWindow::create(width, height);
    if (auto* err = std::get_if<std::string>(&w)) return *err;
    window_ = std::move(std::get<std::unique_ptr<HostWindow>>(w));
    window_->show();
    return {};
  }
  HostWindow* window() { return window_.get(); }
  clap_window_t clap_window() const {
    clap_window_t w{};
    w.api = CLAP_WINDOW_API_X11;
    w.x11 = window_ ? static_cast<clap_xwnd>(window_->xid()) : 0;
    return w;
  }

  // One round of every registered timer and every readable fd, as a host's event loop would run it.
  void tick(const clap_plugin_t* plugin) {
    if (window_) window_->pump();
    const auto* timers = static_cast<const clap_plugin_timer_support_t*>(
        plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
    const std::vector<Timer> due = timers_;  // a callback may unregister
    for (const Timer& t : due)
      if (timers && timers->on_timer) timers->on_timer(plugin, t.id);
    const auto* fds = static_cast<const clap_plugin_posix_fd_support_t*>(
        plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT));
    const std::vector<Fd> watched = fds_;
    for (const Fd& f : watched) {
      pollfd p{f.fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0 && fds && fds->on_fd) fds->on_fd(plugin, f.fd, CLAP_POSIX_FD_READ);
    }
  }

  const std::vector<Timer>& timers() const { return timers_; }
  const std::vector<Fd>& fds() const { return fds_; }
  uint32_t registrations() const { return registrations_; }

  int flush_requests = 0;
  // Runs inside each flush request, after it is counted: a host that acts on the plug-in there and then.
  std::function<void()> on_flush_request;
  int rescans = 0;
  int dirty_marks = 0;
  int process_requests = 0;
  int callbacks = 0;

 private:
  static GuiHost* of(const clap_host_t* h) { return static_cast<GuiHost*>(h->host_data); }

  bool offer_timers_;
  bool offer_fds_;
  const clap_host_t* fallback_;
  clap_host_t host_{};
  clap_host_params_t params_ext_{};
  clap_host_state_t state_ext_{};
  clap_host_timer_support_t timers_ext_{};
  clap_host_posix_fd_support_t fds_ext_{};
  std::vector<Timer> timers_;
  std::vector<Fd> fds_;
  clap_id next_timer_ = 1;
  uint32_t registrations_ = 0;
  std::unique_ptr<HostWindow> window_;
};

}  // namespace vq
