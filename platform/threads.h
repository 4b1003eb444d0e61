// Naming the calling thread, so that a debugger or `top -H` shows what a worker is for.
#pragma once

#include <pthread.h>

namespace vq {

// The name is cut to the 15 bytes the system keeps. Any thread; no allocation.
inline void name_current_thread(const char* name) {
  char cut[16] = {};
  for (int i = 0; i < 15 && name[i] != '\0'; ++i) cut[i] = name[i];
  pthread_setname_np(pthread_self(), cut);
}

}  // namespace vq
