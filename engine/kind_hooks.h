// What a device kind asks of the plug-in shell beyond the device itself. Each family that needs
// something fills one record beside its own code; the factory's kind table points at it, and a kind
// without a record gets an empty one, so the shell does nothing extra for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/device.h"

namespace vq {

class Tap;
struct DeviceSnapshot;

// What a state_update message names the state it was made from by, and a device the state it plays: a
// hash of the text (none hashes apart from any text). Any thread; no allocation.
inline size_t state_text_hash(const std::optional<std::string>& text) {
  return text ? std::hash<std::string_view>{}(*text) : 0x9e3779b97f4a7c15u;
}

// Every hook may be null: the shell then does nothing for it.
struct KindHooks {
  // The device state a new instance starts with; none for no state. Main thread; may allocate and do
  // I/O (listing installed content, starting a missing pack's install).
  std::optional<std::string> (*default_state)() = nullptr;

  // Built once at instance init so that later lookups never build it (name maps). Main thread.
  void (*prepare)() = nullptr;

  // The complete set-up handed to the device through handle_message; a kind that has one takes every
  // parameter change this way, prepared on the main thread, instead of through set_param(s). Main
  // thread; allocates.
  std::unique_ptr<Message> (*setup_message)(const ParamMap& params,
                                            const std::optional<std::string>& state) = nullptr;

  // Adds what the device's present parameters select to `kept` (shared, process-wide objects that must
  // outlive the device using them), newest last. Main thread; allocates.
  void (*keep_alive)(const ParamMap& params, std::vector<std::shared_ptr<const void>>& kept) = nullptr;
  // How many kept objects the shell holds at most (0: no limit). Above it the shell lets go of the
  // oldest that nothing else holds, never of one a device still plays.
  size_t keep_limit = 0;

  // A process-wide counter; when it moves, the device is rebuilt from the main thread. The audio thread
  // reads it once per block (an atomic load, nothing else).
  std::atomic<uint64_t>& (*generation)() = nullptr;

  // Work the kind does in the instance's main-thread callback (a finished recording made into a take):
  // `tap` is the running device's (none before activation), `snapshot` the instance as a device; what the
  // hook changes in it the shell applies as it applies a command's change. Main thread; may allocate and
  // start threads.
  void (*main_thread)(const std::shared_ptr<Tap>& tap, DeviceSnapshot& snapshot) = nullptr;
  // A process-wide counter the kind's devices and jobs raise when main_thread or land has work; the
  // audio thread reads it once per block and asks for the main-thread callback when it moved.
  std::atomic<uint64_t>& (*main_thread_signal)() = nullptr;

  // Entries the shell adds to every parameter map it hands the device. Main thread; allocates.
  void (*extra_params)(ParamMap& params) = nullptr;

  // The second audio input, on rows that have one: its port name (null: "Sidechain"), and whether it is
  // always fed (a carrier) instead of while the shell's sc_external switch is on.
  const char* second_input_name = nullptr;
  bool second_input_always_fed = false;
  // An effect that plays the notes it is sent (its note input is "Notes", not "MIDI").
  bool plays_notes = false;

  // Parameter texts from the kind's own tables. Units counted as whole numbers for this kind; empty:
  // the catalog's common list.
  std::span<const std::string_view> stepped_units = {};
  // The step kind of catalog row `row` (0 continuous, 1 stepped, 2 bool, 3 choice) rather than from its
  // unit. Any thread; no allocation.
  uint8_t (*param_step)(size_t row) = nullptr;
  // Choice labels of row `row` rather than from its help text ("_" stands for a space); none for a row
  // without labels. Allocates.
  std::optional<std::vector<std::string>> (*param_choices)(size_t row) = nullptr;
  // A choice row's upper bound is cut back to its last label.
  bool choices_bound_max = false;
  // Parameters whose change needs main-thread work before the device may take it.
  bool (*param_needs_main_thread)(std::string_view name, size_t row) = nullptr;

  // Work another thread finished for a device state (a split's stems), raised through
  // main_thread_signal: the main thread asks `land` with the instance's state, which answers the new
  // state text when a result waits for that state (taking it), else none. The shell also asks before it
  // saves the state. Main thread; allocates.
  std::optional<std::string> (*land)(const std::optional<std::string>& state) = nullptr;

  // The kind's device state. `max_state_bytes` bounds a saved one, far above the largest the kind ever
  // writes; 0: the kind has none, and a saved one is dropped at load and never written back.
  // `state_fault` is the kind's own reader on a saved text: none when it reads, else what is wrong
  // (null: any text within the bound). Main thread; allocates.
  size_t max_state_bytes = 0;
  std::optional<std::string> (*state_fault)(std::string_view text) = nullptr;
  // A device-state change the running device can take as it plays, keeping what it holds (a tail, the
  // repeats of an echo) where a new device would start empty: the message for its handle_message, or
  // none when only a new device can play `next`. `playing` is the state the running device was built
  // from or last took. Main thread; allocates.
  std::unique_ptr<Message> (*state_update)(const std::optional<std::string>& playing,
                                           const std::optional<std::string>& next) = nullptr;
};

}  // namespace vq
