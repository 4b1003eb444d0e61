// The process-wide table of instrument load jobs: one background "sampled-load" thread per folder and
// rate, shared by every device that asks, published into each device's LoadTarget without the audio
// thread ever taking a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/halvin/loader.h"

namespace vq {

using InstrumentPtr = std::shared_ptr<const LoadedInstrument>;

// The instrument a device plays, as its loader publishes it. An atomic shared pointer's load takes a lock
// bit here, so each store is also counted and the audio thread loads the pointer only after a store.
class PublishedInstrument {
 public:
  // Any thread.
  void store(InstrumentPtr inst) {
    ptr_.store(std::move(inst));
    stores_.fetch_add(1, std::memory_order_release);
  }
  InstrumentPtr load() const { return ptr_.load(); }
  // How many stores there were; a load after reading it sees at least the last of them. Any thread; one
  // atomic load.
  uint64_t stores() const { return stores_.load(std::memory_order_acquire); }

 private:
  std::atomic<InstrumentPtr> ptr_;
  std::atomic<uint64_t> stores_{0};
};

// One device's publishing slot.
struct LoadTarget {
  std::atomic<uint64_t> wanted_key{0};  // 0: no instrument wanted; written by the configuring thread
  PublishedInstrument instrument;
};

struct LoadStatus {
  enum class State : uint8_t { Absent, Loading, Ready, Failed };
  State state = State::Absent;
  float progress = 0.0f;
  InstrumentPtr instrument;
  std::string message;
};

// Folder compared and hashed by its components ("/" and "\" both separate; empty and "." parts drop).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);
// Hash of the folder, the rounded rate and instrument.json's modified time; never 0. Any thread.
uint64_t instrument_load_key(const std::filesystem::path& folder, double rate);

// Start, join or reuse the job and publish what is known; with `offline`, waits for it. Main thread.
void instrument_start_load(const std::shared_ptr<LoadTarget>& target,
                           const std::optional<std::filesystem::path>& folder, double rate, bool offline);
// Blocks while the wanted job loads (at most `timeout_s`), then publishes a ready instrument. Main thread.
void load_wait(LoadTarget& target, double timeout_s = 60.0);
LoadStatus load_status(uint64_t key);

struct LoadSummary {
  std::string name;           // the instrument's name; "{} (loading)" with the folder's name while loading
  uint64_t memory_bytes = 0;  // decoded samples; 0 while loading
  uint64_t holders = 0;       // references other than the registry's own
  bool loading = false;
};
// One entry per job in the registry, in its own order: a running job labelled "{} (loading)" with the
// folder's last name, a finished one with its instrument's name, sample memory and holders; failed jobs
// give nothing. Copied under the lock; any thread but the audio thread; allocates.
std::vector<LoadSummary> loading_label();

// Tests: the job body used instead of reading and building (null restores it).
using InstrumentBuildHook =
    std::function<Result<LoadedInstrument>(const std::filesystem::path&, double, uint64_t, LoadProgress&)>;
void load_registry_set_build_hook(InstrumentBuildHook hook);

}  // namespace vq
