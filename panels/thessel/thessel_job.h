// The Thessel panel's view of its device's shared split job: looked up (never created) by the StemSet's
// id, its status copied under the job's lock once per frame, the levels taken, the loaded stems held.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/thessel/split_job.h"
#include "engine/thessel/stem_set.h"

namespace vq {

struct ThesselJobView {
  // Copied under the job's lock.
  bool running = false;
  std::string stage;
  double progress = 0.0;             // 0..1
  std::optional<std::string> error;  // why the last split or stem load failed
  bool result_waiting = false;       // a finished split the device has not taken over
  // Read without the lock.
  bool armed = false;                        // recording of the track is on
  bool playing = false;                      // the host transport ran in the last block
  uint64_t record_start = kNothingRecorded;  // song samples
  uint64_t record_end = 0;
  double rate = 48000.0;                          // Hz, the device's
  double record_rate = 48000.0;                   // Hz, the recorded range's (a take keeps its own rate)
  uint64_t position = 0;                          // song position of the last block, samples
  bool loader_idle = true;                        // no stem load is running
  std::shared_ptr<const StemBank> bank;           // the loaded stems, held for the frame; none until loaded
  std::array<std::span<const float>, 4> peaks{};  // each stem's peak per hundredth of a second
  // Taken (exchanged with 0) by the read.
  std::array<float, 4> stem_peaks{};
  float input_peak = 0.0f;
};

// The job the panel found, kept while the device's id stays the same.
struct ThesselJobLink {
  std::string id;
  std::shared_ptr<SplitJob> job;
};

// Finds the job registered under `id` (never making one) unless `link` already holds it; when there is
// one fills `view` (reusing its storage), taking the peaks, and answers true. Editor thread.
bool thessel_job_read(ThesselJobLink& link, const std::string& id, ThesselJobView& view);

}  // namespace vq
