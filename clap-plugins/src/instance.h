// The plug-in instance: what it shares with the editor and the audio thread, its audio-side state while
// active, the rings between the threads, and the CLAP plug-in operations.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clap-api/clap_api.h"
#include "clap-plugins/src/editor_writes.h"
#include "clap-plugins/src/events.h"
#include "clap-plugins/src/param_table.h"
#include "clap-plugins/src/rows.h"
#include "clap-plugins/src/slots.h"
#include "clap-plugins/src/spsc_ring.h"
#include "engine/device.h"
#include "engine/dsp/common/flush_denormals.h"
#include "engine/kind_hooks.h"
#include "engine/tap.h"

namespace vq {

struct Editor;

inline constexpr size_t kMidiCcSlots = 120;
inline constexpr size_t kDeviceRingCapacity = 8;
inline constexpr size_t kBlockEventCapacity = 4096;
inline constexpr uint32_t kMaxSubBlock = 1024;
inline constexpr size_t kHeldNoteCapacity = 32;
inline constexpr size_t kRetiringSlots = 4;
inline constexpr double kMaxSampleRate = 1536000.0;

// Shared by reference count between the instance, its editor and the audio thread.
struct InstanceShared {
  // Requests for main-thread work (the flag word).
  static constexpr uint32_t LATENCY_CHANGED = 0x01;
  static constexpr uint32_t PREPARE = 0x02;
  static constexpr uint32_t REAPPLY_PARAMS = 0x04;
  static constexpr uint32_t RETURNS_WAITING = 0x08;
  static constexpr uint32_t KIT_CHANGED = 0x10;  // the kind's generation source moved (a kit install)
  static constexpr uint32_t MIDI_LEARNED = 0x20;
  // An editor write found the ParamEvent ring full: the audio thread brings the device up to the live
  // values at its next block (the host was told to rescan).
  static constexpr uint32_t RESYNC_PARAMS = 0x40;
  static constexpr uint32_t KIND_WORK = 0x80;  // the kind's main-thread signal moved
  // The editor owes events the full ring refused (note offs, gesture ends): a block that drained the ring
  // raises OWED_CALLBACK and asks for the callback that sends them.
  static constexpr uint32_t WRITES_OWED = 0x100;
  static constexpr uint32_t OWED_CALLBACK = 0x200;

  explicit InstanceShared(const ParamTable& table);

  size_t param_count = 0;
  std::unique_ptr<std::atomic<double>[]> live;  // one per parameter index; defaults or clamped values
  // What every block reads or writes, side by side.
  std::atomic<uint32_t> flags{0};
  // Counted up after every push onto a ring to the audio thread (editor events, devices, messages): an
  // unchanged count tells a block that none of them holds anything new.
  std::atomic<uint64_t> mail{0};
  std::atomic<double> tempo{120.0};        // BPM of the last block
  std::atomic<double> song_position{0.0};  // seconds
  std::atomic<bool> playing{false};
  std::atomic<bool> active{false};
  std::atomic<uint32_t> latency{0};  // samples
  std::atomic<uint32_t> dropped_events{0};
  std::atomic<uint32_t> learning{0};  // parameter index + 1 waiting for a controller, 0 none
  // Editor events pushed before the last state load: the loaded values replace the values among them.
  std::atomic<uint64_t> loaded_over_editor{0};
  std::atomic<std::shared_ptr<Tap>> tap;  // the running device's Tap, for the editor's meters
  std::array<std::atomic<uint32_t>, kMidiCcSlots> cc_map{};  // bound parameter index + 1, 0 for none

  double live_value(size_t i) const { return live[i].load(std::memory_order_relaxed); }
  void set_live(size_t i, double v) { live[i].store(v, std::memory_order_relaxed); }
  void raise(uint32_t bits) { flags.fetch_or(bits, std::memory_order_acq_rel); }
  // True when any of `bits` was clear before: a raise that finds them all set already has a callback
  // on its way, and asking again would only keep the host's main thread busy.
  bool raise_new(uint32_t bits) { return (flags.fetch_or(bits, std::memory_order_acq_rel) & bits) != bits; }
  void clear(uint32_t bits) { flags.fetch_and(~bits, std::memory_order_acq_rel); }
  bool raised(uint32_t bits) const { return (flags.load(std::memory_order_acquire) & bits) != 0; }
  void count_dropped() { dropped_events.fetch_add(1, std::memory_order_relaxed); }
};

struct RetiringSlot {
  SlotPtr slot;
  uint64_t age = 0;     // samples since it retired
  uint64_t silent = 0;  // consecutive samples below the silence level
};

// The transport values the editor was last given, so that a block publishes only what moved.
struct PublishedTransport {
  double tempo = 0.0;
  uint64_t position = 0;
  bool playing = false;
  bool valid = false;  // nothing published yet by this activation
};

// The audio side of an active instance; every list is reserved at activation.
struct ProcessingState {
  ProcessingState(const PluginRow& row, const ParamTable& table, InstanceShared& shared,
                  const clap_host_t* host);

