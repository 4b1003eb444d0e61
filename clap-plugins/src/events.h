// Parameter and note events: the editor-to-audio event record, the per-block collection of host and
// editor events, applying one value to the running device, reporting changes back to the host, and the
// params extension's flush.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "clap-api/clap_api.h"
#include "clap-plugins/src/spsc_ring.h"
#include "engine/device.h"

namespace vq {

struct InstanceShared;
struct ParamInfo;
struct ParamTable;
struct ProcessingState;

// One editor-to-audio event (the entry of the 1024-entry ParamEvent ring).
struct ParamEvent {
  // PadOn: a note on from a slicer's pad (BlockEvent::pad).
  enum Type : uint8_t { GestureBegin = 0, SetValue = 1, GestureEnd = 2, NoteOn = 3, NoteOff = 4, PadOn = 5 };
  uint8_t type = SetValue;
  uint8_t data1 = 0;   // note number (note and pad on, note off)
  uint8_t data2 = 0;   // velocity (note and pad on)
  uint32_t index = 0;  // parameter index (gesture begin, set value, gesture end); MIDI channel (notes)
  double value = 0.0;  // the new value, clamped by the writer (set value)
};
static_assert(sizeof(ParamEvent) == 16);

inline constexpr size_t kParamEventRingCapacity = 1024;

// One parameter change of a block.
struct ParamChange {
  double value = 0.0;   // clamped
  uint32_t offset = 0;  // frames from the block start
  uint32_t index = 0;   // parameter index
};
static_assert(sizeof(ParamChange) == 16);

// A list with a capacity fixed at construction; a push onto a full list fails. No allocation after
// construction.
template <typename T>
class FixedList {
 public:
  FixedList() = default;
  explicit FixedList(size_t capacity) : data_(new T[capacity > 0 ? capacity : 1]()), capacity_(capacity) {}
  bool push(const T& v) {
    if (count_ >= capacity_) return false;
    data_[count_++] = v;
    return true;
  }
  void clear() { count_ = 0; }
  // Keeps the first n entries; a list of n or fewer stays as it is.
  void truncate(size_t n) { count_ = std::min(count_, n); }
  size_t size() const { return count_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return count_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }

 private:
  std::unique_ptr<T[]> data_;
  size_t capacity_ = 0;
  size_t count_ = 0;
};

// Fills the block's parameter changes and block events from held notes, the ParamEvent ring and the
// host's input events. Audio thread (or flush); no allocation.
void drain_param_events(ProcessingState& ps, InstanceShared& shared, const clap_host_t* host,
                        const clap_input_events_t* in, uint32_t frames, RingReceiver<ParamEvent>& ring,
                        const clap_output_events_t* out, bool processing);

// Applies one clamped value to the running slot, by index; true when the device declined it and needs
// the whole set (DeviceSlot::give_all). Audio thread; no allocation.
bool apply_param(ProcessingState& ps, uint32_t index, double value);

// Brings the running device up to the live values: every parameter whose live value differs from the
// slot's values (or sidechain flag) is applied, then the whole set once when any was declined. Audio
// thread.
void sync_slot_to_live(ProcessingState& ps, const InstanceShared& shared);

// Empties the block's parameter changes and block events (but those a call of 0 frames carries to the
// next block), with what is known of the events' tail.
// Audio thread (or flush); no allocation.
void clear_block_lists(ProcessingState& ps);

// After the changes of a block or a flush are applied: when the full list refused one, the device
// catches up with the live values, so that the last value the host sent is the one that sounds. Audio
// thread (or flush); no allocation.
void catch_up_refused_changes(ProcessingState& ps, const InstanceShared& shared);

// Asks the running device's latency; a value that differs from the activation's is stored as the shared
// latency once, with LATENCY_CHANGED raised and a main-thread callback requested. Audio thread.
void poll_device_latency(ProcessingState& ps);

// Reports one ParamEvent (gesture begin, set value, gesture end) to the host at frame `time` of the
// block. Audio or main thread.
void push_output_event(const clap_output_events_t* out, const ParamTable& table, const ParamEvent& ev,
                       uint32_t time = 0);
// Tells the host a value the plug-in itself gave parameter `index`, at frame `time`. Audio or main thread.
inline void report_value(const clap_output_events_t* out, const ParamTable& table, uint32_t index,
                         double value, uint32_t time = 0) {
  ParamEvent report;
  report.type = ParamEvent::SetValue;
  report.index = index;
  report.value = value;
  push_output_event(out, table, report, time);
}

// Rows the running device moved itself (Device::take_own_change) become their live values and the
// slot's, and the host hears of them: the saved state, the editor and a rebuilt device then hold what
// the device plays. Audio thread; no allocation.
// `p` and `n`: the sub-block the device just processed, whose frames its changes are stamped in.
void take_device_changes(ProcessingState& ps, const clap_output_events_t* out, uint32_t p, uint32_t n);

// The params extension table (count, get_info, get_value, value_to_text, text_to_value, flush).
extern const clap_plugin_params_t kParamsExtension;

}  // namespace vq
