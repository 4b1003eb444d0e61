// Note detection off the audio thread: preparing audio (decode, mono, 22,050 Hz), the take folder, and the
// three detection jobs (a dropped file, a finished capture, a take's audio read again). Each job gives one
// answer: a result or a sentence.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/nolla/note_events.h"
#include "engine/nolla/note_net.h"
#include "engine/nolla/take.h"
#include "engine/util/paths.h"
#include "engine/util/result.h"

namespace vq {

inline constexpr double kNollaLongestSeconds = 30.0 * 60.0;  // the longest audio one detection takes

struct DetectionResult {
  std::string source;                               // the audio the activations belong to
  std::optional<Take> take;                         // the new take (empty notes), when the job makes one
  std::shared_ptr<const std::vector<float>> audio;  // 22,050 Hz mono
  std::shared_ptr<const NoteActivations> activations;
  // The source file's write time and size taken before it was read (zeros when not read from a file):
  // what the analysis belongs to, even when the file is written again while it runs.
  FileStamp source_stamp{};
};

// The take job of a store's finished capture: shared by the job thread, the instance's main-thread
// callback (which applies the answer) and the panel (which shows the progress and takes what landed).
struct CaptureJob {
  std::mutex lock;                                // guards every field below
  std::shared_ptr<JobProgress> progress;          // the running job's; none when no job runs
  std::optional<Result<DetectionResult>> answer;  // the finished job's, waiting to be applied
  bool wav_written = false;                       // the job's WAV is on disk: its capture may go
  bool kept = false;                              // a capture kept after its WAV could not be written
  // What the main-thread callback last applied: counted, with its result, the notes it derived under
  // which settings, and the notice for the panel.
  uint64_t landed = 0;
  bool with_result = false;  // the last landing brought a result (else only its notice)
  std::shared_ptr<const DetectionResult> result;
  std::vector<PanelNote> notes;
  std::array<double, 7> settings{};
  // The source file's stamp when an editor kept its analysis of the stored take: a file written again
  // since is read again. Zeros: not checked (a capture's own take file).
  FileStamp result_stamp{};
  std::string notice;
  bool notice_error = false;
};

// The take folder: VELQUOR_NOLLA_DIR, else Music/Velquor/Nolla, else the working folder. Not created.
// Any thread.
std::filesystem::path nolla_dir();

// Mixes to mono over the shortest channel and resamples to 22,050 Hz. Any thread; allocates.
std::vector<float> to_mono_22050(const std::vector<std::vector<float>>& channels, double rate);
// Decodes a whole file and prepares it; refuses audio longer than 30 minutes. Job threads; I/O.
Result<std::vector<float>> load_audio_for_notes(const std::filesystem::path& path);

// Worker threads for the network: the processor count, at most 6; 2 when it is unknown. Any thread.
uint32_t detection_workers();

// A dropped or opened file. Job thread; I/O; never throws.
Result<DetectionResult> detect_file_job(const std::filesystem::path& path, const std::string& name,
                                        JobProgress& progress, double bpm, uint8_t num, uint8_t den);
// A take's audio read again (no new take). Job thread; I/O; never throws.
Result<DetectionResult> detect_recording_job(const std::filesystem::path& path, const std::string& source,
                                             JobProgress& progress);
// A finished capture: written as a take WAV first (`on_disk` runs once it is there), then analysed.
// Job thread; I/O; never throws.
Result<DetectionResult> detect_take_job(std::vector<float> samples, double rate, JobProgress& progress,
                                        double bpm, double start, uint8_t num, uint8_t den,
                                        const std::function<void()>& on_disk = {});

// "Take at bar {}" for a capture beginning at `start` song seconds. Any thread.
std::string take_bar_name(double start, double bpm, uint8_t num, uint8_t den);

}  // namespace vq
