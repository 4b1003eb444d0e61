// The host's stand-in audio thread.
#include "tools/host/audio_thread.h"

namespace vq {

namespace {
thread_local bool t_audio_role = false;
}

bool is_audio_thread_now() { return t_audio_role; }

bool set_audio_thread_role(bool on) {
  const bool previous = t_audio_role;
  t_audio_role = on;
  return previous;
}

AudioThread::AudioThread() : thread_([this] { loop(); }) {}

AudioThread::~AudioThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void AudioThread::run_raw(void (*fn)(void*), void* ctx) {
  std::unique_lock<std::mutex> lock(mutex_);
  fn_ = fn;
  ctx_ = ctx;
  pending_ = true;
  wake_.notify_one();
  done_.wait(lock, [this] { return !pending_; });
}

void AudioThread::loop() {
  set_audio_thread_role(true);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || quit_; });
    if (pending_) {
      // The call runs unlocked, so a plug-in that asks the host something from process cannot deadlock.
      auto fn = fn_;
      auto ctx = ctx_;
      lock.unlock();
      fn(ctx);
      lock.lock();
      pending_ = false;
      done_.notify_one();
      continue;
    }
    if (quit_) return;
  }
}

}  // namespace vq
