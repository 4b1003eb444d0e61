// Naming the calling thread, so that a debugger or `top -H` shows what a worker is for, and the
// thread's own CPU clock.
#pragma once

#include <pthread.h>
#include <time.h>

namespace vq {

// The name is cut to the 15 bytes the system keeps. Any thread; no allocation.
inline void name_current_thread(const char* name) {
  char cut[16] = {};
  for (int i = 0; i < 15 && name[i] != '\0'; ++i) cut[i] = name[i];
  pthread_setname_np(pthread_self(), cut);
}

// CPU seconds the calling thread has used so far. Any thread; no allocation.
inline double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace vq
