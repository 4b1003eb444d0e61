// The Nolla panel: the transcriber's editor. It runs the detection jobs of dropped and opened files,
// shows the take the device holds as a piano roll (or the two ways in when there is none), re-derives
// the notes when a setting moves and hands the take out as MIDI or to the DAW.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/commands/snapshot.h"
#include "engine/nolla/capture_handoff.h"
#include "engine/nolla/detect.h"
#include "engine/nolla/record_buffer.h"
#include "engine/nolla/take.h"
#include "panels/draw/painter.h"
#include "panels/port/context.h"

namespace vq {

// The one message of a detection job, filled by its thread; closed without a message when the thread
// could not start. Any thread; the lock is held only to put or take.
struct DetectionChannel {
  std::mutex lock;
  std::optional<Result<DetectionResult>> message;
  bool closed = false;
  // Made on the job's thread from its result, so the frame it lands in only takes them (for a long take
  // they held the editor, and the host's window, for up to a fifth of a second): the audio's outline and
  // a found take's notes for the settings the job started with.
  std::vector<std::pair<float, float>> peaks;
  std::optional<std::vector<PanelNote>> notes;
  NollaSettings notes_for{};
};

// A running detection, owned by the panel. When the panel lets go of it (a new job, a fresh state, the
// editor closing) nothing would take its result, so its thread is asked to stop.
struct DetectionJob {
  std::shared_ptr<DetectionChannel> channel;
  std::string stage;  // the status line's text while it runs
  std::shared_ptr<JobProgress> progress;
  double started = 0.0;  // frame time (s)
  // The instance's host loads when it started: a take landing after another load is not applied.
  uint64_t host_loads = 0;

