// A finished capture becoming a take, in the instance's main-thread callback so that nothing waits for
// an open editor: the hand-off to the take job (the capture is let go of only once the take's WAV is on
// disk) and the landing of the job's answer in the device's take.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/commands/snapshot.h"
#include "engine/nolla/note_events.h"
#include "engine/nolla/record_buffer.h"
#include "engine/nolla/take.h"

namespace vq {

class Tap;

// The seven settings a derivation reads, in the order sensitivity, min_ms, join_ms, low, high,
// quantize, q_strength.
using NollaSettings = std::array<double, 7>;
inline constexpr std::array<const char*, 7> kNollaSettingNames = {
    "sensitivity", "min_ms", "join_ms", "low", "high", "quantize", "q_strength"};

// The settings in `params`, a missing one at its catalog default. Any thread.
NollaSettings nolla_settings(const ParamMap& params);

// Notes from the activations under the settings, snapped to the grid of `bpm` with the take starting at
// `start` song seconds. Any thread; allocates.
std::vector<PanelNote> derive_notes(const NoteActivations& a, const NollaSettings& s, double bpm,
                                    double start);

// Replaces the take's notes: times rounded to 0.1 ms (halves away from zero), velocity round(v x 127) in
// 1..127 (not a number: 1), pitch kept. Any thread; allocates.
void take_set_notes(Take& take, std::span<const PanelNote> notes);

// The process-wide counter raised when a Nolla store has main-thread work (a capture ended, a take job
// answered); the shell's audio thread asks for the main-thread callback when it moved. Any thread.
std::atomic<uint64_t>& nolla_signal();
void nolla_wake();

// Starts the take job of a finished capture unless a job runs or an answer waits: clears finished,
// copies the samples out (a capture shorter than 0.2 s is dropped and let go of) and starts the job on a
// thread "nolla-listen". `retry_kept` also retries a capture kept after its WAV could not be written.
// The sentence when the job could not start (the capture is kept). Main thread; allocates.
std::optional<std::string> nolla_handoff(const std::shared_ptr<RecordBuffer>& b, bool retry_kept);

// Frees every chunk of a store that is not armed, once a block still writing has left. Main thread.
void recorder_release(RecordBuffer& b);

// Applies a waiting answer to the device: the notes derived under the snapshot's settings go into the
// new take, which replaces the snapshot's state as "nolla_set" would; what was applied is kept for the
// panel. Lets go of the capture once its WAV is on disk. Main thread; allocates.
void nolla_land(RecordBuffer& b, DeviceSnapshot& snapshot);

// The kind's main-thread hook: land a waiting answer, then hand off a finished capture. Main thread.
void nolla_main_thread(const std::shared_ptr<Tap>& tap, DeviceSnapshot& snapshot);

}  // namespace vq
