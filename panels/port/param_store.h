// The editor port: everything a panel may ask of the plug-in it edits. The shell implements it once over
// its instance (with the one gesture and ring bookkeeping); panels and their tests see only this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engine/commands/snapshot.h"

namespace vq {

// One write: a parameter name and the value asked for (the store clamps it).
using ParamWrite = std::pair<std::string, double>;

// The editor's one cached snapshot and the instance generation it was built from.
struct CachedSnapshot {
  std::optional<DeviceSnapshot> snapshot;
  uint64_t generation = 0;
};

// An exposed parameter as the stand-in panel lists it; the views live as long as the store.
struct ParamView {
  std::string_view name;
  std::string_view display_name;
  double min = 0.0;
  double max = 1.0;
  bool continuous = true;  // false: stepped, boolean or a choice list (shown as whole numbers)
};

// Every call is made on the editor (host main) thread.
class ParamStore {
 public:
  virtual ~ParamStore() = default;

  // The row's id, which is also the catalog row its panels read parameter rows from.
  virtual std::string_view row_id() const = 0;
  // The plug-in's display name (the row id when it has none).
  virtual std::string_view display_name() const = 0;
  // The maker's web page, where the footer link leads.
  virtual std::string_view maker_url() const = 0;
  // Whether the id names a plain effect row, the rows the single-effect panel draws.
  virtual bool is_effect_row(std::string_view id) const = 0;

  // The exposed parameters, by index (catalog order, shell parameters last).
  virtual size_t param_count() const = 0;
  virtual ParamView param(size_t index) const = 0;
  virtual std::optional<uint32_t> param_index(std::string_view name) const = 0;
  // The live value of an index below param_count().
  virtual double live_value(uint32_t index) const = 0;

  // Stores each known name's clamped value and sends it to the audio thread, opening the parameter's
  // gesture when none is open; a one-shot write closes the gestures it opened. Unknown names are skipped.
  // Every write and gesture marks the frame's changed mark (the frame then asks the host to flush); an
  // event the full ring refuses makes the audio thread and the host catch up with the live values.
  virtual void write_values(std::span<const ParamWrite> pairs, bool one_shot) = 0;
  // Open / close the named parameter's gesture once; nothing for an unknown name or no change.
  virtual void begin_gesture(std::string_view name) = 0;
  virtual void end_gesture(std::string_view name) = 0;

  // A note on from an audition (note 0..127, velocity 1..127, MIDI channel 0..15); its release is the
  // caller's. With `pad` a slicer plays the note's pad in every key mode. False when the ring had no room.
  virtual bool send_note_on(uint8_t note, uint8_t velocity, uint8_t channel, bool pad) = 0;
  // Asks the host to run the audio thread soon (an audition waits for it).
  virtual void request_process() = 0;

  // MIDI learn, by parameter index: the lowest controller bound to it, whether it waits for one, start
  // waiting (replacing any other waiting parameter), stop waiting (only when this one waits), and drop
  // every binding of it (the host's saved state then counts as changed).
  virtual std::optional<uint32_t> learned_controller(uint32_t index) const = 0;
  virtual bool is_learning(uint32_t index) const = 0;
  virtual void learn(uint32_t index) = 0;
  virtual void cancel_learn(uint32_t index) = 0;
  virtual void forget_controllers(uint32_t index) = 0;

  // The plug-in seen as a device: a fresh snapshot, the cache brought up to date (rebuilt when the
  // device state moved on, values refreshed), and what a command changed carried back.
  virtual DeviceSnapshot snapshot() const = 0;
  virtual void refresh_snapshot(CachedSnapshot& cache) const = 0;
  virtual void apply_snapshot(const DeviceSnapshot& before, DeviceSnapshot after) = 0;
  // Counts the host's state loads: a drag or an edit begun before one works from values it replaced.
  virtual uint64_t state_loads() const = 0;

  // The transport as the last block saw it: BPM, song position in seconds, sample rate in Hz.
  virtual double tempo() const = 0;
  virtual double song_position() const = 0;
  virtual double sample_rate() const = 0;
};

}  // namespace vq