  const PluginRow* row;
  const ParamTable* table;
  InstanceShared* shared;
  const clap_host_t* host;

  // The kind's generation counter (kit installs) and its value when last looked at; null without one.
  const std::atomic<uint64_t>* generation_source = nullptr;
  uint64_t seen_generation = 0;
  // The kind's main-thread signal and its value when last looked at; null without one.
  const std::atomic<uint64_t>* work_source = nullptr;
  uint64_t seen_work = 0;
  FixedList<ParamChange> changes;         // 4096
  FixedList<BlockEvent> block_events;     // 4096, offsets from the block start
  FixedList<BlockEvent> sub_events;       // 4096, offsets from the sub-block start
  FixedList<BlockEvent> note_output;      // 4096
  FixedList<BlockEvent> held_notes;       // 32
  FixedList<uint32_t> withheld_gestures;  // one per parameter: editor gestures begun before a state load
  // Block events of a call of 0 frames, kept at the front of block_events for the next block.
  size_t carried_events = 0;
  FixedList<BlockEvent> retiring_events;  // 4096
  std::vector<float> main_left, main_right, sc_left, sc_right;
  std::vector<float> retiring_left, retiring_right, retiring_in_left, retiring_in_right;

  SlotPtr running;
  std::shared_ptr<SlotMailbox> slot_box;  // shared with the instance
  RingSender<SlotPtr> slot_return_tx;
  RingReceiver<MessagePtr> message_rx;
  RingSender<MessagePtr> message_return_tx;

  FlushDenormalsWords fp_words;  // the control words the callback's guard loads
  uint64_t position = 0;         // samples at the block start
  int64_t beat_shift = 0;        // ProcessContext's: the host's beat against the position, samples
  // The host's beat the next block starts on if the song plays on: a host that gives only beats.
  double beats_next = std::numeric_limits<double>::quiet_NaN();
  PublishedTransport published;
  // The mail count the last look at the rings from the main thread and the editor went with, and whether
  // that look took something (one slot and one message a block, so more may wait).
  uint64_t seen_mail = 0;
  bool mail_left = true;
  // The last place holds an instrument evicted for a fifth while it fades out.
  std::array<RetiringSlot, kRetiringSlots + 1> retiring;
  float sample_rate = 48000.0f;
  uint32_t reported_latency = 0;
  bool takes_setup_message = false;
  bool prepare_requested = false;
  // No frame has gone through the running device since the activation or the host's reset: changes at
  // the next block's first frame are where it starts, not where it glides to.
  bool fresh = true;
  size_t ending_tail = 0;           // the block events' last ones known to end sound (notes off and the like)
  bool changes_overflowed = false;  // a change the full list refused is in the live values only
  bool sidechain_row = false;       // the row has the second input port
  bool carrier_row = false;         // its second input (a carrier) is always fed
  // A note effect's notes out that nothing ended yet, a bit per key of each channel: a device that takes
  // over from another never ends them itself, so the shell does (end_output_notes) before it plays.
  std::array<std::array<uint64_t, 2>, 16> output_keys{};
  bool end_output_notes = false;
  // Of those, the keys whose note-off the host refused: sent again before the device's next events.
  std::array<std::array<uint64_t, 2>, 16> owed_note_offs{};
  bool note_offs_owed = false;
  // Last, away from what every block reads: read only when notes come.
  // Keys a note on started and nothing ended since, a bit per key of each channel: what a host's note
  // off or choke that names no key or no channel stands for.
  std::array<std::array<uint64_t, 2>, 16> sounding_keys{};
  // The host's note id of each channel's and key's latest note on (-1 for none), for a note off or choke
  // that names its note by id alone.
  std::array<int32_t, 16 * 128> key_note_ids;
};

using DeviceMaker = std::function<std::unique_ptr<Device>(std::string_view kind)>;

struct PluginInstance {
  PluginInstance(const clap_host_t* host, size_t row_index);
  ~PluginInstance();

