// The Thessel panel's view of its device's shared split job: looked up (never created) by the StemSet's
// id, its status copied under the job's lock once per frame, the levels taken, the loaded stems held.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vq {

// The device's split song, as its state text holds it.
struct StemSet {
  std::string id;                  // the key of the device's job
  std::string name;                // the song's name
  std::vector<std::string> files;  // the four stem WAVs: vocals, drums, bass, other
  std::string source;              // "capture" for a split of the track's recording
  uint64_t start = 0;              // song position of the first sample, samples at `sr`
  double sr = 0.0;                 // Hz
  uint64_t frames = 0;             // length, samples
};
// The state text's StemSet; an absent or unreadable text gives the empty one. Any thread.
StemSet stem_set_read(const std::optional<std::string>& text);

struct ThesselJobView {
  // Copied under the job's lock.
  bool running = false;
  std::string stage;
  double progress = 0.0;             // 0..1
  std::optional<std::string> error;  // why the last split or stem load failed
  bool result_waiting = false;       // a finished split the device has not taken over
  // Read without the lock.
  bool armed = false;                                            // recording of the track is on
  bool playing = false;                                          // the host transport ran in the last block
  uint64_t record_start = std::numeric_limits<uint64_t>::max();  // song samples
  uint64_t record_end = 0;
  double rate = 48000.0;                          // Hz
  uint64_t position = 0;                          // song position of the last block, samples
  bool loader_idle = true;                        // no stem load is running
  std::shared_ptr<const void> bank;               // the loaded stems, held for the frame; none until loaded
  std::array<std::span<const float>, 4> peaks{};  // each stem's peak per hundredth of a second
  // Taken (exchanged with 0) by the read.
  std::array<float, 4> stem_peaks{};
  float input_peak = 0.0f;
};

// Looks up the job registered under `id` without creating one; when found fills `view` (reusing its
// storage) and answers true. Editor thread.
bool thessel_job_read(const std::string& id, ThesselJobView& view);

}  // namespace vq
