// The split job behind thessel_split: on a thread of its own it takes a file or the record's recording,
// separates it into four stems, fits them to the device's rate and length, writes them as WAV files into
// the record's folder, plays them at once and leaves the outcome in the record's status.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/thessel/split_job.h"
#include "engine/thessel/stem_model.h"
#include "engine/thessel/stem_split.h"

namespace vq {

inline constexpr std::array<std::string_view, kStemCount> kStemNames = {"Vocals", "Drums", "Bass", "Other"};

// What a split needs from outside: the model, the separation and a thread. Each defaults to the real one.
struct StemSplitter {
  // The model; a set flag asks it to give a download up.
  std::function<Result<std::shared_ptr<const StemModel>>(const StemModelProgress&, const std::atomic<bool>&)>
      model;
  std::function<Result<Stems>(const std::shared_ptr<const StemModel>&, const std::vector<std::vector<float>>&,
                              std::atomic<uint32_t>&, const std::atomic<bool>&)>
      separate;
  // Runs the body on a new detached thread; the operating system's sentence when it cannot.
  std::function<std::optional<std::string>(std::function<void()>)> start_thread;
};
const StemSplitter& default_stem_splitter();

struct SplitInput {
  std::optional<std::string> file;  // none: the record's recording
  std::optional<std::string> name;
  std::chrono::steady_clock::time_point started;
  std::shared_ptr<SplitJob> record;
  const StemSplitter* splitter = nullptr;
};

// The thread body; the outcome goes into the record. Job thread; allocates, does I/O.
void split_job(SplitInput input);
// Under the status lock: the stage text (replaced when it differs) and the progress. Any thread.
void set_stage(SplitJob& record, std::string_view stage, double progress);
// The stems brought from 44,100 Hz to `rate` and cut or padded to exactly `frames`. Job thread.
Stems fit_stems(Stems stems, double rate, uint64_t frames);
// VELQUOR_THESSEL_DIR, else Music/Velquor/Thessel, else the temporary folder's Velquor/Thessel.
std::filesystem::path thessel_stems_dir();
// A song name as it names the stems' folder and files: every character but Unicode letters, digits,
// space, "-", "_", "(" and ")" turned into "_", trimmed, "Song" when empty, at most 60 characters.
std::string thessel_file_name(std::string_view name);

}  // namespace vq
