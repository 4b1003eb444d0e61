// The registry of split-job records, the lock-free bank hand-off and the recording buffers.
#include "engine/thessel/split_job.h"

#include <cmath>
#include <condition_variable>
#include <map>
#include <system_error>
#include <thread>

#include "platform/threads.h"

namespace vq {

namespace {

// The registry owns each record for the life of the process; users get references that share one
// count per record, so the registry sees when the last user has gone.
struct Entry {
  std::shared_ptr<SplitJob> owner;
  std::weak_ptr<SplitJob> users;
};

struct Registry {
  std::mutex lock;
  std::map<std::string, Entry, std::less<>> entries;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: detached loaders may outlive static teardown
  return *r;
}

void wait_for_loaders(const SplitJob& job) {
  while (job.loading.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

// The heavy parts of a record nobody uses any more: its recording and its banks. Registry lock held.
void free_unused(SplitJob& job) {
  {
    std::lock_guard lock(job.recording_lock);
    job.armed.store(false);
    job.recording.store(nullptr);
    job.recording_owned.reset();
    job.rec_first.store(kNothingRecorded);
    job.rec_end.store(0);
    job.rec_rate.store(0.0);
    job.played_past_end.store(false);
  }
  // No device is linked, so none holds the active bank: it goes with the others nothing else holds. The
  // clear forgets the load request too, so a later state load of this id loads the stems again.
  thessel_clear(job);
  split_job_prune(job);
}

std::atomic<int64_t> g_grace_ms{10000};

bool unused(const Entry& entry, const SplitJob& job) {
  return entry.users.expired() && job.linked_once.load() && job.devices.load() == 0;
}

// Frees a record's heavy parts once the grace time has passed without a new user. The waits of every
// record share one thread, so a burst of releases does not leave a sleeping thread behind each.
struct Grace {
  using Clock = std::chrono::steady_clock;
  struct Wait {
    std::shared_ptr<SplitJob> owner;
    uint64_t epoch;
  };
  std::mutex lock;
  std::condition_variable added;
  std::multimap<Clock::time_point, Wait> due;
  bool started = false;
};

Grace& grace() {
  static Grace* g = new Grace;  // never destroyed, as the registry
  return *g;
}

void free_if_still_unused(const Grace::Wait& wait) {
  Registry& r = registry();
  std::lock_guard lock(r.lock);
  const auto it = r.entries.find(wait.owner->id);
  if (it != r.entries.end() && wait.owner->unused_epoch == wait.epoch && unused(it->second, *wait.owner))
    free_unused(*wait.owner);
}

[[noreturn]] void grace_run() {
  Grace& g = grace();
  std::unique_lock lock(g.lock);
  for (;;) {
    if (g.due.empty()) {
      g.added.wait(lock);
      continue;
    }
    const auto first = g.due.begin();
    if (Grace::Clock::now() < first->first) {
      g.added.wait_until(lock, first->first);
      continue;
    }
    const Grace::Wait wait = std::move(first->second);
    g.due.erase(first);
    lock.unlock();  // the registry lock is never taken under this one
    free_if_still_unused(wait);
    lock.lock();
  }
}

// Registry lock held. False when the grace thread cannot be started.
bool free_after_grace(std::shared_ptr<SplitJob> owner, uint64_t epoch) {
  Grace& g = grace();
  std::lock_guard lock(g.lock);
  if (!g.started) {
    try {
      start_named_detached("thessel-grace", grace_run);
    } catch (const std::system_error&) {
      return false;
    }
    g.started = true;
  }
  const auto at = Grace::Clock::now() + std::chrono::milliseconds(g_grace_ms.load());
  g.due.emplace(at, Grace::Wait{std::move(owner), epoch});
  g.added.notify_one();
  return true;
}

std::shared_ptr<SplitJob> user_reference(Entry& entry) {
  if (auto u = entry.users.lock()) return u;
  std::shared_ptr<SplitJob> owner = entry.owner;
  std::shared_ptr<SplitJob> user(owner.get(), [owner](SplitJob*) {
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    const auto it = r.entries.find(owner->id);
    // A new user may have come between the last release and this lock.
    if (it == r.entries.end() || !unused(it->second, *owner)) return;
    const uint64_t epoch = ++owner->unused_epoch;
    if (!free_after_grace(owner, epoch)) free_unused(*owner);  // no thread to wait with: free it now
  });
  entry.users = user;
  return user;
}

}  // namespace

ThesselRecording::ThesselRecording(uint64_t n)
    : left(new std::atomic<float>[n]), right(new std::atomic<float>[n]), length(n) {
  // Every page is written here, so the audio thread never meets a page the system has not mapped.
  for (uint64_t i = 0; i < n; ++i) {
    left[i].store(0.0f, std::memory_order_relaxed);
    right[i].store(0.0f, std::memory_order_relaxed);
  }
}

std::shared_ptr<SplitJob> split_job_for_id(const std::string& id) {
  Registry& r = registry();
  std::lock_guard lock(r.lock);
  auto it = r.entries.find(id);
  if (it == r.entries.end()) it = r.entries.emplace(id, Entry{std::make_shared<SplitJob>(id), {}}).first;
  return user_reference(it->second);
}

void split_job_set_unused_grace(std::chrono::milliseconds grace) { g_grace_ms.store(grace.count()); }

std::shared_ptr<SplitJob> split_job_find(const std::string& id) {
  Registry& r = registry();
  std::lock_guard lock(r.lock);
  const auto it = r.entries.find(id);
  if (it == r.entries.end()) return nullptr;
  return user_reference(it->second);
}

std::shared_ptr<const StemBank> split_job_load_bank(SplitJob& job) {
  job.loading.fetch_add(1, std::memory_order_seq_cst);
  const StemBank* bank = job.active.load(std::memory_order_seq_cst);
  // The retained list keeps the bank alive while `loading` is raised, so pinning it here is safe.
  std::shared_ptr<const StemBank> pinned = bank != nullptr ? bank->shared_from_this() : nullptr;
  job.loading.fetch_sub(1, std::memory_order_seq_cst);
  return pinned;
}

std::shared_ptr<const StemBank> publish_stems(SplitJob& job, std::shared_ptr<const StemBank> bank) {
  {
    std::lock_guard lock(job.retained_lock);
    job.retained.push_back(bank);
  }
  job.active.store(bank.get(), std::memory_order_seq_cst);
  wait_for_loaders(job);
  // After the swap: a device that sees the new generation finds the new bank.
  job.generation.fetch_add(1, std::memory_order_seq_cst);
  return bank;
}

void thessel_clear(SplitJob& job) {
  // Loads publish under this lock, so a stem load still running for the request cannot bring the stems
  // back; the request forgotten, the same state loaded again (an undo of the clear) loads them.
  std::lock_guard lock(job.load_lock);
  job.load_request.reset();
  job.active.store(nullptr, std::memory_order_seq_cst);
  wait_for_loaders(job);
  job.generation.fetch_add(1, std::memory_order_seq_cst);
}

void split_job_prune(SplitJob& job) {
  std::vector<std::shared_ptr<const StemBank>> dropped;  // freed after the lock
  {
    std::lock_guard lock(job.retained_lock);
    const StemBank* active = job.active.load(std::memory_order_seq_cst);
    // A reader that loaded an older active bank has pinned it once this wait is over.
    wait_for_loaders(job);
    auto keep = job.retained.begin();
    for (auto& bank : job.retained) {
      if (bank.get() != active && bank.use_count() == 1) {
        dropped.push_back(std::move(bank));
      } else {
        *keep++ = std::move(bank);
      }
    }
    job.retained.erase(keep, job.retained.end());
  }
}

void thessel_record(SplitJob& job, bool on) {
  if (on) {
    // Held off while the last take is silenced, so no block lands in the part being cleared.
    split_job_disarm(job);
    std::lock_guard lock(job.recording_lock);
    if (!job.recording_owned) {
      job.recording_owned = std::make_unique<ThesselRecording>(kThesselRecordLength);
      job.recording.store(job.recording_owned.get(), std::memory_order_release);
    } else {
      // The gaps of a new take would otherwise play the last take's audio.
      ThesselRecording& rec = *job.recording_owned;
      const uint64_t end = std::min(job.rec_end.load(), rec.length);
      for (uint64_t i = std::min(job.rec_first.load(), end); i < end; ++i) {
        rec.left[i].store(0.0f, std::memory_order_relaxed);
        rec.right[i].store(0.0f, std::memory_order_relaxed);
      }
    }
    job.rec_first.store(kNothingRecorded);
    job.rec_end.store(0);
    job.rec_rate.store(0.0);
    job.played_past_end.store(false);
  }
  job.armed.store(on, std::memory_order_seq_cst);
}

std::string nothing_recorded_text(const SplitJob& job) {
  if (!job.played_past_end.load()) return "nothing recorded yet: press Record and play the song";
  // Minutes as the Part words them; at the highest rates a recording holds under two of them.
  const double seconds = static_cast<double>(kThesselRecordLength) / split_job_rate(job);
  const std::string held =
      seconds >= 120.0 ? std::to_string(static_cast<long long>(std::floor(seconds / 60.0))) + " minutes"
                       : std::to_string(static_cast<long long>(std::floor(seconds))) + " seconds";
  return "nothing recorded: a recording holds the song's first " + held + ", and the song played past them";
}

void split_job_disarm(SplitJob& job) {
  job.armed.store(false, std::memory_order_seq_cst);
  while (job.writers.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

SplitJobClaim split_job_claim(SplitJob& job, const std::shared_ptr<const void>& instance) {
  std::lock_guard lock(job.owner_lock);
  const std::shared_ptr<const void> owner = job.owner.lock();
  if (owner == instance) return SplitJobClaim::kept;
  if (owner) return SplitJobClaim::refused;
  job.owner = instance;
  return SplitJobClaim::taken;
}

std::atomic<uint64_t>& thessel_landing_counter() {
  static std::atomic<uint64_t> counter{0};
  return counter;
}

}  // namespace vq