  clap_plugin_t plugin{};
  const PluginRow* row = nullptr;
  size_t row_index = 0;
  const ParamTable* table = nullptr;
  const clap_host_t* host = nullptr;
  std::shared_ptr<InstanceShared> shared;
  std::optional<std::string> device_state;
  uint64_t host_loads = 0;   // state loads of the host that changed the device state
  uint64_t state_loads = 0;  // every state load of the host
  uint64_t generation = 1;
  const KindHooks* hooks = nullptr;                      // what the row's kind asks of the shell
  std::vector<std::shared_ptr<const void>> kept_tables;  // held for the kind's hooks, their own limit
  std::optional<std::chrono::steady_clock::time_point> last_rebuild;
  double sample_rate = 48000.0;
  // A note effect's notes out that a deactivation left sounding downstream: the first block after the
  // next activation ends them.
  std::array<std::array<uint64_t, 2>, 16> left_output_keys{};

  std::shared_ptr<SlotMailbox> slot_box;  // shared with the processing state
  RingReceiver<SlotPtr> slot_return_rx;
  RingSender<MessagePtr> message_tx;
  RingReceiver<MessagePtr> message_return_rx;

  const clap_host_latency_t* host_latency = nullptr;
  const clap_host_params_t* host_params = nullptr;
  const clap_host_state_t* host_state = nullptr;
  const clap_host_log_t* host_log = nullptr;

  bool offline = false;
  bool takes_setup_message = false;
  bool rebuild_pending = false;
  uint64_t builds = 0;  // devices built; the newest is the one running while none waits
  bool swap_pending = false;
  bool restart_requested = false;
  // The latency the host was told at the last activation: a value the audio side published while
  // active (before the restart it asked for) is news all the same when the restart comes.
  uint32_t latency_told = 0;

  std::unique_ptr<ProcessingState> processing;

  // The "clap.gui" editor, owned: made by gui_create, freed by editor_release (gui_destroy or the
  // instance's destroy); null while there is none. Its window comes and goes with set_parent and close.
  Editor* editor = nullptr;
  EditorWriteState editor_writes;

  RingSender<ParamEvent> param_events_tx;
  RingReceiver<ParamEvent> param_events_rx;

  // Builds the row's device; the device factory unless a test puts its own in.
  DeviceMaker device_maker;
};

// The instance behind a CLAP plug-in record (null for a record that is not ours).
PluginInstance* instance_of(const clap_plugin_t* plugin);

// Host calls, each skipped when the host or the function is missing. Any thread the host allows.
void host_request_callback(const clap_host_t* host);
void host_request_process(const clap_host_t* host);
void host_request_restart(const clap_host_t* host);
// An error sentence in the host's log, or on the standard error stream of a host that keeps none. Main
// thread.
void host_log_error(const PluginInstance& inst, const std::string& sentence);

// The instance's extension query (exact ids). Main thread.
const void* instance_get_extension(const PluginInstance& inst, const char* id);

// The extension tables the instance offers (ports, latency, tail and render are defined with the ports).
extern const clap_plugin_audio_ports_t kAudioPortsExtension;
extern const clap_plugin_note_ports_t kNotePortsExtension;
extern const clap_plugin_latency_t kLatencyExtension;
extern const clap_plugin_tail_t kTailExtension;
extern const clap_plugin_render_t kRenderExtension;
extern const clap_plugin_state_t kStateExtension;

// The audio callback. Audio thread; no allocation, lock or system call.
clap_process_status instance_process(const clap_plugin_t* plugin, const clap_process_t* process);

// Takes a result the kind's `land` hook has for the device state into it (a changed state, as a command's
// would be: the generation moves, the host hears of it, the device is rebuilt). Main thread.
void land_kind_result(PluginInstance& inst);
// The kind's main-thread work (its hook, then a landed result), applied to the instance. Main thread.
void serve_kind_work(PluginInstance& inst);

// The render extension's mode switch (also used by tests). Main thread.
bool instance_set_render_mode(PluginInstance& inst, bool offline);

}  // namespace vq
