// A dedicated thread that plays the host's audio thread: the main thread hands it one call at a time and
// waits for the answer, so calls never overlap and every audio-side call really runs off the main thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>

namespace vq {

// True on a thread that currently acts as the audio thread (the dedicated one, or an inline caller).
bool is_audio_thread_now();
// Marks or unmarks the calling thread as the audio thread; answers the previous mark.
bool set_audio_thread_role(bool on);

class AudioThread {
 public:
  // Main thread; starts the thread.
  AudioThread();
  // Main thread; joins the thread.
  ~AudioThread();
  AudioThread(const AudioThread&) = delete;
  AudioThread& operator=(const AudioThread&) = delete;

  // Runs f on the audio thread and waits for it; the call itself allocates nothing.
  template <typename F>
  void run(F&& f) {
    using Fn = std::remove_reference_t<F>;
    run_raw([](void* ctx) { (*static_cast<Fn*>(ctx))(); }, static_cast<void*>(&f));
  }

 private:
  void run_raw(void (*fn)(void*), void* ctx);
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  void (*fn_)(void*) = nullptr;
  void* ctx_ = nullptr;
  bool pending_ = false;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace vq
