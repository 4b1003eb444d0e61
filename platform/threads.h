// Naming the calling thread, so that a debugger or `top -H` shows what a worker is for, and the
// thread's own CPU clock.
#pragma once

#include <dirent.h>
#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/c_locale.h"

namespace vq {

// A thread name cut to the 15 bytes the system keeps.
struct ThreadName {
  char text[16] = {};
  explicit ThreadName(const char* name) {
    for (int i = 0; i < 15 && name[i] != '\0'; ++i) text[i] = name[i];
  }
};

// Names a thread of this process. Any thread; no allocation.
inline void name_thread(pthread_t thread, const char* name) {
  pthread_setname_np(thread, ThreadName(name).text);
}

inline void name_current_thread(const char* name) { name_thread(pthread_self(), name); }

// Runs `f` on a detached thread that bears `name` from its start: named here, before it may have run,
// so that a look for it by name after this call finds it. The thread reads and writes numbers in the C
// locale, as a new thread would otherwise take the host's. Throws what std::thread throws.
template <class F>
void start_named_detached(const char* name, F&& f) {
  std::thread t([body = std::forward<F>(f)]() mutable {
    const CLocaleScope c_numbers;
    body();
  });
  name_thread(t.native_handle(), name);
  t.detach();
}

// Whether a thread of this process bears `name`, cut as name_current_thread cuts it. Any thread; does
// I/O (reads /proc), so never on the audio thread.
inline bool process_has_thread_named(const char* name) {
  const ThreadName cut(name);
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  bool found = false;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    char path[sizeof "/proc/self/task//comm" + sizeof task->d_name];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", task->d_name);
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) continue;  // a thread that ended meanwhile
    char comm[32] = {};
    const size_t n = std::fread(comm, 1, sizeof comm - 1, f);
    std::fclose(f);
    if (n > 0 && comm[n - 1] == '\n') comm[n - 1] = '\0';
    if (std::strcmp(comm, cut.text) == 0) {
      found = true;
      break;
    }
  }
  closedir(tasks);
  return found;
}

// CPU seconds the calling thread has used so far. Any thread; no allocation.
inline double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace vq