  DetectionJob() = default;
  DetectionJob(DetectionJob&&) = default;
  DetectionJob& operator=(DetectionJob&& other) noexcept {
    if (this != &other) {
      stop();
      channel = std::move(other.channel);
      stage = std::move(other.stage);
      progress = std::move(other.progress);
      started = other.started;
      host_loads = other.host_loads;
    }
    return *this;
  }
  ~DetectionJob() { stop(); }
  void stop() const {
    if (progress) progress->stop.store(true, std::memory_order_relaxed);
  }
};

// What the panel took in of a result: the source it belongs to, the outline (min, max per 64 samples)
// and the 22,050 Hz audio.
struct NollaResult {
  std::string source;
  std::vector<std::pair<float, float>> peaks;
  std::shared_ptr<const std::vector<float>> audio;
};

// Activations of a take longer than two minutes are derived off the frame (two minutes take 20 ms).
inline constexpr uint64_t kNollaDeriveOffFrameFrames = uint64_t{2 * 60} * kNoteNetRate / kNoteNetHop;

// The notes of a long take derived on a thread of their own, for the settings they were asked for.
struct NollaDerivation {
  std::mutex lock;
  bool done = false;
  std::vector<PanelNote> notes;
};

// Kept by the editor for its life. Editor thread.
struct NollaPanelState {
  bool settings_cached = false;
  NollaSettings cached{};
  std::optional<double> midi_drag_time;  // frame time of the last MIDI drag-out
  std::optional<DetectionJob> job;
  std::optional<std::string> track;  // the snapshot's track name this state was built for
  std::vector<PanelNote> notes;
  std::vector<std::pair<float, float>> live_overview;
  std::optional<NollaResult> result;
  std::optional<std::string> failed_path;
  std::shared_ptr<const NoteActivations> activations;
  std::shared_ptr<NollaDerivation> deriving;  // running for `deriving_for`; dropped with the activations
  NollaSettings deriving_for{};
  double view_start = 0.0;
  double view_length = 0.0;  // 0: not set
  bool notes_dirty = false;
  std::optional<uint64_t> landed_seen;  // the capture job's landed count last taken in
  double capture_job_since = -1.0;      // frame time the capture job was first seen running
  // The device take as last read, and the state text it was read from (read again only when it moves).
  std::optional<std::string> take_text;
  Take take;
  bool take_read_once = false;
  std::string status;  // the status line, rebuilt in place
};

// What the last frame drew, for tests and tools. Editor thread.
struct NollaPanelProbe {
  uint64_t frames = 0;
  bool empty_state = false;  // the two cards were drawn (else the notes view)
  bool overlay = false;
  bool live = false;
  std::string status;
  std::string record_word;
  std::string tile_label;
  size_t notes_drawn = 0;  // notes inside the view this frame
  int bottom = 0, top = 0;
  ImVec4 view{};         // the notes view rectangle (x0, y0, x1, y1)
  ImVec4 record_card{};  // the empty state's record button square
  ImVec4 save_button{};  // Save MIDI
  ImVec4 range_strip{};  // the range strip's sensed area
};
NollaPanelProbe& nolla_panel_probe();

// Arms or disarms the device's capture (no store: the notice that the engine is not running). Arming
// first hands off a capture not yet taken, then starts from an empty store; a capture thread that cannot
// start leaves it unarmed with an error notice. Editor thread; allocates.
void nolla_toggle_arm(EditorServices& services, double now, const std::shared_ptr<RecordBuffer>& record);
// Sends "nolla_set" with {"state": value} through the synchronous command entry. Editor thread.
void nolla_set_state(PanelContext& ctx, Json value);
// The footer's themed button. Editor thread, inside a toolkit window.
bool nolla_button(PanelContext& ctx, ImVec2 min, ImVec2 max, const char* id, std::string_view label,
                  bool primary, bool enabled);
// The round record button over the square of side 2 x `radius` centred on (cx, cy). Editor thread.
bool record_button(float cx, float cy, float radius, bool armed, bool capturing, double now,
                   const char* salt);

// "off" for join_ms below 0.5, else the whole milliseconds and " ms". Any thread.
std::string detection_ms_text(std::string_view name, double value);
// "C4" for 60. Any thread.
std::string nolla_note_name(int pitch);
// The pitch rows the notes view shows for these notes (bottom, top). Any thread.
std::pair<int, int> nolla_pitch_rows(const std::vector<PanelNote>& notes);
// The fill colour of a note bar of velocity 0..1. Any thread.
uint32_t nolla_note_colour(float velocity);
// One move of the range strip: the note under the pointer moves the nearer end (a tie moves low).
// Answers (low, high). Any thread.
std::pair<double, double> nolla_range_move(double low, double high, int note);
// The job bar's fill fraction, 0.02..1. Any thread.
double nolla_progress_fraction(uint64_t done, uint64_t total, double now, double started);
// Min and max per 64 samples, both from 0. Any thread; allocates.
std::vector<std::pair<float, float>> nolla_peaks(const std::vector<float>& audio);
// Whether the notes as take_set_notes writes them differ from the take's. Any thread.
bool nolla_notes_differ(const Take& take, const std::vector<PanelNote>& notes);

// Writes the take as "{name}.mid" in the MIDI folder of the take folder (the take's name made safe,
// "Nolla" for none); the file, or none when the folder or the file cannot be written. Editor thread; I/O.
std::optional<std::string> nolla_export_midi(const Take& take);
// Writes the take as Take JSON under a fresh id in the take folder and opens it in Velquor when the
// "velquor" scheme has a handler, else the maker's page for the transcriber, with the notice. Editor
// thread; I/O; waits for the handler query.
void nolla_hand_off(PanelContext& ctx, const Take& take);

// Starts detect_file_job on a thread "nolla-listen", replacing any job the state held; `host_loads` is the
// instance's count when it starts (its take is not applied after another load); a found take's notes are
// derived on the job's thread for `settings`. Editor thread.
void spawn_detection_job(NollaPanelState& state, const std::string& path, double bpm, uint8_t num,
                         uint8_t den, double now, uint64_t host_loads = 0,
                         const std::optional<NollaSettings>& settings = std::nullopt);

// The notes view and the empty state over the body card; the footer over its rectangle.
struct NollaFrame;
void nolla_notes_view(NollaFrame& f);
void nolla_empty_state(NollaFrame& f);
void nolla_footer(NollaFrame& f, ImVec2 min, ImVec2 max);

// One frame of the panel into `min`..`max`. Editor thread, inside a toolkit window.
void nolla_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                 NollaPanelState& state);

}  // namespace vq
