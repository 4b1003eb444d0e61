// Auditions of the chord tool: the messages the editor sends to a live Fenwyr device, the ring that
// carries them to the audio thread, and the process-wide registry through which the editor finds the
// device that belongs to its Tap.
#pragma once

#include <readerwriterqueue/readerwritercircularbuffer.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/fenwyr/theory.h"
#include "engine/tap.h"

namespace vq {

// One audition request; a plain value copied through the ring without allocation.
struct AuditionMsg {
  enum Kind : uint8_t { SlotAudition = 0, ChordAudition = 1, AddStep = 2, StartProgression = 3, StopAll = 4 };

  uint8_t kind = StopAll;
  uint8_t slot = 0;      // SlotAudition: chord slot 0..23
  uint8_t velocity = 0;  // SlotAudition, ChordAudition, AddStep
  bool on = false;       // SlotAudition, ChordAudition
  float start = 0.0f;    // AddStep: beats from the progression start
  float length = 0.0f;   // AddStep: beats
  ChordTones tones{};    // ChordAudition, AddStep

  static AuditionMsg slot_audition(uint8_t slot, uint8_t velocity, bool on);
  static AuditionMsg chord_audition(uint8_t velocity, const ChordTones& tones, bool on);
  static AuditionMsg add_step(uint8_t velocity, float start, float length, const ChordTones& tones);
  static AuditionMsg start_progression();
  static AuditionMsg stop_all();
};

// A single-producer single-consumer ring of exactly kCapacity messages, allocated once.
class AuditionQueue {
 public:
  static constexpr size_t kCapacity = 256;

  // Main thread; allocates.
  AuditionQueue();
  AuditionQueue(const AuditionQueue&) = delete;
  AuditionQueue& operator=(const AuditionQueue&) = delete;

  // Producer only (callers serialise through FenwyrShared's mutex). False when full. No allocation.
  bool try_push(const AuditionMsg& msg);
  // Consumer only (the device on the audio thread). Lock-free, no allocation.
  bool try_pop(AuditionMsg& out);
  // Either side: a snapshot of the number of waiting messages.
  size_t size_approx() const;

 private:
  moodycamel::BlockingReaderWriterCircularBuffer<AuditionMsg> ring_;
};

// What a live device shares with the registry: a weak link to its Tap (the registry never keeps a Tap
// alive) and the producer end of its audition ring behind a mutex, so several threads may push.
struct FenwyrShared {
  // Main thread; allocates the ring.
  explicit FenwyrShared(const std::shared_ptr<Tap>& device_tap);

  std::weak_ptr<Tap> tap;
  std::mutex audition;
  // The device keeps a reference of its own and is the ring's only consumer.
  std::shared_ptr<AuditionQueue> queue;
};

// Appends the message under the producer mutex; a full ring drops it silently. Any thread.
void audition_push(FenwyrShared& shared, const AuditionMsg& msg);

// The live Fenwyr devices, in registration order.
class FenwyrRegistry {
 public:
  // The one registry of the process.
  static FenwyrRegistry& global();

  // Drops every entry whose Tap is gone (keeping the order of the rest), then appends. Main thread.
  void register_device(std::shared_ptr<FenwyrShared> shared);
  // The first entry, in order, whose Tap is alive and is this very object; none for a null Tap.
  // Searched under the lock; the reference returned keeps the entry (and its ring) alive. Any thread.
  std::shared_ptr<FenwyrShared> find(const Tap* tap) const;
  // Entries held now, dead ones included until the next registration prunes them. Any thread.
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FenwyrShared>> entries_;
};

}  // namespace vq
