// The one interface every signal-processing object of the system implements, and the records through
// which a device sees one sub-block (events and process context).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq {

class Tap;
struct TempoMap;

// Parameter values by name, ordered by byte-wise comparison of the names.
using ParamMap = std::map<std::string, double, std::less<>>;

// Refills `map` from `pairs`; in place (no allocation) when the names are exactly the map's names.
void param_map_assign(ParamMap& map, std::span<const std::pair<std::string_view, double>> pairs);

// One MIDI event of a sub-block. Offsets count from the sub-block's first frame.
struct BlockEvent {
  uint32_t offset = 0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint8_t length : 7 = 3;  // 3, or 2 for program change and channel pressure
  // A note on from an editor's pad: a slicer plays the cut of the pad note data1 - 36, whatever its key
  // mapping would make of that key. Host events never carry it; other devices read a plain note on.
  uint8_t pad : 1 = 0;
};
static_assert(sizeof(BlockEvent) == 8);

// A caller-owned event buffer of fixed capacity; an append to a full list is dropped.
struct EventList {
  BlockEvent* data = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;

  bool push(const BlockEvent& e) {
    if (count >= capacity) return false;
    data[count++] = e;
    return true;
  }
  void clear() { count = 0; }
  std::span<const BlockEvent> view() const { return {data, count}; }
};

// `position` moved by `shift` samples, held to 0 .. UINT64_MAX.
constexpr uint64_t shifted_position(uint64_t position, int64_t shift) {
  if (shift >= 0) {
    const uint64_t up = static_cast<uint64_t>(shift);
    return position > UINT64_MAX - up ? UINT64_MAX : position + up;
  }
  const uint64_t back = static_cast<uint64_t>(-(shift + 1)) + 1;
  return position > back ? position - back : 0;
}

// A host reports its song position in whole samples, rounded: one a sample or two off where the last
// block led is that rounding, not a loop or a seek.
constexpr uint64_t kPositionSlack = 2;  // samples
constexpr bool position_jumped(uint64_t position, uint64_t expected) {
  return position > expected ? position - expected > kPositionSlack : expected - position > kPositionSlack;
}

// What a device sees of one sub-block; built on the audio thread for one call, never kept.
struct ProcessContext {
  std::span<const BlockEvent> events;
  double tempo = 120.0;  // BPM
  uint32_t numerator = 4;
  uint32_t denominator = 4;
  uint64_t position = 0;  // samples, song position of the first frame
  // After a tempo change the song's seconds lie off its beats: samples to add to the position for the
  // one at which position × tempo / 60 gives the song's beat, which synced clocks read (beat_position).
  int64_t beat_shift = 0;
  std::span<const float> sidechain_left;  // both empty when there is no sidechain
  std::span<const float> sidechain_right;
  const TempoMap* tempo_map = nullptr;  // always null in the plug-in
  float sample_rate = 48000.0f;
  bool playing = false;

  bool has_sidechain() const { return !sidechain_left.empty() || !sidechain_right.empty(); }
  uint64_t beat_position() const { return shifted_position(position, beat_shift); }
};

// The context of a call's frames from `offset` on, for a device that runs a call in stretches: events
// and the song position belong to the first stretch's clock; later stretches carry no events, and their
// position and sidechain start at their own first frame. Audio thread; no allocation.
inline ProcessContext context_from(const ProcessContext& ctx, size_t offset) {
  ProcessContext sub = ctx;
  if (offset == 0) return sub;
  sub.events = {};
  sub.position = ctx.position + offset;
  sub.sidechain_left =
      ctx.sidechain_left.size() > offset ? ctx.sidechain_left.subspan(offset) : std::span<const float>{};
  sub.sidechain_right =
      ctx.sidechain_right.size() > offset ? ctx.sidechain_right.subspan(offset) : std::span<const float>{};
  return sub;
}

// A message from the main thread to a device; devices test the dynamic type and copy what they need.
struct Message {
  virtual ~Message() = default;
  // The device it was made for, by the number of the shell's build; 0: whichever device runs.
  uint64_t for_build = 0;
};

// Set-up calls (construction, set_sample_rate, load_state, the first set_params) run on the main thread
// and may allocate; process, set_param, set_values, set_params, handle_message, latency and reset run on the
// audio thread and must not allocate, lock or do I/O.
class Device {
 public:
  virtual ~Device() = default;

  virtual void set_sample_rate(float rate, uint32_t max_block) = 0;
  virtual void set_params(const ParamMap& params) = 0;
  virtual void load_state(const std::optional<std::string>& state) { (void)state; }
  // Fast change of one parameter (index into the device's catalog rows, value already clamped). When it
  // returns true the device is in the state set_params with the map changed at that row would give;
  // a device that returns false must leave itself unchanged, and gets the whole set once per group of
  // changes (set_values, or set_params where it reads only maps).
  virtual bool set_param(uint64_t index, double value) {
    (void)index;
    (void)value;
    return false;
  }
  // The whole set by catalog index, as after a change set_param declined: `values` holds every catalog
  // row's value in catalog order, and the device lands where set_params with those values would. A
  // device that reads its values only from a map answers false and gets set_params instead. Audio thread;
  // no allocation, no lookup by name.
  virtual bool set_values(std::span<const double> values) {
    (void)values;
    return false;
  }
  virtual void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
    (void)left;
    (void)right;
    (void)ctx;
  }
  // A row the device moved itself in the last process call (a slicer's pad picks the cut its keys
  // play), taken once: its catalog index, the value, which the device already holds as if it had been
  // set, and the frame of that call it took effect at. The shell makes it the row's value for the host
  // (at that frame, so that a lane the host records plays it back where it happened), the saved state and
  // a rebuilt device. False when there is none. Audio thread; no allocation.
  virtual bool take_own_change(uint64_t& index, double& value, uint32_t& frame) {
    (void)index;
    (void)value;
    (void)frame;
    return false;
  }
  // True for a device that may move its own rows (take_own_change): the shell asks the others nothing,
  // as every sub-block of a small host block would pay for the call. Any thread; asked once per device.
  virtual bool moves_own_rows() const { return false; }
  // Note-effect entry; the default passes the context's events, then the extra events, through.
  // `schedule_epoch` is one bit a device that keeps scheduled notes compares with its previous call's;
  // what it does on a change is its own. The plug-in shell always passes false.
  virtual void process_events(uint32_t frames, const ProcessContext& ctx, std::span<const BlockEvent> extra,
                              bool schedule_epoch, EventList& out);
  virtual void reset() = 0;
  // Every smoothed value takes its target at once; nothing else (buffers, voices, detectors, phases)
  // changes. The shell calls it on a device it built, once its values are set, and when the first block
  // after an activation or a reset brings changes at its first frame: a host sending a project's values
  // as events then, or loading a state while it plays, would otherwise hear them glide in from what the
  // device was built with. Audio thread or, before the device plays, the main thread; cheap (no buffer
  // is cleared).
  virtual void settle() {}
  virtual bool handle_message(const Message& message) {
    (void)message;
    return false;
  }
  virtual uint32_t latency() const { return 0; }
  virtual void set_offline(bool offline) { (void)offline; }
  virtual std::shared_ptr<Tap> tap() const { return nullptr; }
  virtual void adopt_tap(const std::shared_ptr<Tap>& previous) { (void)previous; }
};

}  // namespace vq
