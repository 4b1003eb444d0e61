// Audition messages, their ring and the registry of live chord devices.
#include "engine/fenwyr/audition.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace vq {

// Holds for the chord tones inside the message as well: giving either type a string or a vector
// would stop the build here.
static_assert(std::is_trivially_copyable_v<AuditionMsg>, "messages are copied on the audio thread");
// The four one-byte fields and two floats take 12 bytes, which leaves 28 for the tones and any
// padding.
static_assert(sizeof(AuditionMsg) == 40, "an audition message fills 40 bytes of the ring");

// The slot is stored without a range check, so keeping it in 0..23 is up to the caller. Fields a
// kind does not use keep their defaults, and the reader must go by kind.
AuditionMsg AuditionMsg::slot_audition(uint8_t slot, uint8_t velocity, bool on) {
  AuditionMsg m;
  m.kind = SlotAudition;
  m.slot = slot;
  m.velocity = velocity;
  m.on = on;
  return m;
}

AuditionMsg AuditionMsg::chord_audition(uint8_t velocity, const ChordTones& tones, bool on) {
  AuditionMsg m;
  m.kind = ChordAudition;
  m.velocity = velocity;
  m.tones = tones;
  m.on = on;
  return m;
}

AuditionMsg AuditionMsg::add_step(uint8_t velocity, float start, float length, const ChordTones& tones) {
  AuditionMsg m;
  m.kind = AddStep;
  m.velocity = velocity;
  m.start = start;
  m.length = length;
  m.tones = tones;
  return m;
}

AuditionMsg AuditionMsg::start_progression() {
  AuditionMsg m;
  m.kind = StartProgression;
  return m;
}

AuditionMsg AuditionMsg::stop_all() {
  AuditionMsg m;
  m.kind = StopAll;
  return m;
}

AuditionQueue::AuditionQueue() : ring_(kCapacity) {}

bool AuditionQueue::try_push(const AuditionMsg& msg) { return ring_.try_enqueue(msg); }

bool AuditionQueue::try_pop(AuditionMsg& out) { return ring_.try_dequeue(out); }

size_t AuditionQueue::size_approx() const { return ring_.size_approx(); }

FenwyrShared::FenwyrShared(const std::shared_ptr<Tap>& device_tap)
    : tap(device_tap), queue(std::make_shared<AuditionQueue>()) {}

// The mutex makes many callers look like the single producer the ring allows. try_pop does not
// take it, so the audio thread does not wait for a pushing thread.
void audition_push(FenwyrShared& shared, const AuditionMsg& msg) {
  const std::lock_guard<std::mutex> lock(shared.audition);
  (void)shared.queue->try_push(msg);  // a full ring drops the message; nobody is told
}

// Allocated once and never deleted, so threads or static destructors that run during exit still
// find a live registry.
FenwyrRegistry& FenwyrRegistry::global() {
  static FenwyrRegistry& registry = *new FenwyrRegistry();
  return registry;
}

void FenwyrRegistry::register_device(std::shared_ptr<FenwyrShared> shared) {
  std::vector<std::shared_ptr<FenwyrShared>> pruned;  // released after the lock
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // With entries A, B and C where B's Tap is gone, this yields A, C, B, with dead pointing at B.
    auto dead =
        std::stable_partition(entries_.begin(), entries_.end(),
                              [](const std::shared_ptr<FenwyrShared>& e) { return !e->tap.expired(); });
    // Moving the dead entries out first means erase destroys only empty pointers; the last
    // references, and any ring they free, go when pruned leaves scope, with the mutex already
    // released.
    pruned.assign(std::make_move_iterator(dead), std::make_move_iterator(entries_.end()));
    entries_.erase(dead, entries_.end());
    entries_.push_back(std::move(shared));
  }
}

std::shared_ptr<FenwyrShared> FenwyrRegistry::find(const Tap* tap) const {
  if (tap == nullptr) return nullptr;
  std::shared_ptr<FenwyrShared> found;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : entries_) {
      // Holding a strong reference during the comparison proves the address belongs to a living
      // Tap. An expired entry cannot match a new Tap that happens to reuse its old address.
      const std::shared_ptr<Tap> alive = entry->tap.lock();
      if (alive && alive.get() == tap) {
        found = entry;
        break;
      }
    }
  }
  return found;
}

size_t FenwyrRegistry::size() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace vq
